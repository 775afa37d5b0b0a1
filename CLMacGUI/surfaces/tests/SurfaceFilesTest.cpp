// The surface and volume file readers on files made by
// tools/surfaces/make_surface_files.py: both title sizes, several blocks,
// two-phase meshes, and truncated or lying counts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "CLMacGUI/model/tests/ModelFixture.h"
#include "CLMacGUI/surfaces/Surfaces.h"
#include "platform/carbon/dialogs/Alerts.h"

namespace {

// Runs the surface and volume readers over fixture files and checks the records and alerts they
// leave. The fixture's mesh() makes a record owned by an entity, File opens the data, and
// loadSurfaceData or loadVolumeData fills the record or fails. A failed load must return its
// status, leave no arrays behind and show exactly one alert, so the alert list is cleared before
// each case. The later tests read a document's separate graphics file and replay the fuzz corpus
// through the fuzz target's own entry point.
const std::string kData = OV_TEST_DATA_DIR;

// Closes the stream when the test leaves its scope, a failed ASSERT included. f is null when the
// file cannot be opened, and only an opened stream is closed.
struct File {
    explicit File(const std::string& name) : f(std::fopen((kData + "/" + name).c_str(), "rb")) {}
    ~File() {
        if (f) std::fclose(f);
    }
    FILE* f;
};

class SurfaceFiles : public MoleculeFixture {
  protected:
    void SetUp() override {
        MoleculeFixture::SetUp();
        OVClearAlerts();
    }
    // A mesh shown by an entity, as the display code reads it.
    sur* mesh(const char* info = "surface=density property=potential resolution=med completed") {
        const char* infos[] = {info};
        _IsoEntity* e = AddIsoEntity(molecule, "TYPE=density~PROP=potential~DISP=1~", infos, 1);
        return static_cast<sur*>(e->hosts[0]->data);
    }
};

TEST_F(SurfaceFiles, BothTitleSizesReadTheSame) {
    for (const char* name : {"su30.surf", "su120.surf"}) {
        sur* s = mesh();
        File file(name);
        ASSERT_NE(file.f, nullptr) << name;
        // The last argument 1 reads blocks from the stream itself; 0 is block mode, which goes by
        // the record's dataOffset and dataSize.
        ASSERT_EQ(loadSurfaceData(s, molecule, file.f, 1), 0) << name;
        EXPECT_EQ(s->stripCounts[0], 2);
        EXPECT_EQ(s->vertexCounts[0], 6);
        EXPECT_EQ(s->stripSizes[0][1], 3);
        EXPECT_FLOAT_EQ(s->vertices[6 * 4 + 0], 1);  // fifth point (1, 1, 0), normal (0, 0, 1)
        EXPECT_FLOAT_EQ(s->vertices[6 * 4 + 1], 1);
        EXPECT_FLOAT_EQ(s->vertices[6 * 4 + 5], 1);
        EXPECT_FLOAT_EQ(s->properties[5], 1.5f);
        ASSERT_NE(s->colors, nullptr);
        EXPECT_NEAR(s->reach, std::sqrt(2.0), 1e-6);  // from the molecule's centre (origin)
        // Rising values: both ends of the range are set.
        minMaxProperty(s);
        EXPECT_FLOAT_EQ(s->propMin, -1);
        EXPECT_FLOAT_EQ(s->propMax, 1.5f);
    }
    EXPECT_TRUE(OVShownAlerts().empty());
}

TEST_F(SurfaceFiles, BlocksAppendAndBlockModeReadsAtTheOffset) {
    sur* s = mesh();
    File file("su_blocks.surf");
    ASSERT_EQ(loadSurfaceData(s, molecule, file.f, 1), 0);
    EXPECT_EQ(s->stripCounts[0], 4);
    EXPECT_EQ(s->vertexCounts[0], 12);
    // The first block gave 6 vertices of 6 floats, so the second one starts at float 36.
    EXPECT_FLOAT_EQ(s->vertices[6 * 6], 5);        // the second block's first point
    EXPECT_FLOAT_EQ(s->properties[11], 1.5f);
    EXPECT_FLOAT_EQ(s->maxXYZ[0], 6);

    // Block mode over the same bytes: offset 0, the file's size exactly.
    freeSurfaceData(s, 1);
    // The first load has already moved the stream and nothing rewinds it, so block mode has to
    // seek to this offset itself.
    s->dataOffset = 0;
    s->dataSize = 468;
    ASSERT_EQ(loadSurfaceData(s, molecule, file.f, 0), 0);
    EXPECT_EQ(s->vertexCounts[0], 12);
    // A size that ends inside the last block is incomplete data.
    freeSurfaceData(s, 1);
    s->dataSize = 400;
    EXPECT_EQ(loadSurfaceData(s, molecule, file.f, 0), 2);
    // The first block was whole, yet nothing of it stays: a load that fails late releases what it
    // had already read.
    EXPECT_EQ(s->vertices, nullptr);
    ASSERT_EQ(OVShownAlerts().size(), 1u);
    EXPECT_EQ(OVShownAlerts()[0].message, "Surface \"density potential\" couldn't be displayed.");
    EXPECT_EQ(OVShownAlerts()[0].explanation,
              "To regenerate this surface, Select Submit from the Setup menu.\n Error type:Incomplete data was found for "
              "surface density potential.");
    EXPECT_EQ(s->owner->disp, -1);  // invalidated
    EXPECT_EQ(s->status, 2);
}

TEST_F(SurfaceFiles, OrbitalPhases) {
    sur* s = mesh("surface=HOMO resolution=med completed");
    File both("mo_both.surf");
    ASSERT_EQ(loadSurfaceData(s, molecule, both.f, 1), 0);
    EXPECT_EQ(s->vertexCounts[0], 6);
    EXPECT_EQ(s->vertexCounts[1], 6);
    EXPECT_EQ(s->stripCounts[1], 2);
    EXPECT_FLOAT_EQ(s->negVertices[0], 3);
    // Index 0 is the positive phase and index 1 the negative one. The swap exchanges them, so the
    // points starting at x = 3 move to vertices and those starting at 0 to negVertices.
    swapSurfPhases(s);
    EXPECT_FLOAT_EQ(s->vertices[0], 3);
    EXPECT_FLOAT_EQ(s->negVertices[0], 0);
    freeSurfaceData(s, 1);

    File negative("mo_negative_only.surf");
    ASSERT_EQ(loadSurfaceData(s, molecule, negative.f, 1), 0);
    EXPECT_EQ(s->stripCounts[0], 0);
    EXPECT_EQ(s->stripCounts[1], 2);
    swapSurfPhases(s);  // one phase only: unchanged
    EXPECT_EQ(s->stripCounts[0], 0);
    EXPECT_EQ(s->vertexCounts[1], 6);
}

TEST_F(SurfaceFiles, HostileSurfaceFiles) {
    // Status 2 means that the data ran out, which is also how counts larger than the file end up.
    // Status 1 means that the content is wrong in itself, such as strip sizes that do not add up
    // to the 6 points.
    const struct {
        const char* name;
        int status;
        const char* errorType;  // the end of the explanation
    } cases[] = {
        {"su_truncated.surf", 2, "Incomplete data was found for surface density potential."},
        {"su_huge_strips.surf", 2, "Incomplete data was found for surface density potential."},
        {"su_huge_atoms.surf", 2, "Incomplete data was found for surface density potential."},
        {"su_bad_strip_sum.surf", 1, "strip sizes do not add up to the mesh points [2 strips, 6 points]"},
        {"su_negative_points.surf", 1, "total mesh points read failure"},
        {"not_a_surface.surf", 1, "surface of unrecognized type \"xx_march\"."},
    };
    for (const auto& c : cases) {
        OVClearAlerts();
        sur* s = mesh();
        File file(c.name);
        ASSERT_NE(file.f, nullptr) << c.name;
        EXPECT_EQ(loadSurfaceData(s, molecule, file.f, 1), c.status) << c.name;
        EXPECT_EQ(s->vertices, nullptr) << c.name;
        EXPECT_EQ(s->stripSizes[0], nullptr) << c.name;
        EXPECT_EQ(s->properties, nullptr) << c.name;
        ASSERT_EQ(OVShownAlerts().size(), 1u) << c.name;
        const std::string e = OVShownAlerts()[0].explanation;  // the list is a copy
        const std::string tail = c.errorType;
        // Compares just the end of the explanation. The min keeps the start index from wrapping
        // below zero when the explanation is shorter than the expected tail: with 5 characters
        // against 30 it starts at 5 - 5 = 0.
        EXPECT_EQ(e.substr(e.size() - std::min(e.size(), tail.size())), tail) << c.name;
    }
}

TEST_F(SurfaceFiles, VolumesOfBothTitleSizes) {
    for (const char* name : {"vol30.vol", "vol120.vol"}) {
        char info[] = "volume=density resolution=med completed";
        // insertVolume cuts the status word out of the text it is given, so the text is a writable
        // array, made anew for each file.
        _vl* v = insertVolume(molecule, info);
        File file(name);
        ASSERT_EQ(loadVolumeData(v, file.f), 0) << name;
        EXPECT_EQ(v->div[0], 3);
        EXPECT_EQ(v->div[2], 5);
        EXPECT_FLOAT_EQ(v->first[1], -2);
        EXPECT_FLOAT_EQ(v->step, 0.5f);
        EXPECT_FLOAT_EQ(v->last[0], 0);  // -1 + 2 x 0.5
        EXPECT_FLOAT_EQ(v->last[2], -1);
        // Four times the distance from the origin to the first corner (-1, -2, -3), about 14.97.
        EXPECT_NEAR(v->reach, 4 * std::sqrt(1.0 + 4 + 9), 1e-5);
        // The grid is 3 x 4 x 5, so the index is 1 + 3 * 14 = 43. The sample there equals its own
        // index, which would expose a mix-up of the axes; the range 0 to 59 below fits the 60
        // points.
        EXPECT_FLOAT_EQ(v->values[1 + 3 * (2 + 4 * 3)], 43);  // (1, 2, 3): x fastest
        float lo = 0, hi = 0;
        MinMaxVolume(v, &lo, &hi);
        EXPECT_FLOAT_EQ(lo, 0);
        EXPECT_FLOAT_EQ(hi, 59);
    }
    EXPECT_TRUE(OVShownAlerts().empty());
}

TEST_F(SurfaceFiles, HostileVolumeFiles) {
    // Unlike the surface reader, this one returns 2 in each of these cases, even for a file of
    // another kind, so the message is what tells them apart.
    const struct {
        const char* name;
        const char* message;
    } cases[] = {
        {"vol_truncated.vol", "Error reading the volume value."},
        {"vol_huge_grid.vol", "Error allocating memory to store the volume data."},
        {"vol_zero_div.vol", "Error reading the divy."},
        {"not_a_volume.vol", "Selected data not volume data."},
        {"su30.surf", "Selected data not volume data."},
    };
    for (const auto& c : cases) {
        OVClearAlerts();
        char info[] = "volume=density";
        _vl* v = insertVolume(molecule, info);
        File file(c.name);
        ASSERT_NE(file.f, nullptr) << c.name;
        EXPECT_EQ(loadVolumeData(v, file.f), 2) << c.name;
        EXPECT_EQ(v->values, nullptr) << c.name;
        ASSERT_EQ(OVShownAlerts().size(), 1u) << c.name;
        EXPECT_EQ(OVShownAlerts()[0].message, c.message) << c.name;
    }
}

}  // namespace

