// The desktop's OpenGL for the screen presenter; see ScreenGL.h.
#include "platform/presenter/sdl/ScreenGL.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/agl/AGLNative.h"
#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/hiview/HIView.h"
#include "platform/presenter/Compositor.h"

namespace {

// Frame buffer objects (OpenGL 3.0), from the desktop's OpenGL.
struct FramebufferProcs {
  PFNGLGENFRAMEBUFFERSPROC genFramebuffers;
  PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers;
  PFNGLBINDFRAMEBUFFERPROC bindFramebuffer;
  PFNGLFRAMEBUFFERRENDERBUFFERPROC framebufferRenderbuffer;
  PFNGLGENRENDERBUFFERSPROC genRenderbuffers;
  PFNGLDELETERENDERBUFFERSPROC deleteRenderbuffers;
  PFNGLBINDRENDERBUFFERPROC bindRenderbuffer;
  PFNGLRENDERBUFFERSTORAGEPROC renderbufferStorage;
  PFNGLCHECKFRAMEBUFFERSTATUSPROC checkFramebufferStatus;
};

// A view's native context and where it draws: into the default framebuffer
// of its port's native window, or, while the port has none (a window not
// yet shown), into a frame buffer of the view's size of its own on the
// hidden window, so that its frames can still be read back.
struct ViewContext {
  SDL_GLContext gl = nullptr;
  SDL_Window* window = nullptr;  // bound to this window's framebuffer (null: the hidden window)
  bool drawn = false;            // a frame is in the window's back buffer, not yet presented
  GLuint framebuffer = 0, colour = 0, depth = 0;  // the buffer of its own, 0 until first needed
  GLint width = 0, height = 0;                    // its size
};

// The native window that shows a port.
struct PortWindow {
  CGrafPtr port;
  SDL_Window* window;
};

// The compositor's image of an OpenGL window, kept as a texture of the
// presenter's context. Only the parts outside the views are uploaded and
// drawn.
struct WindowTexture {
  SDL_Window* window;
  GLuint texture;
  int width, height;
  std::vector<GLint> views;  // the view rectangles of the last upload, 4 a view
};

bool gOn = false;            // the back end is installed and SDL may be used
SDL_Window* gHidden = nullptr;  // where contexts are current between presentations
SDL_GLContext gRoot = nullptr;  // the presenter's own context; every context shares with it
std::string gRenderer;
FramebufferProcs gFB;
bool gHasFB = false;  // the desktop's OpenGL has frame buffer objects
OVAGLNativeBackEnd gBackEnd;
std::vector<WindowTexture> gWindowTextures;
std::vector<PortWindow> gPortWindows;
std::vector<ViewContext*> gViews;  // every live view context
std::vector<CGrafPtr> gFrames;  // ports with a view frame not yet presented
bool gViewBound = false;        // AGL has a view context bound (MakeCurrent, not yet Release)
constexpr int kMaxViews = 8;    // views of one window that are shown

template <typename T>
bool Load(T* proc, const char* name) {
  *proc = reinterpret_cast<T>(SDL_GL_GetProcAddress(name));
  return *proc != nullptr;
}

bool LoadFramebufferProcs() {
  return Load(&gFB.genFramebuffers, "glGenFramebuffers") && Load(&gFB.deleteFramebuffers, "glDeleteFramebuffers") &&
         Load(&gFB.bindFramebuffer, "glBindFramebuffer") &&
         Load(&gFB.framebufferRenderbuffer, "glFramebufferRenderbuffer") &&
         Load(&gFB.genRenderbuffers, "glGenRenderbuffers") &&
         Load(&gFB.deleteRenderbuffers, "glDeleteRenderbuffers") &&
         Load(&gFB.bindRenderbuffer, "glBindRenderbuffer") &&
         Load(&gFB.renderbufferStorage, "glRenderbufferStorage") &&
         Load(&gFB.checkFramebufferStatus, "glCheckFramebufferStatus");
}

bool IsSoftware(const std::string& renderer) {
  std::string lower = renderer;
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (const char* name : {"llvmpipe", "softpipe", "swrast", "software"})
    if (lower.find(name) != std::string::npos) return true;
  return false;
}

SDL_Window* WindowOfPort(CGrafPtr port) {
  for (const PortWindow& p : gPortWindows)
    if (p.port == port) return p.window;
  return nullptr;
}

// ---------------------------------------------------------------- back end

void* CreateContext() {
  gViewBound = false;
  if (!gOn || SDL_GL_MakeCurrent(gHidden, gRoot) != 0) return nullptr;
  SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
  SDL_GLContext gl = SDL_GL_CreateContext(gHidden);
  if (!gl) return nullptr;
  auto* v = new ViewContext;
  v->gl = gl;
  gViews.push_back(v);
  return v;
}

void DestroyContext(void* context) {
  auto* v = static_cast<ViewContext*>(context);
  gViewBound = false;
  gViews.erase(std::remove(gViews.begin(), gViews.end(), v), gViews.end());
  if (gOn && v->framebuffer && SDL_GL_MakeCurrent(gHidden, v->gl) == 0) {
    OVAGLSuspendCurrent();
    gFB.deleteFramebuffers(1, &v->framebuffer);
    const GLuint buffers[2] = {v->colour, v->depth};
    gFB.deleteRenderbuffers(2, buffers);
  }
  if (gOn) {
    SDL_GL_MakeCurrent(gHidden, nullptr);
    SDL_GL_DeleteContext(v->gl);
  }
  delete v;
}

// Binds the current view context's buffer of its own, of width x height
// (made or resized here).
bool BindOwnBuffer(ViewContext* v, GLint width, GLint height) {
  if (!gHasFB) return false;
  if (!v->framebuffer) {
    gFB.genFramebuffers(1, &v->framebuffer);
    GLuint buffers[2];
    gFB.genRenderbuffers(2, buffers);
    v->colour = buffers[0];
    v->depth = buffers[1];
  }
  gFB.bindFramebuffer(GL_FRAMEBUFFER, v->framebuffer);
  if (v->width == width && v->height == height) return true;
  gFB.bindRenderbuffer(GL_RENDERBUFFER, v->colour);
  gFB.renderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
  gFB.bindRenderbuffer(GL_RENDERBUFFER, v->depth);
  gFB.renderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
  gFB.bindRenderbuffer(GL_RENDERBUFFER, 0);
  gFB.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, v->colour);
  gFB.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, v->depth);
  v->width = width;
  v->height = height;
  return gFB.checkFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

