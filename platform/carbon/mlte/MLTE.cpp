// The text object: UTF-16 text, selection, scrolling, find, copy, drawing,
// printing.
#include "platform/carbon/mlte/MLTE.h"

#include <cmath>
#include <cwctype>
#include <cstring>
#include <unordered_map>

#include "platform/carbon/printing/Printing.h"
#include "platform/carbon/qd/QDFonts.h"
#include "platform/carbon/qd/QDThemeText.h"
#include "platform/carbon/scrap/Scrap.h"
#include "platform/cf/CFString.h"

// Keeps each text object as one UTF-16 string with a selection, a top line and a font, and serves
// find, copy, drawing and printing from it. Line positions are not stored: drawing, scrolling and
// printing rescan the text for LFs, so a change through TXNSetData leaves no line table to update.
// TXNSetSelection and TXNShowSelection move the state that TXNDraw then reads. Printing ignores
// selection and scroll: TXNPrint settles the page format, breaks the text into printed lines,
// shows the dialog with the resulting page count, and passes the layout to DrawPrintedPage as the
// page callback.
struct OpaqueTXNObject {
  WindowRef window = nullptr;   // not owned
  Rect frame = {0, 0, 0, 0};    // window content coordinates
  std::u16string text;          // LF line ends as given
  TXNOffset selStart = 0, selEnd = 0;  // units, selStart <= selEnd <= size
  // An index into what LineStarts returns, so it counts LF-ended lines and not pixels.
  // TXNShowSelection is what moves it.
  SInt32 topLine = 0;           // first line shown
  std::string fontName = "Monaco";
  int16_t fontSize = 12;        // points (= pixels)
  bool active = false, focused = false, userInput = true;
  PMPageFormat pageFormat = nullptr;  // owned; made by the first page setup or print
};

namespace {

// Joins surrogate pairs within start .. end (end excluded). A surrogate without its partner inside
// the range passes through unchanged, so a range that cuts a pair still gives one value for the
// half.
std::vector<uint32_t> ToCodePoints(const std::u16string& s, size_t start, size_t end) {
  std::vector<uint32_t> cps;
  for (size_t i = start; i < end; ++i) {
    uint32_t c = s[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < end && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      // Each half carries 10 bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    cps.push_back(c);
  }
  return cps;
}

// Simple case folding of one unit, independent of the process's locale:
// ASCII, Latin-1, and the rest of the BMP through towlower.
char16_t Fold(char16_t c) {
  if (c >= u'A' && c <= u'Z') return char16_t(c + 32);
  // Latin-1 capitals sit 32 below their small letters, as C9 (É) and E9 (é) do. D7 is the
  // multiplication sign in the middle of that range and has no case.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return char16_t(c + 32);
  if (c < 0x100) return c;
  return char16_t(std::towlower(wint_t(c)));
}

// Start offsets of every line.
std::vector<size_t> LineStarts(const std::u16string& text) {
  // Offset 0 is always present, so even an empty text has one line. "ab\n" gives {0, 3}: the LF
  // belongs to the line it ends, and an empty line follows it.
  std::vector<size_t> starts{0};
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == u'\n') starts.push_back(i + 1);
  return starts;
}

SInt32 LineOf(const std::vector<size_t>& starts, size_t offset) {
  SInt32 line = 0;
  for (size_t i = 1; i < starts.size() && starts[i] <= offset; ++i) line = SInt32(i);
  return line;
}

OVFontSpec FontOf(const OpaqueTXNObject* o) {
  return OVFontSpec{OVFontIDFromName(o->fontName.c_str()), 0, o->fontSize};
}

int LineHeight(const OpaqueTXNObject* o) {
  OVFontMetrics m{};
  // Without metrics, a height guessed from the font size keeps scrolling and drawing moving down
  // the frame.
  if (OVGetFontMetrics(FontOf(o), &m) != noErr) return o->fontSize + 2;
  return m.ascent + m.descent + m.leading;
}

}  // namespace

OSStatus TXNInitTextension(const void*, ItemCount, UInt32) { return noErr; }
void TXNTerminateTextension() {}

