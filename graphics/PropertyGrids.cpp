// Density and orbital drivers.
#include "graphics/PropertyGrids.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

#include "graphics/ArchiveMolecule.h"
#include "graphics/DriverSupport.h"
#include "graphics/EngineState.h"
#include "graphics/GraphicObject.h"
#include "graphics/GraphicsRequest.h"
#include "graphics/PointBatches.h"
#include "graphics/RequestExecution.h"
#include "graphics/dft/DftKernels.h"
#include "graphics/numerics/BasisBatch.h"
#include "graphics/numerics/DensityKernel.h"
#include "graphics/numerics/GradientKernels.h"
#include "graphics/numerics/OrbitalKernels.h"

namespace {

// The last "total" density grid: its shape, its molecule and its values.
struct DensityCache {
  bool filled = false;
  const ArchiveMolecule* molecule = nullptr;
  int diagonal = 0;  // the kernel's diagonal form
  int nx = 0, ny = 0, nz = 0;
  float xmin = 0, ymin = 0, zmin = 0;
  float stepX = 0, stepY = 0, stepZ = 0;
  std::vector<float> values;
};
DensityCache g_totalDensityCache;

bool regular_grid(const GraphicObject* o) {
  return o->kind == kObjectGrid && o->nx > 0 && o->ny > 0 && o->nz > 0 &&
         int64_t{o->nx} * o->ny * o->nz == o->pointCount;
}

bool cache_matches(const DensityCache& c, const GraphicObject* o, const ArchiveMolecule* m,
                   int diagonal) {
  return c.filled && c.molecule == m && c.diagonal == diagonal && regular_grid(o) &&
         c.nx == o->nx && c.ny == o->ny && c.nz == o->nz && c.xmin == o->xmin &&
         c.ymin == o->ymin && c.zmin == o->zmin && c.stepX == o->stepX && c.stepY == o->stepY &&
         c.stepZ == o->stepZ && c.values.size() == static_cast<size_t>(o->pointCount);
}

void fill_cache(const GraphicObject* o, const ArchiveMolecule* m, int diagonal) {
  DensityCache& c = g_totalDensityCache;
  c.filled = false;
  std::vector<float>().swap(c.values);  // a replaced entry gives its memory back
  if (!regular_grid(o)) return;
  try {
    c.values.assign(o->values.begin(), o->values.begin() + o->pointCount);
  } catch (const std::bad_alloc&) {
    return;  // a failed fill leaves the slot empty
  }
  c.molecule = m;
  c.diagonal = diagonal;
  c.nx = o->nx;
  c.ny = o->ny;
  c.nz = o->nz;
  c.xmin = o->xmin;
  c.ymin = o->ymin;
  c.zmin = o->zmin;
  c.stepX = o->stepX;
  c.stepY = o->stepY;
  c.stepZ = o->stepZ;
  c.filled = true;
}

// The checks of the value drivers: a quantum archive with a basis.
int check_archive(const ArchiveMolecule* m) {
  if (m->methodClass != kMethodQuantum) {
    print_graphic_not_available(m->methodClass);
    return kGridUnavailable;
  }
  if (m->basisCount <= 0) {
    std::printf(" Invalid archive for this surface\n");
    return kGridUnavailable;
  }
  return kGridOk;
}

bool is_total(const DensityMatrix* d) { return d && d->name == "total"; }

// Runs kernel(count, x, y, z, values, scratch, marks) over the object's
// points: a regular grid in compact blocks (values put back in the grid's
// order), on the kernel threads, each with its own batch scratch and core
// marks. The values are added to. False out of memory.
template <typename Kernel>
bool evaluate_in_blocks(GraphicObject* o, int basisCount, Kernel kernel) {
  const int n = o->pointCount;
  std::vector<int> order;
  std::vector<float> bx, by, bz, bv;
  std::vector<std::vector<float>> scratch, marks;
  try {
    if (!compact_point_order(o, &order)) order.clear();
    if (!order.empty()) {
      bx.resize(order.size());
      by.resize(order.size());
      bz.resize(order.size());
      bv.assign(order.size(), 0.0f);
      for (size_t i = 0; i < order.size(); ++i) {
        const size_t s = static_cast<size_t>(order[i]);
        bx[i] = o->x[s];
        by[i] = o->y[s];
        bz[i] = o->z[s];
      }
    }
    const int threads = point_range_threads(n);
    scratch.resize(static_cast<size_t>(threads));
    marks.resize(static_cast<size_t>(threads));
    for (int t = 0; t < threads; ++t) {
      if (!batch_scratch(&scratch[static_cast<size_t>(t)], basisCount)) return false;
      marks[static_cast<size_t>(t)].assign(kBatchSize, 0.0f);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  const bool blocked = !order.empty();
  const float* x = blocked ? bx.data() : o->x.data();
  const float* y = blocked ? by.data() : o->y.data();
  const float* z = blocked ? bz.data() : o->z.data();
  float* v = blocked ? bv.data() : o->values.data();
  use_single_threaded_blas();
  for_point_ranges(n, [&](int first, int count, int thread) {
    kernel(count, x + first, y + first, z + first, v + first, scratch[static_cast<size_t>(thread)].data(),
           marks[static_cast<size_t>(thread)].data());
  });
  if (blocked) {
    for (size_t i = 0; i < order.size(); ++i) o->values[static_cast<size_t>(order[i])] += bv[i];
  }
  return true;
}

}  // namespace

void reset_total_density_cache() {
  g_totalDensityCache.filled = false;
  g_totalDensityCache.molecule = nullptr;
  std::vector<float>().swap(g_totalDensityCache.values);
}

int total_density_cache_filled() { return g_totalDensityCache.filled ? 1 : 0; }

int grid_density(GraphicsRequest* request, int index, GraphicObject* object, int diagonal) {
  RequestTerm* t = driver_term(request, index);
  if (!t || !object) return kGridUnavailable;
  const ArchiveMolecule* m = t->molecule;
  const int core = m->maxReducedCoreZ > 10 ? 1 : 0;
  int status = check_archive(m);
  if (status != kGridOk) return status;
  const int kernelDiagonal = diagonal == 1 && m->semiEmpiricalFamily != -1 ? 1 : 0;
  if (prepare_points(object, false) != 0) return kGridNoMemory;
  if (is_total(t->density) && cache_matches(g_totalDensityCache, object, m, kernelDiagonal)) {
    std::copy(g_totalDensityCache.values.begin(), g_totalDensityCache.values.end(), object->values.begin());
    return kGridOk;
  }
  const DensityMatrix* d = term_density(t);
  if (!d) return kGridUnavailable;
  const int n = object->pointCount;
  if (g_dftFlag != 0) {
    std::vector<float> scratch;
    if (!batch_scratch(&scratch, m->basisCount)) return kGridNoMemory;
    dft_density(m, m->coordinates.data(), &n, object->x.data(), object->y.data(), object->z.data(),
                object->values.data(), &m->basisCount, d->values.data(), m->shells.data(),
                m->exponents.data(), m->coefficients.data(), m->atomShells.data(), scratch.data());
  } else {
    PreparedDensity prepared;
    use_single_threaded_blas();
    if (!prepare_density(d->values.data(), m->basisCount, kernelDiagonal, &prepared)) return kGridNoMemory;
    const bool done = evaluate_in_blocks(object, m->basisCount, [&](int count, const float* x, const float* y,
                                                                  const float* z, float* v, float* scratch,
                                                                  float* marks) {
      density_kernel_prepared(m, m->coordinates.data(), count, x, y, z, v, prepared, m->shells.data(),
                              m->exponents.data(), m->coefficients.data(), m->atomShells.data(), core,
                              core_radius_sq_table, m->atomicNumber.data(), marks, scratch);
    });
    if (!done) return kGridNoMemory;
  }
  if (is_total(d)) fill_cache(object, m, kernelDiagonal);
  return kGridOk;
}

int grid_density_gradient(GraphicsRequest* request, int index, GraphicObject* object,
                          const DensityMatrix* density) {
  RequestTerm* t = driver_term(request, index);
  if (!t || !object) return kGridUnavailable;
  const ArchiveMolecule* m = t->molecule;
  if (m->basisCount <= 0) return kGridUnavailable;
  std::vector<float> wx, wy, wz, w;
  if (!batch_scratch(&wx, m->basisCount) || !batch_scratch(&wy, m->basisCount) ||
      !batch_scratch(&wz, m->basisCount) || !batch_scratch(&w, m->basisCount) ||
      prepare_points(object, true) != 0) {
    return kGridNoMemory;
  }
  const DensityMatrix* d = term_density(t, density);
  if (!d) return kGridUnavailable;
  const int n = object->pointCount;
  GraphicObject* o = object;
  if (g_dftFlag != 0) {
    dft_density_gradient(m, m->coordinates.data(), &n, o->x.data(), o->y.data(), o->z.data(),
                         o->normalX.data(), o->normalY.data(), o->normalZ.data(), &m->basisCount,
                         d->values.data(), m->shells.data(), m->exponents.data(), m->coefficients.data(),
                         m->atomShells.data(), wx.data(), wy.data(), wz.data(), w.data(), o->values.data());
    flip_normals(o);  // the numerical-basis kernels leave normals against the gradient
  } else {
    density_gradient_kernel(m, m->coordinates.data(), &n, o->x.data(), o->y.data(), o->z.data(),
                            o->normalX.data(), o->normalY.data(), o->normalZ.data(), &m->basisCount,
                            d->values.data(), m->shells.data(), m->exponents.data(),
                            m->coefficients.data(), m->atomShells.data(), wx.data(), wy.data(), wz.data(),
                            w.data(), o->values.data());
  }
  return kGridOk;
}

namespace {

const float* orbital_table(const ArchiveMolecule* m, int spin) {
  const std::vector<float>& c = spin == 1 ? m->alphaMO : m->betaMO;
  return c.empty() ? nullptr : c.data();
}

bool orbital_valid(const ArchiveMolecule* m, int orbital, int spin) {
  return orbital >= 1 && orbital <= m->orbitalCount && orbital_table(m, spin) != nullptr;
}

}  // namespace

int grid_mo(GraphicsRequest* request, int index, GraphicObject* object) {
  RequestTerm* t = driver_term(request, index);
  if (!t || !object) return kGridUnavailable;
  const ArchiveMolecule* m = t->molecule;
  int status = check_archive(m);
  if (status != kGridOk) return status;
  if (prepare_points(object, false) != 0) return kGridNoMemory;
  const int spin = t->b == 1 ? 1 : 2;
  if (!orbital_valid(m, t->a, spin)) return kGridUnavailable;
  const float* c = orbital_table(m, spin);
  const int n = object->pointCount, orbital = t->a;
  GraphicObject* o = object;
  if (g_dftFlag != 0) {
    std::vector<float> scratch;
    if (!batch_scratch(&scratch, m->basisCount)) return kGridNoMemory;
    dft_mo(m, m->coordinates.data(), &n, o->x.data(), o->y.data(), o->z.data(), o->values.data(),
           &m->basisCount, &orbital, c, m->shells.data(), m->exponents.data(), m->coefficients.data(),
           m->atomShells.data(), scratch.data());
  } else if (!evaluate_in_blocks(o, m->basisCount, [&](int count, const float* x, const float* y, const float* z,
                                                       float* v, float* scratch, float*) {
               mo_kernel(m, m->coordinates.data(), &count, x, y, z, v, &m->basisCount, &orbital, c,
                         m->shells.data(), m->exponents.data(), m->coefficients.data(), m->atomShells.data(),
                         scratch);
             })) {
    return kGridNoMemory;
  }
  if (t->c == 1) {
    for (int i = 0; i < n; ++i) o->values[static_cast<size_t>(i)] *= o->values[static_cast<size_t>(i)];
  }
  return kGridOk;
}

int grid_mo_gradient(GraphicsRequest* request, int index, GraphicObject* first,
                     GraphicObject* second, int orbital, int spin) {
  RequestTerm* t = driver_term(request, index);
  if (!t) return kGridUnavailable;
  const ArchiveMolecule* m = t->molecule;
  if (m->basisCount <= 0) return kGridUnavailable;
  if ((first && prepare_points(first, true) != 0) || (second && prepare_points(second, true) != 0)) {
    return kGridNoMemory;
  }
  std::vector<float> wx, wy, wz;
  if (!batch_scratch(&wx, m->basisCount) || !batch_scratch(&wy, m->basisCount) ||
      !batch_scratch(&wz, m->basisCount)) {
    return kGridNoMemory;
  }
  const int s = spin == 1 ? 1 : 2;
  if (!orbital_valid(m, orbital, s)) return kGridUnavailable;
  const float* c = orbital_table(m, s);
  for (GraphicObject* o : {first, second}) {
    if (!o) continue;
    const int n = o->pointCount;
    if (g_dftFlag != 0) {
      dft_mo_gradient(m, m->coordinates.data(), &n, o->x.data(), o->y.data(), o->z.data(),
                      o->normalX.data(), o->normalY.data(), o->normalZ.data(), &m->basisCount, &orbital, c,
                      m->shells.data(), m->exponents.data(), m->coefficients.data(), m->atomShells.data(),
                      wx.data(), wy.data(), wz.data(), o->values.data());
      flip_normals(o);
    } else {
      mo_gradient_kernel(m, m->coordinates.data(), &n, o->x.data(), o->y.data(), o->z.data(),
                         o->normalX.data(), o->normalY.data(), o->normalZ.data(), &m->basisCount, &orbital,
                         c, m->shells.data(), m->exponents.data(), m->coefficients.data(),
                         m->atomShells.data(), wx.data(), wy.data(), wz.data(), o->values.data());
    }
  }
  return kGridOk;
}