bool MakeCurrent(void* context, AGLDrawable drawable, const GLint rect[4], bool* inWindow) {
  auto* v = static_cast<ViewContext*>(context);
  gViewBound = false;
  *inWindow = false;
  SDL_Window* window = drawable ? WindowOfPort(drawable) : nullptr;
  if (!gOn || SDL_GL_MakeCurrent(window ? window : gHidden, v->gl) != 0) return false;
  gViewBound = true;
  v->window = window;
  if (!window) {
    if (BindOwnBuffer(v, rect[2], rect[3])) return true;
    v->width = v->height = 0;  // made again at the next try
    return false;
  }
  if (v->framebuffer) gFB.bindFramebuffer(GL_FRAMEBUFFER, 0);
  *inWindow = true;
  return true;
}

void Release() {
  gViewBound = false;
  if (gOn) SDL_GL_MakeCurrent(gHidden, nullptr);
}

void PresentFrame(void* context, AGLDrawable drawable, const GLint*) {
  // Another context draws the rest of the window and swaps: the frame must
  // be complete first.
  auto* v = static_cast<ViewContext*>(context);
  if (!v->window) return;  // its own buffer: nothing to show yet
  glFinish();
  v->drawn = true;
  if (drawable && std::find(gFrames.begin(), gFrames.end(), drawable) == gFrames.end()) gFrames.push_back(drawable);
}

// ---------------------------------------------------------------- presentation

WindowTexture& TextureOf(SDL_Window* window) {
  for (WindowTexture& t : gWindowTextures)
    if (t.window == window) return t;
  gWindowTextures.push_back(WindowTexture{window, 0, 0, 0, {}});
  return gWindowTextures.back();
}

// A rectangle of window pixels from the bottom left: x0 <= x < x1, y0 <= y < y1.
struct Box {
  int x0, y0, x1, y1;
};

