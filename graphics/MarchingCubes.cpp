// Marching cubes: the slice-wise and whole-grid surface builders; see
// MarchingCubes.h for the cell conventions.
#include "graphics/MarchingCubes.h"

#include "graphics/GraphicObject.h"
#include "graphics/GraphicsRequest.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <vector>

const int mc_edge_corners[12][2] = {{1, 2}, {2, 3}, {4, 3}, {1, 4}, {5, 6}, {6, 7},
                                    {8, 7}, {5, 8}, {1, 5}, {2, 6}, {4, 8}, {3, 7}};

int g_newMarchingCubes = 0;

namespace {

// ---------------------------------------------------------------------------
// Shared pieces
// ---------------------------------------------------------------------------

// Offsets (x, y, z) of corners 1-8.
constexpr int kCornerOffset[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1},
                                     {0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1}};

// Value marks NaN and infinities alike: every exponent bit set.
inline bool isInvalid(float v) { return !std::isfinite(v); }

// A grid the builders can walk: counts, values for every node.
bool usableGrid(const GraphicObject* grid) {
  if (!grid || grid->nx < 1 || grid->ny < 1 || grid->nz < 1) return false;
  const int64_t count = int64_t{grid->nx} * grid->ny * grid->nz;
  return int64_t(grid->values.size()) >= count;
}

// A listed surface object of vertexCount vertices with zero normals and
// values and the given strips; the caller fills its coordinates. Null when
// memory runs out.
GraphicObject* newSurfaceObject(int vertexCount, const int32_t* strips, int stripCount) {
  GraphicObject* object = new_graphic_object();
  if (!object) return nullptr;
  try {
    object->kind = 2;
    object->valueType = 2;
    object->vertexCount = object->pointCount = vertexCount;
    object->x.resize(size_t(vertexCount));
    object->y.resize(size_t(vertexCount));
    object->z.resize(size_t(vertexCount));
    object->normalX.assign(size_t(vertexCount), 0.0f);
    object->normalY.assign(size_t(vertexCount), 0.0f);
    object->normalZ.assign(size_t(vertexCount), 0.0f);
    object->values.assign(size_t(vertexCount), 0.0f);
    object->stripCount = stripCount;
    object->stripLength.assign(strips, strips + stripCount);
  } catch (const std::bad_alloc&) {
    remove_graphic_object(object);
    return nullptr;
  }
  return object;
}

// A capacity grown to `wanted`; false when it no longer fits an int.
bool growTo(int64_t wanted, int* capacity) {
  if (wanted > INT_MAX) return false;
  *capacity = int(wanted);
  return true;
}

// The whole-grid configuration bit of corners 1-8.
constexpr int kCornerBit[8] = {0, 1, 5, 4, 2, 3, 7, 6};

// One configuration's strips from either table: up to 4 strips, their edges
// (1-12) strip after strip.
struct CellStrips {
  uint8_t stripCount;
  uint8_t stripLength[4];
  uint8_t edges[17];  // the slice-wise table's 6 + 5 + 3 + 3 at most
};

// A builder's table as the sweep reads it: by slice-wise configuration (bit
// c-1 for each high corner c), whichever table it came from.
struct CellTable {
  CellStrips cells[256];
};

const CellTable& sliceWiseCells() {
  static const CellTable table = [] {
    CellTable t{};
    for (int c = 0; c < 256; ++c) {
      const McSliceEntry& e = mc_slice_entries[c];
      CellStrips& out = t.cells[c];
      out.stripCount = e.stripCount;
      int m = 0;
      for (int strip = 0; strip < e.stripCount; ++strip) {
        out.stripLength[strip] = e.stripLength[strip];
        for (int v = 0; v < e.stripLength[strip]; ++v) out.edges[m++] = e.edges[strip][v];
      }
    }
    return t;
  }();
  return table;
}

