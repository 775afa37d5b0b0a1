// Surfaces and slices in the view; see SurfacePicks.h.
#include "CLMacGUI/MacGLX/OpenGL/SurfacePicks.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "CLMacGUI/MacGLX/OpenGL/GLXPickStack.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/MacGLX/OpenGL/ViewHooks.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/surfaces/SurfaceChanges.h"
#include "CLMacGUI/surfaces/Surfaces.h"

namespace {

// Finds the property value where the pointer's ray meets a picked slice or mesh, and shows, hides
// and recolours surfaces. The two pointer evaluators take the picked object from the molecule's
// view and the triangle from the top of the glx pick stack, so both records must agree for a mesh
// to be evaluated. Hiding a surface and switching its property map go through forChangeRange,
// which carries the change to the matching entities of the list's other molecules, and each
// changed molecule's document becomes dirty.
_glx* viewOf(const _Molecule* m) { return m && m->view ? m->view->glx : nullptr; }

void markChanged(_Molecule* m) {
    if (m->doc) m->doc->dirty = 1;
}

// The view takes in the shown surfaces again and redraws.
void refitView(_Molecule* m) {
    // The bounding sphere is brought up to date before the planes are set, and also for a molecule
    // that has no GL view.
    encompassingSphere(m);
    if (_glx* glx = viewOf(m)) {
        setNearAndFar(m, glx);
        InvalGLXView(glx);
    }
}

// Calls change on the matching entity of every molecule of the surface
// change range of m's list (m alone without a list).
template <typename Change>
void forChangeRange(_Molecule* m, _IsoEntity* e, Change change) {
    _MoleculeList* list = m->view ? m->view->list : nullptr;
    if (!list) {
        change(m, e);
        return;
    }
    // The range is half open: from 2 and to 5 visit molecules 2, 3 and 4. For m itself e is used
    // directly instead of a search for a similar entity; empty slots and molecules without a match
    // are passed over.
    int from = 0, to = 0;
    GetSurfChangeRange(list, &from, &to);
    for (int i = from; i < to; ++i) {
        _Molecule* other = list->molecules[i];
        _IsoEntity* match = other == m ? e : (other ? GetSimilarIsoEntity(e, other) : nullptr);
        if (match) change(other, match);
    }
}

// Must hold before hosts[0]->data is read; the tests run from left to right, so a null entity or
// an empty host list ends them early.
bool hasHostData(const _IsoEntity* e) {
    return e && e->hostCount > 0 && e->hosts[0] && e->hosts[0]->data;
}

}  // namespace


int processPickedSlice(_glx* glx, _Molecule* molecule, Point point, float* value, float picked[2][3],
                       _Molecule** owner) {
    if (!glx || !molecule || !molecule->surfaces || !molecule->view) return 0;
    const _MoleculeView* view = molecule->view;
    if (view->pickKind != kElemSlice || !view->pickedObject) return 0;
    const auto* slice = static_cast<const SliceRec*>(view->pickedObject);
    // The slice must belong to this molecule, because the molecule's transform is applied with it
    // below.
    if (slice->molecule != molecule) return 0;
    if (owner) *owner = molecule;
    const element* top = glx->pickTop;
    const int32_t name = top && top->kind == kElemSlice ? static_cast<int32_t>(top->part) : -1;
    // The slice's transform has to be in place while OVmap turns the pointer into the ray r0 to
    // r1, so that the ray can be tested against the slice.
    glx->oglProcs.pushMatrix(glx);
    GLXTransformSlice(glx, slice, molecule);
    float r0[3], r1[3];
    // The viewport's rows count from the bottom.
    const int failed = OVmap(glx, point.h, static_cast<float>(glx->height - 1 - point.v),
                             static_cast<float>(glx->width), static_cast<float>(glx->height), r0, r1);
    // Popped before the result is tested, so that a failed mapping also leaves the matrix stack
    // balanced.
    glx->oglProcs.popMatrix(glx);
    if (failed) return 0;
    return sliceValueOnRay(slice, name, r0, r1, value, picked);
}

