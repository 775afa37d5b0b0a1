// Copy and cut of the selected fragment (see FragmentCopy.h).
#include "CLMacGUI/shell/FragmentCopy.h"
#include "CLMacGUI/model/CalcSetup.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "CLMacGUI/builder/BuilderAdd.h"
#include "CLMacGUI/formats/ForeignFile.h"
#include "CLMacGUI/formats/MDLsd.h"
#include "CLMacGUI/formats/SmilesWriter.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/model/Residues.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/documents/SafeWrite.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXMotion.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXPickStack.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/StructureText.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/documents/AppFolders.h"
#include "platform/carbon/events/CarbonEvents.h"

OVString* gHaveScrapStructure = nullptr;

namespace {

using CloneMap = std::unordered_map<const _Center*, _Center*>;

// A hydrogen that is only a cap of the selection's edge: terminal, one bond,
// its partner not selected.
bool isDanglingHydrogen(const _Center* c) {
    if (c->atomicNumber != 1 || c->geometry != kGeometryTerminal || c->linkCount != 1) return false;
    const _Link* l = c->links[0];
    const _Center* other = l->a == c ? l->b : l->a;
    return !other->marked;
}

_Center* cloneOf(const CloneMap& clones, const _Center* c) {
    auto it = clones.find(c);
    return it == clones.end() ? nullptr : it->second;
}

// Bonds between clones are copied; a bond to an atom left behind becomes a
// free-valence hydrogen moved along the bond to the C-H (or X-H) length.
void copyBonds(_Molecule* source, _Molecule* target, const CloneMap& clones) {
    std::unordered_set<const _Link*> visited;
    for (int32_t i = 0; i < source->main->centreCount; ++i) {
        _Center* c = source->main->centres[i];
        _Center* clone = cloneOf(clones, c);
        if (!clone) continue;
        for (int32_t k = 0; k < c->linkCount; ++k) {
            _Link* l = c->links[k];
            if (!visited.insert(l).second) continue;
            _Center* other = l->a == c ? l->b : l->a;
            if (_Center* otherClone = cloneOf(clones, other)) {
                insertLink(target, clone, otherClone, l->order);
                continue;
            }
            _Center* h = insertAtom(target, nullptr, 1, kGeometryTerminal, 1, other->x, other->y, other->z);
            if (!h) continue;
            if (_Link* cap = insertLink(target, clone, h, l->order)) adjustUnfilledValence(cap, h, 0);
        }
    }
}

// How many atoms a constraint of this kind joins.
int constraintAtoms(int32_t kind) {
    switch (kind & 0xff) {
        case 2: return 3;
        case 4: return 4;
        default: return 2;
    }
}

// Constraints, points and planes whose atoms all have clones.
void copyObjects(_Molecule* source, _Molecule* target, const CloneMap& clones) {
    for (int32_t i = 0; i < source->constraintCount; ++i) {
        const _Constraint* k = source->constraints[i];
        _Center* c[4] = {nullptr, nullptr, nullptr, nullptr};
        int n = constraintAtoms(k->kind);
        bool all = true;
        for (int j = 0; j < n && all; ++j) all = (c[j] = cloneOf(clones, k->centres[j])) != nullptr;
        if (!all) continue;
        _Constraint* copy =
            insertConstraint(target, k->group, k->kind, c[0], c[1], c[2], c[3], k->value, k->endValue, k->steps, k->weight);
        if (copy) copy->created = k->created;
    }
    auto anchorClones = [&clones](_Center** anchors, int32_t count, std::vector<_Center*>* out) {
        out->clear();
        for (int32_t j = 0; j < count; ++j) {
            _Center* c = cloneOf(clones, anchors[j]);
            if (!c) return false;
            out->push_back(c);
        }
        return true;
    };
    std::vector<_Center*> anchors;
    for (int32_t i = 0; i < source->pointCount; ++i)
        if (anchorClones(source->points[i]->anchors, source->points[i]->anchorCount, &anchors))
            insertPoint(target, anchors.data(), int(anchors.size()));
    for (int32_t i = 0; i < source->planeCount; ++i)
        if (anchorClones(source->planes[i]->anchors, source->planes[i]->anchorCount, &anchors))
            insertPlane(target, anchors.data(), int(anchors.size()));
}

// A picked ribbon stands for its whole residue: its atoms are copied as if
// each had been picked. Ribbons of other molecules on the stack are left.
void markPickedResidues(_Molecule* molecule) {
    const _MoleculeView* view = molecule->view;
    for (const element* e = view && view->glx ? view->glx->pickTop : nullptr; e; e = e->next) {
        if (e->kind != kElemResidue || !e->entity) continue;
        const auto* residue = reinterpret_cast<const _resRec*>(e->entity);
        if (residue->molecule != molecule) continue;
        for (int32_t i = 0; i < residue->centreCount; ++i) residue->centres[i]->marked = 1;
    }
}

// The peptide or nucleotide record of a copied residue, naming the clones
// of the source record's identifying atoms; -108 when out of memory.
int copyResidueRecord(_Molecule* target, const _resRec* source, _resRec* copy, const CloneMap& clones) {
    if (!source->record) return 0;
    if (source->kind == kResiduePeptide) {
        const auto* from = static_cast<const _pepRec*>(source->record);
        _pepRec* p = insertPeptide(target, from->aminoAcid, copy);
        if (!p) return -108;
        p->n = cloneOf(clones, from->n), p->ca = cloneOf(clones, from->ca);
        p->o = cloneOf(clones, from->o), p->c = cloneOf(clones, from->c);
    } else if (source->kind == kResidueNucleotide) {
        const auto* from = static_cast<const _NucleotideRec*>(source->record);
        _NucleotideRec* n = insertNucleotide(target, source->name, copy);
        if (!n) return -108;
        n->base = from->base;
        n->phosphorus = cloneOf(clones, from->phosphorus);
        n->o1p = cloneOf(clones, from->o1p), n->o2p = cloneOf(clones, from->o2p);
        n->o3 = cloneOf(clones, from->o3), n->o5 = cloneOf(clones, from->o5);
    }
    return 0;
}

// A residue whose atoms all came along (or that has none) goes into the
// target: same name, kind, sequence fields and chain label, holding the
// clones in member order, with its peptide or nucleotide record. A residue
// that cannot be made whole is taken back; the copy keeps its atoms.
void CopyFragmentResidue(_Molecule* target, const _resRec* source, std::vector<_Center*>& members,
                         const CloneMap& clones) {
    _resRec* copy = insertResidue(target, source->name);
    if (!copy) return;
    copy->sequence = source->sequence;
    copy->secondary = source->secondary;
    copy->ribbonWord = source->ribbonWord;
    copy->display2 = source->display2;
    copy->kind = source->kind;
    int status = 0;
    if (source->chain && !(copy->chain = FindChainByLabel(target, source->chain->label))) status = -108;
    if (status == 0) status = copyResidueRecord(target, source, copy, clones);
    // Members last: a residue taken back leaves no atom pointing at it.
    if (status == 0 && !members.empty())
        status = addResidueCenters(copy, members.data(), int32_t(members.size()));
    if (status != 0) {
        removeResidue(target, copy);
        return;
    }
    if (copy->kind == kResidueDropped && copy->chain) copy->chain->head = copy;
}

// Residues go with their atoms. The clones of a peptide or nucleotide cut
// in part lose their short labels (N, CA, O5*, ...), which would name
// backbone atoms outside any residue.
void copyResidues(_Molecule* source, _Molecule* target, const CloneMap& clones) {
    std::vector<_Center*> members;
    for (int32_t i = 0; i < source->residueCount; ++i) {
        const _resRec* residue = source->residues[i];
        members.clear();
        for (int32_t k = 0; k < residue->centreCount; ++k)
            if (_Center* clone = cloneOf(clones, residue->centres[k])) members.push_back(clone);
        if (int32_t(members.size()) == residue->centreCount) {
            CopyFragmentResidue(target, residue, members, clones);
        } else if (residue->kind == kResiduePeptide || residue->kind == kResidueNucleotide) {
            for (_Center* clone : members) SetCenterShortLabel(clone, nullptr);
        }
    }
}

// The debugging copy goes into this run's own temporary folder, never a
// shared fixed path another user could have planted.
void writeDebugCopy(OVString* text) {
    const char* folder = AppTempAreaPath();
    if (!folder || !*folder || !text) return;
    std::string path = std::string(folder) + "/geom.out";
    SafeWriteBytes(path.c_str(), GetOVStringBuffer(text), size_t(GetOVStringLen(text)));
}

bool stillInMolecule(const _Molecule* molecule, const _Center* c) {
    for (int32_t i = 0; i < molecule->main->centreCount; ++i)
        if (molecule->main->centres[i] == c) return true;
    return false;
}

}  // namespace

