// One-level structure undo, the Edit menu's Undo item, invalidation of
// computed data and the freeze commands (see Undo.h).
#include "CLMacGUI/model/Undo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include <map>
#include <utility>
#include <vector>

#include "CLMacGUI/model/CheckSymmetry.h"
#include "CLMacGUI/model/Chirality.h"
#include "CLMacGUI/model/DocumentRecords.h"
#include "CLMacGUI/model/EntityPools.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/Properties.h"
#include "CLMacGUI/model/Residues.h"
#include "CLMacGUI/model/StructureText.h"
#include "CLMacGUI/model/VectorMath.h"

namespace {

constexpr const char* kCantUndo = "Can't Undo";

UndoMenuState gUndoMenu = {kUndoNothing, 0, "Can't Undo"};

// Each molecule's set-up as saveUndoGeometry found it (the undo slots keep
// no set-up): an edit that changes the set-up alone (the task a reaction
// search sets) is still a change. Main thread only.
std::map<const _Molecule*, CalcSetup> gPendingSetups;

bool slotHasState(const MolUndoSlot& slot) { return slot.text && GetOVStringLen(slot.text) > 0; }

void emptySlot(MolUndoSlot* slot) {
    if (slot->text) ClearOVString(slot->text);
    freeMoleculeCachedDBData(slot->cachedSections);
}

void centroidOf(_Center** anchors, int32_t count, double out[3]) {
    out[0] = out[1] = out[2] = 0;
    if (count <= 0) return;
    for (int32_t i = 0; i < count; ++i) {
        out[0] += anchors[i]->x;
        out[1] += anchors[i]->y;
        out[2] += anchors[i]->z;
    }
    for (int k = 0; k < 3; ++k) out[k] /= count;
}

// Points to the centroid of their anchors, planes fitted and oriented again,
// ligand points to their atoms.
void updatePointsAndPlanes(_Molecule* m) {
    for (int32_t i = 0; i < m->pointCount; ++i) {
        _Point* p = m->points[i];
        if (p->anchorCount > 0) centroidOf(p->anchors, p->anchorCount, p->position);
    }
    for (int32_t i = 0; i < m->planeCount; ++i) {
        _Plane* p = m->planes[i];
        if (p->anchorCount < 2) continue;
        double equation[4];
        if (calcPlane(p->anchors, p->anchorCount, &p->centre[0], &p->centre[1], &p->centre[2], equation)) continue;
        std::memcpy(p->equation, equation, sizeof equation);
        orientPlane(p, equation);
    }
    if (m->main) UpdateLigandCoords(m->main);
}

}  // namespace

const UndoMenuState* GetUndoMenuState() { return &gUndoMenu; }

// ============================================================ list undo

namespace {

// One list's undo state: its title, the text Undo restores and the text
// kept before the change under way. Owned here; freed when the list goes
// (ClearUndo with kUndoList).
struct ListUndoRecord {
    const _MoleculeList* list;
    char title[kUndoTitleSize];
    OVString* undo;
    OVString* pending;
};
std::vector<ListUndoRecord> gListUndo;
ListSheetWriter gSheetWriter = nullptr;
ListSheetReader gSheetReader = nullptr;

ListUndoRecord* listRecord(const _MoleculeList* list, bool make) {
    for (ListUndoRecord& r : gListUndo)
        if (r.list == list) return &r;
    if (!make) return nullptr;
    gListUndo.push_back(ListUndoRecord{list, "", nullptr, nullptr});
    return &gListUndo.back();
}

void forgetListUndo(const _MoleculeList* list) {
    for (size_t i = 0; i < gListUndo.size(); ++i) {
        if (gListUndo[i].list != list) continue;
        DisposeOVString(&gListUndo[i].undo);
        DisposeOVString(&gListUndo[i].pending);
        gListUndo.erase(gListUndo.begin() + long(i));
        return;
    }
}

}  // namespace

void SetListUndoSheetCodec(ListSheetWriter writer, ListSheetReader reader) {
    gSheetWriter = writer;
    gSheetReader = reader;
}

