// XYZ files; see XYZFile.h.
#include "CLMacGUI/formats/XYZFile.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "CLMacGUI/model/EntityPools.h"
#include "CLMacGUI/documents/CurrentMolecule.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/formats/BondMatching.h"
#include "CLMacGUI/formats/ForeignLines.h"
#include "CLMacGUI/formats/ForeignText.h"
#include "CLMacGUI/formats/ForeignWrite.h"
#include "CLMacGUI/formats/Smiles.h"
#include "CLMacGUI/formats/StringUtils.h"
#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/VectorMath.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/model/Preferences.h"
#include "kx/KXRuntime.h"

namespace {

constexpr int kLineSize = 1024;  // a line's characters kept, its end included, and the NUL
const char* const kBlank = " \t\n\r";

// The first pair of atoms closer than the coincidence distance, by a hash
// of cells of that size (each atom meets the atoms of its own and the 26
// neighbouring cells), so a file of thousands of atoms at one point is
// found out in linear time. false when there is none.
bool FindCoincidentPoints(const std::vector<XYZAtom>& atoms, size_t* first, size_t* second) {
    constexpr double kCoincident2 = 0.001;  // squared distance, as bond perception's
    const double cell = std::sqrt(kCoincident2);
    auto index = [cell](double v) {
        return int64_t(std::floor(std::clamp(v / cell, -1e15, 1e15)));
    };
    struct Key {
        int64_t i, j, k;
        bool operator==(const Key& o) const { return i == o.i && j == o.j && k == o.k; }
    };
    struct KeyHash {
        size_t operator()(const Key& key) const {
            return size_t(uint64_t(key.i) * 73856093u ^ uint64_t(key.j) * 19349663u ^ uint64_t(key.k) * 83492791u);
        }
    };
    std::unordered_map<Key, std::vector<size_t>, KeyHash> cells;
    for (size_t n = 0; n < atoms.size(); ++n) {
        const double* p = atoms[n].xyz;
        const Key key{index(p[0]), index(p[1]), index(p[2])};
        for (int64_t di = -1; di <= 1; ++di)
            for (int64_t dj = -1; dj <= 1; ++dj)
                for (int64_t dk = -1; dk <= 1; ++dk) {
                    auto found = cells.find(Key{key.i + di, key.j + dj, key.k + dk});
                    if (found == cells.end()) continue;
                    for (size_t m : found->second) {
                        const double* q = atoms[m].xyz;
                        const double d2 = (p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) +
                                          (p[2] - q[2]) * (p[2] - q[2]);
                        if (d2 >= kCoincident2) continue;
                        *first = m;
                        *second = n;
                        return true;
                    }
                }
        cells[key].push_back(n);
    }
    return false;
}

// Bonds, geometry codes, radii and labels of a molecule just read. The
// bonds come from the distances (linkSet2, less the contacts of ions:
// SeparateIonContacts; then BondLoneHydrogens); their orders and the charges
// from the elements' valences (OrdersFromValence), aromatic rings made
// aromatic. The number of bonds made double or triple; the charges placed
// are added to *charges.
int FinishMolecule(_Molecule* molecule, ChargesPlaced* charges) {
    _Structure* main = molecule->main;
    int made = 0;
    linkSet2(main, &made);
    SeparateIonContacts(molecule);
    BondLoneHydrogens(molecule);
    int cations = 0, charged = 0;
    ValenceSettling settling;
    settling.cations = &cations;
    settling.charged = &charged;
    const int multiple = OrdersFromValence(main, settling);
    charges->cations += cations;
    charges->charged += charged;
    GrowCycles(molecule);
    CSmiles().ForceAromatic(molecule, false);
    if (main->hBondDisplay) AddHydrogenBonds(molecule);
    ForeignSetGeometryCodes(main);
    orientLinks(main);
    loadVDWRadius(main);
    fillLabels(main);
    return multiple;
}

void Publish(_Molecule* molecule) {
    SetMainMoleculeProperties(molecule, Mpreferences.ExpertMode);
    SetScaleForMolecule(molecule, 0, initScale);
}

// A later frame's name: its database name when free, else that name or "M"
// with the next free number.
void NameFrame(_Molecule* molecule, _MoleculeList* list) {
    const char* found = GetOVStringBuffer(molecule->nameDB.names[1]);
    std::string prefix = found && *found ? found : "";
    if (!prefix.empty() && MoleculeSetName(molecule, list, prefix.c_str()) == 0) return;
    char* label = LabelGetNextFreeString(&list->labels, prefix.empty() ? "M" : prefix.c_str());
    if (label) MoleculeSetName(molecule, list, label);
    free(label);
}

// The atoms of one frame (or of a plain file), kept until the frame is
// known to be sound: a coordinate that is not a finite number or two atoms
// at one point (closer than the 0.03 A under which bond perception takes
// two atoms for one) refuse the frame, and nothing of it is added.
class XYZFrame {
  public:
    // counted: the line is one of a frame's atom lines, where a line too
    // short for an atom is damage too (a plain file's count and comment
    // lines are such lines).
    void take(const ForeignLines& lines, bool counted) {
        const char* line = lines.line();
        XYZAtom atom;
        XYZDamage damage;
        const bool parsed = ParseXYZLine(line, &atom, &damage);
        if (counted && lines.nulColumn() < 0 && line[strspn(line, kBlank)] == '\0') {
            if (firstBlank_ == 0) firstBlank_ = lines.number();
            return;
        }
        if (lines.nulColumn() >= 0 && (parsed || !damage.what.empty() || counted)) {
            damage.what = "column " + std::to_string(lines.nulColumn() + 1) + " holds a NUL byte";
        } else if (!parsed && counted && damage.what.empty() && !damage.dummy) {
            // Each line of a counted frame is an atom: one without its
            // element would leave the frame short of its count.
            damage.what = "the atom line holds no element and three coordinates";
        } else if (parsed) {
            atoms_.push_back(atom);
            lines_.push_back(lines.number());
            return;
        }
        if (!damage.what.empty() && (counted || !damage.tooShort) && damage_.empty())
            damage_ = "line " + std::to_string(lines.number()) + ": " + damage.what + ".";
    }
    // true, or false with why naming the line.
    bool sound(std::string* why) const {
        if (!damage_.empty()) {
            *why = damage_;
            return false;
        }
        for (size_t i = 0; i < atoms_.size(); ++i) {
            if (std::isfinite(atoms_[i].xyz[0]) && std::isfinite(atoms_[i].xyz[1]) && std::isfinite(atoms_[i].xyz[2]))
                continue;
            *why = "line " + std::to_string(lines_[i]) + ": a coordinate is not a finite number.";
            return false;
        }
        size_t first, second;
        if (!FindCoincidentPoints(atoms_, &first, &second)) return true;
        *why = "line " + std::to_string(lines_[second]) + ": the atom lies on the atom of line " +
               std::to_string(lines_[first]) + ".";
        return false;
    }
    bool empty() const { return atoms_.empty(); }
    // The first blank line among a counted frame's lines, or 0.
    int firstBlank() const { return firstBlank_; }
    void fill(_Molecule* molecule) const {
        for (const XYZAtom& a : atoms_) insertAtom(molecule, nullptr, a.atomicNumber, 0, 0, a.xyz[0], a.xyz[1], a.xyz[2]);
    }

