// The map of what a frame's balls hide (see GLXOcclusion.h).
#include "CLMacGUI/MacGLX/OpenGL/GLXOcclusion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr float kNothing = -std::numeric_limits<float>::infinity();

// A piece counts as hidden only this far behind the covering plane, a
// share of its depth: more than the depth buffer can tell apart.
constexpr float kDepthMargin = 1e-3f;

// Clip w of an eye point (the projection's w does not depend on x or y).
float clipW(const GLXOcclusionMap& map, float z) { return map.projection[11] * z + map.projection[15]; }

// True when eye depth z lies strictly inside the depth range.
bool insideDepthRange(const GLXOcclusionMap& map, float z) {
    const float w = clipW(map, z);
    if (!(w > 0)) return false;
    const float ndc = (map.projection[10] * z + map.projection[14]) / w;
    return ndc > -1 && ndc < 1;
}

// Window x, y of an eye point in front of the eye (clip w > 0).
void toWindow(const GLXOcclusionMap& map, float x, float y, float z, float* out) {
    const float* p = map.projection;
    const float w = clipW(map, z);
    out[0] = map.viewport[0] + ((p[0] * x + p[8] * z + p[12]) / w + 1) * map.viewport[2] / 2;
    out[1] = map.viewport[1] + ((p[5] * y + p[9] * z + p[13]) / w + 1) * map.viewport[3] / 2;
}

// Marks the cells wholly inside the disc of `radius` (eye units) about
// (x, y) in the plane of eye depth z as covered in front of z.
void addDisc(GLXOcclusionMap& map, float x, float y, float z, float radius) {
    const float* p = map.projection;
    const float w = clipW(map, z);
    // A disc facing the eye stays a circle on screen, scaled by the
    // projection at its depth (the smaller of the two axes' scales).
    const float pixels = radius * std::min(std::fabs(p[0]) * map.viewport[2], std::fabs(p[5]) * map.viewport[3]) / (2 * w);
    if (pixels < kGLXOcclusionCell / 2.0f) return;
    float centre[2];
    toWindow(map, x, y, z, centre);
    const float cx = centre[0] - map.viewport[0], cy = centre[1] - map.viewport[1];
    const float cell = kGLXOcclusionCell;
    const int rowLow = std::max(0, int(std::ceil((cy - pixels) / cell)));
    const int rowHigh = std::min(map.rows - 1, int(std::floor((cy + pixels) / cell)) - 1);
    for (int row = rowLow; row <= rowHigh; ++row) {
        // The half width of the disc at the row's edge farther from its centre.
        const float dy = std::max(std::fabs(row * cell - cy), std::fabs((row + 1) * cell - cy));
        if (dy >= pixels) continue;
        const float half = std::sqrt(pixels * pixels - dy * dy);
        const int first = std::max(0, int(std::ceil((cx - half) / cell)));
        const int last = std::min(map.columns - 1, int(std::floor((cx + half) / cell)) - 1);
        float* cells = &map.covered[size_t(row) * size_t(map.columns)];
        for (int column = first; column <= last; ++column) cells[column] = std::max(cells[column], z);
        map.covers = map.covers || first <= last;
    }
}

}  // namespace

void GLXOcclusionBegin(GLXOcclusionMap* map, const float projection[16], const int viewport[4]) {
    map->on = false;
    // Clip w and z from eye z alone, x from eye x and y from eye y: the
    // projections of glFrustum and glOrtho (tiles' too).
    const float* p = projection;
    if (p[1] != 0 || p[2] != 0 || p[3] != 0 || p[4] != 0 || p[6] != 0 || p[7] != 0) return;
    if (viewport[2] <= 0 || viewport[3] <= 0) return;
    std::memcpy(map->projection, projection, sizeof map->projection);
    for (int i = 0; i < 4; ++i) map->viewport[i] = float(viewport[i]);
    map->columns = (viewport[2] + kGLXOcclusionCell - 1) / kGLXOcclusionCell;
    map->rows = (viewport[3] + kGLXOcclusionCell - 1) / kGLXOcclusionCell;
    map->covered.assign(size_t(map->columns) * size_t(map->rows), kNothing);
    map->covers = false;
    map->on = true;
}

void GLXOcclusionAddBall(GLXOcclusionMap* map, const float eye[3], float radius, float rimRadius, float innerRadius) {
    if (!map->on || !insideDepthRange(*map, eye[2] - radius) || !insideDepthRange(*map, eye[2] + radius)) return;
    // The rim disc: the mesh's front lies between the eye and it.
    addDisc(*map, eye[0], eye[1], eye[2], rimRadius);
    // Halfway to the front of the inner ball: every point of this disc is
    // inside the mesh, so the mesh's front is again nearer the eye.
    const float lift = innerRadius / 2;
    addDisc(*map, eye[0], eye[1], eye[2] + lift, std::sqrt(innerRadius * innerRadius - lift * lift));
}

bool GLXOcclusionHides(const GLXOcclusionMap* map, const float low[3], const float high[3]) {
    // Without a covered cell only pieces outside the view would be hidden:
    // those appear when the view is near enough for balls to cover cells.
    if (!map->on || !map->covers) return false;
    // A piece reaching to or behind the eye has no bounds on screen.
    if (!(clipW(*map, high[2]) > 0) || !(clipW(*map, low[2]) > 0)) return false;
    float x0 = std::numeric_limits<float>::max(), y0 = x0, x1 = -x0, y1 = -x0;
    for (int corner = 0; corner < 8; ++corner) {
        float at[2];
        toWindow(*map, (corner & 1 ? high : low)[0], (corner & 2 ? high : low)[1], (corner & 4 ? high : low)[2], at);
        x0 = std::min(x0, at[0]);
        x1 = std::max(x1, at[0]);
        y0 = std::min(y0, at[1]);
        y1 = std::max(y1, at[1]);
    }
    // A pixel's margin round the bounds; relative to the viewport.
    x0 -= map->viewport[0] + 1;
    x1 -= map->viewport[0] - 1;
    y0 -= map->viewport[1] + 1;
    y1 -= map->viewport[1] - 1;
    if (x1 < 0 || y1 < 0 || x0 > map->viewport[2] || y0 > map->viewport[3]) return true;
    const float cell = kGLXOcclusionCell;
    const int columnLow = std::max(0, int(std::floor(x0 / cell))), columnHigh = std::min(map->columns - 1, int(x1 / cell));
    const int rowLow = std::max(0, int(std::floor(y0 / cell))), rowHigh = std::min(map->rows - 1, int(y1 / cell));
    const float front = high[2] + kDepthMargin * std::fabs(high[2]);
    for (int row = rowLow; row <= rowHigh; ++row) {
        const float* cells = &map->covered[size_t(row) * size_t(map->columns)];
        for (int column = columnLow; column <= columnHigh; ++column)
            if (!(cells[column] > front)) return false;
    }
    return true;
}
