// QuickTime graphics-importer stand-in: a PNG file read into a new canvas,
// for the images the application shows (the About window's picture).
//
//   [x] OVNewGWorldFromPNGFile: 8- and 16-bit, grey, palette and RGB(A)
//       PNGs expanded to the RGBA pixel contract of QDCanvas.h
//   [ ] other formats, import components, drawing into a given port
//
// Differences from the Mac behaviour:
//   - One call in place of the importer component; images wider or taller
//     than kOVImportMaxSide pixels are refused (paramErr) before any pixel
//     memory is taken.
#pragma once

#include "platform/carbon/qd/QDCanvas.h"

constexpr int kOVImportMaxSide = 16384;

// Reads the PNG at path into a new canvas of its size (the caller disposes
// it with DisposeGWorld). fnfErr when the file cannot be opened, -8960
// (codecErr) when it is no readable PNG, paramErr for a refused size,
// memFullErr when the canvas cannot be made. *world is null on failure.
OSStatus OVNewGWorldFromPNGFile(const char* path, GWorldPtr* world);
