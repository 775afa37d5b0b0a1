// The nucleotide templates and the strand builder (see NucleotideTemplates.h).
#include "CLMacGUI/builder/NucleotideTemplates.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "CLMacGUI/builder/ModelKitState.h"
#include "CLMacGUI/model/Residues.h"
#include "CLMacGUI/documents/CurrentMolecule.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXMotion.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/shell/Alerts.h"

// Builds a table of nucleotide and phosphate templates inside a library molecule, then copies them
// into a user's molecule as single or double helical strands. LoadNucleotides must run first,
// because both the strand builder and the phosphate joins read this table. Each template is made
// from static atom tables and a text list of bonds matched by atom name. addNucleotide turns a
// base or a typed sequence into codes, places one copy per code along the helix and links
// neighbours through phosphate clones. A second strand is built in the same loop, running the
// opposite way.
NucleotideTemplateEntry* gNucleotideTemplates = nullptr;

namespace {

// One table row serves both helix forms; buildEntry picks the `a` or `b` coordinates. Names must
// match the bond strings exactly, since bonds are resolved by name.
struct TemplateAtom {
    const char* name;
    int atomicNumber;
    int geometry;
    int open;
    double a[3];  // A-form
    double b[3];  // B-form
};

#include "CLMacGUI/builder/NucleotideTemplates.inc"

// The RNA backbone's own atoms: the 2'-hydroxyl.
const TemplateAtom kRnaO2 = {"O2*", 8, 4, 0, {8.9078, 5.1573, -3.1498}, {-2.2505, -6.3301, -2.1742}};
const TemplateAtom kRnaHO2 = {"2HO*", 1, 1, 0, {9.2717, 4.95361, -4.01225}, {-2.1751, -7.1691, -2.6304}};

// Bonds in insertion order: "-" order 1, "=" order 2, ":" order 5 (the
// delocalised phosphate oxygens). "@" stands for the base's glycosidic atom.
const char* const kDnaBackboneBonds =
    "H5T-O5* O5*-C5* C1*-C2* C1*-O4* C1*-H1* C1*-@ C2*-C3* C2*-1H2* C2*-2H2* C3*-C4* C3*-H3* C3*-O3* C4*-C5* "
    "C4*-O4* C4*-H4* C5*-1H5* C5*-2H5* O3*-xx";
// The C5* hydrogens are spelled 1H5 and 2H5 here, without the star of the DNA list, to match the
// names atomsOf gives them for RNA. A name that differs makes the whole entry fail.
const char* const kRnaBackboneBonds =
    "H5T-O5* O5*-C5* C1*-C2* C1*-O4* C1*-H1* C1*-@ C2*-C3* C2*-H2* C2*-O2* C3*-C4* C3*-H3* C3*-O3* C4*-C5* "
    "C4*-O4* C4*-H4* C5*-1H5 C5*-2H5 O2*-2HO* O3*-xx";
const char* const kPhosphateBonds = "P:O1P P:O2P P-xO1 P-xO2";

// `count` must equal the length of `atoms`, and each name in `bonds` and `glycosidic` must occur
// there or in the backbone.
struct Base {
    const char* letter;
    const TemplateAtom* atoms;
    int count;
    const char* glycosidic;  // the base atom bonded to C1*
    const char* bonds;
    const char* bFormMoved;  // moved to just after C6 in the B-form order, or null
};

// The order A, G, T, C, U is the base code less one. It is shared with the "AGTCU" lookup in
// addNucleotide and with complementOf, so the three must change together.
const Base kBases[5] = {
    {"A", kAdenine, 14, "N9",
     "N1-C2 N1=C6 C2=N3 C2-H2 N3-C4 C4=C5 C4-N9 C5-C6 C5-N7 C6-N6 N6-1H6 N6-2H6 N7=C8 C8-N9 C8-H8", nullptr},
    {"G", kGuanine, 15, "N9",
     "N1-C2 N1-C6 N1-H1 C2-N2 C2=N3 N2-1H2 N2-2H2 N3-C4 C4=C5 C4-N9 C5-C6 C5-N7 C6=O6 N7=C8 C8-N9 C8-H8", nullptr},
    {"T", kThymine, 14, "N1",
     "N1-C2 N1-C6 C2=O2 C2-N3 N3-C4 N3-H3 C4=O4 C4-C5 C5-C5M C5=C6 C5M-1H5M C5M-2H5M C5M-3H5M C6-H6", "C5M"},
    {"C", kCytosine, 12, "N1", "N1-C2 N1-C6 C2=O2 C2-N3 N3=C4 C4-N4 C4-C5 N4-1H4 N4-2H4 C5=C6 C5-H5 C6-H6", nullptr},
    {"U", kUracil, 11, "N1", "N1-C2 N1-C6 C2=O2 C2-N3 N3-C4 N3-H3 C4=O4 C4-C5 C5=C6 C5-H5 C6-H6", "H5"},
};

struct PlacedAtom {
    std::string name;
    const TemplateAtom* atom;
};

// The atoms of entry 1-24 in template order.
std::vector<PlacedAtom> atomsOf(int32_t entry, bool* rna) {
    // Entries come in blocks of six, five bases and then a phosphate: DNA A-form, DNA B-form, RNA
    // A-form, RNA B-form. Entry 10 gives block 1 and kind 3, cytosine in B-form DNA; entry 6 gives
    // block 0 and kind 5, the A-form phosphate.
    const int32_t block = (entry - 1) / 6, kind = (entry - 1) % 6;
    *rna = block >= 2;
    std::vector<PlacedAtom> atoms;
    if (kind == 5) {
        for (const TemplateAtom& a : kPhosphate) atoms.push_back({a.name, &a});
        return atoms;
    }
    if (!*rna) {
        for (const TemplateAtom& a : kDnaBackbone) atoms.push_back({a.name, &a});
    } else {
        // RNA reuses the DNA rows but leaves out row 10 and adds two atoms for the hydroxyl. From
        // row 11 on, each atom therefore sits one place later than in DNA, which is why buildEntry
        // passes 16 rather than 15 for O3*.
        for (int i = 0; i < 9; ++i) atoms.push_back({kDnaBackbone[i].name, &kDnaBackbone[i]});
        atoms.push_back({"H2*", &kDnaBackbone[9]});  // at the place of DNA's 1H2*
        atoms.push_back({kRnaO2.name, &kRnaO2});
        atoms.push_back({kRnaHO2.name, &kRnaHO2});
        atoms.push_back({kDnaBackbone[11].name, &kDnaBackbone[11]});
        atoms.push_back({kDnaBackbone[12].name, &kDnaBackbone[12]});
        atoms.push_back({"1H5", &kDnaBackbone[13]});
        atoms.push_back({"2H5", &kDnaBackbone[14]});
        atoms.push_back({kDnaBackbone[15].name, &kDnaBackbone[15]});
        atoms.push_back({kDnaBackbone[16].name, &kDnaBackbone[16]});
    }
    const Base& base = kBases[kind];
    const bool bForm = block % 2 == 1;
    for (int i = 0; i < base.count; ++i) {
        const TemplateAtom& a = base.atoms[i];
        // In the B form the moved atom is skipped at its own place and added right after C6, so
        // the atom count stays the same. Only T and U have such an atom.
        if (bForm && base.bFormMoved && std::strcmp(a.name, base.bFormMoved) == 0) continue;
        atoms.push_back({a.name, &a});
        if (bForm && base.bFormMoved && std::strcmp(a.name, "C6") == 0)
            for (int k = 0; k < base.count; ++k)
                if (std::strcmp(base.atoms[k].name, base.bFormMoved) == 0) atoms.push_back({base.atoms[k].name, &base.atoms[k]});
    }
    return atoms;
}

std::string bondsOf(int32_t entry, bool rna) {
    const int32_t kind = (entry - 1) % 6;
    if (kind == 5) return kPhosphateBonds;
    std::string bonds = rna ? kRnaBackboneBonds : kDnaBackboneBonds;
    // Each backbone list holds one "@"; for adenine "C1*-@" becomes "C1*-N9", for thymine
    // "C1*-N1".
    bonds.replace(bonds.find('@'), 1, kBases[kind].glycosidic);
    return bonds + " " + kBases[kind].bonds;
}

int indexOf(const std::vector<PlacedAtom>& atoms, const std::string& name) {
    // A linear search is enough for a few dozen atoms; the first match wins and -1 makes
    // buildEntry give the entry up.
    for (size_t i = 0; i < atoms.size(); ++i)
        if (atoms[i].name == name) return static_cast<int>(i);
    return -1;
}

// Removes a residue whose members still point at it.
void dropResidue(_Molecule* m, _resRec* residue) {
    // The back pointers are cleared first so that no atom is left pointing at a removed residue.
    // Atoms that already belong to another residue are left alone.
    for (int32_t i = 0; i < residue->centreCount; ++i)
        if (residue->centres[i]->residue == residue) residue->centres[i]->residue = nullptr;
    removeResidue(m, residue);
}

// Takes back what a failed entry made.
void undoEntry(NucleotideTemplateEntry& e) {
    _Molecule* m = e.owner;
    if (auto* record = static_cast<_NucleotideRec*>(GetFirstObjectByType(&e.objects, kObjectNucleotide)))
        dropResidue(m, record->residue);
    for (int32_t i = e.group.count - 1; i >= 0; --i)
        if (_Center* c = e.group.centres[i]) {
            while (c->linkCount > 0) removeLink(m, c->links[0]);
            removeAtom(m, c);
        }
    std::free(e.group.centres);
    std::free(e.objects.entries);
    // Zeroed so that a later FreeNucleotideTemplates frees null pointers rather than these arrays
    // again. The owner is kept.
    e.group = CenterGroup{};
    e.objects = ObjectCollection{};
}

bool buildEntry(int32_t index, NucleotideTemplateEntry& e) {
    _Molecule* m = e.owner;
    bool rna = false;
    const std::vector<PlacedAtom> atoms = atomsOf(index, &rna);
    const bool bForm = ((index - 1) / 6) % 2 == 1;
    const int32_t n = static_cast<int32_t>(atoms.size());
    // Zero-filled on purpose: if an insertion fails halfway, undoEntry meets null in the slots not
    // reached and skips them.
    e.group.centres = static_cast<_Center**>(std::calloc(static_cast<size_t>(n), sizeof(_Center*)));
    if (!e.group.centres) return false;
    e.group.count = n;
    for (int32_t i = 0; i < n; ++i) {
        const TemplateAtom& a = *atoms[static_cast<size_t>(i)].atom;
        const double* p = bForm ? a.b : a.a;
        e.group.centres[i] = insertAtom(m, atoms[static_cast<size_t>(i)].name.c_str(), a.atomicNumber, a.geometry,
                                        a.open, p[0], p[1], p[2]);
        if (!e.group.centres[i]) return undoEntry(e), false;
    }
    std::istringstream bonds(bondsOf(index, rna));
    std::string bond;
    while (bonds >> bond) {
        // Splits at the first separator, so atom names may not contain one. "C4=C5" gives C4, C5
        // and order 2; "P:O1P" gives order 5.
        const size_t at = bond.find_first_of("-=:");
        const int order = bond[at] == '-' ? 1 : bond[at] == '=' ? 2 : 5;
        const int a = indexOf(atoms, bond.substr(0, at)), b = indexOf(atoms, bond.substr(at + 1));
        if (a < 0 || b < 0 || !insertLink(m, e.group.centres[a], e.group.centres[b], order))
            return undoEntry(e), false;
    }
    const int32_t kind = (index - 1) % 6;
    // A phosphate stays a bare group of atoms without residue or nucleotide record;
    // joinThroughPhosphate clones the group directly.
    if (kind == 5) return true;
    // O5* is at index 1 in both backbones, behind H5T. A nonzero status means failure, and the
    // atoms and links must then be taken back too.
    if (addTemplateNucleotide(&e, kBases[kind].letter, n, rna ? 16 : 15, 1)) return undoEntry(e), false;
    return true;
}

}  // namespace

