// Fragment profiles and the substructure test.
#include <cstdint>
#include <string>

#include "CLMacGUI/formats/FragmentMatch.h"
#include "CLMacGUI/formats/tests/SmilesFixture.h"
#include "CLMacGUI/model/Molecule.h"

namespace {

// Checks two things on molecules parsed from SMILES: which bits FragmentProfile sets in its 64-bit
// result, and whether MatchSegment finds a query inside a target. Profile tests go through
// profileOf, which parses into the fixture's molecule and returns the bits by value, so earlier
// profiles stay usable after the next parse. Match tests build the query in its own pools, then
// parse one target after another into the fixture's molecule and match each against that same
// query.
class FragmentMatchTest : public SmilesFixture {
  protected:
    uint64_t profileOf(const std::string& smiles) {
        renew();
        reader = CSmilesReader();
        EXPECT_EQ(reader.GetFromSmiles(molecule, smiles, &errorText, &errorPosition), 0) << smiles;
        return FragmentProfile(molecule->main);
    }
    // The index must lie in 0 to 63, since a shift by 64 or more is undefined.
    static bool bit(uint64_t p, int i) { return (p >> i) & 1u; }
};

TEST_F(FragmentMatchTest, ProfileBits) {
    uint64_t benzene = profileOf("c1ccccc1");
    EXPECT_TRUE(bit(benzene, 21));
    EXPECT_TRUE(bit(benzene, 22));
    EXPECT_FALSE(bit(benzene, 0));
    // Shifting by 58 leaves only bits 58 to 63, so one comparison covers all six.
    EXPECT_EQ(benzene >> 58, 0u);  // no element bits
    uint64_t toluene = profileOf("Cc1ccccc1");
    for (int i : {0, 21, 22, 31}) EXPECT_TRUE(bit(toluene, i)) << i;
    // Element bits.
    EXPECT_TRUE(bit(profileOf("CC=O"), 60));
    // Chlorine and sulfur share bit 62, so the profile alone cannot tell them apart.
    EXPECT_TRUE(bit(profileOf("CCl"), 62));
    EXPECT_TRUE(bit(profileOf("CS"), 62));
    EXPECT_TRUE(bit(profileOf("CBr"), 63));
    EXPECT_TRUE(bit(profileOf("CN"), 59));
    EXPECT_TRUE(bit(profileOf("CF"), 61));
    // Hydroxyl, methoxy, carboxylic acid.
    uint64_t acid = profileOf("CC(=O)O");
    EXPECT_TRUE(bit(acid, 0));
    EXPECT_TRUE(bit(acid, 11));
    EXPECT_TRUE(bit(acid, 14));
    EXPECT_TRUE(bit(profileOf("COC"), 12));
    EXPECT_TRUE(bit(profileOf("CS(=O)(=O)C"), 38));
    // Bits 40 to 57 never set.
    for (const char* s : {"c1ccccc1", "CC(=O)O", "CS(=O)(=O)O", "CCCCCCCC"}) {
        uint64_t p = profileOf(s);
        for (int i = 40; i <= 57; ++i) EXPECT_FALSE(bit(p, i)) << s << " bit " << i;
    }
}

TEST_F(FragmentMatchTest, TwoMethylGroupsNeedTwoCarbons) {
    // The query: two CH3-* groups, apart.
    MolEntityPools* pools = initMolEntityPools();
    _Molecule* query = nullptr;
    ASSERT_EQ(addMolecule(&query, pools), 0);
    ASSERT_EQ(initMolecule(query, 1), 0);
    for (int g = 0; g < 2; ++g) {
        // Group 0 sits at x = 0 and group 1 at x = 5; no link joins them, so the query has two
        // fragments of five atoms each.
        _Center* c = insertAtom(query, nullptr, 6, kGeometryTetrahedral, 0, 5.0 * g, 0, 0);
        for (int h = 0; h < 3; ++h) insertLink(query, c, insertAtom(query, nullptr, 1, kGeometryTerminal, 0, 5.0 * g, 1, h), 1);
        _Center* fv = insertAtom(query, nullptr, 1, kGeometryTerminal, 1, 5.0 * g, -1, 0);
        // The flag marks this atom as an open valence rather than a hydrogen to match; the partner
        // check below skips it.
        fv->flags |= kCenterFreeValence;
        insertLink(query, c, fv, 1);
    }
    verifyFragments(query);
    ASSERT_EQ(query->fragmentCount, 2);
    renew();
    ASSERT_EQ(reader.GetFromSmiles(molecule, "CC", &errorText, &errorPosition), 0);
    EXPECT_EQ(MatchSegment(molecule->main, query->main), 1);
    // Every matchable query atom has its partner.
    for (int i = 0; i < query->main->centreCount; ++i) {
        const _Center* q = query->main->centres[i];
        if (!(q->flags & kCenterFreeValence)) {
            // MatchSegment leaves its result in the query's atoms, so this is read before the next
            // match.
            EXPECT_GT(q->smilesPartner, 0) << i;
        }
    }
    renew();
    ASSERT_EQ(reader.GetFromSmiles(molecule, "C", &errorText, &errorPosition), 0);
    // Methane's one carbon cannot serve both query carbons.
    EXPECT_EQ(MatchSegment(molecule->main, query->main), 0);
    freeMolecule(query, pools);
    freeMolEntityPools(pools);
}

TEST_F(FragmentMatchTest, ExtraBondsBetweenMatchedAtomsFail) {
    // Propane's chain is not in cyclopropane: same atoms, an extra bond.
    MolEntityPools* pools = initMolEntityPools();
    _Molecule* query = nullptr;
    ASSERT_EQ(addMolecule(&query, pools), 0);
    ASSERT_EQ(initMolecule(query, 1), 0);
    CSmilesReader r;
    std::string e;
    int p = 0;
    ASSERT_EQ(r.GetFromSmiles(query, "C1CC1", &e, &p), 0);
    renew();
    ASSERT_EQ(reader.GetFromSmiles(molecule, "C1CC1", &errorText, &errorPosition), 0);
    EXPECT_EQ(MatchSegment(molecule->main, query->main), 1);
    renew();
    ASSERT_EQ(reader.GetFromSmiles(molecule, "CCC", &errorText, &errorPosition), 0);
    // Propane has the three carbons but only two of the ring's three bonds.
    EXPECT_EQ(MatchSegment(molecule->main, query->main), 0);
    // The query goes back to its pools before they are freed.
    freeMolecule(query, pools);
    freeMolEntityPools(pools);
}

}  // namespace
