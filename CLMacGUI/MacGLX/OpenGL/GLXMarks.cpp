// Annotations over atoms and bonds: constraints, frozen marks, alignment
// and fold rings, the dipole, the evaluation pointer and the marquee (see
// GLXView.h).
#include <cmath>
#include <cstring>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/Residues.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/VectorMath.h"

namespace {

// Draws marks over a molecule in immediate-mode OpenGL, mostly through the view's table of
// procedures. Constraint and transition marks move to a midpoint, a vertex or an end point and
// turn the frame with rotateZOnto and rotateXOnto, while atom rings and frozen marks are drawn in
// eye space so that they face the viewer. The pick procedures of constraints and planes run the
// same drawing code under pushed names, so the shape that is hit is the shape that is drawn. The
// helpers expect the model-view matrix to be the current one.
const GLubyte kConstraintColours[2][3] = {{237, 95, 237}, {237, 237, 95}};

void sub(const double* a, const double* b, double* out) {
    for (int i = 0; i < 3; ++i) out[i] = a[i] - b[i];
}

void position(const _Center* atom, double* p) {
    p[0] = atom->x, p[1] = atom->y, p[2] = atom->z;
}

// Turns +z onto the unit vector d about their cross product (a half turn
// about x when d is -z).
void rotateZOnto(_glx* glx, const double* d) {
    (void)glx;
    // This is +z cross d, whose z part is zero, and its length is the sine of the angle between
    // them. For d = (1, 0, 0) it is (0, 1, 0), and the turn is 90 degrees about y.
    const double cross[3] = {-d[1], d[0], 0};
    const double sine = std::sqrt(cross[0] * cross[0] + cross[1] * cross[1]);
    if (sine > 1e-12)
        glRotated(std::atan2(sine, d[2]) * 180 / M_PI, cross[0], cross[1], 0);
    else if (d[2] < 0)
        glRotated(180, 1, 0, 0);
}

// After rotateZOnto(z), turns the frame about z so that x lies along the
// (perpendicular) unit vector x.
void rotateXOnto(const double* z, const double* x) {
    // Where the first rotation took +x.
    GLdouble m[16];
    // The identity is loaded so that m holds the first rotation alone, without the view's own
    // transform; the pop then brings the caller's matrix back.
    glPushMatrix();
    glLoadIdentity();
    rotateZOnto(nullptr, z);
    glGetDoublev(GL_MODELVIEW_MATRIX, m);
    glPopMatrix();
    // OpenGL matrices are stored by column, so the first three elements are the image of +x.
    const double turnedX[3] = {m[0], m[1], m[2]};
    double c[3];
    V_Crossd(turnedX, x, c);
    // The signed angle from turnedX to x about z: the cross product along z gives the sine and the
    // dot product the cosine. With z = (0, 0, 1) and x = (0, 1, 0), turnedX is (1, 0, 0) and the
    // angle is 90 degrees.
    const double angle = std::atan2(V_Dotd(c, z), V_Dotd(turnedX, x)) * 180 / M_PI;
    glRotated(angle, 0, 0, 1);
}

// Marked constraints take the second row of the colour table. A nonzero thirds darkens the colour
// to two thirds for filled parts: (237, 95, 237) becomes (158, 63, 158) in integer arithmetic.
void setConstraintColour(_glx* glx, const _Constraint* constraint, int thirds) {
    const GLubyte* c = kConstraintColours[constraint->marked ? 1 : 0];
    if (thirds)
        glx->oglProcs.color3ub(glx, static_cast<GLubyte>(2 * c[0] / 3), static_cast<GLubyte>(2 * c[1] / 3),
                               static_cast<GLubyte>(2 * c[2] / 3));
    else
        glx->oglProcs.color3ubv(glx, c);
}

void line(_glx* glx, const double* a, const double* b) {
    glx->oglProcs.begin(glx, GL_LINES);
    glx->oglProcs.vertex3dv(glx, a);
    glx->oglProcs.vertex3dv(glx, b);
    glx->oglProcs.end(glx);
}

// The line of a two-atom constraint in its colour; false without both atoms.
bool twoAtomLine(_glx* glx, const _Constraint* constraint, double* pa, double* pb) {
    // On false, pa and pb are left unset, so callers must return before using them.
    if (!constraint->centres[0] || !constraint->centres[1]) return false;
    position(constraint->centres[0], pa);
    position(constraint->centres[1], pb);
    GLXLights(glx, 0);
    setConstraintColour(glx, constraint, 0);
    line(glx, pa, pb);
    return true;
}

// The drawn radius used by frozen marks.
float frozenRadius(const _glx* glx, const _Center* atom, int model) {
    // Matches the unmarked radius of OGLGetCenterDrawnRadius for models 1 to 4, but model 0 gets
    // 0.125 here instead of 0, so the frozen mark keeps some distance from a bare wire atom.
    switch (model) {
    case 2: return glx->tubeRadius;
    case 3: return std::fmax(glx->ballSpokeRatio * atom->vdwRadius, 0.15f);
    case 4: return atom->vdwRadius;
    default: return 0.125f;
    }
}

// Enters eye space at the atom, scaled by the view's total scale.
void enterAtomEyeSpace(_glx* glx, const float* mv, const _Center* atom) {
    // The position is multiplied by the column-ordered matrix on the CPU, then the matrix is
    // replaced by a plain move and scale. Without the rotation, shapes in the xy plane face the
    // viewer. One matrix is left pushed, which the caller must pop.
    const double p[3] = {atom->x, atom->y, atom->z};
    float eye[3];
    for (int i = 0; i < 3; ++i)
        eye[i] = static_cast<float>(mv[i] * p[0] + mv[4 + i] * p[1] + mv[8 + i] * p[2] + mv[12 + i]);
    // The length of the first row of the 3 x 3 part, which is the scale factor if the view scales
    // evenly; a rotation scaled by 2 gives 2. Mark sizes therefore stay in model units and grow
    // with the zoom.
    const float s = std::sqrt(mv[0] * mv[0] + mv[4] * mv[4] + mv[8] * mv[8]);
    glx->oglProcs.pushMatrix(glx);
    glx->oglProcs.loadIdentityMatrix(glx);
    glx->oglProcs.translate(glx, eye[0], eye[1], eye[2]);
    glx->oglProcs.scale(glx, s, s, s);
}

// Draws one or two circles just outside the atom's drawn radius. With the 0.125 ball of model 1
// they lie at 0.2 and 0.3. The line width goes back to the view's resolution at the end, the value
// that other drawing here also restores.
void ring(_glx* glx, _Center* atom, const GLubyte* colour, bool second) {
    GLXLights(glx, 0);
    glx->oglProcs.lineWidth(glx, 2.0f * static_cast<float>(glx->resolution));
    float mv[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    enterAtomEyeSpace(glx, mv, atom);
    glx->oglProcs.color3ubv(glx, colour);
    // A negative model is treated as model 0 before the radius lookup, as in the other marks that
    // ask for a drawn radius.
    const int model = GetCenterModel(atom);
    const float r = OGLGetCenterDrawnRadius(glx, atom, model < 0 ? 0 : model, 0);
    drawCircle(glx, r + 0.075f);
    if (second) drawCircle(glx, r + 0.175f);
    glx->oglProcs.popMatrix(glx);
    glx->oglProcs.lineWidth(glx, static_cast<float>(glx->resolution));
}

// A disk of radius 0.0938 at z = base and a cone to the apex at z = apex.
void arrowHead(_glx* glx, float base, float apex, int segments, bool lit) {
    const OGLProcs& gl = glx->oglProcs;
    const float radius = 0.0938f;
    gl.begin(glx, GL_TRIANGLE_FAN);
    // The disk faces away from the apex, so its normal is +z when the base lies above the apex and
    // -z otherwise.
    if (lit) glNormal3f(0, 0, base > apex ? 1.0f : -1.0f);
    gl.vertex3f(glx, 0, 0, base);
    // The loop includes the last index so that the first rim point is repeated and closes the fan:
    // 12 segments need 13 rim points.
    for (int i = 0; i <= segments; ++i) {
        const double t = 2 * M_PI * i / segments;
        gl.vertex3f(glx, static_cast<float>(radius * std::cos(t)), static_cast<float>(radius * std::sin(t)), base);
    }
    gl.end(glx);
    gl.begin(glx, GL_TRIANGLE_FAN);
    if (lit) glNormal3f(0, 0, base > apex ? -1.0f : 1.0f);
    gl.vertex3f(glx, 0, 0, apex);
    for (int i = 0; i <= segments; ++i) {
        const double t = 2 * M_PI * i / segments;
        // The side normals are purely radial and ignore the slope of the cone.
        if (lit) glNormal3f(static_cast<float>(std::cos(t)), static_cast<float>(std::sin(t)), 0);
        gl.vertex3f(glx, static_cast<float>(radius * std::cos(t)), static_cast<float>(radius * std::sin(t)), base);
    }
    gl.end(glx);
}

}  // namespace

// ============================================================ constraints

void OGLDrawDistanceConstraint(void* view, _Constraint* constraint) {
    _glx* glx = static_cast<_glx*>(view);
    double pa[3], pb[3];
    if (!twoAtomLine(glx, constraint, pa, pb)) return;
    double d[3];
    sub(pa, pb, d);
    // Coincident atoms give no direction to turn onto, so only the line drawn by twoAtomLine
    // remains.
    if (!V_Normd(d)) return;
    const OGLProcs& gl = glx->oglProcs;
    gl.pushMatrix(glx);
    gl.translated(glx, (pa[0] + pb[0]) / 2, (pa[1] + pb[1]) / 2, (pa[2] + pb[2]) / 2);
    rotateZOnto(glx, d);
    // Three flat fins 120 degrees apart stand around the line at its midpoint. Each reaches from
    // 0.03 to 0.2 away from the line and 0.105 to either side of the midpoint.
    for (int fin = 0; fin < 3; ++fin) {
        const double t = fin * 2 * M_PI / 3;
        const float c = static_cast<float>(std::cos(t)), s = static_cast<float>(std::sin(t));
        gl.begin(glx, GL_TRIANGLE_STRIP);
        gl.vertex3f(glx, 0.03f * c, 0.03f * s, 0.105f);
        gl.vertex3f(glx, 0.03f * c, 0.03f * s, -0.105f);
        gl.vertex3f(glx, 0.2f * c, 0.2f * s, 0.105f);
        gl.vertex3f(glx, 0.2f * c, 0.2f * s, -0.105f);
        gl.end(glx);
    }
    gl.popMatrix(glx);
}

void OGLDrawNOE1Constraint(void* view, _Constraint* constraint) {
    _glx* glx = static_cast<_glx*>(view);
    double pa[3], pb[3];
    if (!twoAtomLine(glx, constraint, pa, pb)) return;
    double u[3];
    sub(pa, pb, u);
    const double distance = V_Magd(u);
    if (!V_Normd(u)) return;
    double v[3];
    const double zAxis[3] = {0, 0, 1}, xAxis[3] = {1, 0, 0};
    // Any vector perpendicular to u will do for the coil. A bond along z makes this cross product
    // vanish, so the x axis is used instead.
    V_Crossd(u, zAxis, v);
    if (V_Magd(v) < 1e-9) V_Crossd(u, xAxis, v);
    V_Normd(v);
    double w[3];
    V_Crossd(u, v, w);
    // Stored by column: local x runs along the line, v and w span the circle of the coil, and the
    // last column moves the origin to the midpoint.
    float frame[16] = {static_cast<float>(u[0]), static_cast<float>(u[1]), static_cast<float>(u[2]), 0,
                       static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]), 0,
                       static_cast<float>(w[0]), static_cast<float>(w[1]), static_cast<float>(w[2]), 0,
                       static_cast<float>((pa[0] + pb[0]) / 2), static_cast<float>((pa[1] + pb[1]) / 2),
                       static_cast<float>((pa[2] + pb[2]) / 2), 1};
    const OGLProcs& gl = glx->oglProcs;
    gl.pushMatrix(glx);
    gl.multMatrixf(glx, frame);
    // A distance above the constraint's value turns the coil by 0.785 radians, about 45 degrees,
    // so that it stands aslant to the line; at or below the value it winds around the line.
    if (distance > constraint->value) glRotated(0.785 * 180 / M_PI, 0, 0, 1);
    GLXLights(glx, 1);
    twoSideLights(glx);
    const float r = glx->tubeRadius + 0.08f;
    // The ribbon is 0.1 wide and starts at -0.4. After 99 advances x is 0.293, so its far edge
    // ends near 0.393 and the coil is almost centred. The angle reaches about 22 radians, which is
    // three and a half turns.
    float x = -0.4f, angle = 0, y = r, z = 0;
    gl.begin(glx, GL_TRIANGLE_STRIP);
    for (int step = 0; step < 100; ++step) {
        // The normal points in toward the axis. Both faces of the open ribbon can be seen, hence
        // the two-sided lighting, which is switched back after the strip.
        const float normal[3] = {0, -y, -z};
        gl.normal3fv(glx, normal);
        gl.vertex3f(glx, x, y, z);
        gl.vertex3f(glx, x + 0.1f, y, z);
        x += 0.007f;
        angle += 0.2221f;
        y = r * std::cos(angle);
        z = r * std::sin(angle);
    }
    gl.end(glx);
    GLXLights(glx, 0);
    oneSideLights(glx);
    gl.popMatrix(glx);
}

