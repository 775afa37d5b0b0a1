// AGL contexts of views, their set-up and teardown, error reports and the
// OpenGL call table (see GLXView.h).
#include <cstdlib>
#include <cstring>
#include <string>

#include "CLMacGUI/MacGLX/OpenGL/GLXImpostors.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "CLMacGUI/model/Preferences.h"
#include "platform/carbon/events/OVEventHarness.h"

// Makes and destroys the OpenGL side of a view, for a window or for an off-screen GWorld.
// SetupOpenGL obtains a pixel format and context, then builds the fonts, materials, shapes and
// call table that live in that context; TeardownOpenGL releases them in a fixed order while the
// context is still current. The first window context is kept in this variable, and later window
// contexts are created to share its display lists and textures. The last part maps pick names to
// records, for drawing code to push and picking code to look up.
AGLContext aglShareContext = nullptr;
// Set on the first call of noteSoftwareRenderer, so the preference is consulted once per run.
int gHardwareWarningShown = 0;

// Shows an alert only for a real error and returns the code. AGL_NO_ERROR is 0, so callers can
// cast the result to an OSStatus and get noErr.
GLenum aglReportError() {
    GLenum error = aglGetError();
    if (error != AGL_NO_ERROR)
        OVModelAlert(kAlertNoteAlert, reinterpret_cast<const char*>(aglErrorString(error)), nullptr, nullptr,
                     nullptr, nullptr, 6);
    return error;
}

int ReportError(const char* message) {
    return OVModelAlert(kAlertNoteAlert, message, nullptr, nullptr, nullptr, nullptr, 6);
}

// The renderer the software note names (set when the note is due).
static std::string gSoftwareRenderer;

static void showHardwareNote(void*) {
    const std::string explanation =
        "OpenGL on this computer draws with \"" + gSoftwareRenderer +
        "\", a software renderer: views may be slow, and some items (such as ribbons) may not be displayed "
        "correctly. This note is shown once.";
    OVModelAlert(kAlertNoteAlert, "The video hardware on this computer may not fully support OrvantaModel.",
                 explanation.c_str(), nullptr, nullptr, nullptr, 6);
}

// The note is modal work: it also waits while another loop holds the program.
static void hardwareWarning(EventLoopTimerRef timer, void*) {
    // The timer is null when noteSoftwareRenderer calls this directly because no timer could be
    // installed.
    if (timer) RemoveEventLoopTimer(timer);
    OVRunModalWork(showHardwareNote, nullptr);
}

// Called with the new context current. A software renderer is noted once
// per renderer, not at every start: the preference "SoftwareRendererNoted"
// keeps the name of the one noted. The note waits for the event loop's next
// turn: a context is made while a window is being set up (the main window's
// view at start-up), and a modal alert must not come before that window.
static void noteSoftwareRenderer() {
    if (gHardwareWarningShown) return;
    gHardwareWarningShown = 1;
    // Needs a current context; may be null, hence the fallback text.
    const GLubyte* name = glGetString(GL_RENDERER);
    gSoftwareRenderer = name ? reinterpret_cast<const char*>(name) : "an unknown renderer";
    char noted[kMainPrefStringSize] = "";
    GetMainPrefString(noted, nullptr, "SoftwareRendererNoted");
    if (gSoftwareRenderer == noted) return;
    // Saved when the note is scheduled, not when it has been read, so a later run with the same
    // renderer stays quiet.
    SetMainPrefString(gSoftwareRenderer.c_str(), "SoftwareRendererNoted");
    SyncMainPrefs();
    // Delay and interval of 0: it fires once, as soon as the event loop runs. If it can't be
    // installed, the note is requested at once.
    EventLoopTimerRef timer = nullptr;
    if (InstallEventLoopTimer(GetMainEventLoop(), 0, 0, hardwareWarning, nullptr, &timer) != noErr)
        hardwareWarning(nullptr, nullptr);
}

