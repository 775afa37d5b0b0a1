// MacroModel files; see MacroModel.h.
#include "CLMacGUI/formats/MacroModel.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "CLMacGUI/model/MoleculeCentres.h"
#include "CLMacGUI/model/Hydrogens.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/formats/BondMatching.h"
#include "CLMacGUI/formats/ExportCharge.h"
#include "CLMacGUI/formats/ForeignFile.h"
#include "CLMacGUI/formats/ForeignLines.h"
#include "CLMacGUI/formats/ForeignText.h"
#include "CLMacGUI/formats/ForeignWrite.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "CLMacGUI/documents/DocumentFiles.h"

namespace {

// Number of neighbour slots on an atom line. With the type before them and the coordinates after
// them, a line needs 1 + 2 * 6 + 3 = 16 fields. The field names in ParseAtomLine and the format
// string in WriteMacroModelText spell out six slots by hand and must change along with this.
constexpr int kSlots = 6;
constexpr int kMaxOrder = 7;  // the model's highest bond order

// Per type 1-64: atomic number, geometry code (0: the sum of the line's
// bond orders) and implicit-hydrogen code (see _Center::hydrogenGrowth).
struct MacroModelType {
    int atomicNumber;
    int geometry;
    int hydrogens;
};
// Indexed directly by type, so the order of rows matters. Row 0 stands in for types outside the
// table. For example, type 3 gives a carbon of geometry 4 with no implicit hydrogens, while type
// 14 gives a carbon whose geometry MakeAtom works out from its bond orders.
const MacroModelType kTypes[kMacroModelAnyAtom + 1] = {
    {0, 0, 0},
    {6, 2, 0},   {6, 3, 0},   {6, 4, 0},   {6, 4, 31}, {6, 4, 32}, {6, 4, 33},  {6, 3, 21},  {6, 3, 22},
    {6, 2, 11},  {6, 0, 0},   {6, 0, 0},   {6, 0, 0},  {0, 0, 0},  {6, 0, 0},   {8, 3, 0},   {8, 4, 0},
    {8, 4, 11},  {8, 0, 0},   {8, 4, 22},  {8, 3, 0},  {8, 4, 0},  {0, 0, 0},   {8, 0, 0},   {7, 2, 0},
    {7, 3, 0},   {7, 4, 0},   {7, 4, 31},  {7, 4, 32}, {7, 0, 0},  {7, 3, 22},  {7, 3, 0},   {7, 4, 0},
    {7, 4, 31},  {7, 4, 32},  {7, 4, 33},  {7, 3, 21}, {7, 3, 22}, {0, 0, 0},   {0, 0, 0},   {7, 0, 0},
    {1, 1, 0},   {1, 1, 0},   {1, 1, 0},   {1, 0, 0},  {1, 0, 0},  {0, 0, 0},   {0, 0, 0},   {1, 0, 0},
    {16, 3, 0},  {16, 3, 11}, {16, 0, 0},  {16, 0, 0}, {15, 4, 0}, {5, 3, 0},   {5, 4, 0},   {9, 1, 0},
    {17, 1, 0},  {35, 1, 0},  {53, 1, 0},  {14, 4, 0}, {0, 0, 0},  {0, 0, 0},   {0, 0, 0},   {0, 0, 0},
};

// One atom line: type, six (neighbour, order) pairs, coordinates.
struct AtomLine {
    int type;
    // Slot k is held flat: slots[2 * k] is the neighbour's number counted from 1, with 0 for an
    // empty slot, and slots[2 * k + 1] is the order of that bond.
    int slots[2 * kSlots];
    double x, y, z;
    int line;  // its line in the file, for messages
};

bool Blank(const char* line) {
    // The cast is needed because isspace is undefined for negative char values, which bytes above
    // 127 can become. An empty line counts as blank.
    for (; *line; ++line)
        if (!isspace(static_cast<unsigned char>(*line))) return false;
    return true;
}

// The 16 fields the reader takes, each a whole number; false with the
// field named in `problem` when the line is shorter or a field is damaged.
bool ParseAtomLine(const char* line, AtomLine* atom, std::string* problem) {
    static const char* const kFieldNames[13] = {"atom type",  "neighbour 1", "order 1", "neighbour 2", "order 2",
                                                "neighbour 3", "order 3",     "neighbour 4", "order 4", "neighbour 5",
                                                "order 5",    "neighbour 6", "order 6"};
    const std::vector<std::string> words = ForeignWords(line);
    // Fields past the sixteenth are ignored, so the charge columns that WriteMacroModelText adds
    // are not read back.
    if (words.size() < 16) {
        *problem = "the atom line is too short for its type, neighbours and coordinates";
        return false;
    }
    // Pointers to the integer fields in file order, the type first and then the flattened slots.
    // They must stay in step with kFieldNames, since one index picks the word, its name and its
    // destination.
    int* fields[13] = {&atom->type};
    for (int k = 0; k < 2 * kSlots; ++k) fields[k + 1] = &atom->slots[k];
    for (size_t i = 0; i < 13; ++i) {
        long value = 0;
        // The range test comes before the narrowing to int, so a number too large for int is
        // reported as damage instead of turning into another neighbour or order.
        if (!ForeignWholeInteger(words[i], &value) || value < INT_MIN || value > INT_MAX) {
            *problem = std::string("the ") + kFieldNames[i] + " \"" + words[i] + "\" is not a whole number";
            return false;
        }
        *fields[i] = int(value);
    }
    double* coordinates[3] = {&atom->x, &atom->y, &atom->z};
    static const char* const kAxes[3] = {"x", "y", "z"};
    for (size_t i = 0; i < 3; ++i) {
        if (!ForeignWholeReal(words[13 + i], coordinates[i])) {
            *problem = std::string("the ") + kAxes[i] + " coordinate \"" + words[13 + i] + "\" is not a number";
            return false;
        }
    }
    return true;
}

// The first neighbour slot that names an atom the file does not hold; -1
// when there is none. Empty slots (0) may stand between neighbours.
int DanglingSlot(const AtomLine& line, long count) {
    // Neighbour numbers count from 1, so a number equal to count is still valid: with 5 atoms, 5
    // passes and 6 is dangling. Zero and negative numbers pass here and are skipped by MakeBonds.
    // The slot returned counts from 0, and ParseStructure adds 1 for its message.
    for (int k = 0; k < kSlots; ++k)
        if (line.slots[2 * k] > count) return k;
    return -1;
}

// Returns null when insertAtom gives no atom, which ReadMacroModelFile reports as lack of memory.
// Bonds are not made here, because a line may name atoms that come after it.
_Center* MakeAtom(_Molecule* molecule, const AtomLine& line) {
    const bool known = line.type >= 1 && line.type <= kMacroModelAnyAtom;  // others: dummy atoms
    const MacroModelType& type = kTypes[known ? line.type : 0];
    int geometry = type.geometry;
    if (geometry == 0) {
        // Summed in a long because six orders taken straight from the file can together exceed the
        // int range.
        long sum = 0;
        for (int k = 0; k < kSlots; ++k) sum += line.slots[2 * k + 1];
        // Orders 2, 1 and 1 give geometry 4. A sum above kGeometryOctahedral becomes
        // kGeometryRaised and a negative sum becomes 0, so damaged orders cannot yield an
        // arbitrary geometry code.
        geometry = sum > kGeometryOctahedral ? kGeometryRaised : sum < 0 ? 0 : int(sum);
    }
    _Center* atom = insertAtom(molecule, nullptr, type.atomicNumber, geometry, 0, line.x, line.y, line.z);
    if (atom) atom->hydrogenGrowth = type.hydrogens;
    return atom;
}

// Each bond from its lower-numbered atom's line: the neighbours of all six
// slots (an empty "0 0" slot does not end the list).
void MakeBonds(_Molecule* molecule, const std::vector<AtomLine>& lines, const std::vector<_Center*>& atoms) {
    // Counts the atoms made, not the lines read. When memory runs out the atoms are only the first
    // part of the lines, and this bound keeps both indices inside the shorter vector.
    const long count = long(atoms.size());
    for (long i = 0; i < count; ++i) {
        for (int k = 0; k < kSlots; ++k) {
            const long other = long(lines[size_t(i)].slots[2 * k]) - 1;
            // Both atoms of a bond normally list each other. For atoms 1 and 2 the bond is made at
            // i = 0 and passed over at i = 1, where other is 0. The isBonded test covers a line
            // that names the same neighbour twice, in which case the first slot's order stands.
            if (other < 0 || other <= i || other >= count || isBonded(atoms[size_t(i)], atoms[size_t(other)])) continue;
            int order = lines[size_t(i)].slots[2 * k + 1];
            // An order outside the model's range becomes a single bond, while order 0 is kept as
            // it is.
            if (order < 0 || order > kMaxOrder) order = 1;
            insertLink(molecule, atoms[size_t(i)], atoms[size_t(other)], order);
        }
    }
}

// Runs once for each structure, after MakeAtom and MakeBonds, because these steps work on the
// molecule as a whole. It also runs on the partial molecule left when an atom could not be made.
void FinishMacroModelMolecule(_Molecule* molecule) {
    _Structure* main = molecule->main;
    loadVDWRadius(main);
    fillLabels(main);
    growHydrogens(molecule);
    orientLinks(main);
    // The count is read after growHydrogens, so any centres it added are covered too. The test
    // takes in both hydrogens and dummy atoms, whose atomic number is 0.
    for (int32_t i = 0; i < main->centreCount; ++i)
        if (main->centres[i]->atomicNumber <= 1) main->centres[i]->flags |= kCenterFreeValence;
    centerMolecule(molecule);
    boundMolecule(molecule);
    // Copied last, so that the view's record gets the radius as it stands after centring and
    // bounding. A molecule without a view has no record to update.
    if (molecule->view && molecule->view->record) molecule->view->record->radius = float(main->radius);
}

// Bonds of one atom counted by order; links of order 0 are not counted.
struct Counts {
    // The total also includes orders that have no counter of their own, such as 4, so it can
    // exceed the sum of the others. Tests like "total 1 and dbl 1" therefore mean that there is no
    // other bond at all.
    int single = 0, dbl = 0, triple = 0, aromatic = 0, total = 0;
};

Counts CountBonds(const _Center* atom) {
    Counts c;
    for (int32_t i = 0; i < atom->linkCount; ++i) {
        const int order = atom->links[i]->order;
        if (order == 0) continue;
        ++c.total;
        if (order == 1) ++c.single;
        else if (order == 2) ++c.dbl;
        else if (order == 3) ++c.triple;
        else if (order == 5) ++c.aromatic;
    }
    return c;
}

// The atom must be one of the link's two ends; for an unrelated atom this returns a.
const _Center* OtherEnd(const _Link* link, const _Center* atom) { return link->a == atom ? link->b : link->a; }

// The type of a hydrogen depends on what it is linked to. With several neighbours, oxygen wins
// over a nitrogen with four bonds, and that over other nitrogens; everything else gives 41.
int HydrogenType(const _Center* atom) {
    bool oxygen = false, ammonium = false, nitrogen = false;
    for (int32_t i = 0; i < atom->linkCount; ++i) {
        const _Center* other = OtherEnd(atom->links[i], atom);
        if (other->atomicNumber == 8) oxygen = true;
        // The conditional selects which of the two flags is set, so one nitrogen never sets both.
        if (other->atomicNumber == 7) (CountBonds(other).total == 4 ? ammonium : nitrogen) = true;
    }
    return oxygen ? 42 : ammonium ? 44 : nitrogen ? 43 : 41;
}

// Picks a type from the element, the bond counts and the geometry. The tests run from specific to
// general and the first match wins, so their order matters. Elements without a case get
// kMacroModelAnyAtom, which xtoMacroModel counts as unknown.
int AtomType(const _Center* atom) {
    const Counts c = CountBonds(atom);
    const int g = atom->geometry;
    switch (atom->atomicNumber) {
    case 1: return HydrogenType(atom);
    case 5: return c.total == 4 && g == 4 && c.single == 4 ? 55 : 54;
    case 6:
        if (c.single == 4 && g == 4) return 3;
        if (c.single == 2 && c.dbl == 1 && g == 3) return 2;
        if (c.single == 1 && c.triple == 1 && g == 2) return 1;
        // The first half takes a carbon between two double bonds, as in the middle of allene; the
        // second takes aromatic ring carbons, whose orders fit none of the tests above.
        if ((c.dbl == 2 && g == 2) || (c.aromatic > 0 && g == 3)) return 2;
        // Carbons that fit no pattern get type 14. Its row in kTypes has geometry 0, so reading
        // the file back derives the geometry from the written orders. Types 40 for nitrogen and 23
        // for oxygen work the same way.
        return 14;
    case 7:
        // Tested before the counts below, so a pyridine nitrogen gets 25 whatever the number of
        // its bonds.
        if (c.aromatic > 0 && g == 3) return 25;
        if (c.total == 4 && c.single == 4) return 32;
        if (c.total == 3 && g == 4 && c.single == 3) return 26;
        if (c.total == 3 && g == 3) return 25;
        if (c.total == 2 && g == 3 && c.single == 1 && c.dbl == 1) return 25;
        if (c.total == 1 && c.triple == 1) return 24;
        return 40;
    case 8:
        if (c.aromatic > 0) return 15;
        if (c.total == 2 && g == 4 && c.single == 2) return 16;
        if (c.total == 1 && c.dbl == 1) return 15;
        // Reached, for example, by an oxygen with one single bond and nothing else, as in a
        // hydroxide or carboxylate.
        return 23;
    case 9: return 56;
    case 14: return 60;
    case 15: return 53;
    case 16: return 49;
    case 17: return 57;
    case 35: return 58;
    case 53: return 59;
    default: return kMacroModelAnyAtom;
    }
}

// One structure of a file: the line of its header, the atom count the
// header starts with (-1 when it starts with none: the atom lines run to
// the end of the file) and its atom lines.
struct MacroModelStructure {
    int headerLine = 0;
    int declared = -1;
    std::vector<AtomLine> atoms;
};

// The atom line at the current line (blank lines are skipped by the
// caller); false with why naming the line when it is damaged.
bool TakeAtomLine(const ForeignLines& lines, AtomLine* atom, std::string* why) {
    // Kept with the atom because its neighbours can be checked only later, when the reader has
    // moved past this line.
    atom->line = lines.number();
    std::string damage;
    // When the parse fails, damage already holds the reason and the coordinates may be unset; the
    // short-circuit keeps them from being looked at.
    if (ParseAtomLine(lines.line(), atom, &damage) && !(std::isfinite(atom->x) && std::isfinite(atom->y) && std::isfinite(atom->z)))
        damage = "a coordinate is not a finite number";
    if (damage.empty()) return true;
    *why = lines.at(damage);
    return false;
}

// The atom lines of one structure after its header (the current line).
// false with why naming the line when the file is damaged: a negative
// count, an atom line that does not parse, fewer atom lines than the
// header counts, a neighbour the structure does not hold.
bool ParseStructure(ForeignLines& lines, MacroModelStructure* s, std::string* why) {
    s->headerLine = lines.number();
    long count = -1;
    // Only the leading number is taken, so a header "   12  MacroModel: name" declares 12 atoms
    // and the rest is ignored. A header that starts with text leaves declared at -1.
    if (sscanf(lines.line(), "%ld", &count) == 1) {
        if (count < 0) {
            *why = lines.at("the header's atom count " + std::to_string(count) + " is negative");
            return false;
        }
        // A count beyond int is capped, not wrapped. The file then runs out of atom lines first
        // and the shortage is reported below.
        s->declared = int(std::min(count, long(INT_MAX)));
    }
    while (s->declared < 0 || int(s->atoms.size()) < s->declared) {
        const char* line = lines.next();
        // The end of the file is the normal end when no count was declared; with a count, the test
        // after the loop decides whether it came too early.
        if (!line) break;
        if (Blank(line)) continue;
        AtomLine atom;
        if (!TakeAtomLine(lines, &atom, why)) return false;
        s->atoms.push_back(atom);
    }
    if (s->declared >= 0 && int(s->atoms.size()) < s->declared) {
        *why = "line " + std::to_string(lines.number() + 1) + ": the file ends after " + std::to_string(s->atoms.size()) +
               " of the " + std::to_string(s->declared) + " atoms of its header";
        return false;
    }
    // Neighbours are checked only after all atom lines are in, since a line may name a later atom
    // and without a declared count the size is not known before.
    for (const AtomLine& atom : s->atoms) {
        const int slot = DanglingSlot(atom, long(s->atoms.size()));
        if (slot < 0) continue;
        *why = "line " + std::to_string(atom.line) + ": neighbour " + std::to_string(slot + 1) + " names atom " +
               std::to_string(atom.slots[2 * slot]) + " of " + std::to_string(s->atoms.size());
        return false;
    }
    return true;
}

// Every structure of the file: after the atoms its header counts, the next
// line that is not blank is the header of another structure (Open Babel
// writes several so); an atom line there is one the count leaves out.
bool ParseStructures(ForeignLines& lines, std::vector<MacroModelStructure>* out, std::string* why) {
    // Leaves the header as the current line, which is where ParseStructure expects to start. The
    // first line is taken as the header even when it is blank.
    if (!lines.next()) {
        *why = "line 1: the file has no header line";
        return false;
    }
    for (;;) {
        MacroModelStructure structure;
        if (!ParseStructure(lines, &structure, why)) return false;
        out->push_back(std::move(structure));
        const MacroModelStructure& last = out->back();
        // Without a declared count the atom lines ran to the end of the file, so no further
        // structure can follow.
        if (last.declared < 0) return true;
        const char* line;
        // The empty body is intended: the loop stops on the next line with text, which stays
        // current as the header for the next round, or with null at the end of the file.
        while ((line = lines.next()) && Blank(line)) {
        }
        if (!line) return true;
        AtomLine atom;
        std::string damage;
        // Here a successful parse is the error. A header such as "   12  MacroModel: name" fails
        // it, because it has too few fields or a word where a number belongs, and so starts a new
        // structure.
        if (ParseAtomLine(line, &atom, &damage)) {
            *why = lines.at("an atom line follows the " + ForeignCount(last.declared, "atom") + " that the header of line " +
                            std::to_string(last.headerLine) + " counts");
            return false;
        }
    }
}

std::string UntypedMessage(int atoms) {
    return "This molecule contains " + std::to_string(atoms) + (atoms > 1 ? " atoms" : " atom") + " which " +
           (atoms > 1 ? "are" : "is") + " not recognized by MacroModel.";
}

}  // namespace

