// Symmetry species of vibrational modes; see ModeSymmetry.h.
#include "outside/engine/ModeSymmetry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "geometry/PointGroup.h"

namespace {

using Vec = std::array<double, 3>;
using Mat = std::array<double, 9>;  // row-major: M[3 r + c]

// Relative tolerance of the group search, as the mechanics driver uses.
constexpr double kGroupTolerance = 0.01;
// An atom within this distance (angstrom) of an axis or a plane lies on it.
constexpr double kOnElement = 0.1;

Vec apply(const Mat& m, const double* v) {
    return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
            m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}
double dot(const Vec& a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double norm(const Vec& a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }

enum class Kind { kIdentity, kInversion, kRotation2, kReflection, kOther };

// One operation of the group in the search's frame: its matrix, the atom
// each atom goes to, and its kind with its axis (rotation) or normal
// (reflection).
struct Operation {
    Mat m;
    std::vector<int> image;
    Kind kind = Kind::kOther;
    Vec axis = {0, 0, 0};
};

double det(const Mat& m) {
    return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) + m[2] * (m[3] * m[7] - m[4] * m[6]);
}

// The longest column of m + sign I: the axis of a two-fold rotation (sign
// +1) or the normal of a reflection (sign -1).
Vec fixedDirection(const Mat& m, double sign) {
    Vec best = {0, 0, 0};
    for (int c = 0; c < 3; ++c) {
        Vec col = {m[c], m[3 + c], m[6 + c]};
        col[c] += sign;
        if (norm(col) > norm(best)) best = col;
    }
    const double n = norm(best);
    if (n > 0)
        for (double& x : best) x /= n;
    return best;
}

void classify(Operation* op) {
    const double d = det(op->m), trace = op->m[0] + op->m[4] + op->m[8];
    auto near = [](double a, double b) { return std::fabs(a - b) < 1e-3; };
    if (near(d, 1) && near(trace, 3)) op->kind = Kind::kIdentity;
    else if (near(d, -1) && near(trace, -3)) op->kind = Kind::kInversion;
    else if (near(d, 1) && near(trace, -1)) op->kind = Kind::kRotation2, op->axis = fixedDirection(op->m, 1);
    else if (near(d, -1) && near(trace, 1)) op->kind = Kind::kReflection, op->axis = fixedDirection(op->m, -1);
}

// Atoms on the line through the centre along u, or in the plane through
// the centre with normal u.
int atomsOnAxis(const std::vector<double>& x, const Vec& u) {
    int n = 0;
    for (size_t a = 0; a + 2 < x.size(); a += 3) {
        const double along = dot(u, &x[a]);
        const double r2 = x[a] * x[a] + x[a + 1] * x[a + 1] + x[a + 2] * x[a + 2] - along * along;
        n += r2 < kOnElement * kOnElement;
    }
    return n;
}
int atomsInPlane(const std::vector<double>& x, const Vec& normal) {
    int n = 0;
    for (size_t a = 0; a + 2 < x.size(); a += 3) n += std::fabs(dot(normal, &x[a])) < kOnElement;
    return n;
}

bool parallel(const Vec& a, const Vec& b) { return std::fabs(std::fabs(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) - 1) < 1e-3; }

// A character table: the species and, per species, the character of each
// class in the order the caller gives the operations' classes.
struct Species {
    const char* name;
    std::vector<int> characters;
};

// The class (column of the table) of each operation, from the group's
// operations; -1 for a group not named here.
struct Table {
    std::string group;
    std::vector<Species> species;
    std::vector<int> classOf;  // per operation
};

Table tableFor(const std::vector<Operation>& ops, const std::vector<double>& x) {
    std::vector<int> rotations, reflections;
    int inversions = 0;
    for (size_t k = 0; k < ops.size(); ++k) {
        switch (ops[k].kind) {
        case Kind::kIdentity: break;
        case Kind::kInversion: ++inversions; break;
        case Kind::kRotation2: rotations.push_back(int(k)); break;
        case Kind::kReflection: reflections.push_back(int(k)); break;
        case Kind::kOther: return {};
        }
    }
    Table t;
    t.classOf.assign(ops.size(), 0);
    auto setClass = [&](Kind kind, int c) {
        for (size_t k = 0; k < ops.size(); ++k)
            if (ops[k].kind == kind) t.classOf[k] = c;
    };
    const size_t n = ops.size(), r = rotations.size(), s = reflections.size();
    if (n == 1) {
        t.group = "C1";
        t.species = {{"A", {1}}};
    } else if (n == 2 && s == 1) {
        t.group = "Cs";
        setClass(Kind::kReflection, 1);
        t.species = {{"A'", {1, 1}}, {"A''", {1, -1}}};
    } else if (n == 2 && inversions == 1) {
        t.group = "Ci";
        setClass(Kind::kInversion, 1);
        t.species = {{"Ag", {1, 1}}, {"Au", {1, -1}}};
    } else if (n == 2 && r == 1) {
        t.group = "C2";
        setClass(Kind::kRotation2, 1);
        t.species = {{"A", {1, 1}}, {"B", {1, -1}}};
    } else if (n == 4 && r == 1 && s == 2) {
        // sigma(yz) is the plane of the most atoms (the molecular plane of
        // a planar molecule).
        t.group = "C2v";
        setClass(Kind::kRotation2, 1);
        const int a = reflections[0], b = reflections[1];
        const bool aIsYz = atomsInPlane(x, ops[a].axis) >= atomsInPlane(x, ops[b].axis);
        t.classOf[aIsYz ? b : a] = 2;  // sigma(xz)
        t.classOf[aIsYz ? a : b] = 3;  // sigma(yz)
        t.species = {{"A1", {1, 1, 1, 1}}, {"A2", {1, 1, -1, -1}}, {"B1", {1, -1, 1, -1}}, {"B2", {1, -1, -1, 1}}};
    } else if (n == 4 && r == 1 && s == 1 && inversions == 1) {
        t.group = "C2h";
        setClass(Kind::kRotation2, 1);
        setClass(Kind::kInversion, 2);
        setClass(Kind::kReflection, 3);
        t.species = {{"Ag", {1, 1, 1, 1}}, {"Bg", {1, -1, 1, -1}}, {"Au", {1, 1, -1, -1}}, {"Bu", {1, -1, -1, 1}}};
    } else if ((n == 4 && r == 3) || (n == 8 && r == 3 && s == 3 && inversions == 1)) {
        // z: the axis through the most atoms; x: the axis normal to the
        // plane of the most atoms among the other two.
        std::vector<int> axes = rotations;
        std::stable_sort(axes.begin(), axes.end(), [&](int p, int q) {
            return atomsOnAxis(x, ops[p].axis) > atomsOnAxis(x, ops[q].axis);
        });
        const int z = axes[0];
        const bool firstIsX = atomsInPlane(x, ops[axes[1]].axis) >= atomsInPlane(x, ops[axes[2]].axis);
        const int xAxis = firstIsX ? axes[1] : axes[2], y = firstIsX ? axes[2] : axes[1];
        t.classOf[z] = 1;
        t.classOf[y] = 2;
        t.classOf[xAxis] = 3;
        if (n == 4) {
            t.group = "D2";
            t.species = {{"A", {1, 1, 1, 1}}, {"B1", {1, 1, -1, -1}}, {"B2", {1, -1, 1, -1}}, {"B3", {1, -1, -1, 1}}};
        } else {
            t.group = "D2h";
            setClass(Kind::kInversion, 4);
            for (int k : reflections)  // sigma(xy), sigma(xz), sigma(yz) by their normals z, y, x
                t.classOf[k] = parallel(ops[k].axis, ops[z].axis) ? 5 : parallel(ops[k].axis, ops[y].axis) ? 6 : 7;
            t.species = {{"Ag", {1, 1, 1, 1, 1, 1, 1, 1}},     {"B1g", {1, 1, -1, -1, 1, 1, -1, -1}},
                         {"B2g", {1, -1, 1, -1, 1, -1, 1, -1}}, {"B3g", {1, -1, -1, 1, 1, -1, -1, 1}},
                         {"Au", {1, 1, 1, 1, -1, -1, -1, -1}},  {"B1u", {1, 1, -1, -1, -1, -1, 1, 1}},
                         {"B2u", {1, -1, 1, -1, -1, 1, -1, 1}}, {"B3u", {1, -1, -1, 1, -1, 1, 1, -1}}};
        }
    }
    return t;
}

bool collinear(const std::vector<double>& x) {
    const size_t n = x.size() / 3;
    if (n < 3) return true;
    Vec u = {x[3] - x[0], x[4] - x[1], x[5] - x[2]};
    const double length = norm(u);
    if (length == 0) return true;
    for (double& c : u) c /= length;
    for (size_t a = 2; a < n; ++a) {
        const Vec d = {x[3 * a] - x[0], x[3 * a + 1] - x[1], x[3 * a + 2] - x[2]};
        const double along = d[0] * u[0] + d[1] * u[1] + d[2] * u[2];
        if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] - along * along > kOnElement * kOnElement) return false;
    }
    return true;
}

}  // namespace

