// The application's scrap and the desktop hand-off.
#include "platform/carbon/scrap/Scrap.h"

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/carbon/qd/QDTypes.h"
#include "platform/system/Processes.h"

namespace {

struct Flavor {
  ScrapFlavorType type;
  ScrapFlavorFlags flags;
  std::vector<uint8_t> data;
};

// The one scrap. `generation` grows with every clear; a ScrapRef carries the
// generation it was taken at, so a stale ref is recognised.
struct ScrapState {
  uintptr_t generation = 1;
  std::vector<Flavor> flavors;  // in the order they were put
} gScrap;

ScrapRef RefFor(uintptr_t generation) { return reinterpret_cast<ScrapRef>(generation); }

bool Current(ScrapRef scrap) { return scrap && reinterpret_cast<uintptr_t>(scrap) == gScrap.generation; }

const Flavor* Find(ScrapFlavorType type) {
  for (const Flavor& f : gScrap.flavors)
    if (f.type == type) return &f;
  return nullptr;
}

// Writes everything to a pipe without dying of SIGPIPE when the reader left:
// the signal is blocked on this thread for the write and a pending one taken.
bool WriteAll(int fd, const uint8_t* data, size_t size) {
  sigset_t pipeSet, old;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
  bool ok = true;
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    data += n;
    size -= size_t(n);
  }
  if (!ok) {
    struct timespec zero = {0, 0};
    sigtimedwait(&pipeSet, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return ok;
}

}  // namespace

OSStatus ClearCurrentScrap() {
  gScrap.flavors.clear();
  ++gScrap.generation;
  return noErr;
}

OSStatus GetCurrentScrap(ScrapRef* scrap) {
  if (!scrap) return paramErr;
  *scrap = RefFor(gScrap.generation);
  return noErr;
}

OSStatus PutScrapFlavor(ScrapRef scrap, ScrapFlavorType type, ScrapFlavorFlags flags, Size size, const void* data) {
  if (!Current(scrap)) return scrapRefNotCurrentErr;
  if (type == 0) return illegalScrapFlavorTypeErr;
  if (size < 0 || (size > 0 && !data)) return scrapFlavorSizeMismatchErr;
  if (Find(type)) return duplicateScrapFlavorErr;
  Flavor f{type, flags, {}};
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (size > 0) f.data.assign(bytes, bytes + size);
  gScrap.flavors.push_back(std::move(f));
  return noErr;
}

OSStatus GetScrapFlavorSize(ScrapRef scrap, ScrapFlavorType type, Size* size) {
  if (!Current(scrap)) return scrapRefNotCurrentErr;
  if (!size) return paramErr;
  const Flavor* f = Find(type);
  if (!f) return gScrap.flavors.empty() ? noScrapErr : noTypeErr;
  *size = Size(f->data.size());
  return noErr;
}

OSStatus GetScrapFlavorData(ScrapRef scrap, ScrapFlavorType type, Size* size, void* data) {
  if (!Current(scrap)) return scrapRefNotCurrentErr;
  if (!size || *size < 0 || (*size > 0 && !data)) return paramErr;
  const Flavor* f = Find(type);
  if (!f) return gScrap.flavors.empty() ? noScrapErr : noTypeErr;
  size_t n = std::min(size_t(*size), f->data.size());
  if (n) memcpy(data, f->data.data(), n);
  *size = Size(n);
  return noErr;
}

OSStatus GetScrapFlavorCount(ScrapRef scrap, UInt32* count) {
  if (!Current(scrap)) return scrapRefNotCurrentErr;
  if (!count) return paramErr;
  *count = UInt32(gScrap.flavors.size());
  return noErr;
}

OSStatus GetScrapFlavorInfoList(ScrapRef scrap, UInt32* count, ScrapFlavorInfo info[]) {
  if (!Current(scrap)) return scrapRefNotCurrentErr;
  if (!count || (*count > 0 && !info)) return paramErr;
  UInt32 n = std::min<UInt32>(*count, UInt32(gScrap.flavors.size()));
  for (UInt32 i = 0; i < n; ++i) info[i] = {gScrap.flavors[i].type, gScrap.flavors[i].flags};
  *count = n;
  return noErr;
}

OSStatus OVScrapExportToDesktop(const char* mime, const std::vector<uint8_t>& bytes) {
  const char* display = getenv("DISPLAY");
  if (!mime || !display || !*display) return fnfErr;
  std::string xclip;
  if (!OVFindProgram("xclip", &xclip)) return fnfErr;
  const char* argv[] = {"xclip", "-selection", "clipboard", "-t", mime, "-i", nullptr};
  pid_t pid = 0;
  int in = -1;
  OSStatus status = OVSpawnProcessWithInput(xclip.c_str(), argv, nullptr, nullptr, &pid, &in, nullptr);
  if (status != noErr) return status;
  bool written = WriteAll(in, bytes.data(), bytes.size());
  close(in);
  // xclip reads everything, leaves a child behind to serve the selection and
  // exits; its exit tells whether it took the data.
  int waitStatus = 0;
  if (OVWaitStartedProcess(pid, &waitStatus) != noErr) return ioErr;
  if (!written || !WIFEXITED(waitStatus) || WEXITSTATUS(waitStatus) != 0) return ioErr;
  return noErr;
}