void SetSurfaceOnEnvironment(_Molecule* m, _IsoEntity* e, sur* s) {
    if (!e) return;
    e->disp = 1;
    if (s && (e->kind == kIsoEntityFixed || e->kind == kIsoEntityAdjustable)) {
        // A pdisp of 0 also takes this branch, so colours are assigned even while the map is off.
        // The range comes from the entity or, failing that, from the mesh, and is corrected before
        // the colours are assigned. A negative pdisp only has its range corrected, and only when
        // the mesh has properties.
        if (e->pdisp >= 0) {
            if (!GetIEPropRange(e, &s->propMin, &s->propMax)) minMaxProperty(s);
            correctPotentials(&s->propMin, &s->propMax, nullptr, nullptr);
            assignSurfaceColors(s);
        } else if (s->properties) {
            correctPotentials(&s->propMin, &s->propMax, nullptr, nullptr);
        }
    }
    if (m) refitView(m);
}

void SetSurfaceOffEnvironment(_Molecule* m, _IsoEntity* e) {
    if (!m || !hasHostData(e)) return;
    forChangeRange(m, e, [](_Molecule* other, _IsoEntity* match) {
        // Skipping entities that are already hidden keeps their data from being released again and
        // their documents from being marked dirty for nothing.
        if (match->disp <= 0 || !hasHostData(match)) return;
        match->disp = 0;
        void* data = match->hosts[0]->data;
        if (match->kind == kIsoEntitySlice && match->hosts[0]->kind == kIsoHostSlice)
            freeSliceData(static_cast<SliceRec*>(data));
        else if (match->hosts[0]->kind == kIsoHostSurface)
            freeSurfaceData(static_cast<sur*>(data), match->kind == kIsoEntityAdjustable);
        SetIEKeywordValue(match, "DISP=", "0");
        // Only a map that is on is switched off; a pdisp of 0 or below stays as it is and its
        // keyword is not written.
        if (match->pdisp > 0) {
            match->pdisp = 0;
            SetIEKeywordValue(match, "PDISP=", "0");
        }
        markChanged(other);
    });
    refitView(m);
    // The pick stack and the view's pick may still point at the data just freed, so both are
    // reset.
    if (_glx* glx = viewOf(m)) ResetGLXPickState(glx);
    clearMVPickAndProp(m->view);
}

void HandlePropMapToggle(_IsoEntity* e) {
    _MoleculeView* view = GetCurrentMoleculeView();
    if (!view || !view->molecule || !hasHostData(e)) return;
    // Only 0 and 1 are swapped; another value, such as -1, stays and is still written over the
    // range.
    if (e->pdisp == 0 || e->pdisp == 1) e->pdisp = 1 - e->pdisp;
    // Each match takes the new state of e rather than flipping its own: when e goes from 0 to 1, a
    // match already at 1 stays at 1.
    const int pdisp = e->pdisp;
    const std::string text = std::to_string(pdisp);
    forChangeRange(view->molecule, e, [&](_Molecule* other, _IsoEntity* match) {
        match->pdisp = pdisp;
        SetIEKeywordValue(match, "PDISP=", text.c_str());
        markChanged(other);
    });
    // The evaluated point goes and the surface becomes the only pick; the
    // palettes then show it.
    OVViewClearEvaluatePoint();
    _glx* glx = view->glx;
    if (glx) {
        clearPickStack(glx);
        // An entity hosted by a slice leaves the pick stack empty, since only a mesh is pushed as
        // the new pick.
        if (e->hosts[0]->kind == kIsoHostSurface) {
            const sur* s = static_cast<const sur*>(e->hosts[0]->data);
            const element picked{s->stripSizes[1] ? kElemSurfacePlus : kElemSurface, reinterpret_cast<uintptr_t>(s),
                                 0, nullptr};
            pushPickStack(glx, &picked);
            setMVPick(view, &picked);
        }
        InvalGLXView(glx);
    }
    OVModelChanged(view->molecule, kModelChangedSurfaces);
}

