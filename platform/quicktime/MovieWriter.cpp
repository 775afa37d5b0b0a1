// QuickTime movie writer; see MovieWriter.h.
//
// File layout (every atom: 4-byte big-endian size including the 8-byte
// header, then its 4-character type; all numbers big-endian):
//
//   mdat                          the JPEG samples, one after the other,
//                                 written as frames arrive; its size is
//                                 patched at close
//   moov
//     mvhd  v0: times 0, time scale, duration, rate 1.0, volume 1.0,
//           identity matrix, next track id 2                   (100 bytes)
//     trak
//       tkhd  v0, flags 0xF (enabled, in movie, preview, poster): track id
//             1, duration, volume 0, identity matrix, width, height (16.16)
//       edts / elst  one edit: the whole media at time 0, rate 1.0
//       mdia
//         mdhd  v0: time scale, duration, language 0, quality 0
//         hdlr  'mhlr' 'vide' "VideoHandler"
//         minf
//           vmhd  flags 1, graphics mode ditherCopy (0x40), opcolour 0x8000
//           hdlr  'dhlr' 'alis' "DataHandler"
//           dinf / dref  one 'alis' entry, flags 1 (data in this file)
//           stbl
//             stsd  one 'jpeg' description (86 bytes): data reference 1,
//                   vendor 'appl', spatial quality, width, height,
//                   72 dpi, frame count 1, name "Photo - JPEG", depth 24,
//                   colour table -1
//             stts  runs of (sample count, duration)
//             stsc  one entry: first chunk 1, one sample per chunk, desc 1
//             stsz  sample size 0, count, then each sample's size
//             stco  count, then each chunk's (= sample's) file offset
#include "platform/quicktime/MovieWriter.h"
#include "platform/quicktime/QTFileMethods.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

struct OVMovieWriter {
  std::string path;      // the target file
  std::string tempPath;  // the file being written
  int fd;                // open on tempPath
  int width, height;
  int32_t timeScale;
  uint64_t offset;                 // bytes written so far
  std::vector<uint32_t> sizes;     // per sample
  std::vector<uint32_t> offsets;   // per sample
  std::vector<uint32_t> durations; // per sample
  std::vector<uint8_t> scratch;    // a top-first copy of a bottom-up frame
};