  private:
    std::vector<XYZAtom> atoms_;
    std::vector<int> lines_;  // the line of each atom
    std::string damage_;      // the first damaged atom line, with its number
    int firstBlank_ = 0;
};

}  // namespace

bool ParseXYZLine(const char* line, XYZAtom* atom, XYZDamage* damage) {
    if (damage) *damage = {};
    std::string rest = line;
    TrimLeft(rest, kBlank);
    TrimRight(rest, kBlank);
    std::string tokens[4];
    int count = 0;
    for (; count < 4; ++count) {
        tokens[count] = SpanExcluding(rest, " \n\r\t");
        if (tokens[count].empty()) break;
        rest.erase(0, tokens[count].size());
        TrimLeft(rest, kBlank);
    }
    if (count == 0) return false;
    const std::string written = tokens[0];
    MakeUpper(tokens[0]);
    int z = CenterElementToAtomicNumber(tokens[0].c_str());
    if (z == 0) {
        long number = 0;
        if (!ForeignWholeInteger(tokens[0], &number) || number < 1 || number > 103) {
            // The dummy atoms ("?" as written, "X", "0") are no atoms; any
            // other name before three coordinates is an element not known.
            double xyz[3];
            const bool dummy = tokens[0] == "?" || tokens[0] == "X" || ForeignWholeInteger(tokens[0], &number);
            const bool coordinates = count == 4 && ForeignWholeReal(tokens[1], &xyz[0]) &&
                                     ForeignWholeReal(tokens[2], &xyz[1]) && ForeignWholeReal(tokens[3], &xyz[2]);
            if (damage && coordinates) *damage = {false, dummy, dummy ? "" : "the element \"" + written + "\" is not known"};
            return false;
        }
        z = int(number);
    }
    if (count < 4) {
        if (damage) *damage = {true, false, "the atom line is too short for an element and three coordinates"};
        return false;
    }
    *atom = {z, {0, 0, 0}};
    static const char* const kAxes[3] = {"x", "y", "z"};
    for (int i = 0; i < 3; ++i) {
        if (ForeignWholeReal(tokens[i + 1], &atom->xyz[i])) continue;
        if (damage) *damage = {false, false, std::string("the ") + kAxes[i] + " coordinate \"" + tokens[i + 1] + "\" is not a number"};
        return false;
    }
    return true;
}

