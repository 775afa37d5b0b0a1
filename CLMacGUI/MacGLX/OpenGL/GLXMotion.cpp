// View motions and molecule centres (see GLXMotion.h).
#include "CLMacGUI/MacGLX/OpenGL/GLXMotion.h"

#include <cmath>
#include <cstring>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/MacGLX/OpenGL/PlotDraw.h"
#include "CLMacGUI/MacGLX/OpenGL/SceneLayout.h"
#include "CLMacGUI/MacGLX/OpenGL/ViewHooks.h"
#include "CLMacGUI/model/BondRotation.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/EntityPools.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/model/VectorMath.h"
#include "CLMacGUI/properties/Plot.h"
#include "CLMacGUI/model/Preferences.h"
#include "CLMacGUI/surfaces/Surfaces.h"

namespace {

// A drag of 100 pixels turns by 1 radian, about 57 degrees. MainZSpin does not use this rate.
constexpr float kRadiansPerPixel = 0.01f;
// Floor for the perspective factor in dragDeltaToScene, so a drag still moves something that lies
// at the eye or behind it.
constexpr float kMinimumDepthFactor = 0.005f;
// Scale factors at or below this are refused. That covers zero and negative factors, which would
// collapse or mirror the picture.
constexpr double kMinimumScaleFactor = 0.01;
constexpr int kSpaceKeyCode = 49;
constexpr int32_t kPickSlice = 0x8000;
// Any one of these bits marks a plot pick. With 0x20000 the picked object is the plot itself, with
// the other two it is a curve of a plot.
constexpr int32_t kPickPlotKinds = 0x20000 | 0x40000 | 0x80000;

// The plot of a picked plot or of a picked curve.
NPlot* pickedPlot(const _MoleculeView* mv) {
    // Callers test kPickPlotKinds first. The last line takes whatever lacks the 0x20000 bit to be
    // a PlotCurve, so a slice pick must not get here.
    if (!mv->pickedObject) return nullptr;
    if (mv->pickKind & 0x20000) return static_cast<NPlot*>(mv->pickedObject);
    return static_cast<NPlot*>(static_cast<PlotCurve*>(mv->pickedObject)->plot);
}

// One drag step: false (and lastMouse unchanged) when the point did not move.
bool dragStep(_glx* glx, Point point, int* dx, int* dy) {
    *dx = point.h - glx->lastMouse.h;
    *dy = glx->lastMouse.v - point.v;
    // Window v grows downward, so dy was taken as old minus new and is positive for an upward
    // drag. Both deltas are set even when the result is false.
    if (*dx == 0 && *dy == 0) return false;
    glx->lastMouse = point;
    return true;
}

// Common end of a motion step. The near and far planes are set before the redraw so that the new
// frame is drawn with them; without a current view setNearAndFar gets a null molecule.
void finishMotion(_glx* glx) {
    _MoleculeView* current = glx->current;
    setNearAndFar(current ? current->molecule : nullptr, glx);
    if (glx->redrawProc) glx->redrawProc(glx);
}

bool spaceBarHeld() {
    KeyMap keys;
    GetKeys(keys);
    const UInt8* bytes = reinterpret_cast<const UInt8*>(keys);
    // The key map holds one bit per key code, eight to a byte. Code 49 is byte 6 (49 >> 3), bit 1
    // (49 & 7).
    return (bytes[kSpaceKeyCode >> 3] >> (kSpaceKeyCode & 7)) & 1;
}

// Without pools the count is 0 and the pointer null, so loops over the result simply do not run.
_MoleculeView** viewsOf(_glx* glx, int32_t* count) {
    *count = glx->pools ? glx->pools->viewCount : 0;
    return glx->pools ? glx->pools->views : nullptr;
}

// The motion goes on the right, after the rotation already there, so it turns about the screen's
// axes and not the molecule's. The product is built aside because the record's matrix is also an
// input.
void multiplyRotation(GLXViewRec* record, const float* m) {
    float product[16];
    V_MultMat4(record->rotation, m, product);
    std::memcpy(record->rotation, product, sizeof product);
}

// Mean translation of the views (shown ones only when shownOnly); false
// when none counts.
bool meanTranslation(_glx* glx, bool shownOnly, double centre[3]) {
    int32_t n = 0, count;
    _MoleculeView** views = viewsOf(glx, &count);
    centre[0] = centre[1] = centre[2] = 0;
    for (int32_t i = 0; i < count; ++i) {
        // A view without a record has no translation to add, so it must not raise n either.
        if (!views[i]->record || (shownOnly && !views[i]->shown)) continue;
        for (int k = 0; k < 3; ++k) centre[k] += views[i]->record->translation[k];
        ++n;
    }
    // Leaves before the division when nothing was counted; centre is then all zero.
    if (n == 0) return false;
    for (int k = 0; k < 3; ++k) centre[k] /= n;
    return true;
}

// Turns every molecule view by the motion matrix: each about its own
// centre ("globalRotate" molecule), or all about their mean translation
// (screen; of the shown views only when shownOnly).
void turnAllViews(_glx* glx, bool shownOnly) {
    // Marks the motion as one of the whole scene, as scaleScene and MainGlobalTranslate also do.
    gMovingGlobally = 1;
    int32_t count;
    _MoleculeView** views = viewsOf(glx, &count);
    // In this mode only the rotations change and every translation stays, so the molecules spin in
    // place.
    if (preferences.globalRotate == 1) {
        for (int32_t i = 0; i < count; ++i)
            if (views[i]->record) multiplyRotation(views[i]->record, glx->motionMatrix);
        glx->tumble = 2 * preferences.tumble;
        return;
    }
    // shownOnly limits which views set the centre, not which ones turn. Hidden views with a record
    // go round the same point and so keep their place relative to the shown ones.
    double centre[3];
    if (meanTranslation(glx, shownOnly, centre))
        for (int32_t i = 0; i < count; ++i)
            if (views[i]->record) orientGlobal(centre, views[i]->record, glx->motionMatrix);
    glx->tumble = 4 * preferences.tumble;
}

int rotateStep(_Molecule* m, int dy) { return OVViewBondDragStep(m, dy, 0); }
int translateStep(_Molecule* m, int dy) { return OVViewBondDragStep(m, dy, 1); }

// With the space bar held, a drag turns or slides the side of the
// molecule's rotating bond; true when the builder took the step.
bool bondDrag(_glx* glx, _Molecule* m, Point point, int (*step)(_Molecule*, int)) {
    // From here on lastMouse moves even if the step is then refused. The caller's dragStep
    // afterwards finds no difference, so a drag with the space bar held does not fall through to
    // turning or sliding the view.
    if (!spaceBarHeld()) return false;
    int dy = glx->lastMouse.v - point.v;
    glx->lastMouse = point;
    if (!step(m, dy)) return false;
    // Only a step that kept the undo state makes the drag an edit.
    if (m->bondRotation.dragUndoSaved) m->motionKind |= kMotionBondRotation;
    finishMotion(glx);
    return true;
}

// The moving list ends with a null entry. A list holding main alone does not count, since that is
// the whole molecule and the drag should then move the view and not the coordinates.
bool hasMovingFragments(const _Molecule* m) {
    return m->moving && m->moving[0] && !(m->moving[0] == m->main && !m->moving[1]);
}

// A screen-space vector into molecule coordinates: the transpose of R.
void screenToMolecule(const GLXViewRec* record, const double in[3], double out[3]) {
    // The transpose undoes the rotation only while the matrix is a pure rotation, so scale must be
    // kept in the record's own field and not in this matrix.
    const float* r = record->rotation;
    for (int k = 0; k < 3; ++k) out[k] = r[4 * k] * in[0] + r[4 * k + 1] * in[1] + r[4 * k + 2] * in[2];
}

// Turns the moving fragments by angle about a screen axis, about their centre.
void turnMovingFragments(_Molecule* m, const GLXViewRec* record, const double screenAxis[3], double angle) {
    // Geometry is saved on the first step of a drag only. The flag stops later steps from
    // overwriting the saved state with half-turned coordinates; startMotion and FinishDragEdit
    // clear it.
    if (!(m->motionKind & kMotionFragment)) {
        saveUndoGeometry(m);
        m->motionKind |= kMotionFragment;
    }
    m->editFlags |= kEditStructure;
    // Coordinates are stored in the molecule's frame, so the screen axis is brought there first.
    // The centre is found before any atom moves and serves all fragments, which therefore turn as
    // one rigid group.
    double axis[3], rotation[16], centre[3];
    screenToMolecule(record, screenAxis, axis);
    V_RotateVector4d(rotation, angle, axis);
    centerFragmentList(m->moving, centre);
    for (_Structure** s = m->moving; *s; ++s) {
        for (int32_t i = 0; i < (*s)->centreCount; ++i) {
            _Center* c = (*s)->centres[i];
            double p[3] = {c->x - centre[0], c->y - centre[1], c->z - centre[2]}, q[3];
            V_Trans34d(p, rotation, q);
            c->x = q[0] + centre[0], c->y = q[1] + centre[1], c->z = q[2] + centre[2];
        }
        // Links are oriented only after all centres of the structure have their new positions.
        for (int32_t i = 0; i < (*s)->linkCount; ++i) orientLink((*s)->links[i]);
        (*s)->changed = 1;
    }
}

// The turn of the current object: a coupled list about its common centre,
// else the current molecule view about its own centre.
void turnCurrentObject(_MoleculeView* mv, const float* motion) {
    // A plot pick ends here even if no plot is found, so the molecule behind it never turns in its
    // place. The slice branch below works the same way.
    if (mv->pickKind & kPickPlotKinds) {
        if (NPlot* plot = pickedPlot(mv)) {
            double turn[16];
            // PlotDeltaRotate takes doubles, while the motion matrix is held in floats.
            for (int k = 0; k < 16; ++k) turn[k] = motion[k];
            PlotDeltaRotate(plot, turn);
        }
        return;
    }
    if (mv->pickKind & kPickSlice) {
        auto* slice = static_cast<SliceRec*>(mv->pickedObject);
        if (slice && slice->transform) {
            sliceRotate(motion, slice->transform->rotation, mv->molecule);
            SliceTransformMoved(slice, 0);
            OVViewSliceMoved(mv->glx, slice);
        }
        return;
    }
    _MoleculeList* list = mv->list;
    if (list && list->coupled) {
        // Only shown molecules set the common centre, but the second loop moves hidden ones too,
        // so the coupled list keeps its arrangement when they are shown again. With none shown the
        // centre stays at the origin.
        double centre[3] = {0, 0, 0};
        int n = 0;
        for (int32_t i = 0; i < list->count; ++i) {
            _Molecule* m = list->molecules[i];
            if (!m || !m->view || !m->view->record || !m->view->shown) continue;
            for (int k = 0; k < 3; ++k) centre[k] += m->view->record->translation[k];
            ++n;
        }
        if (n) for (double& c : centre) c /= n;
        // Builds one matrix that shifts the centre to the origin, turns, and shifts back. With a
        // single shown molecule at x = 3 the centre is 3: its translation goes to 0, is unchanged
        // by the turn, and returns to 3, so it turns in place.
        float g[16], step[16], product[16];
        Ident(g);
        g[12] = float(-centre[0]), g[13] = float(-centre[1]), g[14] = float(-centre[2]);
        V_MultMat4(g, motion, product);
        Ident(step);
        step[12] = float(centre[0]), step[13] = float(centre[1]), step[14] = float(centre[2]);
        V_MultMat4(product, step, g);
        for (int32_t i = 0; i < list->count; ++i) {
            _Molecule* m = list->molecules[i];
            if (!m || !m->view || !m->view->record) continue;
            GLXViewRec* r = m->view->record;
            float d[16];
            std::memcpy(d, r->rotation, sizeof d);
            // Rotation and translation are joined into one matrix, with the translation in
            // elements 12 to 14, so that one product updates both.
            d[12] = r->translation[0], d[13] = r->translation[1], d[14] = r->translation[2];
            V_MultMat4(d, g, product);
            for (int k = 0; k < 3; ++k) r->translation[k] = product[12 + k];
            // The translation has its own field. Left in the rotation matrix it would be carried
            // into every later product.
            product[12] = product[13] = product[14] = 0;
            std::memcpy(r->rotation, product, sizeof product);
        }
        return;
    }
    if (mv->record) multiplyRotation(mv->record, motion);
}

}  // namespace

