// Completing the molecules read from a PDB file; see PDBComplete.h.
#include "CLMacGUI/formats/PDBComplete.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <sstream>

#include "CLMacGUI/model/EntityPools.h"
#include "CLMacGUI/model/Hydrogens.h"
#include "CLMacGUI/model/Residues.h"
#include "CLMacGUI/documents/CurrentMolecule.h"
#include "CLMacGUI/formats/BondMatching.h"
#include "CLMacGUI/formats/ElementValences.h"
#include "CLMacGUI/formats/ForeignText.h"
#include "CLMacGUI/formats/PDBFile.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/VectorMath.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "CLMacGUI/documents/ListDisplay.h"
#include "CLMacGUI/model/Preferences.h"

namespace {

// ================================================================ dictionary
//
// Per residue name, the bonds its atoms make. An item is written
// "[flag]FIRST-SECOND[(type)]": flag blank (a bond within the residue),
// "!" (the same; its first atom may be a terminal oxygen), "-" (FIRST in
// this residue to SECOND in the previous one of the chain) or "+" (to the
// next residue: made by that residue's "-" item, so passed over); type as
// makePDBBond takes it, "1" when not given.

struct DictItem {
    char flag;
    char type;
    std::string first, second;
};

struct DictEntry {
    const char* name;
    std::vector<DictItem> items;
};

std::vector<DictItem> Items(const std::string& text) {
    std::vector<DictItem> items;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        DictItem item{' ', '1', "", ""};
        if (word[0] == '!' || word[0] == '-' || word[0] == '+') {
            item.flag = word[0];
            word.erase(0, 1);
        }
        if (word.size() > 3 && word.back() == ')') {
            item.type = word[word.size() - 2];
            word.resize(word.size() - 3);
        }
        const size_t dash = word.find('-');
        item.first = word.substr(0, dash);
        item.second = word.substr(dash + 1);
        items.push_back(item);
    }
    return items;
}

// Items [from, to) of a list (counted from 0).
std::vector<DictItem> Slice(const std::vector<DictItem>& items, size_t from, size_t to) {
    return std::vector<DictItem>(items.begin() + long(from), items.begin() + long(std::min(to, items.size())));
}

