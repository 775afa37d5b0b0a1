// Machine model report: names the Macintosh model class from the native
// processor type or the hardware model name, else the x86 model name.
#include "arch/ArchReport.h"

#include "platform/system/SystemInfo.h"

#include <cstring>
#include <strings.h>

namespace {

const char* textForNativeType(SInt32 type) {
  switch (type) {
    case 0x101: return "601";
    case 0x103: return "603";
    case 0x104: return "604";
    case 0x106: case 0x107: return "603ev";
    case 0x108: case 0x120: return "G3";
    case 0x109: return "604e";
    case 0x10A: return "604ev";
    case 0x10C: case 0x110: case 0x111: case 0x112: case 0x113: return "G4";
    case 0x139: case 0x13C: return "G5";
    default: return nullptr;
  }
}

// First matching prefix decides; some rows look at the character that
// follows the prefix (the major model number's next digit).
const char* textForModelName(const char* model) {
  struct PrefixRow {
    const char* prefix;
    const char* text;
    char splitAtOrBelow;     // 0: text always; else G3 up to this char, G4 above
  };
  static const PrefixRow kRows[] = {
      {"PowerBook3,", nullptr, '1'}, {"PowerBook5,", "G4", 0}, {"PowerBook6,", "G4", 0},
      {"PowerMac3,", "G4", 0},       {"PowerMac4,", nullptr, '2'}, {"PowerMac5,", "G4", 0},
      {"PowerMac6,", "G4", 0},       {"PowerMac7,", "G5", 0},  {"PowerMac8,", "G5", 0},
      {"PowerMac9,", "G5", 0},       {"PowerMac10,", "G4", 0}, {"PowerMac11,", "G5", 0},
      {"RackMac3,", "G4", 0},
  };
  for (const PrefixRow& r : kRows) {
    size_t n = std::strlen(r.prefix);
    if (strncasecmp(model, r.prefix, n) != 0) continue;
    if (r.text) return r.text;
    return model[n] <= r.splitAtOrBelow ? "G3" : "G4";
  }
  return nullptr;
}

}  // namespace

const char* mac_model_string(void) {
  SInt32 nativeType = 0;
  Gestalt(gestaltNativeCPUtype, &nativeType);
  if (const char* text = textForNativeType(nativeType)) return text;

  char model[50] = {0};
  size_t length = sizeof model;
  int mib[2] = {CTL_HW, HW_MODEL};
  sysctl(mib, 2, model, &length, nullptr, 0);
  model[sizeof model - 1] = '\0';
  if (const char* text = textForModelName(model)) return text;

  static char processorName[88];
  static bool filled = false;
  if (!filled) {
    std::strcpy(processorName, "Unknown");
    cpu_name_string(processorName, nullptr);
    filled = true;
  }
  return processorName;
}
