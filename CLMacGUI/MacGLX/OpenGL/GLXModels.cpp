// Atoms and bonds by model style: spheres, cones, labels, wires, tubes,
// spokes, their two-colour forms and hydrogen bonds (see GLXView.h).
#include <cmath>
#include <cstring>

#include "CLMacGUI/MacGLX/OpenGL/GLXBatch.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/Molecule.h"

namespace {

_glx* viewOf(void* glx) { return static_cast<_glx*>(glx); }

// Row of the element table and of the element materials; atomic numbers
// outside the table draw as the dummy atom.
int materialIndexOf(const _Center* atom) {
    return atom->atomicNumber >= 0 && atom->atomicNumber < kAtomLUTRows ? atom->atomicNumber : 0;
}

bool isFreeValence(const _Center* atom) { return (atom->flags & kCenterFreeValence) != 0; }

// A stippled body is drawn at once, not batched: the batch draws its
// pieces later, after the stipple is off.
void stippleOn(_glx* glx) {
    if (glx->stippleMode == 3) return;
    GLXBatchHold(true);
    glPolygonStipple(_tpat.pattern[glx->stipplePattern & 15]);
    glEnable(GL_POLYGON_STIPPLE);
}

void stippleOff(_glx* glx) {
    if (glx->stippleMode == 3) return;
    glDisable(GL_POLYGON_STIPPLE);
    GLXBatchHold(false);
}

// The view's total scale: the length of the first row of the model-view
// matrix's 3 x 3 part.
float totalScale(const float* mv) { return std::sqrt(mv[0] * mv[0] + mv[4] * mv[4] + mv[8] * mv[8]); }

// The atom's position in eye coordinates under the model-view matrix.
void eyePosition(const float* mv, const _Center* atom, float* eye) {
    const double p[3] = {atom->x, atom->y, atom->z};
    for (int i = 0; i < 3; ++i)
        eye[i] = static_cast<float>(mv[i] * p[0] + mv[4 + i] * p[1] + mv[8 + i] * p[2] + mv[12 + i]);
}

// The sphere list (slot of glx->sphere) and its subdivision for the
// model style at the view's redraw level.
int sphereSlot(const _glx* glx, int model) {
    const int level = glx->redrawLevel;
    if (model == 4) return level >= 3 ? 4 : level == 2 ? 3 : 1;
    return level <= 0 ? 0 : (level >= 2 ? 2 : 1);
}
constexpr int kSphereSubdivisions[5] = {2, 3, 6, 9, 12};

// One screen-aligned hemisphere of the atom's drawn radius of `kind`, in
// `material` (a material list; 0: the current material). An open batch
// takes it at the detail its size on screen needs; otherwise it is drawn
// at once with the sphere list of the redraw level.
void drawHemisphere(_glx* glx, const _Center* atom, int model, int kind, GLuint material = 0) {
    const OGLProcs& gl = glx->oglProcs;
    const float drawnRadius = OGLGetCenterDrawnRadius(glx, atom, model, kind);
    const int slot = sphereSlot(glx, model);
    const double centre[3] = {atom->x, atom->y, atom->z};
    // Space-filling balls crowd one another: each pixel lies under several.
    const bool crowded = model == 4;
    if (material && GLXBatchBall(glx, material, centre, drawnRadius, kSphereSubdivisions[slot], crowded)) return;
    float mv[16], eye[3];
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    eyePosition(mv, atom, eye);
    const float radius = drawnRadius * totalScale(mv);
    if (material) glCallList(material);
    gl.pushMatrix(glx);
    gl.loadIdentityMatrix(glx);
    gl.translate(glx, eye[0], eye[1], eye[2]);
    gl.scale(glx, radius, radius, radius);
    glCallList(glx->sphere[slot]);
    gl.popMatrix(glx);
}

// The sphere body shared by every ball member.
void sphereBody(_glx* glx, _Center* atom, int model, int materialIndex, bool labelNeedsMaterial = true) {
    GLXLights(glx, 1);
    drawHemisphere(glx, atom, model, 0, glx->elementMaterialBase + static_cast<GLuint>(materialIndex));
    if (atom->marked) {
        stippleOn(glx);
        drawHemisphere(glx, atom, model, 1, glx->materialDefault);
        stippleOff(glx);
    }
    if ((atom->flags & kCenterLabelShown) && atom->displayLabel && (!labelNeedsMaterial || materialIndex != 0))
        OGLDrawLabelCenter(glx, atom, model, materialIndex);
}

// A stippled copy of a body (search members), unless the structure is
// already drawn stippled.
template <typename Body>
void stippled(_glx* glx, Body body) {
    stippleOn(glx);
    body();
    stippleOff(glx);
}

// Enters the bond frame scaled by (r, r, length).
void enterBondFrame(_glx* glx, const _Link* bond, float r) {
    const OGLProcs& gl = glx->oglProcs;
    gl.pushMatrix(glx);
    gl.translated(glx, bond->a->x, bond->a->y, bond->a->z);
    gl.multMatrixf(glx, bond->orient);
    gl.scale(glx, r, r, bond->length);
}

void leaveBondFrame(_glx* glx) { glx->oglProcs.popMatrix(glx); }

// Orders 6 and 7 have no geometry of their own: they draw as single bonds.
int drawnOrder(const _Link* bond) { return bond->order >= 0 && bond->order <= 5 ? bond->order : 1; }

void elementColour(_glx* glx, int index) {
    uint8_t r, g, b, a;
    unpackColor(atomLUT[index].color, &r, &g, &b, &a);
    glx->oglProcs.color3ub(glx, r, g, b);
}

enum class TubeKind { View, Build, TS, Search };

// The dashed line of a bond order's cylinder (GLXBondDashedLine) in the
// bond frame, from z0 to z1, if it has one.
void dashedLine(_glx* glx, const _Link* bond, int order, float z0, float z1) {
    const GLXBondLine* line = GLXBondDashedLine(order);
    if (!line) return;
    if (z0 == 0 && z1 == 1)
        DrawTextureDashedCylinder(glx, bond->length, line->a, line->b, line->x0);
    else
        (z0 == 0 ? DrawTextureDashedCylinderA : DrawTextureDashedCylinderB)(glx, bond->length, line->a, line->b,
                                                                           line->x0);
}

// The cylinder a tube of bond order `order` draws: its own in the build
// styles, else a single tube but for the dashed order 0.
int tubeShape(int order, bool ownOrder) { return ownOrder || order == 0 ? order : 1; }

// A bond's tube from z0 to z1 in `material`: a single tube as one piece of
// an open batch; any other shape as impostors of its lines where the batch
// draws them; else (or when stippled) its cylinder list and dashed line in
// the bond frame.
void bondTube(_glx* glx, _Link* bond, GLuint material, int shape, float z0, float z1, bool stipple = false) {
    if (!stipple && (shape == 1 ? GLXBatchTube(glx, material, bond, glx->tubeRadius, z0, z1)
                                : GLXBatchBondLines(glx, material, bond, shape, glx->tubeRadius, z0, z1)))
        return;
    glCallList(material);
    if (stipple) stippleOn(glx);
    enterBondFrame(glx, bond, glx->tubeRadius);
    if (shape != 0) {
        const bool whole = z0 == 0 && z1 == 1;
        glCallList(whole ? glx->bondCylinder[shape]
                         : z0 == 0 ? glx->bondCylinderFirstHalf[shape] : glx->bondCylinderSecondHalf[shape]);
    }
    dashedLine(glx, bond, shape, z0, z1);
    leaveBondFrame(glx);
    if (stipple) stippleOff(glx);
}

// Tubes and spokes over the whole bond in one material.
void wholeTube(_glx* glx, _Link* bond, GLuint material, bool build) {
    GLXLights(glx, 1);
    bondTube(glx, bond, material, tubeShape(drawnOrder(bond), build), 0, 1);
}

// Two-colour tubes: each half in its own atom's material.
void splitTube(_glx* glx, _Link* bond, TubeKind kind) {
    GLXLights(glx, 1);
    const int shape = tubeShape(drawnOrder(bond), kind != TubeKind::View);
    const _Center* ends[2] = {bond->a, bond->b};
    for (int half = 0; half < 2; ++half) {
        const _Center* atom = ends[half];
        int index = materialIndexOf(atom);
        if (kind == TubeKind::Build && isFreeValence(atom)) index = 0;
        const GLuint material = glx->elementMaterialBase + static_cast<GLuint>(index);
        // A search member's free valence is stippled.
        const bool stipple = kind == TubeKind::Search && isFreeValence(atom);
        bondTube(glx, bond, material, shape, half ? 0.5f : 0, half ? 1 : 0.5f, stipple);
    }
}

void pickedTubeExtras(_glx* glx, _Link* bond, bool arrow) {
    if (!bond->marked) return;
    OGLDrawPickedLink(glx, bond, glx->tubeRadius + 0.05f);
    if (arrow) OGLDrawBondRotArrow(glx, bond);
}

// The wire lines of each bond order at x offsets (tenths); order 0 and the
// second line of order 5 are dashed.
struct WireLines {
    float x[4];
    int count;
};
constexpr WireLines kLines[6] = {{{0}, 1}, {{0}, 1}, {{0.5f, -0.5f}, 2}, {{1, 0, -1}, 3},
                                 {{1.5f, 0.5f, -0.5f, -1.5f}, 4}, {{0, 1}, 2}};

// Solid wire lines go to an open batch; false when they are drawn at once.
bool batchWires(_glx* glx, _Link* bond, int order, float z0, float z1, int index, float width) {
    if (order == 0 || order == 5 || !GLXBatchModelView(glx)) return false;
    uint8_t r, g, b, a;
    unpackColor(atomLUT[index].color, &r, &g, &b, &a);
    const GLubyte rgb[3] = {r, g, b};
    for (int i = 0; i < kLines[order].count; ++i) GLXBatchWire(glx, bond, kLines[order].x[i], z0, z1, rgb, width);
    return true;
}

// Wire lines of an order at x offsets (tenths), from z0 to z1.
void wireLines(_glx* glx, int order, float z0, float z1) {
    const OGLProcs& gl = glx->oglProcs;
    const WireLines& lines = kLines[order];
    for (int i = 0; i < lines.count; ++i) {
        const bool dashed = order == 0 || (order == 5 && i == 1);
        if (dashed) {
            glLineStipple(1, 0x8888);
            glEnable(GL_LINE_STIPPLE);
        }
        gl.begin(glx, GL_LINES);
        gl.vertex3f(glx, lines.x[i], 0, z0);
        gl.vertex3f(glx, lines.x[i], 0, z1);
        gl.end(glx);
        if (dashed) {
            glLineStipple(1, 0xffff);
            glDisable(GL_LINE_STIPPLE);
        }
    }
}

void wireLink(_glx* glx, _Link* bond, int half, bool split, bool build) {
    const float width = static_cast<float>(glx->resolution * glx->wireWidth);
    const _Center* atom = half ? bond->b : bond->a;
    int index = materialIndexOf(atom);
    if (build && split && isFreeValence(atom)) index = 0;
    const float z0 = split && half ? 0.5f : 0, z1 = split && !half ? 0.5f : 1;
    if (!batchWires(glx, bond, drawnOrder(bond), z0, z1, index, width)) {
        GLXLights(glx, 0);
        glx->oglProcs.lineWidth(glx, width);
        elementColour(glx, index);
        enterBondFrame(glx, bond, 0.1f);
        wireLines(glx, drawnOrder(bond), z0, z1);
        leaveBondFrame(glx);
    }
    // The sleeve once per bond, after its last part.
    if (bond->marked && (!split || half == 1)) {
        OGLDrawPickedLink(glx, bond, 0.05f);
        if (build) OGLDrawBondRotArrow(glx, bond);
    }
}

void dashedCylinder(float length, float a, float b, float x0, float z0, float z1, float s0, float s1) {
    glEnable(GL_TEXTURE_1D);
    glBegin(GL_TRIANGLE_STRIP);
    for (int degrees = 0; degrees <= 360; degrees += 15) {
        const double t = degrees * M_PI / 180;
        glNormal3f(static_cast<float>(b * std::cos(t)), static_cast<float>(a * std::sin(t)), 0);
        const float x = static_cast<float>(x0 + a * std::cos(t)), y = static_cast<float>(b * std::sin(t));
        glTexCoord1f(s0 * length);
        glVertex3f(x, y, z0);
        glTexCoord1f(s1 * length);
        glVertex3f(x, y, z1);
    }
    glEnd();
    glDisable(GL_TEXTURE_1D);
}

// The hydrogen-bond line between two points, with names and sleeve.
void hydrogenBondLine(_glx* glx, _Link* bond, const double* from, const double* to) {
    const OGLProcs& gl = glx->oglProcs;
    GLXLights(glx, 0);
    uint8_t r, g, b, a;
    unpackColor(colorSettings.entries[kColorHBond].color, &r, &g, &b, &a);
    gl.color3ub(glx, r, g, b);
    gl.lineWidth(glx, 4.0f * static_cast<float>(glx->resolution));
    glLineStipple(2, 0x8888);
    glEnable(GL_LINE_STIPPLE);
    GLXPushRecordName(glx, bond);
    GLXPushRecordName(glx, bond->a);
    gl.begin(glx, GL_LINES);
    gl.vertex3dv(glx, from);
    gl.vertex3dv(glx, to);
    gl.end(glx);
    gl.popName(glx);
    gl.popName(glx);
    glLineStipple(1, 0xffff);
    glDisable(GL_LINE_STIPPLE);
    if (bond->marked) OGLDrawPickedLink(glx, bond, 0.05f);
}

// The heavy atom that stands for a hydrogen end of a hydrogen bond.
const _Center* heavyEnd(const _Center* atom) {
    if (atom->atomicNumber != 1) return atom;
    if (atom->linkCount < 1 || !atom->links[0]) return nullptr;
    const _Link* link = atom->links[0];
    return link->a == atom ? link->b : link->a;
}

}  // namespace