int addTemplateNucleotide(NucleotideTemplateEntry* e, const char* name, int32_t count, int32_t index3,
                          int32_t index5) {
    // Returns -50 for bad arguments and -108 when memory runs out. `count` may be smaller than the
    // group, but both indices must lie within it, as they name atoms of the residue.
    if (!e || !e->owner || count > e->group.count || index3 >= count || index5 >= count) return -50;
    _resRec* residue = insertResidue(e->owner, name);
    if (!residue) return -108;
    _NucleotideRec* record = insertNucleotide(e->owner, name, residue);
    if (!record || addResidueCenters(residue, e->group.centres, count)) {
        // Some atoms may already have joined the residue, so it goes through dropResidue rather
        // than straight to removeResidue.
        dropResidue(e->owner, residue);
        return -108;
    }
    record->ringStart = 0;
    // These two oxygens are remembered so that strand building can find the chain ends without
    // searching by name.
    record->o3 = e->group.centres[index3];
    record->o5 = e->group.centres[index5];
    const int status = ObjectCollectionAdd({kObjectNucleotide, record}, &e->objects);
    if (status) dropResidue(e->owner, residue);
    return status;
}

void LoadNucleotides(_Molecule* library) {
    if (!library) return;
    // A second load replaces the table, so pointers into the old one do not survive this call.
    FreeNucleotideTemplates();
    gNucleotideTemplates = static_cast<NucleotideTemplateEntry*>(
        std::calloc(kNucleotideTemplateEntries, sizeof(NucleotideTemplateEntry)));
    if (!gNucleotideTemplates) return;
    for (int32_t i = 0; i < kNucleotideTemplateEntries; ++i) gNucleotideTemplates[i].owner = library;
    // Entry 0 gets an owner but no atoms, because entry numbers start at 1. A failed build leaves
    // its own entry empty and does not stop the others.
    for (int32_t i = 1; i < kNucleotideTemplateEntries; ++i) buildEntry(i, gNucleotideTemplates[i]);
}