// Every screen needs a qualifying renderer; vram becomes the smallest of
// the screens' best video memories. False when a screen fails.
static bool checkRenderers(AGLSetupInfo* info, bool* softwareOnly) {
    bool acceleratedSeen = false, found = false;
    GLint best = 0, smallest = -1;
    for (GDHandle device = GetMainDevice(); device; device = GetNextDevice(device)) {
        AGLRendererInfo head = aglQueryRendererInfo(&device, 1);
        aglReportError();
        if (!head) {
            ReportError("aglQueryRendererInfo error");
            return false;
        }
        for (AGLRendererInfo r = head; r; r = aglNextRendererInfo(r)) {
            GLint accelerated = 0;
            aglDescribeRenderer(r, AGL_ACCELERATED, &accelerated);
            if (accelerated) acceleratedSeen = true;
        }
        if (!acceleratedSeen) *softwareOnly = true;
        for (AGLRendererInfo r = head; r; r = aglNextRendererInfo(r)) {
            GLint accelerated = 0, memory = 0;
            aglDescribeRenderer(r, AGL_ACCELERATED, &accelerated);
            aglDescribeRenderer(r, AGL_VIDEO_MEMORY, &memory);
            // Once an accelerated renderer has been seen, only accelerated ones qualify. Before
            // that a software renderer is accepted unless the caller demands acceleration.
            bool qualifies = acceleratedSeen ? accelerated != 0 : (!info->accelerationRequired || accelerated);
            if (qualifies && memory >= info->vram + info->textureRam && memory >= best) {
                best = memory;
                found = true;
            }
        }
        // The list is released before the failure return below, so neither way out leaks it.
        aglDestroyRendererInfo(head);
        if (!found) {
            ReportError("Renderer check failed");
            return false;
        }
        if (smallest < 0 || best < smallest) smallest = best;
    }
    // vram goes in as the minimum wanted and comes out as the memory found; a later call with the
    // same record would take that result as its new minimum.
    info->vram = smallest < 0 ? 0 : smallest;
    return true;
}

// A return of 0 is not enough to tell success: a failed renderer check, pixel format or context
// creation also returns 0, with *context null. If a later step fails, the context stays set and
// the caller must destroy it. The pixel format stays in info in either case.
OSStatus BuildGLFromWindow(WindowRef window, AGLContext* context, AGLSetupInfo* info) {
    if (!window || !info) {
        ReportError("NULL parameter passed to BuildGLonDrawable.");
        return -50;
    }
    *context = nullptr;
    bool softwareOnly = false;
    if (!checkRenderers(info, &softwareOnly)) return 0;
    info->pixelFormat = aglChoosePixelFormat(nullptr, 0, info->attributes);
    aglReportError();
    if (!info->pixelFormat) {
        ReportError("Could not find valid pixel format");
        return 0;
    }
    // Contexts can share only when their pixel formats are compatible. On a mismatch the view gets
    // a context of its own, and its lists are then private to it.
    AGLContext made = aglCreateContext(info->pixelFormat, aglShareContext);
    if (aglGetError() == AGL_BAD_MATCH) made = aglCreateContext(info->pixelFormat, nullptr);
    aglReportError();
    if (!made) {
        ReportError("Could not create context");
        return 0;
    }
    // The first context made here becomes the one later windows share with.
    if (!aglShareContext) aglShareContext = made;
    *context = made;
    if (!aglSetDrawable(made, GetWindowPort(window))) return static_cast<OSStatus>(aglReportError());
    if (!aglSetCurrentContext(made)) return static_cast<OSStatus>(aglReportError());
    // Asked only now because the renderer's name can be read only from a current context.
    if (softwareOnly) noteSoftwareRenderer();
    return static_cast<OSStatus>(aglReportError());
}

