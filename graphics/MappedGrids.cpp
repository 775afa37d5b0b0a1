// Local ionization, mapped and compared grids.
#include "graphics/MappedGrids.h"

#include <cstdio>
#include <new>
#include <vector>

#include "graphics/ArchiveMolecule.h"
#include "graphics/DriverSupport.h"
#include "graphics/GraphicObject.h"
#include "graphics/GraphicsRequest.h"
#include "graphics/NoValue.h"
#include "graphics/numerics/GridComparison.h"
#include "graphics/numerics/LocalIonization.h"
#include "graphics/numerics/PointKernels.h"

// Works in two stages: the term, molecule and density are checked and every work array is sized,
// then one kernel call fills object->values for all points. A missing term or object, or a
// molecule without basis functions or alpha orbitals, ends with 3 before anything is allocated.
int grid_local_ip(GraphicsRequest* request, int index, GraphicObject* object) {
  RequestTerm* t = driver_term(request, index);
  if (!t || !object) return 3;
  const ArchiveMolecule* m = t->molecule;
  if (m->basisCount <= 0 || m->alphaMO.empty()) {
    std::printf(" Invalid archive for this surface\n");
    return 3;
  }
  std::vector<float> scratch;
  if (!batch_scratch(&scratch, m->basisCount) || prepare_points(object, false) != 0) return 2;
  const DensityMatrix* d = term_density(t);
  // This check follows prepare_points, so the object's points have already been prepared when 3 is
  // returned here.
  if (!d || t->b != 1) return 3;
  const size_t f = static_cast<size_t>(m->basisCount);
  std::vector<float> weights, orbitals, density;
  std::vector<int> flags;
  try {
    weights.resize(f);
    orbitals.resize(f * f);
    // Room for one triangle of a symmetric f by f matrix with its diagonal: f = 4 needs 10 floats,
    // not 16.
    density.resize(f * (f + 1) / 2);
    flags.resize(f);
  } catch (const std::bad_alloc&) {
    std::printf("\n   Not enough memory available for 'Local Ionization Potential'\n\n");
    return 2;
  }
  const float fill = graphics_no_value();
  // The kernel takes its scalars by address, so the point count and the variant are held in locals
  // that outlive the call.
  const int n = object->pointCount, variant = t->c;
  local_ip_kernel(m, m->coordinates.data(), &n, object->x.data(), object->y.data(), object->z.data(),
                  object->values.data(), &m->basisCount, d->values.data(), m->alphaMO.data(), m->shells.data(),
                  m->exponents.data(), m->coefficients.data(), m->atomShells.data(), scratch.data(),
                  &m->semiEmpiricalFamily, &m->alphaOccupied, m->alphaEnergies.data(), &variant, weights.data(),
                  orbitals.data(), flags.data(), density.data(), &fill);
  return 0;
}

