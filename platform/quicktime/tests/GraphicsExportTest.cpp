// Graphics export: PNG and JPEG files read back with libpng and libjpeg,
// PICT files parsed opcode by opcode, and the exporter components.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/agl/AGL.h"
#include "platform/quicktime/GraphicsExport.h"
#include "platform/quicktime/QTFileMethods.h"
#include "platform/quicktime/tests/support/ScratchDir.h"
#include "platform/quicktime/tests/support/GoldenImage.h"

namespace {

// Checks the still-image writers by reading their output back and comparing it with pixels held in
// memory. Image supplies the source, and the PNG, JPEG and PICT readers turn files or bytes back
// into RGB, compared exactly or within a mean error. The failure test swaps entries of the shared
// file method table and has to put the old table back before anything else is written. The
// exporter tests open a component, give it an input canvas and an output file, export and close.
std::string TempDir() { return OVTestScratchDir(); }

// A smooth test image with a padded stride: rowBytes = width * 4 + 12.
struct Image {
  // The buffer is sized from rowBytes, so rowBytes must stay declared before pixels. For width 37
  // a row is 160 bytes, 148 of pixels and 12 left at 0xEE, so a writer that ignores the stride
  // shifts every later row.
  Image(int w, int h) : width(w), height(h), rowBytes((size_t)w * 4 + 12), pixels(rowBytes * h, 0xEE) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = &pixels[y * rowBytes + x * 4];
        // Dividing by w - 1 and h - 1 makes the ramps reach 255 at the last column and row, so
        // both sides must be at least 2.
        p[0] = (uint8_t)(255 * x / (w - 1));
        p[1] = (uint8_t)(255 * y / (h - 1));
        p[2] = (uint8_t)(128 + 100 * std::sin(x * 0.2));
        p[3] = 255;
      }
  }
  const uint8_t* At(int x, int y) const { return &pixels[y * rowBytes + x * 4]; }
  int width, height;
  size_t rowBytes;
  std::vector<uint8_t> pixels;
};

std::vector<uint8_t> ReadFile(const std::string& path) {
  // A file that cannot be opened gives an empty vector and no error; callers see it as a size or
  // content mismatch.
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool ReadJPEG(const std::string& path, int* w, int* h, std::vector<uint8_t>* rgb) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  // The error manager must be in place before the decompressor is created. The standard one ends
  // the process on a fatal error, so a corrupt file stops the whole test run here.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, f);
  jpeg_read_header(&cinfo, TRUE);
  // This has to sit between the two calls: reading the header sets the default output colour
  // space, and starting decompression fixes it along with the output size.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  *w = (int)cinfo.output_width;
  *h = (int)cinfo.output_height;
  rgb->resize((size_t)*w * *h * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    // jpeg_read_scanlines advances output_scanline, so the row address is taken before the call.
    JSAMPROW row = &(*rgb)[(size_t)cinfo.output_scanline * *w * 3];
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::fclose(f);
  return true;
}

TEST(GraphicsExport, PNGReadsBackExactly) {
  Image img(37, 23);
  const std::string path = TempDir() + "/gradient.png";
  ASSERT_EQ(OVWritePNG(path.c_str(), img.pixels.data(), img.width, img.height, img.rowBytes), noErr);
  OVTestImage back;
  ASSERT_TRUE(OVReadPNGFile(path, &back));
  ASSERT_EQ(back.width, 37);
  ASSERT_EQ(back.height, 23);
  // The image read back has no padding, 37 * 4 bytes a row, while At steps over the source's spare
  // bytes. Alpha is not compared.
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x)
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(back.rgba[((size_t)y * 37 + x) * 4 + c], img.At(x, y)[c]) << x << "," << y << "," << c;
}

