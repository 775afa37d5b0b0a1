// Generic field tables and parameter estimates.
#include "mechanics/forcefield/GenericField.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// The row number is the Sybyl type number, shared with kSybylCodes and an_array below; the three
// tables must keep the same order, with row 0 as a filler.
const char* const sybylTypeNames[kSybylTypeCount + 1] = {
    "",     "C.3", "C.2",  "C.ar", "C.1", "N.3", "N.2",  "N.1",  "O.3", "O.2", "S.3",
    "N.ar", "P.3", "H",    "Br",   "Cl",  "F",   "I",    "S.2",  "N.pl3", "LP", "Na",
    "K",    "Ca",  "Li",   "Al",   "Du",  "Si",  "N.am", "S.O",  "S.O2", "N.4"};

namespace {

// Row 28, N.am, gives code 3 (trigonal) and row 31, N.4, gives 4 (tetrahedral). LP and Du get 0,
// which is no geometry.
const int kSybylCodes[kSybylTypeCount + 1] = {0, 4, 3, 3, 2, 4, 3, 2, 4, 3, 4, 3, 4, 1, 1, 1,
                                               1, 1, 3, 3, 0, 1, 1, 2, 1, 3, 0, 4, 3, 4, 4, 4};
const int an_array[kSybylTypeCount + 1] = {1,  6,  6, 6,  6,  7,  7, 7, 8,  8,  16, 7,  15, 1,  35, 17,
                                           9,  53, 16, 7, 0, 11, 19, 20, 3, 13, 0, 14, 7, 16, 16, 7};

// Bond lengths by the periods of the two elements.
const double kRowLengths[6][6] = {
    {0.75, 1.0, 1.4, 1.6, 1.7, 1.8}, {1.0, 1.5, 1.8, 2.1, 2.1, 2.2}, {1.4, 1.8, 2.0, 2.3, 2.4, 2.5},
    {1.6, 2.1, 2.3, 2.5, 2.6, 2.7}, {1.7, 2.1, 2.4, 2.6, 2.6, 2.7}, {1.8, 2.2, 2.5, 2.7, 2.7, 2.8}};

// Bond-order factors for orders 0..5.
const double kLengthFactor[6] = {0, 1.0, 0.87, 0.78, 0.73, 0.91};
// Multiplies the base constant 640, as kLengthFactor multiplies the tabulated length: order 2
// gives 1280 and a length 0.87 times the single bond's.
const double kForceFactor[6] = {0, 1.0, 2.0, 2.2, 2.25, 2.25};

// Indexed directly by atomic number. Entry 0 is tiny but not zero, so a dummy atom hardly adds to
// a radius sum.
const double kVdwRadius[kXVdwElements] = {
    0.01, 1.2,  1.4,  1.82, 1.78, 1.74, 1.7,  1.55, 1.52, 1.47,  // 0-9
    1.54, 2.27, 2.22, 2.16, 2.1,  1.8,  1.8,  1.75, 1.88, 2.75,  // 10-19
    2.57, 2.56, 2.54, 2.52, 2.5,  2.48, 2.46, 2.44, 2.42, 2.41,  // 20-29
    2.4,  2.4,  2.1,  1.85, 1.9,  1.85, 2.02, 3.1,  2.8,  2.77,  // 30-39
    2.74, 2.71, 2.68, 2.65, 2.62, 2.59, 2.56, 2.53, 2.51, 2.5,   // 40-49
    2.2,  2.1,  2.06, 1.98, 2.16, 3.45, 3.03, 2.98, 2.98, 2.98,  // 50-59
    2.98, 2.98, 2.98, 2.98, 2.98, 2.98, 2.98, 2.98, 2.98, 2.98,  // 60-69
    2.98, 2.98, 2.94, 2.9,  2.86, 2.82, 2.78, 2.74, 2.7,  2.65,  // 70-79
    2.62, 2.6,  2.3,  2.35, 2.22, 2.11, 2.3,  3.45, 3.03, 2.98,  // 80-89
    2.98, 2.98, 2.98, 2.98, 2.98, 2.98, 2.98, 2.98, 2.98, 2.98,  // 90-99
    2.98, 2.98, 2.98, 2.98, 2.94, 2.9,  2.86, 2.82, 2.78, 2.74,  // 100-109
    2.7,  2.65, 2.62};                                           // 110-112

// Torsion multiplicity by the adjusted codes 1..7 of the central atoms.
const int kTorsionMultiplicity[7][7] = {
    {0, 0, 0, 0, 0, 0, 0},   {0, 1, 1, 1, 1, 1, 1},   {0, 1, -2, -2, -2, -2, -2}, {0, 1, -2, 3, 3, 4, 4},
    {0, 1, -2, 3, 3, 4, 4}, {0, 1, -2, 4, 4, 4, 4}, {0, 1, -2, 4, 4, 4, 4}};

// The result lies in 1..6 and, less one, indexes kRowLengths. Everything above element 54 shares
// the last row, so no larger element can run past the table.
int period(int z) {
    if (z <= 2) return 1;
    if (z <= 10) return 2;
    if (z <= 18) return 3;
    if (z <= 36) return 4;
    if (z <= 54) return 5;
    return 6;
}

// Bond orders outside 0..5 (special links) are treated as single bonds.
int factorIndex(int order) { return (order >= 0 && order <= 5) ? order : 1; }

// Keeps the element inside the 86 x 86 bond table: a dummy atom (0) uses hydrogen's row and
// element 90 uses the row of 86.
int clampXElement(int z) { return z < 1 ? 1 : (z > kXBondElements ? kXBondElements : z); }

// An element outside 0..112 gets the radius of the last entry, 2.62, instead of reading past the
// table.
double radius(int z) { return (z >= 0 && z < kXVdwElements) ? kVdwRadius[z] : kVdwRadius[kXVdwElements - 1]; }

// Torsion code adjustment: 6 -> 7; 5 -> 6 near a right angle.
int adjustedCode(int code, double theta) {
    // Octahedral moves up to 7 so that 6 is free for a five-coordinate centre near a right angle;
    // this is why the multiplicity table has seven rows for six codes.
    if (code == 6) return 7;
    if (code == 5 && theta > 85.0 && theta < 95.0) return 6;
    return code;
}

}  // namespace

