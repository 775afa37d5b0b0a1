// Unit shapes in display lists, lights, projections, circles, markers and
// text as a texture (see GLXView.h).
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CLMacGUI/MacGLX/OpenGL/GLXBatch.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/model/Elements.h"
#include "platform/carbon/qd/QDFonts.h"
#include "platform/carbon/qd/QDThemeText.h"

namespace {

// Builds the OpenGL shapes and state the molecule views draw with: cylinders and balls compiled
// into display lists, lights, projection matrices, GLU circles and text rendered into a texture.
// The cylinders share one path, from a table of tubes per bond order through emitCylinderRib into
// a list whose name is kept in the _glx record. Matching delete functions release those names and
// zero them. The projection functions differ just in what they multiply in before the common view
// box. All of it needs the view's GL context to be current.
constexpr double kDegree = M_PI / 180.0;

// Components of the unit bond cylinders by bond order 0 to 5.
struct OrderShape {
    GLXBondLine tubes[4];
    int count;
    // Both strip modes used here take vertices in pairs, so the same ribs, two vertices each, can
    // feed either one.
    GLenum strip;
};
const OrderShape kOrderShapes[6] = {
    {{{0, 1, 1}}, 1, GL_TRIANGLE_STRIP},
    {{{0, 1, 1}}, 1, GL_TRIANGLE_STRIP},
    {{{0.5f, 0.33f, 0.75f}, {-0.5f, 0.33f, 0.75f}}, 2, GL_QUAD_STRIP},
    {{{0.75f, 0.2f, 0.35f}, {0, 0.2f, 0.35f}, {-0.75f, 0.2f, 0.35f}}, 3, GL_QUAD_STRIP},
    {{{0.8f, 0.14f, 0.14f}, {0.25f, 0.14f, 0.3f}, {-0.25f, 0.14f, 0.3f}, {-0.8f, 0.14f, 0.14f}}, 4, GL_QUAD_STRIP},
    {{{-0.5f, 0.33f, 0.5f}}, 1, GL_QUAD_STRIP},
};

// The caller owns the returned list name. An order outside 0 to 5 gives an empty list, since
// emitBondCylinder then returns at once.
GLuint makeOrderCylinder(int order, float z0, float z1) {
    GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    emitBondCylinder(order, z0, z1);
    glEndList();
    return list;
}

}  // namespace

const GLXBondLine* GLXBondDashedLine(int order) {
    static const GLXBondLine kZero = {0, 0.25f, 0.25f}, kAromatic = {0.5f, 0.33f, 0.8f};
    // Just orders 0 and 5 have a dashed line, so callers must be ready for null.
    return order == 0 ? &kZero : order == 5 ? &kAromatic : nullptr;
}

int GLXBondLines(int order, const GLXBondLine** lines) {
    // An unknown order returns 0 and leaves *lines as it was, so test the count before using the
    // pointer.
    if (order < 0 || order > 5) return 0;
    *lines = kOrderShapes[order].tubes;
    return kOrderShapes[order].count;
}

void emitBondCylinder(int order, float z0, float z1) {
    if (order < 0 || order > 5) return;
    const OrderShape& shape = kOrderShapes[order];
    for (int c = 0; c < shape.count; ++c) {
        glBegin(shape.strip);
        // The loop includes 360, giving 25 ribs at 15-degree steps; the last repeats the first and
        // closes the tube.
        for (int degrees = 0; degrees <= 360; degrees += 15)
            emitCylinderRib(static_cast<float>(degrees), shape.tubes[c].x0, shape.tubes[c].a, shape.tubes[c].b, z0,
                            z1);
        glEnd();
    }
}

// ============================================================ cylinders