TEST(GraphicsExport, JPEGReadsBackWithinItsLoss) {
  Image img(64, 48);
  // Keep the qualities in falling order, since each file must be smaller than the one before it.
  struct Case {
    int quality;
    double maxMeanError;
  } cases[] = {{95, 1.5}, {75, 3.0}, {30, 6.0}};
  // Larger than the first file can be, so the first comparison passes.
  long previousSize = 1L << 30;
  for (const Case& c : cases) {
    const std::string path = TempDir() + "/gradient-" + std::to_string(c.quality) + ".jpg";
    ASSERT_EQ(OVWriteJPEG(path.c_str(), img.pixels.data(), img.width, img.height, img.rowBytes, c.quality), noErr);
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(ReadJPEG(path, &w, &h, &rgb));
    ASSERT_EQ(w, 64);
    ASSERT_EQ(h, 48);
    double total = 0;
    // The bytes are promoted to int before the subtraction, so a negative difference does not
    // wrap. With 64 * 48 * 3 = 9216 samples, a mean below 1.5 means a total below 13824.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int k = 0; k < 3; ++k) total += std::abs(rgb[((size_t)y * w + x) * 3 + k] - img.At(x, y)[k]);
    EXPECT_LT(total / (w * h * 3), c.maxMeanError) << "quality " << c.quality;
    const long size = (long)ReadFile(path).size();
    EXPECT_LT(size, previousSize) << "lower quality gives a smaller file";
    previousSize = size;
  }
}

TEST(GraphicsExport, CodecQualityMapsToJPEGQuality) {
  // The two ends are the special cases: the minimum gives 1 and not 0, and the maximum and
  // lossless both give 100.
  struct Case {
    CodecQ q;
    int jpeg;
  } cases[] = {{codecMinQuality, 1}, {codecLowQuality, 25}, {codecNormalQuality, 50}, {codecHighQuality, 75},
               {codecMaxQuality, 100}, {codecLosslessQuality, 100}};
  for (const Case& c : cases) EXPECT_EQ(OVJPEGQualityFromCodecQ(c.q), c.jpeg) << c.q;
}

TEST(GraphicsExport, RefusesBadInputAndKeepsExistingFiles) {
  Image img(4, 4);
  const std::string path = TempDir() + "/keep.png";
  ASSERT_EQ(OVWritePNG(path.c_str(), img.pixels.data(), 4, 4, img.rowBytes), noErr);
  const auto before = ReadFile(path);
  // Each row spoils one argument. Four pixels need 16 bytes a row, so a stride of 8 is short.
  struct Case {
    const char* what;
    int w, h;
    size_t rowBytes;
  } cases[] = {{"zero width", 0, 4, 16}, {"short rows", 4, 4, 8}, {"negative height", 4, -1, 16}};
  for (const Case& c : cases) {
    EXPECT_EQ(OVWritePNG(path.c_str(), img.pixels.data(), c.w, c.h, c.rowBytes), paramErr) << c.what;
    EXPECT_EQ(OVWriteJPEG(path.c_str(), img.pixels.data(), c.w, c.h, c.rowBytes, 50), paramErr) << c.what;
  }
  // Both writers were aimed at this existing file, so unchanged bytes show that the arguments are
  // refused before the target is touched.
  EXPECT_EQ(ReadFile(path), before);
  EXPECT_EQ(OVWritePNG((TempDir() + "/no/such/folder/x.png").c_str(), img.pixels.data(), 4, 4, img.rowBytes),
            fnfErr);
}

// Names of the files in the scratch folder that start with `stem`.
std::vector<std::string> FilesStartingWith(const std::string& stem) {
  std::vector<std::string> out;
  // rfind with position 0 can match only at the start of the name, which makes it a prefix test.
  for (const auto& e : std::filesystem::directory_iterator(TempDir()))
    if (e.path().filename().string().rfind(stem, 0) == 0) out.push_back(e.path().filename().string());
  return out;
}

// Fails the way the system call does, with errno set and -1 returned, and writes nothing.
ssize_t FailingWrite(int, const void*, size_t) {
  errno = ENOSPC;
  return -1;
}
int FailingFsync(int) {
  errno = EIO;
  return -1;
}
int FailingRename(const char*, const char*) {
  errno = EXDEV;
  return -1;
}

