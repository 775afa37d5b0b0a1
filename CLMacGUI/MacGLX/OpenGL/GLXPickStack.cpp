// The pick stack of a view and the marks that follow it (see GLXPickStack.h).
#include "CLMacGUI/MacGLX/OpenGL/GLXPickStack.h"
#include "CLMacGUI/MacGLX/OpenGL/ViewHooks.h"

#include <cstdlib>
#include <new>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/model/ReactionArrows.h"
#include "CLMacGUI/model/Residues.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/properties/Plot.h"
#include "CLMacGUI/properties/PlotCurve.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/surfaces/Surfaces.h"

namespace {

// Keeps a view's picked elements in a linked list headed by glx->pickTop, with pickCount beside
// it, and the marked flags of the picked records in step. A toggle searches the list, pushes or
// removes the element, then marks or unmarks its record; clearing pops and unmarks one element
// after another. Pushing and popping leave the flag alone, so callers pair them with markEntity.
// Two switches on the kind turn the untyped entity into its record, one to reach the molecule and
// one to reach the flag. Elements match by kind, entity and part, and next plays no role.
bool sameElement(const element* a, const element* b) {
    return a->kind == b->kind && a->entity == b->entity && a->part == b->part;
}

// The list's current molecule, whose view draws its plots.
_Molecule* listMolecule(const _MoleculeList* list) {
    // With a count of 3 the values 0 to 2 pass; a negative or too large current gives null instead
    // of a read outside the array.
    if (!list || list->current < 0 || list->current >= list->count) return nullptr;
    return list->molecules[list->current];
}

// The molecule of an element's entity, for the kinds whose record belongs
// to one molecule; null for plots (their list's), box corners (a number) and
// misses.
_Molecule* entityMolecule(const element* e) {
    if (!e->entity) return nullptr;
    switch (e->kind) {
    case kElemAtom:
    case kElemLabel: return reinterpret_cast<_Center*>(e->entity)->molecule;
    case kElemBond:
    case kElemHBond: {
        auto* l = reinterpret_cast<_Link*>(e->entity);
        // A bond's molecule is found through its end atom a, so a bond without that atom yields
        // null.
        return l->a ? l->a->molecule : nullptr;
    }
    case kElemDistance:
    case kElemAngle:
    case kElemDihedral: {
        auto* k = reinterpret_cast<_Constraint*>(e->entity);
        return k->centres[0] ? k->centres[0]->molecule : nullptr;
    }
    case kElemPlane: {
        auto* p = reinterpret_cast<_Plane*>(e->entity);
        // The first anchor atom stands for the whole plane; with no anchors there is no molecule
        // to report.
        return p->anchorCount > 0 ? p->anchors[0]->molecule : nullptr;
    }
    case kElemPoint: {
        auto* p = reinterpret_cast<_Point*>(e->entity);
        return p->anchorCount > 0 ? p->anchors[0]->molecule : nullptr;
    }
    case kElemResidue: return reinterpret_cast<_resRec*>(e->entity)->molecule;
    case kElemTransition: return reinterpret_cast<_Transition*>(e->entity)->molecule;
    case kElemGroup: return reinterpret_cast<_ObjectGroup*>(e->entity)->molecule;
    default: return nullptr;
    }
}

// The marked flag of an element's entity and the molecule whose view draws
// it; null flag for the kinds without one (box corners are marked by the
// mode logic, which knows their molecule; surfaces and slices have none).
_Molecule* markableMolecule(const element* e, int32_t** marked) {
    *marked = nullptr;
    if (!e->entity) return nullptr;
    switch (e->kind) {
    case kElemAtom: *marked = &reinterpret_cast<_Center*>(e->entity)->marked; break;
    case kElemBond:
    case kElemHBond: *marked = &reinterpret_cast<_Link*>(e->entity)->marked; break;
    case kElemDistance:
    case kElemAngle:
    case kElemDihedral: *marked = &reinterpret_cast<_Constraint*>(e->entity)->marked; break;
    case kElemPlane: *marked = &reinterpret_cast<_Plane*>(e->entity)->marked; break;
    case kElemPoint: *marked = &reinterpret_cast<_Point*>(e->entity)->marked; break;
    case kElemResidue: *marked = &reinterpret_cast<_resRec*>(e->entity)->marked; break;
    case kElemTransition: *marked = &reinterpret_cast<_Transition*>(e->entity)->selected; break;
    case kElemGroup: *marked = &reinterpret_cast<_ObjectGroup*>(e->entity)->marked; break;
    case kElemPlotAxes: {
        auto* plot = reinterpret_cast<NPlot*>(e->entity);
        *marked = &plot->marked;
        // The lookup itself marks the plot for redrawing, so call this function just when the flag
        // is about to change.
        plot->dirty = 1;
        return listMolecule(plot->list);
    }
    case kElemPlotCurve:
    case kElemPlotCurve2: {
        auto* curve = reinterpret_cast<PlotCurve*>(e->entity);
        *marked = &curve->marked;
        auto* plot = static_cast<NPlot*>(curve->plot);
        // The flag has already been handed out here, so a curve without a plot still gets marked
        // though no view is found to redraw.
        if (!plot) return nullptr;
        plot->dirty = 1;
        return listMolecule(plot->list);
    }
    default: return nullptr;
    }
    return entityMolecule(e);
}

// True when the element names the plot's axes or one of its curves
// (curve null), or that curve.
bool elementOfPlot(const element* e, const NPlot* plot, const PlotCurve* curve) {
    if (!e->entity) return false;
    if (e->kind == kElemPlotAxes) return !curve && reinterpret_cast<const NPlot*>(e->entity) == plot;
    if (e->kind != kElemPlotCurve && e->kind != kElemPlotCurve2) return false;
    auto* picked = reinterpret_cast<const PlotCurve*>(e->entity);
    // With curve null the curve's own plot pointer is read, so the picked curves must still exist
    // at this point.
    return curve ? picked == curve : picked->plot == static_cast<const void*>(plot);
}

// True when the element names a record of the molecule: one of its
// entities, one of its surfaces or slices, or a corner of its box while it
// is the view's current molecule.
bool elementOfMolecule(const _glx* glx, const element* e, _Molecule* molecule) {
    switch (e->kind) {
    case kElemSurface:
    case kElemSurfacePlus:
    case kElemSurfaceMinus:
        return HostDataIsOwned(molecule, reinterpret_cast<const void*>(e->entity), kIsoHostSurface) != nullptr;
    case kElemSlice:
    case kElemSliceLegend:
        return HostDataIsOwned(molecule, reinterpret_cast<const void*>(e->entity), kIsoHostSlice) != nullptr;
    // A corner's entity is a number that names no owner, so the view's current molecule decides.
    case kElemBoxCorner: return glx->current && glx->current->molecule == molecule;
    // This follows the entity pointer to its molecule, so picks have to be forgotten while the
    // records can still be read.
    default: return entityMolecule(e) == molecule;
    }
}

// Takes off the stack every element that matches, without touching its
// entity (which may be on its way out).
template <typename Match>
void dropElements(_glx* glx, Match match) {
    // link addresses the pointer that leads to the element, either pickTop or a next field, so
    // removing the top needs no special case. After a removal link stays put, because it already
    // leads to the following element.
    for (element** link = &glx->pickTop; *link;) {
        if (!match(*link)) {
            link = &(*link)->next;
            continue;
        }
        element* gone = *link;
        *link = gone->next;
        --glx->pickCount;
        delete gone;
    }
}

}  // namespace

