// Bond chemistry of the library: standard bond lengths from the element
// pair and row tables, bond orders from distances, and the review of
// candidate bonds (delocalised, hydrogen-bond and metal contacts).
#include <cmath>
#include <cstdlib>

#include "CLMacGUI/builder/tslib/CMol.h"
#include "CLMacGUI/model/Molecule.h"
#include "geometry/ElementSymbols.h"

namespace {

// Guesses bond orders and lengths and settles the candidate bonds of a molecule. A negative order
// marks a candidate, and T_recheckBonds judges candidates in two passes over the bond lists made
// by createBondlink. The first pass settles most of them but leaves promising delocalised ones at
// -5. The second confirms or rejects those against their changed neighbours. Rejected bonds are
// deleted only between passes, so the bond numbering stays fixed while a pass runs. Double bonds
// that crowd a carbon or an oxygen are reduced last.
struct PairEntry {
    int z1, z2;
    double length;
};
struct RadiusEntry {
    double radius, electronegativity;
};
#include "CLMacGUI/builder/tslib/ElementTables.inc"

constexpr int kPairElements = 103;

// The triangular pair table: (i, j), i >= j, counted from 0 as element - 1.
struct PairTable {
    // Zero means that the pair has no entry, which sends T_bondLengthGuess to the row table.
    double value[kPairElements * (kPairElements + 1) / 2] = {};
    PairTable() {
        for (const PairEntry& e : kPairLengths) value[index(e.z1 - 1, e.z2 - 1)] = e.length;
    }
    // Row i starts after the i * (i + 1) / 2 entries of the shorter rows. Elements 6 and 1 give
    // index(5, 0) = 15. The formula holds only for i >= j, so each kPairLengths entry must name
    // the heavier element first, and callers must swap.
    static int index(int i, int j) { return i * (i + 1) / 2 + j; }
};

// Indexed by periodicRow of both elements. The table is symmetric, so the order of the two does
// not matter.
const double kRowLengths[7][7] = {
    {0.75, 1.0, 1.4, 1.6, 1.7, 1.8, 1.8}, {1.0, 1.5, 1.8, 2.1, 2.1, 2.1, 2.1}, {1.4, 1.8, 2.0, 2.3, 2.4, 2.5, 2.5},
    {1.6, 2.1, 2.3, 2.5, 2.6, 2.7, 2.7},  {1.7, 2.1, 2.4, 2.6, 2.6, 2.7, 2.7}, {1.8, 2.1, 2.5, 2.7, 2.7, 2.7, 2.8},
    {1.8, 2.1, 2.5, 2.7, 2.7, 2.8, 2.9}};

constexpr double kDegree = M_PI / 180;

bool isMetalElement(int z) {
    // A broad cut: 32, 51 and 85 count as metals too, while 14 and 86 do not.
    return z == 3 || z == 4 || (z >= 11 && z <= 13) || (z >= 19 && z <= 32) || (z >= 37 && z <= 51) ||
           (z >= 55 && z <= 85) || z > 86;
}

bool isHalogenElement(int z) { return z == 9 || z == 17 || z == 35 || z == 53; }

int elementOf(const CMol* mol, int atom) { return mol->atoms[atom].element; }

// Bonds that still take part: not yet marked for removal.
const CMolBondList& bondsAt(const CMol* mol, int atom) { return mol->bondlink[atom]; }

// Order 0 is a kept contact, and -2 and -3 are contact candidates still to be judged. The
// candidates -1 and -5 do count as real.
bool isRealOrder(int order) { return order != 0 && order != -2 && order != -3; }

// What one end of a candidate bond looks like.
struct EndSurvey {
    int others = 0;       // other bonds
    int hydrogens = 0;    // hydrogen neighbours through them
    int delocalised = 0;  // delocalised bonds at a ring-like angle
    int doubles = 0;      // double bonds
    double angleSum = 0;  // with exactly two other bonds: the three angles
};

// Measures the surroundings of one end, leaving out the judged bond itself. Angles are taken at
// this end, between the far atom and each other neighbour.
EndSurvey survey(const CMol* mol, const CMolBond* bond, int end) {
    EndSurvey s;
    const int far = otherAtom(bond, end);
    const CMolBondList& list = bondsAt(mol, end);
    int first = -1, second = -1;
    double sum = 0;
    for (int i = 0; i < list.count; ++i) {
        const CMolBond* other = list.bonds[i];
        if (other == bond) continue;
        const int n = otherAtom(other, end);
        ++s.others;
        if (elementOf(mol, n) == 1) ++s.hydrogens;
        const double angle = calcAngle(&mol->atoms[far], &mol->atoms[end], &mol->atoms[n]);
        // Both 5 and -5 count, so a neighbour supports this bond whether it is already confirmed
        // or still a candidate.
        if ((other->order == 5 || other->order == -5) && angle > 100 * kDegree && angle < 130 * kDegree)
            ++s.delocalised;
        if (other->order == 2) ++s.doubles;
        sum += angle;
        if (first < 0) first = n;
        else if (second < 0) second = n;
    }
    // The two angles to the far atom plus the one between the two neighbours: about 360 degrees
    // when the centre is planar, about 328 when it is tetrahedral.
    if (s.others == 2) s.angleSum = sum + calcAngle(&mol->atoms[first], &mol->atoms[end], &mol->atoms[second]);
    return s;
}

// Real bonds of an atom other than the given one.
int realBondsBesides(const CMol* mol, int atom, const CMolBond* bond, int* partner) {
    int count = 0;
    const CMolBondList& list = bondsAt(mol, atom);
    for (int i = 0; i < list.count; ++i)
        if (list.bonds[i] != bond && isRealOrder(list.bonds[i]->order)) {
            ++count;
            if (partner) *partner = otherAtom(list.bonds[i], atom);
        }
    return count;
}

bool haveCommonNeighbour(const CMol* mol, int a, int b) {
    const CMolBondList& la = bondsAt(mol, a);
    const CMolBondList& lb = bondsAt(mol, b);
    for (int i = 0; i < la.count; ++i) {
        if (!isRealOrder(la.bonds[i]->order)) continue;
        const int n = otherAtom(la.bonds[i], a);
        for (int j = 0; j < lb.count; ++j)
            if (isRealOrder(lb.bonds[j]->order) && otherAtom(lb.bonds[j], b) == n) return true;
    }
    return false;
}

// Lies below the -6 limit of the first removal, so a rejected bond goes after either pass while a
// waiting -5 survives the first.
constexpr int kRemove = -10;

// Turns the negative order c into a final one. By default the result is simply -c; delocalised
// candidates and contacts must first pass the tests on their surroundings.
void judgeCandidate(CMol* mol, CMolBond* bond, int pass) {
    const int c = bond->order;
    int h = -c;
    const EndSurvey s1 = survey(mol, bond, bond->atom1), s2 = survey(mol, bond, bond->atom2);
    const bool doubleAttached = s1.doubles > 0 || s2.doubles > 0;
    if (h == 5) {
        const auto badSum = [](const EndSurvey& s) {
            // The limits are 350 and 370 degrees in radians, so an end with two other bonds must
            // be nearly planar. Ends with fewer than two are not tested for this.
            return s.others == 2 && (s.angleSum < 6.1086523819801535 || s.angleSum > 6.457718232379019);
        };
        // Both ends must qualify: at most two other bonds, at most one hydrogen, a delocalised
        // neighbour bond at a ring-like angle, and no double bond attached.
        if (s1.others > 2 || s2.others > 2 || s1.hydrogens > 1 || s2.hydrogens > 1 || s1.delocalised == 0 ||
            s2.delocalised == 0 || badSum(s1) || badSum(s2) || doubleAttached)
            h = 1;
    }
    if (c == -1) {
        bond->order = 1;
    } else if (c == -2) {
        // A hydrogen contact stays, as order 0, only if its ends share no neighbour and the
        // hydrogen has exactly one other real bond, to an atom other than carbon. A hydrogen on
        // carbon therefore never holds such a contact.
        bool keep = false;
        if (!haveCommonNeighbour(mol, bond->atom1, bond->atom2)) {
            for (int end : {bond->atom1, bond->atom2}) {
                int partner = -1;
                if (elementOf(mol, end) == 1 && realBondsBesides(mol, end, bond, &partner) == 1 &&
                    elementOf(mol, partner) != 6) {
                    keep = true;
                    break;
                }
            }
        }
        bond->order = keep ? 0 : kRemove;
    } else if (c == -3) {
        // A metal contact stays only while at least one end has no other real bond.
        const bool loose = realBondsBesides(mol, bond->atom1, bond, nullptr) == 0 ||
                           realBondsBesides(mol, bond->atom2, bond, nullptr) == 0;
        bond->order = loose ? 0 : kRemove;
    } else if (c == -5 && h == 1) {
        // A failed delocalised candidate may still become a double bond if its length says so, but
        // not beside an existing double bond.
        bond->order = (!doubleAttached && T_bondOrderGuess(mol, bond) == 2) ? 2 : 1;
    } else if (h == 5) {
        // The first pass leaves it at -5 so that the second can test it again, after failed
        // neighbours have turned into single or double bonds and no longer support it.
        bond->order = pass == 0 ? -5 : 5;
    } else {
        bond->order = h;
    }
}

// Three-membered X-O-Y arrangements with a heavy atom keep the two bonds
// to the oxygen, not the X-Y bond.
void judgeOxygenBridge(CMol* mol, CMolBond* bond) {
    // Applies only when at least one end is heavier than neon.
    if (elementOf(mol, bond->atom1) <= 10 && elementOf(mol, bond->atom2) <= 10) return;
    for (int end : {bond->atom1, bond->atom2}) {
        const int far = otherAtom(bond, end);
        const CMolBondList& list = bondsAt(mol, end);
        for (int i = 0; i < list.count; ++i) {
            if (list.bonds[i] == bond) continue;
            const int o = otherAtom(list.bonds[i], end);
            if (elementOf(mol, o) == 8 && getBond(mol, o, far)) {
                bond->order = kRemove;
                return;
            }
        }
    }
}

void removeWhere(CMol* mol, int limit) {
    // Runs downwards: bonds above i have been tested already, so whichever moves into the freed
    // slot needs no second look.
    for (int i = mol->bondCount - 1; i >= 0; --i)
        if (mol->bonds[i]->order <= limit) removeBond(mol, i);
}

// Atoms are handled in index order and share their bonds, so a bond reduced at one atom is already
// single when its other end is reached.
void cleanUpDoubleBonds(CMol* mol) {
    for (int a = 0; a < mol->atomCount; ++a) {
        const CMolBondList& list = bondsAt(mol, a);
        int counted = 0, doubles = 0;
        for (int i = 0; i < list.count; ++i) {
            // Only orders 1 and 2 count towards crowding; contacts and delocalised bonds do not.
            if (list.bonds[i]->order == 1 || list.bonds[i]->order == 2) ++counted;
            if (list.bonds[i]->order == 2) ++doubles;
        }
        const int z = elementOf(mol, a);
        if (z == 6 && doubles >= 1 && counted >= 4) {
            for (int i = 0; i < list.count; ++i)
                if (list.bonds[i]->order == 2) {
                    list.bonds[i]->order = 1;
                    break;
                }
        } else if (z == 6 && doubles >= 2) {
            CMolBond* longest = nullptr;
            double length = -1;
            for (int i = 0; i < list.count; ++i) {
                CMolBond* b = list.bonds[i];
                if (b->order != 2) continue;
                const double d = calcDist(&mol->atoms[b->atom1], &mol->atoms[b->atom2]);
                // Starting from -1 ensures that a bond is chosen, and >= lets the later of two
                // equal lengths win.
                if (d >= length) length = d, longest = b;
            }
            for (int i = 0; i < list.count; ++i)
                if (list.bonds[i]->order == 2 && list.bonds[i] != longest) list.bonds[i]->order = 1;
        } else if (z == 8 && doubles >= 1 && counted >= 2) {
            for (int i = 0; i < list.count; ++i)
                if (list.bonds[i]->order == 2) list.bonds[i]->order = 1;
        }
    }
}

}  // namespace

