// Reads back the pages of the PDF files our writer makes (one image per
// page), for tests: page count, media box, image size and pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PDFPageImage {
  double mediaWidth = 0, mediaHeight = 0;  // points
  double x = 0, y = 0, w = 0, h = 0;       // the image's rectangle, points
  int width = 0, height = 0;               // pixels
  std::vector<uint8_t> rgb;                // rows top first, 3 bytes a pixel
};

// False (with the reason) when the file is not one of ours or is damaged:
// every object offset of the cross-reference table is checked too.
bool ReadPDFPages(const std::vector<uint8_t>& file, std::vector<PDFPageImage>* pages, std::string* why);
std::vector<uint8_t> ReadFileBytes(const std::string& path);