const CellTable& wholeGridCells() {
  static const CellTable table = [] {
    CellTable t{};
    for (int c = 0; c < 256; ++c) {
      int whole = 0;
      for (int corner = 0; corner < 8; ++corner) whole |= (c >> corner & 1) << kCornerBit[corner];
      const McWholeEntry& e = mc_whole_entries[whole];
      CellStrips& out = t.cells[c];
      out.stripCount = e.stripCount;
      std::copy(e.stripLength, e.stripLength + 4, out.stripLength);
      std::copy(e.edges, e.edges + 12, out.edges);
    }
    return t;
  }();
  return table;
}

// ---------------------------------------------------------------------------
// The slab sweep of both builders
// ---------------------------------------------------------------------------

struct Capacity {
  int vertices = 50000;
  int strips = 20000;
};
Capacity g_sliceCapacity[2];  // 0: make_surface and march_grid_new, 1: make_surface_pair

// Which values of a node count as high.
enum class HighWhen {
  AtOrAbove,  // the slice-wise builders' positive surfaces
  Above,      // the whole-grid builder: a value equal to the isovalue is low
  AtOrBelow,  // negative surface of a pair
};

// One surface of a sweep: its level on the raw values, which side is high,
// its table, its two slices of marks and its output.
struct SliceSurface {
  float level = 0;  // the isovalue on the grid's own values
  HighWhen high = HighWhen::AtOrAbove;
  const CellTable* table = nullptr;
  std::vector<int> marks;  // lower slice (high mark, then configuration), upper slice
  std::vector<float> x, y, z;
  std::vector<int32_t> strips;
  int vertexCount = 0, stripCount = 0;
};

// The arrays of one slice-wise builder, kept from call to call: a run makes
// many surfaces of grids of one size, and arrays made afresh each time cost
// more in new pages than the sweep itself. Only the sizes of its vectors
// change between calls; the setter of the capacities gives the memory back.
struct SliceWorkspace {
  std::vector<float> nodeX, nodeY;  // node coordinates along x and y
  std::vector<int> invalid;         // invalid marks of the two slices
  SliceSurface surfaces[2];
};
SliceWorkspace g_sliceWorkspace[2];  // as g_sliceCapacity

// The workspace's surfaces set for a new sweep, their arrays kept.
SliceSurface* freshSurfaces(SliceWorkspace* w) {
  for (SliceSurface& s : w->surfaces) {
    s.level = 0;
    s.high = HighWhen::AtOrAbove;
    s.table = &sliceWiseCells();
    s.vertexCount = s.stripCount = 0;
  }
  return w->surfaces;
}

// The slab being swept: node coordinates along x and y, the two slices' z
// and values, and the invalid marks of both slices.
struct Slab {
  int nx = 0, ny = 0;
  const float* nodeX = nullptr;  // nx
  const float* nodeY = nullptr;  // ny
  float zLow = 0, zHigh = 0;
  const float* valuesLow = nullptr;
  const float* valuesHigh = nullptr;
  const int* invalidLow = nullptr;
  const int* invalidHigh = nullptr;
};

// One loop per rule, so each vectorises.
void markSlice(const SliceSurface& s, const float* values, int nxy, int* marks) {
  const float level = s.level;
  switch (s.high) {
    case HighWhen::AtOrAbove:
      for (int n = 0; n < nxy; ++n) marks[n] = values[n] >= level;
      break;
    case HighWhen::Above:
      for (int n = 0; n < nxy; ++n) marks[n] = values[n] > level;
      break;
    case HighWhen::AtOrBelow:
      for (int n = 0; n < nxy; ++n) marks[n] = values[n] <= level;
      break;
  }
}

// Turns the lower slice's high marks into the cells' configurations (0 for
// none), cell by cell; the last column and row keep their marks.
void classifyCells(const Slab& slab, SliceSurface* s) {
  const int nx = slab.nx, nxy = slab.nx * slab.ny;
  int* low = s->marks.data();
  const int* high = low + nxy;
  for (int j = 0; j + 1 < slab.ny; ++j) {
    for (int i = 0; i + 1 < nx; ++i) {
      const int n = i + j * nx, m = n + nx;
      if (slab.invalidLow[n] | slab.invalidLow[n + 1] | slab.invalidLow[m] | slab.invalidLow[m + 1] |
          slab.invalidHigh[n] | slab.invalidHigh[n + 1] | slab.invalidHigh[m] | slab.invalidHigh[m + 1]) {
        low[n] = 0;
        continue;
      }
      const int config = low[n] | low[n + 1] << 1 | high[n + 1] << 2 | high[n] << 3 | low[m] << 4 |
                         low[m + 1] << 5 | high[m + 1] << 6 | high[m] << 7;
      low[n] = config == 255 ? 0 : config;
    }
  }
}

