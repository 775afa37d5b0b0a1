// Processor report: identifies the x86 processor with CPUID and prints its
// vendor, extensions, identification numbers, model name and class.
#include "arch/ArchReport.h"

#include "platform/system/SystemInfo.h"

#include <cstring>
#include <strings.h>

namespace {

// Options shared by both reports; arguments are compared exactly and
// anything else is ignored.
struct ReportOptions {
  bool verbose = false;
  bool finalNewline = true;
};

// Scanning starts at 1 because argv[0] is the program name. Options only switch a default, so
// repeats and order make no difference: "-n -v" gives the same result as "-vn".
ReportOptions readOptions(int argc, const char* const* argv) {
  ReportOptions o;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (a == nullptr) continue;
    if (!std::strcmp(a, "-v") || !std::strcmp(a, "--verbose")) {
      o.verbose = true;
    } else if (!std::strcmp(a, "-n")) {
      o.finalNewline = false;
    } else if (!std::strcmp(a, "-nv") || !std::strcmp(a, "-vn")) {
      o.verbose = true;
      o.finalNewline = false;
    }
  }
  return o;
}

// kOtherVendor has to keep the value 0: identifyCpu clears the whole struct and assigns kind only
// when it recognises the vendor string.
enum Vendor { kOtherVendor, kIntel, kAMD };

// Everything the report needs from CPUID.
struct CpuFacts {
  // Twelve characters from three registers, plus the terminator.
  char vendor[13];
  Vendor kind;
  unsigned stepping;
  unsigned model;        // base model, plus extended model << 4 for families 6 and 15
  unsigned family;       // base family, plus extended family when the base is 15
  unsigned brand8;       // leaf 1 EBX bits 0-7
  unsigned brand12;      // leaf 0x80000001 EBX bits 0-11, AMD only
  bool mmx, sse, sse2, sse3, em64t, amd3dnow, amd3dnowExt;
  char brand[49];        // leaves 0x80000002-4, trimmed; empty when absent
};

// The processor's own name from the extended brand leaves, without the
// leading and trailing blanks that some makers pad it with.
void readBrandString(UInt32 maxExtLeaf, char* brand) {
  // Set first, so that the early return below leaves a valid empty string, which unknownRow takes
  // as "no brand".
  brand[0] = '\0';
  // The name is spread over three leaves, so it is read only when the highest of them exists.
  if (maxExtLeaf < 0x80000004u) return;
  // 48 bytes of register data plus one zero byte that is not overwritten, so strlen below stops
  // even when the processor fills all 48.
  char raw[49] = {0};
  for (UInt32 i = 0; i < 3; ++i) {
    OVCpuidRegisters r;
    OVCpuid(0x80000002u + i, &r);
    const UInt32 words[4] = {r.eax, r.ebx, r.ecx, r.edx};
    std::memcpy(raw + 16 * i, words, sizeof words);
  }
  const char* start = raw;
  while (*start == ' ') ++start;
  // If the name is all blanks, start already points at the terminator, length is 0 and brand ends
  // up empty.
  size_t length = std::strlen(start);
  while (length > 0 && (start[length - 1] == ' ' || start[length - 1] == '\t')) --length;
  std::memcpy(brand, start, length);
  brand[length] = '\0';
}

