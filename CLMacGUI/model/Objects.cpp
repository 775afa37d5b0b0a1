// Constraints, reference planes and reference points: creation and the
// least-squares plane (removal lives with the other record removals).
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/VectorMath.h"

namespace {

// Builds planes, points and constraints from records taken out of the molecule's pools, labels
// them through its label list and fills in their geometry. The plane and point calls first get an
// anchor array of their own, copied from centres or looked up by index, and hand it to makePlane
// or makePoint. There calcPlane must run before orientPlane, which reads the equation it produced.
// UpdateLigandCoords works on existing centres instead, moving ligand points after their anchors.
double det3(const double m[3][3]) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// Solves m x = rhs by Cramer's rule; det is m's determinant (non-zero).
void solve3(const double m[3][3], const double rhs[3], double det, double out[3]) {
    for (int col = 0; col < 3; ++col) {
        double t[3][3];
        // sizeof t is needed here: m is a parameter and so a pointer, whose size would not cover
        // the nine values.
        std::memcpy(t, m, sizeof t);
        for (int r = 0; r < 3; ++r) t[r][col] = rhs[r];
        out[col] = det3(t) / det;
    }
}

// The field holds seven characters and a NUL, so "Plane10" can be used as given, while "Plane100",
// a null or a label that reserveLabel turns down is replaced by a generated one starting with
// prefix.
void setLabel8(char* field, FreeLabelList* labels, const char* prefix, const char* given) {
    if (given && std::strlen(given) < 8 && reserveLabel(labels, given)) {
        std::strcpy(field, given);
        return;
    }
    char buf[kFreeLabelBufSize];
    nextFreeString(labels, prefix, buf);
    std::snprintf(field, 8, "%.7s", buf);
}

// Copies anchors given as indices of the main structure; null when none is valid.
_Center** anchorsFromIndices(_Molecule* molecule, const std::vector<int>& indices, int* count) {
    *count = 0;
    if (indices.empty() || !molecule->main) return nullptr;
    // Sized for the case that each index is valid. Invalid ones are skipped without leaving a gap,
    // so count may end up smaller than the array.
    _Center** anchors = static_cast<_Center**>(std::calloc(indices.size(), sizeof(_Center*)));
    if (!anchors) return nullptr;
    for (int i : indices)
        if (i >= 0 && i < molecule->main->centreCount) anchors[(*count)++] = molecule->main->centres[i];
    if (*count == 0) {
        std::free(anchors);
        return nullptr;
    }
    return anchors;
}

}  // namespace

// Sets x, y, z to the centroid and plane to a, b, c, d of ax + by + cz + d = 0. Four least-squares
// forms are set up: x, y or z as a linear function of the other two, and ax + by + cz = 1. The
// form with the largest determinant is solved. For (0,0,5), (1,0,5), (0,1,5) the determinants are
// 0, 0, 1 and 25; the last form gives 1 - 0.2z = 0, the plane z = 5.
int calcPlane(_Center** centres, int n, double* x, double* y, double* z, double plane[4]) {
    double sx = 0, sy = 0, sz = 0, sxx = 0, syy = 0, szz = 0, sxy = 0, sxz = 0, syz = 0;
    for (int i = 0; i < n; ++i) {
        const _Center* c = centres[i];
        sx += c->x; sy += c->y; sz += c->z;
        sxx += c->x * c->x; syy += c->y * c->y; szz += c->z * c->z;
        sxy += c->x * c->y; sxz += c->x * c->z; syz += c->y * c->z;
    }
    // Without centres the divisor becomes 1, which leaves the centroid at the origin instead of
    // dividing by zero.
    double dn = n > 0 ? n : 1;
    *x = sx / dn;
    *y = sy / dn;
    *z = sz / dn;
    const double m[4][3][3] = {
        {{syy, syz, sy}, {syz, szz, sz}, {sy, sz, double(n)}},
        {{sxx, sxz, sx}, {sxz, szz, sz}, {sx, sz, double(n)}},
        {{sxx, sxy, sx}, {sxy, syy, sy}, {sx, sy, double(n)}},
        {{sxx, sxy, sxz}, {sxy, syy, syz}, {sxz, syz, szz}}};
    const double rhs[4][3] = {{sxy, sxz, sx}, {sxy, syz, sy}, {sxz, syz, sz}, {sx, sy, sz}};
    int best = -1;
    double bestDet = 0;
    for (int k = 0; k < 4; ++k) {
        double d = det3(m[k]);
        // A determinant near zero means that this form cannot describe the plane, as z = f(x, y)
        // cannot describe an upright one. Taking the largest keeps the division in solve3 well
        // conditioned.
        if (std::fabs(d) >= 1e-12 && std::fabs(d) > std::fabs(bestDet)) {
            best = k;
            bestDet = d;
        }
    }
    // Two centres never fix a plane, but rounding could lift a determinant over the threshold, so
    // they are excluded by count.
    if (n != 2 && best >= 0) {
        double s[3];
        solve3(m[best], rhs[best], bestDet, s);
        switch (best) {
        case 0:
            // Here each x is zero, so the plane is exactly x = 0 and the solution is not needed.
            if (sxx == 0) { plane[0] = 1; plane[1] = plane[2] = plane[3] = 0; return 0; }
            plane[0] = 1; plane[1] = -s[0]; plane[2] = -s[1]; plane[3] = -s[2];
            break;
        case 1:
            if (syy == 0) { plane[1] = 1; plane[0] = plane[2] = plane[3] = 0; return 0; }
            plane[0] = -s[0]; plane[1] = 1; plane[2] = -s[1]; plane[3] = -s[2];
            break;
        case 2:
            if (szz == 0) { plane[2] = 1; plane[0] = plane[1] = plane[3] = 0; return 0; }
            plane[0] = -s[0]; plane[1] = -s[1]; plane[2] = 1; plane[3] = -s[2];
            break;
        default:
            plane[0] = -s[0]; plane[1] = -s[1]; plane[2] = -s[2]; plane[3] = 1;
            break;
        }
        V_Norm4d(plane);
        return 0;
    }
    // Two centres, or collinear or coincident ones: a plane that holds
    // their line and passes through their centroid.
    double v[3] = {0, 0, 1};
    if (n >= 2) {
        v[0] = centres[0]->x - centres[1]->x;
        v[1] = centres[0]->y - centres[1]->y;
        v[2] = centres[0]->z - centres[1]->z;
    }
    // Crossing the line with the axis it is least aligned with keeps the product well away from
    // zero. For a line along x, ay <= az selects the y axis and the normal lies along z.
    double ax = std::fabs(v[0]), ay = std::fabs(v[1]), az = std::fabs(v[2]);
    double axis[3] = {0, 0, 0};
    if (ax <= ay && ax <= az) axis[0] = 1;
    else if (ay <= az) axis[1] = 1;
    else axis[2] = 1;
    V_Crossd(v, axis, plane);
    plane[3] = 0;
    V_Norm4d(plane);
    // The offset is computed after the normal has been scaled, so that the centroid satisfies the
    // final equation.
    plane[3] = -(plane[0] * *x + plane[1] * *y + plane[2] * *z);
    return 0;
}

