// POTENTIAL section of a density-functional archive (text, after a line
// whose first 7 characters are "POTENTI"):
//
//   "%d %d"       pass flag (0: one pass, else two), centre count (= atoms)
//   per pass, per atom in order:
//     "%d %d %d"  ncomp, npts, nrad (npts, nrad <= 72, nrad <= npts)
//     npts numbers            radial grid g, bohr, increasing
//     ncomp x npts numbers    density components, in the atom's jso order
//
// Numbers after the header are free format. A second pass replaces the
// first. The first nrad grid points must follow the radial mapping the
// calculation engine uses (checked to 1e-8); the slice grid is those points.
#include "graphics/dft/DftPotential.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/GraphicsMain.h"
#include "graphics/dft/DftBasis.h"
#include "graphics/dft/DftKernels.h"
#include "graphics/dft/DftRuntime.h"
#include "graphics/dft/Harmonics.h"
#include "graphics/dft/RadialNumerics.h"
#include "kx/KXFiles.h"
#include "kx/KXOutput.h"
#include "kx/KXRuntime.h"

// Computes the electrostatic potential at points as a sum over atoms, each giving a spherical
// free-atom term plus a multipole expansion. The first dft_elpot call allocates the work space
// through aspace, has tpotlsp read the density components into it, and has poisson turn them into
// potential components; that order is required, as each step fills what the next one reads. All of
// them share g_dftPotential, and they index slices and centres by atom number in the order of
// g_dft. Both component kinds are stored as r times a radial function's spline, so evaluation
// interpolates and multiplies by 1/r at the end.
DftPotentialSpace g_dftPotential;

namespace {

constexpr double kFourPi = 12.566370614359172;
// The negative sign flips the potential as well as converting it: a sum of 0.1 hartree comes out
// as -62.751.
constexpr double kKcalPerHartree = -627.51;
constexpr int kMaxL = 4;
constexpr int kLineSize = 81;

// Radial point i of the engine's mapping for a grid of nrad points, and its
// quadrature weight (1/nrad) dr/dx.
void radial_mapping(int i, int nrad, double* r, double* weight) {
  // Valid for 0 < i < nrad only: x = 0 makes the weight 0/0 and x = 1 divides by zero. With nrad =
  // 2 and i = 1, x = 0.5, t = 1 and d = 2.5, so r = 2.7002/2.5 = 1.08008.
  const double x = static_cast<double>(i) / nrad;
  const double t = std::sqrt(x / (1.0 - x));
  const double d = 1.5 + t * t * t;
  // The scale c falls linearly from 2.7 at 20 points to 2.2 at 60 and is constant outside that
  // range; 50 points give 2.7 - 0.5 * 30/40 = 2.325.
  double c = 2.2;
  if (nrad < 20)
    c = 2.7;
  else if (nrad <= 60)
    c = 2.7 - 0.5 * (nrad - 20) / 40.0;
  *r = (c * (t * t * t * t) + 0.0002) / d;
  *weight = (1.0 / nrad) * ((4.5 / d + 1.0) * (*r) - 0.0008 / d) / (2.0 * x * (1.0 - x));
}

[[noreturn]] void archive_inconsistent() {
  KXGenericStdout("tpotlio: the archive needs to be regenerated for consistency\n");
  graphics_exit(1, "Internal DFT error; archive inconsistent\n", -1);
}

int scan_count(std::FILE* file) {
  int value = 0;
  if (std::fscanf(file, "%d", &value) != 1) dft_fatal("in reading archive");
  return value;
}

// One atom's block of one pass.
void read_centre(std::FILE* file, int a) {
  const int ncomp = scan_count(file);
  const int npts = scan_count(file);
  const int nrad = scan_count(file);
  if (ncomp < 0 || npts < 0 || nrad < 0 || npts > kPotentialMaxRadial || nrad > npts)
    dft_fatal("in reading archive");

  double g[2 * kPotentialMaxRadial] = {};
  read_archive_array(g, npts, 3, file);
  // The spline routines take the reciprocal spacings right behind the points, at npts + k, which
  // is why g has twice the maximum length. Equal neighbouring points would divide by zero.
  for (int k = 0; k + 1 < npts; ++k) g[npts + k] = 1.0 / (g[k + 1] - g[k]);

  PotentialSlice& slice = g_dftPotential.slices[a];
  slice.nrad = nrad;
  for (int k = 0; k < nrad; ++k) slice.grid[k] = g[k];
  // The slice keeps only nrad points, so its reciprocals move from offset npts to offset nrad.
  for (int k = 0; k + 1 < nrad; ++k) slice.grid[nrad + k] = g[npts + k];
  std::fill(slice.w, slice.w + kPotentialMaxRadial, 0.0);
  // Starts at 1 because the mapping is undefined at 0; the first grid point is therefore taken
  // unchecked and its weight stays 0.
  for (int i = 1; i < nrad; ++i) {
    double mapped, weight;
    radial_mapping(i, nrad, &mapped, &weight);
    // Written as a negated <= so that a NaN also counts as a mismatch.
    if (!(std::fabs(g[i] - mapped) <= 1e-8)) archive_inconsistent();
    slice.w[i] = weight;
  }

  PotentialCentre& centre = g_dftPotential.centres[a];
  double F[kPotentialMaxRadial], F2[kPotentialMaxRadial];
  for (int k = 0; k < ncomp; ++k) {
    read_archive_array(F, npts, 3, file);
    // Surplus components are still read before being dropped, since the next numbers in the file
    // can only be found by consuming these.
    if (k >= centre.count) continue;
    spline_setup(g, F, F2, 1e30, 1e30, npts);
    double* block = centre.density + static_cast<size_t>(k) * kPotentialBlock;
    block[0] = 0.0;
    for (int i = 1; i < nrad; ++i) spline_eval(g, F, F2, npts, slice.grid[i], &block[i]);
    // Splined afresh over the nrad slice points, because the second derivatives in F2 belong to
    // the longer npts grid and to the original first value.
    spline_setup(slice.grid, block, block + kPotentialMaxRadial, 1e30, 1e30, nrad);
  }
  // Terms the archive does not supply become zero; with ncomp = 4 and count = 9 these are k = 4 to
  // 8. This also clears what a first pass left there.
  for (int k = ncomp; k < centre.count; ++k) {
    double* block = centre.density + static_cast<size_t>(k) * kPotentialBlock;
    std::fill(block, block + kPotentialBlock, 0.0);
  }
}

}  // namespace