namespace {

constexpr uint32_t kMdatOffset = 0;  // mdat is the first atom
constexpr uint64_t kMaxFileSize = 0xFFFFFFFFull;

class AtomBuilder {
 public:
  void U8(uint8_t v) { bytes_.push_back(v); }
  void U16(uint32_t v) { U8((uint8_t)(v >> 8)); U8((uint8_t)v); }
  void U32(uint32_t v) { U16(v >> 16); U16(v & 0xFFFF); }
  void Type(const char* t) { for (int i = 0; i < 4; ++i) U8((uint8_t)t[i]); }
  void Zeros(size_t n) { bytes_.insert(bytes_.end(), n, 0); }
  void Matrix() {  // identity: a, b, u, c, d, v, x, y, w
    const uint32_t m[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
    for (uint32_t v : m) U32(v);
  }
  void PascalString(const char* s, size_t field) {  // field 0: just the string
    size_t n = std::strlen(s);
    U8((uint8_t)n);
    bytes_.insert(bytes_.end(), s, s + n);
    if (field > n + 1) Zeros(field - n - 1);
  }
  size_t Open(const char* type) {
    size_t at = bytes_.size();
    U32(0);
    Type(type);
    return at;
  }
  void Close(size_t at) {
    uint32_t size = (uint32_t)(bytes_.size() - at);
    for (int i = 0; i < 4; ++i) bytes_[at + i] = (uint8_t)(size >> (24 - 8 * i));
  }
  void FullHeader(uint32_t versionAndFlags) { U32(versionAndFlags); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = OVQTWrite(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= (size_t)n;
  }
  return true;
}

uint32_t TotalDuration(const OVMovieWriter* w) {
  uint64_t total = 0;
  for (uint32_t d : w->durations) total += d;
  return total > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)total;
}

void SampleTable(AtomBuilder& a, const OVMovieWriter* w) {
  size_t stbl = a.Open("stbl");
  size_t stsd = a.Open("stsd");
  a.FullHeader(0);
  a.U32(1);
  size_t jpeg = a.Open("jpeg");
  a.Zeros(6);
  a.U16(1);                // data reference index
  a.U16(0);                // version
  a.U16(0);                // revision
  a.Type("appl");          // vendor
  a.U32(0);                // temporal quality
  a.U32(codecNormalQuality);  // spatial quality
  a.U16((uint32_t)w->width);
  a.U16((uint32_t)w->height);
  a.U32(0x00480000);       // 72 dpi
  a.U32(0x00480000);
  a.U32(0);                // data size
  a.U16(1);                // frames per sample
  a.PascalString("Photo - JPEG", 32);
  a.U16(24);               // depth
  a.U16(0xFFFF);           // no colour table
  a.Close(jpeg);
  a.Close(stsd);

  size_t stts = a.Open("stts");
  a.FullHeader(0);
  std::vector<std::pair<uint32_t, uint32_t>> runs;  // count, duration
  for (uint32_t d : w->durations) {
    if (!runs.empty() && runs.back().second == d) ++runs.back().first;
    else runs.push_back({1, d});
  }
  a.U32((uint32_t)runs.size());
  for (const auto& run : runs) {
    a.U32(run.first);
    a.U32(run.second);
  }
  a.Close(stts);

  size_t stsc = a.Open("stsc");
  a.FullHeader(0);
  a.U32(w->sizes.empty() ? 0 : 1);
  if (!w->sizes.empty()) {
    a.U32(1);
    a.U32(1);
    a.U32(1);
  }
  a.Close(stsc);

  size_t stsz = a.Open("stsz");
  a.FullHeader(0);
  a.U32(0);
  a.U32((uint32_t)w->sizes.size());
  for (uint32_t s : w->sizes) a.U32(s);
  a.Close(stsz);

  size_t stco = a.Open("stco");
  a.FullHeader(0);
  a.U32((uint32_t)w->offsets.size());
  for (uint32_t o : w->offsets) a.U32(o);
  a.Close(stco);
  a.Close(stbl);
}

std::vector<uint8_t> MovieAtom(const OVMovieWriter* w) {
  const uint32_t duration = TotalDuration(w);
  AtomBuilder a;
  size_t moov = a.Open("moov");

  size_t mvhd = a.Open("mvhd");
  a.FullHeader(0);
  a.U32(0);  // creation time
  a.U32(0);  // modification time
  a.U32((uint32_t)w->timeScale);
  a.U32(duration);
  a.U32(0x00010000);  // preferred rate 1.0
  a.U16(0x0100);      // preferred volume 1.0
  a.Zeros(10);
  a.Matrix();
  a.Zeros(24);        // preview, poster, selection and current times
  a.U32(2);           // next track id
  a.Close(mvhd);

  size_t trak = a.Open("trak");
  size_t tkhd = a.Open("tkhd");
  a.FullHeader(0x0000000F);
  a.U32(0);
  a.U32(0);
  a.U32(1);  // track id
  a.U32(0);
  a.U32(duration);
  a.Zeros(8);
  a.U16(0);  // layer
  a.U16(0);  // alternate group
  a.U16(0);  // volume
  a.U16(0);
  a.Matrix();
  a.U32((uint32_t)w->width << 16);
  a.U32((uint32_t)w->height << 16);
  a.Close(tkhd);

  size_t edts = a.Open("edts");
  size_t elst = a.Open("elst");
  a.FullHeader(0);
  a.U32(1);
  a.U32(duration);
  a.U32(0);
  a.U32(0x00010000);
  a.Close(elst);
  a.Close(edts);

  size_t mdia = a.Open("mdia");
  size_t mdhd = a.Open("mdhd");
  a.FullHeader(0);
  a.U32(0);
  a.U32(0);
  a.U32((uint32_t)w->timeScale);
  a.U32(duration);
  a.U16(0);  // language
  a.U16(0);  // quality
  a.Close(mdhd);

  size_t hdlr = a.Open("hdlr");
  a.FullHeader(0);
  a.Type("mhlr");
  a.Type("vide");
  a.Type("appl");
  a.U32(0);
  a.U32(0);
  a.PascalString("VideoHandler", 0);
  a.Close(hdlr);

  size_t minf = a.Open("minf");
  size_t vmhd = a.Open("vmhd");
  a.FullHeader(1);
  a.U16(0x0040);  // ditherCopy
  a.U16(0x8000);
  a.U16(0x8000);
  a.U16(0x8000);
  a.Close(vmhd);

  size_t dhlr = a.Open("hdlr");
  a.FullHeader(0);
  a.Type("dhlr");
  a.Type("alis");
  a.Type("appl");
  a.U32(0);
  a.U32(0);
  a.PascalString("DataHandler", 0);
  a.Close(dhlr);

  size_t dinf = a.Open("dinf");
  size_t dref = a.Open("dref");
  a.FullHeader(0);
  a.U32(1);
  size_t alis = a.Open("alis");
  a.FullHeader(1);  // the data is in this file
  a.Close(alis);
  a.Close(dref);
  a.Close(dinf);

  SampleTable(a, w);
  a.Close(minf);
  a.Close(mdia);
  a.Close(trak);
  a.Close(moov);
  return a.bytes();
}

void Free(OVMovieWriter* w, bool removeFile) {
  if (!w) return;
  if (w->fd >= 0) close(w->fd);
  if (removeFile) unlink(w->tempPath.c_str());
  delete w;
}

}  // namespace

OSStatus OVMovieWriterOpen(const char* path, int width, int height, int32_t timeScale, OVMovieWriter** writer) {
  if (!writer) return paramErr;
  *writer = nullptr;
  if (!path || !*path || width <= 0 || height <= 0 || width > 65535 || height > 65535 || timeScale <= 0)
    return paramErr;
  auto* w = new (std::nothrow) OVMovieWriter();
  if (!w) return memFullErr;
  w->fd = -1;
  w->path = path;
  w->width = width;
  w->height = height;
  w->timeScale = timeScale;
  std::vector<char> name(w->path.begin(), w->path.end());
  const char suffix[] = ".XXXXXX";
  name.insert(name.end(), suffix, suffix + sizeof suffix);
  w->fd = mkstemp(name.data());
  if (w->fd < 0) {
    OSStatus err = errno == ENOENT ? (OSStatus)fnfErr : (OSStatus)ioErr;
    delete w;
    return err;
  }
  w->tempPath = name.data();
  // The media atom's header; its size is patched at close.
  const uint8_t mdat[8] = {0, 0, 0, 8, 'm', 'd', 'a', 't'};
  if (!WriteAll(w->fd, mdat, sizeof mdat)) {
    Free(w, true);
    return ioErr;
  }
  w->offset = sizeof mdat;
  *writer = w;
  return noErr;
}

OSStatus OVMovieWriterAddJPEG(OVMovieWriter* w, const uint8_t* data, size_t size, int32_t duration) {
  if (!w || !data || size == 0 || duration <= 0) return paramErr;
  if (w->offset + size > kMaxFileSize - (1u << 20)) return movieTooLargeErr;  // room for the movie atom
  try {
    w->sizes.reserve(w->sizes.size() + 1);
    w->offsets.reserve(w->offsets.size() + 1);
    w->durations.reserve(w->durations.size() + 1);
  } catch (const std::bad_alloc&) {
    return memFullErr;
  }
  if (!WriteAll(w->fd, data, size)) return ioErr;
  w->sizes.push_back((uint32_t)size);
  w->offsets.push_back((uint32_t)w->offset);
  w->durations.push_back((uint32_t)duration);
  w->offset += size;
  return noErr;
}

OSStatus OVMovieWriterAddFrame(OVMovieWriter* w, const uint8_t* rgba, size_t rowBytes, bool bottomUp,
                               int32_t duration, CodecQ quality) {
  if (!w || !rgba || rowBytes < (size_t)w->width * 4) return paramErr;
  const uint8_t* top = rgba;
  size_t stride = rowBytes;
  if (bottomUp) {
    // A top-first view of the frame for the encoder.
    const size_t row = (size_t)w->width * 4;
    try {
      w->scratch.resize(row * (size_t)w->height);
    } catch (const std::bad_alloc&) {
      return memFullErr;
    }
    for (int y = 0; y < w->height; ++y)
      std::memcpy(&w->scratch[(size_t)y * row], rgba + (size_t)(w->height - 1 - y) * rowBytes, row);
    top = w->scratch.data();
    stride = row;
  }
  std::vector<uint8_t> jpeg;
  OSStatus err = OVEncodeJPEG(top, w->width, w->height, stride, OVJPEGQualityFromCodecQ(quality), &jpeg);
  if (err != noErr) return err;
  return OVMovieWriterAddJPEG(w, jpeg.data(), jpeg.size(), duration);
}

uint32_t OVMovieWriterFrameCount(const OVMovieWriter* w) { return w ? (uint32_t)w->sizes.size() : 0; }

OSStatus OVMovieWriterClose(OVMovieWriter* w) {
  if (!w) return paramErr;
  const std::vector<uint8_t> moov = MovieAtom(w);
  const uint32_t mdatSize = (uint32_t)w->offset;
  const uint8_t size[4] = {(uint8_t)(mdatSize >> 24), (uint8_t)(mdatSize >> 16), (uint8_t)(mdatSize >> 8),
                           (uint8_t)mdatSize};
  bool ok = WriteAll(w->fd, moov.data(), moov.size()) && OVQTPWrite(w->fd, size, 4, kMdatOffset) == 4 &&
            fchmod(w->fd, OVQTNewFileMode()) == 0 && OVQTFsync(w->fd) == 0;
  ok = close(w->fd) == 0 && ok;
  w->fd = -1;
  if (ok && OVQTRename(w->tempPath.c_str(), w->path.c_str()) == 0) {
    Free(w, false);
    return noErr;
  }
  Free(w, true);
  return ioErr;
}

void OVMovieWriterAbort(OVMovieWriter* w) { Free(w, true); }
