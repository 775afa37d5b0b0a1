/*
 * Enumerates cell offsets by the distance between nearest corners and sorts them into near, mid
 * and far lists. genNearRange walks the octant of non-negative offsets twice: the first pass
 * counts, the second appends, and both rely on classify and mirrors giving the same answers.
 * mirrors extends the octant to one half of space. The search span and the list lengths are
 * checked against their limits before memory is reserved.
 */
#include "mechanics/energy/RelativeCells.h"

#include "kx/KXOutput.h"

#include <cmath>
#include <new>

namespace {

enum class Kind { None, Neighbour, Near, Mid, Far };

// Nearest and farthest corner distances of two cells k cells apart per axis.
void cornerDistances(double a, int x, int y, int z, double* J, double* I) {
    double j2 = 0.0, i2 = 0.0;
    // Cells 0 or 1 apart on an axis can touch there, so their gap is 0. Three apart leaves a gap
    // of 2a and spans 4a between the outer faces.
    for (int k : {x, y, z}) {
        const double gap = k > 0 ? (k - 1) * a : 0.0, span = (k + 1) * a;
        j2 += gap * gap;
        i2 += span * span;
    }
    *J = std::sqrt(j2);
    *I = std::sqrt(i2);
}

Kind classify(double a, double b, double c, double d, int x, int y, int z, double* J, double* I) {
    cornerDistances(a, x, y, z, J, I);
    if (x <= 1 && y <= 1 && z <= 1) return Kind::Neighbour;
    // The outermost range is exclusive, the inner ones inclusive: with d in use, an offset with J
    // equal to c is not Far, and one with J equal to b is not Mid.
    const bool used = d > 0.0 ? *J < d : *J < c;
    if (!used) return Kind::None;
    if (d <= 0.0) return Kind::Mid;
    if (*J > c) return Kind::Far;
    if (b <= 0.0 || *J > b) return Kind::Mid;
    return Kind::Near;
}

// The mirror images of a non-negative offset over one half of space.
int mirrors(int x, int y, int z, int out[4][3]) {
    // In the plane z = 0 the opposite of an offset lies in the same plane, so only half the images
    // are kept: (2, 1, 0) gives itself and (-2, 1, 0). Above the plane z > 0 already picks the
    // half, so (2, 1, 1) gives four images and (2, 0, 1) two. Mirroring a zero component would
    // repeat an offset.
    int k = 0;
    auto put = [&](int u, int v, int w) {
        out[k][0] = u;
        out[k][1] = v;
        out[k][2] = w;
        ++k;
    };
    put(x, y, z);
    if (z == 0) {
        if (y > 0 && x > 0) put(-x, y, 0);
    } else {
        if (x != 0) put(-x, y, z);
        if (y != 0) put(x, -y, z);
        if (x != 0 && y != 0) put(-x, -y, z);
    }
    return k;
}

}  // namespace

