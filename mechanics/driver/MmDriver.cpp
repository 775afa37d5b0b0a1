// The minimization driver: symmetry, the stage plan, constraint passes,
// frequencies and the end of a run. See MmDriver.h and NOTES.md.
#include "mechanics/driver/MmDriver.h"

#include "geometry/PointGroup.h"
#include "kx/KXOutput.h"
#include "kx/KXRuntime.h"
#include "kx/MMNumDof.h"
#include "mechanics/driver/BondTable.h"
#include "mechanics/driver/EnergyDispatch.h"
#include "mechanics/driver/MmAlign.h"
#include "mechanics/driver/ForceFieldJob.h"
#include "mechanics/driver/MmAuxProps.h"
#include "mechanics/driver/MmMolecule.h"
#include "mechanics/driver/MmOptions.h"
#include "mechanics/driver/MmProps.h"
#include "mechanics/driver/MmReports.h"
#include "mechanics/driver/MmRunModes.h"
#include "mechanics/driver/NumHessian.h"
#include "mechanics/driver/PairClasses.h"
#include "mechanics/driver/RigidMotion.h"
#include "mechanics/driver/SymEigen.h"
#include "mechanics/driver/TruncatedNewton.h"
#include "mechanics/forcefield/ForceFieldReports.h"
#include "mechanics/forcefield/MerckPars.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Runs one mechanics job on an MmMolecule, from symmetry detection to published results.
// mechWrapper wraps doMinimize with isomer fingerprints taken before and after, then the property
// pass; destroy_hold frees what the run left in the record. doMinimize loops over stages of
// tightening tolerances, calling doFF_ once per pass, and may repeat passes for constraints or
// symmetry. Symmetry steps may recentre and turn the coordinates, so each such change is folded
// into backRotation and backTranslation. SymWork carries the symmetry tables from the search to
// the steps that store and use them.
constexpr int kResultClearMask = 0x10000000 | 0x8000000 | 0x80000 | 0x20000 | 0x10000 | 0x8000;

// Nulling the pointer allows repeated clean-up and lets later code test for a missing array. It
// fits only memory from the malloc family.
template <class T>
void release(T*& p) {
    std::free(p);
    p = nullptr;
}

bool printing(const MmMolecule* mol) { return (mol->runFlags & kRunPrintMask) > 0; }
bool symmetryOn(const MmMolecule* mol) { return !(mol->runFlags & kRunNoSymmetry); }
// These two fields always run as a single stage and skip the frequency block.
bool isMm4Field(int ff) { return ff == 128 || ff == 129; }

// Copies exactly three characters, so shorter group codes must come padded with blanks, as "C1 "
// does.
void setGroup(MmMolecule* mol, const char* code, int order, int nops) {
    std::memcpy(mol->pointGroup, code, 3);
    mol->pointGroup[3] = '\0';
    mol->groupOrder = order;
    mol->nSymOps = nops;
}

// Leaves the allocated symmetry tables in place; storeSymmetryBlock or destroy_hold frees them
// later.
void setC1(MmMolecule* mol) {
    setGroup(mol, "C1 ", 1, 1);
    mol->nSymUnique = 0;
}

// The group as the reports show it ("C2v").
void prettyName(const MmMolecule* mol, char* out) {
    std::memset(out, 0, kPointGroupLabelSize + 2);
    // A record whose group was never set is shown as C1, and an order below 1 is passed on as 1.
    // The trailing blanks are cut afterwards.
    std::memcpy(out, mol->pointGroup[0] != '\0' ? mol->pointGroup : "C1 ", 3);
    prettygroup_(out, mol->groupOrder > 0 ? mol->groupOrder : 1);
    for (size_t k = std::strlen(out); k > 0 && out[k - 1] == ' '; --k) out[k - 1] = '\0';
}

// Column-major 3x3 product helpers for the back transform.
void matMul(const double* A, const double* B, double* C) {   // row-major C = A B
    // The product is built in a local array, so C may be the same matrix as A; findGroup relies on
    // this when it updates backRotation in place.
    double t[9];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) t[3 * r + c] = A[3 * r] * B[c] + A[3 * r + 1] * B[3 + c] + A[3 * r + 2] * B[6 + c];
    std::memcpy(C, t, sizeof t);
}

// The search's tables of the current group, and the group of the pass
// before.
struct SymWork {
    std::vector<int> ieq;          // kSymMapStride per atom
    std::vector<double> ops;       // as the search returns them
    std::vector<int> work;         // n x n
    std::vector<int> uniq;
    char lastGroup[4] = {0, 0, 0, 0};   // group of the previous pass
    // Together with lastGroup this tells the extra pass after the last stage whether the symmetry
    // has changed; if both are equal, the loop ends.
    int lastOps = 0;
};

// symtry_ at the tolerance on the centred coordinates: the group, its
// operations and image table in w, the coordinates put in the group's
// orientation, and the back transform updated so published coordinates
// stay in the caller's frame. False when the search failed (nothing
// changed but the centring).
bool findGroup(MmMolecule* mol, SymWork& w, double tol) {
    const int n = mol->nAtoms;
    double* x = mol->coords;
    double shift[3] = {0, 0, 0};
    // A published point is R x + t, with R the back rotation and t the back translation. Centring
    // replaces x by x - shift, so t must gain R times shift. With R the identity and a shift of
    // (1, 0, 0), t grows by 1 in x.
    centats_(&n, x, shift);
    for (int r = 0; r < 3; ++r)
        mol->backTranslation[r] += mol->backRotation[3 * r] * shift[0] + mol->backRotation[3 * r + 1] * shift[1] +
                                   mol->backRotation[3 * r + 2] * shift[2];
    // The turned coordinates go to a separate array, so a failed search leaves mol->coords centred
    // but not turned.
    std::vector<double> xout(3 * static_cast<size_t>(n));
    double rot[9];
    char code[8] = {0};
    int order = 0, nops = 0;
    const int one = 1;
    w.ieq.assign(static_cast<size_t>(n) * kSymMapStride, 0);
    w.ops.assign(9 * kMaxSymOps, 0.0);
    if (symtry_(&n, mol->atomicNumbers, x, code, &order, xout.data(), rot, &nops, w.ieq.data(), w.ops.data(), &tol,
                &one, &one) != 0 ||
        nops < 1)
        return false;
    // x = ROT^T xout + c: fold ROT^T and the centre c into the back transform.
    double cin[3] = {0, 0, 0}, cout[3] = {0, 0, 0};
    // A rotation plus a shift carries the mean of the points to the mean of their images. The
    // centre c therefore follows from the two means as cin - ROT^T cout, with no need to pick a
    // reference atom.
    for (int a = 0; a < n; ++a)
        for (int c = 0; c < 3; ++c) cin[c] += x[3 * a + c] / n, cout[c] += xout[3 * a + c] / n;
    double RT[9];   // row-major ROT^T: element (r, c) = ROT(c, r) = rot[3 r + c] (column-major ROT)
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) RT[3 * r + c] = rot[3 * r + c];
    double centre[3];
    for (int r = 0; r < 3; ++r) centre[r] = cin[r] - (RT[3 * r] * cout[0] + RT[3 * r + 1] * cout[1] + RT[3 * r + 2] * cout[2]);
    // The translation is updated before the rotation because it needs the old R: R (ROT^T xout +
    // c) + t equals (R ROT^T) xout + (R c + t). Swapping the two steps would turn c by the wrong
    // matrix.
    for (int r = 0; r < 3; ++r)
        mol->backTranslation[r] += mol->backRotation[3 * r] * centre[0] + mol->backRotation[3 * r + 1] * centre[1] +
                                   mol->backRotation[3 * r + 2] * centre[2];
    matMul(mol->backRotation, RT, mol->backRotation);
    std::copy(xout.begin(), xout.end(), x);
    setGroup(mol, code, order, nops);
    return true;
}