// ============================================================== drags

void startMotion(_glx* glx, Point point) {
    // Call this at mouse down. The steps measure from lastMouse, and a motionKind left from an
    // earlier drag would keep the first fragment step from saving its undo geometry.
    if (!glx) return;
    glx->lastMouse = point;
    if (glx->current && glx->current->molecule) {
        glx->current->molecule->motionKind = 0;
        glx->current->molecule->bondRotation.dragUndoSaved = 0;
    }
}

// Turns what the drag steps flagged into one undoable edit. If both flags are set the bond
// rotation gives the edit its name. A drag that only moved the view set neither flag and registers
// nothing, and clearing them makes a second call harmless.
void FinishDragEdit(_Molecule* m) {
    if (!m) return;
    if (m->motionKind & kMotionBondRotation)
        GeometryChange(m, "Undo Bond Rotate");
    else if (m->motionKind & kMotionFragment)
        GeometryChange(m, "Undo Fragment Movement");
    m->motionKind = 0;
    m->bondRotation.dragUndoSaved = 0;
}

void stopMotion(_glx* glx, int again) {
    if (!glx || !glx->current) return;
    // The sphere is brought up to date before finishMotion hands the molecule to setNearAndFar.
    if (_Molecule* m = glx->current->molecule) RecalcBoundingSphere(m);
    glx->redrawLevel = 2;
    finishMotion(glx);
    if (again && !glx->antsOn) {
        // The level is set again so that the second redraw starts from 2, whatever the first one
        // left there.
        glx->redrawLevel = 2;
        if (glx->redrawProc) glx->redrawProc(glx);
    }
}

