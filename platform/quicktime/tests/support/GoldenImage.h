// Test helpers: reading PNG files and comparing rendered RGBA buffers with
// committed golden images (tests/data/*.png of the test's folder).
//
// With OV_UPDATE_GOLDEN=1 in the environment the comparison writes the
// image as the new golden instead; check a new golden by eye before
// committing it. A failed comparison leaves the rendered image in
// /tmp/ov-golden-actual-<name> for inspection.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

struct OVTestImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // rows top first, width * 4 bytes a row
};

// Reads an 8-bit RGB or RGBA PNG (other forms are converted by libpng).
bool OVReadPNGFile(const std::string& path, OVTestImage* image);

// The pixels of a rectangle of the image (inside it), rows top first.
std::vector<uint8_t> OVCropTestImage(const OVTestImage& image, int left, int top, int width, int height);

// Compares with tests/data/<name>: sizes must agree; a pixel differs when a
// colour channel differs by more than `tolerance`; at most `maxBadFraction`
// of the pixels may differ.
::testing::AssertionResult OVMatchesGolden(const std::string& name, const uint8_t* rgba, int width, int height,
                                           size_t rowBytes, int tolerance = 12, double maxBadFraction = 0.005);