OSStatus TXNNewObject(const void* fileSpec, WindowRef window, const Rect* frame, TXNFrameOptions, UInt32, OSType,
                      UInt32, TXNObject* object, TXNFrameID* frameID, void*) {
  // Checked before the allocation, so a refused call leaves *object untouched and nothing to free.
  // On success the caller owns the object until TXNDeleteObject.
  if (!object || fileSpec) return paramErr;
  auto* o = new OpaqueTXNObject;
  o->window = window;
  if (frame)
    o->frame = *frame;
  else if (window)
    GetWindowPortBounds(window, &o->frame);
  *object = o;
  // An object has a single frame, so the ID is a constant, and the calls that take a frame ID
  // ignore it.
  if (frameID) *frameID = 1;
  return noErr;
}

void TXNDeleteObject(TXNObject object) {
  if (!object) return;
  // The format is held by a plain pointer that the struct's destructor would not release, so it
  // has to go before the object does.
  PMRelease(object->pageFormat);
  delete object;
}

OSStatus TXNAttachObjectToWindow(TXNObject object, WindowRef window, Boolean) {
  if (!object || !window) return paramErr;
  object->window = window;
  return noErr;
}

void TXNSetFrameBounds(TXNObject object, SInt32 top, SInt32 left, SInt32 bottom, SInt32 right, TXNFrameID) {
  if (!object) return;
  // Rect stores 16-bit coordinates in the order top, left, bottom, right; the 32-bit arguments are
  // narrowed to fit.
  object->frame = {int16_t(top), int16_t(left), int16_t(bottom), int16_t(right)};
}

OSStatus TXNActivate(TXNObject object, TXNFrameID, Boolean scrollBarsActive) {
  if (!object) return paramErr;
  object->active = scrollBarsActive;
  return noErr;
}

void TXNFocus(TXNObject object, Boolean becomingFocused) {
  if (object) object->focused = becomingFocused;
}

OSStatus TXNSetTXNObjectControls(TXNObject object, Boolean, ItemCount count, const TXNControlTag tags[],
                                 const UInt32 values[]) {
  if (!object || (count && (!tags || !values))) return paramErr;
  // The tag says "no user input" while the field says "input allowed", hence the inversion. Other
  // tags are skipped without an error, and the last of repeated tags wins.
  for (ItemCount i = 0; i < count; ++i)
    if (tags[i] == kTXNNoUserIOTag) object->userInput = values[i] == 0;
  return noErr;
}

OSStatus TXNSetTypeAttributes(TXNObject object, ItemCount count, const TXNTypeAttributes attributes[], TXNOffset,
                              TXNOffset) {
  if (!object || (count && !attributes)) return paramErr;
  for (ItemCount i = 0; i < count; ++i) {
    const TXNTypeAttributes& a = attributes[i];
    // The tag decides which member of the union is valid, so it is tested before the data is read.
    // An unknown tag, a null name or a size outside 1 .. 256 ends the call with an error, while
    // attributes handled earlier in the array stay applied. The name is copied, so the caller may
    // free its string.
    if (a.tag == kTXNQDFontNameAttribute && a.data.dataPtr)
      object->fontName = static_cast<const char*>(a.data.dataPtr);
    else if (a.tag == kTXNQDFontSizeAttribute && a.data.dataValue >= 1 && a.data.dataValue <= 256)
      object->fontSize = int16_t(a.data.dataValue);
    else
      return kTXNInvalidRunIndex;
  }
  return noErr;
}

OSStatus TXNSetData(TXNObject object, TXNDataType type, const void* data, ByteCount size, TXNOffset start,
                    TXNOffset end) {
  if (!object || (size && !data)) return paramErr;
  std::u16string piece;
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (type == kTXNTextData) {
    piece.reserve(size);
    // Mac Roman has one byte per character, so the piece has as many units as there are input
    // bytes.
    for (ByteCount i = 0; i < size; ++i) piece.push_back(char16_t(OVMacRomanToUnicode(bytes[i])));
  } else if (type == kTXNUnicodeTextData) {
    // UTF-16 units take two bytes each, so an odd size cannot be whole text. All type and size
    // checks come before the text is touched, so a refused call changes nothing.
    if (size % 2) return paramErr;
    piece.resize(size / 2);
    if (size) memcpy(&piece[0], data, size);
  } else {
    return paramErr;
  }
  size_t n = object->text.size();
  // Clamping is what makes kTXNEndOffset work: given twice, both ends become n and the piece is
  // appended. An end before the start removes nothing and inserts at the start.
  size_t from = std::min<size_t>(start, n), to = std::min<size_t>(end, n);
  if (to < from) to = from;
  object->text.replace(from, to - from, piece);
  // Replacing units 2 .. 4 with a 5-unit piece puts the insertion point at 7. Setting it here also
  // keeps the selection inside the text when the text gets shorter.
  object->selStart = object->selEnd = TXNOffset(from + piece.size());
  return noErr;
}