// The axis lies in the screen plane at right angles to the drag. For dx = 3, dy = 4 the length is
// 5, the axis (0.8, -0.6, 0) and the angle 0.05 radians.
void GLXScreenRotation(int dx, int dy, float out[16]) {
    float length = std::sqrt(float(dx) * dx + float(dy) * dy);
    // A zero drag has no direction and would divide by zero below.
    if (length == 0) {
        Ident(out);
        return;
    }
    const float axis[3] = {dy / length, -dx / length, 0};
    V_RotateVector4(out, kRadiansPerPixel * length, axis);
}

// Replaces a pixel delta with a scene delta in place, so each call needs fresh pixel values. In
// perspective the factor grows with the distance from the eye to depth, which keeps the object
// under the pointer; the orthographic factor ignores depth.
void dragDeltaToScene(float* dx, float* dy, const _glx* glx, float depth) {
    float f;
    if (glx->orthographic) {
        f = initScale / float(glx->aspect < 1 ? glx->height : glx->width);
    } else {
        f = (glx->eyeDistance - glx->transZ - depth) * glx->pixelSize;
        if (f < kMinimumDepthFactor) f = kMinimumDepthFactor;
    }
    *dx *= f / glx->scale;
    *dy *= f / glx->scale;
}

void MainRotate(_glx* glx, Point point) {
    if (!glx) return;
    int dx, dy;
    // A mouse event without movement stops the tumble, so holding the mouse still ends the spin
    // that turnAllViews sets with each real step.
    if (!dragStep(glx, point, &dx, &dy)) {
        glx->tumble = 0;
        return;
    }
    GLXScreenRotation(dx, dy, glx->motionMatrix);
    turnAllViews(glx, true);
    finishMotion(glx);
}

