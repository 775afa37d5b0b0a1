// Saving a recorded movie: 300 frames of 800 x 600 written as JPEG samples
// (normal quality). Compare with ffmpeg on the same raw frames:
//   ffmpeg -f rawvideo -pix_fmt rgba -s 800x600 -r 10 -i frames.rgba \
//          -c:v mjpeg -q:v 5 out.mov
// (the raw file is written by this program with --write-frames=<path>).
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/shell/MovieCapture.h"

namespace {

constexpr int kWidth = 800, kHeight = 600, kFrames = 300;

// A frame that changes from one to the next as a rotating model would:
// smooth gradients with a moving disc.
void FillFrame(uint8_t* p, int n) {
    double cx = kWidth / 2 + 200 * std::cos(n * 0.05), cy = kHeight / 2 + 150 * std::sin(n * 0.05);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x, p += 4) {
            double d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
            bool disc = d < 80 * 80;
            p[0] = uint8_t(disc ? 220 : x * 255 / kWidth);
            p[1] = uint8_t(disc ? 40 : y * 255 / kHeight);
            p[2] = uint8_t(disc ? 40 : 128);
            p[3] = 255;
        }
}

QTCaptureRec* MakeRecording() {
    auto* rec = static_cast<QTCaptureRec*>(calloc(1, sizeof(QTCaptureRec)));
    rec->capacity = kFrames + kCaptureSlotStep;
    rec->frames = static_cast<uint8_t**>(calloc(size_t(rec->capacity), sizeof(uint8_t*)));
    rec->width = kWidth;
    rec->height = kHeight;
    for (int i = 0; i < kFrames; ++i) {
        rec->frames[i] = static_cast<uint8_t*>(malloc(size_t(kWidth) * kHeight * 4));
        FillFrame(rec->frames[i], i);
    }
    rec->count = kFrames;
    return rec;
}

void BM_SaveMovie300Frames800x600(benchmark::State& state) {
    char dir[] = "/tmp/ov-movie-bench-XXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    FSRef folder;
    FSPathMakeRef(reinterpret_cast<const UInt8*>(dir), &folder, nullptr);
    _glx glx;
    memset(&glx, 0, sizeof glx);
    glx.rect = {0, 0, kHeight, kWidth};
    for (auto _ : state) {
        state.PauseTiming();
        glx.capture = MakeRecording();
        state.ResumeTiming();
        if (EndQTCaptureToMovie("bench.mov", &folder, &glx) != noErr) state.SkipWithError("the movie was not written");
    }
    unlink((std::string(dir) + "/bench.mov").c_str());
    rmdir(dir);
}
BENCHMARK(BM_SaveMovie300Frames800x600)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (strncmp(argv[i], "--write-frames=", 15) == 0) {
            FILE* f = fopen(argv[i] + 15, "wb");
            std::vector<uint8_t> frame(size_t(kWidth) * kHeight * 4);
            for (int n = 0; f && n < kFrames; ++n) {
                FillFrame(frame.data(), n);
                fwrite(frame.data(), 1, frame.size(), f);
            }
            if (f) fclose(f);
            return f ? 0 : 1;
        }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