// Symmetry of the current structure at the run's tolerance (findGroup),
// announced. False when the group could not be determined (atoms too
// close, or the search failed).
bool determineSymmetry(MmMolecule* mol, SymWork& w, bool firstPass) {
    const int n = mol->nAtoms;
    double* x = mol->coords;
    // Two atoms closer than 0.1 A leave the group undetermined.
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            double d2 = 0.0;
            for (int c = 0; c < 3; ++c) d2 += (x[3 * i + c] - x[3 * j + c]) * (x[3 * i + c] - x[3 * j + c]);
            // The squared distance is compared with 0.1 squared: atoms 0.09 A apart give 0.0081
            // and stop the search, while atoms 0.11 A apart give 0.0121 and pass.
            if (d2 < 0.01) {
                if (printing(mol)) {
                    KX_printf(" Atoms too close together\n");
                    for (int a : {i, j})
                        KX_printf(" > %3d %4s [%2d] %f %f %f\n", a + 1, mol->labels + static_cast<size_t>(a) * mol->labelWidth,
                                  mol->atomicNumbers[a], x[3 * a], x[3 * a + 1], x[3 * a + 2]);
                }
                return false;
            }
        }
    if (!findGroup(mol, w, std::fabs(mol->options.symmetryTol))) return false;
    char name[kPointGroupLabelSize + 2];
    prettyName(mol, name);
    if (mol->runPrintLevel > 1)
        KX_printf(firstPass ? "\n Initial molecular symmetry is %s\n" : "\n New molecular symmetry is %s\n", name);
    return true;
}

// The symmetry block of the record (unique atoms, image table, operations
// row-major) from the search's tables. 0, or 15 when the unique atoms
// could not be determined, 12 out of memory.
int storeSymmetryBlock(MmMolecule* mol, SymWork& w) {
    const int n = mol->nAtoms, nops = mol->nSymOps;
    // The extra element here and in the allocations below keeps the sizes above zero.
    w.work.assign(static_cast<size_t>(n) * n + 1, 0);
    w.uniq.assign(static_cast<size_t>(n) + 1, 0);
    int ndof = 0, nclass = 0, ierr = 0;
    mmnumdof_(&n, &nops, mol->pointGroup, &mol->groupOrder, &ndof, &nclass, w.uniq.data(), w.ieq.data(),
              w.work.data(), &ierr);
    if (ierr != 0) return 15;
    // The old arrays are released only once the unique atoms are known, so status 15 leaves the
    // previous block in place. After status 12 some new arrays may be set and others null;
    // destroy_hold copes with both.
    release(mol->symUnique);
    release(mol->symImageTable);
    release(mol->symOpMatrices);
    mol->symUnique = static_cast<int32_t*>(std::calloc(static_cast<size_t>(nclass) + 1, sizeof(int32_t)));
    mol->symImageTable = static_cast<int32_t*>(std::calloc(static_cast<size_t>(n) * kSymMapStride + 1, sizeof(int32_t)));
    mol->symOpMatrices = static_cast<double*>(std::calloc(9 * static_cast<size_t>(nops) + 1, sizeof(double)));
    if (mol->symUnique == nullptr || mol->symImageTable == nullptr || mol->symOpMatrices == nullptr) {
        KX_printf("Unable to allocate memory (symmetry)\n");
        return 12;
    }
    mol->nSymUnique = nclass;
    std::copy(w.uniq.begin(), w.uniq.begin() + nclass, mol->symUnique);
    std::copy(w.ieq.begin(), w.ieq.end(), mol->symImageTable);
    // The search's operation k carries atom a onto ieq(a, k) as the
    // row-major product ops[9k + 3r + c] x_c: the record's layout.
    std::copy(w.ops.begin(), w.ops.begin() + 9 * static_cast<size_t>(nops), mol->symOpMatrices);
    return 0;
}

// Exactly symmetric coordinates: each orbit rebuilt from its unique atom.
void tidy(MmMolecule* mol, SymWork& w) {
    // Reads nSymUnique and symUnique from the record, so storeSymmetryBlock must have run for the
    // current group first; the image table and operations come from w and must belong to the same
    // search.
    const int n = mol->nAtoms, nops = mol->nSymOps, nuniq = mol->nSymUnique;
    std::vector<int> uniq(mol->symUnique, mol->symUnique + nuniq);
    std::vector<int> work(static_cast<size_t>(n) * 4 + 8, 0);
    const double tol = std::fabs(mol->options.symmetryTol);
    tidysym_(&n, &nuniq, uniq.data(), &nops, w.ieq.data(), w.ops.data(), work.data(), mol->coords, &tol);
}

// Tolerance of the check a symmetrized structure gets: the group it has
// exactly, not the one it nearly has.
constexpr double kTightSymmetryTol = 1e-5;

// The group of the (tidied) structure at the tight tolerance. When it
// differs from the run's group in code, operations or axis order, it
// becomes the run's group, in its own orientation, with its unique atoms
// (mmnumdof_), and the change is reported; otherwise nothing changes.
// 0, or the status of storeSymmetryBlock.
int recheckAtTightTolerance(MmMolecule* mol, SymWork& sym) {
    const int n = mol->nAtoms;
    // findGroup changes the coordinates, the back transform and the group fields even when its
    // answer turns out to be unwanted, so all of them are saved here and put back together.
    // Restoring only some would break the link between the stored and the published frame.
    const std::vector<double> coords(mol->coords, mol->coords + 3 * n);
    double backRotation[9], backTranslation[3];
    std::memcpy(backRotation, mol->backRotation, sizeof backRotation);
    std::memcpy(backTranslation, mol->backTranslation, sizeof backTranslation);
    char group[4];
    std::memcpy(group, mol->pointGroup, 4);
    const int order = mol->groupOrder, nops = mol->nSymOps;
    char before[kPointGroupLabelSize + 2];
    prettyName(mol, before);
    SymWork tight;
    const bool found = findGroup(mol, tight, kTightSymmetryTol);
    if (!found || (std::strncmp(mol->pointGroup, group, 3) == 0 && mol->nSymOps == nops && mol->groupOrder == order)) {
        std::copy(coords.begin(), coords.end(), mol->coords);
        std::memcpy(mol->backRotation, backRotation, sizeof backRotation);
        std::memcpy(mol->backTranslation, backTranslation, sizeof backTranslation);
        setGroup(mol, group, order, nops);
        return 0;
    }
    char after[kPointGroupLabelSize + 2];
    prettyName(mol, after);
    if (mol->runPrintLevel > 1)
        KX_printf(mol->nSymOps > nops ? " Increasing symmetry. from %s,%d to %s,%d\n"
                                      : " High Tolerance Symmetry Changed. from %s,%d to %s,%d\n",
                  before, nops, after, mol->nSymOps);
    // The new group becomes the run's group, so its tables must replace the old ones before
    // storeSymmetryBlock and any later tidy read them.
    sym.ieq.swap(tight.ieq);
    sym.ops.swap(tight.ops);
    // C1 has no images to rebuild and needs no stored block.
    if (std::strncmp(mol->pointGroup, "C1 ", 3) == 0 || mol->nSymOps < 2) {
        setC1(mol);
        return 0;
    }
    return storeSymmetryBlock(mol, sym);
}

// --- Stage plan -------------------------------------------------------------

struct Saved {
    // The caller's distance, energy and gradient tolerances. Stage factors multiply these values,
    // and doMinimize puts them back when a staged run ends.
    double d, e, g;
    // Copies of the nonbonded ranges, written back together with the tolerances.
    double touch, nearR, farR;
};