void OGLDrawAngleConstraint(void* view, _Constraint* constraint) {
    _glx* glx = static_cast<_glx*>(view);
    const _Center* a = constraint->centres[0];
    const _Center* b = constraint->centres[1];
    const _Center* c = constraint->centres[2];
    if (!a || !b || !c) return;
    double pa[3], pb[3], pc[3], u[3], w[3], n[3];
    position(a, pa), position(b, pb), position(c, pc);
    sub(pa, pb, u);
    sub(pc, pb, w);
    if (!V_Normd(u) || !V_Normd(w)) return;
    V_Crossd(u, w, n);
    const bool flat = !V_Normd(n);  // a straight angle has no plane
    const int model = GetCenterModel(b);
    // The atom's drawn radius plus 0.1 keeps the mark clear of the ball. For a radius of 0.125, d
    // is 0.225, the arcs lie at 0.345, 0.365 and 0.385, and the arms end at 0.395, just past the
    // outer arc.
    const double d = OGLGetCenterDrawnRadius(glx, b, model < 0 ? 0 : model, 0) + 0.1;
    const OGLProcs& gl = glx->oglProcs;
    GLXLights(glx, 0);
    gl.pushMatrix(glx);
    gl.translated(glx, pb[0], pb[1], pb[2]);
    setConstraintColour(glx, constraint, 0);
    const double origin[3] = {0, 0, 0};
    const double toA[3] = {(d + 0.17) * u[0], (d + 0.17) * u[1], (d + 0.17) * u[2]};
    const double toC[3] = {(d + 0.17) * w[0], (d + 0.17) * w[1], (d + 0.17) * w[2]};
    line(glx, origin, toA);
    line(glx, origin, toC);
    if (!flat) {
        // The line along the normal, like the arms, is given in model directions, so it must be
        // drawn before the frame is turned below.
        const double up[3] = {d * n[0], d * n[1], d * n[2]}, down[3] = {-up[0], -up[1], -up[2]};
        line(glx, up, down);
        rotateZOnto(glx, n);
        // The frame now has z along the normal and x along the arm to the first atom, which is
        // where the arcs begin.
        rotateXOnto(n, u);
        // GLU measures disk angles from +y toward +x, so a start of 90 lies on x and a negative
        // sweep runs toward +y. As n is u cross w, the second arm lies on that side.
        const double sweep = -V_Angled(u, w) * 180 / M_PI;
        // Equal inner and outer radii shrink the partial disk to an arc.
        for (double radius : {d + 0.12, d + 0.14, d + 0.16})
            if (glx->arcQuadric) gluPartialDisk(glx->arcQuadric, radius, radius, 32, 1, 90, sweep);
        setConstraintColour(glx, constraint, 1);
        drawFilledCircle(glx, static_cast<float>(d));
    }
    gl.popMatrix(glx);
}