void accumulate_product(int count, double c, const double* a, const double* b, double* s) {
  for (int p = 0; p < count; ++p) s[p] += c * a[p] * b[p];
}

void aspace(const char* keyword) {
  if (!keyword || (keyword[0] != 'A' && keyword[0] != 'a') || g_dftPotential.allocated) return;
  const int atoms = g_dft.atomCount;
  if (g_dft.Nslice != atoms) dft_fatal("check Nslice in aspace");
  g_dftPotential.slices = static_cast<PotentialSlice*>(calloc1(g_dft.Nslice, sizeof(PotentialSlice)));
  if (g_dft.Mcntr != atoms) dft_fatal("check Mcntr in aspace");
  g_dftPotential.centres = static_cast<PotentialCentre*>(calloc1(g_dft.Mcntr, sizeof(PotentialCentre)));
  for (int a = 0; a < g_dft.Mcntr; ++a) {
    PotentialCentre& centre = g_dftPotential.centres[a];
    centre.begin = g_dft.jsobegin[a];
    centre.count = g_dft.jsobegin[a + 1] - g_dft.jsobegin[a];
    // Nine terms, for example, need 9 * 144 = 1296 doubles in each of the two arrays.
    const size_t doubles = static_cast<size_t>(centre.count) * kPotentialBlock;
    centre.potential = static_cast<double*>(malloc1(doubles * sizeof(double)));
    centre.density = static_cast<double*>(malloc1(doubles * sizeof(double)));
  }
  g_dftPotential.centreCount = g_dft.Mcntr;
  g_dftPotential.allocated = true;
}

void tpotlsp(std::FILE* file) {
  if (g_dft.Mcntr != g_dft.atomCount) dft_fatal("check Mcntr in tpotlsp");
  char line[kLineSize];
  for (;;) {
    if (!gFGETS(line, kLineSize, file)) dft_fatal("tpotlsp: keyword POTENTIAL not found in archive file");
    if (std::strncmp(line, "POTENTIAL", 7) == 0) break;
  }
  int passFlag = 0, centres = 0;
  if (std::fscanf(file, "%d %d ", &passFlag, &centres) != 2) dft_fatal("in reading archive");
  if (centres != g_dft.Mcntr) dft_fatal("in reading POTENTIAL 1");
  const int passes = passFlag == 0 ? 1 : 2;
  // Both passes write to the same slices and centres, so aspace must have run before and the last
  // pass read is the one that remains.
  for (int pass = 0; pass < passes; ++pass)
    for (int a = 0; a < g_dft.Mcntr; ++a) read_centre(file, a);
}