void MainRotateObject(_glx* glx, Point point) {
    if (!glx || !glx->current || !glx->current->molecule) return;
    _MoleculeView* mv = glx->current;
    _Molecule* m = mv->molecule;
    // Must come before dragStep, which would move lastMouse and leave bondDrag a zero dy.
    if (bondDrag(glx, m, point, rotateStep)) return;
    glx->tumble = 0;
    int dx, dy;
    if (!dragStep(glx, point, &dx, &dy)) return;
    if (hasMovingFragments(m) && mv->record) {
        // dragStep returned true, so dx and dy are not both zero and the length can be divided by.
        float length = std::sqrt(float(dx) * dx + float(dy) * dy);
        const double axis[3] = {dy / length, -dx / length, 0};
        turnMovingFragments(m, mv->record, axis, kRadiansPerPixel * length);
    } else {
        GLXScreenRotation(dx, dy, glx->motionMatrix);
        turnCurrentObject(mv, glx->motionMatrix);
    }
    finishMotion(glx);
}

// Spins all views about the screen's z axis by one degree for each vertical pixel: 10 pixels up is
// 10 degrees.
void MainZSpin(_glx* glx, Point point) {
    if (!glx || !glx->current || !glx->current->molecule) return;
    int dx, dy;
    if (!dragStep(glx, point, &dx, &dy)) {
        glx->tumble = 0;
        return;
    }
    // A purely horizontal move has already advanced lastMouse but turns nothing, and it leaves the
    // tumble as it was.
    if (dy == 0) return;
    const float axis[3] = {0, 0, 1};
    V_RotateVector4(glx->motionMatrix, float(dy * M_PI / 180), axis);
    // Here the centre is the mean over all views that have a record, hidden ones included, unlike
    // in MainRotate.
    turnAllViews(glx, false);
    finishMotion(glx);
}