// Frees the context and the pixel format and nulls both, so a second call returns -50 and releases
// nothing twice. info may be null, in which case only the context goes.
OSStatus DestroyGLFromWindow(AGLContext* context, AGLSetupInfo* info) {
    if (!context || !*context) return -50;
    // The impostors' programs and kept buffers go with the context.
    if (aglGetCurrentContext() != *context) aglSetCurrentContext(*context);
    // Must run while this context is current and before it is destroyed, since it gives up GL
    // objects that belong to it.
    GLXForgetImpostors(*context);
    glFinish();
    // The context is let go first, then taken off its drawable, then destroyed, so no destroyed
    // context stays current.
    aglSetCurrentContext(nullptr);
    GLenum status = aglReportError();
    aglSetDrawable(*context, nullptr);
    status = aglReportError();
    // Later views must not try to share with a destroyed context; the next window context made
    // takes over the role.
    if (aglShareContext == *context) aglShareContext = nullptr;
    aglDestroyContext(*context);
    status = aglReportError();
    *context = nullptr;
    if (info && info->pixelFormat) {
        aglDestroyPixelFormat(info->pixelFormat);
        status = aglReportError();
        info->pixelFormat = nullptr;
    }
    return static_cast<OSStatus>(status);
}

// The window branch: a double-buffered context on the window's port.
static OSStatus makeWindowContext(WindowRef window, AGLSetupInfo* info, AGLContext* context) {
    const GLint attributes[] = {AGL_RGBA, AGL_DOUBLEBUFFER, AGL_DEPTH_SIZE, GetDeviceDepth(), AGL_NONE};
    // The list ends with AGL_NONE, which aglChoosePixelFormat needs to find its end. The array in
    // info must have room for the longest list, the seven entries of the off-screen branch with
    // depth.
    std::memcpy(info->attributes, attributes, sizeof attributes);
    info->draggable = 1;
    info->vram = 0;
    info->pixelFormat = nullptr;
    OSStatus status = BuildGLFromWindow(window, context, info);
    // Tests the context as well as the status, because BuildGLFromWindow can return 0 without one.
    // That 0 is passed on, and SetupOpenGL turns it into -1.
    if (status != noErr || !*context) {
        if (*context) DestroyGLFromWindow(context, info);
        return status;
    }
    // Buffer swaps wait for the screen's vertical retrace, which avoids tearing.
    const GLint interval = 1;
    aglSetInteger(*context, AGL_SWAP_INTERVAL, &interval);
    aglSetCurrentContext(*context);
    return noErr;
}

// The off-screen branch: a context that draws into a new GWorld, with a
// depth buffer of the window's depth when asked for.
static OSStatus makeOffscreenContext(const Rect* rect, AGLSetupInfo* info, AGLContext* context, GWorldPtr* world,
                                     bool depthBuffer) {
    // The world starts at 0,0 and reaches to the right and bottom of rect, so it includes any
    // offset: a rect from left 10 to right 110 gives a world 110 wide.
    Rect bounds = {0, 0, rect->bottom, rect->right};
    QDErr qd = NewGWorld(world, static_cast<int16_t>(GetDeviceDepth()), &bounds, nullptr, nullptr, 0);
    if (qd != noErr) return qd;
    PixMapHandle pm = GetGWorldPixMap(*world);
    // OpenGL draws straight into this memory through the base address passed below, so the pixels
    // must not move while the context uses them.
    LockPixels(pm);
    const GLint plain[] = {AGL_RGBA, AGL_PIXEL_SIZE, GetDeviceDepth(), AGL_OFFSCREEN, AGL_NONE};
    const GLint deep[] = {AGL_RGBA,         AGL_PIXEL_SIZE, GetDeviceDepth(), AGL_DEPTH_SIZE,
                          GetDeviceDepth(), AGL_OFFSCREEN,  AGL_NONE};
    if (depthBuffer)
        std::memcpy(info->attributes, deep, sizeof deep);
    else
        std::memcpy(info->attributes, plain, sizeof plain);
    info->pixelFormat = aglChoosePixelFormat(nullptr, 0, info->attributes);
    // On failure the world, and the format or context if made, are left in the out parameters for
    // SetupOpenGL to release.
    if (!info->pixelFormat) return static_cast<OSStatus>(aglReportError());
    *context = aglCreateContext(info->pixelFormat, nullptr);
    if (!*context) return static_cast<OSStatus>(aglReportError());
    if (!aglSetOffScreen(*context, rect->right, rect->bottom, GetPixRowBytes(pm), GetPixBaseAddr(pm)) ||
        !aglSetCurrentContext(*context))
        return static_cast<OSStatus>(aglReportError());
    return noErr;
}

