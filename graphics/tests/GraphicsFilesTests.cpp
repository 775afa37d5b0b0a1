// The result files, grid files and point lists: sizes, fields read back
// big-endian by hand, titles, dumps, and the readers on what the writers
// wrote and on damaged files.
#include <cmath>
#include <cstring>

#include "graphics/GraphicsFiles.h"
#include "graphics/GridFiles.h"
#include "graphics/tests/RequestFixture.h"

namespace {

using request_fixture::read_text;
using request_fixture::RequestTest;
using request_fixture::write_text;
// Writes surfaces, volumes, grids and point lists through the graphics writers, then checks the
// bytes with an independent reader or feeds the files back to the library's own readers.
// Coordinates in memory are in bohr and those in the files in angstrom, so this factor appears in
// most expected positions. A test sets up a request through the inherited fixture, writes a small
// mesh or grid and walks through the file with a cursor in file order. The last test hands damaged
// files to the readers and checks that a refusal leaves no object behind.
constexpr float kA = 0.529177249f;

// Big-endian fields of a file, read independently of the writers.
struct Fields {
  std::string bytes;
  // The read position that the methods share and advance; tests also set it directly to jump to a
  // field.
  size_t at = 0;
  int32_t int32() {
    // Unsigned bytes keep a value such as 0xff from being sign-extended before the shift. Four
    // bytes must be left at the cursor.
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    at += 4;
    return static_cast<int32_t>((uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) |
                                (uint32_t{b[2]} << 8) | uint32_t{b[3]});
  }
  float real() {
    const int32_t bits = int32();
    float f;
    // Copies the bit pattern into the float, where a cast would convert the number.
    std::memcpy(&f, &bits, 4);
    return f;
  }
  std::string text(size_t n) {
    // The cursor moves first, so the field begins at at - n. Padding, including zero bytes, stays
    // in the result.
    at += n;
    return bytes.substr(at - n, n);
  }
};

class FilesTest : public RequestTest {
 protected:
  // A surface of two strips and five vertices with normals and values.
  GraphicObject* mesh() {
    GraphicObject* m = new_graphic_object();
    m->kind = kObjectPoints;
    m->valueType = kValuesFloat;
    m->pointCount = m->vertexCount = 5;
    m->stripCount = 2;
    // The strip lengths add up to the five vertices. The coordinates (i, 2i, -i) differ between
    // axes, so a swapped axis or a lost sign shows up.
    m->stripLength = {3, 2};
    for (int i = 0; i < 5; ++i) {
      m->x.push_back(i);
      m->y.push_back(2 * i);
      m->z.push_back(-i);
      m->normalX.push_back(1);
      m->normalY.push_back(0);
      m->normalZ.push_back(0.5f);
      m->values.push_back(i - 2.0f);
    }
    return m;
  }
  GraphicObject* grid(int nx, int ny, int nz) {
    GraphicObject* g = new_graphic_object();
    g->kind = kObjectGrid;
    g->valueType = kValuesFloat;
    g->nx = nx;
    g->ny = ny;
    g->nz = nz;
    g->pointCount = nx * ny * nz;
    // Each axis has its own origin, so mixing up two axes in a header is noticed.
    g->xmin = -1;
    g->ymin = -2;
    g->zmin = -3;
    g->stepX = g->stepY = g->stepZ = 0.5f;
    // The maximum is the last point itself: 21 points at step 0.5 from -1 end at 9.
    g->xmax = g->xmin + 0.5f * (nx - 1);
    g->ymax = g->ymin + 0.5f * (ny - 1);
    g->zmax = g->zmin + 0.5f * (nz - 1);
    // Each value follows from its index, so a shifted or reordered value can be told from its
    // neighbours.
    for (int i = 0; i < g->pointCount; ++i) g->values.push_back(0.25f * i);
    return g;
  }
  Fields file(const char* name) { return Fields{read_text(dir_ / name), 0}; }
};

TEST(GraphicsFilesBytes, BigEndianSwaps) {
  // Four different bytes reveal any wrong order; in memory the swapped value must begin with the
  // highest byte.
  const int32_t swapped = swap_int32_be(0x01020304);
  unsigned char b[4];
  std::memcpy(b, &swapped, 4);
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[3], 4);
  const float one = swap_float_be(1.0f);
  std::memcpy(b, &one, 4);
  // The float 1.0 has the bit pattern 0x3f800000.
  EXPECT_EQ(b[0], 0x3f);
  EXPECT_EQ(b[1], 0x80);
  EXPECT_STRNE(eng_text_ring(3, 1.0), "");
}