std::vector<DictItem> Join(std::initializer_list<std::vector<DictItem>> parts) {
    std::vector<DictItem> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

const char* const kBackbone =
    "!OXT-C(?) C-O(2) C-CA N-H -N-C N-1H N-2H N-3H N-CA CA-HA CA-CB CB-1HB CB-2HB CB-3HB";
// The nucleotides' sugar and phosphate; "%s" is the base's glycosidic N.
const char* const kSugarPhosphate =
    "C1*-%s C1*-O4* C1*-C2* C1*-H1* C2*-C3* C2*-1H2* C2*-2H2* C2*-3H2* C2*-O2* O2*-2HO* C3*-C4* C3*-O3* C3*-H3* "
    "+O3*-P C4*-O4* C4*-C5* C4*-H4* C5*-O5* C5*-O5T C5*-1H5* C5*-2H5* C5*-3H5* O5*-P O5*-H5T P-O1P(5) P-O2P(5) "
    "-P-O3*";

std::vector<DictItem> SugarPhosphate(const char* nitrogen, bool withH5T) {
    std::vector<DictItem> items = Items(ForeignFormat(kSugarPhosphate, nitrogen));
    if (!withH5T)
        items.erase(std::remove_if(items.begin(), items.end(),
                                   [](const DictItem& i) { return i.first == "O5*" && i.second == "H5T"; }),
                    items.end());
    return items;
}

std::vector<DictEntry> MakeDictionary() {
    const std::vector<DictItem> backbone = Items(kBackbone);
    auto amino = [&](const char* side) { return Join({backbone, Items(side)}); };
    const std::vector<DictItem> sugarG = SugarPhosphate("N9", false);
    std::vector<DictEntry> table = {
        {"ALA", backbone},
        {"ARG", amino("CB-CG CG-1HG CG-2HG CG-3HG CG-CD CD-1HD CD-2HD CD-3HD CD-NE NE-HE NE-1HE NE-2HE NE-CZ "
                      "CZ-NH1(?) CZ-NH2(?) NH1-1HH1 NH1-2HH1 NH1-HH1 NH2-1HH2 NH2-2HH2 NH2-HH2")},
        {"ASN", amino("CB-CG CG-OD1(2) CG-ND2 ND2-1HD2 ND2-2HD2")},
        {"ASP", amino("CB-CG CG-OD1(?) CG-OD2(?) OD1-HD1 OD2-HD2")},
        {"ASX", amino("CB-CG CG-OD1(?) CG-OD2(?) OD1-HD1 OD2-HD2 CG-ND2 ND2-1HD2 ND2-2HD2")},
        {"CYS", amino("CB-SG SG-HG SG-HSG")},
        {"GLU", amino("CB-CG CG-1HG CG-2HG CG-3HG CG-CD CD-OE1(?) CD-OE2(?) OE1-HE OE2-HE2")},
        {"GLN", amino("CB-CG CG-1HG CG-2HG CG-3HG CG-CD CD-OE1(?) CD-NE2 NE2-1HE2 NE2-2HE2 CD-OE2(?) OE1-HE "
                      "OE2-HE2")},
        {"GLX", amino("CB-CG CG-1HG CG-2HG CG-3HG CG-CD CD-OE1(2) CD-NE2 NE2-1HE2 NE2-2HE2")},
        {"GLY", Join({Slice(backbone, 0, 9), Items("CA-1HA CA-2HA CA-3HA")})},
        {"HIS", amino("CB-CG CG-ND1 CG-CD2(2) ND1-CE1(2) CD2-NE2 NE2-CE1 NE2-HE2 CE1-HE1 ND1-HD1 CD2-HD2")},
        {"ILE", Join({Slice(backbone, 0, 12), Items("CB-HB CB-CG1 CB-CG2 CG1-1HG1 CG1-2HG1 CG1-CD CG2-1HG2 CG2-2HG2 "
                                                    "CG2-3HG2 CD-1HD CD-2HD CD-3HD CG1-CD1 CD1-1HD1 CD1-2HD1 "
                                                    "CD1-3HD1")})},
        {"LEU", amino("CB-CG CG-HG CG-CD1 CG-CD2 CD1-1HD1 CD1-2HD1 CD1-3HD1 CD2-1HD2 CD2-2HD2 CD2-3HD2")},
        {"LYS", amino("CB-CG CG-1HG CG-2HG CG-3HG CG-CD CD-1HD CD-2HD CD-3HD CD-CE CE-1HE CE-2HE CE-3HE CE-NZ "
                      "NZ-1HZ NZ-2HZ NZ-3HZ")},
        {"MET", amino("CB-CG CG-1HG CG-2HG CG-3HG CG-SD SD-CE CE-1HE CE-2HE CE-3HE")},
        {"PHE", amino("CB-CG CG-CD1(A) CG-CD2(A) CD1-CE1(A) CD2-CE2(A) CE1-CZ(A) CE2-CZ(A) CZ-HZ CE1-HE1 CE2-HE2 "
                      "CD1-HD1 CD2-HD2")},
        {"PRO", amino("CB-CG CG-1HG CG-2HG CG-3HG CG-CD CD-1HD CD-2HD CD-3HD CD-N")},
        {"SER", amino("CB-OG OG-HG")},
        {"THR", Join({Slice(backbone, 0, 11), Items("CB-HB CB-OG1 CB-CG2 CG2-1HG2 CG2-2HG2 CG2-3HG2 OG1-HG1 CB-OG "
                                                    "OG-HG CG-1HG CG-2HG CG-3HG")})},
        {"TRP", Join({Slice(backbone, 0, 3), Items("C-HC"), Slice(backbone, 3, 14),
                      Items("CB-CG CG-CD1(2) CG-CD2 CD1-NE1 NE1-CE2 NE1-HE1 CD2-CE2(A) CE2-CZ2(A) CD2-CE3(A) "
                            "CE3-CZ3(A) CZ2-CH2(A) CZ3-CH2(A) CD1-HD1 CE3-HE3 CZ3-HZ3 CH2-HH2 CZ2-HZ2")})},
        {"TYR", amino("CB-CG CG-CD1(A) CG-CD2(A) CD1-CE1(A) CD2-CE2(A) CE1-CZ(A) CE2-CZ(A) CZ-OH HH-OH CE1-HE1 "
                      "CE2-HE2 CD1-HD1 CD2-HD2")},
        {"VAL", Join({Slice(backbone, 0, 11), Items("CB-HB CB-CG1 CB-CG2 CG1-1HG1 CG1-2HG1 CG1-3HG1 CG2-1HG2 "
                                                    "CG2-2HG2 CG2-3HG2")})},
        {"C", Join({SugarPhosphate("N1", true), Items("N1-C2 N1-C6 C2-O2(2) C2-N3 N3-C4(2) C4-N4 N4-1H4 N4-2H4 "
                                                      "C4-C5 C5-C6(2) C5-H5 C6-H6")})},
        {"G", Join({sugarG, Items("N9-C4 N9-C8 C4-C5(2) C4-N3 N3-C2(2) C2-N2 C2-N1 N2-1H2 N2-2H2 N1-C6 N1-H1 "
                                  "C6-O6(2) C6-C5 C5-N7 N7-C8(2) C8-H8")})},
        {"T", Join({SugarPhosphate("N1", false), Items("N1-C2 N1-C6 C2-O2(2) C2-N3 N3-C4 N3-H3 C4-O4(2) C4-C5 "
                                                       "C5-C5M C5M-1H5M C5M-2H5M C5M-3H5M C5-C6(2) C6-H6")})},
        {"A", Join({sugarG, Items("N9-C4 N9-C8 C4-C5(2) C4-N3 N3-C2(2) C2-H2 C2-N1 N1-C6(2) C6-N6 C6-C5 N6-1H6 "
                                  "N6-2H6 C5-N7 N7-C8(2) C8-H8")})},
        {"U", Join({Items("C1*-N9 C1*-O4* C1*-C2* C1*-H1* C1*-N1"), Slice(sugarG, 4, sugarG.size()),
                    Items("N9-C4 N9-C8 C4-C5(2) C4-N3 C4-O4(2) N3-C2 N3-H3 C2-N1(2) N1-C6 C6-O6(2) C6-C5 C6-H6 "
                          "C5-N7 C5-H5 N7-C8(2) C8-H8 C2-H2 C2-O2(2) N1-H1")})},
        {"UNK", Items("!OXT-C(*) C-O(*) C-CA(*) N-H(*) !N-1H(*) !N-2H(*) !N-3H(*) N-CA(*) CA-HA(*) CA-CB(*) "
                      "!CB-HB(*) !CB-1HB(*) CB-2HB(*) CB-3HB(*) C1*-N1(*) C1*-O4*(*) C1*-C2*(*) C1*-H1*(*) "
                      "C2*-C3*(*) !C2*-1H2*(*) C2*-2H1*(*) C2*-3H1*(*) C3*-C4*(*) C3*-O3*(*) C3*-H1*(*) +O3*-P "
                      "C4*-O4*(*) C4*-C5*(*) C4*-H4*(*) C5*-O5*(*) !C5*-O5T(*) !C5*-1H5*(*) C5*-2H5*(*) "
                      "C5*-3H5*(*) O5*-P(*) P-O1P(*) P-O2P(*) -P-O3*")},
    };
    return table;
}

const DictEntry* FindDictEntry(const char* residue) {
    static const std::vector<DictEntry> table = MakeDictionary();
    if (!residue) return nullptr;
    for (const DictEntry& entry : table)
        if (strcasecmp(entry.name, residue) == 0) return &entry;
    return nullptr;
}

// ================================================================ helpers

_Center* OtherEnd(const _Link* link, const _Center* end) { return link->a == end ? link->b : link->a; }

double AngleDegrees(const _Center* p, const _Center* q, const _Center* r) {
    const double a[3] = {p->x, p->y, p->z}, b[3] = {q->x, q->y, q->z}, c[3] = {r->x, r->y, r->z};
    return V_Angle3d(a, b, c) * 180.0 / M_PI;
}

int GuessOrder(const _Center* a, const _Center* b, int mode) {
    const double pa[3] = {a->x, a->y, a->z}, pb[3] = {b->x, b->y, b->z};
    return bondTypeGuess(a->atomicNumber, pa, b->atomicNumber, pb, mode);
}

bool LabelIs(const _Center* atom, const char* name) { return atom->shortLabel && strcmp(atom->shortLabel, name) == 0; }

// The last atom of the residue with that name (case ignored).
_Center* NamedAtom(const _resRec* residue, const std::string& name) {
    for (int32_t i = residue->centreCount - 1; i >= 0; --i) {
        _Center* atom = residue->centres[i];
        if (atom->shortLabel && strcasecmp(atom->shortLabel, name.c_str()) == 0) return atom;
    }
    return nullptr;
}

void RemoveFromHetero(std::vector<_resRec*>* hetero, const _resRec* residue) {
    if (hetero) hetero->erase(std::remove(hetero->begin(), hetero->end(), residue), hetero->end());
}

// Removes a residue; a chain that loses its head starts at its next
// remaining residue.
void RemovePDBResidue(_Molecule* molecule, _resRec* residue, std::vector<_resRec*>* hetero) {
    _Chain* chain = residue->chain;
    const bool head = chain && chain->head == residue;
    RemoveFromHetero(hetero, residue);
    removeResidue(molecule, residue);
    if (!head) return;
    bool chainKept = false;
    for (int32_t c = 0; c < molecule->chainCount && !chainKept; ++c) chainKept = molecule->chains[c] == chain;
    if (!chainKept) return;
    chain->head = nullptr;
    for (int32_t i = 0; i < molecule->residueCount && !chain->head; ++i)
        if (molecule->residues[i]->chain == chain) chain->head = molecule->residues[i];
}

// A question with a default "Don't ..." button and an accepting one (and
// an optional third); kPDBDecline, kPDBAccept or kPDBDeleteWaters.
int AskPDBQuestion(const char* format, const std::string& fileName, const char* explanation, const char* decline,
                   const char* accept, const char* third) {
    const std::string message = ForeignFormat(format, fileName.c_str());
    int answer = OVModelAlert(kAlertCautionAlert, message.c_str(), explanation, decline, accept, third, 0);
    if (answer == kAlertResultCancel) return kPDBAccept;
    if (answer == kAlertResultOther && third) return kPDBDeleteWaters;
    return kPDBDecline;
}

// ================================================================ bond orders

// What the other bonds at one end of a tentative bond say.
struct BondEnd {
    int others = 0;          // bonds besides this one
    int hydrogens = 0;       // of them to hydrogens
    int ringNeighbours = 0;  // aromatic (or tentatively) at 100-130 degrees
    bool doubleBond = false;
    double angleSum = 0;     // with this bond, plus between the first two others
};

BondEnd ExamineEnd(const _Link* link, const _Center* end) {
    BondEnd facts;
    const _Center* far = OtherEnd(link, end);
    const _Center* firstTwo[2] = {nullptr, nullptr};
    for (int32_t k = 0; k < end->linkCount; ++k) {
        const _Link* other = end->links[k];
        const _Center* atom = OtherEnd(other, end);
        if (other == link || !atom) continue;
        const double angle = AngleDegrees(far, end, atom);
        if (facts.others < 2) firstTwo[facts.others] = atom;
        ++facts.others;
        if (atom->atomicNumber == 1) ++facts.hydrogens;
        if ((other->order == 5 || other->order == -5) && angle >= 100 && angle <= 130) ++facts.ringNeighbours;
        if (other->order == 2) facts.doubleBond = true;
        facts.angleSum += angle;
    }
    if (facts.others >= 2) facts.angleSum += AngleDegrees(firstTwo[0], end, firstTwo[1]);
    return facts;
}

bool OutsidePlane(const BondEnd& end) { return end.others == 2 && (end.angleSum < 350 || end.angleSum > 370); }

int SettledOrder(const _Link* link) {
    const int tentative = std::abs(link->order);
    const BondEnd a = ExamineEnd(link, link->a), b = ExamineEnd(link, link->b);
    int order = tentative;
    if (tentative == 5 && (a.others > 2 || b.others > 2 || a.hydrogens > 1 || b.hydrogens > 1 ||
                           a.ringNeighbours + b.ringNeighbours < 2 || OutsidePlane(a) || OutsidePlane(b) ||
                           a.doubleBond || b.doubleBond))
        order = 1;
    if (order == 1 && !a.doubleBond && !b.doubleBond) {
        const int guess = GuessOrder(link->a, link->b, 0);
        if (guess == 1 || guess == 2) order = guess;
    }
    return order;
}

// ================================================================ hydrogens

constexpr int kLinear = 10, kTrigonal = 20, kTetrahedral = 30;

// How many bonds an atom wants and in which geometry class.
struct HydrogenNeed {
    int bonds = 0;   // j
    int wanted = 0;
    int geometry = kTetrahedral;
};

int ValenceOf(int order) {
    if (order >= 1 && order <= 4) return order;
    if (order == 5) return 1;
    if (order < 0) return 2;
    if (order == 0 || order == 6) return 0;
    return 1;
}

HydrogenNeed NeedOf(const _Center* atom) {
    HydrogenNeed need;
    int valence = 0, aromatic = 0, triple = 0;
    std::vector<const _Center*> neighbours;
    std::vector<const _Link*> links;
    for (int32_t k = 0; k < atom->linkCount; ++k) {
        const _Link* link = atom->links[k];
        const _Center* other = OtherEnd(link, atom);
        if (!other) continue;
        neighbours.push_back(other);
        links.push_back(link);
        valence += ValenceOf(link->order);
        if (link->order == 5) ++aromatic;
        if (link->order == 3) ++triple;
    }
    const int j = int(neighbours.size());
    need.bonds = j;
    int& geometry = need.geometry;
    if (triple > 0) {
        geometry = kLinear;
    } else if (aromatic > 0 || valence > j) {
        geometry = kTrigonal;
    } else if (j == 2) {
        geometry = AngleDegrees(neighbours[0], atom, neighbours[1]) < 112 ? kTetrahedral : kTrigonal;
    } else if (j == 3) {
        const double a1 = AngleDegrees(neighbours[0], atom, neighbours[1]);
        const double a2 = AngleDegrees(neighbours[0], atom, neighbours[2]);
        const double a3 = AngleDegrees(neighbours[1], atom, neighbours[2]);
        const double sum = a1 + a2 + a3;
        geometry = (a1 < 112 || a2 < 112 || a3 < 112 || sum > 370 || sum < 350) ? kTetrahedral : kTrigonal;
    }
    const int p = prefVal(atom->atomicNumber);
    need.wanted = geometry >= 10 * p - 10 ? p : geometry >= 10 * p - 20 ? p - 1 : p - 2;
    const int z = atom->atomicNumber;
    if (geometry == kTrigonal && (z == 8 || z == 16) && (aromatic > 0 || valence > j)) {
        need.wanted = 1;
    } else if (z == 15 && j == 3 && ((valence == 3 && aromatic > 1) || valence > 3)) {
        need.wanted = 4;
        geometry = kTetrahedral;
    } else if (z == 7 && j == 1 && neighbours[0]->atomicNumber == 6) {
        const int guess = GuessOrder(atom, neighbours[0], 2);
        if (guess == 5 || guess == -5) {
            geometry = kTrigonal;
            need.wanted = 3;
        } else if (guess > 1) {
            geometry = kTrigonal;
            need.wanted = 2;
        } else {
            geometry = kTetrahedral;
            need.wanted = GetCenterDistance(atom, neighbours[0]) > 1.46 ? 4 : 3;
        }
    } else if (z == 7 && j == 2 && neighbours[0]->atomicNumber == 6 && neighbours[1]->atomicNumber == 6) {
        need.wanted = (aromatic > 1 || valence > 2) ? 2 : 3;
        const bool single = GuessOrder(atom, neighbours[0], 2) == 1 && GuessOrder(atom, neighbours[1], 2) == 1;
        geometry = single ? kTetrahedral : kTrigonal;
    }
    // A charge the file states settles the valence, that of the atom its
    // electrons make it like: the O- of a nitro group or a carboxylate is
    // whole with its one bond, an NH3+ wants three hydrogens, a Cl- or a
    // Na+ none.
    const CFraction q = GetCenterFormalCharge(atom);
    const int charged = q.denominator == 1 && q.numerator != 0 ? ChargedValence(z, q.numerator) : -1;
    // So do the multiple bonds of a neutral nitrogen that the file or the
    // settled orders give: a nitrile's N is whole with its one bond, an
    // imine's or a nitrite's with its two (a terminal =N of a guanidine
    // keeps the hydrogens of its charged form).
    if (charged < 0 && z == 7 && aromatic == 0 && valence > j && (triple > 0 || j >= 2))
        need.wanted = j + std::max(0, 3 - valence);
    // A metal or a halogen without bonds is an ion, whatever its charge
    // columns say: no hydrogen makes it H-Cl or LiH4.
    if (j == 0 && (BareIonCharge(z) != 0 || OuterElectrons(z) < 0)) need.wanted = 0;
    // Multiple bonds that fill the atom's valence leave no room for a
    // hydrogen, whatever its geometry: the middle C of a ketenimine or an
    // allene (two double bonds, linear) is whole.
    if (charged < 0 && aromatic == 0 && valence > j && FitsValence(z, 0, valence)) need.wanted = j;
    if (charged >= 0) {
        int bondValence = 0, aromaticHalves = 0;
        for (const _Link* link : links) {
            if (link->order == 5 || link->order == -5) ++aromaticHalves;
            else bondValence += ValenceOf(link->order);
        }
        bondValence += aromaticHalves + aromaticHalves / 2;  // an aromatic bond counts one and a half
        need.wanted = j + std::max(0, charged - bondValence);
    }
    return need;
}

// Grows the hydrogens the need asks for; their number (0 when the class
// has no room for them).
int GrowPDBHydrogens(_Molecule* molecule, _Center* atom, const HydrogenNeed& need) {
    const int h = need.wanted - need.bonds;
    if (h <= 0 || 10 * h > need.geometry) return 0;
    atom->hydrogenGrowth = need.geometry + h;
    if (need.geometry == kTetrahedral) growsp3(molecule, h, atom);
    else if (need.geometry == kTrigonal) growsp2(molecule, h, atom);
    else growsp(molecule, h, atom);
    return h;
}

// The hydrogens of a water: "1H", "2H", ... in its oxygen's residue.
void LabelWaterHydrogens(_Center* oxygen) {
    for (int32_t k = 0; k < oxygen->linkCount; ++k) {
        _Center* hydrogen = OtherEnd(oxygen->links[k], oxygen);
        if (!hydrogen) continue;
        SetCenterShortLabel(hydrogen, ForeignFormat("%dH", k + 1).c_str());
        if (oxygen->residue && !hydrogen->residue) {
            addSingleResidueCenter(oxygen->residue, hydrogen);
            hydrogen->residue = oxygen->residue;
        }
    }
}

const char* const kWaterQuestion = "Some water molecules in \"%s\" need hydrogens. Add these hydrogens now?";
const char* const kWaterExplanation =
    "If you click \"Add Hydrogens\", you can delete any unwanted hydrogens later using the Delete tool. \"Delete "
    "Waters\" will remove unconnected oxygens.";
const char* const kHydrogenQuestion = "Some hydrogens in \"%s\" appear to be missing. Add these hydrogens now?";
const char* const kHydrogenExplanation =
    "If you click \"Add Hydrogens\", you can delete any unwanted hydrogens later using the Delete tool.";

// ================================================================ one molecule

void FinishPDBMolecule(_Molecule* molecule) {
    _Structure* main = molecule->main;
    loadVDWRadius(main);
    fillLabels(main);
    orientLinks(main);
    for (int32_t i = 0; i < main->centreCount; ++i) {
        _Center* atom = main->centres[i];
        // Heavy atoms get the geometry their bonds give them, as the other
        // readers deduce it (a pyridine N is trigonal, not linear for its
        // two bonds): the name lookup's canonical text depends on it.
        const bool free = atom->atomicNumber == 0 || atom->atomicNumber == 1;
        atom->geometry = atom->linkCount > 6 ? kGeometryRaised : free ? atom->linkCount : CenterDeduceType(atom);
        atom->visit = 0;
        if (atom->atomicNumber == 0 || atom->atomicNumber == 1) {
            atom->isotope = 1;
            atom->flags |= kCenterFreeValence;
        }
    }
    SetMainMoleculeProperties(molecule, Mpreferences.ExpertMode);
    SetScaleForMolecule(molecule, 0, initScale);
}

// The longest run of equal names that the two residue lists share in
// order (a classic longest common subsequence).
size_t SharedInOrder(const std::vector<const _resRec*>& a, const std::vector<const _resRec*>& b) {
    std::vector<size_t> row(b.size() + 1, 0), next(b.size() + 1, 0);
    for (const _resRec* x : a) {
        for (size_t j = 0; j < b.size(); ++j)
            next[j + 1] = strcmp(x->name ? x->name : "", b[j]->name ? b[j]->name : "") == 0
                              ? row[j] + 1
                              : std::max(next[j], row[j + 1]);
        row.swap(next);
    }
    return row[b.size()];
}

// SEQRES residues that no residue with atoms stands for. Per chain the
// SEQRES names are lined up in order with the names of the chain's
// residues that hold atoms (in the order of their first atoms): the
// numbers each side carries may disagree, and a residue of a HET record
// may hold the atoms of a SEQRES residue, so names and order decide.
int countSeqresWithoutAtoms(const PDBSequenceRecords& records) {
    std::vector<const _Chain*> chains;
    for (const _resRec* r : records.seqres)
        if (std::find(chains.begin(), chains.end(), r->chain) == chains.end()) chains.push_back(r->chain);
    size_t missing = 0;
    for (const _Chain* chain : chains) {
        std::vector<const _resRec*> named, filled;
        for (const _resRec* r : records.seqres)
            if (r->chain == chain) named.push_back(r);
        for (const _resRec* r : records.filled)
            if (r->chain == chain) filled.push_back(r);
        missing += named.size() - SharedInOrder(named, filled);
    }
    return int(std::min(missing, size_t(INT_MAX)));
}

// The atoms other than hydrogen bonded to an atom.
int HeavyNeighbours(const _Center* atom) {
    int n = 0;
    for (int32_t k = 0; k < atom->linkCount; ++k) {
        const _Center* other = OtherEnd(atom->links[k], atom);
        n += other && other->atomicNumber != 1;
    }
    return n;
}

// A bond to an atom of no other heavy neighbour (a carboxylate's C-O, a
// guanidinium's C-N): where the residue's list leaves its order to the
// distances, or makes the terminal OXT's pair delocalised, the order is
// placed by the valences with the file's other open bonds, so a charged
// side chain reads as from any other file.
bool GroupBond(const _Link* link) {
    if (!link->a || !link->b || link->a->atomicNumber == 1 || link->b->atomicNumber == 1) return false;
    return HeavyNeighbours(link->a) == 1 || HeavyNeighbours(link->b) == 1;
}

// The atoms the bonds question is about: one without bonds, or a sulphur
// of one bond (a cysteine's SG without its hydrogen).
bool LooksShortOfBonds(const _Center* atom) {
    return atom->linkCount == 0 || (atom->atomicNumber == 16 && atom->linkCount == 1);
}

// Whether an atom of the structure other than the given one lies within
// bonding distance of it (bondTypeGuess), ions in contact aside.
bool NearAnotherAtom(const _Structure* s, const _Center* atom) {
    const double p[3] = {atom->x, atom->y, atom->z};
    for (int32_t i = 0; i < s->centreCount; ++i) {
        const _Center* other = s->centres[i];
        if (other == atom || IonContact(atom->atomicNumber, other->atomicNumber)) continue;
        const double q[3] = {other->x, other->y, other->z};
        if (bondTypeGuess(atom->atomicNumber, p, other->atomicNumber, q, 0) != 0) return true;
    }
    return false;
}

// Whether the atom's bonds fit its element at its charge (ElementValences):
// a Cl- or a Na+ without bonds and nothing within bonding distance, a
// thiolate's S- or a thione's S of one.
bool BondsFitCharge(const _Structure* s, const _Center* atom) {
    const CFraction q = GetCenterFormalCharge(atom);
    if (q.denominator != 1) return false;
    int valence = 0;
    for (int32_t k = 0; k < atom->linkCount; ++k) valence += ValenceOf(atom->links[k]->order);
    return FitsValence(atom->atomicNumber, q.numerator, valence) && (atom->linkCount > 0 || !NearAnotherAtom(s, atom));
}

// The bonds question, asked of the molecule as its completion would leave
// it without new bonds: orders settled and the charges placed (undone
// after), so that an ion whose charge explains it (a Cl- or Na+ its charge
// columns state or the salt's balance gives, with no atom within bonding
// distance) is not taken for an atom that lost its bonds.
int AskAboutMissingBonds(_Molecule* molecule, const std::unordered_set<const _Link*>& open, const char* fileName) {
    _Structure* main = molecule->main;
    if (std::none_of(main->centres, main->centres + main->centreCount, LooksShortOfBonds)) return kPDBNotAsked;
    std::vector<int> orders(size_t(main->linkCount));
    std::vector<CFraction> charges(size_t(main->centreCount));
    for (int32_t i = 0; i < main->linkCount; ++i) orders[size_t(i)] = main->links[i]->order;
    for (int32_t i = 0; i < main->centreCount; ++i) charges[size_t(i)] = main->centres[i]->formalCharge;
    resolvePDBBondOrders(molecule);
    SettleGuessedOrders(molecule, open, nullptr);
    const int answer = askAddMissingBonds(molecule, fileName);
    for (int32_t i = 0; i < main->linkCount; ++i) main->links[i]->order = orders[size_t(i)];
    for (int32_t i = 0; i < main->centreCount; ++i) main->centres[i]->formalCharge = charges[size_t(i)];
    return answer;
}

void CompletePDBMolecule(_Molecule* molecule, PDBCompletion* completion, std::vector<_resRec*>* hetero,
                         const PDBSequenceRecords* sequence) {
    completion->bondsAdded = completion->hydrogensAdded = completion->sulphurHydrogens = 0;
    completion->watersAdjusted = completion->multipleGuessed = 0;
    completion->seqresWithoutAtoms = sequence ? countSeqresWithoutAtoms(*sequence) : 0;
    removeEmptyResidues(molecule, hetero);
    std::unordered_set<const _Link*> guessed;  // the dictionary's bonds of the distances' orders
    addPDBDictBonds(molecule, completion->ordersStated, &guessed);
    _Structure* main = molecule->main;
    std::unordered_set<const _Link*> open;  // bonds whose orders the file does not state
    for (int32_t i = 0; i < main->linkCount; ++i) {
        const _Link* link = main->links[i];
        if ((completion->conectGuessed && completion->conectGuessed->count(link)) ||
            ((guessed.count(link) || link->order == 5) && GroupBond(link)))
            open.insert(link);
    }
    if (completion->addBonds == kPDBNotAsked)
        completion->addBonds = AskAboutMissingBonds(molecule, open, completion->fileName.c_str());
    if (completion->addBonds == kPDBAccept) {
        const std::unordered_set<const _Link*> before(main->links, main->links + main->linkCount);
        int made = 0;
        linkSet2(main, &made);
        SeparateIonContacts(molecule, &before);
        BondLoneHydrogens(molecule);
        completion->bondsAdded = 0;
        for (int32_t i = 0; i < main->linkCount; ++i)
            if (!before.count(main->links[i])) open.insert(main->links[i]), ++completion->bondsAdded;
    } else {
        resolvePDBBondOrders(molecule);
    }
    ChargesPlaced charges;
    completion->multipleGuessed = SettleGuessedOrders(molecule, open, &charges);
    completion->cationsMade = charges.cations;
    completion->chargesPlaced = charges.charged;
    addPDBHydrogens(molecule, completion, hetero);
    FinishPDBMolecule(molecule);
}

void AlertPDBSummary(const PDBCompletion& c) {
    if (c.bondsAdded + c.hydrogensAdded + c.seqresWithoutAtoms + c.multipleGuessed + c.cationsMade + c.chargesPlaced <= 0)
        return;
    std::string lines;
    if (c.seqresWithoutAtoms > 0)
        lines += ForeignFormat("%d SEQRES residues without ATOMs skipped.\n", c.seqresWithoutAtoms);
    if (c.bondsAdded > 0) lines += ForeignFormat("Added %d bonds.\n", c.bondsAdded);
    if (c.multipleGuessed > 0 || c.cationsMade > 0 || c.chargesPlaced > 0)
        lines += PlacedOrdersNote(c.multipleGuessed, c.cationsMade, c.chargesPlaced) + "\n";
    if (c.hydrogensAdded > 0) lines += ForeignFormat("Added %d hydrogens.\n", c.hydrogensAdded);
    if (c.sulphurHydrogens > 0) lines += ForeignFormat("Added %d hydrogens to Sulphurs.\n", c.sulphurHydrogens);
    if (c.watersAdjusted > 0) lines += ForeignFormat("Adjusted %d water molecules.", c.watersAdjusted);
    const std::string message =
        ForeignFormat("The following modifications have been made to \"%s\":", c.fileName.c_str());
    OVModelAlert(kAlertNoteAlert, message.c_str(), lines.c_str(), nullptr, nullptr, nullptr, 0);
}

}  // namespace

