// Trilinear sampling of a volume grid, the normals it gives, and the
// mapping of a property volume onto a mesh.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CLMacGUI/model/VectorMath.h"
#include "CLMacGUI/surfaces/Surfaces.h"

namespace {

// Builds a quiet NaN from its bits: the exponent is all ones and the fraction is not zero. Callers
// must test for it with std::isnan, since comparing it for equality always fails.
float noValue() {
    const uint32_t bits = 0x7FF00000u;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

}  // namespace

float linearSlice(const float* point, const _vl* v) {
    // An axis of one point has no cell to blend in.
    if (!v || !v->values || v->div[0] < 2 || v->div[1] < 2 || v->div[2] < 2 || !(v->step > 0)) return noValue();
    // Both faces of the box count as inside. The negated test also turns away NaN coordinates,
    // which would pass a plain "outside" comparison.
    for (int a = 0; a < 3; ++a)
        if (!(point[a] >= v->first[a] && point[a] <= v->last[a])) return noValue();
    float f[3];
    int32_t n[3];
    for (int a = 0; a < 3; ++a) {
        // One step serves all three axes. The point is not below first here, so the cast to
        // integer rounds down to the cell's lower corner.
        f[a] = (point[a] - v->first[a]) / v->step;
        n[a] = static_cast<int32_t>(f[a]);
        // The last plane, or rounding past it within the box: the last cell
        // with fraction 1.
        if (n[a] >= v->div[a] - 1) {
            // With div 5, a point on the last plane gives f = 4 and n = 4; n becomes 3 and the
            // fraction 4 - 3 = 1, so plane 4 is read and nothing past the array.
            n[a] = v->div[a] - 2;
            f[a] = static_cast<float>(v->div[a] - 1);
        }
    }
    const float u = f[0] - n[0], w1 = f[1] - n[1], w2 = f[2] - n[2];
    // Values run fastest along x, then y, then z. The plane size is formed in 64 bits so that
    // large grids do not overflow.
    const int64_t dx = v->div[0], dxy = int64_t(v->div[0]) * v->div[1];
    const float* p = v->values + n[0] + dx * n[1] + dxy * n[2];
    auto plane = [&](const float* q) {
        return (1 - w1) * ((1 - u) * q[0] + u * q[1]) + w1 * ((1 - u) * q[dx] + u * q[dx + 1]);
    };
    return (1 - w2) * plane(p) + w2 * plane(p + dxy);
}

// Takes differences of nearly one step to either side on each axis. Subtracting high from low
// makes the normal point towards falling values.
void linearPosGrad(const float* point, float* normal, const _vl* v) {
    const float h = static_cast<float>(double(v ? v->step : 0) * 0.99);
    float c = linearSlice(point, v);
    if (std::isnan(c)) c = 0;
    for (int a = 0; a < 3; ++a) {
        float f = 1;
        float moved[3] = {point[0], point[1], point[2]};
        moved[a] = point[a] - h;
        float lo = linearSlice(moved, v);
        // A missing neighbour is replaced by the centre value, which halves the span, so the
        // difference is doubled: centre 5 and hi 3 give (5 - 3) * 2 = 4, as if lo were 7.
        if (std::isnan(lo)) lo = c, f = 2;
        moved[a] = point[a] + h;
        float hi = linearSlice(moved, v);
        if (std::isnan(hi)) hi = c, f = 2;
        normal[a] = (lo - hi) * f;
    }
    V_Norm(normal);
}

void loadSurfProp(sur* s, _vl* v) {
    if (!s) return;
    s->propMin = s->propMax = 0;
    char prop[kInfoStringMax + 1];
    std::string lower = InfoParseString(s->info, prop, sizeof prop, "property=") ? prop : "";
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // For a property name containing "mo" the magnitudes are stored, so -0.03 and 0.03 get the
    // same value and the range has no negative end.
    const bool orbital = lower.find("mo") != std::string::npos;
    std::free(s->properties);
    std::free(s->colors);
    s->properties = nullptr;
    s->colors = nullptr;
    if (!v) return;
    const int32_t n = s->vertexCounts[0] > 0 && s->vertices ? s->vertexCounts[0] : 0;
    // At least one element is requested, because malloc(0) may return null and an empty mesh would
    // then look like a failed allocation.
    s->properties = static_cast<float*>(std::malloc(sizeof(float) * size_t(n > 0 ? n : 1)));
    s->colors = static_cast<int32_t*>(std::calloc(size_t(n > 0 ? n : 1), sizeof(int32_t)));
    if (!s->properties || !s->colors) {
        std::free(s->properties);
        std::free(s->colors);
        s->properties = nullptr;
        s->colors = nullptr;
        return;
    }
    // The range starts inverted and stays so when no vertex lies inside the volume;
    // SurfCombinedPropRange relies on minimum > maximum to tell that nothing contributed.
    float lo = 3.4028235e38f, hi = -3.4028235e38f;
    for (int32_t i = 0; i < n; ++i) {
        // A vertex takes six floats, of which the first three are its position.
        float value = linearSlice(s->vertices + 6 * int64_t(i), v);
        if (orbital && !std::isnan(value)) value = std::fabs(value);
        s->properties[i] = value;
        if (std::isnan(value)) continue;
        if (value < lo) lo = value;
        if (value > hi) hi = value;
    }
    s->propMin = lo;
    s->propMax = hi;
    s->propVolume = v;
}