int CopySelectedFragment(_Molecule* source, _Molecule* target, _Center*** atoms, uint32_t modifiers) {
    *atoms = nullptr;
    if (!source || !target || !source->main || !target->main) return -50;
    int32_t count = source->main->centreCount;
    _Center** list = static_cast<_Center**>(std::calloc(size_t(count) + 1, sizeof(_Center*)));
    if (!list) return -108;
    *atoms = list;
    markPickedResidues(source);
    CloneMap clones;
    int listed = 0;
    for (int32_t i = 0; i < count; ++i) {
        _Center* c = source->main->centres[i];
        if (!c->marked) continue;
        if (!isDanglingHydrogen(c)) {
            _Center* clone = cloneAtom(target, c);
            if (!clone) return -108;
            clones[c] = clone;
        }
        list[listed++] = c;
    }
    if (clones.empty()) {
        OVringbell();
        return 0;
    }
    copyBonds(source, target, clones);
    copyObjects(source, target, clones);
    copyResidues(source, target, clones);
    fillLabels(target->main);
    verifyFragments(target);
    DisposeOVString(&gHaveScrapStructure);
    int status = SaveStructure(&gHaveScrapStructure, target->main, 0);
    if (status == 0 && (modifiers & optionKey)) writeDebugCopy(gHaveScrapStructure);
    return status;
}

