// QuickTime graphics-exporter stand-in: RGBA buffers and canvases written
// as PNG (libpng), JPEG (libjpeg) and PICT files.
//
//   [x] OpenADefaultComponent('grex', 'PNGf' | 'JPEG' | 'PICT'), CloseComponent
//   [x] GraphicsExportSetInputGWorld, GraphicsExportSetOutputFile,
//       GraphicsExportSetCompressionQuality, GraphicsExportSetResolution,
//       GraphicsExportDoExport
//   [x] OVWritePNG, OVWriteJPEG, OVEncodeJPEG, OVWritePICT on plain buffers
//   [x] file operations through one table (QTFileMethods.h) that tests can
//       replace to make a write fail
//   [ ] other exporters, input from pictures or files, alpha channels
//
// Differences from the Mac behaviour:
//   - The output file is given as a path or as an FSRef (the path it names,
//     platform/files); the Mac's FSSpec form is not provided.
//   - Images are written as 8-bit RGB; the alpha bytes of the buffer are
//     ignored, as the Mac exporters ignore the pad byte of a 32-bit GWorld.
//   - A PICT file is a version 2 picture with an extended header (the
//     resolution set on the exporter, 72 dpi by default), a clip region and
//     one DirectBitsRect opcode holding the image as PackBits-compressed
//     32-bit direct pixels (pack type 4, three components).
//   - Every file is written to a temporary file in the target's folder,
//     flushed and renamed over the target, so a failure leaves an existing
//     file untouched.
//
// Buffers follow the pixel contract of platform/carbon/qd/QDCanvas.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/carbon/qd/QDCanvas.h"
#include "platform/files/Files.h"

typedef int32_t Fixed;  // 16.16 fixed point
typedef int32_t CodecQ;
typedef struct OVGraphicsExporter* ComponentInstance;
typedef ComponentInstance GraphicsExportComponent;

enum : OSType {
  GraphicsExporterComponentType = OVFourCC('g', 'r', 'e', 'x'),
  kQTFileTypePNG = OVFourCC('P', 'N', 'G', 'f'),
  kQTFileTypeJPEG = OVFourCC('J', 'P', 'E', 'G'),
  kQTFileTypePicture = OVFourCC('P', 'I', 'C', 'T')
};

enum : CodecQ {
  codecMinQuality = 0x000,
  codecLowQuality = 0x100,
  codecNormalQuality = 0x200,
  codecHighQuality = 0x300,
  codecMaxQuality = 0x3FF,
  codecLosslessQuality = 0x400
};

enum : int32_t {
  codecErr = -8960,                 // the encoder failed
  invalidComponentID = -3000,       // no exporter of that kind
  noComponentErr = -2002            // exporter has no input or output yet
};

constexpr Fixed OVFixed(int whole) { return (Fixed)(whole * 65536); }

// libjpeg quality (1 to 100) for a QuickTime quality (0 to 0x400):
// proportional, so low 25, normal 50, high 75, max and lossless 100.
int OVJPEGQualityFromCodecQ(CodecQ quality);

// Encoders on plain RGBA buffers (rows top first).
OSStatus OVEncodePNG(const uint8_t* rgba, int width, int height, size_t rowBytes, std::vector<uint8_t>* out);
OSStatus OVEncodeJPEG(const uint8_t* rgba, int width, int height, size_t rowBytes, int quality,
                      std::vector<uint8_t>* out);
OSStatus OVEncodePICT(const uint8_t* rgba, int width, int height, size_t rowBytes, Fixed hRes, Fixed vRes,
                      std::vector<uint8_t>* out);

// The same, written to a file (atomically, see above).
OSStatus OVWritePNG(const char* path, const uint8_t* rgba, int width, int height, size_t rowBytes);
OSStatus OVWriteJPEG(const char* path, const uint8_t* rgba, int width, int height, size_t rowBytes, int quality);
OSStatus OVWritePICT(const char* path, const uint8_t* rgba, int width, int height, size_t rowBytes, Fixed hRes,
                     Fixed vRes);

// Writes `bytes` to `path` through a temporary file in the same folder.
OSStatus OVWriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes);

// Graphics exporter components.
OSErr OpenADefaultComponent(OSType componentType, OSType componentSubType, ComponentInstance* ci);
OSErr CloseComponent(ComponentInstance ci);  // null accepted
OSErr GraphicsExportSetInputGWorld(GraphicsExportComponent ci, GWorldPtr world);
OSErr GraphicsExportSetOutputFile(GraphicsExportComponent ci, const char* path);
// The file an FSRef names; errFSBadFSRef for a reference that names none.
OSErr GraphicsExportSetOutputFile(GraphicsExportComponent ci, const FSRef* file);
OSErr GraphicsExportSetCompressionQuality(GraphicsExportComponent ci, CodecQ quality);
OSErr GraphicsExportSetResolution(GraphicsExportComponent ci, Fixed hRes, Fixed vRes);
OSErr GraphicsExportDoExport(GraphicsExportComponent ci, unsigned long* actualSizeWritten);