// Like MainZSpin but for the current object only, at 0.01 radian per vertical pixel, so 50 pixels
// give half a radian. Moving fragments are turned in their coordinates, anything else through its
// matrix.
void MainSpinObject(_glx* glx, Point point) {
    if (!glx || !glx->current || !glx->current->molecule) return;
    _MoleculeView* mv = glx->current;
    _Molecule* m = mv->molecule;
    glx->tumble = 0;
    int dx, dy;
    if (!dragStep(glx, point, &dx, &dy) || dy == 0) return;
    const double axis[3] = {0, 0, 1};
    if (hasMovingFragments(m) && mv->record) {
        turnMovingFragments(m, mv->record, axis, kRadiansPerPixel * dy);
    } else {
        const float axisf[3] = {0, 0, 1};
        V_RotateVector4(glx->motionMatrix, kRadiansPerPixel * dy, axisf);
        turnCurrentObject(mv, glx->motionMatrix);
    }
    finishMotion(glx);
}

void MainTranslate(_glx* glx, Point point) {
    if (!glx || !glx->current || !glx->current->molecule) return;
    _MoleculeView* mv = glx->current;
    _Molecule* m = mv->molecule;
    if (bondDrag(glx, m, point, translateStep)) return;
    int idx, idy;
    if (!dragStep(glx, point, &idx, &idy)) {
        glx->tumble = 0;
        return;
    }
    // dragDeltaToScene overwrites its arguments, so the integer pixels are kept for the coupled
    // branch, which converts them once for each molecule. The branches run from the most specific
    // target to the whole view, and only one is taken.
    float dx = float(idx), dy = float(idy);
    GLXViewRec* record = mv->record;
    float depth = record ? record->translation[2] : 0;
    if (mv->pickKind & kPickSlice) {
        auto* slice = static_cast<SliceRec*>(mv->pickedObject);
        if (slice && slice->transform) {
            dragDeltaToScene(&dx, &dy, glx, depth);
            sliceTrans('x', dx, slice->transform->rotation, m);
            sliceTrans('y', dy, slice->transform->rotation, m);
            SliceTransformMoved(slice, 1);
            OVViewSliceMoved(glx, slice);
        }
    } else if (mv->pickKind & kPickPlotKinds) {
        if (NPlot* plot = pickedPlot(mv)) {
            // Plots stand in the eye's frame, unscaled by the view.
            dragDeltaToScene(&dx, &dy, glx, depth);
            PlotDeltaTranslate(plot, dx * glx->scale, dy * glx->scale);
        }
    } else if (hasMovingFragments(m) && record) {
        // The same once-per-drag save as in turnMovingFragments; it has to come before any centre
        // is changed.
        if (!(m->motionKind & kMotionFragment)) {
            saveUndoGeometry(m);
            m->motionKind |= kMotionFragment;
        }
        dragDeltaToScene(&dx, &dy, glx, depth);
        dx /= glx->scale * record->scale;
        dy /= glx->scale * record->scale;
        // With z at 0 the fragments slide parallel to the screen. The vector is turned into the
        // molecule's frame because it is added to stored coordinates.
        const double screen[3] = {dx, dy, 0};
        double move[3];
        screenToMolecule(record, screen, move);
        for (_Structure** s = m->moving; *s; ++s) {
            for (int32_t i = 0; i < (*s)->centreCount; ++i) {
                _Center* c = (*s)->centres[i];
                c->x += move[0], c->y += move[1], c->z += move[2];
            }
            (*s)->changed = 1;
        }
        m->editFlags |= kEditStructure;
        // Moved fragments change the molecule's extent. The view's radius is kept at three times
        // that of main, as in RefitMoleculeView.
        RecalcBoundingSphere(m);
        record->radius = float(3 * m->main->radius);
    } else if (mv->list && mv->list->coupled) {
        // Each molecule is converted at its own depth. In perspective at scale 1, with 10 units
        // from the eye to depth 0, a 20 pixel drag moves a molecule at depth 0 by 200 times
        // pixelSize and one at depth 5 by 100 times, so both cover the same distance on screen.
        for (int32_t i = 0; i < mv->list->count; ++i) {
            _Molecule* other = mv->list->molecules[i];
            if (!other || !other->view || !other->view->record) continue;
            GLXViewRec* r = other->view->record;
            float ex = float(idx), ey = float(idy);
            dragDeltaToScene(&ex, &ey, glx, r->translation[2]);
            r->translation[0] += ex, r->translation[1] += ey;
        }
    } else if (record) {
        dragDeltaToScene(&dx, &dy, glx, depth);
        record->translation[0] += dx, record->translation[1] += dy;
    }
    glx->tumble = 0;
    finishMotion(glx);
}