int genNearRange(double a, double b, double c, double d, RelativeCells* out, int withNear, int printLevel) {
    out->nearCells.clear();
    out->midCells.clear();
    out->farCells.clear();
    // The search reaches the outermost range in use.
    const double reach = d > 0.0 ? d : c;
    const double span = a > 0.0 ? reach * 1.73 / a : HUGE_VAL;
    // The negated test also refuses NaN, and an edge of 0 or less arrives as HUGE_VAL. The upper
    // bound keeps the conversion to int in range.
    if (!(span >= 0.0) || span > 4096.0) {
        KX_printf(" no room for relative cell lists: range %g over cells of %g A\n", reach, a);
        return 12;
    }
    // An offset in use has (k - 1) * a < reach on each axis. With reach 10 and a = 5 that means k
    // < 3, while limit is 3 + 3 = 6, so the loops run past the last one.
    const int limit = static_cast<int>(span) + 3;

    // Count first, so that nothing is written beyond what was sized.
    int64_t counts[3] = {0, 0, 0};
    double smallestOut = 2e23, largestOut = 0.0;
    int64_t used = 0;
    for (int z = 0; z < limit; ++z)
        for (int y = 0; y < limit; ++y)
            for (int x = 0; x < limit; ++x) {
                double J, I;
                const Kind kind = classify(a, b, c, d, x, y, z, &J, &I);
                if (kind == Kind::None || kind == Kind::Neighbour) continue;
                // Counts offsets before mirroring, unlike the list lengths printed beside it.
                ++used;
                if (I > reach) {
                    if (I < smallestOut) smallestOut = I;
                    if (I > largestOut) largestOut = I;
                }
                int m[4][3];
                const int images = mirrors(x, y, z, m);
                // Near offsets are counted even when withNear is 0, so they can still exceed the
                // limit.
                counts[kind == Kind::Near ? 0 : kind == Kind::Mid ? 1 : 2] += images;
            }
    for (int64_t n : counts) {
        if (n > kMaxRelativeCells) {
            KX_printf(" no room for relative cell lists: %lld offsets\n", static_cast<long long>(n));
            return 12;
        }
    }
    try {
        if (withNear) out->nearCells.reserve(static_cast<size_t>(3 * counts[0]));
        out->midCells.reserve(static_cast<size_t>(3 * counts[1]));
        out->farCells.reserve(static_cast<size_t>(3 * counts[2]));
    } catch (const std::bad_alloc&) {
        out->nearCells.clear();
        out->midCells.clear();
        KX_printf(" no room for relative cell lists\n");
        return 12;
    }

    if (printLevel > 1) KX_printf("\n  Near/Mid/Far grid summary\n [ %f %f %f ]\n", b, c, d);
    if (printLevel > 2)
        KX_printf("cell: [%c,%c,%c] %8s ... %8s ... %8s \n", 'x', 'y', 'z', "min   ", "center ", "max   ");
    for (int z = 0; z < limit; ++z) {
        if (printLevel == 2) KX_printf("\n\n--- z = %d ---", z);
        for (int y = 0; y < limit; ++y) {
            if (printLevel == 2) KX_printf("\n  %2d : ", y);
            for (int x = 0; x < limit; ++x) {
                double J, I;
                const Kind kind = classify(a, b, c, d, x, y, z, &J, &I);
                if (printLevel == 2) {
                    const char* mark = kind == Kind::Neighbour ? "_"
                                       : kind == Kind::Near    ? "a"
                                       : kind == Kind::Mid     ? "b"
                                       : kind == Kind::Far     ? "c"
                                                               : " ";
                    KX_printf("%s", mark);
                }
                if (kind == Kind::None || kind == Kind::Neighbour) continue;
                // Near offsets that are not kept get a null list: they still appear in the printed
                // map and lines, then are skipped.
                std::vector<int32_t>* list = kind == Kind::Near  ? (withNear ? &out->nearCells : nullptr)
                                             : kind == Kind::Mid ? &out->midCells
                                                                 : &out->farCells;
                if (printLevel > 2) {
                    const double centre = a * std::sqrt(static_cast<double>(x * x + y * y + z * z));
                    const char tag = d <= 0.0 ? '*' : kind == Kind::Near ? 'a' : kind == Kind::Mid ? 'b' : 'c';
                    KX_printf("cell: [%d,%d,%d] %8.5f ... %8.5f ... %8.5f %c\n", x, y, z, J, centre, I, tag);
                }
                if (list == nullptr) continue;
                int m[4][3];
                const int images = mirrors(x, y, z, m);
                for (int k = 0; k < images; ++k) list->insert(list->end(), {m[k][0], m[k][1], m[k][2]});
            }
        }
    }
    if (printLevel >= 1)
        KX_printf(" Grid Stats\n R1 = %5.2f : %3lld (%2d %2d) [%7.4f %7.4f]\n", d, static_cast<long long>(used),
                  out->midCount(), out->farCount(), smallestOut, largestOut);
    return 0;
}

// Each call refills cells. An edge of 0 or less runs no step at all.
void testNearRange(double a) {
    RelativeCells cells;
    for (double c = a; c < 5.0 * a; c += 0.5) genNearRange(a, 0.0, c, 0.0, &cells, 0, 1);
}
