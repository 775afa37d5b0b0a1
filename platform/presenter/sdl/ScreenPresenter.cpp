// SDL2 back end of the presenter. Windows are shown through window
// surfaces, except those holding 3-D views that draw through the desktop's
// OpenGL (ScreenGL.h): those are OpenGL windows.
#include "platform/presenter/sdl/ScreenPresenter.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
#include <wayland-client.h>
#endif
#include <nlohmann/json.hpp>
#include <png.h>
#include <poll.h>
#include <setjmp.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/carbon/appleevents/AppleEvents.h"
#include "platform/carbon/dialogs/Drag.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/carbon/qd/QDCanvas.h"
#include "platform/carbon/qd/QDFonts.h"
#include "platform/cf/CFBundle.h"
#include "platform/cf/CFURL.h"
#include "platform/carbon/windows/MacHelp.h"
#include "platform/carbon/windows/MouseTracking.h"
#include "platform/carbon/windows/OVInput.h"
#include "platform/cf/CFInternal.h"
#include "platform/presenter/Compositor.h"
#include "platform/presenter/KeyCodes.h"
#include "platform/presenter/ScreenReport.h"
#include "platform/presenter/sdl/DesktopClipboard.h"
#include "platform/presenter/sdl/ScreenGL.h"
#include "platform/sound/Sound.h"

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace {

// One native window shown for a window of the model.
struct Native {
  WindowRef window = nullptr;
  SDL_Window* sdl = nullptr;
  Uint32 id = 0;
  int strip = 0;            // menu strip height above the content (main window only)
  // A palette's title bar of our own, without a window manager: a window
  // of its own just above the content (so the content window keeps its
  // place and size); null otherwise.
  SDL_Window* bar = nullptr;
  Uint32 barID = 0;
  int barHeight = 0;
  Rect bounds = {0, 0, 0, 0};  // content bounds last given to the native window
  std::string title;
  bool upload = true;       // must be drawn again (exposed, resized)
  bool gl = false;          // an OpenGL window (it holds views of the desktop's OpenGL)
  // Under a window manager, until the manager has framed the window and
  // its content stands where the model has it (see "Placement" below).
  bool placing = false;
  EventTime placingSince = 0;  // when it was mapped
  int placingMoves = 0;        // moves asked of the manager since
  // Where the X server had the window's inside when the screen report last
  // looked (read before the loop decides it rests; see ReadServerPlaces).
  int serverX = 0, serverY = 0;
  bool serverKnown = false;
};

// A window of our own that takes all input while it is up (a menu's list,
// an alert): events of its window go to `handle`; clicks elsewhere go to
// `outside`.
struct Modal {
  SDL_Window* sdl = nullptr;
  void (*handle)(const SDL_Event& e, void* data) = nullptr;
  void (*outside)(const SDL_Event& e, void* data) = nullptr;
  void* data = nullptr;
  // Further windows of it (a menu's open submenus): true when the window
  // id is one of them. NULL: `sdl` alone.
  bool (*owns)(Uint32 windowID, void* data) = nullptr;
};

bool gActive = false;
Rect gScreen = {0, 0, 32767, 32767};  // the display, for keeping menus on it
bool gLost = false;
std::vector<Native> gNatives;
WindowRef gStripWindow = nullptr;  // the main window: the first document window shown
WindowRef gKeyWindow = nullptr;    // the model window whose native window was last given the keyboard
std::vector<Modal*> gModals;
int gFd = -1;
OVFDWatchRef gWatch = nullptr;
EventLoopTimerRef gFrameTimer = nullptr;
EventLoopTimerRef gHeldTimer = nullptr;  // looks at the display while SDL holds a button
EventLoopTimerRef gAgainTimer = nullptr;  // turns the loop again for input left in Xlib's queue
EventLoopTimerRef gPlacementTimer = nullptr;  // looks at windows a window manager places
// A gesture's tracking timed out since its press: its timeout (a still
// press) has had its say, and what it waits for now is the person.
bool gGestureTimedOut = false;
bool gAppActive = true;
SDL_Cursor* gCursor = nullptr;
OVCursorState gCursorState = {false, -1, 0};
SDL_AudioDeviceID gAudio = 0;
SDL_AudioSpec gAudioSpec = {};
sigjmp_buf gLostJump;
bool gJumpArmed = false;

std::vector<SDL_Window*> gOwnWindows;  // every SDL window made here and not yet destroyed

void Present(void*);
bool ReadMark(const SDL_Event& e);
void TakeMarksAheadOfInput();
void WriteReport(bool held, int pending, bool working = false);
void LoseDisplay(const char* why);
void TakeKeyboard(SDL_Window* sdl);
void WatchDisplay();
#if defined(SDL_VIDEO_DRIVER_X11)
void MakeMarkWindow(::Display* d);
#endif

// ---------------------------------------------------------------- display depth

#if defined(SDL_VIDEO_DRIVER_X11)
VisualID gDeepestVisual = 0;  // the screen's deepest true-colour visual

// Windows made from now on take the deepest visual (the depth switch the
// application asks for on a shallow display; X itself keeps its depth).
void UseDeepestVisual(int16_t) {
  char id[32];
  std::snprintf(id, sizeof id, "0x%lx", static_cast<unsigned long>(gDeepestVisual));
  SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, id);
}

// The X screen's depth and its deepest true-colour visual, for the
// application's display-depth check.
void ReadScreenDepths() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "x11") != 0) return;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  const int screen = DefaultScreen(display);
  const int current = DefaultDepth(display, screen);
  int deepest = current, count = 0;
  XVisualInfo wanted = {};
  wanted.screen = screen;
  if (XVisualInfo* visuals = XGetVisualInfo(display, VisualScreenMask, &wanted, &count)) {
    for (int i = 0; i < count; ++i)
      if ((visuals[i].c_class == TrueColor || visuals[i].c_class == DirectColor) && visuals[i].depth > deepest) {
        deepest = visuals[i].depth;
        gDeepestVisual = visuals[i].visualid;
      }
    XFree(visuals);
  }
  XCloseDisplay(display);
  OVSetScreenDepths(int16_t(current), int16_t(deepest));
  OVSetDepthSwitcher(gDeepestVisual ? UseDeepestVisual : nullptr);
}
#endif

// ---------------------------------------------------------------- lost display

#if defined(SDL_VIDEO_DRIVER_X11)
// Xlib calls this when the connection breaks and exits when it returns, so
// it jumps back to where we last entered SDL.
int OnXIOError(Display*) {
  if (gJumpArmed) siglongjmp(gLostJump, 1);
  return 0;
}
#endif

// Runs fn with the lost-display guard: a broken connection inside SDL comes
// back here instead of ending the process. Not inlined, so that what fn
// keeps lives in its own frame, not in the one the jump returns to.
__attribute__((noinline)) bool GuardedCall(void (*fn)(void*), void* data) {
  if (gLost) return false;
  const bool outer = !gJumpArmed;
  if (outer) {
    if (sigsetjmp(gLostJump, 1) != 0) {
      gJumpArmed = false;
      LoseDisplay("the display connection was lost");
      return false;
    }
    gJumpArmed = true;
  }
  fn(data);
  if (outer) gJumpArmed = false;
  return true;
}

template <typename F>
bool Guarded(F fn) {
  return GuardedCall([](void* data) { (*static_cast<F*>(data))(); }, &fn);
}

// Every SDL window of ours is made and destroyed through these, so that the
// keyboard's owner can be told apart from another program's window.
SDL_Window* MakeWindow(const char* title, int x, int y, int width, int height, Uint32 flags) {
  SDL_Window* sdl = SDL_CreateWindow(title, x, y, width, height, flags);
  if (sdl) gOwnWindows.push_back(sdl);
  return sdl;
}

void DestroyWindow(SDL_Window* sdl) {
  gOwnWindows.erase(std::remove(gOwnWindows.begin(), gOwnWindows.end(), sdl), gOwnWindows.end());
  if (!gLost) SDL_DestroyWindow(sdl);
}

// Button-ups that SettleButtons gave SDL for the loop to drop.
int gGivenReleases = 0;

#if defined(SDL_VIDEO_DRIVER_X11)
// The X windows of gOwnWindows, in its order, and their display; false
// when they are not on X11.
bool OwnXWindows(::Display** display, std::vector<::Window>* windows) {
  for (SDL_Window* sdl : gOwnWindows) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    *display = info.info.x11.display;
    windows->push_back(info.info.x11.window);
  }
  return !windows->empty();
}

// The first press or release of X button `button` for one of `own` that
// waits in Xlib's queue: ButtonPress, ButtonRelease, or 0 for none.
int FirstQueuedButtonEvent(::Display* d, const std::vector<::Window>& own, unsigned int button) {
  struct Search {
    const std::vector<::Window>* own;
    unsigned int button;
    int first;
  } search = {&own, button, 0};
  XEvent unused;
  XCheckIfEvent(
      d, &unused,
      [](::Display*, XEvent* e, XPointer arg) {
        auto* s = reinterpret_cast<Search*>(arg);
        if (!s->first && (e->type == ButtonPress || e->type == ButtonRelease) && e->xbutton.button == s->button &&
            std::find(s->own->begin(), s->own->end(), e->xbutton.window) != s->own->end())
          s->first = e->type;
        return False;  // looked at, left in the queue
      },
      reinterpret_cast<XPointer>(&search));
  return search.first;
}

// The event that tells SDL where the pointer is: a motion on the window of
// ours under it (`child`, one of `own`), or, off them, the leaving of the
// mouse's window `left` (index `leftIndex`).
XEvent PointerPlace(::Display* d, const std::vector<::Window>& own, ::Window root, ::Window child, int rootX,
                    int rootY, size_t leftIndex) {
  const auto under = std::find(own.begin(), own.end(), child);
  const size_t index = under != own.end() ? size_t(under - own.begin()) : leftIndex;
  int left = 0, top = 0;
  SDL_GetWindowPosition(gOwnWindows[index], &left, &top);
  XEvent place = {};
  if (under != own.end()) {
    XMotionEvent& m = place.xmotion;
    m.type = MotionNotify;
    m.display = d;
    m.window = child;
    m.root = root;
    m.x = rootX - left, m.y = rootY - top;
    m.x_root = rootX, m.y_root = rootY;
    m.same_screen = True;
  } else {
    XCrossingEvent& c = place.xcrossing;
    c.type = LeaveNotify;
    c.display = d;
    c.window = own[index];
    c.root = root;
    c.x = rootX - left, c.y = rootY - top;
    c.x_root = rootX, c.y_root = rootY;
    c.mode = NotifyNormal;
    c.detail = NotifyNonlinear;
    c.same_screen = True;
  }
  return place;
}
#endif

// SDL takes a press only while it believes the buttons are up, and it
// learns of a release only from a window it knows. The release can go
// elsewhere: SDL lets go of a press's grab when it reads the pointer
// entering a window (a click right after the pointer reached it), and the
// release then goes to whatever lies under the pointer: another program's
// window, or one of ours that the press closed and that SDL has destroyed.
// SDL would ignore the next press, the first click after the window
// changed. So before SDL reads the display, a button it holds is released
// in SDL first, with where the pointer is, when no release for a window of
// ours comes before the next press of that button in what the server sent,
// and either such a press waits (a new click that came while the program
// was busy: the server holds the button again) or the server has the
// button up. True when one was; `drop` asks the loop to drop the button-up
// events that come of it.
bool SettleButtons(bool drop) {
#if defined(SDL_VIDEO_DRIVER_X11)
  const Uint32 held = SDL_GetMouseState(nullptr, nullptr);
  ::Display* d = nullptr;
  std::vector<::Window> own;
  if (held == 0 || !OwnXWindows(&d, &own)) return false;
  ::Window root = None, child = None;
  int rootX = 0, rootY = 0, x = 0, y = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rootX, &rootY, &x, &y, &mask)) return false;
  // Whatever the server sent before its answer now waits in Xlib's queue.
  static const struct {
    Uint32 sdl;
    unsigned int x;
    unsigned int down;  // the server's mask bit; 0 for buttons it does not report
  } kButtons[] = {{SDL_BUTTON_LMASK, Button1, Button1Mask}, {SDL_BUTTON_MMASK, Button2, Button2Mask},
                  {SDL_BUTTON_RMASK, Button3, Button3Mask}, {SDL_BUTTON_X1MASK, 8, 0},
                  {SDL_BUTTON_X2MASK, 9, 0}};
  std::vector<unsigned int> stale;
  for (const auto& b : kButtons) {
    if (!(held & b.sdl)) continue;
    const int first = FirstQueuedButtonEvent(d, own, b.x);
    if (first == ButtonPress || (first == 0 && !(mask & b.down))) stale.push_back(b.x);
  }
  if (stale.empty()) return false;
  const auto focus = std::find(gOwnWindows.begin(), gOwnWindows.end(), SDL_GetMouseFocus());
  const size_t focusIndex = focus != gOwnWindows.end() ? size_t(focus - gOwnWindows.begin()) : 0;
  // Put back ahead of what the server sent: the place last, read after the
  // releases.
  XEvent place = PointerPlace(d, own, root, child, rootX, rootY, focusIndex);
  XPutBackEvent(d, &place);
  for (unsigned int button : stale) {
    XEvent release = {};
    release.xbutton.type = ButtonRelease;
    release.xbutton.display = d;
    release.xbutton.window = own[focusIndex];
    release.xbutton.root = root;
    release.xbutton.x_root = rootX;
    release.xbutton.y_root = rootY;
    release.xbutton.button = button;
    release.xbutton.same_screen = True;
    XPutBackEvent(d, &release);
    if (drop) ++gGivenReleases;
  }
  return true;
