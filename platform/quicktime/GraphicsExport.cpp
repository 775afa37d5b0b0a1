// Graphics exporters: PNG, JPEG and PICT; see GraphicsExport.h.
//
// PICT file written by OVEncodePICT (all numbers big-endian):
//   OFFSET SIZE MEANING
//   0      512  zero header (file only)
//   512    2    picture size, low 16 bits of the bytes from offset 512
//   514    8    picture frame: top, left, bottom, right (0, 0, h, w)
//   522    2+2  0x0011 version opcode, 0x02FF version 2
//   526    2+24 0x0C00 header opcode: -2 (extended), 0, hRes, vRes (Fixed),
//               source rectangle (8), 0 (4)
//   552    2+10 0x0001 clip region: size 10, the frame
//   564    2    0x009A DirectBitsRect:
//               base address 0x000000FF (4); pixel map: row bytes | 0x8000
//               (2), bounds (8), version 0 (2), pack type 4 (2), pack size
//               0 (4), hRes, vRes (4+4), pixel type 16 (2), pixel size 32
//               (2), component count 3 (2), component size 8 (2), plane
//               bytes 0, colour table 0, reserved 0 (4+4+4); source and
//               destination rectangles (8+8); transfer mode 0 srcCopy (2);
//               then per row: its byte count (2 bytes when row bytes > 250,
//               else 1) and the PackBits compression of the row's red,
//               green and blue planes one after the other
//   ...    0/1  a pad byte to an even offset
//   ...    2    0x00FF end of picture
#include "platform/quicktime/GraphicsExport.h"
#include "platform/quicktime/QTFileMethods.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <jpeglib.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Shared precondition of the three encoders. rowBytes may exceed width * 4, so padded rows are
// accepted and callers must step by rowBytes, not by width. The cast to size_t keeps width * 4
// from being computed in int.
bool ValidImage(const uint8_t* rgba, int width, int height, size_t rowBytes) {
  return rgba && width > 0 && height > 0 && width <= 65535 && height <= 65535 && rowBytes >= (size_t)width * 4;
}

// One row as 8-bit RGB.
void RowToRGB(const uint8_t* src, int width, uint8_t* rgb) {
  // Alpha is dropped, not blended, so a fully transparent pixel keeps its stored colour. src needs
  // width * 4 readable bytes and rgb needs room for width * 3.
  for (int x = 0; x < width; ++x, src += 4, rgb += 3) {
    rgb[0] = src[0];
    rgb[1] = src[1];
    rgb[2] = src[2];
  }
}

// --- PNG ---------------------------------------------------------------------