struct StageSettings {
    // Values for pcgMatrixType and pcgMaxClass.
    int T, C;
    double dF, eF, gF;   // factors of the saved tolerances
    // The two letters handed to doFF_ for the stage.
    char first, last;
};

// Scales the saved tolerances, not the current ones, so the factors of successive stages do not
// compound. With a saved gradient tolerance of 0.01, a factor of 20 gives 0.2, and a later factor
// of 1 gives 0.01 again.
void applyStage(MmMolecule* mol, const Saved& s, const StageSettings& st, char* letters) {
    mol->options.pcgMatrixType = st.T;
    mol->options.pcgMaxClass = st.C;
    mol->options.distanceTol = s.d * st.dF;
    mol->options.energyTol = s.e * st.eF;
    mol->options.gradientTol = s.g * st.gF;
    letters[0] = st.first;
    letters[1] = st.last;
}

// --- Frequencies ------------------------------------------------------------

bool makeFullHessian(MmMolecule* mol) {
    // The size is worked out in 64 bits: 20000 atoms give 60000 rows and 3.6e9 elements, more than
    // an int can hold.
    const int64_t n3 = 3LL * mol->nAtoms;
    if (mol->cartHessian == nullptr)
        mol->cartHessian = static_cast<double*>(std::calloc(static_cast<size_t>(n3 * n3) + 1, sizeof(double)));
    if (mol->cartHessian == nullptr) {
        KX_printf("Unable to allocate memory for FREQ calculation.\n");
        return false;
    }
    // An array kept from an earlier calculation is reused, so its old values must be cleared.
    // fillFromBlocks writes only the blocks of the pattern and leaves the rest at zero.
    std::fill(mol->cartHessian, mol->cartHessian + n3 * n3, 0.0);
    return true;
}

// The dense Hessian from the packed blocks of the sparse map (Cartesian
// record): diagonal blocks with their mid and far parts, the off-diagonal
// blocks of the pattern, mirrored.
void fillFromBlocks(MmMolecule* mol) {
    const MerckPars* p = mol->merckPars;
    const int n = p->nAtoms;
    const int64_t N = 3LL * n;
    double* H = mol->cartHessian;
    for (int a = 0; a < n; ++a) {
        const int m = p->w[a];
        const double* D = p->hessBlocks + p->aA[a];
        // Upper triangle of the diagonal block (xx xy xz, yy yz, zz).
        const double* mid = p->midDiag != nullptr ? p->midDiag + 6 * a : nullptr;
        const double* far = p->farDiag != nullptr ? p->farDiag + 6 * a : nullptr;
        // With m partners an atom's block holds three shrinking rows: x starts at 0, y at 3 + 3m
        // and z at 5 + 6m, each with its diagonal part first and its partner triples after. For m
        // = 2 the diagonal values lie at 0, 1, 2, 9, 10 and 17, the partner parts start at 3, 11
        // and 18, and the block has 24 values.
        const double diag[6] = {D[0], D[1], D[2], D[3 + 3 * m], D[4 + 3 * m], D[5 + 6 * m]};
        const int rr[6] = {0, 0, 0, 1, 1, 2}, cc[6] = {0, 1, 2, 1, 2, 2};
        for (int k = 0; k < 6; ++k) {
            double v = diag[k] + (mid != nullptr ? mid[k] : 0.0) + (far != nullptr ? far[k] : 0.0);
            H[(3 * a + rr[k]) * N + 3 * a + cc[k]] = v;
        }
        for (int q = 0; q < m; ++q) {
            // The first entry of the atom's row in ja is skipped; partner q pairs with the q-th
            // triple of each row above.
            const int b = p->ja[p->ia[a] + 1 + q];
            for (int c = 0; c < 3; ++c) {
                H[(3 * a) * N + 3 * b + c] = D[3 + 3 * q + c];
                H[(3 * a + 1) * N + 3 * b + c] = D[5 + 3 * m + 3 * q + c];
                H[(3 * a + 2) * N + 3 * b + c] = D[6 + 6 * m + 3 * q + c];
            }
        }
    }
    // The upper triangle overwrites the lower one, so this must follow the filling of all blocks,
    // and only blocks with b above a survive.
    for (int64_t r = 0; r < N; ++r)
        for (int64_t c = r + 1; c < N; ++c) H[c * N + r] = H[r * N + c];
}

void printModes(const char* head, const std::vector<double>& w) {
    for (size_t k = 0; k < w.size(); k += 6) {
        KX_printf("%s%4d ", head, static_cast<int>(k) + 1);
        for (size_t j = k; j < std::min(w.size(), k + 6); ++j) KX_printf(" %13.8f ", w[j]);
        KX_printf("\n");
    }
}

// Called at the start of a minimization and again by destroy_hold; the nulled pointers make the
// repeat harmless.
void freeRunArrays(MmMolecule* mol) {
    release(mol->atomScratch);
    release(mol->gradCopy);
    release(mol->groupCharges);
    release(mol->groupInvSize);
}

}  // namespace

// Decomposes the matrix, replaces the low eigenvalues and builds it again from the same
// eigenvectors. Returns the number of replaced modes, 0 when nothing was changed (also when the
// decomposition fails), or -12 without memory. The input is rewritten only when at least one mode
// changes.
int adjustNegativeHessian(int n3, double* hessian, int printLevel) {
    const int64_t N = n3;
    std::vector<double> A;
    std::vector<double> w;
    try {
        // Work goes on in a copy, because the eigenvectors replace the matrix they are computed
        // from while the caller's Hessian must survive an early return.
        A.assign(hessian, hessian + N * N);
        w.assign(N, 0.0);
    } catch (...) {
        KX_printf("ERROR: no memory to convert hessian\n");
        return -12;
    }
    if (ssqeig_ab0_(&n3) == nullptr) {
        KX_printf("ERROR: no memory to convert hessian\n");
        return -12;
    }
    // Row-major symmetric input is its own column-major transpose.
    if (ssqeig_ab_(&n3, A.data(), w.data()) != 0) return 0;
    if (printLevel > 1) printModes("Original Modes: ", w);
    std::vector<double> lam = w;
    int changed = 0, negatives = 0, smalls = 0, lastJ = -1;
    for (int64_t k = 0; k < N; ++k) {
        const double l = w[k];
        double v = l;
        // Values within 1e-4 of zero become exactly 0, negative ones 1.60, 1.61 and so on, and
        // positive ones below 2 become 2.00, 2.01 and so on. Close neighbours share one value so
        // that a degenerate pair stays degenerate. For example -0.5, -0.1, 0.00001, 0.5, 0.50005,
        // 1.0, 5.0 become 1.60, 1.61, 0, 2.00, 2.00, 2.01, 5.0, with six changed.
        if (l * l < 1e-8) {
            v = 0.0;
        } else if (l < 0.0) {
            v = 1.6 + 0.01 * negatives++;
        } else if (l < 2.0) {
            int j = smalls;
            if (k >= 2 && lastJ >= 0 && std::fabs(l - w[k - 1]) < 0.0001)
                j = lastJ;
            else
                ++smalls;
            lastJ = j;
            v = 2.0 + 0.01 * j;
        }
        if (v != l) ++changed;
        lam[k] = v;
    }
    // Without a change the rebuild is skipped, which would only add rounding errors to the
    // Hessian.
    if (changed == 0) return 0;
    KX_printf("  Adjusted %d (out of %d) low frequency modes\n", changed, n3);
    // H = V diag(lam) V^T, V's columns the eigenvectors (column-major in A).
    for (int64_t r = 0; r < N; ++r)
        for (int64_t c = 0; c < N; ++c) {
            double s = 0.0;
            for (int64_t k = 0; k < N; ++k) s += A[k * N + r] * lam[k] * A[k * N + c];
            hessian[r * N + c] = s;
        }
    // Rounding can make the two halves differ slightly; averaging each pair restores exact
    // symmetry.
    for (int64_t r = 0; r < N; ++r)
        for (int64_t c = r + 1; c < N; ++c) {
            const double m = 0.5 * (hessian[r * N + c] + hessian[c * N + r]);
            hessian[r * N + c] = hessian[c * N + r] = m;
        }
    if (printLevel > 1) {
        std::vector<double> B(hessian, hessian + N * N), w2(N);
        if (ssqeig_ab_(&n3, B.data(), w2.data()) == 0) printModes("Modified Modes: ", w2);
    }
    return changed;
}

