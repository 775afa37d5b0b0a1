// Sybyl mol and mol2 files; see SybylMol.h.
#include "CLMacGUI/formats/SybylMol.h"

#include <strings.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "CLMacGUI/model/MoleculeCentres.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/formats/BondMatching.h"
#include "CLMacGUI/formats/ExportCharge.h"
#include "CLMacGUI/formats/ForeignFile.h"
#include "CLMacGUI/formats/ForeignLines.h"
#include "CLMacGUI/formats/ForeignText.h"
#include "CLMacGUI/formats/ForeignWrite.h"
#include "CLMacGUI/formats/Radicals.h"
#include "CLMacGUI/model/SybylTypes.h"
#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "CLMacGUI/documents/DocumentFiles.h"

namespace {

constexpr int kEndOfFile = -39;  // eofErr
constexpr int kWriteFailed = -36;

// The mol2 types that carry a formal charge: "N.4" (+1) and "O.co2" (an
// oxygen of a carboxylate, phosphate, sulfonate or nitro group, -1 where
// its bond is single).
enum class Mol2Charged : char { None, Ammonium, GroupOxygen };

Mol2Charged Mol2ChargedType(const char* type) {
    if (strcasecmp(type, "N.4") == 0) return Mol2Charged::Ammonium;
    if (strcasecmp(type, "O.co2") == 0) return Mol2Charged::GroupOxygen;
    return Mol2Charged::None;
}

// The atoms made so far, in file order, and the molecule they go into.
struct SybylRead {
    _Molecule* molecule;
    ForeignLines lines;
    std::vector<_Center*> atoms;
    std::string why;
    bool refused = false;             // the file is refused whole
    std::vector<Mol2Charged> charged; // per atom read from a mol2 file
    // Formal charges a mol2 file states in its UNITY_ATOM_ATTR record, by
    // atom index; when any is given they replace the inferred ones.
    std::map<size_t, int> statedCharges;
    // The file goes on with another molecule: its first line (the mol2
    // MOLECULE header, the old format's count line) has been read.
    bool another = false;
    ChargesPlaced placed;  // the charges placed where a mol2 file states none, all molecules

    // Ready for the file's next molecule (another: its first line read),
    // read into m.
    void nextMolecule(_Molecule* m) {
        molecule = m;
        atoms.clear();
        charged.clear();
        statedCharges.clear();
    }

