// Electrostatic potential drivers.
#include "graphics/ElpotGrids.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

#include "graphics/ArchiveMolecule.h"
#include "graphics/DriverSupport.h"
#include "graphics/EngineState.h"
#include "graphics/GraphicObject.h"
#include "graphics/GraphicsRequest.h"
#include "graphics/NoValue.h"
#include "graphics/PointBatches.h"
#include "graphics/RequestExecution.h"
#include "graphics/RequestList.h"
#include "graphics/SurfaceGrids.h"
#include "graphics/dft/DftPotential.h"
#include "graphics/numerics/ElpotDriver.h"
#include "graphics/numerics/PolarizationKernel.h"
#include "graphics/numerics/PointKernels.h"
#include "kx/KXOutput.h"
#include "kx/PropArchive.h"

namespace {

// The kind that sums over charges; potential_at sends any other kind to the wave function.
enum { kPointCharges = 7 };

// Kind and pruning window of a potential code.
struct PotentialCode {
  int kind = 0;
  bool prune = false;
  float lower = 0, upper = 0;  // Angstrom; upper 0: none
};

// Splits a code into kind and window: 305 gives kind 5 kept from -0.75 to 2.5, 203 gives kind 3
// with a lower limit only, and 3 passes through unpruned. The larger threshold has to be tested
// first, since 305 is also above 200.
PotentialCode decode(int code) {
  PotentialCode c;
  c.kind = code;
  if (code > 300) {
    c.kind = code - 300;
    c.prune = true;
    c.lower = -0.75f;
    c.upper = 2.5f;
  } else if (code > 200) {
    c.kind = code - 200;
    c.prune = true;
    // Read from the run-wide settings at every call, so a changed setting takes effect with the
    // next request.
    c.lower = g_graphicsSettings.pruneByVdw;
  }
  return c;
}

// Workspace of the Gaussian potential driver, in ints.
bool potential_workspace(const ArchiveMolecule* m, std::vector<int>* w, int* size) {
  // The 64-bit type carries through the whole sum, so the limit test below sees the true size
  // before it is narrowed to int.
  const int64_t f = m->basisCount;
  // For 10 basis functions and 4 shells this is 12 + 300 + 110 + 330 + 11664 = 12416 ints. The
  // driver's own requirement replaces it when larger.
  int64_t need = 3 * int64_t{m->shellCount} + 3 * f * f + f * (f + 1) + 6 * (f * (f + 1) / 2) + 11664;
  need = std::max(need, elpot_workspace_required(m->basisCount, m->shellCount, m->shells.data()));
  if (need > INT32_MAX) return false;
  try {
    w->assign(static_cast<size_t>(need), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  *size = static_cast<int>(need);
  return true;
}

// A potential workspace for each of `threads` threads, and the shared
// tables and one-thread BLAS the threads need. False out of memory.
bool potential_threads(const ArchiveMolecule* m, int threads, std::vector<std::vector<int>>* workspaces, int* size) {
  try {
    workspaces->resize(static_cast<size_t>(threads));
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (std::vector<int>& w : *workspaces) {
    // All workspaces are sized from the same molecule, so the one size holds for each of them.
    if (!potential_workspace(m, &w, size)) return false;
  }
  // Done on the calling thread, before the callers start their batch loops.
  use_single_threaded_blas();
  polpot_boys_tables();
  return true;
}

// The per-atom charge set of charge type 2..5, or null. The electrostatic
// charges (type 4, "charges") are taken from Mulliken's, else the natural
// ones, where the archive has none: the engines write Mulliken charges
// only, and the default map of a retrieved molecule, which stays with it
// through its jobs, asks for "charges".
const std::vector<float>* atom_charges(const ArchiveMolecule* m, int type) {
  // The kernels read one charge per atom, so a set shorter than the atom count is treated as
  // absent. A molecule without atoms gives null as well.
  auto whole = [m](const std::vector<float>& set) {
    return set.size() >= static_cast<size_t>(m->atomCount) && m->atomCount > 0 ? &set : nullptr;
  };
  switch (type) {
    case 2: return whole(m->mullikenCharges);
    case 3: return whole(m->naturalCharges);
    case 4:
      if (const std::vector<float>* set = whole(m->chelpCharges)) return set;
      if (const std::vector<float>* set = whole(m->mullikenCharges)) return set;
      return whole(m->naturalCharges);
    case 5: return whole(m->mechanicsCharges);
    default: return nullptr;
  }
}

// The potential of the term's point charges at n points into out.
int point_charges(const RequestTerm* t, int n, const float* x, const float* y, const float* z, float* out) {
  const ArchiveMolecule* m = t->molecule;
  const float scale = 1.0f;
  const int type = t->c;
  // Types 2 to 5 take one charge per atom, placed at the atoms' own coordinates. Status 1 means
  // that no usable charges were found, 2 that memory ran out.
  if (type >= 2 && type <= 5) {
    const std::vector<float>* q = atom_charges(m, type);
    if (!q) return 1;
    point_charge_potential(&m->atomCount, m->coordinates.data(), q->data(), m->nuclearCharge.data(), &scale,
                           &n, x, y, z, out);
    return 0;
  }
  if (type == 7) return 1;  // "q2" names no charge set
  // Type 7 has already returned without a message, so the warning is for numbers outside 2 to 7.
  if (type != 6) {
    KX_printf("  Warning Bad Charge Type %d\n", type);
    return 1;
  }
  const double points = propDGetDouble("Q1_POINTS", 1, 1, 1, nullptr);
  // Written as a negated comparison so that a NaN is refused too. The upper bound keeps the cast
  // to int defined.
  if (!(points > 0) || points > INT32_MAX) {
    KX_printf(" Unable to find Q1 points in property archive\n");
    return 1;
  }
  const int count = static_cast<int>(points);
  std::vector<float> positions, charges;
  try {
    positions.resize(3 * static_cast<size_t>(count));
    charges.resize(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    return 2;
  }
  // The archive counts points and axes from 1 and the arrays from 0: the y coordinate of point 2
  // is read as (2, 2) and stored at 3 * 1 + 1 = 4.
  for (int i = 1; i <= count; ++i) {
    for (int a = 0; a < 3; ++a) {
      positions[3 * static_cast<size_t>(i - 1) + static_cast<size_t>(a)] =
          static_cast<float>(propDGetDouble("Q1_COORDS", i, a + 1, 1, nullptr));
    }
    charges[static_cast<size_t>(i - 1)] = static_cast<float>(propDGetDouble("Q1_CHARGES", i, 1, 1, nullptr));
  }
  point_charge_potential(&count, positions.data(), charges.data(), m->nuclearCharge.data(), &scale, &n, x, y,
                         z, out);
  return 0;
}

// The potential of kind 3, 5 or 6 of the wave function at n points.
int wave_function_potential(const RequestTerm* t, const DensityMatrix* d, int kind, int n, const float* x,
                            const float* y, const float* z, float* out) {
  const ArchiveMolecule* m = t->molecule;
  // Status 3 marks a request this molecule or mode cannot serve, as opposed to 2 for memory.
  if (m->methodClass != kMethodQuantum) {
    print_graphic_not_available(m->methodClass);
    return 3;
  }
  if (m->basisCount <= 0) {
    std::printf(" Invalid archive for this surface\n");
    return 3;
  }
  // the numerical-basis potential has no polarization term
  if (g_dftFlag != 0 && kind != 3) return 3;
  const float scale = 1.0f;
  if (g_dftFlag != 0) {  // one thread: the numerical-basis potential keeps run-wide state
    std::vector<int> w;
    int size = 0;
    if (!potential_workspace(m, &w, &size)) return 2;
    dft_elpot(m, m->nuclearCharge.data(), m->coordinates.data(), &m->basisCount, &m->shellCount,
              m->shells.data(), m->exponents.data(), m->coefficients.data(), w.data(), &size, d->values.data(),
              &scale, &n, x, y, z, out, &m->semiEmpiricalFamily, &kind);
    return 0;
  }
  std::vector<std::vector<int>> workspaces;
  int size = 0;
  // Each thread gets its own workspace, so their number also fixes the thread count of the loop
  // below.
  if (!potential_threads(m, point_list_threads(n), &workspaces, &size)) return 2;
  const int threads = static_cast<int>(workspaces.size());
  const bool done = for_point_list_batches(n, x, y, z, threads, [&](const PointBatch& b, int thread) {
    // Results go to a local array that starts at zero for every batch.
    float v[kBatchSize] = {};
    elpot_driver(m, m->nuclearCharge.data(), m->coordinates.data(), &m->basisCount, &m->shellCount, m->shells.data(),
                 m->exponents.data(), m->coefficients.data(), workspaces[static_cast<size_t>(thread)].data(), &size,
                 d->values.data(), &scale, &b.count, b.x, b.y, b.z, v, &m->pairRule, &kind,
                 m->alphaMO.data(), m->alphaEnergies.data(), &m->alphaOccupied);
    // The index leads from the place in the batch back to the place in the caller's list. Because
    // this adds, out must be zero on entry; potential_at and grid_elpot see to that.
    for (int p = 0; p < b.count; ++p) out[b.index[p]] += v[p];
  });
  return done ? 0 : 2;
}

// The potential of kind 3, 5, 6 or 7 at n points into out (zero on entry).
// A list whose points repeat (the strips of a surface) is evaluated once
// at each distinct point.
int potential_at(const RequestTerm* t, const DensityMatrix* d, int kind, bool repeats, int n, const float* x,
                 const float* y, const float* z, float* out) {
  // Gives both sources one signature, so the direct route and the distinct-point route below share
  // it.
  auto evaluate = [&](int count, const float* px, const float* py, const float* pz, float* v) {
    return kind == kPointCharges ? point_charges(t, count, px, py, pz, v)
                                 : wave_function_potential(t, d, kind, count, px, py, pz, v);
  };
  // Without repeats the results go straight into out, which skips the hash map and the extra
  // copies.
  if (!repeats) return evaluate(n, x, y, z, out);
  DistinctPoints distinct;
  std::vector<float> values;
  if (!find_distinct_points(n, x, y, z, &distinct)) return 2;
  try {
    // The evaluation adds into this array, so it has to start at zero like out.
    values.assign(distinct.x.size(), 0.0f);
  } catch (const std::bad_alloc&) {
    return 2;
  }
  const int status =
      evaluate(static_cast<int>(values.size()), distinct.x.data(), distinct.y.data(), distinct.z.data(), values.data());
  // On failure nothing has been copied, and out keeps its zeros.
  if (status != 0) return status;
  // Every listed point takes the value of its distinct point, so repeated vertices get identical
  // potentials.
  for (int i = 0; i < n; ++i) out[i] = values[static_cast<size_t>(distinct.of[static_cast<size_t>(i)])];
  return 0;
}

}  // namespace

// Evaluates the potential at the object's points. With pruning, the points inside the distance
// window are first packed into a shorter list, evaluated there, and then spread back over the full
// array with the no-value marker in the gaps.
int grid_elpot(GraphicsRequest* request, int index, GraphicObject* object) {
  RequestTerm* t = driver_term(request, index);
  if (!t || !object) return 3;
  // Coordinates are needed even for a grid, because the potential is evaluated over a point list
  // and not by node indices.
  if (prepare_points(object, false) != 0) return 2;
  const PotentialCode code = decode(t->b);
  const size_t total = static_cast<size_t>(object->pointCount);
  std::vector<unsigned char> mask;
  std::vector<float> kx, ky, kz, kept;
  int n = object->pointCount;
  if (code.prune) {
    std::vector<float> distance;
    try {
      mask.assign(total, 0);
      kx.resize(total);
      ky.resize(total);
      kz.resize(total);
      distance.resize(total);
      kept.resize(total);
    } catch (const std::bad_alloc&) {
      KX_printf("Running out of memory in pruning electrostatic vol. (VdW)\n");
      return 2;
    }
    // The surface driver writes into the object's values, so a temporary array takes their place
    // and receives the distances. The second swap must come before the status test, so that the
    // object gets its own array back on failure too.
    object->values.swap(distance);
    const int status = grid_vdw_surface(request, index, object);
    object->values.swap(distance);
    if (status != 0) return 2;  // no distances to prune by
    // From here n counts the kept points and no longer the object's.
    n = 0;
    for (size_t i = 0; i < total; ++i) {
      const float d = distance[i];
      // The negated comparison also masks a NaN distance. With the window -0.75 to 2.5, a point at
      // -1 is masked, 0 is kept and 3 is masked.
      if (!(d >= code.lower) || (code.upper > 0 && d > code.upper)) {
        mask[i] = 1;
        continue;
      }
      // Kept points are packed in their original order, which the spreading step at the end relies
      // on. Since n never exceeds i, the arrays sized to the full count suffice.
      kx[static_cast<size_t>(n)] = object->x[i];
      ky[static_cast<size_t>(n)] = object->y[i];
      kz[static_cast<size_t>(n)] = object->z[i];
      ++n;
    }
  }
  const DensityMatrix* d = term_density(t);
  if (!d) return 3;
  const float* x = code.prune ? kx.data() : object->x.data();
  const float* y = code.prune ? ky.data() : object->y.data();
  const float* z = code.prune ? kz.data() : object->z.data();
  float* out = code.prune ? kept.data() : object->values.data();
  // Clears just the n entries to be evaluated, because the evaluation may add into them.
  std::fill(out, out + n, 0.0f);
  // Grid nodes do not repeat, so the search for distinct points is left to other objects.
  const int status = potential_at(t, d, code.kind, object->kind != kObjectGrid, n, x, y, z, out);
  if (status != 0) return status;
  if (code.prune) {
    // Counts through the packed values and moves on only at unmasked points. A mask of 1, 0, 0, 1
    // with kept values 0.2 and 0.5 gives no value, 0.2, 0.5, no value.
    size_t next = 0;
    for (size_t i = 0; i < total; ++i) object->values[i] = mask[i] ? graphics_no_value() : kept[next++];
  }
  return 0;
}

// Computes the gradient by forward differences from four potential evaluations: one at the points
// and one with each coordinate shifted. The arrays gx, gy and gz first hold the shifted
// coordinates and later the result, so they must not share memory with x, y and z; sx, sy and sz
// receive the shifted potentials. Every array needs pointCount entries.
void elpot_gradient_driver(const ArchiveMolecule* m, const int32_t* charges, const float* coordinates,
                           const int* basisCount, const int* shellCount, const BasisShell* shells,
                           const float* exponents, const PrimitiveRow* rows, const float* density,
                           const float* scale, const int* pointCount, const float* x, const float* y,
                           const float* z, float* gx, float* gy, float* gz, float* values, float* sx,
                           float* sy, float* sz, const float* stepX, const float* stepY, const float* stepZ,
                           int* workspace, const int* workspaceSize, const int* pairRule, const int* kind,
                           const float* orbitals, const float* energies, const int* occupied) {
  const int n = *pointCount;
  if (n < 1) return;
  auto potential = [&](const float* px, const float* py, const float* pz, float* out) {
    // Each of the four evaluations must start from zero, whatever the caller's scratch arrays
    // contain.
    std::fill(out, out + n, 0.0f);
    if (g_dftFlag != 0) {
      dft_elpot(m, charges, coordinates, basisCount, shellCount, shells, exponents, rows, workspace,
                workspaceSize, density, scale, pointCount, px, py, pz, out, pairRule, kind);
    } else {
      elpot_driver(m, charges, coordinates, basisCount, shellCount, shells, exponents, rows, workspace,
                   workspaceSize, density, scale, pointCount, px, py, pz, out, pairRule, kind, orbitals,
                   energies, occupied);
    }
  };
  potential(x, y, z, values);
  // The shift is a tenth of the grid step along each axis. It is also the divisor below, so no
  // step may be zero.
  const float hx = *stepX / 10, hy = *stepY / 10, hz = *stepZ / 10;
  for (int i = 0; i < n; ++i) {
    gx[i] = x[i] + hx;
    gy[i] = y[i] + hy;
    gz[i] = z[i] + hz;
  }
  // Only one coordinate differs from the base point in each call; the other two are the original
  // arrays.
  potential(gx, y, z, sx);
  potential(x, gy, z, sy);
  potential(x, y, gz, sz);
  for (int i = 0; i < n; ++i) {
    // A potential of 0.50 that drops to 0.48 over a shift of 0.02 gives a derivative of -1.
    const float dx = (sx[i] - values[i]) / hx, dy = (sy[i] - values[i]) / hy, dz = (sz[i] - values[i]) / hz;
    const float l = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (l > 0) {
      // Overwriting the shifted coordinates is possible now that all evaluations are done. The
      // vector points down the potential with unit length: derivatives 3, -4, 0 give -0.6, 0.8, 0.
      gx[i] = -dx / l;
      gy[i] = -dy / l;
      gz[i] = -dz / l;
    } else {
      gx[i] = gy[i] = gz[i] = 0;  // no defined direction
    }
    // Replaces the potential by the gradient's length with the opposite sign: a length of 5
    // becomes -5 where the potential is positive and 5 where it is zero or negative. It has to
    // follow the differences, which still read the potential.
    values[i] = values[i] > 0 ? -l : l;
  }
}

// Fills the object's normals with the direction of falling potential and its values with the
// signed gradient length. Atomic charges go to a kernel of their own, while wave functions use
// elpot_gradient_driver on the distinct points.
int grid_elpot_gradient(GraphicsRequest* request, int index, GraphicObject* object, const DensityMatrix* density,
                        int code) {
  RequestTerm* t = driver_term(request, index);
  if (!t || !object) return 3;
  const ArchiveMolecule* m = t->molecule;
  if (m->basisCount <= 0) {
    std::printf(" Invalid archive for this surface\n");
    return 3;
  }
  if (prepare_points(object, true) != 0) return 2;
  // The steps come from the request's result grid when there is one, since the object itself may
  // be a surface, and otherwise from the request.
  const GraphicObject* grid = request->result;
  const float sx = grid ? grid->stepX : request->stepX;
  const float sy = grid ? grid->stepY : request->stepY;
  const float sz = grid ? grid->stepZ : request->stepZ;
  // Zero steps are refused because the driver divides by a tenth of them.
  if (sx == 0 || sy == 0 || sz == 0) return 3;
  // Just the kind is used; a pruning window in the code has no effect on the gradient.
  const int kind = decode(code).kind;
  const int n = object->pointCount;
  GraphicObject* o = object;
  const float scale = 1.0f;
  if (kind == kPointCharges) {
    // Per-atom charge sets alone are accepted here. Type 6, which point_charges reads from the
    // property archive, gives null and ends with status 1.
    const std::vector<float>* q = atom_charges(m, t->c);
    if (!q) return 1;
    elpot_gradient_kernel(m, m->coordinates.data(), q->data(), &scale, &n, o->x.data(), o->y.data(), o->z.data(),
                          o->normalX.data(), o->normalY.data(), o->normalZ.data(), o->values.data());
    return 0;
  }
  // The same limit as in wave_function_potential, tested before any density is looked up.
  if (g_dftFlag != 0 && kind != 3) return 3;
  const DensityMatrix* d = term_density(t, density);
  if (!d) return 3;
  // Each distinct point once (a surface repeats its vertices), in batches on
  // the kernel threads; the numerical-basis potential keeps run-wide state
  // and runs on one.
  DistinctPoints distinct;
  // Results per distinct point, kept apart from the object until all batches have succeeded.
  std::vector<float> nx, ny, nz, lengths;
  std::vector<std::vector<int>> workspaces;
  int size = 0;
  if (!find_distinct_points(n, o->x.data(), o->y.data(), o->z.data(), &distinct)) return 2;
  const int count = static_cast<int>(distinct.x.size());
  try {
    nx.resize(distinct.x.size());
    ny.resize(distinct.x.size());
    nz.resize(distinct.x.size());
    lengths.resize(distinct.x.size());
  } catch (const std::bad_alloc&) {
    return 2;
  }
  if (!potential_threads(m, g_dftFlag != 0 ? 1 : point_list_threads(count), &workspaces, &size)) return 2;
  const bool done = for_point_list_batches(
      count, distinct.x.data(), distinct.y.data(), distinct.z.data(), static_cast<int>(workspaces.size()),
      [&](const PointBatch& b, int thread) {
        // Scratch for one batch on the thread's own stack. The first three receive the normals, v
        // the signed lengths, and the last three the shifted potentials.
        float gx[kBatchSize], gy[kBatchSize], gz[kBatchSize], v[kBatchSize], ax[kBatchSize], ay[kBatchSize],
            az[kBatchSize];
        elpot_gradient_driver(m, m->nuclearCharge.data(), m->coordinates.data(), &m->basisCount, &m->shellCount,
                              m->shells.data(), m->exponents.data(), m->coefficients.data(), d->values.data(), &scale,
                              &b.count, b.x, b.y, b.z, gx, gy, gz, v, ax, ay, az, &sx, &sy, &sz,
                              workspaces[static_cast<size_t>(thread)].data(), &size, &m->pairRule, &kind,
                              m->alphaMO.data(), m->alphaEnergies.data(), &m->alphaOccupied);
        for (int p = 0; p < b.count; ++p) {
          // This index refers to the distinct points, not to the object's; the loop after the
          // batches makes that second step.
          const size_t i = static_cast<size_t>(b.index[p]);
          nx[i] = gx[p];
          ny[i] = gy[p];
          nz[i] = gz[p];
          lengths[i] = v[p];
        }
      });
  // A failure up to here leaves the object's normals and values as prepare_points made them.
  if (!done) return 2;
  for (int i = 0; i < n; ++i) {
    // Copies of a vertex share one result, so strips that meet at it get the same normal.
    const size_t s = static_cast<size_t>(i), k = static_cast<size_t>(distinct.of[s]);
    o->normalX[s] = nx[k];
    o->normalY[s] = ny[k];
    o->normalZ[s] = nz[k];
    o->values[s] = lengths[k];
  }
  return 0;
}