double T_covalentRadius(int z) { return z >= 0 && z < 110 ? kRadii[z].radius : 0; }

double T_electronegativity(int z) { return z >= 0 && z < 110 ? kRadii[z].electronegativity : 0; }

double T_bondLengthGuess(const CMol* mol, const CMolBond* bond) {
    static const PairTable table;
    const int z1 = elementOf(mol, bond->atom1), z2 = elementOf(mol, bond->atom2);
    // An element of 0 or below is treated as hydrogen, index 0.
    int i = z1 > 0 ? z1 - 1 : 0, j = z2 > 0 ? z2 - 1 : 0;
    // The triangular table holds only i >= j.
    if (i < j) std::swap(i, j);
    double length = 0;
    // Elements beyond the pair table take the row table.
    if (i < kPairElements) length = table.value[PairTable::index(i, j)];
    if (length == 0) length = kRowLengths[periodicRow(i + 1)][periodicRow(j + 1)];
    // A standard length of 1.5 becomes 1.305 for a double, 1.17 for a triple and 1.395 for a
    // delocalised bond. Candidates with negative orders take the unscaled length.
    switch (bond->order) {
    case 2: return length * 0.87;
    case 3: return length * 0.78;
    case 4: return length * 0.73;
    case 5: return length * 0.93;
    default: return length;
    }
}