// The window (width x height) less the views: bands between the views'
// top and bottom edges, each cut at the views that cross it.
std::vector<Box> Outside(int width, int height, const OVAGLNativeView* views, int count) {
  std::vector<int> edges = {0, height};
  for (int k = 0; k < count; ++k) {
    edges.push_back(std::clamp(int(views[k].rect[1]), 0, height));
    edges.push_back(std::clamp(int(views[k].rect[1] + views[k].rect[3]), 0, height));
  }
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  std::vector<Box> boxes;
  for (size_t e = 0; e + 1 < edges.size(); ++e) {
    const int y0 = edges[e], y1 = edges[e + 1];
    std::vector<std::pair<int, int>> cuts;
    for (int k = 0; k < count; ++k) {
      const GLint* r = views[k].rect;
      if (r[1] <= y0 && r[1] + r[3] >= y1) cuts.emplace_back(r[0], r[0] + r[2]);
    }
    std::sort(cuts.begin(), cuts.end());
    int x = 0;
    for (const auto& cut : cuts) {
      if (cut.first > x) boxes.push_back(Box{x, y0, std::min(cut.first, width), y1});
      x = std::max(x, cut.second);
    }
    if (x < width) boxes.push_back(Box{x, y0, width, y1});
  }
  boxes.erase(std::remove_if(boxes.begin(), boxes.end(), [](const Box& b) { return b.x1 <= b.x0 || b.y1 <= b.y0; }),
              boxes.end());
  return boxes;
}

// Uploads the rows first..last (exclusive) and columns x0..x1 of one
// source image, whose top row is texture row `row0`.
void UploadRows(const OVImage& image, int row0, int first, int last, int x0, int x1) {
  first = std::max(first, row0);
  last = std::min(last, row0 + image.height);
  x1 = std::min(x1, image.width);
  if (first >= last || x0 >= x1) return;
  glPixelStorei(GL_UNPACK_ROW_LENGTH, image.width);
  glTexSubImage2D(GL_TEXTURE_2D, 0, x0, first, x1 - x0, last - first, GL_RGBA, GL_UNSIGNED_BYTE,
                  image.rgba.data() + (size_t(first - row0) * size_t(image.width) + size_t(x0)) * 4);
}

// Uploads the parts of the window's image (strip over content) that show:
// `boxes` in window pixels of a window `windowHeight` high, whose top row
// is the image's top row.
void Upload(WindowTexture& t, const OVImage* strip, const OVImage& content, int windowHeight,
            const std::vector<Box>& boxes) {
  const int stripHeight = strip ? strip->height : 0;
  const int width = content.width, height = content.height + stripHeight;
  if (!t.texture) glGenTextures(1, &t.texture);
  glBindTexture(GL_TEXTURE_2D, t.texture);
  if (t.width != width || t.height != height) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    t.width = width;
    t.height = height;
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // Texture row 0 is the image's top row.
  for (const Box& b : boxes) {
    const int first = windowHeight - b.y1, last = windowHeight - b.y0;
    if (strip) UploadRows(*strip, 0, first, last, b.x0, std::min(b.x1, width));
    UploadRows(content, stripHeight, first, last, b.x0, b.x1);
  }
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

// A textured rectangle: window pixels (x0, y0)-(x1, y1) from the bottom
// left, texture coordinates (s0, t0)-(s1, t1) at those corners.
void Quad(float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1) {
  glBegin(GL_QUADS);
  glTexCoord2f(s0, t0);
  glVertex2f(x0, y0);
  glTexCoord2f(s1, t0);
  glVertex2f(x1, y0);
  glTexCoord2f(s1, t1);
  glVertex2f(x1, y1);
  glTexCoord2f(s0, t1);
  glVertex2f(x0, y1);
  glEnd();
}

}  // namespace