    int fail(int status, const std::string& what) {
        why = lines.at(what);
        return status;
    }
    // Damaged data: nothing of the file is kept.
    int refuse(const std::string& what) {
        refused = true;
        return fail(kEndOfFile, what);
    }
    // Word i of a line as a whole number; false after refusing the file
    // with the field named.
    bool integer(const std::vector<std::string>& words, size_t i, const char* what, int* value) {
        long number = 0;
        if (ForeignWholeInteger(words[i], &number) && number >= INT_MIN && number <= INT_MAX) {
            *value = int(number);
            return true;
        }
        refuse(std::string("the ") + what + " \"" + words[i] + "\" is not a whole number");
        return false;
    }
    bool real(const std::vector<std::string>& words, size_t i, const char* what, double* value) {
        if (ForeignWholeReal(words[i], value)) return true;
        refuse(std::string("the ") + what + " \"" + words[i] + "\" is not a number");
        return false;
    }
    // The words of a line that must hold at least `needed` fields; false
    // after refusing a shorter line.
    bool words(const char* line, size_t needed, const char* what, std::vector<std::string>* out) {
        *out = ForeignWords(line);
        if (out->size() >= needed) return true;
        refuse(std::string("the ") + what + " line is too short for its fields");
        return false;
    }
    int endOfFile(const std::string& what) {
        why = "line " + std::to_string(lines.number() + 1) + ": the file ends before " + what;
        return kEndOfFile;
    }
    // 0, or the error of the file (a read that went wrong, not its end).
    int fileError(FILE* file) {
        if (!ferror(file)) return 0;
        why = "the file could not be read after line " + std::to_string(lines.number());
        return ioErr;
    }
    int addAtom(int type, double x, double y, double z) {
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return refuse("a coordinate is not a finite number");
        _Center* atom = insertAtom(molecule, nullptr, sybyl2Xan(type), sybyl2Xat(type), 0, x, y, z);
        if (!atom) return fail(memFullErr, "no memory for the atom");
        atoms.push_back(atom);
        if (atoms.size() % 10 == 0) OVModelBusy();
        return 0;
    }
    // A bond between two atoms read (1-based); a bond to an atom not read,
    // or from an atom to itself, refuses the file.
    int addBond(int first, int second, int order) {
        const int count = int(atoms.size());
        for (int end : {first, second})
            if (end < 1 || end > count)
                return refuse("the bond names atom " + std::to_string(end) + " of " + std::to_string(count));
        if (first == second) return refuse("the bond joins atom " + std::to_string(first) + " to itself");
        _Center* a = atoms[size_t(first - 1)];
        _Center* b = atoms[size_t(second - 1)];
        if (isBonded(a, b)) return 0;
        insertLink(molecule, a, b, order);
        if (molecule->main->linkCount % 10 == 0) OVModelBusy();
        return 0;
    }
};

// Orientation, free valences, radii, labels, centring and bounds.
void FinishSybylMolecule(_Molecule* molecule) {
    _Structure* main = molecule->main;
    orientLinks(main);
    for (int32_t i = 0; i < main->centreCount; ++i) {
        _Center* atom = main->centres[i];
        if (atom->atomicNumber == 0 || atom->atomicNumber == 1) atom->flags |= kCenterFreeValence;
        if (i % 10 == 9) OVModelBusy();
    }
    loadVDWRadius(main);
    fillLabels(main);
    centerMolecule(molecule);
    boundMolecule(molecule);
    if (molecule->view && molecule->view->record) molecule->view->record->radius = float(main->radius);
}

// Whether a type number names an atom the program holds: a classic type
// ("LP" and "Du" name no element) or an element of the atom table (34,
// element 0, is "Du" too).
bool KnownSybylType(int type) {
    if (type >= 0 && type < kSybylClassicTypes) return true;
    return type >= kSybylElementBase && sybyl2Xan(type) < kAtomLUTRows;
}

// The type of a mol2 atom line, or 0 when the text names no atom: the
// generic types "Any", "Hal", "Het" and "Hev" are dummy atoms (26).
int Mol2AtomType(const std::string& text) {
    const int type = sybylmne2sybyl(text.c_str());
    if (type != 0) return KnownSybylType(type) ? type : 0;
    for (const char* generic : {"Any", "Hal", "Het", "Hev"})
        if (strcasecmp(text.c_str(), generic) == 0) return kSybylDummy;
    return 0;
}

// "atom 3 of 12" for the line of index i.
std::string Nth(const char* what, int i, int count) {
    return std::string(what) + " " + std::to_string(i + 1) + " of " + std::to_string(count);
}

// Whether a line of the old format is a count line "<n> MOL ...".
bool IsOldCountLine(const char* line, int* count) {
    const std::vector<std::string> words = ForeignWords(line);
    long n = 0;
    if (words.size() < 2 || strcasecmp(words[1].c_str(), "MOL") != 0 || !ForeignWholeInteger(words[0], &n)) return false;
    *count = int(std::clamp(n, long(INT_MIN), long(INT_MAX)));
    return true;
}

int ReadOldBody(SybylRead& r, FILE* file) {
    const char* line = r.another ? r.lines.line() : r.lines.next();
    r.another = false;
    if (!line) return r.endOfFile("its atom count");
    std::vector<std::string> words;
    int count = 0;
    if (!r.words(line, 1, "atom count", &words) || !r.integer(words, 0, "atom count", &count)) return kEndOfFile;
    if (count < 0) return r.fail(kEndOfFile, "no atom count");
    for (int i = 0; i < count; ++i) {
        if (!(line = r.lines.next())) return r.endOfFile(Nth("atom", i, count));
        int serial, type;
        double x, y, z;
        if (!r.words(line, 5, "atom", &words) || !r.integer(words, 0, "atom serial", &serial) ||
            !r.integer(words, 1, "atom type", &type) || !r.real(words, 2, "x coordinate", &x) ||
            !r.real(words, 3, "y coordinate", &y) || !r.real(words, 4, "z coordinate", &z))
            return kEndOfFile;
        // The type is a 16-bit field of the format.
        type = static_cast<int16_t>(type);
        if (!KnownSybylType(type)) return r.refuse("the atom type " + std::to_string(type) + " is not a Sybyl atom type");
        if (int status = r.addAtom(type, x, y, z)) return status;
    }
    if (int status = r.fileError(file)) return status;
    if (!(line = r.lines.next())) return r.endOfFile("its bond count");
    int bonds = 0;
    if (!r.words(line, 1, "bond count", &words) || !r.integer(words, 0, "bond count", &bonds)) return kEndOfFile;
    if (bonds < 0) return r.fail(kEndOfFile, "no bond count");
    for (int i = 0; i < bonds; ++i) {
        if (!(line = r.lines.next())) return r.endOfFile(Nth("bond", i, bonds));
        int serial, first, second, type;
        if (!r.words(line, 4, "bond", &words) || !r.integer(words, 0, "bond serial", &serial) ||
            !r.integer(words, 1, "first atom", &first) || !r.integer(words, 2, "second atom", &second) ||
            !r.integer(words, 3, "bond type", &type))
            return kEndOfFile;
        if (type == kSybylBondNone) continue;
        if (int status = r.addBond(first, second, type == 4 || type > 5 || type < 0 ? 1 : type)) return status;
    }
    // The closing "0 MOL" line, then another molecule's count line or the
    // end; the lines after anything else are not read.
    while ((line = r.lines.next())) {
        int next = 0;
        if (ForeignWords(line).empty() || (IsOldCountLine(line, &next) && next == 0)) continue;
        r.another = IsOldCountLine(line, &next) && next > 0;
        break;
    }
    return 0;
}

// The link order of a mol2 bond type: "1", "2", "3", "am" (single),
// "ar" (aromatic), "du" and "un" (single), "nc" (no bond), and the older
// numbers "4" (single) and "5" (aromatic); -1 for any other text.
int Mol2BondOrder(const char* text) {
    static const struct {
        const char* text;
        int order;
    } kTypes[] = {{"1", 1}, {"2", 2}, {"3", 3}, {"am", 1}, {"ar", 5}, {"du", 1},
                  {"un", 1}, {"nc", 0}, {"4", 1}, {"5", 5}};
    for (const auto& type : kTypes)
        if (strcasecmp(text, type.text) == 0) return type.order;
    return -1;
}

// The MOLECULE record's name, when the molecule is a list's member: made
// unique in the list.
void TakeMol2Name(_Molecule* molecule, std::string name) {
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    if (name.empty() || (molecule->name && name == molecule->name)) return;
    _MoleculeList* list = molecule->view ? molecule->view->list : nullptr;
    if (!list) return;
    char* copy = ListNameIsTaken(list, name.c_str()) ? MakeMoleculeCopyName(list, name.c_str()) : nullptr;
    MoleculeSetName(molecule, list, copy ? copy : name.c_str());
    free(copy);
}

const _Center* OtherEnd(const _Link* link, const _Center* atom) { return link->a == atom ? link->b : link->a; }

// The valence the centre of a group of "O.co2" oxygens reaches with its
// group's double bonds: 4 for carbon and for nitrogen (nitro and nitrate
// as N+), 5 for P and As, 6 for S and Se with four or more neighbours (4
// with fewer: a sulfinate), 7 for the halogens of perchlorate and its
// kin; 0 for other elements (one double bond then).
int GroupCentreValence(const _Center* centre) {
    switch (centre->atomicNumber) {
        case 6:
        case 7: return 4;
        case 15:
        case 33: return 5;
        case 16:
        case 34: return centre->linkCount >= 4 ? 6 : 4;
        case 17:
        case 35:
        case 53: return 7;
        default: return 0;
    }
}

// Whether the link lies on a ring: its two ends are joined without it.
bool OnRing(const _Link* link) {
    std::vector<const _Center*> queue = {link->a};
    std::set<const _Center*> seen = {link->a};
    for (size_t i = 0; i < queue.size(); ++i) {
        const _Center* atom = queue[i];
        for (int32_t k = 0; k < atom->linkCount; ++k) {
            if (atom->links[k] == link) continue;
            const _Center* next = OtherEnd(atom->links[k], atom);
            if (next == link->b) return true;
            if (next && seen.insert(next).second) queue.push_back(next);
        }
    }
    return false;
}

// A file that states its formal charges (UNITY_ATOM_ATTR): the charges are
// the file's, and its "ar" bonds outside rings (the two C-O of a
// carboxylate, the C-N of an amidinium or guanidinium, the N-O of a nitro
// group, as writers give them) become the single and double bonds those
// charges leave room for: a Kekule matching of the atoms short of the
// valence their stated charge gives (KekuleOrders), so the double bond
// goes to the neutral oxygen of a carboxylate whichever oxygen comes
// first. Ring "ar" bonds stay aromatic; atoms the record leaves out take
// the charges PlaceCharges gives them (an N of four bonds +1, a halide
// balancing a cation).
void Count(ChargesPlaced* total, const ChargesPlaced& placed) {
    total->cations += placed.cations;
    total->charged += placed.charged;
}

void SetStatedMol2Charges(SybylRead& r) {
    for (size_t i = 0; i < r.atoms.size(); ++i) {
        const auto stated = r.statedCharges.find(i);
        if (stated != r.statedCharges.end()) r.atoms[i]->formalCharge = CFraction(stated->second, 1);
    }
    _Structure* main = r.molecule->main;
    const std::vector<int> kekule = KekuleOrders(main);
    for (int32_t i = 0; i < main->linkCount; ++i) {
        _Link* link = main->links[i];
        if (link->order == 5 && !OnRing(link)) link->order = kekule[size_t(i)];
    }
    Count(&r.placed, PlaceCharges(main, KekuleOrders(main)));
}

// Formal charges of a file that states none (older writers): the types
// carry them in part. The "ar" bonds of a group
// of O.co2 oxygens around one centre are placed as single and double
// bonds first (as many double as the centre's valence leaves room for, at
// least one, in file order). Then an N.4 nitrogen is +1 and an O.co2
// oxygen left with one single bond -1, by their types; and the charges
// the valences give (a Kekule form of the aromatic bonds, PlaceCharges:
// pyridinium, nitro, iminium, metal-bound oxygens, a salt's ions), those
// of atoms short of bonds only where the file carries its hydrogens.
void SetMol2Charges(SybylRead& r) {
    if (!r.statedCharges.empty()) {
        SetStatedMol2Charges(r);
        return;
    }
    std::map<const _Center*, std::vector<_Link*>> groups;  // centre -> its aromatic O.co2 bonds, in file order
    for (size_t i = 0; i < r.atoms.size() && i < r.charged.size(); ++i) {
        const _Center* oxygen = r.atoms[i];
        if (r.charged[i] != Mol2Charged::GroupOxygen || oxygen->linkCount != 1 || oxygen->links[0]->order != 5)
            continue;
        const _Center* centre = OtherEnd(oxygen->links[0], oxygen);
        if (centre) groups[centre].push_back(oxygen->links[0]);
    }
    for (auto& [centre, bonds] : groups) {
        int others = 0;  // valence of the centre's other bonds
        for (int32_t k = 0; k < centre->linkCount; ++k) {
            const _Link* link = centre->links[k];
            if (std::find(bonds.begin(), bonds.end(), link) != bonds.end()) continue;
            others += link->order == 5 ? 1 : std::max(0, std::min(link->order, 3));
        }
        const int k = int(bonds.size());
        const int doubles = std::clamp(GroupCentreValence(centre) - others - k, 1, k);
        for (int n = 0; n < k; ++n) bonds[size_t(n)]->order = n < doubles ? 2 : 1;
    }
    for (size_t i = 0; i < r.atoms.size() && i < r.charged.size(); ++i) {
        _Center* atom = r.atoms[i];
        if (r.charged[i] == Mol2Charged::GroupOxygen && atom->linkCount == 1 && atom->links[0]->order == 1)
            atom->formalCharge = CFraction(-1, 1);
        else if (r.charged[i] == Mol2Charged::Ammonium)
            atom->formalCharge = CFraction(1, 1);
    }
    _Structure* main = r.molecule->main;
    Count(&r.placed, PlaceCharges(main, KekuleOrders(main)));
}

// Whether a line opens a record ("@<TRIPOS>...").
bool IsMol2RecordLine(const char* line) {
    while (*line == ' ' || *line == '\t') ++line;
    return strncmp(line, "@<TRIPOS>", 9) == 0;
}

// The entries of a UNITY_ATOM_ATTR record, the line after its header on:
// "<atom> <count>", then count lines "<name> <value>". The formal charge of
// an atom read is its "charge" attribute (Open Babel's) or its "AtomExpr"
// (RDKit's and older Tripos tools'). A line that is neither, an entry
// naming an atom the molecule does not have (0, or beyond the `atoms` of
// its MOLECULE record; the record may stand before the atoms), or a charge
// that is no whole number from -8 to 8, refuses the file: a charge must
// not be lost in silence. Returns the line that ended the record (null at
// the end of the file or when refused).
const char* ReadMol2AtomAttributes(SybylRead& r, int atoms) {
    auto quote = [](const char* line) {
        std::string quoted = line + strspn(line, " \t");
        return "the UNITY_ATOM_ATTR line \"" + quoted.substr(0, std::min(quoted.find_first_of("\r\n"), size_t(40))) +
               "\"";
    };
    auto refuseLine = [&r, &quote](const char* line, const char* expected) {
        r.refuse(quote(line) + " is not " + expected);
        return nullptr;
    };
    const char* line;
    while ((line = r.lines.next()) && !IsMol2RecordLine(line)) {
        const std::vector<std::string> head = ForeignWords(line);
        if (head.empty()) continue;
        long atom = 0, count = 0;
        if (head.size() < 2 || !ForeignWholeInteger(head[0], &atom) || !ForeignWholeInteger(head[1], &count) ||
            count < 0)
            return refuseLine(line, "an atom number and an attribute count");
        if (atom < 1 || atom > atoms) {
            r.refuse(quote(line) + " names atom " + std::to_string(atom) + " of " + std::to_string(atoms));
            return nullptr;
        }
        for (long k = 0; k < count; ++k) {
            if (!(line = r.lines.next()) || IsMol2RecordLine(line)) return line;
            const std::vector<std::string> attribute = ForeignWords(line);
            if (attribute.size() < 2) return refuseLine(line, "an attribute name and value");
            const bool named = strcasecmp(attribute[0].c_str(), "charge") == 0 ||
                               strcasecmp(attribute[0].c_str(), "AtomExpr") == 0;
            if (!named) continue;
            long charge = 0;
            if (!ForeignWholeInteger(attribute[1], &charge) || charge < -8 || charge > 8)
                return refuseLine(line, "a formal charge from -8 to 8");
            r.statedCharges[size_t(atom - 1)] = int(charge);
        }
    }
    return line;
}

// Whether a line reads as an atom line (serial, name, x, y, z, type) or a
// bond line (serial, two atoms, type).
bool LooksLikeMol2Atom(const char* line) {
    const std::vector<std::string> w = ForeignWords(line);
    long serial = 0;
    double x, y, z;
    return w.size() >= 6 && ForeignWholeInteger(w[0], &serial) && ForeignWholeReal(w[2], &x) &&
           ForeignWholeReal(w[3], &y) && ForeignWholeReal(w[4], &z);
}

bool LooksLikeMol2Bond(const char* line) {
    const std::vector<std::string> w = ForeignWords(line);
    long n[3];
    return w.size() >= 4 && ForeignWholeInteger(w[0], &n[0]) && ForeignWholeInteger(w[1], &n[1]) &&
           ForeignWholeInteger(w[2], &n[2]);
}

// The record a line of a mol2 file stands in, as far as the counts go.
enum class Mol2Record : char { Other, Atom, Bond };

// The lines from `line` on up to the one holding the record header (true;
// false at the end of the file or when the file is refused), reading the
// atom attributes of a UNITY_ATOM_ATTR record on the way. The counted
// lines of the ATOM and BOND records were read: a line there that reads as
// one more atom or bond is one the MOLECULE record's counts leave out, and
// refuses the file.
bool SkipToMol2Record(SybylRead& r, const char* header, const char* line, Mol2Record in, int atoms, int bonds) {
    while (line) {
        if (IsMol2RecordLine(line)) {
            if (strstr(line, header)) return true;
            if (strstr(line, "@<TRIPOS>MOLECULE")) {
                r.refuse(std::string("the next molecule begins before the ") + header + " record");
                return false;
            }
            in = strstr(line, "@<TRIPOS>ATOM") ? Mol2Record::Atom
                 : strstr(line, "@<TRIPOS>BOND") ? Mol2Record::Bond
                                                 : Mol2Record::Other;
            if (strstr(line, "@<TRIPOS>UNITY_ATOM_ATTR")) {
                line = ReadMol2AtomAttributes(r, atoms);
                if (r.refused) return false;
                continue;
            }
        } else if (in == Mol2Record::Atom && LooksLikeMol2Atom(line)) {
            r.refuse("an atom line follows the " + ForeignCount(atoms, "atom") + " of the MOLECULE record");
            return false;
        } else if (in == Mol2Record::Bond && LooksLikeMol2Bond(line)) {
            r.refuse("a bond line follows the " + ForeignCount(bonds, "bond") + " of the MOLECULE record");
            return false;
        }
        line = r.lines.next();
    }
    return false;
}

int ReadMol2Body(SybylRead& r, FILE* file) {
    int atoms = 0, bonds = 0;
    if (std::exchange(r.another, false) || r.lines.skipTo("@<TRIPOS>MOLECULE")) {
        const char* line = r.lines.next();
        if (!line) return r.endOfFile("the molecule's name");
        TakeMol2Name(r.molecule, line);
        if (!(line = r.lines.next())) return r.endOfFile("the atom and bond counts");
        std::vector<std::string> words;
        if (!r.words(line, 1, "count", &words) || !r.integer(words, 0, "atom count", &atoms) ||
            (words.size() > 1 && !r.integer(words, 1, "bond count", &bonds)))
            return kEndOfFile;
        if (atoms < 0 || bonds < 0) return r.fail(kEndOfFile, "no atom and bond counts");
    }
    if (int status = r.fileError(file)) return status;
    if (atoms > 0 && !SkipToMol2Record(r, "@<TRIPOS>ATOM", r.lines.next(), Mol2Record::Other, atoms, bonds))
        return r.refused ? kEndOfFile : r.endOfFile("its @<TRIPOS>ATOM record");
    if (int status = r.fileError(file)) return status;
    std::vector<std::string> words;
    for (int i = 0; i < atoms; ++i) {
        const char* line = r.lines.next();
        if (!line) return r.endOfFile(Nth("atom", i, atoms));
        int serial;
        double x, y, z;
        if (!r.words(line, 6, "atom", &words) || !r.integer(words, 0, "atom serial", &serial) ||
            !r.real(words, 2, "x coordinate", &x) || !r.real(words, 3, "y coordinate", &y) ||
            !r.real(words, 4, "z coordinate", &z))
            return kEndOfFile;
        double partialCharge;
        if (words.size() > 8 && !r.real(words, 8, "partial charge", &partialCharge)) return kEndOfFile;
        const std::string& type = words[5];
        const int sybylType = Mol2AtomType(type);
        if (sybylType == 0) return r.refuse("the atom type \"" + type.substr(0, 20) + "\" is not a mol2 atom type");
        if (int status = r.addAtom(sybylType, x, y, z)) return status;
        r.charged.push_back(Mol2ChargedType(type.c_str()));
    }
    const Mol2Record afterAtoms = atoms > 0 ? Mol2Record::Atom : Mol2Record::Other;
    if (bonds > 0 && !SkipToMol2Record(r, "@<TRIPOS>BOND", r.lines.next(), afterAtoms, atoms, bonds))
        return r.refused ? kEndOfFile : r.endOfFile("its @<TRIPOS>BOND record");
    if (int status = r.fileError(file)) return status;
    for (int i = 0; i < bonds; ++i) {
        const char* line = r.lines.next();
        if (!line) return r.endOfFile(Nth("bond", i, bonds));
        int serial, first, second;
        if (!r.words(line, 4, "bond", &words) || !r.integer(words, 0, "bond serial", &serial) ||
            !r.integer(words, 1, "first atom", &first) || !r.integer(words, 2, "second atom", &second))
            return kEndOfFile;
        const int order = Mol2BondOrder(words[3].c_str());
        if (order < 0) return r.refuse("the bond type \"" + words[3].substr(0, 20) + "\" is not a mol2 bond type");
        if (order == 0) continue;
        if (int status = r.addBond(first, second, order)) return status;
    }
    // Atom attributes may follow the bonds, up to the next molecule.
    r.another =
        SkipToMol2Record(r, "@<TRIPOS>MOLECULE", r.lines.next(), bonds > 0 ? Mol2Record::Bond : afterAtoms, atoms, bonds);
    if (r.refused) return kEndOfFile;
    SetMol2Charges(r);
    return 0;
}

// The old format's geometry fix: untyped atoms take their bond count.
void FixOldGeometry(_Structure* main) {
    for (int32_t i = 0; i < main->centreCount; ++i) {
        _Center* atom = main->centres[i];
        if (atom->atomicNumber == 0 || atom->geometry == 0) atom->geometry = atom->linkCount;
    }
}

// Mol2's: also bare-element types (no geometry), 50 above six bonds, and
// types of fewer neighbours than the atom has (Open Babel's "N.pl3" for
// the NH3+ of an anilinium: tetrahedral, as its four bonds make it).
void FixMol2Geometry(_Structure* main) {
    for (int32_t i = 0; i < main->centreCount; ++i) {
        _Center* atom = main->centres[i];
        const bool crowded = atom->geometry < kGeometryLigandPoint && atom->linkCount > atom->geometry;
        if (atom->atomicNumber == 0 || atom->geometry == 0 || atom->geometry > 32 || crowded)
            atom->geometry = atom->linkCount > 6 ? kGeometryRaised : atom->linkCount;
    }
}

// Every molecule of the file: the first into molecule, each further one
// into a new molecule of its list. A damaged molecule keeps nothing of
// itself; the molecules before it stay.
template <typename Body, typename Fix>
int ReadSybyl(_Molecule* molecule, FILE* file, std::string* why, Body body, Fix fix, ChargesPlaced* placed = nullptr) {
    if (!molecule || !molecule->main || !file) return paramErr;
    rewind(file);
    _MoleculeList* list = molecule->view ? molecule->view->list : nullptr;
    SybylRead r{molecule, ForeignLines(file), {}, {}, false, {}, {}, false, {}};
    int status = 0;
    for (_Molecule* target = molecule;;) {
        target->calc = gDefaultCalcSetup;
        const int32_t before = target->main->centreCount;
        status = body(r, file);
        if (r.refused) DiscardAtomsFrom(target, before);
        if (r.refused && target != molecule) {
            DeleteListMolecule(target, list, 1);
            break;
        }
        fix(target->main);
        FinishSybylMolecule(target);
        if (target != molecule) SetUniqueName(target, list, target->name ? target->name : "");
        if (status != 0 || !r.another) break;
        const int line = r.lines.number();
        target = list ? CreateMoleculeForList(list, list->pools) : nullptr;
        if (!target) {
            r.why = "line " + std::to_string(line) + ": no molecule could be made for the next molecule of the file";
            status = memFullErr;
            break;
        }
        r.nextMolecule(target);
    }
    if (why) *why = r.why;
    if (placed) *placed = r.placed;
    return status;
}

// "This molecule contains 2 atoms and 1 bond which are not recognized ..."
std::string UntypedMessage(int atoms, int bonds) {
    std::string text = "This molecule contains ";
    if (atoms) text += std::to_string(atoms) + (atoms > 1 ? " atoms" : " atom");
    if (atoms && bonds) text += " and ";
    if (bonds) text += std::to_string(bonds) + (bonds > 1 ? " bonds" : " bond");
    const bool plural = atoms > 1 || bonds > 1 || (atoms && bonds);
    return text + " which " + (plural ? "are" : "is") + " not recognized by the SybylMol format.";
}

// The atom name's element part and the written type: an untyped atom
// written as "Dummy" keeps its element (its bare-element type) in both
// formats, so a real atom is never read back as a dummy.
int WrittenType(const _Center* atom, int type) {
    return type == kSybylDummy && atom->atomicNumber != 0 ? atom->atomicNumber + kSybylElementBase : type;
}

// The substructure column is one word: blanks in the molecule's name
// would shift the charge column for every reader, so they become "_"; an
// empty name is written "****".
std::string SubstructureName(const char* name) {
    std::string word = name && *name ? name : "****";
    for (char& c : word)
        if (c == ' ' || c == '\t') c = '_';
    return word;
}

bool NegativeCharge(const _Center* atom) {
    return atom->formalCharge.numerator != kFormalChargeUnset && atom->formalCharge.numerator < 0;
}

bool ChargeIs(const _Center* atom, int charge) {
    return atom->formalCharge.numerator == charge && atom->formalCharge.denominator == 1;
}

// How many of the atom's bonds have the order.
int BondsOfOrder(const _Center* atom, int order) {
    int count = 0;
    for (int32_t k = 0; k < atom->linkCount; ++k) count += atom->links[k]->order == order;
    return count;
}

// The type of a charged N or S, 0 for other atoms. Any N+ (nitro,
// N-oxide, Kekule pyridinium, iminium as well as ammonium) is "N.4", the
// one type that readers without the charge record take as a cation,
// except the linear middle of an azide or diazo group (Y=N+=N-, "N.1").
// The end =N- of such a group is "N.2" and a sulfonium S+ "S.3", types
// the table gives no charged atom.
int ChargedAtomType(const _Center* atom) {
    if (atom->atomicNumber == 7 && ChargeIs(atom, 1))
        return atom->linkCount == 2 && BondsOfOrder(atom, 2) == 2 ? 7 : 31;
    if (atom->atomicNumber == 7 && ChargeIs(atom, -1) && atom->linkCount == 1 && atom->links[0]->order == 2) return 6;
    if (atom->atomicNumber == 16 && ChargeIs(atom, 1) && atom->linkCount == 3 && BondsOfOrder(atom, 1) == 3) return 10;
    return 0;
}

// The charged atoms of the mol2 typing (see SybylTyping): returns how many
// atoms that were untyped it typed.
int TypeChargedAtoms(const _Structure* main, SybylTyping* typing) {
    typing->groupOxygens.assign(size_t(main->centreCount), 0);
    int typed = 0;
    std::vector<int32_t> carboxylateCarbons;
    for (int32_t i = 0; i < main->centreCount; ++i) {
        const _Center* atom = main->centres[i];
        if (const int type = ChargedAtomType(atom)) {
            if (typing->atomTypes[size_t(i)] <= 0) ++typed;
            typing->atomTypes[size_t(i)] = type;
            continue;
        }
        if (atom->atomicNumber != 8 || atom->linkCount != 1 || atom->links[0]->order != 1 || !NegativeCharge(atom))
            continue;
        const _Link* link = atom->links[0];
        const _Center* centre = link->a == atom ? link->b : link->a;
        if (!centre || centre->atomicNumber == 1) continue;
        if (typing->atomTypes[size_t(i)] <= 0) ++typed;
        const int centreType = typing->atomTypes[size_t(centre->serial)];
        if (centreType == 2) carboxylateCarbons.push_back(centre->serial);
        // RDKit takes "O.co2" only on a carboxylate carbon or a sulfonyl
        // sulfur; elsewhere (nitro, N-oxide, phosphate, alkoxide) the
        // oxygen is "O.3", which both readers take on one bond as O-.
        if (centreType == 2 || centreType == 30) typing->groupOxygens[size_t(i)] = 1;
        else typing->atomTypes[size_t(i)] = 8;
    }
    // A carboxylate: its double-bonded oxygen is the same group. The bonds
    // stay single and double: the file states the charges (see
    // WriteMol2AtomCharges), and a reader that takes them from there reads
    // an "ar" bond outside a ring as it stands.
    for (int32_t c : carboxylateCarbons) {
        const _Center* carbon = main->centres[c];
        for (int32_t k = 0; k < carbon->linkCount; ++k) {
            const _Link* link = carbon->links[k];
            const _Center* oxygen = link->a == carbon ? link->b : link->a;
            if (!oxygen || oxygen->atomicNumber != 8 || oxygen->linkCount != 1) continue;
            typing->groupOxygens[size_t(oxygen->serial)] = 1;
        }
    }
    return typed;
}

int WriteSybylFile(_DocInfo* doc, CFStringRef name, const FSRef* folder, OSType type,
                   int (*text)(FILE*, _Molecule*, const SybylTyping&, int), int option) {
    _Molecule* molecule = doc ? static_cast<_Molecule*>(doc->data) : nullptr;
    if (!molecule || !molecule->main) return paramErr;
    std::string path;
    if (int status = ForeignTargetPath(folder, name, &path)) return status;
    SybylTyping typing;
    if (int status = TypeForSybyl(molecule, &typing, type == 'Syb2')) return status;
    return WriteForeignFile(path, type, 'OvPr', [&](FILE* file) { return text(file, molecule, typing, option); });
}

}  // namespace

