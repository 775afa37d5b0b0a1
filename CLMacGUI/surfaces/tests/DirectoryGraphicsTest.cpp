// A molecule directory's graphics: the requests and data files written with
// the directory, read back when it is opened, and the state of each
// request as the directory shows it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "CLMacGUI/documents/CurrentMolecule.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/documents/FileType.h"
#include "CLMacGUI/documents/MoleculeDirectory.h"
#include "CLMacGUI/documents/OmolFile.h"
#include "CLMacGUI/documents/tests/TempFolder.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/tests/ModelFixture.h"
#include "CLMacGUI/surfaces/SurfaceRequests.h"
#include "CLMacGUI/surfaces/Surfaces.h"

namespace {

// Checks both directions of a directory's graphics. The first test saves a molecule holding one
// finished and one unmade request, compares the info file and the data files, then opens the
// result as a new molecule and checks its entities. The second writes info files by hand and
// checks the status that loadORVANTAGraphics gives each request. The fixture keeps the saved
// molecule and the reopened one apart, with the document record that the reopened one points to.
const std::string kData = OV_TEST_DATA_DIR;

std::string slurp(const std::string& path) {
    auto bytes = ReadAll(path);
    return std::string(bytes.begin(), bytes.end());
}

// Only the first host is looked at, and its kind is tested before the cast because data is an
// untyped pointer whose real type depends on that kind. A null entity, one without hosts or one
// led by a volume gives null.
sur* meshOf(const _IsoEntity* e) {
    return e && e->hostCount > 0 && e->hosts[0]->kind == kIsoHostSurface ? static_cast<sur*>(e->hosts[0]->data)
                                                                          : nullptr;
}

// The match must start the keyword string, and the closing "~" makes it a whole value:
// "TYPE=density~" does not match a longer type that merely begins with density. With several
// entities of one type the first in the list is returned.
_IsoEntity* entityOfType(_Molecule* m, const char* type) {
    const std::string item = std::string("TYPE=") + type + "~";
    for (_IsoEntity* e = m->isoEntities; e; e = e->next)
        if (std::strstr(e->keywords, item.c_str()) == e->keywords) return e;
    return nullptr;
}

int entityCount(const _Molecule* m) {
    int n = 0;
    for (const _IsoEntity* e = m->isoEntities; e; e = e->next) ++n;
    return n;
}

// opened, doc and ref are members because they point at one another (doc.file to ref, opened->doc
// to doc) and must stay valid from open() until TearDown. One test can open one directory: a
// second call would overwrite the molecule and stream that TearDown releases.
struct DirectoryGraphics : MoleculeFixture {
    void SetUp() override {
        MoleculeFixture::SetUp();
        molecule->name = strdup("water");
        _Center* o = atom(8);
        insertLink(molecule, o, atom(1, 0.96, 0, 0, kGeometryTerminal), 1);
        insertLink(molecule, o, atom(1, -0.24, 0.93, 0, kGeometryTerminal), 1);
    }
    // A fresh molecule opened from a directory's input file as the
    // application opens documents.
    _Molecule* open(const std::string& input) {
        EXPECT_EQ(addMolecule(&opened, pools), 0);
        EXPECT_EQ(initMolecule(opened, 1), 0);
        EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(input.c_str()), &ref, nullptr), noErr);
        doc.data = opened;
        doc.fd = -1;
        doc.file = &ref;
        // The result is not tested here; TearDown accepts a null stream.
        doc.stream = std::fopen(input.c_str(), "r+");
        opened->doc = &doc;
        EXPECT_EQ(ProcessDataFile(&doc), 0);
        return opened;
    }
    void TearDown() override {
        if (doc.stream) std::fclose(doc.stream);
        if (opened) {
            // doc belongs to the fixture and not to the molecule, so the link is cut before the
            // molecule is freed.
            opened->doc = nullptr;
            freeMolecule(opened, pools);
        }
        MoleculeFixture::TearDown();
    }
    TempFolder folder;
    _Molecule* opened = nullptr;
    _DocInfo doc{};
    FSRef ref{};
};