// Four bytes hold three characters and a terminator, which is why getxtype prints at most three.
const char MM_at_label[115][4] = {
    "Du", "H",  "He", "Li", "Be", "B",  "C",  "N",  "O",  "F",  "Ne", "Na", "Mg", "Al", "Si", "P",  "S",
    "Cl", "Ar", "K",  "Ca", "Sc", "Ti", "V",  "Cr", "Mn", "Fe", "Co", "Ni", "Cu", "Zn", "Ga", "Ge", "As",
    "Se", "Br", "Kr", "Rb", "Sr", "Y",  "Zr", "Nb", "Mo", "Tc", "Ru", "Rh", "Pd", "Ag", "Cd", "In", "Sn",
    "Sb", "Te", "I",  "Xe", "Cs", "Ba", "La", "Ce", "Pr", "Nd", "Pm", "Sm", "Eu", "Gd", "Tb", "Dy", "Ho",
    "Er", "Tm", "Yb", "Lu", "Hf", "Ta", "W",  "Re", "Os", "Ir", "Pt", "Au", "Hg", "Tl", "Pb", "Bi", "Po",
    "At", "Rn", "Fr", "Ra", "Ac", "Th", "Pa", "U",  "Np", "Pu", "Am", "Cm", "Bk", "Cf", "Es", "Fm", "Md",
    "No", "Lr", "Rf", "Db", "Sg", "Bh", "Hs", "Mt", "Ds", "Rg", "112", "113", "114"};

