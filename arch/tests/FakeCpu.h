// A processor described by its facts, answered through the CPUID hook.
#pragma once

#include "platform/system/SystemInfo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

struct FakeCpu {
  const char* vendor = "GenuineIntel";
  UInt32 maxLeaf = 2;
  // Family and model as the processor's documentation gives them; leaf 1
  // splits them into base and extended fields.
  unsigned family = 6, model = 15, stepping = 6;
  const char* brand = "";  // leaves 0x80000002-4; read when maxExtLeaf allows
  unsigned brand8 = 0;
  UInt32 edx1 = (1u << 23) | (1u << 25) | (1u << 26);  // MMX SSE SSE2
  UInt32 ecx1 = 1;                                     // SSE3
  UInt32 maxExtLeaf = 0x80000008u;
  UInt32 ebxExt = 0, edxExt = 0;
};

inline FakeCpu& currentFakeCpu() {
  static FakeCpu cpu;
  return cpu;
}

inline void fakeCpuid(UInt32 leaf, OVCpuidRegisters* r) {
  const FakeCpu& c = currentFakeCpu();
  *r = {0, 0, 0, 0};
  if (leaf == 0) {
    r->eax = c.maxLeaf;
    char v[12] = {0};
    std::memcpy(v, c.vendor, std::min<size_t>(12, std::strlen(c.vendor)));
    std::memcpy(&r->ebx, v, 4);
    std::memcpy(&r->edx, v + 4, 4);
    std::memcpy(&r->ecx, v + 8, 4);
  } else if (leaf == 1) {
    const unsigned baseFamily = c.family >= 15 ? 15 : c.family, extFamily = c.family - baseFamily;
    const bool extendedModel = baseFamily == 6 || baseFamily == 15;
    const unsigned baseModel = extendedModel ? c.model & 0xF : c.model, extModel = extendedModel ? c.model >> 4 : 0;
    r->eax = (extFamily << 20) | (extModel << 16) | (baseFamily << 8) | (baseModel << 4) | c.stepping;
    r->ebx = c.brand8;
    r->ecx = c.ecx1;
    r->edx = c.edx1;
  } else if (leaf == 0x80000000u) {
    r->eax = c.maxExtLeaf;
  } else if (leaf == 0x80000001u) {
    r->ebx = c.ebxExt;
    r->edx = c.edxExt;
  } else if (leaf >= 0x80000002u && leaf <= 0x80000004u && leaf <= c.maxExtLeaf) {
    char text[48] = {0};
    std::memcpy(text, c.brand, std::min<size_t>(48, std::strlen(c.brand)));
    std::memcpy(r, text + 16 * (leaf - 0x80000002u), 16);
  }
}

// Installs a fake processor for the life of the object.
class ScopedFakeCpu {
 public:
  explicit ScopedFakeCpu(const FakeCpu& cpu, OSErr (*gestalt)(OSType, SInt32*) = nullptr,
                         int (*model)(char*, size_t) = nullptr) {
    currentFakeCpu() = cpu;
    previous_ = OVSetSystemMethods({fakeCpuid, gestalt, model});
  }
  ~ScopedFakeCpu() { OVSetSystemMethods(previous_); }

 private:
  OVSystemMethods previous_;
};

// Runs a report function on an argument list and returns what it printed.
template <typename Report>
std::string captureReport(Report report, const std::vector<const char*>& args, int* status = nullptr) {
  std::vector<const char*> argv{"ov_arch"};
  argv.insert(argv.end(), args.begin(), args.end());
  char* buffer = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&buffer, &size);
  int rc = report(out, int(argv.size()), argv.data());
  std::fclose(out);
  std::string text(buffer, size);
  std::free(buffer);
  if (status) *status = rc;
  return text;
}