// Looks up the grid by the term's label, rebuilds its axis coordinates, checks that it encloses
// every point of the object, and only then evaluates the points. A bad request or index gives 17,
// the same code as an unknown name.
int grid_lipophilicity(GraphicsRequest* request, int index, GraphicObject* object) {
  if (!request || index < 0 || static_cast<size_t>(index) >= request->terms.size() || !object) return 17;
  const RequestTerm* t = request->terms[static_cast<size_t>(index)].get();
  auto* named = static_cast<GraphicObject*>(lookup_graphic_by_name(2, t->label.c_str(), nullptr));
  if (!named) {
    std::printf("\n   unable to find '%s'\n", t->label.c_str());
    return 17;
  }
  // The order matters: the axis counts are tested before make_grid_points runs, and the values are
  // measured against pointCount only once it has succeeded.
  if (named->nx < 1 || named->ny < 1 || named->nz < 1 || make_grid_points(named, 0) != 0 ||
      named->values.size() < static_cast<size_t>(named->pointCount)) {
    return 2;
  }
  if (prepare_points(object, false, false) != 0) return 2;
  std::vector<float> ax, ay, az;
  try {
    ax.resize(static_cast<size_t>(named->nx));
    ay.resize(static_cast<size_t>(named->ny));
    az.resize(static_cast<size_t>(named->nz));
  } catch (const std::bad_alloc&) {
    return 2;
  }
  // Each node is origin plus index times step, computed in double and rounded once, so no error
  // builds up along the axis: origin -2 and step 0.5 put node 3 at -0.5.
  for (int i = 0; i < named->nx; ++i) ax[static_cast<size_t>(i)] = float(double(named->xmin) + double(i) * named->stepX);
  for (int i = 0; i < named->ny; ++i) ay[static_cast<size_t>(i)] = float(double(named->ymin) + double(i) * named->stepY);
  for (int i = 0; i < named->nz; ++i) az[static_cast<size_t>(i)] = float(double(named->zmin) + double(i) * named->stepZ);
  const size_t n = static_cast<size_t>(object->pointCount);
  // A separate pass ahead of the kernel, so a single outside point rejects the whole object before
  // any value is interpolated.
  for (size_t i = 0; i < n; ++i) {
    const float x = object->x[i], y = object->y[i], z = object->z[i];
    // Points on the border count as inside. The test is negated so that a NaN coordinate, which
    // fails every comparison, is rejected too.
    if (!(x >= named->xmin && x <= named->xmax && y >= named->ymin && y <= named->ymax && z >= named->zmin &&
          z <= named->zmax)) {
      return 6;
    }
  }
  for (size_t i = 0; i < n; ++i) {
    lipophilicity_kernel(&object->x[i], &object->y[i], &object->z[i], named->values.data(), &object->values[i],
                         ax.data(), ay.data(), az.data(), &named->nx, &named->ny, &named->nz);
  }
  return 0;
}

namespace {

// Bounds are compared for exact equality, without tolerance. Null pointers are refused here, which
// lets the callers' lambdas dereference both grids.
bool comparable(const GraphicObject* a, const GraphicObject* b) {
  auto regular = [](const GraphicObject* g) {
    // The product is formed in 64 bits because three int counts can overflow: 2000 nodes per axis
    // make 8,000,000,000.
    return g && g->kind == kObjectGrid && g->valueType == kValuesFloat && g->nx > 0 && g->ny > 0 && g->nz > 0 &&
           int64_t{g->nx} * g->ny * g->nz == g->pointCount &&
           g->values.size() >= static_cast<size_t>(g->pointCount);
  };
  return regular(a) && regular(b) && a->pointCount == b->pointCount && a->xmin == b->xmin &&
         a->xmax == b->xmax && a->ymin == b->ymin && a->ymax == b->ymax && a->zmin == b->zmin &&
         a->zmax == b->zmax;
}

// Runs the kernel into a separate buffer, since result->values is also one of its inputs and must
// stay intact until the last point is done. On 2 or 3 the result keeps its old values.
template <typename F>
int compare_grids(GraphicObject* result, const GraphicObject* operand, F kernel) {
  if (!comparable(result, operand)) return 3;
  std::vector<float> out;
  try {
    out.resize(static_cast<size_t>(result->pointCount));
  } catch (const std::bad_alloc&) {
    return 2;
  }
  kernel(out.data());
  std::copy(out.begin(), out.end(), result->values.begin());
  return 0;
}

}  // namespace

int grid_local_correlation(GraphicObject* result, const GraphicObject* operand) {
  return compare_grids(result, operand, [&](float* out) {
    local_correlation_kernel(&result->nx, &result->ny, &result->nz, result->values.data(),
                             operand->values.data(), out);
  });
}

// Needs only the total point count, as the two value arrays are passed flat, whereas the local
// correlation also receives the count along each axis.
int grid_petke_similarity(GraphicObject* result, const GraphicObject* operand) {
  return compare_grids(result, operand, [&](float* out) {
    petke_similarity_kernel(&result->pointCount, result->values.data(), operand->values.data(), out);
  });
}
