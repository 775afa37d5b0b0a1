// PDF pages of images; the layout is described in PDFWriter.h.
#include "platform/carbon/printing/PDFWriter.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>

namespace {

std::string Num(double v) {
  char b[32];
  snprintf(b, sizeof b, "%.4f", v);
  // Trim trailing zeros: PDF readers accept either, the file stays short.
  std::string s = b;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// Deflates the RGB bytes of the image row by row, never holding an RGB copy.
OSStatus DeflateRGB(const uint8_t* rgba, int width, int height, size_t rowBytes, std::string* out) {
  z_stream z;
  // Zeroed allocator fields make zlib use its own default memory functions.
  memset(&z, 0, sizeof z);
  if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) return memFullErr;
  std::vector<uint8_t> row(size_t(width) * 3);
  uint8_t chunk[65536];
  OSStatus status = noErr;
  // One round more than there are rows: the last has no input and finishes the stream, which also
  // writes out what zlib still holds back.
  for (int y = 0; y <= height && status == noErr; ++y) {
    int flush = y == height ? Z_FINISH : Z_NO_FLUSH;
    if (y < height) {
      const uint8_t* src = rgba + size_t(y) * rowBytes;
      for (int x = 0; x < width; ++x) memcpy(&row[size_t(x) * 3], src + size_t(x) * 4, 3);
      z.next_in = row.data();
      z.avail_in = uInt(row.size());
    } else {
      z.next_in = nullptr;
      z.avail_in = 0;
    }
    int rc;
    // Repeats while the output chunk comes back full, since more may be waiting. Leaving with room
    // to spare means the row was consumed, so its buffer can be refilled. Z_BUF_ERROR is not a
    // failure here: it only says that no progress was possible.
    do {
      z.next_out = chunk;
      z.avail_out = sizeof chunk;
      rc = deflate(&z, flush);
      if (rc == Z_STREAM_ERROR) {
        status = memFullErr;
        break;
      }
      out->append(reinterpret_cast<char*>(chunk), sizeof chunk - z.avail_out);
    } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
  }
  deflateEnd(&z);
  return status;
}

}  // namespace

// The document is changed in the last two steps only, so a refused argument or failed compression
// leaves it as it was.
OSStatus OVPDFAddImagePage(OVPDFDocument* doc, double pageWidth, double pageHeight, const uint8_t* rgba,
                           int width, int height, size_t rowBytes, double x, double y, double w, double h) {
  if (!doc || !rgba || width <= 0 || height <= 0 || rowBytes < size_t(width) * 4 || pageWidth <= 0 ||
      pageHeight <= 0 || w <= 0 || h <= 0)
    return paramErr;
  std::string image;
  OSStatus status = DeflateRGB(rgba, width, height, rowBytes, &image);
  if (status != noErr) return status;
  // Numbers follow from the pages already added: the first page gets objects 3, 4 and 5, the
  // second 6, 7 and 8.
  int first = 3 + 3 * doc->pageCount;
  std::string content = "q " + Num(w) + " 0 0 " + Num(h) + " " + Num(x) + " " + Num(y) + " cm /Im0 Do Q\n";
  std::array<std::string, 3> objects;
  objects[0] = std::to_string(first) + " 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + Num(pageWidth) +
             " " + Num(pageHeight) + "] /Resources << /XObject << /Im0 " + std::to_string(first + 2) +
             " 0 R >> >> /Contents " + std::to_string(first + 1) + " 0 R >>\nendobj\n";
  objects[1] = std::to_string(first + 1) + " 0 obj\n<< /Length " + std::to_string(content.size()) +
             " >>\nstream\n" + content + "endstream\nendobj\n";
  objects[2] = std::to_string(first + 2) + " 0 obj\n<< /Type /XObject /Subtype /Image /Width " +
             std::to_string(width) + " /Height " + std::to_string(height) +
             " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /Length " +
             std::to_string(image.size()) + " >>\nstream\n";
  objects[2] += image;
  // This newline before endstream is not part of the image's /Length, whereas the content stream's
  // own final newline is counted in its length.
  objects[2] += "\nendstream\nendobj\n";
  doc->pages.push_back(std::move(objects));
  // Must stay equal to pages.size(), because OVPDFBytes uses it to index the pages.
  ++doc->pageCount;
  return noErr;
}

OSStatus OVPDFBytes(const OVPDFDocument& doc, std::vector<uint8_t>* out) {
  if (!out || doc.pageCount <= 0) return paramErr;
  // The second line is a comment with bytes above 127, the customary sign to transfer tools that
  // the file is binary.
  std::string file = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  // Indexed by object number, with 0 for the free entry: two pages need 9 places for objects 1 to
  // 8. Each offset is taken just before its object is appended, so nothing may be inserted ahead
  // of it later.
  std::vector<size_t> offsets(size_t(3 + 3 * doc.pageCount), 0);
  offsets[1] = file.size();
  file += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
  offsets[2] = file.size();
  file += "2 0 obj\n<< /Type /Pages /Kids [";
  for (int i = 0; i < doc.pageCount; ++i) file += (i ? " " : "") + std::to_string(3 + 3 * i) + " 0 R";
  file += "] /Count " + std::to_string(doc.pageCount) + " >>\nendobj\n";
  for (int i = 0; i < doc.pageCount; ++i) {
    for (size_t k = 0; k < 3; ++k) {
      offsets[size_t(3 + 3 * i) + k] = file.size();
      file += doc.pages[size_t(i)][k];
    }
  }
  size_t xref = file.size();
  file += "xref\n0 " + std::to_string(offsets.size()) + "\n0000000000 65535 f \n";
  for (size_t i = 1; i < offsets.size(); ++i) {
    char line[24];
    // The format fixes an entry at 20 bytes, which is why the space before the newline must stay:
    // 10 digits, space, 5 digits, space, letter, space, newline.
    snprintf(line, sizeof line, "%010zu 00000 n \n", offsets[i]);
    file += line;
  }
  file += "trailer\n<< /Size " + std::to_string(offsets.size()) + " /Root 1 0 R >>\nstartxref\n" +
          std::to_string(xref) + "\n%%EOF\n";
  out->assign(file.begin(), file.end());
  return noErr;
}