void emitCylinderRib(float degrees, float x0, float a, float b, float z0, float z1) {
    const double r = degrees * kDegree;
    // The normal of an ellipse does not run along its radius: for x = a cos r, y = b sin r it
    // points along (b cos r, a sin r), so the half-widths change places.
    const double norm = std::sqrt(a * a + b * b);
    glNormal3f(static_cast<float>(b * std::cos(r) / norm), static_cast<float>(a * std::sin(r) / norm), 0);
    const float x = static_cast<float>(x0 + a * std::cos(r)), y = static_cast<float>(b * std::sin(r));
    glVertex3f(x, y, z0);
    glVertex3f(x, y, z1);
}

GLuint MakeCylinder(float z0, float z1) { return makeOrderCylinder(1, z0, z1); }
GLuint MakeDoubleCylinder(float z0, float z1) { return makeOrderCylinder(2, z0, z1); }
GLuint MakeTripleCylinder(float z0, float z1) { return makeOrderCylinder(3, z0, z1); }
GLuint MakeQuadCylinder(float z0, float z1) { return makeOrderCylinder(4, z0, z1); }
GLuint MakeAromaticCylinder(float z0, float z1) { return makeOrderCylinder(5, z0, z1); }

// Makes a regular prism of radius 1 between z0 and z1; the caller owns the list. sides must be
// above 0 because the angle is divided by it, and corner number sides repeats corner 0 to close
// the wall. With 4 sides the corners lie at 0, 90, 180 and 270 degrees.
GLuint generateCylinder(int sides, float z0, float z1, int caps, int withoutNormals) {
    GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    glBegin(GL_TRIANGLE_STRIP);
    for (int i = 0; i <= sides; ++i) {
        const double angle = 2 * M_PI * i / sides;
        const float c = static_cast<float>(std::cos(angle)), s = static_cast<float>(std::sin(angle));
        if (!withoutNormals) glNormal3f(c, s, 0);
        glVertex3f(c, s, z0);
        glVertex3f(c, s, z1);
    }
    glEnd();
    if (caps) {
        for (int end = 0; end < 2; ++end) {
            const float z = end ? z1 : z0;
            glBegin(GL_TRIANGLE_FAN);
            if (!withoutNormals) glNormal3f(0, 0, end ? 1.0f : -1.0f);
            glVertex3f(0, 0, z);
            for (int i = 0; i <= sides; ++i) {
                // The rim at z0 is walked backwards, so each cap winds counter-clockwise seen from
                // its own outer side and agrees with its normal.
                const double angle = 2 * M_PI * (end ? i : sides - i) / sides;
                glVertex3f(static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)), z);
            }
            glEnd();
        }
    }
    glEndList();
    return list;
}

// The halves meet at 0.5, so the two ends of a bond can be drawn separately, for example in
// different colours. Calling this again without DeleteCylinderObjects would lose the old list
// names.
void makeCylinderObjects(_glx* glx) {
    for (int order = 0; order < 6; ++order) glx->bondCylinder[order] = makeOrderCylinder(order, 0, 1);
    for (int order = 0; order < 6; ++order) glx->bondCylinderFirstHalf[order] = makeOrderCylinder(order, 0, 0.5f);
    for (int order = 0; order < 6; ++order) glx->bondCylinderSecondHalf[order] = makeOrderCylinder(order, 0.5f, 1);
    glx->prismFirstHalf = generateCylinder(4, 0, 0.5f, 0, 1);
    glx->prismSecondHalf = generateCylinder(4, 0.5f, 1, 0, 1);
    glx->foldCylinder = generateCylinder(24, 0.3f, 0.7f, 0, 0);
}

static void deleteList(GLuint* list) {
    if (*list) glDeleteLists(*list, 1);
    *list = 0;
}

void DeleteCylinderObjects(_glx* glx) {
    for (int order = 0; order < 6; ++order) {
        deleteList(&glx->bondCylinder[order]);
        deleteList(&glx->bondCylinderFirstHalf[order]);
        deleteList(&glx->bondCylinderSecondHalf[order]);
    }
    deleteList(&glx->prismFirstHalf);
    deleteList(&glx->prismSecondHalf);
    deleteList(&glx->foldCylinder);
}

