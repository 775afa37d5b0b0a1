// Helpers shared by the property drivers.
#include "graphics/DriverSupport.h"

#include <new>

#include "graphics/ArchiveMolecule.h"
#include "graphics/GraphicObject.h"
#include "graphics/GraphicsRequest.h"
#include "graphics/numerics/BasisBatch.h"

RequestTerm* driver_term(GraphicsRequest* request, int index) {
  if (!request || index < 0 || static_cast<size_t>(index) >= request->terms.size()) return nullptr;
  RequestTerm* term = request->terms[static_cast<size_t>(index)].get();
  return term && term->molecule ? term : nullptr;
}

int prepare_points(GraphicObject* object, bool normals, bool cleared) {
  if (!object) return 2;
  if (make_grid_points(object, 0) != 0) return 2;
  const size_t n = static_cast<size_t>(object->pointCount);
  if (n == 0 || object->x.size() < n || object->y.size() < n || object->z.size() < n) return 2;
  try {
    if (cleared) {
      object->values.assign(n, 0.0f);
    } else if (object->values.size() < n) {
      object->values.resize(n, 0.0f);
    }
    if (normals) {
      object->normalX.assign(n, 0.0f);
      object->normalY.assign(n, 0.0f);
      object->normalZ.assign(n, 0.0f);
    }
  } catch (const std::bad_alloc&) {
    return 2;
  }
  return 0;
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