void (*gSurfaceValueShown)(float value) = nullptr;

int SurfPickEvaluate(_glx* glx, _Molecule* m, int16_t h, int16_t v, float* value, float points[2][3],
                     _IsoEntity** owner) {
    if (!glx || !m || !m->surfaces || !m->view) return 0;
    const _MoleculeView* view = m->view;
    const int32_t kind = view->pickKind;
    if (kind != 0x1000 && kind != 0x2000 && kind != 0x4000) return 0;
    const sur* s = static_cast<const sur*>(view->pickedObject);
    // The picked pointer is looked up among the molecule's surfaces first; the fields of s are
    // read only once an owner is found.
    _IsoEntity* e = s ? HostDataIsOwned(m, s, kIsoHostSurface) : nullptr;
    const element* top = glx->pickTop;
    if (!e || !top || top->kind != kind) return 0;
    const int part = kind == 0x4000 ? 1 : 0;
    const float* mesh = part ? s->negVertices : s->vertices;
    const int64_t first = static_cast<int64_t>(top->part);
    // A triangle is three successive vertices from first. With 9 vertices, first 6 is the last one
    // accepted, as 7 + 2 reaches 9.
    if (!mesh || first < 0 || first + 2 >= s->vertexCounts[part]) return 0;
    glx->oglProcs.pushMatrix(glx);
    GLXApplyViewSteps(glx, m, false);
    // With a height of 480, v 0 becomes row 479 and v 479 becomes row 0.
    float nearPoint[3], farPoint[3];
    // The viewport's rows count from the bottom.
    const int failed = OVmap(glx, h, static_cast<float>(glx->height - 1 - v), static_cast<float>(glx->width),
                             static_cast<float>(glx->height), nearPoint, farPoint);
    glx->oglProcs.popMatrix(glx);
    if (failed) return 0;
    // Properties hold one value per vertex and serve only the mesh at index 0; otherwise corners
    // is null. The vertices are six floats apart, so first 4 reads from offsets 24, 30 and 36.
    const float* corners = e->pdisp > 0 && !part && s->properties ? s->properties + first : nullptr;
    if (!SurfTriangleEvaluate(nearPoint, farPoint, mesh + first * 6, mesh + (first + 1) * 6, mesh + (first + 2) * 6,
                              corners, value, points[0], points[1]))
        return 0;
    *owner = e;
    return 1;
}

void recalcSliceTargetValue(_glx* glx, const SliceRec* slice, const float* point) {
    if (!gSurfaceValueShown || !glx || !slice || !point || !slice->points || !slice->values) return;
    const element* top = glx->pickTop;
    if (!top || top->kind != 0x8000 || top->part == 0) return;
    // Two triangles share cell c. With 10 columns, k 6 gives cell 3 with corners 13, 3 and 14, and
    // k 7 gives the same cell with corners 3, 4 and 14.
    const int64_t k = static_cast<int64_t>(top->part), n = slice->columns, c = k / 2;
    const int64_t count = int64_t(slice->columns) * slice->rows * std::max(1, slice->layers);
    const int64_t corners[2][3] = {{c + n, c, c + n + 1}, {c, c + 1, c + n + 1}};
    const int64_t* t = corners[k % 2];
    // Stays NaN when a corner falls outside the grid, and the hook is still called, so an old
    // value does not remain shown.
    float value = std::nanf("");
    if (t[0] >= 0 && t[2] < count && t[1] < count)
        value = linearValue(point, slice->points + 3 * t[0], slice->points + 3 * t[1], slice->points + 3 * t[2],
                            slice->values[t[0]], slice->values[t[1]], slice->values[t[2]]);
    gSurfaceValueShown(value);
}
