// The surfaces of single-file molecule documents: the surface data and
// displayed-surface sections read into shown surfaces and written back with
// their display state, and the detached graphics file beside a document.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "CLMacGUI/documents/BinaryIO.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/documents/tests/OmolFileFixture.h"
#include "CLMacGUI/MacGLX/OpenGL/SurfacePicks.h"
#include "CLMacGUI/surfaces/Surfaces.h"

// Both tests follow one surface through a chain of documents: a molecule is saved, opened into a
// fresh molecule, saved again from there and opened once more. The first starts from a mesh
// encoded into the cached sections, the second from a graphics file lying beside the document. The
// vertex count of the first host's surface record tells whether a mesh is loaded. The source file
// stays open across each second save, because the save is handed that file as well as the
// molecule.
TEST_F(OmolFileTest, SurfacesRoundTripWithTheirDisplayState) {
    FILE* mesh = fopen((std::string(OV_SOURCE_DIR) + "/CLMacGUI/surfaces/tests/data/mo_both.surf").c_str(), "rb");
    ASSERT_NE(mesh, nullptr);
    fseek(mesh, 0, SEEK_END);
    const long size = ftell(mesh);
    rewind(mesh);
    FILE* encoded = tmpfile();
    ASSERT_EQ(SpoolB64DataPOSIX(mesh, size, encoded, 1), 0);
    fclose(mesh);
    // The write position after encoding is the encoded length, so it has to be read before the
    // rewind sets it back to 0.
    std::string block(size_t(ftell(encoded)), '\0');
    rewind(encoded);
    ASSERT_EQ(fread(block.data(), 1, block.size(), encoded), block.size());
    fclose(encoded);
    cacheAllSections(molecule);  // results that keep their graphics
    SetCache(molecule, kSectionIsoData,
             "surface=HOMO resolution=med completed~" + std::to_string(block.size()) + "\n" + block + "ENDISODATA\n");
    SetCache(molecule, kSectionIsoEntity,
             "TYPE=HOMO~ISOVAL=0.032~DISP=1~SWAP=0~\n@surface=HOMO resolution=med completed\nENDISOENTITY\n");
    std::string a = folder.File("a.omol"), b = folder.File("b.omol");
    ASSERT_EQ(SaveOmolToPath(molecule, nullptr, a.c_str()), 0);

    _Molecule* second = fresh();
    FILE* fa = nullptr;
    ASSERT_EQ(open(second, a, &fa), 0);
    _IsoEntity* e = second->isoEntities;
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->disp, 1);
    const sur* s = static_cast<const sur*>(e->hosts[0]->data);
    // Copied by value because s points at the live record, whose count can change as the surface
    // is hidden and shown again.
    const int32_t vertices = s->vertexCounts[0];
    EXPECT_GT(vertices, 0) << "shown again with its mesh";
    SetSurfaceOffEnvironment(second, e);
    EXPECT_EQ(e->disp, 0);
    ASSERT_EQ(SaveOmolToPath(second, fa, b.c_str()), 0);
    fclose(fa);
    // The records now read from the new file.
    FILE* fb = fopen(b.c_str(), "rb");
    ASSERT_EQ(DisplayProEntityFrom(second, e, fb), 0);
    EXPECT_EQ(s->vertexCounts[0], vertices);
    fclose(fb);

    _Molecule* third = fresh();
    ASSERT_EQ(open(third, b, &fb), 0);
    ASSERT_NE(third->isoEntities, nullptr);
    EXPECT_EQ(third->isoEntities->disp, 0) << "hidden when saved, hidden when opened";
    const sur* kept = static_cast<const sur*>(third->isoEntities->hosts[0]->data);
    // Zero vertices here mean that the count found after the display call below can only come from
    // a mesh read out of b.omol.
    EXPECT_EQ(kept->vertexCounts[0], 0);
    ASSERT_EQ(DisplayProEntityFrom(third, third->isoEntities, fb), 0);
    EXPECT_EQ(kept->vertexCounts[0], vertices) << "the mesh travelled with the document";
    fclose(fb);
}

TEST_F(OmolFileTest, SurfacesOfTheDetachedGraphicsFileTravelIntoTheSavedDocument) {
    // A document without surface data beside its detached graphics file.
    cacheAllSections(molecule);
    // Both sections go after the caching that fills them and before the save, so a.omol is written
    // without them.
    DisposeOVString(&molecule->cachedSections[kSectionIsoData]);
    DisposeOVString(&molecule->cachedSections[kSectionIsoEntity]);
    const std::string a = folder.File("doc.omol"), b = folder.File("b.omol");
    ASSERT_EQ(SaveOmolToPath(molecule, nullptr, a.c_str()), 0);
    // The detached file is named after the whole document name plus " graphics": doc.omol goes
    // with "doc.omol graphics" in the same folder.
    std::filesystem::copy_file(std::string(OV_SOURCE_DIR) + "/CLMacGUI/surfaces/tests/data/doc.omol graphics",
                               a + " graphics");

    _Molecule* second = fresh();
    _DocInfo doc{};
    FSRef ref;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(a.c_str()), &ref, nullptr), noErr);
    doc.file = &ref;
    second->doc = &doc;
    FILE* fa = nullptr;
    ASSERT_EQ(open(second, a, &fa), 0);
    ASSERT_NE(second->isoEntities, nullptr);
    EXPECT_EQ(second->surfaces->dataElsewhere, 1);
    // Saving takes the mesh from the detached file, not from the document
    // at the detached file's offsets.
    ASSERT_EQ(SaveOmolToPath(second, fa, b.c_str()), 0);
    fclose(fa);
    EXPECT_EQ(second->surfaces->dataElsewhere, 0);
    // doc and ref are locals of this test, so the molecule must let go of them before they go out
    // of scope.
    second->doc = nullptr;

    _Molecule* third = fresh();
    FILE* fb = nullptr;
    ASSERT_EQ(open(third, b, &fb), 0);
    ASSERT_NE(third->isoEntities, nullptr);
    const sur* mesh = static_cast<const sur*>(third->isoEntities->hosts[0]->data);
    EXPECT_EQ(mesh->status, 3);
    // The surface may open already shown, so it is displayed only when it is not; the count is
    // checked either way.
    if (third->isoEntities->disp != 1) {
        ASSERT_EQ(DisplayProEntityFrom(third, third->isoEntities, fb), 0);
    }
    EXPECT_EQ(mesh->vertexCounts[0], 6);
    fclose(fb);
}