// ================================================================= radius

float OGLGetCenterDrawnRadius(const _glx* glx, const _Center* atom, int model, int kind) {
    switch (model) {
    case 0: return kind == 0 ? 0 : 0.225f;
    case 1: return kind == 0 ? 0.125f : 0.225f;
    case 2: return glx->tubeRadius + (kind == 0 ? 0 : (kind == 1 ? 0.1f : 0.3f));
    case 3: {
        float radius = std::fmax(glx->ballSpokeRatio * atom->vdwRadius, 0.15f);
        return kind == 0 ? radius : radius + 0.1f;
    }
    case 4: return kind == 0 ? atom->vdwRadius : atom->vdwRadius + 0.1f;
    default: return 0;
    }
}

// ================================================================= labels

static void drawLabelText(_glx* glx, const _Center* atom, int model, const char* text) {
    const OGLProcs& gl = glx->oglProcs;
    float mv[16], eye[3];
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    eyePosition(mv, atom, eye);
    gl.pushMatrix(glx);
    gl.loadIdentityMatrix(glx);
    gl.translate(glx, eye[0], eye[1], eye[2]);
    const float s = 0.3f * totalScale(mv);
    gl.scale(glx, s, s, s);
    const float h = OGLGetCenterDrawnRadius(glx, atom, model, atom->marked) * 0.707f / 0.3f;
    gl.translate(glx, h, h, 0);
    gl.rasterPos3f(glx, 0, 0, 0);
    drawGLString(glx, text);
    gl.popMatrix(glx);
}