TEST_F(FilesTest, SurfaceFileFieldsAndNormals) {
  ASSERT_EQ(build("surface=density pending"), 0);
  GraphicObject* m = mesh();
  ASSERT_EQ(write_surface_dump(request(), 0, m), 0);
  Fields f = file("gr_request.1");
  // The 72 bytes are two texts of 30 and the counts of atoms, strips and vertices. An atom takes
  // 16 bytes, a strip 4, and a vertex 28 for position, normal and value.
  EXPECT_EQ(f.bytes.size(), 72u + 16 * 2 + 4 * 2 + 28 * 5);
  // The header is padded with zero bytes, the title after it with blanks.
  EXPECT_EQ(f.text(30), std::string("su_march") + std::string(22, '\0'));
  EXPECT_EQ(f.text(30), "This is a test" + std::string(16, ' '));
  EXPECT_EQ(f.int32(), 2);
  EXPECT_EQ(f.int32(), 8);  // nuclear charges
  EXPECT_EQ(f.int32(), 1);
  // The charges of both atoms come before the coordinates; this skips the first atom's position to
  // reach the second's.
  f.at += 12;
  EXPECT_FLOAT_EQ(f.real(), 0);
  EXPECT_FLOAT_EQ(f.real(), 0);
  EXPECT_FLOAT_EQ(f.real(), 1.8f * kA);
  EXPECT_EQ(f.int32(), 2);
  EXPECT_EQ(f.int32(), 3);
  EXPECT_EQ(f.int32(), 2);
  EXPECT_EQ(f.int32(), 5);
  // Skips four vertices of three floats each to read the fifth, (4, 8, -4) in bohr.
  f.at += 12 * 4;
  EXPECT_FLOAT_EQ(f.real(), 4 * kA);
  EXPECT_FLOAT_EQ(f.real(), 8 * kA);
  EXPECT_FLOAT_EQ(f.real(), -4 * kA);
  EXPECT_FLOAT_EQ(f.real(), -1.0f);  // a density surface has its normals negated
  // Passes the rest of the first normal, 8 bytes, and the four other normals, 48 bytes, to reach
  // the values.
  f.at += 4 * 4 * 3 + 8;
  EXPECT_FLOAT_EQ(f.real(), -2.0f);  // first value
  EXPECT_EQ(f.at + 16, f.bytes.size());

  g_graphicsSettings.dumpVolume = 1;
  // Drops what was printed so far, so that the comparison below sees the dump alone.
  request_fixture::captured().clear();
  // The same mesh under another kind of surface: whether the normals are negated depends on the
  // request, not on the mesh.
  ASSERT_EQ(build("surface=vdw pending"), 0);
  ASSERT_EQ(write_surface_dump(request(), 0, m), 0);
  char head[200];
  std::snprintf(head, sizeof head,
                "---- Begin Graphics Surface Dump\nheader: %30.30s\ntitle : %60.60s\n", "su_march",
                "This is a test                ");
  EXPECT_EQ(output(), std::string(head) +
                          "atoms :    2\nnmesh :    2\npoints:    5\n"
                          "    1 ) [    0.0000    0.0000    0.0000 ]           -2 \n"
                          "    2 ) [    0.5292    1.0584   -0.5292 ]           -1 \n"
                          "    3 ) [    1.0584    2.1167   -1.0584 ]            0 \n"
                          "    4 ) [    1.5875    3.1751   -1.5875 ]            1 \n"
                          "    5 ) [    2.1167    4.2334   -2.1167 ]            2 \n"
                          "range : [            2 ..            1 ]\n");
  g_graphicsSettings.dumpVolume = 0;
  f = file("gr_request.1");
  f.at = 96 + 4 + 8 + 4 + 60;  // the normals after prefix, strips and vertices
  EXPECT_FLOAT_EQ(f.real(), 1.0f);  // van der Waals normals as stored
}

