// checkChirality and ToggleChirality.
#include "CLMacGUI/model/Chirality.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "CLMacGUI/model/LibraryCopy.h"
#include "CLMacGUI/builder/tslib/CMol.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/OrientNear.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/model/VectorMath.h"

namespace {

// Labels stereocentres through a library copy of the main structure, and inverts one by moving two
// of its branches. Both labelling entries clear the old labels, then fill a CMol and copy its
// results back by atom index; they differ only in who owns the CMol. ToggleChirality needs a label
// already set on the centre, rotates the branches in place and relabels the molecule at the end.
bool unit(double* v) {
    const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (n < 1e-12) return false;
    for (int i = 0; i < 3; ++i) v[i] /= n;
    return true;
}

void cross(const double* a, const double* b, double* out) {
    out[0] = a[1] * b[2] - a[2] * b[1], out[1] = a[2] * b[0] - a[0] * b[2], out[2] = a[0] * b[1] - a[1] * b[0];
}

// p -> M (p - c) + c (M row-major 3 x 3; transposed when `transpose`).
void turn(_Center* p, const double M[3][3], const double* c, bool transpose) {
    // The transpose of a rotation is its inverse, so one matrix serves both directions.
    const double d[3] = {p->x - c[0], p->y - c[1], p->z - c[2]};
    double out[3];
    for (int r = 0; r < 3; ++r)
        out[r] = transpose ? M[0][r] * d[0] + M[1][r] * d[1] + M[2][r] * d[2]
                           : M[r][0] * d[0] + M[r][1] * d[1] + M[r][2] * d[2];
    p->x = out[0] + c[0], p->y = out[1] + c[1], p->z = out[2] + c[2];
}

}  // namespace

namespace {

// The main structure, its labels cleared, when it is small enough to label.
_Structure* structureToLabel(_Molecule* m) {
    _Structure* s = m ? m->main : nullptr;
    if (!s) return nullptr;
    // Clearing comes before the size test, so a structure that has grown past the limit does not
    // keep old labels.
    for (int32_t i = 0; i < s->centreCount; ++i) s->centres[i]->rsLabel = 0;
    return s->centreCount > kChiralityAtomLimit ? nullptr : s;
}

// Labels from the library copy of s. An error stops the labels there: that
// atom and the later ones keep 0.
void labelFromCopy(_Structure* s, CMol* mol) {
    std::vector<int> labels(s->centreCount + 1, 0);
    C_getRS(mol, labels.data());
    for (int32_t i = 0; i < s->centreCount; ++i) {
        if (labels[i] == kCMolError) break;
        s->centres[i]->rsLabel = labels[i];
    }
}

}  // namespace

int checkChirality(_Molecule* m) {
    _Structure* s = structureToLabel(m);
    // A null here has two causes: a main structure over the limit returns 0, while a missing
    // molecule or structure returns 1.
    if (!s) return m && m->main ? 0 : 1;
    CMol* mol = createCMol(s);
    if (!mol) return 1;
    labelFromCopy(s, mol);
    C_freeMolecule(mol);
    return 1;
}

int checkChiralityWith(_Molecule* m, CMol* workspace) {
    if (!workspace) return checkChirality(m);
    _Structure* s = structureToLabel(m);
    if (!s) return m && m->main ? 0 : 1;
    // If the refill fails, the labels stay 0 and the result is still 1. The workspace remains the
    // caller's to free.
    if (refillCMolForRanking(workspace, s)) labelFromCopy(s, workspace);
    return 1;
}

int ToggleChirality(_Molecule* m, _Center* centre) {
    if (!m || !centre || centre->rsLabel == 0) return 0;
    std::vector<_Center*> neighbours(centre->linkCount + 1);
    const int n = GetCenterNeighborListVectorNoLigands(centre, neighbours.data());
    std::vector<_Center*> chosen;
    std::vector<std::vector<_Center*>> branches;
    for (int i = 0; i < n && chosen.size() < 2; ++i) {
        std::vector<_Center*> branch;
        if (followLinkPathWithCenterVector(m, centre, neighbours[i], &branch)) continue;  // in a ring with it
        chosen.push_back(neighbours[i]);
        // The neighbour is added to its own branch so that it turns too. Each entry is turned
        // once, so an atom listed twice would move twice.
        branch.push_back(neighbours[i]);
        branches.push_back(branch);
    }
    if (chosen.size() < 2) return 0;
    const double c[3] = {centre->x, centre->y, centre->z};
    double u[3] = {chosen[0]->x - c[0], chosen[0]->y - c[1], chosen[0]->z - c[2]};
    double v[3] = {chosen[1]->x - c[0], chosen[1]->y - c[1], chosen[1]->z - c[2]};
    if (!unit(u) || !unit(v)) return 0;
    double nrm[3], u2[3], v2[3];
    cross(u, v, nrm);
    // Branches in line with the centre define no plane to turn in. This and the earlier exits come
    // before any atom has moved.
    if (!unit(nrm)) return 0;
    cross(nrm, u, u2);
    cross(nrm, v, v2);
    unit(u2), unit(v2);
    // R = v u^T + v' u'^T + n n^T carries u to v about n.
    double R[3][3];
    // With u = (1,0,0) and v = (0,1,0), the normal is (0,0,1), u2 is (0,1,0) and v2 is (-1,0,0). R
    // is then a quarter turn about z that takes x to y.
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) R[r][k] = v[r] * u[k] + v2[r] * u2[k] + nrm[r] * nrm[k];
    // The first branch turns from u to v and the second back from v to u, so they trade
    // directions. Each turns rigidly about the centre, which keeps its bond lengths and inner
    // geometry.
    for (_Center* p : branches[0]) turn(p, R, c, false);
    for (_Center* p : branches[1]) turn(p, R, c, true);
    // orientLinksNear gets the atoms of both branches in a single list, after all of them have
    // moved.
    branches[0].insert(branches[0].end(), branches[1].begin(), branches[1].end());
    orientLinksNear(branches[0]);
    checkChirality(m);
    return 1;
}