// The whole file is parsed before the molecule is touched, so damage in a late structure leaves
// the model as it was. The first structure goes into the given molecule, later ones into new
// molecules of its list. Running out of memory is different: what was built up to then stays.
int ReadMacroModelFile(_Molecule* molecule, FILE* file, std::string* why) {
    if (!molecule || !molecule->main || !file) return paramErr;
    rewind(file);
    ForeignLines lines(file);
    std::vector<MacroModelStructure> structures;
    std::string problem;
    if (!ParseStructures(lines, &structures, &problem)) {
        // Damaged data: nothing of the file is kept.
        if (why) *why = problem;
        return eofErr;
    }
    // A molecule without a view has no list. Only a file with a single structure can then be read
    // in full; a second one ends the loop with memFullErr.
    _MoleculeList* list = molecule->view ? molecule->view->list : nullptr;
    int status = 0;
    for (size_t k = 0; k < structures.size() && status == 0; ++k) {
        const MacroModelStructure& structure = structures[k];
        _Molecule* target = molecule;
        if (k > 0) {
            target = list ? CreateMoleculeForList(list, list->pools) : nullptr;
            if (!target) {
                problem = "line " + std::to_string(structure.headerLine) + ": no molecule could be made for the structure";
                status = memFullErr;
                break;
            }
            SetUniqueName(target, list, "");
        }
        target->calc = gDefaultCalcSetup;
        std::vector<_Center*> atoms;
        for (const AtomLine& line : structure.atoms) {
            _Center* made = MakeAtom(target, line);
            if (!made) {
                problem = "line " + std::to_string(line.line) + ": no memory for the atom";
                status = memFullErr;
                // Leaves only the atom loop. The atoms already made still get their bonds and
                // finishing steps, and the status then stops the outer loop.
                break;
            }
            if (atoms.size() % 10 == 0) OVModelBusy();
            atoms.push_back(made);
        }
        MakeBonds(target, structure.atoms, atoms);
        FinishMacroModelMolecule(target);
    }
    // On success this sets an empty string, clearing whatever the caller's string held.
    if (why) *why = problem;
    return status;
}

