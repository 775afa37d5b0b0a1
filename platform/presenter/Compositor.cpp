// Composing windows, menus and alerts into RGBA images with QuickDraw calls
// into off-screen canvases: one flat look for every control kind.
#include "platform/presenter/Compositor.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/controls/DataBrowser.h"
#include "platform/carbon/hiview/HIView.h"
#include "platform/carbon/qd/QDCanvas.h"
#include "platform/carbon/qd/QDTextBox.h"
#include "platform/carbon/qd/QDThemeText.h"
#include "platform/carbon/windows/Appearance.h"
#include "platform/cf/CFInternal.h"
#include "platform/quicktime/GraphicsExport.h"

namespace {

// ---------------------------------------------------------------- drawing helpers

struct RGB8 {
  uint8_t r, g, b;
};

constexpr RGB8 kBlack = {0, 0, 0};
constexpr RGB8 kWhite = {255, 255, 255};
constexpr RGB8 kFace = {232, 232, 232};       // button faces
constexpr RGB8 kPressed = {180, 196, 222};    // a button held down
constexpr RGB8 kFrame = {128, 128, 128};      // control outlines
constexpr RGB8 kDimFrame = {190, 190, 190};   // outlines of disabled controls
constexpr RGB8 kAccent = {56, 117, 215};      // values, default button, selection bars
constexpr RGB8 kDimAccent = {160, 160, 160};  // values of inactive controls
constexpr RGB8 kFocus = {120, 165, 235};      // focus ring
constexpr RGB8 kSelection = {181, 213, 255};  // text selection
constexpr RGB8 kDesktop = {96, 104, 112};
constexpr RGB8 kTitleActive = {214, 214, 214};
constexpr RGB8 kTitleInactive = {236, 236, 236};
constexpr RGB8 kStrip = {244, 244, 244};

void Fore(RGB8 c) {
  // Widens 8 bits to 16: 257 is 65535 / 255, so 0 stays 0, 128 becomes 32896 and 255 becomes
  // exactly 65535.
  RGBColor q = {uint16_t(c.r * 257), uint16_t(c.g * 257), uint16_t(c.b * 257)};
  RGBForeColor(&q);
}

// Takes left, top, right, bottom, while Rect is initialised as top, left, bottom, right; building
// rectangles here keeps the two orders from being mixed up. Coordinates are narrowed to 16 bits.
Rect MakeRect(int left, int top, int right, int bottom) {
  return Rect{int16_t(top), int16_t(left), int16_t(bottom), int16_t(right)};
}

// A negative d grows the rectangle, which DrawControl uses to put the focus ring outside a
// control. A d larger than half a side gives an inverted rectangle; Frame skips those.
Rect Inset(Rect r, int d) { return MakeRect(r.left + d, r.top + d, r.right - d, r.bottom - d); }

void Paint(const Rect& r, RGB8 c) {
  Fore(c);
  PaintRect(&r);
}

void Frame(const Rect& r, RGB8 c) {
  if (r.right <= r.left || r.bottom <= r.top) return;
  Fore(c);
  FrameRect(&r);
}

// A disc (filled) inside r, drawn row by row.
void Disc(const Rect& r, RGB8 c) {
  // The centre may fall on a half pixel, so an even-sized box gets a symmetrical disc.
  const double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
  const double rad = std::min(r.right - r.left, r.bottom - r.top) / 2.0;
  for (int v = r.top; v < r.bottom; ++v) {
    // Each row is sampled at its middle. In a 12 by 12 box the radius is 6; the top row has dy =
    // -5.5, half stops at 2 and the row covers columns 4 to 8, while the row with dy = -0.5
    // reaches half = 6 and the full width.
    const double dy = v + 0.5 - cy;
    if (dy * dy > rad * rad) continue;
    double half = 0;
    while ((half + 0.5) * (half + 0.5) + dy * dy <= rad * rad) half += 1;
    const int left = int(cx - half), right = int(cx + half + 0.5);
    Paint(MakeRect(left, v, right, v + 1), c);
  }
}

// A triangle pointing down (or up) centred in r.
void Triangle(const Rect& r, bool down, RGB8 c) {
  // The width is made even because a row loses one pixel on either side, and it is held to twice
  // the height so that the w / 2 rows fit. A box 9 wide and 12 tall gives w = 8 and rows of 8, 6,
  // 4 and 2 pixels.
  const int w = std::min(r.right - r.left, 2 * (r.bottom - r.top)) & ~1;
  const int rows = w / 2;
  const int left = (r.left + r.right - w) / 2, top = (r.top + r.bottom - rows) / 2;
  for (int k = 0; k < rows; ++k) {
    // Pointing up uses the same rows in reverse order, with the narrowest first.
    const int inset = down ? k : rows - 1 - k;
    Paint(MakeRect(left + inset, top + k, left + w - inset, top + k + 1), c);
  }
}

// A triangle pointing right (a closed disclosure triangle).
void TriangleRight(const Rect& r, RGB8 c) {
  // The same construction turned on its side: h = 8 gives four columns, 8, 6, 4 and 2 pixels tall
  // from left to right.
  const int h = std::min(r.bottom - r.top, 2 * (r.right - r.left)) & ~1;
  const int cols = h / 2;
  const int left = (r.left + r.right - cols) / 2, top = (r.top + r.bottom - h) / 2;
  for (int k = 0; k < cols; ++k) Paint(MakeRect(left + k, top + k, left + k + 1, top + h - k), c);
}

// How a piece of text is set. Either font names a theme font, or portFont is true and the three
// port fields replace it; the text helpers then pass kThemeCurrentPortFont. When active is false,
// the drawing helpers use grey in place of color.
struct TextStyle {
  ThemeFontID font = kThemeSystemFont;
  int16_t just = teFlushLeft;
  RGB8 color = kBlack;
  bool active = true;
  // Port font, size and face when the control names its own font.
  bool portFont = false;
  int16_t portFontID = 0, portSize = 0, portFace = 0;
};

// Has to run right before measuring or drawing with kThemeCurrentPortFont, since that ID stands
// for whatever the current port is set to. The setting stays in the port afterwards; for theme
// fonts nothing is touched.
void ApplyPortFont(const TextStyle& s) {
  if (!s.portFont) return;
  TextFont(s.portFontID);
  TextSize(s.portSize);
  TextFace(s.portFace);
}

// For a port font this sets the font in the current port, so the caller must have made the
// intended port current first.
int TextWidth(const std::string& text, const TextStyle& s) {
  if (text.empty()) return 0;
  ApplyPortFont(s);
  Point size = {0, 0};
  int16_t baseline = 0;
  GetThemeTextDimensions(text, s.portFont ? ThemeFontID(kThemeCurrentPortFont) : s.font, kThemeStateActive, false, &size,
                         &baseline);
  return size.h;
}

int TextHeight(const TextStyle& s) {
  ApplyPortFont(s);
  Point size = {0, 0};
  int16_t baseline = 0;
  // A fixed sample with a capital and a descender, so that the line height does not depend on the
  // letters of the text being placed.
  GetThemeTextDimensions(std::string("Xg"), s.portFont ? ThemeFontID(kThemeCurrentPortFont) : s.font, kThemeStateActive, false,
                         &size, &baseline);
  return size.v;
}

// One line of text, centred vertically in box.
void Text(const std::string& text, const Rect& box, const TextStyle& s) {
  if (text.empty() || box.right <= box.left) return;
  const int h = TextHeight(s);
  // Text taller than the box starts at the box's top instead of above it. With a box 20 high and a
  // line of 14, the line starts 3 pixels down.
  const int top = box.top + std::max(0, (box.bottom - box.top - h) / 2);
  // Two spare pixels below the line, as far as the box allows: in the same example the rectangle
  // ends at 19 of 20.
  Rect r = MakeRect(box.left, top, box.right, std::min<int>(box.bottom, top + h + 2));
  Fore(s.active ? s.color : RGB8{150, 150, 150});
  ApplyPortFont(s);
  DrawThemeTextBox(text, s.portFont ? ThemeFontID(kThemeCurrentPortFont) : s.font, kThemeStateActive, false, &r, s.just, nullptr);
}

// One line of text made to fit `width`: whole words followed by an
// ellipsis, so that no word (a unit after a number) is cut silently; a
// first word too wide alone is cut with the ellipsis.
std::string FitAtWord(const std::string& text, int width, const TextStyle& s) {
  // Text that fits is returned unchanged, so an ellipsis in the result means that something was
  // left out.
  if (TextWidth(text, s) <= width) return text;
  const std::string ellipsis = "\xE2\x80\xA6";
  // Walks back from the last blank: "Mass 12.5 g" that is too wide is tried as "Mass 12.5" and
  // then as "Mass", both with the ellipsis. Stopping at blank 0 also keeps blank - 1 from wrapping
  // round.
  for (size_t blank = text.rfind(' '); blank != std::string::npos && blank > 0; blank = text.rfind(' ', blank - 1)) {
    std::string head = text.substr(0, blank);
    while (!head.empty() && head.back() == ' ') head.pop_back();
    if (!head.empty() && TextWidth(head + ellipsis, s) <= width) return head + ellipsis;
  }
  // No whole word fits. Characters are dropped as code points and not as bytes, so a multi-byte
  // UTF-8 sequence is not split.
  std::vector<uint32_t> cps = OVDecodeUTF8(text);
  while (!cps.empty()) {
    cps.pop_back();
    const std::string cut = OVEncodeUTF8(cps) + ellipsis;
    if (TextWidth(cut, s) <= width) return cut;
  }
  // Reached when not even one character fits beside the ellipsis; the bare ellipsis is returned
  // though it may be wider than the space.
  return ellipsis;
}

// Text wrapped at blanks inside box, from its top.
void WrappedText(const std::string& text, const Rect& box, const TextStyle& s) {
  if (text.empty()) return;
  Fore(s.active ? s.color : RGB8{150, 150, 150});
  ApplyPortFont(s);
  // Unlike in Text, the wrap argument is true and the box is passed as it is, so the lines start
  // at its top without vertical centring.
  DrawThemeTextBox(text, s.portFont ? ThemeFontID(kThemeCurrentPortFont) : s.font, kThemeStateActive, true, &box, s.just, nullptr);
}

// The current port for the duration of a composition.
class PortScope {
public:
  // Remembers the caller's port and device and makes the given canvas current. The destructor puts
  // them back on whatever way the block is left. The functions below close the scope's block
  // before they dispose of the canvas, so a freed port is not left current.
  explicit PortScope(CGrafPtr port) {
    GetGWorld(&saved_, &device_);
    SetGWorld(port, nullptr);
  }
  ~PortScope() { SetGWorld(saved_, device_); }
  // A copy would restore the saved port a second time, at some later point when another port may
  // be current.
  PortScope(const PortScope&) = delete;
  PortScope& operator=(const PortScope&) = delete;

private:
  CGrafPtr saved_ = nullptr;
  GDHandle device_ = nullptr;
};

// An off-screen canvas of a size, reused between compositions.
CGrafPtr EnsureCanvas(CGrafPtr* canvas, int width, int height) {
  // At least one pixel each way, so a zero or negative size still gives a usable canvas.
  Rect bounds = MakeRect(0, 0, std::max(width, 1), std::max(height, 1));
  // UpdateGWorld returns a set of flags and not an error code, so gwFlagErr is the value to test
  // for. It may replace the canvas behind the pointer; use the returned one and not an older copy.
  if (UpdateGWorld(canvas, 32, &bounds, nullptr, nullptr, 0) == gwFlagErr) return nullptr;
  return *canvas;
}

void CanvasToImage(CGrafPtr canvas, OVImage* out) {
  // The bytes are copied without conversion, so the canvas has to hold RGBA already. Copying goes
  // row by row because rowBytes may be larger than width * 4, while the image is packed tightly.
  const PixMap& pm = canvas->pixMap;
  out->width = pm.bounds.right - pm.bounds.left;
  out->height = pm.bounds.bottom - pm.bounds.top;
  out->rgba.resize(size_t(out->width) * out->height * 4);
  for (int v = 0; v < out->height; ++v)
    std::memcpy(out->rgba.data() + size_t(v) * out->width * 4, pm.baseAddr + size_t(v) * pm.rowBytes,
                size_t(out->width) * 4);
}

// Copies a canvas into the current port at dst (scaled when sizes differ).
void PasteCanvas(CGrafPtr src, const Rect& dst) {
  CGrafPtr port = nullptr;
  GetPort(&port);
  // A null source draws nothing; DrawControl relies on this when it passes on an image view's
  // picture unchecked.
  if (!src || !port) return;
  Rect sb;
  GetPortBounds(src, &sb);
  CopyBits(GetPortBitMapForCopyBits(src), GetPortBitMapForCopyBits(port), &sb, &dst, srcCopy, nullptr);
}

// ---------------------------------------------------------------- controls

std::string ControlTitle(ControlRef c) {
  CFStringRef title = nullptr;
  // A control without a title, or a failed call, counts as an empty title, so callers need no
  // error path.
  if (CopyControlTitleAsCFString(c, &title) != noErr || !title) return std::string();
  std::string s = OVCFStringUTF8(title);
  CFRelease(title);
  return s;
}

std::string MenuItemText(MenuRef menu, MenuItemIndex item) {
  CFStringRef text = nullptr;
  if (CopyMenuItemTextAsCFString(menu, item, &text) != noErr || !text) return std::string();
  std::string s = OVCFStringUTF8(text);
  CFRelease(text);
  return s;
}

// Starts from the defaults (system font, left, black) and lays the control's font record over
// them, one flag at a time. A field of the record counts only when its flag is set.
TextStyle ControlTextStyle(ControlRef c, bool active) {
  TextStyle s;
  s.active = active;
  ControlFontStyleRec f = {};
  Size got = 0;
  // A record of another size is not trusted to have this layout; the defaults are used then.
  if (GetControlData(c, kControlEntireControl, kControlFontStyleTag, sizeof f, &f, &got) != noErr || got != sizeof f)
    return s;
  if (f.flags & kControlUseFontMask) {
    switch (f.font) {
      case 0: s.font = kThemeSystemFont; break;
      case kControlFontSmallSystemFont: s.font = kThemeSmallSystemFont; break;
      case kControlFontSmallBoldSystemFont: s.font = kThemeSmallEmphasizedSystemFont; break;
      case kControlFontViewSystemFont: s.font = kThemeViewsFont; break;
      default:
        s.portFont = true;
        s.portFontID = f.font;
        // A plain font ID brings no size of its own here, so 12 stands unless the size flag below
        // replaces it.
        s.portSize = 12;
        break;
    }
  }
  if (f.flags & (kControlUseFaceMask | kControlUseSizeMask)) {
    // A theme font ID cannot carry a separate face or size. It is first resolved into font, size
    // and face, and then just the flagged part is replaced: a small system font with only the face
    // flag keeps its own size.
    if (!s.portFont) {
      s.portFont = true;
      OVFontSpec spec = OVThemeFontSpec(s.font);
      s.portFontID = spec.fontID;
      s.portSize = spec.size;
      s.portFace = spec.face;
    }
    if (f.flags & kControlUseFaceMask) s.portFace = f.style;
    if (f.flags & kControlUseSizeMask && f.size > 0) s.portSize = f.size;
  }
  // teFlushDefault is turned into left here, so the drawing code does not meet it from a control's
  // record.
  if (f.flags & kControlUseJustMask) s.just = f.just == teFlushDefault ? int16_t(teFlushLeft) : f.just;
  if (f.flags & kControlUseForeColorMask)
    s.color = RGB8{uint8_t(f.foreColor[0] >> 8), uint8_t(f.foreColor[1] >> 8), uint8_t(f.foreColor[2] >> 8)};
  return s;
}

// Position of a value between minimum and maximum as a fraction 0..1.
double Fraction(ControlRef c) {
  const double lo = GetControl32BitMinimum(c), hi = GetControl32BitMaximum(c);
  // An empty or inverted range counts as 0, which also avoids dividing by zero. Doubles keep hi -
  // lo from overflowing 32 bits. With a range of 10 to 50, the value 20 gives 0.25.
  if (hi <= lo) return 0;
  return std::clamp((GetControl32BitValue(c) - lo) / (hi - lo), 0.0, 1.0);
}

// A bevel button's picture (kControlBevelButtonContentTag: a canvas the
// owner keeps), or null.
GWorldPtr BevelPicture(ControlRef c) {
  GWorldPtr picture = nullptr;
  Size size = 0;
  // The size is asked for first: data that is not exactly the size of a pointer is not taken as a
  // picture. The canvas stays the owner's and must not be disposed of here.
  if (GetControlDataSize(c, 0, kControlBevelButtonContentTag, &size) != noErr || size != Size(sizeof picture))
    return nullptr;
  GetControlData(c, 0, kControlBevelButtonContentTag, sizeof picture, &picture, nullptr);
  return picture;
}

// Lays an RGBA picture over the port, centred in b, by its alpha; a dimmed
// one at half strength.
void BlendPicture(GWorldPtr picture, const Rect& b, bool dimmed) {
  CGrafPtr port = nullptr;
  GetPort(&port);
  if (!picture || !port) return;
  Rect pb, qb;
  GetPortBounds(picture, &pb);
  GetPortBounds(port, &qb);
  PixMapHandle src = GetGWorldPixMap(picture), dst = GetGWorldPixMap(port);
  // The byte arithmetic below assumes four bytes a pixel on both sides; other depths are left
  // undrawn.
  if (GetPixDepth(src) != 32 || GetPixDepth(dst) != 32) return;
  const int w = pb.right - pb.left, h = pb.bottom - pb.top;
  const int left = (b.left + b.right - w) / 2, top = (b.top + b.bottom - h) / 2;
  const auto* from = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(src));
  auto* to = reinterpret_cast<uint8_t*>(GetPixBaseAddr(dst));
  for (int y = 0; y < h; ++y) {
    // Converts a port coordinate into a row of the pixel buffer, whose first row is qb.top and not
    // necessarily 0.
    const int v = top + y - qb.top;
    // Clips to the port and to b, since a picture larger than the button hangs over on both sides
    // after centring.
    if (v < 0 || v >= qb.bottom - qb.top || top + y < b.top || top + y >= b.bottom) continue;
    for (int x = 0; x < w; ++x) {
      const int u = left + x - qb.left;
      if (u < 0 || u >= qb.right - qb.left || left + x < b.left || left + x >= b.right) continue;
      const uint8_t* p = from + size_t(y) * GetPixRowBytes(src) + size_t(x) * 4;
      uint8_t* q = to + size_t(v) * GetPixRowBytes(dst) + size_t(u) * 4;
      const int a = dimmed ? p[3] / 2 : p[3];
      // Ordinary source-over mixing of the three colour bytes; the port's alpha byte is left
      // alone. A dimmed opaque pixel has a = 127, so 200 over 100 gives (200 * 127 + 100 * 128) /
      // 255 = 149.
      for (int k = 0; k < 3; ++k) q[k] = uint8_t((p[k] * a + q[k] * (255 - a)) / 255);
    }
  }
}