TEST_F(DirectoryGraphics, WrittenDirectoryOpensWithItsSurfacesAndProperties) {
    molecule->docType = kDocTypeMolecule;
    // A HOMO the engine computed into the document's work folder, and a
    // density request mapped with the potential that it has not made yet.
    const std::string work = folder.File("work");
    std::filesystem::create_directories(work);
    std::filesystem::copy_file(kData + "/mo_both.surf", work + "/gr_request.7");
    // The data file is found through this folder joined with the record's requestName, so both
    // must be set before saving.
    molecule->surfaces->workFolder = strdup(work.c_str());
    const char* homoInfo[] = {"surface=HOMO value=0.032 resolution=med"};
    _IsoEntity* homo = AddIsoEntity(molecule, "TYPE=HOMO~ISOVAL=0.032~DMODE=3~REZ=med~DISP=0~", homoInfo, 1);
    sur* mesh = meshOf(homo);
    ASSERT_NE(mesh, nullptr);
    const std::string surfBytes = slurp(kData + "/mo_both.surf");
    mesh->requestName = strdup("gr_request.7");
    // homoInfo carries no status word, so completion (3) is set by hand on the record and its
    // host. SetIsoEntityStatus then brings the entity into line with its hosts.
    mesh->status = homo->hosts[0]->status = 3;
    SetIsoEntityStatus(homo);
    SurfaceRequestChoice density;
    density.kind = "density";
    density.property = "potential";
    ASSERT_NE(makeSurfaceEntry(molecule, SurfaceRequestKeywords(density).c_str(), SurfaceRequestInfos(density)), nullptr);
    // The weight is deliberately not that of water, about 18.02, so reading 18.5 back shows that
    // it came from the archive and was not computed from the atoms.
    SetOVString(&molecule->cachedSections[kSectionPropArchive],
                " Orvanta Properties Archive 117\n    \nPROP VALUE WEIGHT = 18.5\nENDPROPARC\n");

    ASSERT_EQ(SaveORVANTAMol(molecule, nullptr, "water", folder.path.c_str()), 0);
    const std::string dir = folder.File("water");
    // Requests are renumbered from 1 in the order written, so gr_request.7 becomes gr_request.1.
    // The one density entity takes three entries: its mesh, marked dependent, and the density and
    // potential volumes it is to be made from, both pending.
    EXPECT_EQ(slurp(dir + "/info"),
              "surface=HOMO value=0.032 resolution=med  completed\ngr_request.1\n"
              "surface=density property=potential resolution=Medium  dependent\ngr_request.2\n"
              "volume=density resolution=Medium  pending\ngr_request.3\n"
              "volume=potential resolution=Medium  pending\ngr_request.4\n");
    EXPECT_EQ(slurp(dir + "/gr_request.1"), surfBytes) << "the data under the new name";
    EXPECT_FALSE(std::filesystem::exists(dir + "/gr_request.3")) << "no data yet";

    _Molecule* back = open(dir + "/input");
    EXPECT_EQ(back->docType, kDocTypeDirectory);
    EXPECT_EQ(MolecularWeight(back), 18.5) << "the property archive";
    ASSERT_EQ(entityCount(back), 2);
    _IsoEntity* homoBack = entityOfType(back, "HOMO");
    ASSERT_NE(homoBack, nullptr);
    EXPECT_EQ(homoBack->kind, kIsoEntityFixed);
    EXPECT_EQ(homoBack->disp, 0) << "made: it can be shown";
    // The mesh counts are read only after this call has succeeded; opening the directory is not
    // itself expected to load them.
    ASSERT_EQ(DisplayORVANTASurface(back, homoBack), 0);
    EXPECT_GT(meshOf(homoBack)->vertexCounts[0], 0);
    _IsoEntity* densityBack = entityOfType(back, "density");
    ASSERT_NE(densityBack, nullptr);
    EXPECT_EQ(densityBack->kind, kIsoEntityAdjustable);
    EXPECT_EQ(densityBack->hostCount, 3) << "its mesh and both volumes";
    EXPECT_EQ(densityBack->disp, -1) << "waiting for the engine";
    // The request set no value, so this is the default isovalue for a density.
    EXPECT_FLOAT_EQ(meshOf(densityBack)->isovalue, 0.002f);
}