void OGLDrawDihedralConstraint(void* view, _Constraint* constraint) {
    _glx* glx = static_cast<_glx*>(view);
    const _Center* atoms[4] = {constraint->centres[0], constraint->centres[1], constraint->centres[2],
                               constraint->centres[3]};
    for (const _Center* atom : atoms)
        if (!atom) return;
    double pa[3], pb[3], pc[3], pd[3], p[3], s[3], t[3];
    position(atoms[0], pa), position(atoms[1], pb), position(atoms[2], pc), position(atoms[3], pd);
    // The axis points from the third atom to the second. It becomes local z below, so this order
    // also fixes the side from which the sweep is seen.
    sub(pb, pc, p);
    if (!V_Normd(p)) return;
    sub(pa, pb, s);
    sub(pd, pc, t);
    const double sp = V_Dotd(s, p), tp = V_Dotd(t, p);
    // Removes the part along the axis, leaving the directions in which the end atoms stand off it.
    // With p = (1, 0, 0), s = (0.5, 1, 0) becomes (0, 1, 0).
    for (int i = 0; i < 3; ++i) s[i] -= sp * p[i], t[i] -= tp * p[i];
    if (!V_Normd(s) || !V_Normd(t)) return;  // an end on the axis
    const double m[3] = {(pb[0] + pc[0]) / 2, (pb[1] + pc[1]) / 2, (pb[2] + pc[2]) / 2};
    const OGLProcs& gl = glx->oglProcs;
    GLXLights(glx, 0);
    setConstraintColour(glx, constraint, 0);
    line(glx, pb, pc);
    const double ms[3] = {m[0] + 0.2 * s[0], m[1] + 0.2 * s[1], m[2] + 0.2 * s[2]};
    const double mt[3] = {m[0] + 0.2 * t[0], m[1] + 0.2 * t[1], m[2] + 0.2 * t[2]};
    // The two slanted lines cross over: the point on the first atom's side joins the third atom,
    // and the point on the fourth atom's side joins the second.
    line(glx, ms, pc);
    line(glx, mt, pb);
    gl.pushMatrix(glx);
    gl.translated(glx, m[0], m[1], m[2]);
    const double origin[3] = {0, 0, 0};
    // Arms of 0.4 reach past the outermost arc at 0.34.
    const double s4[3] = {0.4 * s[0], 0.4 * s[1], 0.4 * s[2]}, t4[3] = {0.4 * t[0], 0.4 * t[1], 0.4 * t[2]};
    line(glx, origin, s4);
    line(glx, origin, t4);
    rotateZOnto(glx, p);
    rotateXOnto(p, s);
    // The sign of the dihedral is passed on, unlike the angle mark's fixed negative sweep. GLU
    // draws a positive sweep clockwise as seen from +z, which here is the side of the second atom.
    const double sweep = V_Dihedrald(pa, pb, pc, pd) * 180 / M_PI;
    for (double radius : {0.3, 0.32, 0.34})
        if (glx->arcQuadric) gluPartialDisk(glx->arcQuadric, radius, radius, 32, 1, 90, sweep);
    setConstraintColour(glx, constraint, 1);
    drawFilledCircle(glx, 0.08f);
    gl.popMatrix(glx);
}

