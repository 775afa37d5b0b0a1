// Loading an entity's data from a single-file document's base64 blocks and
// from a molecule directory's request files, and showing, hiding and
// property-map switching over a list's surface change range.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CLMacGUI/documents/BinaryIO.h"
#include "CLMacGUI/documents/OmolFile.h"
#include "CLMacGUI/model/tests/ModelFixture.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/surfaces/Surfaces.h"
#include "CLMacGUI/surfaces/tests/TwoMoleculeList.h"

namespace {

// Takes volumes and meshes through the two places a document can keep them and checks the links
// and use counts that result. For a single-file document, appendBlock writes a fixture as base64
// at the end of a temporary file and stores its place in the record, from which loadVolume or
// DisplayProEntity reads it back. For a molecule directory, the record's requestName picks a file
// in the folder. A successful load ties the volume to its surface or slice and counts a use, which
// freeing that user gives back.
const std::string kData = OV_TEST_DATA_DIR;

// Appends the base64 text of a fixture file to a document; its offset and size.
void appendBlock(FILE* document, const std::string& fixture, int32_t* offset, int32_t* size) {
    FILE* in = std::fopen((kData + "/" + fixture).c_str(), "rb");
    ASSERT_NE(in, nullptr);
    std::fseek(in, 0, SEEK_END);
    const long bytes = std::ftell(in);
    std::rewind(in);
    // Loads move the document's position, so each block first seeks to the end, and the position
    // there becomes its offset.
    std::fseek(document, 0, SEEK_END);
    *offset = static_cast<int32_t>(std::ftell(document));
    // The size recorded after this call is that of the encoded text, which is longer than the
    // fixture's own byte count.
    ASSERT_EQ(SpoolB64DataPOSIX(in, bytes, document, 1), 0);
    *size = static_cast<int32_t>(std::ftell(document) - *offset);
    std::fclose(in);
}

struct Loading : MoleculeFixture {
    void SetUp() override {
        MoleculeFixture::SetUp();
        document = std::tmpfile();
        // These 13 bytes come first, so the first block starts at offset 13 and not at 0.
        std::fputs("BEGINISODATA\n", document);
    }
    void TearDown() override {
        std::fclose(document);
        MoleculeFixture::TearDown();
    }
    _vl* volume(const char* info) {
        char text[256];
        // insertVolume edits its text, so the constant is copied into a writable buffer first.
        std::snprintf(text, sizeof text, "%s", info);
        return insertVolume(molecule, text);
    }
    FILE* document = nullptr;
};

TEST_F(Loading, VolumesFromDocumentBlocksLinkToTheirUsers) {
    molecule->docType = kDocTypeMolecule;
    const char* infos[] = {"surface=density", "volume=density", "volume=potential"};
    _IsoEntity* e = AddIsoEntity(molecule, "TYPE=density~PROP=potential~ISOVAL=adjustable~", infos, 3);
    ASSERT_NE(e, nullptr);
    auto* s = static_cast<sur*>(e->hosts[0]->data);
    auto* density = static_cast<_vl*>(e->hosts[1]->data);
    auto* potential = static_cast<_vl*>(e->hosts[2]->data);
    ASSERT_TRUE(s && density && potential);
    EXPECT_EQ(loadVolume(molecule, e, s, density, document), -1) << "no data yet";
    appendBlock(document, "vol30.vol", &density->dataOffset, &density->dataSize);
    appendBlock(document, "vol30.vol", &potential->dataOffset, &potential->dataSize);
    ASSERT_EQ(loadVolume(molecule, e, s, density, document), 0);
    // The entity's keywords decide the link: density matches TYPE= and becomes the geometry,
    // potential matches PROP= and becomes the property volume.
    EXPECT_EQ(s->geomVolume, density);
    EXPECT_EQ(density->useCount, 1);
    ASSERT_NE(density->values, nullptr);
    EXPECT_LE(density->minValue, density->maxValue);
    ASSERT_EQ(loadVolume(molecule, e, s, potential, document), 0);
    EXPECT_EQ(s->propVolume, potential);
    // A second user counts without reading again.
    ASSERT_EQ(loadVolume(molecule, e, s, density, document), 0);
    EXPECT_EQ(density->useCount, 2);
    // A volume of neither kind is given back at once.
    _vl* spin = volume("volume=spin");
    appendBlock(document, "vol30.vol", &spin->dataOffset, &spin->dataSize);
    EXPECT_EQ(loadVolume(molecule, e, s, spin, document), 0);
    EXPECT_EQ(spin->useCount, 0);
    EXPECT_EQ(spin->values, nullptr);
    // The surface was linked twice but holds a single pointer, so freeing it gives back one use.
    // From 2 that would leave 1 and keep the values; taken down to 1 first, the count reaches 0
    // and the values are released.
    --density->useCount;  // the doubled use
    freeSurfaceData(s, 1);
    EXPECT_EQ(density->values, nullptr);
}

TEST_F(Loading, FixedMeshesFromDocumentBlocksSwapWhenAsked) {
    molecule->docType = kDocTypeMolecule;
    _DocInfo doc{};
    doc.stream = document;  // open: the display leaves it open
    molecule->doc = &doc;
    const char* infos[] = {"surface=HOMO"};
    for (const char* swap : {"0", "1"}) {
        // A number after ISOVAL= means a finished mesh is read from the file, where "adjustable"
        // would call for a volume.
        const std::string keywords = std::string("TYPE=HOMO~ISOVAL=0.032~SWAP=") + swap + "~";
        _IsoEntity* e = AddIsoEntity(molecule, keywords.c_str(), infos, 1);
        ASSERT_NE(e, nullptr);
        auto* s = static_cast<sur*>(e->hosts[0]->data);
        appendBlock(document, "mo_both.surf", &s->dataOffset, &s->dataSize);
        ASSERT_EQ(DisplayProEntity(molecule, e), 0) << swap;
        ASSERT_GT(s->vertexCounts[0], 0);
        ASSERT_GT(s->vertexCounts[1], 0);
    }
    auto* first = static_cast<sur*>(molecule->isoEntities->hosts[0]->data);
    auto* swapped = static_cast<sur*>(molecule->isoEntities->next->hosts[0]->data);
    EXPECT_EQ(first->vertexCounts[0], swapped->vertexCounts[1]);
    EXPECT_EQ(first->vertexCounts[1], swapped->vertexCounts[0]);
    EXPECT_EQ(doc.stream, document);
    // doc is a local, so the molecule must let go of it before the fixture's TearDown.
    molecule->doc = nullptr;
}

// A molecule directory: request names are single files of the directory.
TEST_F(Loading, DirectoryRequestsAreFilesOfTheDirectoryOnly) {
    char folder[] = "/tmp/ov-surfaces-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string dir = folder;
    ASSERT_EQ(std::system(("cp " + kData + "/vol30.vol " + dir + "/gr_request.1").c_str()), 0);
    // The link leads to a good volume file, so its refusal below is due to its being a link and
    // not to its content.
    ASSERT_EQ(symlink((kData + "/vol30.vol").c_str(), (dir + "/linked").c_str()), 0);
    FSRef ref;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(folder), &ref, nullptr), noErr);
    _DocInfo doc{};
    doc.file = &ref;
    molecule->doc = &doc;
    molecule->docType = kDocTypeDirectory;
    const char* infos[] = {"slice=density", "volume=density"};
    _IsoEntity* e = AddIsoEntity(molecule, "TYPE=slice~PROP=density~", infos, 2);
    ASSERT_NE(e, nullptr);
    auto* slice = static_cast<SliceRec*>(e->hosts[0]->data);
    auto* v = static_cast<_vl*>(e->hosts[1]->data);
    v->dataSize = 1;  // the file holds the data
    // -43 is the File Manager's "file not found". Names with a path, hidden names and links get
    // the same answer as a file that does not exist.
    struct Case {
        const char* request;
        int status;
    } cases[] = {{nullptr, -43}, {"../gr_request.1", -43}, {"sub/gr_request.1", -43}, {".hidden", -43},
                 {"missing", -43}, {"linked", -43}, {"gr_request.1", 0}};
    for (const Case& c : cases) {
        // The record owns its name, so the old one is freed before a copy replaces it; the last
        // case leaves gr_request.1 for the display below.
        std::free(v->requestName);
        v->requestName = c.request ? strdup(c.request) : nullptr;
        EXPECT_EQ(loadVolume(molecule, e, slice, v, nullptr), c.status) << (c.request ? c.request : "(none)");
    }
    EXPECT_EQ(slice->volume, v);
    // The six refused requests took no use.
    EXPECT_EQ(v->useCount, 1);
    // Shown through the directory: the slice samples the volume.
    freeSliceData(slice);
    ASSERT_EQ(DisplayORVANTASurface(molecule, e), 0);
    EXPECT_EQ(e->disp, 1);
    ASSERT_NE(slice->values, nullptr);
    freeSliceData(slice);
    molecule->doc = nullptr;
    ASSERT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
}

}  // namespace