int ReadSybylMolFile(_Molecule* molecule, FILE* file, std::string* why) {
    return ReadSybyl(molecule, file, why, ReadOldBody, FixOldGeometry);
}

int ReadSybylMol2File(_Molecule* molecule, FILE* file, std::string* why, ChargesPlaced* placed) {
    return ReadSybyl(molecule, file, why, ReadMol2Body, FixMol2Geometry, placed);
}

int TypeSybylStructure(_Molecule* molecule, SybylTyping* typing, int* untypedAtoms, int* untypedBonds,
                       bool mol2) {
    _Structure* main = molecule->main;
    try {
        std::vector<SybylAtomIn> atoms(size_t(main->centreCount));
        std::vector<SybylBondIn> bonds(size_t(main->linkCount));
        for (int32_t i = 0; i < main->centreCount; ++i) {
            _Center* atom = main->centres[i];
            atom->serial = i;
            atoms[size_t(i)] = {atom->atomicNumber, atom->geometry};
        }
        for (int32_t i = 0; i < main->linkCount; ++i) {
            _Link* link = main->links[i];
            link->serial = i;
            bonds[size_t(i)] = {link->a->serial, link->b->serial, link->order};
        }
        const int untyped = xtosybyl(atoms, bonds, &typing->atomTypes, &typing->bondTypes, untypedAtoms, untypedBonds);
        if (untyped < 0 || !mol2) return untyped;
        const int typed = TypeChargedAtoms(main, typing);
        *untypedAtoms -= typed;
        return untyped - typed;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

int TypeForSybyl(_Molecule* molecule, SybylTyping* typing, bool mol2) {
    int untypedAtoms = 0, untypedBonds = 0;
    const int status = TypeSybylStructure(molecule, typing, &untypedAtoms, &untypedBonds, mol2);
    if (status < 0) {
        OVModelAlert(kAlertStopAlert,
                     "OrvantaModel ran out of memory while trying to export this molecule to SybylMol.", nullptr,
                     nullptr, nullptr, nullptr, 8);
        return memFullErr;
    }
    if (status == 0) return 0;
    const std::string message = UntypedMessage(untypedAtoms, untypedBonds);
    const int answer = OVModelAlert(
    kAlertNoteAlert, message.c_str(),
    "Do you want to change the unknown atoms to type \"Dummy\" and unknown bonds to type \"Unknown\"?", nullptr,
    "Cancel", nullptr, 8);
    if (answer != kAlertResultDefault) return userCanceledErr;
    for (int& type : typing->atomTypes)
        if (type <= 0) type = kSybylDummy;
    return 0;
}

int WriteSybylMolText(FILE* file, _Molecule* molecule, const SybylTyping& typing) {
    _Structure* main = molecule->main;
    const char* name = molecule->name ? molecule->name : "";
    bool ok = fprintf(file, "%4d MOL %-39s           0\n", main->centreCount, name) >= 0;
    for (int32_t i = 0; ok && i < main->centreCount; ++i) {
        const _Center* atom = main->centres[i];
        const int type = WrittenType(atom, typing.atomTypes[size_t(i)]);
        ok = fprintf(file, " %3d %3d %8.4f %8.4f %8.4f %s%-d \n", i + 1, type, atom->x, atom->y, atom->z,
                     sybylAtomSymbol(type), i + 1) >= 0;
    }
    ok = ok && fprintf(file, "%4d MOL\n", main->linkCount) >= 0;
    for (int32_t i = 0; ok && i < main->linkCount; ++i) {
        const _Link* link = main->links[i];
        ok = fprintf(file, " %3d %3d %3d         %4d\n", i + 1, link->a->serial + 1, link->b->serial + 1,
                     typing.bondTypes[size_t(i)]) >= 0;
    }
    ok = ok && fputs("   0 MOL\n", file) >= 0;
    return ok ? 0 : kWriteFailed;
}

// A type's text as mol2 readers take it: the type table's "S.O" and "S.O2"
// are the Tripos names "S.o" and "S.o2" (RDKit refuses a sulfonate's
// O.co2 oxygens beside "S.O2"; our reader ignores the case).
const char* Mol2TypeText(int type) {
    switch (type) {
    case 29: return "S.o";
    case 30: return "S.o2";
    default: return sybylAtomTypeText(type);
    }
}

// The formal charges, which the atom types cannot carry for every group
// (an O- of a phosphate, the N- of an azide, a sulfonium S+): a
// UNITY_ATOM_ATTR record after the atoms, one entry per charged atom,
// "<atom> 2" then "charge <q>" (read by Open Babel, which looks for the
// record before the bonds, and only when the BOND header follows the last
// entry directly) and "AtomExpr <q>" (read by RDKit, which then takes
// every charge from the record). Nothing for an uncharged molecule
// without radicals; a fractional charge has no entry. A radical centre gets
// an entry of charge 0: a file that states charges is read as it states
// them, where without them an O or S of one bond (a hydroxyl or thiyl
// radical) would be taken as an anion. Then the BOND header.
static int WriteMol2AtomChargesAndBondHeader(FILE* file, const _Molecule* molecule) {
    const _Structure* main = molecule->main;
    const std::vector<int> unpaired = RadicalElectronsByAtom(molecule);
    bool header = false;
    for (int32_t i = 0; i < main->centreCount; ++i) {
        const CFraction q = main->centres[i]->formalCharge;
        const bool charged = q.numerator != kFormalChargeUnset && q.numerator != 0 && q.denominator == 1;
        if (!charged && (size_t(i) >= unpaired.size() || unpaired[size_t(i)] == 0)) continue;
        const int charge = charged ? q.numerator : 0;
        if (!header && fputs("\n\n@<TRIPOS>UNITY_ATOM_ATTR\n", file) < 0) return kWriteFailed;
        header = true;
        if (fprintf(file, "%d 2\ncharge %d\nAtomExpr %d\n", i + 1, charge, charge) < 0) return kWriteFailed;
    }
    return fputs(header ? "@<TRIPOS>BOND\n" : "\n\n@<TRIPOS>BOND\n", file) < 0 ? kWriteFailed : 0;
}

int WriteSybylMol2Text(FILE* file, _Molecule* molecule, const SybylTyping& typing, int option) {
    _Structure* main = molecule->main;
    const char* name = molecule->name ? molecule->name : "";
    // The charge kind is named only when some atom carries those charges.
    bool charged = false;
    double charge;
    for (int32_t i = 0; i < main->centreCount && !charged; ++i)
        charged = ExportAtomCharge(main->centres[i], option, &charge);
    const char* chargeKind = !charged ? "NO_CHARGES" : option == 1 ? "MULLIKEN_CHARGES" : "USER_CHARGES";
    bool ok = fprintf(file, "#\n#\tFile Created by: %s Export\n#\n\n", "OrvantaModel") >= 0 &&
              fprintf(file, "@<TRIPOS>MOLECULE\n%s\n%d %d\nSMALL\n%s\n", name, main->centreCount, main->linkCount,
                      chargeKind) >= 0;
    if (ok && *name) ok = fprintf(file, "****\n%s\n", name) >= 0;
    ok = ok && fputs("\n\n@<TRIPOS>ATOM\n", file) >= 0;
    const std::string substructure = SubstructureName(name);
    for (int32_t i = 0; ok && i < main->centreCount; ++i) {
        const _Center* atom = main->centres[i];
        const int type = WrittenType(atom, typing.atomTypes[size_t(i)]);
        const bool groupOxygen = size_t(i) < typing.groupOxygens.size() && typing.groupOxygens[size_t(i)];
        const char* symbol = groupOxygen ? "O" : sybylAtomSymbol(type);
        ok = fprintf(file, " %4d   %s%-*d   %13.9f   %13.9f   %13.9f   %5s   1  %s", i + 1, symbol,
                     6 - int(strlen(symbol)), i + 1, atom->x, atom->y, atom->z,
                     groupOxygen ? "O.co2" : Mol2TypeText(type), substructure.c_str()) >= 0;
        if (ok && ExportAtomCharge(atom, option, &charge))
            ok = fprintf(file, " %11.6f\n", charge) >= 0;
        else
            ok = ok && fputs("\n", file) >= 0;
    }
    ok = ok && WriteMol2AtomChargesAndBondHeader(file, molecule) == 0;
    for (int32_t i = 0; ok && i < main->linkCount; ++i) {
        const _Link* link = main->links[i];
        ok = fprintf(file, " %4d   %4d   %4d    %s\n", i + 1, link->a->serial + 1, link->b->serial + 1,
                     sybylBondText(typing.bondTypes[size_t(i)])) >= 0;
    }
    return ok ? 0 : kWriteFailed;
}

int writeSybylMol(_DocInfo* doc, CFStringRef name, const FSRef* folder) {
    auto text = [](FILE* file, _Molecule* molecule, const SybylTyping& typing, int) {
        return WriteSybylMolText(file, molecule, typing);
    };
    return WriteSybylFile(doc, name, folder, 'Sybl', text, -1);
}

int writeSybylMol2(_DocInfo* doc, CFStringRef name, const FSRef* folder, int option) {
    return WriteSybylFile(doc, name, folder, 'Syb2', WriteSybylMol2Text, option);
}
