// Movie capture of the main view: frames, growth, budget, abort and the file.
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CLMacGUI/MacGLX/OpenGL/tests/ViewScene.h"
#include "CLMacGUI/shell/MovieCapture.h"
#include "platform/carbon/dialogs/Alerts.h"
#include "platform/cf/CFBundle.h"
#include "platform/carbon/printing/tests/support/PDFReader.h"

namespace {

const std::string kData = std::string(OV_SOURCE_DIR) + "/CLMacGUI/MacGLX/OpenGL/tests/data";

// Reads four bytes as a big-endian number, the byte order of QuickTime atoms: 00 00 02 58 gives
// 600. The reads go through at(), so an offset past the end throws and fails the test instead of
// reading outside the buffer.
uint32_t Get4(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b.at(at)) << 24 | uint32_t(b.at(at + 1)) << 16 | uint32_t(b.at(at + 2)) << 8 | b.at(at + 3);
}

// The body offset of the atom at `path` ("moov/trak/mdia/mdhd"), or 0.
size_t FindAtom(const std::vector<uint8_t>& b, size_t at, size_t end, const std::string& path) {
    // With no slash left, find gives npos and substr keeps the whole path. That is how the last
    // component is recognised below, where head equals path.
    std::string head = path.substr(0, path.find('/'));
    while (at + 8 <= end) {
        uint32_t size = Get4(b, at);
        // An atom's size counts its own 8-byte header. A smaller value would move the walk by too
        // little, and a size of 0 would keep it on the same atom for good, so the search ends
        // here.
        if (size < 8 || at + size > end) return 0;
        // A match on an inner component searches that atom's body only, with the rest of the path,
        // so "moov/trak" becomes "trak" within moov. Only the first atom of a type is entered. A
        // found body starts at 8 or later, which keeps 0 free to mean not found.
        if (std::string(b.begin() + long(at) + 4, b.begin() + long(at) + 8) == head)
            return head == path ? at + 8 : FindAtom(b, at + 8, at + size, path.substr(head.size() + 1));
        at += size;
    }
    return 0;
}

struct CaptureScene : ::testing::Test {
    ViewScene scene;
    std::string folder;
    void SetUp() override {
        OVSetMainBundlePath(OV_BUNDLE_DIR);  // interface resources are read once, from the staged bundle
        ASSERT_EQ(scene.open(64, 48), 0);
        ASSERT_TRUE(scene.load(kData + "/dipeptide.mol3d", 3));
        scene.glx->swapOnDraw = 1;  // frames end with the swap, where capture happens
        char dir[] = "/tmp/ov-movie-XXXXXX";
        // mkdtemp writes the finished name over the X's, so the pattern has to be a writable array
        // and not a pointer to a literal.
        folder = mkdtemp(dir);
        // Zero brings back the built-in budget and does not mean an empty one: the budget test
        // reads a positive value straight after this.
        SetMovieCaptureBudget(0);
        OVClearAlerts();
    }
    // The recording hangs from scene.glx, so it is discarded before the scene is closed. The movie
    // is unlinked before rmdir, which removes empty folders only. Tests that already saved or
    // aborted have nothing left to discard, and the abort then just returns 0.
    void TearDown() override {
        AbortQTCapture(scene.glx);
        unlink((folder + "/spin.mov").c_str());
        rmdir(folder.c_str());
        scene.close();
        SetMovieCaptureBudget(0);
    }
};

