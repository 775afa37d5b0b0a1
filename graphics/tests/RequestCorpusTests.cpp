// The fuzz corpus of the request list and parser, replayed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "graphics/tests/RequestFuzzBody.h"

namespace {

TEST(RequestCorpus, EveryInputIsReadAndParsedSafely) {
  int files = 0, requests = 0;
  for (const auto& entry : std::filesystem::directory_iterator(OV_TEST_DATA_DIR "/request_corpus")) {
    // Binary mode hands the parser the bytes just as they are stored.
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string bytes = text.str();
    requests += request_fuzz_step(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    ++files;
  }
  std::filesystem::remove_all(request_fuzz_scratch());
  // The lower limits keep the test from passing on an empty corpus, or on inputs that never get as
  // far as a request.
  EXPECT_GE(files, 4);
  EXPECT_GE(requests, 10);
}

}  // namespace
