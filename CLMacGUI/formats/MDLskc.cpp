// MDL sketch files (SKC and TGF); see MDLskc.h for the record layout.
#include "CLMacGUI/formats/MDLskc.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CLMacGUI/model/EntityPools.h"
#include "CLMacGUI/documents/ByteOrder.h"
#include "CLMacGUI/documents/CStream.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/formats/ForeignLines.h"
#include "CLMacGUI/formats/ForeignText.h"
#include "CLMacGUI/formats/StringUtils.h"
#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/VectorMath.h"
#include "geometry/Matrix4.h"

namespace {

// Reads sketch files in a binary form (SKC) and a text form (TGF) into molecules, and writes every
// molecule of a list back in either form. Both readers reduce a record to the same numeric code
// and drive one Sketch state: a begin-sketch record picks or makes the molecule, object records
// advance a counter, and atom and bond records fill in the current atom or bond. Bonds name their
// atoms by object number, so they are kept pending and attached only when the sketch is finished,
// after which the structure is rescaled. The writers first select and number the atoms, then emit
// the atoms and after them the bonds, passing coordinates through one transform. Read failures are
// left in `error`, write failures in a flag that the list writers clear at their start.
const char* const kBlank = " \t\r\n";
// A record length has 16 bits, so data can reach 65533 bytes; ReadSKCfile consumes anything above
// this limit in pieces of this size and then skips the record.
constexpr int kRecordBuffer = 10000;  // largest SKC record data kept

// These are the code bytes of SKC records. TGF keywords are mapped onto them by kKeywords, so both
// readers switch on the same values.
enum : int {
    kVersion = 1, kObject = 3, kBeginSketch = 19, kEndSketch = 20, kAtomCoords = 22, kAtomCharge = 27,
    kAtomMassDiff = 29, kBondAtoms = 39, kBondType = 40, kBondStereo = 41, kAtomZ = 78, kAtomSymbol = 232
};

// Pairs an upper-case TGF keyword, colon included where the spelling has one, with its record
// code. Several spellings may share a code.
struct Keyword {
    int code;
    const char* text;
};
// The record table, then the spellings older TGF writers used.
const Keyword kKeywords[] = {
    {kVersion, "$VERSION:"},         {kObject, "$OBJ:"},          {kBeginSketch, "$BEGSKETCH:"},
    {kEndSketch, "$ENDSKETCH:"},     {kAtomCoords, "$ATOM_COORDS:"}, {kAtomCharge, "$ATOM_CHG:"},
    {kAtomMassDiff, "$ATOM_MSDIF:"}, {kBondAtoms, "$BOND_ATOMS:"}, {kBondType, "$BOND_TYPE:"},
    {kBondStereo, "$BOND_STEREO_TYPE:"}, {kAtomZ, "$ATOM_ZCOORDS:"}, {kAtomSymbol, "$ATOM_SYMBOL:"},
    {kAtomZ, "$ATOM_ZCOORD:"},       {kAtomMassDiff, "$ATOM_MSDIF"},
};


// The written charge: the integer part limited to -15..15, plus 16.
int ChargeByte(const _Center* atom) {
    // A zero denominator counts as no charge. The division truncates toward zero, so 3/2 becomes 1
    // and -1/2 becomes 0. With the limits below, the result lies in 1..31: charge -1 gives 15 and
    // +1 gives 17, which the readers undo by subtracting 16.
    int whole = atom->formalCharge.denominator ? atom->formalCharge.numerator / atom->formalCharge.denominator : 0;
    if (whole < -15) whole = -15;
    if (whole > 15) whole = 15;
    return whole + 16;
}

// The difference from the element's default mass, offset by 19 and kept to eight bits. With a
// default of 12, isotope 13 gives 13 - 12 + 19 = 20, and SetMassDifference turns 20 back into +1.
int MassByte(const _Center* atom) {
    return uint8_t(uint8_t(atom->isotope) - uint8_t(ForeignDefaultMass(atom->atomicNumber)) + 19);
}

// The bits are assembled in little-endian order and then copied into the float, so neither the
// host's byte order nor the alignment of `p` matters.
float GetFloatLE(const uint8_t* p) {
    uint32_t bits = OV_Get4LE(p);
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

// The inverse of GetFloatLE; it writes exactly four bytes at `p`.
void PutFloatLE(uint8_t* p, float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    OV_Put4LE(p, bits);
}

// The atom's element from a symbol record. An atom is made of its
// coordinates with element 0, whose default mass number is 0: unless a
// mass difference record gave it another, it takes the element's default
// (every atom of a sketch read had mass number 0, which an SD file then
// wrote as "M  ISO").
void SetElementSymbol(_Center* atom, const std::string& symbol) {
    // This must be tested before the element changes, because the comparison needs the default
    // mass of the old element.
    const bool defaultMass = atom->isotope == ForeignDefaultMass(atom->atomicNumber);
    atom->atomicNumber = CenterElementToAtomicNumber(symbol.c_str());
    if (defaultMass) atom->isotope = ForeignDefaultMass(atom->atomicNumber);
}

// The mass is counted from the atom's present element, so the symbol has to be set first for the
// difference to apply to the right default. Byte 0 means the default mass; otherwise 19 is no
// difference, 18 is one less and 20 one more.
void SetMassDifference(_Center* atom, int byte) {
    atom->isotope = ForeignDefaultMass(atom->atomicNumber);
    if (byte != 0) atom->isotope += byte - 19;
}

// Type 4 becomes order 5, the order WriteSKCMol writes as type 4, so it survives a round trip.
// Types 2 and 7 both read as double, and a type not listed reads as single.
int BondOrderOfSKC(int type) { return type == 2 || type == 7 ? 2 : type == 3 ? 3 : type == 4 ? 5 : 1; }

}  // namespace

// The comparison is exact and the table is in capitals, so the caller has to convert the keyword
// to upper case first.
int CMDLskc::GetCode(const std::string& keyword) {
    for (const Keyword& k : kKeywords)
        if (keyword == k.text) return k.code;
    // No record uses code 0, so unknown keywords fall through to the readers' default case and are
    // ignored.
    return 0;
}

// ============================================================== reading

bool CMDLskc::BeginSketch(Sketch& sketch, _MoleculeList* list, _Molecule* first) {
    // A sketch still open, because its end record never came, is completed here first. If it is
    // refused, the new one is not begun and the reader stops.
    if (sketch.molecule && !FinishSketch(sketch)) return false;
    sketch = Sketch();
    // The caller's molecule is used as long as it holds no atoms, so normally the first sketch
    // fills it and later ones get molecules of their own in the list. Without a list, a second
    // sketch with atoms before it cannot begin.
    _Molecule* molecule = first && first->main && first->main->centreCount == 0 ? first : nullptr;
    if (!molecule) {
        if (!list) return false;
        molecule = CreateMoleculeForList(list, list->pools);
        if (!molecule) return false;
        char* label = LabelGetNextFreeString(&list->labels, "M");
        if (label) MoleculeSetName(molecule, list, label);
        free(label);
    }
    sketch.molecule = molecule;
    sketch.list = list;
    // Decides how a refusal cleans up: a molecule made here is deleted from the list, while the
    // caller's own is only emptied.
    sketch.made = molecule != first;
    return true;
}

// The atom is filed under the current object number, by which bond records will look it up. It
// also becomes the target of the charge, mass, symbol and z records that follow. If the insertion
// fails, the current atom is null and those records are passed over.
void CMDLskc::NewAtom(Sketch& sketch, double x, double y) {
    _Center* atom = insertAtom(sketch.molecule, nullptr, 0, 0, 0, x, y, 0);
    sketch.atom = atom;
    if (!atom) return;
    atom->serial = sketch.counter;
    sketch.atoms[sketch.counter] = atom;
}

// The link enters the molecule as a single bond with null ends, so until FinishSketch has run,
// code that walks the links must expect null atoms. `where` is kept for the message if an end
// turns out not to exist.
void CMDLskc::NewBond(Sketch& sketch, int first, int second, const std::string& where) {
    // The ends are filled in when the sketch is finished.
    _Link* link = insertLink(sketch.molecule, nullptr, nullptr, 1);
    sketch.bond = link;
    if (link) sketch.bonds.push_back({link, first, second, where});
}

// The first error is kept, since it names the cause. The state is reset at the end, which also
// destroys the pending bonds and the molecule pointer, so callers must leave at once and not touch
// the sketch's earlier contents.
void CMDLskc::RefuseSketch(Sketch& sketch, const std::string& why) {
    if (error.empty()) error = why;
    if (sketch.molecule && sketch.made && sketch.list)
        DeleteListMolecule(sketch.molecule, sketch.list, 1);
    else if (sketch.molecule)
        DiscardAtomsFrom(sketch.molecule, 0);
    sketch = Sketch();
}

// Works in two passes: first every bond end is looked up, then the links are attached. A bond to
// an unknown object therefore refuses the whole sketch before any link has been connected. Returns
// true when no sketch is open.
bool CMDLskc::FinishSketch(Sketch& sketch) {
    _Molecule* molecule = sketch.molecule;
    if (!molecule) return true;
    for (const PendingBond& pending : sketch.bonds) {
        for (int end : {pending.first, pending.second}) {
            if (sketch.atoms.count(end)) continue;
            RefuseSketch(sketch, pending.where + ": the bond names object " + std::to_string(end) +
                                     ", which is no atom of the sketch");
            // The loop cannot go on from here: RefuseSketch has just cleared the vector it
            // iterates over.
            return false;
        }
    }
    for (const PendingBond& pending : sketch.bonds) {
        auto a = sketch.atoms.find(pending.first);
        auto b = sketch.atoms.find(pending.second);
        // A bond from an atom to itself is dropped and the sketch kept, unlike a bond to an
        // unknown object. The link must be removed because it is already in the molecule with null
        // ends.
        if (a->second == b->second) {
            removeLink(molecule, pending.link);
            continue;
        }
        pending.link->a = a->second;
        pending.link->b = b->second;
        // A nonzero result means the atom did not accept the link. The bond is then removed and
        // the rest of the sketch is still kept.
        if (addLinkToCenter(pending.link, a->second) || addLinkToCenter(pending.link, b->second)) {
            removeLink(molecule, pending.link);
            continue;
        }
        orientLink(pending.link);
    }
    AutoScale(molecule->main);
    _Structure* main = molecule->main;
    ForeignSetGeometryCodes(main);
    // Sketches without atoms are not counted, so a file holding only those makes the readers
    // return 0.
    if (main->centreCount > 0) ++sketchesWithAtoms_;
    sketch = Sketch();
    return true;
}

// Returns 1 when at least one sketch with atoms was completed, even if a later one was refused. A
// caller must therefore look at `error` as well to learn whether the file was read to its end.
int CMDLskc::ReadTGFfile(CStream* stream, _MoleculeList* list, _Molecule* first) {
    error.clear();
    sketchesWithAtoms_ = 0;
    Sketch sketch;
    std::string line;
    int lineNumber = 0;
    while (ReadWholeLine(stream, line)) {
        ++lineNumber;
        TrimLeft(line, kBlank);
        TrimRight(line, kBlank);
        // The line splits at its first space: "$Atom_coords: 1.5 2.0" gives the keyword
        // "$Atom_coords:" and the rest "1.5 2.0". Only the keyword is put in capitals, because the
        // case of an element symbol in the rest matters.
        std::string keyword = SpanExcluding(line, " ");
        std::string rest = line.substr(keyword.size());
        TrimLeft(rest, kBlank);
        TrimRight(rest, kBlank);
        MakeUpper(keyword);
        const int code = GetCode(keyword);
        if (code == kBeginSketch) {
            if (!BeginSketch(sketch, list, first)) {
                if (error.empty()) error = ForeignFormat("line %d: no molecule could be made for the sketch", lineNumber);
                return sketchesWithAtoms_ > 0;
            }
            continue;
        }
        if (code == kAtomZ) dimension = 3;
        if (!sketch.molecule) continue;  // before any begin-sketch
        const std::string where = ForeignFormat("line %d", lineNumber);
        // The record's values, each a whole number; a damaged one refuses the sketch.
        std::vector<std::string> words = ForeignWords(rest.c_str());
        // On failure these two helpers have already refused and reset the sketch, so each caller
        // returns immediately. In a chain joined by ||, the second value is not examined after the
        // first has failed.
        auto number = [&](size_t i, const char* what, double* value) {
            if (i < words.size() && ForeignWholeReal(words[i], value)) return true;
            RefuseSketch(sketch, where + ": the " + what + (i < words.size() ? " \"" + words[i] + "\" is not a number"
                                                                             : " is missing"));
            return false;
        };
        auto integer = [&](size_t i, const char* what, long* value) {
            if (i < words.size() && ForeignWholeInteger(words[i], value)) return true;
            RefuseSketch(sketch, where + ": the " + what +
                                     (i < words.size() ? " \"" + words[i] + "\" is not a whole number" : " is missing"));
            return false;
        };
        switch (code) {
        // Every object counts, bonds as well as atoms, because bond records refer to positions in
        // this common numbering.
        case kObject: ++sketch.counter; break;
        case kEndSketch:
            if (!FinishSketch(sketch)) return sketchesWithAtoms_ > 0;
            break;
        case kAtomCoords:
            // A coordinate record without values creates no atom and is no error.
            if (!rest.empty()) {
                double x, y;
                if (!number(0, "x coordinate", &x) || !number(1, "y coordinate", &y)) return sketchesWithAtoms_ > 0;
                NewAtom(sketch, x, y);
            }
            break;
        case kAtomCharge:
            if (sketch.atom) {
                long charge;
                if (!integer(0, "charge", &charge)) return sketchesWithAtoms_ > 0;
                // The stored number is the charge plus 16, so 17 is +1 and 15 is -1. Clamping
                // before the cast keeps a huge value from wrapping to a plausible charge when long
                // is wider than int.
                sketch.atom->formalCharge = CFraction(int(std::clamp(charge, -1000L, 1000L)) - 16, 1);
            }
            break;
        case kAtomMassDiff:
            if (sketch.atom) {
                long difference;
                if (!integer(0, "mass difference", &difference)) return sketchesWithAtoms_ > 0;
                SetMassDifference(sketch.atom, int(std::clamp(difference, -1000L, 1000L)));
            }
            break;
        case kAtomZ:
            if (sketch.atom && !number(0, "z coordinate", &sketch.atom->z)) return sketchesWithAtoms_ > 0;
            break;
        case kAtomSymbol:
            if (sketch.atom) {
                std::string symbol = rest;
                // One quotation mark is removed from each end if present, so "Cl" with or without
                // quotes gives the same element.
                if (!symbol.empty() && symbol.front() == '"') symbol.erase(0, 1);
                if (!symbol.empty() && symbol.back() == '"') symbol.pop_back();
                SetElementSymbol(sketch.atom, symbol);
            }
            break;
        case kBondAtoms: {
            long a, b;
            if (!integer(0, "first atom", &a) || !integer(1, "second atom", &b)) return sketchesWithAtoms_ > 0;
            // The clamp keeps a number too large for int from wrapping onto the number of a real
            // atom, which would silently connect the wrong atoms.
            NewBond(sketch, int(std::clamp(a, -1L, long(INT_MAX))), int(std::clamp(b, -1L, long(INT_MAX))), where);
            break;
        }
        case kBondType:
            if (sketch.bond) {
                std::string type = ToUpper(rest);
                // An unlisted type word becomes a single bond; the writer relies on this by giving
                // no type line for order 1.
                sketch.bond->order = type == "DOUBLE" || type == "DBL/ANY" ? 2 : type == "TRIPLE" ? 3
                                     : type == "AROMATIC"                  ? 5
                                                                           : 1;
            }
            break;
        case kBondStereo:
            if (sketch.bond) {
                std::string type = ToUpper(rest);
                sketch.bond->wedge = type == "UP" ? 1 : type == "DOWN" ? 2 : 0;
            }
            break;
        default: break;
        }
    }
    // What was read of a cut sketch is still finished and kept, with the message set beside it. If
    // finishing refuses it instead, the message of that refusal stands.
    if (sketch.molecule) {
        const std::string cut = ForeignFormat("line %d: the file ends inside a sketch", lineNumber);
        if (FinishSketch(sketch)) error = cut;
    }
    return sketchesWithAtoms_ > 0 ? 1 : 0;
}

// Each record is a code byte, a 16-bit little-endian length and the data. As with ReadTGFfile, a
// result of 1 can come together with a message in `error`.
int CMDLskc::ReadSKCfile(CStream* stream, _MoleculeList* list, _Molecule* first) {
    error.clear();
    sketchesWithAtoms_ = 0;
    Sketch sketch;
    uint8_t header[3];
    uint8_t data[kRecordBuffer];
    int64_t offset = 0;
    for (;;) {
        int32_t got = stream->ReadBinary(header, 3);
        if (got <= 0) break;
        // Bytes after the last sketch are no loss (the list writer ends its
        // files with a record longer than what follows it).
        if (got < 3) {
            if (sketch.molecule)
                error = ForeignFormat("byte %lld: the file ends inside a record header", static_cast<long long>(offset));
            break;
        }
        const int64_t start = offset;
        offset += 3;
        const int code = header[0];
        const int length = OV_Get2LE(header + 1);
        // The length counts its own two bytes: a coordinate record of length 10 carries 8 bytes of
        // data, two floats. A length below 2 carries nothing and is skipped after the header.
        const int size = length >= 2 ? length - 2 : 0;
        // Data beyond the buffer is read past and the record ignored.
        bool kept = size <= kRecordBuffer;
        int remaining = size;
        bool cut = false;
        // Reading in pieces keeps the stream aligned on the next header even when the data exceeds
        // the buffer: 25000 bytes are read as 10000, 10000 and 5000. Each piece overwrites the
        // last, which is why such a record cannot be used.
        while (remaining > 0) {
            int piece = remaining < kRecordBuffer ? remaining : kRecordBuffer;
            int32_t read = stream->ReadBinary(data, piece);
            if (read > 0) offset += read;
            // A short read leaves no way to find the next record, so reading stops here. A sketch
            // still open is completed after the loop.
            if (read != piece) {
                cut = true;
                break;
            }
            remaining -= piece;
        }
        if (cut) {
            if (sketch.molecule)
                error = ForeignFormat("byte %lld: the file ends inside a record of code %d", static_cast<long long>(start),
                               code);
            break;
        }
        if (length < 2 || !kept) continue;
        if (code == kBeginSketch) {
            if (!BeginSketch(sketch, list, first)) {
                if (error.empty())
                    error = ForeignFormat("byte %lld: no molecule could be made for the sketch", static_cast<long long>(start));
                return sketchesWithAtoms_ > 0;
            }
            continue;
        }
        if (code == kAtomZ) dimension = 3;
        if (!sketch.molecule) continue;
        switch (code) {
        case kObject:
            ++sketch.counter;
            // The writer marks bonds with 0x20 and atoms with 0x21. Clearing the current one at
            // the start of its object keeps property records that arrive before the new atom or
            // bond exists from changing the previous one.
            if (size >= 1 && data[0] == 0x20) sketch.bond = nullptr;
            if (size >= 1 && data[0] == 0x21) sketch.atom = nullptr;
            break;
        case kEndSketch:
            if (!FinishSketch(sketch)) return sketchesWithAtoms_ > 0;
            break;
        case kAtomCoords:
            // The handlers test the exact length before decoding, so a record of unexpected size
            // is ignored and stale bytes of the buffer are not taken for data.
            if (length == 10) NewAtom(sketch, GetFloatLE(data), GetFloatLE(data + 4));
            break;
        case kAtomZ:
            if (length == 6 && sketch.atom) sketch.atom->z = GetFloatLE(data);
            break;
        case kAtomCharge:
            if (length == 3 && sketch.atom) sketch.atom->formalCharge = CFraction(int(data[0]) - 16, 1);
            break;
        case kAtomMassDiff:
            if (length == 3 && sketch.atom) SetMassDifference(sketch.atom, data[0]);
            break;
        case kAtomSymbol:
            if (size >= 1 && sketch.atom) {
                // The first data byte gives the number of characters. It is limited to what the
                // record holds after that byte, so a count of 9 in a record of 3 data bytes yields
                // 2 characters.
                int count = data[0] < size - 1 ? data[0] : size - 1;
                SetElementSymbol(sketch.atom, std::string(reinterpret_cast<const char*>(data + 1), size_t(count)));
            }
            break;
        case kBondAtoms:
            if (length == 6)
                NewBond(sketch, OV_Get2LE(data), OV_Get2LE(data + 2), ForeignFormat("byte %lld", static_cast<long long>(start)));
            break;
        case kBondType:
            if (length == 3 && sketch.bond) sketch.bond->order = BondOrderOfSKC(data[0]);
            break;
        case kBondStereo:
            if (length == 3 && sketch.bond) sketch.bond->wedge = data[0] == 1 ? 1 : data[0] == 6 ? 2 : 0;
            break;
        default: break;
        }
    }
    if (sketch.molecule) {
        const std::string cut = ForeignFormat("byte %lld: the file ends inside a sketch", static_cast<long long>(offset));
        // A more precise message about a cut header or record, set inside the loop, takes
        // precedence over this general one.
        if (FinishSketch(sketch) && error.empty()) error = cut;
    }
    return sketchesWithAtoms_ > 0 ? 1 : 0;
}

// Sketch coordinates have no fixed unit, so one bond is taken as the yardstick and all atoms are
// scaled until it has its standard length. If 1.54 is standard and the bond measures 221.76, the
// factor is 1/144. One factor for x, y and z keeps the angles. Without bonds the coordinates stay
// as read.
void CMDLskc::AutoScale(_Structure* structure) {
    if (!structure || structure->linkCount == 0) return;
    orientLinks(structure);
    _Link* reference = nullptr;
    for (int32_t i = 0; i < structure->linkCount && !reference; ++i) {
        _Link* link = structure->links[i];
        if (!link->a || !link->b) continue;
        // The first bond with a carbon end or of order 2 is preferred; the loop below falls back
        // to the first bond that has both ends.
        if (link->a->atomicNumber == 6 || link->b->atomicNumber == 6 || link->order == 2) reference = link;
    }
    for (int32_t i = 0; i < structure->linkCount && !reference; ++i)
        if (structure->links[i]->a && structure->links[i]->b) reference = structure->links[i];
    // A reference bond of zero length gives no scale and would divide by zero.
    if (!reference || reference->length == 0) return;
    double standard = 0;
    findBondLength(reference->a->atomicNumber, reference->a->geometry, reference->b->atomicNumber,
                   reference->b->geometry, reference->order, &standard);
    const double factor = standard / reference->length;
    for (int32_t i = 0; i < structure->centreCount; ++i) {
        _Center* atom = structure->centres[i];
        atom->x *= factor;
        atom->y *= factor;
        atom->z *= factor;
    }
    // Moving the atoms makes the lengths and directions stored in the links out of date, so they
    // are computed again.
    orientLinks(structure);
}

// The steps act on a point in reverse order of the calls: the centroid goes to the origin, the
// view's rotation and translation apply, then the flip, the scale of 144 and the shift. Without a
// view the centroid lands at (2880, 3600, 0), and a point one unit above it in y at (2880, 3456,
// 0). Returns the caller's own array.
double* CMDLskc::CreateISISTransform(_Molecule* molecule, double* matrix) {
    V_EmLoadIdentityd(matrix);
    V_EmTranslated(matrix, 2880, 3600, 0);
    V_EmScaled(matrix, 144, 144, 144);
    // Negating both y and z is a half turn about the x axis. Negating y alone would mirror the
    // molecule and swap its handedness.
    const double flip[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
    V_EmMultmatrixd(matrix, flip);
    const GLXViewRec* view = molecule->view ? molecule->view->record : nullptr;
    if (view) {
        V_EmTranslated(matrix, view->translation[0], view->translation[1], view->translation[2]);
        double rotation[16];
        for (int i = 0; i < 16; ++i) rotation[i] = view->rotation[i];
        V_EmMultmatrixd(matrix, rotation);
    }
    double centre[3];
    calcCentroid(molecule->main->centres, molecule->main->centreCount, centre);
    V_EmTranslated(matrix, -centre[0], -centre[1], -centre[2]);
    return matrix;
}

// ============================================================== writing

void CMDLskc::Put(CStream* stream, const void* bytes, size_t count) {
    // A failure is only recorded and writing goes on; the list writers turn the flag into -36 at
    // the end. Nothing else reports it, as the molecule writers return no result.
    if (count > 0 && stream->WriteBinary(bytes, int32_t(count)) != 1) writeFailed_ = true;
}

void CMDLskc::PutText(CStream* stream, const std::string& text) {
    if (!stream->WriteString(text.c_str())) writeFailed_ = true;
}

// Chooses the atoms and links both writers emit. Atoms without an element are left out, as are
// those flagged as free valences unless `writeAll` is set.
void CMDLskc::Select(_Molecule* molecule, bool writeAll, std::vector<_Center*>* atoms, std::vector<_Link*>* links) {
    _Structure* main = molecule->main;
    auto written = [&](const _Center* atom) {
        return atom && atom->atomicNumber != 0 && (writeAll || !(atom->flags & kCenterFreeValence));
    };
    for (int32_t i = 0; i < main->centreCount; ++i) {
        _Center* atom = main->centres[i];
        if (!written(atom)) continue;
        // This overwrites the serial in the molecule itself with the atom's position in the
        // output, from 0. The bond records use these numbers, so they must not change between here
        // and the writing of the bonds.
        atom->serial = int32_t(atoms->size());
        atoms->push_back(atom);
    }
    // Links to atoms that are not written are left out with them.
    for (int32_t i = 0; i < main->linkCount; ++i) {
        _Link* link = main->links[i];
        // Requiring both ends to be written also guarantees that both serials were assigned just
        // above.
        if (link->order != 0 && written(link->a) && written(link->b)) links->push_back(link);
    }
}

int CMDLskc::WriteSKCList(CStream* stream, _MoleculeList* list) {
    writeFailed_ = false;
    const uint8_t head[] = {0x01, 0x03, 0x00, 0x04, 0x02, 0x04, 0x00};
    Put(stream, head, sizeof head);
    uint8_t count[2];
    OV_Put2LE(count, uint16_t(list ? list->count : 0));
    Put(stream, count, 2);
    const uint8_t settings[] = {0x61, 0x03, 0x00, 0x00, 0x58, 0x05, 0x00, 0x00, 0x00, 0x00, 0x59, 0x05, 0x00, 0x00,
                                0x00, 0x00, 0x0B, 0x0B, 0x00, 0x05, 'A',  'r',  'i',  'a',  'l',  0x78, 0x00, 0x00};
    Put(stream, settings, sizeof settings);
    for (int32_t i = 0; list && i < list->count; ++i) {
        double matrix[16];
        if (!list->molecules[i]) continue;
        WriteSKCMol(stream, list->molecules[i], CreateISISTransform(list->molecules[i], matrix), true);
    }
    // A reader that trusts the length meets a record claiming more data than follows and stops
    // there. No sketch is open by then, so it is no error, but anything appended after this would
    // be swallowed.
    const uint8_t tail[] = {0xFF, 0x04, 0x08, 0x00, 0x04, 0x00, 'L', 'T', 'P', 0x00, 0x14, 0x02, 0x00};
    Put(stream, tail, sizeof tail);
    return writeFailed_ ? -36 : 0;
}

void CMDLskc::WriteSKCMol(CStream* stream, _Molecule* molecule, const double* matrix, bool writeAll) {
    std::vector<_Center*> atoms;
    std::vector<_Link*> links;
    Select(molecule, writeAll, &atoms, &links);
    const uint8_t head[] = {0x03, 0x03, 0x00, 0x0C, 0x30, 0x06, 0x00, 0xFF, 0xFF,
                            0xFF, 0xFF, 0x13, 0x02, 0x00, 0x02, 0x04, 0x00};
    Put(stream, head, sizeof head);
    uint8_t word[2];
    // The total covers atoms and bonds together, since both are objects of the sketch.
    OV_Put2LE(word, uint16_t(atoms.size() + links.size()));
    Put(stream, word, 2);
    const uint8_t font[] = {0x61, 0x03, 0x00, 0x00};
    Put(stream, font, sizeof font);
    for (size_t i = 0; i < atoms.size(); ++i) {
        const _Center* atom = atoms[i];
        double p[3] = {atom->x, atom->y, atom->z}, q[3];
        V_Trans34d(p, matrix, q);
        uint8_t record[13] = {0x03, 0x03, 0x00, 0x21, 0x16, 0x0A, 0x00};
        PutFloatLE(record + 7, float(q[0]));
        // The record is written in two parts: 7 header bytes with x make 11, then the buffer's
        // start is reused for the 4 bytes of y. The length given in the header covers both floats,
        // so nothing may be written between them.
        Put(stream, record, 11);
        PutFloatLE(record, float(q[1]));
        Put(stream, record, 4);
        uint8_t z[7] = {0x4E, 0x06, 0x00};
        PutFloatLE(z + 3, float(q[2]));
        Put(stream, z, sizeof z);
        const char* symbol = ForeignElementSymbol(atom->atomicNumber);
        const size_t length = strlen(symbol);
        uint8_t symbolHead[4] = {0xE8};
        // The length covers itself (2 bytes), the count byte and the characters: "Cl" gives 5,
        // followed by a count of 2.
        OV_Put2LE(symbolHead + 1, uint16_t(length + 3));
        symbolHead[3] = uint8_t(length);
        Put(stream, symbolHead, sizeof symbolHead);
        Put(stream, symbol, length);
        uint8_t number[5] = {0x1A, 0x04, 0x00};
        // This number starts at 1, whereas the serials in the bond records start at 0.
        OV_Put2LE(number + 3, uint16_t(i + 1));
        Put(stream, number, sizeof number);
        const uint8_t display[] = {0x25, 0x04, 0x00, 0x04, 0x00, 0xD0, 0x04, 0x00, 0x0F, 0x00};
        Put(stream, display, sizeof display);
        if (CenterHasFormalCharge(atom)) {
            const uint8_t charge[] = {0x1B, 0x03, 0x00, uint8_t(ChargeByte(atom))};
            Put(stream, charge, sizeof charge);
        }
        // Written only when the mass differs from the default, and after the symbol record,
        // because the reader applies the difference to the element it knows at that point.
        if (atom->isotope != ForeignDefaultMass(atom->atomicNumber)) {
            const uint8_t mass[] = {0x1D, 0x03, 0x00, uint8_t(MassByte(atom))};
            Put(stream, mass, sizeof mass);
        }
    }
    for (const _Link* link : links) {
        uint8_t record[15] = {0x03, 0x03, 0x00, 0x20, 0x05, 0x03, 0x00, 0x07, 0x27, 0x06, 0x00};
        OV_Put2LE(record + 11, uint16_t(link->a->serial));
        OV_Put2LE(record + 13, uint16_t(link->b->serial));
        Put(stream, record, sizeof record);
        // Orders 6 and 7 have no sketch bond type and are written single.
        int type = link->order == 2 ? 2 : link->order == 3 ? 3 : link->order == 4 ? 1 : link->order == 5 ? 4 : 0;
        // A single bond needs no type record, as NewBond starts each link with order 1. Order 4 is
        // written as type 1 and so reads back as single.
        if (link->order > 1 && type) {
            const uint8_t order[] = {0x28, 0x03, 0x00, uint8_t(type)};
            Put(stream, order, sizeof order);
        }
    }
    const uint8_t end[] = {0x14, 0x02, 0x00};
    Put(stream, end, sizeof end);
}

int CMDLskc::WriteTGFList(CStream* stream, _MoleculeList* list) {
    writeFailed_ = false;
    PutText(stream, "$Version: 4\n");
    PutText(stream, ForeignFormat("$Totobjs: %d\n\n", list ? list->count : 0));
    PutText(stream, "$Pen_RGB2Color: 0 0 0\n");
    PutText(stream, "$Fill_RBG2Color: 0 0 0\n");
    PutText(stream, "$Font: \"Arial\" 120 0\n\n");
    for (int32_t i = 0; list && i < list->count; ++i) {
        double matrix[16];
        if (!list->molecules[i]) continue;
        WriteTGFMol(stream, list->molecules[i], CreateISISTransform(list->molecules[i], matrix), true);
    }
    return writeFailed_ ? -36 : 0;
}

void CMDLskc::WriteTGFMol(CStream* stream, _Molecule* molecule, const double* matrix, bool writeAll) {
    std::vector<_Center*> atoms;
    std::vector<_Link*> links;
    Select(molecule, writeAll, &atoms, &links);
    // This object line stands before the begin-sketch line, which starts a fresh Sketch in the
    // reader, so it does not shift the numbers of the atoms.
    PutText(stream, "$Obj: mol\n\n");
    PutText(stream, "$RxnAtch: -1 -1\n\n");
    PutText(stream, "$Begsketch:\n\n");
    PutText(stream, ForeignFormat("$Totobjs: %d\n\n", int(atoms.size() + links.size())));
    for (size_t i = 0; i < atoms.size(); ++i) {
        const _Center* atom = atoms[i];
        double p[3] = {atom->x, atom->y, atom->z}, q[3];
        V_Trans34d(p, matrix, q);
        std::string text = "$Obj: atom\n";
        // Going through float first gives the text the same single precision as the binary form.
        text += ForeignFormat("$Atom_coords: %.5f %.5f\n", double(float(q[0])), double(float(q[1])));
        text += ForeignFormat("$Atom_zcoords: %.5f\n", double(float(q[2])));
        text += ForeignFormat("$Atom_symbol: \"%s\"\n", ForeignElementSymbol(atom->atomicNumber));
        text += ForeignFormat("$Atom_number: %d\n", int(i + 1));
        text += "$Atom_dispflags: 0004\n";
        text += "$Atom_marginwidth: 15\n";
        if (CenterHasFormalCharge(atom)) text += ForeignFormat("$Atom_chg: %d\n", ChargeByte(atom));
        if (atom->isotope != ForeignDefaultMass(atom->atomicNumber)) text += ForeignFormat("$Atom_msdif: %d\n", MassByte(atom));
        PutText(stream, text + "\n");
    }
    for (const _Link* link : links) {
        std::string text = "$Obj: bond\n$Pen_width 7\n";
        text += ForeignFormat("$Bond_atoms: %d %d\n", link->a->serial, link->b->serial);
        // Orders without a line here, such as 4, 6 and 7, are read back as single bonds.
        if (link->order == 2) text += "$Bond_type: double\n";
        if (link->order == 3) text += "$Bond_type: triple\n";
        if (link->order == 5) text += "$Bond_type: aromatic\n";
        PutText(stream, text + "\n");
    }
    // On this line the reader attaches the bonds and scales the structure, so it has to follow the
    // last bond.
    PutText(stream, "$Endsketch:\n");
}