// Layers the button from the back: face, outline, default ring, then either the picture or the
// title. Push buttons and bevel buttons share this code, and bevel decides how a nonzero value is
// shown: as a ring inside a push button, as a pressed face on a bevel button.
void DrawButton(ControlRef c, const Rect& b, bool live, bool bevel) {
  // 255 is a state of the whole control and not a part held down, so it must not look pressed.
  const bool pressed = GetControlHilite(c) != kControlNoPart && GetControlHilite(c) != 255;
  // A bevel button that is on (sticky and toggling bevels) stays down.
  const bool on = bevel && GetControl32BitValue(c) != 0;
  Paint(b, pressed || on ? kPressed : kFace);
  Frame(b, live ? kFrame : kDimFrame);
  if (!bevel && GetControl32BitValue(c) != 0) Frame(Inset(b, 1), kAccent);  // default ring
  ControlRef defaultButton = nullptr;
  // Drawn after the plain outline so that the accent colour replaces it.
  if (!bevel && GetWindowDefaultButton(GetControlOwner(c), &defaultButton) == noErr && defaultButton == c) {
    // The window's default button: a ring two pixels wide.
    Frame(b, live ? kAccent : kDimAccent);
    Frame(Inset(b, 1), live ? kAccent : kDimAccent);
  }
  if (bevel) {
    // A palette button with a picture shows it whole; its title is its
    // help text.
    if (GWorldPtr picture = BevelPicture(c)) {
      if (GetControl32BitValue(c) != 0) Frame(Inset(b, 1), kAccent);  // the tool in use
      BlendPicture(picture, Inset(b, 2), !live);
      // Leaves before the title is drawn, so a button with a picture shows no text.
      return;
    }
  }
  TextStyle s = ControlTextStyle(c, live);
  s.just = teCenter;
  std::string title = ControlTitle(c);
  if (bevel) {
    // Palette buttons are small: the small font, shortened to fit.
    if (!s.portFont) s.font = kThemeSmallSystemFont;
    Boolean truncated = false;
    ApplyPortFont(s);
    // The title is shortened to the button's width less 4, the same width that Inset(b, 2) leaves
    // for drawing it below: 36 pixels in a button of 40.
    TruncateThemeText(&title, s.portFont ? ThemeFontID(kThemeCurrentPortFont) : s.font, kThemeStateActive,
                      int16_t(std::max(0, b.right - b.left - 4)), truncEnd, &truncated);
  }
  Text(title, Inset(b, 2), s);
}