// Returns 0 for no bond, otherwise 1 to 3. The distance is compared with thresholds derived from
// the radius sum, which a difference in electronegativity shortens.
int T_bondOrderGuess(const CMol* mol, const CMolBond* bond) {
    const CMolAtom& a = mol->atoms[bond->atom1];
    const CMolAtom& b = mol->atoms[bond->atom2];
    const int z1 = a.element, z2 = b.element;
    if (z1 <= 0 || z2 <= 0) return 0;
    // Coincident atoms have no usable distance and count as singly bonded.
    if (a.x == b.x && a.y == b.y && a.z == b.z) return 1;
    if (z1 >= 110 || z2 >= 110) return 0;  // outside the radius table
    const double d = calcDist(&a, &b);
    const double rsum = T_covalentRadius(z1) + T_covalentRadius(z2);
    const double k = (z1 == 1 || z2 == 1) ? 0.05 : 0.085;
    const double c = k * std::pow(std::fabs(T_electronegativity(z1) - T_electronegativity(z2)), 1.4) + 0.008;
    const double L1 = rsum - c, L2 = rsum - 0.2 - c, L3 = rsum - 0.34 - c, L15 = rsum - 0.15 - c;
    // For two like atoms with radii summing to 1.54, c is 0.008 and L1 is 1.532. The double bond
    // then starts below 1.432, and T23 is 1.262. With oxygen the limit lies only 0.0375 under L1
    // instead of 0.1.
    const double T12 = (z1 == 8 || z2 == 8) ? L1 - 0.25 * (L1 - L15) : (L1 + L2) / 2;
    const double T23 = (L2 + L3) / 2;
    int order;
    const bool ccOrCn = (z1 == 6 && z2 == 6) || (z1 == 6 && z2 == 7) || (z1 == 7 && z2 == 6);
    // Carbon-carbon and carbon-nitrogen pairs are never reported as triple, however short.
    if (ccOrCn) order = d < T12 ? 2 : 1;
    else order = d < T23 ? 3 : (d < T12 ? 2 : 1);
    double f;
    if (prefVal(z1) == 0 || prefVal(z2) == 0) f = 0.9;
    else if ((z1 != 1 && prefVal(z1) == 1) || (z2 != 1 && prefVal(z2) == 1)) f = 1.15;
    else if (z1 == z2 && isMetalElement(z1)) f = 1.1;
    else f = 1.3;
    // The cut-off scales with L1: with f = 1.3 and L1 = 1.532, atoms more than about 1.99 apart
    // are not bonded.
    if (d > f * L1) return 0;
    if (z1 == 1 || z2 == 1 || (z1 == 16 && z2 == 16)) order = 1;
    if (order > 1 && (isHalogenElement(z1) || isHalogenElement(z2))) order = 1;
    return order;
}

void T_recheckBonds(CMol* mol) {
    // Without bond lists no candidate can be judged, so the molecule keeps its orders as they are.
    if (createBondlink(mol) != 1) return;
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < mol->bondCount; ++i) {
            CMolBond* bond = mol->bonds[i];
            // The judging functions index the atom array with both ends, so malformed bonds must
            // be skipped first.
            if (bond->atom1 == bond->atom2 || bond->atom1 < 0 || bond->atom2 < 0 ||
                bond->atom1 >= mol->atomCount || bond->atom2 >= mol->atomCount)
                continue;
            if (bond->order < 0) judgeCandidate(mol, bond, pass);
            else if (pass == 1) judgeOxygenBridge(mol, bond);
        }
        // After pass 0 only orders of -6 and below go, which spares the waiting -5. After pass 1
        // nothing negative may remain.
        removeWhere(mol, pass == 0 ? -6 : -1);
    }
    cleanUpDoubleBonds(mol);
}
