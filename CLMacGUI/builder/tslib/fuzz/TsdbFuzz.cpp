// libFuzzer target fuzz_tsdb: the reaction-database readers on any bytes.
#include "CLMacGUI/builder/tslib/fuzz/TsdbFuzzOne.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return TsdbFuzzOne(data, size); }
