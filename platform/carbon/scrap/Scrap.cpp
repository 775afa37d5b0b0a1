// The application's scrap and the desktop hand-off.
#include "platform/carbon/scrap/Scrap.h"

#include <algorithm>
#include <cstring>

#include "platform/carbon/qd/QDTypes.h"

namespace {

// Keeps one process-wide scrap as a list of typed byte blocks, and separately forwards desktop
// clipboard calls to an installed table of functions. A writer clears the scrap, takes a ref with
// GetCurrentScrap and puts flavours with it; calls that take a ref check it against the current
// generation before anything else. The two halves share no data, so putting a flavour does not
// export it.
struct Flavor {
  ScrapFlavorType type;
  ScrapFlavorFlags flags;
  std::vector<uint8_t> data;
};

// The one scrap. `generation` grows with every clear; a ScrapRef carries the
// generation it was taken at, so a stale ref is recognised.
struct ScrapState {
  // Starts at 1 because the number becomes the ref itself, and Current rejects a null ref.
  uintptr_t generation = 1;
  std::vector<Flavor> flavors;  // in the order they were put
} gScrap;

// The pointer merely carries the number and must never be dereferenced.
ScrapRef RefFor(uintptr_t generation) { return reinterpret_cast<ScrapRef>(generation); }

bool Current(ScrapRef scrap) { return scrap && reinterpret_cast<uintptr_t>(scrap) == gScrap.generation; }

// The result points into the vector, so it is valid only until the next put or clear.
const Flavor* Find(ScrapFlavorType type) {
  for (const Flavor& f : gScrap.flavors)
    if (f.type == type) return &f;
  return nullptr;
}

OVDesktopClipboardBackEnd gDesktop = {};  // all null: no desktop clipboard

}  // namespace

OSStatus ClearCurrentScrap() {
  gScrap.flavors.clear();
  // A ref taken at generation 1 no longer matches once this makes it 2.
  ++gScrap.generation;
  return noErr;
}

OSStatus GetCurrentScrap(ScrapRef* scrap) {
  if (!scrap) return paramErr;
  *scrap = RefFor(gScrap.generation);
  return noErr;
}

OSStatus PutScrapFlavor(ScrapRef scrap, ScrapFlavorType type, ScrapFlavorFlags flags, Size size, const void* data) {
  if (!Current(scrap)) return scrapRefNotCurrentErr;
  if (type == 0) return illegalScrapFlavorTypeErr;
  if (size < 0 || (size > 0 && !data)) return scrapFlavorSizeMismatchErr;
  // A second put of a type does not replace the first; the scrap must be cleared before.
  if (Find(type)) return duplicateScrapFlavorErr;
  Flavor f{type, flags, {}};
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (size > 0) f.data.assign(bytes, bytes + size);
  gScrap.flavors.push_back(std::move(f));
  return noErr;
}

OSStatus GetScrapFlavorSize(ScrapRef scrap, ScrapFlavorType type, Size* size) {
  if (!Current(scrap)) return scrapRefNotCurrentErr;
  if (!size) return paramErr;
  const Flavor* f = Find(type);
  // Tells an empty scrap apart from one that merely lacks this type.
  if (!f) return gScrap.flavors.empty() ? noScrapErr : noTypeErr;
  *size = Size(f->data.size());
  return noErr;
}

OSStatus GetScrapFlavorData(ScrapRef scrap, ScrapFlavorType type, Size* size, void* data) {
  if (!Current(scrap)) return scrapRefNotCurrentErr;
  if (!size || *size < 0 || (*size > 0 && !data)) return paramErr;
  const Flavor* f = Find(type);
  if (!f) return gScrap.flavors.empty() ? noScrapErr : noTypeErr;
  // A short buffer is no error: with *size 4, a 10-byte flavour yields its first 4 bytes.
  size_t n = std::min(size_t(*size), f->data.size());
  // data may be null when *size is 0, so memcpy is skipped.
  if (n) memcpy(data, f->data.data(), n);
  *size = Size(n);
  return noErr;
}

OSStatus GetScrapFlavorCount(ScrapRef scrap, UInt32* count) {
  if (!Current(scrap)) return scrapRefNotCurrentErr;
  if (!count) return paramErr;
  *count = UInt32(gScrap.flavors.size());
  return noErr;
}

OSStatus GetScrapFlavorInfoList(ScrapRef scrap, UInt32* count, ScrapFlavorInfo info[]) {
  if (!Current(scrap)) return scrapRefNotCurrentErr;
  if (!count || (*count > 0 && !info)) return paramErr;
  UInt32 n = std::min<UInt32>(*count, UInt32(gScrap.flavors.size()));
  for (UInt32 i = 0; i < n; ++i) info[i] = {gScrap.flavors[i].type, gScrap.flavors[i].flags};
  *count = n;
  return noErr;
}

// The table is copied, so the caller's struct need not outlive the call.
void OVSetDesktopClipboard(const OVDesktopClipboardBackEnd* backEnd) { gDesktop = backEnd ? *backEnd : OVDesktopClipboardBackEnd{}; }

OSStatus OVScrapExportToDesktop(const std::vector<OVDesktopFlavor>& flavors) {
  if (!gDesktop.offer) return fnfErr;
  return gDesktop.offer(flavors);
}

bool OVDesktopClipboardForeignTypes(std::vector<std::string>* types) {
  if (!types) return false;
  types->clear();
  return gDesktop.foreignTypes && gDesktop.foreignTypes(types);
}

OSStatus OVDesktopClipboardRead(const char* type, std::vector<uint8_t>* bytes) {
  if (!type || !bytes) return paramErr;
  // Emptied before the back end is checked, so no old bytes remain on fnfErr.
  bytes->clear();
  if (!gDesktop.read) return fnfErr;
  return gDesktop.read(type, bytes);
}