void ReleaseScrapStructure() { DisposeOVString(&gHaveScrapStructure); }

OSStatus PutFragmentOnScrap(_Molecule* fragment) {
    if (!fragment || !fragment->main || fragment->main->centreCount == 0) return noErr;
    OVString* text = nullptr;
    OSStatus status = SaveStructure(&text, fragment->main, 0);
    ScrapRef scrap = nullptr;
    if (status == noErr) status = GetCurrentScrap(&scrap);
    if (status == noErr)
        status = PutScrapFlavor(scrap, kScrapFlavorTypeMolecule, kScrapFlavorMaskNone, Size(GetOVStringLen(text)),
                                GetOVStringBuffer(text));
    DisposeOVString(&text);
    const std::string smiles = status == noErr ? CSmilesWriter().PutToSmiles(fragment) : "";
    if (!smiles.empty())
        status = PutScrapFlavor(scrap, kScrapFlavorTypeText, kScrapFlavorMaskNone, Size(smiles.size()), smiles.data());
    return status;
}

std::string ScrapMoleculeText() {
    ScrapRef scrap = nullptr;
    Size size = 0;
    if (GetCurrentScrap(&scrap) != noErr || GetScrapFlavorSize(scrap, kScrapFlavorTypeMolecule, &size) != noErr ||
        size <= 0)
        return "";
    std::string text(size_t(size), '\0');
    if (GetScrapFlavorData(scrap, kScrapFlavorTypeMolecule, &size, text.data()) != noErr) return "";
    text.resize(size_t(size));
    return text;
}

