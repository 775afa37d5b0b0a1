// Structure records of the Windows version's documents and of the name
// database's entries; see PCGeometry.h.
#include "CLMacGUI/documents/PCGeometry.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "CLMacGUI/model/Residues.h"
#include "CLMacGUI/documents/CStream.h"
#include "CLMacGUI/documents/Card.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/FreeLabel.h"
#include "CLMacGUI/model/ReactionArrows.h"

namespace {

// These ids tie the two halves together: the switch in ReadGeometryRecords picks a handler by id,
// and the writer passes the same constants to CCard::Start. A changed value would make records
// already written fall into the default case and vanish without an error.
constexpr uint32_t kDisplayRecord = 0xBD000090;
constexpr uint32_t kNameRecord = 0xBD000350;
constexpr uint32_t kAtomRecord = 0xBD000010;
constexpr uint32_t kBondRecord = 0xBD000020;
constexpr uint32_t kLigandRecord = 0xBD000030;
constexpr uint32_t kDistanceRecord = 0xBD000040;
constexpr uint32_t kAngleRecord = 0xBD000050;
constexpr uint32_t kDihedralRecord = 0xBD000060;
constexpr uint32_t kPointRecord = 0xBD000070;
constexpr uint32_t kPlaneRecord = 0xBD000080;
constexpr uint32_t kTransitionRecord = 0xBD000110;
constexpr uint32_t kNucleotideRecord = 0xBD000170;
constexpr uint32_t kPeptideRecord = 0xBD000180;
constexpr uint32_t kHBondRecord = 0xBD000330;
constexpr uint32_t kNOERecord = 0xBD000400;
// A reference is a kind byte and an index. An atom index counts atom and ligand point records
// together; a bond index counts bond records. Kind 0 stands for no reference.
constexpr uint8_t kAtomReference = 0x01;
constexpr uint8_t kBondReference = 0x21;
// Anchor references beyond this number are still read from the card, but not kept.
constexpr int kMaxAnchors = 1024;
// This flag and the next sit above the low byte of a constraint's kind, so kind & 0xFF gives back
// the base: an NOE distance is 1 | 0x200 = 0x201, and its base is 1.
constexpr int kNOEFlag = 0x200;
constexpr int kDynamicFlag = 0x100;
// Label kinds 0-6 in the display word's low word, 7 and 8 in its high word.
constexpr uint32_t kLabelKindBits[7] = {0x8000, 0x200, 0x2000, 0x200000, 0x800, 0x400, 0x1000};

// State carried from record to record. Later records name atoms and bonds only by number, so the
// order of both vectors must match the order of the records.
struct Reader {
    _Molecule* m;
    CardRec* card;
    GeometryRecordsMode mode;
    std::vector<_Center*> atoms;  // in record order
    std::vector<_Link*> bonds;    // one per bond record (null where none was made)
    // In document mode this is set back to 0 before each record, so the last one decides the
    // result; in entry mode a -108 stays.
    int status = 0;
    uint32_t ribbonWord = 0;      // decoded from the display record (0 without one)
};

// Only atoms already read can be found, so a record must come after the atoms it names. Another
// kind, a negative index or one past the end gives null.
_Center* Resolve(const std::vector<_Center*>& atoms, uint8_t kind, int32_t index) {
    if (kind != kAtomReference || index < 0 || size_t(index) >= atoms.size()) return nullptr;
    return atoms[size_t(index)];
}

// Null can mean two things here: the card had no further reference, or the reference names no
// known atom. Loops over a stored count pass readable to tell them apart, stopping on the first
// and skipping the second.
_Center* NextAtom(Reader& r, bool* readable = nullptr) {
    uint8_t kind = 0;
    int32_t index = 0;
    bool ok = CardGetReference(r.card, &kind, &index) == 0;
    if (readable) *readable = ok;
    return ok ? Resolve(r.atoms, kind, index) : nullptr;
}

// Accepts a word with exactly one of bits 0 to 5 set: 0x08 gives 3, while 0 and 0x0A both give -1.
// Callers keep the present model on -1.
int ModelOfBit(uint64_t bits) {
    for (int model = 0; model < 6; ++model)
        if (bits == (1u << model)) return model;
    return -1;
}

// A linear search for the atom's place in the main structure's centre list, which need not be its
// record number. Gives -1 when the atom is absent or there is no main structure.
int IndexOf(const _Molecule* m, const _Center* atom) {
    for (int32_t i = 0; m->main && i < m->main->centreCount; ++i)
        if (m->main->centres[i] == atom) return i;
    return -1;
}

// An entry's display settings are ignored. For a document the low word is enough to set the model,
// but the remaining settings are taken only when the high word could be read too.
void ReadDisplay(Reader& r) {
    int32_t low = 0, high = 0;
    CardGetInteger(r.card, &low);
    bool hasHigh = CardGetInteger(r.card, &high) == 0;
    if (r.mode == kGeometryOfEntry || !r.m->main) return;
    // The low word also carries hydrogen, label and ribbon bits; without the mask any of these
    // would make ModelOfBit return -1.
    int model = ModelOfBit(uint32_t(low) & 0x3F);
    if (model >= 0) r.m->main->model = model;
    if (!hasHigh) return;
    if (high & 0x20000) r.m->main->hBondDisplay = 1;
    if (low & 0x4000) r.m->multipleDisplay = 1;
    // Held in the reader for now; ReadGeometryRecords stores it in the structure once the loop is
    // over.
    r.ribbonWord = PCDecodeRibbonWord(uint32_t(low), uint32_t(high));
}

// Fields must be taken in the order GeometryRecords puts them, since the card has no field names.
// The part after the coordinates is optional, so each of its values is used only if its own read
// succeeded.
void ReadAtom(Reader& r) {
    char label[256] = "";
    CardGetStringIntoFixedBuffer(r.card, label, sizeof label);
    int32_t flags = 0;
    int16_t z = 0, type = 0, geometry = 0, fragment = 0, folds = 0;
    double x = 0, y = 0, zz = 0;
    CardGetInteger(r.card, &flags);
    CardGetShort(r.card, &z);
    CardGetShort(r.card, &type);
    CardGetShort(r.card, &geometry);
    CardGetShort(r.card, &fragment);
    CardGetShort(r.card, &folds);
    CardGetDouble(r.card, &x);
    CardGetDouble(r.card, &y);
    CardGetDouble(r.card, &zz);
    // The atomic number is used as a row of atomLUT, as in AtomLabel, so a number outside the
    // table becomes 0.
    if (z < 0 || z >= kAtomLUTRows) z = 0;
    _Center* atom = insertAtom(r.m, label[0] ? label : nullptr, z, geometry, flags & 1, x, y, zz);
    if (!atom) {
        r.status = -108;
        return;
    }
    // The serial is the index that push_back is about to give the atom, so this has to come before
    // it.
    if (r.mode == kGeometryOfDocument) atom->serial = int32_t(r.atoms.size());
    r.atoms.push_back(atom);
    // The frozen bit is set or cleared explicitly, so the record decides it whatever insertAtom
    // left in the flags.
    if (flags & 2) atom->flags |= kCenterFrozen;
    else atom->flags &= ~kCenterFrozen;
    // Either bit 4 or bit 8 marks a search centre on reading; the writer uses only 4.
    if (r.mode == kGeometryOfDocument && (flags & 0xC)) atom->flags |= kCenterSearchMatch;
    atom->foldCount = folds;
    int32_t zero = 0;
    uint64_t model = 0;
    int16_t numerator = 0, denominator = 0;
    CardGetInteger(r.card, &zero);
    const bool hasModel = CardGetUInteger64(r.card, &model) == 0;
    const bool hasNumerator = CardGetShort(r.card, &numerator) == 0;
    const bool hasDenominator = hasNumerator && CardGetShort(r.card, &denominator) == 0;
    if (r.mode == kGeometryOfDocument && hasModel) {
        // The mask keeps the six model bits and some higher ones. A higher bit that survives
        // spoils the single-bit test on purpose of the mask: 0x88 is cut to 0x08 and gives model
        // 3, but 0x00400008 stays whole, gives -1 and leaves the atom's model alone.
        int own = ModelOfBit(uint32_t(model) & 0x0F40003F);
        if (own >= 0) atom->model = own;
    }
    // A missing or zero denominator makes the charge a whole number, so no fraction over zero is
    // built. An uncharged atom is written as 0x7FFF over 1, and that numerator is what the writer
    // tests for.
    if (hasNumerator && hasDenominator && denominator != 0) atom->formalCharge = CFraction(numerator, denominator);
    else if (hasNumerator) atom->formalCharge = CFraction(numerator, 1);
}

// A ligand point has no coordinates in its record: it is inserted at the origin and tied to each
// listed atom by a link of order 0. Those links have no bond records of their own.
void ReadLigandPoint(Reader& r) {
    char label[256] = "";
    CardGetStringIntoFixedBuffer(r.card, label, sizeof label);
    int16_t count = 0;
    CardGetShort(r.card, &count);
    _Center* point = insertAtom(r.m, label[0] ? label : nullptr, 0, kGeometryLigandPoint, 0, 0, 0, 0);
    if (!point) {
        r.status = -108;
        return;
    }
    point->flags = 0;
    // The stored count is only an upper limit; the first reference that cannot be read ends the
    // list.
    for (int i = 0; i < count; ++i) {
        bool readable = false;
        _Center* atom = NextAtom(r, &readable);
        if (!readable) break;
        // An atom listed twice is linked once.
        if (atom && !isBonded(point, atom))
            insertLink(r.m, point, atom, 0);
    }
    // Ligand points go on in the atoms' numbering: after five atoms, numbered 0 to 4, the first
    // ligand point is 5.
    if (r.mode == kGeometryOfDocument) point->serial = int32_t(r.atoms.size());
    r.atoms.push_back(point);
}

// Distance, angle and dihedral records differ only in the number of atoms; NOE records are shorter
// and are handled first. A constraint is inserted only if all its atoms were found, and it gets
// the stored label only in a document.
void ReadConstraint(Reader& r, uint32_t id) {
    char label[256] = "";
    CardGetStringIntoFixedBuffer(r.card, label, sizeof label);
    const char* given = r.mode == kGeometryOfDocument && label[0] ? label : nullptr;
    if (id == kNOERecord) {
        double value = 0;
        CardGetDouble(r.card, &value);
        _Center* a = NextAtom(r);
        _Center* b = NextAtom(r);
        if (a && b)
            insertNamedConstraint(r.m, 0, 1 | kNOEFlag, a, b, nullptr, nullptr, value, 0, 0, 1,
                                  given);
        return;
    }
    // Distances take 2 atoms, angles 3 and dihedrals 4, while the kinds are 1, 2 and 4: the
    // angle's kind is not its atom count.
    const int n = id == kDistanceRecord ? 2 : id == kAngleRecord ? 3 : 4;
    const int kind = id == kDistanceRecord ? 1 : id == kAngleRecord ? 2 : 4;
    double first = 0, second = 0, third = 0;
    CardGetDouble(r.card, &first);
    CardGetDouble(r.card, &second);
    _Center* c[4] = {};
    bool all = true;
    // The read stands to the left of && so that it happens on every turn. With all first, one
    // missing atom would stop the reads, and third would be taken from the middle of the
    // references.
    for (int i = 0; i < n; ++i) all = (c[i] = NextAtom(r)) != nullptr && all;
    CardGetDouble(r.card, &third);
    int32_t steps = 0;
    CardGetInteger(r.card, &steps);
    if (!all) return;
    // The record holds value, weight, atoms, end value, but the call takes the end value before
    // the weight, hence third before second. One step or more makes the constraint dynamic: a
    // distance with 10 steps gets kind 1 + 0x100 = 0x101.
    insertNamedConstraint(r.m, 0, kind + (steps >= 1 ? kDynamicFlag : 0), c[0], c[1], c[2], c[3], first, third,
                          second, steps, given);
}

// Points and planes share one layout. Entries pass the atoms themselves to the insert call, while
// documents pass positions in the main structure's centre list and the stored label. With no
// anchor found, nothing is inserted.
void ReadAnchors(Reader& r, uint32_t id) {
    char label[256] = "";
    CardGetStringIntoFixedBuffer(r.card, label, sizeof label);
    int16_t count = 0;
    CardGetShort(r.card, &count);
    std::vector<_Center*> anchors;
    for (int i = 0; i < count; ++i) {
        bool readable = false;
        _Center* atom = NextAtom(r, &readable);
        if (!readable) break;
        if (atom && anchors.size() < size_t(kMaxAnchors)) anchors.push_back(atom);
    }
    if (anchors.empty()) return;
    if (r.mode == kGeometryOfEntry) {
        if (id == kPointRecord) insertPoint(r.m, anchors.data(), int(anchors.size()));
        else insertPlane(r.m, anchors.data(), int(anchors.size()));
        return;
    }
    // These are positions in main->centres, looked up afresh, not the reference numbers from the
    // record.
    std::vector<int> indices;
    for (_Center* a : anchors)
        if (int i = IndexOf(r.m, a); i >= 0) indices.push_back(i);
    if (id == kPointRecord) insertPointWithAnchorIndexVector(r.m, indices, label[0] ? label : nullptr);
    else insertPlaneWithAnchorIndexVector(r.m, indices, label[0] ? label : nullptr);
}

// Reads what the writer's residue lambda puts: names and numbers, the residue's atoms, then the
// identifying atoms in a fixed order. A residue, chain or peptide that cannot be made sets -2009
// or -2010 in a document; an entry goes on without an error.
void ReadResidue(Reader& r, uint32_t id) {
    char name[64] = "", second[64] = "";
    int16_t chainNumber = 0, secondary = 0, code = 0, count = 0;
    int32_t sequence = 0;
    CardGetStringIntoFixedBuffer(r.card, name, sizeof name);
    CardGetShort(r.card, &chainNumber);
    CardGetStringIntoFixedBuffer(r.card, second, sizeof second);
    CardGetShort(r.card, &secondary);
    CardGetInteger(r.card, &sequence);
    CardGetShort(r.card, &code);
    CardGetShort(r.card, &count);
    // Only entries are limited here: a chain number outside 0 to 26 or a secondary structure
    // outside 0 to 3 becomes 0.
    if (r.mode == kGeometryOfEntry) {
        if (chainNumber > 26 || chainNumber < 0) chainNumber = 0;
        if (secondary > 3 || secondary < 0) secondary = 0;
    }
    const int failure = id == kPeptideRecord ? -2009 : -2010;
    _resRec* residue = insertResidue(r.m, name);
    _Chain* chain = residue ? FindChainByID(r.m, chainNumber) : nullptr;
    if (!residue || !chain) {
        if (r.mode == kGeometryOfDocument) r.status = failure;
        return;
    }
    residue->chain = chain;
    residue->sequence = sequence;
    residue->secondary = secondary;
    // Keeps the chain's next number above the highest one read: after residue 12 it is at least
    // 13, whatever the order of the records.
    if (sequence >= chain->nextSequence) chain->nextSequence = sequence + 1;
    // The chain's head is its lowest-numbered residue: with the head known,
    // the labelling after the read keeps the numbers as written.
    if (!chain->head || (sequence > 0 && sequence < chain->head->sequence)) chain->head = residue;
    for (int i = 0; i < count; ++i) {
        bool readable = false;
        _Center* atom = NextAtom(r, &readable);
        if (!readable) break;
        if (atom) addSingleResidueCenter(residue, atom);
    }
    if (id == kPeptideRecord) {
        // An entry's amino acid comes from the second name, a document's from the numeric code.
        const int32_t peptideCode = r.mode == kGeometryOfEntry ? PepNameToCode(second) : code;
        _pepRec* peptide = insertPeptide(r.m, peptideCode, residue);
        if (!peptide) {
            if (r.mode == kGeometryOfDocument) r.status = failure;
            return;
        }
        // The order CA, C, O, N is that of the file. A reference that does not resolve still uses
        // up its place and leaves the atom insertPeptide has set.
        _Center** keys[4] = {&peptide->ca, &peptide->c, &peptide->o, &peptide->n};
        for (_Center** key : keys)
            if (_Center* atom = NextAtom(r)) *key = atom;
    }
    if (id == kNucleotideRecord) {
        // The record's base code names the nucleotide; another code keeps
        // the residue's name.
        const char letter[2] = {code >= 1 && code <= 5 ? "AGTCU"[code - 1] : '\0', '\0'};
        _NucleotideRec* nucleotide = insertNucleotide(r.m, letter[0] ? letter : name, residue);
        if (!nucleotide) {
            if (r.mode == kGeometryOfDocument) r.status = failure;
            return;
        }
        // The same rule as for peptides, with the order O3*, O5*, O1P, O2P, P.
        _Center** keys[5] = {&nucleotide->o3, &nucleotide->o5, &nucleotide->o1p, &nucleotide->o2p,
                             &nucleotide->phosphorus};
        for (_Center** key : keys)
            if (_Center* atom = NextAtom(r)) *key = atom;
    }
    int32_t zero = 0;
    uint64_t ribbon = 0;
    CardGetInteger(r.card, &zero);
    // The low half goes in as the low word, the high half as the high word. A record that ends
    // earlier leaves the residue's ribbon as it was.
    if (CardGetUInteger64(r.card, &ribbon) == 0)
        residue->ribbonWord = PCDecodeRibbonWord(uint32_t(ribbon), uint32_t(ribbon >> 32));
}

// A reaction arrow: up to three references, the source (an atom or a bond)
// and the destination (an atom, a bond, or the two atoms of a gap). An
// arrow without both ends is not kept.
void ReadTransition(Reader& r) {
    char label[256] = "";
    CardGetStringIntoFixedBuffer(r.card, label, sizeof label);
    _Transition* t = NewTransition(r.m);
    if (!t) {
        r.status = -108;
        return;
    }
    // The first usable reference becomes the source and the second the target; a third is taken
    // only as the other atom of a gap. Atoms 3, 5, 6 thus give an arrow from atom 3 to the gap
    // between 5 and 6.
    for (int i = 0; i < 3; ++i) {
        uint8_t kind = 0;
        int32_t index = 0;
        // Kind 0 ends the list; the writer pads an arrow of two references with it.
        if (CardGetReference(r.card, &kind, &index) != 0 || kind == 0) break;
        _Center* a = nullptr;
        _Center* b = nullptr;
        if (kind == kBondReference) {
            // The index counts bond records, so it may hit a slot whose record made no bond; that
            // slot is null.
            _Link* bond = index >= 0 && size_t(index) < r.bonds.size() ? r.bonds[size_t(index)] : nullptr;
            if (bond) a = bond->a, b = bond->b;
        } else {
            a = Resolve(r.atoms, kind, index);
        }
        if (!a) continue;
        // The end kinds are the model's own values, 8 for a bond and 1 for an atom. The writer's
        // end lambda tests for the same 8.
        const int32_t end = kind == kBondReference ? 8 : 1;
        if (t->sourceKind == 0) {
            t->centres[0] = a, t->centres[1] = b, t->sourceKind = end;
        } else if (t->targetKind == 0) {
            t->centres[2] = a, t->centres[3] = b, t->targetKind = end;
        } else if (t->targetKind == 1 && end == 1 && !t->centres[3] && a != t->centres[2]) {
            t->centres[3] = a;  // the gap between two atoms
        }
    }
    // The arrow was created before its ends were known, so an incomplete one has to be taken out
    // of the molecule again.
    if (t->sourceKind == 0 || t->targetKind == 0) {
        freeTransition(r.m, t);
        return;
    }
    t->shown = 1;
    // A document keeps the arrow's label when it is free; an entry's label
    // is the prefix of the next free one.
    if (r.mode == kGeometryOfDocument && label[0] && reserveLabel(&r.m->labels, label)) {
        t->label = strdup(label);
        // If the copy fails, the reservation is given back, or the label would stay taken with no
        // arrow bearing it.
        if (!t->label) releaseLabel(&r.m->labels, label);
    } else {
        t->label = LabelGetNextFreeString(&r.m->labels, r.mode == kGeometryOfEntry && label[0] ? label : "Transition ");
    }
}

}  // namespace

