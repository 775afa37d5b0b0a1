// Graphic objects and the run-wide object list.
#include "graphics/GraphicObject.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

#include "graphics/ArchiveMolecule.h"
#include "graphics/EngineState.h"
#include "graphics/GraphicsRequest.h"

// Makes, copies, combines, finds and frees grids and point sets through one list of raw pointers.
// An object enters the list when it is made and leaves it in remove_graphic_object, which also
// deletes it; calling free_graphic_object on a listed object would leave a dangling entry for
// later lookups. Names decide lifetime: copies start unnamed, and the clean-up after a request
// removes the terms' unnamed objects. New objects hold no coordinates; make_grid_points fills them
// in on first need.
std::vector<GraphicObject*> g_graphicObjects;

GraphicObject* new_graphic_object() {
  try {
    auto object = std::make_unique<GraphicObject>();
    // The unique_ptr still owns the object while the list grows, so a push_back that throws frees
    // it and leaves no entry behind.
    g_graphicObjects.push_back(object.get());
    return object.release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

int copy_graphic_object(GraphicObject** copy, const GraphicObject* source) {
  if (!source) return kObjectNoMemory;
  GraphicObject* object = new_graphic_object();
  if (!object) return kObjectNoMemory;
  try {
    *object = *source;
    // Without this, a lookup by name could find the copy as well as its source, and request
    // clean-up would keep it.
    object->name.clear();
  } catch (const std::bad_alloc&) {
    *copy = object;
    // The partly filled object is still listed, so the caller gets its pointer and can remove it.
    return kObjectNoMemory;
  }
  *copy = object;
  return kObjectOk;
}

void free_graphic_object(GraphicObject* object) { delete object; }

int remove_graphic_object(GraphicObject* object) {
  auto it = std::find(g_graphicObjects.begin(), g_graphicObjects.end(), object);
  if (it == g_graphicObjects.end()) return kObjectNoMemory;
  g_graphicObjects.erase(it);
  free_graphic_object(object);
  if (g_graphicObjects.empty()) g_graphicObjects.shrink_to_fit();
  return kObjectOk;
}

namespace {

bool same_grid(const GraphicObject& a, const GraphicObject& b) {
  // Bounds and steps compare exactly, so both grids must come from the same numbers; a difference
  // in the last bit is a mismatch.
  return a.xmin == b.xmin && a.xmax == b.xmax && a.ymin == b.ymin && a.ymax == b.ymax &&
         a.zmin == b.zmin && a.zmax == b.zmax && a.stepX == b.stepX && a.stepY == b.stepY &&
         a.stepZ == b.stepZ && a.nx == b.nx && a.ny == b.ny && a.nz == b.nz;
}

bool combinable(const GraphicObject* t, const GraphicObject* o) {
  if (!t || !o || t->valueType != o->valueType || t->kind != o->kind) return false;
  if (t->pointCount != o->pointCount || t->pointCount == 0) return false;
  const size_t n = static_cast<size_t>(t->pointCount);
  if (t->valueType == kValuesFloat && (t->values.size() < n || o->values.size() < n)) return false;
  if (t->valueType == kValuesInt && (t->intValues.size() < n || o->intValues.size() < n))
    return false;
  return t->kind != kObjectGrid || same_grid(*t, *o);
}

bool equal_names(const std::string& a, const char* b) {
  // An empty stored name matches nothing, so unnamed objects are passed over even when the sought
  // name is empty.
  return !a.empty() && strcasecmp(a.c_str(), b) == 0;
}

}  // namespace

int combine_graphic_objects(GraphicObject* target, const GraphicObject* operand, int op) {
  if (!combinable(target, operand)) return kObjectMismatch;
  if (target->valueType == kValuesInt) return kObjectOk;
  if (op < 1 || op > 4) return kObjectMismatch;
  float* t = target->values.data();
  const float* o = operand->values.data();
  for (int i = 0; i < target->pointCount; ++i) {
    switch (op) {
      case 1: t[i] += o[i]; break;
      case 2: t[i] -= o[i]; break;
      case 3: t[i] *= o[i]; break;
      // op was checked before the loop, so this case is 4: 6 / 2 gives 3, and 6 / 0 gives 0
      // instead of infinity.
      default: t[i] = o[i] != 0.0f ? t[i] / o[i] : 0.0f; break;
    }
  }
  return kObjectOk;
}

int make_grid_points(GraphicObject* grid, int normalsWanted) {
  if (grid->pointCount == 0) {
    // The product is formed in 64 bits: 2000 x 2000 x 2000 points make 8e9, which is refused here
    // instead of wrapping in an int.
    const int64_t count = int64_t{grid->nx} * grid->ny * grid->nz;
    if (count <= 0 || count > INT32_MAX) return kObjectNoMemory;
    grid->pointCount = static_cast<int>(count);
  }
  // A filled x marks the grid as done, so normalsWanted has an effect only on the call that fills
  // it.
  if (!grid->x.empty()) return kObjectOk;
  const size_t n = static_cast<size_t>(grid->pointCount);
  try {
    grid->x.resize(n);
    grid->y.resize(n);
    grid->z.resize(n);
    if (normalsWanted) {
      grid->normalX.assign(n, 0.0f);
      grid->normalY.assign(n, 0.0f);
      grid->normalZ.assign(n, 0.0f);
    }
  } catch (const std::bad_alloc&) {
    // With x empty again, a later call can retry the fill.
    grid->x.clear();
    grid->y.clear();
    grid->z.clear();
    return kObjectNoMemory;
  }
  // Each coordinate is origin + index * step in double: repeated float
  // additions drift by several ulps across a grid.
  size_t i = 0;
  for (int k = 0; k < grid->nz; ++k) {
    const float z = float(double(grid->zmin) + double(k) * grid->stepZ);
    for (int j = 0; j < grid->ny; ++j) {
      const float y = float(double(grid->ymin) + double(j) * grid->stepY);
      // Point (l, j, k) lands at l + nx * (j + ny * k): with nx = 3 and ny = 2, (1, 1, 1) is index
      // 10. The test on i keeps writes inside the arrays when pointCount was set beforehand to
      // fewer points.
      for (int l = 0; l < grid->nx && i < n; ++l, ++i) {
        grid->x[i] = float(double(grid->xmin) + double(l) * grid->stepX);
        grid->y[i] = y;
        grid->z[i] = z;
      }
    }
  }
  return kObjectOk;
}

void* lookup_graphic_by_name(int lookupKind, const char* name, const ArchiveMolecule* molecule) {
  if (!name) return nullptr;
  switch (lookupKind) {
    case 1:
      if (!molecule) return nullptr;
      for (const auto& density : molecule->densities) {
        // Asking for "potential" also finds a density stored as "elpot", but not the reverse; the
        // first hit in stored order wins.
        if (equal_names(density->name, name) ||
            (strcasecmp(name, "potential") == 0 && equal_names(density->name, "elpot"))) {
          return density.get();
        }
      }
      return nullptr;
    case 2:
      for (GraphicObject* object : g_graphicObjects) {
        if (equal_names(object->name, name)) return object;
      }
      return nullptr;
    case 3:
      for (ArchiveMolecule* m : g_moleculeList) {
        if (equal_names(m->name, name)) return m;
      }
      return nullptr;
    default:
      return nullptr;
  }
}

int free_request_objects(GraphicsRequest* request) {
  if (!request) return kObjectOk;
  // The result is kept by the request's label, a term's object by its own name. Each pointer is
  // cleared after removal, so a repeated call passes over it.
  if (request->result && request->label.empty()) {
    const int status = remove_graphic_object(request->result);
    if (status != kObjectOk) return status;
    request->result = nullptr;
  }
  for (auto& term : request->terms) {
    if (term->object && term->object->name.empty()) {
      const int status = remove_graphic_object(term->object);
      if (status != kObjectOk) return status;
      term->object = nullptr;
    }
  }
  return kObjectOk;
}