void MainGlobalTranslate(_glx* glx, Point point) {
    if (!glx || !glx->pools) return;
    int dx, dy;
    if (!dragStep(glx, point, &dx, &dy)) return;
    auto move = [&](_Molecule* m) {
        // Tolerates empty slots and molecules without a view, so the loops below need not test for
        // them.
        if (!m || !m->view || !m->view->record) return;
        GLXViewRec* r = m->view->record;
        float ex = float(dx), ey = float(dy);
        dragDeltaToScene(&ex, &ey, glx, r->translation[2]);
        r->translation[0] += ex, r->translation[1] += ey;
    };
    MolEntityPools* pools = glx->pools;
    for (int32_t i = 0; i < pools->listCount; ++i) {
        _MoleculeList* list = pools->lists[i];
        // A coupled list moves as a whole, while an uncoupled one moves only its current molecule.
        // The index is range-checked because a list may have no valid current entry.
        if (list->coupled) {
            for (int32_t k = 0; k < list->count; ++k) move(list->molecules[k]);
        } else if (list->current >= 0 && list->current < list->count) {
            move(list->molecules[list->current]);
        }
    }
    gMovingGlobally = 1;
    glx->tumble = 0;
    finishMotion(glx);
}

// ============================================================ scaling

void scaleScene(_glx* glx, double k) {
    // NaN and infinity are tested apart from the minimum: NaN fails every comparison and infinity
    // lies above it, so either would pass and spoil the scale for good.
    if (!glx || !std::isfinite(k) || k <= kMinimumScaleFactor) return;
    gMovingGlobally = 1;
    glx->scale = float(glx->scale * k);
}