TEST(GraphicsExport, FailedWriteLeavesTheOldFileAndNoTemporaryFile) {
  // The second image differs in size and content, so if it replaced the first the byte comparison
  // would notice.
  Image img(8, 8), other(9, 5);
  const std::string path = TempDir() + "/precious.png";
  ASSERT_EQ(OVWritePNG(path.c_str(), img.pixels.data(), 8, 8, img.rowBytes), noErr);
  const auto before = ReadFile(path);
  struct Case {
    const char* what;
    // Entries go in the order write, pwrite, fsync, rename; the null ones still reach the system,
    // so each case fails at one step alone.
    OVQTFileMethods methods;
  } cases[] = {{"write fails", {FailingWrite, nullptr, nullptr, nullptr}},
               {"fsync fails", {nullptr, nullptr, FailingFsync, nullptr}},
               {"rename fails", {nullptr, nullptr, nullptr, FailingRename}}};
  for (const Case& c : cases) {
    // Up to the restore below, use EXPECT and not ASSERT: an ASSERT would return from the test and
    // leave the failing table installed for later tests.
    OVQTFileMethods saved = OVQTSetFileMethods(&c.methods);
    EXPECT_EQ(OVWritePNG(path.c_str(), other.pixels.data(), 9, 5, other.rowBytes), ioErr) << c.what;
    OVQTSetFileMethods(&saved);
    EXPECT_EQ(ReadFile(path), before) << c.what;
    // A leftover temporary file whose name begins with the target's stem would show up as a second
    // entry.
    EXPECT_EQ(FilesStartingWith("precious"), std::vector<std::string>{"precious.png"}) << c.what;
  }
}

// Decodes the DirectBitsRect of a PICT written by OVEncodePICT.
struct Pict {
  int width = 0, height = 0;
  // Kept in the fixed-point form of the file, so tests compare it with OVFixed values.
  int32_t hRes = 0;
  std::vector<uint8_t> rgb;
};

// Big-endian: bytes 02 FF give 0x02FF. Reading past the end throws from at(), which fails the test
// instead of reading stray memory.
uint32_t Get2(const std::vector<uint8_t>& b, size_t at) { return (uint32_t)b.at(at) << 8 | b.at(at + 1); }
uint32_t Get4(const std::vector<uint8_t>& b, size_t at) { return Get2(b, at) << 16 | Get2(b, at + 2); }

// Expands one PackBits row of count bytes. FE AA 02 80 00 2A becomes AA AA AA 80 00 2A: FE is -2,
// a run of three, and 02 announces three literal bytes.
bool UnpackBits(const std::vector<uint8_t>& b, size_t at, size_t count, std::vector<uint8_t>* out) {
  const size_t end = at + count;
  while (at < end) {
    int8_t n = (int8_t)b.at(at++);
    // Zero or more means n + 1 literal bytes; a negative n repeats the next byte 1 - n times, and
    // -128 is a filler that yields nothing.
    if (n >= 0) {
      for (int i = 0; i <= n; ++i) out->push_back(b.at(at++));
    } else if (n != -128) {
      uint8_t v = b.at(at++);
      for (int i = 0; i < 1 - n; ++i) out->push_back(v);
    }
  }
  // A run that reaches beyond the row's byte count leaves at past end, which is reported as a bad
  // row.
  return at == end;
}