TEST_F(DirectoryGraphics, RequestStateFollowsTheDirectory) {
    const std::string vdw = "surface=VDW value=0.000 resolution=high";
    // Status 3 needs both the word "completed" and a data file with content under a name inside
    // the folder; otherwise "completed" falls back to 2. "failed" gives 1. The entity can be shown
    // (disp 0) only with status 3 and has disp -1 in the other rows.
    struct Case {
        const char* what;
        std::string info;
        const char* file;  // the data file's content: a fixture, "" empty, null none
        int status;
        int32_t disp;
        const char* name;  // the record's request name
    } cases[] = {
        {"made", vdw + "  completed\ngr_request.1\n", "su30.surf", 3, 0, "gr_request.1"},
        {"not made yet", vdw + " pending\ngr_request.1\n", nullptr, 2, -1, "gr_request.1"},
        {"said made without its file", vdw + "  completed\ngr_request.1\n", nullptr, 2, -1, "gr_request.1"},
        {"made empty", vdw + "  completed\r\ngr_request.1\r\n", "", 2, -1, "gr_request.1"},
        {"refused", vdw + "  failed\ngr_request.1\n", nullptr, 1, -1, "gr_request.1"},
        {"named outside the folder", vdw + "  completed\n../gr_request.1\n", "su30.surf", 2, -1, nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string dir = folder.File(std::to_string(++n));
        std::filesystem::create_directories(dir);
        // The temporary stream is closed at the end of the statement, so the text is on disk
        // before the load reads it.
        std::ofstream(dir + "/info") << c.info;
        if (c.file && *c.file) std::filesystem::copy_file(kData + "/" + c.file, dir + "/gr_request.1");
        if (c.file && !*c.file) std::ofstream(dir + "/gr_request.1", std::ios::trunc);
        // The molecule is shared by all cases, so the previous records and entities go first;
        // otherwise the count of one entity below would fail from the second case on.
        freeMoleculeSurfaceData(molecule);
        ASSERT_EQ(loadORVANTAGraphics(molecule, (dir + "/input").c_str()), 0) << c.what;
        EXPECT_EQ(molecule->surfaces->dataElsewhere, 1) << c.what;
        sur* s = molecule->surfaces->surfaces;
        ASSERT_NE(s, nullptr) << c.what;
        // The stored request ends before the status word, whether one or two spaces precede it and
        // whether lines end in LF or CRLF.
        EXPECT_STREQ(s->info, vdw.c_str()) << c.what;
        EXPECT_EQ(s->status, c.status) << c.what;
        // EXPECT_STREQ takes two null pointers as equal, which the name outside the folder relies
        // on.
        EXPECT_STREQ(s->requestName, c.name) << c.what;
        ASSERT_EQ(entityCount(molecule), 1) << c.what;
        EXPECT_EQ(meshOf(molecule->isoEntities), s) << c.what;
        EXPECT_EQ(molecule->isoEntities->disp, c.disp) << c.what;
    }
    // Without requests nothing is read, and a mesh made here without its
    // volumes has nothing to be made from.
    freeMoleculeSurfaceData(molecule);
    // The loads above set this to 1; starting from 0 lets the next check show that a folder
    // without an info file leaves it alone.
    molecule->surfaces->dataElsewhere = 0;
    const std::string none = folder.File("none");
    std::filesystem::create_directories(none);
    EXPECT_EQ(loadORVANTAGraphics(molecule, (none + "/input").c_str()), 0);
    EXPECT_EQ(molecule->surfaces->dataElsewhere, 0);
    // The mesh is marked dependent but no volume entry follows, so the load succeeds and makes no
    // entity.
    std::ofstream(none + "/info") << "surface=HOMO resolution=med  dependent\ngr_request.1\n";
    EXPECT_EQ(loadORVANTAGraphics(molecule, (none + "/input").c_str()), 0);
    EXPECT_EQ(molecule->isoEntities, nullptr);
}

}  // namespace
