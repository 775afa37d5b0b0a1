// libFuzzer target of the request list, the graphics commands and the
// request parser (built with clang only).
#include "graphics/tests/RequestFuzzBody.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  request_fuzz_step(data, size);
  return 0;
}