#else
  (void)drop;
  return false;
#endif
}

// Hands the loop, tracking, alerts and sound back to the headless defaults.
void Unhook() {
  OVSetEventLoopPresentHook(nullptr, nullptr);
  OVSetMouseTrackingSource(nullptr);
  OVSetBlockedWaitHook(nullptr, nullptr);
  OVSetAlertPresenter(nullptr);
  OVSetMenuPresenter(nullptr);
  OVSetDragReceiver(nullptr);
  OVSetSoundBackEnd(nullptr);
  if (gWatch) OVEventLoopRemoveFD(gWatch);
  gWatch = nullptr;
  gFd = -1;
  if (gFrameTimer) RemoveEventLoopTimer(gFrameTimer);
  gFrameTimer = nullptr;
  if (gHeldTimer) RemoveEventLoopTimer(gHeldTimer);
  gHeldTimer = nullptr;
  if (gAgainTimer) RemoveEventLoopTimer(gAgainTimer);
  gAgainTimer = nullptr;
  if (gPlacementTimer) RemoveEventLoopTimer(gPlacementTimer);
  gPlacementTimer = nullptr;
}

void LoseDisplay(const char* why) {
  if (gLost) return;
  gLost = true;
  gActive = false;
  std::fprintf(stderr, "OrvantaModel: %s; running headless, prompts take their defaults\n", why);
  // Nothing of SDL is touched again: its connection is gone.
  Unhook();
  OVAbandonDesktopClipboard();
  OVScreenGLStop(false);
  gNatives.clear();
  gOwnWindows.clear();
  gGivenReleases = 0;
  for (Modal* m : gModals) m->sdl = nullptr;
  OVSendQuitAppleEvent();
}

// ---------------------------------------------------------------- windows

Native* NativeOfModel(WindowRef w) {
  for (Native& n : gNatives)
    if (n.window == w) return &n;
  return nullptr;
}

Native* NativeOfID(Uint32 id) {
  for (Native& n : gNatives)
    if (n.id == id) return &n;
  return nullptr;
}

std::string WindowTitle(WindowRef w) {
  CFStringRef title = nullptr;
  if (CopyWindowTitleAsCFString(w, &title) != noErr || !title) return std::string();
  std::string s = OVCFStringUTF8(title);
  CFRelease(title);
  return s;
}

// Copies an RGBA image into a window surface at (x, y).
void UploadImage(SDL_Window* sdl, const OVImage& image, int x, int y, bool update) {
  SDL_Surface* surface = SDL_GetWindowSurface(sdl);
  if (!surface || image.width <= 0) return;
  const int w = std::min(image.width, surface->w - x), h = std::min(image.height, surface->h - y);
  if (w > 0 && h > 0) {
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    uint8_t* dst = static_cast<uint8_t*>(surface->pixels) + size_t(y) * surface->pitch +
                   size_t(x) * surface->format->BytesPerPixel;
    SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_RGBA32, image.rgba.data(), image.width * 4, surface->format->format, dst,
                      surface->pitch);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  }
  if (update) {
    SDL_Rect all = {0, 0, surface->w, surface->h};
    SDL_UpdateWindowSurfaceRects(sdl, &all, 1);
  }
}

// Shows the window's image (with the menu strip, `openMenu` highlighted,
// on the main window) when it changed, or always unless `composedOnly`;
// an OpenGL window also when one of its views drew a frame.
void UploadNative(Native& n, bool composedOnly, int openMenu = -1) {
  if (n.gl) OVScreenGLUseWindow(GetWindowPort(n.window), n.sdl);
  bool composed = false;
  const OVImage* image = OVComposeWindow(n.window, &composed);
  const bool frame = n.gl && OVScreenGLTakeFrame(GetWindowPort(n.window));
  if (!image || (composedOnly && !composed && !n.upload && !frame)) return;
  // The views draw into the window's back buffer, which a swap leaves
  // undefined: a view with no frame there since the last one draws again.
  if (n.gl && OVScreenGLRedrawViews(n.window)) {
    bool again = false;
    image = OVComposeWindow(n.window, &again);
    composed = composed || again;
    OVScreenGLTakeFrame(GetWindowPort(n.window));  // the frame is shown now
    if (!image) return;
  }
  if (n.bar) {
    OVImage title;
    OVComposeTitleBar(n.window, &title);
    UploadImage(n.bar, title, 0, 0, true);
  }
  OVImage strip;
  if (n.strip > 0) OVComposeMenuStrip(image->width, openMenu, &strip);
  if (n.gl) {
    OVScreenGLPresent(n.sdl, n.strip > 0 ? &strip : nullptr, *image, GetWindowPort(n.window),
                      composed || n.upload || !composedOnly);
  } else {
    if (n.strip > 0) UploadImage(n.sdl, strip, 0, 0, false);
    UploadImage(n.sdl, *image, 0, n.strip, true);
  }
  n.upload = false;
}

void DestroyNative(Native& n) {
  OVScreenGLForgetWindow(n.sdl);
  DestroyWindow(n.sdl);
  if (n.bar) DestroyWindow(n.bar);
}

Native* NativeOfBar(Uint32 id) {
  for (Native& n : gNatives)
    if (n.bar && n.barID == id) return &n;
  return nullptr;
}

// Raises the window with our title bar, if it has one.
void RaiseNative(Native& n) {
  SDL_RaiseWindow(n.sdl);
  if (n.bar) SDL_RaiseWindow(n.bar);
}

// Raises the windows that hold the program above its others: the model's
// modal window, then our alerts and lists, innermost last.
void RaiseHoldingWindows() {
  if (Native* w = NativeOfModel(OVCurrentModalWindow())) RaiseNative(*w);
  for (Modal* m : gModals)
    if (m->sdl) SDL_RaiseWindow(m->sdl);
}

// A click that a window holding the program refuses: a beep, and the
// holding windows come to the front. Another client (or a window manager
// on a click) may have raised a window of ours over them; the person then
// clicked at a question that was hidden and heard only beeps.
void RefuseWhileHeld() {
  SysBeep(1);
  RaiseHoldingWindows();
}

// Keeps our title bar just above the content, as wide as it.
void PlaceBar(Native& n) {
  if (!n.bar) return;
  SDL_SetWindowPosition(n.bar, n.bounds.left, n.bounds.top - n.barHeight);
  SDL_SetWindowSize(n.bar, std::max(1, n.bounds.right - n.bounds.left), n.barHeight);
}

bool IsFloating(WindowRef w) {
  WindowClass cls = 0;
  GetWindowClass(w, &cls);
  return cls == kFloatingWindowClass || cls == kUtilityWindowClass || cls == kHelpWindowClass;
}

// A palette: a floating window that stays above every other window of the
// program but modal ones (not the spreadsheet, which floats under them).
bool IsPalette(WindowRef w) { return IsFloating(w) && !OVWindowUnderPalettes(w); }

// A window the screen keeps above the main window and under the palettes:
// the spreadsheet, and the database browser (a document window of the
// model, whose close box the main window would cover once clicked).
bool KeptAboveMain(WindowRef w) { return OVWindowUnderPalettes(w); }

// Windows that hold the program until they are answered: dialogs, alerts
// and sheets of the model.
bool IsModalClass(WindowClass cls) {
  return cls == kModalWindowClass || cls == kMovableModalWindowClass || cls == kAlertWindowClass ||
         cls == kMovableAlertWindowClass || cls == kSheetWindowClass || cls == kSheetAlertWindowClass;
}

// Marks a window as a modal dialog that speaks for `parent` (ICCCM's
// WM_TRANSIENT_FOR, EWMH's dialog type and modal state): a window manager
// keeps it above that window and gives it the clicks. With no parent it is
// a dialog of the whole program (transient for the root, that is for its
// window group): window managers keep the palettes and the sheet, which are
// utility windows of the group, above the group's plain windows, and a
// modal window that were one of those would open under them. Call it before
// the window is mapped: the window manager reads these as it maps it.
// Marks the window as speaking for `parent` (ICCCM's WM_TRANSIENT_FOR; the
// root, that is the program's window group, without one): a window manager
// keeps it above that window. Call it before the window is mapped.
void SetTransientFor(SDL_Window* sdl, SDL_Window* parent) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11) return;
  ::Display* d = info.info.x11.display;
  ::Window over = DefaultRootWindow(d);
  SDL_SysWMinfo parentInfo;
  SDL_VERSION(&parentInfo.version);
  if (parent && SDL_GetWindowWMInfo(parent, &parentInfo) && parentInfo.subsystem == SDL_SYSWM_X11)
    over = parentInfo.info.x11.window;
  XSetTransientForHint(d, info.info.x11.window, over);
#else
  (void)sdl;
  (void)parent;
#endif
}

void MarkModalDialog(SDL_Window* sdl, SDL_Window* parent) {
  SetTransientFor(sdl, parent);
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11) return;
  ::Display* d = info.info.x11.display;
  const ::Window w = info.info.x11.window;
  const Atom dialog = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DIALOG", False);
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&dialog), 1);
  // Added to the states SDL set (above, for one).
  const Atom modal = XInternAtom(d, "_NET_WM_STATE_MODAL", False);
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeAppend,
                  reinterpret_cast<const unsigned char*>(&modal), 1);
#else
  (void)sdl;
  (void)parent;
#endif
}

// The native window a modal window or alert being shown speaks for (the
// innermost one up before it: an alert of ours, a modal dialog, a palette
// that has the keyboard), or null when it speaks for the whole program.
// `self` is the model window being shown (null for an alert of ours).
SDL_Window* ModalParent(WindowRef self) {
  for (auto m = gModals.rbegin(); m != gModals.rend(); ++m)
    if ((*m)->sdl) return (*m)->sdl;
  for (auto n = gNatives.rbegin(); n != gNatives.rend(); ++n) {
    // (A window closed since the last sync still has its native window.)
    if (n->window == self || !n->sdl || !OVIsLiveWindow(n->window) || !IsWindowVisible(n->window)) continue;
    WindowClass cls = 0;
    GetWindowClass(n->window, &cls);
    if (IsModalClass(cls)) return n->sdl;
  }
  WindowRef focus = GetUserFocusWindow();
  if (focus != self && focus && IsFloating(focus))
    if (Native* n = NativeOfModel(focus)) return n->sdl;
  return nullptr;
}

// Names the X window's part in the program (WM_WINDOW_ROLE: "main" for the
// window that carries the menu strip, "menu" for each open menu list,
// "drag" for a drag's image), so that a window manager or a tool tells
// them apart whatever their titles say.
void SetWindowRole(SDL_Window* sdl, const char* role) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11) return;
  ::Display* d = info.info.x11.display;
  XChangeProperty(d, info.info.x11.window, XInternAtom(d, "WM_WINDOW_ROLE", False), XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(role), int(std::strlen(role)));
#else
  (void)sdl;
  (void)role;
#endif
}

// Tells the display which cursor the program shows (_OV_CURSOR on the root
// window: "theme <n>" or "resource <id>"), so that a tool can read it as
// well as see it.
void PublishCursor(const OVCursorState& cursor) {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (gNatives.empty()) return;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(gNatives.front().sdl, &info) || info.subsystem != SDL_SYSWM_X11) return;
  ::Display* d = info.info.x11.display;
  const std::string text = std::string(cursor.fromResource ? "resource " : "theme ") + std::to_string(cursor.id);
  XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "_OV_CURSOR", False), XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
  XFlush(d);
#else
  (void)cursor;
#endif
}

// Whether a window manager runs on the display (it draws the title bars and
// close boxes). Without one, palettes get title bars of our own.
bool WindowManagerRunning(SDL_Window* sdl) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11) return true;
  Display* display = info.info.x11.display;
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                        &format, &count, &after, &data) == Success &&
                     count == 1;
  if (data) XFree(data);
  return found;
#else
  (void)sdl;
  return true;
#endif
}

