// Replays the committed fuzz corpora (made by the libFuzzer targets in
// fuzz/, see NOTES.md) through the same entry points.
#include "CLMacGUI/documents/fuzz/FuzzTargets.h"
#include "CLMacGUI/documents/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

void Replay(const std::string& folder, int (*target)(const uint8_t*, size_t)) {
    size_t inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        auto bytes = ReadAll(entry.path().string());
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_EQ(target(bytes.data(), bytes.size()), 0);
        ++inputs;
    }
    EXPECT_GT(inputs, 10u) << "corpus missing: " << folder;
}

TEST(FuzzCorpus, CompoundFile) {
    testing::internal::CaptureStdout();  // damaged FAT tables are dumped there
    Replay(std::string(OV_TEST_DATA_DIR) + "/fuzz/compound_file", FuzzCompoundFile);
    testing::internal::GetCapturedStdout();
}

TEST(FuzzCorpus, Card) { Replay(std::string(OV_TEST_DATA_DIR) + "/fuzz/card", FuzzCardReader); }

}  // namespace

namespace {

TEST(FuzzCorpus, OmolDocument) {
    testing::internal::CaptureStdout();
    Replay(std::string(OV_TEST_DATA_DIR) + "/fuzz/omol", FuzzOmolDocument);
    testing::internal::GetCapturedStdout();
}

}  // namespace

namespace {

TEST(FuzzCorpus, ExchangeFile) {
    testing::internal::CaptureStdout();  // alerts without a presenter print there
    Replay(std::string(OV_TEST_DATA_DIR) + "/fuzz/oxf", FuzzExchangeFile);
    testing::internal::GetCapturedStdout();
}

}  // namespace

namespace {

TEST(FuzzCorpus, EntryFile) { Replay(std::string(OV_TEST_DATA_DIR) + "/fuzz/oventry", FuzzEntryFile); }

}  // namespace