void makeBondRotArrow(_glx* glx) {
    struct Band {
        int degrees;
        float z0, z1;
    };
    glx->bondRotArrow = glGenLists(1);
    glNewList(glx->bondRotArrow, GL_COMPILE);
    glBegin(GL_TRIANGLE_STRIP);
    auto rib = [](int degrees, float z0, float z1) { emitCylinderRib(static_cast<float>(degrees), 0, 1, 1, z0, z1); };
    rib(0, 0.4f, 0.6f);
    rib(15, 0.425f, 0.575f);
    for (int degrees = 30; degrees <= 225; degrees += 15) rib(degrees, 0.45f, 0.55f);
    const Band head[] = {{240, 0.4f, 0.6f}, {255, 0.425f, 0.575f}, {270, 0.45f, 0.55f}, {285, 0.475f, 0.525f},
                         {300, 0.5f, 0.5f}};
    for (const Band& band : head) rib(band.degrees, band.z0, band.z1);
    glEnd();
    glEndList();
}

void DeleteBondRotArrow(_glx* glx) { deleteList(&glx->bondRotArrow); }

// ============================================================== spheres

int emitHemisphere(int n, int withoutNormals) {
    // The geometry is GLXHemisphereStrips', which the batched balls share.
    return GLXHemisphereStrips(
        n,
        [](const float* xyz, int count, void* data) {
            // The flag arrives through the untyped data pointer, which addresses the caller's own
            // parameter and is good just for the length of that call.
            const bool normals = *static_cast<const int*>(data) == 0;
            glBegin(GL_TRIANGLE_STRIP);
            for (int k = 0; k < count; ++k) {
                // The point doubles as its own normal, which holds for a unit sphere centred on
                // the origin.
                if (normals) glNormal3fv(xyz + 3 * k);
                glVertex3fv(xyz + 3 * k);
            }
            glEnd();
        },
        &withoutNormals);
}

GLuint makeSphereType(int subdivision, int withoutNormals) {
    GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    emitHemisphere(subdivision, withoutNormals);
    glEndList();
    return list;
}

// The five lists run from coarse to fine, so a higher index costs more vertices. The special one
// is made without normals and so suits unlit drawing.
void makeSpheres(_glx* glx) {
    static const int kSubdivisions[5] = {2, 3, 6, 9, 12};
    for (int i = 0; i < 5; ++i) glx->sphere[i] = makeSphereType(kSubdivisions[i], 0);
    glx->sphereSpecial = makeSphereType(3, 1);
}

void DeleteSpheres(_glx* glx) {
    for (GLuint& list : glx->sphere) deleteList(&list);
    deleteList(&glx->sphereSpecial);
}

// =============================================================== lights

void initOpenGLLights() {
    // GL transforms a light's position by the modelview matrix in force when it is set. With the
    // identity loaded the lights stay fixed to the viewer and do not turn with the molecule. This
    // needs modelview mode and discards the matrix held there. The fourth component 0 makes both
    // lights directional.
    glLoadIdentity();
    const float ambient0[4] = {0.4f, 0.4f, 0.4f, 1}, diffuse0[4] = {0.9f, 0.9f, 0.9f, 1},
                position0[4] = {1, 1, 1, 0};
    const float ambient1[4] = {0.15f, 0.15f, 0.15f, 1}, diffuse1[4] = {0.35f, 0.35f, 0.35f, 1},
                position1[4] = {-1, -1, 1, 0};
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient0);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse0);
    glLightfv(GL_LIGHT0, GL_SPECULAR, diffuse0);
    glLightfv(GL_LIGHT0, GL_POSITION, position0);
    glLightfv(GL_LIGHT1, GL_AMBIENT, ambient1);
    glLightfv(GL_LIGHT1, GL_DIFFUSE, diffuse1);
    glLightfv(GL_LIGHT1, GL_SPECULAR, diffuse1);
    glLightfv(GL_LIGHT1, GL_POSITION, position1);
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHT1);
    const float model[4] = {0.3f, 0.3f, 0.3f, 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, model);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_FALSE);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_FALSE);
}