TEST_F(FilesTest, PairedSurfaceAndGraphicTitles) {
  // The second column is the target file. A name that begins with "Graphic" selects the long title
  // and the "PC" header checked below.
  table({{"Surface=HOMO DUAL PENDING", "GraphicX"}, {"surface=homo pending", "gr"}});
  ASSERT_EQ(build_request(0, &requests_), 0);
  GraphicObject* m = mesh();
  ASSERT_EQ(write_mo_surface_dump(request(), 0, m, nullptr), 0);
  Fields f = file("GraphicX");
  // The 162 bytes are a header of 30, a title of 120 and three counts. Vertices take 24 bytes, as
  // no values are written here, and the last 4 are the strip count of the absent second mesh.
  EXPECT_EQ(f.bytes.size(), 162u + 16 * 2 + 4 * 2 + 24 * 5 + 4);
  EXPECT_EQ(f.text(30), std::string("mo_marchPC") + std::string(20, '\0'));
  // The title is the request line in lower case, with "pending" turned into "completed" and zero
  // bytes up to 120.
  const std::string title = "surface=homo dual completed";
  EXPECT_EQ(f.text(120), title + std::string(120 - title.size(), '\0'));
  f.at = f.bytes.size() - 4;
  EXPECT_EQ(f.int32(), 0);  // no negative mesh

  ASSERT_EQ(write_mo_surface_dump(request(), 0, nullptr, nullptr), 0);
  // With both meshes absent, two zero counts follow the atoms.
  EXPECT_EQ(file("GraphicX").bytes.size(), 154u + 16 * 2 + 8);
  // after a Graphic target, other targets still get the short title
  ASSERT_EQ(build_request(1, &requests_), 0);
  // The same mesh goes in as positive and as negative, so any difference between the two parts of
  // the file comes from the writer.
  ASSERT_EQ(write_mo_surface_dump(requests_[1].get(), 0, m, m), 0);
  f = file("gr");
  EXPECT_EQ(f.bytes.size(), 60u + 4 + 32 + 2 * (4 + 8 + 4 + 24 * 5));
  f.at = 60 + 4 + 32 + 4 + 8 + 4 + 60;
  EXPECT_FLOAT_EQ(f.real(), -1.0f);  // positive mesh negated
  // The first mesh takes 4 + 8 + 4 + 120 = 136 bytes; the rest is the same way into the second
  // one.
  f.at = 60 + 4 + 32 + (4 + 8 + 4 + 120) + 4 + 8 + 4 + 60;
  EXPECT_FLOAT_EQ(f.real(), 1.0f);  // negative mesh as stored
  // a title of 120 characters or more is cut at 119
  table({{"surface=homo label=" + std::string(110, 'q') + ": pending", "GraphicY"}});
  ASSERT_EQ(build_request(0, &requests_), 0);
  ASSERT_EQ(write_mo_surface_dump(request(), 0, nullptr, nullptr), 0);
  f = file("GraphicY");
  f.at = 30;
  // The label alone pushes the line past 120 characters; the last byte of the field stays zero as
  // its end.
  EXPECT_EQ(f.text(120).find('\0'), 119u);
}

