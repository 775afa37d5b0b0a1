// The surfaces of exchange files: read with their meshes, written back
// byte for byte, hidden when a mesh is damaged, and dumped in the surface
// file layout.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "CLMacGUI/documents/tests/ExchangeFixture.h"
#include "CLMacGUI/model/Properties.h"
#include "CLMacGUI/surfaces/ExchangeSurfaces.h"
#include "CLMacGUI/surfaces/Surfaces.h"

// Reads exchange files through the shared fixture and follows their surfaces onward: into loaded
// meshes and entity display states, back into an exchange file, and out through
// SpoolExchangeSurfaceData as raw bytes or base64. A raw dump is checked either by loading it
// again with loadSurfaceData or by its exact size and contents. The written file must equal the
// one read, so any field lost on reading, even one with no other use here, shows up as a
// difference.
TEST_F(ExchangeTest, GoldenFileReadsAndWritesBackByteForByte) {
    int status = 1;
    _MoleculeList* l = Read(Fixture("golden.oxf"), &status);
    ASSERT_EQ(status, 0) << testing::PrintToString(AlertMessages());
    ASSERT_NO_FATAL_FAILURE(ExpectGoldenMolecules(l));
    _Molecule* water = l->molecules[0];
    // The displayed surface with its meshes loaded.
    ASSERT_NE(water->isoEntities, nullptr);
    EXPECT_EQ(water->isoEntities->disp, 1);
    EXPECT_EQ(water->isoEntities->pdisp, 1);
    sur* s = static_cast<sur*>(water->isoEntities->hosts[0]->data);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->vertexCounts[0], 4);
    EXPECT_EQ(s->stripCounts[0], 1);
    ASSERT_NE(s->properties, nullptr);
    EXPECT_FLOAT_EQ(s->properties[3], 25.0f);
    ASSERT_NE(s->colors, nullptr);  // one-phase: a zeroed colour array
    EXPECT_EQ(s->exchangeWord, 7);
    EXPECT_STREQ(l->molecules[1]->name, "methane");
    EXPECT_EQ(l->molecules[1]->energies, nullptr);

    const std::string again = folder.File("again.oxf");
    ASSERT_EQ(SaveExchangeFile(l, again.c_str()), 0) << testing::PrintToString(AlertMessages());
    EXPECT_EQ(ReadAll(again), ReadAll(Fixture("golden.oxf")));
}

TEST_F(ExchangeTest, AHeaderWithADamagedMeshIsHidden) {
    int status = 1;
    _MoleculeList* mesh = Read(Fixture("hostile_mesh.oxf"), &status);
    // Reading reports the bad length yet still returns the list, so the molecule and its entity
    // remain and only the display is switched off.
    EXPECT_EQ(status, kXchgLength);
    ASSERT_NE(mesh->molecules[0]->isoEntities, nullptr);
    EXPECT_EQ(mesh->molecules[0]->isoEntities->disp, 0);
}

TEST_F(ExchangeTest, OrbitalSurfaceBehindAnUnrelatedRecordAndItsDump) {
    int status = 1;
    _MoleculeList* l = Read(Fixture("orbital.oxf"), &status);
    ASSERT_EQ(status, 0) << testing::PrintToString(AlertMessages());
    _Molecule* m = l->molecules[0];
    ASSERT_NE(m->isoEntities, nullptr);
    EXPECT_EQ(m->isoEntities->dmode, 0x40000003);
    sur* s = static_cast<sur*>(m->isoEntities->hosts[0]->data);
    EXPECT_EQ(s->vertexCounts[0], 4);
    EXPECT_EQ(s->vertexCounts[1], 3);
    EXPECT_EQ(s->colors, nullptr);  // two phases: no colour array

    // The dump reads back through the surface file reader.
    const std::string path = folder.File("dump.bin");
    FILE* out = fopen(path.c_str(), "w+b");
    ASSERT_EQ(SpoolExchangeSurfaceData(m, s, out, 0), 0);
    fclose(out);
    auto bytes = ReadAll(path);
    // The size is asserted first because begin() + 8 would run past the end of a shorter buffer.
    ASSERT_GE(bytes.size(), 60u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "mo_march");
    // Zero-initialised, so the counts and arrays checked below can only come from the load.
    sur copy{};
    copy.info = const_cast<char*>("surface=homo");
    FILE* in = fopen(path.c_str(), "rb");
    EXPECT_EQ(loadSurfaceData(&copy, m, in, 1), 0);
    fclose(in);
    EXPECT_EQ(copy.vertexCounts[0], 4);
    EXPECT_EQ(copy.vertexCounts[1], 3);
    EXPECT_FLOAT_EQ(copy.negVertices[2], -1.0f);
    // info points at a string literal, which must never reach free(), so it is detached before the
    // record's loaded arrays are released.
    copy.info = nullptr;
    freeSurfaceData(&copy, 0);
}

TEST_F(ExchangeTest, DumpOfADensitySurfaceWithoutValuesWritesZeros) {
    int status = 1;
    _MoleculeList* l = Read(Fixture("golden.oxf"), &status);
    _Molecule* m = l->molecules[0];
    sur* s = static_cast<sur*>(m->isoEntities->hosts[0]->data);
    free(s->properties);
    // Cleared after the free so that the dump sees a surface without values and the later release
    // of the record does not free the array twice.
    s->properties = nullptr;
    const std::string path = folder.File("dump.b64");
    FILE* out = fopen(path.c_str(), "w+b");
    ASSERT_EQ(SpoolExchangeSurfaceData(m, s, out, 0), 0);
    fclose(out);
    auto bytes = ReadAll(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "su_march");
    // 60 + atoms (4 + 3 x 4 + 3 x 12) + strips (4 + 4) + 4 + 4 x 24 + 4 x 4
    ASSERT_EQ(bytes.size(), 60u + 52u + 8u + 4u + 96u + 16u);
    // The sum above is 236 bytes, so the values of the 4 vertices, 4 bytes each, fill bytes 220 to
    // 235.
    for (size_t i = bytes.size() - 16; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 0);
    // The base64 form is the same bytes encoded.
    out = fopen(path.c_str(), "w+b");
    ASSERT_EQ(SpoolExchangeSurfaceData(m, s, out, 1), 0);
    fclose(out);
    // 's' is 0x73, whose top six bits are 28, and 28 is 'c' in base64; a raw dump would begin with
    // 's' instead.
    EXPECT_EQ(ReadAll(path)[0], 'c');  // "su_m" encodes as "c3Vf"
}