void OGLDrawLabelCenter(_glx* glx, _Center* atom, int model, int materialIndex) {
    GLXLights(glx, 0);
    const uint32_t colour = atom->molecule && atom->molecule->labelKind == 3 ? packColor(0, 255, 255, 255)
                                                                             : atomLUT[materialIndex].color;
    const uint32_t background = packColor(static_cast<int>(glx->backgroundRed * 255),
                                          static_cast<int>(glx->backgroundGreen * 255),
                                          static_cast<int>(glx->backgroundBlue * 255), 255);
    uint8_t r, g, b, a;
    unpackNearColor(colour, background, &r, &g, &b, &a);
    glx->oglProcs.color3ub(glx, r, g, b);
    drawLabelText(glx, atom, model, atom->displayLabel);
}

void DrawLabelForBrokenNVIDIADrivers(_glx* glx, _Center* atom, int colourIndex) {
    GLXLights(glx, 0);
    elementColour(glx, colourIndex);
    // The blank glyph leaves no pixels; a render pass skips its raster
    // position and bitmap, which cost the software renderer a pipeline
    // validation for each structure. A pick still places it, as it may
    // give a hit.
    if (!glx->picking) return;
    int model = GetCenterModel(atom);
    drawLabelText(glx, atom, model < 0 ? 0 : model, " ");
}

