// Movie writer: the atoms of a 10-frame movie, parsed here, and the file
// handling around them.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/quicktime/MovieWriter.h"
#include "platform/quicktime/QTFileMethods.h"
#include "platform/quicktime/tests/support/ScratchDir.h"

namespace {

// Writes short movies, then walks the atom tree of the finished file and checks headers, sample
// tables and the JPEG data they point to. ParseAtoms maps each path to a body offset, and the
// tests read big-endian fields at fixed distances from it. Frame draws pictures whose halves
// differ in colour, so decoding one row near each edge reveals the orientation. The remaining
// tests make closing fail through the shared file method table, or abort, and look in the scratch
// folder for leftovers.
std::string TempDir() { return OVTestScratchDir(); }

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Big-endian, as movie files are. The bounds check of at() turns a short file into an exception
// instead of a stray read.
uint32_t Get2(const std::vector<uint8_t>& b, size_t at) { return (uint32_t)b.at(at) << 8 | b.at(at + 1); }
uint32_t Get4(const std::vector<uint8_t>& b, size_t at) { return Get2(b, at) << 16 | Get2(b, at + 2); }

// Atoms by path ("moov/trak/mdia/mdhd"): offset of the body and its size.
struct Atom {
  size_t body, size;
};
// Types whose body is nothing but further atoms. stsd and dref also hold entries, but fields come
// before them, so they are treated as leaves.
const char* const kContainers[] = {"moov", "trak", "edts", "mdia", "minf", "dinf", "stbl"};

bool IsContainer(const std::string& type) {
  for (const char* c : kContainers)
    if (type == c) return true;
  return false;
}

// Recurses depth first, adding each atom under its full path. Order is passed down as null, so it
// lists the top level alone. The return type has to be void because ASSERT macros return without a
// value.
void ParseAtoms(const std::vector<uint8_t>& b, size_t at, size_t end, const std::string& prefix,
                std::multimap<std::string, Atom>* atoms, std::vector<std::string>* order) {
  while (at + 8 <= end) {
    const uint32_t size = Get4(b, at);
    // The size includes the 8-byte header. A smaller one would underflow the body size, and zero
    // would keep the loop in place for ever.
    ASSERT_GE(size, 8u) << prefix;
    ASSERT_LE(at + size, end) << prefix;
    const std::string type(b.begin() + (long)at + 4, b.begin() + (long)at + 8);
    const std::string path = prefix.empty() ? type : prefix + "/" + type;
    atoms->insert({path, Atom{at + 8, size - 8}});
    if (order) order->push_back(path);
    if (IsContainer(type)) ParseAtoms(b, at + 8, at + size, path, atoms, nullptr);
    at += size;
  }
  // Children must fill their parent exactly; a remainder shorter than a header ends the loop and
  // fails here.
  ASSERT_EQ(at, end) << prefix;
}

// A frame: top half red, bottom half blue, with a bar whose position
// depends on the frame number.
std::vector<uint8_t> Frame(int w, int h, int n) {
  std::vector<uint8_t> f((size_t)w * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &f[((size_t)y * w + x) * 4];
      // The bar is 4 pixels wide: frame 3 has it at x 12 to 15. At width 64 a number of 16 or more
      // gives no bar.
      const bool top = y < h / 2, bar = x / 4 == n;
      p[0] = bar ? 255 : top ? 220 : 20;
      p[1] = bar ? 255 : 20;
      p[2] = bar ? 255 : top ? 20 : 220;
      p[3] = 255;
    }
  return f;
}

// Samples column 40 of the third row from the top and the third from the bottom, so the picture
// must be more than 40 pixels wide. Staying off the middle avoids colours that JPEG loss blends
// across the border.
void DecodeFirstPixelRows(const uint8_t* jpeg, size_t size, uint8_t topRGB[3], uint8_t bottomRGB[3]) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  // libjpeg reads from this memory as it goes, so the buffer must live until decoding ends.
  jpeg_mem_src(&cinfo, jpeg, (unsigned long)size);
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  std::vector<uint8_t> row(cinfo.output_width * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW r = row.data();
    // Taken before the read, which advances output_scanline.
    const JDIMENSION line = cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, &r, 1);
    if (line == 2) std::memcpy(topRGB, &row[40 * 3], 3);
    if (line == cinfo.output_height - 3) std::memcpy(bottomRGB, &row[40 * 3], 3);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
}

