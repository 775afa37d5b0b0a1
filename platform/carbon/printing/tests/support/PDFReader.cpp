/*
 * Recovers page geometry and raw pixels from a PDF by working backwards: the startxref number
 * leads to the cross-reference table, and the table's offsets lead to each object. ReadPDFPages
 * depends on a fixed object order, two leading objects and then a page, a content and an image
 * object for each page. It scans for literal keys instead of parsing PDF syntax, so a change in
 * the writer's spacing or order makes it fail. Failures leave through Fail, which records the
 * reason.
 */
#include "platform/carbon/printing/tests/support/PDFReader.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool Fail(std::string* why, const std::string& text) {
  if (why) *why = text;
  return false;
}

// The number after `key` in text from `from`, before `limit`.
bool NumberAfter(const std::string& text, size_t from, size_t limit, const char* key, double* value) {
  size_t k = text.find(key, from);
  // The limit keeps a key found in a later object from being taken for this one's.
  if (k == std::string::npos || k >= limit) return false;
  *value = strtod(text.c_str() + k + strlen(key), nullptr);
  return true;
}

}  // namespace

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return bytes;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  fclose(f);
  return bytes;
}

bool ReadPDFPages(const std::vector<uint8_t>& file, std::vector<PDFPageImage>* pages, std::string* why) {
  std::string text(file.begin(), file.end());
  if (text.compare(0, 8, "%PDF-1.4") != 0) return Fail(why, "no PDF header");
  size_t sx = text.rfind("startxref\n");
  if (sx == std::string::npos) return Fail(why, "no startxref");
  // The 10 skips "startxref\n" itself.
  size_t xref = size_t(strtoul(text.c_str() + sx + 10, nullptr, 10));
  if (text.compare(xref, 5, "xref\n") != 0) return Fail(why, "startxref does not point at the table");
  unsigned first = 0, count = 0;
  if (sscanf(text.c_str() + xref + 5, "%u %u", &first, &count) != 2 || count < 3) return Fail(why, "bad xref");
  // Table entries are 20 bytes each, so the loop below can step by a fixed amount.
  size_t line = text.find('\n', xref + 5) + 1 + 20;  // skip the free entry
  std::vector<size_t> offsets(count, 0);
  for (unsigned i = 1; i < count; ++i, line += 20) {
    offsets[i] = size_t(strtoul(text.c_str() + line, nullptr, 10));
    std::string head = std::to_string(i) + " 0 obj";
    if (text.compare(offsets[i], head.size(), head) != 0) return Fail(why, "object " + std::to_string(i) + " misplaced");
  }
  double pageCount = 0;
  if (!NumberAfter(text, offsets[2], text.size(), "/Count ", &pageCount)) return Fail(why, "no /Count");
  // Entry 0, two leading objects and three per page: two pages need 3 + 3 * 2 = 9 entries, and the
  // second page uses objects 6, 7 and 8.
  if (count != 3 + 3 * unsigned(pageCount)) return Fail(why, "object count does not match the pages");
  for (unsigned p = 0; p < unsigned(pageCount); ++p) {
    PDFPageImage page;
    size_t po = offsets[3 + 3 * p], co = offsets[4 + 3 * p], io = offsets[5 + 3 * p];
    NumberAfter(text, po, co, "/MediaBox [0 0 ", &page.mediaWidth);
    size_t mb = text.find("/MediaBox [0 0 ", po) + 15;
    page.mediaHeight = strtod(strchr(text.c_str() + mb, ' ') + 1, nullptr);
    size_t q = text.find("stream\nq ", co);
    // The placement matrix reads "w 0 0 h x y cm", so the two zeros must match literally.
    if (q == std::string::npos || sscanf(text.c_str() + q + 9, "%lf 0 0 %lf %lf %lf cm", &page.w, &page.h, &page.x,
                                         &page.y) != 4)
      return Fail(why, "no image placement");
    double w = 0, h = 0, length = 0;
    if (!NumberAfter(text, io, text.size(), "/Width ", &w) || !NumberAfter(text, io, text.size(), "/Height ", &h) ||
        !NumberAfter(text, io, text.size(), "/Length ", &length))
      return Fail(why, "image dictionary incomplete");
    page.width = int(w);
    page.height = int(h);
    size_t data = text.find(">>\nstream\n", io) + 10;
    if (data + size_t(length) > text.size()) return Fail(why, "image stream runs past the file");
    page.rgb.resize(size_t(page.width) * size_t(page.height) * 3);
    uLongf size = uLongf(page.rgb.size());
    // On return size holds the inflated length, so a stream that is too short fails as well.
    if (uncompress(page.rgb.data(), &size, file.data() + data, uLong(length)) != Z_OK || size != page.rgb.size())
      return Fail(why, "image stream does not inflate to width x height x 3");
    pages->push_back(std::move(page));
  }
  return true;
}
