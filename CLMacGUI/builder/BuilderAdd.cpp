// Adding atoms and fragments from the fragment tables (see BuilderAdd.h).
#include "CLMacGUI/builder/BuilderAdd.h"
#include "CLMacGUI/model/CalcSetup.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "CLMacGUI/model/BondRotation.h"
#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/builder/FragmentTables.h"
#include "CLMacGUI/builder/ModelKit.h"
#include "CLMacGUI/builder/ModelKitLibrary.h"
#include "CLMacGUI/builder/ModelKitState.h"
#include "CLMacGUI/builder/NucleotideTemplates.h"
#include "CLMacGUI/builder/PeptideBuild.h"
#include "CLMacGUI/builder/SetGeometry.h"
#include "CLMacGUI/documents/CurrentMolecule.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXMotion.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/StructureText.h"
#include "CLMacGUI/model/VectorMath.h"
#include "CLMacGUI/properties/Plot.h"
#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/shell/GLXPickModes.h"
#include "CLMacGUI/shell/Modes.h"
#include "CLMacGUI/shell/StatusBar.h"

namespace {

_Center* otherEndOf(const _Link* link, const _Center* c) {
    if (!link) return nullptr;
    return link->a == c ? link->b : link->a;
}

void showLabel(const _Molecule* m, _Center* c) {
    if (m->main->labels) c->flags |= kCenterLabelShown;
    else c->flags &= ~kCenterLabelShown;
}

// How a template joins the molecule.
struct TemplateAdd {
    FragmentInfo* info;
    int dummy;         // D
    int atom;          // T
    bool sybyl;        // adjust one end of each new bond; free valences get model -1
};

// The add of both table-driven operations, from step 4 on: F the picked
// free valence (or null), A its owner (or null), order the picked bond's.
_Center* placeTemplate(_Molecule* m, _Center* f, _Link* picked, _Center* a, const double* point,
                       const TemplateAdd& t, _Link** bondOut) {
    FragmentInfo& info = *t.info;
    FragmentAtom* atoms = info.atoms;
    const FragmentAtom& ta = atoms[t.atom];
    _Structure* s = m->main;
    int32_t c0 = s->centreCount;
    double offset[3] = {0, 0, 0};
    ZAlignRec molRec, groupRec;
    bool aligned = false;
    if (f) {
        double length = 0;
        if (a) findBondLength(a->atomicNumber, a->geometry, ta.element, ta.geometry, picked->order, &length);
        f->atomicNumber = ta.element;
        f->isotope = gAtomIsotopes[ta.element][0];  // a free valence's hydrogen mass goes with it
        f->geometry = ta.geometry;
        f->model = -1;
        f->flags &= ~kCenterFreeValence;
        ClearAtomLabel(m, f);
        showLabel(m, f);
        if (a) {
            if (move2Zaxis(a, f, s, &molRec) == 0) {
                if (moveGroup2Zaxis(t.dummy, t.atom, atoms, info.atomCount, &groupRec) == 0) {
                    aligned = true;
                } else {
                    unmove2Zaxis(s, &molRec);
                }
            }
            if (aligned) {
                f->x = ta.x;
                f->y = ta.y;
                f->z = length;
                offset[2] = length - ta.z;
            } else {
                // Coincident atoms: lay the template out beside F unturned.
                offset[0] = f->x;
                offset[1] = f->y;
                offset[2] = f->z - ta.z;
            }
        } else {
            offset[0] = f->x;
            offset[1] = f->y;
            offset[2] = f->z - ta.z;
        }
    } else if (point) {
        double mean[3] = {0, 0, 0};
        for (int i = 0; i < info.atomCount; ++i) {
            mean[0] += atoms[i].x;
            mean[1] += atoms[i].y;
            mean[2] += atoms[i].z;
        }
        for (int k = 0; k < 3; ++k) offset[k] = point[k] - mean[k] / info.atomCount;
    }
    _Center* result = f;
    bool skipDummy = a != nullptr;
    for (int i = 0; i < info.atomCount; ++i) {
        if (f && i == t.atom) continue;
        if (skipDummy && i == t.dummy) continue;
        const FragmentAtom& p = atoms[i];
        bool valence = p.element == 0 && p.geometry == kGeometryTerminal;
        _Center* c = insertAtom(m, nullptr, valence ? 1 : p.element, p.geometry, valence ? 1 : 0, p.x + offset[0],
                                p.y + offset[1], p.z + offset[2]);
        if (!c) break;
        if (valence && t.sybyl) c->model = -1;
        showLabel(m, c);
        if (!f && i == t.atom) result = c;
    }
    if (aligned) {
        unmoveGroup2Zaxis(atoms, info.atomCount, &groupRec);
        unmove2Zaxis(s, &molRec);
    }
    auto mapIndex = [&](int i) -> _Center* {
        if (f && i == t.atom) return f;
        int32_t k = c0 + i - ((f && t.atom < i) ? 1 : 0) - ((skipDummy && t.dummy < i) ? 1 : 0);
        return k >= 0 && k < s->centreCount ? s->centres[k] : nullptr;
    };
    for (int l = 0; l < info.linkCount; ++l) {
        const FragmentLink& tl = info.links[l];
        if (tl.a == tl.b) continue;  // a placeholder's self-bond
        if (skipDummy && (tl.a == t.dummy || tl.b == t.dummy)) continue;
        _Center* e1 = mapIndex(tl.a);
        _Center* e2 = mapIndex(tl.b);
        if (!e1 || !e2) continue;
        _Link* link = insertLink(m, e1, e2, tl.order);
        if (!link) continue;
        if (t.sybyl) {
            if (CenterIsEmptyValence(e1)) adjustUnfilledValence(link, e1, 0);
            else if (CenterIsEmptyValence(e2)) adjustUnfilledValence(link, e2, 0);
        } else {
            if (CenterIsEmptyValence(e1)) adjustUnfilledValence(link, e1, 0);
            if (CenterIsEmptyValence(e2)) adjustUnfilledValence(link, e2, 0);
        }
    }
    verifyFragments(m);
    if (f && a) {
        *bondOut = picked;
        staggerCenters(m, s, picked);
        orientLink(picked);
    }
    orientLinks(s);
    RefitMoleculeView(m, c0 > 0 || point);
    return result;
}

}  // namespace