// Carbon with code 4 becomes "C.4_", and with code 50 "C.D0". An element outside 0..114 is shown
// as "Du".
void getxtype(const int* code, const int* element, char* label) {
    const int z = (*element >= 0 && *element < 115) ? *element : 0;
    char text[32];
    if (*code == kGeomUndetermined) {
        std::snprintf(text, sizeof text, "%.3s.D0", MM_at_label[z]);
    } else if (*code == kGeomLigandPoint && z == 0) {
        std::snprintf(text, sizeof text, "Lig_");
    } else {
        std::snprintf(text, sizeof text, "%.3s.%d_", MM_at_label[z], *code);
    }
    // Writes 8 bytes whatever the text's length. At most 7 are copied over the zeros, so the last
    // byte stays a terminator.
    std::memset(label, 0, 8);
    std::memcpy(label, text, std::min<size_t>(std::strlen(text), 7));
}

void labelX(const int* n, const int* codes, const int* elements, char* labels) {
    for (int a = 0; a < *n; ++a) {
        // The sign of a code is dropped before the label is made, so -4 and 4 give the same text.
        const int code = std::abs(codes[a]);
        getxtype(&code, &elements[a], labels + 8 * a);
    }
}

int isyb2x_(const int* type) {
    // A negative type carries the geometry code itself: -6 gives octahedral, -50 undetermined, and
    // -51 falls back to 0.
    if (*type < 0) return -*type <= 50 ? -*type : 0;
    if (*type <= kSybylTypeCount) return kSybylCodes[*type];
    return 0;
}

int isyb2an_(const int* type) {
    // Here a negative type carries the atomic number, passed on without an upper limit; callers
    // that index by element must check the range themselves.
    if (*type < 0) return -*type;
    if (*type <= kSybylTypeCount) return an_array[*type];
    return 6;
}

void init_x_tble_(double* table) {
    // The table is symmetric and stored by rows without a gap, so getxbond_ must use the same (a -
    // 1) * 86 + (b - 1) index. Carbon with carbon, both in period 2, gets 1.5.
    for (int a = 1; a <= kXBondElements; ++a)
        for (int b = 1; b <= kXBondElements; ++b)
            table[(a - 1) * kXBondElements + (b - 1)] = kRowLengths[period(a) - 1][period(b) - 1];
}

void getxbond_(const int* i, const int* j, const int* elements, const int* codeI, const int* codeJ,
               const int* order, const double* coordinates, double* r0, double* k, const double* table) {
    // A ligand point has no tabulated length, so the present distance becomes the rest length and
    // the bond starts without strain. A negative order marks the weaker link, 128 against 640.
    if (*codeI == kGeomLigandPoint || *codeJ == kGeomLigandPoint) {
        const double* a = coordinates + 3 * (*i - 1);
        const double* b = coordinates + 3 * (*j - 1);
        *r0 = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
        *k = *order < 0 ? 128.0 : 640.0;
        return;
    }
    const int za = clampXElement(elements[*i - 1]);
    const int zb = clampXElement(elements[*j - 1]);
    // A carbon-carbon double bond gives 1.5 * 0.87 = 1.305 Angstrom and 640 * 2.0 = 1280.
    const int f = factorIndex(*order);
    *r0 = table[(za - 1) * kXBondElements + (zb - 1)] * kLengthFactor[f];
    *k = 640.0 * kForceFactor[f];
}

void getxvdw_(const int* elementA, const int* elementB, const int* codeA, const int* codeB, double* rStar,
              double* eps) {
    // A zero eps takes ligand points out of the van der Waals energy, while rStar stays a usable
    // non-zero length.
    if (*codeA == kGeomLigandPoint || *codeB == kGeomLigandPoint) {
        *rStar = 10.0;
        *eps = 0.0;
        return;
    }
    *rStar = radius(*elementA) + radius(*elementB);
    *eps = 0.12;
}