int pushPickStack(_glx* glx, const element* e) {
    if (!glx || !e) return 1;
    // The copy also takes the caller's next, which is replaced below. A failed allocation returns
    // 1 before the stack is touched.
    auto* top = new (std::nothrow) element(*e);
    if (!top) return 1;
    top->next = glx->pickTop;
    glx->pickTop = top;
    ++glx->pickCount;
    return 0;
}

int popPickStack(_glx* glx, element* out) {
    if (!glx || !glx->pickTop) return 1;
    element* top = glx->pickTop;
    glx->pickTop = top->next;
    --glx->pickCount;
    // The copy's next still points at the element that is now on top, which the stack goes on
    // owning.
    if (out) *out = *top;
    delete top;
    return 0;
}

// Relinks the top two elements, so A, B, C becomes B, A, C; count and marks stay as they are.
// first must take over second->next before second is pointed at first, or the rest of the list
// would be lost.
void swapPickStack(_glx* glx) {
    if (!glx || !glx->pickTop || !glx->pickTop->next) return;
    element* first = glx->pickTop;
    element* second = first->next;
    first->next = second->next;
    second->next = first;
    glx->pickTop = second;
}

int clearPickStack(_glx* glx) {
    if (!glx) return 1;
    element e;
    while (popPickStack(glx, &e) == 0) {
        // markEntity gives null for kinds without a flag and for molecules without a view; the
        // view's picked element is then left alone.
        if (_MoleculeView* view = markEntity(&e, 0)) clearMVPick(view);
    }
    glx->pickCount = 0;
    return 1;
}

int findOnStack(const _glx* glx, const element* e) {
    int position = 1;
    for (const element* p = glx ? glx->pickTop : nullptr; p; p = p->next, ++position)
        if (sameElement(p, e)) return position;
    return 0;
}

// Returns a count, not a position. The kind is compared whole, so a mask of several bits matches
// no single-bit kind.
int findTypeOnStack(const _glx* glx, int32_t kind) {
    int n = 0;
    for (const element* p = glx ? glx->pickTop : nullptr; p; p = p->next)
        if (p->kind == kind) ++n;
    return n;
}

