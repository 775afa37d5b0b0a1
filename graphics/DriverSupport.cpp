// Helpers shared by the property drivers.
#include "graphics/DriverSupport.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <unordered_map>

#include "graphics/ArchiveMolecule.h"
#include "graphics/GraphicObject.h"
#include "graphics/GraphicsRequest.h"
#include "graphics/numerics/BasisBatch.h"

RequestTerm* driver_term(GraphicsRequest* request, int index) {
  // The sign is tested before the cast, which would turn a negative index into a huge one.
  if (!request || index < 0 || static_cast<size_t>(index) >= request->terms.size()) return nullptr;
  RequestTerm* term = request->terms[static_cast<size_t>(index)].get();
  // Callers may use term->molecule without a test of their own. The request keeps ownership of the
  // term.
  return term && term->molecule ? term : nullptr;
}

namespace {

// Sizes the values (zeroed when cleared) and, with normals, the normal
// arrays (zeroed when normalsCleared) to the point count.
int size_point_arrays(GraphicObject* object, bool normals, bool cleared, bool normalsCleared = true) {
  const size_t n = static_cast<size_t>(object->pointCount);
  auto size = [n](std::vector<float>* a, bool zeroed) {
    if (zeroed) {
      // Sets the length to exactly n, whereas the branch below only grows the array and keeps its
      // contents, so a longer one stays longer.
      a->assign(n, 0.0f);
    } else if (a->size() < n) {
      a->resize(n, 0.0f);
    }
  };
  try {
    size(&object->values, cleared);
    if (normals) {
      size(&object->normalX, normalsCleared);
      size(&object->normalY, normalsCleared);
      size(&object->normalZ, normalsCleared);
    }
  } catch (const std::bad_alloc&) {
    return 2;
  }
  return 0;
}

// An object with no points fails here, and longer coordinate arrays are accepted.
bool holds_coordinates(const GraphicObject* object) {
  const size_t n = static_cast<size_t>(object->pointCount);
  return n > 0 && object->x.size() >= n && object->y.size() >= n && object->z.size() >= n;
}

}  // namespace

int prepare_points(GraphicObject* object, bool normals, bool cleared) {
  if (!object) return 2;
  if (make_grid_points(object, 0) != 0 || !holds_coordinates(object)) return 2;
  return size_point_arrays(object, normals, cleared);
}

int prepare_values(GraphicObject* object, bool normals, bool cleared) {
  if (!object) return 2;
  // Other objects take the route that checks their coordinates, and cleared is not passed on.
  if (object->kind != kObjectGrid) return prepare_points(object, normals);
  // Counted in 64 bits because 2000 nodes a side make 8,000,000,000, far beyond the int that
  // pointCount is.
  const int64_t count = int64_t{object->nx} * object->ny * object->nz;
  if (object->nx < 1 || object->ny < 1 || object->nz < 1 || count > INT32_MAX) return 2;
  if (object->pointCount == 0) object->pointCount = static_cast<int>(count);
  // A point count that disagrees with the node counts falls back to the full preparation.
  if (object->pointCount != count) return prepare_points(object, normals);
  return size_point_arrays(object, normals, cleared, cleared);
}

const DensityMatrix* term_density(const RequestTerm* term, const DensityMatrix* given) {
  if (given) return given;
  if (term->density) return term->density;
  return static_cast<const DensityMatrix*>(lookup_graphic_by_name(1, "total", term->molecule));
}

bool batch_scratch(std::vector<float>* scratch, int basisCount) {
  try {
    scratch->assign(static_cast<size_t>(basisCount) * kBatchSize, 0.0f);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

namespace {

// A point's three coordinates as bits: equal keys, equal floats.
struct PointKey {
  // Comparing bits lets a NaN match itself, which float comparison would not, and keeps 0.0 and
  // -0.0 apart.
  uint32_t x, y, z;
  bool operator==(const PointKey& o) const { return x == o.x && y == o.y && z == o.z; }
};

struct PointKeyHash {
  size_t operator()(const PointKey& k) const {
    uint64_t h = k.x * 0x9E3779B97F4A7C15ull;
    h ^= (h >> 29) + k.y * 0xBF58476D1CE4E5B9ull;
    h ^= (h >> 31) + k.z * 0x94D049BB133111EBull;
    // Folding the high half into the low one lets them count where size_t or the bucket choice
    // uses only low bits.
    return static_cast<size_t>(h ^ (h >> 32));
  }
};

uint32_t bits_of(float v) {
  uint32_t b;
  // Copying the bytes reads the bits without breaking the aliasing rules a pointer cast would
  // break.
  std::memcpy(&b, &v, sizeof b);
  return b;
}

}  // namespace

bool find_distinct_points(int count, const float* x, const float* y, const float* z, DistinctPoints* out) {
  // A negative count is treated as an empty list.
  const size_t n = static_cast<size_t>(std::max(count, 0));
  try {
    out->x.clear();
    out->y.clear();
    out->z.clear();
    out->of.resize(n);
    std::unordered_map<PointKey, int32_t, PointKeyHash> seen;
    seen.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      // The value offered is the index the point would get if new; for a known key the map keeps
      // the earlier one. Points A, B, A store A and B and give the indices 0, 1, 0.
      const auto [it, added] =
          seen.emplace(PointKey{bits_of(x[i]), bits_of(y[i]), bits_of(z[i])}, static_cast<int32_t>(out->x.size()));
      if (added) {
        out->x.push_back(x[i]);
        out->y.push_back(y[i]);
        out->z.push_back(z[i]);
      }
      out->of[i] = it->second;
    }
  } catch (const std::bad_alloc&) {
    // The output may be partly filled at this point and must not be used.
    return false;
  }
  return true;
}
