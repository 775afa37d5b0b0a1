// Isosurfaces of volume grids built in the application: every cell of the
// grid is classified by its eight corners and emits the triangle strips of
// its case (MarchingCubesTable.inc); normals come from the field's gradient
// once all strips exist. The march reads only its volume and writes only a
// mesh of its own, so a big grid is marched on a worker while the main
// thread waits serving the display; the record takes the mesh once whole.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "CLMacGUI/surfaces/Surfaces.h"
#include "platform/carbon/events/OVEventHarness.h"

namespace {

#include "CLMacGUI/surfaces/MarchingCubesTable.inc"

// One case decoded: strip sizes and the edges of its vertices, as corner pairs.
struct CaseStrips {
    int strips;
    int sizes[4];
    int vertices;
    uint8_t from[12], to[12];  // corners of each vertex's edge, lower first
};

struct CaseTable {
    CaseStrips cases[256];
    CaseTable() {
        for (int c = 0; c < 256; ++c) {
            CaseStrips& cs = cases[c];
            cs = CaseStrips{};
            const char* p = kCaseStrips[c];
            int size = 0;
            for (; *p; ++p) {
                if (*p == '/') {
                    cs.sizes[cs.strips++] = size;
                    size = 0;
                } else if (*p >= '0' && *p <= '7') {
                    cs.from[cs.vertices] = static_cast<uint8_t>(p[0] - '0');
                    cs.to[cs.vertices] = static_cast<uint8_t>(p[1] - '0');
                    ++cs.vertices;
                    ++size;
                    ++p;
                }
            }
            if (size > 0) cs.sizes[cs.strips++] = size;
        }
    }
};

const CaseTable& caseTable() {
    static const CaseTable table;
    return table;
}

void emptyPart(sur* s, int part) {
    std::free(s->stripSizes[part]);
    float*& v = part == 0 ? s->vertices : s->negVertices;
    std::free(v);
    s->stripSizes[part] = nullptr;
    v = nullptr;
    s->stripCounts[part] = s->vertexCounts[part] = 0;
}

template <typename T>
bool resize(T** array, int64_t count) {
    void* p = std::realloc(*array, static_cast<size_t>(count > 0 ? count : 1) * sizeof(T));
    if (!p) return false;
    *array = static_cast<T*>(p);
    return true;
}

// One part's mesh as the march leaves it, owned by whoever holds it until a
// record takes it.
struct Marched {
    bool made = false;  // false: no grid with cells, or memory ran out (nothing held)
    int32_t* strips = nullptr;
    float* vertices = nullptr;  // 6 floats a vertex: position, unit normal
    int32_t stripCount = 0, vertexCount = 0;
    bool touchesBox = false;  // a vertex lies on the first or last grid plane
};

// The mesh of v at isovalue. Reads only v: safe on any thread while v
// stays unchanged.
Marched march(const _vl* v, float isovalue) {
    Marched m;
    if (!v || !v->values || v->div[0] < 2 || v->div[1] < 2 || v->div[2] < 2) return m;
    const int64_t plane = int64_t(v->div[0]) * v->div[1];
    int64_t stripRoom = 10000, vertexRoom = 10000;
    int32_t* strips = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * stripRoom));
    float* vertices = static_cast<float*>(std::malloc(sizeof(float) * 6 * vertexRoom));
    int32_t stripCount = 0, vertexCount = 0;
    auto fail = [&]() {
        std::free(strips);
        std::free(vertices);
        return m;
    };
    if (!strips || !vertices) return fail();
    const float d = static_cast<float>(double(v->step) * 0.99999);
    // Each grid point's side of the isovalue (bit 0) or NaN (bit 1), for the
    // two planes of the slab: most cells are wholly on one side and are
    // passed over without reading their values again.
    std::vector<uint8_t> lower(static_cast<size_t>(plane)), upper(static_cast<size_t>(plane));
    auto classify = [&](int32_t k, std::vector<uint8_t>& side) {
        const float* p = v->values + plane * k;
        for (int64_t q = 0; q < plane; ++q) side[size_t(q)] = std::isnan(p[q]) ? 2 : (p[q] > isovalue ? 1 : 0);
    };
    classify(0, lower);
    const int64_t dx = v->div[0];
    float z = v->first[2];
    for (int32_t k = 0; k < v->div[2] - 1; ++k) {
        classify(k + 1, upper);
        // Room for the whole slab before it is emitted (4 strips and 12
        // vertices a cell at most).
        if (stripRoom - stripCount < 7 * plane) {
            stripRoom += 70 * plane;
            if (stripRoom > INT32_MAX || !resize(&strips, stripRoom)) return fail();
        }
        if (vertexRoom - vertexCount < 21 * plane) {
            vertexRoom += 210 * plane;
            if (vertexRoom > INT32_MAX / 6 || !resize(&vertices, 6 * vertexRoom)) return fail();
        }
        float y = v->first[1];
        for (int32_t j = 0; j < v->div[1] - 1; ++j) {
            float x = v->first[0];
            const uint8_t* a = lower.data() + dx * j;
            const uint8_t* b = upper.data() + dx * j;
            for (int32_t i = 0; i < v->div[0] - 1; ++i) {
                const unsigned corners = a[i] | a[i + 1] << 1 | a[i + dx] << 2 | a[i + dx + 1] << 3 | b[i] << 4 |
                                         b[i + 1] << 5 | b[i + dx] << 6 | b[i + dx + 1] << 7;
                const unsigned nan = (a[i] | a[i + 1] | a[i + dx] | a[i + dx + 1] | b[i] | b[i + 1] | b[i + dx] |
                                      b[i + dx + 1]) & 2;
                if (!nan && corners != 0 && corners != 255)
                    marchCube(x, y, z, i, j, k, v, d, &stripCount, strips, &vertexCount, vertices, isovalue);
                x += d;
            }
            y += d;
        }
        lower.swap(upper);
        z += d;
    }
    // The last sampled planes, reached by the same additions.
    float lastPlane[3];
    for (int a = 0; a < 3; ++a) {
        lastPlane[a] = v->first[a];
        for (int32_t n = 0; n < v->div[a] - 1; ++n) lastPlane[a] += d;
    }
    for (int32_t n = 0; n < vertexCount; ++n) {
        float* p = vertices + 6 * int64_t(n);
        linearPosGrad(p, p + 3, v);
        for (int a = 0; a < 3; ++a)
            if (p[a] <= v->first[a] || p[a] >= lastPlane[a]) m.touchesBox = true;
    }
    resize(&strips, int64_t(stripCount) + 1);
    resize(&vertices, 6 * (int64_t(vertexCount) + 1));
    m.made = true;
    m.strips = strips;
    m.vertices = vertices;
    m.stripCount = stripCount;
    m.vertexCount = vertexCount;
    return m;
}