// Reads the facts; returns false when the highest basic leaf is 0 or less.
bool identifyCpu(CpuFacts* f) {
  // Flags and brand numbers that are not read below, because of the vendor or a low extended leaf,
  // stay 0 and so count as absent.
  std::memset(f, 0, sizeof *f);
  OVCpuidRegisters r;
  OVCpuid(0, &r);
  // The signed comparison also rejects values with the top bit set. Nothing but the cleared struct
  // is left behind in that case.
  if (SInt32(r.eax) <= 0) return false;
  // CPUID returns the vendor text in the order EBX, EDX, ECX, not in register order; copying ECX
  // second would scramble it.
  std::memcpy(f->vendor + 0, &r.ebx, 4);
  std::memcpy(f->vendor + 4, &r.edx, 4);
  std::memcpy(f->vendor + 8, &r.ecx, 4);
  f->vendor[12] = '\0';
  if (!strcasecmp(f->vendor, "GenuineIntel")) f->kind = kIntel;
  else if (!strcasecmp(f->vendor, "AuthenticAMD")) f->kind = kAMD;

  OVCpuid(1, &r);
  f->stepping = r.eax & 0xF;
  const unsigned baseModel = (r.eax >> 4) & 0xF, baseFamily = (r.eax >> 8) & 0xF;
  const unsigned extModel = (r.eax >> 16) & 0xF, extFamily = (r.eax >> 20) & 0xFF;
  // The extended family counts only when the base field is full: base 15 with extended 1 gives 16,
  // which the row functions treat as beyond their tables.
  f->family = baseFamily == 0xF ? baseFamily + extFamily : baseFamily;
  // The extended model supplies the high four bits. In family 6, base 7 with extended 1 gives 23,
  // so it is not mistaken for model 7, the Pentium III.
  f->model = baseFamily == 6 || baseFamily == 0xF ? baseModel + (extModel << 4) : baseModel;
  f->brand8 = r.ebx & 0xFF;
  f->mmx = (r.edx >> 23) & 1;
  f->sse = (r.edx >> 25) & 1;
  f->sse2 = (r.edx >> 26) & 1;
  f->sse3 = r.ecx & 1;

  OVCpuid(0x80000000u, &r);
  const UInt32 maxExtLeaf = r.eax;
  readBrandString(maxExtLeaf, f->brand);
  // Strictly greater, because leaf 0x80000001 is read next. The same EDX register is then read by
  // vendor: bit 29 for Intel, bits 30 and 31 for AMD.
  if (maxExtLeaf > 0x80000000u && f->kind != kOtherVendor) {
    OVCpuid(0x80000001u, &r);
    if (f->kind == kIntel) {
      f->em64t = (r.edx >> 29) & 1;
    } else {
      f->amd3dnow = (r.edx >> 31) & 1;
      f->amd3dnowExt = (r.edx >> 30) & 1;
      f->brand12 = r.ebx & 0xFFF;
    }
  }
  return true;
}

// Model name line (with its newline) and class; cpuClass is null for the
// ancient-processor rows, which print no class.
struct ModelRow {
  char line[88];
  const char* cpuClass;
};

// The text is copied, but cpuClass is kept as a pointer, so callers must pass a string literal or
// null.
void setRow(ModelRow* row, const char* line, const char* cpuClass) {
  std::snprintf(row->line, sizeof row->line, "%s", line);
  row->cpuClass = cpuClass;
}

// The best class a processor outside the tables can have: P4 needs SSE2.
const char* classBySse2(const CpuFacts& f) { return f.sse2 ? "P4" : "P2"; }

// A processor the tables do not describe: named by its brand string, the
// fallback text only when it has none.
void unknownRow(const CpuFacts& f, ModelRow* row, const char* fallback, const char* cpuClass) {
  if (f.brand[0] == '\0') return setRow(row, fallback, cpuClass);
  // The brand string has no newline of its own, unlike the fallback texts, so one is added here to
  // keep the line format the same.
  std::snprintf(row->line, sizeof row->line, "%s\n", f.brand);
  row->cpuClass = cpuClass;
}

// The family checks run from the outside in: up to 5, above 15, exactly 15, and then anything but
// 6. What reaches the model switch is therefore family 6 alone.
void intelRow(const CpuFacts& f, ModelRow* row) {
  const char* p4IfSse2 = classBySse2(f);
  if (f.family <= 5) return setRow(row, "Unsupported Ancient Intel Processor\n", nullptr);
  if (f.family > 15) return unknownRow(f, row, "Unknown Future Intel Processor\n", p4IfSse2);
  if (f.family == 15) {
    switch (f.brand8) {
      case 11: return setRow(row, "Intel Xeon\n", "P4");
      case 12: return setRow(row, "Intel Xeon MP\n", "P4");
      case 14: return setRow(row, "Intel Pentium 4 M\n", "P4");
      default: return setRow(row, "Intel Pentium 4\n", "P4");
    }
  }
  if (f.family != 6) return unknownRow(f, row, "Unknown Future Intel Processor\n", "P4");
  // The model includes the extended bits, so values above 15 reach the default case and are named
  // by the brand string.
  switch (f.model) {
    case 1: return setRow(row, "Intel Pentium Pro\n", "P2");
    case 3: case 5: case 6: return setRow(row, "Intel Pentium II\n", "P2");
    case 7: case 8: case 10: case 11: return setRow(row, "Intel Pentium III\n", "P2");
    case 9: case 13: return setRow(row, "Intel Pentium M\n", p4IfSse2);
    case 14: return setRow(row, "Intel Core\n", p4IfSse2);
    case 15: return setRow(row, "Intel Core 2\n", "P4");
    case 0: case 2: case 4: case 12: return setRow(row, "Intel Pentium ???\n", "P2");
    default: return unknownRow(f, row, "Unknown Future Intel Processor\n", p4IfSse2);
  }
}

