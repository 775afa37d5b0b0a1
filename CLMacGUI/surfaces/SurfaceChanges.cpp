// Changes of shown surfaces and slices; see SurfaceChanges.h.
#include "CLMacGUI/surfaces/SurfaceChanges.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "CLMacGUI/surfaces/Surfaces.h"

// Stays null until someone wants to be told; redraw tests it before each call.
void (*gSurfaceEntitiesChanged)(_Molecule* molecule) = nullptr;

namespace {

// The molecule's surface-change edit flag.
constexpr uint32_t kEditSurfaceChange = 0x20000000;

// Only the first host is looked at, and its kind decides the cast. Entities that show a slice give
// null, which lets the callers try firstSurface and then firstSlice.
sur* firstSurface(const _IsoEntity* e) {
    if (!e || e->hostCount < 1 || !e->hosts[0] || e->hosts[0]->kind != kIsoHostSurface) return nullptr;
    return static_cast<sur*>(e->hosts[0]->data);
}

SliceRec* firstSlice(const _IsoEntity* e) {
    if (!e || e->hostCount < 1 || !e->hosts[0] || e->hosts[0]->kind != kIsoHostSlice) return nullptr;
    return static_cast<SliceRec*>(e->hosts[0]->data);
}

bool isSurface(const _IsoEntity* e) { return e->kind == kIsoEntityFixed || e->kind == kIsoEntityAdjustable; }

// Sets both the molecule's edit flag and, when it belongs to a document, that document's dirty
// mark.
void changed(_Molecule* m) {
    m->editFlags |= kEditSurfaceChange;
    if (m->doc) m->doc->dirty = 1;
}

// Calls change(molecule, entity) for e and its like on every molecule of
// the surface change range of m's list (m alone without a list).
void forEachLike(_Molecule* m, _IsoEntity* e, const std::function<void(_Molecule*, _IsoEntity*)>& change) {
    if (!m || !e) return;
    _MoleculeList* list = m->view ? m->view->list : nullptr;
    if (!list) return change(m, e);
    int from = 0, to = 0;
    // The range is half open, from up to but not including to, and indexes the list's molecules.
    GetSurfChangeRange(list, &from, &to);
    bool seen = false;
    for (int i = from; i < to; ++i) {
        _Molecule* other = list->molecules[i];
        // For m itself the given entity is used directly, since a search for a similar one might
        // settle on another entity.
        _IsoEntity* like = other == m ? e : (other ? GetSimilarIsoEntity(e, other) : nullptr);
        seen = seen || other == m;
        if (like) change(other, like);
    }
    // The molecule the change was made on is changed even when the range leaves it out.
    if (!seen) change(m, e);
}

const double kOrigin[3] = {0, 0, 0};

// A mesh's sphere about the molecule's centre, and the view taking it in.
void refitSphere(_Molecule* m, _IsoEntity* e) {
    // The mesh's own sphere is brought up to date before the one around the whole molecule.
    // Without a main part, the origin serves as the centre.
    if (sur* s = firstSurface(e)) calcSurfaceSphere(s, m->main ? m->main->centre : kOrigin);
    encompassingSphere(m);
}

// Near and far planes from the view's molecules, then a redraw; the
// windows showing the molecule's entities are told.
void redraw(_Molecule* m) {
    // Listeners are told before the redraw, and a null molecule skips both steps.
    if (m && gSurfaceEntitiesChanged) gSurfaceEntitiesChanged(m);
    if (m) OVModelRedraw(m);
}

void setModeText(_IsoEntity* e, int32_t mode) {
    // Sixteen characters hold any 32-bit integer with its sign and the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", mode);
    SetIEKeywordValue(e, "DMODE=", text);
}

}  // namespace

// Maps the style choices 1 to 4 to display modes. 0 means no such style, and callers take it as
// leaving the mode alone.
int32_t SurfaceStyleMode(int value) {
    static const int32_t modes[4] = {1, 2, 3, kSurfaceTransparent};
    return value >= 1 && value <= 4 ? modes[value - 1] : 0;
}

int32_t SliceStyleMode(int value) {
    static const int32_t modes[3] = {kSliceSolid, kSliceTransparent, kSliceContours};
    return value >= 1 && value <= 3 ? modes[value - 1] : 0;
}

int SurfaceStyleValue(int32_t mode) {
    // Searches the forward table instead of keeping a second one, so the two directions cannot
    // drift apart. An unlisted mode gives 0.
    for (int v = 1; v <= 4; ++v)
        if (SurfaceStyleMode(v) == mode) return v;
    return 0;
}