_Center* addHybridAtom(_Molecule* m, _Center* valence, const double* point, int hybridRow, int element, int group,
                       int ring, int ligand, int chelate, _Link** bond) {
    noBondRotate(m);
    *bond = nullptr;
    bool hybrid = hybridRow > 0 && hybridRow < kHybridEntries && element > 0;
    FragmentInfo* info = nullptr;
    if (hybrid) {
        info = &hybridInfo[hybridRow];
        info->atoms[info->attachAtom].element = element;
    } else if (group > 0 && group < kGroupEntries) {
        info = &groupInfo[group];
    } else if (ring > 0 && ring < kRingEntries) {
        info = &ringInfo[ring];
    } else if (ligand > 0 && ligand < kLigandEntries) {
        info = &ligandInfo[ligand];
    } else if (chelate > 0 && chelate < kChelateEntries) {
        info = &chelateInfo[chelate];
    }
    if (!info || info->atomCount == 0 || !info->atoms) {
        OVringbell();
        return nullptr;
    }
    int dummy = info->attachDummy, atom = info->attachAtom;
    if (info == &chelateInfo[chelate] && chelate > 0) {  // counted from 1
        --dummy;
        --atom;
    }
    _Link* picked = valence && valence->linkCount > 0 ? valence->links[0] : nullptr;
    _Center* a = otherEndOf(picked, valence);
    return placeTemplate(m, valence, picked, a, point, TemplateAdd{info, dummy, atom, false}, bond);
}