// ================================================================== atoms

void OGLDrawViewWireCenter(void* view, _Center* atom) {
    _glx* glx = viewOf(view);
    if (atom->marked) {
        sphereBody(glx, atom, 1, materialIndexOf(atom));
    } else if ((atom->flags & kCenterLabelShown) && atom->displayLabel) {
        OGLDrawLabelCenter(glx, atom, 0, materialIndexOf(atom));
    }
}

void OGLDrawBuildWireCenter(void* view, _Center* atom) {
    _glx* glx = viewOf(view);
    const int index = isFreeValence(atom) ? 0 : materialIndexOf(atom);
    if (atom->marked)
        sphereBody(glx, atom, 1, index);
    else if (index != 0 && (atom->flags & kCenterLabelShown) && atom->displayLabel)
        OGLDrawLabelCenter(glx, atom, 0, index);
}

void OGLDrawViewBallWireCenter(void* glx, _Center* atom) { sphereBody(viewOf(glx), atom, 1, materialIndexOf(atom)); }

void OGLDrawBuildBallWireCenter(void* glx, _Center* atom) {
    if (!isFreeValence(atom)) sphereBody(viewOf(glx), atom, 1, materialIndexOf(atom));
}

void OGLDrawSearchBallWireCenter(void* view, _Center* atom) {
    _glx* glx = viewOf(view);
    stippled(glx, [&] { sphereBody(glx, atom, 1, materialIndexOf(atom)); });
}