void ReadXYZLines(_Molecule* molecule, const char* line) {
    XYZAtom atom;
    if (!molecule || !line || !ParseXYZLine(line, &atom)) return;
    insertAtom(molecule, nullptr, atom.atomicNumber, 0, 0, atom.xyz[0], atom.xyz[1], atom.xyz[2]);
}

int ReadXYZ(_MoleculeList* list, FILE* file) {
    if (!list || list->count < 1) return -50;
    return ReadXYZInto(list, list->molecules[0], file);
}

namespace {

// ReadXYZInto's reading, the charges placed counted in *charges.
int ReadXYZFrames(_MoleculeList* list, _Molecule* molecule, FILE* file, std::string* why, int* placed,
                  ChargesPlaced* charges) {
    if (!list || !molecule || !file) return -50;
    rewind(file);
    ForeignLines lines(file, kLineSize - 1);
    const char* line = lines.next();
    if (!line) {
        *why = "line 1: the file is empty.";
        return -39;
    }
    bool counted = false, found = false;
    for (const char* p = line; *p && !found; ++p) {
        if (isdigit(static_cast<unsigned char>(*p))) counted = found = true;
        else if (isalpha(static_cast<unsigned char>(*p))) found = true;
    }
    if (!found) {
        *why = "line 1: the first line holds neither an atom count nor an element.";
        return -39;
    }
    rewind(file);
    lines = ForeignLines(file, kLineSize - 1);
    XYZFrame frame;
    if (!counted) {
        while ((line = lines.next())) frame.take(lines, false);
        if (!frame.sound(why)) return -39;
        if (frame.empty()) {
            *why = "line " + std::to_string(lines.number()) + ": no line holds an element and three coordinates.";
            return -39;
        }
        frame.fill(molecule);
        *placed += FinishMolecule(molecule, charges);
        Publish(molecule);
        return 0;
    }
    int count = 0, made = 0;
    line = lines.next();
    while (line) {
        const int countLine = lines.number();
        const std::vector<std::string> words = ForeignWords(line);
        // A blank count line keeps the previous frame's count.
        if (!words.empty()) {
            long number = 0;
            if (!ForeignWholeInteger(words[0], &number) || number < 0 || number > INT_MAX) {
                *why = "line " + std::to_string(countLine) + ": the atom count \"" + words[0] +
                       "\" is not a number of atoms.";
                return -39;  // the frames before stay
            }
            count = int(number);
        }
        if (!lines.next()) {
            if (words.empty() || count == 0) break;
            *why = "line " + std::to_string(countLine) + ": the file ends after the atom count.";
            return -39;
        }
        frame = XYZFrame();
        int read = 0;
        for (; read < count && (line = lines.next()); ++read) frame.take(lines, true);
        if (!frame.sound(why)) return -39;  // the frames before stay
        if (words.empty() && frame.empty() && frame.firstBlank() > 0) break;  // blank lines at the end
        if (frame.firstBlank() > 0) {
            *why = "line " + std::to_string(frame.firstBlank()) + ": a blank line stands among the " +
                   ForeignCount(count, "atom line") + " that the count of line " + std::to_string(countLine) + " gives.";
            return -39;
        }
        if (read < count) {
            if (words.empty() && frame.empty()) break;  // blank lines at the end
            *why = "line " + std::to_string(lines.number()) + ": the file ends after " + std::to_string(read) +
                   " of the " + std::to_string(count) + " atom lines that the count of line " +
                   std::to_string(countLine) + " gives.";
            return -39;
        }
        // Where the next count is due, an atom line: the count is short.
        XYZAtom extra;
        line = lines.next();
        if (line && ParseXYZLine(line, &extra)) {
            *why = "line " + std::to_string(lines.number()) + ": an atom line follows the " + ForeignCount(count, "atom") +
                   " that the count of line " + std::to_string(countLine) + " gives.";
            return -39;
        }
        _Molecule* target = molecule;
        if (made > 0) {
            target = CreateMoleculeForList(list, list->pools);
            if (!target) {
                *why = "line " + std::to_string(countLine) + ": no molecule could be made for the frame.";
                return -108;
            }
        }
        frame.fill(target);
        *placed += FinishMolecule(target, charges);
        if (made > 0) {
            verifyFragments(target);
            LookupMoleculeInNameDatabase(target, Mpreferences.ExpertMode);
            NameFrame(target, list);
        }
        Publish(target);
        ++made;
    }
    return 0;
}

}  // namespace

