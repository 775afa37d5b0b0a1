// A density and an orbital grid of a real wave function, end to end: the
// archive, a hand-built request, the box around the atoms, the grid and its
// points, and the kernels over them.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "graphics/ArchiveReader.h"
#include "graphics/CoreCharges.h"
#include "graphics/ExpTable.h"
#include "graphics/GraphicObject.h"
#include "graphics/GraphicsRequest.h"
#include "graphics/numerics/BasisBatch.h"
#include "graphics/numerics/DensityKernel.h"
#include "graphics/numerics/OrbitalKernels.h"

namespace {

// Carries the stored wave function of water through the archive reader, the box, the grid and its
// points to the density and orbital kernels, then checks both results by integrating over the
// grid. The loader closes the two streams once the reader is done, and the molecule it returns
// supplies the shells, matrices and orbitals to both kernels. The exponential table is set up
// first, and the points are filled before a kernel reads them. The request holds the grid at the
// end and releases it.
std::unique_ptr<ArchiveMolecule> load_water() {
  const std::string dir = std::string(OV_SOURCE_DIR) + "/graphics/numerics/tests/data/h2o_631gs/";
  std::FILE* archive = std::fopen((dir + "archive").c_str(), "r");
  std::FILE* input = std::fopen((dir + "input").c_str(), "r");
  std::unique_ptr<ArchiveMolecule> m;
  read_archive_streams("", archive, input, "input", &m);
  if (archive) std::fclose(archive);
  if (input) std::fclose(input);
  return m;
}

TEST(DensityGrid, WaterGridHoldsTenElectronsAndANormalisedHomo) {
  init_exp_table();
  std::unique_ptr<ArchiveMolecule> m = load_water();
  ASSERT_NE(m, nullptr);
  GraphicsRequest request;
  request.flags = kRequestGrid | kRequestVolume;
  request.stepX = request.stepY = request.stepZ = 0.12f;
  request.size = 2.5f;
  float box[6];
  atoms_bounding_box(m.get(), request.size, &box[0], &box[1], &box[2], &box[3], &box[4], &box[5], 1);
  GraphicObject* grid = new_graphic_object();
  ASSERT_NE(grid, nullptr);
  grid->kind = kObjectGrid;
  grid->valueType = kValuesFloat;
  ASSERT_EQ(allocate_grid(box[0], box[1], box[2], box[3], box[4], box[5], &request, grid), 0);
  ASSERT_EQ(make_grid_points(grid, 0), 0);
  request.result = grid;

  const auto* total = static_cast<const DensityMatrix*>(lookup_graphic_by_name(1, "total", m.get()));
  ASSERT_NE(total, nullptr);
  // One float per basis function and batch point; the orbital kernel below works in the same
  // array.
  std::vector<float> work(static_cast<size_t>(m->basisCount) * kBatchSize), flags(kBatchSize);
  int unused = 0, core = 0, diagonal = 0, homo = m->alphaOccupied;
  density_kernel(m.get(), m->coordinates.data(), &grid->pointCount, grid->x.data(), grid->y.data(),
                 grid->z.data(), grid->values.data(), &m->basisCount, total->values.data(),
                 m->shells.data(), m->exponents.data(), m->coefficients.data(),
                 m->atomShells.data(), &core, &unused, core_radius_sq_table,
                 m->atomicNumber.data(), flags.data(), work.data(), &diagonal);
  // The volume of one cell, 0.12 cubed or about 0.00173, turns a sum over points into an integral
  // over the box.
  const double cell = double(grid->stepX) * grid->stepY * grid->stepZ;
  double electrons = 0;
  for (float v : grid->values) electrons += v;
  // Water has 8 + 1 + 1 electrons; the tolerance allows for tails outside the box and the finite
  // step.
  EXPECT_NEAR(electrons * cell, 10.0, 0.1);

  // A separate array, so the orbital does not overwrite the density in the grid.
  std::vector<float> orbital(grid->pointCount, 0.0f);
  mo_kernel(m.get(), m->coordinates.data(), &grid->pointCount, grid->x.data(), grid->y.data(),
            grid->z.data(), orbital.data(), &m->basisCount, &homo, m->alphaMO.data(),
            m->shells.data(), m->exponents.data(), m->coefficients.data(), m->atomShells.data(),
            work.data());
  double norm = 0;
  for (float v : orbital) norm += double(v) * v;
  EXPECT_NEAR(norm * cell, 1.0, 0.01);

  // The grid has no name and the request no label, so the call takes the grid off the list; the
  // pointer must not be used afterwards.
  EXPECT_EQ(free_request_objects(&request), 0);
  EXPECT_TRUE(g_graphicObjects.empty());
}

}  // namespace