// Emits one slab of one surface, counting past the ends of the arrays but
// never writing there. Returns true when a count reached its capacity.
bool emitSlab(const Slab& slab, const Capacity& cap, SliceSurface* s) {
  const int nx = slab.nx;
  const int* configs = s->marks.data();
  const CellTable& table = *s->table;
  for (int j = 0; j + 1 < slab.ny; ++j) {
    for (int i = 0; i + 1 < nx; ++i) {
      const int config = configs[i + j * nx];
      if (config == 0) continue;
      const CellStrips& e = table.cells[config];
      const uint8_t* edge = e.edges;
      for (int strip = 0; strip < e.stripCount; ++strip) {
        if (s->stripCount < cap.strips) s->strips[size_t(s->stripCount)] = e.stripLength[strip];
        ++s->stripCount;
        for (int v = 0; v < e.stripLength[strip]; ++v) {
          const int* corners = mc_edge_corners[*edge++ - 1];
          const int* a = kCornerOffset[corners[0] - 1];
          const int* b = kCornerOffset[corners[1] - 1];
          const int na = i + a[0] + (j + a[1]) * nx, nb = i + b[0] + (j + b[1]) * nx;
          const float va = (a[2] ? slab.valuesHigh : slab.valuesLow)[na];
          const float vb = (b[2] ? slab.valuesHigh : slab.valuesLow)[nb];
          const float t = (va - s->level) / (va - vb);
          const float ax = slab.nodeX[i + a[0]], ay = slab.nodeY[j + a[1]], az = a[2] ? slab.zHigh : slab.zLow;
          const float bx = slab.nodeX[i + b[0]], by = slab.nodeY[j + b[1]], bz = b[2] ? slab.zHigh : slab.zLow;
          if (s->vertexCount < cap.vertices) {
            const size_t k = size_t(s->vertexCount);
            s->x[k] = ax + (bx - ax) * t;
            s->y[k] = ay + (by - ay) * t;
            s->z[k] = az + (bz - az) * t;
          }
          ++s->vertexCount;
        }
      }
    }
  }
  return s->vertexCount >= cap.vertices || s->stripCount >= cap.strips;
}

