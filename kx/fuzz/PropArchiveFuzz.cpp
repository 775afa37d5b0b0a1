// libFuzzer target of the property-archive reader (built with clang only):
// whatever it reads must write and read back unchanged.
#include <cstdio>
#include <cstdlib>

#include "kx/tests/PropArchiveFuzzBody.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string failure = propArchiveFuzzStep(data, size);
  if (!failure.empty()) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
