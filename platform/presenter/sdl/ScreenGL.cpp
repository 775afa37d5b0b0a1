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
#include "platform/presenter/Compositor.h"

namespace {

// Frame buffer objects (OpenGL 3.0), from the desktop's OpenGL.
struct FramebufferProcs {
  PFNGLGENFRAMEBUFFERSPROC genFramebuffers;
  PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers;
  PFNGLBINDFRAMEBUFFERPROC bindFramebuffer;
  PFNGLFRAMEBUFFERTEXTURE2DPROC framebufferTexture2D;
  PFNGLGENRENDERBUFFERSPROC genRenderbuffers;
  PFNGLDELETERENDERBUFFERSPROC deleteRenderbuffers;
  PFNGLBINDRENDERBUFFERPROC bindRenderbuffer;
  PFNGLRENDERBUFFERSTORAGEPROC renderbufferStorage;
  PFNGLFRAMEBUFFERRENDERBUFFERPROC framebufferRenderbuffer;
  PFNGLCHECKFRAMEBUFFERSTATUSPROC checkFramebufferStatus;
};

// A view's native context and its frame buffer.
struct ViewContext {
  SDL_GLContext gl = nullptr;
  GLuint framebuffer = 0, colour = 0, depth = 0;  // 0 until the first makeCurrent
  GLint width = 0, height = 0;
};

// The compositor's image of an OpenGL window, kept as a texture of the
// presenter's context.
struct WindowTexture {
  SDL_Window* window;
  GLuint texture;
  int width, height;
};

bool gOn = false;            // the back end is installed and SDL may be used
SDL_Window* gHidden = nullptr;  // where contexts are current between presentations
SDL_GLContext gRoot = nullptr;  // the presenter's own context; every context shares with it
FramebufferProcs gFB;
std::string gRenderer;
OVAGLNativeBackEnd gBackEnd;
std::vector<WindowTexture> gWindowTextures;
std::vector<CGrafPtr> gFrames;  // ports with a view frame not yet presented
bool gViewBound = false;        // AGL has a view context bound (MakeCurrent, not yet Release)

template <typename T>
bool Load(T* proc, const char* name) {
  *proc = reinterpret_cast<T>(SDL_GL_GetProcAddress(name));
  return *proc != nullptr;
}

bool LoadFramebufferProcs() {
  return Load(&gFB.genFramebuffers, "glGenFramebuffers") && Load(&gFB.deleteFramebuffers, "glDeleteFramebuffers") &&
         Load(&gFB.bindFramebuffer, "glBindFramebuffer") &&
         Load(&gFB.framebufferTexture2D, "glFramebufferTexture2D") &&
         Load(&gFB.genRenderbuffers, "glGenRenderbuffers") &&
         Load(&gFB.deleteRenderbuffers, "glDeleteRenderbuffers") &&
         Load(&gFB.bindRenderbuffer, "glBindRenderbuffer") &&
         Load(&gFB.renderbufferStorage, "glRenderbufferStorage") &&
         Load(&gFB.framebufferRenderbuffer, "glFramebufferRenderbuffer") &&
         Load(&gFB.checkFramebufferStatus, "glCheckFramebufferStatus");
}

bool IsSoftware(const std::string& renderer) {
  std::string lower = renderer;
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (const char* name : {"llvmpipe", "softpipe", "swrast", "software"})
    if (lower.find(name) != std::string::npos) return true;
  return false;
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
  return v;
}

void DestroyContext(void* context) {
  auto* v = static_cast<ViewContext*>(context);
  gViewBound = false;
  if (gOn && SDL_GL_MakeCurrent(gHidden, v->gl) == 0) {
    if (v->framebuffer) {
      gFB.deleteFramebuffers(1, &v->framebuffer);
      gFB.deleteRenderbuffers(1, &v->depth);
      glDeleteTextures(1, &v->colour);
    }
    SDL_GL_MakeCurrent(gHidden, nullptr);
  }
  if (gOn) SDL_GL_DeleteContext(v->gl);
  delete v;
}

// Gives the current view context a frame buffer of width x height.
bool SizeFramebuffer(ViewContext* v, GLint width, GLint height) {
  GLint boundTexture = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &boundTexture);
  if (!v->framebuffer) {
    gFB.genFramebuffers(1, &v->framebuffer);
    gFB.genRenderbuffers(1, &v->depth);
    glGenTextures(1, &v->colour);
  }
  glBindTexture(GL_TEXTURE_2D, v->colour);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, GLuint(boundTexture));
  gFB.bindRenderbuffer(GL_RENDERBUFFER, v->depth);
  gFB.renderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
  gFB.bindRenderbuffer(GL_RENDERBUFFER, 0);
  gFB.bindFramebuffer(GL_FRAMEBUFFER, v->framebuffer);
  gFB.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, v->colour, 0);
  gFB.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, v->depth);
  v->width = width;
  v->height = height;
  return gFB.checkFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