// Each draw ends in a swap and so adds one frame. The test then reads the saved file's atoms
// directly to check timing, sample count and size.
TEST_F(CaptureScene, NFramesGiveNSamplesLastingATenthOfASecondEach) {
    ASSERT_EQ(StartQTCapture(scene.glx), noErr);
    EXPECT_TRUE(IsCapturing(scene.glx));
    for (int i = 0; i < 7; ++i) {
        scene.glx->scale *= 1.02f;
        scene.draw();
    }
    ASSERT_EQ(scene.glx->capture->count, 7);
    FSRef dir;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(folder.c_str()), &dir, nullptr), noErr);
    ASSERT_EQ(EndQTCaptureToMovie("spin.mov", &dir, scene.glx), noErr);
    EXPECT_EQ(scene.glx->capture, nullptr) << "saving ends the recording";
    scene.draw();  // no recording: nothing is kept
    std::vector<uint8_t> b = ReadFileBytes(folder + "/spin.mov");
    ASSERT_FALSE(b.empty());
    size_t mdhd = FindAtom(b, 0, b.size(), "moov/trak/mdia/mdhd");
    size_t stsz = FindAtom(b, 0, b.size(), "moov/trak/mdia/minf/stbl/stsz");
    size_t tkhd = FindAtom(b, 0, b.size(), "moov/trak/tkhd");
    ASSERT_TRUE(mdhd && stsz && tkhd);
    // In a version 0 mdhd body the time scale follows version, creation and modification time, at
    // 12, with the duration at 16. At 600 units a second a tenth of a second is 60 units, so 7
    // frames last 420.
    EXPECT_EQ(Get4(b, mdhd + 12), 600u) << "time scale";
    EXPECT_EQ(Get4(b, mdhd + 16), 7u * 60) << "7 x 0.1 s";
    EXPECT_EQ(Get4(b, stsz + 8), 7u) << "samples";
    // Track sizes are 16.16 fixed point, so a width of 64 is stored as 0x00400000 and the shift
    // drops the fraction.
    EXPECT_EQ(Get4(b, tkhd + 76) >> 16, 64u) << "track width";
    EXPECT_EQ(Get4(b, tkhd + 80) >> 16, 48u) << "track height";
    EXPECT_TRUE(OVShownAlerts().empty());
}

// The slots double when the last one is filled, not when a frame finds no room: 999 frames leave
// the capacity at 1000, and the 1000th already makes it 2000.
TEST_F(CaptureScene, TheThousandthFrameGrowsTheSlotsAndAbortFreesEverything) {
    ASSERT_EQ(StartQTCapture(scene.glx), noErr);
    EXPECT_EQ(scene.glx->capture->capacity, 1000);
    for (int i = 0; i < 999; ++i) ASSERT_EQ(CaptureFrame(scene.glx), noErr);
    EXPECT_EQ(scene.glx->capture->capacity, 1000);
    ASSERT_EQ(CaptureFrame(scene.glx), noErr);
    EXPECT_EQ(scene.glx->capture->count, 1000);
    EXPECT_EQ(scene.glx->capture->capacity, 2000);
    // Starting again discards the earlier frames.
    ASSERT_EQ(StartQTCapture(scene.glx), noErr);
    EXPECT_EQ(scene.glx->capture->count, 0);
    EXPECT_EQ(AbortQTCapture(scene.glx), 1);
    EXPECT_EQ(scene.glx->capture, nullptr);
    EXPECT_EQ(AbortQTCapture(scene.glx), 0) << "nothing left to discard";
}

// The low-memory callback receives nothing but the view, so what it saw is left in a global. The
// test clears it first, to tell a call from a leftover.
_glx* gLowMemoryView = nullptr;
void RecordLowMemory(_glx* glx) { gLowMemoryView = glx; }

TEST_F(CaptureScene, TheMemoryBudgetAsksToSaveInsteadOfTakingMore) {
    EXPECT_GT(MovieCaptureBudget(), 0u);
    EXPECT_LE(MovieCaptureBudget(), 4ull << 30) << "at most 4 GiB";
    // A frame takes 64 x 48 x 4 = 12288 bytes, so the budget is 36864 and the fourth frame is the
    // first that does not fit.
    SetMovieCaptureBudget(64 * 48 * 4 * 3);  // three frames
    MovieLowMemoryProc old = SetMovieLowMemoryProc(RecordLowMemory);
    gLowMemoryView = nullptr;
    ASSERT_EQ(StartQTCapture(scene.glx), noErr);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(CaptureFrame(scene.glx), noErr);
    EXPECT_EQ(gLowMemoryView, nullptr);
    EXPECT_EQ(CaptureFrame(scene.glx), memFullErr);
    EXPECT_EQ(gLowMemoryView, scene.glx);
    EXPECT_EQ(scene.glx->capture->count, 3) << "the frame over the budget is not kept";
    // The budget is still full, so the next frame is refused again and this time reaches the
    // handler that was installed before the test's own.
    SetMovieLowMemoryProc(old);
    // The application's own answer: the note, and the memory given back.
    EXPECT_EQ(CaptureFrame(scene.glx), memFullErr);
    ASSERT_EQ(OVShownAlerts().size(), 1u);
    EXPECT_EQ(OVShownAlerts()[0].message,
              "The system is running dangerously low on memory. Please save this sequence now.");
    EXPECT_EQ(scene.glx->capture, nullptr);
}