// Stores a rotation by the angle between the normal and z, about their cross product. That product
// vanishes when the two are parallel: the identity then serves for the same direction and a half
// turn about x for the opposite one. A zero normal also leaves the identity.
void orientPlane(_Plane* p, const double plane[4]) {
    static const double kZ[3] = {0, 0, 1};
    double n[3] = {plane[0], plane[1], plane[2]};
    double m[16];
    V_EmLoadIdentityd(m);
    if (V_Normd(n)) {
        double u[3];
        V_Crossd(n, kZ, u);
        if (V_Normd(u)) V_RotateVector4d(m, V_NAngled(n, kZ), u);
        else if (V_Dotd(n, kZ) < 0) V_RotateAxis4d(m, M_PI, 'x');
    }
    V_DtoFMat4(m, p->orient);
}

namespace {

// Takes ownership of the anchor array (freed on failure).
_Plane* makePlane(_Molecule* molecule, _Center** anchors, int count, const char* label) {
    _Plane* p = static_cast<_Plane*>(takeRecord(&molecule->planePool, kPlanesPerBlock, sizeof(_Plane)));
    // A non-zero result from pointerArrayAppend is a failure. Doing this before the label is set
    // means that a failed plane takes no label from the list.
    if (!p || pointerArrayAppend(&molecule->planes, &molecule->planeCount, &molecule->planeCapacity,
                                 kPlanesPerBlock, p)) {
        if (p) returnRecord(&molecule->planePool, p, sizeof(_Plane));
        std::free(anchors);
        return nullptr;
    }
    p->anchors = anchors;
    p->anchorCount = count;
    setLabel8(p->label, &molecule->labels, "Pln", label);
    calcPlane(anchors, count, &p->centre[0], &p->centre[1], &p->centre[2], p->equation);
    orientPlane(p, p->equation);
    return p;
}

// Follows makePlane step by step, including ownership of the anchors, but needs only their
// centroid.
_Point* makePoint(_Molecule* molecule, _Center** anchors, int count, const char* label) {
    _Point* p = static_cast<_Point*>(takeRecord(&molecule->pointPool, kPointsPerBlock, sizeof(_Point)));
    if (!p || pointerArrayAppend(&molecule->points, &molecule->pointCount, &molecule->pointCapacity,
                                 kPointsPerBlock, p)) {
        if (p) returnRecord(&molecule->pointPool, p, sizeof(_Point));
        std::free(anchors);
        return nullptr;
    }
    p->anchors = anchors;
    p->anchorCount = count;
    setLabel8(p->label, &molecule->labels, "Pnt", label);
    calcCentroid(anchors, count, p->position);
    return p;
}

// The record frees or keeps its own array, so the caller's array stays the caller's. Null covers
// missing centres, a count of zero or less, and lack of memory.
_Center** copyAnchors(_Center** centres, int count) {
    if (!centres || count <= 0) return nullptr;
    _Center** anchors = static_cast<_Center**>(std::calloc(static_cast<size_t>(count), sizeof(_Center*)));
    if (anchors) std::memcpy(anchors, centres, static_cast<size_t>(count) * sizeof(_Center*));
    return anchors;
}

}  // namespace