_Center* addSybylAtom(_Molecule* m, _Center* valence, const double* point, int sybylType, int group, int ring,
                      _Link** bond) {
    noBondRotate(m);
    *bond = nullptr;
    FragmentInfo* info = nullptr;
    bool sybyl = false;
    if (sybylType > 0 && sybylType < kSybylEntries) {
        info = &sybylInfo[sybylType];
        sybyl = true;
    } else if (group > 0 && group < kGroupEntries) {
        info = &groupInfo[group];
    } else if (ring > 0 && ring < kRingEntries) {
        info = &ringInfo[ring];
    }
    if (!info || info->atomCount == 0 || !info->atoms) {
        OVringbell();
        return nullptr;
    }
    _Link* picked = valence && valence->linkCount > 0 ? valence->links[0] : nullptr;
    _Center* a = otherEndOf(picked, valence);
    int order = picked ? picked->order : 1;
    int dummy = info->attachDummy, atom = info->attachAtom;
    if (a) {
        bool found = false;
        if (sybyl) {
            // The attachment goes by the picked bond's order.
            for (int l = 0; l < info->linkCount && !found; ++l) {
                const FragmentLink& tl = info->links[l];
                if (tl.order != order || tl.a == tl.b) continue;
                if (info->atoms[tl.a].element == 0) {
                    dummy = tl.a;
                    atom = tl.b;
                    found = true;
                } else if (info->atoms[tl.b].element == 0) {
                    dummy = tl.b;
                    atom = tl.a;
                    found = true;
                }
            }
        } else {
            found = info->linkCount > 0 && info->links[0].order == order;
        }
        if (!found) {
            OVringbell();
            return nullptr;
        }
    }
    return placeTemplate(m, valence, picked, a, point, TemplateAdd{info, dummy, atom, true}, bond);
}

namespace {

// The join's other side when it has none of its own: a valence grown on
// the atom where a hydrogen of its hybrid would go (an open atom of a
// radical bonds along it).
_Center* growJoiningValence(_Molecule* m, _Center* atom) {
    _Structure* s = m->main;
    const int32_t before = s->centreCount;
    const int type = CenterDeduceType(atom);
    if (type == kGeometryLinear) growsp(m, 1, atom);
    else if (type == kGeometryTrigonal) growsp2(m, 1, atom);
    else growsp3(m, 1, atom);
    return s->centreCount > before ? s->centres[before] : nullptr;
}

// Whether the join can take the picked bond: a hydrogen's bond of the same
// order, or an open atom with room for it.
bool joinTakesBond(const LibraryJoin& join, const _Link* picked) {
    if (!join.atom) return false;
    if (!picked) return true;
    if (join.hydrogen) return join.hydrogen->links[0]->order == picked->order;
    return CenterOpenValences(join.atom) >= picked->order;
}

}  // namespace

