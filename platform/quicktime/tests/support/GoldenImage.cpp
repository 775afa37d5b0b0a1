// Test helpers for golden images; see GoldenImage.h.
#include "platform/quicktime/tests/support/GoldenImage.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/quicktime/GraphicsExport.h"

// Decodes PNG files into RGBA buffers through libpng's simplified API and compares rendered pixels
// with a decoded golden. The comparison relies on the reader for the golden's size and pixels, and
// counts pixels rather than stopping at the first difference. The reader sets the size before the
// pixels are decoded, so an image is usable only after a true result.
bool OVReadPNGFile(const std::string& path, OVTestImage* image) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
  png.format = PNG_FORMAT_RGBA;
  image->width = (int)png.width;
  image->height = (int)png.height;
  // PNG_IMAGE_SIZE depends on png.format, so the format is set first: 10 by 4 pixels in RGBA need
  // 160 bytes.
  image->rgba.assign(PNG_IMAGE_SIZE(png), 0);
  if (!png_image_finish_read(&png, nullptr, image->rgba.data(), 0, nullptr)) {
    png_image_free(&png);
    return false;
  }
  return true;
}

::testing::AssertionResult OVMatchesGolden(const std::string& name, const uint8_t* rgba, int width, int height,
                                           size_t rowBytes, int tolerance, double maxBadFraction) {
  const std::string golden = std::string(OV_TEST_DATA_DIR) + "/" + name;
  const char* update = std::getenv("OV_UPDATE_GOLDEN");
  // Only the exact value "1" rewrites the golden; with "0" or "true" the comparison runs.
  if (update && std::strcmp(update, "1") == 0) {
    if (OVWritePNG(golden.c_str(), rgba, width, height, rowBytes) != 0)
      return ::testing::AssertionFailure() << "cannot write " << golden;
    return ::testing::AssertionSuccess() << "wrote " << golden;
  }
  const std::string actualPath = "/tmp/ov-golden-actual-" + name;
  OVTestImage expected;
  if (!OVReadPNGFile(golden, &expected)) {
    OVWritePNG(actualPath.c_str(), rgba, width, height, rowBytes);
    return ::testing::AssertionFailure() << "cannot read golden " << golden << " (rendered image in "
                                         << actualPath << ")";
  }
  // The loop below indexes the golden with the caller's width and height, so unequal sizes must
  // end here.
  if (expected.width != width || expected.height != height)
    return ::testing::AssertionFailure() << name << ": size " << width << "x" << height << ", golden "
                                         << expected.width << "x" << expected.height;
  long bad = 0;
  int worst = 0;
  for (int y = 0; y < height; ++y) {
    // Rendered rows may carry padding, hence rowBytes; the golden's rows are packed.
    const uint8_t* a = rgba + (size_t)y * rowBytes;
    const uint8_t* e = expected.rgba.data() + (size_t)y * width * 4;
    for (int x = 0; x < width; ++x) {
      int d = 0;
      // Alpha is left out. (10,20,30) against (10,35,28) gives 15, which is over a tolerance of
      // 12.
      for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(a[x * 4 + c] - e[x * 4 + c]));
      worst = std::max(worst, d);
      if (d > tolerance) ++bad;
    }
  }
  const double fraction = (double)bad / ((double)width * height);
  // At 0.005, a 100 by 100 image passes with 50 bad pixels and fails with 51.
  if (fraction > maxBadFraction) {
    OVWritePNG(actualPath.c_str(), rgba, width, height, rowBytes);
    return ::testing::AssertionFailure() << name << ": " << bad << " pixels differ by more than " << tolerance
                                         << " (largest difference " << worst << "); rendered image in "
                                         << actualPath;
  }
  return ::testing::AssertionSuccess();
}

std::vector<uint8_t> OVCropTestImage(const OVTestImage& image, int left, int top, int width, int height) {
  std::vector<uint8_t> out;
  for (int y = top; y < top + height; ++y) {
    // Nothing here checks the rectangle. For image width 10, left 2 and y 3, the row starts at
    // byte (30 + 2) * 4 = 128.
    const uint8_t* row = image.rgba.data() + (size_t(y) * image.width + left) * 4;
    out.insert(out.end(), row, row + size_t(width) * 4);
  }
  return out;
}