_NucleotideRec* NucleotideTemplate(int32_t entry) {
    // Entry 0 and numbers past the table give null, as does any request before loading.
    if (!gNucleotideTemplates || entry <= 0 || entry >= kNucleotideTemplateEntries) return nullptr;
    return static_cast<_NucleotideRec*>(GetFirstObjectByType(&gNucleotideTemplates[entry].objects, kObjectNucleotide));
}

void FreeNucleotideTemplates() {
    if (!gNucleotideTemplates) return;
    for (int32_t i = 0; i < kNucleotideTemplateEntries; ++i) {
        // Only the arrays are freed; the atoms, links and residues were inserted into the library
        // molecule and stay there.
        std::free(gNucleotideTemplates[i].group.centres);
        std::free(gNucleotideTemplates[i].objects.entries);
    }
    std::free(gNucleotideTemplates);
    gNucleotideTemplates = nullptr;
}

// ========================================================== strand builder

namespace {

constexpr int kMaxChainNumber = 675;

// One helical placement: flip about x (y, z negated) when asked, turn
// right-handedly by `turn` radians about z, then move by `shift`.
struct Placement {
    double turn;
    bool flip;
    double shift[3];

    void apply(_Center* c) const {
        // Works on copies so that the new x and y both come from the old pair. The order is fixed:
        // flip, turn, shift. Negating y and z together is a half turn about x and not a mirror
        // image, so chirality is kept.
        double y = c->y, z = c->z;
        if (flip) y = -y, z = -z;
        const double co = std::cos(turn), si = std::sin(turn);
        const double x = co * c->x - si * y, y2 = si * c->x + co * y;
        c->x = x + shift[0], c->y = y2 + shift[1], c->z = z + shift[2];
    }
    void apply(_Center* const* atoms, int32_t n) const {
        for (int32_t i = 0; i < n; ++i) apply(atoms[i]);
    }
};

// Step i of the helix: turned by -i twist and moved by -i rise along z.
Placement stepAt(int i, double rise, double twist, const double* point, bool flip) {
    // With a rise of 2.548 and a twist of 32.7, step 2 is turned by -65.4 degrees and moved by
    // -5.096 along z. Step 0 leaves the template where it is, apart from the flip and the point.
    Placement p{-i * twist * M_PI / 180, flip, {0, 0, -i * rise}};
    if (point)
        for (int k = 0; k < 3; ++k) p.shift[k] += point[k];
    return p;
}

// The open atom on the residue's O3* (the 3' joining point).
_Center* threePrimeOpen(const _NucleotideRec* n) {
    if (!n->o3) return nullptr;
    for (int32_t i = 0; i < n->o3->linkCount; ++i) {
        _Link* l = n->o3->links[i];
        _Center* other = l->a == n->o3 ? l->b : l->a;
        // The open atom can be at either end of the link, hence the test above. Null means that
        // O3* has no free valence left to join.
        if (other->flags & kCenterFreeValence) return other;
    }
    return nullptr;
}

// A copy of a template placed in the chain with its next number.
_NucleotideRec* placeCopy(_Molecule* m, int32_t entry, _Chain* chain, const Placement& where) {
    _NucleotideRec* n = NucleotideCopy(m, NucleotideTemplate(entry));
    if (!n) return nullptr;
    _resRec* r = n->residue;
    r->chain = chain;
    // The number comes from the chain itself, so residues are numbered in the order they are
    // placed. The first one placed also becomes the chain's head.
    r->sequence = NextChainSeqNo(chain);
    if (!chain->head) chain->head = r;
    where.apply(r->centres, r->centreCount);
    return n;
}

// A phosphate clone placed at `where` joining `threePrime` (a residue's
// open O3* atom) to `fivePrime` (the next residue's H5T); its P, O1P, O2P
// become `owner`'s phosphate atoms. False when memory ran out.
bool joinThroughPhosphate(_Molecule* m, int32_t phosphate, const Placement& where, _Center* threePrime,
                          _Center* fivePrime, _NucleotideRec* owner) {
    const NucleotideTemplateEntry& e = gNucleotideTemplates[phosphate];
    // A count of 5 shows that the phosphate template was really built. If an open atom is missing,
    // nothing is cloned and the residues stay unjoined.
    if (e.group.count != 5 || !threePrime || !fivePrime) return false;
    CenterGroup* clone = AppendCenterGroup(&e.group, m);
    if (!clone || clone->count != 5) {
        if (clone)
            for (int32_t i = 0; i < clone->count; ++i) deleteAtom(m, clone->centres[i]);
        DisposeCenterGroup(&clone);
        return false;
    }
    _Center** p = clone->centres;
    where.apply(p, 5);
    // Only the first three atoms enter the residue; the last two are the open ends used for the
    // links below, p[3] towards the 3' side and p[4] towards the 5' side.
    const int status = addResidueCenters(owner->residue, p, 3);
    if (!status) {
        owner->phosphorus = p[0], owner->o1p = p[1], owner->o2p = p[2];
        owner->ringStart = 0;
    }
    makeLinkCenters(m, threePrime, p[3]);
    makeLinkCenters(m, p[4], fivePrime);
    // Drops the list only; the atoms belong to the molecule, which is why the failure path above
    // deletes them one by one.
    DisposeCenterGroup(&clone);
    return status == 0;
}

int complementOf(int base, bool rna) {
    // Codes are 1 A, 2 G, 3 T, 4 C, 5 U. The flag describes the complement strand, not the given
    // one: A pairs with U (5) in RNA and with T (3) in DNA. C reaches G through the default.
    switch (base) {
    case 1: return rna ? 5 : 3;
    case 2: return 4;
    case 3: case 5: return 1;
    default: return 2;
    }
}

// The base codes of the text (tokens split at blanks, hyphens and commas),
// or false after the alert naming a bad token.
bool parseBases(const char* text, std::vector<int>* codes) {
    std::string token;
    auto finish = [&]() -> bool {
        // Separators in a row produce empty tokens, which are passed over.
        if (token.empty()) return true;
        // A run of letters ("ACGT") is one base per letter.
        std::vector<int> run;
        for (char ch : token) {
            const char one[2] = {ch, 0};
            const int code = NucLetterToCode(one);
            if (code < 1) break;
            run.push_back(code);
        }
        // The loop above stops at the first unknown letter, so a shorter run means a bad token.
        // The whole token is named in the alert and none of its letters are added.
        if (run.size() != token.size()) {
            const std::string message = "\"" + token + "\" isn't a valid nucleotide name.";
            NewCenteredAlert(kAlertPlainAlert, message.c_str(), "Please change this to a valid nucleotide name.",
                             nullptr, nullptr, nullptr, 8, 0);
            return false;
        }
        codes->insert(codes->end(), run.begin(), run.end());
        token.clear();
        return true;
    };
    for (const char* p = text; *p; ++p) {
        if (std::strchr(" -\n\r\t,", *p)) {
            if (!finish()) return false;
        } else if (token.size() < 64) {
            token += *p;
        }
    }
    // The last token has no separator behind it and must be finished here. "AC-GT" gives 1, 4 and
    // then 2, 3.
    return finish();
}

}  // namespace