ByteCount TXNDataSize(TXNObject object) { return object ? ByteCount(object->text.size() * 2) : 0; }

std::string OVTXNCopyText(TXNObject object) {
  if (!object) return std::string();
  return OVEncodeUTF8(ToCodePoints(object->text, 0, object->text.size()));
}

OSStatus TXNFind(TXNObject object, const TXNMatchTextRecord* match, TXNDataType type, TXNMatchOptions options,
                 TXNOffset start, TXNOffset end, void*, SInt32, TXNOffset* foundStart, TXNOffset* foundEnd) {
  if (!object || !match || !foundStart || !foundEnd || type != kTXNUnicodeTextData || match->iTextToMatchLength < 0 ||
      match->iTextToMatchLength % 2 || (match->iTextToMatchLength && !match->iTextPtr))
    return paramErr;
  // The length is in bytes and the needle in units: 10 bytes make 5 units. Copying also avoids
  // reading the caller's pointer as 16-bit values, which would need it to be aligned.
  std::u16string needle(size_t(match->iTextToMatchLength) / 2, u'\0');
  if (!needle.empty()) memcpy(&needle[0], match->iTextPtr, size_t(match->iTextToMatchLength));
  const std::u16string& text = object->text;
  size_t from = std::min<size_t>(start, text.size()), to = std::min<size_t>(end, text.size());
  *foundStart = *foundEnd = kTXNUseCurrentSelection;
  // Both offsets already hold the "no match" value here, so callers must tell a miss by the
  // offsets and not by the status. An empty needle counts as a miss. The length test also comes
  // first so that the loop need not deal with a range shorter than the needle.
  if (needle.empty() || to < from || to - from < needle.size()) return noErr;
  bool fold = options & kTXNIgnoreCaseMask;
  // Searches forward for the first match lying wholly within from .. to. In "Hello hello", the
  // needle "hello" is found at 6 .. 11, or at 0 .. 5 when case is ignored.
  for (size_t i = from; i + needle.size() <= to; ++i) {
    size_t k = 0;
    while (k < needle.size() &&
           (fold ? Fold(text[i + k]) == Fold(needle[k]) : text[i + k] == needle[k]))
      ++k;
    if (k == needle.size()) {
      *foundStart = TXNOffset(i);
      *foundEnd = TXNOffset(i + needle.size());
      return noErr;
    }
  }
  return noErr;
}

OSStatus TXNSetSelection(TXNObject object, TXNOffset start, TXNOffset end) {
  if (!object) return paramErr;
  size_t n = object->text.size();
  size_t a = std::min<size_t>(start, n), b = std::min<size_t>(end, n);
  // Accepts the ends in either order but stores them sorted, since TXNCopy subtracts selStart from
  // selEnd without a check.
  if (b < a) std::swap(a, b);
  object->selStart = TXNOffset(a);
  object->selEnd = TXNOffset(b);
  return noErr;
}

void TXNGetSelection(TXNObject object, TXNOffset* start, TXNOffset* end) {
  if (!object) return;
  if (start) *start = object->selStart;
  if (end) *end = object->selEnd;
}

void TXNSelectAll(TXNObject object) {
  if (object) TXNSetSelection(object, 0, TXNOffset(object->text.size()));
}

Boolean TXNIsSelectionEmpty(TXNObject object) { return !object || object->selStart == object->selEnd; }

void TXNShowSelection(TXNObject object, Boolean showEnd) {
  if (!object) return;
  std::vector<size_t> starts = LineStarts(object->text);
  SInt32 line = LineOf(starts, showEnd ? object->selEnd : object->selStart);
  // Counts whole lines only: a frame 100 high with lines of 15 shows 6. The inner max prevents a
  // division by zero, the outer one keeps at least one line for a very low frame.
  int visible = std::max(1, (object->frame.bottom - object->frame.top) / std::max(1, LineHeight(object)));
  if (line < object->topLine) object->topLine = line;
  if (line >= object->topLine + visible) object->topLine = line - visible + 1;
}

SInt32 OVTXNTopLine(TXNObject object) { return object ? object->topLine : 0; }

