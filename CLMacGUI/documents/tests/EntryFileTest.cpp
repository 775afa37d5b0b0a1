// Name-database entries: synthetic entry files (tools/entries) rebuilt into
// list members: every record kind, the first block only, an entry that is
// the next one's start, refused blocks (a bomb, a liar, a cut stream), an
// unexpected record, big-endian records, names taken; the token list.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "CLMacGUI/documents/EntryFile.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/documents/DocumentFiles.h"

namespace {

const std::string kFolder = std::string(OV_TEST_DATA_DIR) + "/entries";

std::map<std::string, int64_t> Offsets() {
    std::map<std::string, int64_t> out;
    std::ifstream in(kFolder + "/offsets.txt");
    std::string name;
    int64_t offset;
    while (in >> name >> offset) out[name] = offset;
    return out;
}

}  // namespace

class EntryTest : public testing::Test {
  protected:
    void SetUp() override {
        RegisterListDocumentTypes();
        pools = initMolEntityPools();
        ASSERT_EQ(NewDocument(&doc, 'Olst', nullptr), noErr);
        ASSERT_EQ(addMoleculeList(&list, doc, pools), 0);
        offsets = Offsets();
        ASSERT_EQ(offsets.size(), 7u);
    }
    void TearDown() override {
        DisposeDocument(&doc);
        freeMolEntityPools(pools);
    }
    _Molecule* Read(const char* entry, int* status) {
        _Molecule* m = NewListMolecule(list, pools, nullptr);
        *status = OVEntryFileToOmol(kFolder.c_str(), "set", offsets[entry], m);
        return m;
    }
    MolEntityPools* pools = nullptr;
    _DocInfo* doc = nullptr;
    _MoleculeList* list = nullptr;
    std::map<std::string, int64_t> offsets;
};

TEST_F(EntryTest, FullEntry) {
    int status = 1;
    _Molecule* m = Read("full", &status);
    EXPECT_EQ(status, 0);
    EXPECT_STREQ(m->name, "caf\xC3\xA9");  // Windows Latin-1 to UTF-8; the second block is not read
    ASSERT_EQ(m->main->centreCount, 4);
    _Center** c = m->main->centres;
    EXPECT_EQ(c[0]->atomicNumber, 8);
    EXPECT_TRUE(c[0]->flags & kCenterFrozen);
    EXPECT_EQ(c[0]->formalCharge.numerator, -1);
    EXPECT_EQ(c[1]->formalCharge.numerator, 1);
    EXPECT_EQ(c[2]->formalCharge.numerator, 0x7FFF);  // ends after its coordinates: unset
    EXPECT_TRUE(c[2]->flags & kCenterFreeValence);
    EXPECT_EQ(c[3]->geometry, kGeometryLigandPoint);
    EXPECT_EQ(c[3]->linkCount, 2);
    // Bonds 0-1, 0-2, two ligand bonds and the hydrogen bond as a zero-order
    // bond; the bond naming atom 4 is not made.
    EXPECT_EQ(m->main->linkCount, 5);
    _Link* b1 = GetLink(c[0], c[1]);
    ASSERT_NE(b1, nullptr);
    EXPECT_EQ(b1->foldCount, 3);
    ASSERT_NE(GetLink(c[1], c[2]), nullptr);
    EXPECT_EQ(GetLink(c[1], c[2])->order, 0);
    ASSERT_EQ(m->constraintCount, 3);
    EXPECT_EQ(m->constraints[0]->kind, 257);
    EXPECT_EQ(m->constraints[0]->steps, 3);
    EXPECT_DOUBLE_EQ(m->constraints[0]->value, 1.0);
    EXPECT_DOUBLE_EQ(m->constraints[0]->endValue, 3.0);
    EXPECT_EQ(m->constraints[1]->kind, 2);
    EXPECT_EQ(m->constraints[2]->kind, 513);
    EXPECT_EQ(m->pointCount, 1);
    EXPECT_EQ(m->planeCount, 1);
    ASSERT_EQ(m->residueCount, 1);
    EXPECT_STREQ(m->residues[0]->name, "ALA");
    ASSERT_NE(m->residues[0]->chain, nullptr);
    EXPECT_EQ(m->residues[0]->chain->number, 1);
    EXPECT_EQ(m->residues[0]->centreCount, 2);
    ASSERT_EQ(m->peptideCount, 1);
    EXPECT_EQ(m->peptides[0]->ca, c[0]);
    EXPECT_EQ(m->peptides[0]->n, c[2]);
    EXPECT_EQ(m->peptides[0]->o, nullptr);
    EXPECT_EQ(m->calc.charge, -1);
    EXPECT_EQ(m->calc.multiplicity, 2);
    ASSERT_NE(m->cachedSections[6], nullptr);
    EXPECT_STREQ(m->cachedSections[6]->buffer, "line one\nline two\nENDOUTPUT\n");
    ASSERT_NE(m->cachedSections[11], nullptr);
    EXPECT_STREQ(m->cachedSections[11]->buffer, "verbose\nENDVOUTPUT\n");

    // The same entry again into another member: the name is taken.
    _Molecule* again = Read("full", &status);
    EXPECT_EQ(status, 0);
    EXPECT_STRNE(again->name, "caf\xC3\xA9");
    EXPECT_EQ(std::string(again->name).rfind("caf\xC3\xA9", 0), 0u);
}