// AMD family 15 models other than 4 and 5: named by the brand index.
void amdBrandRow(const CpuFacts& f, ModelRow* row) {
  unsigned index = 0, n = 0;
  if (f.brand8 != 0) {
    index = (f.brand8 >> 5) & 0x7;
    n = f.brand8 & 0x1F;
  } else if (f.brand12 != 0) {
    index = (f.brand12 >> 6) & 0x3F;
    n = f.brand12 & 0x3F;
  }
  struct BrandName {
    unsigned index;
    const char* format;
    int number;  // 0: N, 1: N + 22, 2: 2N + 38
  };
  // Each format must take exactly one int, since the loop passes a single value. "%.2d" pads to
  // two digits, so 5 prints as 05.
  static const BrandName kNames[] = {
      {0, "AMD Enginerring Sample %d\n", 0},
      {4, "AMD Athlon 64 %.2d00+\n", 1},
      {8, "Mobile AMD Athlon 64 %.2d00+\n", 1},
      {9, "Mobile AMD Athlon 64 %.2d00+\n", 1},
      {12, "AMD Opteron 1%.2d\n", 2},
      {14, "AMD Opteron 1%.2d HE\n", 2},
      {15, "AMD Opteron 1%.2d EE\n", 2},
      {16, "AMD Opteron 2%.2d\n", 2},
      {18, "AMD Opteron 2%.2d HE\n", 2},
      {19, "AMD Opteron 2%.2d EE\n", 2},
      {20, "AMD Opteron 8%.2d\n", 2},
      {22, "AMD Opteron 8%.2d HE\n", 2},
      {23, "AMD Opteron 8%.2d EE\n", 2},
      {36, "AMD Athlon 64 FX-%.2d\n", 0},
  };
  // Set before the loop because a match fills only the line and returns.
  row->cpuClass = "P4";
  for (const BrandName& b : kNames) {
    if (b.index != index) continue;
    int value = b.number == 0 ? int(n) : b.number == 1 ? int(n) + 22 : 2 * int(n) + 38;
    std::snprintf(row->line, sizeof row->line, b.format, value);
    return;
  }
  setRow(row, "AMD Athlon 64/Opteron Unknown\n", "P4");
}

void amdRow(const CpuFacts& f, ModelRow* row) {
  if (f.family <= 5) return setRow(row, "Unsupported Ancient AMD Processor\n", nullptr);
  if (f.family > 15) return unknownRow(f, row, "Unknown Future AMD Processor\n", classBySse2(f));
  if (f.family == 15) {
    if (f.model == 4) return setRow(row, "AMD Athlon 64\n", "P4");
    if (f.model == 5) return setRow(row, "AMD Opteron\n", "P4");
    return amdBrandRow(f, row);
  }
  if (f.family != 6) return unknownRow(f, row, "Unknown Future AMD Processor\n", "P4");
  // Indexed by model number, so the null entries must stay to keep later names in position.
  static const char* const kK7Names[] = {
      nullptr, "AMD Athlon (K7)\n", "AMD Athlon (K75)\n", "AMD Duron (Spitfire)\n",
      "AMD Athlon (Thunderbird)\n", nullptr, "AMD Athlon XP/MP/4 (Palomino)\n",
      "AMD Duron (Morgan)\n", "AMD Athlon XP/MP (Thoroughbred)\n", nullptr,
      "AMD Athlon XP/MP/XP-M (Barton)\n"};
  // The bound is checked before indexing because the model can be as high as 255. Null entries and
  // models past the end share the "unknown" name.
  const char* name = f.model < sizeof kK7Names / sizeof kK7Names[0] ? kK7Names[f.model] : nullptr;
  setRow(row, name ? name : "AMD Athlon (unknown)\n", "P2");
}