OSStatus TXNCopy(TXNObject object) {
  if (!object) return paramErr;
  std::u16string piece = object->text.substr(object->selStart, object->selEnd - object->selStart);
  std::string utf8 = OVEncodeUTF8(ToCodePoints(piece, 0, piece.size()));
  std::string roman;
  if (!OVConvertFromUTF8(utf8, kCFStringEncodingMacRoman, &roman)) {
    roman.clear();
    for (char16_t c : piece) roman.push_back(c < 0x80 ? char(c) : '?');
  }
  // The scrap is cleared before either flavor is put, so both describe the same selection. An
  // empty selection also clears it and puts two flavors of size 0.
  ClearCurrentScrap();
  ScrapRef scrap = nullptr;
  OSStatus status = GetCurrentScrap(&scrap);
  if (status == noErr)
    status = PutScrapFlavor(scrap, kScrapFlavorTypeUnicode, 0, Size(piece.size() * 2), piece.data());
  if (status == noErr) status = PutScrapFlavor(scrap, kScrapFlavorTypeText, 0, Size(roman.size()), roman.data());
  return status;
}

void TXNDraw(TXNObject object, GWorldPtr port) {
  if (!object) return;
  // An explicit port wins over the window's own; with neither there is nowhere to draw.
  GWorldPtr target = port ? port : (object->window ? GetWindowPort(object->window) : nullptr);
  if (!target) return;
  CGrafPtr savedPort;
  GDHandle savedDevice;
  // The caller's port and device are saved here and put back at the end, so drawing does not
  // redirect whatever the caller draws next.
  GetGWorld(&savedPort, &savedDevice);
  SetGWorld(target, nullptr);
  const Rect& f = object->frame;
  RGBColor white = {0xFFFF, 0xFFFF, 0xFFFF}, highlight = {0xB5B5, 0xD5D5, 0xFFFF};
  RGBForeColor(&white);
  PaintRect(&f);
  OVFontSpec spec = FontOf(object);
  OVFontMetrics m{};
  OVGetFontMetrics(spec, &m);
  int lineHeight = LineHeight(object);
  std::vector<size_t> starts = LineStarts(object->text);
  const uint8_t black[4] = {0, 0, 0, 255};
  int v = f.top;
  // Stops at the first line whose top is at or below the frame's bottom, so the last line drawn
  // may only partly fit.
  for (size_t line = size_t(std::max<SInt32>(0, object->topLine)); line < starts.size() && v < f.bottom; ++line) {
    size_t a = starts[line];
    // Leaves out the line's LF, which is one unit before the next line's start. A selection
    // covering nothing but an LF therefore shows no band.
    size_t b = line + 1 < starts.size() ? starts[line + 1] - 1 : object->text.size();
    // The selected part of the line, as a band behind the text.
    size_t sa = std::max<size_t>(a, object->selStart), sb = std::min<size_t>(b, object->selEnd);
    if (sa < sb) {
      // Both edges are measured from the line's start, as the text is drawn from there. For a line
      // at 10 .. 20 and a selection of 5 .. 14, the band runs from width 0 to the width of units
      // 10 .. 14.
      int left = f.left + OVMeasureText(spec, OVEncodeUTF8(ToCodePoints(object->text, a, sa)));
      int right = f.left + OVMeasureText(spec, OVEncodeUTF8(ToCodePoints(object->text, a, sb)));
      Rect band = {int16_t(v), int16_t(left), int16_t(std::min(v + lineHeight, int(f.bottom))),
                   int16_t(std::min(right, int(f.right)))};
      RGBForeColor(&highlight);
      PaintRect(&band);
    }
    OVDrawGlyphRun(spec, ToCodePoints(object->text, a, b), f.left, v + m.ascent, black, f);
    v += lineHeight;
  }
  SetGWorld(savedPort, savedDevice);
}

// ===========================================================================
// Printing

namespace {

// The text laid out for the page format: printed lines (code points) and
// how many go on a page. Pixels are the format's drawing units.
struct PrintedText {
  OVFontSpec spec{};
  int ascent = 0;        // baseline below a line's top
  int lineHeight = 1;    // ascent + descent + leading, at least 1
  int linesPerPage = 1;  // whole lines within the page rectangle's height, at least 1
  std::vector<std::vector<uint32_t>> lines;
  UInt32 pages = 1;      // at least 1
};

// Pen advances of code points in one font, measured once each.
class Advances {
 public:
  explicit Advances(const OVFontSpec& spec) : spec_(spec) {}
  // WrapLine asks for the same character's width more than once, so the cache saves repeated
  // measuring. Negative widths count as 0, so the running width of a piece never shrinks as
  // characters are added.
  int operator()(uint32_t cp) {
    auto it = cache_.find(cp);
    if (it != cache_.end()) return it->second;
    int width = std::max(0, OVMeasureText(spec_, OVEncodeUTF8({cp})));
    cache_.emplace(cp, width);
    return width;
  }