void getxbend_(const int*, const int*, const int*, const int* codeI, const int* codeJ, const int* codeK,
               const double* theta, double* theta0, double* k, const uint32_t* runFlags) {
    *k = 0.0;
    // An undetermined end atom yields an ideal angle with k still 0. The term is thus kept by
    // fXb3, which tests only theta0, but exerts no force.
    if (*codeI == kGeomUndetermined || *codeK == kGeomUndetermined) {
        *theta0 = 180.0;
        return;
    }
    const int c = *codeJ;
    const double t = *theta;
    // Up to the end of the switch, k equal to 0 means that no constant has been chosen yet; the
    // block after it then fills in the default.
    switch (c) {
        case kGeomLinear: *theta0 = 180.0; break;
        case kGeomTrigonal: *theta0 = 120.0; break;
        case kGeomTetrahedral: *theta0 = 109.471; break;
        // The present angle picks the nearest kind of ideal: 175 gives 180, 95 gives 90, and 165
        // or 105 gives 120.
        case kGeomFiveCoordinate: *theta0 = t >= 170.0 ? 180.0 : (t >= 80.0 && t < 100.0 ? 90.0 : 120.0); break;
        case kGeomOctahedral: *theta0 = t >= 170.0 ? 180.0 : 90.0; break;
        case kGeomLigandPoint:
            *theta0 = t;
            *k = 0.16;
            break;
        case kGeomUndetermined:
            // Without the flag the function leaves with k at 0, so that the default constant below
            // cannot give this term a force.
            if ((*runFlags & 0x40u) == 0) {
                *theta0 = 60.0;
                return;
            }
            if (t > 170.0) {
                *theta0 = 180.0;
                *k = 0.24;
            } else {
                *theta0 = t;
                *k = 0.12;
            }
            break;
        // Codes 0 and 1 end here, as do unlisted ones; their small constant is not zero, so the
        // default below leaves it alone.
        default:
            *theta0 = 60.0;
            *k = 0.005;
            break;
    }
    // Codes 2 to 4 get 0.02, codes 5 and 6 get 0.05. An ideal of 180 is raised to 0.08, so a
    // linear centre goes from 0.02 to 0.08.
    if (*k == 0.0) {
        *k = c <= kGeomTetrahedral ? 0.02 : 0.05;
        if (*theta0 == 180.0 && *k < 0.08) *k = 0.08;
    }
}

void getxoop_(const int* elementI, const int* elementJ, const int* elementK, const int* elementL,
              const int* centreCode, double* k, const uint32_t*) {
    // One dummy among the four atoms, or a centre that is not trigonal, gives 0, which fXb3 reads
    // as no term.
    const bool real = *elementI != 0 && *elementJ != 0 && *elementK != 0 && *elementL != 0;
    *k = (real && *centreCode == kGeomTrigonal) ? 480.0 : 0.0;
}

void getxtor_(const int* codeI, const int* codeJ, const int* codeK, const int* codeL, const double* thetaJ,
              const double* thetaK, const int* orderJK, int* multiplicity, double* barrier) {
    *barrier = 0.0;
    *multiplicity = 3;
    const int codes[4] = {*codeI, *codeJ, *codeK, *codeL};
    for (int c : codes) {
        // The barrier is still 0 at these returns, and fXb4 writes no term for a zero barrier.
        if (c == kGeomLigandPoint || c == kGeomUndetermined) return;
    }
    // With three atoms almost in line the torsion angle is undefined. An angle of 0, passed by
    // fXb4 when it finds no angle term, gets through this test.
    if (*thetaJ > 175.0 || *thetaK > 175.0) return;
    const int sj = adjustedCode(*codeJ, *thetaJ);
    const int sk = adjustedCode(*codeK, *thetaK);
    // The sign in the table is dropped: codes 3 and 4 read -2 and give 2, codes 4 and 4 give 3.
    // Code 1 reads 0, which the caller must replace.
    if (sj >= 1 && sj <= 7 && sk >= 1 && sk <= 7) *multiplicity = std::abs(kTorsionMultiplicity[sj - 1][sk - 1]);
    // Two trigonal centres get the high barrier even across a single bond; for other pairs a bond
    // order other than 1 brings it.
    if (sj == 3 && sk == 3) {
        *barrier = 8.0;
    } else {
        *barrier = *orderJK == 1 ? 0.2 : 8.0;
    }
}