// A window that a person closes or moves by its title bar: a palette, or a
// document window other than the main one (the database browser, the
// monitor), which carries the menu strip in place of a title bar.
bool WantsTitleBar(WindowRef w, WindowClass cls) {
  if (cls == kHelpWindowClass) return false;
  return IsFloating(w) || (cls == kDocumentWindowClass && w != gStripWindow);
}

// Such a window on a display without a window manager: a title bar of our
// own (drawn like the model's, with the close box) in a frameless window
// above the content; a palette's stays above the program's other windows
// with it. It is titled so that tools tell it from a menu's list.
void AddOwnTitleBar(Native& n) {
  Rect content, bar;
  GetWindowBounds(n.window, kWindowContentRgn, &content);
  GetWindowBounds(n.window, kWindowTitleBarRgn, &bar);
  const int height = bar.bottom - bar.top;
  if (height <= 0) return;
  Uint32 flags = SDL_WINDOW_SHOWN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_SKIP_TASKBAR;
  if (IsPalette(n.window)) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
  n.bar = MakeWindow("title bar", content.left, content.top - height, std::max(1, content.right - content.left),
                     height, flags);
  if (!n.bar) return;
  n.barID = SDL_GetWindowID(n.bar);
  n.barHeight = height;
  SetWindowRole(n.bar, "titlebar");
}

// ---------------------------------------------------------------- placement
//
// Under a window manager a new window's place is the manager's to give: it
// frames the window as it maps it and, honouring the window's gravity, puts
// the frame where the window asked to be, so the content lands a title bar
// lower. SDL's idea of a window's place follows configure events, which it
// reads against the window's parent of the moment: one sent before the
// window was framed and read after it comes out off by the frame, and what
// the first move event said depended on that timing (the Tools palette
// stood 20 pixels higher in some runs than in others). So a window is being
// placed until the X server says it is framed and its content stands where
// the model has it; when it does not, it is moved there once more, by the
// frame's extents. A one-shot timer looks meanwhile, so the loop is not at
// rest and the screen report never shows a place about to change. A
// manager that keeps the window elsewhere has the last word after a few
// moves or kPlacementGuard: the model follows the window.

constexpr EventTime kPlacementLook = 0.02, kPlacementGuard = 2.0;
constexpr int kPlacementMoves = 3;

// Where the X server has the top left of a native window's inside (root
// coordinates), and whether a window manager has framed it (its parent is
// not the root). False when the server cannot say.
bool ServerPlace(const Native& n, int* x, int* y, bool* framed) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!n.sdl || !SDL_GetWindowWMInfo(n.sdl, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  ::Display* d = info.info.x11.display;
  ::Window root = 0, parent = 0, child = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, info.info.x11.window, &root, &parent, &children, &count)) return false;
  if (children) XFree(children);
  *framed = parent != root;
  return XTranslateCoordinates(d, info.info.x11.window, root, 0, 0, x, y, &child);
#else
  (void)n;
  (void)x;
  (void)y;
  (void)framed;
  return false;
#endif
}

// Asks the window manager to put the content's top left at (x, y): the
// request names the frame's place (north-west gravity), so the frame's
// left and top extents come off. False when it could not be asked.
bool AskPlace(const Native& n, int x, int y) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!n.sdl || !SDL_GetWindowWMInfo(n.sdl, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  ::Display* d = info.info.x11.display;
  long left = 0, top = 0;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom extents = XInternAtom(d, "_NET_FRAME_EXTENTS", True);
  if (extents != None &&
      XGetWindowProperty(d, info.info.x11.window, extents, 0, 4, False, XA_CARDINAL, &type, &format, &items, &after,
                         &data) == Success &&
      data && format == 32 && items == 4) {
    const long* e = reinterpret_cast<const long*>(data);  // left, right, top, bottom
    left = e[0];
    top = e[2];
  }
  if (data) XFree(data);
  XMoveWindow(d, info.info.x11.window, x - int(left), y - int(top));
  XFlush(d);
  return true;
#else
  (void)n;
  (void)x;
  (void)y;
  return false;
#endif
}

void MoveModelToServerPlace(Native& n);

// Reads every native window's place from the server for the report.
void ReadServerPlaces() {
  for (Native& n : gNatives) {
    bool framed = false;
    n.serverKnown = ServerPlace(n, &n.serverX, &n.serverY, &framed);
  }
}

// Looks at every window being placed (see above); true while one still is.
bool LookAtPlacements() {
  bool still = false;
  const EventTime now = GetCurrentEventTime();
  for (Native& n : gNatives) {
    if (!n.placing) continue;
    Rect content;
    GetWindowBounds(n.window, kWindowContentRgn, &content);
    const int wantX = content.left, wantY = content.top - n.strip;
    int x = 0, y = 0;
    bool framed = false;
    const bool read = ServerPlace(n, &x, &y, &framed);
    if (read && framed && x == wantX && y == wantY) {
      n.placing = false;
    } else if (!read || now - n.placingSince > kPlacementGuard || n.placingMoves >= kPlacementMoves) {
      n.placing = false;
      MoveModelToServerPlace(n);
    } else if (framed && AskPlace(n, wantX, wantY)) {
      ++n.placingMoves;
    }
    still = still || n.placing;
  }
  return still;
}

// The one-shot timer of the placements, armed while a window is placed.
void WatchPlacements() {
  if (gPlacementTimer) return;
  InstallEventLoopTimer(
      GetMainEventLoop(), kPlacementLook, 0,
      [](EventLoopTimerRef, void*) {
        if (gPlacementTimer) RemoveEventLoopTimer(gPlacementTimer);
        gPlacementTimer = nullptr;
        if (gActive && LookAtPlacements()) WatchPlacements();
      },
      nullptr, &gPlacementTimer);
}

// A window just mapped under a window manager is placed (see above).
void StartPlacing(Native& n) {
  n.placing = true;
  n.placingSince = GetCurrentEventTime();
  n.placingMoves = 0;
  WatchPlacements();
}

void CreateNative(WindowRef w) {
  Rect content;
  GetWindowBounds(w, kWindowContentRgn, &content);
  WindowClass cls = 0;
  GetWindowClass(w, &cls);
  WindowAttributes attributes = 0;
  GetWindowAttributes(w, &attributes);
  if (!gStripWindow && cls == kDocumentWindowClass) gStripWindow = w;
  Native n;
  n.window = w;
  n.strip = w == gStripWindow ? kOVMenuStripHeight : 0;
  n.bounds = content;
  n.title = WindowTitle(w);
  Uint32 flags = SDL_WINDOW_SHOWN;
  n.gl = OVScreenGLWantsWindow(GetWindowPort(w));
  if (n.gl) flags |= SDL_WINDOW_OPENGL;
  if (attributes & kWindowResizableAttribute) flags |= SDL_WINDOW_RESIZABLE;
  if (cls == kHelpWindowClass)  // a help tag: no frame, never the keyboard's
    flags |= SDL_WINDOW_BORDERLESS | SDL_WINDOW_TOOLTIP | SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_ALWAYS_ON_TOP;
  else if (IsPalette(w))
    flags |= SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_UTILITY;
  else if (KeptAboveMain(w))
    // Under the palettes: a window in the ordinary layer that the window
    // manager keeps above the main window (below); a floating one is a
    // utility window.
    flags |= (IsFloating(w) ? Uint32(SDL_WINDOW_UTILITY) : 0u) | SDL_WINDOW_HIDDEN;
  else if (IsModalClass(cls))
    // A modal dialog stands above the program's other windows, as its
    // alerts do; it is mapped once it says so (below).
    flags = (flags & ~Uint32(SDL_WINDOW_SHOWN)) | SDL_WINDOW_HIDDEN | SDL_WINDOW_ALWAYS_ON_TOP;
  const int width = std::max(1, content.right - content.left);
  const int height = std::max(1, content.bottom - content.top) + n.strip;
  n.sdl = MakeWindow(n.title.c_str(), content.left, content.top - n.strip, width, height, flags);
  if (!n.sdl) {
    std::fprintf(stderr, "OrvantaModel: no native window for \"%s\": %s\n", n.title.c_str(), SDL_GetError());
    return;
  }
  if (IsModalClass(cls)) {
    MarkModalDialog(n.sdl, ModalParent(w));
    SDL_ShowWindow(n.sdl);
    SDL_RaiseWindow(n.sdl);
  } else if (KeptAboveMain(w)) {
    const Native* strip = NativeOfModel(gStripWindow);
    SetTransientFor(n.sdl, strip ? strip->sdl : nullptr);
    SDL_ShowWindow(n.sdl);
  }
  n.id = SDL_GetWindowID(n.sdl);
  if (n.strip > 0) SetWindowRole(n.sdl, "main");
  const bool managed = WindowManagerRunning(n.sdl);
  if (WantsTitleBar(w, cls) && !managed) AddOwnTitleBar(n);
  // A help tag is the server's own (override-redirect): no manager frames it.
  if (managed && cls != kHelpWindowClass) StartPlacing(n);
  gNatives.push_back(n);
}

// A cursor of the bundle's Resources/cursors/<id>.png; its hot spot is the
// image's centre (the files carry none). Null when it cannot be read.
SDL_Cursor* ResourceCursor(SInt16 id) {
  CFURLRef url = CFBundleCopyResourcesDirectoryURL(CFBundleGetMainBundle());
  UInt8 folder[4096];
  const bool ok = url && CFURLGetFileSystemRepresentation(url, true, folder, sizeof folder);
  if (url) CFRelease(url);
  if (!ok) return nullptr;
  const std::string path = std::string(reinterpret_cast<char*>(folder)) + "/cursors/" + std::to_string(id) + ".png";
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return nullptr;
  png.format = PNG_FORMAT_RGBA;
  if (png.width > 256 || png.height > 256) {  // a cursor, not a picture
    png_image_free(&png);
    return nullptr;
  }
  std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr)) return nullptr;
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(rgba.data(), int(png.width), int(png.height), 32,
                                                            int(png.width) * 4, SDL_PIXELFORMAT_RGBA32);
  if (!surface) return nullptr;
  SDL_Cursor* cursor = SDL_CreateColorCursor(surface, int(png.width) / 2, int(png.height) / 2);
  SDL_FreeSurface(surface);
  return cursor;
}

// Brings the native windows in line with the model and shows what changed.
void Sync() {
  // Gone or hidden windows lose their native window; one whose views
  // changed between the desktop's OpenGL and none is made again.
  for (auto it = gNatives.begin(); it != gNatives.end();) {
    const bool live = OVIsLiveWindow(it->window) && IsWindowVisible(it->window);
    if (!live || it->gl != OVScreenGLWantsWindow(GetWindowPort(it->window))) {
      if (!live && it->window == gStripWindow) gStripWindow = nullptr;
      if (it->window == gKeyWindow) gKeyWindow = nullptr;
      DestroyNative(*it);
      it = gNatives.erase(it);
    } else {
      ++it;
    }
  }
  OVForgetWindowImages(false);
  // Back to front, so that newly made ones stack as in the model.
  std::vector<WindowRef> visible;
  for (WindowRef w = GetWindowList(); w; w = GetNextWindow(w))
    if (IsWindowVisible(w)) visible.push_back(w);
  for (auto it = visible.rbegin(); it != visible.rend(); ++it)
    if (!NativeOfModel(*it)) {
      CreateNative(*it);
      gKeyWindow = nullptr;  // a window being mapped may take the keyboard: give it back below
    }
  for (Native& n : gNatives) {
    Rect content;
    GetWindowBounds(n.window, kWindowContentRgn, &content);
    if (std::memcmp(&content, &n.bounds, sizeof content) != 0) {
      const int width = std::max(1, content.right - content.left);
      const int height = std::max(1, content.bottom - content.top) + n.strip;
      int w = 0, h = 0;
      SDL_GetWindowSize(n.sdl, &w, &h);
      if (w != width || h != height) SDL_SetWindowSize(n.sdl, width, height);
      if (content.left != n.bounds.left || content.top != n.bounds.top)
        SDL_SetWindowPosition(n.sdl, content.left, content.top - n.strip);
      n.bounds = content;
      PlaceBar(n);
      n.upload = true;
    }
    std::string title = WindowTitle(n.window);
    if (title != n.title) {
      SDL_SetWindowTitle(n.sdl, title.c_str());
      n.title = title;
    }
    UploadNative(n, true);
  }
  // The keyboard goes to the native window of the model's user-focus
  // window: without a window manager nobody else moves it, and a focus
  // left on a window that is gone loses every key.
  WindowRef focus = GetUserFocusWindow();
  if (focus && IsFloating(focus)) focus = FrontNonFloatingWindow();
  if (focus != gKeyWindow) {
    if (Native* n = NativeOfModel(focus)) {
      TakeKeyboard(n->sdl);
      gKeyWindow = focus;
      // Nor does anyone keep the windows in front of it (floating ones,
      // a modal dialog, an alert or a menu's list) above the window just
      // raised: they are raised again in the model's order, back to front,
      // the modal ones last.
      // Windows kept above the main window go above the other windows,
      // and palettes above those, whatever the model's order.
      const WindowRef modal = OVCurrentModalWindow();
      auto layer = [](WindowRef w) { return IsPalette(w) ? 2 : KeptAboveMain(w) ? 1 : 0; };
      for (const int raised : {0, 1, 2})
        for (auto it = visible.rbegin(); it != visible.rend(); ++it)
          if (Native* w = NativeOfModel(*it); w && *it != modal && layer(*it) == raised) RaiseNative(*w);
      RaiseHoldingWindows();
    }
  }
  // The cursor the model asks for.
  OVCursorState cursor = OVCurrentCursor();
  if (cursor.fromResource != gCursorState.fromResource || cursor.id != gCursorState.id) {
    gCursorState = cursor;
    SDL_SystemCursor system = SDL_SYSTEM_CURSOR_ARROW;
    if (!cursor.fromResource) {
      switch (cursor.id) {
        case kThemeIBeamCursor: system = SDL_SYSTEM_CURSOR_IBEAM; break;
        case kThemeCrossCursor:
        case kThemePlusCursor: system = SDL_SYSTEM_CURSOR_CROSSHAIR; break;
        case kThemeWatchCursor:
        case kThemeSpinningCursor: system = SDL_SYSTEM_CURSOR_WAIT; break;
        case kThemeClosedHandCursor:
        case kThemeOpenHandCursor:
        case kThemePointingHandCursor: system = SDL_SYSTEM_CURSOR_HAND; break;
        case kThemeResizeLeftRightCursor:
        case kThemeResizeLeftCursor:
        case kThemeResizeRightCursor: system = SDL_SYSTEM_CURSOR_SIZEWE; break;
        case kThemeNotAllowedCursor: system = SDL_SYSTEM_CURSOR_NO; break;
        default: break;
      }
    }
    SDL_Cursor* next = cursor.fromResource ? ResourceCursor(SInt16(cursor.id)) : nullptr;
    if (!next) next = SDL_CreateSystemCursor(system);
    if (next) {
      SDL_SetCursor(next);
      if (gCursor) SDL_FreeCursor(gCursor);
      gCursor = next;
    }
    PublishCursor(cursor);
  }
}

