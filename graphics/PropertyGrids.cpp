// Density and orbital drivers.
#include "graphics/PropertyGrids.h"

#include <cmath>
#include <cstdio>
#include <memory>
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
  // A grid of another size gives the old entry's memory back; one of the
  // same size is copied into it (no new pages to fault in on every call).
  if (!regular_grid(o) || c.values.size() != static_cast<size_t>(o->pointCount)) std::vector<float>().swap(c.values);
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

// The object's values (and normals) for the kernels: the Gaussian kernels
// walk a grid by its node indices, the numerical-basis ones read its
// coordinate arrays. The Gaussian kernels' threads are started here, before
// the drivers prepare their matrices, so they wait ready for the first batch;
// a grid's arrays are only sized, as the kernels write every node.
int prepare_for_kernels(GraphicObject* o, bool normals) {
  if (g_dftFlag != 0) return prepare_points(o, normals);
  start_kernel_threads(point_batch_threads(o));
  return prepare_values(o, normals, false);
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

// One thread's working storage of the drivers, sized by its own thread at
// the start of every job and kept for the run (its pages stay with that
// thread and no job allocates them again).
struct ThreadScratch {
  std::vector<float> basis;       // [F * 128] basis batch
  std::vector<float> marks;       // [128] core marks of the density kernel
  std::vector<float> wx, wy, wz;  // [F * 128] derivative batches of the gradient drivers
  std::vector<float> product;     // [F * 128] the density gradient's matrix product
  DensityScratch density;
};

// The scratch of each kernel thread, indexed by thread; each made by its
// own thread.
std::vector<std::unique_ptr<ThreadScratch>> g_threadScratch;

// Runs kernel(batch, scratch) on every batch of the object's points on the
// kernel threads, each thread with its own scratch sized by size(&scratch)
// on that thread (false: out of memory). False out of memory.
template <typename Size, typename Kernel>
bool run_batches(const GraphicObject* o, Size size, Kernel kernel) {
  const size_t threads = static_cast<size_t>(point_batch_threads(o));
  try {
    if (g_threadScratch.size() < threads) g_threadScratch.resize(threads);
  } catch (const std::bad_alloc&) {
    return false;
  }
  use_single_threaded_blas();
  return for_point_batches(
      o, static_cast<int>(threads),
      [&](int thread) {
        std::unique_ptr<ThreadScratch>& s = g_threadScratch[static_cast<size_t>(thread)];
        try {
          if (!s) s = std::make_unique<ThreadScratch>();
          return size(s.get());
        } catch (const std::bad_alloc&) {
          return false;
        }
      },
      [&](const PointBatch& b, int thread) { kernel(b, g_threadScratch[static_cast<size_t>(thread)].get()); });
}

// Puts a batch's values at the batch's points (0 + v: a -0 value is
// written as 0, as the sum into zeroed values wrote it).
void put_batch_values(GraphicObject* o, const PointBatch& b, const float* v) {
  for (int p = 0; p < b.count; ++p) o->values[static_cast<size_t>(b.index[p])] = 0.0f + v[p];
}

// Puts a batch's normals and lengths at the batch's points.
void put_batch_normals(GraphicObject* o, const PointBatch& b, const float* gx, const float* gy, const float* gz,
                       const float* lengths) {
  for (int p = 0; p < b.count; ++p) {
    const size_t i = static_cast<size_t>(b.index[p]);
    o->normalX[i] = gx[p];
    o->normalY[i] = gy[p];
    o->normalZ[i] = gz[p];
    o->values[i] = lengths[p];
  }
}

bool size_basis(ThreadScratch* s, int basisCount, bool derivatives) {
  if (!batch_scratch(&s->basis, basisCount)) return false;
  return !derivatives ||
         (batch_scratch(&s->wx, basisCount) && batch_scratch(&s->wy, basisCount) && batch_scratch(&s->wz, basisCount));
}

// The last matrix prepared for the density driver, kept while later calls
// bring the same packed values in the same form: its eigenvectors cost as
// much as the grid of a small molecule, and the requests of a run often
// ask for the same density again.
struct PreparedCache {
  std::vector<float> packed;  // the matrix it was made from
  int diagonal = -1;
  PreparedDensity prepared;
};
PreparedCache g_preparedDensity;

// The prepared form of a packed matrix, from the cache when it holds it.
// Null out of memory.
const PreparedDensity* prepared_density(const float* packed, int basisCount, int diagonal) {
  PreparedCache& c = g_preparedDensity;
  const size_t size = static_cast<size_t>(basisCount) * (static_cast<size_t>(basisCount) + 1) / 2;
  if (c.diagonal == diagonal && c.prepared.basisCount == basisCount && c.packed.size() == size &&
      std::equal(c.packed.begin(), c.packed.end(), packed)) {
    return &c.prepared;
  }
  c.diagonal = -1;
  std::vector<float>().swap(c.packed);
  try {
    c.packed.assign(packed, packed + size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if (!prepare_density(packed, basisCount, diagonal, &c.prepared)) {
    std::vector<float>().swap(c.packed);
    return nullptr;
  }
  c.diagonal = diagonal;
  return &c.prepared;
}

}  // namespace

void reset_total_density_cache() {
  g_totalDensityCache.filled = false;
  g_totalDensityCache.molecule = nullptr;
  std::vector<float>().swap(g_totalDensityCache.values);
  g_preparedDensity = PreparedCache();
}

int total_density_cache_filled() { return g_totalDensityCache.filled ? 1 : 0; }

int grid_density(GraphicsRequest* request, int index, GraphicObject* object, int diagonal) {
  RequestTerm* t = driver_term(request, index);
  if (!t || !object) return kGridUnavailable;
  const ArchiveMolecule* m = t->molecule;
  const int core = m->maxReducedCoreZ > 10 ? 1 : 0;
  int status = check_archive(m);
  if (status != kGridOk) return status;
  const int kernelDiagonal = diagonal == 1 && m->pairRule != -1 ? 1 : 0;
  if (prepare_for_kernels(object, false) != 0) return kGridNoMemory;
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
    use_single_threaded_blas();
    const PreparedDensity* prepared = prepared_density(d->values.data(), m->basisCount, kernelDiagonal);
    if (!prepared) return kGridNoMemory;
    const bool done = run_batches(
        object,
        [&](ThreadScratch* s) {
          s->marks.assign(kBatchSize, 0.0f);
          return size_basis(s, m->basisCount, false) && size_density_scratch(*prepared, &s->density);
        },
        [&](const PointBatch& b, ThreadScratch* s) {
          float v[kBatchSize] = {};
          density_kernel_prepared(m, m->coordinates.data(), b.count, b.x, b.y, b.z, v, *prepared, m->shells.data(),
                                  m->exponents.data(), m->coefficients.data(), m->atomShells.data(), core,
                                  core_radius_sq_table, m->atomicNumber.data(), s->marks.data(), s->basis.data(),
                                  &s->density);
          put_batch_values(object, b, v);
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
  if (prepare_for_kernels(object, true) != 0) return kGridNoMemory;
  const DensityMatrix* d = term_density(t, density);
  if (!d) return kGridUnavailable;
  GraphicObject* o = object;
  if (g_dftFlag != 0) {
    std::vector<float> wx, wy, wz, w;
    if (!batch_scratch(&wx, m->basisCount) || !batch_scratch(&wy, m->basisCount) ||
        !batch_scratch(&wz, m->basisCount) || !batch_scratch(&w, m->basisCount)) {
      return kGridNoMemory;
    }
    const int n = object->pointCount;
    dft_density_gradient(m, m->coordinates.data(), &n, o->x.data(), o->y.data(), o->z.data(),
                         o->normalX.data(), o->normalY.data(), o->normalZ.data(), &m->basisCount,
                         d->values.data(), m->shells.data(), m->exponents.data(), m->coefficients.data(),
                         m->atomShells.data(), wx.data(), wy.data(), wz.data(), w.data(), o->values.data());
    flip_normals(o);  // the numerical-basis kernels leave normals against the gradient
    return kGridOk;
  }
  const PreparedDensity* prepared = prepared_density(d->values.data(), m->basisCount, 0);
  if (!prepared) return kGridNoMemory;
  const bool done = run_batches(
      o,
      [&](ThreadScratch* s) {
        return size_basis(s, m->basisCount, true) && batch_scratch(&s->product, m->basisCount);
      },
      [&](const PointBatch& b, ThreadScratch* s) {
        float gx[kBatchSize] = {}, gy[kBatchSize] = {}, gz[kBatchSize] = {}, lengths[kBatchSize];
        density_gradient_kernel_full(m, m->coordinates.data(), b.count, b.x, b.y, b.z, gx, gy, gz, m->basisCount,
                                     prepared->full.data(), m->shells.data(), m->exponents.data(),
                                     m->coefficients.data(), m->atomShells.data(), s->wx.data(), s->wy.data(),
                                     s->wz.data(), s->basis.data(), s->product.data(), lengths);
        put_batch_normals(o, b, gx, gy, gz, lengths);
      });
  return done ? kGridOk : kGridNoMemory;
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
  if (prepare_for_kernels(object, false) != 0) return kGridNoMemory;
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
  } else if (!run_batches(
                 o, [&](ThreadScratch* s) { return size_basis(s, m->basisCount, false); },
                 [&](const PointBatch& b, ThreadScratch* s) {
                   float v[kBatchSize] = {};
                   mo_kernel(m, m->coordinates.data(), &b.count, b.x, b.y, b.z, v, &m->basisCount, &orbital, c,
                             m->shells.data(), m->exponents.data(), m->coefficients.data(), m->atomShells.data(),
                             s->basis.data());
                   put_batch_values(o, b, v);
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
  if ((first && prepare_for_kernels(first, true) != 0) || (second && prepare_for_kernels(second, true) != 0)) {
    return kGridNoMemory;
  }
  const int s = spin == 1 ? 1 : 2;
  if (!orbital_valid(m, orbital, s)) return kGridUnavailable;
  const float* c = orbital_table(m, s);
  for (GraphicObject* o : {first, second}) {
    if (!o) continue;
    if (g_dftFlag != 0) {
      std::vector<float> wx, wy, wz;
      if (!batch_scratch(&wx, m->basisCount) || !batch_scratch(&wy, m->basisCount) ||
          !batch_scratch(&wz, m->basisCount)) {
        return kGridNoMemory;
      }
      const int n = o->pointCount;
      dft_mo_gradient(m, m->coordinates.data(), &n, o->x.data(), o->y.data(), o->z.data(),
                      o->normalX.data(), o->normalY.data(), o->normalZ.data(), &m->basisCount, &orbital, c,
                      m->shells.data(), m->exponents.data(), m->coefficients.data(), m->atomShells.data(),
                      wx.data(), wy.data(), wz.data(), o->values.data());
      flip_normals(o);
      continue;
    }
    const bool done = run_batches(
        o, [&](ThreadScratch* scratch) { return size_basis(scratch, m->basisCount, true); },
        [&](const PointBatch& b, ThreadScratch* scratch) {
          float gx[kBatchSize] = {}, gy[kBatchSize] = {}, gz[kBatchSize] = {}, lengths[kBatchSize];
          mo_gradient_kernel(m, m->coordinates.data(), &b.count, b.x, b.y, b.z, gx, gy, gz, &m->basisCount,
                             &orbital, c, m->shells.data(), m->exponents.data(), m->coefficients.data(),
                             m->atomShells.data(), scratch->wx.data(), scratch->wy.data(), scratch->wz.data(),
                             lengths);
          put_batch_normals(o, b, gx, gy, gz, lengths);
        });
    if (!done) return kGridNoMemory;
  }
  return kGridOk;
}