// Fills one type per centre and one bond type per link, in the structure's own order, and returns
// the number of unrecognized atoms, or -1 when the vectors cannot be allocated. It also renumbers
// the serials of atoms and links, which WriteMacroModelText relies on, so it must run before that
// and the structure must not change in between.
int xtoMacroModel(_Structure* structure, std::vector<int>* types, std::vector<int>* bondTypes, int* unknownAtoms,
                  int* unknownBonds) {
    *unknownAtoms = *unknownBonds = 0;
    try {
        types->assign(size_t(structure->centreCount), kMacroModelAnyAtom);
        bondTypes->assign(size_t(structure->linkCount), 1);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    for (int32_t i = 0; i < structure->centreCount; ++i) {
        _Center* atom = structure->centres[i];
        // The index from 0; the writer adds 1 to get the neighbour number used in the file.
        atom->serial = i;
        (*types)[size_t(i)] = AtomType(atom);
        if ((*types)[size_t(i)] == kMacroModelAnyAtom) ++*unknownAtoms;
    }
    // The format has no aromatic order: aromatic bonds go out in a Kekule form.
    const std::vector<int> orders = KekuleOrders(structure);
    for (int32_t i = 0; i < structure->linkCount; ++i) {
        structure->links[i]->serial = i;  // the writer finds a slot's bond type by it
        const int order = orders[size_t(i)];
        (*bondTypes)[size_t(i)] = order >= 1 && order <= 3 ? order : 1;
    }
    return *unknownAtoms;
}

int WriteMacroModelText(FILE* file, _Molecule* molecule, const std::vector<int>& types,
                        const std::vector<int>& bondTypes, const char* fileName, int option) {
    _Structure* main = molecule->main;
    // The count comes first because ParseStructure reads it from there to know how many atom lines
    // follow.
    bool ok = fprintf(file, " %5d  MacroModel: %-58s           \n", main->centreCount, fileName) >= 0;
    for (int32_t i = 0; ok && i < main->centreCount; ++i) {
        const _Center* atom = main->centres[i];
        // Zeroed so that unused slots go out as "0 0", which the reader takes as empty.
        int slots[2 * kSlots] = {};
        for (int32_t k = 0; k < atom->linkCount && k < kSlots; ++k) {
            const _Link* link = atom->links[k];
            // Every atom lists its own links, so a bond normally appears on both atoms' lines. For
            // a bond between serials 0 and 4, the first line names 5 and the fifth names 1.
            slots[2 * k] = OtherEnd(link, atom)->serial + 1;
            slots[2 * k + 1] = bondTypes[size_t(link->serial)];
        }
        double value = 0;
        const float charge = ExportAtomCharge(atom, option, &value) ? float(value) : 0.0f;
        // A failed write clears ok, which ends the loop and makes the function return ioErr.
        ok = fprintf(file,
                     " %3d %5d %1d %5d %1d %5d %1d %5d %1d %5d %1d %5d %1d %11.6f %11.6f %11.6f %5d%1s%1s%4d%9.5f%9.5f "
                     "%4s %4s\n",
                     types[size_t(i)], slots[0], slots[1], slots[2], slots[3], slots[4], slots[5], slots[6], slots[7],
                     slots[8], slots[9], slots[10], slots[11], atom->x, atom->y, atom->z, 0, " ", " ", 0, charge,
                     charge, "", "") >= 0;
    }
    return ok ? 0 : ioErr;
}

int writeMacroModel(_DocInfo* doc, CFStringRef name, const FSRef* folder, int option) {
    _Molecule* molecule = doc ? static_cast<_Molecule*>(doc->data) : nullptr;
    if (!molecule || !molecule->main) return paramErr;
    std::string path;
    // The target is resolved first, so a failure here returns before any conversion or question to
    // the user.
    if (int status = ForeignTargetPath(folder, name, &path)) return status;
    std::vector<int> types, bondTypes;
    int unknownAtoms = 0, unknownBonds = 0;
    const int untyped = xtoMacroModel(molecule->main, &types, &bondTypes, &unknownAtoms, &unknownBonds);
    if (untyped < 0) {
        OVModelAlert(kAlertStopAlert, "There wasn't enough memory available to convert and export this structure.",
                     nullptr, nullptr, nullptr, nullptr, 8);
        return memFullErr;
    }
    if (untyped > 0) {
        const std::string message = UntypedMessage(unknownAtoms);
        const int answer = OVModelAlert(kAlertNoteAlert, message.c_str(),
                                        "Click the Accept button to map unknown atoms to type \"Any Atom\" and "
                                        "unknown bonds to type \"Undefined\".",
                                        "Accept", "Cancel", nullptr, 8);
        // Any answer other than Accept cancels. This happens before WriteForeignFile is called, so
        // nothing is written for a cancelled export.
        if (answer != kAlertResultDefault) return userCanceledErr;
    }
    // The name after the last slash, for the header line. If there is no slash, rfind gives npos,
    // adding 1 wraps to 0 and the whole path is used.
    const std::string fileName = path.substr(path.rfind('/') + 1);
    return WriteForeignFile(path, 'Macr', 'OvPr', [&](FILE* file) {
        return WriteMacroModelText(file, molecule, types, bondTypes, fileName.c_str(), option);
    });
}