void DrawCheckOrRadio(ControlRef c, const Rect& b, bool live, bool radio) {
  const int size = 12;
  const int top = b.top + std::max(0, (b.bottom - b.top - size) / 2);
  Rect box = MakeRect(b.left, top, b.left + size, top + size);
  const bool pressed = GetControlHilite(c) != kControlNoPart && GetControlHilite(c) != 255;
  const RGB8 mark = live ? kAccent : kDimAccent;
  // 1 draws the mark and 2 the mixed state, a dash 6 pixels wide and 2 high. Other values leave
  // the box empty.
  const SInt32 value = GetControl32BitValue(c);
  if (radio) {
    Disc(box, live ? kFrame : kDimFrame);
    // The smaller disc covers the middle of the first one and leaves a ring one pixel wide as the
    // outline.
    Disc(Inset(box, 1), pressed ? kPressed : kWhite);
    if (value == 1) Disc(Inset(box, 3), mark);
    if (value == 2) Paint(MakeRect(box.left + 3, box.top + 5, box.right - 3, box.top + 7), mark);
  } else {
    Paint(box, pressed ? kPressed : kWhite);
    Frame(box, live ? kFrame : kDimFrame);
    if (value == 1) {
      // A check mark: a short stroke down, then a long one up.
      Fore(mark);
      // The pen size belongs to the port. PenNormal afterwards is needed, or later FrameRect calls
      // would draw their outlines two pixels thick.
      PenSize(2, 2);
      MoveTo(int16_t(box.left + 2), int16_t(box.top + 5));
      LineTo(int16_t(box.left + 4), int16_t(box.top + 8));
      LineTo(int16_t(box.left + 9), int16_t(box.top + 2));
      PenNormal();
    } else if (value == 2) {
      Paint(MakeRect(box.left + 3, box.top + 5, box.right - 3, box.top + 7), mark);
    }
  }
  // The title starts 5 pixels right of the box and uses the full height, so Text centres it beside
  // the centred box.
  Text(ControlTitle(c), MakeRect(box.right + 5, b.top, b.right, b.bottom), ControlTextStyle(c, live));
}

void DrawPopup(ControlRef c, const Rect& b, bool live) {
  TextStyle s = ControlTextStyle(c, live);
  const std::string label = ControlTitle(c);
  int left = b.left;
  if (!label.empty()) {
    // The label takes its own width plus 6 pixels at the left, and the button gets the rest.
    // Without a label the button fills all of b.
    const int w = TextWidth(label, s) + 6;
    Text(label, MakeRect(b.left, b.top, b.left + w, b.bottom), s);
    left += w;
  }
  Rect box = MakeRect(left, b.top, b.right, b.bottom);
  const bool pressed = GetControlHilite(c) != kControlNoPart && GetControlHilite(c) != 255;
  Paint(box, pressed ? kPressed : kFace);
  Frame(box, live ? kFrame : kDimFrame);
  const int arrow = std::min(16, box.right - box.left);
  Triangle(MakeRect(box.right - arrow, box.top + 4, box.right - 4, box.bottom - 4), true, live ? kBlack : kFrame);
  MenuRef menu = GetControlPopupMenuHandle(c);
  const SInt32 value = GetControl32BitValue(c);
  // Menu items count from 1. A value of 0, or one beyond the end of the menu, leaves the button
  // blank and does not reach the menu call.
  if (menu && value >= 1 && value <= CountMenuItems(menu))
    Text(MenuItemText(menu, MenuItemIndex(value)), MakeRect(box.left + 6, box.top, box.right - arrow, box.bottom), s);
}

// Paints from back to front: field, selection, text, caret. Text must come after the selection,
// which would otherwise cover it. Edit fields and search fields share this code; search adds the
// grey hint.
void DrawEditText(ControlRef c, const Rect& b, bool live, bool focused, bool search) {
  Paint(b, kWhite);
  Frame(b, live ? kFrame : kDimFrame);
  TextStyle s = ControlTextStyle(c, live);
  std::string text = OVControlText(c);
  bool password = false;
  Size got = 0;
  Boolean flag = false;
  if (GetControlData(c, kControlEntireControl, kControlEditTextPasswordTag, sizeof flag, &flag, &got) == noErr &&
      got == sizeof flag)
    password = flag;
  if (password) {
    // One bullet for each code point, so the drawn string gives away the length but not the
    // characters.
    std::vector<uint32_t> bullets(OVDecodeUTF8(text).size(), 0x2022);
    text = OVEncodeUTF8(bullets);
  }
  Rect inner = MakeRect(b.left + kOVEditTextInset, b.top + 1, b.right - kOVEditTextInset, b.bottom - 1);
  // The control's title serves as a hint while the field is empty and has no focus; it goes away
  // as soon as the field is focused.
  if (search && text.empty() && !focused) {
    TextStyle hint = s;
    hint.color = {150, 150, 150};
    Text(ControlTitle(c), inner, hint);
  }
  ControlEditTextSelectionRec sel = {0, 0};
  GetControlData(c, kControlEntireControl, kControlEditTextSelectionTag, sizeof sel, &sel, &got);
  if (focused && live) {
    // Caret places as the field measures them for clicks and drags.
    const int from = inner.left + OVEditTextPrefixWidth(c, std::min(sel.selStart, sel.selEnd));
    // The smaller and larger end are picked because selStart may lie after selEnd. The right edge
    // is held to the field when painting, as the measured text can be wider than the field.
    const int to = inner.left + OVEditTextPrefixWidth(c, std::max(sel.selStart, sel.selEnd));
    if (to > from)
      Paint(MakeRect(from, inner.top + 1, std::min<int>(to, inner.right), inner.bottom - 1), kSelection);
  }
  TextStyle left = s;
  if (left.just == teCenter || left.just == teFlushRight) left.just = teFlushLeft;  // caret positions assume left
  Text(text, inner, left);
  // The caret stands for an empty selection, so it and the highlight are not drawn together. A
  // caret position past the right edge is left out.
  if (focused && live && sel.selStart == sel.selEnd) {
    const int at = inner.left + OVEditTextPrefixWidth(c, sel.selStart);
    if (at < inner.right) Paint(MakeRect(at, inner.top + 2, at + 1, inner.bottom - 2), kBlack);
  }
}

void DrawSlider(ControlRef c, const Rect& b, bool live) {
  // Orientation comes from the shape alone: taller than wide is vertical, and a square counts as
  // horizontal.
  const bool vertical = b.bottom - b.top > b.right - b.left;
  const double f = Fraction(c);
  const RGB8 fill = live ? kAccent : kDimAccent;
  if (vertical) {
    const int cx = (b.left + b.right) / 2;
    Paint(MakeRect(cx - 2, b.top + 6, cx + 2, b.bottom - 6), kDimFrame);
    // Larger values lie higher, so the offset is taken from the bottom. The track is 6 pixels
    // short at both ends, the radius of the knob, which keeps the knob inside b at either limit.
    const int y = b.bottom - 6 - int(f * (b.bottom - b.top - 12));
    Disc(MakeRect(cx - 6, y - 6, cx + 6, y + 6), live ? kFrame : kDimFrame);
    Disc(MakeRect(cx - 5, y - 5, cx + 5, y + 5), GetControlHilite(c) ? kPressed : kWhite);
  } else {
    const int cy = (b.top + b.bottom) / 2;
    Paint(MakeRect(b.left + 6, cy - 2, b.right - 6, cy + 2), kDimFrame);
    // In a slider 112 wide the knob travels 100 pixels, so a fraction of 0.25 puts its centre at
    // b.left + 31. The part of the track up to it is painted in the value colour.
    const int x = b.left + 6 + int(f * (b.right - b.left - 12));
    Paint(MakeRect(b.left + 6, cy - 2, x, cy + 2), fill);
    Disc(MakeRect(x - 6, cy - 6, x + 6, cy + 6), live ? kFrame : kDimFrame);
    Disc(MakeRect(x - 5, cy - 5, x + 5, cy + 5), GetControlHilite(c) ? kPressed : kWhite);
  }
}