TEST_F(FilesTest, VolumeFileAndDump) {
  ASSERT_EQ(build("volume=density cutoff=2 pending"), 0);
  request()->result = grid(2, 3, 4);
  // Index 5 would hold 1.25 and is raised above the cutoff of 2; index 6 becomes a value that
  // compares false with any limit.
  request()->result->values[5] = 5.0f;
  request()->result->values[6] = std::nanf("");
  g_graphicsSettings.dumpVolume = 1;
  request_fixture::captured().clear();
  ASSERT_EQ(write_volume(request(), 0), 0);
  Fields f = file("gr_request.1");
  // The 92 bytes are two texts of 30, the atom count, three sizes, three origin coordinates and a
  // single step for all axes.
  EXPECT_EQ(f.bytes.size(), 92u + 16 * 2 + 4 * 24);
  EXPECT_EQ(f.text(30), std::string("volume") + std::string(24, '\0'));
  f.at = 96;
  EXPECT_EQ(f.int32(), 2);
  EXPECT_EQ(f.int32(), 3);
  EXPECT_EQ(f.int32(), 4);
  EXPECT_FLOAT_EQ(f.real(), -1 * kA);
  EXPECT_FLOAT_EQ(f.real(), -2 * kA);
  EXPECT_FLOAT_EQ(f.real(), -3 * kA);
  EXPECT_FLOAT_EQ(f.real(), 0.5f * kA);
  // Skips the values 0 to 4, so that the next two reads hit the altered ones.
  f.at += 4 * 5;
  EXPECT_FLOAT_EQ(f.real(), 2.0f);  // 5.0 clipped at the cutoff
  // A NaN does not lie above the cutoff and is written as it is.
  EXPECT_TRUE(std::isnan(f.real()));
  const std::string dump = output();
  char head[200];
  std::snprintf(head, sizeof head, "---- Begin Graphics Dump\nheader: %30.30s\ntitle : %60.60s\n",
                "volume", "This is a test                ");
  EXPECT_EQ(dump.rfind(head, 0), 0u) << dump;
  // Each line holds four values in storage order, so the second has indices 4 to 7 with the
  // clipped 5.0 and the NaN. The 16 clipped values are index 5 and indices 9 to 23, where 0.25 * i
  // exceeds 2.
  EXPECT_EQ(dump.substr(std::strlen(head)),
            "atoms :    2\nsize  : 2 x 3 x 4 = 24\ngrid  :   0.26458862 \n"
            "origin:  -0.52917725  -1.05835450  -1.58753181\n"
            "\n [    1    1    1 ]       0.0             250.000e-3       500.000e-3       750.000e-3 "
            "\n [    1    2    1 ]        1.000            2.000                 nan         1.750    "
            "\n [    1    3    1 ]        2.000            2.000            2.000            2.000    "
            "\n [    2    1    1 ]        2.000            2.000            2.000            2.000    "
            "\n [    2    2    1 ]        2.000            2.000            2.000            2.000    "
            "\n [    2    3    1 ]        2.000            2.000            2.000            2.000    \n"
            " 16 of 24 values lie above the cut-off 2 and are written as 2\n");
}

TEST_F(FilesTest, GridFilesRoundTrip) {
  // Runs once for the binary form and once for text. The request marks text with parentheses, the
  // word given to the reader with square brackets.
  for (const char* form : {"", "(ascii)"}) {
    ASSERT_EQ(build(std::string("volume=density writevolume=g.grd") + form + " pending"), 0);
    GraphicObject* g = grid(21, 2, 3);
    ASSERT_EQ(write_grid_points(request(), g), 0);
    if (form[0] == '\0') {
      Fields f = file("g.grd");
      // Twelve header floats, namely minimum, maximum, step and count per axis, then 21 * 2 * 3 =
      // 126 values.
      EXPECT_EQ(f.bytes.size(), 48u + 4 * 126);
      f.at = 12;
      // The point count is stored as a float like the rest of the header.
      EXPECT_FLOAT_EQ(f.real(), 21.0f);
    } else {
      // The first line is the x axis in angstrom: -1, 9 and 0.5 bohr times the factor, then the
      // count.
      EXPECT_EQ(read_text(dir_ / "g.grd").rfind("-5.2917725e-01 4.7625952e+00 2.6458862e-01 21\n"
                                                "-1.0583545e+00 -7.9376590e-01 2.6458862e-01 2\n", 0),
                0u) << read_text(dir_ / "g.grd").substr(0, 200);
    }
    const std::string word = std::string("readvolume=g.grd") + (form[0] ? "[ascii]" : "");
    ASSERT_EQ(read_grid_file("Back", word.c_str()), 0) << form;
    auto* back = static_cast<GraphicObject*>(lookup_graphic_by_name(2, "back", nullptr));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->nx, 21);
    EXPECT_EQ(back->nz, 3);
    // Compared with the original in bohr, so the reader must undo the conversion made by the
    // writer.
    EXPECT_NEAR(back->xmin, g->xmin, 1e-5);
    EXPECT_NEAR(back->zmax, g->zmax, 1e-5);
    EXPECT_NEAR(back->stepY, g->stepY, 1e-6);
    ASSERT_EQ(back->values.size(), g->values.size());
    for (size_t i = 0; i < g->values.size(); ++i) EXPECT_NEAR(back->values[i], g->values[i], 1e-5);
    // The reader also fills in the point coordinates, not just the header and the values.
    EXPECT_NEAR(back->x[1], g->xmin + 0.5f, 1e-5);
    // The text round reads under the same name, so the object of the binary round must go first or
    // the lookup could return it.
    remove_graphic_object(back);
  }
}

