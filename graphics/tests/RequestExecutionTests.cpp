// Request execution with stand-in drivers: which driver runs on what, the
// result class, normals and their flips, property mapping, file choice and
// the codes and messages of failures.
#include <cmath>
#include <cstring>

#include "graphics/GraphicsFiles.h"
#include "graphics/tests/RequestFixture.h"

namespace {

using request_fixture::read_text;
using request_fixture::RequestTest;

// What the stand-in drivers saw.
struct Calls {
  // Driver names in call order, each closed by a semicolon. Tests compare the whole string, so an
  // extra, missing or misplaced call fails.
  std::string log;
  int surfaces = 0;
};
Calls g_calls;

void note(const char* what) { g_calls.log += std::string(what) + ";"; }

// Every point gets value v of the grid drivers: its index plus an offset.
int fill(GraphicObject* o, float offset) {
  // Values are allocated only when there are none, so a mesh that already has its array keeps its
  // size.
  if (o->values.empty()) o->values.assign(static_cast<size_t>(o->pointCount), 0.0f);
  for (size_t i = 0; i < o->values.size(); ++i) o->values[i] = offset + static_cast<float>(i);
  return 0;
}
int density(GraphicsRequest*, int, GraphicObject* o, int) { note("density"); return fill(o, 1); }
int density_gradient(GraphicsRequest*, int, GraphicObject* o, const DensityMatrix*) {
  note("density_gradient");
  // Normals of 2 here against 1 from `estimate` let a test read from the written file which of the
  // two drivers supplied them.
  std::fill(o->normalX.begin(), o->normalX.end(), 2.0f);
  return 0;
}
int mo(GraphicsRequest* r, int term, GraphicObject* o) {
  note(r->terms[term]->c == 1 ? "mo squared" : "mo");
  // Starts at -3 so that the first value is negative, which shows whether a mapped orbital is
  // written as an absolute value.
  return fill(o, -3);
}
int mo_gradient(GraphicsRequest*, int, GraphicObject*, GraphicObject*, int, int) { note("mo_gradient"); return 0; }
int elpot(GraphicsRequest*, int, GraphicObject* o) { note("elpot"); return fill(o, 10); }
int vdw(GraphicsRequest*, int, GraphicObject* o) { note("vdw"); return fill(o, 0); }
int correlation(GraphicsRequest*, GraphicObject*, const GraphicObject*) { note("correlation"); return 0; }
int estimate(GraphicsRequest*, const GraphicObject*, GraphicObject* mesh) {
  note("estimate");
  std::fill(mesh->normalX.begin(), mesh->normalX.end(), 1.0f);
  return 0;
}
// One strip of three vertices with everything at zero. The byte offsets in surface_file_first
// count on exactly three.
GraphicObject* new_mesh() {
  GraphicObject* m = new_graphic_object();
  m->kind = kObjectPoints;
  m->valueType = kValuesFloat;
  m->pointCount = m->vertexCount = 3;
  m->stripCount = 1;
  m->stripLength = {3};
  for (auto* a : {&m->x, &m->y, &m->z, &m->normalX, &m->normalY, &m->normalZ, &m->values}) a->assign(3, 0.0f);
  return m;
}
int surface(GraphicsRequest*, GraphicObject*, float, GraphicObject** s) {
  note("surface");
  *s = new_mesh();
  return 0;
}
int pair(GraphicsRequest*, GraphicObject*, float, GraphicObject** p, GraphicObject** n) {
  note("pair");
  *p = new_mesh();
  *n = new_mesh();
  return 0;
}

class ExecutionTest : public RequestTest {
 protected:
  void SetUp() override {
    RequestTest::SetUp();
    // The log is global and would otherwise still hold the calls of the previous test.
    g_calls = Calls();
    GraphicsDrivers& d = g_graphicsDrivers;
    d.grid_density = density;
    d.grid_density_gradient = density_gradient;
    d.grid_mo = mo;
    d.grid_mo_gradient = mo_gradient;
    d.grid_elpot = elpot;
    d.grid_vdw_surface = vdw;
    d.grid_local_correlation = correlation;
    d.estimate_normals_from_grid = estimate;
    d.make_surface = surface;
    d.make_surface_pair = pair;
  }
  // Builds and runs one request line; the status of process_request.
  int run(const std::string& line) {
    // Cleared for each line, so a test may run several requests and compare each log by itself.
    g_calls = Calls();
    const int built = build(line);
    EXPECT_EQ(built, 0) << line << "\n" << output();
    if (built != 0) return -1;
    // Drops what building printed; afterwards output() holds only the messages of process_request.
    request_fixture::captured().clear();
    return process_request(request());
  }
  // A named 2x2x2 grid of the given value, as READVOLUME leaves one.
  GraphicObject* named_grid(const char* name, float value) {
    GraphicObject* g = new_graphic_object();
    g->kind = kObjectGrid;
    g->valueType = kValuesFloat;
    g->name = name;
    g->nx = g->ny = g->nz = 2;
    g->pointCount = 8;
    g->stepX = g->stepY = g->stepZ = 0.5f;
    g->xmax = g->ymax = g->zmax = 0.5f;
    g->values.assign(8, value);
    return g;
  }
  // The first normal x and the first value stored in a surface file.
  std::pair<float, float> surface_file_first() {
    const std::string bytes = read_text(dir_ / "gr_request.1");
    auto be = [&](size_t at) {
      float raw;
      // The offset need not be aligned for a float, so the bytes are copied out before they are
      // swapped from the file's big-endian order.
      std::memcpy(&raw, bytes.data() + at, 4);
      return swap_float_be(raw);
    };
    // The vertices start at 96 + 4 + 4 + 4 = 108. Three vertices of three 4-byte floats take 36
    // bytes, so the normals begin at 144 and the values at 180.
    const size_t normals = 96 + 4 + 4 + 4 + 36;
    return {be(normals), be(normals + 36)};
  }
};

TEST_F(ExecutionTest, LabelledGridAloneIsClassEight) {
  // Named with a capital but asked for in lower case below: labels match without regard to case.
  named_grid("Shell", 0.5f);
  ASSERT_EQ(run("surface=shell exact pending"), 0) << output();
  EXPECT_EQ(g_calls.log, "surface;estimate;");  // estimated whatever EXACT says
  EXPECT_NEAR(surface_file_first().first, -1.0f, 0);  // written by the generic writer, negated
  EXPECT_NE(lookup_graphic_by_name(2, "shell", nullptr), nullptr);  // the named grid stays
}

TEST_F(ExecutionTest, CombinationsAndTheFlipMark) {
  named_grid("A", 1.0f);
  named_grid("B", 2.0f);
  ASSERT_EQ(run("surface=a.+.b value=0.1 pending"), 0);
  // The two grids are added node by node, 1 + 2.
  EXPECT_EQ(request()->result->values[0], 3.0f);
  EXPECT_NEAR(surface_file_first().first, -1.0f, 0);
  ASSERT_EQ(run("surface=a.r.b value=0.1 pending"), 0);
  // No grid driver is logged, since both operands are grids that already exist.
  EXPECT_EQ(g_calls.log, "correlation;surface;estimate;");
  EXPECT_NEAR(surface_file_first().first, 1.0f, 0);  // flipped, then negated by the writer
  ASSERT_EQ(run("surface=a.r.b value=-0.1 pending"), 0);
  EXPECT_NEAR(surface_file_first().first, -1.0f, 0);  // one-sided below 0: no flip
  EXPECT_EQ(run("surface=nothing pending"), 17);
  EXPECT_EQ(output(), "\nUndefined label (nothing)\n");
}

TEST_F(ExecutionTest, OrbitalsSquaredAndMappedAsAbsoluteValues) {
  ASSERT_EQ(run("surface=homo property=elpot pending"), 0) << output();
  // Both halves of the pair get estimated normals, but the property is evaluated in a single call.
  // The orbital is squared although it is the only term, because a property is mapped on it.
  EXPECT_EQ(g_calls.log, "mo squared;pair;estimate;estimate;elpot;");
  const std::string bytes = read_text(dir_ / "gr_request.1");
  EXPECT_EQ(bytes.substr(0, 8), "mo_march");
  ASSERT_EQ(run("surface=density property=homo pending"), 0) << output();
  EXPECT_EQ(g_calls.log, "density;surface;estimate;mo;");
  EXPECT_EQ(surface_file_first().second, 3.0f);  // |-3|
}

TEST_F(ExecutionTest, DensityNormals) {
  // The writer negates what it gets, so 1 from the estimate becomes -1 and 2 from the gradient
  // becomes -2. A negative contour value flips the exact normals once more and gives 2, but leaves
  // the estimated ones alone.
  struct Case {
    const char* line;
    const char* log;
    float normal;  // first normal x in the file
  } cases[] = {
      {"surface=density value=0.002 pending", "density;surface;estimate;", -1.0f},
      {"surface=density value=0.002 exact pending", "density;surface;density_gradient;", -2.0f},
      {"surface=density value=-0.002 exact pending", "density;surface;density_gradient;", 2.0f},
      {"surface=density value=-0.002 pending", "density;surface;estimate;", -1.0f},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(run(c.line), 0) << c.line << output();
    EXPECT_EQ(g_calls.log, c.log) << c.line;
    EXPECT_EQ(surface_file_first().first, c.normal) << c.line;
  }
}

// One triangle wound to face +x, its values 0, 1, 2.
int triangle_facing_x(GraphicsRequest*, GraphicObject*, float, GraphicObject** s) {
  note("surface");
  *s = new_mesh();
  (*s)->y[1] = 1.0f;
  (*s)->z[2] = 1.0f;
  (*s)->values = {0.0f, 1.0f, 2.0f};
  return 0;
}

// The estimated normals are +x; the file negates them except on the van
// der Waals surface, and the triangle turns to face the file's normals.
TEST_F(ExecutionTest, FilesWindTheTrianglesWithTheirNormals) {
  g_graphicsDrivers.make_surface = triangle_facing_x;
  struct Case {
    const char* line;
    float normal;      // the file's normal x
    float firstValue;  // the value of the file's first vertex
  } cases[] = {
      {"surface=density value=0.002 pending", -1.0f, 2.0f},  // turned round: reversed
      {"surface=vdw pending", 1.0f, 0.0f},                    // already along them
  };
  for (const Case& c : cases) {
    ASSERT_EQ(run(c.line), 0) << c.line << output();
    const std::string bytes = read_text(dir_ / "gr_request.1");
    auto be = [&](size_t at) {
      float raw;
      std::memcpy(&raw, bytes.data() + at, 4);
      return swap_float_be(raw);
    };
    const size_t vertices = 96 + 4 + 4 + 4, normals = vertices + 36, values = normals + 36;
    EXPECT_EQ(be(normals), c.normal) << c.line;
    EXPECT_EQ(be(values), c.firstValue) << c.line;
    // the triangle as written faces along the written normal
    float p[3][3];
    for (int v = 0; v < 3; ++v)
      for (int a = 0; a < 3; ++a) p[v][a] = be(vertices + size_t(12 * v + 4 * a));
    // Only the y and z parts of the edges enter the x component. Reversed, the corners give uy =
    // 1, uz = -1, vy = 0, vz = -1, hence -1, and times the written normal of -1 the product is
    // positive.
    const float uy = p[1][1] - p[0][1], uz = p[1][2] - p[0][2], vy = p[2][1] - p[0][1], vz = p[2][2] - p[0][2];
    EXPECT_GT((uy * vz - uz * vy) * c.normal, 0.0f) << c.line;  // x of (P2 - P1) x (P3 - P1)
  }
}

TEST_F(ExecutionTest, TwoSidedMapFillsThePositiveSide) {
  ASSERT_EQ(run("surface=density dual property=elpot pending"), 0) << output();
  EXPECT_EQ(g_calls.log, "density;pair;estimate;estimate;elpot;");
  EXPECT_EQ(read_text(dir_ / "gr_request.1").substr(0, 8), "mo_march");
}

TEST_F(ExecutionTest, ReadPointsAndPointLists) {
  request_fixture::write_text(dir_ / "pts", "2\n0 0 0\n1 1 1\n");
  ASSERT_EQ(run("readsurface=pts[ascii] property=elpot writesurface=out(ascii) pending"), 0) << output();
  // The surface comes from the file, so no density or contouring driver may run; only the property
  // is evaluated.
  EXPECT_EQ(g_calls.log, "elpot;");
  EXPECT_EQ(read_text(dir_ / "out").substr(0, 2), "2\n");
  EXPECT_NE(read_text(dir_ / "out").find("1.1000000e+01\n"), std::string::npos);
}

TEST_F(ExecutionTest, BoxFromTheAtomsOnMissingAxes) {
  // Only x is given, so y and z have to be filled in from the atoms; the typed -1 is stored scaled
  // to about -1.88973.
  ASSERT_EQ(run("volume=density x=-1~1 pending"), 0) << output();
  const GraphicsRequest& r = *request();
  EXPECT_FLOAT_EQ(r.xmin, -1.8897259885789233f);
  EXPECT_LT(r.ymin, 0);
  EXPECT_GT(r.zmax, 1.8f);
  EXPECT_EQ(read_text(dir_ / "gr_request.1").substr(0, 6), "volume");
}

TEST_F(ExecutionTest, FailuresAndNotices) {
  // An empty entry in the driver table has to turn into a status and a message, never into a call
  // through null.
  g_graphicsDrivers.grid_elpot = nullptr;
  struct Case {
    const char* line;
    int status;
    const char* message;
  } cases[] = {
      {"surface=potential pending", 7, "\nElectrostatic calculation failed\n"},
      {"surface=lipo pending", 7, "\nLipophilic potential calculation not supported\n"},
      {"surface=density property=lipo pending", 7, "\nlipophilicity potential calculation not supported\n"},
      {"surface=density property=vdw pending", 7, "\nGrid-mapping failed (-1)b\n"},
      {"surface=ionization pending", 7, "\nAvg. local IP calculation failed\n"},
      {"surface=density.p.density pending", 7, "\nUnable to calculate local Petke similarity measure\n"},
      {"surface=extreme1+2 pending", 0, "\nDensity Extrema Search (1) not implemented\n.\nExtrema Surfaces not implemented\n."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.line), c.status) << c.line << "\n" << output();
    // Searched for and not compared whole, as other text may surround the message.
    EXPECT_NE(output().find(c.message), std::string::npos) << c.line << "\n" << output();
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "gr_request.1"));  // extrema write no file
  // Surface extraction has its own status, 8, apart from the 7 of the property and grid
  // calculations.
  g_graphicsDrivers.make_surface = nullptr;
  EXPECT_EQ(run("surface=density pending"), 8);
  EXPECT_EQ(output(), "\nMarching-cubes failure\n");
  request_fixture::captured().clear();
  // Three rounds, but each text is expected once: the notices for mechanics and for abbreviated
  // archives are not repeated, and the quantum class prints nothing.
  for (int i = 0; i < 3; ++i) {
    print_graphic_not_available(kMethodMechanics);
    print_graphic_not_available(kMethodAbbreviated);
    print_graphic_not_available(kMethodQuantum);
  }
  EXPECT_EQ(output(),
            "\n Graphic not supported for mechanics methods.\n\n"
            "\n Graphic not available with an abbreviated archive.\n"
            "   Enter REGENERATE in the option line to regenerate a full wavefunction.\n");
}

}  // namespace