void DrawProgress(ControlRef c, const Rect& b, bool live) {
  Paint(b, kWhite);
  Frame(b, live ? kFrame : kDimFrame);
  Boolean indeterminate = false;
  Size got = 0;
  // The result is not checked: a control that does not supply the flag leaves it false and is
  // drawn as an ordinary bar.
  GetControlData(c, kControlEntireControl, kControlProgressBarIndeterminateTag, sizeof indeterminate, &indeterminate,
                 &got);
  Rect inner = Inset(b, 1);
  if (indeterminate) {
    // Stripes 6 pixels wide with gaps of 6. They start at the left edge in each composition, so
    // the pattern itself does not move.
    for (int x = inner.left; x < inner.right; x += 12)
      Paint(MakeRect(x, inner.top, std::min<int>(x + 6, inner.right), inner.bottom), live ? kAccent : kDimAccent);
    return;
  }
  // The position is rounded down, so the bar reaches the right edge at the maximum and not a
  // little before it.
  const int x = inner.left + int(Fraction(c) * (inner.right - inner.left));
  Paint(MakeRect(inner.left, inner.top, x, inner.bottom), live ? kAccent : kDimAccent);
}

void DrawScrollBar(ControlRef c, const Rect& b, bool live) {
  const bool vertical = b.bottom - b.top > b.right - b.left;
  Paint(b, RGB8{245, 245, 245});
  Frame(b, kDimFrame);
  const double lo = GetControl32BitMinimum(c), hi = GetControl32BitMaximum(c);
  if (hi <= lo || !live) return;  // nothing to scroll: no thumb
  const double view = std::max<double>(GetControlViewSize(c), 0);
  const int length = vertical ? b.bottom - b.top : b.right - b.left;
  // The thumb takes the share of the bar that the view takes of the whole content: length 200,
  // range 0 to 300 and view 100 give 200 * 100 / 400 = 50. Without a view size it is 16 pixels.
  int thumb = view > 0 ? int(length * view / (hi - lo + view)) : 16;
  thumb = std::clamp(thumb, 16, length);
  // The thumb travels the length it does not fill itself, so it touches the end exactly at the
  // maximum. In the same example, half way is (200 - 50) / 2 = 75.
  const int at = int(Fraction(c) * (length - thumb));
  const RGB8 color = GetControlHilite(c) == kControlIndicatorPart ? RGB8{110, 110, 110} : RGB8{170, 170, 170};
  if (vertical)
    Paint(MakeRect(b.left + 3, b.top + at + 2, b.right - 3, b.top + at + thumb - 2), color);
  else
    Paint(MakeRect(b.left + at + 2, b.top + 3, b.left + at + thumb - 2, b.bottom - 3), color);
}

void DrawTabs(ControlRef c, const Rect& b, bool live) {
  const int tabHeight = 22;
  // The pane begins at half the tab height, so the tabs sit across its upper edge. It is painted
  // first because the tabs have to cover its outline.
  Rect pane = MakeRect(b.left, b.top + tabHeight / 2, b.right, b.bottom);
  Paint(pane, RGB8{238, 238, 238});
  Frame(pane, live ? kFrame : kDimFrame);
  const UInt16 n = OVCountTabs(c);
  TextStyle s = ControlTextStyle(c, live);
  s.just = teCenter;
  std::vector<int> widths;
  int total = 0;
  for (UInt16 k = 1; k <= n; ++k) {
    // The widths are collected in a first pass because the row is centred, and its start is not
    // known before the total is. The 20 pixels are padding, ten at either side of a title.
    widths.push_back(TextWidth(OVTabTitle(c, k), s) + 20);
    total += widths.back();
  }
  int x = (b.left + b.right - total) / 2;
  for (UInt16 k = 1; k <= n; ++k) {
    Rect tab = MakeRect(x, b.top, x + widths[k - 1], b.top + tabHeight);
    // The control's value is the number of the selected tab, counted from 1; widths counts from 0,
    // hence k - 1.
    const bool selected = GetControl32BitValue(c) == k;
    Paint(tab, selected ? (live ? kAccent : kDimAccent) : kFace);
    Frame(tab, live ? kFrame : kDimFrame);
    TextStyle ts = s;
    if (selected) ts.color = kWhite;
    Text(OVTabTitle(c, k), tab, ts);
    x += widths[k - 1];
  }
}

void DrawGroupBox(ControlRef c, const Rect& b, bool live) {
  TextStyle s = ControlTextStyle(c, live);
  s.font = kThemeSmallSystemFont;
  const std::string title = ControlTitle(c);
  const int th = title.empty() ? 0 : TextHeight(s);
  // The top line runs through the middle of the title's height. Without a title th is 0 and the
  // frame fills b.
  Frame(MakeRect(b.left, b.top + th / 2, b.right, b.bottom), kDimFrame);
  if (!title.empty()) {
    const int w = TextWidth(title, s) + 8;
    Rect back = MakeRect(b.left + 8, b.top, b.left + 8 + w, b.top + th);
    // Wipes out the piece of the frame behind the title, so this must come after the frame and
    // before the text. The colour matches the tab pane's.
    Paint(back, RGB8{238, 238, 238});
    Text(title, MakeRect(back.left + 4, back.top, back.right, back.bottom), s);
  }
}

void DrawLittleArrows(ControlRef c, const Rect& b, bool live) {
  const int mid = (b.top + b.bottom) / 2;
  const ControlPartCode hilite = GetControlHilite(c);
  Rect up = MakeRect(b.left, b.top, b.right, mid), down = MakeRect(b.left, mid, b.right, b.bottom);
  // The highlighted part tells which arrow is held, so just that half is tinted.
  Paint(up, hilite == kControlUpButtonPart ? kPressed : kFace);
  Paint(down, hilite == kControlDownButtonPart ? kPressed : kFace);
  Frame(up, live ? kFrame : kDimFrame);
  Frame(down, live ? kFrame : kDimFrame);
  Triangle(Inset(up, 3), false, live ? kBlack : kFrame);
  Triangle(Inset(down, 3), true, live ? kBlack : kFrame);
}

void DrawImageWell(ControlRef, const Rect& b, bool live) {
  Paint(b, kWhite);
  Frame(b, live ? kFrame : kDimFrame);
  Frame(Inset(b, 2), kDimFrame);
}

// A custom view: its 3-D content canvas, else its own drawing into a canvas
// of its size. True when something was drawn.
bool DrawCustomView(ControlRef c, const Rect& b) {
  // A content canvas has precedence: it is copied, scaled to b if needed, and the view's own
  // drawing is not called.
  if (CGrafPtr content = OVHIViewGetContentCanvas(c)) {
    PasteCanvas(content, b);
    return true;
  }
  const int w = b.right - b.left, h = b.bottom - b.top;
  if (w <= 0 || h <= 0) return false;
  CGrafPtr saved = nullptr;
  GDHandle device = nullptr;
  GetGWorld(&saved, &device);
  CGrafPtr canvas = nullptr;
  // The view draws in its own coordinates from 0, 0; its place in the window comes in with the
  // copy.
  Rect local = MakeRect(0, 0, w, h);
  if (NewGWorld(&canvas, 32, &local, nullptr, nullptr, 0) != noErr) return false;
  SetGWorld(canvas, nullptr);
  const OSStatus st = OVHIViewDraw(c, canvas);
  // The port has to be back before PasteCanvas, which copies into the current port and would
  // otherwise copy the canvas onto itself.
  SetGWorld(saved, device);
  // After a failed draw nothing is copied, so a half-drawn view does not reach the window.
  if (st == noErr) PasteCanvas(canvas, b);
  DisposeGWorld(canvas);
  return st == noErr;
}