// Each turn loads one record into the card, and a handler for its id takes the fields from there.
// Handlers share the Reader, so atoms must precede what refers to them. A record with an unknown
// id is passed over. Without a main structure the call returns -50 and reads nothing.
int ReadGeometryRecords(_Molecule* m, CardRec* card, MemFileRec* memFile, GeometryRecordsMode mode) {
    if (!m || !card || !memFile || !m->main) return -50;
    Reader r{m, card, mode, {}, {}};
    uint32_t id = 0;
    for (;;) {
        // An entry that runs out here returns 0 at once, without the orientLinks pass that follows
        // an end record. A document goes on to the ribbon step below.
        if (!CardReadMemFile(card, memFile, &id) || id == kCardInvalid) {
            if (mode == kGeometryOfEntry) return 0;
            break;
        }
        if (id == kPCGeometryEnd || id == kCardEndOfData) break;
        if (mode == kGeometryOfDocument) r.status = 0;
        switch (id) {
        case kDisplayRecord: ReadDisplay(r); break;
        case kAtomRecord: ReadAtom(r); break;
        case kLigandRecord: ReadLigandPoint(r); break;
        case kBondRecord: {
            char label[64] = "";
            CardGetStringIntoFixedBuffer(card, label, sizeof label);
            _Center* a = NextAtom(r);
            _Center* b = NextAtom(r);
            int16_t order = 0, folds = 0;
            CardGetShort(card, &order);
            CardGetShort(card, &folds);
            // The slot is added before the checks, so bond references keep counting records. If
            // the second of three records is refused, bonds holds link, null, link, and index 2
            // still finds the third.
            r.bonds.push_back(nullptr);
            // Leaves the switch with the slot null: an end is missing, both ends are the same
            // atom, or the two are bonded already.
            if (!a || !b || a == b || isBonded(a, b)) break;
            // An order outside 0 to 7 is read as a single bond.
            if (order < 0 || order > 7) order = 1;
            _Link* link = mode == kGeometryOfDocument && label[0] ? insertNamedLink(m, a, b, order, label)
                                                                 : insertLink(m, a, b, order);
            if (link) link->foldCount = folds;
            r.bonds.back() = link;
            break;
        }
        case kHBondRecord: {
            char text[64];
            CardGetStringIntoFixedBuffer(card, text, sizeof text);
            _Center* a = NextAtom(r);
            _Center* b = NextAtom(r);
            if (!a || !b || a == b) break;
            // Documents have a link type of their own for hydrogen bonds; entries use an ordinary
            // link of order 0, and only between atoms not yet bonded.
            if (mode == kGeometryOfDocument) insertHLink(m, a, b);
            else if (!isBonded(a, b)) insertLink(m, a, b, 0);
            break;
        }
        case kDistanceRecord:
        case kAngleRecord:
        case kDihedralRecord:
        case kNOERecord: ReadConstraint(r, id); break;
        case kPointRecord:
        case kPlaneRecord: ReadAnchors(r, id); break;
        case kPeptideRecord:
        case kNucleotideRecord: ReadResidue(r, id); break;
        case kTransitionRecord: ReadTransition(r); break;
        default: break;  // name, 0xBD000320 and others
        }
    }
    if (mode == kGeometryOfEntry) {
        // Runs after the loop because it needs the whole set of atoms and links.
        orientLinks(m->main);
        return r.status == -108 ? -108 : 0;
    }
    // A hidden biopolymer shows its ribbons.
    m->main->ribbonWord = r.ribbonWord;
    // Model 5 with residues present turns on the shown bit, the word's low bit; the style in the
    // upper half stays as read.
    if (m->main->model == 5 && m->residueCount > 0) m->main->ribbonWord |= 1;
    return r.status;
}