_Center* addNucleotide(_Molecule* m, _Center* valence, const double* point, int fromText, int base, int helixForm,
                       int strandKind, double rise, double twist) {
    if (!m || !m->main) return nullptr;
    // Taken before anything is inserted, because the count is no longer zero when the view is
    // refitted.
    const bool hadAtoms = m->main->centreCount > 0;
    // A strand starts chains of its own, so a request to attach it to an existing open atom is
    // refused.
    if (valence || strandKind < kStrandDnaDna || strandKind > kStrandRnaDna) {
        OVringbell();
        return nullptr;
    }
    char letter[2] = {0, 0};
    const char* text = letter;
    if (fromText) {
        text = gModelKit.sequenceText;
    } else if (base >= 1 && base <= 5) {
        // A base outside 1 to 5 leaves the text empty and ends at the bell below, like an empty
        // sequence box.
        letter[0] = "AGTCU"[base - 1];
    }
    std::vector<int> codes;
    if (!text[0]) {
        OVringbell();
        return nullptr;
    }
    if (!parseBases(text, &codes)) return nullptr;
    // Text made up only of separators parses without error but yields no bases.
    if (codes.empty()) {
        OVringbell();
        return nullptr;
    }
    // Form 2 selects the B templates and any other value the A templates; rise and twist come
    // separately from the caller.
    const bool bForm = helixForm == 2;
    const bool single = strandKind == kStrandDna || strandKind == kStrandRna;
    const bool complementRna = strandKind == kStrandDnaRna || strandKind == kStrandRnaRna;
    // Depends on the order of the strand kinds: those after kStrandDnaRna have RNA as their first
    // strand. The complement's sugar is chosen on its own, so mixed duplexes take their two
    // strands from different blocks.
    const int32_t block = (bForm ? kNucleotideBFormBlock : 0) + (strandKind > kStrandDnaRna ? kNucleotideRnaBlock : 0);
    const int32_t complementBlock = (bForm ? kNucleotideBFormBlock : 0) + (complementRna ? kNucleotideRnaBlock : 0);
    const int32_t phosphate = bForm ? kNucleotidePhosphateB : kNucleotidePhosphateA;
    // Both chains must be free numbers: refused whole when they are not.
    const int c = m->chainCount;
    // With 674 chains a single strand still fits as number 675, but a duplex would need 676 and is
    // refused before anything is built.
    if (c + (single ? 1 : 2) > kMaxChainNumber) {
        OVringbell();
        return nullptr;
    }
    _Chain* first = FindChainByID(m, c + 1);
    _Chain* second = single || !first ? nullptr : FindChainByID(m, c + 2);
    if (!first || (!single && !second)) {
        OVringbell();
        return nullptr;
    }

    _Center* result = nullptr;
    _NucleotideRec* previous = nullptr;
    _NucleotideRec* previousComplement = nullptr;
    for (size_t i = 0; i < codes.size(); ++i) {
        const int step = static_cast<int>(i);
        const Placement here = stepAt(step, rise, twist, point, false);
        _NucleotideRec* n = placeCopy(m, codes[i] + block, first, here);
        // Running out midway returns null, but residues already placed remain, and the checks and
        // refit after the loop still run on them.
        if (!n) {
            result = nullptr;
            break;
        }
        // The returned atom is the first strand's H5T, its 5' end.
        if (i == 0) result = n->residue->centres[0];
        if (previous) joinThroughPhosphate(m, phosphate, here, threePrimeOpen(previous), n->residue->centres[0], n);
        previous = n;
        if (single) continue;
        // Same step as its partner, only flipped, so that the two bases face each other across the
        // helix axis.
        const Placement flipped = stepAt(step, rise, twist, point, true);
        _NucleotideRec* k = placeCopy(m, complementOf(codes[i], complementRna) + complementBlock, second, flipped);
        if (!k) {
            result = nullptr;
            break;
        }
        // The complement runs the other way: the new residue's 3' end joins the previous one's 5'
        // end, and the phosphate belongs to the previous residue, hence step - 1. For "AG" the
        // complement is made as T then C and reads C, T from its 5' end.
        if (previousComplement)
            joinThroughPhosphate(m, phosphate, stepAt(step - 1, rise, twist, point, true), threePrimeOpen(k),
                                 previousComplement->residue->centres[0], previousComplement);
        previousComplement = k;
    }
    verifyFragments(m);
    // Chains start at their 5' end: the complement, made from its 3' end,
    // is numbered again from there.
    VerifyChainHeads(m);
    RefitMoleculeView(m, hadAtoms || point);
    SetScaleForMolecule(m, 0, initScale);
    // A molecule need not be on display; the clipping planes are set only when it has a view
    // attached to a GL view.
    if (m->view && m->view->glx) setNearAndFar(m, m->view->glx);
    return result;
}