namespace {

// The molecule grows about itself and keeps its place on the screen.
void scaleAboutMolecule(_glx* glx, double k) {
    // Dividing the shifts by k keeps scale times shift constant. Scale 2 with transX 3 and k = 1.5
    // becomes scale 3 with transX 2, and the product stays 6.
    glx->scale = float(glx->scale * k);
    glx->transX = float(glx->transX / k);
    glx->transY = float(glx->transY / k);
    glx->transZ = float(glx->transZ / k);
}

}  // namespace

void scaleObject(_glx* glx, double k) {
    if (!glx || !glx->current || !std::isfinite(k) || k <= kMinimumScaleFactor) return;
    // A picked slice or plot takes the step itself and returns, so the scale of the view is left
    // alone, even if the pick turns out to have no transform or plot.
    if (glx->current->pickKind & kPickSlice) {
        auto* slice = static_cast<SliceRec*>(glx->current->pickedObject);
        if (slice && slice->transform) {
            sliceTrans('z', float(k), slice->transform->rotation, glx->current->molecule);
            SliceTransformMoved(slice, 1);
        }
        return;
    }
    if (glx->current->pickKind & kPickPlotKinds) {
        if (NPlot* plot = pickedPlot(glx->current)) PlotScale(plot, k);
        return;
    }
    scaleAboutMolecule(glx, k);
}

namespace {

// Reads glx->current without a test, so the caller must have checked it.
bool scalesWholeScene(const _glx* glx) {
    return glx->pools && glx->pools->viewCount >= 2 && !(glx->current->pickKind & (kPickSlice | kPickPlotKinds));
}

}  // namespace

void MainScaleMainMouse(_glx* glx, Point point) {
    if (!glx || !glx->current) return;
    if (point.v != glx->lastMouse.v) {
        // One pixel is a thousandth: 100 up gives 1.1, 100 down gives 0.9. Steps multiply, so 100
        // up and then 100 down ends at 0.99. A single jump of 990 or more downward falls to the
        // minimum factor and is ignored.
        double k = (1000.0 + (glx->lastMouse.v - point.v)) / 1000.0;
        if (scalesWholeScene(glx))
            scaleScene(glx, k);
        else
            scaleObject(glx, k);
    }
    // Set directly and not through dragStep, as only the vertical part counts here. It must follow
    // the use of the old value above.
    glx->lastMouse = point;
    glx->tumble = 0;
    finishMotion(glx);
}

void MainScaleMainWheel(_glx* glx, int delta, Point where) {
    if (!glx || !glx->current) return;
    // One unit of delta is a percent: 10 gives 1.1, -10 gives 0.9. At -99 or below nothing scales,
    // but the tumble still stops and the view is redrawn.
    const double k = (100.0 + delta) / 100.0;
    if (std::isfinite(k) && k > kMinimumScaleFactor) {
        // The wheel acts on what is under the pointer: a plot there grows or
        // shrinks, picked or not; elsewhere a picked plot is left alone and
        // the scene (or the molecule) scales as though nothing were picked.
        if (NPlot* plot = PlotAtViewPoint(glx, where.h, where.v))
            PlotScale(plot, k);
        else if (glx->current->pickKind & kPickSlice)
            scaleObject(glx, k);
        else if (glx->pools && glx->pools->viewCount >= 2)
            scaleScene(glx, k);
        else
            scaleAboutMolecule(glx, k);
    }
    glx->tumble = 0;
    finishMotion(glx);
}

