// libFuzzer target of the CHARMM parameter-file reader (built with clang
// only); its corpus is replayed by CharmmRead.CorpusReplays.
#include "mechanics/forcefield/tests/CharmmReaderFuzzBody.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string failure = charmmReaderFuzzStep(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
