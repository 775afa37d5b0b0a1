// The amino-acid templates (see PeptideTemplates.h).
#include "CLMacGUI/builder/PeptideTemplates.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "CLMacGUI/model/Molecule.h"

#include "CLMacGUI/model/Residues.h"

// LoadPeptides fills this table with one small template per slot, built as real atoms, links and
// records inside the given molecule. AddPeptide copies templates out of it, and FindPeptides
// searches a molecule for them and turns the matches into peptide residues with chains and
// sequence numbers. The table must therefore be loaded first; without it PeptideTemplate returns
// null and FindPeptides returns 0. The slots own their atom arrays and object lists, while the
// atoms themselves belong to the molecule.
PeptideTemplateSlot* peptideTemplates = nullptr;

namespace {

// A row's place in its slot's list becomes the atom's index in the template, so the order of rows
// matters as much as their contents.
struct AtomRow {
    int32_t slot;
    const char* name;
    double x, y, z;
};

// Atoms from index 6 of slots 3-23, fitted on the ALA backbone.
const AtomRow kSideChains[] = {
#include "CLMacGUI/builder/PeptideTemplates.inc"
};

// The six atoms every template starts with, and GLY's and ALA's own.
const AtomRow kGlycine[] = {
    {1, "N", -0.899931669, 1.064044316, 0.194741278},  {1, "CA", -0.074738333, -0.015181063, 0.592014961},
    {1, "C", 1.134107796, -0.121387948, -0.336852841}, {1, "O", 1.280020671, 0.653676037, -1.268010827},
    {1, "2H", -1.762601399, 1.290755812, 0.714154536}, {1, "HC", 1.821941871, -0.928739817, -0.083136207},
    {1, "H", -0.557500949, 1.575995709, -0.634558251}, {1, "1HA", 0.266675711, 0.148587667, 1.626517554},
    {1, "2HA", -0.652349309, -0.952561463, 0.547072315},
};
// The first six rows also serve slots 3 to 23. Their order is fixed: buildTemplate takes 0 to 3 as
// N, CA, C and O and marks 4 and 5 as free valences, and AddPeptide relies on the same positions.
const AtomRow kAlanine[] = {
    {2, "N", -0.849643835, 1.104279670, 0.321546991},   {2, "CA", -0.130549386, -0.100700592, 0.511148756},
    {2, "C", 1.090422250, -0.131401892, -0.408493387},  {2, "O", 1.320267221, 0.788624771, -1.176460074},
    {2, "2H", -1.697821911, 1.310573340, 0.876283814},  {2, "HC", 1.711036065, -1.023279894, -0.298704245},
    {2, "H", -0.445682674, 1.729664053, -0.394311974},  {2, "HA", 0.287874163, -0.019609059, 1.528351934},
    {2, "CB", -1.059485132, -1.517519707, 0.544168484}, {2, "1HB", -1.833651014, -1.519693726, 1.190227863},
    {2, "3HB", -0.563979267, -2.372854198, 0.743475755}, {2, "2HB", -1.474732682, -1.646023235, -0.365414608},
};

// The name is not unique: ASP, GLU and ARG each appear a second time in slots 21 to 23 with the
// bonds of their charged form.
struct TemplateText {
    const char* name;
    const char* trigonal;  // side-chain atoms of geometry 3
    const char* bonds;     // in the order made: "-" single, "=" double, "~" aromatic
};

// The trailing space keeps the joined literals apart. Without it SER would contain "C-HCCB-OG",
// whose second name matches no atom, and the template would be dropped.
#define BACKBONE "N-CA N-2H N-H CA-C CA-HA CA-CB C=O C-HC "
const TemplateText kTemplates[kPeptideTemplateSlots] = {
    {nullptr, "", ""},
    {"GLY", "", "N-2H C-HC N-CA N-H CA-C CA-1HA CA-2HA C=O"},
    {"ALA", "", "N-2H C-HC N-CA N-H CA-C CA-HA CA-CB C=O CB-1HB CB-3HB CB-2HB"},
    {"VAL", "",
     "N-2H C-HC N-CA N-H CA-C CA-HA CA-CB C=O CB-HB CB-CG1 CB-CG2 CG2-2HG2 CG2-1HG2 CG2-3HG2 CG1-2HG1 CG1-1HG1 "
     "CG1-3HG1"},
    {"LEU", "",
     BACKBONE "CB-2HB CB-1HB CB-CG CG-HG CG-CD1 CG-CD2 CD2-2HD2 CD2-1HD2 CD2-3HD2 CD1-2HD1 CD1-1HD1 CD1-3HD1"},
    {"ILE", "",
     BACKBONE "CB-CG2 CB-1HB CB-CG1 CG1-1HG1 CG1-2HG1 CG1-CD1 CD1-1HD1 CD1-2HD1 CD1-3HD1 CG2-1HG2 CG2-2HG2 CG2-3HG2"},
    {"SER", "", BACKBONE "CB-OG CB-2HB CB-1HB OG-HG"},
    {"THR", "", BACKBONE "CB-OG1 CB-CG2 CB-HB OG1-HG1 CG2-2HG2 CG2-1HG2 CG2-3HG2"},
    {"CYS", "", BACKBONE "CB-SG CB-2HB CB-1HB SG-HG"},
    {"MET", "", BACKBONE "CB-CG CB-1HB CB-2HB CG-1HG CG-2HG CG-SD SD-CE CE-2HE CE-1HE CE-3HE"},
    {"PHE", "CG CZ CD1 CD2 CE2 CE1",
     BACKBONE "CB-CG CB-2HB CB-1HB CG~CD2 CD2~CE2 CZ~CE2 CZ~CE1 CD1~CE1 CG~CD1 CE2-HE2 CE1-HE1 CZ-HZ CD1-HD1 CD2-HD2"},
    {"TYR", "CG CZ CD1 CD2 CE2 CE1",
     BACKBONE
     "CB-CG CB-1HB CB-2HB CG~CD2 CD2~CE2 CZ~CE2 CZ~CE1 CD1~CE1 CG~CD1 CE2-HE2 CE1-HE1 CZ-OH CD1-HD1 CD2-HD2 OH-HH"},
    {"TRP", "CG CD1 CD2 NE1 CE2 CE3 CZ2 CH2 CZ3",
     BACKBONE "CB-CG CB-1HB CB-2HB CG=CD1 CG-CD2 HD1-CD1 CD1-NE1 NE1-CE2 NE1-HE1 CE2~CD2 CE2~CZ2 CD2~CE3 HZ2-CZ2 "
              "CZ2~CH2 HH2-CH2 CH2~CZ3 HE3-CE3 CZ3~CE3 HZ3-CZ3"},
    {"ASP", "CG OD2", BACKBONE "CB-CG CB-2HB CB-1HB CG=OD2 CG-OD1 OD1-HD1"},
    {"ASN", "CG OD1 ND2", BACKBONE "CB-2HB CB-1HB CB-CG CG=OD1 CG-ND2 ND2-2HD2 ND2-1HD2"},
    {"GLU", "CD OE2", BACKBONE "CB-CG CB-2HB CB-1HB CG-1HG CG-2HG CG-CD CD=OE2 CD-OE1 OE1-HE"},
    {"GLN", "CD OE1 NE2", BACKBONE "CB-2HB CB-1HB CB-CG CG-2HG CG-1HG CG-CD CD=OE1 CD-NE2 NE2-2HE2 NE2-1HE2"},
    {"ARG", "CZ NH2",
     BACKBONE "CB-2HB CB-1HB CB-CG CG-2HG CG-1HG CG-CD CD-1HD CD-NE CD-2HD NE-CZ NE-HE CZ=NH2 CZ-NH1 HH2-NH2 NH1-1HH1 "
              "NH1-2HH1"},
    {"HIS", "CG CD2 ND1 CE1 NE2",
     BACKBONE "CB-CG CB-2HB CB-1HB CG=CD2 CG-ND1 HD2-CD2 NE2-HE2 ND1=CE1 NE2-CE1 CE1-HE1 NE2-CD2"},
    {"LYS", "",
     BACKBONE "CB-2HB CB-1HB CB-CG CG-2HG CG-1HG CG-CD CD-1HD CD-CE CD-2HD CE-2HE CE-1HE CE-NZ NZ-1HZ NZ-2HZ"},
    {"PRO", "", "N-CA N-CD N-2H CA-C CA-CB CA-HA C=O C-HC CB-1HB CB-CG CB-2HB CG-CD CG-2HG CG-1HG CD-1HD CD-2HD"},
    {"ASP", "CG OD2 OD1", BACKBONE "CB-CG CB-2HB CB-1HB CG=OD2 CG=OD1"},
    {"GLU", "CD OE2 OE1", BACKBONE "CB-CG CB-2HB CB-1HB CG-1HG CG-2HG CG-CD CD=OE2 CD=OE1"},
    {"ARG", "CZ NH2",
     BACKBONE "CB-2HB CB-1HB CB-CG CG-2HG CG-1HG CG-CD CD-1HD CD-NE CD-2HD NE-CZ NE-HE CZ-NH2 CZ-NH1 1HH2-NH2 "
              "NH1-1HH1 NH1-2HH1 NH2-2HH2"},
};
#undef BACKBONE

// Leading digits are skipped, so "2HG1" gives 1, and one letter decides, so "CA" is carbon. An
// unknown letter gives 0.
int elementOf(const char* name) {
    while (std::isdigit(static_cast<unsigned char>(*name))) ++name;
    switch (*name) {
    case 'H': return 1;
    case 'C': return 6;
    case 'N': return 7;
    case 'O': return 8;
    case 'S': return 16;
    default: return 0;
    }
}

// Compares whole words, so "CD" is not found in a list that holds just "CD1" and "CD2".
bool listed(const char* words, const std::string& name) {
    std::istringstream in(words);
    std::string w;
    while (in >> w)
        if (w == name) return true;
    return false;
}

// The template's atoms in index order: the six shared ones (GLY's place
// them for GLY, ALA's for every other), then its own.
std::vector<AtomRow> rowsOf(int32_t slot) {
    if (slot == 1) return {std::begin(kGlycine), std::end(kGlycine)};
    // ALA takes all twelve rows. Each later slot takes the six shared ones, so its own atoms start
    // at index 6.
    std::vector<AtomRow> rows(kAlanine, kAlanine + (slot == 2 ? 12 : 6));
    for (const AtomRow& row : kSideChains)
        if (row.slot == slot) rows.push_back(row);
    return rows;
}

int indexOf(const std::vector<AtomRow>& rows, const std::string& name) {
    for (size_t i = 0; i < rows.size(); ++i)
        if (name == rows[i].name) return static_cast<int>(i);
    return -1;
}

// Removes what a failed template made.
void undoTemplate(_Molecule* m, PeptideTemplateSlot& slot, _resRec* residue) {
    // The residue goes before its atoms, so it does not hold pointers to deleted ones. Clearing
    // the slot afterwards lets FreePeptideTemplates pass over it, since freeing null does nothing.
    if (residue) removeResidue(m, residue);
    for (int32_t i = slot.atomCount - 1; i >= 0; --i)
        if (slot.atoms[i]) deleteAtom(m, slot.atoms[i]);
    std::free(slot.atoms);
    std::free(slot.objects.entries);
    slot.atoms = nullptr;
    slot.objects = {};
    slot.atomCount = slot.atomCount2 = 0;
}

// Makes atoms, then bonds, then the residue and peptide records, since each step needs the one
// before. A failure undoes the slot and returns false.
bool buildTemplate(_Molecule* m, int32_t index, PeptideTemplateSlot& slot) {
    const TemplateText& text = kTemplates[index];
    const std::vector<AtomRow> rows = rowsOf(index);
    const int32_t n = static_cast<int32_t>(rows.size());
    slot.atoms = static_cast<_Center**>(std::calloc(static_cast<size_t>(n), sizeof(_Center*)));
    if (!slot.atoms) return false;
    // The count is set before the atoms exist so that undoTemplate can walk the whole array;
    // calloc left the entries not yet made null, and it skips those.
    slot.atomCount = slot.atomCount2 = n;
    for (int32_t i = 0; i < n; ++i) {
        const int element = elementOf(rows[i].name);
        int geometry = kGeometryTetrahedral;
        if (element == 1) geometry = kGeometryTerminal;
        else if (i == 0 || i == 2 || i == 3 || listed(text.trigonal, rows[i].name)) geometry = kGeometryTrigonal;
        slot.atoms[i] = insertAtom(m, rows[i].name, element, geometry, i == 4 || i == 5, rows[i].x, rows[i].y, rows[i].z);
        if (!slot.atoms[i]) return undoTemplate(m, slot, nullptr), false;
    }
    std::istringstream bonds(text.bonds);
    std::string bond;
    while (bonds >> bond) {
        // Atom names contain none of the three signs, so the first one found splits the word:
        // "CG~CD2" gives CG, CD2 and order 5, the delocalised bond.
        const size_t at = bond.find_first_of("-=~");
        const int order = bond[at] == '-' ? 1 : bond[at] == '=' ? 2 : 5;
        const int a = indexOf(rows, bond.substr(0, at)), b = indexOf(rows, bond.substr(at + 1));
        if (a < 0 || b < 0 || !insertLink(m, slot.atoms[a], slot.atoms[b], order))
            return undoTemplate(m, slot, nullptr), false;
    }
    _resRec* residue = insertResidue(m, text.name);
    // The code comes from the name and not from the slot, so the charged ASP in slot 21 gets the
    // same code as the neutral one in slot 13.
    _pepRec* peptide = residue ? insertPeptide(m, PepNameToCode(text.name), residue) : nullptr;
    // Both calls report failure with a nonzero value, and either one discards the template.
    if (!peptide || addResidueCenters(residue, slot.atoms, n) ||
        ObjectCollectionAdd({kObjectPeptide, peptide}, &slot.objects))
        return undoTemplate(m, slot, residue), false;
    peptide->reserved = 0;
    // AddPeptide and claim find the backbone through these four pointers, so they must name the
    // same atoms as the first four rows.
    peptide->n = slot.atoms[0], peptide->ca = slot.atoms[1], peptide->c = slot.atoms[2], peptide->o = slot.atoms[3];
    return true;
}

}  // namespace

