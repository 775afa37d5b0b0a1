// libFuzzer target: the card-record readers.
#include "CLMacGUI/documents/fuzz/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return FuzzCardReader(data, size); }