::testing::AssertionResult ParsePict(const std::vector<uint8_t>& b, Pict* p) {
  if (b.size() < 600) return ::testing::AssertionFailure() << "too short";
  // The picture size follows a 512-byte preamble and holds just the low 16 bits: a 70000-byte
  // picture stores 4464.
  if (Get2(b, 512) != ((b.size() - 512) & 0xFFFF)) return ::testing::AssertionFailure() << "picture size";
  // Bottom and right of the frame serve as height and width, which holds for a frame whose top
  // left is 0, 0.
  p->height = (int)Get2(b, 518);
  p->width = (int)Get2(b, 520);
  if (Get2(b, 522) != 0x0011 || Get2(b, 524) != 0x02FF) return ::testing::AssertionFailure() << "version 2";
  if (Get2(b, 526) != 0x0C00 || Get2(b, 528) != 0xFFFE) return ::testing::AssertionFailure() << "header";
  p->hRes = (int32_t)Get4(b, 532);
  if (Get2(b, 552) != 0x0001 || Get2(b, 554) != 10) return ::testing::AssertionFailure() << "clip";
  // The clip region's 10 bytes include its own size word at 554, so the next opcode starts at 564.
  size_t at = 564;
  if (Get2(b, at) != 0x009A) return ::testing::AssertionFailure() << "DirectBitsRect";
  // Steps over the opcode and the four-byte base address to the row bytes.
  at += 2 + 4;
  // The top two bits are flags and not part of the length.
  const uint32_t rowBytes = Get2(b, at) & 0x3FFF;
  // Pack type 4 stores each row as run-length coded colour planes, here three components of a
  // 32-bit pixel.
  if (Get2(b, at + 12) != 4 || Get2(b, at + 28) != 32 || Get2(b, at + 30) != 3)
    return ::testing::AssertionFailure() << "pixel map";
  // The rest of the pixel map, the two rectangles and the transfer mode come to 64 bytes, so the
  // rows start at 564 + 6 + 64 = 634.
  at += 2 + 8 + 2 + 2 + 4 + 8 + 2 + 2 + 2 + 2 + 12 + 16 + 2;
  for (int y = 0; y < p->height; ++y) {
    size_t count;
    // The width of the count depends on the unpacked row length, not the packed one; a wrong
    // choice would misplace every row after it.
    if (rowBytes > 250) {
      count = Get2(b, at);
      at += 2;
    } else {
      count = b.at(at++);
    }
    std::vector<uint8_t> planes;
    if (!UnpackBits(b, at, count, &planes) || planes.size() != (size_t)p->width * 3)
      return ::testing::AssertionFailure() << "row " << y;
    at += count;
    // A row holds all its red, then all its green, then all its blue. At width 5 the green of
    // pixel 2 is at 1 * 5 + 2 = 7; here the planes are interleaved into RGB.
    for (int x = 0; x < p->width; ++x)
      for (int c = 0; c < 3; ++c) p->rgb.push_back(planes[(size_t)c * p->width + x]);
  }
  // Opcodes start on even offsets, so an odd total of packed rows is followed by one pad byte.
  if (at % 2) ++at;
  // The end opcode must be the last two bytes, so trailing data fails too.
  if (Get2(b, at) != 0x00FF || at + 2 != b.size()) return ::testing::AssertionFailure() << "end opcode";
  return ::testing::AssertionSuccess();
}

TEST(GraphicsExport, PICTHoldsTheImageInOneDirectBitsOpcode) {
  // At four bytes a pixel, 5 pixels make 20 row bytes and 300 make 1200, one on each side of the
  // 250 limit in ParsePict.
  struct Case {
    const char* what;
    int w, h;
  } cases[] = {{"narrow rows, one-byte counts", 5, 4}, {"wide rows, two-byte counts", 300, 3}};
  for (const Case& c : cases) {
    Image img(c.w, c.h);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(OVEncodePICT(img.pixels.data(), c.w, c.h, img.rowBytes, OVFixed(288), OVFixed(288), &bytes), noErr);
    Pict p;
    ASSERT_TRUE(ParsePict(bytes, &p)) << c.what;
    EXPECT_EQ(p.width, c.w) << c.what;
    EXPECT_EQ(p.height, c.h) << c.what;
    EXPECT_EQ(p.hRes, OVFixed(288)) << c.what;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x)
        for (int k = 0; k < 3; ++k)
          ASSERT_EQ(p.rgb[((size_t)y * c.w + x) * 3 + k], img.At(x, y)[k]) << c.what << " " << x << "," << y;
  }
}