// Adds the energy terms that come after minimization: a solvation term from one more force-field
// call, or a LogP term for a typing-only job with kRunExtend. The two cases exclude each other.
// The return value concerns the LogP part only; a failure of the solvation call goes into status,
// and only if that was still 0.
int singlePtCorrection(MmMolecule* mol, int* status) {
    int result = 0;
    double eu = 1.0;
    getUnitCnv(mol->engineFlags, &eu, nullptr, nullptr);
    const int post = mol->options.postSolvent & kEngSolventMask;
    const bool typeOnly = (mol->engineFlags & kEngTypeOnly) != 0;
    if (post != 0 && !typeOnly) {
        if (printing(mol)) KX_printf("\n Performing final solvation calculation\n");
        // The flags are changed for this one call and restored below, so the rest of the run still
        // sees its own solvent and optimization settings.
        const int run0 = mol->runFlags, eng0 = mol->engineFlags;
        mol->runFlags &= ~kRunOptimize;
        mol->engineFlags = (mol->engineFlags & ~kEngSolventMask) | post;
        int limit = 0, cycles = 0, charge = 0, st = 0, flags = 0;
        const int pass = 0x10, extra = 0;
        double e = 0.0;
        // A new record: the solvation terms need their arrays.
        mol->newFFRecord = 1;
        doFF_(mol, mol->coords, nullptr, &mol->nCons, &limit, "a", "d", &pass, nullptr, &extra, &cycles, &e, nullptr,
              &charge, &st, &flags);
        if (*status == 0) *status = st;
        const double solv = mol->merckPars != nullptr ? mol->merckPars->eComp[17] : 0.0;
        if (printing(mol)) {
            KX_printf("\n Solvation energy %10.5f\n", solv * eu);
            KX_printf(" Combined energy  %10.5f\n\n", e * eu);
        }
        // Solvation is kept apart from the energy: a combined energy of -30 with a solvation of
        // -10 leaves energy at -20 and solvEnergy at -10. The force-field record is adjusted in
        // the same way, and its component is zeroed so the term is not counted twice.
        mol->solvEnergy = solv;
        if (mol->merckPars != nullptr) {
            mol->merckPars->solvEnergy = solv;
            mol->merckPars->eTotal -= solv;
            mol->merckPars->eComp[17] = 0.0;
        }
        mol->energy = e - solv;
        mol->runFlags = run0;
        mol->engineFlags = eng0;
    }
    const int ff = mol->options.forceField;
    if (typeOnly && (mol->runFlags & kRunExtend) && (ff < 128 || ff > 138)) {
        double out[4] = {0, 0, 0, 0};
        result = runExtClogP(mol, nullptr, mol->runPrintLevel > 1 ? mol->runPrintLevel : 0, out);
        if (result == 0) {
            // Unlike the solvation term above, this value is added to the energy as well as to
            // solvEnergy.
            mol->solvEnergy += out[0];
            mol->energy += out[0];
            if (mol->merckPars != nullptr) mol->merckPars->eTotal += out[0];
            if (printing(mol)) KX_printf("\n LogP             %10.5f / %5.2f\n\n", out[0], out[1]);
        }
    }
    return result;
}