TEST(MovieWriter, TenFrameMovieHasTheExpectedAtoms) {
  const int w = 64, h = 48;
  const std::string path = TempDir() + "/ten.mov";
  OVMovieWriter* writer = nullptr;
  // 600 units make a second, so each frame of 60 units lasts a tenth.
  ASSERT_EQ(OVMovieWriterOpen(path.c_str(), w, h, 600, &writer), noErr);
  for (int n = 0; n < 10; ++n) {
    std::vector<uint8_t> f = Frame(w, h, n);
    ASSERT_EQ(OVMovieWriterAddFrame(writer, f.data(), (size_t)w * 4, false, 60, codecHighQuality), noErr);
  }
  EXPECT_EQ(OVMovieWriterFrameCount(writer), 10u);
  ASSERT_EQ(OVMovieWriterClose(writer), noErr);

  const std::vector<uint8_t> b = ReadFile(path);
  std::multimap<std::string, Atom> atoms;
  std::vector<std::string> top;
  ParseAtoms(b, 0, b.size(), "", &atoms, &top);
  // The media data comes first and the index after it.
  ASSERT_EQ(top, (std::vector<std::string>{"mdat", "moov"}));
  for (const char* needed :
       {"moov/mvhd", "moov/trak/tkhd", "moov/trak/edts/elst", "moov/trak/mdia/mdhd", "moov/trak/mdia/hdlr",
        "moov/trak/mdia/minf/vmhd", "moov/trak/mdia/minf/dinf/dref", "moov/trak/mdia/minf/stbl/stsd",
        "moov/trak/mdia/minf/stbl/stts", "moov/trak/mdia/minf/stbl/stsc", "moov/trak/mdia/minf/stbl/stsz",
        "moov/trak/mdia/minf/stbl/stco"})
    ASSERT_EQ(atoms.count(needed), 1u) << needed;
  // Dereferences without a check; the count assertions above guarantee that the paths asked for
  // below exist.
  auto body = [&](const char* p) { return atoms.find(p)->second.body; };

  // Time scale 600 and ten frames of 60 units: one second.
  EXPECT_EQ(Get4(b, body("moov/mvhd") + 12), 600u);
  EXPECT_EQ(Get4(b, body("moov/mvhd") + 16), 600u);
  EXPECT_EQ(Get4(b, body("moov/trak/mdia/mdhd") + 12), 600u);
  EXPECT_EQ(Get4(b, body("moov/trak/mdia/mdhd") + 16), 600u);
  EXPECT_EQ(Get4(b, body("moov/trak/tkhd") + 20), 600u);
  // Track width and height are 16.16 fixed point: 64 is stored as 0x00400000.
  EXPECT_EQ(Get4(b, body("moov/trak/tkhd") + 76), (uint32_t)w << 16);
  EXPECT_EQ(Get4(b, body("moov/trak/tkhd") + 80), (uint32_t)h << 16);
  // A video track of JPEG samples.
  const size_t hdlr = body("moov/trak/mdia/hdlr");
  EXPECT_EQ(std::string(b.begin() + (long)hdlr + 4, b.begin() + (long)hdlr + 12), "mhlrvide");
  const size_t stsd = body("moov/trak/mdia/minf/stbl/stsd");
  EXPECT_EQ(Get4(b, stsd + 4), 1u);
  EXPECT_EQ(std::string(b.begin() + (long)stsd + 12, b.begin() + (long)stsd + 16), "jpeg");
  // The entry begins 8 bytes into the body, after the version and the count; 32 and 34 are offsets
  // within that entry.
  EXPECT_EQ(Get2(b, stsd + 8 + 32), (uint32_t)w);
  EXPECT_EQ(Get2(b, stsd + 8 + 34), (uint32_t)h);
  // One run of ten samples of 60 units.
  const size_t stts = body("moov/trak/mdia/minf/stbl/stts");
  EXPECT_EQ(Get4(b, stts + 4), 1u);
  EXPECT_EQ(Get4(b, stts + 8), 10u);
  EXPECT_EQ(Get4(b, stts + 12), 60u);
  // Ten samples, each a whole JPEG inside mdat.
  const size_t stsz = body("moov/trak/mdia/minf/stbl/stsz"), stco = body("moov/trak/mdia/minf/stbl/stco");
  ASSERT_EQ(Get4(b, stsz + 8), 10u);
  ASSERT_EQ(Get4(b, stco + 4), 10u);
  const Atom mdat = atoms.find("mdat")->second;
  // Samples must lie back to back from the start of mdat. Adding up the sizes predicts each
  // offset, and the final sum must land on the end of mdat, so there are no gaps.
  size_t expectedOffset = mdat.body;
  for (uint32_t i = 0; i < 10; ++i) {
    const uint32_t size = Get4(b, stsz + 12 + 4 * i), offset = Get4(b, stco + 8 + 4 * i);
    EXPECT_EQ(offset, expectedOffset) << i;
    ASSERT_LE(offset + size, mdat.body + mdat.size) << i;
    EXPECT_EQ(Get2(b, offset), 0xFFD8u) << "JPEG start, sample " << i;
    EXPECT_EQ(Get2(b, offset + size - 2), 0xFFD9u) << "JPEG end, sample " << i;
    expectedOffset += size;
  }
  EXPECT_EQ(expectedOffset, mdat.body + mdat.size);
  // The first sample shows the frame the right way up.
  uint8_t topRGB[3], bottomRGB[3];
  DecodeFirstPixelRows(&b[Get4(b, stco + 8)], Get4(b, stsz + 12), topRGB, bottomRGB);
  // Drawn as 220; the margin down to 180 leaves room for JPEG loss.
  EXPECT_GT(topRGB[0], 180);
  EXPECT_GT(bottomRGB[2], 180);
}