int saveUndoList(_MoleculeList* list) {
    if (!list) return 0;
    ListUndoRecord* r = listRecord(list, true);
    DisposeOVString(&r->pending);
    if (!gSheetWriter) return 0;
    int status = gSheetWriter(list, &r->pending);
    if (status) DisposeOVString(&r->pending);
    return status;
}

void ListChange(_MoleculeList* list, const char* title) {
    ListUndoRecord* r = list ? listRecord(list, true) : nullptr;
    if (!r) return;
    DisposeOVString(&r->undo);
    r->undo = r->pending;
    r->pending = nullptr;
    std::snprintf(r->title, sizeof r->title, "%s", title ? title : "");
    if (r->undo)
        ChangeUndoMenu(r->title, kUndoList, reinterpret_cast<long>(list));
    else
        ChangeUndoMenu(kCantUndo, kUndoNothing, 0);
}

int UndoList(_MoleculeList* list) {
    ListUndoRecord* r = list ? listRecord(list, false) : nullptr;
    if (!r || !r->undo || !gSheetReader) {
        ChangeUndoMenu(kCantUndo, kUndoNothing, 0);
        return 0;
    }
    char title[kUndoTitleSize];
    std::snprintf(title, sizeof title, "%s", r->title);
    saveUndoList(list);
    r = listRecord(list, false);
    gSheetReader(list, GetOVStringBuffer(r->undo));
    char toggled[kUndoTitleSize];
    ToggleUndoTitle(title, toggled);
    ListChange(list, toggled);
    return 0;
}

const char* ListUndoTitle(const _MoleculeList* list) {
    const ListUndoRecord* r = listRecord(list, false);
    return r ? r->title : "";
}

// ============================================================ Edit menu

void ChangeUndoMenu(const char* title, UndoTarget target, long object) {
    std::snprintf(gUndoMenu.title, sizeof gUndoMenu.title, "%s", title ? title : "");
    gUndoMenu.target = target;
    gUndoMenu.object = target == kUndoNothing ? 0 : object;
    OVModelChanged(nullptr, kModelChangedUndo);
}

void ForgetMoleculeUndo(_Molecule* m) {
    if (!m) return;
    gPendingSetups.erase(m);
    for (MolUndoSlot& slot : m->undo) {
        emptySlot(&slot);
        slot.title[0] = 0;
    }
    ClearUndo(kUndoStructure, reinterpret_cast<long>(m));
}

void ClearUndo(UndoTarget target, long object) {
    if (target == kUndoList) forgetListUndo(reinterpret_cast<const _MoleculeList*>(object));
    if (gUndoMenu.target == target && gUndoMenu.object == object) ChangeUndoMenu(kCantUndo, kUndoNothing, 0);
}

void ToggleUndoTitle(const char* title, char* out) {
    static const char* const kPairs[][2] = {
        {"Unfreeze Atom", "Re-freeze Atom"},
        {"Unalign Atom", "Realign Atom"},
        {"Unset wildcarded valence", "Reset wildcarded valence"},
    };
    if (!title) title = "";
    for (const auto& pair : kPairs) {
        for (int k = 0; k < 2; ++k) {
            if (std::strcmp(title, pair[k]) == 0) {
                std::snprintf(out, kUndoTitleSize, "%s", pair[1 - k]);
                return;
            }
        }
    }
    if (strncasecmp(title, "Redo", 4) == 0) {
        std::snprintf(out, kUndoTitleSize, "Undo%s", title + 4);
    } else if (strncasecmp(title, "Undo", 4) == 0) {
        std::snprintf(out, kUndoTitleSize, "Redo%s", title + 4);
    } else {
        std::snprintf(out, kUndoTitleSize, "Redo %s", title);
    }
}

// ======================================================= structure undo

void SaveUndoCachedDBData(OVString** source, OVString** destination) {
    for (int i = 0; i < kMolDocSections; ++i) {
        if (destination[i] != source[i]) DisposeOVString(&destination[i]);
        destination[i] = source[i];
        source[i] = nullptr;
    }
}