TEST_F(EntryTest, BigEndianRecordsReadAlike) {
    int status = 1;
    _Molecule* m = Read("bigendian", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(m->main->centreCount, 4);
    EXPECT_EQ(m->main->linkCount, 5);
    EXPECT_EQ(m->constraintCount, 3);
}

TEST_F(EntryTest, CasesOfEntries) {
    struct Case {
        const char* entry;
        int status;
        int atoms;
    };
    const Case cases[] = {
        {"next", 0, 0},                    // the next entry's start: an empty molecule
        {"badcalc", -50, 0},               // an unexpected record in the calculation section
        {"bomb", kEntryBadBlock, 0},       // stated size beyond the limit: nothing read
        {"liar", kEntryBadBlock, 0},       // expands beyond its stated size
        {"truncated", kEntryBadBlock, 0},  // cut zlib stream
    };
    for (const Case& c : cases) {
        int status = 1;
        _Molecule* m = Read(c.entry, &status);
        EXPECT_EQ(status, c.status) << c.entry;
        EXPECT_EQ(m->main->centreCount, c.atoms) << c.entry;
    }
    _Molecule* m = NewListMolecule(list, pools, nullptr);
    EXPECT_EQ(OVEntryFileToOmol(kFolder.c_str(), "../entries/set", 0, m), -50);
    EXPECT_EQ(OVEntryFileToOmol(kFolder.c_str(), "missing", 0, m), -43);
}

TEST(TokenList, AddFindAndWalk) {
    TokenList* list = nullptr;
    for (const char* t : {"alpha", "\nbeta", "gamma", "\ndelta"}) TokenListAddToken(&list, t);
    for (int i = 0; i < 20; ++i) TokenListAddToken(&list, "x");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count, 24);
    EXPECT_EQ(TokenListFindTokenOffset(list, "GAMMA"), 2);
    EXPECT_EQ(TokenListFindTokenOffset(list, "none"), -1);
    EXPECT_STREQ(GetNextTokenValue(list), "\nbeta");
    EXPECT_STREQ(PreviewFutureTokenValue(list, 1), "gamma");
    EXPECT_STREQ(GetNextTokenValue(list), "\ndelta");
    EXPECT_EQ(GetNextTokenValue(list), nullptr);
    EXPECT_EQ(PreviewFutureTokenValue(list, 100), nullptr);
    DisposeTokenList(&list);
    EXPECT_EQ(list, nullptr);
}
