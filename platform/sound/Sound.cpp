// The beep and the alert sounds, recorded and handed to the audio back end.
#include "platform/sound/Sound.h"

#include <sys/stat.h>

#include <mutex>
#include <string>

#include "platform/cf/CFBundle.h"

namespace {
// Logs sound requests and passes the playable ones to the installed back end, a beep as a null
// path and a resource as the path of its file. One mutex guards the log and the back-end pointer.
// The log entry is written before the back end is called.
std::mutex gLock;
std::vector<OVSoundRecord> gLog;
OVSoundBackEnd gBackEnd = nullptr;
}  // namespace

void OVSetSoundBackEnd(OVSoundBackEnd backEnd) {
  std::lock_guard<std::mutex> guard(gLock);
  gBackEnd = backEnd;
}

static void Play(const char* path) {
  OVSoundBackEnd backEnd;
  {
    // The pointer is copied so that the back end runs without the lock; a back end that reads the
    // log would otherwise deadlock.
    std::lock_guard<std::mutex> guard(gLock);
    backEnd = gBackEnd;
  }
  if (backEnd) backEnd(path);
}

void SysBeep(short) {
  {
    std::lock_guard<std::mutex> guard(gLock);
    gLog.push_back({0, true});
  }
  Play(nullptr);
}

OSErr OVSoundPlayResource(SInt16 id) {
  std::string path;
  CFURLRef url = CFBundleCopyResourcesDirectoryURL(CFBundleGetMainBundle());
  UInt8 buf[4096];
  if (url && CFURLGetFileSystemRepresentation(url, true, buf, sizeof buf))
    path = std::string(reinterpret_cast<char*>(buf)) + "/sounds/" + std::to_string(id) + ".wav";
  CFRelease(url);
  struct stat st;
  bool found = !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  {
    std::lock_guard<std::mutex> guard(gLock);
    // The flag says the file was found, even when no back end plays it.
    gLog.push_back({id, found});
  }
  if (!found) return OSErr(resNotFound);
  Play(path.c_str());
  return noErr;
}

std::vector<OVSoundRecord> OVSoundLog() {
  std::lock_guard<std::mutex> guard(gLock);
  return gLog;
}

void OVClearSoundLog() {
  std::lock_guard<std::mutex> guard(gLock);
  gLog.clear();
}
