// libFuzzer target of the Sybyl parameter-file reader (built with clang
// only); its corpus is replayed by SybylParamFile.CorpusReplays.
#include "mechanics/forcefield/tests/SybylReaderFuzzBody.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string failure = sybylReaderFuzzStep(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