 private:
  OVFontSpec spec_;
  std::unordered_map<uint32_t, int> cache_;
};

// Breaks one line into pieces no wider than `width`: at a space that
// follows the last character that fits (the space goes), else after the
// last space that fits, else after the last character that fits (always at
// least one character, so a glyph wider than the page still makes
// progress).
void WrapLine(const std::vector<uint32_t>& line, int width, Advances& advance,
              std::vector<std::vector<uint32_t>>* out) {
  // With room for 5 equal characters, "hello world" gives "hello" and "world". With room for 6,
  // "abc defgh" stops inside the second word, goes back to the space and gives "abc " and "defgh".
  // The do loop runs once even for an empty line, so blank lines keep their place on the page.
  size_t start = 0;
  do {
    size_t end = start;
    int used = 0;
    while (end < line.size() && (end == start || used + advance(line[end]) <= width)) used += advance(line[end++]);
    size_t next = end;  // where the following piece starts
    if (end < line.size() && line[end] == ' ') {
      next = end + 1;
    } else if (end < line.size()) {
      // Stops short of the piece's first character: a space there is no use as a break, since it
      // would leave a piece holding only that space.
      for (size_t k = end; k > start + 1; --k)
        if (line[k - 1] == ' ') {
          end = next = k;
          break;
        }
    }
    out->emplace_back(line.begin() + long(start), line.begin() + long(end));
    start = next;
  } while (start < line.size());
}

OSStatus LayOutForPrinting(const OpaqueTXNObject* o, PMPageFormat format, PrintedText* layout) {
  PMResolution resolution;
  PMRect page;
  OSStatus status = PMGetResolution(format, &resolution);
  if (status == noErr) status = PMGetAdjustedPageRect(format, &page);
  if (status != noErr) return status;
  // A point is 1/72 inch, so 12 points at 300 dpi become 50 pixels. The result must fit the 16-bit
  // size in OVFontSpec, hence the range check before the cast.
  const long size = std::lround(o->fontSize * resolution.vRes / 72);
  if (size < 1 || size > 32767) return kPMValueOutOfRange;
  layout->spec = OVFontSpec{OVFontIDFromName(o->fontName.c_str()), 0, int16_t(size)};
  OVFontMetrics m{};
  status = OVGetFontMetrics(layout->spec, &m);
  if (status != noErr) return status;
  layout->ascent = m.ascent;
  layout->lineHeight = std::max(1, m.ascent + m.descent + m.leading);
  layout->linesPerPage = std::max(1, int(page.bottom - page.top) / layout->lineHeight);
  const int width = int(page.right - page.left);
  Advances advance(layout->spec);
  std::vector<size_t> starts = LineStarts(o->text);
  // A final LF ends the last line; it does not begin another.
  if (starts.size() > 1 && starts.back() == o->text.size()) starts.pop_back();
  // An empty text adds no lines at all, and the page count below is still 1.
  for (size_t i = 0; i < starts.size() && !o->text.empty(); ++i) {
    size_t end = i + 1 < starts.size() ? starts[i + 1] - 1 : o->text.size();
    // Matters for the last line when its final LF was dropped from the starts above: its end is
    // then the text's size, which still includes that LF. For "a\nb\n" the second line runs 2 .. 4
    // and is cut to 2 .. 3.
    if (end > starts[i] && o->text[end - 1] == u'\n') --end;
    WrapLine(ToCodePoints(o->text, starts[i], end), width, advance, &layout->lines);
  }
  const size_t perPage = size_t(layout->linesPerPage);
  // Rounds up so that a partly filled page counts: 101 lines at 50 per page give (101 + 49) / 50 =
  // 3.
  layout->pages = UInt32(std::max<size_t>(1, (layout->lines.size() + perPage - 1) / perPage));
  return noErr;
}

// Draws page `page` of a PrintedText into the current port.
OSStatus DrawPrintedPage(void* refCon, UInt32 page) {
  const auto* layout = static_cast<const PrintedText*>(refCon);
  GrafPtr port = nullptr;
  GetPort(&port);
  if (!port || page < 1) return paramErr;
  Rect bounds;
  GetPortBounds(port, &bounds);
  const uint8_t black[4] = {0, 0, 0, 255};
  const size_t first = size_t(page - 1) * size_t(layout->linesPerPage);
  const size_t last = std::min(layout->lines.size(), first + size_t(layout->linesPerPage));
  int top = bounds.top;
  for (size_t i = first; i < last; ++i, top += layout->lineHeight)
    OVDrawGlyphRun(layout->spec, layout->lines[i], bounds.left, top + layout->ascent, black, bounds);
  return noErr;
}

// Makes the object's page format on first use, else checks it against the
// session's printer.
OSStatus PreparePageFormat(OpaqueTXNObject* o, PMPrintSession session) {
  if (o->pageFormat) return PMSessionValidatePageFormat(session, o->pageFormat, nullptr);
  PMPageFormat format = nullptr;
  OSStatus status = PMCreatePageFormat(&format);
  if (status == noErr) status = PMSessionDefaultPageFormat(session, format);
  if (status != noErr) {
    PMRelease(format);
    return status;
  }
  // Stored only once it holds the defaults, so after a failure the object has no half-made format
  // and the next call starts again.
  o->pageFormat = format;
  return noErr;
}

OSStatus NameJobAfterWindow(const OpaqueTXNObject* o, PMPrintSettings settings) {
  CFStringRef title = nullptr;
  // A job name is optional: no window or no readable title is not an error and printing goes on.
  // Once a title is found, a failure to set it does stop the job.
  if (!o->window || CopyWindowTitleAsCFString(o->window, &title) != noErr || !title) return noErr;
  OSStatus status = PMSetJobNameCFString(settings, title);
  CFRelease(title);
  return status;
}

}  // namespace