void poisson() {
  double x[3], w[3];
  // Three-point Gauss-Legendre nodes on [-1, 1], mapped below onto each grid interval.
  gauss_legendre(-1.0, 1.0, x, w, 3);
  double s[kPotentialMaxRadial][3], P[kPotentialMaxRadial][3], Q[kPotentialMaxRadial][3];
  for (int a = 0; a < g_dft.Mcntr; ++a) {
    const PotentialSlice& slice = g_dftPotential.slices[a];
    const PotentialCentre& centre = g_dftPotential.centres[a];
    const int nrad = slice.nrad;
    const double* r = slice.grid;
    for (int k = 0; k < centre.count; ++k) {
      const int L = g_dft.jso[centre.begin + k].l;
      const double* f = centre.density + static_cast<size_t>(k) * kPotentialBlock;
      const double* f2 = f + kPotentialMaxRadial;
      double* q = centre.potential + static_cast<size_t>(k) * kPotentialBlock;
      std::fill(q, q + kPotentialBlock, 0.0);
      // Fewer than two points give no interval to integrate; the potential stays zero.
      if (nrad < 2) continue;
      for (int i = 1; i < nrad; ++i)
        for (int j = 0; j < 3; ++j) {
          s[i][j] = ((1.0 - x[j]) * r[i - 1] + (1.0 + x[j]) * r[i]) / 2.0;
          // The outer sum divides by s^(L+1), so each node must be strictly positive.
          if (s[i][j] <= 0.0) dft_fatal("s out of range in poisson");
          P[i][j] = npow(s[i][j], L);
          double value;
          spline_eval(r, f, f2, nrad, s[i][j], &value);
          // Half the interval width times the node weight times the density. No s^2 factor is
          // applied: the components are integrated as stored.
          Q[i][j] = (r[i] - r[i - 1]) / 2.0 * w[j] * value;
        }
      // Outer sums from the end: outer[i] = sum over intervals above i.
      double outer[kPotentialMaxRadial + 1] = {};
      // Running backwards makes each entry one addition to the next. With nrad = 5, outer[4] is 0,
      // outer[3] holds interval 4, and outer[2] holds intervals 3 and 4.
      for (int i = nrad - 2; i >= 1; --i) {
        double term = 0.0;
        for (int j = 0; j < 3; ++j) term += Q[i + 1][j] / (s[i + 1][j] * P[i + 1][j]);
        outer[i] = outer[i + 1] + term;
      }
      double innerSum = 0.0;
      for (int i = 1; i < nrad; ++i) {
        if (r[i] <= 0.0) dft_fatal("b out of range in poisson");
        const double p = npow(r[i], L);
        // After this loop innerSum covers the intervals up to and including i, so together with
        // outer[i] each interval is counted exactly once.
        for (int j = 0; j < 3; ++j) innerSum += Q[i][j] * P[i][j];
        const double inner = innerSum / p;
        const double outerPart = p * r[i] * outer[i];
        // Adds half the last point's quadrature weight as density sitting at the outermost radius,
        // seen from inside, hence the power L + 1. This is the use made of slice.w.
        const double tail = slice.w[nrad - 1] * 0.5 * f[nrad - 1] * std::pow(r[i] / r[nrad - 1], L + 1);
        // Equals 4 pi times r^-L times the integral of s^L f inside r, plus r^(L+1) times the
        // integral of f/s^(L+1) outside it.
        q[i] = (inner + tail + outerPart) * kFourPi;
      }
      q[0] = 0.0;
      spline_setup(r, q, q + kPotentialMaxRadial, 1e30, 1e30, nrad);
    }
  }
}