TEST_F(FilesTest, PointListsRoundTrip) {
  GraphicObject* m = mesh();
  for (const char* form : {"", "(ascii)"}) {
    ASSERT_EQ(build(std::string("surface=density writesurface=p.lst") + form + " pending"), 0);
    ASSERT_EQ(write_point_list(request(), m), 0);
    if (form[0] == '\0') {
      Fields f = file("p.lst");
      // A count, then four floats per point.
      EXPECT_EQ(f.bytes.size(), 4u + 16 * 5);
      EXPECT_EQ(f.int32(), 5);
      // Coordinates are stored axis by axis: the count and five x values take 24 bytes, and the
      // second y begins at byte 28.
      f.at = 4 + 20 + 4;
      EXPECT_FLOAT_EQ(f.real(), 2 * kA);  // y of the first... second point
    }
    GraphicObject* back = nullptr;
    // This reader takes the format word in capitals, whereas the grid reader in the next test
    // refuses "[ASCII]".
    const std::string word = std::string("readsurface=p.lst") + (form[0] ? "[ASCII]" : "");
    ASSERT_EQ(read_file_grid(word.c_str(), &back), 0) << form;
    ASSERT_EQ(back->pointCount, 5);
    EXPECT_EQ(back->kind, kObjectPoints);
    for (int i = 0; i < 5; ++i) {
      EXPECT_NEAR(back->y[i], m->y[i], 1e-5);
      // The mesh held values from -2 to 2, but a list that is read back starts with zeros.
      EXPECT_EQ(back->values[i], 0.0f);
    }
  }
  write_text(dir_ / "empty.lst", "0\n");
  GraphicObject* empty = nullptr;
  // A list of no points is valid and still yields an object.
  ASSERT_EQ(read_file_grid("r=empty.lst[ascii]", &empty), 0);
  EXPECT_EQ(empty->pointCount, 0);
}