TEST_F(CaptureScene, AMovieThatCannotBeWrittenSaysWhichCallFailed) {
    ASSERT_EQ(StartQTCapture(scene.glx), noErr);
    scene.draw();
    FSRef dir;
    // The reference is made while the folder exists and is used again after its removal, so that
    // the failure comes from creating the movie and not from making the reference.
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(folder.c_str()), &dir, nullptr), noErr);
    EXPECT_EQ(EndQTCaptureToMovie("../escape.mov", &dir, scene.glx), bdNamErr) << "one path component only";
    rmdir(folder.c_str());  // the folder is gone
    EXPECT_NE(EndQTCaptureToMovie("spin.mov", &dir, scene.glx), noErr);
    ASSERT_EQ(OVShownAlerts().size(), 1u);
    EXPECT_EQ(OVShownAlerts()[0].message, "Your Quicktime file was not created.");
    EXPECT_NE(OVShownAlerts()[0].explanation.find("CreateMovieFile returned an error value of"), std::string::npos);
    mkdir(folder.c_str(), 0700);
}

// A movie whose file stops growing part-way (the disk full) is not made,
// and the recording is kept: the next save writes every frame.
TEST_F(CaptureScene, AMovieThatFailsPartWayKeepsTheRecordingForAnotherSave) {
    ASSERT_EQ(StartQTCapture(scene.glx), noErr);
    for (int i = 0; i < 12; ++i) {
        scene.glx->scale *= 1.02f;
        scene.draw();
    }
    ASSERT_EQ(scene.glx->capture->count, 12);
    FSRef dir;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(folder.c_str()), &dir, nullptr), noErr);
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Only the soft limit is lowered. The hard limit stays as it was, which lets the process raise
    // the soft one again afterwards.
    struct rlimit small = saved;
    small.rlim_cur = 2048;  // a few frames' samples
    // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write fail with an error that the save can report. It must be ignored before the limit is
    // set.
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const OSStatus failed = EndQTCaptureToMovie("spin.mov", &dir, scene.glx);
    // The limit holds for every file the process writes, so it is lifted before any check runs,
    // and the result waits in `failed` until then.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    EXPECT_NE(failed, noErr);
    EXPECT_NE(access((folder + "/spin.mov").c_str(), F_OK), 0) << "no movie file";
    ASSERT_EQ(OVShownAlerts().size(), 1u);
    EXPECT_EQ(OVShownAlerts()[0].message, "Your Quicktime file was not created.");
    EXPECT_NE(OVShownAlerts()[0].explanation.find("The recording is kept"), std::string::npos)
        << OVShownAlerts()[0].explanation;
    ASSERT_NE(scene.glx->capture, nullptr) << "the recording is kept";
    EXPECT_EQ(scene.glx->capture->count, 12);
    // The recording is present but paused, a state apart from having none: capture is not null
    // while IsCapturing is false.
    EXPECT_EQ(scene.glx->capture->writeFailed, 1);
    EXPECT_FALSE(IsCapturing(scene.glx)) << "paused: no frames are added";

    // The same call again, now under the old limit, writes the kept frames and ends the recording
    // as a first save would.
    ASSERT_EQ(EndQTCaptureToMovie("spin.mov", &dir, scene.glx), noErr);
    EXPECT_EQ(scene.glx->capture, nullptr);
    std::vector<uint8_t> b = ReadFileBytes(folder + "/spin.mov");
    const size_t stsz = FindAtom(b, 0, b.size(), "moov/trak/mdia/minf/stbl/stsz");
    ASSERT_NE(stsz, 0u);
    EXPECT_EQ(Get4(b, stsz + 8), 12u) << "every frame recorded";
}

}  // namespace
