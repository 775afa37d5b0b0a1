// Relative cell offsets against a brute-force search over the whole space:
// each unordered cell pair within range once, in the list its nearest
// corners call for; ranges far beyond the old fixed sizing; refusal.
#include "mechanics/energy/RelativeCells.h"

#include "kx/tests/KXTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>

namespace {

using Offset = std::tuple<int, int, int>;

// Shortest distance between two cells of edge a at this offset. Along an axis, cells k apart leave
// a gap of k - 1 edges, and touching or level cells leave none: a = 3 and offset (3, 0, 1) give 6.
double nearestCorners(double a, int x, int y, int z) {
    double s = 0.0;
    for (int k : {std::abs(x), std::abs(y), std::abs(z)}) {
        const double gap = k > 0 ? (k - 1) * a : 0.0;
        s += gap * gap;
    }
    return std::sqrt(s);
}

TEST(RelativeCells, EveryCellPairOnceInItsList) {
    // a is the cell edge; b, c and d are the upper limits of the near, mid and far lists. A zero b
    // sends near cells to the mid list, and a zero d ends the search at c with no far list.
    struct Case {
        double a, b, c, d;
    };
    // The last case needs about 50 cells per axis (the old fixed arrays
    // overflowed from about 28).
    const Case cases[] = {{3.0, 5.0, 9.0, 12.0}, {2.5, 0.0, 8.0, 0.0}, {4.0, 6.0, 10.0, 14.0}, {1.0, 8.0, 20.0, 30.0}};
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.d);
        RelativeCells cells;
        ASSERT_EQ(genNearRange(cs.a, cs.b, cs.c, cs.d, &cells, 1, 0), 0);
        std::map<Offset, char> got;
        // Lists are flat, three ints per offset. Meeting the mirror image counts as a repeat,
        // since both offsets name the same cell pair.
        auto take = [&](const std::vector<int32_t>& list, char kind) {
            for (size_t k = 0; k < list.size(); k += 3) {
                const Offset o{list[k], list[k + 1], list[k + 2]};
                const Offset mirror{-list[k], -list[k + 1], -list[k + 2]};
                EXPECT_EQ(got.count(o) + got.count(mirror), 0u) << "offset met twice";
                got[o] = kind;
            }
        };
        take(cells.nearCells, 'n');
        take(cells.midCells, 'm');
        take(cells.farCells, 'f');
        const double reach = cs.d > 0 ? cs.d : cs.c;
        // In range means |k| < reach / a + 1 along an axis, so a margin of 3 puts the box beyond
        // that limit.
        const int span = static_cast<int>(reach / cs.a) + 3;
        size_t expected = 0;
        for (int z = -span; z <= span; ++z)
            for (int y = -span; y <= span; ++y)
                for (int x = -span; x <= span; ++x) {
                    if (std::abs(x) <= 1 && std::abs(y) <= 1 && std::abs(z) <= 1) continue;
                    const double J = nearestCorners(cs.a, x, y, z);
                    if (!(J < reach)) continue;
                    // Count each unordered pair once: the half of space listed.
                    const bool upper = z > 0 || (z == 0 && (y > 0 || (y == 0 && x > 0)));
                    if (!upper) continue;
                    ++expected;
                    // A limit belongs to the inner list: with a = 3 and c = 9, offset (4, 0, 0)
                    // has J = 9 and is mid.
                    const char want = cs.d <= 0 ? 'm' : J > cs.c ? 'f' : (cs.b <= 0 || J > cs.b) ? 'm' : 'n';
                    const auto it = got.find(Offset{x, y, z});
                    const auto mirrored = got.find(Offset{-x, -y, -z});
                    const char kind = it != got.end() ? it->second : mirrored != got.end() ? mirrored->second : '?';
                    EXPECT_EQ(kind, want) << x << " " << y << " " << z;
                }
        // Catches entries the loop does not look up, such as touching cells or offsets out of
        // range.
        EXPECT_EQ(got.size(), expected);
    }
}

TEST(RelativeCells, RangesBeyondMemoryAreRefused) {
    CapturedOutput out;
    RelativeCells cells;
    // Old content, to show that a refusal clears the list.
    cells.midCells = {1, 2, 3};
    EXPECT_EQ(genNearRange(0.01, 8.0, 1e6, 2e6, &cells, 1, 0), 12);
    EXPECT_TRUE(cells.midCells.empty());
    EXPECT_EQ(genNearRange(0.0, 8.0, 10.0, 12.0, &cells, 1, 0), 12);
    EXPECT_NE(out.take().find("no room for relative cell lists"), std::string::npos);
}

TEST(RelativeCells, StatisticsLine) {
    CapturedOutput out;
    RelativeCells cells;
    ASSERT_EQ(genNearRange(3.0, 5.0, 9.0, 12.0, &cells, 0, 1), 0);
    EXPECT_TRUE(cells.nearCells.empty());
    EXPECT_NE(out.take().find(" Grid Stats\n R1 = 12.00 :"), std::string::npos);
    // The diagnostic prints one line per mid range: 3.0, 3.5, ... 14.5.
    testNearRange(3.0);
    // The take() before the diagnostic must have emptied the capture, or the earlier header would
    // raise the count to 25.
    const std::string lines = out.take();
    size_t count = 0;
    for (size_t at = lines.find("Grid Stats"); at != std::string::npos; at = lines.find("Grid Stats", at + 1)) ++count;
    EXPECT_EQ(count, 24u);
}

}  // namespace