// ================================================================ the steps

int GetPDBDictBondItem(const char* residue, int index, char* type, char* flag, char* first, char* second) {
    const DictEntry* entry = FindDictEntry(residue);
    if (!entry || index < 0 || size_t(index) >= entry->items.size()) return 0;
    const DictItem& item = entry->items[size_t(index)];
    *type = item.type;
    *flag = item.flag;
    snprintf(first, 5, "%s", item.first.c_str());
    snprintf(second, 5, "%s", item.second.c_str());
    return 1;
}

int removeEmptyResidues(_Molecule* molecule, std::vector<_resRec*>* hetero) {
    int removed = 0;
    for (int32_t i = 0; i < molecule->residueCount;) {
        _resRec* residue = molecule->residues[i];
        if (residue->centreCount > 0) {
            ++i;
            continue;
        }
        OVModelLog("Removing residue %s %s %d\n", residue->name ? residue->name : "",
                   residue->chain ? residue->chain->label : "", residue->sequence);
        RemovePDBResidue(molecule, residue, hetero);
        ++removed;
    }
    return removed;
}

bool isAminoAcidLike(const _resRec* residue) {
    bool carbon = false, nitrogen = false, oxygen = false, alpha = false;
    for (int32_t i = 0; i < residue->centreCount; ++i) {
        const _Center* atom = residue->centres[i];
        carbon |= atom->atomicNumber == 6;
        nitrogen |= atom->atomicNumber == 7;
        oxygen |= atom->atomicNumber == 8;
        alpha |= atom->shortLabel && strcasecmp(atom->shortLabel, "CA") == 0;
    }
    return carbon && nitrogen && oxygen && alpha;
}