TEST(GraphicsExport, ExporterComponents) {
  // Rect fields run top, left, bottom, right, so this canvas is 30 wide and 20 high.
  Rect bounds = {0, 0, 20, 30};
  GWorldPtr world = nullptr;
  ASSERT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), noErr);
  // Gives the canvas some detail to compress. The value wraps at 256: i = 37 gives 259, stored as
  // 3.
  for (int i = 0; i < 30 * 20; ++i) world->pixMap.baseAddr[i * 4 + 1] = (uint8_t)(i * 7);

  struct Case {
    OSType kind;
    const char* file;
  } cases[] = {{kQTFileTypePNG, "c.png"}, {kQTFileTypeJPEG, "c.jpg"}, {kQTFileTypePicture, "c.pict"}};
  for (const Case& c : cases) {
    ComponentInstance ci = nullptr;
    ASSERT_EQ(OpenADefaultComponent(GraphicsExporterComponentType, c.kind, &ci), noErr);
    unsigned long written = 0;
    // The refused export must leave the instance usable, because the same one is then given its
    // input and output and exports.
    EXPECT_EQ(GraphicsExportDoExport(ci, &written), noComponentErr) << "no input yet";
    ASSERT_EQ(GraphicsExportSetInputGWorld(ci, world), noErr);
    ASSERT_EQ(GraphicsExportSetOutputFile(ci, (TempDir() + "/" + c.file).c_str()), noErr);
    ASSERT_EQ(GraphicsExportDoExport(ci, &written), noErr) << c.file;
    EXPECT_EQ(written, ReadFile(TempDir() + "/" + c.file).size()) << c.file;
    CloseComponent(ci);
  }
  // The quality set on the JPEG exporter changes the file.
  unsigned long low = 0, high = 0;
  // Each pair names the variable that receives its file size, so the loop fills low and then high.
  for (auto [quality, size] : {std::pair<CodecQ, unsigned long*>{codecLowQuality, &low}, {codecMaxQuality, &high}}) {
    ComponentInstance ci = nullptr;
    OpenADefaultComponent(GraphicsExporterComponentType, kQTFileTypeJPEG, &ci);
    GraphicsExportSetInputGWorld(ci, world);
    GraphicsExportSetOutputFile(ci, (TempDir() + "/q.jpg").c_str());
    ASSERT_EQ(GraphicsExportSetCompressionQuality(ci, quality), noErr);
    ASSERT_EQ(GraphicsExportDoExport(ci, size), noErr);
    CloseComponent(ci);
  }
  EXPECT_LT(low, high);
  ComponentInstance ci = nullptr;
  EXPECT_EQ(OpenADefaultComponent(GraphicsExporterComponentType, OVFourCC('T', 'I', 'F', 'F'), &ci),
            invalidComponentID);
  EXPECT_EQ(ci, nullptr);
  DisposeGWorld(world);
}

// An FSRef output names the same file as its path: the bytes written
// either way are the same.
TEST(GraphicsExport, OutputFileAsFSRef) {
  Rect bounds = {0, 0, 12, 16};
  GWorldPtr world = nullptr;
  ASSERT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), noErr);
  for (int i = 0; i < 16 * 12; ++i) world->pixMap.baseAddr[i * 4 + 2] = (uint8_t)(i * 5);
  struct Case {
    OSType kind;
    const char* file;
  } cases[] = {{kQTFileTypePNG, "ref.png"}, {kQTFileTypeJPEG, "ref.jpg"}, {kQTFileTypePicture, "ref.pict"}};
  for (const Case& c : cases) {
    const std::string byRef = TempDir() + "/" + c.file, byPath = TempDir() + "/path_" + c.file;
    std::ofstream(byRef).put('x');  // an FSRef names an existing file
    FSRef ref;
    ASSERT_EQ(FSPathMakeRef((const UInt8*)byRef.c_str(), &ref, nullptr), noErr) << c.file;
    // Runs the same export twice; comparing addresses tells which overload to use for the output.
    for (const std::string* target : {&byRef, &byPath}) {
      ComponentInstance ci = nullptr;
      ASSERT_EQ(OpenADefaultComponent(GraphicsExporterComponentType, c.kind, &ci), noErr);
      ASSERT_EQ(GraphicsExportSetInputGWorld(ci, world), noErr);
      if (target == &byRef)
        ASSERT_EQ(GraphicsExportSetOutputFile(ci, &ref), noErr) << c.file;
      else
        ASSERT_EQ(GraphicsExportSetOutputFile(ci, byPath.c_str()), noErr) << c.file;
      ASSERT_EQ(GraphicsExportDoExport(ci, nullptr), noErr) << c.file;
      CloseComponent(ci);
    }
    // The file started as a single 'x', so more than one byte shows that the export replaced it.
    EXPECT_GT(ReadFile(byRef).size(), 1u) << c.file;
    EXPECT_EQ(ReadFile(byRef), ReadFile(byPath)) << c.file;
  }

  // A reference that names nothing sets no output.
  ComponentInstance ci = nullptr;
  ASSERT_EQ(OpenADefaultComponent(GraphicsExporterComponentType, kQTFileTypePNG, &ci), noErr);
  ASSERT_EQ(GraphicsExportSetInputGWorld(ci, world), noErr);
  FSRef empty = {};
  EXPECT_EQ(GraphicsExportSetOutputFile(ci, &empty), errFSBadFSRef);
  // The cast picks the FSRef overload, since a bare null pointer would fit the path overload as
  // well.
  EXPECT_EQ(GraphicsExportSetOutputFile(ci, (const FSRef*)nullptr), paramErr);
  EXPECT_EQ(GraphicsExportSetOutputFile(nullptr, &empty), paramErr);
  // The input is set, so this failure comes from the output that none of the refused calls
  // supplied.
  EXPECT_EQ(GraphicsExportDoExport(ci, nullptr), noComponentErr);
  CloseComponent(ci);
  DisposeGWorld(world);
}

