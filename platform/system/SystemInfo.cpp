// Machine queries over Linux: CPUID, Gestalt and sysctl stand-ins.
#include "platform/system/SystemInfo.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

void realCpuid(UInt32 leaf, OVCpuidRegisters* out) {
#if defined(__x86_64__) || defined(__i386__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  __cpuid_count(leaf, 0, a, b, c, d);
  *out = {a, b, c, d};
#else
  (void)leaf;
  *out = {0, 0, 0, 0};
#endif
}

// String answers of Gestalt, handed out as handles (index + 1).
unsigned char gMachineName[256];
const SInt32 kMachineNameHandle = 1;

int realHardwareModel(char* name, size_t size);

// The response is written only for a known selector. Gestalt has already refused a null pointer.
OSErr realGestalt(OSType selector, SInt32* response) {
  if (selector == gestaltSystemVersion) {
    *response = 0x1049;
    return noErr;
  }
  if (selector == gestaltUserVisibleMachineName) {
    char name[256];
    // This calls the real function directly, so a replaced hardwareModel entry does not change
    // this name.
    realHardwareModel(name, sizeof name);
    size_t n = std::strlen(name);
    // Builds a Pascal string: "Linux" is stored as the byte 5 and five letters, with no
    // terminator. The length has to fit in one byte, hence the limit of 255.
    gMachineName[0] = (unsigned char)(n > 255 ? 255 : n);
    std::memcpy(gMachineName + 1, name, gMachineName[0]);
    *response = kMachineNameHandle;
    return noErr;
  }
#if defined(__x86_64__) || defined(__i386__)
  if (selector == gestaltNativeCPUtype) {
    *response = SInt32(OVFourCC('i', '4', '8', '6'));
    return noErr;
  }
#endif
  (void)selector;
  (void)response;
  return gestaltUndefSelectorErr;
}

int realHardwareModel(char* name, size_t size) {
  if (size == 0) return -1;
  name[0] = '\0';
  if (FILE* f = std::fopen("/sys/devices/virtual/dmi/id/product_name", "r")) {
    if (std::fgets(name, int(size), f) == nullptr) name[0] = '\0';
    std::fclose(f);
  }
  name[std::strcspn(name, "\r\n")] = '\0';
  // A missing file and an empty first line both end up here.
  if (name[0] == '\0') std::snprintf(name, size, "%s", "Linux");
  return 0;
}

OVSystemMethods gMethods = {realCpuid, realGestalt, realHardwareModel};

// The highest processor clock in hertz the kernel reports, 0 when unknown.
uint64_t cpuFrequency() {
  unsigned long long khz = 0;
  if (FILE* f = std::fopen("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", "r")) {
    if (std::fscanf(f, "%20llu", &khz) != 1) khz = 0;
    std::fclose(f);
  }
  // The file gives kilohertz: 3600000 becomes 3600000000 Hz, which needs more than 32 bits.
  if (khz > 0) return uint64_t(khz) * 1000u;
  double mhz = 0;
  if (FILE* f = std::fopen("/proc/cpuinfo", "r")) {
    char line[512];
    // Stops at the first matching line, so one processor's clock stands for all.
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "cpu MHz : %20lf", &mhz) == 1) break;
    std::fclose(f);
  }
  return mhz > 0 ? uint64_t(mhz * 1e6) : 0;
}

// Copies a value into the caller's buffer the way BSD sysctl does.
int copyOut(const void* value, size_t length, void* oldp, size_t* oldlenp) {
  if (oldlenp == nullptr) {
    errno = EINVAL;
    return -1;
  }
  // A null buffer asks for the size only, so a caller can allocate and call again.
  if (oldp == nullptr) {
    *oldlenp = length;
    return 0;
  }
  // A short buffer gets what fits, then ENOMEM. "Linux" takes 6 bytes with its terminator; with
  // room for 4, "Linu" is copied without one and *oldlenp becomes 4.
  size_t n = length < *oldlenp ? length : *oldlenp;
  std::memcpy(oldp, value, n);
  *oldlenp = n;
  if (n < length) {
    errno = ENOMEM;
    return -1;
  }
  return 0;
}

}  // namespace

// A null member selects the real function, so the table holds no null entries. Passing the
// returned table back restores the earlier state.
OVSystemMethods OVSetSystemMethods(const OVSystemMethods& methods) {
  OVSystemMethods previous = gMethods;
  gMethods.cpuid = methods.cpuid ? methods.cpuid : realCpuid;
  gMethods.gestalt = methods.gestalt ? methods.gestalt : realGestalt;
  gMethods.hardwareModel = methods.hardwareModel ? methods.hardwareModel : realHardwareModel;
  return previous;
}

void OVCpuid(UInt32 leaf, OVCpuidRegisters* out) { gMethods.cpuid(leaf, out); }

// Points into a shared buffer that the next machine-name query overwrites.
ConstStringPtr OVGestaltString(SInt32 response) { return response == kMachineNameHandle ? gMachineName : nullptr; }

OSErr Gestalt(OSType selector, SInt32* response) {
  if (response == nullptr) return paramErr;
  return gMethods.gestalt(selector, response);
}

int sysctl(int* name, unsigned namelen, void* oldp, size_t* oldlenp, void* newp, size_t newlen) {
  (void)newp;
  // Values are read-only here: a non-zero newlen is refused.
  if (name == nullptr || namelen != 2 || name[0] != CTL_HW || newlen != 0) {
    errno = ENOENT;
    return -1;
  }
  switch (name[1]) {
    case HW_MODEL: {
      char model[256];
      gMethods.hardwareModel(model, sizeof model);
      return copyOut(model, std::strlen(model) + 1, oldp, oldlenp);
    }
    case HW_NCPU: {
      long n = sysconf(_SC_NPROCESSORS_ONLN);
      int32_t count = n > 0 ? int32_t(n) : 1;
      // The count is 4 bytes, while clock and memory size are 8, so a 4-byte buffer fails for
      // those with ENOMEM.
      return copyOut(&count, sizeof count, oldp, oldlenp);
    }
    case HW_CPU_FREQ: {
      uint64_t hertz = cpuFrequency();
      if (hertz == 0) {
        errno = ENOENT;
        return -1;
      }
      return copyOut(&hertz, sizeof hertz, oldp, oldlenp);
    }
    case HW_MEMSIZE: {
      long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
      // Both factors are widened before multiplying: 1048576 pages of 4096 bytes already exceed 32
      // bits.
      uint64_t bytes = pages > 0 && page > 0 ? uint64_t(pages) * uint64_t(page) : 0;
      return copyOut(&bytes, sizeof bytes, oldp, oldlenp);
    }
    default:
      errno = ENOENT;
      return -1;
  }
}