int SliceStyleValue(int32_t mode) {
    for (int v = 1; v <= 3; ++v)
        if (SliceStyleMode(v) == mode) return v;
    return 0;
}

void SurfSetDisplayMode(_Molecule* m, _IsoEntity* e, int value) {
    // Only 4 is translated; other values are taken as the mode itself.
    const int32_t mode = value == 4 ? kSurfaceTransparent : value;
    forEachLike(m, e, [&](_Molecule* other, _IsoEntity* like) {
        like->dmode = mode;
        refitSphere(other, like);
        setModeText(like, mode);
        changed(other);
    });
    redraw(m);
}

void SliceSetDisplayMode(_Molecule* m, _IsoEntity* e, int value) {
    const int32_t mode = SliceStyleMode(value);
    // An unknown style returns before anything is marked as changed or redrawn.
    if (!mode) return;
    forEachLike(m, e, [&](_Molecule* other, _IsoEntity* like) {
        like->dmode = mode;
        // The mode is held by the entity and by its slice, and both must agree.
        if (SliceRec* slice = firstSlice(like)) slice->dmode = mode;
        setModeText(like, mode);
        changed(other);
    });
    redraw(m);
}

void SurfSetIsovalue(_Molecule* m, _IsoEntity* e, float isovalue) {
    forEachLike(m, e, [&](_Molecule* other, _IsoEntity* like) {
        sur* s = firstSurface(like);
        // Entities without a mesh are passed over and their molecules are not marked as changed.
        if (!s) return;
        s->isovalue = isovalue;
        MakeIsoSurface(other, like, isovalue);
        char text[32];
        // The keyword keeps three decimals, so 0.0204 is written as " 0.020" while the surface
        // itself holds the full value.
        std::snprintf(text, sizeof text, "%6.3f", double(isovalue));
        SetIEKeywordValue(like, "PREFISO=", text);
        // The rebuilt mesh may be larger or smaller, so the molecule's sphere is taken anew.
        encompassingSphere(other);
        changed(other);
    });
    redraw(m);
}

void SurfSetPropRange(_Molecule* m, _IsoEntity* e, float minimum, float maximum) {
    forEachLike(m, e, [&](_Molecule* other, _IsoEntity* like) {
        if (sur* s = firstSurface(like)) {
            s->propMin = minimum;
            s->propMax = maximum;
            SetIEPropVals(like, minimum, maximum);
            // A new range only recolours the stored property values; nothing is sampled again.
            assignSurfaceColors(s);
        } else if (SliceRec* slice = firstSlice(like)) {
            slice->minimum = minimum;
            slice->maximum = maximum;
            SetIEPropVals(like, minimum, maximum);
            assignColorsSlice(slice);
        }
        changed(other);
    });
    redraw(m);
}

void SurfResetPropRange(_Molecule* m, _IsoEntity* e) {
    forEachLike(m, e, [&](_Molecule* other, _IsoEntity* like) {
        if (sur* s = firstSurface(like)) {
            // The range is first recomputed on the surface, and the entity's text is then written
            // from the result.
            minMaxProperty(s);
            SetIEPropVals(like, s->propMin, s->propMax);
            assignSurfaceColors(s);
        } else if (SliceRec* slice = firstSlice(like)) {
            // A slice goes back to the range of its whole volume, not just of the samples on the
            // sheet. Without a volume it keeps the present range.
            if (slice->volume) {
                slice->minimum = slice->volume->minValue;
                slice->maximum = slice->volume->maxValue;
            }
            SetIEPropVals(like, slice->minimum, slice->maximum);
            assignColorsSlice(slice);
        }
        changed(other);
    });
    redraw(m);
}

bool SurfCombinedPropRange(_Molecule* m, _IsoEntity* e, float* minimum, float* maximum) {
    // The limits start inverted, so false is returned when nothing contributed. Ranges of -0.1 to
    // 0.2 and -0.3 to 0.05 combine to -0.3 to 0.2.
    float lo = FLT_MAX, hi = -FLT_MAX;
    forEachLike(m, e, [&](_Molecule*, _IsoEntity* like) {
        if (const sur* s = firstSurface(like)) {
            lo = std::min(lo, s->propMin);
            hi = std::max(hi, s->propMax);
        } else if (const SliceRec* slice = firstSlice(like)) {
            lo = std::min(lo, slice->minimum);
            hi = std::max(hi, slice->maximum);
        }
    });
    *minimum = lo;
    *maximum = hi;
    return lo <= hi;
}