void dft_elpot(const ArchiveMolecule* molecule, const int*, const float* coordinates, const int*, const int*,
               const BasisShell*, const float*, const PrimitiveRow*, int*, const int*, const float*,
               const float*, const int* pointCount, const float* x, const float* y, const float* z,
               float* values, const int*, const int* kind) {
  if (*kind > 3) {
    KXGenericStdout("Sorry, only elpot is available to DFT with DN(*) basis.\n");
    const int code = 1;
    graphics_exit_code(&code);
  }
  if (!g_dftPotential.loaded) {
    aspace("allocate");
    std::string path(kKXPathMax, '\0');
    int length = 0;
    getfilename2_("ARCHIVE", &path[0], &length, 7, kKXPathMax);
    // Cuts the buffer to the reported length; a length outside the buffer yields an empty path,
    // which is handled like a file that cannot be opened.
    path.resize(length > 0 && length < kKXPathMax ? length : 0);
    std::FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "r");
    if (!file) {
      KXGenericStdout("  Unable to find DFT archive\n");
      const int code = 2;
      graphics_exit_code(&code);
    }
    tpotlsp(file);
    dft_close(file);
    poisson();
    // Set only after poisson has finished, so later calls skip straight to the evaluation.
    g_dftPotential.loaded = true;
  }

  const int atoms = molecule->atomCount;
  std::vector<double> centres(3 * static_cast<size_t>(atoms));
  for (size_t i = 0; i < centres.size(); ++i) centres[i] = coordinates[i];
  double factor[kMaxL + 1];
  for (int L = 0; L <= kMaxL; ++L) factor[L] = std::sqrt(kFourPi / (2 * L + 1));

  const int n = *pointCount;
  if (n <= 0) return;
  // These batch buffers are static and shared by all calls, so two calls must not run at the same
  // time.
  static double points[3 * kDftBatch], R[kDftBatch], S[kDftBatch], T[kDftBatch], Y[kDftBatch], Q[kDftBatch];
  static DftDisplacements disp;
  static DftRadialIntervals intervals;
  for (int start = 0; start < n; start += kDftBatch) {
    // The last batch may be short: 300 points run as 128, 128 and 44.
    const int b = std::min(n - start, kDftBatch);
    for (int p = 0; p < b; ++p) {
      R[p] = 0.0;
      points[3 * p] = x[start + p];
      points[3 * p + 1] = y[start + p];
      points[3 * p + 2] = z[start + p];
    }
    for (int a = 0; a < atoms; ++a) {
      const DftAtomBasis& basis = g_dft.basis[g_dft.elemIndex[a]];
      const PotentialSlice& slice = g_dftPotential.slices[a];
      const PotentialCentre& centre = g_dftPotential.centres[a];
      // The first basis grid point serves as the minimum radius, which keeps rinv finite for a
      // point on a nucleus.
      point_displacements(b, points, &centres[3 * static_cast<size_t>(a)], basis.grid[0], &disp);
      for (int p = 0; p < b; ++p) S[p] = 0.0;
      if (slice.nrad >= 2) {
        // Distances past the slice grid are clamped to its end, so the spline returns the value at
        // rEnd there; the factor below supplies the decay, 1/4 for L = 2 at twice rEnd.
        locate_radial(slice.grid, slice.nrad, disp.r, &intervals, b);
        const double rEnd = slice.grid[slice.nrad - 1];
        for (int k = 0; k < centre.count; ++k) {
          const DftIndexEntry& term = g_dft.jso[centre.begin + k];
          // factor has entries only up to kMaxL, so higher terms must be skipped before it is
          // indexed.
          if (term.l > kMaxL) continue;
          ylm(term.l, term.m, disp.ex, disp.ey, disp.ez, Y, b);
          const double* q = centre.potential + static_cast<size_t>(k) * kPotentialBlock;
          spline_at_points(q, q + kPotentialMaxRadial, &intervals, b, Q, 0);
          // Beyond the grid a multipole component falls off as r^-L
          // (q is r times the potential).
          if (term.l >= 1)
            for (int p = 0; p < b; ++p)
              if (disp.r[p] > rEnd) Q[p] *= std::pow(rEnd / disp.r[p], term.l);
          accumulate_product(b, factor[term.l], Y, Q, S);
        }
      }
      // Reuses intervals for the element's own grid, so the multipole terms must be finished by
      // now.
      locate_radial(basis.grid, basis.n, disp.r, &intervals, b);
      spline_at_points(basis.rV, basis.rV2, &intervals, b, T, 0);
      // S and T are both r times a potential, so a single 1/r converts their sum.
      for (int p = 0; p < b; ++p) R[p] += (S[p] + T[p]) * disp.rinv[p];
    }
    // Overwrites values rather than adding to them, and rounds the sum to float before scaling;
    // dropping the inner cast can change the last digits.
    for (int p = 0; p < b; ++p)
      values[start + p] = static_cast<float>(static_cast<double>(static_cast<float>(R[p])) * kKcalPerHartree);
  }
}

void dft_reset_potential() {
  if (g_dftPotential.centres)
    for (int a = 0; a < g_dftPotential.centreCount; ++a) {
      std::free(g_dftPotential.centres[a].density);
      std::free(g_dftPotential.centres[a].potential);
    }
  std::free(g_dftPotential.centres);
  std::free(g_dftPotential.slices);
  // Clears the pointers and both flags, so a repeated reset does nothing and the next dft_elpot
  // call reads the archive again.
  g_dftPotential = DftPotentialSpace();
}