namespace {

TEST_F(SurfaceFiles, DetachedGraphicsFile) {
    // Takes the path of the document, not of the graphics: the data comes from the file beside it
    // whose name has " graphics" added, the one opened further down.
    ASSERT_EQ(ReadPlusDetachedGraphicsPath(molecule, (kData + "/doc.omol").c_str()), 0);
    sur* shown = molecule->surfaces->surfaces;
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(shown->next, nullptr);
    EXPECT_EQ(shown->next->next, nullptr);  // the volume record is skipped
    EXPECT_EQ(molecule->surfaces->volumes, nullptr);
    EXPECT_STREQ(shown->info, "surface=density property=potential resolution=med");
    EXPECT_EQ(shown->status, 3);
    EXPECT_TRUE(std::isnan(shown->isovalue));
    EXPECT_FLOAT_EQ(shown->propMax, 0.25f);
    EXPECT_FLOAT_EQ(shown->propMin, -0.5f);
    _IsoEntity* e = molecule->isoEntities;
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->disp, 1);
    EXPECT_EQ(e->pdisp, 1);
    EXPECT_EQ(e->dmode, 2);
    EXPECT_EQ(e->next->dmode, 1073741827);  // see-through
    EXPECT_EQ(e->next->disp, -1);           // no data: pending
    // The mesh reads from the same file in block mode.
    File file("doc.omol graphics");
    // The offset and size come from the record that was just read, so this also checks that they
    // point at a real block.
    ASSERT_EQ(loadSurfaceData(shown, molecule, file.f, 0), 0);
    EXPECT_EQ(shown->vertexCounts[0], 6);