_Center* addLibraryFragment(_Molecule* m, _Center* valence, const double* point, _Link** bond, _Molecule* library) {
    *bond = nullptr;
    if (!library || !ModelKitLibraryView() || !IsModelKitVisible(nullptr)) return nullptr;
    noBondRotate(m);
    _Structure* source = library->main;
    const LibraryJoin join = ModelKitLibraryJoin(library);
    _Link* picked = valence && valence->linkCount > 0 ? valence->links[0] : nullptr;
    _Center* a = otherEndOf(picked, valence);
    if (valence && !joinTakesBond(join, picked)) {
        OVringbell();
        return nullptr;
    }
    for (int32_t i = 0; i < source->centreCount; ++i) source->centres[i]->serial = i;
    const int32_t kIndex = join.hydrogen ? join.hydrogen->serial : -1;
    const int32_t bIndex = join.atom ? join.atom->serial : -1;
    _Structure* s = m->main;
    int32_t c0 = s->centreCount;
    OVString* text = nullptr;
    int hessian = 0;
    int status = SaveStructure(&text, source, 0);
    if (status == 0 && text) status = ReadStructure(GetOVStringBuffer(text), s, &hessian);
    DisposeOVString(&text);
    if (status != 0 || s->centreCount < c0 + source->centreCount || s->centreCount == c0) return nullptr;
    _Center* bCopy = bIndex >= 0 ? s->centres[c0 + bIndex] : nullptr;
    _Center* kCopy = kIndex >= 0 ? s->centres[c0 + kIndex] : nullptr;
    if (valence && a && !kCopy) kCopy = growJoiningValence(m, bCopy);
    if (valence && a && !kCopy) return nullptr;
    int32_t n = s->centreCount - c0;
    double shift[16];
    V_EmLoadIdentityd(shift);
    // What lands where: the joined hydrogen on A (on F without A), the
    // joining atom on the place; a fragment without either, only placed,
    // by its centre.
    double from[3] = {0, 0, 0}, to[3] = {0, 0, 0};
    _Center* anchor = valence && kCopy ? kCopy : bCopy;
    if (anchor) GetCenterXYZ(anchor, from);
    else calcCentroid(s->centres + c0, n, from);
    if (valence) GetCenterXYZ(a ? a : valence, to);
    else if (point) std::copy(point, point + 3, to);
    else std::copy(from, from + 3, to);
    for (int k = 0; k < 3; ++k) shift[12 + k] = to[k] - from[k];
    CenterArrayTransform(s->centres + c0, n, shift);
    if (valence && a) {
        orientFragment(valence, a, kCopy, bCopy, n, s);
        // The picked bond now joins A and B', in place of B''s link to K'.
        _Link* old = kCopy->links[0];
        for (int32_t i = 0; i < bCopy->linkCount; ++i)
            if (bCopy->links[i] == old) bCopy->links[i] = picked;
        if (picked->a == valence) picked->a = bCopy;
        else picked->b = bCopy;
        removeLink(m, old);
        removeAtom(m, kCopy);
        valence->linkCount = 0;
        removeAtom(m, valence);
        verifyFragments(m);
        double length = 0;
        findBondLength(a->atomicNumber, a->geometry, bCopy->atomicNumber, bCopy->geometry, picked->order, &length);
        setAtomAtomDistance(m, a, bCopy, length, 0);
        *bond = picked;
        staggerCenters(m, s, picked);
        orientLink(picked);
    } else {
        verifyFragments(m);
    }
    orientLinks(s);
    RefitMoleculeView(m, c0 > 0 || point);
    return bCopy ? bCopy : s->centres[c0];
}

namespace {

// The library fragment as the user knows it: its SMILES text, else its name.
std::string fragmentName(const _Molecule* library) {
    OVString* smiles = library->nameDB.names[0];
    const char* text = smiles ? GetOVStringBuffer(smiles) : nullptr;
    if (text && *text) return text;
    return library->name ? library->name : "The fragment";
}

// Why the library fragment cannot join a picked free valence, as an alert
// says it; false when it can, or when only the bond orders differ (the
// bell says that, as for the tables' fragments).
bool refuseLibraryJoin(const _Molecule* library) {
    if (!library || ModelKitLibraryJoin(library).atom) return false;
    const std::string name = fragmentName(library);
    std::string message, explanation;
    if (FirstJoiningAtom(library)) {
        message = "Choose where \"" + name + "\" joins.";
        explanation = "Click a hydrogen or an atom with an unpaired electron in the Model Kit's view, then click the "
                      "free valence again.";
    } else {
        message = "\"" + name + "\" cannot be joined to an atom.";
        // Alt is the option key here. A window manager may take Alt-clicks
        // for itself (openbox moves the window with them), and then
        // nothing reaches the view; Shift-Alt-click places the same way.
        explanation = "It has no hydrogen to replace and no unpaired electron to bond with. Alt-click in empty "
                      "space to place it beside the molecule (Shift-Alt-click where the window manager takes "
                      "Alt-clicks).";
    }
    NewCenteredAlert(kAlertNoteAlert, message.c_str(), explanation.c_str(), nullptr, nullptr, nullptr, 6, 0);
    return true;
}

// After an add the molecule turns about its new centre, with its atoms kept
// where they are on screen, and the view's depth takes in the new atoms.
void recentre(_Molecule* m) {
    updateCenterMolecule(m);
    boundMolecule(m);
    if (m->view && m->view->glx) setNearAndFar(m, m->view->glx);
}

}  // namespace

