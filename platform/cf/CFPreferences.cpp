// Typed preference domains kept in JSON files, one per domain.
#include "platform/cf/CFPreferences.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "platform/cf/CFBundle.h"
#include "platform/cf/CFInternal.h"
#include "platform/cf/CFJSON.h"
#include "platform/cf/CFNumber.h"

using nlohmann::json;

// These constants are built during static initialisation. That works in any file order because
// __OVConstantString creates its table on first use.
const CFStringRef kCFPreferencesCurrentApplication = CFSTR("kCFPreferencesCurrentApplication");
const CFStringRef kCFPreferencesAnyApplication = CFSTR("kCFPreferencesAnyApplication");
const CFStringRef kCFPreferencesCurrentUser = CFSTR("kCFPreferencesCurrentUser");
const CFStringRef kCFPreferencesAnyUser = CFSTR("kCFPreferencesAnyUser");
const CFStringRef kCFPreferencesCurrentHost = CFSTR("kCFPreferencesCurrentHost");
const CFStringRef kCFPreferencesAnyHost = CFSTR("kCFPreferencesAnyHost");
const char kOVVanDerWaalsRadiiDomainName[] = "com.orvanta.vdwradii";
// CFSTR pastes its argument between string literals, so it cannot take a named array; the function
// beneath it is called directly.
const CFStringRef kOVVanDerWaalsRadiiDomain = __OVConstantString(kOVVanDerWaalsRadiiDomainName);

static const char* kDefaultApplicationID = "com.orvanta.OrvantaModel";

namespace {
OVPreferencesIO gIO = {::rename, ::fsync};
// What this process knows of one file. values and changed move together: a key that is in changed
// but missing from values stands for a removal.
struct Domain {
  json values = json::object();   // key -> typed value, as last read plus local changes
  std::set<std::string> changed;  // keys set or removed here since the last synchronize
  bool loaded = false;
};
// Guards both gDomains and gIO; the public functions take it before they touch either.
std::mutex gLock;
std::map<std::string, Domain> gDomains;  // by file path
}  // namespace

// A null ID and both application constants lead to the same domain, the main bundle's identifier,
// with kDefaultApplicationID when the bundle has none.
static std::string DomainName(CFStringRef appID) {
  if (!appID || CFEqual(appID, kCFPreferencesCurrentApplication) || CFEqual(appID, kCFPreferencesAnyApplication)) {
    CFStringRef id = CFBundleGetIdentifier(CFBundleGetMainBundle());
    return id ? OVCFStringUTF8(id) : kDefaultApplicationID;
  }
  return OVCFStringUTF8(appID);
}

static std::string PreferencesFolder() {
  const char* xdg = getenv("XDG_CONFIG_HOME");
  std::string base;
  // Only an absolute XDG_CONFIG_HOME counts; a relative one would make the folder depend on the
  // current directory.
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = getenv("HOME");
    base = std::string(home ? home : "/tmp") + "/.config";
  }
  return base + "/orvanta";
}

std::string OVPreferencesFilePath(CFStringRef appID) {
  std::string name = DomainName(appID);
  // The name becomes part of a path, so a slash or a dot name could lead outside the folder.
  // Callers take the empty result as a refusal.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return std::string();
  return PreferencesFolder() + "/" + name + ".json";
}

static json ReadFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return json::object();
  // With exceptions turned off, a syntax error yields a discarded value that is not an object, so
  // the next check turns it into an empty domain.
  json j = json::parse(in, nullptr, false);
  if (!j.is_object() || !j.contains("values") || !j["values"].is_object()) return json::object();
  return j["values"];
}