void AddFragmentDesktopFlavors(_Molecule* fragment, std::vector<OVDesktopFlavor>* flavors) {
    if (!fragment || !fragment->main || fragment->main->centreCount == 0 || !flavors) return;
    auto add = [flavors](const char* mime, const std::string& text) {
        if (!text.empty()) flavors->push_back({mime, std::vector<uint8_t>(text.begin(), text.end())});
    };
    OVString* text = nullptr;
    if (SaveStructure(&text, fragment->main, 0) == noErr)
        add(kMoleculeMimeType, std::string(GetOVStringBuffer(text), size_t(GetOVStringLen(text))));
    DisposeOVString(&text);
    std::string molfile;
    if (MolfileText(fragment, &molfile) == 0) add(kMolfileMimeType, molfile);
    add("text/plain", CSmilesWriter().PutToSmiles(fragment));
}

namespace {

// The type of another program's copy that Paste reads: this program's own,
// a molfile, or text (the most exact encoding first); null for none.
const char* PasteType(const std::vector<std::string>& offered) {
    static const char* const kWanted[] = {kMoleculeMimeType, kMolfileMimeType, "UTF8_STRING",
                                          "text/plain;charset=utf-8", "text/plain", "STRING", "TEXT"};
    for (const char* type : kWanted)
        if (std::find(offered.begin(), offered.end(), type) != offered.end()) return type;
    return nullptr;
}

}  // namespace

bool ClipboardMolecule(PastedMolecule* pasted) {
    std::vector<std::string> offered;
    if (!OVDesktopClipboardForeignTypes(&offered)) {
        pasted->structureText = true;
        pasted->text = ScrapMoleculeText();
        return !pasted->text.empty();
    }
    // Another program copied last: its copy, in the most faithful type.
    const char* type = PasteType(offered);
    std::vector<uint8_t> bytes;
    if (!type || OVDesktopClipboardRead(type, &bytes) != noErr || bytes.empty()) return false;
    pasted->structureText = std::strcmp(type, kMoleculeMimeType) == 0;
    pasted->text.assign(bytes.begin(), bytes.end());
    return true;
}

bool ClipboardHoldsMolecule() {
    std::vector<std::string> offered;
    if (!OVDesktopClipboardForeignTypes(&offered)) return !ScrapMoleculeText().empty();
    return PasteType(offered) != nullptr;
}

int ReadPastedMolecule(_Molecule* molecule, const PastedMolecule& pasted) {
    const int status = pasted.structureText ? ReadMoleculeStructureText(molecule, pasted.text.c_str())
                                            : ReadForeignStructureText(molecule, pasted.text);
    // A copied structure carries its atoms' charges, never a total.
    if (status == 0) SetChargeFromFormalCharges(molecule);
    return status;
}

int CutSelectedFragment(_Molecule* molecule, _Center*** atoms) {
    _Center** list = *atoms;
    if (!molecule || !list || !list[0]) {
        std::free(list);
        *atoms = nullptr;
        return 0;
    }
    saveUndoGeometry(molecule);
    noBondRotate(molecule);
    std::unordered_set<const _Center*> listed;
    for (_Center** p = list; *p; ++p) listed.insert(*p);
    auto isBoundary = [&listed](const _Center* c) {
        for (int32_t k = 0; k < c->linkCount; ++k) {
            const _Link* l = c->links[k];
            if (!listed.count(l->a == c ? l->b : l->a)) return true;
        }
        return false;
    };
    std::vector<_Center*> inner, boundary;
    for (_Center** p = list; *p; ++p) (isBoundary(*p) ? boundary : inner).push_back(*p);
    // Inner atoms first: their bonds all stay inside the cut, so they go
    // without touching what remains.
    for (_Center* c : inner) {
        while (c->linkCount > 0) removeLink(molecule, c->links[c->linkCount - 1]);
        removeAtom(molecule, c);
    }
    verifyFragments(molecule);
    // Deleting one boundary atom may take its caps with it; an atom already
    // gone is not touched again.
    for (_Center* c : boundary)
        if (stillInMolecule(molecule, c)) deleteAtom(molecule, c);
    verifyFragments(molecule);
    GeometryChange(molecule, "Undo Cut");
    centerMolecule(molecule);
    RecalcBoundingSphere(molecule);
    std::free(list);
    *atoms = nullptr;
    return 0;
}