TEST_F(FilesTest, DamagedFilesAreRefused) {
  auto be = [](std::initializer_list<float> values) {
    std::string bytes;
    for (float v : values) {
      const float s = swap_float_be(v);
      bytes.append(reinterpret_cast<const char*>(&s), 4);
    }
    return bytes;
  };
  // Describes 2 x 2 x 2 points, so eight values must follow; short.grd has three.
  const std::string header = be({0, 1, 0.5f, 2, 0, 1, 0.5f, 2, 0, 1, 0.5f, 2});
  write_text(dir_ / "short.grd", header + be({1, 2, 3}));
  // The x axis claims two points but has equal ends, so it is refused although all eight values
  // are there.
  write_text(dir_ / "flat.grd", be({1, 1, 0.5f, 2, 0, 1, 0.5f, 2, 0, 1, 0.5f, 2}) + be({0, 0, 0, 0, 0, 0, 0, 0}));
  // The counts multiply to 2e18 points, far beyond a 32-bit count, and no values follow.
  write_text(dir_ / "huge.grd", be({0, 1, 0.5f, 1e9f, 0, 1, 0.5f, 1e9f, 0, 1, 0.5f, 2}));
  // 20 of the 48 header bytes.
  write_text(dir_ / "half.grd", header.substr(0, 20));
  // Seven of eight values, with a blank line between them.
  write_text(dir_ / "text.grd", "0 1 0.5 2\n0 1 0.5 2\n0 1 0.5 2\n1 2 3 4\n\n5 6 7\n");
  write_text(dir_ / "bad.grd", "0 1 0.5\n");
  // 2 x 3 x 3 = 18 points, given 20 numbers on a line that starts with 300 blanks.
  write_text(dir_ / "wide.grd", "0 1 0.5 2\n0 1 0.5 3\n0 1 0.5 3\n" + std::string(300, ' ') +
                                     "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20\n");
  // The link leads to a file in the same directory, yet opening it through the link gives 17 where
  // the file itself gives 7.
  std::filesystem::create_symlink(dir_ / "text.grd", dir_ / "link.grd");
  struct Case {
    const char* word;
    int status;
  } cases[] = {
      {"readvolume=short.grd", 7}, {"readvolume=flat.grd", 7},  {"readvolume=huge.grd", 7},
      {"readvolume=half.grd", 6},  {"readvolume=missing", 17},  {"readvolume=bad.grd[ascii]", 17},
      {"readvolume=text.grd[ASCII]", 17}, {"readvolume=text.grd[ascii]", 7},
      {"readvolume=../x", 17},     {"readvolume=link.grd[ascii]", 17}, {"readvolume", 17},
      {"readvolume=wide.grd[ascii]", 0},
  };
  // Taken once before the loop, so the one readable file has to stay last: its object would upset
  // the count for any failure after it.
  const size_t before = g_graphicObjects.size();
  for (const Case& c : cases) {
    EXPECT_EQ(read_grid_file("g", c.word), c.status) << c.word;
    if (c.status != 0) {
      EXPECT_EQ(g_graphicObjects.size(), before) << c.word;
    }
  }
  // surplus values of a long line are ignored; 18 values fill the grid
  auto* wide = static_cast<GraphicObject*>(lookup_graphic_by_name(2, "g", nullptr));
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide->values.back(), 18.0f);

  write_text(dir_ / "count.lst", "x\n");
  write_text(dir_ / "line.lst", "2\n1 2 3\n4 5\n");
  write_text(dir_ / "neg.lst", swap_int32_be(-5) == 0 ? "" : std::string("\xff\xff\xff\xfb", 4));
  // Announces three points but holds four floats. The explicit length is needed because the text
  // starts with zero bytes.
  write_text(dir_ / "cut.lst", std::string("\0\0\0\x03", 4) + be({1, 2, 3, 4}));
  struct PointCase {
    const char* word;
    int status;
    const char* message;
  } points[] = {
      {"readsurface", 17, "   Exepected '=' in command line 'readsurface'\n"},
      {"r=count.lst[ascii]", 17, "   Unable to read number of points.\n"},
      {"r=line.lst[ascii]", 7, "   Unable to read x,y,z from line 1 '4 5'\n"},
      {"r=neg.lst", 7, "   Wanted -5*7*4 bytes\n"},
      {"r=cut.lst", 7, ""},
      {"r=x.lst[text]", 17, "   Unknown file format 'text'\n"},
      {"r=nothing.lst", 17, "   Unable to open file 'nothing.lst'\n"},
      {"r=", 17, "\nInvalid filename specified\n"},
  };
  for (const PointCase& c : points) {
    // Clearing per case ties each message to its own file. The empty message of cut.lst matches
    // any output, so that case rests on the status and the object checks.
    request_fixture::captured().clear();
    GraphicObject* object = nullptr;
    const size_t count = g_graphicObjects.size();
    EXPECT_EQ(read_file_grid(c.word, &object), c.status) << c.word;
    EXPECT_EQ(object, nullptr) << c.word;
    EXPECT_EQ(g_graphicObjects.size(), count) << c.word;
    EXPECT_NE(output().find(c.message), std::string::npos) << c.word << "\n" << output();
  }
}

}  // namespace
