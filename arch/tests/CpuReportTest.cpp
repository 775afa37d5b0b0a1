/*
 * Checks the processor name, the P2 or P4 class and the printed report against made-up processors.
 * Table rows pair a FakeCpu with the text it must give; a loop installs the row's processor with
 * ScopedFakeCpu, calls cpu_name_string or cpu_report_to, and compares the result. The small
 * builder functions start from FakeCpu's defaults and change only the facts that a row depends on.
 * The installed processor is one shared object, so the latest ScopedFakeCpu decides what the calls
 * under test see, and it has to be alive while they run.
 */
#include "arch/ArchReport.h"
#include "arch/tests/FakeCpu.h"

#include <gtest/gtest.h>

namespace {

// Starts from FakeCpu's defaults, so the vendor stays GenuineIntel and the stepping stays 6 unless
// a row changes it. Family and model are the full values, since the fake splits them into base and
// extended fields itself. The brand number ends up in EBX of leaf 1.
FakeCpu intel(unsigned family, unsigned model, unsigned brand8 = 0, bool sse2 = true) {
  FakeCpu c;
  c.family = family;
  c.model = model;
  c.brand8 = brand8;
  // Bit 26 is the SSE2 flag; MMX and SSE stay set. The flag decides the class for some models
  // only: family 6 model 14 falls from P4 to P2 without it, while model 15 stays P4.
  if (!sse2) c.edx1 &= ~(1u << 26);
  return c;
}

// Carries both AMD brand numbers. The 8-bit one holds an index above bit 5 and N in the low five
// bits; the 12-bit one, returned in EBX of leaf 0x80000001, holds an index above bit 6 and N in
// the low six. Index 4 with N 10 must read 3200+, that is 22 + 10 in hundreds. Index 12 with N 5
// must read Opteron 148, where 48 is 38 + 2 * 5.
FakeCpu amd(unsigned family, unsigned model, unsigned brand8 = 0, unsigned brand12 = 0) {
  FakeCpu c;
  c.vendor = "AuthenticAMD";
  c.family = family;
  c.model = model;
  c.brand8 = brand8;
  c.ebxExt = brand12;
  return c;
}

// One processor with the two texts cpu_name_string must write for it. The label appears only in
// failure messages, where it tells which row of a loop went wrong.
struct NameCase {
  const char* label;
  FakeCpu cpu;
  const char* name;
  const char* cpuClass;
};

// Every row of the Intel, AMD and brand tables through cpu_name_string.
const NameCase kNameCases[] = {
    {"intel family 4", intel(4, 8), "Unsupported Ancient Intel Processor", "P2"},
    {"intel family 5", intel(5, 2), "Unsupported Ancient Intel Processor", "P2"},
    {"pentium pro", intel(6, 1), "Intel Pentium Pro", "P2"},
    {"pentium ii 3", intel(6, 3), "Intel Pentium II", "P2"},
    {"pentium ii 5", intel(6, 5), "Intel Pentium II", "P2"},
    {"pentium ii 6", intel(6, 6), "Intel Pentium II", "P2"},
    {"pentium iii 7", intel(6, 7), "Intel Pentium III", "P2"},
    {"pentium iii 8", intel(6, 8), "Intel Pentium III", "P2"},
    {"pentium iii 10", intel(6, 10), "Intel Pentium III", "P2"},
    {"pentium iii 11", intel(6, 11), "Intel Pentium III", "P2"},
    {"pentium m 9", intel(6, 9), "Intel Pentium M", "P4"},
    {"pentium m 13", intel(6, 13), "Intel Pentium M", "P4"},
    {"pentium m 9 no sse2", intel(6, 9, 0, false), "Intel Pentium M", "P2"},
    {"pentium m 13 no sse2", intel(6, 13, 0, false), "Intel Pentium M", "P2"},
    {"core", intel(6, 14), "Intel Core", "P4"},
    {"core no sse2", intel(6, 14, 0, false), "Intel Core", "P2"},
    {"core 2", intel(6, 15), "Intel Core 2", "P4"},
    {"core 2 no sse2", intel(6, 15, 0, false), "Intel Core 2", "P4"},
    {"pentium ??? 0", intel(6, 0), "Intel Pentium ???", "P2"},
    {"pentium ??? 2", intel(6, 2), "Intel Pentium ???", "P2"},
    {"pentium ??? 4", intel(6, 4), "Intel Pentium ???", "P2"},
    {"pentium ??? 12", intel(6, 12), "Intel Pentium ???", "P2"},
    {"xeon", intel(15, 2, 11), "Intel Xeon", "P4"},
    {"xeon mp", intel(15, 2, 12), "Intel Xeon MP", "P4"},
    {"pentium 4 m", intel(15, 2, 14), "Intel Pentium 4 M", "P4"},
    {"pentium 4 brand 0", intel(15, 2, 0), "Intel Pentium 4", "P4"},
    {"pentium 4 brand 9", intel(15, 2, 9), "Intel Pentium 4", "P4"},
    {"intel future 7", intel(7, 1), "Unknown Future Intel Processor", "P4"},
    {"intel future 14", intel(14, 1), "Unknown Future Intel Processor", "P4"},
    {"amd family 5", amd(5, 8), "Unsupported Ancient AMD Processor", "P2"},
    {"k7", amd(6, 1), "AMD Athlon (K7)", "P2"},
    {"k75", amd(6, 2), "AMD Athlon (K75)", "P2"},
    {"spitfire", amd(6, 3), "AMD Duron (Spitfire)", "P2"},
    {"thunderbird", amd(6, 4), "AMD Athlon (Thunderbird)", "P2"},
    {"palomino", amd(6, 6), "AMD Athlon XP/MP/4 (Palomino)", "P2"},
    {"morgan", amd(6, 7), "AMD Duron (Morgan)", "P2"},
    {"thoroughbred", amd(6, 8), "AMD Athlon XP/MP (Thoroughbred)", "P2"},
    {"barton", amd(6, 10), "AMD Athlon XP/MP/XP-M (Barton)", "P2"},
    {"athlon unknown 5", amd(6, 5), "AMD Athlon (unknown)", "P2"},
    {"athlon unknown 15", amd(6, 15), "AMD Athlon (unknown)", "P2"},
    {"athlon 64", amd(15, 4), "AMD Athlon 64", "P4"},
    {"opteron", amd(15, 5), "AMD Opteron", "P4"},
    {"amd future", amd(9, 0), "Unknown Future AMD Processor", "P4"},
    // Family 15, other models: brand index and N.
    {"sample, no brand", amd(15, 12), "AMD Enginerring Sample 0", "P4"},
    {"sample, brand8 N 7", amd(15, 12, 7), "AMD Enginerring Sample 7", "P4"},
    {"athlon 64 3200+ by brand8", amd(15, 12, (4 << 5) | 10), "AMD Athlon 64 3200+", "P4"},
    {"brand8 index 5 unknown", amd(15, 12, (5 << 5) | 1), "AMD Athlon 64/Opteron Unknown", "P4"},
    {"athlon 64 by brand12", amd(15, 12, 0, (4 << 6) | 18), "AMD Athlon 64 4000+", "P4"},
    {"mobile 8", amd(15, 12, 0, (8 << 6) | 8), "Mobile AMD Athlon 64 3000+", "P4"},
    {"mobile 9", amd(15, 12, 0, (9 << 6) | 0), "Mobile AMD Athlon 64 2200+", "P4"},
    {"opteron 1xx", amd(15, 12, 0, (12 << 6) | 5), "AMD Opteron 148", "P4"},
    {"opteron 1xx he", amd(15, 12, 0, (14 << 6) | 2), "AMD Opteron 142 HE", "P4"},
    {"opteron 1xx ee", amd(15, 12, 0, (15 << 6) | 2), "AMD Opteron 142 EE", "P4"},
    {"opteron 2xx", amd(15, 12, 0, (16 << 6) | 6), "AMD Opteron 250", "P4"},
    {"opteron 2xx he", amd(15, 12, 0, (18 << 6) | 6), "AMD Opteron 250 HE", "P4"},
    {"opteron 2xx ee", amd(15, 12, 0, (19 << 6) | 6), "AMD Opteron 250 EE", "P4"},
    {"opteron 8xx", amd(15, 12, 0, (20 << 6) | 6), "AMD Opteron 850", "P4"},
    {"opteron 8xx he", amd(15, 12, 0, (22 << 6) | 6), "AMD Opteron 850 HE", "P4"},
    {"opteron 8xx ee", amd(15, 12, 0, (23 << 6) | 6), "AMD Opteron 850 EE", "P4"},
    {"athlon fx", amd(15, 12, 0, (36 << 6) | 57), "AMD Athlon 64 FX-57", "P4"},
    {"athlon fx N 3", amd(15, 12, 0, (36 << 6) | 3), "AMD Athlon 64 FX-03", "P4"},
    {"brand12 index 63", amd(15, 12, 0, (63 << 6) | 1), "AMD Athlon 64/Opteron Unknown", "P4"},
    {"unknown vendor", [] { FakeCpu c; c.vendor = "CyrixInstead"; c.edx1 = 1u << 23; return c; }(),
     "Unknown Processor", "P2"},
    {"unknown vendor with sse2", [] { FakeCpu c; c.vendor = "CyrixInstead"; return c; }(), "Unknown Processor", "P4"},
    {"vendor in capitals", [] { FakeCpu c; c.vendor = "GENUINEINTEL"; return c; }(), "Intel Core 2", "P4"},
};

// Takes the processor by value, so it can wrap the result of intel() or amd() and return a changed
// copy. Only the brand pointer is kept, so the text must outlive the case; the rows pass string
// literals. The fake serves at most 48 bytes of it, 16 from each of three leaves.
FakeCpu branded(FakeCpu c, unsigned stepping, const char* brand) {
  c.stepping = stepping;
  c.brand = brand;
  return c;
}

// Today's processors, described by their CPUID facts: family and model
// carry their extended fields, and names come from the brand leaves.
const NameCase kTodaysCases[] = {
    {"amd epyc, family 0x19", branded(amd(0x19, 0x11), 1, "AMD EPYC 9654 96-Core Processor                "),
     "AMD EPYC 9654 96-Core Processor", "P4"},
    {"amd ryzen, family 0x17", branded(amd(0x17, 0x71), 0, "AMD Ryzen 7 3700X 8-Core Processor             "),
     "AMD Ryzen 7 3700X 8-Core Processor", "P4"},
    {"intel xeon, model 0x55", branded(intel(6, 0x55), 7, "Intel(R) Xeon(R) Gold 6248 CPU @ 2.50GHz"),
     "Intel(R) Xeon(R) Gold 6248 CPU @ 2.50GHz", "P4"},
    {"intel desktop, model 0x97", branded(intel(6, 0x97), 2, "12th Gen Intel(R) Core(TM) i7-12700K"),
     "12th Gen Intel(R) Core(TM) i7-12700K", "P4"},
    {"leading blanks trimmed", branded(intel(6, 0x1A), 5, "       Intel(R) Core(TM) i7 CPU  920  @ 2.67GHz"),
     "Intel(R) Core(TM) i7 CPU  920  @ 2.67GHz", "P4"},
    {"future intel family, no sse2", branded(intel(0x13, 1, 0, false), 0, "Some Intel Part"), "Some Intel Part", "P2"},
    {"unknown vendor by brand", branded([] { FakeCpu c; c.vendor = "HygonGenuine"; c.family = 0x18; return c; }(), 1,
                                        "Hygon C86 7185 32-core Processor"),
     "Hygon C86 7185 32-core Processor", "P4"},
    {"new model without brand leaves", [] { FakeCpu c = intel(6, 0x55); c.maxExtLeaf = 0x80000001u; return c; }(),
     "Unknown Future Intel Processor", "P4"},
    {"known row keeps its text despite a brand", branded(intel(6, 15), 6, "Intel(R) Core(TM)2 Duo CPU"),
     "Intel Core 2", "P4"},
    {"k8 model with extended bits", branded(amd(15, 0x4F, 0, (4 << 6) | 10), 2, "AMD Athlon(tm) 64 Processor 3200+"),
     "AMD Athlon 64 3200+", "P4"},
};

// Covers names taken from the brand text and also the cases where it must not win. Family 6 model
// 15 keeps its table name although a brand is present, and a processor whose highest extended leaf
// is 0x80000001 has no brand leaves to read, so it gets the unknown future name.
TEST(CpuNameString, TodaysProcessors) {
  for (const NameCase& c : kTodaysCases) {
    // Built inside the loop so that its destructor puts the previous system methods back before
    // the next row installs its own processor.
    ScopedFakeCpu fake(c.cpu);
    // Fresh empty buffers for each row keep a call that writes nothing from passing on the text of
    // the row before.
    char name[88] = "", cpuClass[8] = "";
    EXPECT_EQ(cpu_name_string(name, cpuClass), 0) << c.label;
    EXPECT_STREQ(name, c.name) << c.label;
    EXPECT_STREQ(cpuClass, c.cpuClass) << c.label;
  }
}

// Uses the same steps as the test above on the table-driven names. The expectations do not stop
// the loop, so one run reports all the rows that differ.
TEST(CpuNameString, EveryTableRow) {
  for (const NameCase& c : kNameCases) {
    ScopedFakeCpu fake(c.cpu);
    char name[88] = "", cpuClass[8] = "";
    EXPECT_EQ(cpu_name_string(name, cpuClass), 0) << c.label;
    EXPECT_STREQ(name, c.name) << c.label;
    EXPECT_STREQ(cpuClass, c.cpuClass) << c.label;
  }
}

// Either output may be left out by passing null, and the other must still be filled. The second
// half covers the failure path, where the return value is 1 and neither buffer may be touched.
TEST(CpuNameString, NullBuffersAndNoBasicLeaf) {
  ScopedFakeCpu fake(intel(6, 15));
  char name[88] = "";
  EXPECT_EQ(cpu_name_string(name, nullptr), 0);
  EXPECT_STREQ(name, "Intel Core 2");
  char cpuClass[8] = "";
  EXPECT_EQ(cpu_name_string(nullptr, cpuClass), 0);
  EXPECT_STREQ(cpuClass, "P4");

  // A highest basic leaf of 0 means that leaf 1, with family, model and feature flags, cannot be
  // asked for.
  FakeCpu none;
  none.maxLeaf = 0;
  // Nested inside the first fake, this one replaces the shared processor and remembers the methods
  // that the first installed. Destruction runs in reverse order, so the original methods come back
  // last.
  ScopedFakeCpu noLeaf(none);
  // Marker texts show a stray write: an empty buffer could not tell an untouched output from one
  // that was cleared.
  std::strcpy(name, "untouched");
  std::strcpy(cpuClass, "xx");
  EXPECT_EQ(cpu_name_string(name, cpuClass), 1);
  EXPECT_STREQ(name, "untouched");
  EXPECT_STREQ(cpuClass, "xx");
}

// One run of the report: the processor, the arguments without the program name, which
// captureReport puts in front, and the exact output. The comparison covers the whole text, so a
// missing or extra final newline fails.
struct ReportCase {
  const char* label;
  FakeCpu cpu;
  std::vector<const char*> args;
  const char* expected;
};

// Bit 29 of EDX in leaf 0x80000001 is the 64-bit flag, which the report prints as EM64T for Intel.
// Without it the same processor lists its extensions only up to SSE3.
FakeCpu core2Em64t() {
  FakeCpu c = intel(6, 15);
  c.edxExt = 1u << 29;
  return c;
}

// Sets the highest extended leaf apart from the flags behind it. The fake answers leaf 0x80000001
// whatever the maximum says, so a row with a maximum of 0x80000000 passes only if the report
// itself checks the limit before it uses the flags.
FakeCpu withMaxExt(FakeCpu c, UInt32 maxExt, UInt32 edxExt) {
  c.maxExtLeaf = maxExt;
  c.edxExt = edxExt;
  return c;
}

// Has no newline after the class, because -n drops the last one while -v keeps the line breaks in
// between. Four rows share it to show that joined, separate and long spellings of the two options
// give the same text.
const char* const kCore2Verbose =
    "GenuineIntel\n"
    "Extensions Supported - MMX SSE SSE2 SSE3 EM64T\n"
    "family,model,stepping=6,15,6\n"
    "Intel Core 2\n"
    "P4";

// Ancient processors leave the class empty here although cpu_name_string gives P2 for them, so a
// terse report is a bare newline, or nothing at all with -n. The identification line gains a brand
// field only when a brand number is set: 11 in the 8-bit field prints as 0Bh, and 0x00A in the
// 12-bit field as 00Ah. That second value has index 0 and N 10, hence the sample number 10. Bits
// 30 and 31 of the extended flags print as 3DNowExt and 3DNow for AMD, and another vendor with the
// same bits prints neither.
const ReportCase kReportCases[] = {
    {"no arguments", core2Em64t(), {}, "P4\n"},
    {"-n", core2Em64t(), {"-n"}, "P4"},
    {"-v", core2Em64t(), {"-v"}, "GenuineIntel\nExtensions Supported - MMX SSE SSE2 SSE3 EM64T\n"
                                 "family,model,stepping=6,15,6\nIntel Core 2\nP4\n"},
    {"--verbose", core2Em64t(), {"--verbose"}, "GenuineIntel\nExtensions Supported - MMX SSE SSE2 SSE3 EM64T\n"
                                               "family,model,stepping=6,15,6\nIntel Core 2\nP4\n"},
    {"-nv", core2Em64t(), {"-nv"}, kCore2Verbose},
    {"-vn", core2Em64t(), {"-vn"}, kCore2Verbose},
    {"-v -n", core2Em64t(), {"-v", "-n"}, kCore2Verbose},
    {"-n --verbose", core2Em64t(), {"-n", "--verbose"}, kCore2Verbose},
    {"unknown arguments ignored", core2Em64t(), {"-x", "v", "-V", "--n"}, "P4\n"},
    {"ancient intel prints no class",
     [] { FakeCpu c = intel(5, 2); c.stepping = 1; c.edx1 = 1u << 23; c.ecx1 = 0; return c; }(),
     {"-v"},
     "GenuineIntel\nExtensions Supported - MMX\nfamily,model,stepping=5,2,1\n"
     "Unsupported Ancient Intel Processor\n\n"},
    {"ancient intel, terse", intel(5, 2), {}, "\n"},
    {"ancient amd, -n", amd(4, 0), {"-n"}, ""},
    {"8-bit brand id line", [] { FakeCpu c = intel(15, 2, 11); c.stepping = 7; return c; }(), {"-v"},
     "GenuineIntel\nExtensions Supported - MMX SSE SSE2 SSE3\nbrandid,family,model,stepping=0Bh,15,2,7\n"
     "Intel Xeon\nP4\n"},
    {"12-bit brand id line and AMD extensions",
     [] { FakeCpu c = amd(15, 12, 0, 0x00A); c.stepping = 2; c.ecx1 = 0; c.edxExt = 3u << 30; return c; }(),
     {"-v"},
     "AuthenticAMD\nExtensions Supported - MMX SSE SSE2 3DNow 3DNowExt\n"
     "brandid,family,model,stepping=00Ah,15,12,2\nAMD Enginerring Sample 10\nP4\n"},
    {"extended leaf not above 0x80000000 ignored", withMaxExt(intel(6, 15), 0x80000000u, 1u << 29), {"-v"},
     "GenuineIntel\nExtensions Supported - MMX SSE SSE2 SSE3\nfamily,model,stepping=6,15,6\nIntel Core 2\nP4\n"},
    {"EM64T is Intel's only", withMaxExt(amd(15, 4), 0x80000008u, 1u << 29), {"-v"},
     "AuthenticAMD\nExtensions Supported - MMX SSE SSE2 SSE3\nfamily,model,stepping=15,4,6\nAMD Athlon 64\nP4\n"},
    {"other vendor ignores extended facts",
     [] { FakeCpu c; c.vendor = "CentaurHauls"; c.edxExt = 0xE0000000u; c.ebxExt = 0x123; return c; }(),
     {"-v"},
     "CentaurHauls\nExtensions Supported - MMX SSE SSE2 SSE3\nfamily,model,stepping=6,15,6\n"
     "Unknown Processor\nP4\n"},
};

// The status starts at -1, so the 0 must come from the report. It is expected even for rows whose
// class is empty: an unsupported processor is not an error to the caller.
TEST(CpuReport, OutputByCpuAndOptions) {
  for (const ReportCase& c : kReportCases) {
    ScopedFakeCpu fake(c.cpu);
    int status = -1;
    EXPECT_EQ(captureReport(cpu_report_to, c.args, &status), c.expected) << c.label;
    EXPECT_EQ(status, 0) << c.label;
  }
}

// The line must show the recombined values in decimal. Family 0x19 reaches the report as base 15
// plus extended 10 and prints as 25; model 0x97 arrives as extended 9 and base 7 and prints as 9 *
// 16 + 7 = 151. The middle row is still model 15, so its table name wins over the brand text.
TEST(CpuReport, ExtendedFamilyAndModelInTheIdentificationLine) {
  const ReportCase cases[] = {
      {"amd epyc", branded(amd(0x19, 0x11), 1, "AMD EPYC 9654 96-Core Processor"), {"-v"},
       "AuthenticAMD\nExtensions Supported - MMX SSE SSE2 SSE3\nfamily,model,stepping=25,17,1\n"
       "AMD EPYC 9654 96-Core Processor\nP4\n"},
      {"intel xeon", branded(core2Em64t(), 7, "Intel(R) Xeon(R) Gold 6248 CPU @ 2.50GHz"), {"-v"},
       "GenuineIntel\nExtensions Supported - MMX SSE SSE2 SSE3 EM64T\nfamily,model,stepping=6,15,7\n"
       "Intel Core 2\nP4\n"},
      {"intel model 0x97", [] { FakeCpu c = branded(core2Em64t(), 2, "12th Gen Intel(R) Core(TM) i7-12700K"); c.model = 0x97; return c; }(),
       {"-v"},
       "GenuineIntel\nExtensions Supported - MMX SSE SSE2 SSE3 EM64T\nfamily,model,stepping=6,151,2\n"
       "12th Gen Intel(R) Core(TM) i7-12700K\nP4\n"},
  };
  for (const ReportCase& c : cases) {
    ScopedFakeCpu fake(c.cpu);
    EXPECT_EQ(captureReport(cpu_report_to, c.args), c.expected) << c.label;
  }
}

// Uses -v because a verbose run has the most lines that could slip out. With no usable basic leaf
// the output must stay empty, and status 1 tells the caller that there is no answer.
TEST(CpuReport, NoBasicLeafPrintsNothing) {
  for (UInt32 maxLeaf : {0u, 0x80000000u}) {  // zero, and negative when read signed
    FakeCpu c = intel(6, 15);
    c.maxLeaf = maxLeaf;
    ScopedFakeCpu fake(c);
    int status = -1;
    EXPECT_EQ(captureReport(cpu_report_to, {"-v"}, &status), "") << maxLeaf;
    EXPECT_EQ(status, 1);
  }
}

}  // namespace