// Returns 0 even when single templates could not be built. Their slots stay empty and the rest of
// the table is still usable, so users of PeptideTemplate have to test for null.
int LoadPeptides(_Molecule* molecule) {
    if (!molecule) return -50;
    FreePeptideTemplates();
    peptideTemplates = static_cast<PeptideTemplateSlot*>(std::calloc(kPeptideTemplateSlots, sizeof(PeptideTemplateSlot)));
    if (!peptideTemplates) return -108;
    for (int32_t i = 0; i < kPeptideTemplateSlots; ++i) peptideTemplates[i].molecule = molecule;
    for (int32_t i = 1; i < kPeptideTemplateSlots; ++i) buildTemplate(molecule, i, peptideTemplates[i]);
    return 0;
}

_pepRec* PeptideTemplate(int32_t slot) {
    if (!peptideTemplates || slot <= 0 || slot >= kPeptideTemplateSlots) return nullptr;
    return static_cast<_pepRec*>(GetFirstObjectByType(&peptideTemplates[slot].objects, kObjectPeptide));
}

// Frees the arrays and the table but leaves the template atoms in their molecule.
void FreePeptideTemplates() {
    if (!peptideTemplates) return;
    for (int32_t i = 0; i < kPeptideTemplateSlots; ++i) {
        std::free(peptideTemplates[i].atoms);
        std::free(peptideTemplates[i].objects.entries);
    }
    std::free(peptideTemplates);
    peptideTemplates = nullptr;
}