void addPDBDictBonds(_Molecule* molecule, bool ordersStated, std::unordered_set<const _Link*>* guessed) {
    // A bond of the residue's list made here (not the file's own).
    auto make = [&](_Center* a, _Center* b, char type) {
        if (isBonded(a, b)) return;
        makePDBBond(molecule, a, b, type);
        if (const _Link* link = GetLink(a, b); link && guessed && (type == '?' || type == ' ' || type == '*'))
            guessed->insert(link);
    };
    std::vector<_Center*> terminals;
    for (int32_t r = 0; r < molecule->residueCount; ++r) {
        _resRec* residue = molecule->residues[r];
        if (!residue->name) continue;
        if (strcasecmp(residue->name, "UNK") == 0 && !isAminoAcidLike(residue)) continue;
        const DictEntry* entry = FindDictEntry(residue->name);
        if (!entry) continue;
        _resRec* previous = r > 0 ? molecule->residues[r - 1] : nullptr;
        for (const DictItem& item : entry->items) {
            if (item.flag == '+') continue;
            if (item.flag == '-') {
                if (!previous || previous->chain != residue->chain) continue;
                _Center* a = NamedAtom(residue, item.first);
                _Center* b = NamedAtom(previous, item.second);
                if (a && b && GetCenterDistance(a, b) <= 3.0) make(a, b, item.type);
                continue;
            }
            _Center* a = NamedAtom(residue, item.first);
            _Center* b = NamedAtom(residue, item.second);
            if (!a || !b) continue;
            make(a, b, item.type);
            if (item.flag == '!') terminals.push_back(a);
        }
    }
    // A terminal OXT and the carbonyl O of its carbon: the delocalised
    // carboxylate, unless the file's CONECT records state the orders (a
    // C=O and a C-O- as written).
    for (_Center* oxt : ordersStated ? std::vector<_Center*>() : terminals) {
        if (!LabelIs(oxt, "OXT") || oxt->linkCount == 0) continue;
        _Link* toCarbon = oxt->links[0];
        _Center* carbon = OtherEnd(toCarbon, oxt);
        if (!carbon) continue;
        for (int32_t k = 0; k < carbon->linkCount; ++k) {
            _Center* other = OtherEnd(carbon->links[k], carbon);
            if (other && LabelIs(other, "O")) {
                carbon->links[k]->order = 5;
                toCarbon->order = 5;
                break;
            }
        }
    }
}