int saveUndoGeometry(_Molecule* m) {
    if (!m) return 0;
    MolUndoSlot& pending = m->undo[1];
    emptySlot(&pending);
    pending.editFlags = m->editFlags;
    std::memcpy(&gPendingSetups[m], &m->calc, sizeof m->calc);  // compared byte for byte
    pending.charge = m->calc.charge;
    pending.multiplicity = m->calc.multiplicity;
    int status = m->main ? SaveStructure(&pending.text, m->main, 1) : 0;
    SaveUndoCachedDBData(m->cachedSections, pending.cachedSections);
    if (status) emptySlot(&pending);
    return status;
}

void SwapPendingUndotoUndo(_Molecule* m, const char* title) {
    MolUndoSlot& undo = m->undo[0];
    MolUndoSlot& pending = m->undo[1];
    emptySlot(&undo);
    OVString* emptied = undo.text;
    undo.text = pending.text;
    undo.editFlags = pending.editFlags;
    undo.charge = pending.charge;
    undo.multiplicity = pending.multiplicity;
    pending.text = emptied;
    SaveUndoCachedDBData(pending.cachedSections, undo.cachedSections);
    std::snprintf(undo.title, sizeof undo.title, "%s", title ? title : "");
    if (slotHasState(undo))
        ChangeUndoMenu(undo.title, kUndoStructure, reinterpret_cast<long>(m));
    else
        ChangeUndoMenu(kCantUndo, kUndoNothing, 0);
}

void AdjustMolComputedGeomProperties(_Molecule* m) {
    if (!m || !m->main) return;
    m->main->changed = 1;
    checkSymmetry(m, 1);
    OVModelChanged(m, kModelChangedPointGroup);
    updatePointsAndPlanes(m);
    checkChirality(m);
    RecalcBoundingSphere(m);
    MoleculeSetMaxBounds(m);
    // An emptied molecule's view starts again from the default turn and
    // scale (the record may be shared: its reference count stays), at its
    // list's place in the view; the view then fits the new bounds.
    if (m->main->centreCount == 0 && m->view && m->view->record) {
        GLXViewRec* record = m->view->record;
        const GLXViewRec before = *record;
        initGLXView(record);
        record->references = before.references;
        std::memcpy(record->translation, before.translation, sizeof record->translation);
        OVModelFitView(m);
    }
    // The cells of its list's sheet that read the molecule recompute.
    OVModelChanged(m, kModelChangedGeometry);
}

_Molecule* GeometryChangeSMILES(_Molecule* m, const char* title) {
    if (!m) return m;
    SwapPendingUndotoUndo(m, title);
    AdjustMolComputedGeomProperties(m);
    if (m->main && m->main->hBondDisplay) AddHydrogenBonds(m);
    return m;
}

namespace {

// The edit flags that say the structure text changed; other flags mark
// changes the text does not hold (properties, surfaces).
constexpr uint32_t kStructureTextEdits =
    kEditStructure | kEditConstraints | kEditFrozen | kEditBonds | kEditIsotopes | kEditWildcards | kEditAlignment;

// Whether the edit under way left the molecule as saveUndoGeometry kept
// it: the same structure text and set-up (charge and multiplicity among
// it), and no edit flag beyond the structure's newly set. False when
// nothing was kept to compare.
bool editChangedNothing(_Molecule* m) {
    const MolUndoSlot& pending = m->undo[1];
    if (!slotHasState(pending) || !m->main) return false;
    const auto setup = gPendingSetups.find(m);
    if (setup == gPendingSetups.end() || std::memcmp(&setup->second, &m->calc, sizeof m->calc) != 0) return false;
    if ((m->editFlags & ~kStructureTextEdits) != (pending.editFlags & ~kStructureTextEdits)) return false;
    OVString* now = nullptr;
    const bool same = SaveStructure(&now, m->main, 1) == 0 &&
                      std::strcmp(GetOVStringBuffer(now), GetOVStringBuffer(pending.text)) == 0;
    DisposeOVString(&now);
    return same;
}

// An edit that changed nothing is no edit: its pending state is dropped,
// the molecule takes back its cached sections and edit flags, and the undo
// slot, the Edit menu, the computed data and the modified mark stay.
void dropEmptyEdit(_Molecule* m) {
    MolUndoSlot& pending = m->undo[1];
    m->editFlags = pending.editFlags;
    SaveUndoCachedDBData(pending.cachedSections, m->cachedSections);
    emptySlot(&pending);
    gPendingSetups.erase(m);
}

_Molecule* recordGeometryChange(_Molecule* m, const char* title) {
    gPendingSetups.erase(m);
    SwapPendingUndotoUndo(m, title);
    InvalidateMolData(m);
    OVModelChanged(m, kModelChangedEdit);
    AdjustMolComputedGeomProperties(m);
    if (m->main && m->main->hBondDisplay) AddHydrogenBonds(m);
    OVModelChanged(m, kModelChangedStructure);
    return m;
}

}  // namespace