std::vector<std::string> ModeSymmetrySpecies(const std::vector<int>& atomicNumbers, const std::vector<double>& xyz,
                                             const std::vector<double>& modes, size_t modeCount,
                                             std::string* group) {
    const int n = int(atomicNumbers.size());
    const size_t width = 3 * size_t(n);
    if (n < 1 || xyz.size() != width || modes.size() < modeCount * width || collinear(xyz)) return {};
    std::vector<double> oriented(width);
    std::vector<int> ieq(size_t(kSymMapStride) * size_t(n), 0);
    std::vector<double> matrices(9 * size_t(kMaxSymOps), 0.0);
    double rot[9];
    char code[8] = "C1 ";
    int order = 0, nops = 0;
    const double tol = kGroupTolerance;
    const int one = 1;
    if (symtry_(&n, atomicNumbers.data(), xyz.data(), code, &order, oriented.data(), rot, &nops, ieq.data(),
                matrices.data(), &tol, &one, &one) != 0 ||
        nops < 1)
        return {};
    // The search's frame: xout = ROT (xin - centre), ROT column-major.
    Mat turn;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) turn[3 * r + c] = rot[3 * c + r];
    std::vector<double> centred(oriented);
    Vec centre = {0, 0, 0};
    for (int a = 0; a < n; ++a)
        for (int c = 0; c < 3; ++c) centre[c] += oriented[3 * a + c] / n;
    for (int a = 0; a < n; ++a)
        for (int c = 0; c < 3; ++c) centred[3 * a + c] -= centre[c];

    // Each operation as it carries the atoms: its matrix (the stored one or
    // its transpose, whichever lays every atom on its image) and the images.
    std::vector<Operation> ops;
    for (int k = 0; k < nops; ++k) {
        Operation op;
        Mat stored, transposed;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                stored[3 * r + c] = matrices[9 * size_t(k) + 3 * size_t(c) + size_t(r)];
                transposed[3 * c + r] = stored[3 * r + c];
            }
        for (int a = 0; a < n; ++a) op.image.push_back(ieq[size_t(kSymMapStride) * size_t(a) + size_t(k)] - 1);
        auto carries = [&](const Mat& m) {
            for (int a = 0; a < n; ++a) {
                const int b = op.image[size_t(a)];
                if (b < 0 || b >= n) return false;
                const Vec y = apply(m, &centred[3 * size_t(a)]);
                const Vec d = {y[0] - centred[3 * b], y[1] - centred[3 * b + 1], y[2] - centred[3 * b + 2]};
                if (norm(d) > 0.05 + kGroupTolerance * norm(y)) return false;
            }
            return true;
        };
        if (carries(stored)) op.m = stored;
        else if (carries(transposed)) op.m = transposed;
        else return {};
        classify(&op);
        ops.push_back(op);
    }
    const Table table = tableFor(ops, centred);
    if (table.species.empty()) return {};
    if (group) *group = table.group;

    std::vector<std::string> species;
    for (size_t mode = 0; mode < modeCount; ++mode) {
        // The mode in the search's frame, of unit length.
        std::vector<double> d(width);
        double length2 = 0;
        for (int a = 0; a < n; ++a) {
            const Vec v = apply(turn, &modes[mode * width + 3 * size_t(a)]);
            for (int c = 0; c < 3; ++c) d[3 * a + c] = v[c], length2 += v[c] * v[c];
        }
        if (!(length2 > 0)) return {};
        // Its character under each operation, summed against each species.
        std::vector<double> score(table.species.size(), 0.0);
        for (size_t k = 0; k < ops.size(); ++k) {
            double chi = 0;
            for (int a = 0; a < n; ++a) chi += dot(apply(ops[k].m, &d[3 * size_t(a)]), &d[3 * size_t(ops[k].image[a])]);
            chi /= length2;
            for (size_t i = 0; i < table.species.size(); ++i)
                score[i] += chi * table.species[i].characters[size_t(table.classOf[k])];
        }
        const size_t best = size_t(std::max_element(score.begin(), score.end()) - score.begin());
        species.push_back(table.species[best].name);
    }
    return species;
}