// ---------------------------------------------------------------- input

UInt32 Modifiers(Uint16 mod) {
  return OVMacModifiers(mod & KMOD_CTRL, mod & KMOD_SHIFT, mod & KMOD_ALT, mod & KMOD_GUI, mod & KMOD_CAPS);
}

EventMouseButton MacButton(Uint8 button) {
  switch (button) {
    case SDL_BUTTON_RIGHT: return 2;
    case SDL_BUTTON_MIDDLE: return 3;
    default: return 1;
  }
}

void ShowMenu(Native& n, int menuIndex);

// The menu strip's title under a point of a native window, or -1.
int StripTitleAt(const Native& n, int x, int y) {
  if (y < 0 || y >= n.strip) return -1;
  std::vector<int> lefts;
  OVImage strip;
  OVComposeMenuStrip(1, -1, &strip, &lefts);
  for (size_t k = 0; k + 1 < lefts.size(); ++k)
    if (x >= lefts[k] && x < lefts[k + 1]) return int(k);
  return -1;
}

// The key most recently pressed, for the text it produces.
OVMacKey gLastKey = {0, 0};

void HandleKey(const SDL_KeyboardEvent& k) {
  OVMacKey key;
  if (!OVMacKeyFromScancode(k.keysym.scancode, &key)) return;
  const UInt32 mods = Modifiers(k.keysym.mod);
  OVSetKeyModifiers(mods);
  const SDL_Scancode sc = k.keysym.scancode;
  if (sc >= SDL_SCANCODE_LCTRL && sc <= SDL_SCANCODE_RGUI) return;  // a modifier alone
  gLastKey = key;
  if (key.charCode != 0) {
    OVPressKey(key.keyCode, key.charCode, mods);  // auto-repeat comes as repeated presses
  } else if (mods & (cmdKey | controlKey)) {
    // Text input is off for these: the key with its unshifted character.
    const SDL_Keycode sym = k.keysym.sym;
    OVPressKey(key.keyCode, sym > 0 && sym < 128 ? UInt16(sym) : 0, mods);
  }
  // Printing keys arrive as text input.
}

void HandleText(const char* utf8) {
  std::vector<uint32_t> cps = OVDecodeUTF8(utf8);
  const UInt32 mods = OVMacModifiers(false, SDL_GetModState() & KMOD_SHIFT, SDL_GetModState() & KMOD_ALT, false,
                                     SDL_GetModState() & KMOD_CAPS);
  if (cps.size() == 1 && cps[0] < 128) {
    OVPressKey(gLastKey.keyCode, UInt16(cps[0]), mods);
  } else {
    CFStringRef text = OVCFStringCreate(utf8);
    OVTypeText(text);
    CFRelease(text);
  }
}

// The model's window follows where the server has the native one.
void MoveModelToServerPlace(Native& n) {
  int x = 0, y = 0;
  bool framed = false;
  if (!ServerPlace(n, &x, &y, &framed)) return;
  Rect content;
  GetWindowBounds(n.window, kWindowContentRgn, &content);
  if (content.left == x && content.top == y + n.strip) return;
  MoveWindow(n.window, SInt16(x), SInt16(y + n.strip), false);
  GetWindowBounds(n.window, kWindowContentRgn, &n.bounds);
  PlaceBar(n);
}

void HandleWindowEvent(Native& n, const SDL_WindowEvent& e) {
  switch (e.event) {
    case SDL_WINDOWEVENT_CLOSE: OVClickCloseBox(n.window); break;
    case SDL_WINDOWEVENT_EXPOSED: n.upload = true; break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      if (FrontWindow() != n.window && !IsFloating(n.window)) SelectWindow(n.window);
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
      Rect content;
      GetWindowBounds(n.window, kWindowContentRgn, &content);
      const int width = e.data1, height = e.data2 - n.strip;
      if (width != content.right - content.left || height != content.bottom - content.top) {
        if (OVResizeWindow(n.window, SInt16(width), SInt16(std::max(height, 1))) != noErr) n.bounds = Rect{0, 0, 0, 0};
      }
      n.upload = true;
      break;
    }
    case SDL_WINDOWEVENT_MOVED: {
      // While the window manager places the window its moves are its own
      // (placement, above); afterwards the person moved it, and the model
      // follows to where the server has it (SDL's own figure may be read
      // against another parent).
      if (n.placing) break;
      int x = e.data1, y = e.data2;
      bool framed = false;
      ServerPlace(n, &x, &y, &framed);
      Rect content;
      GetWindowBounds(n.window, kWindowContentRgn, &content);
      if (content.left != x || content.top != y + n.strip) {
        MoveWindow(n.window, SInt16(x), SInt16(y + n.strip), false);
        GetWindowBounds(n.window, kWindowContentRgn, &n.bounds);
        PlaceBar(n);
      }
      break;
    }
    default: break;
  }
}

// A title bar of our own being dragged: the window follows the pointer
// until the button comes up.
struct TitleDrag {
  Uint32 id = 0;    // the native window dragged; 0 when none
  int dx = 0, dy = 0;  // the pointer's offset from the window's top left
};
TitleDrag gTitleDrag;

// A press in our title bar: the close box closes the window, anywhere else
// starts a drag.
void TitleBarPress(Native& n, const SDL_MouseButtonEvent& b) {
  WindowAttributes attributes = 0;
  GetWindowAttributes(n.window, &attributes);
  const int box = n.barHeight - 8;
  if ((attributes & kWindowCloseBoxAttribute) && b.x >= 4 && b.x < 8 + box) {
    OVClickCloseBox(n.window);
    return;
  }
  gTitleDrag = TitleDrag{n.id, b.x, b.y - n.barHeight};  // from the content's top left
}

void TitleDragMotion() {
  Native* n = NativeOfID(gTitleDrag.id);
  if (!n) {
    gTitleDrag = TitleDrag();
    return;
  }
  int x = 0, y = 0;
  SDL_GetGlobalMouseState(&x, &y);
  MoveWindow(n->window, SInt16(x - gTitleDrag.dx), SInt16(y - gTitleDrag.dy), false);
  GetWindowBounds(n->window, kWindowContentRgn, &n->bounds);
  SDL_SetWindowPosition(n->sdl, n->bounds.left, n->bounds.top - n->strip);
  PlaceBar(*n);
}

void HandleEvent(const SDL_Event& e) {
  if (ReadMark(e)) return;
  if (e.type == SDL_MOUSEBUTTONUP && gGivenReleases > 0) {
    --gGivenReleases;
    gTitleDrag = TitleDrag();  // the lost release ends a title-bar drag too
    return;
  }
  if (gTitleDrag.id) {
    if (e.type == SDL_MOUSEMOTION) {
      TitleDragMotion();
      return;
    }
    if (e.type == SDL_MOUSEBUTTONUP) {
      TitleDragMotion();
      gTitleDrag = TitleDrag();
      return;
    }
  }
  // A window of our own that is up takes the input.
  if (!gModals.empty()) {
    Modal* m = gModals.back();
    Uint32 id = 0;
    switch (e.type) {
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: id = e.button.windowID; break;
      case SDL_MOUSEMOTION: id = e.motion.windowID; break;
      case SDL_WINDOWEVENT: id = e.window.windowID; break;
      default: id = m->sdl ? SDL_GetWindowID(m->sdl) : 0; break;  // keys go to it
    }
    if ((m->sdl && id == SDL_GetWindowID(m->sdl)) || (m->owns && m->owns(id, m->data))) {
      m->handle(e, m->data);
      return;
    }
    if (e.type == SDL_MOUSEBUTTONDOWN) {
      m->outside(e, m->data);
      return;
    }
    if (e.type == SDL_WINDOWEVENT) {
      if (Native* n = NativeOfID(e.window.windowID)) {
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED) n->upload = true;
      }
    }
    return;
  }
  switch (e.type) {
    case SDL_QUIT: OVSendQuitAppleEvent(); break;
    case SDL_WINDOWEVENT:
      if (Native* n = NativeOfID(e.window.windowID)) HandleWindowEvent(*n, e.window);
      break;
    case SDL_MOUSEBUTTONDOWN: {
      gGestureTimedOut = false;
      OVHelpTagDismiss();  // the menu strip and title bars too
      if (Native* titled = NativeOfBar(e.button.windowID)) {
        const WindowRef modal = OVCurrentModalWindow();
        if (modal && modal != titled->window) RefuseWhileHeld();
        else TitleBarPress(*titled, e.button);
        break;
      }
      Native* n = NativeOfID(e.button.windowID);
      if (!n) break;
      const UInt32 mods = Modifiers(SDL_GetModState());
      if (e.button.y < n->strip) {
        if (OVMenusHeldByModal()) {  // a modal window or a long operation holds the program: no menus
          RefuseWhileHeld();
          break;
        }
        const int title = StripTitleAt(*n, e.button.x, e.button.y);
        if (title >= 0) ShowMenu(*n, title);
        break;
      }
      WindowRef modal = OVCurrentModalWindow();
      if (modal && modal != n->window) {
        RefuseWhileHeld();
        break;
      }
      Point local = {SInt16(e.button.y - n->strip), SInt16(e.button.x)};
      OVClickWindow(n->window, local, mods, MacButton(e.button.button), e.button.clicks);
      break;
    }
    case SDL_MOUSEMOTION: {
      Native* n = NativeOfID(e.motion.windowID);
      if (!n || e.motion.y < n->strip) break;
      Point local = {SInt16(e.motion.y - n->strip), SInt16(e.motion.x)};
      OVMoveMouse(n->window, local, Modifiers(SDL_GetModState()));
      break;
    }
    case SDL_MOUSEWHEEL: {
      Native* n = NativeOfID(e.wheel.windowID);
      if (!n) break;
      int x = 0, y = 0;
      SDL_GetMouseState(&x, &y);
      Point local = {SInt16(y - n->strip), SInt16(x)};
      const UInt32 mods = Modifiers(SDL_GetModState());
      // SDL counts notches; the application's wheel events carry units.
      if (e.wheel.y) OVScrollWheel(n->window, local, kEventMouseWheelAxisY, e.wheel.y * kWheelDeltaPerNotch, mods);
      if (e.wheel.x) OVScrollWheel(n->window, local, kEventMouseWheelAxisX, e.wheel.x * kWheelDeltaPerNotch, mods);
      break;
    }
    case SDL_KEYDOWN: HandleKey(e.key); break;
    case SDL_KEYUP: OVSetKeyModifiers(Modifiers(e.key.keysym.mod)); break;
    case SDL_TEXTINPUT: HandleText(e.text.text); break;
    default: break;
  }
}