int GLXLights(_glx* glx, int on) {
    on = on ? 1 : 0;
    // lightingOn mirrors the GL state to skip needless switches, so GL_LIGHTING should be changed
    // through this function or the two drift apart. The result tells whether anything changed.
    if (on == glx->lightingOn) return 0;
    if (on)
        glEnable(GL_LIGHTING);
    else
        glDisable(GL_LIGHTING);
    glx->lightingOn = on;
    return 1;
}

void oneSideLights(_glx* glx) {
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_FALSE);
    // lightFace is set together with the light model so that both describe the same faces.
    glx->lightFace = GL_FRONT;
}

void twoSideLights(_glx* glx) {
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
    glx->lightFace = GL_FRONT_AND_BACK;
}

// ========================================================== projections

static void loadProjectionBox(_glx* glx) {
    // Multiplies the view box onto the current matrix, so callers load the identity, and any pick
    // matrix, first. gluPerspective wants width over height, so aspect is height over width: 0.75
    // gives 1.333.
    if (glx->orthographic)
        glOrtho(glx->orthoLeft, glx->orthoRight, glx->orthoBottom, glx->orthoTop, glx->zNear, glx->zFar);
    else
        gluPerspective(glx->fieldOfView, 1 / glx->aspect, glx->zNear, glx->zFar);
}

void resetProjection(_glx* glx) {
    glMatrixMode(GL_PROJECTION);
    glx->oglProcs.loadIdentityMatrix(glx);
    glFogf(GL_FOG_START, glx->zNear);
    // With linear fog, ending as far behind zFar as zNear lies before it leaves the far plane half
    // fogged. For 10 and 30 the end is 50, and at depth 30 the fog is 20 / 40.
    glFogf(GL_FOG_END, 2 * glx->zFar - glx->zNear);
    loadProjectionBox(glx);
    glMatrixMode(GL_MODELVIEW);
}

void resetPickProjection(_glx* glx) {
    glMatrixMode(GL_PROJECTION);
    glx->oglProcs.loadIdentityMatrix(glx);
    GLint viewport[4] = {0, 0, glx->width, glx->height};
    // The pick matrix must be multiplied in before the view box, so that a 6 by 6 pixel area fills
    // the clip volume. View coordinates count down and GL counts up: at height 400, v = 99 gives y
    // = 300.
    gluPickMatrix(glx->pickPoint.h + 1, glx->height - (glx->pickPoint.v + 1), 6, 6, viewport);
    loadProjectionBox(glx);
    glMatrixMode(GL_MODELVIEW);
}

void resetPickAntsProjection(_glx* glx) {
    glMatrixMode(GL_PROJECTION);
    glx->oglProcs.loadIdentityMatrix(glx);
    GLint viewport[4] = {0, 0, glx->width, glx->height};
    const Rect& r = glx->antsRect;
    const int width = r.right - r.left, height = r.bottom - r.top;
    // Without a positive width and height no pick matrix is applied and the whole view is
    // projected. The centre uses integer division: from 10 to 31 the width is 21 and the centre
    // 20.
    if (width > 0 && height > 0)
        gluPickMatrix(r.left + width / 2, glx->height - (r.top + height / 2), width, height, viewport);
    loadProjectionBox(glx);
    glMatrixMode(GL_MODELVIEW);
}

// ====================================================== circles, markers

static GLUquadric* newQuadric(GLenum style) {
    GLUquadric* q = gluNewQuadric();
    // A null quadric is stored as it is; the circle functions test for it and draw nothing.
    if (!q) return nullptr;
    gluQuadricDrawStyle(q, style);
    gluQuadricNormals(q, GLU_NONE);
    gluQuadricTexture(q, GL_FALSE);
    return q;
}