void PNGWrite(png_structp png, png_bytep data, png_size_t length) {
  // The io pointer is the vector that OVEncodePNG registers with png_set_write_fn. libpng delivers
  // the file in many pieces, so each call has to append.
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
void PNGFlush(png_structp) {}

// --- JPEG --------------------------------------------------------------------

struct JPEGError {
  // Must stay the first member: libjpeg only knows the jpeg_error_mgr, and JPEGErrorExit casts
  // that pointer back to JPEGError to reach jump.
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

// libjpeg requires error_exit not to return, and its default handler ends the process. Jumping
// back to the setjmp in OVEncodeJPEG turns a library error into codecErr instead.
void JPEGErrorExit(j_common_ptr cinfo) {
  longjmp(reinterpret_cast<JPEGError*>(cinfo->err)->jump, 1);
}

// --- PICT --------------------------------------------------------------------

void Put2(std::vector<uint8_t>* out, uint32_t v) {
  // Only the low 16 bits are kept, high byte first: 0x02FF is stored as 02 FF. Put4 and PutRect
  // build on this, so they share the byte order.
  out->push_back((uint8_t)(v >> 8));
  out->push_back((uint8_t)v);
}
void Put4(std::vector<uint8_t>* out, uint32_t v) {
  Put2(out, v >> 16);
  Put2(out, v & 0xFFFF);
}
void PutRect(std::vector<uint8_t>* out, int top, int left, int bottom, int right) {
  Put2(out, (uint32_t)top);
  Put2(out, (uint32_t)left);
  Put2(out, (uint32_t)bottom);
  Put2(out, (uint32_t)right);
}

// PackBits: runs of 2 to 128 equal bytes become (1 - n, byte), other bytes
// go in literal groups of up to 128 preceded by n - 1.
void PackBits(const uint8_t* in, size_t n, std::vector<uint8_t>* out) {
  // Example: 5 5 5 7 8 gives FE 05 (a run of 3, 1 - 3 = -2) and then 01 07 08 (2 literals). The
  // limit of 128 makes the longest run's count byte -127, or 0x81, so 0x80, which PackBits
  // reserves as a no-op, is not produced.
  size_t i = 0;
  while (i < n) {
    size_t run = 1;
    while (i + run < n && run < 128 && in[i + run] == in[i]) ++run;
    if (run >= 2) {
      out->push_back((uint8_t)(1 - (int)run));
      out->push_back(in[i]);
      i += run;
      continue;
    }
    size_t start = i, len = 0;
    while (i < n && len < 128) {
      // Stops before the next pair of equal bytes so that the outer loop can code it as a run.
      // This cannot trigger on the first pass, because the run test above has just found that
      // in[i] differs from its successor or is the last byte. So len is at least 1 and len - 1
      // doesn't wrap.
      if (i + 1 < n && in[i + 1] == in[i]) break;
      ++i;
      ++len;
    }
    out->push_back((uint8_t)(len - 1));
    out->insert(out->end(), in + start, in + start + len);
  }
}

}  // namespace

// Scales 0..0x400 to percent, with 0x200 added for rounding: 0x200 gives (51200 + 512) / 1024 =
// 50. The lowest quality would come out as 0, which OVEncodeJPEG rejects, so the result is raised
// to 1.
int OVJPEGQualityFromCodecQ(CodecQ quality) {
  if (quality < 0) quality = 0;
  int q = (int)((quality * 100 + 0x200) / 0x400);
  if (quality >= codecMaxQuality) q = 100;
  return q < 1 ? 1 : q > 100 ? 100 : q;
}

OSStatus OVEncodePNG(const uint8_t* rgba, int width, int height, size_t rowBytes, std::vector<uint8_t>* out) {
  if (!ValidImage(rgba, width, height, rowBytes) || !out) return paramErr;
  out->clear();
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return memFullErr;
  png_infop info = png_create_info_struct(png);
  // Created before setjmp because longjmp runs no destructors; a vector constructed after that
  // point would be skipped on an error.
  std::vector<uint8_t> row((size_t)width * 3);
  // With no error callbacks given, libpng reports a failure by jumping back here, so this branch
  // handles errors from the png_ calls below as well as a null info. Rows already appended to out
  // are discarded, leaving it empty.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    out->clear();
    return codecErr;
  }
  png_set_write_fn(png, out, PNGWrite, PNGFlush);
  png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    RowToRGB(rgba + (size_t)y * rowBytes, width, row.data());
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return noErr;
}