// Whether another program's window holds the keyboard. Without a window
// manager the keyboard goes to nobody when a window of ours that had it
// closes (a menu's list, an alert, a palette hidden for a moment) or before
// the server's note that one of ours took it has been read: the
// application stays active, so that its floating windows are not hidden and
// made again (losing the clicks meant for them), and the next sync gives
// the keyboard back to the focus window.
// `readMore` is set when the server's answer brought events with it (they
// wait in Xlib's queue, where the wait on the socket does not see them).
bool KeyboardWentElsewhere(bool* readMore) {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (gOwnWindows.empty()) return true;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(gOwnWindows.front(), &info) || info.subsystem != SDL_SYSWM_X11) return true;
  ::Window focus = None;
  int revert = 0;
  XGetInputFocus(info.info.x11.display, &focus, &revert);
  *readMore = XEventsQueued(info.info.x11.display, QueuedAlready) > 0;
  if (focus == None || focus == PointerRoot) {
    // (A menu or an alert that is up takes the keys itself, and gives the
    // keyboard back when it closes.)
    if (gModals.empty()) gKeyWindow = nullptr;
    return false;
  }
  for (SDL_Window* sdl : gOwnWindows) {
    SDL_SysWMinfo own;
    SDL_VERSION(&own.version);
    if (SDL_GetWindowWMInfo(sdl, &own) && own.subsystem == SDL_SYSWM_X11 && own.info.x11.window == focus) return false;
  }
#else
  (void)readMore;
#endif
  return true;
}

// Reads what SDL has: Xlib may hold events it already read from the socket,
// so this runs before every wait as well as when the socket is readable.
void Pump() {
  // Inactive only when no window of ours has the keyboard after the pump
  // and another program's window has it.
  bool focused = true, readMore = true;
  for (int round = 0; round < 4 && readMore; ++round) {
    readMore = false;
    Guarded([&] {
      SettleButtons(true);
      SDL_PumpEvents();
      SDL_Event e;
      // Input behind an event that ended a loop (an alert's answer, a
      // dialog's OK) stays queued for the loop around it: taken here it
      // would go to the window that is closing and be refused.
      while (!gLost && !OVRunFrameEnding() && SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
        HandleEvent(e);
      if (!gLost) focused = SDL_GetKeyboardFocus() != nullptr || !KeyboardWentElsewhere(&readMore);
    });
    if (gLost) return;
  }
  if (!gNatives.empty() && focused != gAppActive) {
    gAppActive = focused;
    OVSetApplicationActive(focused);
  }
}

// Whether Xlib holds events it read from the socket while the windows were
// shown (an upload's round trip): the wait on the socket does not see them.
bool InputLeftInXlib() {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (gOwnWindows.empty()) return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(gOwnWindows.front(), &info) || info.subsystem != SDL_SYSWM_X11) return false;
  return XEventsQueued(info.info.x11.display, QueuedAlready) > 0;
#else
  return false;
#endif
}

// Makes the loop turn again at once (a one-shot timer due now).
void PresentAgainSoon() {
  if (!gAgainTimer)
    InstallEventLoopTimer(GetMainEventLoop(), -1, 0, [](EventLoopTimerRef, void*) {}, nullptr, &gAgainTimer);
  if (gAgainTimer) SetEventLoopTimerNextFireTime(gAgainTimer, 0);
}

// Waits until the display has done every request sent so far (the report's
// "drawn" means on the server); what it sent meanwhile waits in Xlib's queue.
void SyncDisplay() {
#if defined(SDL_VIDEO_DRIVER_X11)
  ::Display* d = nullptr;
  std::vector<::Window> own;
  if (OwnXWindows(&d, &own)) XSync(d, False);
#endif
}

// While a long operation serves its input, its record is written at most
// ten times a second (each lays out the windows and the menu strip).
bool WorkingReportDue() {
  static Uint32 last = 0;
  const Uint32 now = SDL_GetTicks();
  if (last != 0 && now - last < 100) return false;
  last = now;
  return true;
}

void Present(void*) {
  if (!gActive) return;
  bool more = true;
  for (int round = 0; round < 4 && more && gActive; ++round) {
    Pump();
    if (gActive) Guarded([&] {
        Sync();
        // For the report: what was sent is on the screen, the windows'
        // places are asked of the server, and what the server sent
        // meanwhile is read (round trips after this would take input into
        // Xlib's queue behind the loop's back).
        if (OVScreenReportOn()) {
          SyncDisplay();
          ReadServerPlaces();
        }
        // Input waits where the wait on the socket does not see it: in
        // Xlib's queue (read by the uploads' round trips), or in SDL's own
        // (what SDL queues itself as windows are shown, hidden or
        // destroyed, and input a gesture or an ended frame left there).
        more = InputLeftInXlib() || SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
      });
  }
  if (gActive) Guarded([] { WatchDisplay(); });
  // Input still waiting after the last round: the loop comes back at once.
  if (more && gActive) PresentAgainSoon();
  const bool drawn = std::none_of(gNatives.begin(), gNatives.end(), [](const Native& n) { return n.upload; });
  if (gActive && !more && OVScreenReportOn() && OVEventLoopAtRest() && !SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) &&
      drawn)
    WriteReport(false, OVCountPendingTimers());
  else if (gActive && OVScreenReportOn() && OVServingLongOperation() && drawn && WorkingReportDue())
    WriteReport(false, OVCountPendingTimers(), true);
  // Only without a descriptor: a display-rate timer while a window shows.
  const bool need = gActive && gFd < 0 && (!gNatives.empty() || !gModals.empty());
  if (need && !gFrameTimer)
    InstallEventLoopTimer(GetMainEventLoop(), 1.0 / 60, 1.0 / 60, [](EventLoopTimerRef, void*) {}, nullptr,
                          &gFrameTimer);
  if (!need && gFrameTimer) {
    RemoveEventLoopTimer(gFrameTimer);
    gFrameTimer = nullptr;
  }
  // While SDL holds a button the display is looked at again at display
  // rate: a release that went to no window of ours wakes nothing, and it
  // must be settled before the next press comes.
  const bool held = gActive && SDL_GetMouseState(nullptr, nullptr) != 0;
  if (held && !gHeldTimer)
    InstallEventLoopTimer(GetMainEventLoop(), 1.0 / 60, 1.0 / 60, [](EventLoopTimerRef, void*) {}, nullptr,
                          &gHeldTimer);
  if (!held && gHeldTimer) {
    RemoveEventLoopTimer(gHeldTimer);
    gHeldTimer = nullptr;
  }
}

void DisplayReadable(int, short revents, void*) {
  if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
    LoseDisplay("the display connection was closed");
    return;
  }
  Present(nullptr);
}

// Watches the display connection once SDL has one.
void WatchDisplay() {
  // Any window of ours gives the connection: an alert may come before the
  // first window of the model.
  SDL_Window* any = !gNatives.empty() ? gNatives.front().sdl : !gModals.empty() ? gModals.back()->sdl : nullptr;
  if (gWatch || !any) return;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(any, &info)) return;
#if defined(SDL_VIDEO_DRIVER_X11)
  if (info.subsystem == SDL_SYSWM_X11) {
    gFd = ConnectionNumber(info.info.x11.display);
    MakeMarkWindow(info.info.x11.display);
  }
#endif
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
  if (info.subsystem == SDL_SYSWM_WAYLAND && info.info.wl.display) gFd = wl_display_get_fd(info.info.wl.display);
#endif
  if (gFd >= 0) gWatch = OVEventLoopAddFD(gFd, POLLIN, DisplayReadable, nullptr);
}

// The window that carries a drag's image while the drag is tracked (the
// pointer may be over it), or null.
SDL_Window* gDragImage = nullptr;
bool gDragTracked = false;  // a drag follows the mouse (its rests are tracked on a timeout)

// Windows uncovered during a gesture (a drag's image moving over them) are
// shown again by the next Sync; their events stay queued for the loop.
// True when one was marked.
bool MarkExposedWindows() {
  SDL_Event queued[64];
  const int n = SDL_PeepEvents(queued, 64, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
  bool marked = false;
  for (int k = 0; k < n; ++k)
    if (queued[k].window.event == SDL_WINDOWEVENT_EXPOSED)
      if (Native* native = NativeOfID(queued[k].window.windowID)) marked = native->upload = true;
  return marked;
}

// ---------------------------------------------------------------- blocked waits

SDL_Cursor* gBusyCursor = nullptr;  // shown while the main thread is held by a wait

// The main thread is held by a wait (OVWaitUntil): the display is read, so
// that the window manager's pings are answered (SDL answers them as it
// reads), the windows exposed meanwhile show their images again and the
// cursor is the busy one. Everything else, the user's clicks and keys
// among it, stays queued in order and is acted on when the loop comes back,
// as typed-ahead input always was (none of it is lost silently). `ending`:
// the cursor the model asks for comes back.
void ServeBlockedWait(bool ending, void*) {
  if (!gActive) return;
  Guarded([&] {
    if (ending) {
      SDL_SetCursor(gCursor ? gCursor : SDL_GetDefaultCursor());
      PublishCursor(gCursorState);
      return;
    }
    if (!gBusyCursor) gBusyCursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_WAIT);
    if (gBusyCursor && SDL_GetCursor() != gBusyCursor) {
      SDL_SetCursor(gBusyCursor);
      PublishCursor(OVCursorState{false, kThemeWatchCursor, 0});
    }
    SDL_PumpEvents();
    std::vector<SDL_Event> kept;
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
      if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED) {
        if (Native* n = NativeOfID(e.window.windowID)) n->upload = true;
        continue;
      }
      kept.push_back(e);
    }
    for (SDL_Event& k : kept) SDL_PeepEvents(&k, 1, SDL_ADDEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    for (Native& n : gNatives)
      if (n.upload) UploadNative(n, true);
  });
}

// The mouse during a gesture: waits on the display up to the timeout.
bool TrackingSource(EventTimeout timeout, Point* global, UInt32* modifiers, MouseTrackingResult* result) {
  if (!gActive) return false;
  const Uint32 start = SDL_GetTicks();
  for (;;) {
    if (OVForcedQuit()) return false;  // the gesture ends with the program
    bool got = false;
    Guarded([&] {
      Sync();
      SettleButtons(false);  // a release that went elsewhere ends the gesture
      SDL_PumpEvents();
      if (gDragImage && MarkExposedWindows()) Sync();
      SDL_Event e;
      while (!got && SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_MOUSEMOTION, SDL_MOUSEBUTTONUP) > 0) {
        const Uint32 id = e.type == SDL_MOUSEMOTION ? e.motion.windowID : e.button.windowID;
        const int x = e.type == SDL_MOUSEMOTION ? e.motion.x : e.button.x;
        const int y = e.type == SDL_MOUSEMOTION ? e.motion.y : e.button.y;
        Native* n = NativeOfID(id);
        if (!n && gDragImage && id == SDL_GetWindowID(gDragImage)) {
          // Over the drag's own image: its window lies at the image's place.
          int left = 0, top = 0;
          SDL_GetWindowPosition(gDragImage, &left, &top);
          *global = Point{SInt16(top + y), SInt16(left + x)};
        } else if (!n) {
          continue;
        } else {
          *global = Point{SInt16(n->bounds.top + y - n->strip), SInt16(n->bounds.left + x)};
        }
        *modifiers = Modifiers(SDL_GetModState());
        if (e.type == SDL_MOUSEBUTTONUP) *result = kMouseTrackingMouseUp;
        else if (e.type == SDL_MOUSEBUTTONDOWN) *result = kMouseTrackingMouseDown;
        else *result = e.motion.state ? kMouseTrackingMouseDragged : kMouseTrackingMouseMoved;
        if (e.type != SDL_MOUSEMOTION) gGestureTimedOut = false;
        got = true;
        // Motion queued behind this one while a frame was drawn: the
        // gesture goes on from where the mouse is now, not through every
        // point it passed (a button event ends the run).
        SDL_Event later;
        while (n && e.type == SDL_MOUSEMOTION &&
               SDL_PeepEvents(&later, 1, SDL_PEEKEVENT, SDL_MOUSEMOTION, SDL_MOUSEBUTTONUP) > 0 &&
               later.type == SDL_MOUSEMOTION && later.motion.windowID == e.motion.windowID &&
               later.motion.state == e.motion.state) {
          SDL_PeepEvents(&later, 1, SDL_GETEVENT, SDL_MOUSEMOTION, SDL_MOUSEMOTION);
          *global = Point{SInt16(n->bounds.top + later.motion.y - n->strip), SInt16(n->bounds.left + later.motion.x)};
        }
      }
    });
    if (!gActive) return false;
    if (got) return true;
    const double waited = (SDL_GetTicks() - start) / 1000.0;
    if (timeout >= 0 && waited >= timeout) {
      *result = kMouseTrackingTimedOut;
      gGestureTimedOut = true;
      return true;
    }
    // The gesture waits for the person: the report says so, with the first
    // timeout of the gesture's own (a still press that opens a menu) as work
    // to come; later ones (a press held on after a drag) and a drag's rests
    // are not.
    if (OVScreenReportOn()) {
      bool more = false;
      Guarded([&] {
        SyncDisplay();
        more = InputLeftInXlib();
        if (!more) TakeMarksAheadOfInput();
      });
      if (!gActive) return false;
      if (more) continue;
      WriteReport(true, OVCountPendingTimers() + (timeout >= 0 && !gDragTracked && !gGestureTimedOut ? 1 : 0));
    }
    const int ms = timeout < 0 ? 100 : std::max(1, int(std::ceil((timeout - waited) * 1000)));
    if (gFd >= 0) {
      pollfd p = {gFd, POLLIN, 0};
      poll(&p, 1, ms);
    } else {
      SDL_Delay(Uint32(std::min(ms, 16)));
    }
  }
}