// A data browser: the header (the sort column's title bold, with its
// order's arrow), the rows with their cells (text, check boxes, disclosure
// triangles indented by depth), the selected rows in the accent colour and
// the vertical scroll bar.
void DrawDataBrowser(ControlRef c, const Rect& b, bool live, bool focused) {
  // The layout supplies the columns, the visible rows and the scroll position; the code below
  // paints from it and changes nothing in the control.
  OVDataBrowserLayout l;
  if (!OVGetDataBrowserLayout(c, &l)) return;
  Paint(b, kWhite);
  TextStyle s = ControlTextStyle(c, live);
  // Applies when the style is still the plain system font; a control that picked another font
  // keeps it.
  if (s.font == kThemeSystemFont && !s.portFont) s.font = kThemeSmallSystemFont;  // lists use the small font
  if (l.header.bottom > l.header.top) {
    Paint(l.header, kFace);
    Paint(MakeRect(l.header.left, l.header.bottom - 1, l.header.right, l.header.bottom), kDimFrame);
    for (const OVDataBrowserColumn& col : l.columns) {
      const bool sorted = col.property == l.sortProperty;
      TextStyle hs = s;
      if (sorted) hs.font = kThemeSmallEmphasizedSystemFont;
      const int right = std::min<int>(col.right, l.header.right);
      // The sorted column gives up 14 pixels at the right for its arrow, the others 4, and the
      // title is shortened to what is left.
      Rect cell = MakeRect(col.left + 4, l.header.top, right - (sorted ? 14 : 4), l.header.bottom - 1);
      std::string title = col.title;
      TruncateThemeText(&title, hs.font, kThemeStateActive, int16_t(std::max(0, cell.right - cell.left)), truncEnd,
                        nullptr);
      Text(title, cell, hs);
      // The arrow is 8 pixels wide with 4 to its right, and is left out when the column is too
      // narrow to hold it.
      if (sorted && right - 12 > col.left)
        Triangle(MakeRect(right - 12, l.header.top + 6, right - 4, l.header.bottom - 6),
                 l.sortOrder == kDataBrowserOrderDecreasing, live ? kBlack : kFrame);
      // A divider at the right of a column, left out where the column ends at the header's own
      // edge.
      if (right < l.header.right) Paint(MakeRect(right - 1, l.header.top + 3, right, l.header.bottom - 3), kDimFrame);
    }
  }
  // Selected rows keep the strong colour while the list is live and has the focus; otherwise the
  // bar turns grey but stays visible.
  const RGB8 bar = live && focused ? kAccent : kDimAccent;
  for (const OVDataBrowserRow& row : l.visible) {
    const Rect r = MakeRect(l.rows.left, row.top, l.rows.right, row.top + l.rowHeight);
    if (row.selected) Paint(r, bar);
    TextStyle rs = s;
    // Items can be inactive one by one, so a row may be grey in a live list.
    rs.active = live && OVDataBrowserItemActive(c, row.item);
    if (row.selected) rs.color = kWhite;
    for (const OVDataBrowserColumn& col : l.columns) {
      int left = col.left + 4;
      const int right = std::min<int>(col.right, l.rows.right) - 4;
      if (col.disclosure) {
        // Fourteen pixels for each level. In a column starting at 0, depth 2 gives left = 4 + 28 =
        // 32, the triangle covers 32 to 41 and the text begins at 46.
        left += row.depth * 14;
        const RGB8 mark = row.selected ? kWhite : kFrame;
        const Rect at = MakeRect(left, r.top + 4, left + 9, r.bottom - 4);
        if (row.container && row.open) Triangle(at, true, mark);
        if (row.container && !row.open) TriangleRight(at, mark);
        // The triangle's space is skipped for rows that are no containers as well, so texts of
        // equal depth line up.
        left += 14;
      }
      // Deep indentation or a narrow column can use up the width; the cell is skipped then.
      if (right <= left) continue;
      if (col.type == kDataBrowserCheckboxType) {
        ThemeButtonValue value = kThemeButtonOff;
        // A cell for which the control has no value stays blank, with no empty box drawn.
        if (!OVDataBrowserCellButton(c, row.item, col.property, &value)) continue;
        const int top = r.top + std::max(0, (l.rowHeight - 12) / 2);
        Rect box = MakeRect(left, top, left + 12, top + 12);
        Paint(box, kWhite);
        Frame(box, rs.active ? kFrame : kDimFrame);
        if (value == kThemeButtonOn) {
          Fore(rs.active ? kAccent : kDimAccent);
          PenSize(2, 2);
          MoveTo(int16_t(box.left + 2), int16_t(box.top + 5));
          LineTo(int16_t(box.left + 4), int16_t(box.top + 8));
          LineTo(int16_t(box.left + 9), int16_t(box.top + 2));
          PenNormal();
        } else if (value == kThemeButtonMixed) {
          Paint(MakeRect(box.left + 3, box.top + 5, box.right - 3, box.top + 7), rs.active ? kAccent : kDimAccent);
        }
        continue;
      }
      std::string text;
      if (!OVDataBrowserCellText(c, row.item, col.property, &text)) continue;
      TruncateThemeText(&text, rs.font, kThemeStateActive, int16_t(right - left), truncEnd, nullptr);
      Text(text, MakeRect(left, r.top, right, r.bottom), rs);
    }
  }
  if (l.scrollBar.right > l.scrollBar.left) {
    Paint(l.scrollBar, RGB8{245, 245, 245});
    Frame(l.scrollBar, kDimFrame);
    // The 30 pixels are 15 at either end for the arrows; the thumb's places below start from the
    // same 15.
    const int track = l.scrollBar.bottom - l.scrollBar.top - 30;
    Triangle(MakeRect(l.scrollBar.left + 4, l.scrollBar.top + 5, l.scrollBar.right - 4, l.scrollBar.top + 11), false,
             live ? kFrame : kDimFrame);
    Triangle(MakeRect(l.scrollBar.left + 4, l.scrollBar.bottom - 11, l.scrollBar.right - 4, l.scrollBar.bottom - 5),
             true, live ? kFrame : kDimFrame);
    // Below 17 pixels there is no room for a thumb. The test also keeps the lower limit of the
    // clamp, 16, from exceeding its upper limit, track.
    if (track > 16 && l.totalHeight > 0) {
      const double view = double(l.rows.bottom - l.rows.top);
      // With a track of 200, 100 pixels of rows in view and 400 in total, the thumb is 50 long.
      const int thumb = std::clamp(int(track * view / double(l.totalHeight)), 16, track);
      // At least 1, because content that fits the view would make the range 0 or negative. In the
      // example the range is 300, so scrollTop = 150 puts the thumb at 0.5 * (200 - 50) = 75.
      const double range = std::max(1.0, double(l.totalHeight) - view);
      const int at = int(std::min(1.0, double(l.scrollTop) / range) * (track - thumb));
      Paint(MakeRect(l.scrollBar.left + 3, l.scrollBar.top + 15 + at, l.scrollBar.right - 3,
                     l.scrollBar.top + 15 + at + thumb),
            RGB8{170, 170, 170});
    }
  }
  // The outline comes last, since the header, rows and scroll bar may have painted over the edge.
  Frame(b, live ? kFrame : kDimFrame);
}

// A static text its window sized for wrapped lines (the multiline flag):
// wrapped whatever its height, so a box exactly two lines tall never shows
// one line cut with an ellipsis.
bool StaticTextIsMultiline(ControlRef c) {
  Boolean multiline = false;
  // A control that does not answer counts as a single line.
  return GetControlData(c, 0, kControlStaticTextIsMultilineTag, sizeof multiline, &multiline, nullptr) == noErr &&
         multiline;
}

// Draws one control and then its children on top of it. Bounds are used as they come, with no
// offset added for the parent, so they must be in the coordinates of the canvas. The keyboard
// focus is handed down unchanged, so a control at any depth can show it.
void DrawControl(ControlRef c, ControlRef focus) {
  // Returns before the children are visited, so a hidden control hides its whole subtree.
  if (!IsControlVisible(c)) return;
  Rect b;
  GetControlBounds(c, &b);
  ControlKind kind = {0, 0};
  GetControlKind(c, &kind);
  const bool live = IsControlActive(c) && IsControlEnabled(c);
  const bool focused = c == focus;
  switch (kind.kind) {
    case kControlKindPushButton: DrawButton(c, b, live, false); break;
    case kControlKindBevelButton: DrawButton(c, b, live, true); break;
    case kControlKindCheckBox: DrawCheckOrRadio(c, b, live, false); break;
    case kControlKindRadioButton: DrawCheckOrRadio(c, b, live, true); break;
    case kControlKindPopupButton: DrawPopup(c, b, live); break;
    case kControlKindStaticText: {
      TextStyle s = ControlTextStyle(c, live);
      // Wraps for the flag, for a line break in the text, or for a box taller than two lines;
      // otherwise the text becomes one line, shortened at a word.
      if (StaticTextIsMultiline(c) || OVControlText(c).find('\n') != std::string::npos ||
          b.bottom - b.top > 2 * TextHeight(s))
        WrappedText(OVControlText(c), b, s);
      else
        Text(FitAtWord(OVControlText(c), b.right - b.left, s), b, s);
      break;
    }
    case kControlKindEditUnicodeText: DrawEditText(c, b, live, focused, false); break;
    case kControlKindSearchField: DrawEditText(c, b, live, focused, true); break;
    case kControlKindLittleArrows: DrawLittleArrows(c, b, live); break;
    case kControlKindSlider: DrawSlider(c, b, live); break;
    case kControlKindProgressBar: DrawProgress(c, b, live); break;
    case kControlKindTabs: DrawTabs(c, b, live); break;
    case kControlKindGroupBox: DrawGroupBox(c, b, live); break;
    case kControlKindImageWell: DrawImageWell(c, b, live); break;
    case kControlKindImageView: PasteCanvas(OVImageViewGetImage(c), b); break;
    case kControlKindScrollBar: DrawScrollBar(c, b, live); break;
    case kControlKindDataBrowser: DrawDataBrowser(c, b, live, focused); break;
    case kControlKindSeparator: {
      const bool vertical = b.bottom - b.top > b.right - b.left;
      if (vertical)
        Paint(MakeRect((b.left + b.right) / 2, b.top, (b.left + b.right) / 2 + 1, b.bottom), kDimFrame);
      else
        Paint(MakeRect(b.left, (b.top + b.bottom) / 2, b.right, (b.top + b.bottom) / 2 + 1), kDimFrame);
      break;
    }
    case kControlKindHIView:
    case kControlKindUserPane: DrawCustomView(c, b); break;  // a pane without a draw handler shows nothing
    default: break;                                          // root, radio groups: only their children
  }
  // Two frames, one and two pixels outside the bounds, make up the ring. Children are drawn later
  // and may cover it where they reach that far.
  if (focused && kind.kind != kControlKindHIView && kind.kind != kControlKindUserPane) {
    Frame(Inset(b, -1), kFocus);
    Frame(Inset(b, -2), kFocus);
  }
  UInt16 n = 0;
  CountSubControls(c, &n);
  for (UInt16 k = 1; k <= n; ++k) {
    // Subcontrols count from 1, and higher ones are drawn later, so they end up in front.
    ControlRef child = nullptr;
    if (GetIndexedSubControl(c, k, &child) == noErr && child) DrawControl(child, focus);
  }
}

