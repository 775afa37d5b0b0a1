// Run results as properties, the isomer fingerprint and the debugging
// input dumps of DUMP_XTRA. See MmProps.h.
#include "mechanics/driver/MmProps.h"

#include "kx/KXOutput.h"
#include "kx/KXRuntime.h"
#include "kx/PropArchive.h"
#include "mechanics/driver/BondTable.h"
#include "mechanics/driver/MmAuxProps.h"
#include "mechanics/driver/MmMolecule.h"
#include "mechanics/driver/MmOptions.h"
#include "mechanics/driver/NumHessian.h"
#include "mechanics/forcefield/AmberSetup.h"
#include "mechanics/forcefield/MerckPars.h"
#include "mechanics/forcefield/MmffParamFile.h"
#include "mechanics/forcefield/MmffTypeProps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// --- Fingerprint helpers -----------------------------------------------------

const double* at(const double* x, int a) { return x + 3 * a; }

void sub(const double* a, const double* b, double* d) {
    for (int c = 0; c < 3; ++c) d[c] = a[c] - b[c];
}

// Right-handed cross product a x b. The components are written while a and b are still being read,
// so c must not point at either input.
void fpCross(const double* a, const double* b, double* c) {
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Partners through bonds of type above 0, ascending, the multiple-bond
// partner (highest type above 1, ties the higher index) moved to the end.
std::vector<int> fpNeighbours(const int32_t* table, int atom, int* multiple) {
    // The bond table calls take one-based atom numbers by address, while the callers here count
    // atoms from 0; hence atom + 1 going in and b - 1 coming out.
    std::vector<int> list(32, 0);
    int count = 0, a1 = atom + 1;
    connected_atoms_(table, &a1, &count, list.data());
    std::vector<int> out;
    // Starting at 1 keeps single bonds out of the choice. The list is sorted by now, so >= lets a
    // later index replace an equal type: with partners 4 and 7 both of type 2 the result is 7.
    // Without a multiple bond best stays -1 and the order stays purely ascending.
    int best = -1, bestType = 1;
    for (int k = 0; k < count; ++k) {
        int b = list[k];
        const int type = isConn_(table, &a1, &b);
        if (type <= 0) continue;
        out.push_back(b - 1);
    }
    std::sort(out.begin(), out.end());
    for (int b0 : out) {
        int b = b0 + 1;
        const int type = isConn_(table, &a1, &b);
        if (type > 1 && type >= bestType) {
            best = b0;
            bestType = type;
        }
    }
    // With the partner last, fingerPrintIsomer can read the other two neighbours of a planar
    // centre as L[0] and L[1] without testing for it.
    if (best >= 0) {
        out.erase(std::find(out.begin(), out.end(), best));
        out.push_back(best);
    }
    *multiple = best;
    return out;
}

// Angle a-m-b at the middle atom in radians, from the normalised dot product. An arm of zero
// length gives 0.0 instead of a division by zero.
double fpBondAngle(const double* x, int a, int m, int b) {
    double u[3], v[3];
    sub(at(x, a), at(x, m), u);
    sub(at(x, b), at(x, m), v);
    const double lu = std::sqrt(dot(u, u)), lv = std::sqrt(dot(v, v));
    if (lu == 0.0 || lv == 0.0) return 0.0;
    const double c = dot(u, v) / (lu * lv);
    if (c >= 1.0) return M_PI;
    // Rounding can push the cosine of a straight angle slightly below -1, where acos would return
    // NaN.
    return std::acos(std::max(-1.0, c));
}

// Unsigned torsion a-b-c-d in radians, from the normals of the planes abc and bcd. The first atan2
// argument is a length and so not negative, which limits the result to 0 (a and d on the same
// side, cis) up to pi (opposite sides, trans). If three successive atoms lie on a line a normal
// vanishes, both arguments are 0 and the result is 0, which the callers read as cis.
double fpTorsion(const double* x, int a, int b, int c, int d) {
    double ab[3], bc[3], cd[3], n1[3], n2[3], m[3];
    sub(at(x, b), at(x, a), ab);
    sub(at(x, c), at(x, b), bc);
    sub(at(x, d), at(x, c), cd);
    fpCross(ab, bc, n1);
    fpCross(bc, cd, n2);
    fpCross(n1, n2, m);
    return std::atan2(std::sqrt(dot(m, m)), dot(n1, n2));
}

int degreeOf(const int32_t* table, int atom) {
    int multiple = -1;
    return static_cast<int>(fpNeighbours(table, atom, &multiple).size());
}

// --- DUMP_XTRA ------------------------------------------------------------------

// Writes a file of the current directory through a temporary file and a
// rename, without following links. False when it cannot be written.
bool writeWhole(const char* name, const std::string& text) {
    char tmp[64];
    // The temporary file is made in the directory of the target, so the rename stays within one
    // file system and replaces the old file in one step.
    std::snprintf(tmp, sizeof tmp, ".%s.XXXXXX", name);
    const int fd = mkstemp(tmp);
    if (fd < 0) return false;
    // A short write counts as failure. fsync runs before the rename so that the final name is not
    // given to data that has yet to reach the disk.
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
    // close is the left operand so that it runs after a failed write too; with the operands
    // swapped the descriptor would leak.
    ok = (close(fd) == 0) && ok;
    if (ok) {
        struct stat st;
        // Never replace a link: the dump goes beside it or not at all.
        if (lstat(name, &st) == 0 && S_ISLNK(st.st_mode)) ok = false;
    }
    if (!ok || std::rename(tmp, name) != 0) {
        unlink(tmp);
        return false;
    }
    return true;
}

// Builds four variants of one input in memory, differing in which atoms and bonds they list, plus
// a table of atom types, and writes them at the end. The variants share the serial numbers in
// number[], which are assigned here and differ from the record's atom order.
void dumpExtraInputs(const MmMolecule* mol, const MerckPars* p, const double* x) {
    KX_printf("DEUBG: XTRA_INPUTS NOT fully IMPLEMENTED\n");
    const int n = mol->nAtoms;
    std::string files[4];
    const char* titles[4] = {"All Atoms", "No Hydrogens", "All bonds single", "No Bonds"};
    for (int f = 0; f < 4; ++f) files[f] = std::string("MMFF94 SOPT LONGVDW printcoords nosymtry\n") + titles[f] + "\n0 1\n";
    std::string types;
    std::vector<int> number(static_cast<size_t>(n), 0);
    int serial = 0;
    char line[256], label[32];
    auto atomLine = [&](int i) {
        strcpysqz(label, mol->labels + static_cast<size_t>(i) * mol->labelWidth, 30);
        label[30] = '\0';
        std::snprintf(line, sizeof line, " %3d   %14.7f %14.7f %14.7f      \"%s\"  \n", mol->atomicNumbers[i], x[3 * i],
                      x[3 * i + 1], x[3 * i + 2], label);
        return std::string(line);
    };
    // Heavy atoms are numbered first, so the three variants without hydrogens get serials without
    // gaps. For the atom order C, H, O, H the serials become 1, 3, 2, 4.
    for (int i = 0; i < n; ++i) {
        if (mol->atomicNumbers[i] <= 1) continue;
        number[i] = ++serial;
        const std::string l = atomLine(i);
        for (std::string& f : files) f += l;
        // Type symbols sit in fixed fields of eight characters; the precision in %10.8s stops the
        // print at the end of the field, as no terminator is needed there.
        std::snprintf(line, sizeof line, "%4d %10.8s   %3d\n", serial, p->typeSymbols != nullptr ? p->typeSymbols + 8 * i : "",
                      p->atomTypes != nullptr ? p->atomTypes[i] : 0);
        types += line;
    }
    for (int i = 0; i < n; ++i) {
        if (mol->atomicNumbers[i] != 1) continue;
        number[i] = ++serial;
        files[0] += atomLine(i);
    }
    for (std::string& f : files) f += "ENDCART\nBONDS\n";
    for (int i = 0; i < n; ++i) {
        std::vector<int> list(32, 0);
        int a1 = i + 1, count = 0;
        connected_atoms_(mol->bondTable, &a1, &count, list.data());
        for (int k = 0; k < count; ++k) {
            const int j = list[k] - 1;
            // A bond is written from its end with the higher serial, so a bond listed at both
            // atoms appears once. Atoms that got no serial hold 0 and fail this test as the first
            // atom.
            if (number[i] <= number[j]) continue;
            int b1 = j + 1;
            const int type = isConn_(mol->bondTable, &a1, &b1);
            const bool heavy = mol->atomicNumbers[i] > 1 && mol->atomicNumbers[j] > 1;
            std::snprintf(line, sizeof line, " %4d %4d   ", number[i], number[j]);
            // The first variant gets the real bond type. Bonds between heavy atoms also go to the
            // second with type 0 and to the third with type 1; the fourth keeps an empty bond
            // section.
            files[0] += std::string(line) + std::to_string(type) + "\n";
            if (heavy) {
                files[1] += std::string(line) + "0\n";
                files[2] += std::string(line) + "1\n";
            }
        }
    }
    for (std::string& f : files) f += "ENDBONDS\n";
    const char* names[4] = {"input.all", "input.noH", "input.sing", "input.nbnd"};
    for (int f = 0; f < 4; ++f) writeWhole(names[f], files[f]);
    writeWhole("types", types);
}

// --- Test lines ---------------------------------------------------------------

void runTests(const MmMolecule* mol, const MerckPars* p, const double* x, const char* label) {
    PropDict* d = mol->propDict;
    auto lab = [&]() {
        if (label != nullptr) KX_printf("%-11s", label);
    };
    // An expected energy of exactly 0.0 means that no energy test is wanted. Tolerances of zero or
    // less, here and below, are replaced by a built-in default.
    const double expectE = propDGetDouble("TEST_MM_ENERGY", 1, 1, 1, d);
    if (expectE != 0.0) {
        double tol = propDGetDouble("TEST_MM_ETOL", 1, 1, 1, d);
        if (tol <= 0.0) tol = 5e-5;
        KX_printf("  # TESTING ENERGY  : ");
        lab();
        KX_printf(std::fabs(p->eTotal - expectE) < tol ? " PASSED " : " FAILED ");
        KX_printf("                     E  =%10.4f vs %10.4f\n", p->eTotal, expectE);
    }
    if (propDGetDouble("TEST_MM_GEOM", 1, 1, 1, d) > 0.0) {
        auto labelOf = [&](int a) { return mol->labels + static_cast<size_t>(a - 1) * mol->labelWidth; };
        // Each row holds up to four one-based atom numbers and, in column 5, the expected value.
        // The first row whose leading atom is out of range ends the table, while a bad second atom
        // only skips its own row.
        for (int row = 1;; ++row) {
            const int i = static_cast<int>(propDGetDouble("TEST_MM_GEOM", 1, row, 1, d));
            if (i <= 0 || i > mol->nAtoms) break;
            const int j = static_cast<int>(propDGetDouble("TEST_MM_GEOM", 2, row, 1, d));
            const int k = static_cast<int>(propDGetDouble("TEST_MM_GEOM", 3, row, 1, d));
            const int l = static_cast<int>(propDGetDouble("TEST_MM_GEOM", 4, row, 1, d));
            const double want = propDGetDouble("TEST_MM_GEOM", 5, row, 1, d);
            if (j <= 0 || j > mol->nAtoms) continue;
            // The number of atoms given selects the test: no third atom means a distance, a third
            // but no fourth means an angle.
            if (k <= 0) {
                double tol = propDGetDouble("TEST_MM_DISTOL", 1, 1, 1, d);
                if (tol <= 0.0) tol = 5e-5;
                double v[3];
                sub(at(x, i - 1), at(x, j - 1), v);
                const double r = std::sqrt(dot(v, v));
                KX_printf("  # TESTING DISTANCE: ");
                lab();
                KX_printf(std::fabs(r - want) < tol ? " PASSED " : " FAILED ");
                KX_printf("%-4s %-4s            r  = %9.4f vs  %9.4f\n", labelOf(i), labelOf(j), r, want);
            } else if (l <= 0 && k <= mol->nAtoms) {
                double tol = propDGetDouble("TEST_MM_ANGTOL", 1, 1, 1, d);
                if (tol <= 0.0) tol = 0.0005;
                const double a = fpBondAngle(x, i - 1, j - 1, k - 1) * 180.0 / M_PI;
                KX_printf("  # TESTING ANGLE   : ");
                lab();
                KX_printf(std::fabs(a - want) < tol ? " PASSED " : " FAILED ");
                KX_printf("%-4s %-4s %-4s       a  =%9.3f  vs  %9.3f\n", labelOf(i), labelOf(j), labelOf(k), a, want);
            }
        }
    }
}

}  // namespace