int BuilderAdd(_Molecule* m, const PickRecord& pick, const double* place, uint32_t modifiers) {
    BondRotation& r = m->bondRotation;
    int ended = 0;
    if (r.bond) {
        noBondRotate(m);
        ended = 1;
    }
    r.picked = nullptr;
    r.bond = nullptr;
    _Center* target = nullptr;
    _Link* bond = nullptr;
    const double* at = nullptr;
    double pointPlace[3];
    switch (pick.kind) {
    case kPickAtom:
        target = static_cast<_Center*>(pick.object);
        break;
    case kPickBond:
        bond = static_cast<_Link*>(pick.object);
        break;
    case kPickPoint: {
        _Point* p = static_cast<_Point*>(pick.object);
        GetPointXYZ(p, pointPlace);
        at = pointPlace;
        removePoint(m, p);
        break;
    }
    default:
        if (pick.kind == kPickResidue && pick.second) {
            target = static_cast<_Center*>(pick.second);
        } else if ((modifiers & kOptionKey) || m->main->centreCount == 0) {
            // The click's place: with the option key, or the first
            // fragment of an empty molecule, which lands under the pointer.
            at = place;
        } else if (m->main->centreCount > 0) {
            doStackAction(m, pick);
            return 1;
        }
        break;
    }
    if (target) {
        r.picked = target;
        if (!CenterIsEmptyValence(target)) {
            // Selected, not built on: with the shift key the bonded path to
            // the atom from the atom picked before.
            if (modifiers & kShiftKey) {
                const element atom{kElemAtom, reinterpret_cast<uintptr_t>(target), 0, nullptr};
                PickGetBackbone(GetMainGLX(), m->view, &atom);
            } else {
                doStackAction(m, PickRecord{kPickAtom, target, nullptr});
            }
            return 1;
        }
    }
    saveUndoGeometry(m);
    if (bond) {
        r.bond = bond;
        createRotatableList(bond, m->main, &r.centres, &r.links);
        return 1;
    }
    if (pick.kind > kPickPoint && pick.kind != kPickResidue) return ended;
    bool wasEmpty = m->main->centreCount == 0;
    const int formalBefore = MoleculeFormalCharge(m);
    _Link* newBond = nullptr;
    _Center* result = nullptr;
    _Molecule* library = nullptr;
    int joinedElectrons = 0;
    ModelKitReadControls();
    const ModelKitState& kit = gModelKit;
    switch (kit.level) {
    case 2:
    case 1:
        if (kit.libraryVisible && gModelKitLibrary) {
            library = ModelKitLibraryCurrentMolecule();
            if (target && IsModelKitVisible(nullptr) && refuseLibraryJoin(library)) return 1;
            // A radical's atom that bonds itself gives up as many unpaired
            // electrons as the bond's order.
            if (target && !ModelKitLibraryJoin(library).hydrogen && target->linkCount > 0)
                joinedElectrons = target->links[0]->order;
            result = addLibraryFragment(m, target, at, &newBond, library);
        } else if (kit.level == 2) {
            result = addHybridAtom(m, target, at, (kit.group || kit.ring || kit.ligand) ? 0 : kit.hybridRow,
                                   kit.element, kit.group, kit.ring, kit.ligand, 0, &newBond);
        } else {
            result = addSybylAtom(m, target, at, kit.atomType, kit.group, kit.ring, &newBond);
        }
        break;
    case 3:
        if (kit.sequenceChecked) {
            result = addPeptideSequence(m, target, at, kit.sequenceText, nullptr, nullptr, &newBond);
        } else {
            result = AddPeptide(m, target, at, kit.residue, kit.chirality, nullptr, nullptr, &newBond, 0);
        }
        break;
    case 4:
        result = addNucleotide(m, target, at, kit.sequenceChecked, kit.base, kit.helixForm, kit.strandKindValue - 1,
                               kit.helixRise, kit.helixTwist);
        break;
    default:
        return ended;
    }
    if (!result) return ended;
    // A charged fragment brings its charge into the molecule's total, and
    // a radical typed as SMILES ([CH3]) its unpaired electrons: a join that
    // takes the place of one of its hydrogens leaves them all, one through
    // its open atom ([O][O]) pairs those the bond takes. An empty molecule
    // takes the multiplicity of such a fragment.
    m->calc.charge += MoleculeFormalCharge(m) - formalBefore;
    if (ModelKitLibraryIsSmilesSlot(library))
        m->calc.multiplicity = 1 + (wasEmpty ? 0 : UnpairedElectrons(m)) +
                               std::max(0, UnpairedElectrons(library) - joinedElectrons);
    recentre(m);
    if (wasEmpty) InitInfoMessage(GetCurModeIndex());
    m->editFlags |= kEditStructure;
    loadVDWRadius(m->main);
    fillLabels(m->main);
    GeometryChange(m, "Undo Add Fragment");
    if (m->fragmentCount > 1) setMovingFragment(m, result->fragment);
    return 1;
}