bool MakeCurrent(void* context, GLint width, GLint height) {
  auto* v = static_cast<ViewContext*>(context);
  gViewBound = false;
  if (!gOn || SDL_GL_MakeCurrent(gHidden, v->gl) != 0) return false;
  gViewBound = true;
  if (!v->framebuffer || v->width != width || v->height != height) return SizeFramebuffer(v, width, height);
  return true;
}

void Release() {
  gViewBound = false;
  if (gOn) SDL_GL_MakeCurrent(gHidden, nullptr);
}

void PresentFrame(void*, AGLDrawable drawable, const GLint*) {
  // Another context shows the frame: it must be complete first.
  glFinish();
  if (drawable && std::find(gFrames.begin(), gFrames.end(), drawable) == gFrames.end()) gFrames.push_back(drawable);
}

GLuint Texture(void* context) { return static_cast<ViewContext*>(context)->colour; }

// ---------------------------------------------------------------- presentation

WindowTexture& TextureOf(SDL_Window* window) {
  for (WindowTexture& t : gWindowTextures)
    if (t.window == window) return t;
  gWindowTextures.push_back(WindowTexture{window, 0, 0, 0});
  return gWindowTextures.back();
}

void Upload(WindowTexture& t, const OVImage* strip, const OVImage& content) {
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
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  // Texture row 0 is the image's top row.
  if (strip && strip->width > 0)
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, std::min(strip->width, width), strip->height, GL_RGBA, GL_UNSIGNED_BYTE,
                    strip->rgba.data());
  if (content.width > 0 && content.height > 0)
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, stripHeight, content.width, content.height, GL_RGBA, GL_UNSIGNED_BYTE,
                    content.rgba.data());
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
  gHidden = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  gRoot = gHidden ? SDL_GL_CreateContext(gHidden) : nullptr;
  std::string why;
  if (!gRoot) {
    why = std::string("no OpenGL context (") + SDL_GetError() + ")";
  } else if (!LoadFramebufferProcs()) {
    why = "the desktop's OpenGL has no frame buffer objects";
  } else {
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
  gBackEnd = OVAGLNativeBackEnd{CreateContext, DestroyContext, MakeCurrent, Release, PresentFrame, Texture,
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

void OVScreenGLPresent(SDL_Window* window, const OVImage* strip, const OVImage& content, CGrafPtr port, bool fresh) {
  if (!gOn || SDL_GL_MakeCurrent(window, gRoot) != 0) {
    OVAGLRestoreCurrent();
    return;
  }
  WindowTexture& t = TextureOf(window);
  if (fresh || !t.texture) Upload(t, strip, content);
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
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glClearColor(0.5f, 0.5f, 0.5f, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // The views at their buffer rectangles (from the port's bottom, which is
  // the window's bottom); their textures are bottom-up.
  OVAGLNativeView views[8];
  const int count = OVAGLNativeViewsOfPort(port, views, 8);
  // The window's image, its top row at the window's top: around the view
  // when there is one (the software renderer fills every pixel it is
  // given), else whole.
  glBindTexture(GL_TEXTURE_2D, t.texture);
  const float top = float(height), bottom = float(height - t.height), right = float(t.width);
  auto image = [&](float x0, float y0, float x1, float y1) {
    if (x1 <= x0 || y1 <= y0) return;
    Quad(x0, y0, x1, y1, x0 / right, (top - y0) / float(t.height), x1 / right, (top - y1) / float(t.height));
  };
  if (count == 1) {
    const GLint* r = views[0].rect;
    const float x0 = float(r[0]), y0 = float(r[1]), x1 = float(r[0] + r[2]), y1 = float(r[1] + r[3]);
    image(0, y1, right, top);
    image(0, bottom, right, y0);
    image(0, y0, x0, y1);
    image(x1, y0, right, y1);
  } else {
    image(0, bottom, right, top);
  }
  for (int k = 0; k < count; ++k) {
    const GLint* r = views[k].rect;
    glBindTexture(GL_TEXTURE_2D, views[k].texture);
    Quad(float(r[0]), float(r[1]), float(r[0] + r[2]), float(r[1] + r[3]), 0, 0, 1, 1);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
  SDL_GL_SwapWindow(window);
  // Every switch of context is a round trip to the X server. A view
  // context that AGL had bound takes the thread back from the presenter's
  // in one switch; before OSMesa (which shares the thread's dispatch) or
  // nothing, the presenter's context is released first.
  if (!gViewBound) SDL_GL_MakeCurrent(window, nullptr);
  OVAGLRestoreCurrent();
}

void OVScreenGLForgetWindow(SDL_Window* window) {
  auto it = std::find_if(gWindowTextures.begin(), gWindowTextures.end(),
                         [window](const WindowTexture& t) { return t.window == window; });
  if (it == gWindowTextures.end()) return;
  if (gOn && it->texture && SDL_GL_MakeCurrent(gHidden, gRoot) == 0) {
    glDeleteTextures(1, &it->texture);
    SDL_GL_MakeCurrent(gHidden, nullptr);
    OVAGLRestoreCurrent();
  }
  gWindowTextures.erase(it);
}