void modelRow(const CpuFacts& f, ModelRow* row) {
  switch (f.kind) {
    case kIntel: return intelRow(f, row);
    case kAMD: return amdRow(f, row);
    default: return unknownRow(f, row, "Unknown Processor\n", classBySse2(f));
  }
}

// Writes the first three lines of the verbose report; cpu_report_to adds the model name and class
// after them.
void printVerboseLines(FILE* out, const CpuFacts& f) {
  std::fprintf(out, "%s\n", f.vendor);
  std::fputs("Extensions Supported -", out);
  const struct { bool present; const char* text; } extensions[] = {
      {f.mmx, " MMX"}, {f.sse, " SSE"}, {f.sse2, " SSE2"}, {f.sse3, " SSE3"},
      {f.em64t, " EM64T"}, {f.amd3dnow, " 3DNow"}, {f.amd3dnowExt, " 3DNowExt"}};
  for (const auto& e : extensions)
    if (e.present) std::fputs(e.text, out);
  std::fputs("\n", out);
  // Exactly one of the three forms is printed, so the model name stays on the fourth line
  // whichever brand number exists. The 8-bit number takes precedence, as in amdBrandRow.
  if (f.brand8 != 0)
    std::fprintf(out, "brandid,family,model,stepping=%.2Xh,%d,%d,%d\n", f.brand8, f.family, f.model, f.stepping);
  else if (f.brand12 != 0)
    std::fprintf(out, "brandid,family,model,stepping=%.3Xh,%d,%d,%d\n", f.brand12, f.family, f.model, f.stepping);
  else
    std::fprintf(out, "family,model,stepping=%d,%d,%d\n", f.family, f.model, f.stepping);
}

}  // namespace

int cpu_report_to(FILE* out, int argc, const char* const* argv) {
  ReportOptions options = readOptions(argc, argv);
  CpuFacts facts;
  // Checked before any output, so a failure leaves the stream untouched.
  if (!identifyCpu(&facts)) return 1;
  ModelRow row;
  modelRow(facts, &row);
  if (options.verbose) {
    printVerboseLines(out, facts);
    std::fputs(row.line, out);
  }
  // Without a class only the newline follows, so the class line is present but empty unless -n was
  // given.
  if (row.cpuClass) std::fputs(row.cpuClass, out);
  if (options.finalNewline) std::fputs("\n", out);
  return 0;
}

int cpu_report_main(int argc, char** argv) { return cpu_report_to(stdout, argc, argv); }

// The buffers carry no sizes: name must have room for a full ModelRow line (88 bytes) and cpuClass
// for three bytes.
int cpu_name_string(char* name, char* cpuClass) {
  CpuFacts facts;
  if (!identifyCpu(&facts)) return 1;
  ModelRow row;
  modelRow(facts, &row);
  // Cuts at the newline that every row ends with; strcspn returns the full length if there is
  // none, which makes the write harmless.
  row.line[std::strcspn(row.line, "\n")] = '\0';
  if (name) std::strcpy(name, row.line);
  // Callers here get "P2" for rows without a class, whereas the printed report leaves the class
  // out.
  if (cpuClass) std::strcpy(cpuClass, row.cpuClass ? row.cpuClass : "P2");
  return 0;
}

int arch_main(int argc, char** argv) {
  // The status is dropped, so a processor without basic leaves shows up only as empty output.
  cpu_report_main(argc, argv);
  return 0;
}

// The machine model report reads the same options.
int os_report_to(FILE* out, int argc, const char* const* argv) {
  ReportOptions options = readOptions(argc, argv);
  const char* text = mac_model_string();
  // In verbose mode the model text appears twice: once after "Mac OSX" and again alone on the next
  // line.
  if (options.verbose) std::fprintf(out, "Mac OSX %s\n", text);
  std::fputs(text, out);
  if (options.finalNewline) std::fputs("\n", out);
  return 0;
}

int os_report_main(int argc, char** argv) { return os_report_to(stdout, argc, argv); }