// ---------------------------------------------------------------- menus and alerts

// One list of an open menu: the menu itself, then each submenu opened
// from the list before it.
struct MenuLevel {
  MenuRef menu = nullptr;
  MenuItemIndex hilite = 0;
  std::vector<int> tops;
  int x = 0, y = 0, width = 0;  // global position and width of its window
  SDL_Window* sdl = nullptr;
};

// How far (pixels, across plus down) a pointer may wander during a click
// and still count as held still.
constexpr int kStillPointerSlop = 3;

struct MenuPopup {
  std::vector<MenuLevel> levels;
  OVMenuChoice chosen;
  bool done = false;
  bool moved = false;  // the pointer moved since the list opened
  int openX = 0, openY = 0;  // where the pointer was as the list opened
  int stripMenu = -1;  // the menu strip's title that opened it; -1 for a popup
  int switchTo = -1;   // another strip title clicked while it was open; -1 for none
  Modal modal;
};

std::vector<MenuPopup*> gPopups;  // the menus open now, outermost first

void DrawMenuLevel(MenuLevel& l) {
  OVImage list;
  OVComposeMenu(l.menu, l.hilite, &list, &l.tops);
  UploadImage(l.sdl, list, 0, 0, true);
}

// Opens a borderless list window for `menu` at a global point, kept on the
// screen (a submenu flips to the left of its parent at `parentLeft`).
bool OpenMenuLevel(MenuPopup& p, MenuRef menu, int x, int y, int parentLeft) {
  MenuLevel l;
  l.menu = menu;
  OVImage list;
  OVComposeMenu(menu, 0, &list, &l.tops);
  OVFitMenuOnScreen(gScreen, parentLeft, list.width, list.height, &x, &y);
  l.x = x;
  l.y = y;
  l.width = list.width;
  l.sdl = MakeWindow("", x, y, list.width, list.height,
                           SDL_WINDOW_BORDERLESS | SDL_WINDOW_POPUP_MENU | SDL_WINDOW_SKIP_TASKBAR |
                               SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_SHOWN);
  if (!l.sdl) return false;
  SetWindowRole(l.sdl, "menu");
  UploadImage(l.sdl, list, 0, 0, true);
  p.levels.push_back(l);
  return true;
}

// Closes the lists deeper than `keep` levels.
void CloseMenuLevels(MenuPopup& p, size_t keep) {
  while (p.levels.size() > keep) {
    if (p.levels.back().sdl) DestroyWindow(p.levels.back().sdl);
    p.levels.pop_back();
  }
}

// The submenu of an enabled item, or null.
MenuRef SubmenuOf(MenuRef menu, MenuItemIndex item) {
  MenuRef sub = nullptr;
  if (item == 0 || GetMenuItemHierarchicalMenu(menu, item, &sub) != noErr || !sub) return nullptr;
  return IsMenuItemEnabled(sub, 0) ? sub : nullptr;
}

// Shows the submenu of level k's hilited item beside it, closing deeper
// lists that belong to another item.
void OpenSubmenuOf(MenuPopup& p, size_t k) {
  MenuLevel& l = p.levels[k];
  MenuRef sub = SubmenuOf(l.menu, l.hilite);
  if (p.levels.size() > k + 1 && p.levels[k + 1].menu == sub) return;
  CloseMenuLevels(p, k + 1);
  if (!sub) return;
  int dx = 0, dy = 0;
  OVSubmenuPlace(l.width, l.tops, l.hilite, &dx, &dy);
  OpenMenuLevel(p, sub, l.x + dx, l.y + dy, l.x);
}

// The enabled item at a point of a level's list (list coordinates); 0 for
// none. A custom menu's view says which item is there.
MenuItemIndex ItemAt(const MenuLevel& l, int x, int y) {
  if (OVMenuContentView(l.menu)) {
    const MenuItemIndex item = OVMenuContentHitTest(l.menu, Point{short(y), short(x)});
    return item != 0 && IsMenuItemEnabled(l.menu, item) ? item : 0;
  }
  for (size_t k = 0; k + 1 < l.tops.size(); ++k)
    if (y >= l.tops[k] && y < l.tops[k + 1]) {
      MenuItemAttributes a = 0;
      GetMenuItemAttributes(l.menu, MenuItemIndex(k + 1), &a);
      if (a & (kMenuItemAttrSeparator | kMenuItemAttrHidden)) return 0;
      return IsMenuItemEnabled(l.menu, MenuItemIndex(k + 1)) ? MenuItemIndex(k + 1) : 0;
    }
  return 0;
}

// The level whose window has the id; levels.size() for none.
size_t LevelOf(const MenuPopup& p, Uint32 id) {
  for (size_t k = 0; k < p.levels.size(); ++k)
    if (p.levels[k].sdl && SDL_GetWindowID(p.levels[k].sdl) == id) return k;
  return p.levels.size();
}

// The deepest level whose list is under the pointer, with the pointer's
// place in it; levels.size() for none. Taken from the pointer itself: when
// it jumps from a list to a submenu, SDL may still report the motion to
// the list it left, clamped to its edge.
size_t LevelUnderPointer(const MenuPopup& p, int* localX, int* localY) {
  int gx = 0, gy = 0;
  SDL_GetGlobalMouseState(&gx, &gy);
  for (size_t k = p.levels.size(); k-- > 0;) {
    const MenuLevel& l = p.levels[k];
    int width = 0, height = 0;
    if (l.sdl) SDL_GetWindowSize(l.sdl, &width, &height);
    if (gx >= l.x && gx < l.x + width && gy >= l.y && gy < l.y + height) {
      *localX = gx - l.x;
      *localY = gy - l.y;
      return k;
    }
  }
  return p.levels.size();
}

bool MenuOwns(Uint32 id, void* data) {
  const auto* p = static_cast<const MenuPopup*>(data);
  return LevelOf(*p, id) < p->levels.size();
}

// Chooses level k's item, or opens its submenu when it has one.
void ChooseOrOpen(MenuPopup& p, size_t k, MenuItemIndex item) {
  MenuLevel& l = p.levels[k];
  if (item != 0 && SubmenuOf(l.menu, item)) {
    l.hilite = item;
    DrawMenuLevel(l);
    OpenSubmenuOf(p, k);
    return;
  }
  p.chosen = OVMenuChoice{l.menu, item};
  p.done = true;
}

// True once the pointer has been moved away from where it was as the list
// opened. A list mapped under a still pointer reports a motion as it
// enters, and the motion of a press held since before the list opened may
// not reach it at all: the pointer's place itself tells whether a release
// ends a drag onto an item or the click that opened the list.
bool PointerMovedSinceOpen(MenuPopup& p) {
  if (!p.moved) {
    int gx = 0, gy = 0;
    SDL_GetGlobalMouseState(&gx, &gy);
    p.moved = std::abs(gx - p.openX) + std::abs(gy - p.openY) > kStillPointerSlop;
  }
  return p.moved;
}

void MenuEvent(const SDL_Event& e, void* data) {
  auto* p = static_cast<MenuPopup*>(data);
  if (p->levels.empty()) return;
  const size_t deepest = p->levels.size() - 1;
  switch (e.type) {
    case SDL_MOUSEMOTION: {
      int x = 0, y = 0;
      const size_t k = LevelUnderPointer(*p, &x, &y);
      if (k > deepest) break;  // between or outside the lists
      MenuLevel& l = p->levels[k];
      MenuItemIndex item = ItemAt(l, x, y);
      PointerMovedSinceOpen(*p);
      // Back over a parent: its submenu stays while the mouse is on the
      // item that opened it, and gives way to another item's.
      if (item != l.hilite) {
        l.hilite = item;
        DrawMenuLevel(l);
        OpenSubmenuOf(*p, k);
      }
      break;
    }
    case SDL_MOUSEBUTTONUP:
      if (!PointerMovedSinceOpen(*p)) break;  // the release of the click that opened it
      [[fallthrough]];
    case SDL_MOUSEBUTTONDOWN: {
      int x = 0, y = 0;
      const size_t k = LevelUnderPointer(*p, &x, &y);
      if (k > deepest) {
        if (e.type == SDL_MOUSEBUTTONDOWN) p->done = true;  // a click outside every list
        break;
      }
      const MenuItemIndex item = ItemAt(p->levels[k], x, y);
      if (item != 0 && SubmenuOf(p->levels[k].menu, item) && p->levels.size() > k + 1) break;  // already open
      ChooseOrOpen(*p, k, item);
      break;
    }
    case SDL_KEYDOWN: {
      MenuLevel& l = p->levels[deepest];
      const SDL_Scancode code = e.key.keysym.scancode;
      if (code == SDL_SCANCODE_ESCAPE || (code == SDL_SCANCODE_LEFT && deepest > 0)) {
        // One level at a time; the last closes the menu.
        if (deepest > 0)
          CloseMenuLevels(*p, deepest);
        else
          p->done = true;
      }
      // Return chooses or opens; the right arrow only opens.
      if (code == SDL_SCANCODE_RETURN || (code == SDL_SCANCODE_RIGHT && SubmenuOf(l.menu, l.hilite)))
        ChooseOrOpen(*p, deepest, l.hilite);
      if (code == SDL_SCANCODE_DOWN || code == SDL_SCANCODE_UP) {
        const int step = code == SDL_SCANCODE_DOWN ? 1 : -1;
        const int n = CountMenuItems(l.menu);
        // With nothing hilited, Down starts at the first item, Up at the last.
        const int from = l.hilite != 0 ? l.hilite : step > 0 ? 0 : n + 1;
        for (int k = 1; k <= n; ++k) {
          const int item = ((from - 1 + step * k) % n + n) % n + 1;
          MenuItemAttributes a = 0;
          GetMenuItemAttributes(l.menu, MenuItemIndex(item), &a);
          if (!(a & (kMenuItemAttrSeparator | kMenuItemAttrHidden)) && IsMenuItemEnabled(l.menu, MenuItemIndex(item))) {
            l.hilite = MenuItemIndex(item);
            break;
          }
        }
        DrawMenuLevel(l);
      }
      break;
    }
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
        const size_t k = LevelOf(*p, e.window.windowID);
        if (k <= deepest) DrawMenuLevel(p->levels[k]);
      }
      break;
    default: break;
  }
  if (p->done) OVQuitRunFrame(p);
}

// A click outside every open list dismisses them all; on another title of
// the menu strip it opens that title's list at once, as one click does.
void MenuOutside(const SDL_Event& e, void* data) {
  auto* p = static_cast<MenuPopup*>(data);
  if (p->stripMenu >= 0 && e.type == SDL_MOUSEBUTTONDOWN)
    if (const Native* n = NativeOfID(e.button.windowID)) {
      const int title = StripTitleAt(*n, e.button.x, e.button.y);
      if (title != p->stripMenu) p->switchTo = title;
    }
  p->done = true;
  OVQuitRunFrame(p);
}

// Runs a borderless list window (and the submenus opened from it) until a
// choice or a dismissal, in a nested frame of the loop (timers keep
// firing); returns the choice (item 0 none).
OVMenuChoice RunMenuPopup(MenuRef menu, int x, int y, int stripMenu = -1, int* switchTo = nullptr) {
  MenuPopup p;
  p.stripMenu = stripMenu;
  SDL_GetGlobalMouseState(&p.openX, &p.openY);
  if (!OpenMenuLevel(p, menu, x, y, x)) return OVMenuChoice{menu, 0};
  p.chosen.menu = menu;
  p.modal.sdl = p.levels[0].sdl;  // keys come to the menu's first window
  p.modal.handle = MenuEvent;
  p.modal.outside = MenuOutside;
  p.modal.owns = MenuOwns;
  p.modal.data = &p;
  gModals.push_back(&p.modal);
  gPopups.push_back(&p);
  while (!p.done && gActive && !OVForcedQuit()) OVRunFrameUntilQuit(&p);
  gPopups.erase(std::remove(gPopups.begin(), gPopups.end(), &p), gPopups.end());
  gModals.erase(std::remove(gModals.begin(), gModals.end(), &p.modal), gModals.end());
  CloseMenuLevels(p, 0);
  gKeyWindow = nullptr;  // the next sync gives the keyboard back
  if (switchTo) *switchTo = p.switchTo;
  return p.chosen;
}

