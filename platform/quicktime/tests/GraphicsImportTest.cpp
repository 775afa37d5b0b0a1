// PNG files read into canvases: pixels as written, and files that must be
// refused.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/quicktime/GraphicsExport.h"
#include "platform/quicktime/GraphicsImport.h"

namespace {

// Writes small PNG files to the system's temporary folder, loads them into canvases and checks
// pixels and error codes. The good file comes from the project's own PNG writer; the refused ones
// are plain text or are made by cutting or patching a good file's bytes. Each test removes the
// files it made at its end.
std::string TempPath(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string("ov_import_") + name)).string();
}

std::vector<uint8_t> Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void Spill(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST(GraphicsImport, PNGPixelsArriveInTheCanvas) {
  const int w = 3, h = 2;
  const uint8_t rgba[w * h * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255,
                                   10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255};
  const std::string path = TempPath("pixels.png");
  ASSERT_EQ(OVWritePNG(path.c_str(), rgba, w, h, w * 4), noErr);
  GWorldPtr world = nullptr;
  ASSERT_EQ(OVNewGWorldFromPNGFile(path.c_str(), &world), noErr);
  Rect b;
  GetPortBounds(world, &b);
  EXPECT_EQ(b.right - b.left, w);
  EXPECT_EQ(b.bottom - b.top, h);
  PixMapHandle pm = GetGWorldPixMap(world);
  const auto* base = static_cast<const uint8_t*>(static_cast<void*>(GetPixBaseAddr(pm)));
  // Rows are compared one at a time because the canvas may pad them, while the source is packed at
  // 12 bytes a row.
  for (int y = 0; y < h; ++y)
    EXPECT_EQ(std::memcmp(base + size_t(y) * size_t(GetPixRowBytes(pm)), rgba + y * w * 4, w * 4), 0) << "row " << y;
  DisposeGWorld(world);
  std::filesystem::remove(path);
}

TEST(GraphicsImport, RefusedFiles) {
  const uint8_t pixel[4] = {1, 2, 3, 255};
  const std::string good = TempPath("good.png");
  ASSERT_EQ(OVWritePNG(good.c_str(), pixel, 1, 1, 4), noErr);
  const std::vector<uint8_t> bytes = Slurp(good);
  // IHDR: width at byte 16, its CRC over type and data at byte 29.
  std::vector<uint8_t> huge = bytes;
  // One past the limit. The checksum is recomputed below so that the file is refused for its
  // width, with paramErr, and not as a damaged PNG with -8960.
  const uint32_t width = kOVImportMaxSide + 1;
  for (int i = 0; i < 4; ++i) huge[16 + i] = uint8_t(width >> (24 - 8 * i));
  const uint32_t crc = uint32_t(crc32(0, huge.data() + 12, 17));
  for (int i = 0; i < 4; ++i) huge[29 + i] = uint8_t(crc >> (24 - 8 * i));
  struct Row {
    const char* name;
    std::vector<uint8_t> content;  // empty: no file at all
    OSStatus expected;
  } rows[] = {
      {"missing.png", {}, fnfErr},
      {"text.png", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'}, -8960},
      {"truncated.png", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 40), -8960},
      {"huge.png", huge, paramErr},
  };
  for (const Row& row : rows) {
    const std::string path = TempPath(row.name);
    // Clears leftovers of an earlier run; otherwise the missing-file case could find a file.
    std::filesystem::remove(path);
    if (!row.content.empty()) Spill(path, row.content);
    // Starts as a non-null dummy, so the null check proves that a failed load clears the caller's
    // pointer.
    GWorldPtr world = reinterpret_cast<GWorldPtr>(1);
    EXPECT_EQ(OVNewGWorldFromPNGFile(path.c_str(), &world), row.expected) << row.name;
    EXPECT_EQ(world, nullptr) << row.name;
    std::filesystem::remove(path);
  }
  std::filesystem::remove(good);
}

}  // namespace