// ---------------------------------------------------------------- window cache

// A window's last composition. The entry owns its canvas: the cache frees
// it when the window is forgotten, or when the program ends with the window
// still cached.
struct WindowEntry {
  // The change counts of the window and of its port as last composed. A difference from the
  // present ones means that the image is stale.
  UInt32 windowCount = 0;
  uint32_t portCount = 0;
  std::vector<uint32_t> viewCounts;  // content canvases of 3-D views, depth-first
  bool composed = false;
  CGrafPtr canvas = nullptr;
  OVImage image;

  WindowEntry() = default;
  // Copying is ruled out because two entries would then dispose of the same canvas.
  WindowEntry(const WindowEntry&) = delete;
  WindowEntry& operator=(const WindowEntry&) = delete;
  ~WindowEntry() { DisposeGWorld(canvas); }
};

std::map<WindowRef, WindowEntry> gEntries;
// Goes up when a window is really composed, not when the kept image is returned.
uint64_t gCompositions = 0;

// The change counts of the content canvases, and whether a custom view
// asks to be drawn.
void CollectViews(ControlRef c, std::vector<uint32_t>* counts, bool* viewWantsDraw) {
  ControlKind kind = {0, 0};
  GetControlKind(c, &kind);
  if (kind.kind == kControlKindHIView || kind.kind == kControlKindUserPane) {
    // A view with a content canvas is tracked by that canvas's change count. One without is asked
    // whether it wants to be drawn, which is done for HIViews and not for user panes.
    if (CGrafPtr content = OVHIViewGetContentCanvas(c))
      counts->push_back(content->changeCount);
    else if (kind.kind == kControlKindHIView && HIViewGetNeedsDisplay(c))
      *viewWantsDraw = true;
  }
  UInt16 n = 0;
  CountSubControls(c, &n);
  for (UInt16 k = 1; k <= n; ++k) {
    ControlRef child = nullptr;
    if (GetIndexedSubControl(c, k, &child) == noErr && child) CollectViews(child, counts, viewWantsDraw);
  }
}

// Compares the window's present state with the one its entry was composed from. The counts of the
// views are also handed back, because OVComposeWindow stores them after drawing; pass an empty
// vector, as they are appended.
bool Damaged(WindowRef w, const WindowEntry& e, std::vector<uint32_t>* counts) {
  ControlRef root = nullptr;
  bool viewWantsDraw = false;
  if (GetRootControl(w, &root) == noErr && root) CollectViews(root, counts, &viewWantsDraw);
  CGrafPtr port = GetWindowPort(w);
  // Counts are compared for being different, not for being larger. The view counts are compared as
  // a list, so a view added or removed shows up too.
  return !e.composed || viewWantsDraw || e.windowCount != OVWindowChangeCount(w) ||
         e.portCount != (port ? port->changeCount : 0) || e.viewCounts != *counts;
}

// ---------------------------------------------------------------- menus

std::string KeyName(uint8_t ch) {
  switch (ch) {
    case 0x1B: return "Esc";
    case '\r': return "Return";
    case 0x08: return "Delete";
    case ' ': return "Space";
    default: break;
  }
  // Shortcuts are shown with a capital letter whichever case the menu item holds.
  if (ch >= 'a' && ch <= 'z') ch = uint8_t(ch - 'a' + 'A');
  return std::string(1, char(ch));
}

}  // namespace

// ---------------------------------------------------------------- windows

bool OVWindowNeedsCompose(WindowRef w) {
  if (!OVIsLiveWindow(w)) return false;
  // Looks the window up with find, because operator[] would add an entry for a window that has
  // merely been asked about.
  auto it = gEntries.find(w);
  if (it == gEntries.end()) return true;
  std::vector<uint32_t> counts;
  return Damaged(w, it->second, &counts);
}

// Returns the kept image while nothing has changed, else draws the window anew. The pointer leads
// into the cache and is good until the window's entry is erased; other windows do not disturb it,
// since map elements stay in place. It is null for a dead window, an empty one or a failed canvas,
// and composed tells whether drawing took place.
const OVImage* OVComposeWindow(WindowRef w, bool* composed) {
  if (composed) *composed = false;
  if (!OVIsLiveWindow(w)) return nullptr;
  Rect pb;
  GetWindowPortBounds(w, &pb);
  const int width = pb.right - pb.left, height = pb.bottom - pb.top;
  if (width <= 0 || height <= 0) return nullptr;
  // Adds an entry on first use. Its composed flag is false, so Damaged reports it as needing work.
  WindowEntry& e = gEntries[w];
  std::vector<uint32_t> counts;
  if (!Damaged(w, e, &counts)) return &e.image;
  CGrafPtr canvas = EnsureCanvas(&e.canvas, width, height);
  if (!canvas) return nullptr;
  {
    PortScope scope(canvas);
    CGrafPtr port = GetWindowPort(w);
    Rect all = MakeRect(0, 0, width, height);
    if (port)
      PasteCanvas(port, all);
    else
      Paint(all, kWhite);
    ControlRef root = nullptr, focus = nullptr;
    GetKeyboardFocus(w, &focus);
    // Controls go on top of what the program drew into the window's port, which was copied just
    // before.
    if (GetRootControl(w, &root) == noErr && root) DrawControl(root, focus);
  }
  CanvasToImage(canvas, &e.image);
  // Counts after drawing: views drawn now are no longer waiting.
  e.windowCount = OVWindowChangeCount(w);
  CGrafPtr port = GetWindowPort(w);
  e.portCount = port ? port->changeCount : 0;
  // These were gathered before the drawing, unlike the two counts above. A content canvas that
  // changed in the meantime therefore shows as damage on the next call.
  e.viewCounts = counts;
  e.composed = true;
  ++gCompositions;
  if (composed) *composed = true;
  return &e.image;
}

void OVForgetWindowImages(bool all) {
  for (auto it = gEntries.begin(); it != gEntries.end();) {
    if (all || !OVIsLiveWindow(it->first)) {
      // Erasing frees the entry's canvas through its destructor and ends the life of the image
      // that OVComposeWindow returned. The iterator that comes back replaces the dead one.
      it = gEntries.erase(it);
    } else {
      ++it;
    }
  }
}

uint64_t OVCompositionCount() { return gCompositions; }

void OVComposeTitleBar(WindowRef w, OVImage* out) {
  Rect content, bar;
  GetWindowBounds(w, kWindowContentRgn, &content);
  GetWindowBounds(w, kWindowTitleBarRgn, &bar);
  // The width comes from the content and the height from the title bar. Both are at least 1, so a
  // window whose bar is empty still gives an image one pixel high.
  const int width = std::max(content.right - content.left, 1), height = std::max(bar.bottom - bar.top, 1);
  CGrafPtr canvas = nullptr;
  // On failure the caller's image is left as it was.
  if (!EnsureCanvas(&canvas, width, height)) return;
  {
    PortScope scope(canvas);
    const bool active = w == ActiveNonFloatingWindow() || w == FrontWindow() || GetUserFocusWindow() == w;
    Paint(MakeRect(0, 0, width, height), active ? kTitleActive : kTitleInactive);
    Paint(MakeRect(0, height - 1, width, height), kFrame);
    WindowAttributes attributes = 0;
    GetWindowAttributes(w, &attributes);
    // The close disc has 4 pixels above and below: a bar 22 high gives a disc of 14, from 6 to 20.
    const int box = height - 8;
    if (attributes & kWindowCloseBoxAttribute) Disc(MakeRect(6, 4, 6 + box, 4 + box), RGB8{224, 96, 86});
    CFStringRef title = nullptr;
    std::string text;
    if (CopyWindowTitleAsCFString(w, &title) == noErr && title) {
      text = OVCFStringUTF8(title);
      CFRelease(title);
    }
    TextStyle s;
    s.font = height < 20 ? kThemeSmallSystemFont : kThemeSystemFont;
    s.just = teCenter;
    s.active = active;
    // Both ends give up the same box + 12, 26 pixels in that example, so the title stays centred
    // in the window and clear of the disc.
    Text(text, MakeRect(box + 12, 0, width - box - 12, height - 1), s);
  }
  CanvasToImage(canvas, out);
  DisposeGWorld(canvas);
}

// ---------------------------------------------------------------- menus

std::string OVMenuItemKeyText(MenuRef menu, MenuItemIndex item) {
  CharParameter ch = 0;
  GetItemCmd(menu, item, &ch);
  // Without a key, or with a control character that KeyName has no name for, there is no shortcut
  // to show.
  if (ch == 0 || (uint8_t(ch) < 0x20 && ch != 0x1B && ch != '\r' && ch != 0x08)) return std::string();
  UInt8 mods = 0;
  GetMenuItemModifiers(menu, item, &mods);
  std::string text;
  // The command key is implied and its bit means that it is absent, so the test is the reverse of
  // the other three. A key of s with the shift bit gives "Ctrl+Shift+S".
  if (!(mods & kMenuNoCommandModifier)) text += "Ctrl+";
  if (mods & kMenuControlModifier) text += "Super+";
  if (mods & kMenuOptionModifier) text += "Alt+";
  if (mods & kMenuShiftModifier) text += "Shift+";
  return text + KeyName(uint8_t(ch));
}

