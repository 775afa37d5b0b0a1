// A small PDF writer for printed pages: each page is one RGB image,
// Flate-compressed (zlib), placed on a page of a given size in points.
//
// File layout (PDF 1.4, one cross-reference table, no object streams):
//   1 0 obj  catalog  -> 2 0 R
//   2 0 obj  page tree: /Kids of every page, /Count
//   for page i (from 0): 3+3i page, 4+3i content stream, 5+3i image
//   the content stream is "q w 0 0 h x y cm /Im0 Do Q": the image scaled to
//   the rectangle (x, y, w, h) in points, origin at the page's bottom left.
// Image streams hold the rows top first, 3 bytes per pixel (the alpha of
// the RGBA input is dropped, as a printer has no transparency).
#pragma once

#include <cstddef>
#include <cstdint>
#include <array>
#include <string>
#include <vector>

#include "platform/system/MacTypes.h"

struct OVPDFDocument {
  std::vector<std::array<std::string, 3>> pages;  // each page's page, content and image objects
  int32_t pageCount = 0;
};

// Adds a page of `pageWidth` x `pageHeight` points showing the RGBA image
// (rows top first, rowBytes >= width * 4) in the rectangle whose lower left
// corner is (x, y) with size w x h points. paramErr for empty sizes,
// memFullErr when compression fails for lack of memory.
OSStatus OVPDFAddImagePage(OVPDFDocument* doc, double pageWidth, double pageHeight, const uint8_t* rgba,
                           int width, int height, size_t rowBytes, double x, double y, double w, double h);

// The complete file.
OSStatus OVPDFBytes(const OVPDFDocument& doc, std::vector<uint8_t>* out);
