// Centres of molecules and structures, and the view shifts that keep a
// molecule in place on the screen when its centre moves (see
// MoleculeCentres.h).
#include "CLMacGUI/model/MoleculeCentres.h"

#include <cmath>
#include <cstring>

#include "CLMacGUI/model/EntityPools.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/VectorMath.h"

namespace {

// Averages atom positions and corrects a molecule's view transform when its stored centre changes.
// Sums are taken in raw atom coordinates and the mean is then put through viewMatrix, so
// centerMolecule stores main->centre in the display frame. updateCenterMolecule joins both halves:
// it saves the old centre, lets centerMolecule overwrite it, then passes the old value to
// CenterUndoMolecule, which corrects the translation. adjustMoleculeCenter takes the new centre
// from its caller instead and recomputes rotation, scale and translation.
void transformByMolecule(const _Molecule* m, const double in[3], double out[3]) {
    double matrix[16];
    for (int i = 0; i < 16; ++i) matrix[i] = m->viewMatrix[i];
    V_Trans34d(in, matrix, out);
}

void addAtoms(const _Structure* s, double sum[3], int64_t* n) {
    for (int32_t i = 0; i < s->centreCount; ++i) {
        const _Center* c = s->centres[i];
        sum[0] += c->x, sum[1] += c->y, sum[2] += c->z;
        ++*n;
    }
}

}  // namespace

void findMoleculeCenter(const _Molecule* m, double out[3]) {
    double sum[3] = {0, 0, 0};
    int64_t n = 0;
    if (m->main) addAtoms(m->main, sum, &n);
    // Each point counts as much as one atom: atoms at x 0 and 2 with a point at x 4 give 2.
    for (int32_t i = 0; i < m->pointCount; ++i) {
        for (int k = 0; k < 3; ++k) sum[k] += m->points[i]->position[k];
        ++n;
    }
    if (n) for (double& v : sum) v /= double(n);
    transformByMolecule(m, sum, out);
}

void centerMolecule(_Molecule* m) {
    if (!m || !m->main) return;
    findMoleculeCenter(m, m->main->centre);
    double sum[3] = {0, 0, 0}, weight = 0;
    for (int32_t i = 0; i < m->main->centreCount; ++i) {
        const _Center* c = m->main->centres[i];
        if (c->atomicNumber == 0) continue;
        sum[0] += c->atomicNumber * c->x, sum[1] += c->atomicNumber * c->y, sum[2] += c->atomicNumber * c->z;
        weight += c->atomicNumber;
    }
    // The weighted centre stays in raw coordinates, unlike main->centre, and leaves out the
    // molecule's points. Carbon (6) at x 0 and oxygen (8) at x 7 give 56 / 14 = 4; a zero total
    // weight gives the origin.
    for (int k = 0; k < 3; ++k) m->weightedCentre[k] = weight ? sum[k] / weight : 0;
}

void centerFragment(const _Structure* s, double out[3]) {
    double sum[3] = {0, 0, 0};
    int64_t n = 0;
    addAtoms(s, sum, &n);
    if (n) for (double& v : sum) v /= double(n);
    if (s->molecule)
        transformByMolecule(s->molecule, sum, out);
    else
        std::memcpy(out, sum, sizeof sum);
}

void centerFragmentList(_Structure* const* structures, double out[3]) {
    double sum[3] = {0, 0, 0};
    int64_t n = 0;
    out[0] = out[1] = out[2] = 0;
    if (!structures || !structures[0]) return;
    // Pooling the atoms weights the result by atom count, and the first structure's molecule
    // supplies the matrix for the whole list.
    for (_Structure* const* s = structures; *s; ++s) addAtoms(*s, sum, &n);
    if (!n) return;
    for (double& v : sum) v /= double(n);
    if (structures[0]->molecule)
        transformByMolecule(structures[0]->molecule, sum, out);
    else
        std::memcpy(out, sum, sizeof sum);
}

void adjustMoleculeCenter(_Molecule* m, const double newCentre[3]) {
    if (!m || !m->main) return;
    GLXViewRec* r = m->view ? m->view->record : nullptr;
    if (r) {
        // G: translate by the new centre, by -c, then R, s and t.
        float g[16], step[16], product[16];
        Ident(g);
        for (int k = 0; k < 3; ++k) g[12 + k] = float(newCentre[k] - m->main->centre[k]);
        V_MultMat4(g, r->rotation, product);
        Ident(step);
        step[0] = step[5] = step[10] = r->scale;
        V_MultMat4(product, step, g);
        Ident(step);
        for (int k = 0; k < 3; ++k) step[12 + k] = r->translation[k];
        V_MultMat4(g, step, product);
        // The length of the first column recovers the scale, which is divided out below so that
        // the stored rotation carries neither scale nor translation.
        float s = std::sqrt(product[0] * product[0] + product[4] * product[4] + product[8] * product[8]);
        if (s > 0 && std::isfinite(s)) {
            r->scale = s;
            for (int k = 0; k < 3; ++k) r->translation[k] = product[12 + k];
            product[12] = product[13] = product[14] = 0;
            for (int i = 0; i < 12; ++i) product[i] /= s;
            std::memcpy(r->rotation, product, sizeof product);
        }
    }
    // Stored last, since the shift above is measured from the old centre; it is stored even
    // without a view or with an unusable scale.
    std::memcpy(m->main->centre, newCentre, 3 * sizeof(double));
}

void CenterUndoMolecule(_Molecule* m, const double point[3]) {
    if (!m || !m->main || !m->view || !m->view->record) return;
    GLXViewRec* r = m->view->record;
    float shift[3] = {float(point[0] - m->main->centre[0]), float(point[1] - m->main->centre[1]),
                      float(point[2] - m->main->centre[2])};
    float turned[3];
    V_Trans34(shift, r->rotation, turned);
    // With identity rotation, scale 2, point x 5 and new centre x 3, the translation drops by 4.
    // An atom at x 6 was at (6 - 5) * 2 and is now at (6 - 3) * 2 - 4, both 2.
    for (int k = 0; k < 3; ++k) r->translation[k] -= turned[k] * r->scale;
}

void updateCenterMolecule(_Molecule* m) {
    if (!m || !m->main) return;
    if (m->main->centreCount == 0) {
        centerMolecule(m);
        return;
    }
    double old[3];
    std::memcpy(old, m->main->centre, sizeof old);
    centerMolecule(m);
    // The view moves by the centre's shift, so the atoms stay in place.
    CenterUndoMolecule(m, old);
}

// Gives the centre as last stored, without recomputing it; out is left untouched when there is no
// main structure.
void GetGeometryCenter(const _Molecule* m, double out[3]) {
    if (m && m->main) std::memcpy(out, m->main->centre, 3 * sizeof(double));
}