// Removes just the first match from the top and leaves its marked flag to the caller.
void removeStackElement(_glx* glx, const element* e) {
    if (!glx) return;
    for (element** link = &glx->pickTop; *link; link = &(*link)->next) {
        if (!sameElement(*link, e)) continue;
        element* gone = *link;
        *link = gone->next;
        --glx->pickCount;
        delete gone;
        return;
    }
}

int sizePickStack(const _glx* glx) {
    int n = 0;
    for (const element* p = glx ? glx->pickTop : nullptr; p; p = p->next) ++n;
    return n;
}

void doStackAction(_glx* glx, _MoleculeView* view, const element* e) {
    if (!glx || !e) return;
    if (!findOnStack(glx, e)) {
        // Marking waits for the push to succeed, so running out of memory leaves no highlighted
        // record without a stack entry.
        if (pushPickStack(glx, e) == 0) markEntity(e, 1);
        return;
    }
    removeStackElement(glx, e);
    markEntity(e, 0);
    // The element now on top becomes the view's picked element. clearMVPick tests the view itself,
    // while setMVPick tests just for null, hence the check in the second branch.
    if (!glx->pickTop)
        clearMVPick(view);
    else if (validMoleculeView(view))
        setMVPick(view, glx->pickTop);
}

_MoleculeView* markEntity(const element* e, int value) {
    int32_t* marked = nullptr;
    _Molecule* m = e ? markableMolecule(e, &marked) : nullptr;
    // A null return does not prove that nothing was marked: the flag is written before the
    // molecule and its view are looked at.
    if (!marked) return nullptr;
    *marked = value;
    if (!m || !m->view) return nullptr;
    if (m->main) m->main->changed = 1;
    if (m->view->glx) InvalGLXView(m->view->glx);
    return m->view;
}

void setMVPick(_MoleculeView* view, const element* e) {
    if (!view) return;
    view->pickKind = e ? e->kind : 0;
    view->pickedObject = e ? reinterpret_cast<void*>(e->entity) : nullptr;
    view->pickedAtom = e ? reinterpret_cast<void*>(e->part) : nullptr;
    view->nextPick = nullptr;
}

int clearMVPick(_MoleculeView* view) {
    // The test comes before any field is written, so a view that is no longer valid is left
    // untouched and gives 0.
    if (!validMoleculeView(view)) return 0;
    setMVPick(view, nullptr);
    if (view->glx) InvalGLXView(view->glx);
    return 1;
}

int clearMVPickAndProp(_MoleculeView* view) {
    if (!view) return 0;
    int r = clearMVPick(view);
    GLXPropertiesSwap(view->molecule, 0);
    return r;
}

void clearAllMarked(_Molecule* m) {
    if (!m) return;
    if (_Structure* s = m->main) {
        for (int32_t i = 0; i < s->centreCount; ++i) s->centres[i]->marked = 0;
        for (int32_t i = 0; i < s->linkCount; ++i) s->links[i]->marked = 0;
        s->changed = 1;
    }
    for (int32_t i = 0; i < m->hLinkCount; ++i) m->hLinks[i]->marked = 0;
    for (int32_t i = 0; i < m->constraintCount; ++i) m->constraints[i]->marked = 0;
    for (int32_t i = 0; i < m->planeCount; ++i) m->planes[i]->marked = 0;
    for (int32_t i = 0; i < m->pointCount; ++i) m->points[i]->marked = 0;
    // Residue and group tables may hold null entries; the tables above are read without a test, so
    // their entries must be set.
    for (int32_t i = 0; i < m->residueCount; ++i)
        if (m->residues[i]) m->residues[i]->marked = 0;
    for (int32_t i = 0; i < m->groupCount; ++i)
        if (m->groups[i]) m->groups[i]->marked = 0;
    for (_Transition* t = m->transitions; t; t = t->next) t->selected = 0;
    // A corner is reset just when its value is 1; other highlight values survive.
    for (int32_t& corner : m->boxes[0].cornerHighlight)
        if (corner == 1) corner = 0;
}

void ResetGLXPickState(_glx* glx) {
    if (glx) {
        // Clearing the molecule wholesale also reaches marks that have no stack entry; popping the
        // stack afterwards unmarks picks in other molecules too.
        if (glx->current) clearAllMarked(glx->current->molecule);
        clearPickStack(glx);
        KillAnts(glx);
    }
    OVViewClearEvaluatePoint();
    if (glx) InvalGLXView(glx);
}

void forgetMoleculePicks(_glx* glx, _Molecule* molecule) {
    if (!glx || !molecule) return;
    dropElements(glx, [&](const element* e) { return elementOfMolecule(glx, e, molecule); });
}

void forgetPlotPicks(_glx* glx, const NPlot* plot, const PlotCurve* curve) {
    if (!glx || !plot) return;
    dropElements(glx, [&](const element* e) { return elementOfPlot(e, plot, curve); });
}