// Gives each atom a code from its neighbour count, its multiple bond and, where needed, the
// geometry. References are picked by atom index, so codes of two structures can be compared only
// if both number their atoms alike. Atoms with no neighbour or more than four get 0.
int fingerPrintIsomer(int n, const int32_t* table, const int32_t* Z, const double* x, int32_t* codes) {
    constexpr double kHalfPi = 1.570795;
    for (int i = 0; i < n; ++i) {
        int p = -1;
        const std::vector<int> L = fpNeighbours(table, i, &p);
        const int k = static_cast<int>(L.size());
        int code = 0;
        if (k == 3 && p >= 0) {
            int N = -1;
            // Amide case: a carbon with a multiple bond to oxygen. Only the first nitrogen among
            // the two other neighbours is examined; it must have three neighbours and no multiple
            // bond of its own, or the atom goes to the general planar rule.
            if (Z[i] == 6 && Z[p] == 8) {
                for (int q = 0; q < 2 && N < 0; ++q) {
                    if (Z[L[q]] != 7) continue;
                    int pN = -1;
                    const std::vector<int> LN = fpNeighbours(table, L[q], &pN);
                    if (LN.size() == 3 && pN < 0) N = L[q];
                    break;
                }
            }
            int H = -1;
            if (N >= 0) {
                int pN = -1, hydrogens = 0;
                for (int b : fpNeighbours(table, N, &pN))
                    if (Z[b] == 1) {
                        H = b;
                        ++hydrogens;
                    }
                // The O-C-N-H torsion is only definite with a single hydrogen on the nitrogen.
                // With an NH2 group H is reset, the general rule below finds an oxygen with one
                // neighbour, and the carbon gets 14.
                if (hydrogens != 1) H = -1;
            }
            if (N >= 0 && H >= 0) {
                code = std::fabs(fpTorsion(x, p, i, N, H)) > kHalfPi ? 12 : 13;
            } else {
                int pp = -1;
                const std::vector<int> LP = fpNeighbours(table, p, &pp);
                if (LP.size() == 3) {
                    // Takes the first neighbour of the partner that is not the centre itself, as
                    // the far reference of the torsion across the multiple bond.
                    const int c = LP[0] == i ? LP[1] : LP[0];
                    code = std::fabs(fpTorsion(x, L[0], i, p, c)) > kHalfPi ? 10 : 11;
                } else {
                    code = 14;
                }
            }
        } else if (k == 3) {
            code = 15;
        } else if (k == 1) {
            code = 1;
        } else if (k == 2) {
            code = 6;
        } else if (k == 4) {
            const int a = L[0], b = L[1], c = L[2], d = L[3];
            int hydrogens = 0;
            for (int q : L) hydrogens += Z[q] == 1;
            // The limit of 3.0 radians is about 172 degrees, so a pair must be nearly opposite.
            // Both pairs have to pass, and the code tells which neighbour stands opposite the
            // lowest one; a tetrahedral angle of about 1.91 fails all three tests.
            if (fpBondAngle(x, a, i, b) > 3.0 && fpBondAngle(x, c, i, d) > 3.0) {
                code = 20;
            } else if (fpBondAngle(x, a, i, c) > 3.0 && fpBondAngle(x, b, i, d) > 3.0) {
                code = 21;
            } else if (fpBondAngle(x, a, i, d) > 3.0 && fpBondAngle(x, b, i, c) > 3.0) {
                code = 22;
            } else if (hydrogens > 1) {
                code = 32;
            } else {
                // Handedness is the sign of a triple product of the vectors from the first three
                // neighbours to the centre. With the centre at the origin and a, b, c on the
                // positive x, y and z axes, u x v is (0,0,1), w is (0,0,-1) and the product is -1,
                // giving 31. Swapping two neighbours flips the sign.
                double u[3], v[3], w[3], cr[3];
                sub(at(x, i), at(x, a), u);
                sub(at(x, i), at(x, b), v);
                sub(at(x, i), at(x, c), w);
                fpCross(u, v, cr);
                code = dot(cr, w) > 0.0 ? 30 : 31;
            }
        }
        codes[i] = code;
    }
    (void)degreeOf;
    return 0;
}