// Creates each level in turn: for /home/u/.config it tries /home, /home/u and then
// /home/u/.config. A level that exists already is no error.
static bool MakeFolder(const std::string& dir) {
  std::string partial;
  std::stringstream parts(dir);
  std::string part;
  while (std::getline(parts, part, '/')) {
    if (part.empty()) continue;
    partial += "/" + part;
    if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// Writes the file through a temporary file in the same folder, so a failure
// leaves the previous file as it was.
static bool WriteFile(const std::string& path, const json& values) {
  std::string dir = path.substr(0, path.rfind('/'));
  if (!MakeFolder(dir)) return false;
  // mkstemp replaces the six X characters in place, so the template must be a writable string. It
  // creates the file with mode 0600, which the rename keeps.
  std::string tmpl = path + ".XXXXXX";
  int fd = mkstemp(&tmpl[0]);
  if (fd < 0) return false;
  json doc = {{"format", "orvanta-preferences"}, {"version", 1}, {"values", values}};
  std::string text = doc.dump(2) + "\n";
  size_t done = 0;
  bool ok = true;
  // write may take only part of the text, so done advances by what was accepted. An interrupted
  // call is repeated, and a result of zero counts as failure.
  while (ok && done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += size_t(n);
  }
  // The data is flushed before the rename, so the final name does not come to point at contents
  // that have not reached the disk.
  ok = ok && gIO.fsync(fd) == 0;
  // close stands first in the expression so that the descriptor is released even when an earlier
  // step failed.
  ok = close(fd) == 0 && ok;
  ok = ok && gIO.rename(tmpl.c_str(), path.c_str()) == 0;
  if (!ok) {
    unlink(tmpl.c_str());
    return false;
  }
  // Flushing the folder makes the rename itself durable. The new file is already in place by now,
  // so a failure here does not change the result.
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return true;
}

// The caller must hold gLock. The pointer stays valid while other domains are added, since map
// nodes do not move, but not past OVPreferencesResetCache.
static Domain* LoadedDomain(const std::string& path) {
  Domain& d = gDomains[path];
  if (!d.loaded) {
    d.values = ReadFile(path);
    d.loaded = true;
  }
  return &d;
}

// Sees local changes that are not yet synchronized. The caller owns the result and must release
// it.
CFTypeRef CFPreferencesCopyAppValue(CFStringRef key, CFStringRef appID) {
  std::string path = OVPreferencesFilePath(appID);
  if (!key || path.empty()) return nullptr;
  std::lock_guard<std::mutex> guard(gLock);
  Domain* d = LoadedDomain(path);
  auto it = d->values.find(OVCFStringUTF8(key));
  return it == d->values.end() ? nullptr : OVCFCreateFromTypedJSON(*it);
}

void CFPreferencesSetAppValue(CFStringRef key, CFTypeRef value, CFStringRef appID) {
  std::string path = OVPreferencesFilePath(appID);
  if (!key || path.empty()) return;
  json typed;
  // Conversion comes before any change, so a value that cannot be stored leaves the old one in
  // place and does not mark the key.
  if (value && !OVCFToTypedJSON(value, &typed)) return;
  std::lock_guard<std::mutex> guard(gLock);
  Domain* d = LoadedDomain(path);
  const std::string& k = OVCFStringUTF8(key);
  if (value) d->values[k] = typed;
  else d->values.erase(k);
  // Removals are recorded too; otherwise the next synchronize would bring the key back from the
  // file.
  d->changed.insert(k);
}

Boolean CFPreferencesAppSynchronize(CFStringRef appID) {
  std::string path = OVPreferencesFilePath(appID);
  if (path.empty()) return false;
  std::lock_guard<std::mutex> guard(gLock);
  Domain* d = LoadedDomain(path);
  // The file is read afresh and only the changed keys are laid over it. If the file now holds a=5,
  // b=2 and this process set b=3 while still caching a=1, the result is a=5, b=3.
  json merged = ReadFile(path);
  for (const std::string& k : d->changed) {
    auto it = d->values.find(k);
    if (it == d->values.end()) merged.erase(k);
    else merged[k] = *it;
  }
  // With no local changes this is a pure refresh and nothing is written. After a failed write,
  // changed is kept, so a later call tries again.
  if (!d->changed.empty() && !WriteFile(path, merged)) return false;
  d->values = merged;
  d->changed.clear();
  return true;
}

CFIndex CFPreferencesGetAppIntegerValue(CFStringRef key, CFStringRef appID, Boolean* valid) {
  CFTypeRef v = CFPreferencesCopyAppValue(key, appID);
  CFIndex result = 0;
  bool ok = false;
  if (CFGetTypeID(v) == kOVCFNumberTypeID) {
    ok = CFNumberGetValue(static_cast<CFNumberRef>(v), kCFNumberCFIndexType, &result);
  } else if (CFGetTypeID(v) == kOVCFStringTypeID) {
    const std::string& s = OVCFStringUTF8(static_cast<CFStringRef>(v));
    char* end = nullptr;
    long n = strtol(s.c_str(), &end, 10);
    // The whole string must be a decimal number: "12" is valid, while "12px" stops at the p and is
    // refused.
    ok = !s.empty() && end && *end == '\0';
    if (ok) result = n;
  }
  CFRelease(v);
  if (valid) *valid = ok;
  return ok ? result : 0;
}

Boolean CFPreferencesGetAppBooleanValue(CFStringRef key, CFStringRef appID, Boolean* valid) {
  CFTypeRef v = CFPreferencesCopyAppValue(key, appID);
  bool ok = true, result = false;
  if (CFGetTypeID(v) == kOVCFBooleanTypeID) {
    result = CFBooleanGetValue(static_cast<CFBooleanRef>(v));
  } else if (CFGetTypeID(v) == kOVCFNumberTypeID) {
    double d = 0;
    // The conversion result is not needed, because only zero or nonzero matters: both 2 and 0.5
    // read as true.
    CFNumberGetValue(static_cast<CFNumberRef>(v), kCFNumberFloat64Type, &d);
    result = d != 0;
  } else if (CFGetTypeID(v) == kOVCFStringTypeID) {
    const std::string& s = OVCFStringUTF8(static_cast<CFStringRef>(v));
    // Just these six spellings are valid; "True" or "1" reports an invalid format and returns
    // false.
    ok = s == "true" || s == "false" || s == "YES" || s == "NO" || s == "yes" || s == "no";
    result = s == "true" || s == "YES" || s == "yes";
  } else {
    ok = false;
  }
  // Released only now because s refers to text inside v.
  CFRelease(v);
  if (valid) *valid = ok;
  return ok && result;
}

CFTypeRef CFPreferencesCopyValue(CFStringRef key, CFStringRef appID, CFStringRef, CFStringRef) {
  return CFPreferencesCopyAppValue(key, appID);
}

void CFPreferencesSetValue(CFStringRef key, CFTypeRef value, CFStringRef appID, CFStringRef, CFStringRef) {
  CFPreferencesSetAppValue(key, value, appID);
}

Boolean CFPreferencesSynchronize(CFStringRef appID, CFStringRef, CFStringRef) {
  return CFPreferencesAppSynchronize(appID);
}

CFArrayRef CFPreferencesCopyKeyList(CFStringRef appID, CFStringRef, CFStringRef) {
  std::string path = OVPreferencesFilePath(appID);
  if (path.empty()) return nullptr;
  std::lock_guard<std::mutex> guard(gLock);
  Domain* d = LoadedDomain(path);
  CFMutableArrayRef keys = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  // Lists the cached state, including unsynchronized changes, in the sorted key order of the JSON
  // object.
  for (auto it = d->values.begin(); it != d->values.end(); ++it) {
    CFStringRef k = OVCFStringCreate(it.key());
    CFArrayAppendValue(keys, k);
    // The array keeps its own reference, so the one from OVCFStringCreate is given up here.
    CFRelease(k);
  }
  return keys;
}

// The returned table has no null entries, so passing it back restores the earlier state exactly.
OVPreferencesIO OVSetPreferencesIO(const OVPreferencesIO& io) {
  std::lock_guard<std::mutex> guard(gLock);
  OVPreferencesIO previous = gIO;
  gIO.rename = io.rename ? io.rename : ::rename;
  gIO.fsync = io.fsync ? io.fsync : ::fsync;
  return previous;
}

void OVPreferencesResetCache() {
  std::lock_guard<std::mutex> guard(gLock);
  // Changes that were not synchronized are lost with the cache.
  gDomains.clear();
}