void ChangeSurfStyle(int style, _Molecule* m, _IsoEntity* e) {
    const int32_t mode = SurfaceStyleMode(style);
    forEachLike(m, e, [&](_Molecule* other, _IsoEntity* like) {
        // Entities with a negative disp keep their style and are not marked as changed.
        if (like->disp < 0) return;
        if (mode) {
            like->dmode = mode;
            // The style is kept with the document.
            setModeText(like, mode);
        }
        changed(other);
        refitSphere(other, like);
    });
    redraw(m);
}

// Unlike ChangeSurfStyle, this changes the given entity alone and not its like on the list's other
// molecules.
void ChangeSliceStyle(int style, _Molecule* m, _IsoEntity* e) {
    if (!m || !e) return;
    if (const int32_t mode = SliceStyleMode(style)) {
        e->dmode = mode;
        if (SliceRec* slice = firstSlice(e)) slice->dmode = mode;
        setModeText(e, mode);
    }
    changed(m);
    redraw(m);
}

void SetSwapPhases(_Molecule* m, _IsoEntity* e) {
    sur* s = firstSurface(e);
    // Swapping needs strips in both phases; with one of them empty nothing changes.
    if (!m || !s || s->stripCounts[0] == 0 || s->stripCounts[1] == 0) return;
    swapSurfPhases(s);
    char value[kIsoValueMax + 1];
    // A missing keyword or "0" counts as not swapped, so the first swap writes "1" and the next
    // one "0".
    const bool swapped = GetIEKeywordValue(e->keywords, value, sizeof value, "SWAP=") && std::strcmp(value, "0") != 0;
    SetIEKeywordValue(e, "SWAP=", swapped ? "0" : "1");
    changed(m);
    redraw(m);
}

_IsoEntity* GetPickedIsoEntity(int32_t pickKind, const void* pickedObject) {
    if (!pickedObject) return nullptr;
    // The kind alone tells what the untyped pointer refers to, so it must come from the same pick
    // as the object.
    if (pickKind == 0x1000 || pickKind == 0x2000 || pickKind == 0x4000)
        return static_cast<const sur*>(pickedObject)->owner;
    if (pickKind == 0x8000) return static_cast<const SliceRec*>(pickedObject)->owner;
    return nullptr;
}

bool SurfEntityAreaVolume(const _IsoEntity* e, double* area, double* volume) {
    // Without a surface, false is returned and area and volume are left untouched.
    const sur* s = e && isSurface(e) ? firstSurface(e) : nullptr;
    if (!s) return false;
    calcSurfaceAreaVolume(s, area, volume);
    return true;
}

// ------------------------------------------------------------ evaluation

bool SurfTriangleEvaluate(const float* near, const float* far, const float* a, const float* b, const float* c,
                          const float* cornerValues, float* value, float* point, float* marker) {
    double u[3], v[3], n[3];
    for (int i = 0; i < 3; ++i) {
        u[i] = b[i] - a[i];
        v[i] = c[i] - a[i];
    }
    n[0] = u[1] * v[2] - u[2] * v[1];
    n[1] = u[2] * v[0] - u[0] * v[2];
    n[2] = u[0] * v[1] - u[1] * v[0];
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // A triangle without area has no normal to divide by. Neither this return nor the next one
    // writes the outputs.
    if (length == 0) return false;
    for (double& x : n) x /= length;
    auto dot = [&](const float* p) { return p[0] * n[0] + p[1] * n[1] + p[2] * n[2]; };
    const double along = dot(far) - dot(near);
    // The ray runs parallel to the triangle's plane and has no single meeting point.
    if (std::fabs(along) < 1e-12) return false;
    // With near 2 above the plane and far 6 below it, t = -2 / -8 = 0.25, and the point is a
    // quarter of the way to far. The point is not confined to the triangle.
    const double t = (dot(a) - dot(near)) / along;
    for (int i = 0; i < 3; ++i) point[i] = float(t * far[i] + (1 - t) * near[i]);
    double side = 0;
    for (int i = 0; i < 3; ++i) side += (near[i] - point[i]) * n[i];
    // The marker lies one unit off the plane on the near point's side, whichever way the corners
    // wind.
    for (int i = 0; i < 3; ++i) marker[i] = float(point[i] + (side >= 0 ? n[i] : -n[i]));
    *value = cornerValues ? linearValue(point, a, b, c, cornerValues[0], cornerValues[1], cornerValues[2])
                          : std::nanf("");
    return true;
}