void OGLDrawViewTubeCenter(void* glx, _Center* atom) { sphereBody(viewOf(glx), atom, 2, materialIndexOf(atom)); }

void OGLDrawBuildTubeCenter(void* glx, _Center* atom) {
    sphereBody(viewOf(glx), atom, 2, isFreeValence(atom) ? 0 : materialIndexOf(atom));
}

void OGLDrawSearchTubeCenter(void* view, _Center* atom) {
    _glx* glx = viewOf(view);
    stippled(glx, [&] { sphereBody(glx, atom, 2, materialIndexOf(atom)); });
}

void OGLDrawBallSpokeCenter(void* glx, _Center* atom) {
    sphereBody(viewOf(glx), atom, 3, materialIndexOf(atom), false);
}

void OGLDrawSearchBallSpokeCenter(void* view, _Center* atom) {
    _glx* glx = viewOf(view);
    stippled(glx, [&] { OGLDrawBallSpokeCenter(glx, atom); });
}

// Space-filling atoms carry no label.
static void spaceFill(_glx* glx, _Center* atom, int index) {
    const uint32_t flags = atom->flags;
    atom->flags &= ~kCenterLabelShown;
    sphereBody(glx, atom, 4, index);
    atom->flags = flags;
}

void OGLDrawViewSpaceFillCenter(void* glx, _Center* atom) { spaceFill(viewOf(glx), atom, materialIndexOf(atom)); }

void OGLDrawBuildSpaceFillCenter(void* glx, _Center* atom) {
    spaceFill(viewOf(glx), atom, isFreeValence(atom) ? 0 : materialIndexOf(atom));
}

void OGLDrawSearchConeCenter(void* view, _Center* atom) {
    _glx* glx = viewOf(view);
    const OGLProcs& gl = glx->oglProcs;
    GLXLights(glx, 1);
    GLXPushRecordName(glx, atom);
    gl.pushName(glx, 0);
    glCallList(glx->materialSearch);
    double p[3] = {atom->x, atom->y, atom->z};
    double axis[3] = {0, 0, 1};
    if (atom->linkCount > 0 && atom->links[0]) {
        const _Link* link = atom->links[0];
        const _Center* other = link->a == atom ? link->b : link->a;
        if (other && other != atom) {
            double u[3] = {other->x - atom->x, other->y - atom->y, other->z - atom->z};
            double d = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
            if (d > 0) {
                for (double& c : u) c /= d;
                d = std::fmin(d, 1.3);
                for (int i = 0; i < 3; ++i) {
                    p[i] += d * u[i];
                    axis[i] = -u[i];
                }
            }
        }
    }
    gl.pushMatrix(glx);
    gl.translated(glx, p[0], p[1], p[2]);
    // Turn +z onto the axis.
    const double cross[3] = {-axis[1], axis[0], 0};
    const double sine = std::sqrt(cross[0] * cross[0] + cross[1] * cross[1]);
    const double angle = std::atan2(sine, axis[2]) * 180 / M_PI;
    if (sine > 1e-12)
        glRotated(angle, cross[0], cross[1], cross[2]);
    else if (axis[2] < 0)
        glRotated(180, 1, 0, 0);
    const int model = GetCenterModel(atom);
    const bool wide = model == 2 || model == 3;
    const int samples = wide ? 19 : 13, step = wide ? 20 : 30;
    const float endRadius = wide ? 0.2657f : 0.1407f, startRadius = wide ? 0.125f : 0;
    gl.begin(glx, GL_TRIANGLE_FAN);
    glNormal3f(0, 0, 1);
    gl.vertex3f(glx, 0, 0, 1.3f);
    for (int i = 0; i < samples; ++i) {
        const double t = i * step * M_PI / 180;
        gl.vertex3f(glx, static_cast<float>(endRadius * std::cos(t)), static_cast<float>(endRadius * std::sin(t)), 1.3f);
    }
    gl.end(glx);
    gl.begin(glx, GL_TRIANGLE_STRIP);
    for (int i = 0; i < samples; ++i) {
        const double t = i * step * M_PI / 180;
        const float c = static_cast<float>(std::cos(t)), s = static_cast<float>(std::sin(t));
        glNormal3f(c, s, 0);
        gl.vertex3f(glx, startRadius * c, startRadius * s, 0);
        gl.vertex3f(glx, endRadius * c, endRadius * s, 1.3f);
    }
    gl.end(glx);
    gl.popMatrix(glx);
    gl.popName(glx);
    gl.popName(glx);
}

