// The main bundle: the staged tree around the running program.
#include "platform/cf/CFBundle.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>

#include "platform/cf/CFInternal.h"
#include "platform/cf/CFJSON.h"
#include "platform/cf/CFString.h"

// Keeps one process-wide bundle object, built on first request, and answers path, Info and string
// lookups from its root folder. The root comes from ChooseRoot and the Info dictionary from
// LoadInfo; both are set together, under gBundleLock, whether the object is being created or
// redirected to another folder. It is immortal, so callers' releases never destroy it. Resource
// and string lookups go to disk on every call, while Info values come from the loaded dictionary.
struct __CFBundle : __CFObject {
  __CFBundle() : __CFObject(kOVCFBundleTypeID) { immortal = true; }
  std::string root;               // absolute path of the bundle folder
  CFDictionaryRef info = nullptr;  // from Resources/Info.json; empty when missing
};

static std::mutex gBundleLock;
static __CFBundle* gMainBundle = nullptr;
static std::string gBundleOverride;

static std::string ExecutablePath() {
  char buf[PATH_MAX];
  // readlink adds no terminator, so one byte is held back for the one written below.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  buf[n] = '\0';
  return buf;
}

static std::string ParentOf(const std::string& path) {
  size_t slash = path.rfind('/');
  // "/opt/app/bin" gives "/opt/app"; "/opt", or a path with no slash, gives "/".
  return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

static std::string ChooseRoot() {
  if (!gBundleOverride.empty()) return gBundleOverride;
  const char* env = getenv("OV_BUNDLE_DIR");
  if (env && *env) return env;
  std::string exe = ExecutablePath();
  // The first step up drops the program name, the second its folder: "/opt/app/bin/tool" gives
  // "/opt/app".
  return exe.empty() ? std::string(".") : ParentOf(ParentOf(exe));
}

static CFDictionaryRef LoadInfo(const std::string& root) {
  std::ifstream in(root + "/Resources/Info.json");
  // With exceptions off, a missing or malformed file yields a discarded value, which fails the
  // is_object test.
  nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
  CFTypeRef info = j.is_object() ? OVCFCreateFromPlainJSON(j) : nullptr;
  // An empty dictionary stands in, so lookups on a loaded bundle need no null check of info.
  if (!info)
    info = CFDictionaryCreate(nullptr, nullptr, nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                              &kCFTypeDictionaryValueCallBacks);
  return static_cast<CFDictionaryRef>(info);
}

void OVSetMainBundlePath(const char* path) {
  std::lock_guard<std::mutex> guard(gBundleLock);
  // Null becomes an empty string, which ChooseRoot treats as no override.
  gBundleOverride = path ? path : "";
  // An existing bundle is changed in place, so references already handed out see the new root.
  // Otherwise the stored path waits for the first CFBundleGetMainBundle call.
  if (gMainBundle) {
    gMainBundle->root = ChooseRoot();
    CFRelease(gMainBundle->info);
    gMainBundle->info = LoadInfo(gMainBundle->root);
  }
}

CFBundleRef CFBundleGetMainBundle() {
  std::lock_guard<std::mutex> guard(gBundleLock);
  if (!gMainBundle) {
    gMainBundle = new __CFBundle();
    gMainBundle->root = ChooseRoot();
    gMainBundle->info = LoadInfo(gMainBundle->root);
  }
  return gMainBundle;
}

CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef b) { return b ? b->info : nullptr; }

CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef b, CFStringRef key) {
  return b ? CFDictionaryGetValue(b->info, key) : nullptr;
}

CFStringRef CFBundleCopyLocalizedString(CFBundleRef b, CFStringRef key, CFStringRef value, CFStringRef tableName) {
  if (!key) return value ? CFStringCreateCopy(nullptr, value) : nullptr;
  char keyText[1024], table[256] = "Localizable";
  // A key or table name that does not fit its buffer, or a table name with a slash, skips the file
  // and takes the fallback. A null tableName leaves "Localizable" in place.
  if (b && CFStringGetCString(key, keyText, sizeof keyText, kCFStringEncodingUTF8) &&
      (!tableName || CFStringGetCString(tableName, table, sizeof table, kCFStringEncodingUTF8)) &&
      !strchr(table, '/')) {
    std::ifstream in(b->root + "/Resources/" + table + ".json");
    nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
    if (j.is_object()) {
      auto it = j.find(keyText);
      if (it != j.end() && it->is_string())
        return CFStringCreateWithCString(nullptr, it->get<std::string>().c_str(), kCFStringEncodingUTF8);
    }
  }
  if (value && CFStringGetLength(value) > 0) return CFStringCreateCopy(nullptr, value);
  return CFStringCreateCopy(nullptr, key);
}

CFStringRef CFBundleGetIdentifier(CFBundleRef b) {
  CFTypeRef v = CFBundleGetValueForInfoDictionaryKey(b, CFSTR("CFBundleIdentifier"));
  // A missing value has type id 0, so this one test covers both absence and a non-string.
  return CFGetTypeID(v) == kOVCFStringTypeID ? static_cast<CFStringRef>(v) : nullptr;
}

static CFURLRef DirURL(CFBundleRef b, const char* sub) {
  if (!b) return nullptr;
  std::string path = sub ? b->root + "/" + sub : b->root;
  return CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(path.c_str()),
                                                 CFIndex(path.size()), true);
}

CFURLRef CFBundleCopyBundleURL(CFBundleRef b) { return DirURL(b, nullptr); }
CFURLRef CFBundleCopyResourcesDirectoryURL(CFBundleRef b) { return DirURL(b, "Resources"); }
CFURLRef CFBundleCopySharedSupportURL(CFBundleRef b) { return DirURL(b, "SharedSupport"); }
CFURLRef CFBundleCopyPrivateFrameworksURL(CFBundleRef b) { return DirURL(b, "Frameworks"); }

CFURLRef CFBundleCopyExecutableURL(CFBundleRef b) {
  std::string exe = ExecutablePath();
  // The path comes from the running process, not from root, so an override does not alter it.
  if (!b || exe.empty()) return nullptr;
  return CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(exe.c_str()),
                                                 CFIndex(exe.size()), false);
}

CFURLRef CFBundleCopyResourceURL(CFBundleRef b, CFStringRef name, CFStringRef type, CFStringRef subDir) {
  if (!b || !name) return nullptr;
  std::string path = b->root + "/Resources/";
  // Sub-folder "img", name "icon" and type "png" give Resources/img/icon.png; empty parts add no
  // separator.
  if (subDir && !OVCFStringUTF8(subDir).empty()) path += OVCFStringUTF8(subDir) + "/";
  path += OVCFStringUTF8(name);
  if (type && !OVCFStringUTF8(type).empty()) path += "." + OVCFStringUTF8(type);
  struct stat st;
  // Besides proving existence, stat supplies the mode that decides the URL's directory flag.
  if (stat(path.c_str(), &st) != 0) return nullptr;
  return CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(path.c_str()),
                                                 CFIndex(path.size()), S_ISDIR(st.st_mode));
}