// Leaves early only when memory fails during set-up or the atoms had to be reordered. Otherwise
// the stage loop ends either with endRun set, which skips coordinate printing, frequencies and
// alignment, or by a plain break, which allows them. Both ways reach the final steps, which apply
// the single-point correction when the status permits, publish the result and restore the staged
// tolerances.
int doMinimize(MmMolecule* mol) {
    const int n = mol->nAtoms;
    const bool print = printing(mol);
    const int runPL = mol->runPrintLevel;
    int status = 0;
    // Step 1.
    mol->runResult &= ~kResultClearMask;
    std::memset(mol->pointGroup, 0, sizeof mol->pointGroup);
    {
        // The shared progress values start from zero, so a poller does not read those of an
        // earlier run.
        const double zero = 0.0;
        const int step0 = 0;
        copyToShared(nullptr, &zero, &zero, &step0, mol, nullptr);
    }
    // Without an existing force-field record the extra allowance is 3n + 5 cycles, 35 for ten
    // atoms; with one it comes from the options.
    int extraAllow = mol->merckPars != nullptr ? mol->options.extraCycles : 3 * n + 5;
    // Step 2: labels.
    if (print && mol->labels != nullptr && mol->labels[0] == '\0')
        load_old_fashion_labels(mol->labels, mol->labelWidth, n, mol->atomicNumbers);
    // Step 3: charge groups.
    if (mol->engineFlags & (kEngFarMultipoleMask | kEngDynamics)) {
        const int sorted = sortIntoChargeGroups(mol, n);
        if (sorted == 12) return 12;
        // The atoms are not in charge-group order. Nothing is minimized: an input file with the
        // atoms in the needed order is printed and the function returns.
        if (sorted != 0) {
            const MmChargeGroups& G = mol->groups;
            KX_printf(" ERROR: Sorting not yet really working!\n");
            KX_printf(" Try running with this sorted input file:\n");
            KX_printf("++++++ new input file +++++ \n");
            KX_printf(" SOPT\n");
            KX_printf("   Regenerated input file\n");
            KX_printf(" 0 1\n");
            for (int p = 0; p < n; ++p) {
                const int a = G.order[p];
                KX_printf(" %3d %15.9f %15.9f %15.9f\n", mol->atomicNumbers[a], mol->coords[3 * a],
                          mol->coords[3 * a + 1], mol->coords[3 * a + 2]);
            }
            KX_printf("ENDCART\n");
            KX_printf("ATOMLABELS\n");
            for (int p = 0; p < n; ++p)
                KX_printf("  \"%s\" \n", mol->labels + static_cast<size_t>(G.order[p]) * mol->labelWidth);
            KX_printf("ENDATOMLABELS\n");
            KX_printf("HESSIAN\n");
            for (int p = 0; p < n; ++p) {
                KX_printf(" %4d", 4);
                if ((p + 1) % 12 == 0) KX_printf("\n");
            }
            if (n % 12 != 0) KX_printf("\n");
            std::vector<int> list(static_cast<size_t>(n) + 8);
            for (int p = 0; p < n; ++p) {
                // The bond-table calls use original atom numbers counted from 1, while p and q are
                // positions in the new order counted from 0.
                int atom = G.order[p] + 1, count = 0;
                connected_atoms_(mol->bondTable, &atom, &count, list.data());
                std::vector<std::pair<int, int>> later;
                for (int k = 0; k < count; ++k) {
                    const int q = G.position[list[k] - 1];
                    // Each bond is seen from both of its atoms and printed only from the one that
                    // comes first in the new order. Sorting by q then lists the partners in
                    // ascending order.
                    if (q > p) later.push_back({q, list[k]});
                }
                std::sort(later.begin(), later.end());
                for (const auto& [q, partner] : later) {
                    int other = partner;
                    const int type = isConn_(mol->bondTable, &atom, &other);
                    KX_printf(" %3d %3d    %2d \n", p + 1, q + 1, type);
                }
            }
            KX_printf("ENDHESSIAN\n");
            KX_printf("------ new input file ----- \n");
            return kDriverResorted;
        }
        if (runPL > 2) {
            KX_printf("%3s %6s %4s  %3s  %3s\n", "cnt", "label", "orig", "g", "m");
            for (int p = 0; p < n; ++p) {
                const int a = mol->groups.order[p];
                const int g = mol->groups.groupOfAtom[p];
                KX_printf("%3d %6s %4d  %3d  %3d\n", p + 1, mol->labels + static_cast<size_t>(a) * mol->labelWidth,
                          a + 1, g, mol->groups.fragmentOfGroup[g]);
            }
        }
    }
    // Step 4: symmetry search.
    if (mol->options.symmetryTol < 0.0) {
        KX_printf("Searching for symmetry.\n");
        // A negative tolerance asks for the search. Making it positive prevents another search on
        // the next run and gives the later steps a usable tolerance.
        mol->options.symmetryTol = -mol->options.symmetryTol;
        std::vector<double> xs(mol->coords, mol->coords + 3 * n), xs2(3 * static_cast<size_t>(n));
        for (int tries = 0; tries < 6; ++tries) {
            char code1[kPointGroupLabelSize + 2] = {0}, code2[kPointGroupLabelSize + 2] = {0};
            int nops1 = 0, nuniq1 = 0, ndof1 = 0, nops2 = 0, nuniq2 = 0, ndof2 = 0;
            double dev1 = 0.0, dev2 = 0.0;
            const int better = symsearch_(n, mol->atomicNumbers, xs.data(), code1, &nops1, &nuniq1, &ndof1, xs2.data(),
                                          code2, &nops2, &nuniq2, &ndof2, &dev1, &dev2);
            if (tries == 0) {
                KX_printf("                              Symm. Unique          Atoms Moved\n");
                KX_printf("                               Ops   atoms  DOF  %-8s %-8s\n", "average", "maximum");
                KX_printf("Original Symmetry:        %3s [%2d]   %3d   %3d  %8.6f %8.6f\n", code1, nops1, nuniq1, ndof1,
                          0.0, 0.0);
            }
            if (better != 1) break;
            KX_printf("Symmetry Improvement to : %3s [%2d]   %3d   %3d  %8.6f %8.6f\n", code2, nops2, nuniq2, ndof2,
                      dev1, dev2);
            // The improved structure becomes the input of the next round, up to six rounds, and is
            // written to the molecule at once, so each accepted gain is kept even if the following
            // round finds none.
            xs = xs2;
            std::copy(xs.begin(), xs.end(), mol->coords);
            // The search stops at an OH or IH group or at any group whose code begins with T.
            if (std::strncmp(code2, "OH", 2) == 0 || std::strncmp(code2, "IH", 2) == 0 || code2[0] == 'T') break;
        }
    }
    // Step 5: buffers.
    freeRunArrays(mol);
    std::vector<double> grad(3 * static_cast<size_t>(n) + 3, 0.0);
    mol->atomScratch = static_cast<double*>(std::calloc(static_cast<size_t>(n) + 1, sizeof(double)));
    if (mol->atomScratch == nullptr) {
        KX_printf("Unable to allocate gradient memory for ForceField Calc.\n");
        return 12;
    }
    SymWork sym;
    // Step 6: the stage plan.
    const int ff = mol->options.forceField;
    int mode = (mol->runFlags & kRunModeMask) >> kRunModeShift;
    // With no cycles to spend, or with fields 128 and 129, the stage plan is dropped and one stage
    // runs at the caller's tolerances.
    if (mol->maxCycles < 1 || isMm4Field(ff)) mode = 0;
    const Saved saved = {mol->options.distanceTol, mol->options.energyTol, mol->options.gradientTol,
                         mol->NbRanges[kNbTouch],  mol->NbRanges[kNbNear],   mol->NbRanges[kNbFar]};
    const int savedT = mol->options.pcgMatrixType, savedC = mol->options.pcgMaxClass;
    (void)savedT;
    (void)savedC;
    char letters[2] = {'a', 'd'};
    int stages = 1;
    bool staged = false;
    if (mode != 0) {
        stages = 4;
        staged = true;
        // The first stage is deliberately coarse: a gradient tolerance of 0.001 becomes 10 and a
        // distance tolerance of 0.001 becomes 0.5. Later stages tighten step by step.
        applyStage(mol, saved, {6, 3, 500.0, 10000.0, 10000.0, 'a', 'c'}, letters);
        if (mode == kModeThaw && mol->nCons > 0) mol->runFlags |= kRunConstrain;
    }
    // Step 7: the stage loop.
    int stage = 0, passes = 0, improvePasses = 0;
    // afterLast marks the single extra pass of a second minimization, outOfCycles remembers a thaw
    // stage whose failure was forgiven, and endRun marks an exit that skips the steps directly
    // after the loop.
    bool afterLast = false, outOfCycles = false, endRun = false;
    double energy = 0.0, gnorm = 0.0;
    int nCons = mol->nCons;
    mol->cyclesUsed = 0;
    for (;;) {
        const bool symOn = symmetryOn(mol);
        // 7.1 Symmetry.
        if (symOn && improvePasses == 0) {
            // Symmetry is determined on each pass until constraint improvement begins; improvement
            // passes keep the group they have. If it cannot be determined, the whole run goes on
            // as C1, because the flag set here is not cleared again.
            if (!determineSymmetry(mol, sym, passes == 0)) {
                if (print) KX_printf(" Problems determining symmetry, turning symmetry off\n");
                setC1(mol);
                mol->runFlags |= kRunNoSymmetry;
                mol->runResult |= kResultSymmetryUnknown;
            }
        }
        // 7.2 The second-minimization pass after the last stage.
        if (afterLast) {
            // The minimizer reported that the structure left its group, so the extra pass runs
            // without symmetry and with more cycles. Clearing the flag lets the final report speak
            // for the new pass only.
            if (mol->runResult & kResultSymmetryBroken) {
                if (print) KX_printf("\n\n  Secondary minimization to remove symmetry\n");
                setC1(mol);
                mol->runResult &= ~kResultSymmetryBroken;
                mol->maxCycles += extraAllow;
            } else if (!symOn || (std::strncmp(mol->pointGroup, sym.lastGroup, 3) == 0 && mol->nSymOps == sym.lastOps)) {
                // Unchanged: the block follows the new orientation and the
                // coordinates are made exactly symmetric.
                if (symOn && mol->nSymOps > 1 && storeSymmetryBlock(mol, sym) == 0 &&
                    (mol->runFlags & (kRunOptimize | kRunSecondMin)))
                    tidy(mol, sym);
                break;
            } else {
                if (print) KX_printf("\n\n  Secondary minimization to improve symmetry\n");
                mol->maxCycles += extraAllow;
            }
        }
        // 7.3 / 7.4.
        const bool optimizing = (mol->runFlags & (kRunOptimize | kRunSecondMin)) != 0;
        if (symmetryOn(mol) && std::strncmp(mol->pointGroup, "C1 ", 3) != 0 && mol->nSymOps > 1) {
            int st = storeSymmetryBlock(mol, sym);
            // The minimizer moves the unique atoms and rebuilds their images
            // exactly at every step: a start that is symmetric only within the
            // search's tolerance (an already minimized methylamine) would sit
            // below every step it tries, and its line search would fail.
            if (st == 0 && optimizing) tidy(mol, sym);
            // A symmetrized structure keeps only the group it has exactly.
            if (st == 0 && mol->symmetrize) {
                // The recheck may put the molecule into another group and orientation, so the
                // coordinates are rebuilt once more with the new tables. If the group fell to C1
                // there are no images, and the operation count skips the step.
                st = recheckAtTightTolerance(mol, sym);
                if (st == 0 && optimizing && mol->nSymOps > 1) tidy(mol, sym);
            }
            if (st == 12) {
                status = 12;
                endRun = true;
                break;
            }
            if (st != 0) {
                KX_printf("WARNING: Symmetry problems determining unique atoms\n");
                mol->runResult |= kResultSymmetryUnknown;
                endRun = true;
                break;
            }
        } else {
            setC1(mol);
            bool frozen = false;
            for (int i = 0; i < n && !frozen; ++i) frozen = mol->freeFlags[i] == 0 && (mol->runFlags & kRunPartial);
            // Recentring moves every atom, so it is done only when optimizing and when no atom is
            // frozen or pinned in place. The shift goes into the back translation as in findGroup,
            // so published coordinates do not jump.
            if ((mol->runFlags & kRunOptimize) && !frozen && mol->nPins == 0) {
                double shift[3] = {0, 0, 0};
                centats_(&n, mol->coords, shift);
                for (int r = 0; r < 3; ++r)
                    mol->backTranslation[r] += mol->backRotation[3 * r] * shift[0] +
                                               mol->backRotation[3 * r + 1] * shift[1] +
                                               mol->backRotation[3 * r + 2] * shift[2];
            }
        }
        // Recorded after any recheck, so the next comparison uses the group this pass really runs
        // with.
        std::memcpy(sym.lastGroup, mol->pointGroup, 4);
        sym.lastOps = mol->nSymOps;
        // 7.5 Announce.
        if (staged && runPL > 1) {
            if (runPL >= 3)
                KX_printf(" Optimization Mode %d) tolg: %7.5f tolb: %7.5f (%7.1f x) <%d/%d> [%c..%c]\n", stage + 1,
                          mol->options.gradientTol, mol->options.distanceTol,
                          saved.e != 0.0 ? mol->options.energyTol / saved.e : 0.0, mol->options.pcgMatrixType,
                          mol->options.pcgMaxClass, letters[0], letters[1]);
            else
                KX_printf(" Optimization Mode %d) tolg: %7.5f <%d/%d> [%c..%c]\n", stage + 1, mol->options.gradientTol,
                          mol->options.pcgMatrixType, mol->options.pcgMaxClass, letters[0], letters[1]);
        }
        // 7.6 Extra cycles of the stage.
        if (mol->maxCycles <= mol->cyclesUsed && extraAllow == 0)
            extraAllow = mode == kModeThaw ? mol->cyclesUsed / 2 + 5 : mol->cyclesUsed + 10;
        // 7.7 The force-field job.
        int cycles = mol->cyclesUsed, charge = 0;
        // The low bits give the stage and 0x10 marks the last one: four stages give 0, 1, 2 and
        // 0x13. A single stage gets 0x10, the value the single-point calls pass as well.
        const int code = stage + (stage == stages - 1 ? 0x10 : 0);
        // doFF_ gets a copy of the count, so the stage logic below works from mol->nCons.
        nCons = mol->nCons;
        doFF_(mol, mol->coords, grad.data(), &nCons, &mol->maxCycles, &letters[0], &letters[1], &code, nullptr,
              &extraAllow, &cycles, &energy, &gnorm, &charge, &status, &mol->runResult);
        if (print && (mol->runFlags & kRunOnlyPropIn) && (mol->engineFlags & kEngSolventMask) &&
            mol->merckPars != nullptr) {
            KX_printf(((mol->engineFlags & kEngSolventMask) == 2) ? "\n SM50R Solvation energy %10.5f\n\n"
                                                                  : "\n Solvation energy %10.5f\n\n",
                      mol->merckPars->eComp[17]);
        }
        mol->cyclesUsed = cycles;
        // A threaded run's poller reads the energy under the run's lock.
        grab_sm(mol);
        mol->energy = energy;
        release_sm(mol);
        mol->gradNorm = gnorm;
        if (mol->gradCopy != nullptr) std::copy(grad.begin(), grad.begin() + 3 * n, mol->gradCopy);
        // 7.8 Stop request.
        if (mmShouldStop(mol)) {
            endRun = true;
            break;
        }
        // 7.9 Failures.
        if (status != 0) {
            const bool second = (mol->runFlags & kRunSecondMin) != 0;
            const bool broken = (mol->runResult & kResultSymmetryBroken) != 0;
            const int consLeft = mol->nCons;
            // When a second minimization was requested and the symmetry broke, statuses other than
            // 2 and 20 end the run here, before the leniency for constraints below could reset
            // them.
            if (second && broken && status != 20 && status != 2) {
                endRun = true;
                break;
            }
            if (consLeft > 0) {
                // A failed pass is tolerated while constraints are active. In thaw mode this holds
                // for the first three stages, and in the last one with more than two constraints
                // and at most four improvement passes; in ordinary mode it holds for up to seven
                // improvement passes. The status is then reset so that the next pass starts
                // without it.
                const bool forgiven = (mode == kModeThaw && (stage <= 2 || (consLeft > 2 && improvePasses <= 4))) ||
                                      (mode == kModeOrdinary && improvePasses <= 7);
                if (!forgiven) {
                    endRun = true;
                    break;
                }
                status = 0;
            } else if (mode == kModeThaw && stage < stages - 1) {
                KX_printf(" OUT of cycles in thaw step %d. Trying again.\n", stage + 1);
                // The forgiven failure matters later: if a constraint turns out to have moved at
                // the end, the run is given status 2.
                outOfCycles = true;
                status = 0;
            } else {
                endRun = true;
                break;
            }
        }
        ++passes;
        // 7.10 Next stage.
        if (stage < stages - 1) {
            const int s = stage;
            if (mode == kModeThaw) {
                if (s == 0) {
                    applyStage(mol, saved, {7, 3, 50.0, 1000.0, 1000.0, 'a', 'c'}, letters);
                    if (print) KX_printf("\n\n  Relaxing (thawing) temporary constraints.\n");
                } else if (s == 1) {
                    // Larger molecules get the lower class. With maxSymAtoms at 100, for example,
                    // 201 atoms take 5 and 200 atoms take 6.
                    const int C = n > 2 * mol->options.maxSymAtoms ? 5 : 6;
                    applyStage(mol, saved, {7, C, 3.0, 20.0, 20.0, 'b', 'd'}, letters);
                    if (print) KX_printf("\n\n  Removing (thawing) temporary constraints.\n");
                    // A thawDrop of 0, or one covering the whole list, removes all constraints.
                    // Otherwise only the count shrinks, which drops entries from the end: ten
                    // constraints with a thawDrop of 4 leave the first six. The temporary ones
                    // must therefore stand last.
                    if (mol->thawDrop == 0 || mol->thawDrop >= mol->nCons) {
                        mol->nCons = 0;
                        mol->runFlags &= ~kRunConstrain;
                    } else {
                        mol->nCons -= mol->thawDrop;
                    }
                    mol->newFFRecord = 1;   // the restraints change: a fresh set-up
                    mol->cyclesUsed = 1;
                } else {
                    singlePtCorrection(mol, &status);
                    // The limit is checked on the corrected energy, before the costly last stage;
                    // 0 means that no limit is set. The break leaves endRun unset, but the status
                    // keeps the frequency block from running.
                    if (mol->options.initialEnergy != 0.0 && mol->energy > mol->options.initialEnergy) {
                        if (print)
                            KX_printf("\n\n   Energy of partially minimized structure too high\n   Terminating early\n");
                        status = kDriverEnergyTooHigh;
                        break;
                    }
                    applyStage(mol, saved, {7, 6, 1.0, 1.0, 1.0, 'c', 'd'}, letters);
                    if ((mol->runFlags & kRunSecondMin) && symmetryOn(mol) && runPL > 0)
                        KX_printf("  Reset minimization searching for symmetry\n");
                }
            } else if (mode == kModeThawNonH) {
                // The frozen heavy atoms are let go after the second stage.
                if (s >= 1) {
                    if (print) KX_printf("Turning off frozen centers\n");
                    mol->runFlags &= ~kRunPartial;
                    for (int i = 0; i < n; ++i) mol->freeFlags[i] = 1;
                    // The set of moving atoms has changed, so the force-field record must be made
                    // anew.
                    mol->newFFRecord = 1;
                }
            } else {
                // Modes 5 (no huge Hessian) and 1, 3, 4: after stage 0, 1, later.
                static const StageSettings kNext[2][3] = {
                    {{7, 3, 8.0, 500.0, 500.0, 'a', 'c'}, {7, 3, 3.0, 20.0, 20.0, 'b', 'd'}, {7, 3, 1.0, 1.0, 1.0, 'c', 'd'}},
                    {{7, 3, 8.0, 500.0, 500.0, 'a', 'c'}, {6, 4, 3.0, 20.0, 20.0, 'b', 'd'}, {6, 5, 1.0, 1.0, 1.0, 'c', 'd'}}};
                // Stage 0 takes the first column, stage 1 the second and later ones the third,
                // whose factors of 1 restore the caller's tolerances.
                applyStage(mol, saved, kNext[mode == kModeNoHugeHessian ? 0 : 1][std::min(s, 2)], letters);
            }
            ++stage;
            continue;
        }
        // 7.11 Constraint improvement after the last stage.
        if ((mol->runFlags & kRunOptimize) && (mol->nCons > 0 || mol->nPins > 0)) {
            int violations = 0, moved = 0;
            testConstraints(mol, mol->merckPars, mol->runFlags & kRunModeMask, stages, stage, improvePasses,
                            mol->nCons, mol->nCons, &violations, &moved);
            // At most seven extra passes are made. Each repeats the last stage, since stage is not
            // advanced, and keeps the present symmetry. The first one is announced as minimization
            // 2.
            if (violations > 0 && improvePasses <= 6) {
                ++improvePasses;
                if (print) KX_printf("\n Minimization #%d to improve %d constraints.\n\n", improvePasses + 1, violations);
                continue;
            }
            // Constraints that are still violated after those passes give status 2, which
            // mmRunHasResult accepts, so the structure and its energy are still reported.
            if (violations > 0) {
                if (print) KX_printf(" Unable to improve constrains.\n  Running out of cycles\n");
                status = 2;
                break;
            }
            if (moved > 0 && outOfCycles) {
                if (print) KX_printf(" A thawed torsion has moved too much\n");
                status = 2;
                break;
            }
        }
        // 7.12 One second-minimization pass after the last stage.
        if (status == 2 || status == 13 || status == 14) break;
        // afterLast permits this only once. The next pass either finds the group unchanged and
        // stops, or minimizes again with a larger cycle limit.
        if ((mol->runFlags & kRunSecondMin) && symmetryOn(mol) && !afterLast) {
            afterLast = true;
            continue;
        }
        break;
    }
    // After the loop.
    if (!endRun) {
        if (print) KX_printf("\n");
        if (print && (mol->runFlags & kRunPrintCoords) && mol->merckPars != nullptr) p_geomG(mol->merckPars, mol->coords);
        const int freq = (mol->runFlags & kRunFreqMask) >> kRunFreqShift;
        if (freq != 0 && !isMm4Field(ff) && status == 0) {
            MerckPars* p = mol->merckPars;
            if (freq == 3 || freq == 2) {
                if (runPL > 1) KX_printf("\n  Calculating 2nd Derivatives Analytically\n");
                if (freq == 3 && p != nullptr) {
                    // Mode 3 wants all pairs: the ranges are widened first, then the pair lists
                    // are marked as stale and sorted again. Sorting before the change would keep
                    // the shorter ranges.
                    p->nbRanges[kNbNear] = 350.0;
                    p->nbRanges[kNbFar] = 500.0;
                    p->nbSorted = 0;
                    sortNonBonded(p, mol->coords);
                    p->pcgMaxClass = 7;
                    p->Mtype = 7;
                    if (runPL > 1) KX_printf("  Recalculating full hessian\n");
                }
                // The blocks are made on Cartesian coordinates.
                if (p != nullptr) {
                    // Clearing ni3 and calling getMatoms sets up the block map for Cartesian
                    // coordinates before calceg_ fills it; fillFromBlocks depends on that layout.
                    p->ni3 = 0;
                    int st = getMatoms(p);
                    if (st == 0) {
                        double E[30] = {};
                        const int word = 2, nvar = 3 * n;
                        int evalStatus = 0;
                        calceg_(&nvar, mol->coords, E, grad.data(), nullptr, nullptr, nullptr, &word, &evalStatus, p);
                        // Percentage of atom pairs present in the map, capped at 100. For ten
                        // atoms there are 45 pairs: 20 of them give 4000 / 90, about 44.4 percent.
                        // The lower bound of 1 prevents a division by zero for a single atom.
                        const double fill = std::min(100.0, 200.0 * p->nPcgPairs / std::max(1.0, double(n) * (n - 1)));
                        if (fill < 100.0 && runPL > 1) KX_printf("   Using a Sparse Matrix Which Is %%%5.3f filled\n", fill);
                        if (!makeFullHessian(mol)) {
                            status = 12;
                        } else {
                            fillFromBlocks(mol);
                        }
                    } else {
                        KX_printf(" Problem calculating total Analytical gradient\n");
                        status = st;
                    }
                }
            } else if (freq == 1) {
                const bool frozen = (mol->runFlags & kRunPartial) != 0;
                const bool consOn = (mol->runFlags & kRunConstrain) && mol->options.hessCheck == 0;
                // The group is saved because the numerical derivatives need a C1 set-up, while the
                // reports after them should still show the group of the structure.
                char group[4];
                std::memcpy(group, mol->pointGroup, 4);
                const int order = mol->groupOrder, nops = mol->nSymOps;
                if ((symmetryOn(mol) && std::strncmp(mol->pointGroup, "C1", 2) != 0) || consOn || frozen) {
                    if (runPL > 0) KX_printf("\n  Turning off symmetry/constraints for frequency calculation\n");
                    mol->symmetrize = 1;
                    mol->runFlags &= ~(kRunOptimize | kRunConstrain | kRunPartial);
                    mol->runFlags |= kRunNoSymmetry;
                    mol->nCons = 0;
                    // Displacing atoms one by one needs all of them free, and constraints or
                    // symmetry would distort the differences.
                    for (int i = 0; i < n; ++i) mol->freeFlags[i] = 1;
                }
                setC1(mol);
                mol->newFFRecord = 1;
                int limit = 0, cycles = 0, charge = 0, st = 0;
                const int pass = 0x10, extra = 0;
                double e = 0.0;
                nCons = mol->nCons;
                // With a limit of 0 this call only evaluates the structure and builds the new
                // record that calcNumHessian then works with.
                doFF_(mol, mol->coords, grad.data(), &nCons, &limit, "a", "d", &pass, nullptr, &extra, &cycles, &e,
                      nullptr, &charge, &st, &mol->runResult);
                setGroup(mol, group, order, nops);
                if (st != 0) {
                    status = st;
                } else if (!makeFullHessian(mol)) {
                    status = 12;
                } else {
                    const int hc = mol->options.hessCheck;
                    // The three switches turn on one after another as hessCheck rises: a value of
                    // 2 sets the first two.
                    st = calcNumHessian(mol, mol->merckPars, hc > 0, hc > 1, hc > 2, nullptr, mol->cartHessian);
                    if (st != 0) {
                        KX_printf("ERROR: Problem detected in gradients\n");
                        status = st;
                    }
                }
            } else {
                KX_printf("ERROR: logical problem: not a valid FREQ calculation\n");
                status = 1;
            }
        }
        // No negative Hessian eigenvalues.
        if ((mol->engineFlags & kEngNoNegHessian) && mol->cartHessian != nullptr && status == 0) {
            // Other return values count changed modes and are not errors.
            if (adjustNegativeHessian(3 * n, mol->cartHessian, runPL) == -12) status = 12;
        }
        if (runPL > 3 && mol->cartHessian != nullptr) {
            const int N = 3 * n;
            KX_printf("\n Hessian:\n");
            for (int r = 0; r < N; ++r) {
                KX_printf("%2d : ", r + 1);
                // Only the upper triangle is printed; the dots fill the places that a row leaves
                // empty within its own 3 x 3 block.
                for (int k = 0; k < r % 3; ++k) KX_printf("%10s ", "...");
                for (int c = r; c < N; ++c) {
                    KX_printf("%10.4g ", mol->cartHessian[static_cast<size_t>(r) * N + c]);
                    if ((c - r + 1) % 12 == 0) KX_printf("\n     ");
                }
                KX_printf("\n");
            }
        }
        // The alignment reports for itself, and its return value does not affect the status of the
        // run.
        if (mol->engineFlags & kEngAlign) runAlignmentTask(mol);
    }
    // Final steps.
    if (mmRunHasResult(status)) {
        // Also reached after endRun, as long as the status stands for a usable structure. A
        // correction error becomes the run's status only if there was none before.
        const int err = singlePtCorrection(mol, &status);
        if (err != 0 && status == 0) status = err;
    }
    if ((mol->runResult & kResultSymmetryBroken) && print)
        KX_printf("\n Symmetry broken.  Use the NOSYMTRY or SECOND keyword\n");
    mol->runResult |= status | (status == 0 ? kResultOk : kResultFailed);
    if (mmShouldStop(mol)) {
        mol->runResult |= kResultSoftKill;
        // The stop request has been answered; leaving the flag set would stop the next run at its
        // first check.
        MM_soft_kill.store(0);
    }
    const int cycles = mol->cyclesUsed;
    // Comes after the single-point correction, so the published energy includes it. Before that
    // step a poller may see the uncorrected value.
    mmPublish(mol, mol->coords, &mol->energy, &mol->gradNorm, &cycles);
    mol->iteration = cycles;
    if (staged) {
        // The stages overwrote these options, so the record gets the caller's values back and a
        // later run does not start from scaled tolerances.
        mol->options.distanceTol = saved.d;
        mol->options.energyTol = saved.e;
        mol->options.gradientTol = saved.g;
        mol->NbRanges[kNbTouch] = saved.touch;
        mol->NbRanges[kNbNear] = saved.nearR;
        mol->NbRanges[kNbFar] = saved.farR;
    }
    return status;
}