OSStatus OVEncodeJPEG(const uint8_t* rgba, int width, int height, size_t rowBytes, int quality,
                      std::vector<uint8_t>* out) {
  if (!ValidImage(rgba, width, height, rowBytes) || !out || quality < 1 || quality > 100) return paramErr;
  out->clear();
  jpeg_compress_struct cinfo;
  JPEGError err;
  // jpeg_std_error fills in the whole manager, error_exit included, so the override has to follow
  // it. Both must come before jpeg_create_compress, which can already report errors through
  // cinfo.err.
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JPEGErrorExit;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  std::vector<uint8_t> row((size_t)width * 3);
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    free(buffer);
    return codecErr;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = (JDIMENSION)width;
  cinfo.image_height = (JDIMENSION)height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // Picks its defaults from in_color_space, so that must be set first. It also installs default
  // quantization tables, so jpeg_set_quality has to come after it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // jpeg_write_scanlines advances next_scanline, which serves as both the loop counter and the
  // source row index.
  while (cinfo.next_scanline < cinfo.image_height) {
    RowToRGB(rgba + (size_t)cinfo.next_scanline * rowBytes, width, row.data());
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // buffer and size are final only once jpeg_finish_compress has flushed the output. The memory
  // comes from jpeg_mem_dest and isn't released by jpeg_destroy_compress, so it is copied and then
  // freed here.
  out->assign(buffer, buffer + size);
  free(buffer);
  return noErr;
}

OSStatus OVEncodePICT(const uint8_t* rgba, int width, int height, size_t rowBytes, Fixed hRes, Fixed vRes,
                      std::vector<uint8_t>* out) {
  if (!ValidImage(rgba, width, height, rowBytes) || !out || hRes <= 0 || vRes <= 0) return paramErr;
  // Width 8191 gives 32764 (0x7FFC) row bytes. Width 8192 would give 0x8000, colliding with the
  // flag bit that is ORed into the pixel map's row bytes below. The height limit keeps the frame
  // within QuickDraw's signed 16-bit coordinates.
  if (width > 8191 || height > 32767) return paramErr;  // row bytes must fit 14 bits
  out->assign(512, 0);
  Put2(out, 0);  // picture size, patched below
  PutRect(out, 0, 0, height, width);
  Put2(out, 0x0011);
  Put2(out, 0x02FF);
  Put2(out, 0x0C00);
  Put2(out, 0xFFFE);
  Put2(out, 0);
  Put4(out, (uint32_t)hRes);
  Put4(out, (uint32_t)vRes);
  PutRect(out, 0, 0, height, width);
  Put4(out, 0);
  Put2(out, 0x0001);  // clip region: the frame
  Put2(out, 10);
  PutRect(out, 0, 0, height, width);
  Put2(out, 0x009A);
  Put4(out, 0x000000FF);
  const uint32_t pixRowBytes = (uint32_t)width * 4;
  Put2(out, pixRowBytes | 0x8000);
  PutRect(out, 0, 0, height, width);
  Put2(out, 0);         // version
  Put2(out, 4);         // pack type: component planes, PackBits
  Put4(out, 0);         // pack size
  // The pixel map is always marked 72 dpi; the caller's hRes and vRes go only into the header
  // opcode above.
  Put4(out, (uint32_t)OVFixed(72));
  Put4(out, (uint32_t)OVFixed(72));
  Put2(out, 16);        // RGB direct
  Put2(out, 32);
  Put2(out, 3);
  Put2(out, 8);
  Put4(out, 0);
  Put4(out, 0);
  Put4(out, 0);
  PutRect(out, 0, 0, height, width);
  PutRect(out, 0, 0, height, width);
  Put2(out, 0);  // srcCopy
  std::vector<uint8_t> planes((size_t)width * 3), packed;
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = rgba + (size_t)y * rowBytes;
    for (int x = 0; x < width; ++x) {
      // Splitting the colours into planes puts equal neighbouring values side by side, which
      // PackBits needs to find runs. The three planes are packed as one stream, so a run may cross
      // from red into green.
      planes[(size_t)x] = src[x * 4];
      planes[(size_t)width + x] = src[x * 4 + 1];
      planes[(size_t)2 * width + x] = src[x * 4 + 2];
    }
    packed.clear();
    PackBits(planes.data(), planes.size(), &packed);
    // The reader derives the width of this count from row bytes, so the test must use pixRowBytes,
    // not the packed size. One byte is enough below the limit: at width 62 a row has 186 plane
    // bytes, and PackBits grows data by at most 4 bytes for 3, giving 248.
    if (pixRowBytes > 250) Put2(out, (uint32_t)packed.size());
    else out->push_back((uint8_t)packed.size());
    out->insert(out->end(), packed.begin(), packed.end());
  }
  // Packed rows can have odd lengths, while version 2 opcodes must start on an even offset. The
  // 512-byte header is even, so testing the whole size is equivalent to testing the picture alone.
  if (out->size() % 2) out->push_back(0);
  Put2(out, 0x00FF);
  const size_t picSize = out->size() - 512;
  (*out)[512] = (uint8_t)(picSize >> 8);
  (*out)[513] = (uint8_t)picSize;
  return noErr;
}

OSStatus OVWriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
  if (path.empty()) return paramErr;
  // The temporary file sits beside the target, and so on the same file system, which a rename
  // needs to replace the target in one step.
  std::string tmpl = path + ".XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) return errno == ENOENT ? (OSStatus)fnfErr : (OSStatus)ioErr;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = OVQTWrite(fd, bytes.data() + done, bytes.size() - done);
    // An interrupted write is retried from the same offset. Any other error, or a write of 0
    // bytes, ends the loop with done short of the size, which makes ok false below.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += (size_t)n;
  }
  // mkstemp creates the file readable by its owner only, hence the mode change. Syncing before the
  // rename keeps the new name from pointing at data that has not reached the disk.
  bool ok = done == bytes.size() && fchmod(fd, OVQTNewFileMode()) == 0 && OVQTFsync(fd) == 0;
  // close comes first in the expression so that the descriptor is released even when an earlier
  // step failed.
  ok = close(fd) == 0 && ok;
  if (ok && OVQTRename(name.data(), path.c_str()) == 0) return noErr;
  unlink(name.data());
  return ioErr;
}

OSStatus OVWritePNG(const char* path, const uint8_t* rgba, int width, int height, size_t rowBytes) {
  if (!path) return paramErr;
  std::vector<uint8_t> bytes;
  OSStatus err = OVEncodePNG(rgba, width, height, rowBytes, &bytes);
  // The image is encoded completely in memory first, so an encoding error leaves an existing file
  // at path untouched.
  return err != noErr ? err : OVWriteFileAtomically(path, bytes);
}

OSStatus OVWriteJPEG(const char* path, const uint8_t* rgba, int width, int height, size_t rowBytes, int quality) {
  if (!path) return paramErr;
  std::vector<uint8_t> bytes;
  OSStatus err = OVEncodeJPEG(rgba, width, height, rowBytes, quality, &bytes);
  return err != noErr ? err : OVWriteFileAtomically(path, bytes);
}