static void deleteQuadric(GLUquadric** q) {
    if (*q) gluDeleteQuadric(*q);
    *q = nullptr;
}

void initCircles(_glx* glx) {
    glx->circleQuadric = newQuadric(GLU_LINE);
    glx->filledCircleQuadric = newQuadric(GLU_FILL);
}

void DestroyCircleObjects(_glx* glx) {
    deleteQuadric(&glx->circleQuadric);
    deleteQuadric(&glx->filledCircleQuadric);
}

void initArcs(_glx* glx) {
    glx->arcQuadric = newQuadric(GLU_LINE);
    glx->filledArcQuadric = newQuadric(GLU_FILL);
}

void DestroyArcObjects(_glx* glx) {
    deleteQuadric(&glx->arcQuadric);
    deleteQuadric(&glx->filledArcQuadric);
}

void drawCircle(_glx* glx, float radius) {
    // Equal inner and outer radii reduce the disk to one ring of 32 segments, in the current plane
    // z = 0.
    if (glx->circleQuadric) gluDisk(glx->circleQuadric, radius, radius, 32, 1);
}

void drawFilledCircle(_glx* glx, float radius) {
    if (glx->filledCircleQuadric) gluDisk(glx->filledCircleQuadric, 0, radius, 32, 1);
}

// Draws a cross with arms of 0.15 along the three axes, in model units, so its size follows the
// current matrix.
void star(_glx* glx, float x, float y, float z) {
    const OGLProcs& gl = glx->oglProcs;
    gl.begin(glx, GL_LINES);
    gl.vertex3f(glx, x - 0.15f, y, z);
    gl.vertex3f(glx, x + 0.15f, y, z);
    gl.vertex3f(glx, x, y - 0.15f, z);
    gl.vertex3f(glx, x, y + 0.15f, z);
    gl.vertex3f(glx, x, y, z - 0.15f);
    gl.vertex3f(glx, x, y, z + 0.15f);
    gl.end(glx);
}

void drawBoundingSphere(_glx* glx, float x, float y, float z, float r) {
    // A zero radius draws nothing at all, not even the centre star.
    if (r == 0) return;
    const OGLProcs& gl = glx->oglProcs;
    star(glx, x, y, z);
    gl.pushMatrix(glx);
    gl.translate(glx, x, y, z);
    gl.pushMatrix(glx);
    for (int i = 0; i < 6; ++i) {
        // The turns add up, from 30 to 180 degrees about x, giving six great circles that all pass
        // through the poles on the x axis. The inner push keeps these turns away from what
        // follows.
        glRotatef(30, 1, 0, 0);
        drawCircle(glx, r);
    }
    gl.popMatrix(glx);
    // This turns the local z axis onto x, so the next circle is the equator between those poles
    // and the offsets below move along x.
    glRotatef(90, 0, 1, 0);
    drawCircle(glx, r);
    const float k = 0.8660254f;
    // Pairs of offset and radius for the circles at 30 and 60 degrees on either side. Each
    // satisfies offset² + radius² = r²; for r = 2 the first is 1 and 1.732.
    const float latitudes[4][2] = {{r / 2, r * k}, {r * k, r / 2}, {-r / 2, r * k}, {-r * k, r / 2}};
    for (const auto& latitude : latitudes) {
        gl.pushMatrix(glx);
        gl.translate(glx, 0, 0, latitude[0]);
        drawCircle(glx, latitude[1]);
        gl.popMatrix(glx);
    }
    gl.popMatrix(glx);
}

int GetDeviceDepth() { return OVDeviceDepth(GetGDevice() ? GetGDevice() : GetMainDevice()); }

// ========================================================= texture text