// Tells whether coordinates and energy are worth reporting: success, an unconverged end, an energy
// above the limit or a changed isomer count, while memory and typing failures do not.
bool mmRunHasResult(int status) {
    return status == 0 || status == 2 || status == 20 || status == kDriverEnergyTooHigh ||
           status == kDriverIsomerChanged;
}

// The fingerprint has to be taken before doMinimize moves the atoms and again afterwards, since
// only the comparison shows a flipped centre. A dynamics request skips the minimization but still
// passes through the closing steps.
int mechWrapper(MmMolecule* mol) {
    const int n = mol->nAtoms;
    std::vector<int32_t> before;
    const bool isomer = (mol->runFlags & kRunIsomerCheck) != 0;
    if (isomer) {
        if (mol->fingerprint == nullptr)
            mol->fingerprint = static_cast<int32_t*>(std::calloc(static_cast<size_t>(n) + 1, sizeof(int32_t)));
        before.assign(static_cast<size_t>(n), 0);
        if (mol->fingerprint == nullptr) {
            KX_printf("Unable to allocate memory for chiral checking\n");
            // An empty before vector switches the comparison off later, so a failed allocation
            // costs only the check and not the run.
            before.clear();
        } else {
            fingerPrintIsomer(mol, before.data());
        }
    }
    int status;
    if (mol->engineFlags & kEngDynamics) {
        KX_printf(" Dynamics not implemented in this product.\n");
        status = kDriverDynamics;
    } else {
        status = doMinimize(mol);
    }
    char group[kPointGroupLabelSize + 2];
    prettyName(mol, group);
    if (isomer && mol->fingerprint != nullptr) {
        fingerPrintIsomer(mol, mol->fingerprint);
        if ((mol->runFlags & kRunPrintMask) > 2) {
            KX_printf("\n  Isomer fingerprint for molecule:");
            for (int i = 0; i < n; ++i) {
                if (i % 30 == 0) KX_printf("\n fp: (%3d) ", i + 1);
                KX_printf(" %2d", mol->fingerprint[i]);
            }
            KX_printf("\n");
        }
        if (mol->runPrintLevel != 0 && !before.empty()) {
            bool flipped = false;
            for (int i = 0; i < n; ++i) {
                const int now = mol->fingerprint[i];
                if (now == before[i]) continue;
                // These codes and the planar ones below count as a flip. A change to any other
                // code is printed but leaves the status alone.
                if (now == 21 || now == 22 || now == 30 || now == 31) {
                    KX_printf("Atom %4d has changed chirality\n", i + 1);
                    flipped = true;
                } else if (now >= 10 && now <= 13) {
                    KX_printf("Planar Atom %d has flipped\n", i + 1);
                    flipped = true;
                } else {
                    KX_printf("Atom %d has changed type\n", i + 1);
                }
            }
            // An earlier failure keeps its own status; a flip is reported only for a run that
            // otherwise succeeded.
            if (flipped && status == 0) status = kDriverIsomerChanged;
        }
    }
    if (mol->merckPars != nullptr && (mol->runFlags & kRunPropArchive))
        doProps(mol, mol->coords, isomer ? mol->fingerprint : nullptr);
    mol->cpuTime = cputime_();
    return status;
}