int askAddMissingBonds(_Molecule* molecule, const char* fileName) {
    _Structure* main = molecule->main;
    for (int32_t i = 0; i < main->centreCount; ++i) {
        const _Center* atom = main->centres[i];
        if (LooksShortOfBonds(atom) && !BondsFitCharge(main, atom))
            return AskPDBQuestion("Some bonds in \"%s\" appear to be missing. Add these bonds now?", fileName,
                                  "If you click \"Add Bonds\", you can delete any unwanted bonds later using the "
                                  "Delete tool.",
                                  "Don't Add Bonds", "Add Bonds", nullptr);
    }
    return kPDBNotAsked;
}

void resolvePDBBondOrders(_Molecule* molecule) {
    _Structure* main = molecule->main;
    for (int32_t i = 0; i < main->linkCount; ++i) {
        _Link* link = main->links[i];
        if (link->order < 0 && link->a && link->b) link->order = SettledOrder(link);
    }
}

namespace {

// Whether some hydrogen of the structure is bonded to a carbon.
bool HasCarbonHydrogens(const _Structure* s) {
    for (int32_t i = 0; i < s->linkCount; ++i) {
        const _Link* link = s->links[i];
        if (link->a && link->b && link->a->atomicNumber + link->b->atomicNumber == 7 &&
            (link->a->atomicNumber == 1 || link->b->atomicNumber == 1))
            return true;
    }
    return false;
}

// Whether a triple bond's ends are straight: each end of two bonds holds
// them within 30 degrees of a line (a ring that the valences of atoms
// without their hydrogens filled with triple bonds is no molecule).
bool StraightTriple(const _Link* link) {
    for (const _Center* end : {link->a, link->b}) {
        std::vector<const _Center*> others;
        for (int32_t k = 0; k < end->linkCount; ++k)
            if (end->links[k] != link && end->links[k]->order != 0) others.push_back(OtherEnd(end->links[k], end));
        if (others.size() > 1) return false;
        if (others.empty()) continue;
        const _Center* far = OtherEnd(link, end);
        const double u[3] = {far->x - end->x, far->y - end->y, far->z - end->z};
        const double v[3] = {others[0]->x - end->x, others[0]->y - end->y, others[0]->z - end->z};
        const double dot = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
        const double lengths = std::sqrt((u[0] * u[0] + u[1] * u[1] + u[2] * u[2]) * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
        if (lengths <= 0 || dot > -0.866 * lengths) return false;
    }
    return true;
}

}  // namespace

int SettleGuessedOrders(_Molecule* molecule, const std::unordered_set<const _Link*>& open, ChargesPlaced* charges) {
    ChargesPlaced placedHere;
    if (!charges) charges = &placedHere;
    *charges = ChargesPlaced();
    _Structure* main = molecule->main;
    // Without hydrogens on carbons an atom's valence may say nothing of
    // its bonds (a file without hydrogens, or a docking program's polar
    // ones leave carbons short): the valences' orders are kept only where
    // they fill every atom (CO2, CS2), else the orders stay as the
    // distances gave them, less those that no stated charge could hold
    // (KeepStatedChargesPossible).
    const bool whole = !HasCarbonHydrogens(main);
    std::vector<int> before(size_t(main->linkCount));
    std::vector<CFraction> stated(size_t(main->centreCount));
    for (int32_t i = 0; i < main->linkCount; ++i) before[size_t(i)] = main->links[i]->order;
    for (int32_t i = 0; i < main->centreCount; ++i) stated[size_t(i)] = main->centres[i]->formalCharge;
    int leftShort = 0;
    ValenceSettling settling;
    settling.open = &open;
    settling.leftShort = &leftShort;
    settling.cations = &charges->cations;
    settling.charged = &charges->charged;
    OrdersFromValence(main, settling);
    bool sound = leftShort == 0;
    for (int32_t i = 0; i < main->linkCount && sound; ++i)
        if (open.count(main->links[i]) && main->links[i]->order == 3) sound = StraightTriple(main->links[i]);
    if (whole && !sound) {
        for (int32_t i = 0; i < main->linkCount; ++i) main->links[i]->order = before[size_t(i)];
        for (int32_t i = 0; i < main->centreCount; ++i) main->centres[i]->formalCharge = stated[size_t(i)];
        KeepStatedChargesPossible(main, open);
        *charges = PlaceCharges(main, KekuleOrders(main));
        return 0;
    }
    int multiple = 0;
    for (int32_t i = 0; i < molecule->main->linkCount; ++i)
        multiple += open.count(molecule->main->links[i]) && molecule->main->links[i]->order >= 2;
    return multiple;
}

void addPDBHydrogens(_Molecule* molecule, PDBCompletion* completion, std::vector<_resRec*>* hetero) {
    _Structure* main = molecule->main;
    for (int32_t i = 0; i < main->centreCount;) {
        _Center* atom = main->centres[i];
        const HydrogenNeed need = NeedOf(atom);
        if (need.bonds >= need.wanted) {
            ++i;
            continue;
        }
        if (atom->atomicNumber == 8 && need.bonds == 0) {
            if (completion->waterHydrogens == kPDBNotAsked)
                completion->waterHydrogens = AskPDBQuestion(kWaterQuestion, completion->fileName, kWaterExplanation,
                                                            "Don't Add Hydrogens", "Add Hydrogens", "Delete Waters");
            if (completion->waterHydrogens == kPDBDecline) {
                ++i;
                continue;
            }
            ++completion->watersAdjusted;
            if (completion->waterHydrogens == kPDBDeleteWaters) {
                // The next atom takes this one's place in the walk.
                _resRec* residue = atom->residue;
                removeAtom(molecule, atom);
                if (residue && residue->centreCount == 0) RemovePDBResidue(molecule, residue, hetero);
                continue;
            }
            completion->hydrogensAdded += GrowPDBHydrogens(molecule, atom, need);
            LabelWaterHydrogens(atom);
            ++i;
            continue;
        }
        if (completion->addHydrogens == kPDBNotAsked)
            completion->addHydrogens = AskPDBQuestion(kHydrogenQuestion, completion->fileName, kHydrogenExplanation,
                                                      "Don't Add Hydrogens", "Add Hydrogens", nullptr);
        if (completion->addHydrogens == kPDBAccept) {
            const int grown = GrowPDBHydrogens(molecule, atom, need);
            completion->hydrogensAdded += grown;
            if (atom->atomicNumber == 16) completion->sulphurHydrogens += grown;
        }
        ++i;
    }
}

void showPDBHetGroups(_MoleculeList* list, const std::vector<_Molecule*>& molecules, std::vector<_resRec*>* hetero) {
    if (hetero->empty()) return;
    DisplayListHydrogens(list, 0);
    DisplayListHydBonds(list, 0);
    ChangeListRibbons(list, kRibbonBySecondary, 1);
    for (_Molecule* molecule : molecules) {
        molecule->main->hydrogens = 0;
        molecule->main->model = 5;  // hidden: the ribbons show the polymer
        ModelChangeCommit(molecule);
    }
    for (_resRec* residue : *hetero)
        for (int32_t i = 0; i < residue->centreCount; ++i) residue->centres[i]->model = 3;  // balls and spokes
    hetero->clear();
}

void CompletePDBMolecules(PDBReadState* state) {
    PDBCompletion completion;
    completion.fileName = state->fileName;
    completion.ordersStated = state->conectOrders;
    completion.conectGuessed = &state->guessedLinks;
    for (_Molecule* molecule : state->molecules) {
        auto sequence = state->sequences.find(molecule);
        CompletePDBMolecule(molecule, &completion, &state->hetero,
                            sequence == state->sequences.end() ? nullptr : &sequence->second);
    }
    AlertPDBSummary(completion);
    showPDBHetGroups(state->list, state->molecules, &state->hetero);
}