// ================================================================= writer

uint64_t PCEncodeRibbonWord(uint32_t word) {
    uint32_t low = 0, high = 0;
    // The style is the upper half of the ribbon word. By chain and shown, for example, becomes
    // high 2 | 4 = 6 and low 0x10000000.
    switch (word & 0xffff0000u) {
    case kRibbonBySecondary: high = 1, low = 0x10000000; break;
    case kRibbonByChain: high = 2, low = 0x10000000; break;
    case kRibbonByResidue: low = 0x90000000; break;
    case kRibbonPlain: low = 0x50000000; break;
    default: break;
    }
    // Any nonzero lower half counts as shown and decodes to exactly 1, so other low values do not
    // survive the round trip.
    if (word & 0xffffu) high |= 4;
    return (uint64_t(high) << 32) | low;
}

// The inverse of PCEncodeRibbonWord. It can be given a whole display word, since it looks only at
// the top four bits of low and the bottom three of high. High 6 with low 0x10000000 gives by
// chain, shown.
uint32_t PCDecodeRibbonWord(uint32_t low, uint32_t high) {
    if ((high & 7) == 0 && (low & 0xF0000000u) == 0) return 0;
    uint32_t style = 0;
    // The order of these tests matters if several style bits are set: by residue wins, then by
    // secondary structure, by chain and plain.
    if (low & 0x80000000u) style = kRibbonByResidue;
    else if (high & 1) style = kRibbonBySecondary;
    else if (high & 2) style = kRibbonByChain;
    else if (low & 0x40000000u) style = kRibbonPlain;
    return style | ((high & 4) ? 1u : 0u);
}