// Pick procedures draw the atom's ball (the hemisphere facing the eye, as
// drawn) under the atom's name.
static void pickBall(_glx* glx, _Center* atom, int model) {
    GLXPushRecordName(glx, atom);
    drawHemisphere(glx, atom, model, 0);
    glx->oglProcs.popName(glx);
}
void OGLPickBallWireCenter(void* glx, _Center* atom) { pickBall(viewOf(glx), atom, 1); }
void OGLPickTubeCenter(void* glx, _Center* atom) { pickBall(viewOf(glx), atom, 2); }
void OGLPickBallSpokeCenter(void* glx, _Center* atom) { pickBall(viewOf(glx), atom, 3); }
void OGLPickSpaceFillCenter(void* glx, _Center* atom) { pickBall(viewOf(glx), atom, 4); }

// ================================================================== bonds

void OGLDrawViewWireLink(void* glx, _Link* bond, int half) { wireLink(viewOf(glx), bond, half, false, false); }
void OGLDrawBuildWireLink(void* glx, _Link* bond, int half) { wireLink(viewOf(glx), bond, half, false, true); }
void OGLDrawViewSplitWireLink(void* glx, _Link* bond, int half) { wireLink(viewOf(glx), bond, half, true, false); }
void OGLDrawBuildSplitWireLink(void* glx, _Link* bond, int half) { wireLink(viewOf(glx), bond, half, true, true); }

void OGLDrawViewTubeLink(void* view, _Link* bond, int) {
    _glx* glx = viewOf(view);
    wholeTube(glx, bond, glx->elementMaterialBase + static_cast<GLuint>(materialIndexOf(bond->a)), false);
    pickedTubeExtras(glx, bond, false);
}

void OGLDrawBuildTubeLink(void* view, _Link* bond, int) {
    _glx* glx = viewOf(view);
    wholeTube(glx, bond, glx->elementMaterialBase + static_cast<GLuint>(materialIndexOf(bond->a)), true);
    pickedTubeExtras(glx, bond, true);
}

void OGLDrawViewSpokeLink(void* view, _Link* bond, int) {
    _glx* glx = viewOf(view);
    wholeTube(glx, bond, glx->materialSpoke, false);
    pickedTubeExtras(glx, bond, false);
}

void OGLDrawBuildSpokeLink(void* view, _Link* bond, int) {
    _glx* glx = viewOf(view);
    wholeTube(glx, bond, glx->materialSpoke, true);
    pickedTubeExtras(glx, bond, (glx->displayFlags & kGLXRotArrow) != 0);
}

void OGLDrawSearchSpokeLink(void* view, _Link* bond, int half) {
    _glx* glx = viewOf(view);
    stippled(glx, [&] { OGLDrawBuildSpokeLink(glx, bond, half); });
}

void OGLDrawViewSplitTubeLink(void* view, _Link* bond, int) {
    _glx* glx = viewOf(view);
    splitTube(glx, bond, TubeKind::View);
    pickedTubeExtras(glx, bond, false);
}