bool OVScreenGLStart(std::string* log) {
  const char* choice = std::getenv("OV_VIEW_GL");
  if (choice && std::strcmp(choice, "offscreen") == 0) {
    *log = "3-D views draw off screen with OSMesa (OV_VIEW_GL=offscreen)";
    return false;
  }
  SDL_GL_ResetAttributes();
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  // Views draw straight into the windows' framebuffers: they need depth
  // and stencil there (every window made after this asks the same).
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  gHidden = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  gRoot = gHidden ? SDL_GL_CreateContext(gHidden) : nullptr;
  std::string why;
  if (!gRoot) {
    why = std::string("no OpenGL context (") + SDL_GetError() + ")";
  } else {
    gHasFB = LoadFramebufferProcs();
    // The views call OpenGL through Mesa's dispatch: it must reach the
    // desktop's context (true of Mesa's drivers, the card's or llvmpipe).
    using GetString = const GLubyte* (*)(GLenum);
    const auto desktop = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const GLubyte* named = desktop ? desktop(GL_RENDERER) : nullptr;
    const GLubyte* reached = glGetString(GL_RENDERER);
    gRenderer = named ? reinterpret_cast<const char*>(named) : "";
    if (!named || !reached || std::strcmp(reinterpret_cast<const char*>(reached), gRenderer.c_str()) != 0)
      why = "the views' drawing does not reach the desktop's OpenGL (" + gRenderer + ")";
  }
  if (gRoot) SDL_GL_MakeCurrent(gHidden, nullptr);
  if (!why.empty()) {
    if (gRoot) SDL_GL_DeleteContext(gRoot);
    if (gHidden) SDL_DestroyWindow(gHidden);
    gRoot = nullptr;
    gHidden = nullptr;
    OVAGLRestoreCurrent();
    *log = "3-D views draw off screen with OSMesa: " + why;
    return false;
  }
  const bool software = IsSoftware(gRenderer);
  gBackEnd = OVAGLNativeBackEnd{CreateContext, DestroyContext, MakeCurrent, Release, PresentFrame,
                                gRenderer.c_str(), !software};
  gOn = true;
  OVAGLSetNativeBackEnd(&gBackEnd);
  OVAGLRestoreCurrent();
  *log = "3-D views draw through the window's OpenGL: " + gRenderer + (software ? " (software)" : " (accelerated)");
  return true;
}

void OVScreenGLStop(bool connectionAlive) {
  if (!gOn) return;
  OVAGLSetNativeBackEnd(nullptr);
  if (connectionAlive) {
    if (SDL_GL_MakeCurrent(gHidden, gRoot) == 0) {
      for (WindowTexture& t : gWindowTextures)
        if (t.texture) glDeleteTextures(1, &t.texture);
      SDL_GL_MakeCurrent(gHidden, nullptr);
    }
    SDL_GL_DeleteContext(gRoot);
    SDL_DestroyWindow(gHidden);
  }
  gOn = false;
  gViewBound = false;
  gRoot = nullptr;
  gHidden = nullptr;
  gWindowTextures.clear();
  gPortWindows.clear();
  gFrames.clear();
}

bool OVScreenGLActive() { return gOn; }

bool OVScreenGLWantsWindow(CGrafPtr port) { return gOn && OVAGLPortHasNativeContext(port); }

bool OVScreenGLTakeFrame(CGrafPtr port) {
  auto it = std::find(gFrames.begin(), gFrames.end(), port);
  if (it == gFrames.end()) return false;
  gFrames.erase(it);
  return true;
}

void OVScreenGLUseWindow(CGrafPtr port, SDL_Window* window) {
  if (!port || WindowOfPort(port) == window) return;
  for (PortWindow& p : gPortWindows)
    if (p.port == port) {
      p.window = window;
      return;
    }
  gPortWindows.push_back(PortWindow{port, window});
}

bool OVScreenGLRedrawViews(WindowRef w) {
  CGrafPtr port = GetWindowPort(w);
  OVAGLNativeView views[kMaxViews];
  const int count = OVAGLNativeViewsOfPort(port, views, kMaxViews);
  bool stale = false;
  for (int k = 0; k < count; ++k) stale = stale || !static_cast<ViewContext*>(views[k].context)->drawn;
  if (!stale) return false;
  // The views draw again when the window is composed.
  std::vector<ControlRef> controls;
  ControlRef root = nullptr;
  if (GetRootControl(w, &root) == noErr && root) controls.push_back(root);
  while (!controls.empty()) {
    ControlRef c = controls.back();
    controls.pop_back();
    ControlKind kind = {0, 0};
    GetControlKind(c, &kind);
    if (kind.kind == kControlKindHIView && !OVHIViewGetContentCanvas(c)) HIViewSetNeedsDisplay(c, true);
    UInt16 n = 0;
    CountSubControls(c, &n);
    for (UInt16 k = 1; k <= n; ++k) {
      ControlRef child = nullptr;
      if (GetIndexedSubControl(c, k, &child) == noErr && child) controls.push_back(child);
    }
  }
  return true;
}