// Grids of at least this many points are marched on a worker (a 128^3 grid
// takes 10-20 ms, a fine grid of a large molecule seconds); smaller ones on
// the spot, where a thread would cost more than it saves.
constexpr int64_t kMarchOnAWorker = int64_t(1) << 20;

// march(), on a worker for a big grid: the main thread waits through
// OVWaitUntil, so the display is served and nothing else runs meanwhile.
Marched marchServingTheDisplay(const _vl* v, float isovalue) {
    if (!v || int64_t(v->div[0]) * v->div[1] * v->div[2] < kMarchOnAWorker) return march(v, isovalue);
    struct Job {
        const _vl* v;
        float isovalue;
        Marched result;
        std::atomic<bool> done{false};
    } job{v, isovalue, Marched{}};
    std::thread worker;
    try {
        worker = std::thread([&job] {
            job.result = march(job.v, job.isovalue);
            job.done = true;
        });
    } catch (const std::system_error&) {
        return march(v, isovalue);  // no thread to be had: on the spot
    }
    OVWaitUntil([](void* data) { return static_cast<Job*>(data)->done.load(); }, &job);
    worker.join();
    return job.result;
}

void build(sur* s, _vl* v, float isovalue, int part) {
    if (!s) return;
    const Marched m = marchServingTheDisplay(v, isovalue);
    emptyPart(s, part);
    if (!m.made) return;
    if (m.touchesBox) s->touchesBox = 1;
    s->stripSizes[part] = m.strips;
    (part == 0 ? s->vertices : s->negVertices) = m.vertices;
    s->stripCounts[part] = m.stripCount;
    s->vertexCounts[part] = m.vertexCount;
    s->geomVolume = v;
    if (part == 0) s->isovalue = isovalue;
}

}  // namespace

void marchCube(float x, float y, float z, int32_t i, int32_t j, int32_t k, const _vl* v, float d, int32_t* stripCount,
               int32_t* stripSizes, int32_t* vertexCount, float* vertices, float isovalue) {
    const int64_t dx = v->div[0], dxy = int64_t(v->div[0]) * v->div[1];
    const float* base = v->values + i + dx * j + dxy * k;
    float corner[8];  // the cell's corner values
    int index = 0;
    for (int n = 0; n < 8; ++n) {
        corner[n] = base[(n & 1) + dx * ((n >> 1) & 1) + dxy * ((n >> 2) & 1)];
        if (std::isnan(corner[n])) return;
        if (corner[n] > isovalue) index |= 1 << n;
    }
    if (index == 0 || index == 255) return;
    const CaseStrips& cs = caseTable().cases[index];
    const float origin[3] = {x, y, z};
    float* out = vertices + 6 * int64_t(*vertexCount);
    for (int n = 0; n < cs.vertices; ++n) {
        const int a = cs.from[n], b = cs.to[n];
        const int axis = (a ^ b) == 1 ? 0 : (a ^ b) == 2 ? 1 : 2;
        const float t = (isovalue - corner[a]) / (corner[b] - corner[a]);
        for (int c = 0; c < 3; ++c) out[c] = origin[c] + (((a >> c) & 1) ? d : 0.0f);
        out[axis] = origin[axis] + t * d;
        out[3] = out[4] = out[5] = 0;
        out += 6;
    }
    *vertexCount += cs.vertices;
    for (int n = 0; n < cs.strips; ++n) stripSizes[(*stripCount)++] = cs.sizes[n];
}

void PosMcube(sur* s, _vl* v, float isovalue) { build(s, v, isovalue, 0); }

void NegMcube(sur* s, _vl* v, float isovalue) { build(s, v, isovalue, 1); }
