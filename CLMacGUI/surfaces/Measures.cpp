// Surface measures: the area and enclosed volume of a mesh, its bounding
// sphere, box and reach, and the van der Waals volume and area of a
// molecule's atoms. Sums run in double precision over the float meshes.
#include <cmath>
#include <cstdint>
#include <vector>

#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/surfaces/Surfaces.h"
#include "property/volume/getVolume.h"

namespace {

// The vertex array of a part, or null.
const float* partVertices(const sur* s, int part) { return part == 0 ? s->vertices : s->negVertices; }

// Calls visit(first vertex index) for every vertex of a part whose strips lie
// within its vertex array; a strip running past the end ends the walk.
template <typename Visit>
void forEachTriangle(const sur* s, int part, Visit visit) {
    const int32_t* sizes = s->stripSizes[part];
    const float* v = partVertices(s, part);
    if (!sizes || !v) return;
    int64_t first = 0;
    for (int32_t k = 0; k < s->stripCounts[part]; ++k) {
        const int32_t n = sizes[k];
        // A negative size or a strip running past the array stops the walk, but triangles already
        // visited stay in the caller's sums.
        if (n < 0 || first + n > s->vertexCounts[part]) return;
        // A strip of n vertices holds n - 2 overlapping triangles, and visit gets a pointer to the
        // first of three consecutive 6-float vertices. With first = 10 and n = 4, the triangles
        // start at vertices 10 and 11.
        for (int32_t j = 2; j < n; ++j) visit(v + 6 * (first + j - 2));
        first += n;
    }
}

}  // namespace

// Adds up signed tetrahedra spanned by the origin and each triangle, so the volume is independent
// of the origin only for a closed mesh. A null surface gives zero for both results, and either
// output pointer may be null.
void calcSurfaceAreaVolume(const sur* s, double* area, double* volume) {
    double totalArea = 0, totalVolume = 0;
    for (int part = 0; s && part < 2; ++part) {
        double a = 0, vol = 0;
        forEachTriangle(s, part, [&](const float* t) {
            const float* p0 = t;
            const float* p1 = t + 6;
            const float* p2 = t + 12;
            const double e1[3] = {double(p1[0]) - p0[0], double(p1[1]) - p0[1], double(p1[2]) - p0[2]};
            const double e2[3] = {double(p2[0]) - p0[0], double(p2[1]) - p0[1], double(p2[2]) - p0[2]};
            double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
            const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            // A triangle without area has no direction, and dividing by its length would put NaN
            // into the sums.
            if (len == 0) return;
            const double triangle = len / 2;
            for (double& c : n) c /= len;
            // Orientation from the vertex normals, not from the winding.
            double facing = 0;
            // Winding alternates along a strip, so the raw cross product flips on every second
            // triangle; the summed vertex normals give a consistent side.
            for (int i = 0; i < 3; ++i) facing += n[i] * (double(p0[3 + i]) + p1[3 + i] + p2[3 + i]);
            if (facing < 0)
                for (double& c : n) c = -c;
            a += triangle;
            // Height over the origin times area over three: a triangle of area 2 in the plane z =
            // 3, facing +z, adds 2.
            vol += (n[0] * p0[0] + n[1] * p0[1] + n[2] * p0[2]) * triangle / 3;
        });
        totalArea += a;
        // The absolute value is taken per part, so parts whose normals face opposite ways add up
        // instead of cancelling.
        totalVolume += std::fabs(vol);
    }
    if (area) *area = totalArea;
    if (volume) *volume = totalVolume;
}

// The first pass gathers box, centroid and reach; the second needs the finished centroid to find
// the radius. Reach is measured from point, or from the origin when point is null.
void calcSurfaceSphere(sur* s, const double* point) {
    if (!s) return;
    const int parts = s->stripCounts[1] != 0 ? 2 : 1;
    auto forEachVertex = [&](auto visit) {
        for (int part = 0; part < parts; ++part) {
            const float* v = partVertices(s, part);
            if (!v) continue;
            for (int32_t k = 0; k < s->vertexCounts[part]; ++k) visit(v + 6 * static_cast<int64_t>(k));
        }
    };
    double reach2 = 0, sum[3] = {0, 0, 0};
    int64_t count = 0;
    // Inverted start values let the first vertex replace them; with no vertices the box stays
    // inverted.
    for (int i = 0; i < 3; ++i) {
        s->minXYZ[i] = 10000;
        s->maxXYZ[i] = -10000;
    }
    forEachVertex([&](const float* p) {
        double d2 = 0;
        for (int i = 0; i < 3; ++i) {
            const double d = p[i] - (point ? point[i] : 0);
            d2 += d * d;
            sum[i] += p[i];
            if (p[i] < s->minXYZ[i]) s->minXYZ[i] = p[i];
            if (p[i] > s->maxXYZ[i]) s->maxXYZ[i] = p[i];
        }
        if (d2 > reach2) reach2 = d2;
        ++count;
    });
    s->reach = static_cast<float>(std::sqrt(reach2));
    if (count == 0) {
        s->center[0] = s->center[1] = s->center[2] = 0;
        s->radius = 0;
        return;
    }
    for (int i = 0; i < 3; ++i) s->center[i] = static_cast<float>(sum[i] / count);
    double far2 = 0;
    forEachVertex([&](const float* p) {
        double d2 = 0;
        for (int i = 0; i < 3; ++i) d2 += (double(p[i]) - s->center[i]) * (double(p[i]) - s->center[i]);
        if (d2 > far2) far2 = d2;
    });
    // The radius carries a tenth of margin: a farthest vertex at 5 gives 5.5.
    s->radius = static_cast<float>(1.1 * std::sqrt(far2));
}

// Returns 1 on every path. Without a molecule, or when getvolume_ does not report kVolumeOK, the
// outputs keep their old values.
int checkSurfaceAreaVolume(_Molecule* m, double* volume, double* area) {
    if (!m || !m->main) return 1;
    const _Structure* st = m->main;
    std::vector<double> xyz;
    std::vector<int> elements;
    // Dummy atoms and ligand points (atomic number 0) have no sphere.
    for (int32_t i = 0; i < st->centreCount; ++i) {
        const _Center* c = st->centres[i];
        // A free valence is measured as a hydrogen, whatever its own atomic number.
        const int z = (c->flags & kCenterFreeValence) ? 1 : c->atomicNumber;
        if (z < 1 || z > kVolumeRadiusTableSize) continue;
        xyz.insert(xyz.end(), {c->x, c->y, c->z});
        elements.push_back(z);
    }
    double radii[kVolumeRadiusTableSize];
    // Radii are stored from index 0 while elements start at 1, so carbon, 6, is at radii[5].
    for (int e = 1; e <= kVolumeRadiusTableSize; ++e) radii[e - 1] = GetVDW(e);
    const int n = static_cast<int>(elements.size());
    std::vector<double> atomArea(elements.size()), atomVolume(elements.size());
    double v = 0, a = 0;
    if (n == 0) {
        if (volume) *volume = 0;
        if (area) *area = 0;
        return 1;
    }
    if (getvolume_(&n, xyz.data(), elements.data(), radii, &v, &a, atomArea.data(), atomVolume.data()) == kVolumeOK) {
        if (volume) *volume = v;
        if (area) *area = a;
    }
    return 1;
}