_Molecule* GeometryChange(_Molecule* m, const char* title) {
    if (!m) return m;
    if (editChangedNothing(m)) {
        dropEmptyEdit(m);
        return m;
    }
    return recordGeometryChange(m, title);
}

int ReloadMolFromString(_Molecule* m, const OVString* text, double centre[3]) {
    if (!m || !m->main) return kStructEndOfText;
    for (int k = 0; k < 3; ++k) centre[k] = m->main->centre[k];
    // The surfaces are carried across the rebuild: freeMoleculeData would
    // dispose them, so their records and entities are held aside and put
    // back whole. Copying them through their section texts instead would
    // bring every record back pending and without its data position: the
    // surfaces of results that stay valid would be lost unless a saved
    // document still held them. Where the edit drops the results, the
    // invalidation that follows marks them pending either way.
    MCsurface* surfaces = m->surfaces;
    _IsoEntity* entities = m->isoEntities;
    m->surfaces = nullptr;
    m->isoEntities = nullptr;
    freeMoleculeData(m);
    int status = initMolecule(m, 0);
    if (surfaces) {
        std::free(m->surfaces);  // the empty record initMolecule made
        m->surfaces = surfaces;
    }
    m->isoEntities = entities;
    if (status) return status;
    // The rebuilt structure stands where the one it replaces stood: the
    // re-centring on its atoms that follows an edit (RecalcBoundingSphere)
    // moves the view by the centre's shift, so each atom keeps its place on
    // the screen. From the new structure's zero centre it would move the
    // view by the whole centre instead.
    std::memcpy(m->main->centre, centre, sizeof m->main->centre);
    const char* buffer = text && text->buffer ? text->buffer : nullptr;
    if (!buffer) return kStructEndOfText;
    int hessian = 0;
    return ReadStructure(buffer, m->main, &hessian);
}

int ReloadComputationalData(_Molecule* m) {
    if (!m || !m->main) return 0;
    // The rebuild kept no results (only the dipole flag outlived it): those
    // still valid for the state brought back are read again, from the cached
    // section texts, the compound stream or the document file (the io
    // layer's).
    m->archive.dipolePresent = 0;
    const int archive = !compDataInvalid(m), properties = !propDataInvalid(m);
    const int status = OVModelReloadResults(m, archive, properties);
    if (archive) OVModelChanged(m, kModelChangedEnergy);
    if (archive || properties) OVModelChanged(m, kModelChangedResults);
    noBondRotate(m);
    // Re-centred on its atoms with the view following, as after any edit:
    // the atoms stay where they are drawn.
    RecalcBoundingSphere(m);
    if (m->view && m->view->record) m->view->record->radius = float(3 * m->main->radius);
    OVModelRetitle(m);
    OVModelFitView(m);
    return status;
}