// ================================================================ marks

void OGLDrawFrozens(_glx* glx, _Molecule* molecule) {
    const OGLProcs& gl = glx->oglProcs;
    float mv[16];
    // Read before the identity is loaded, because the view's matrix is needed again for the eye
    // position of each frozen atom.
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    gl.pushMatrix(glx);
    gl.loadIdentityMatrix(glx);
    gl.color3ub(glx, 237, 95, 237);
    gl.lineWidth(glx, 2.0f * static_cast<float>(glx->resolution));
    const _Structure* main = molecule->main;
    for (int32_t i = 0; main && i < main->centreCount; ++i) {
        const _Center* atom = main->centres[i];
        // A null atom is given model 5, the model that gets no mark, so that GetCenterModel is not
        // called on it.
        const int model = atom ? GetCenterModel(atom) : 5;
        if (!atom || !(atom->flags & kCenterFrozen) || model == 5) continue;
        GLXLights(glx, 0);
        // This push and the one inside enterAtomEyeSpace are matched by the two pops at the end of
        // the loop body.
        gl.pushMatrix(glx);
        gl.loadMatrix(glx, mv);
        enterAtomEyeSpace(glx, mv, atom);
        const float r = frozenRadius(glx, atom, model);
        gl.begin(glx, GL_LINES);
        gl.vertex3f(glx, 0, 0, 0);
        gl.vertex3f(glx, 0, -0.5f - r, 0);
        const float halfWidths[4] = {0.2f, 0.15f, 0.1f, 0.05f};
        for (int k = 0; k < 4; ++k) {
            // Four bars of shrinking width hang below the atom on a stem. For r = 0.125 they lie
            // at -0.225, -0.325, -0.425 and -0.525, and the stem ends at -0.625.
            const float y = -(0.1f * static_cast<float>(k + 1) + r);
            gl.vertex3f(glx, -halfWidths[k], y, 0);
            gl.vertex3f(glx, halfWidths[k], y, 0);
        }
        gl.end(glx);
        gl.popMatrix(glx);
        gl.popMatrix(glx);
    }
    gl.lineWidth(glx, static_cast<float>(glx->resolution));
    gl.popMatrix(glx);
}

