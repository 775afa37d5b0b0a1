// libFuzzer target: name-database entry files (PCStorageGetFromStream).
#include "CLMacGUI/documents/fuzz/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return FuzzEntryFile(data, size); }