    // Empties the lists first, so that the null check at the end speaks for the last read alone.
    freeMoleculeSurfaceData(molecule);
    EXPECT_EQ(ReadPlusDetachedGraphicsPath(molecule, (kData + "/missing.omol").c_str()), kDocNoDetachedGraphics);
    // A record count far beyond the file makes only what the file holds.
    EXPECT_EQ(ReadPlusDetachedGraphicsPath(molecule, (kData + "/lying.omol").c_str()), 0);
    EXPECT_EQ(molecule->surfaces->surfaces, nullptr);
}

}  // namespace

#include <dirent.h>

#include <fstream>
#include <sstream>

// The fuzz target's entry point, declared with C linkage as libFuzzer expects, so the test can
// call it directly.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// The fuzz target's committed corpus, replayed: no crash, leak or UB.
TEST(SurfaceFuzzCorpus, Replays) {
    const std::string dir = kData + "/surface_fuzz";
    DIR* d = opendir(dir.c_str());
    ASSERT_NE(d, nullptr);
    int files = 0;
    while (dirent* e = readdir(d)) {
        // Skips "." and ".." along with hidden files.
        if (e->d_name[0] == '.') continue;
        std::ifstream in(dir + "/" + e->d_name, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        const std::string bytes = buffer.str();
        EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0) << e->d_name;
        ++files;
    }
    closedir(d);
    // Keeps an emptied corpus directory from passing without a single input.
    EXPECT_GE(files, 10);
}

}  // namespace