_Plane* insertPlane(_Molecule* molecule, _Center** centres, int count) {
    _Center** anchors = copyAnchors(centres, count);
    return anchors ? makePlane(molecule, anchors, count, nullptr) : nullptr;
}

_Point* insertPoint(_Molecule* molecule, _Center** centres, int count) {
    _Center** anchors = copyAnchors(centres, count);
    return anchors ? makePoint(molecule, anchors, count, nullptr) : nullptr;
}

// Invalid indices do not fail the call as long as one is valid: {0, 99} in a structure of ten
// centres gives a plane with a single anchor.
_Plane* insertPlaneWithAnchorIndexVector(_Molecule* molecule, const std::vector<int>& indices, const char* label) {
    int count = 0;
    _Center** anchors = anchorsFromIndices(molecule, indices, &count);
    return anchors ? makePlane(molecule, anchors, count, label) : nullptr;
}

_Point* insertPointWithAnchorIndexVector(_Molecule* molecule, const std::vector<int>& indices, const char* label) {
    int count = 0;
    _Center** anchors = anchorsFromIndices(molecule, indices, &count);
    return anchors ? makePoint(molecule, anchors, count, label) : nullptr;
}

void GetPointXYZ(const _Point* point, double out[3]) {
    for (int k = 0; k < 3; ++k) out[k] = point->position[k];
}

// The anchors of a ligand point are the centres it is linked to with order 0. Points are handled
// in array order, so one anchored on another ligand point uses that point's position at that
// moment.
void UpdateLigandCoords(_Structure* structure) {
    for (int32_t i = 0; i < structure->centreCount; ++i) {
        _Center* point = structure->centres[i];
        if (point->geometry != kGeometryLigandPoint) continue;
        std::vector<_Center*> anchors;
        for (int32_t k = 0; k < point->linkCount; ++k) {
            _Link* l = point->links[k];
            _Center* other = l->a == point ? l->b : l->a;
            if (l->order == 0 && other) anchors.push_back(other);
        }
        // Without anchors there is no centroid, so the point keeps its place.
        if (anchors.empty()) continue;
        double centre[3];
        calcCentroid(anchors.data(), static_cast<int>(anchors.size()), centre);
        point->x = centre[0];
        point->y = centre[1];
        point->z = centre[2];
        // Links of other orders are included, since the point has moved for them as well.
        for (int32_t k = 0; k < point->linkCount; ++k) orientLink(point->links[k]);
    }
}

// Returns null when no record or list entry can be had; otherwise the constraint is already in the
// molecule's list.
_Constraint* insertNamedConstraint(_Molecule* molecule, int group, int kind, _Center* a, _Center* b, _Center* c,
                                   _Center* d, double value, double endValue, double weight, int steps,
                                   const char* label) {
    _Constraint* k =
        static_cast<_Constraint*>(takeRecord(&molecule->constraintPool, kConstraintsPerBlock, sizeof(_Constraint)));
    if (!k) return nullptr;
    if (pointerArrayAppend(&molecule->constraints, &molecule->constraintCount, &molecule->constraintCapacity,
                           kConstraintsPerBlock, k)) {
        returnRecord(&molecule->constraintPool, k, sizeof(_Constraint));
        return nullptr;
    }
    k->kind = kind;
    k->group = group;
    k->created = 1;
    k->centres[0] = a;
    k->centres[1] = b;
    k->centres[2] = c;
    k->centres[3] = d;
    k->value = value;
    k->endValue = endValue;
    k->weight = weight;
    k->steps = steps;
    // The constraint stores its own copy, so the caller keeps label. A null, overlong or refused
    // label gets a generated one instead of failing the call.
    if (label && std::strlen(label) <= 127 && reserveLabel(&molecule->labels, label)) k->label = strdup(label);
    else k->label = LabelGetNextFreeString(&molecule->labels, "Constraint");
    if (molecule->main) molecule->main->changed = 1;
    return k;
}

// Takes steps before weight, whereas insertNamedConstraint takes weight before steps; the call
// below swaps them.
_Constraint* insertConstraint(_Molecule* molecule, int group, int kind, _Center* a, _Center* b, _Center* c,
                              _Center* d, double value, double endValue, int steps, double weight) {
    return insertNamedConstraint(molecule, group, kind, a, b, c, d, value, endValue, weight, steps, nullptr);
}