int ReadXYZInto(_MoleculeList* list, _Molecule* molecule, FILE* file, std::string* why, int* placed, int* cations,
                int* charged) {
    std::string ignored;
    if (!why) why = &ignored;
    why->clear();
    int placedHere = 0, cationsHere = 0, chargedHere = 0;
    if (!placed) placed = &placedHere;
    if (!cations) cations = &cationsHere;
    if (!charged) charged = &chargedHere;
    *placed = *cations = *charged = 0;
    ChargesPlaced charges;
    const int status = ReadXYZFrames(list, molecule, file, why, placed, &charges);
    *cations = charges.cations;
    *charged = charges.charged;
    return status;
}

int WriteXYZText(FILE* file, _Molecule* molecule) {
    _Structure* main = molecule->main;
    for (int32_t i = 0; i < main->centreCount; ++i) {
        const _Center* atom = main->centres[i];
        if (fprintf(file, "%-3s %13.6f %13.6f %13.6f\n", ForeignElementSymbol(atom->atomicNumber), atom->x, atom->y, atom->z) < 0)
            return -36;
    }
    return 0;
}

int WriteXYZJmolText(FILE* file, _MoleculeList* list) {
    for (int32_t m = 0; m < list->count; ++m) {
        _Molecule* molecule = list->molecules[m];
        if (!molecule) continue;
        _Structure* main = molecule->main;
        const char* name = molecule->name ? molecule->name : "";
        double energy = GetMolEnergy(molecule, 0);
        bool ok = fprintf(file, "%d\n", main->centreCount) >= 0;
        if (std::isinf(energy) || std::isnan(energy))
            ok = ok && fprintf(file, "%s\n", name) >= 0;
        else
            ok = ok && fprintf(file, "%s HEAT OF FORMATION = % 8.5f KCAL = % 8.5f KJ\n", name, energy * 627.51,
                               energy * 2625.5) >= 0;
        for (int32_t i = 0; ok && i < main->centreCount; ++i) {
            const _Center* atom = main->centres[i];
            float p[3] = {float(atom->x - main->centre[0]), float(atom->y - main->centre[1]),
                          float(atom->z - main->centre[2])};
            float shown[3];
            V_Trans34(p, molecule->viewMatrix, shown);
            ok = fprintf(file, "%-2s              % 6.4f     % 6.4f     % 6.4f\n", ForeignElementSymbol(atom->atomicNumber),
                         shown[0], shown[1], shown[2]) >= 0;
        }
        if (!ok) return -36;
    }
    return 0;
}

int writeXYZ(_DocInfo* doc, CFStringRef name, const FSRef* folder) {
    _Molecule* molecule = doc ? static_cast<_Molecule*>(doc->data) : nullptr;
    if (!molecule || !molecule->main) return -50;
    std::string path;
    if (int status = ForeignTargetPath(folder, name, &path)) return status;
    return WriteForeignFile(path, 'xyz ', 'OvPr', [&](FILE* file) { return WriteXYZText(file, molecule); });
}

int writeXYZJmol(_DocInfo* listDoc, CFStringRef name, const FSRef* folder) {
    _MoleculeList* list = ListOfDocument(listDoc);
    if (!list) return -50;
    std::string path;
    if (int status = ForeignTargetPath(folder, name, &path)) return status;
    return WriteForeignFile(path, 'xyz ', 'OvPr', [&](FILE* file) { return WriteXYZJmolText(file, list); });
}