TEST(MovieWriter, BottomUpFramesAreTurnedTheRightWayUp) {
  const int w = 64, h = 48;
  // Frame number 99 lies beyond the 16 bar positions, so the picture is just the two halves.
  std::vector<uint8_t> f = Frame(w, h, 99);
  // The same frame as glReadPixels gives it: bottom row first.
  std::vector<uint8_t> flipped(f.size());
  // Row 0 of the copy takes row 47 of the frame.
  for (int y = 0; y < h; ++y)
    std::memcpy(&flipped[(size_t)y * w * 4], &f[(size_t)(h - 1 - y) * w * 4], (size_t)w * 4);
  const std::string path = TempDir() + "/flip.mov";
  OVMovieWriter* writer = nullptr;
  ASSERT_EQ(OVMovieWriterOpen(path.c_str(), w, h, 600, &writer), noErr);
  ASSERT_EQ(OVMovieWriterAddFrame(writer, flipped.data(), (size_t)w * 4, true, 60, codecNormalQuality), noErr);
  ASSERT_EQ(OVMovieWriterClose(writer), noErr);
  const std::vector<uint8_t> b = ReadFile(path);
  // mdat comes first; its one sample starts right after its header.
  const uint32_t mdatSize = Get4(b, 0);
  uint8_t topRGB[3], bottomRGB[3];
  DecodeFirstPixelRows(&b[8], mdatSize - 8, topRGB, bottomRGB);
  EXPECT_GT(topRGB[0], 180);
  EXPECT_LT(topRGB[2], 80);
  EXPECT_GT(bottomRGB[2], 180);
}

ssize_t FailingPWrite(int, const void*, size_t, off_t) {
  errno = EIO;
  return -1;
}
int FailingFsync(int) {
  errno = EIO;
  return -1;
}