// ============================================================ perception

namespace {

// Gives link->a whenever atom is not that end, so the caller must pass an atom that belongs to the
// link.
_Center* otherEnd(const _Link* link, const _Center* atom) { return link->a == atom ? link->b : link->a; }

// The molecule atom a template free valence stands for: the first empty
// valence bonded to the match of the template atom it sits on that no
// other template atom has taken.
_Center* pairValence(const _Center* valence, const std::vector<_Center*>& tmpl, const std::vector<_Center*>& match,
                     const std::vector<_Center*>& taken) {
    if (valence->linkCount < 1) return nullptr;
    const _Center* host = otherEnd(valence->links[0], valence);
    _Center* a = nullptr;
    // tmpl and match run in parallel, so the host's position in the template gives its counterpart
    // in the molecule.
    for (size_t i = 0; i < tmpl.size(); ++i)
        if (tmpl[i] == host) a = match[i];
    if (!a) return nullptr;
    for (int32_t i = 0; i < a->linkCount; ++i) {
        _Center* x = otherEnd(a->links[i], a);
        bool used = false;
        // match covers atoms found by the search and taken covers valences paired earlier in the
        // same claim. Together they keep two free valences on one host from getting the same atom.
        for (const _Center* t : match) used = used || t == x;
        for (const _Center* t : taken) used = used || t == x;
        if (!used && CenterIsEmptyValence(x)) return x;
    }
    return nullptr;
}

// Takes the matched atoms as a peptide residue; false when the slot must be
// abandoned.
bool claim(_Molecule* m, const _pepRec* templ, const std::vector<_Center*>& tmpl, const std::vector<_Center*>& match,
           bool* dropped) {
    *dropped = false;
    _resRec* reused = nullptr;
    for (_Center* atom : match)
        if (atom && atom->residue) {
            reused = atom->residue;
            break;
        }
    // The match touches a peptide found earlier. Returning true with dropped set tells
    // FindPeptides to go on with the next start without counting this one.
    if (reused && reused->kind == kResiduePeptide) return *dropped = true;
    _resRec* residue = reused ? reused : insertResidue(m, templ->residue->name);
    if (!residue) return false;
    const size_t n = tmpl.size();
    auto** members = static_cast<_Center**>(std::calloc(n, sizeof(_Center*)));
    // The member array and the record are obtained before the member list is touched, so giving up
    // here leaves a reused residue its old atoms.
    _pepRec* peptide = members ? insertPeptide(m, templ->aminoAcid, residue) : nullptr;
    if (!peptide) {
        std::free(members);
        if (!reused) removeResidue(m, residue);
        return false;
    }
    // A reused residue's earlier members lose their back pointers; the
    // matched ones get them again below.
    for (int32_t i = 0; i < residue->centreCount; ++i)
        if (residue->centres[i]->residue == residue) residue->centres[i]->residue = nullptr;
    std::free(residue->centres);
    // The residue now owns the new array, which has room for each template atom.
    residue->centres = members;
    residue->centreCapacity = static_cast<int32_t>(n);
    residue->centreCount = 0;
    std::vector<_Center*> taken(n, nullptr);
    for (size_t i = 0; i < n; ++i) {
        const _Center* t = tmpl[i];
        _Center* atom = match[i];
        // Inside a chain the neighbouring residue sits where the free valence would be. No empty
        // valence is found then, the entry is skipped, and the residue ends up with fewer members
        // than the template.
        if (!atom && (t->flags & kCenterFreeValence)) atom = taken[i] = pairValence(t, tmpl, match, taken);
        if (!atom) continue;
        SetCenterLabel(m, atom, nullptr);
        SetCenterShortLabel(atom, t->shortLabel);
        // The flag is copied both ways: an atom that carried it loses it when its template atom
        // does not have it.
        atom->flags = (atom->flags & ~kCenterFreeValence) | (t->flags & kCenterFreeValence);
        addSingleResidueCenter(residue, atom);
        if (t == templ->n) peptide->n = atom;
        if (t == templ->ca) peptide->ca = atom;
        if (t == templ->o) peptide->o = atom;
        if (t == templ->c) peptide->c = atom;
    }
    return true;
}

// These are row positions in kTemplates: PHE, TYR and TRP are 10 to 12 and the charged forms begin
// at 21. Moving rows means changing these numbers too.
constexpr int32_t kFirstAromaticSlot = 10, kLastAromaticSlot = 12, kFirstChargedSlot = 21;

bool inPeptide(const _Center* c) { return c->residue && c->residue->kind == kResiduePeptide; }

bool nextToNitrogen(const _Center* c) {
    for (int32_t i = 0; i < c->linkCount; ++i)
        if (otherEnd(c->links[i], c)->atomicNumber == 7) return true;
    return false;
}

struct SavedOrder {
    _Link* link;
    int32_t order;
};

// Charged side chains come in several bond forms: C(=O)O- with a formal
// charge, two delocalised bonds, two double bonds; a guanidinium as
// C(=NH2+) or with single bonds. The charged templates hold the carboxylate
// as two double bonds and the guanidinium with single bonds at CZ, so
// before they are tried such groups outside any peptide take those orders.
// The molecule's own orders are kept in `saved` for restoreOrders.
void chargedTemplateForms(_Structure* s, std::vector<SavedOrder>* saved) {
    for (int32_t i = 0; i < s->centreCount; ++i) {
        _Center* c = s->centres[i];
        if (c->atomicNumber != 6 || c->linkCount != 3 || inPeptide(c)) continue;
        int oxygens = 0, nitrogens = 0, hydrogens = 0, carbons = 0;
        bool carbonNextToNitrogen = false, ordersKnown = true;
        for (int32_t k = 0; k < 3; ++k) {
            const _Link* l = c->links[k];
            const _Center* x = otherEnd(l, c);
            if (l->order != 1 && l->order != 2 && l->order != 5) ordersKnown = false;
            // An oxygen that also bears a hydrogen has two links and is not counted, so a
            // protonated acid keeps its bond orders.
            if (x->atomicNumber == 8 && x->linkCount == 1) ++oxygens;
            // The flag describes the last carbon seen, which is enough because it is used only
            // when there is exactly one.
            if (x->atomicNumber == 6) ++carbons, carbonNextToNitrogen = nextToNitrogen(x);
            if (x->atomicNumber == 7 && !inPeptide(x)) {
                ++nitrogens;
                for (int32_t j = 0; j < x->linkCount; ++j) hydrogens += otherEnd(x->links[j], x)->atomicNumber == 1;
            }
        }
        // Zero means leave the group alone. Five hydrogens pick out the charged guanidinium, 1 + 2
        // + 2 over its three nitrogens; the neutral ARG template has four there.
        int order = 0;
        // A backbone carboxyl (its carbon next to CA, which bears N) stays.
        if (ordersKnown && oxygens == 2 && carbons == 1 && !carbonNextToNitrogen) order = 2;
        else if (ordersKnown && nitrogens == 3 && hydrogens == 5) order = 1;
        if (!order) continue;
        for (int32_t k = 0; k < 3; ++k) {
            _Link* l = c->links[k];
            // The bond to the side-chain carbon keeps its order, and bonds that already fit are
            // not saved. A carboxylate stored as 5 and 5 is saved so and becomes 2 and 2.
            if (otherEnd(l, c)->atomicNumber == 6 || l->order == order) continue;
            saved->push_back({l, l->order});
            l->order = order;
        }
    }
}

void restoreOrders(std::vector<SavedOrder>* saved) {
    // Undone from last to first, so a bond that had been saved twice would end with its earliest
    // order.
    for (auto it = saved->rbegin(); it != saved->rend(); ++it) it->link->order = it->order;
    saved->clear();
}

// Extends a path of carbons (bonds alternating 1 and 2) to a closed six-ring.
bool alternatingRing(_Center** ring, _Link** bonds, int depth) {
    _Center* last = ring[depth - 1];
    // depth counts the carbons already on the path. At depth 1 there is no previous bond, and 0
    // lets the ring start with either order.
    const int32_t previous = depth > 1 ? bonds[depth - 2]->order : 0;
    for (int32_t i = 0; i < last->linkCount; ++i) {
        _Link* l = last->links[i];
        _Center* x = otherEnd(l, last);
        if (x->atomicNumber != 6 || inPeptide(x) || (l->order != 1 && l->order != 2) || l->order == previous) continue;
        if (depth == 6) {
            // The sixth bond must lead back to the start and differ from the first one, so the
            // orders also alternate across the closure, as in 1, 2, 1, 2, 1, 2.
            if (x != ring[0] || l->order == bonds[0]->order) continue;
            bonds[5] = l;
            return true;
        }
        bool onPath = false;
        for (int k = 0; k < depth; ++k) onPath = onPath || ring[k] == x;
        if (onPath) continue;
        ring[depth] = x;
        bonds[depth - 1] = l;
        // If this branch fails, the loop tries the next neighbour and overwrites the same places
        // in ring and bonds.
        if (alternatingRing(ring, bonds, depth + 1)) return true;
    }
    return false;
}

// The aromatic templates (PHE, TYR, TRP) hold their benzene rings as
// delocalised bonds; a Kekule ring outside any peptide (six carbons, bonds
// alternating single and double) takes that form while they are tried.
void aromaticTemplateForms(_Structure* s, std::vector<SavedOrder>* saved) {
    for (int32_t i = 0; i < s->centreCount; ++i) {
        _Center* ring[6] = {s->centres[i]};
        _Link* bonds[6] = {};
        // Once a ring is converted its bonds have order 5, which alternatingRing refuses, so
        // starting from its other carbons does not convert it again.
        if (ring[0]->atomicNumber != 6 || inPeptide(ring[0]) || !alternatingRing(ring, bonds, 1)) continue;
        for (_Link* l : bonds) {
            saved->push_back({l, l->order});
            l->order = 5;
        }
    }
}

}  // namespace

