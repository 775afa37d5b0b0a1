// libFuzzer target: exchange files (ReadExchangeFile, then the writer).
#include "CLMacGUI/documents/fuzz/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return FuzzExchangeFile(data, size); }