void OVComposeMenuStrip(int width, int openMenu, OVImage* out, std::vector<int>* titleLefts) {
  // The strip changes rarely: the last one is kept with what it showed.
  static OVImage cached;
  static std::vector<int> cachedLefts;
  static std::string cachedKey;
  // The key lists what the picture depends on: width, open menu and titles. Whatever else comes to
  // affect the drawing has to be added here, or an outdated strip is returned.
  std::string key = std::to_string(width) + "/" + std::to_string(openMenu);
  for (MenuRef menu : OVMenuBarMenus()) {
    CFStringRef title = nullptr;
    if (CopyMenuTitleAsCFString(menu, &title) == noErr && title) {
      // The separator keeps different title lists apart; without it "ab", "c" and "a", "bc" would
      // give the same key.
      key += "\x1F" + OVCFStringUTF8(title);
      CFRelease(title);
    }
  }
  if (key == cachedKey) {
    *out = cached;
    if (titleLefts) *titleLefts = cachedLefts;
    return;
  }
  std::vector<int> lefts;
  std::vector<int>* callerLefts = titleLefts;
  // From here on the positions go into the local vector, so they are complete for the cache even
  // when this caller passed null.
  titleLefts = &lefts;
  CGrafPtr canvas = nullptr;
  if (!EnsureCanvas(&canvas, std::max(width, 1), kOVMenuStripHeight)) return;
  if (titleLefts) titleLefts->clear();
  {
    PortScope scope(canvas);
    Paint(MakeRect(0, 0, width, kOVMenuStripHeight), kStrip);
    Paint(MakeRect(0, kOVMenuStripHeight - 1, width, kOVMenuStripHeight), kDimFrame);
    TextStyle s;
    int x = 8;
    std::vector<MenuRef> menus = OVMenuBarMenus();
    for (size_t k = 0; k < menus.size(); ++k) {
      CFStringRef title = nullptr;
      std::string text;
      if (CopyMenuTitleAsCFString(menus[k], &title) == noErr && title) {
        text = OVCFStringUTF8(title);
        CFRelease(title);
      }
      const int w = TextWidth(text, s) + 16;
      if (titleLefts) titleLefts->push_back(x);
      Rect r = MakeRect(x, 0, x + w, kOVMenuStripHeight - 1);
      TextStyle ts = s;
      // The open menu is given as an index from 0; OVComposeScreen passes -1, which matches none.
      if (int(k) == openMenu) {
        Paint(r, kAccent);
        ts.color = kWhite;
      }
      ts.just = teCenter;
      Text(text, r, ts);
      x += w;
    }
    // One entry more than there are menus: the right end of the last title. Titles 30 and 40 wide
    // give 8, 54 and 110.
    if (titleLefts) titleLefts->push_back(x);
  }
  CanvasToImage(canvas, out);
  DisposeGWorld(canvas);
  cached = *out;
  cachedLefts = lefts;
  // The key is stored after the image and the positions are ready. A canvas that could not be made
  // returns earlier, so it leaves the former cache intact.
  cachedKey = key;
  if (callerLefts) *callerLefts = lefts;
}

// A menu whose items the application draws: its content view at the size
// it asks for, framed, with the item under the mouse highlighted. It has no
// rows, so `itemTops` holds only the list's height.
static void ComposeCustomMenu(MenuRef menu, MenuItemIndex hilite, OVImage* out, std::vector<int>* itemTops) {
  Rect bounds = MakeRect(0, 0, 100, 40);
  OVMenuContentOptimalBounds(menu, &bounds);
  // Whatever size the content asks for, the list is at least 8 by 8.
  const int width = std::max(bounds.right - bounds.left, 8), height = std::max(bounds.bottom - bounds.top, 8);
  CGrafPtr canvas = nullptr;
  if (!EnsureCanvas(&canvas, width, height)) return;
  {
    PortScope scope(canvas);
    Paint(MakeRect(0, 0, width, height), kWhite);
  }
  // The content gets the canvas as an argument and is called outside a PortScope. The frame is
  // drawn afterwards in a scope of its own, so the content cannot cover it.
  OVMenuContentDraw(menu, canvas, hilite);
  {
    PortScope scope(canvas);
    Frame(MakeRect(0, 0, width, height), kFrame);
  }
  if (itemTops) *itemTops = {height};
  CanvasToImage(canvas, out);
  DisposeGWorld(canvas);
}

// Works in two passes over the items: the first measures and records where each row starts, the
// second paints at those places. Both must treat hidden items and separators alike, or rows and
// itemTops no longer agree.
void OVComposeMenu(MenuRef menu, MenuItemIndex hilite, OVImage* out, std::vector<int>* itemTops) {
  if (OVMenuContentView(menu)) return ComposeCustomMenu(menu, hilite, out, itemTops);
  const UInt16 n = CountMenuItems(menu);
  const int rowHeight = 20, separatorHeight = 9;
  TextStyle s;
  int textWidth = 60, keyWidth = 0, height = 4;
  std::vector<int> tops;
  for (UInt16 k = 1; k <= n; ++k) {
    MenuItemAttributes a = 0;
    GetMenuItemAttributes(menu, k, &a);
    // Recorded before the hidden test, so a hidden item has a place too and item k is found at
    // tops[k - 1]. An item, a separator and an item give 4, 24, 33 and, pushed after the loop, the
    // total height of 57.
    tops.push_back(height);
    if (a & kMenuItemAttrHidden) continue;
    if (a & kMenuItemAttrSeparator) {
      height += separatorHeight;
      continue;
    }
    textWidth = std::max(textWidth, TextWidth(MenuItemText(menu, k), s));
    keyWidth = std::max(keyWidth, TextWidth(OVMenuItemKeyText(menu, k), s));
    height += rowHeight;
  }
  height += 4;
  tops.push_back(height);
  // From the left: 22 for the mark, the widest text, a gap of 24, the widest shortcut and 22 at
  // the right. With the minimum text of 60 and no shortcuts that is 128.
  const int width = 22 + textWidth + 24 + keyWidth + 22;
  CGrafPtr canvas = nullptr;
  if (!EnsureCanvas(&canvas, width, height)) return;
  {
    PortScope scope(canvas);
    Paint(MakeRect(0, 0, width, height), kWhite);
    Frame(MakeRect(0, 0, width, height), kFrame);
    for (UInt16 k = 1; k <= n; ++k) {
      MenuItemAttributes a = 0;
      GetMenuItemAttributes(menu, k, &a);
      if (a & kMenuItemAttrHidden) continue;
      const int top = tops[k - 1];
      if (a & kMenuItemAttrSeparator) {
        Paint(MakeRect(1, top + 4, width - 1, top + 5), kDimFrame);
        continue;
      }
      Rect row = MakeRect(1, top, width - 1, top + rowHeight);
      const bool enabled = IsMenuItemEnabled(menu, k);
      TextStyle ts = s;
      ts.active = enabled;
      // A disabled item is not highlighted even when the mouse is on it.
      if (k == hilite && enabled) {
        Paint(row, kAccent);
        ts.color = kWhite;
      }
      CharParameter mark = 0;
      GetItemMark(menu, k, &mark);
      if (mark == checkMark)
        Text("\xE2\x9C\x93", MakeRect(6, top, 22, top + rowHeight), ts);  // check mark
      else if (mark != 0)
        Text(OVEncodeUTF8({OVMacRomanToUnicode(uint8_t(mark))}), MakeRect(6, top, 22, top + rowHeight), ts);
      Text(MenuItemText(menu, k), MakeRect(22, top, 22 + textWidth + 8, top + rowHeight), ts);
      MenuRef sub = nullptr;
      // The arrow takes the place of the shortcut, so an item with a submenu does not show its
      // key.
      if (GetMenuItemHierarchicalMenu(menu, k, &sub) == noErr && sub) {
        Rect arrow = MakeRect(width - 16, top + 5, width - 8, top + rowHeight - 5);
        // Pointing right: rows shrinking from the left edge.
        const int rows = arrow.bottom - arrow.top;
        Fore(ts.active ? ts.color : RGB8{150, 150, 150});
        for (int i = 0; i < rows; ++i) {
          // Ten rows grow and shrink again: len runs 0, 1, 2, 3, 4, 4, 3, 2, 1, 0, and a row is
          // one pixel longer than that.
          const int len = std::min(i, rows - 1 - i);
          Paint(MakeRect(arrow.left, arrow.top + i, arrow.left + len + 1, arrow.top + i + 1),
                ts.active ? ts.color : RGB8{150, 150, 150});
        }
      } else {
        TextStyle ks = ts;
        ks.just = teFlushRight;
        Text(OVMenuItemKeyText(menu, k), MakeRect(width - 10 - keyWidth, top, width - 10, top + rowHeight), ks);
      }
    }
  }
  if (itemTops) *itemTops = tops;
  CanvasToImage(canvas, out);
  DisposeGWorld(canvas);
}

// Gives the place of a submenu relative to its parent list. itemTops ends with the list's height,
// so item < size() admits the last item. The 4 is the submenu's own space above its first row:
// with tops 4, 24, 44, item 2 gives 20. An item outside the list gives 0, as happens for a custom
// menu, which has just the height.
void OVSubmenuPlace(int listWidth, const std::vector<int>& itemTops, MenuItemIndex item, int* left, int* top) {
  *left = listWidth - 2;  // overlapping the parent's frame a little, as a cascade reads
  *top = item >= 1 && item < itemTops.size() ? itemTops[item - 1u] - 4 : 0;  // the first row level with the item
}