OSStatus OVWritePICT(const char* path, const uint8_t* rgba, int width, int height, size_t rowBytes, Fixed hRes,
                     Fixed vRes) {
  if (!path) return paramErr;
  std::vector<uint8_t> bytes;
  OSStatus err = OVEncodePICT(rgba, width, height, rowBytes, hRes, vRes, &bytes);
  return err != noErr ? err : OVWriteFileAtomically(path, bytes);
}

// ===========================================================================
// Exporter components

struct OVGraphicsExporter {
  OSType kind;         // kQTFileTypePNG, kQTFileTypeJPEG or kQTFileTypePicture
  GWorldPtr input;     // not owned
  std::string path;    // output file
  CodecQ quality;      // JPEG quality, default codecNormalQuality
  Fixed hRes, vRes;    // PICT resolution, default 72 dpi
};

OSErr OpenADefaultComponent(OSType componentType, OSType componentSubType, ComponentInstance* ci) {
  if (!ci) return paramErr;
  *ci = nullptr;
  if (componentType != GraphicsExporterComponentType ||
      (componentSubType != kQTFileTypePNG && componentSubType != kQTFileTypeJPEG &&
       componentSubType != kQTFileTypePicture))
    return invalidComponentID;
  *ci = new (std::nothrow)
      OVGraphicsExporter{componentSubType, nullptr, {}, codecNormalQuality, OVFixed(72), OVFixed(72)};
  return *ci ? noErr : memFullErr;
}

OSErr CloseComponent(ComponentInstance ci) {
  delete ci;
  return noErr;
}

OSErr GraphicsExportSetInputGWorld(GraphicsExportComponent ci, GWorldPtr world) {
  if (!ci) return paramErr;
  // Only the pointer is kept and the pixels are read in GraphicsExportDoExport, so the world must
  // stay alive until then. Drawing done after this call is still exported.
  ci->input = world;
  return noErr;
}

OSErr GraphicsExportSetOutputFile(GraphicsExportComponent ci, const char* path) {
  if (!ci) return paramErr;
  if (!path || !*path) return paramErr;
  ci->path = path;
  return noErr;
}

OSErr GraphicsExportSetOutputFile(GraphicsExportComponent ci, const FSRef* file) {
  if (!ci || !file) return paramErr;
  const std::string path = OVFSRefPath(file);
  if (path.empty()) return errFSBadFSRef;
  return GraphicsExportSetOutputFile(ci, path.c_str());
}

OSErr GraphicsExportSetCompressionQuality(GraphicsExportComponent ci, CodecQ quality) {
  if (!ci) return paramErr;
  // Checked here for every kind of exporter, although only the JPEG export uses the value.
  if (quality < codecMinQuality || quality > codecLosslessQuality) return paramErr;
  ci->quality = quality;
  return noErr;
}

OSErr GraphicsExportSetResolution(GraphicsExportComponent ci, Fixed hRes, Fixed vRes) {
  if (!ci) return paramErr;
  // The same limit as in OVEncodePICT, so a bad resolution is reported when it is set, and the
  // previous one stays in force.
  if (hRes <= 0 || vRes <= 0) return paramErr;
  ci->hRes = hRes;
  ci->vRes = vRes;
  return noErr;
}

OSErr GraphicsExportDoExport(GraphicsExportComponent ci, unsigned long* actualSizeWritten) {
  // Cleared before any check, so the caller reads 0 after every failure.
  if (actualSizeWritten) *actualSizeWritten = 0;
  if (!ci) return paramErr;
  if (!ci->input || ci->path.empty()) return noComponentErr;
  const PixMap& pm = ci->input->pixMap;
  // Empty or inverted bounds give a size of 0 or less, which the encoders reject with paramErr.
  const int w = pm.bounds.right - pm.bounds.left, h = pm.bounds.bottom - pm.bounds.top;
  std::vector<uint8_t> bytes;
  OSStatus err;
  switch (ci->kind) {
    case kQTFileTypePNG: err = OVEncodePNG(pm.baseAddr, w, h, (size_t)pm.rowBytes, &bytes); break;
    case kQTFileTypeJPEG:
      err = OVEncodeJPEG(pm.baseAddr, w, h, (size_t)pm.rowBytes, OVJPEGQualityFromCodecQ(ci->quality), &bytes);
      break;
    // Handles PICT: OpenADefaultComponent admits only three kinds, so nothing else arrives here.
    default: err = OVEncodePICT(pm.baseAddr, w, h, (size_t)pm.rowBytes, ci->hRes, ci->vRes, &bytes); break;
  }
  if (err == noErr) err = OVWriteFileAtomically(ci->path, bytes);
  if (err == noErr && actualSizeWritten) *actualSizeWritten = bytes.size();
  return (OSErr)err;
}