// Tries the slots in order, and atoms claimed for one template cannot start a match for a later
// one. Chains and labels are then brought up to date for the whole molecule. Returns the number of
// residues made.
int FindPeptides(_Molecule* m) {
    if (!m || !m->main || !peptideTemplates) return 0;
    int perceived = 0;
    std::vector<SavedOrder> saved;
    for (int32_t slot = 1; slot < kPeptideTemplateSlots; ++slot) {
        // These switches come before the check for an empty template, so a slot that failed to
        // build cannot skip a change of bond orders or its restoring.
        if (slot == kFirstAromaticSlot) aromaticTemplateForms(m->main, &saved);
        if (slot == kLastAromaticSlot + 1) restoreOrders(&saved);
        if (slot == kFirstChargedSlot) chargedTemplateForms(m->main, &saved);
        const _pepRec* templ = PeptideTemplate(slot);
        if (!templ || !templ->residue) continue;
        const _resRec* source = templ->residue;
        std::vector<_Center*> tmpl(source->centres, source->centres + source->centreCount);
        // A match starts at the template's first atom (its N): only atoms of
        // that element outside the peptides found so far can start one, so
        // the search runs over them alone (a match touching a peptide is
        // dropped anyway).
        std::vector<_Center*> starts;
        for (int32_t i = 0; i < m->main->centreCount; ++i) {
            _Center* c = m->main->centres[i];
            if (c->atomicNumber == tmpl[0]->atomicNumber && !inPeptide(c)) starts.push_back(c);
        }
        // A shallow copy whose atom list is replaced by starts. It borrows that vector's storage,
        // so starts must not change while the search runs.
        _Structure candidates = *m->main;
        candidates.centres = starts.data();
        candidates.centreCount = static_cast<int32_t>(starts.size());
        int start = 0, found = 0;
        std::vector<_Center*> match;
        while (start < candidates.centreCount &&
               MatchFragment(&candidates, tmpl.data(), static_cast<int>(tmpl.size()), start, &found, 0, &match)) {
            // found is an index into starts, not into the molecule: a match at 4 resumes the
            // search at 5.
            start = found + 1;
            bool dropped = false;
            // False means the records could not be made. This slot is given up, but the remaining
            // slots are still tried.
            if (!claim(m, templ, tmpl, match, &dropped)) break;
            if (!dropped) ++perceived;
        }
    }
    // The charged forms last until the end of the loop, so the molecule gets its own orders back
    // here, before any return.
    restoreOrders(&saved);
    if (!perceived) return 0;
    for (int32_t r = 0; r < m->residueCount; ++r) {
        _resRec* residue = m->residues[r];
        if (residue->kind != kResiduePeptide || residue->chain) continue;
        _Chain* chain = nullptr;
        int32_t steps = 0;
        // Looks backwards for a residue that already has a chain, so that new residues join it.
        // The step limit ends the walk when the residues form a closed ring.
        for (_resRec* back = GetPrevResidue(residue); back && !chain && steps < m->residueCount;
             back = GetPrevResidue(back), ++steps)
            chain = back->chain;
        // With two chains present this asks for chain 3.
        if (!chain) chain = FindChainByID(m, m->chainCount + 1);
        if (!chain) continue;  // every chain name is taken: the residue stays without one
        chain->head = FindChainHead(residue);
        int32_t sequence = 1;
        steps = 0;
        // Numbering restarts at 1 from the head, so residues that already had a number are
        // renumbered along with the new ones. Giving each the chain here also makes the outer loop
        // skip them later.
        for (_resRec* walk = chain->head; walk && steps <= m->residueCount; walk = GetNextResidue(walk), ++steps) {
            // In a cyclic peptide the walk returns to the head and must stop; the test on steps
            // lets the first visit through.
            if (steps && walk == chain->head) break;
            walk->chain = chain;
            walk->sequence = sequence++;
        }
        // One past the last number given: three residues leave 4 here.
        chain->nextSequence = sequence;
    }
    fillLabels(m->main);
    return perceived;
}
