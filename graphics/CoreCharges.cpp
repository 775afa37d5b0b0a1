// Core charges, bounding box and grid allocation.
#include "graphics/CoreCharges.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "graphics/ArchiveMolecule.h"
#include "graphics/GraphicObject.h"
#include "graphics/GraphicsRequest.h"
#include <cstdio>

namespace {

// Supplies the numbers needed to place a molecule on a grid: effective core charges, atom radii, a
// box around the atoms and the grid's dimensions and storage. core_charge_for_method picks a
// charge table from the start of the basis name. atoms_bounding_box pads each atom by its scaled
// radius, and its limits have the form allocate_grid takes, which turns them and the requested
// steps into point counts. Coordinates are in bohr, while the radius table is in Angstrom and is
// converted on use.
bool starts_with(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Semi-empirical valence charges; Zn, Cd and Hg as given.
int semi_empirical_charge(int z, int d10) {
  // The tests run upward, so each range begins where the previous one ended; z is at least 1 here.
  // Each range subtracts its own core: 17 gives 7, 26 gives 8, 35 gives 7 and 79 gives 11. The
  // range 57 to 71 gets a fixed 3.
  if (z <= 2) return z;
  if (z <= 10) return z - 2;
  if (z <= 18) return z - 10;
  if (z <= 29) return z - 18;
  if (z == 30) return d10;
  if (z <= 36) return z - 28;
  if (z <= 47) return z - 36;
  if (z == 48) return d10;
  if (z <= 54) return z - 46;
  if (z <= 56) return z - 54;
  if (z <= 71) return 3;
  if (z <= 79) return z - 68;
  if (z == 80) return d10;
  return z - 78;
}

// Differs from the semi-empirical charges only at 30, 48 and 80, where 12 electrons stay outside
// the core.
int cep_charge(int z) { return semi_empirical_charge(z, 12); }

// Smaller cores than cep_charge for many metals: 26 gives 16 instead of 8, and 47 gives 19 instead
// of 11. Up to 18 the two agree.
int lanl2_charge(int z) {
  if (z <= 18) return cep_charge(z);
  if (z <= 29) return z - 10;
  if (z == 30) return 12;
  if (z <= 47) return z - 28;
  if (z == 48) return 12;
  if (z <= 56) return z - 46;
  if (z <= 71) return 11;
  if (z <= 79) return z - 60;
  if (z == 80) return 12;
  return z - 78;
}

// Indexed directly by atomic number, in Angstrom; bounding_box_radius keeps the index within 0 to
// 86.
constexpr float kVdwRadius[87] = {
    0.0f,  1.2f,  1.4f,  1.82f, 1.78f, 1.74f, 1.7f,  1.55f, 1.52f, 1.47f,  // 0-9
    1.54f, 2.27f, 2.22f, 2.16f, 2.1f,  1.8f,  1.8f,  1.75f, 1.88f, 2.75f,  // 10-19
    2.57f, 2.56f, 2.54f, 2.52f, 2.5f,  2.48f, 2.46f, 2.44f, 2.42f, 2.41f,  // 20-29
    2.4f,  2.4f,  2.1f,  1.85f, 1.9f,  1.85f, 2.02f, 3.1f,  2.8f,  2.77f,  // 30-39
    2.74f, 2.71f, 2.68f, 2.65f, 2.62f, 2.59f, 2.56f, 2.53f, 2.51f, 2.5f,   // 40-49
    2.2f,  2.1f,  2.06f, 1.98f, 2.16f, 3.45f, 3.03f, 2.98f, 2.98f, 2.98f,  // 50-59
    2.98f, 2.98f, 2.98f, 2.98f, 2.98f, 2.98f, 2.98f, 2.98f, 2.98f, 2.98f,  // 60-69
    2.98f, 2.98f, 2.94f, 2.9f,  2.86f, 2.82f, 2.78f, 2.74f, 2.7f,  2.65f,  // 70-79
    2.62f, 2.6f,  2.3f,  2.35f, 2.22f, 2.11f, 2.3f,                        // 80-86
};

constexpr double kBohrPerAngstrom = 1.8897259885789233;

// Points along one axis: trunc((max - min) / step) + 1 in single precision,
// or -1 when the step does not give a finite count.
int64_t axis_points(float lo, float hi, float step) {
  // A range of 10 with step 0.5 gives 20 cells and 21 points. A range of 1 with step 0.3 gives
  // 3.33 cells and 4 points, the last one short of hi. Zero or negative steps and NaN fail the
  // tests, which must come before the conversion to an integer.
  const float cells = (hi - lo) / step;
  if (!(cells >= 0.0f) || !std::isfinite(cells) || cells >= static_cast<float>(kMaxGridPoints))
    return -1;
  return static_cast<int64_t>(cells) + 1;
}

}  // namespace

// The names are matched by prefix, so suffixes do not matter. PM3D is tested inside the PM3 branch
// because it also begins with PM3, and it differs only for 30. LACV and LAV keep all electrons up
// to 18 and 10 respectively; an unlisted basis keeps them for all elements.
int core_charge_for_method(const char* basis, int z) {
  if (z <= 0) return 0;
  if (starts_with(basis, "AM1") || starts_with(basis, "PM3") || starts_with(basis, "MNDO")) {
    if (starts_with(basis, "PM3D") && z == 30) return 12;
    return semi_empirical_charge(z, 2);
  }
  if (starts_with(basis, "CEP-") || starts_with(basis, "CES") || starts_with(basis, "CHS") ||
      starts_with(basis, "LANL1MB") || starts_with(basis, "LANL1DZ")) {
    return cep_charge(z);
  }
  if (starts_with(basis, "LANL2MB") || starts_with(basis, "LANL2DZ")) return lanl2_charge(z);
  if (starts_with(basis, "LACV")) return z <= 18 ? z : lanl2_charge(z);
  if (starts_with(basis, "LAV")) return z <= 10 ? z : cep_charge(z);
  return z;
}

float bounding_box_radius(int z) { return z >= 0 && z <= 86 ? kVdwRadius[z] : 0.0f; }

void atoms_bounding_box(const ArchiveMolecule* molecule, float scale, float* xmin, float* xmax,
                        float* ymin, float* ymax, float* zmin, float* zmax, int reset) {
  // Without reset the box grows from the limits passed in, so several molecules can share one. A
  // reset box with no atoms stays inverted, and allocate_grid refuses it with 5.
  if (reset) {
    *xmin = *ymin = *zmin = 100000.0f;
    *xmax = *ymax = *zmax = -100000.0f;
  }
  for (int a = 0; a < molecule->atomCount; ++a) {
    const float r = static_cast<float>(bounding_box_radius(molecule->atomicNumber[a]) *
                                       kBohrPerAngstrom * scale);
    const float* c = &molecule->coordinates[3 * a];
    *xmin = std::min(*xmin, c[0] - r);
    *xmax = std::max(*xmax, c[0] + r);
    *ymin = std::min(*ymin, c[1] - r);
    *ymax = std::max(*ymax, c[1] + r);
    *zmin = std::min(*zmin, c[2] - r);
    *zmax = std::max(*zmax, c[2] + r);
  }
}

int allocate_grid(float xmin, float xmax, float ymin, float ymax, float zmin, float zmax,
                  const GraphicsRequest* request, GraphicObject* grid) {
  if (!(xmin < xmax) || !(ymin < ymax) || !(zmin < zmax)) return 5;
  const int64_t nx = axis_points(xmin, xmax, request->stepX);
  const int64_t ny = axis_points(ymin, ymax, request->stepY);
  const int64_t nz = axis_points(zmin, zmax, request->stepZ);
  const bool valid = nx > 0 && ny > 0 && nz > 0;
  // nx * ny is tested before nz is multiplied in, which keeps the 64-bit product from overflowing.
  // The message below shows -1 as the count when an axis or this first product has already failed.
  const int64_t count = valid && nx * ny <= kMaxGridPoints ? nx * ny * nz : -1;
  if (count < 0 || count > kMaxGridPoints) {
    std::printf(" Too many grid points required.  %lld = %lld x %lld x %lld\n",
              static_cast<long long>(count), static_cast<long long>(nx),
              static_cast<long long>(ny), static_cast<long long>(nz));
    return 2;
  }
  grid->nx = static_cast<int>(nx);
  grid->ny = static_cast<int>(ny);
  grid->nz = static_cast<int>(nz);
  grid->pointCount = static_cast<int>(count);
  grid->xmin = xmin;
  grid->xmax = xmax;
  grid->ymin = ymin;
  grid->ymax = ymax;
  grid->zmin = zmin;
  grid->zmax = zmax;
  grid->stepX = request->stepX;
  grid->stepY = request->stepY;
  grid->stepZ = request->stepZ;
  try {
    // valueType must be set by the caller, as it decides which array is filled with zeros; other
    // types return 3. The dimensions are already stored by then, so only a return of 0 means that
    // they match the storage.
    if (grid->valueType == kValuesInt) {
      grid->intValues.assign(static_cast<size_t>(count), 0);
    } else if (grid->valueType == kValuesFloat) {
      grid->values.assign(static_cast<size_t>(count), 0.0f);
    } else {
      return 3;
    }
  } catch (const std::bad_alloc&) {
    return 2;
  }
  return 0;
}