namespace {

// The plot of the view's pick when that is a plot's axes or one of its
// curves, among the plots of the view's list; else null.
NPlot* pickedPlot(const _MoleculeView* view) {
    const _MoleculeList* list = view ? view->list : nullptr;
    if (!list || !view->pickedObject) return nullptr;
    const int32_t kind = view->pickKind;
    if (kind != kElemPlotAxes && kind != kElemPlotCurve && kind != kElemPlotCurve2) return nullptr;
    for (int32_t p = 0; p < list->plotCount; ++p) {
        NPlot* plot = list->plots[p];
        if (kind == kElemPlotAxes && view->pickedObject == plot) return plot;
        for (int32_t c = 0; kind != kElemPlotAxes && c < plot->curveCount; ++c)
            if (view->pickedObject == plot->curves[c]) return plot;
    }
    return nullptr;
}

}  // namespace

int DoBuilderClear(_Molecule* m) {
    // A picked plot goes instead of the structure; the picks that name it
    // go first.
    if (NPlot* plot = pickedPlot(m->view)) {
        _glx* glx = m->view->glx ? m->view->glx : GetMainGLX();
        clearPickStack(glx);
        setMVPick(m->view, nullptr);
        _MoleculeList* list = plot->list;
        PlotDelete(plot);
        if (list && list->document) list->document->dirty = 1;
        if (glx) InvalGLXView(glx);
        return 0;
    }
    if (m->main->centreCount == 0 && m->pointCount == 0 && m->constraintCount == 0 && m->planeCount == 0)
        return 0;
    saveUndoGeometry(m);
    noBondRotate(m);
    clearBuilderPicks();
    clearPickStack(GetMainGLX());
    freeMoleculeData(m);
    int status = initMolecule(m, 0);
    if (status) return status;
    ResetMoleculeViewTransform(m, 0);
    RefitMoleculeView(m, 0);
    m->bondRotation.picked = nullptr;
    m->bondRotation.bond = nullptr;
    m->editFlags |= kEditStructure;
    GeometryChange(m, "Undo Clear");
    SetMoleculeWindowName(m);
    switchMainMode('Addf');
    return 0;
}

