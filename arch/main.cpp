// ov_arch: reports the processor so the application can choose the
// engine builds.
#include "arch/ArchReport.h"

int main(int argc, char** argv) { return arch_main(argc, argv); }