// Loads the eight-texel stripe texture of dashed cylinders.
static GLuint makeStripeTexture() {
    static const GLubyte texels[8][3] = {{68, 68, 68}, {255, 255, 255}, {68, 68, 68}, {255, 255, 255},
                                         {68, 68, 68}, {255, 255, 255}, {68, 68, 68}, {255, 255, 255}};
    // Texture state and image are recorded in a display list, so calling the list loads the
    // stripes into the bound 1D texture.
    GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // The default minifying filter expects mipmaps; only level 0 is given here, so it has to be
    // replaced. GL_NEAREST also keeps the stripes' edges hard.
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexImage1D(GL_TEXTURE_1D, 0, GL_RGB, 8, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
    glEndList();
    return list;
}

// offscreen of 0 makes a window view, other values a GWorld view, with a depth buffer only for
// kGLXOffscreenDepthView. On failure *glxOut stays null and everything made so far is released; a
// missing allocation gives -108.
OSStatus SetupOpenGL(WindowRef window, _glx** glxOut, const Rect* rect, int offscreen) {
    *glxOut = nullptr;
    // Zeroed, so the pixel format is null until one is chosen and the cleanup below can test it.
    auto* info = static_cast<AGLSetupInfo*>(std::calloc(1, sizeof(AGLSetupInfo)));
    if (!info) return -108;
    AGLContext context = nullptr;
    GWorldPtr world = nullptr;
    const bool depthBuffer = offscreen == kGLXOffscreenDepthView;
    OSStatus status = offscreen ? makeOffscreenContext(rect, info, &context, &world, depthBuffer)
                                : makeWindowContext(window, info, &context);
    if (status != noErr || !context) {
        // DestroyGLFromWindow also frees the pixel format, so the format is freed separately only
        // when no context exists.
        if (context) DestroyGLFromWindow(&context, info);
        else if (info->pixelFormat) aglDestroyPixelFormat(info->pixelFormat);
        DisposeGWorld(world);
        std::free(info);
        // Never reports success without a view: a failure that came back as noErr becomes -1.
        return status != noErr ? status : -1;
    }
    _glx* glx = newGLX();
    if (!glx) {
        DestroyGLFromWindow(&context, info);
        DisposeGWorld(world);
        std::free(info);
        return -108;
    }
    clearGLX(window, glx);
    glx->usesOpenGL = 1;
    // The position goes into the origin and rect keeps only the size: top 20, left 10, bottom 320,
    // right 410 give an origin of 20,10 and a rect of 300 by 400.
    glx->originTop = rect->top;
    glx->originLeft = rect->left;
    glx->rect = Rect {0, 0, static_cast<int16_t>(rect->bottom - rect->top),
                      static_cast<int16_t>(rect->right - rect->left)};
    // From here the view owns the set-up record and TeardownOpenGL frees it.
    glx->setupInfo = info;
    glx->pixelDepth = GetDeviceDepth();
    glx->aglContext = context;
    if (offscreen) {
        glx->offscreen = 1;
        glx->offscreenWorld = world;
    }
    AdjustGLX(glx);
    initGLXFonts(glx, &gMolLabelPrefs);
    // From here on GL objects are created, which needs the new context current; both branches
    // above leave it so.
    initOpenGLLights();
    loadOpenGLMaterialLUT(glx);
    SetupOpenGLProcs(glx);
    initCircles(glx);
    initArcs(glx);
    makeSpheres(glx);
    makeCylinderObjects(glx);
    makeBondRotArrow(glx);
    glx->stripeTexture = makeStripeTexture();

    glFogi(GL_FOG_MODE, GL_LINEAR);
    glDepthRange(0, 1);
    glEnable(GL_DEPTH_TEST);
    // Less-or-equal lets something drawn later at the same depth replace what is there.
    glDepthFunc(GL_LEQUAL);
    // Rescales normals to unit length after the matrices, so scaled shapes and the ribbons' raw
    // cross products are lit correctly.
    glEnable(GL_NORMALIZE);
    glMatrixMode(GL_MODELVIEW);
    *glxOut = glx;
    return noErr;
}

// Releases the GL side only; the _glx itself remains for FreeGLX. Fields are zeroed as they go,
// and a view without a context skips the context steps.
void TeardownOpenGL(_glx* glx) {
    if (!glx) return;
    // The deletions below act on the current context, so another view's lists could be hit without
    // this.
    if (glx->aglContext) aglSetCurrentContext(glx->aglContext);
    DestroyCircleObjects(glx);
    DestroyArcObjects(glx);
    DeleteCylinderObjects(glx);
    DeleteBondRotArrow(glx);
    DeleteSpheres(glx);
    DeleteOpenGLMaterialLUT(glx);
    DeleteGLXFontList(glx);
    if (glx->stripeTexture) glDeleteLists(glx->stripeTexture, 1);
    glx->stripeTexture = 0;
    if (glx->aglContext) DestroyGLFromWindow(&glx->aglContext, glx->setupInfo);
    // Freed after DestroyGLFromWindow, which still reads the pixel format from it.
    std::free(glx->setupInfo);
    glx->setupInfo = nullptr;
}

// The full end of a view: it cuts the ties to the window and the timers first, then releases the
// GL side and last the structure. The pointer is dead afterwards.
void TeardownGLXViewGLX(_glx* glx) {
    if (!glx) return;
    // Nothing draws any more: the window and its port may be gone already,
    // and letting go of the picks asks for a redraw.
    glx->redrawProc = nullptr;
    clearPickStack(glx);
    if (glx->window) RemoveWindowProperty(glx->window, 'OvPr', 'cGLX');
    // A timer left installed could fire later with a view that has been freed.
    if (glx->antsTimer) RemoveEventLoopTimer(glx->antsTimer);
    if (glx->animTimer) RemoveEventLoopTimer(glx->animTimer);
    glx->antsTimer = glx->animTimer = nullptr;
    if (glx->pools) freeMolEntityPools(glx->pools);
    glx->pools = nullptr;
    TeardownOpenGL(glx);
    FreeGLX(&glx);
}

// ============================================================ call table

static void OGLBegin(_glx*, GLenum mode) { glBegin(mode); }
// These entries take the view to match the table's signatures; only OGLRasterPos3f uses it, for
// the view's tile.
static void OGLScale(_glx*, float x, float y, float z) { glScalef(x, y, z); }
static void OGLScaled(_glx*, double x, double y, double z) { glScaled(x, y, z); }
static void OGLTranslate(_glx*, float x, float y, float z) { glTranslatef(x, y, z); }
static void OGLTranslated(_glx*, double x, double y, double z) {
    // Narrowed to float, unlike OGLScaled, so digits beyond float precision are lost.
    glTranslatef(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}
static void OGLMultMatrixf(_glx*, const float* m) { glMultMatrixf(m); }
static void OGLLoadIdentityMatrix(_glx*) { glLoadIdentity(); }
static void OGLLoadMatrix(_glx*, const float* m) { glLoadMatrixf(m); }
static void OGLPushMatrix(_glx*) { glPushMatrix(); }
static void OGLPopMatrix(_glx*) { glPopMatrix(); }
static void OGLInitNames(_glx*) { glInitNames(); }
static void OGLLoadName(_glx*, GLuint name) { glLoadName(name); }
static void OGLPushName(_glx*, GLuint name) { glPushName(name); }
static void OGLPopName(_glx*) { glPopName(); }
static void OGL3fv(_glx*, const float* v) { glVertex3fv(v); }
static void OGL3dv(_glx*, const double* v) { glVertex3dv(v); }
static void OGL3d(_glx*, double x, double y, double z) { glVertex3d(x, y, z); }
static void OGL3f(_glx*, float x, float y, float z) { glVertex3f(x, y, z); }
static void OGLn3fv(_glx*, const float* n) { glNormal3fv(n); }
static void OGLc4fv(_glx*, const float* c) { glColor4fv(c); }
static void OGLc3ub(_glx*, GLubyte r, GLubyte g, GLubyte b) { glColor3ub(r, g, b); }
static void OGLc3ubv(_glx*, const GLubyte* c) { glColor3ubv(c); }
static void OGLLineWidth(_glx*, float width) { glLineWidth(width); }
// Goes through the tile instead of glRasterPos3f, so raster positions are handled together with
// the view's tile state.
static void OGLRasterPos3f(_glx* glx, float x, float y, float z) { GLXTileRasterPos3f(glx->tile, x, y, z); }
static void OGLFlushBuffer(_glx*) { glFlush(); }
static void OGLEnd(_glx*) { glEnd(); }

// The entries are matched to the members of OGLProcs by position alone. Swapping two of the same
// signature, such as OGLPushMatrix and OGLPopMatrix, would still compile.
void SetupOpenGLProcs(_glx* glx) {
    glx->oglProcs = OGLProcs {OGLBegin,       OGLScale,       OGLScaled,      OGLTranslate,          OGLTranslated,
                              OGLMultMatrixf, OGLLoadIdentityMatrix, OGLLoadMatrix, OGLPushMatrix, OGLPopMatrix,
                              OGLInitNames,   OGLLoadName,    OGLPushName,    OGLPopName,            OGL3fv,
                              OGL3dv,         OGL3d,          OGL3f,          OGLn3fv,               OGLc4fv,
                              OGLc3ub,        OGLc3ubv,       OGLLineWidth,   OGLRasterPos3f,        OGLFlushBuffer,
                              OGLEnd};
}

// ============================================================ pick names

void GLXResetNames(_glx* glx) { glx->names.count = 0; }

// Stores the record and pushes its place in the table, counted from 1, because 0 means no record.
// The table keeps the bare pointer, so a record must outlive its use through the names.
void GLXPushRecordName(_glx* glx, const void* record) {
    GLXNameTable& table = glx->names;
    if (table.count == table.capacity) {
        // Starts at 256 entries and doubles: 256, 512, 1024.
        int32_t capacity = table.capacity ? table.capacity * 2 : 256;
        auto* grown = static_cast<const void**>(std::realloc(table.records, sizeof(void*) * capacity));
        // The old table is still valid when realloc fails, so earlier names keep working. Pushing
        // 0 leaves this record unpickable but keeps the caller's pop matched.
        if (!grown) {
            glx->oglProcs.pushName(glx, 0);
            return;
        }
        table.records = grown;
        table.capacity = capacity;
    }
    table.records[table.count++] = record;
    // The count has already been raised: the first record sits at index 0 and gets name 1.
    glx->oglProcs.pushName(glx, static_cast<GLuint>(table.count));
}

const void* GLXRecordOfName(const _glx* glx, GLuint name) {
    // With three records, name 3 gives records[2], while 0 and 4 give null. Names are valid only
    // until GLXResetNames sets the count back and the places are reused.
    if (name == 0 || name > static_cast<GLuint>(glx->names.count)) return nullptr;
    return glx->names.records[name - 1];
}