// A drag follows the mouse over our windows until the button is released,
// telling the windows it passes over, then drops on the control there (no
// drops between programs).
// The drag's image, when it has one, rides along in a borderless window of
// its own at its offset from the pointer.
OSErr ReceiveDrag(DragRef drag, const Rect&) {
  if (!gActive) return dragNotAcceptedErr;
  OVDragImage picture;
  SDL_Window* image = nullptr;
  if (OVGetDragImage(drag, &picture)) {
    int x = 0, y = 0;
    SDL_GetGlobalMouseState(&x, &y);
    image = MakeWindow("", x + picture.offset.h, y + picture.offset.v, picture.width, picture.height,
                       SDL_WINDOW_BORDERLESS | SDL_WINDOW_TOOLTIP | SDL_WINDOW_SKIP_TASKBAR |
                           SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_SHOWN);
    gDragImage = image;
    if (image) {
      SetWindowRole(image, "drag");
      OVImage shown;
      shown.width = picture.width;
      shown.height = picture.height;
      shown.rgba = picture.rgba;
      UploadImage(image, shown, 0, 0, true);
    }
  }
  Point where = {0, 0};
  UInt32 modifiers = 0;
  MouseTrackingResult result = kMouseTrackingMouseDragged;
  bool tracked = true, moved = false;
  gDragTracked = true;
  while (gActive && result != kMouseTrackingMouseUp) {
    // A resting pointer is tracked again every tenth of a second, so that a
    // window under it goes on (a sheet scrolls while the drag rests at its edge).
    if (!TrackingSource(0.1, &where, &modifiers, &result)) {
      tracked = false;
      break;
    }
    if (result == kMouseTrackingMouseUp) break;
    moved = moved || result != kMouseTrackingTimedOut;
    if (!moved) continue;
    if (image && gActive) SDL_SetWindowPosition(image, where.h + picture.offset.h, where.v + picture.offset.v);
    OVTrackDragAt(drag, where);  // enter, within and leave for the windows under it
  }
  gDragImage = nullptr;
  gDragTracked = false;
  if (image) DestroyWindow(image);
  if (!tracked || !gActive) return dragNotAcceptedErr;
  return OVDropDragAt(drag, where);
}

// Popup, contextual and popup-button menus, at a global point or the mouse.
OVMenuChoice PresentMenu(MenuRef menu, Point where) {
  if (!gActive) return OVMenuChoice{menu, 0};
  int x = where.h, y = where.v;
  if (where.v < 0) SDL_GetGlobalMouseState(&x, &y);
  OVMenuChoice choice{menu, 0};
  Guarded([&] { choice = RunMenuPopup(menu, x, y); });
  return choice;
}

void ShowMenu(Native& n, int menuIndex) {
  std::vector<MenuRef> menus = OVMenuBarMenus();
  // A click on another title while a list is open switches to its list.
  while (menuIndex >= 0 && menuIndex < int(menus.size())) {
    MenuRef menu = menus[size_t(menuIndex)];
    OVUpdateMenuStatus(menu, 0);
    int width = 0, height = 0;
    SDL_GetWindowSize(n.sdl, &width, &height);
    std::vector<int> lefts;
    OVImage strip;
    OVComposeMenuStrip(width, menuIndex, &strip, &lefts);
    if (n.gl)
      UploadNative(n, false, menuIndex);
    else
      UploadImage(n.sdl, strip, 0, 0, true);
    int wx = 0, wy = 0;
    SDL_GetWindowPosition(n.sdl, &wx, &wy);
    int next = -1;
    const OVMenuChoice choice =
        RunMenuPopup(menu, wx + lefts[size_t(menuIndex)], wy + kOVMenuStripHeight, menuIndex, &next);
    if (gLost) return;
    n.upload = true;
    if (choice.item > 0) {
      OVChooseMenuItem(choice.menu, choice.item);
      return;
    }
    menuIndex = next;
  }
}

struct AlertWindow {
  const OVAlertRecord* alert = nullptr;
  std::vector<Rect> buttons;
  OVImage image;
  DialogItemIndex answer = 0;
  DialogItemIndex pressed = 0;  // the button the last press went to, if any
  Modal modal;
};

std::vector<AlertWindow*> gAlertWindows;  // the alerts up now, outermost first

void AlertEvent(const SDL_Event& e, void* data) {
  auto* a = static_cast<AlertWindow*>(data);
  auto has = [&](size_t item) { return item <= a->alert->buttons.size() && !a->alert->buttons[item - 1].empty(); };
  if (e.type == SDL_KEYDOWN) {
    const SDL_Scancode sc = e.key.keysym.scancode;
    if (sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER) a->answer = 1;
    if (sc == SDL_SCANCODE_ESCAPE && has(2)) a->answer = 2;
  } else if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) {
    // A button answers a press and a release both on it: a click that
    // began on another window (which the alert was then raised over) is
    // no answer.
    DialogItemIndex at = 0;
    for (size_t k = 0; k < a->buttons.size(); ++k) {
      const Rect& r = a->buttons[k];
      if (e.button.x >= r.left && e.button.x < r.right && e.button.y >= r.top && e.button.y < r.bottom && has(k + 1))
        at = DialogItemIndex(k + 1);
    }
    if (e.type == SDL_MOUSEBUTTONDOWN) a->pressed = at;
    else if (at && at == std::exchange(a->pressed, DialogItemIndex(0))) a->answer = at;
  } else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED) {
    UploadImage(a->modal.sdl, a->image, 0, 0, true);
  } else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE && has(2)) {
    a->answer = 2;
  }
  if (a->answer) OVQuitRunFrame(a);
}

void AlertOutside(const SDL_Event&, void*) { RefuseWhileHeld(); }

// Raises a window and gives it the keyboard (SDL maps a shown window
// before it returns it, and the focus can go only to a mapped window).
void TakeKeyboard(SDL_Window* sdl) {
  SDL_RaiseWindow(sdl);
  SDL_SetWindowInputFocus(sdl);
}

DialogItemIndex PresentAlert(const OVAlertRecord& alert) {
  if (!gActive) return 1;
  AlertWindow a;
  a.alert = &alert;
  OVComposeAlert(alert, &a.image, &a.buttons);
  Rect screen = {0, 0, 0, 0};
  GetAvailableWindowPositioningBounds(nullptr, &screen);
  const int x = (screen.left + screen.right - a.image.width) / 2, y = screen.top + (screen.bottom - screen.top) / 4;
  // Titled with its message, as the desktop lists it.
  // Mapped once it says whom it speaks for, so that a window manager
  // stacks it above that window.
  SDL_Window* parent = ModalParent(nullptr);
  a.modal.sdl = MakeWindow(alert.message.c_str(), x, y, a.image.width, a.image.height,
                           SDL_WINDOW_HIDDEN | SDL_WINDOW_ALWAYS_ON_TOP);
  if (!a.modal.sdl) return 1;
  Guarded([&] {
    MarkModalDialog(a.modal.sdl, parent);
    SDL_ShowWindow(a.modal.sdl);
  });
  a.modal.handle = AlertEvent;
  a.modal.outside = AlertOutside;
  a.modal.data = &a;
  gModals.push_back(&a.modal);
  gAlertWindows.push_back(&a);
  Guarded([&] { TakeKeyboard(a.modal.sdl); });
  UploadImage(a.modal.sdl, a.image, 0, 0, true);
  while (!a.answer && gActive && !OVForcedQuit()) OVRunFrameUntilQuit(&a);
  gAlertWindows.erase(std::remove(gAlertWindows.begin(), gAlertWindows.end(), &a), gAlertWindows.end());
  gModals.erase(std::remove(gModals.begin(), gModals.end(), &a.modal), gModals.end());
  if (a.modal.sdl) DestroyWindow(a.modal.sdl);
  gKeyWindow = nullptr;  // the next sync gives the keyboard back
  return a.answer ? a.answer : 1;  // a lost display or a forced quit takes the default
}

// ---------------------------------------------------------------- the screen report

// With OV_SCREEN_LAYOUT=<file> in the environment the program reports to a
// driver at the screen (the screen tests, the screen fuzzer) what it has
// done and what it shows, so that the driver waits for the program and
// never for time. Off by default, and then none of this runs.
//
// Marks: after each action the driver sends a ClientMessage of type
// _OV_SCREEN_MARK, data.l[0] a serial it counts up, to "markWindow" (an
// unmapped window of ours). The X server delivers it behind the input the
// driver's action made, so the mark is read after that input. The record
// is written (JSON, replaced whole through a rename, only when it changed)
// each time the loop comes to rest: nothing queued, no timer due, no modal
// work to run here, no input left unread, every shown window drawn and the
// server done with it (a round trip). "mark" is then the newest mark read:
// everything before it has been handled, and everything it started, but
// for what waits on a timer ("pending"), a thread, a child or the person.
// While a gesture holds the button, the record is written as the gesture
// waits for the mouse ("held"), with the marks that no key or click waiting
// behind the gesture precedes; a still press's timeout counts as pending.
// While a long operation serves its input (its progress window up, Stop
// and the window's keys taken, every other click refused), the record is
// written as it goes, with "working": the marks read are those of input
// already handled, but the program is not at rest, and a driver waits for
// its end or stops it. A blocked wait with no progress window writes
// nothing.
//
//   {"pid", "mark", "pending" (one-shot timers armed: work to come),
//    "held", "working" (a long operation at work, not a rest), "markWindow",
//    "state": {name: value} (ScreenReport.h: states of threads and windows),
//    "windows": [{"title", "xid" (X11 window), "x", "y", "w", "h" (content), "main", "modal",
//                 "floating", "focus", "bar": [x, y, w, h] (our own title
//                 bar, when drawn),
//                 "controls": [{"kind", "title", "x", "y", "w", "h",
//                               "enabled"}]}],
//    "strip": [{"title", "x", "y", "w", "h", "enabled"}],
//    "menus": [[{"x", "y", "w", "items": [{"text", "top", "bottom",
//                 "enabled", "submenu"}]}]]  (each open menu, its levels),
//    "alerts": [{"message", "explanation", "x", "y",
//                "buttons": [{"text", "x", "y", "w", "h"}]}]}
// All places are global screen pixels.

#if defined(SDL_VIDEO_DRIVER_X11)
Atom gMarkAtom = None;
::Window gMarkWindow = None;
#endif
long gMarkRead = 0;  // the newest mark read

#if defined(SDL_VIDEO_DRIVER_X11)
void MakeMarkWindow(::Display* d) {
  if (!OVScreenReportOn() || gMarkWindow) return;
  gMarkAtom = XInternAtom(d, "_OV_SCREEN_MARK", False);
  gMarkWindow = XCreateSimpleWindow(d, DefaultRootWindow(d), -1, -1, 1, 1, 0, 0, 0);
}
#endif

// The serial of a mark, or -1 for any other event.
long MarkSerial(const SDL_Event& e) {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (e.type != SDL_SYSWMEVENT || !e.syswm.msg || e.syswm.msg->subsystem != SDL_SYSWM_X11) return -1;
  const XEvent& x = e.syswm.msg->msg.x11.event;
  if (x.type == ClientMessage && gMarkAtom != None && x.xclient.message_type == gMarkAtom) return x.xclient.data.l[0];
#else
  (void)e;
#endif
  return -1;
}

// SDL passes on every X event as a system event once they are asked for:
// only the marks are kept.
int KeepOnlyMarks(void*, SDL_Event* e) { return e->type != SDL_SYSWMEVENT || MarkSerial(*e) >= 0; }