GLXTextureText* GLXTextureTextGenTexture(_glx* glx, const char* text, uint32_t colour, int) {
    // One buffer serves every call, so its contents last just until the next text; it is made on
    // first use, and a failed attempt is repeated on the next call.
    static GWorldPtr scratch = nullptr;  // 512 x 64, kept for the run
    if (!scratch) {
        Rect bounds = {0, 0, 64, 512};
        if (NewGWorld(&scratch, 32, &bounds, nullptr, nullptr, 0) != noErr) {
            scratch = nullptr;
            return nullptr;
        }
    }
    if (!text) return nullptr;
    const std::string utf8 = GLXMacRomanToUTF8(text);
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    // The caller's port and device are saved here and put back before the status is tested, so a
    // failed drawing returns with them restored too.
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(scratch, nullptr);
    // The background is packed first because unpackNearColor works out the text colour from both
    // colours.
    const uint32_t background = packColor(static_cast<int>(glx->backgroundRed * 255),
                                          static_cast<int>(glx->backgroundGreen * 255),
                                          static_cast<int>(glx->backgroundBlue * 255), 255);
    RGBColor back, fore;
    unpackToRGBColor(background, &back);
    uint8_t r, g, b, a;
    unpackNearColor(colour, background, &r, &g, &b, &a);
    unpackToRGBColor(packColor(r, g, b, a), &fore);
    RGBBackColor(&back);
    RGBForeColor(&fore);
    Rect box = {0, 0, 64, 512};
    EraseRect(&box);
    TextFont(static_cast<int16_t>(GetGLXCurFontID(glx)));
    TextSize(24);
    TextFace(bold);
    Point size = {0, 0};
    int16_t baseline = 0;
    OSStatus status = GetThemeTextDimensions(utf8, kThemeCurrentPortFont, kThemeStateActive, false, &size, &baseline);
    if (status == noErr) status = DrawThemeTextBox(utf8, kThemeCurrentPortFont, kThemeStateActive, false, &box,
                                                   teFlushDefault, nullptr);
    SetGWorld(savedPort, savedDevice);
    if (status != noErr) return nullptr;
    auto* record = static_cast<GLXTextureText*>(std::calloc(1, sizeof(GLXTextureText)));
    if (!record) return nullptr;
    // An empty string leaves the record's text null, so users of that field must allow for it.
    record->text = text[0] ? strdup(text) : nullptr;
    // The scratch buffer follows the platform's pixel contract: RGBA bytes,
    // so it is uploaded as such (never as packed words of another order).
    const PixMap* pm = GetPortBitMapForCopyBits(scratch);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // GL counts the row length in pixels, hence the division by 4 bytes. It is set back to 0 after
    // the upload, or later textures would be read with this stride.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, pm->rowBytes / 4);
    glGenTextures(1, &record->texture);
    glBindTexture(GL_TEXTURE_2D, record->texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 512, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, pm->baseAddr);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    record->height = size.v;
    record->width = size.h;
    record->ratio = size.v > 0 ? static_cast<float>(size.h) / size.v : 0;
    // t and s are the parts of the 64 by 512 buffer that the text covers: a text 128 wide and 32
    // high gives s = 0.25, t = 0.5 and ratio 4.
    record->t = record->height / 64.0f;
    record->s = record->width / 512.0f;
    return record;
}

void GLXTextureTextDraw(const GLXTextureText* text, float h, float w) {
    if (!text) return;
    glEnable(GL_TEXTURE_2D);
    // Replace mode takes the texture's own colours, so the current colour and lighting have no
    // effect on the text.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glBindTexture(GL_TEXTURE_2D, text->texture);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Texture row 0 is the top row of the text (the buffer's first row).
    glBegin(GL_QUADS);
    glTexCoord2f(0, text->t);
    glVertex3f(0, 0, 0);
    glTexCoord2f(0, 0);
    glVertex3f(0, h, 0);
    glTexCoord2f(text->s, 0);
    glVertex3f(w, h, 0);
    glTexCoord2f(text->s, text->t);
    glVertex3f(w, 0, 0);
    glEnd();
    // Texturing and blending are switched off whatever they were before, so a caller that needs
    // either must enable it again.
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
}