// ============================================================ centres

int isMovingFragment(const _Molecule* molecule, const _Structure* structure) {
    if (!molecule || !molecule->moving) return 0;
    // The last slot is kept for the closing null, so the search stops at the first null or one
    // short of the capacity.
    for (int32_t i = 0; i < molecule->movingCapacity - 1 && molecule->moving[i]; ++i)
        if (molecule->moving[i] == structure) return 1;
    return 0;
}

// Mean of the molecules' centres weighted by how many centres and points each holds. Three centres
// around x = 0 and one at x = 4 give x = 1, not 2. A null or empty list gives the origin.
void findMoleculeListCenter(const _MoleculeList* list, double out[3]) {
    double sum[3] = {0, 0, 0};
    int64_t total = 0;
    for (int32_t i = 0; list && i < list->count; ++i) {
        const _Molecule* m = list->molecules[i];
        if (!m) continue;
        int64_t n = (m->main ? m->main->centreCount : 0) + m->pointCount;
        double c[3];
        findMoleculeCenter(m, c);
        for (int k = 0; k < 3; ++k) sum[k] += n * c[k];
        total += n;
    }
    for (int k = 0; k < 3; ++k) out[k] = total ? sum[k] / double(total) : 0;
}

void centerListMolecule(_MoleculeList* list) {
    if (!list || list->current < 0 || list->current >= list->count) return;
    _Molecule* current = list->molecules[list->current];
    if (!current || !current->main) return;
    // Both points are taken before the loop, which overwrites main->centre of every molecule, the
    // current one included. All of them end with the common centre b, and each CenterUndoMolecule
    // call gets the current molecule's former centre a.
    double a[3], b[3];
    std::memcpy(a, current->main->centre, sizeof a);
    findMoleculeListCenter(list, b);
    for (int32_t i = 0; i < list->count; ++i) {
        _Molecule* m = list->molecules[i];
        if (!m || !m->main) continue;
        std::memcpy(m->main->centre, b, sizeof b);
        CenterUndoMolecule(m, a);
    }
}

// The order matters: the molecule is centred, then bounded, then the view radius is taken from the
// new bound, and last the near and far planes are set.
void RefitMoleculeView(_Molecule* molecule, int keepPlace) {
    if (!molecule || !molecule->main) return;
    if (keepPlace)
        updateCenterMolecule(molecule);
    else
        centerMolecule(molecule);
    boundMolecule(molecule);
    _MoleculeView* view = molecule->view;
    // A molecule built from nothing in the main view stands in its list's
    // own place beside the others shown there; the view stays, so what was
    // built stays where the person put it.
    if (!keepPlace && view && view->glx && view->glx->isMain)
        CenterNewMoleculeInGLX(molecule, view->glx, kSceneKeepView);
    if (view && view->record) view->record->radius = static_cast<float>(3 * molecule->main->radius);
    if (view && view->glx) setNearAndFar(molecule, view->glx);
}

// Puts the view back to its initial rotation and translation. initGLXView works on the whole
// record, so what must survive is restored from a copy: references in every case, scale and radius
// only with keepScale.
void ResetMoleculeViewTransform(_Molecule* molecule, int keepScale) {
    GLXViewRec* record = molecule && molecule->view ? molecule->view->record : nullptr;
    if (!record) return;
    const GLXViewRec before = *record;
    initGLXView(record);
    record->references = before.references;
    if (keepScale) {
        record->scale = before.scale;
        record->radius = before.radius;
    }
}