void StartReport() {
  if (!OVScreenReportOn()) return;
  SDL_SetEventFilter(KeepOnlyMarks, nullptr);
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

// Takes a mark in the input's order; true for any system event (none but
// marks is asked for).
bool ReadMark(const SDL_Event& e) {
  if (e.type != SDL_SYSWMEVENT) return false;
  gMarkRead = std::max(gMarkRead, MarkSerial(e));
  return true;
}

// While a gesture waits for the mouse: takes the marks that no key, click,
// wheel or text waiting behind the gesture precedes.
void TakeMarksAheadOfInput() {
  bool blocked = false;
  SDL_FilterEvents(
      [](void* data, SDL_Event* e) {
        bool& blocked = *static_cast<bool*>(data);
        switch (e->type) {
          case SDL_SYSWMEVENT:
            if (blocked) return 1;
            ReadMark(*e);
            return 0;
          case SDL_KEYDOWN:
          case SDL_KEYUP:
          case SDL_TEXTINPUT:
          case SDL_MOUSEBUTTONDOWN:
          case SDL_MOUSEBUTTONUP:
          case SDL_MOUSEWHEEL: blocked = true; return 1;
          default: return 1;
        }
      },
      &blocked);
}

std::string CFText(CFStringRef s) {
  if (!s) return std::string();
  std::string text = OVCFStringUTF8(s);
  CFRelease(s);
  return text;
}

std::string FourChars(OSType code) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) out += char(code >> shift & 0xFF);
  return out;
}

// The visible controls embedded in `parent`, depth first, at global places
// (the content's top left at ox, oy).
void LayoutControls(ControlRef parent, int ox, int oy, nlohmann::json* out) {
  UInt16 count = 0;
  if (CountSubControls(parent, &count) != noErr) return;
  for (UInt16 k = 1; k <= count; ++k) {
    ControlRef c = nullptr;
    if (GetIndexedSubControl(parent, k, &c) != noErr || !c || !IsControlVisible(c)) continue;
    Rect r = {0, 0, 0, 0};
    GetControlBounds(c, &r);
    ControlKind kind = {0, 0};
    GetControlKind(c, &kind);
    CFStringRef title = nullptr;
    CopyControlTitleAsCFString(c, &title);
    out->push_back({{"kind", FourChars(kind.kind)},
                    {"title", CFText(title)},
                    {"x", ox + r.left},
                    {"y", oy + r.top},
                    {"w", r.right - r.left},
                    {"h", r.bottom - r.top},
                    {"enabled", bool(IsControlEnabled(c) && IsControlActive(c))}});
    LayoutControls(c, ox, oy, out);
  }
}

nlohmann::json LayoutWindow(const Native& n) {
  int x = n.serverX, y = n.serverY, w = 0, h = 0;
  // Where the server has it: SDL's figure may lag or be read against
  // another parent (placement, above).
  if (!n.serverKnown) SDL_GetWindowPosition(n.sdl, &x, &y);
  SDL_GetWindowSize(n.sdl, &w, &h);
  WindowClass cls = 0;
  GetWindowClass(n.window, &cls);
  nlohmann::json window = {{"title", n.title},         {"x", x},
                           {"y", y + n.strip},         {"w", w},
                           {"h", h - n.strip},         {"main", n.window == gStripWindow},
                           {"modal", IsModalClass(cls)}, {"floating", IsFloating(n.window)},
                           {"focus", n.window == gKeyWindow}, {"controls", nlohmann::json::array()}};
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(n.sdl, &info) && info.subsystem == SDL_SYSWM_X11)
    window["xid"] = static_cast<unsigned long>(info.info.x11.window);
#endif
  if (n.bar) {
    int bx = 0, by = 0, bw = 0, bh = 0;
    SDL_GetWindowPosition(n.bar, &bx, &by);
    SDL_GetWindowSize(n.bar, &bw, &bh);
    window["bar"] = {bx, by, bw, bh};
  }
  ControlRef root = nullptr;
  if (GetRootControl(n.window, &root) == noErr && root) LayoutControls(root, x, y + n.strip, &window["controls"]);
  return window;
}

nlohmann::json LayoutStrip() {
  nlohmann::json strip = nlohmann::json::array();
  const Native* main = NativeOfModel(gStripWindow);
  if (!main || !main->sdl) return strip;
  int x = 0, y = 0, width = 0, height = 0;
  SDL_GetWindowPosition(main->sdl, &x, &y);
  SDL_GetWindowSize(main->sdl, &width, &height);
  const std::vector<MenuRef> menus = OVMenuBarMenus();
  std::vector<int> lefts;
  OVImage image;
  OVComposeMenuStrip(width, -1, &image, &lefts);
  for (size_t k = 0; k < menus.size() && k + 1 < lefts.size(); ++k) {
    CFStringRef title = nullptr;
    CopyMenuTitleAsCFString(menus[k], &title);
    strip.push_back({{"title", CFText(title)},
                     {"x", x + lefts[k]},
                     {"y", y},
                     {"w", lefts[k + 1] - lefts[k]},
                     {"h", kOVMenuStripHeight},
                     {"enabled", bool(IsMenuItemEnabled(menus[k], 0))}});
  }
  return strip;
}

nlohmann::json LayoutMenu(const MenuPopup& p) {
  nlohmann::json levels = nlohmann::json::array();
  for (const MenuLevel& l : p.levels) {
    nlohmann::json items = nlohmann::json::array();
    for (size_t k = 0; k + 1 < l.tops.size(); ++k) {
      const MenuItemIndex item = MenuItemIndex(k + 1);
      MenuItemAttributes a = 0;
      GetMenuItemAttributes(l.menu, item, &a);
      CFStringRef text = nullptr;
      CopyMenuItemTextAsCFString(l.menu, item, &text);
      items.push_back({{"text", CFText(text)},
                       {"top", l.y + l.tops[k]},
                       {"bottom", l.y + l.tops[k + 1]},
                       {"enabled", !(a & (kMenuItemAttrSeparator | kMenuItemAttrHidden)) &&
                                       IsMenuItemEnabled(l.menu, item)},
                       {"submenu", SubmenuOf(l.menu, item) != nullptr}});
    }
    levels.push_back({{"x", l.x}, {"y", l.y}, {"w", l.width}, {"items", items}});
  }
  return levels;
}

nlohmann::json LayoutAlert(const AlertWindow& a) {
  int x = 0, y = 0;
  if (a.modal.sdl) SDL_GetWindowPosition(a.modal.sdl, &x, &y);
  nlohmann::json buttons = nlohmann::json::array();
  for (size_t k = 0; k < a.buttons.size() && k < a.alert->buttons.size(); ++k) {
    if (a.alert->buttons[k].empty()) continue;
    const Rect& r = a.buttons[k];
    buttons.push_back({{"text", a.alert->buttons[k]},
                       {"x", x + r.left},
                       {"y", y + r.top},
                       {"w", r.right - r.left},
                       {"h", r.bottom - r.top}});
  }
  return {{"message", a.alert->message}, {"explanation", a.alert->explanation}, {"x", x}, {"y", y},
          {"buttons", buttons}};
}

// Writes the record at a rest of the loop (`held`: of a gesture), with
// `pending` one-shot timers armed; or, `working`, while a long operation
// serves its input (not a rest).
void WriteReport(bool held, int pending, bool working) {
  static const char* path = std::getenv("OV_SCREEN_LAYOUT");
  static std::string written;
  if (!path || !*path || !gActive) return;
  nlohmann::json layout = {{"pid", long(getpid())},
                           {"mark", gMarkRead},
                           {"pending", pending},
                           {"held", held},
                           {"working", working},
                           {"state", OVReportedStates()},
                           {"windows", nlohmann::json::array()},
                           {"menus", nlohmann::json::array()},
                           {"alerts", nlohmann::json::array()}};
#if defined(SDL_VIDEO_DRIVER_X11)
  if (gMarkWindow) layout["markWindow"] = static_cast<unsigned long>(gMarkWindow);
#endif
  Guarded([&] {
    for (const Native& n : gNatives)
      if (n.sdl) layout["windows"].push_back(LayoutWindow(n));
    layout["strip"] = LayoutStrip();
    for (const MenuPopup* p : gPopups) layout["menus"].push_back(LayoutMenu(*p));
    for (const AlertWindow* a : gAlertWindows) layout["alerts"].push_back(LayoutAlert(*a));
  });
  const std::string text = layout.dump(1);
  if (text == written) return;
  const std::string temporary = std::string(path) + ".part";
  std::FILE* f = std::fopen(temporary.c_str(), "w");
  if (!f) return;
  const bool complete = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (std::fclose(f) == 0 && complete && std::rename(temporary.c_str(), path) == 0) written = text;
}

// ---------------------------------------------------------------- sound

bool OpenAudio() {
  if (gAudio) return true;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  SDL_AudioSpec want = {};
  want.freq = 44100;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 1024;
  gAudio = SDL_OpenAudioDevice(nullptr, 0, &want, &gAudioSpec, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (!gAudio) return false;
  SDL_PauseAudioDevice(gAudio, 0);
  return true;
}

bool PlaySound(const char* path) {
  if (gLost || !OpenAudio()) return false;
  if (!path) {
    // The beep: a short 880 Hz tone that fades out.
    const int n = gAudioSpec.freq / 8;
    std::vector<int16_t> samples(size_t(n) * gAudioSpec.channels);
    for (int i = 0; i < n; ++i) {
      const double fade = 1.0 - double(i) / n;
      const auto v = int16_t(6000 * fade * std::sin(2 * M_PI * 880 * i / gAudioSpec.freq));
      for (int c = 0; c < gAudioSpec.channels; ++c) samples[size_t(i) * gAudioSpec.channels + c] = v;
    }
    return SDL_QueueAudio(gAudio, samples.data(), Uint32(samples.size() * sizeof(int16_t))) == 0;
  }
  SDL_AudioSpec spec;
  Uint8* data = nullptr;
  Uint32 length = 0;
  if (!SDL_LoadWAV(path, &spec, &data, &length)) return false;
  SDL_AudioCVT cvt;
  bool ok = false;
  if (SDL_BuildAudioCVT(&cvt, spec.format, spec.channels, spec.freq, gAudioSpec.format, gAudioSpec.channels,
                        gAudioSpec.freq) >= 0) {
    std::vector<Uint8> buffer(size_t(length) * std::max(cvt.len_mult, 1));
    std::memcpy(buffer.data(), data, length);
    cvt.buf = buffer.data();
    cvt.len = int(length);
    if (SDL_ConvertAudio(&cvt) == 0) ok = SDL_QueueAudio(gAudio, buffer.data(), Uint32(cvt.len_cvt)) == 0;
  }
  SDL_FreeWAV(data);
  return ok;
}

}  // namespace

// ---------------------------------------------------------------- start and stop

int OVStartScreenPresenter() {
  if (gActive) return 0;
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!x11 || !*x11) && (!wayland || !*wayland)) return -1;
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // the application handles signals
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "OrvantaModel: no display (%s); running headless\n", SDL_GetError());
    return -2;
  }
#if defined(SDL_VIDEO_DRIVER_X11)
  XSetIOErrorHandler(OnXIOError);
#endif
  SDL_Rect display;
  if (SDL_GetDisplayBounds(0, &display) == 0) {
    Rect screen = {SInt16(display.y), SInt16(display.x), SInt16(display.y + display.h),
                   SInt16(display.x + display.w)};
    OVSetScreenBounds(&screen);
    gScreen = screen;
  }
#if defined(SDL_VIDEO_DRIVER_X11)
  ReadScreenDepths();
#endif
  // The 3-D views' path, chosen once for the run.
  std::string path;
  OVScreenGLStart(&path);
  std::fprintf(stderr, "OrvantaModel: %s\n", path.c_str());
  SDL_StartTextInput();
  gActive = true;
  gLost = false;
  gAppActive = true;
  OVSetEventLoopPresentHook(Present, nullptr);
  OVSetMouseTrackingSource(TrackingSource);
  OVSetBlockedWaitHook(ServeBlockedWait, nullptr);
  OVSetAlertPresenter(PresentAlert);
  OVSetMenuPresenter(PresentMenu);
  OVSetDragReceiver(ReceiveDrag);
  OVSetSoundBackEnd(PlaySound);
  StartReport();
  // Copies go to other programs, and theirs come in, over X11 (XWayland
  // too); without an X display the scrap stays this program's alone.
  OVStartDesktopClipboard(GuardedCall);
  return 0;
}

void OVStopScreenPresenter() {
  if (!gActive) return;
  gActive = false;
  Unhook();
  OVStopDesktopClipboard();
  for (Native& n : gNatives) DestroyNative(n);
  gNatives.clear();
  gOwnWindows.clear();
  OVScreenGLStop(true);
  gStripWindow = nullptr;
  gKeyWindow = nullptr;
  gGivenReleases = 0;
#if defined(SDL_VIDEO_DRIVER_X11)
  gMarkWindow = None;  // it goes with the connection
#endif
  OVForgetWindowImages(true);
  if (gCursor) SDL_FreeCursor(gCursor);
  gCursor = nullptr;
  if (gBusyCursor) SDL_FreeCursor(gBusyCursor);
  gBusyCursor = nullptr;
  if (gAudio) SDL_CloseAudioDevice(gAudio);
  gAudio = 0;
  SDL_Quit();
}

bool OVScreenPresenterActive() { return gActive; }