void OGLDrawBuildSplitTubeLink(void* view, _Link* bond, int) {
    _glx* glx = viewOf(view);
    splitTube(glx, bond, TubeKind::Build);
    pickedTubeExtras(glx, bond, true);
}

void OGLDrawTSSplitTubeLink(void* view, _Link* bond, int) {
    _glx* glx = viewOf(view);
    splitTube(glx, bond, TubeKind::TS);
    pickedTubeExtras(glx, bond, false);
}

void OGLDrawSearchSplitTubeLink(void* view, _Link* bond, int) {
    _glx* glx = viewOf(view);
    splitTube(glx, bond, TubeKind::Search);
    pickedTubeExtras(glx, bond, false);
}

void OGLDrawHLink(void* view, _Link* bond, int) {
    const double from[3] = {bond->a->x, bond->a->y, bond->a->z}, to[3] = {bond->b->x, bond->b->y, bond->b->z};
    hydrogenBondLine(viewOf(view), bond, from, to);
}

void OGLDrawDonorReceptorHLink(void* view, _Link* bond, int) {
    const _Center* a = heavyEnd(bond->a);
    const _Center* b = heavyEnd(bond->b);
    if (!a || !b) return;
    const double from[3] = {a->x, a->y, a->z}, to[3] = {b->x, b->y, b->z};
    hydrogenBondLine(viewOf(view), bond, from, to);
}

// A bond's pick shape: four-sided prisms over its two halves, each half
// named by the atom it ends on.
static void pickBond(_glx* glx, _Link* bond, float r) {
    GLXPushRecordName(glx, bond);
    enterBondFrame(glx, bond, r);
    GLXPushRecordName(glx, bond->a);
    glCallList(glx->prismFirstHalf);
    glx->oglProcs.popName(glx);
    GLXPushRecordName(glx, bond->b);
    glCallList(glx->prismSecondHalf);
    glx->oglProcs.popName(glx);
    leaveBondFrame(glx);
    glx->oglProcs.popName(glx);
}
void OGLPickWireLink(void* glx, _Link* bond, int) { pickBond(viewOf(glx), bond, 0.1f); }
void OGLPickSpokeLink(void* glx, _Link* bond, int) { pickBond(viewOf(glx), bond, viewOf(glx)->tubeRadius); }

void OGLDrawLinkFold(_glx* glx, _Link* bond) {
    GLXLights(glx, 1);
    glCallList(glx->materialDefault);
    const int model = GetCenterModel(bond->a);
    enterBondFrame(glx, bond, model == 2 || model == 3 ? glx->tubeRadius + 0.05f : 0.05f);
    glCallList(glx->foldCylinder);
    leaveBondFrame(glx);
}

void OGLDrawPickedLink(_glx* glx, _Link* bond, float radius) {
    GLXLights(glx, 1);
    glCallList(glx->materialDefault);
    stippleOn(glx);
    enterBondFrame(glx, bond, radius);
    glCallList(glx->bondCylinder[1]);
    leaveBondFrame(glx);
    stippleOff(glx);
}

void OGLDrawBondRotArrow(_glx* glx, _Link* bond) {
    if (bond->length <= 0) return;
    const OGLProcs& gl = glx->oglProcs;
    GLXLights(glx, 1);
    const float q = glx->tubeRadius + 0.09f;
    enterBondFrame(glx, bond, q);
    gl.translate(glx, 0, 0, 0.5f);
    gl.scale(glx, 1, 1, 1 / bond->length);
    gl.translate(glx, 0, 0, -0.5f);
    glCallList(glx->materialArrow);
    glCallList(glx->bondRotArrow);
    leaveBondFrame(glx);
}

void DrawTextureDashedCylinder(_glx*, float length, float a, float b, float x0) {
    dashedCylinder(length, a, b, x0, 0, 1, -0.5f, 0.5f);
}
void DrawTextureDashedCylinderA(_glx*, float length, float a, float b, float x0) {
    dashedCylinder(length, a, b, x0, 0, 0.5f, -0.5f, 0);
}
void DrawTextureDashedCylinderB(_glx*, float length, float a, float b, float x0) {
    dashedCylinder(length, a, b, x0, 0.5f, 1, 0, 0.5f);
}