void OVScreenGLPresent(SDL_Window* window, const OVImage* strip, const OVImage& content, CGrafPtr port, bool fresh) {
  OVAGLSuspendCurrent();
  if (!gOn || SDL_GL_MakeCurrent(window, gRoot) != 0) {
    OVAGLRestoreCurrent();
    return;
  }
  int width = 0, height = 0;
  SDL_GL_GetDrawableSize(window, &width, &height);
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, width, 0, height, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
  // The views are in the back buffer at their buffer rectangles (from the
  // port's bottom, which is the window's bottom).
  OVAGLNativeView views[kMaxViews];
  const int count = OVAGLNativeViewsOfPort(port, views, kMaxViews);
  std::vector<GLint> rects;
  for (int k = 0; k < count; ++k) rects.insert(rects.end(), views[k].rect, views[k].rect + 4);
  // The window's image around the views, its top row at the window's top
  // (the views' pixels are never uploaded nor drawn).
  glClearColor(0.5f, 0.5f, 0.5f, 1);
  if (count == 0) glClear(GL_COLOR_BUFFER_BIT);
  const std::vector<Box> boxes = Outside(width, height, views, count);
  WindowTexture& t = TextureOf(window);
  const int imageHeight = content.height + (strip ? strip->height : 0);
  if (fresh || !t.texture || t.views != rects || t.width != content.width || t.height != imageHeight) {
    Upload(t, strip, content, height, boxes);
    t.views = rects;
  }
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glBindTexture(GL_TEXTURE_2D, t.texture);
  const float top = float(height), right = float(t.width), rows = float(t.height);
  const float bottom = top - rows;
  for (const Box& b : boxes) {
    const float x0 = float(b.x0), y0 = std::max(float(b.y0), bottom), x1 = std::min(float(b.x1), right),
                y1 = float(b.y1);
    if (x1 <= x0 || y1 <= y0) continue;
    Quad(x0, y0, x1, y1, x0 / right, (top - y0) / rows, x1 / right, (top - y1) / rows);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
  SDL_GL_SwapWindow(window);
  for (int k = 0; k < count; ++k) static_cast<ViewContext*>(views[k].context)->drawn = false;
  // Every switch of context is a round trip to the X server. A view
  // context that AGL had bound takes the thread back from the presenter's
  // in one switch; before OSMesa (which shares the thread's dispatch) or
  // nothing, the presenter's context is released first.
  if (!gViewBound) SDL_GL_MakeCurrent(window, nullptr);
  OVAGLRestoreCurrent();
}

void OVScreenGLForgetWindow(SDL_Window* window) {
  gPortWindows.erase(std::remove_if(gPortWindows.begin(), gPortWindows.end(),
                                    [window](const PortWindow& p) { return p.window == window; }),
                     gPortWindows.end());
  // A view bound to the window moves to the hidden one before the window goes.
  bool bound = false;
  for (ViewContext* v : gViews)
    if (v->window == window) {
      v->window = nullptr;
      v->drawn = false;
      bound = true;
    }
  if (bound && gOn) {
    SDL_GL_MakeCurrent(gHidden, nullptr);
    gViewBound = false;
    OVAGLRestoreCurrent();
  }
  auto it = std::find_if(gWindowTextures.begin(), gWindowTextures.end(),
                         [window](const WindowTexture& t) { return t.window == window; });
  if (it == gWindowTextures.end()) return;
  if (gOn && it->texture && SDL_GL_MakeCurrent(gHidden, gRoot) == 0) {
    OVAGLSuspendCurrent();
    glDeleteTextures(1, &it->texture);
    SDL_GL_MakeCurrent(gHidden, nullptr);
    OVAGLRestoreCurrent();
  }
  gWindowTextures.erase(it);
}