int fingprint_(const int* n, const int32_t* table, const int32_t* Z, const double* x, int32_t* codes) {
    return fingerPrintIsomer(*n, table, Z, x, codes);
}

int fingerPrintIsomer(const MmMolecule* mol, int32_t* codes) {
    return fingerPrintIsomer(mol->nAtoms, mol->bondTable, mol->atomicNumbers, mol->coords, codes);
}

// Collects energies, gradient, per-atom data, charges and timing, then hands them to addToPropArc
// one property at a time. The return value is 0 whether or not anything was stored, so a caller
// cannot tell from it that the run flag was missing.
int doProps(MerckPars* p, const double* x, const int32_t* fingerprint, const char* label) {
    if (p == nullptr || p->mol == nullptr) return 0;
    MmMolecule* mol = p->mol;
    if (!(mol->runFlags & kRunPropArchive)) return 0;
    PropDict* d = mol->propDict;
    const int n = p->nAtoms;
    const int ff = mol->options.forceField;
    // The real atoms: dummies and ligand points are left out.
    std::vector<int> real;
    for (int i = 0; i < n; ++i)
        if (mol->atomicNumbers[i] > 0) real.push_back(i);
    const int nr = static_cast<int>(real.size());
    std::vector<double> v;
    // Fills the shared buffer v with one value per real atom and returns its address. The pointer
    // holds only until v is next assigned, so each result must be used up before the next call.
    auto perAtom = [&](auto get) {
        v.assign(static_cast<size_t>(nr), 0.0);
        for (int k = 0; k < nr; ++k) v[k] = get(real[k]);
        return v.data();
    };
    // The total goes first, which shifts the components by one: E[k] is eComp[k - 1], so the
    // eComp[17] read below is E[18] here.
    double E[20];
    E[0] = p->eTotal;
    for (int k = 1; k < 20; ++k) E[k] = p->eComp[k - 1];
    addToPropArc(d, "MM_ENERGY", 20, 1, 4, E, nullptr);
    // The engine flags decide the solvent model; the option for a solvent treatment after the run
    // counts only if they name none. A separately stored solvation energy likewise takes
    // precedence over the component.
    int model = mol->engineFlags & kEngSolventMask;
    if (model == 0) model = mol->options.postSolvent & kEngSolventMask;
    if (model != 0) {
        const double s = mol->solvEnergy != 0.0 ? mol->solvEnergy : p->eComp[17];
        const char* names[4] = {nullptr, "SOLV_FG", "SOLV_SM50R", "SOLV_SM50Rc"};
        if (model <= 3) addToPropArc(d, names[model], 1, 1, 1, &s, nullptr);
        addToPropArc(d, "MM_SOLVATION", 1, 1, 1, &s, nullptr);
        addToPropArc(d, "SOLV_CORRECTION", 1, 1, 1, &s, nullptr);
    }
    // The final Cartesian gradient, the sum of the slots.
    std::vector<double> g(3 * static_cast<size_t>(n), 0.0);
    // Each slot is a full block of 3 * n values, dummies included. Without slots the gradient
    // stays zero and the properties are still stored.
    if (p->gradSlots != nullptr)
        for (int s = 0; s < kGradientSlots; ++s)
            for (int q = 0; q < 3 * n; ++q) g[q] += p->gradSlots[static_cast<size_t>(s) * 3 * n + q];
    // These figures cover real atoms only. worst is the one-based position among the real atoms,
    // not the record's atom number, and stays 0 for a zero gradient. comp keeps its sign: of 0.2
    // and -0.5 it holds -0.5.
    double sum = 0.0, gmax2 = 0.0, comp = 0.0;
    int worst = 0;
    for (int k = 0; k < nr; ++k) {
        const int i = real[k];
        const double q = g[3 * i] * g[3 * i] + g[3 * i + 1] * g[3 * i + 1] + g[3 * i + 2] * g[3 * i + 2];
        sum += q;
        if (q > gmax2) {
            gmax2 = q;
            worst = k + 1;
        }
        for (int c = 0; c < 3; ++c)
            if (std::fabs(g[3 * i + c]) > std::fabs(comp)) comp = g[3 * i + c];
    }
    const double gnorm = std::sqrt(sum);
    if (!(mol->runFlags & kRunOnlyPropIn)) {
        v.assign(3 * static_cast<size_t>(nr), 0.0);
        for (int k = 0; k < nr; ++k)
            for (int c = 0; c < 3; ++c) v[3 * k + c] = g[3 * real[k] + c];
        addToPropArc(d, "GRADIENT", nr, 3, 2, v.data(), nullptr);
        // Two averages are stored, one per atom and one per component: with sum 12 over 4 atoms
        // they are sqrt(3) = 1.73 and sqrt(1) = 1. An empty set of real atoms gives 0 instead of
        // dividing by zero.
        const double info[10] = {gnorm,
                                 std::sqrt(gmax2),
                                 nr > 0 ? std::sqrt(sum / nr) : 0.0,
                                 comp,
                                 nr > 0 ? std::sqrt(sum / (3.0 * nr)) : 0.0,
                                 static_cast<double>(worst),
                                 static_cast<double>(p->nEnergyEvals),
                                 static_cast<double>(p->nGradEvals),
                                 static_cast<double>(p->nHessEvals),
                                 0.0};
        addToPropArc(d, "GRAD_INFO", 10, 1, 4, info, nullptr);
    }
    addToPropArc(d, "GNORM", 1, 1, 1, &gnorm, nullptr);
    const bool mmff = ff == 0 || ff == kFFMmff94 || ff == kFFMmffUb;
    if (ff != kFFSybyl && p->atomTypes != nullptr) {
        addToPropArc(d, "MM_VDWRAD", nr, 1, 2, perAtom([&](int i) {
                         const MerckTypeProps* t = typeProps(p->atomTypes[i]);
                         // Half of A times the fourth root of alpha: A = 4 and alpha = 1 give 2.0.
                         // The max keeps pow away from a negative base, which would yield NaN.
                         return t != nullptr ? 0.5 * t->A * std::pow(std::max(0.0, t->alpha), 0.25) : 0.0;
                     }),
                     nullptr);
    }
    if (p->atomTypes != nullptr) {
        // Collected as a side effect while the types are gathered, so the class test has to come
        // after that call.
        int highest = 0;
        addToPropArc(d, "MM_ATOM_TYPES", nr, 1, 2, perAtom([&](int i) {
                         highest = std::max(highest, p->atomTypes[i]);
                         return static_cast<double>(p->atomTypes[i]);
                     }),
                     nullptr);
        if (mmff) {
            const char* cls = highest <= 99 ? "BASE" : highest <= lastMerckTypeInFile() ? "EXTENDED" : "XTYPES";
            addToPropArc(d, "MMFF94_CLASS", 1, 1, 6, nullptr, cls);
        }
    }
    if (p->typeSymbols != nullptr) {
        std::vector<char> t(8 * static_cast<size_t>(nr) + 1, ' ');
        for (int k = 0; k < nr; ++k) std::memcpy(&t[8 * k], p->typeSymbols + 8 * real[k], 8);
        addToPropArc(d, "MM_ATOM_TDESC", nr, 8, 77, nullptr, t.data());
    }
    if (p->formalCharges != nullptr)
        addToPropArc(d, "MM_FORMAL_CHARGE", nr, 1, 2, perAtom([&](int i) { return p->formalCharges[i]; }), nullptr);
    if (p->charges != nullptr) {
        addToPropArc(d, "MM_CHARGE", nr, 1, 2, perAtom([&](int i) { return p->charges[i]; }), nullptr);
        double net = 0.0, dip[3] = {0, 0, 0};
        getDipole(n, x, p->charges, &net, dip);
        const double mag = std::sqrt(dip[0] * dip[0] + dip[1] * dip[1] + dip[2] * dip[2]);
        const double four[4] = {dip[0], dip[1], dip[2], mag};
        addToPropArc(d, "MM_DIPOLE", 4, 1, 4, four, nullptr);
        addToPropArc(d, "DIPOLE_VEC", 3, 1, 4, dip, nullptr);
        addToPropArc(d, "DIPOLE_MAG", 1, 1, 1, &mag, nullptr);
        if ((mol->runFlags & kRunPrintMask) != 0) {
            KX_printf("          Net Charge : %8.3f\n", net);
            KX_printf("       Dipole Moment : %8.3f Debye\n", mag);
            KX_printf("          components : %9.4f %9.4f %9.4f\n", dip[0], dip[1], dip[2]);
        }
    }
    if (mmff)
        addToPropArc(d, "MM_LP_COUNT", nr, 1, 2, perAtom([&](int i) {
                         int c = 0;
                         getAtomLPcount(mol, i, &c);
                         return static_cast<double>(c);
                     }),
                     nullptr);
    if (fingerprint != nullptr) {
        // Unlike the per-atom properties above, this one has n entries with dummies included,
        // since fingerprint is indexed by record atom.
        v.assign(static_cast<size_t>(n), 0.0);
        for (int i = 0; i < n; ++i) v[i] = fingerprint[i];
        addToPropArc(d, "MM_CHIRAL_FINGERPRINT", n, 1, 4, v.data(), nullptr);
    }
    const double minutes = cputime_() / 60.0;
    // The first pass stores its time under the first name; once that name is in the dictionary,
    // later passes use the second.
    addToPropArc(d, findProp("MECH_CPUTIME_1", d) != nullptr ? "MECH_CPUTIME_2" : "MECH_CPUTIME_1", 1, 1, 1, &minutes,
                 nullptr);
    if (mol->engineFlags & kEngLogP) {
        // 9e99 marks a value as not computed. The results come in pairs, and a pair is stored only
        // if its first member was replaced by something below 1e99.
        double out[4] = {9e99, 9e99, 9e99, 9e99};
        runExtClogP(mol, "C:/test1", mol->runPrintLevel, out);
        double last = 9e99;
        if (out[0] < 1e99) {
            addToPropArc(d, "LOGP_MMFF94", 2, 1, 4, out, nullptr);
            last = out[0];
        }
        if (out[2] < 1e99) addToPropArc(d, "LOGP_MMFF94_EXT", 2, 1, 4, out + 2, nullptr);
        if (last < 1e99) addToPropArc(d, "LOGP_MMFF94_PRED", 1, 1, 1, &last, nullptr);
    }
    if (mol->engineFlags & kEngDumpExtra) dumpExtraInputs(mol, p, x);
    if (mol->runPrintLevel > 1 && d != nullptr) runTests(mol, p, x, label);
    return 0;
}

// A record without parameters is caught by the null test in the overload called here; mol itself
// must not be null.
int doProps(MmMolecule* mol, const double* xyz, const int32_t* fingerprint) {
    return doProps(mol->merckPars, xyz, fingerprint, nullptr);
}

int doMMprops(MmMolecule* mm) {
    if (mm != nullptr && mm->merckPars != nullptr) doProps(mm->merckPars, mm->coords, nullptr, nullptr);
    return 0;
}

void freeFFstatics() {
    freeFmercks();
    freeFambers();
}
