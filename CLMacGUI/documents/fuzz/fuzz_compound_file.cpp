// libFuzzer target: the compound-file reader and editor.
#include "CLMacGUI/documents/fuzz/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return FuzzCompoundFile(data, size); }