bool resizeOutputs(SliceSurface* surfaces, int count, const Capacity& cap) {
  try {
    for (int s = 0; s < count; ++s) {
      surfaces[s].x.resize(size_t(cap.vertices));
      surfaces[s].y.resize(size_t(cap.vertices));
      surfaces[s].z.resize(size_t(cap.vertices));
      surfaces[s].strips.resize(size_t(cap.strips));
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Emits a slab for every surface; after an overflow grows the arrays by the
// slab's need three times over plus a margin and emits it once more.
int emitSlabWithRegrowth(const Slab& slab, Capacity* cap, SliceSurface* surfaces,
                         int count) {
  int vertices0[2], strips0[2];
  bool overflow = false;
  for (int s = 0; s < count; ++s) {
    vertices0[s] = surfaces[s].vertexCount;
    strips0[s] = surfaces[s].stripCount;
    overflow |= emitSlab(slab, *cap, &surfaces[s]);
  }
  if (!overflow) return kSurfaceOk;
  int64_t strips = cap->strips, vertices = cap->vertices;
  for (int s = 0; s < count; ++s) {
    const int64_t S = surfaces[s].stripCount, V = surfaces[s].vertexCount;
    if (S >= cap->strips) strips = std::max(strips, S + 2 * (S - strips0[s]) + 6000);
    if (V >= cap->vertices) vertices = std::max(vertices, V + 2 * (V - vertices0[s]) + 20000);
  }
  if (!growTo(strips, &cap->strips) || !growTo(vertices, &cap->vertices)) return kSurfaceNoMemory;
  if (!resizeOutputs(surfaces, count, *cap)) return kSurfaceNoMemory;
  for (int s = 0; s < count; ++s) {
    surfaces[s].vertexCount = vertices0[s];
    surfaces[s].stripCount = strips0[s];
    emitSlab(slab, *cap, &surfaces[s]);
  }
  return kSurfaceOk;
}

// The sweep shared by both slice-wise builders, on the first `count`
// surfaces of the workspace.
int sweepSlices(const GraphicObject& grid, Capacity* cap, SliceWorkspace* work, int count) {
  const int nx = grid.nx, ny = grid.ny, nz = grid.nz, nxy = nx * ny;
  std::vector<float>& nodeX = work->nodeX;
  std::vector<float>& nodeY = work->nodeY;
  std::vector<int>& invalid = work->invalid;
  SliceSurface* surfaces = work->surfaces;
  try {
    nodeX.resize(size_t(nx));
    nodeY.resize(size_t(ny));
    invalid.assign(2 * size_t(nxy), 0);
    for (int s = 0; s < count; ++s) surfaces[s].marks.assign(2 * size_t(nxy), 0);
  } catch (const std::bad_alloc&) {
    return kSurfaceNoMemory;
  }
  if (!resizeOutputs(surfaces, count, *cap)) return kSurfaceNoMemory;
  // Node coordinates as origin + index * step, so every builder and writer
  // places a node at the same point.
  for (int i = 0; i < nx; ++i) nodeX[size_t(i)] = float(double(grid.xmin) + double(i) * grid.stepX);
  for (int j = 0; j < ny; ++j) nodeY[size_t(j)] = float(double(grid.ymin) + double(j) * grid.stepY);

  const float* values = grid.values.data();
  for (int n = 0; n < nxy; ++n) invalid[size_t(n)] = isInvalid(values[n]);
  for (int s = 0; s < count; ++s) markSlice(surfaces[s], values, nxy, surfaces[s].marks.data());

  Slab slab;
  slab.nx = nx;
  slab.ny = ny;
  slab.nodeX = nodeX.data();
  slab.nodeY = nodeY.data();
  slab.invalidLow = invalid.data();
  slab.invalidHigh = invalid.data() + nxy;
  for (int k = 1; k < nz; ++k) {
    slab.zLow = float(double(grid.zmin) + double(k - 1) * grid.stepZ);
    slab.zHigh = float(double(grid.zmin) + double(k) * grid.stepZ);
    slab.valuesLow = values + int64_t(k - 1) * nxy;
    slab.valuesHigh = values + int64_t(k) * nxy;
    for (int n = 0; n < nxy; ++n) invalid[size_t(nxy + n)] = isInvalid(slab.valuesHigh[n]);
    for (int s = 0; s < count; ++s) {
      markSlice(surfaces[s], slab.valuesHigh, nxy, surfaces[s].marks.data() + nxy);
      classifyCells(slab, &surfaces[s]);
    }
    const int status = emitSlabWithRegrowth(slab, cap, surfaces, count);
    if (status != kSurfaceOk) return status;
    std::copy(invalid.begin() + nxy, invalid.end(), invalid.begin());
    for (int s = 0; s < count; ++s)
      std::copy(surfaces[s].marks.begin() + nxy, surfaces[s].marks.end(), surfaces[s].marks.begin());
  }
  return kSurfaceOk;
}

int surfaceObjectOf(const SliceSurface& s, GraphicObject** out) {
  *out = nullptr;
  if (s.stripCount == 0) return kSurfaceOk;
  GraphicObject* object = newSurfaceObject(s.vertexCount, s.strips.data(), s.stripCount);
  if (!object) return kSurfaceNoMemory;
  std::copy(s.x.begin(), s.x.begin() + s.vertexCount, object->x.begin());
  std::copy(s.y.begin(), s.y.begin() + s.vertexCount, object->y.begin());
  std::copy(s.z.begin(), s.z.begin() + s.vertexCount, object->z.begin());
  *out = object;
  return kSurfaceOk;
}

}  // namespace

// ---------------------------------------------------------------------------
// Entries
// ---------------------------------------------------------------------------

void mc_slice_capacities(int pair, int* vertices, int* strips) {
  const Capacity& c = g_sliceCapacity[pair ? 1 : 0];
  if (vertices) *vertices = c.vertices;
  if (strips) *strips = c.strips;
}

void mc_set_slice_capacities(int pair, int vertices, int strips) {
  Capacity& c = g_sliceCapacity[pair ? 1 : 0];
  c.vertices = std::max(vertices, 1);
  c.strips = std::max(strips, 1);
  g_sliceWorkspace[pair ? 1 : 0] = SliceWorkspace();
}

int make_surface(const GraphicsRequest* request, GraphicObject** surface) {
  if (g_newMarchingCubes) return march_grid_new(request, surface);
  *surface = nullptr;
  const GraphicObject* grid = request ? request->result : nullptr;
  if (!usableGrid(grid)) return kSurfaceNone;
  SliceSurface& s = freshSurfaces(&g_sliceWorkspace[0])[0];
  s.level = request->value;
  const int status = sweepSlices(*grid, &g_sliceCapacity[0], &g_sliceWorkspace[0], 1);
  if (status != kSurfaceOk) return status;
  if (s.stripCount == 0) return kSurfaceNone;
  return surfaceObjectOf(s, surface);
}

int make_surface_pair(const GraphicsRequest* request, GraphicObject** positive, GraphicObject** negative) {
  *positive = *negative = nullptr;
  const GraphicObject* grid = request ? request->result : nullptr;
  if (!usableGrid(grid)) return kSurfaceOk;
  // The two sides work with |value|, so a negative isovalue (the potential's
  // default) still gives the positive surface first.
  const float level = std::fabs(request->value);
  SliceSurface* sides = freshSurfaces(&g_sliceWorkspace[1]);
  sides[0].level = level;
  sides[1].level = -level;
  sides[1].high = HighWhen::AtOrBelow;
  const int status = sweepSlices(*grid, &g_sliceCapacity[1], &g_sliceWorkspace[1], 2);
  if (status != kSurfaceOk) return status;
  int rc = surfaceObjectOf(sides[0], positive);
  if (rc == kSurfaceOk) rc = surfaceObjectOf(sides[1], negative);
  return rc;
}

int march_grid_new(const GraphicsRequest* request, GraphicObject** surface) {
  *surface = nullptr;
  const GraphicObject* grid = request ? request->result : nullptr;
  if (!usableGrid(grid)) return kSurfaceNone;
  // The slice-wise sweep with the whole-grid table and its rule for
  // values equal to the isovalue; it shares the single surface's arrays.
  SliceSurface& s = freshSurfaces(&g_sliceWorkspace[0])[0];
  s.level = request->value;
  s.high = HighWhen::Above;
  s.table = &wholeGridCells();
  const int status = sweepSlices(*grid, &g_sliceCapacity[0], &g_sliceWorkspace[0], 1);
  if (status != kSurfaceOk) return status;
  if (s.stripCount == 0) return kSurfaceNone;
  return surfaceObjectOf(s, surface);
}

// ---------------------------------------------------------------------------
// Winding a finished surface
// ---------------------------------------------------------------------------

namespace {

// The per-vertex arrays of a surface that hold its vertices.
std::vector<std::vector<float>*> vertexArrays(GraphicObject* s) {
  std::vector<std::vector<float>*> out;
  for (std::vector<float>* a : {&s->x, &s->y, &s->z, &s->normalX, &s->normalY, &s->normalZ, &s->values})
    if (a->size() >= size_t(s->pointCount)) out.push_back(a);
  return out;
}

// +1 when most triangles face along normalSign times the normals at their
// corners, -1 when most face against them, 0 when neither.
int windingAgreement(const GraphicObject& s, float normalSign) {
  if (s.normalX.size() < size_t(s.pointCount) || s.normalY.size() < size_t(s.pointCount) ||
      s.normalZ.size() < size_t(s.pointCount))
    return 0;
  int64_t along = 0, against = 0, base = 0;
  for (int strip = 0; strip < s.stripCount; ++strip) {
    const int length = s.stripLength[size_t(strip)];
    for (int t = 0; t + 2 < length && base + t + 2 < s.pointCount; ++t) {
      size_t i[3] = {size_t(base + t), size_t(base + t + 1), size_t(base + t + 2)};
      if (t % 2) std::swap(i[0], i[1]);  // strip alternation
      const float ux = s.x[i[1]] - s.x[i[0]], uy = s.y[i[1]] - s.y[i[0]], uz = s.z[i[1]] - s.z[i[0]];
      const float vx = s.x[i[2]] - s.x[i[0]], vy = s.y[i[2]] - s.y[i[0]], vz = s.z[i[2]] - s.z[i[0]];
      double dot = 0;
      for (size_t k : i)
        dot += double(uy * vz - uz * vy) * s.normalX[k] + double(uz * vx - ux * vz) * s.normalY[k] +
               double(ux * vy - uy * vx) * s.normalZ[k];
      dot *= normalSign;
      if (dot > 0) ++along;
      if (dot < 0) ++against;  // a NaN normal (pruned point) counts for neither
    }
    base += length;
  }
  return along > against ? 1 : against > along ? -1 : 0;
}

// True when no inner side of the strip order joins two points with an
// equal coordinate: such points lie on one cell face, where the
// neighbouring cell may draw the same side.
bool innerSidesLeaveTheFaces(const GraphicObject& s, int base, const std::vector<int>& order) {
  for (size_t j = 1; j + 2 < order.size(); ++j) {
    const size_t a = size_t(base + order[j]), b = size_t(base + order[j + 1]);
    if (s.x[a] == s.x[b] || s.y[a] == s.y[b] || s.z[a] == s.z[b]) return false;
  }
  return true;
}

// The vertex order that winds a strip of n the other way.
std::vector<int> rewoundOrder(const GraphicObject& s, int base, int n) {
  std::vector<int> order(static_cast<size_t>(n));
  if (n % 2 == 1) {
    for (int j = 0; j < n; ++j) order[size_t(j)] = n - 1 - j;  // the same triangles
    return order;
  }
  if (n == 4) return {0, 2, 1, 3};  // the same triangles
  // The strip's polygon: its first point, the odd places going up, the even
  // ones coming down; a zig-zag against that direction winds the other way.
  std::vector<int> polygon = {0};
  for (int j = 1; j < n; j += 2) polygon.push_back(j);
  for (int j = n - 2; j >= 2; j -= 2) polygon.push_back(j);
  std::vector<int> first;
  for (int start = 0; start < n; ++start) {
    order[0] = polygon[size_t(start)];
    for (int j = 1; j < n; ++j) {
      const int step = (j + 1) / 2, offset = j % 2 ? -step : step;
      order[size_t(j)] = polygon[size_t(((start + offset) % n + n) % n)];
    }
    if (innerSidesLeaveTheFaces(s, base, order)) return order;
    if (first.empty()) first = order;
  }
  return first;
}

}  // namespace

int wind_surface_with_normals(GraphicObject* surface, float normalSign) {
  if (!surface || surface->stripLength.size() < size_t(surface->stripCount)) return 0;
  if (windingAgreement(*surface, normalSign) >= 0) return 0;
  const std::vector<std::vector<float>*> arrays = vertexArrays(surface);
  std::vector<float> held;
  int base = 0;
  for (int strip = 0; strip < surface->stripCount; ++strip) {
    const int n = surface->stripLength[size_t(strip)];
    if (n < 3 || base + n > surface->pointCount) break;
    const std::vector<int> order = rewoundOrder(*surface, base, n);
    for (std::vector<float>* a : arrays) {
      held.assign(a->begin() + base, a->begin() + base + n);
      for (int j = 0; j < n; ++j) (*a)[size_t(base + j)] = held[size_t(order[size_t(j)])];
    }
    base += n;
  }
  return 1;
}
