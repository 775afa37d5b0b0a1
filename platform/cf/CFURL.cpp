// File URLs kept as absolute POSIX paths.
#include "platform/cf/CFURL.h"

#include <unistd.h>

#include <cstring>

#include "platform/cf/CFInternal.h"

// The object behind a CFURLRef. The creators all build it through MakeURL, which sets path and
// isDirectory once, so later code can rely on an absolute path.
struct __CFURL : __CFObject {
  __CFURL() : __CFObject(kOVCFURLTypeID) {}
  ~__CFURL() override { CFRelease(stringForm); }
  std::string path;  // absolute, no trailing slash except for "/"
  bool isDirectory = false;
  mutable CFStringRef stringForm = nullptr;  // made on first CFURLGetString
  bool equal(const __CFObject* o) const override {
    auto* u = static_cast<const __CFURL*>(o);
    return path == u->path && isDirectory == u->isDirectory;
  }
  // Leaves isDirectory out, which is allowed: equal URLs still hash alike, and /tmp as a file and
  // as a folder merely collide.
  CFHashCode hash() const override { return std::hash<std::string>()(path); }
  std::string describe() const override { return "file://" + path + (isDirectory && path != "/" ? "/" : ""); }
};

// Brings a path into the stored form: with /tmp as working directory, "a//" becomes /tmp/a. Dots
// and links are not resolved, so /tmp/../a stays as written and differs from /a.
static CFURLRef MakeURL(std::string path, bool isDirectory) {
  if (path.empty()) return nullptr;
  if (path[0] != '/') {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return nullptr;
    path = std::string(cwd) + "/" + path;
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  auto* u = new __CFURL();
  u->path = std::move(path);
  u->isDirectory = isDirectory;
  return u;
}

CFTypeID CFURLGetTypeID() { return kOVCFURLTypeID; }

CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef, CFStringRef path, CFURLPathStyle, Boolean isDirectory) {
  return path ? MakeURL(OVCFStringUTF8(path), isDirectory) : nullptr;
}

CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef, const UInt8* buffer, CFIndex length,
                                                 Boolean isDirectory) {
  if (!buffer || length <= 0) return nullptr;
  return MakeURL(std::string(reinterpret_cast<const char*>(buffer), size_t(length)), isDirectory);
}

CFStringRef CFURLCopyFileSystemPath(CFURLRef url, CFURLPathStyle) {
  return url ? OVCFStringCreate(url->path) : nullptr;
}

Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean, UInt8* buffer, CFIndex maxLen) {
  // The terminator counts: a 7-byte path needs maxLen 8. On failure the buffer is left untouched.
  if (!url || !buffer || CFIndex(url->path.size()) + 1 > maxLen) return false;
  memcpy(buffer, url->path.c_str(), url->path.size() + 1);
  return true;
}

CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef, CFURLRef url, CFStringRef component,
                                               Boolean isDirectory) {
  if (!url || !component) return nullptr;
  std::string c = OVCFStringUTF8(component);
  while (!c.empty() && c[0] == '/') c.erase(0, 1);
  // The root is joined without a second slash. An empty component leaves a trailing slash that
  // MakeURL strips, giving the same path with the new isDirectory.
  return MakeURL(url->path == "/" ? "/" + c : url->path + "/" + c, isDirectory);
}

CFURLRef CFURLCreateCopyDeletingLastPathComponent(CFAllocatorRef, CFURLRef url) {
  if (!url) return nullptr;
  size_t slash = url->path.rfind('/');
  // For /tmp the last slash is at 0, so the parent is the root, and the root is its own parent.
  return MakeURL(slash == 0 || slash == std::string::npos ? "/" : url->path.substr(0, slash), true);
}

CFStringRef CFURLCopyLastPathComponent(CFURLRef url) {
  if (!url) return nullptr;
  if (url->path == "/") return OVCFStringCreate("/");
  return OVCFStringCreate(url->path.substr(url->path.rfind('/') + 1));
}

CFStringRef CFURLCopyPathExtension(CFURLRef url) {
  if (!url) return nullptr;
  std::string last = url->path.substr(url->path.rfind('/') + 1);
  size_t dot = last.rfind('.');
  // A leading dot marks no extension: .profile gives null, a.tar.gz gives gz.
  if (dot == std::string::npos || dot == 0) return nullptr;
  return OVCFStringCreate(last.substr(dot + 1));
}

Boolean CFURLHasDirectoryPath(CFURLRef url) { return url && url->isDirectory; }

CFStringRef CFURLGetString(CFURLRef url) {
  if (!url) return nullptr;
  // The cache can't go stale, as path and isDirectory stay fixed after creation.
  if (!url->stringForm) url->stringForm = OVCFStringCreate(url->describe());
  return url->stringForm;
}