// Frees the arrays of the run and then passes the molecule to MM_destroy_shared, whose result it
// returns. That call stands last because the lines above still read the record. Null is accepted
// and gives 0.
int destroy_hold(MmMolecule* mol) {
    if (mol == nullptr) return 0;
    // In run mode 1 the force-field record is left alone. Otherwise its contents are freed first
    // and the record itself after them.
    if (mol->merckPars != nullptr && mol->runMode != 1) {
        freeMerckPars(mol->merckPars);
        release(mol->merckPars);
    }
    release(mol->symUnique);
    release(mol->symImageTable);
    release(mol->symOpMatrices);
    release(mol->cartHessian);
    freeRunArrays(mol);
    release(mol->fingerprint);
    freeChargeGroups(&mol->groups);
    release(mol->origToCur);
    release(mol->curToOrig);
    release(mol->checkpointFrames);
    release(mol->checkpointRecords);
    return MM_destroy_shared(mol);
}

// Returns string literals, which the caller must not free. Success gives an empty string and an
// unlisted status the general text, so the result is never null.
const char* mmRunStatusReason(int status) {
    switch (status) {
        case 0: return "";
        case 2:
            return "the minimizer stopped before the gradient met its tolerance (no step lowered the energy "
                   "further, the cycles ran out, or the constraints could not be met)";
        case 6: return "the force field could not type or parameterize every atom";
        case 12: return "memory ran out";
        case kDriverEnergyTooHigh: return "the partly minimized structure stayed above the INITIAL energy";
        case 15: return "the symmetry-unique atoms could not be determined";
        case kTnStatusNotFinite: return "the energy or its gradient became infinite or not a number";
        case 20: return "the minimizer ended before it converged";
        case kDriverIsomerChanged: return "a stereocentre or planar centre changed during the minimization";
        case kDriverDynamics: return "dynamics are not available";
        default: return "the run could not complete";
    }
}