int UndoStructure(_Molecule* m) {
    if (!m || !slotHasState(m->undo[0])) {
        ChangeUndoMenu(kCantUndo, kUndoNothing, 0);
        return 0;
    }
    // The kept state is taken out of the slot: the slot is refilled by the
    // GeometryChange below, and what is taken is freed at the end.
    MolUndoSlot kept{};
    std::memcpy(kept.title, m->undo[0].title, sizeof kept.title);
    kept.editFlags = m->undo[0].editFlags;
    kept.charge = m->undo[0].charge;
    kept.multiplicity = m->undo[0].multiplicity;
    if (int status = SetOVString(&kept.text, GetOVStringBuffer(m->undo[0].text))) return status;
    SaveUndoCachedDBData(m->undo[0].cachedSections, kept.cachedSections);

    saveUndoGeometry(m);
    double centre[3];
    int status = ReloadMolFromString(m, kept.text, centre);
    if (status) {
        // The undo slot keeps its state.
        SaveUndoCachedDBData(kept.cachedSections, m->undo[0].cachedSections);
        DisposeOVString(&kept.text);
        return status;
    }
    char toggled[kUndoTitleSize];
    ToggleUndoTitle(kept.title, toggled);
    verifyFragments(m);
    // An undo is always recorded: it makes the redo step.
    recordGeometryChange(m, toggled);
    m->editFlags = kept.editFlags;
    m->calc.charge = kept.charge;
    m->calc.multiplicity = kept.multiplicity;
    // The surfaces come across the rebuild as the state undone left them
    // (the invalidation above ran by its flags): for a state whose computed
    // data no longer fit its structure they are dropped to pending here.
    if (compDataInvalid(m)) InvalidateArchiveData(m);
    // The results the restored state held in memory only (a job's, not yet
    // saved) come back with it; the reload reads them.
    for (int section : {kSectionArchive, kSectionPropArchive, kSectionOutput, kSectionRetCode, kSectionVerboseOutput})
        std::swap(m->cachedSections[section], kept.cachedSections[section]);
    status = ReloadComputationalData(m);
    DisposeOVString(&kept.text);
    freeMoleculeCachedDBData(kept.cachedSections);
    return status;
}

// ========================================================= invalidation

void InvalidateMolData(_Molecule* m) {
    if (!m) return;
    OVModelDocumentChanged(m);
    if (compDataInvalid(m)) InvalidateArchiveData(m);
    if (propDataInvalid(m)) {
        InvalidatePropertyData(m);
    } else if (m->editFlags & kEditIsotopes) {
        // Isotope changes move the frequencies and nothing else.
        InvalidateVibData(m);
    }
}

void InvalidateArchiveData(_Molecule* m) {
    if (!m) return;
    OVModelInvalidateSurfaces(m);
    DisposeOVString(&m->cachedSections[kSectionArchive]);
    DisposeOVString(&m->cachedSections[kSectionOutput]);
    DisposeOVString(&m->cachedSections[kSectionVerboseOutput]);
    m->calc.archiveState = -99;
    freeEnergy(m);
    OVModelChanged(m, kModelChangedEnergy | kModelChangedResults);
}

void InvalidatePropertyData(_Molecule* m) {
    if (!m) return;
    propDeleteAll(&m->properties);
    if (_Structure* s = m->main) {
        for (int32_t i = 0; i < s->centreCount; ++i) {
            _Center* c = s->centres[i];
            propDeleteAll(&c->properties);
            c->chargeProps[0] = c->chargeProps[1] = c->chargeProps[2] = nullptr;
        }
    }
    m->archive.dipolePresent = 0;
    DisposeOVString(&m->cachedSections[kSectionPropArchive]);
    DisposeOVString(&m->cachedSections[kSectionOutput]);
    InvalidateVibData(m);
}

void InvalidateVibData(_Molecule* m) {
    if (!m) return;
    m->vibration.animating = 0;
    if (m->vibration.modeCount > 0) freeVibration(m);
    m->vibration.present = 0;
    OVModelChanged(m, kModelChangedResults);
}

// ============================================================== freeze

void SetMolFreezeState(_Molecule* m, uint32_t freezeState) {
    if (!m || !m->main) return;
    const char* title = nullptr;
    bool set = false, heavyOnly = false;
    switch (freezeState) {
    case 'Frz ': title = "Undo Freeze All", set = true; break;
    case 'FrzH': title = "Undo Freeze Heavy Atoms", set = true, heavyOnly = true; break;
    case 'Thaw': title = "Undo Unfreeze All"; break;
    case 'ThwH': title = "Undo Unfreeze Heavy Atoms", heavyOnly = true; break;
    default: return;
    }
    saveUndoGeometry(m);
    _Structure* s = m->main;
    for (int32_t i = 0; i < s->centreCount; ++i) {
        _Center* c = s->centres[i];
        if (heavyOnly && c->atomicNumber <= 1) continue;
        if (set)
            c->flags |= kCenterFrozen;
        else
            c->flags &= ~kCenterFrozen;
    }
    m->editFlags |= kEditFrozen;
    GeometryChange(m, title);
    s->changed = 1;
}
