// PNG files into canvases (libpng's simplified reading interface).
#include "platform/quicktime/GraphicsImport.h"

#include <png.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr OSStatus kCodecErr = -8960;

// Sets *world only after the whole image has decoded, so each failure return leaves the caller's
// null in place.
OSStatus ReadPNG(FILE* file, GWorldPtr* world) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_stdio(&image, file)) {
    png_image_free(&image);
    return kCodecErr;
  }
  // Must come before the int16_t casts below: a side of 16384 fits, but 40000 would wrap to a
  // negative bound.
  if (image.width == 0 || image.height == 0 || image.width > unsigned(kOVImportMaxSide) ||
      image.height > unsigned(kOVImportMaxSide)) {
    png_image_free(&image);
    return paramErr;
  }
  // Set between the two read calls, this makes libpng convert grey, palette and 16-bit input to
  // 8-bit RGBA.
  image.format = PNG_FORMAT_RGBA;
  Rect bounds = {0, 0, int16_t(image.height), int16_t(image.width)};
  GWorldPtr made = nullptr;
  if (NewGWorld(&made, 32, &bounds, nullptr, nullptr, 0) != noErr || !made) {
    png_image_free(&image);
    return memFullErr;
  }
  PixMapHandle pixels = GetGWorldPixMap(made);
  // libpng counts stride in components, one byte each in this format, so row bytes serve
  // unchanged; a positive stride puts the top row first.
  const png_int_32 stride = png_int_32(GetPixRowBytes(pixels));
  if (!png_image_finish_read(&image, nullptr, GetPixBaseAddr(pixels), stride, nullptr)) {
    png_image_free(&image);
    DisposeGWorld(made);
    return kCodecErr;
  }
  *world = made;
  return noErr;
}

}  // namespace

OSStatus OVNewGWorldFromPNGFile(const char* path, GWorldPtr* world) {
  if (!world) return paramErr;
  *world = nullptr;
  if (!path) return paramErr;
  FILE* file = std::fopen(path, "rb");
  if (!file) return fnfErr;
  OSStatus status = ReadPNG(file, world);
  std::fclose(file);
  return status;
}
