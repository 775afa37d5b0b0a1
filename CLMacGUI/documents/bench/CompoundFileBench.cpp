// Writing and reading a compound file with one 10 MB stream. Every new
// sector updates the allocation table on disk at once, so this measures
// the cost of that write-through. OV_BENCH_KEEP=<path> keeps the last file
// written (for tools/compound/check_interop.sh).
#include "CLMacGUI/documents/CSSFile.h"
#include "CLMacGUI/documents/CStream.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Times two paths through CSSFile and CStream that share a pseudo-random buffer and one path
// inside the compound file. The write benchmark deletes the file and builds it again in each
// iteration; the read benchmark writes it once, untimed, then times opening and reading. The
// benchmark argument is the chunk size in bytes, which sets how many stream calls carry the same
// data.
constexpr size_t kStreamSize = 10 * 1024 * 1024;

std::vector<uint8_t> Data() {
    std::vector<uint8_t> v(kStreamSize);
    uint32_t x = 1;
    // The seed is fixed, so each call returns the same bytes. The top byte is taken because the
    // low bits of such a generator repeat quickly; the first x is 1015568748, which gives byte 60.
    for (auto& b : v) b = uint8_t((x = x * 1664525u + 1013904223u) >> 24);
    return v;
}

std::string ScratchPath() {
    char pattern[] = "/tmp/ov_cfb_bench.XXXXXX";
    int fd = mkstemp(pattern);
    if (fd >= 0) close(fd);
    unlink(pattern);
    return pattern;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& data, size_t chunk) {
    CSSFile file;
    file.Open(path.c_str(), "w");
    // Declared after file, so it is destroyed first, while the compound file still exists.
    CStream stream;
    stream.fopen("/Molecules/M0001/Surface", "w", &file);
    // chunk must be above zero or the loop never ends. 64 KB chunks take 160 calls; std::min
    // shortens a last partial chunk.
    for (size_t at = 0; at < data.size(); at += chunk)
        stream.WriteBinary(data.data() + at, int32_t(std::min(chunk, data.size() - at)));
}

void BM_WriteStream(benchmark::State& state) {
    auto data = Data();
    size_t chunk = size_t(state.range(0));
    std::string path = ScratchPath();
    for (auto _ : state) {
        unlink(path.c_str());
        WriteFile(path, data, chunk);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kStreamSize));
    if (const char* keep = getenv("OV_BENCH_KEEP")) rename(path.c_str(), keep);
    unlink(path.c_str());
}
BENCHMARK(BM_WriteStream)->Arg(64 * 1024)->Arg(int(kStreamSize))->Unit(benchmark::kMillisecond);

void BM_ReadStream(benchmark::State& state) {
    auto data = Data();
    std::string path = ScratchPath();
    WriteFile(path, data, 64 * 1024);
    std::vector<uint8_t> back(kStreamSize);
    size_t chunk = size_t(state.range(0));
    for (auto _ : state) {
        CSSFile file;
        file.Open(path.c_str(), "r");
        CStream stream;
        stream.fopen("/Molecules/M0001/Surface", "r", &file);
        for (size_t at = 0; at < back.size(); at += chunk)
            stream.ReadBinary(back.data() + at, int32_t(std::min(chunk, back.size() - at)));
        benchmark::DoNotOptimize(back.data());
    }
    // Compared after timing, so the check costs nothing in the result; back holds what the last
    // iteration read.
    if (back != data) state.SkipWithError("read back differs");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kStreamSize));
    unlink(path.c_str());
}
BENCHMARK(BM_ReadStream)->Arg(64 * 1024)->Arg(int(kStreamSize))->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