// The image-export path end to end: an off-screen OpenGL render into a
// canvas, reduced with CopyBits and exported as PNG.
TEST(GraphicsExport, OffscreenRenderReducedAndExported) {
  // Top, left, bottom, right again: 80 by 60 reduced to 40 by 30.
  Rect full = {0, 0, 60, 80}, half = {0, 0, 30, 40};
  GWorldPtr rendered = nullptr, reduced = nullptr;
  ASSERT_EQ(NewGWorld(&rendered, 32, &full, nullptr, nullptr, 0), noErr);
  ASSERT_EQ(NewGWorld(&reduced, 32, &half, nullptr, nullptr, 0), noErr);
  const GLint attribs[] = {AGL_RGBA, AGL_PIXEL_SIZE, 32, AGL_OFFSCREEN, AGL_NONE};
  AGLPixelFormat pix = aglChoosePixelFormat(nullptr, 0, attribs);
  AGLContext ctx = aglCreateContext(pix, nullptr);
  PixMapHandle pm = GetGWorldPixMap(rendered);
  // OpenGL draws straight into the canvas's memory, so rendered must outlive the context.
  ASSERT_TRUE(aglSetOffScreen(ctx, 80, 60, GetPixRowBytes(pm), GetPixBaseAddr(pm)));
  ASSERT_TRUE(aglSetCurrentContext(ctx));
  glClearColor(0, 0, 1, 1);  // blue below
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  // OpenGL counts y from the bottom, so rows 30 to 59 are the upper ones. Without the scissor test
  // the second clear would cover the blue.
  glScissor(0, 30, 80, 30);  // red in the upper half
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // Drawing must be complete before CopyBits reads the same memory.
  glFinish();
  aglSetCurrentContext(nullptr);
  aglDestroyContext(ctx);
  aglDestroyPixelFormat(pix);

  CopyBits(GetPortBitMapForCopyBits(rendered), GetPortBitMapForCopyBits(reduced), &full, &half, srcCopy, nullptr);
  // CopyBits returns nothing, so its result is asked for here.
  ASSERT_EQ(QDError(), noErr);
  ComponentInstance ci = nullptr;
  ASSERT_EQ(OpenADefaultComponent(GraphicsExporterComponentType, kQTFileTypePNG, &ci), noErr);
  GraphicsExportSetInputGWorld(ci, reduced);
  const std::string path = TempDir() + "/view.png";
  GraphicsExportSetOutputFile(ci, path.c_str());
  ASSERT_EQ(GraphicsExportDoExport(ci, nullptr), noErr);
  CloseComponent(ci);
  OVTestImage png;
  ASSERT_TRUE(OVReadPNGFile(path, &png));
  ASSERT_EQ(png.width, 40);
  ASSERT_EQ(png.height, 30);
  const uint8_t* topLeft = &png.rgba[0];
  // Pixel 29 * 40 + 39 = 1199, the last one. Checking opposite corners catches a picture turned
  // upside down as well as wrong colours.
  const uint8_t* bottomRight = &png.rgba[((size_t)29 * 40 + 39) * 4];
  EXPECT_EQ(topLeft[0], 255);
  EXPECT_EQ(topLeft[2], 0);
  EXPECT_EQ(bottomRight[0], 0);
  EXPECT_EQ(bottomRight[2], 255);
  DisposeGWorld(rendered);
  DisposeGWorld(reduced);
}

}  // namespace
