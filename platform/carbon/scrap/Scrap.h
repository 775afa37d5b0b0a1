// Scrap Manager stand-in: the application's clipboard, one scrap of typed
// flavours, and the door to the desktop clipboard that other programs see.
//
//   [x] ClearCurrentScrap, GetCurrentScrap, PutScrapFlavor, GetScrapFlavorSize,
//       GetScrapFlavorData, GetScrapFlavorCount, GetScrapFlavorInfoList
//   [x] the desktop clipboard through a back end that the screen presenter
//       installs (OVSetDesktopClipboard): a copy offered in several MIME
//       types at once, and the types and bytes another program offers
//   [ ] promised flavours (kScrapFlavorMaskNone data only), other scraps
//       (drag scraps live in the Drag Manager model)
//
// Differences from the Mac behaviour:
//   - The scrap lives in this process; other programs see only what
//     OVScrapExportToDesktop offers the desktop, and a copy made in another
//     program reaches this one only through OVDesktopClipboardRead: the
//     scrap is not refilled from the desktop.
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

// ---------------------------------------------------------------- desktop

// One type of a copy offered to other programs: a MIME type ("image/png",
// "text/plain", "chemical/x-mdl-molfile", ...) and its bytes.
struct OVDesktopFlavor {
  std::string mime;
  std::vector<uint8_t> data;
};

// The desktop clipboard, as a back end gives it (the screen presenter while
// a display is shown; none headless). Each entry runs on the main thread.
struct OVDesktopClipboardBackEnd {
  // Makes the flavours the desktop clipboard's content, this program its
  // owner until another copy anywhere. noErr, or ioErr when the desktop did
  // not give this program the clipboard.
  OSStatus (*offer)(const std::vector<OVDesktopFlavor>& flavors);
  // The MIME types (and other target names) that another program offers
  // on the desktop clipboard: true with them when another program owns it;
  // false when this program or nobody does, or it did not answer in time.
  bool (*foreignTypes)(std::vector<std::string>* types);
  // The bytes of one type another program offers: noErr; noTypeErr when it
  // refused that type or no other program owns the clipboard; ioErr when it
  // did not answer in time.
  OSStatus (*read)(const char* type, std::vector<uint8_t>* bytes);
};

// Installs the back end (copied; null removes it).
void OVSetDesktopClipboard(const OVDesktopClipboardBackEnd* backEnd);

// Offers a copy to the desktop clipboard in every flavour at once. noErr
// when the desktop took it; fnfErr without a desktop clipboard (headless);
// else the back end's status. The application treats a failure as "the
// desktop does not see this copy": its own scrap is set.
OSStatus OVScrapExportToDesktop(const std::vector<OVDesktopFlavor>& flavors);
// True with the types another program offers on the desktop clipboard;
// false when the scrap is the clipboard's content (this program copied
// last, nobody owns the desktop clipboard, or there is no desktop).
bool OVDesktopClipboardForeignTypes(std::vector<std::string>* types);
// The bytes of one type another program offers: noErr, noTypeErr, ioErr;
// fnfErr without a desktop clipboard.
OSStatus OVDesktopClipboardRead(const char* type, std::vector<uint8_t>* bytes);
