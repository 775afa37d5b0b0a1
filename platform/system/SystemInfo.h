// Machine queries: the processor-identification instruction, Gestalt and
// sysctl, as the application and ov_arch call them.
//
// [x] CPUID leaves (x86; zeros elsewhere)
// [x] Gestalt: gestaltNativeCPUtype, gestaltSystemVersion,
//     gestaltUserVisibleMachineName
// [x] sysctl: {CTL_HW, HW_MODEL}, {CTL_HW, HW_NCPU}, {CTL_HW, HW_MEMSIZE},
//     {CTL_HW, HW_CPU_FREQ}
//
// Differences from the Mac behaviour:
// - gestaltNativeCPUtype answers 'i486' on x86 (an Intel Mac's answer),
//   and gestaltUndefSelectorErr elsewhere.
// - HW_MODEL is the firmware's product name (DMI) when the machine has one,
//   else "Linux"; a Mac answered e.g. "PowerMac7,2".
// - gestaltSystemVersion answers 0x1049 (10.4.9): the program asks for 10.3
//   or later and behaves as on the newest system it knew.
// - gestaltUserVisibleMachineName answered a pointer to a Pascal string; a
//   pointer does not fit the 32-bit response here, so the response is a
//   handle that OVGestaltString turns into the string. The name is the
//   hardware model name.
// - HW_CPU_FREQ is the highest clock the kernel reports (cpufreq, else
//   /proc/cpuinfo); ENOENT when neither knows.
//
// Each query reaches the system through OVSystemMethods, so a test can put
// in its own processor or machine and the code above never notices.
#pragma once

#include "platform/system/MacTypes.h"

struct OVCpuidRegisters {
  UInt32 eax, ebx, ecx, edx;
};

// The narrow table beneath the queries. A null entry means the real one.
struct OVSystemMethods {
  void (*cpuid)(UInt32 leaf, OVCpuidRegisters* out);
  OSErr (*gestalt)(OSType selector, SInt32* response);
  // Writes the hardware model name (NUL-terminated, truncated to size).
  int (*hardwareModel)(char* name, size_t size);
};

// Installs methods (null entries fall back to the real ones) and returns
// the previous table. Tests restore what they replaced.
OVSystemMethods OVSetSystemMethods(const OVSystemMethods& methods);

// Executes CPUID for one leaf (sub-leaf 0).
void OVCpuid(UInt32 leaf, OVCpuidRegisters* out);

enum {
  gestaltNativeCPUtype = OVFourCC('c', 'p', 'u', 't'),
  gestaltSystemVersion = OVFourCC('s', 'y', 's', 'v'),
  gestaltUserVisibleMachineName = OVFourCC('m', 'n', 'a', 'm')
};

OSErr Gestalt(OSType selector, SInt32* response);
// The Pascal string behind a string-valued Gestalt response (the machine
// name), or NULL for a response that is not such a handle.
ConstStringPtr OVGestaltString(SInt32 response);

enum { CTL_HW = 6 };
enum { HW_NCPU = 3, HW_MODEL = 2, HW_CPU_FREQ = 15, HW_MEMSIZE = 24 };

// BSD-style query by a name vector. Returns 0, or -1 with errno set
// (ENOENT for an unknown name, ENOMEM when the answer does not fit; the
// buffer then holds as much as fits, as on BSD).
int sysctl(int* name, unsigned namelen, void* oldp, size_t* oldlenp, void* newp, size_t newlen);
