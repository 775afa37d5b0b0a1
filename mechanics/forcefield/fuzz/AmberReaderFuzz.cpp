// libFuzzer target of the AMBER parameter-file readers (built with clang
// only); its corpus is replayed by AmberReaderCorpus.Replays.
#include "mechanics/forcefield/tests/AmberReaderFuzzBody.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string failure = amberReaderFuzzStep(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
