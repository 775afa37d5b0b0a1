// ov_arch: the processor report and the machine model report.
//
// The application runs "ov_arch -v" once at start-up and reads its output
// at fixed line positions (vendor, extensions, identification, model name,
// class), so the order and the text of every line are fixed.
#pragma once

#include <cstdio>

// Program entry: runs the processor report and always returns 0.
int arch_main(int argc, char** argv);

// Processor report on standard output. Returns 1 (printing nothing) when
// the processor reports no basic CPUID leaf, else 0.
int cpu_report_main(int argc, char** argv);

// The same report written to any stream (tests read it back).
int cpu_report_to(FILE* out, int argc, const char* const* argv);

// Model name (without newline) and class ("P2"/"P4") of this processor;
// either buffer may be null. Returns 1, writing neither, when the
// processor reports no basic leaf, else 0.
int cpu_name_string(char* name, char* cpuClass);

// Machine model report ("G3", "G4", "G5", an older PowerPC name, or the
// processor's model name). Returns 0.
int os_report_main(int argc, char** argv);
int os_report_to(FILE* out, int argc, const char* const* argv);

// Model text in static storage, valid for the life of the program.
const char* mac_model_string(void);