OSStatus TXNPageSetup(TXNObject object) {
  if (!object) return paramErr;
  PMPrintSession session = nullptr;
  OSStatus status = PMCreateSession(&session);
  if (status == noErr) status = PreparePageFormat(object, session);
  Boolean accepted = false;
  if (status == noErr) status = PMSessionPageSetupDialog(session, object->pageFormat, &accepted);
  PMRelease(session);
  // The dialog call succeeds even when the user cancels, so cancelling is turned into kPMCancel
  // here; a real failure keeps its own code.
  return status == noErr && !accepted ? OSStatus(kPMCancel) : status;
}

OSStatus TXNPrint(TXNObject object) {
  if (!object) return paramErr;
  PMPrintSession session = nullptr;
  PMPrintSettings settings = nullptr;
  OSStatus status = PMCreateSession(&session);
  if (status == noErr) status = PreparePageFormat(object, session);
  // Without a printer there is nothing to print on: fail before any dialog.
  PMPrinter printer = nullptr;
  if (status == noErr) status = PMSessionGetCurrentPrinter(session, &printer);
  PMResolution best;
  // Must come before the layout, which reads the resolution and page rectangle from this format.
  if (status == noErr) status = OVSetBestSquareResolution(session, object->pageFormat, &best);
  PrintedText layout;
  if (status == noErr) status = LayOutForPrinting(object, object->pageFormat, &layout);
  if (status == noErr) status = PMCreatePrintSettings(&settings);
  if (status == noErr) status = NameJobAfterWindow(object, settings);
  if (status == noErr) status = PMSessionDefaultPrintSettings(session, settings);
  // The range needs the page count, which is why the layout is done before the dialog appears.
  if (status == noErr) status = PMSetPageRange(settings, 1, layout.pages);
  Boolean accepted = false;
  if (status == noErr) status = PMSessionPrintDialog(session, settings, object->pageFormat, &accepted);
  // The layout is a local passed by address, so it has to outlive the page callbacks made by
  // OVPrintPages.
  if (status == noErr)
    status = accepted ? OVPrintPages(session, settings, object->pageFormat, layout.pages, DrawPrintedPage, &layout)
                      : OSStatus(kPMCancel);
  // Every status path ends here, with later steps skipped once one fails, so the settings and
  // session are released after success, cancelling and failure alike. The page format stays with
  // the object.
  PMRelease(settings);
  PMRelease(session);
  return status;
}

void TXNUpdate(TXNObject object) {
  if (!object || !object->window) return;
  TXNDraw(object, nullptr);
  // TXNDraw only paints into the canvas; the window is invalidated afterwards, once the new
  // picture is in place.
  OVInvalidateWindow(object->window);
}

void TXNForceUpdate(TXNObject object) { TXNUpdate(object); }
