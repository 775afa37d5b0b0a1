// libFuzzer target: molecule documents (header, repair, ReadOmolFile).
#include "CLMacGUI/documents/fuzz/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return FuzzOmolDocument(data, size); }