// Moves a list so that it stays on the screen, in place through left and top. Callers give the
// parent's left edge; one equal to *left means that there is no parent to flip over.
void OVFitMenuOnScreen(const Rect& screen, int parentLeft, int width, int height, int* left, int* top) {
  // Flips to the other side of the parent with the same overlap of 2. With a screen ending at 800,
  // a parent at 600 and a list 150 wide at 720, the new left is 600 - 150 + 2 = 452.
  if (*left + width > screen.right && parentLeft != *left) *left = parentLeft - width + 2;
  *left = std::max(std::min(*left, screen.right - width), int(screen.left));
  *top = std::max(std::min(*top, screen.bottom - height), int(screen.top));
}

// Composes a menu and the submenus opened along path into one image. path holds one highlighted
// item for each level. The lists are gathered first, with their places added up from level to
// level, because the size of the image is known only at the end.
void OVComposeMenuCascade(MenuRef menu, const std::vector<MenuItemIndex>& path, OVImage* out) {
  struct Placed {
    OVImage list;
    int left, top;
  };
  std::vector<Placed> levels;
  int left = 0, top = 0;
  for (size_t k = 0; menu; ++k) {
    const MenuItemIndex hilite = k < path.size() ? path[k] : 0;
    std::vector<int> tops;
    levels.push_back(Placed{OVImage(), left, top});
    OVComposeMenu(menu, hilite, &levels.back().list, &tops);
    MenuRef sub = nullptr;
    // The chain ends at a level with nothing highlighted, a disabled item, or an item without a
    // submenu.
    if (hilite == 0 || !IsMenuItemEnabled(menu, hilite) || GetMenuItemHierarchicalMenu(menu, hilite, &sub) != noErr)
      break;
    int dx = 0, dy = 0;
    OVSubmenuPlace(levels.back().list.width, tops, hilite, &dx, &dy);
    left += dx;
    top += dy;
    menu = sub;
  }
  int minTop = 0, right = 0, bottom = 0;
  for (const Placed& p : levels) {
    minTop = std::min(minTop, p.top);
    right = std::max(right, p.left + p.list.width);
    bottom = std::max(bottom, p.top + p.list.height);
  }
  out->width = right;
  out->height = bottom - minTop;
  // All zero, alpha included, so the areas beside the lists stay transparent.
  out->rgba.assign(size_t(out->width) * size_t(out->height) * 4, 0);
  // Deeper lists are copied later and so lie over the edge of their parents.
  for (const Placed& p : levels) OVBlitImage(p.list, out, p.left, p.top - minTop);
}

// ---------------------------------------------------------------- alerts

void OVComposeAlert(const OVAlertRecord& alert, OVImage* out, std::vector<Rect>* buttonRects) {
  // The text column begins at 20 + 48 = 68, which leaves room for the badge of 40 and a gap of 8.
  const int margin = 20, buttonHeight = 24, textLeft = margin + 48;
  int width = 420;
  TextStyle bold;
  bold.font = kThemeEmphasizedSystemFont;
  TextStyle small;
  small.font = kThemeSmallSystemFont;
  CGrafPtr canvas = nullptr;
  // Measure the wrapped texts first.
  auto measure = [&](const std::string& text, const TextStyle& s) {
    // width is captured by reference, so this must be called after the buttons have had their
    // chance to widen the alert. At 420 the text gets 332 pixels, the same column from 68 to 400
    // that it is drawn into.
    return OVWrappedTextHeight(OVThemeFontSpec(s.font), text, width - 2 * margin - 48);
  };
  // A canvas of one pixel serves as the port for measuring; the real size is not known yet.
  if (!EnsureCanvas(&canvas, 1, 1)) return;
  int messageHeight = 0, explanationHeight = 0;
  TextStyle bs;
  bs.just = teCenter;
  std::vector<int> widths(alert.buttons.size(), 0);
  {
    PortScope scope(canvas);
    // Wide enough for every button in one row: the other button at the
    // text's left edge, a gap, then cancel and the default at the right.
    int row = textLeft + margin;
    for (size_t k = 0; k < alert.buttons.size(); ++k) {
      // An empty label means no button. Its width and rectangle stay zero, so the indexes keep
      // matching alert.buttons.
      if (alert.buttons[k].empty()) continue;
      widths[k] = std::max(80, TextWidth(alert.buttons[k], bs) + 24);
      // Starting from 68 + 20 = 88, widths of 80, 90 and 100 give 88 + 92 + 102 + 124 = 406, which
      // still fits the usual 420.
      row += widths[k] + (k == 2 ? 24 : 12);
    }
    width = std::max(width, row);
    messageHeight = measure(alert.message, bold);
    explanationHeight = measure(alert.explanation, small);
  }
  // The text area is at least 48 high for the badge, so the smallest alert is 20 + 48 + 20 + 24 +
  // 20 = 132 high.
  const int height = margin + std::max(48, messageHeight + 8 + explanationHeight) + margin + buttonHeight + margin;
  if (!EnsureCanvas(&canvas, width, height)) return;
  std::vector<Rect> rects(alert.buttons.size(), Rect{0, 0, 0, 0});
  {
    PortScope scope(canvas);
    Paint(MakeRect(0, 0, width, height), RGB8{238, 238, 238});
    Frame(MakeRect(0, 0, width, height), kFrame);
    const RGB8 badge = alert.type == 0 ? RGB8{200, 60, 50} : alert.type == 1 ? RGB8{56, 117, 215} : RGB8{230, 170, 40};
    Disc(MakeRect(margin, margin, margin + 40, margin + 40), badge);
    TextStyle mark = bold;
    mark.color = kWhite;
    mark.just = teCenter;
    Text("!", MakeRect(margin, margin, margin + 40, margin + 40), mark);
    WrappedText(alert.message, MakeRect(textLeft, margin, width - margin, margin + messageHeight + 2), bold);
    WrappedText(alert.explanation,
                MakeRect(textLeft, margin + messageHeight + 8, width - margin, margin + messageHeight + 8 + explanationHeight + 2),
                small);
    // Buttons from the right: the default (item 1), cancel (2), then other
    // (3) at the left edge.
    int right = width - margin;
    const int top = height - margin - buttonHeight;
    for (size_t k = 0; k < alert.buttons.size(); ++k) {
      if (alert.buttons[k].empty()) continue;
      const int w = widths[k];
      Rect r;
      if (k == 2) {
        r = MakeRect(textLeft, top, textLeft + w, top + buttonHeight);
      } else {
        r = MakeRect(right - w, top, right, top + buttonHeight);
        // Just the buttons at the right move the edge. At a width of 420 a default button of 80
        // covers 320 to 400, and cancel then ends at 308.
        right -= w + 12;
      }
      rects[k] = r;
      Paint(r, k == 0 ? kAccent : kFace);
      Frame(r, kFrame);
      TextStyle t = bs;
      if (k == 0) t.color = kWhite;
      Text(alert.buttons[k], r, t);
    }
  }
  if (buttonRects) *buttonRects = rects;
  CanvasToImage(canvas, out);
  DisposeGWorld(canvas);
}

// ---------------------------------------------------------------- screen

void OVBlitImage(const OVImage& src, OVImage* dst, int left, int top) {
  // Clips the source to the target before copying. A left of -10 starts at column 0 of the target
  // and column 10 of the source; with no overlap nothing is copied.
  const int x0 = std::max(0, left), y0 = std::max(0, top);
  const int x1 = std::min(dst->width, left + src.width), y1 = std::min(dst->height, top + src.height);
  if (x1 <= x0 || y1 <= y0) return;
  for (int y = y0; y < y1; ++y)
    std::memcpy(dst->rgba.data() + (size_t(y) * dst->width + x0) * 4,
                src.rgba.data() + (size_t(y - top) * src.width + (x0 - left)) * 4, size_t(x1 - x0) * 4);
}

// Builds the whole screen from the back: desktop, windows with their title bars, then the menu
// strip. Windows that have not changed come from the cache, while title bars are drawn anew each
// time.
void OVComposeScreen(int width, int height, OVImage* out) {
  // Drops closed windows first, so their canvases are not held from one screen to the next.
  OVForgetWindowImages(false);
  out->width = std::max(width, 1);
  out->height = std::max(height, 1);
  // Filling with 255 makes the alpha opaque; the loop then sets just the three colour bytes.
  out->rgba.assign(size_t(out->width) * out->height * 4, 255);
  for (size_t k = 0; k < out->rgba.size(); k += 4) {
    out->rgba[k] = kDesktop.r;
    out->rgba[k + 1] = kDesktop.g;
    out->rgba[k + 2] = kDesktop.b;
  }
  // Back to front: the window list runs front to back.
  std::vector<WindowRef> windows;
  for (WindowRef w = GetWindowList(); w; w = GetNextWindow(w))
    if (IsWindowVisible(w)) windows.push_back(w);
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    Rect content, bar;
    GetWindowBounds(*it, kWindowContentRgn, &content);
    GetWindowBounds(*it, kWindowTitleBarRgn, &bar);
    OVImage title;
    OVComposeTitleBar(*it, &title);
    OVBlitImage(title, out, bar.left, bar.top);
    // A window that cannot be composed is left out, and its title bar still shows.
    if (const OVImage* image = OVComposeWindow(*it)) OVBlitImage(*image, out, content.left, content.top);
  }
  OVImage strip;
  OVComposeMenuStrip(out->width, -1, &strip);
  // Copied last, so a window moved up to the top edge lies under the strip.
  OVBlitImage(strip, out, 0, 0);
}

int OVWriteImagePNG(const OVImage& image, const std::string& path) {
  // An empty image has no pixels to write and is reported as paramErr before the file is touched.
  if (image.width <= 0 || image.height <= 0) return paramErr;
  return OVWritePNG(path.c_str(), image.rgba.data(), image.width, image.height, size_t(image.width) * 4);
}