// Packs the model, display switches, label kind and ribbon into one word, leaving out values
// without a bit. Model 3 with hydrogens shown gives 0x08 | 0x40 = 0x48. Without a main structure
// only the label bits can be set.
uint64_t PCDisplayWord(const _Molecule* m) {
    uint32_t low = 0, high = 0;
    const _Structure* s = m->main;
    if (s && s->model >= 0 && s->model <= 5) low |= 1u << s->model;
    if (s && s->hydrogens) low |= 0x40;
    if (s && s->labels) low |= 0x80;
    if (m->labelKind >= 0 && m->labelKind <= 6) low |= kLabelKindBits[m->labelKind];
    if (m->labelKind == 7) high |= 0x400;
    if (m->labelKind == 8) high |= 0x40000;
    if (s && s->hBondDisplay) high |= 0x20000;
    if (s) {
        // The ribbon uses the top four bits of low and the bottom three of high, none of which is
        // set above, so the two can simply be combined.
        const uint64_t ribbon = PCEncodeRibbonWord(s->ribbonWord);
        low |= uint32_t(ribbon);
        high |= uint32_t(ribbon >> 32);
    }
    return (uint64_t(high) << 32) | low;
}

namespace {

// The atom's serial must already be the record number that GeometryRecords gives it. A null atom
// is written as kind 0, index 0, which keeps its place and reads back as null.
void PutReference(CCard& card, const _Center* atom) { card.PutPCReference(atom ? 0x01 : 0, atom ? atom->serial : 0); }

// The short label is preferred, then the full label, then the element's entry in atomLUT. An
// atomic number outside the table gives an empty text.
const char* AtomLabel(const _Center* c) {
    if (c->shortLabel && c->shortLabel[0]) return c->shortLabel;
    if (c->label && c->label[0]) return c->label;
    return c->atomicNumber >= 0 && c->atomicNumber < kAtomLUTRows ? atomLUT[c->atomicNumber].label : "";
}

// The inverse of ModelOfBit for 0 to 5. Other values give 8, the bit of model 3; this happens for
// a charged atom with a negative model, whose charge needs the tail.
uint64_t ModelBit(int model) {
    switch (model) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 4;
    case 3: return 8;
    case 4: return 16;
    case 5: return 32;
    default: return 8;
    }
}

