// Scrap Manager stand-in: the application's clipboard, one scrap of typed
// flavours, and the hand-off of an image to the desktop clipboard.
//
//   [x] ClearCurrentScrap, GetCurrentScrap, PutScrapFlavor, GetScrapFlavorSize,
//       GetScrapFlavorData, GetScrapFlavorCount, GetScrapFlavorInfoList
//   [x] OVScrapExportToDesktop: bytes of one MIME type given to xclip through
//       a pipe (never a shell) when a display and xclip are present
//   [ ] promised flavours (kScrapFlavorMaskNone data only), other scraps
//       (drag scraps live in the Drag Manager model)
//
// Differences from the Mac behaviour:
//   - The scrap lives in this process; other programs see only what
//     OVScrapExportToDesktop hands to the desktop.
//   - A ScrapRef taken before the last ClearCurrentScrap is stale: putting
//     into it gives scrapRefNotCurrentErr (-4985), reading gives the same.
//   - Flavour data are copied in and out; the scrap owns its copies.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/system/MacTypes.h"

typedef struct OpaqueScrapRef* ScrapRef;
typedef FourCharCode ScrapFlavorType;
typedef UInt32 ScrapFlavorFlags;

enum : ScrapFlavorType {
  kScrapFlavorTypePicture = OVFourCC('P', 'I', 'C', 'T'),
  kScrapFlavorTypeText = OVFourCC('T', 'E', 'X', 'T'),
  kScrapFlavorTypeUnicode = OVFourCC('u', 't', 'x', 't')
};
enum : ScrapFlavorFlags { kScrapFlavorMaskNone = 0, kScrapFlavorMaskSenderOnly = 1, kScrapFlavorMaskTranslated = 2 };

enum : OSStatus {
  noScrapErr = -100,                   // the scrap holds nothing
  noTypeErr = -102,                    // no flavour of that type
  scrapRefNotCurrentErr = -4985,       // the ref was taken before the last clear
  duplicateScrapFlavorErr = -4989,     // the flavour was already put since the clear
  scrapFlavorSizeMismatchErr = -4991,  // a size that does not match the data
  illegalScrapFlavorTypeErr = -4993    // type 0
};

struct ScrapFlavorInfo {
  ScrapFlavorType flavorType;
  ScrapFlavorFlags flavorFlags;
};

// Empties the scrap; refs taken before become stale.
OSStatus ClearCurrentScrap();
OSStatus GetCurrentScrap(ScrapRef* scrap);
// Copies `size` bytes (data may be null only when size is 0).
OSStatus PutScrapFlavor(ScrapRef scrap, ScrapFlavorType type, ScrapFlavorFlags flags, Size size, const void* data);
OSStatus GetScrapFlavorSize(ScrapRef scrap, ScrapFlavorType type, Size* size);
// Copies up to *size bytes into data; *size becomes the bytes copied.
OSStatus GetScrapFlavorData(ScrapRef scrap, ScrapFlavorType type, Size* size, void* data);
OSStatus GetScrapFlavorCount(ScrapRef scrap, UInt32* count);
// Fills up to *count records in the order the flavours were put.
OSStatus GetScrapFlavorInfoList(ScrapRef scrap, UInt32* count, ScrapFlavorInfo info[]);

// Hands `bytes` of MIME type `mime` ("image/png") to the desktop clipboard
// through `xclip -selection clipboard -t <mime> -i`, fed through a pipe.
// noErr when xclip took them; fnfErr without a display (DISPLAY unset) or
// without xclip on PATH; ioErr when xclip failed. The application treats a
// failure as "the desktop does not see this copy": its own scrap is set.
OSStatus OVScrapExportToDesktop(const char* mime, const std::vector<uint8_t>& bytes);