void OGLDrawAlign(_glx* glx, _Center* atom) {
    static const GLubyte red[3] = {255, 0, 0};
    // An alignMark of 2 adds the outer ring; other values give a single one.
    ring(glx, atom, red, atom->alignMark == 2);
}

void OGLDrawObjectGroup(void* view, _ObjectGroup* group) {
    _glx* glx = static_cast<_glx*>(view);
    GLubyte colour[3] = {255, 255, 0};
    // A marked group keeps the yellow set above, and an unmarked one takes the search colour from
    // the settings.
    if (!group->marked) {
        uint8_t alpha;
        unpackColor(colorSettings.entries[kColorSearch].color, &colour[0], &colour[1], &colour[2], &alpha);
    }
    GLXLights(glx, 0);
    glx->oglProcs.color3ubv(glx, colour);
    float mv[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    for (int32_t i = 0; i < group->memberCount; ++i) {
        if (group->members[i].kind != 1) continue;  // member groups draw themselves
        const _Center* atom = static_cast<const _Center*>(group->members[i].object);
        const int model = atom ? GetCenterModel(atom) : 5;
        if (model == 5) continue;
        const float r = OGLGetCenterDrawnRadius(glx, atom, model < 0 ? 0 : model, 0);
        // The atom's name is pushed around its own ring, so a pick on a group's ring can report
        // the atom as well.
        GLXPushRecordName(glx, atom);
        enterAtomEyeSpace(glx, mv, atom);
        // A flat band 0.1 wide that begins 0.06 outside the drawn radius.
        if (glx->filledCircleQuadric) gluDisk(glx->filledCircleQuadric, r + 0.06f, r + 0.16f, 32, 1);
        glx->oglProcs.popMatrix(glx);
        glx->oglProcs.popName(glx);
    }
}

// Decides whether a group is drawn: its flag must be set and it must hold at least one non-null
// atom. Otherwise the procedure is cleared, so a group that has lost its atoms stops drawing once
// this runs again.
void SetObjectGroupProcs(_Molecule* molecule) {
    for (int32_t i = 0; i < molecule->groupCount; ++i) {
        _ObjectGroup* group = molecule->groups[i];
        if (!group) continue;
        bool atoms = false;
        for (int32_t k = 0; k < group->memberCount && !atoms; ++k)
            atoms = group->members[k].kind == 1 && group->members[k].object;
        group->drawProc = group->flag && atoms ? OGLDrawObjectGroup : nullptr;
    }
}

void OGLDrawCenterFolds(_glx* glx, _Center* atom) {
    static const GLubyte yellow[3] = {255, 255, 0};
    ring(glx, atom, yellow, false);
}

// The mean position weighted by atomic number, skipping atoms numbered 0 or less. Charges 8 at x =
// 0 and 1 at x = 0.9 give x = 0.1. Without a positive total it returns false and leaves centre
// untouched.
bool GLXNuclearChargeCentre(const _Molecule* molecule, double* centre) {
    double sum = 0, weighted[3] = {0, 0, 0};
    const _Structure* main = molecule->main;
    for (int32_t i = 0; main && i < main->centreCount; ++i) {
        const _Center* atom = main->centres[i];
        if (!atom || atom->atomicNumber <= 0) continue;
        sum += atom->atomicNumber;
        weighted[0] += atom->atomicNumber * atom->x;
        weighted[1] += atom->atomicNumber * atom->y;
        weighted[2] += atom->atomicNumber * atom->z;
    }
    if (sum <= 0) return false;
    for (int i = 0; i < 3; ++i) centre[i] = weighted[i] / sum;
    return true;
}

void OGLDrawDipole(_glx* glx, _Molecule* molecule) {
    const PropArchiveState& archive = molecule->archive;
    if (!archive.dipolePresent) return;
    // The arrow has a fixed length, so a dipole with every component within 0.01 of zero is left
    // out instead of being shown at full size.
    bool small = true;
    for (double component : archive.dipole)
        if (component < -0.01 || component > 0.01) small = false;
    if (small) return;
    // The structure's own centre is the fallback that stays in place when the charge centre cannot
    // be found.
    double centre[3] = {molecule->main->centre[0], molecule->main->centre[1], molecule->main->centre[2]};
    GLXNuclearChargeCentre(molecule, centre);
    const OGLProcs& gl = glx->oglProcs;
    gl.pushMatrix(glx);
    gl.translated(glx, centre[0], centre[1], centre[2]);
    gl.multMatrixf(glx, archive.dipoleOrientation);
    gl.color3ub(glx, 200, 200, 0);
    star(glx, 0, 0, 1);
    gl.begin(glx, GL_LINES);
    gl.vertex3f(glx, 0, 0, 1);
    gl.vertex3f(glx, 0, 0, -1);
    gl.end(glx);
    gl.color3ub(glx, 160, 160, 0);
    // Equal base and apex heights flatten the cone onto the disk, which is drawn darker than the
    // cone that follows.
    arrowHead(glx, -0.6875f, -0.6875f, 12, false);  // the base alone
    gl.color3ub(glx, 200, 200, 0);
    gl.begin(glx, GL_TRIANGLE_FAN);
    gl.vertex3f(glx, 0, 0, -1);
    for (int i = 0; i <= 12; ++i) {
        const double t = 2 * M_PI * i / 12;
        gl.vertex3f(glx, static_cast<float>(0.0938 * std::cos(t)), static_cast<float>(0.0938 * std::sin(t)), -0.6875f);
    }
    gl.end(glx);
    gl.popMatrix(glx);
}

// ====================================================== pointer, marquee

void OGLDrawPointer(_glx* glx, const float* points) {
    float first[3], second[3];
    GLXTransform(glx, points, first);
    GLXTransform(glx, points + 3, second);
    // The pointer shows only while its second point has the smaller transformed z of the two.
    if (!(second[2] < first[2])) return;
    glDisable(GL_DEPTH_TEST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The colour must be set before the raster position, since OpenGL stores the current colour
    // with that position and glBitmap uses the stored one. This is why the position is set again
    // for the second colour.
    glx->oglProcs.color3ub(glx, 0, 0, 0);
    glx->oglProcs.rasterPos3f(glx, points[0], points[1], points[2]);
    glBitmap(32, 32, 15, 16, 0, 0, gPointerOutline);
    glx->oglProcs.color3ub(glx, 153, 153, 0);
    glx->oglProcs.rasterPos3f(glx, points[0], points[1], points[2]);
    glBitmap(32, 32, 15, 16, 0, 0, gPointerCross);
    glEnable(GL_DEPTH_TEST);
}

void OGLDrawAnts(_glx* glx) {
    GLXLights(glx, 0);
    glx->oglProcs.color3ub(glx, 128, 128, 128);
    glViewport(0, 0, glx->width, glx->height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // One unit is one unit of the view's rectangle, and y grows downward because the rectangle's
    // bottom is the larger value. Near 1 and far -1 leave z unchanged, so 0.5 lies inside the
    // range. The projection and the viewport are not restored here.
    glOrtho(glx->rect.left, glx->rect.right, glx->rect.bottom, glx->rect.top, 1, -1);
    glMatrixMode(GL_MODELVIEW);
    glx->oglProcs.loadIdentityMatrix(glx);
    glDisable(GL_DEPTH_TEST);
    const Rect& r = glx->antsRect;
    const OGLProcs& gl = glx->oglProcs;
    gl.begin(glx, GL_LINE_STRIP);
    gl.vertex3f(glx, r.left, r.top, 0.5f);
    gl.vertex3f(glx, r.left, r.bottom, 0.5f);
    gl.vertex3f(glx, r.right, r.bottom, 0.5f);
    gl.vertex3f(glx, r.right, r.top, 0.5f);
    gl.vertex3f(glx, r.left, r.top, 0.5f);
    gl.end(glx);
    glEnable(GL_DEPTH_TEST);
}

// Pick procedures of constraints: the drawing under the constraint's name
// (the pass has pushed the constraint's kind).
static void pickConstraint(void* view, _Constraint* constraint, ConstraintProc draw) {
    _glx* glx = static_cast<_glx*>(view);
    GLXPushRecordName(glx, constraint);
    draw(view, constraint);
    glx->oglProcs.popName(glx);
}
void OGLPickDistanceConstraint(void* glx, _Constraint* c) { pickConstraint(glx, c, OGLDrawDistanceConstraint); }
void OGLPickNOE1Constraint(void* glx, _Constraint* c) { pickConstraint(glx, c, OGLDrawNOE1Constraint); }
void OGLPickAngleConstraint(void* glx, _Constraint* c) { pickConstraint(glx, c, OGLDrawAngleConstraint); }
void OGLPickDihedralConstraint(void* glx, _Constraint* c) { pickConstraint(glx, c, OGLDrawDihedralConstraint); }

// ======================================================== planes, points

// Disc, circle and anchor spokes of one plane.
static void planeShape(_glx* glx, const _Plane* plane) {
    const OGLProcs& gl = glx->oglProcs;
    gl.pushMatrix(glx);
    gl.translate(glx, static_cast<float>(plane->centre[0]), static_cast<float>(plane->centre[1]),
                 static_cast<float>(plane->centre[2]));
    gl.multMatrixf(glx, plane->orient);
    drawFilledCircle(glx, 0.25f);
    drawCircle(glx, 0.25f);
    // The spokes use model coordinates, so the plane's frame has to be popped before they are
    // drawn.
    gl.popMatrix(glx);
    for (int32_t i = 0; i < plane->anchorCount; ++i) {
        const _Center* anchor = plane->anchors ? plane->anchors[i] : nullptr;
        if (!anchor) continue;
        gl.begin(glx, GL_LINE_STRIP);
        gl.vertex3d(glx, anchor->x, anchor->y, anchor->z);
        gl.vertex3dv(glx, plane->centre);
        gl.end(glx);
    }
}

void GLXDrawPlanes(_glx* glx, _Molecule* molecule) {
    for (int32_t i = 0; i < molecule->planeCount; ++i) {
        const _Plane* plane = molecule->planes[i];
        if (!plane) continue;
        GLXLights(glx, 0);
        if (plane->marked)
            glx->oglProcs.color3ub(glx, 160, 160, 0);
        else
            glx->oglProcs.color3ub(glx, 237, 95, 237);
        planeShape(glx, plane);
    }
}

void GLXPickPlanes(_glx* glx, _Molecule* molecule) {
    // A hit on a plane carries three names: 0x80 for the kind, the plane's record, and 0.
    glx->oglProcs.pushName(glx, 0x80);
    for (int32_t i = 0; i < molecule->planeCount; ++i) {
        const _Plane* plane = molecule->planes[i];
        if (!plane) continue;
        GLXPushRecordName(glx, plane);
        glx->oglProcs.pushName(glx, 0);
        planeShape(glx, plane);
        glx->oglProcs.popName(glx);
        glx->oglProcs.popName(glx);
    }
    glx->oglProcs.popName(glx);
}

void GLXDrawPoints(_glx* glx, _Molecule* molecule) {
    for (int32_t i = 0; i < molecule->pointCount; ++i) {
        const _Point* point = molecule->points[i];
        if (!point) continue;
        GLXPushRecordName(glx, point);
        if (point->marked)
            glx->oglProcs.color3ub(glx, 160, 160, 0);
        else
            glx->oglProcs.color3ub(glx, 237, 95, 237);
        star(glx, static_cast<float>(point->position[0]), static_cast<float>(point->position[1]),
             static_cast<float>(point->position[2]));
        glx->oglProcs.popName(glx);
    }
}

// ============================================================ transitions

namespace {

// Gives the midpoint of a pair, or the position of a alone when b is null.
void centreOf(const _Center* a, const _Center* b, double* out) {
    out[0] = a->x, out[1] = a->y, out[2] = a->z;
    if (b) {
        out[0] = (out[0] + b->x) / 2, out[1] = (out[1] + b->y) / 2, out[2] = (out[2] + b->z) / 2;
    }
}

}  // namespace

// Builds a cubic curve of 21 points from source to target, with the arrowhead's tip in head and
// the direction from the target back out to the curve in e. It returns 0 when a first atom is
// missing or the two ends coincide, and the outputs must not be used then.
int GLXTransitionCurve(_glx* glx, const _Transition* transition, float curve[21][3], double* head, double* e) {
    const _Center* s1 = transition->centres[0];
    const _Center* t1 = transition->centres[2];
    if (!s1 || !t1) return 0;
    const _Center* s2 = transition->sourceKind == 1 ? nullptr : transition->centres[1];
    const _Center* t2 = transition->centres[3];
    double S[3], T[3], s[3];
    centreOf(s1, s2, S);
    centreOf(t1, t2, T);
    sub(T, S, s);
    double D = V_Magd(s);
    if (!V_Normd(s)) return 0;  // source and target coincide
    // The distance also sets the strength of both tangents, so the clamp limits the bend: 0.2
    // counts as 0.5 and 8 counts as 3.
    D = D < 0.5 ? 0.5 : (D > 3 ? 3 : D);
    // Start tangent.
    double o[3];
    const int turned = s2 ? GetLinkConnection(s1, s2, s, o) : GetCenterConnection(s1, s, o);
    if (turned) {
        // Makes the curve leave toward the target. A direction that points away or nearly sideways
        // is reversed; another is mirrored about s, keeping its forward part. With s = (1, 0, 0),
        // (0.6, 0.8, 0) becomes (0.6, -0.8, 0).
        const double os = V_Dotd(o, s);
        if (os < 0.02)
            for (double& v : o) v = -v;
        else
            for (int i = 0; i < 3; ++i) o[i] = 2 * os * s[i] - o[i];
    }
    for (double& v : o) v *= D;
    // End direction.
    const double back[3] = {-s[0], -s[1], -s[2]};
    // The curve stops this far from the target's centre. The 0.2 is the length of the arrowhead,
    // so the line ends at the base of the cone; a single atom adds its drawn radius.
    double h = 0.2;
    const bool singleAtom = transition->targetKind == 1 && !t2;
    if (singleAtom) {
        GetCenterConnection(t1, back, e);
        const int model = GetCenterModel(t1);
        h = OGLGetCenterDrawnRadius(glx, t1, model < 0 ? 0 : model, t1->marked) + 0.2;
    } else if (transition->targetKind == 8 && t2) {
        GetLinkConnection(t1, t2, back, e);
    } else if (t2) {
        GetGapConnection(t1, t2, back, e);
    } else {
        GetCenterConnection(t1, back, e);
    }
    for (int i = 0; i < 3; ++i) T[i] += h * e[i];
    for (int k = 0; k <= 20; ++k) {
        // A Hermite cubic: at c = 0 it is at S with tangent o, and at c = 1 it is at T with
        // tangent -D * e, so it arrives heading into the target.
        const double c = k * 0.05, c2 = c * c, c3 = c2 * c;
        for (int i = 0; i < 3; ++i)
            curve[k][i] = static_cast<float>(S[i] + o[i] * c + (3 * (T[i] - S[i]) + D * e[i] - 2 * o[i]) * c2 +
                                             (2 * (S[i] - T[i]) + o[i] - D * e[i]) * c3);
    }
    // The arrowhead sits on the target's outline (an atom) or its centre.
    centreOf(t1, t2, head);
    if (singleAtom) {
        const int model = GetCenterModel(t1);
        // The same radius as was used for h, which keeps the tip exactly 0.2 beyond the curve's
        // last point.
        const double r = OGLGetCenterDrawnRadius(glx, t1, model < 0 ? 0 : model, t1->marked);
        for (int i = 0; i < 3; ++i) head[i] += r * e[i];
    }
    return 1;
}

void drawTransitionHead(_glx* glx, const double* point, const double* direction) {
    const OGLProcs& gl = glx->oglProcs;
    gl.pushMatrix(glx);
    gl.translated(glx, point[0], point[1], point[2]);
    rotateZOnto(glx, direction);
    GLXLights(glx, 1);
    // The tip sits at the point and the base 0.2 out along direction, so the arrow points against
    // direction, into the target.
    arrowHead(glx, 0.2f, 0, 12, true);
    gl.popMatrix(glx);
}

void OGLDrawTransitions(_glx* glx, _Molecule* molecule) {
    const OGLProcs& gl = glx->oglProcs;
    for (const _Transition* t = molecule->transitions; t; t = t->next) {
        if (!t->shown) continue;
        float curve[21][3];
        double head[3], e[3];
        // Skipped before any name is pushed, so the name stack stays balanced.
        if (!GLXTransitionCurve(glx, t, curve, head, e)) continue;
        gl.pushName(glx, 0x100000);
        GLXPushRecordName(glx, t);
        GLXLights(glx, 0);
        // Both branches set a material list for the lit arrowhead and a plain colour for the unlit
        // curve.
        if (t->selected) {
            glCallList(glx->materialDefault);
            gl.color3ub(glx, 160, 160, 0);
        } else {
            glCallList(glx->materialTransition);
            gl.color3ub(glx, 50, 50, 200);
        }
        gl.lineWidth(glx, 2.0f * static_cast<float>(glx->resolution));
        gl.begin(glx, GL_LINE_STRIP);
        for (const float* p : curve) gl.vertex3fv(glx, p);
        gl.end(glx);
        gl.lineWidth(glx, static_cast<float>(glx->resolution));
        drawTransitionHead(glx, head, e);
        gl.popName(glx);
        gl.popName(glx);
    }
}