bool IsLigandPoint(const _Center* c) { return c && c->geometry == kGeometryLigandPoint; }

// The position of the atom's fragment in the molecule's fragment list.
int FragmentNumber(const _Molecule* m, const _Center* c) {
    int n = 0;
    for (const _Structure* f = m->fragments; f; f = f->next, ++n)
        if (f == c->fragment) return n;
    // An atom whose fragment is not in the list gets 0, the same number as the first fragment.
    return 0;
}

// A bond gets a record of its own unless it joins a ligand point to an
// ordinary atom (the ligand point's record carries it).
bool HasBondRecord(const _Link* l) {
    if (l->order != 0) return true;
    if (!l->a || !l->b) return false;
    // At order 0, a link between two ordinary atoms or two ligand points has a record, while a
    // mixed one does not. This is the counterpart of the list collected for the ligand records.
    return IsLigandPoint(l->a) == IsLigandPoint(l->b);
}

}  // namespace

namespace {

// The records of WritePCGeometry, appended to records.
int GeometryRecords(_Molecule* m, std::string& records) {
    // A molecule without a main structure still gets its display and name records; the rest is
    // left out.
    _Structure* s = m->main;
    CCard card;
    // Numbering: atoms that are not ligand points, then the ligand points.
    int32_t number = 0;
    for (int pass = 0; s && pass < 2; ++pass)
        for (int32_t i = 0; i < s->centreCount; ++i)
            if (IsLigandPoint(s->centres[i]) == (pass == 1)) s->centres[i]->serial = number++;
    // Links without a record get -1 and use up no number, so the others match the reader's count
    // of bond records.
    for (int32_t i = 0, bond = 0; s && i < s->linkCount; ++i)
        s->links[i]->serial = HasBondRecord(s->links[i]) ? bond++ : -1;

    const uint64_t word = PCDisplayWord(m);
    card.Start(kDisplayRecord);
    card.PutInteger(int32_t(uint32_t(word)));
    card.PutInteger(int32_t(uint32_t(word >> 32)));
    card.Write(records);
    // If no converted text comes back, the name is written as it stands. The converted copy
    // belongs to this function and is freed once the record is written.
    char* winName = MacToWinText(m->name ? m->name : "");
    card.Start(kNameRecord);
    card.PutText(winName ? winName : (m->name ? m->name : ""));
    card.Write(records);
    free(winName);
    if (!s) return 10001;
    for (int32_t i = 0; i < s->centreCount; ++i) {
        const _Center* c = s->centres[i];
        if (IsLigandPoint(c)) continue;
        card.Start(kAtomRecord);
        card.PutText(AtomLabel(c));
        card.PutInteger((c->flags & kCenterFreeValence ? 1 : 0) | (c->flags & kCenterFrozen ? 2 : 0) |
                        (c->flags & kCenterSearchMatch ? 4 : 0));
        card.PutShort(int16_t(c->atomicNumber));
        card.PutShort(0);
        card.PutShort(int16_t(c->geometry));
        card.PutShort(int16_t(FragmentNumber(m, c)));
        card.PutShort(int16_t(c->foldCount));
        card.PutDouble(c->x);
        card.PutDouble(c->y);
        card.PutDouble(c->z);
        // 0x7FFF as numerator means that the atom has no formal charge.
        const bool charged = c->formalCharge.numerator != 0x7FFF;
        // The tail is written when either value is present and then holds both, because the reader
        // goes by position: a model without a charge is followed by 0x7FFF and 1.
        if (c->model >= 0 || charged) {
            card.PutInteger(0);
            card.PutUInteger64(ModelBit(c->model));
            card.PutShort(int16_t(charged ? c->formalCharge.numerator : 0x7FFF));
            card.PutShort(int16_t(charged ? c->formalCharge.denominator : 1));
        }
        card.Write(records);
    }
    // A second pass puts the ligand points after all ordinary atoms, which agrees with their
    // serials and lets their references find atoms already read.
    for (int32_t i = 0; i < s->centreCount; ++i) {
        const _Center* c = s->centres[i];
        if (!IsLigandPoint(c)) continue;
        // Collected first because the count stands before the references in the record.
        std::vector<const _Center*> joined;
        for (int32_t k = 0; k < c->linkCount; ++k) {
            const _Link* l = c->links[k];
            const _Center* other = l->a == c ? l->b : l->a;
            if (l->order == 0 && other && !IsLigandPoint(other)) joined.push_back(other);
        }
        card.Start(kLigandRecord);
        card.PutText(AtomLabel(c));
        card.PutShort(int16_t(joined.size()));
        for (const _Center* o : joined) PutReference(card, o);
        if (c->model >= 0) {
            card.PutInteger(0);
            card.PutUInteger64(ModelBit(c->model));
        }
        card.Write(records);
    }
    for (int32_t i = 0; i < s->linkCount; ++i) {
        const _Link* l = s->links[i];
        if (l->serial < 0) continue;
        card.Start(kBondRecord);
        // At most 8 characters of the label.
        card.PutText(std::string(l->label, strnlen(l->label, kLinkGivenLabelMax)).c_str());
        PutReference(card, l->a);
        PutReference(card, l->b);
        card.PutShort(int16_t(l->order));
        card.PutShort(int16_t(l->foldCount));
        card.PutShort(0);
        card.Write(records);
    }
    for (int32_t i = 0; i < m->constraintCount; ++i) {
        const _Constraint* k = m->constraints[i];
        // The low byte is the base kind; the NOE and dynamic flags lie above it.
        const int base = k->kind & 0xFF;
        if (base == 1 && (k->kind & kNOEFlag)) {
            card.Start(kNOERecord);
            card.PutText(k->label ? k->label : "");
            card.PutDouble(k->value);
            PutReference(card, k->centres[0]);
            PutReference(card, k->centres[1]);
            card.PutInteger(0);
            card.PutUInteger64(0);
            card.Write(records);
            continue;
        }
        // Constraints of any other base kind have no record and are passed over.
        if (base != 1 && base != 2 && base != 4) continue;
        const int n = base == 1 ? 2 : base == 2 ? 3 : 4;
        card.Start(base == 1 ? kDistanceRecord : base == 2 ? kAngleRecord : kDihedralRecord);
        card.PutText(k->label ? k->label : "");
        card.PutDouble(k->value);
        card.PutDouble(k->weight);
        for (int a = 0; a < n; ++a) PutReference(card, k->centres[a]);
        card.PutDouble(k->endValue);
        // Without the dynamic flag the steps are written as 0, since a reader takes one step or
        // more as the sign of a dynamic constraint.
        card.PutInteger((k->kind & kDynamicFlag) ? k->steps : 0);
        card.PutInteger(0);
        card.PutInteger(0);
        card.PutUInteger64(0);
        card.Write(records);
    }
    auto anchors = [&](uint32_t id, const char* label, _Center* const* list, int32_t count) {
        card.Start(id);
        card.PutText(label);
        card.PutShort(int16_t(count));
        for (int32_t a = 0; a < count; ++a) PutReference(card, list[a]);
        card.Write(records);
    };
    for (int32_t i = 0; i < m->pointCount; ++i)
        anchors(kPointRecord, m->points[i]->label, m->points[i]->anchors, m->points[i]->anchorCount);
    for (int32_t i = 0; i < m->planeCount; ++i)
        anchors(kPlaneRecord, m->planes[i]->label, m->planes[i]->anchors, m->planes[i]->anchorCount);
    // Oldest first: a reader puts each arrow it reads at the head of the
    // list, which then comes back in its order.
    std::vector<const _Transition*> arrows;
    for (const _Transition* t = m->transitions; t; t = t->next) arrows.insert(arrows.begin(), t);
    for (const _Transition* t : arrows) {
        // Hidden arrows and arrows lacking an end are not written.
        if (!t->shown || !t->sourceKind || !t->targetKind) continue;
        // One end: a bond reference, or one or two atom references; false
        // when a bond end's atoms share no bond.
        int written = 0;
        auto end = [&](int32_t kind, const _Center* a, const _Center* b) {
            if (kind == 8) {
                const _Link* bond = a && b ? GetLink(a, b) : nullptr;
                // A bond with no record has no number to refer to, so the arrow cannot be written
                // either.
                if (!bond || bond->serial < 0) return false;
                card.PutPCReference(kBondReference, bond->serial);
                ++written;
                return true;
            }
            PutReference(card, a);
            ++written;
            if (b) PutReference(card, b), ++written;
            return true;
        };
        card.Start(kTransitionRecord);
        card.PutText(t->label ? t->label : "");
        // Leaving here drops the half-built record: nothing is added to records until card.Write.
        if (!end(t->sourceKind, t->centres[0], t->centres[1]) || !end(t->targetKind, t->centres[2], t->centres[3]))
            continue;
        // Two single references are filled up with an empty one, which ends the reader's loop. An
        // atom pointing to a gap already has three and gets none.
        if (written <= 2) card.PutPCReference(0, 0);
        card.PutInteger(0);
        card.PutUInteger64(0);
        card.Write(records);
    }
    // The peptide residues, then the nucleotide residues: the residue, its
    // atoms, the record's code and identifying atoms.
    auto residue = [&](uint32_t id, const _resRec* res, int16_t code, std::initializer_list<const _Center*> keys) {
        card.Start(id);
        card.PutText(res->name ? res->name : "");
        card.PutShort(int16_t(res->chain ? res->chain->number : 0));
        card.PutText(res->name ? res->name : "");
        card.PutShort(int16_t(res->secondary));
        card.PutInteger(res->sequence);
        card.PutShort(code);
        card.PutShort(int16_t(res->centreCount));
        for (int32_t a = 0; a < res->centreCount; ++a) PutReference(card, res->centres[a]);
        for (const _Center* key : keys) PutReference(card, key);
        card.PutInteger(0);
        card.PutUInteger64(PCEncodeRibbonWord(res->ribbonWord));
        card.Write(records);
    };
    for (int32_t i = 0; i < m->peptideCount; ++i) {
        const _pepRec* p = m->peptides[i];
        // The braces give the reference order CA, C, O, N that ReadResidue expects; the two must
        // be changed together.
        if (p->residue) residue(kPeptideRecord, p->residue, int16_t(p->aminoAcid), {p->ca, p->c, p->o, p->n});
    }
    for (int32_t i = 0; i < m->nucleotideCount; ++i) {
        const _NucleotideRec* n = m->nucleotides[i];
        if (n->residue)
            residue(kNucleotideRecord, n->residue, int16_t(n->base), {n->o3, n->o5, n->o1p, n->o2p, n->phosphorus});
    }
    return 10001;
}

}  // namespace

// The records go to the stream in one write: a compound stream then takes its
// sectors once rather than once per record.
int WritePCGeometry(_Molecule* m, CStream& stream) {
    std::string records;
    const int status = GeometryRecords(m, records);
    // WriteBinary takes a 32-bit count, so longer data goes out in pieces of at most INT32_MAX
    // bytes. Empty data skips the loop.
    for (size_t at = 0; at < records.size();) {
        const int32_t n = int32_t(std::min<size_t>(records.size() - at, INT32_MAX));
        if (!stream.WriteBinary(records.data() + at, n)) break;
        at += size_t(n);
    }
    return status;
}