TEST(MovieWriter, FailedCloseKeepsTheOldMovie) {
  const std::string path = TempDir() + "/old.mov";
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(old.data()), (std::streamsize)old.size());
  }
  // Just a JPEG start and end marker; it is never decoded, so no picture is needed.
  const uint8_t fake[] = {0xFF, 0xD8, 0xFF, 0xD9};
  struct Case {
    const char* what;
    OVQTFileMethods methods;
  } cases[] = {{"patching the media size fails", {nullptr, FailingPWrite, nullptr, nullptr}},
               {"fsync fails", {nullptr, nullptr, FailingFsync, nullptr}}};
  for (const Case& c : cases) {
    OVMovieWriter* w = nullptr;
    ASSERT_EQ(OVMovieWriterOpen(path.c_str(), 8, 8, 600, &w), noErr);
    ASSERT_EQ(OVMovieWriterAddJPEG(w, fake, sizeof fake, 60), noErr);
    // Swapped in after the sample is added, so the failure strikes while closing. Use EXPECT until
    // the table is restored, or a return would leave it broken for later tests.
    OVQTFileMethods saved = OVQTSetFileMethods(&c.methods);
    EXPECT_EQ(OVMovieWriterClose(w), ioErr) << c.what;
    OVQTSetFileMethods(&saved);
    EXPECT_EQ(ReadFile(path), old) << c.what;
    // Counts names that begin with old.mov; the one expected is the old movie itself.
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(TempDir()))
      files += e.path().filename().string().rfind("old.mov", 0) == 0;
    EXPECT_EQ(files, 1u) << c.what << ": no temporary file is left";
  }
}

TEST(MovieWriter, AbortAndFailuresLeaveNoFile) {
  const std::string path = TempDir() + "/aborted.mov";
  OVMovieWriter* writer = nullptr;
  ASSERT_EQ(OVMovieWriterOpen(path.c_str(), 8, 8, 600, &writer), noErr);
  const uint8_t fake[] = {0xFF, 0xD8, 0xFF, 0xD9};
  ASSERT_EQ(OVMovieWriterAddJPEG(writer, fake, sizeof fake, 60), noErr);
  OVMovieWriterAbort(writer);
  EXPECT_NE(access(path.c_str(), F_OK), 0);
  // Nothing else is left in the folder either.
  const std::string listing = "ls -A " + TempDir() + " | grep -c aborted";
  FILE* p = popen(listing.c_str(), "r");
  char out[16] = {0};
  ASSERT_NE(fgets(out, sizeof out, p), nullptr);
  pclose(p);
  EXPECT_STREQ(out, "0\n");

  // Sample descriptions store the width in two bytes, at most 65535, so 70000 cannot be
  // represented.
  struct Case {
    const char* what;
    int w, h;
    int32_t scale;
    OSStatus expected;
  } cases[] = {{"zero width", 0, 8, 600, paramErr}, {"zero time scale", 8, 8, 0, paramErr},
               {"too wide", 70000, 8, 600, paramErr}};
  for (const Case& c : cases) {
    OVMovieWriter* w = nullptr;
    EXPECT_EQ(OVMovieWriterOpen(path.c_str(), c.w, c.h, c.scale, &w), c.expected) << c.what;
    EXPECT_EQ(w, nullptr) << c.what;
  }
  OVMovieWriter* w = nullptr;
  EXPECT_EQ(OVMovieWriterOpen((TempDir() + "/missing/m.mov").c_str(), 8, 8, 600, &w), fnfErr);
  ASSERT_EQ(OVMovieWriterOpen(path.c_str(), 8, 8, 600, &w), noErr);
  // A refused sample must leave the writer usable: the next calls go on to use it and then abort
  // it.
  EXPECT_EQ(OVMovieWriterAddJPEG(w, fake, sizeof fake, 0), paramErr) << "zero duration";
  std::vector<uint8_t> small(8 * 4 * 8);
  // Eight pixels need 32 bytes a row, so 16 is refused.
  EXPECT_EQ(OVMovieWriterAddFrame(w, small.data(), 16, false, 60, codecNormalQuality), paramErr) << "short rows";
  OVMovieWriterAbort(w);
  // Aborting a null writer must do no harm.
  OVMovieWriterAbort(nullptr);
}

}  // namespace
