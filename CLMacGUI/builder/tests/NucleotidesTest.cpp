// Nucleotide records, the 24 templates, copies, strand walks, the base-ring
// search and the strand builder (single and double helices).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CLMacGUI/builder/BuilderAdd.h"
#include "CLMacGUI/builder/ModelKitState.h"
#include "CLMacGUI/builder/NucleotideTemplates.h"
#include "CLMacGUI/builder/PeptideBuild.h"
#include "CLMacGUI/builder/PeptideTemplates.h"
#include "CLMacGUI/model/Residues.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/StructureText.h"
#include "CLMacGUI/model/tests/ModelFixture.h"
#include "platform/carbon/dialogs/Alerts.h"
#include "platform/sound/Sound.h"

namespace {

double distance(const _Center* a, const _Center* b) {
    return std::sqrt((a->x - b->x) * (a->x - b->x) + (a->y - b->y) * (a->y - b->y) + (a->z - b->z) * (a->z - b->z));
}

// Returns the first atom with this label, or null if the residue has none; the strand tests use
// the null answer to tell DNA from RNA. Atoms without a label are passed over, because a string
// cannot be made from a null pointer.
_Center* named(const _resRec* r, const char* name) {
    for (int32_t i = 0; i < r->centreCount; ++i)
        if (r->centres[i]->shortLabel && std::string(r->centres[i]->shortLabel) == name) return r->centres[i];
    return nullptr;
}

// The same search in a template entry. The helpers below read the result's coordinates at once, so
// ask only for names that the entry has.
_Center* entryAtom(int32_t entry, const char* name) {
    const NucleotideTemplateEntry& e = gNucleotideTemplates[entry];
    for (int32_t i = 0; i < e.group.count; ++i)
        if (std::string(e.group.centres[i]->shortLabel) == name) return e.group.centres[i];
    return nullptr;
}

// A bond is in the link lists of both its atoms, so the sum counts it twice. The phosphate's 4
// bonds give a sum of 8, halved to 4.
int bondCount(const NucleotideTemplateEntry& e) {
    int twice = 0;
    for (int32_t i = 0; i < e.group.count; ++i) twice += e.group.centres[i]->linkCount;
    return twice / 2;
}

// The position of a template atom after the helical step (turned by +twist
// about z, moved by +rise), or after the dyad turn about x.
struct Point {
    double x, y, z;
};
// Twist is in degrees and turns counterclockwise about z: with 90 and a rise of 3, the point (1,
// 0, 0) goes to (0, 1, 3).
Point stepped(const _Center* c, double twist, double rise) {
    const double t = twist * M_PI / 180;
    return {std::cos(t) * c->x - std::sin(t) * c->y, std::sin(t) * c->x + std::cos(t) * c->y, c->z + rise};
}
// A half turn about x keeps x and negates y and z. This is how a template's base comes to stand
// opposite its partner on the other strand.
Point paired(const _Center* c) { return {c->x, -c->y, -c->z}; }
double gap(const Point& p, const _Center* c) {
    return std::sqrt((p.x - c->x) * (p.x - c->x) + (p.y - c->y) * (p.y - c->y) + (p.z - c->z) * (p.z - c->z));
}

// Fixture with two molecules: the inherited one holds the loaded templates, and built receives the
// copies and strands. Keeping them apart lets a test show that building leaves the template
// library unchanged. The kit state and the alert and sound logs are global, so they are cleared
// before each test and counts start from zero.
class Nucleotides : public MoleculeFixture {
  protected:
    void SetUp() override {
        MoleculeFixture::SetUp();
        LoadNucleotides(molecule);
        ASSERT_NE(gNucleotideTemplates, nullptr);
        ASSERT_EQ(addMolecule(&built, pools), 0);
        ASSERT_EQ(initMolecule(built, 1), 0);
        ResetModelKitState();
        OVClearAlerts();
        OVClearSoundLog();
    }
    void TearDown() override {
        // The molecule was taken from the base fixture's pools, so it goes back before the base's
        // TearDown runs.
        freeMolecule(built, pools);
        FreeNucleotideTemplates();
        MoleculeFixture::TearDown();
    }
    // Gives the chain's nucleotides in the order of the molecule's residue array, which is not
    // always the order of their sequence numbers. The kind is tested before the cast, because a
    // residue's record can also belong to a peptide.
    std::vector<_NucleotideRec*> inChain(int number) const {
        std::vector<_NucleotideRec*> out;
        for (int32_t i = 0; i < built->residueCount; ++i)
            if (built->residues[i]->chain && built->residues[i]->chain->number == number &&
                built->residues[i]->kind == kResidueNucleotide)
                out.push_back(static_cast<_NucleotideRec*>(built->residues[i]->record));
        return out;
    }
    // Counts the atoms that can still take a bond; in a finished strand these are its two ends.
    int openAtoms() const {
        int n = 0;
        for (int32_t i = 0; i < built->main->centreCount; ++i)
            n += (built->main->centres[i]->flags & kCenterFreeValence) != 0;
        return n;
    }
    _Molecule* built = nullptr;
};

}  // namespace

// The codes are the base numbers used by the templates: A 1, G 2, T 3, C 4, U 5. Case does not
// matter for a single letter, while longer names such as DA are refused with -1, as are the empty
// string and null.
TEST(NucleotideCodes, LettersAndTheirPlusForms) {
    const struct {
        const char* name;
        int code;
    } cases[] = {{"A", 1}, {"a", 1}, {"G", 2}, {"g", 2}, {"T", 3}, {"+T", 3}, {"c", 4}, {"u", 5}, {"U", 5},
                 {"", -1}, {"X", -1}, {"AT", -1}, {"DA", -1}, {"+", -1}, {"++A", -1}, {nullptr, -1}};
    for (const auto& c : cases) EXPECT_EQ(NucLetterToCode(c.name), c.code) << (c.name ? c.name : "null");
}

// Entry 0 is empty; after it come four blocks of six, five bases and a phosphate, the first two
// blocks DNA and the last two RNA. The kind is (entry - 1) % 6, so entry 15 gives 2, the T slot of
// the third block.
TEST_F(Nucleotides, TemplateTableCountsAndRecords) {
    // Atoms and bonds per entry: A, G, T, C, U, phosphate in each block.
    const int dnaAtoms[6] = {31, 32, 31, 29, 28, 5}, dnaBonds[6] = {33, 34, 32, 30, 29, 4};
    int atoms = 0, bonds = 0;
    EXPECT_EQ(gNucleotideTemplates[0].group.count, 0);
    EXPECT_EQ(gNucleotideTemplates[0].objects.count, 0);
    for (int32_t entry = 1; entry < kNucleotideTemplateEntries; ++entry) {
        const NucleotideTemplateEntry& e = gNucleotideTemplates[entry];
        const int kind = (entry - 1) % 6;
        // An RNA nucleotide has one atom and one bond more than the DNA one, from the O2* on its
        // sugar. The phosphate, kind 5, is the same in both, so it gets no extra.
        const bool rna = entry > 12 && kind < 5;
        EXPECT_EQ(e.owner, molecule);
        EXPECT_EQ(e.group.count, dnaAtoms[kind] + rna) << entry;
        EXPECT_EQ(bondCount(e), dnaBonds[kind] + rna) << entry;
        atoms += e.group.count;
        bonds += bondCount(e);
        for (int32_t i = 0; i < e.group.count; ++i) {
            const _Center* c = e.group.centres[i];
            if (c->atomicNumber == 1) {
                // A hydrogen with no bond or with two would mean a wrong link in the table, which
                // the totals alone could hide.
                EXPECT_EQ(c->linkCount, 1) << entry << " " << c->shortLabel;
            }
        }
        const _NucleotideRec* n = NucleotideTemplate(entry);
        // The phosphate entries are plain groups of atoms without a nucleotide record, so the
        // record checks below are skipped for them.
        if (kind == 5) {
            EXPECT_EQ(n, nullptr);
            continue;
        }
        ASSERT_NE(n, nullptr) << entry;
        EXPECT_EQ(n->residue->centreCount, e.group.count);
        EXPECT_EQ(n->base, kind + 1);
        // The additional RNA oxygen stands before O3* in the list and moves it from 15 to 16; O5*
        // comes earlier and stays at 1.
        EXPECT_EQ(n->o3, e.group.centres[rna ? 16 : 15]);
        EXPECT_EQ(n->o5, e.group.centres[1]);
        EXPECT_STREQ(n->o3->shortLabel, "O3*");
        EXPECT_EQ(n->phosphorus, nullptr);
        // A template has no phosphorus yet, and a nucleotide without one does not count as valid.
        // In a built strand this holds for the residue at the 5' end.
        EXPECT_EQ(IsValidNucleotide(n), 0);
        EXPECT_EQ(e.group.centres[0]->flags & kCenterFreeValence, kCenterFreeValence);
        EXPECT_EQ(n->residue->chain, nullptr);
        EXPECT_EQ(n->residue->sequence, 0);
    }
    // One DNA block has 31 + 32 + 31 + 29 + 28 + 5 = 156 atoms. Four blocks make 624, and one more
    // for each of the ten RNA nucleotides makes 634. The bonds go the same way: 4 * 162 + 10 =
    // 658.
    EXPECT_EQ(atoms, 634);
    EXPECT_EQ(bonds, 658);
    EXPECT_EQ(molecule->main->centreCount, 634);
    int kind4 = 0;
    for (int32_t i = 0; i < molecule->residueCount; ++i) kind4 += molecule->residues[i]->kind == kResidueNucleotide;
    // Four blocks of five bases; the phosphates are not nucleotide residues.
    EXPECT_EQ(kind4, 20);
    EXPECT_EQ(IsValidNucleotide(nullptr), 0);
    // The RNA blocks' phosphates are the DNA ones again.
    for (auto [rna, dna] : {std::pair{18, 6}, std::pair{24, 12}})
        for (int32_t i = 0; i < 5; ++i) {
            const _Center* a = gNucleotideTemplates[rna].group.centres[i];
            const _Center* b = gNucleotideTemplates[dna].group.centres[i];
            EXPECT_STREQ(a->shortLabel, b->shortLabel);
            // The coordinates are compared exactly, since the same numbers are expected and not
            // merely close ones.
            EXPECT_EQ(a->x, b->x);
            EXPECT_EQ(a->y, b->y);
            EXPECT_EQ(a->z, b->z);
        }
}

// The sugar and the helix form must not change the base itself. Its bonds are written as text with
// labels and order and collected in a multiset, so the order in which the atoms list them does not
// matter.
TEST_F(Nucleotides, EachBaseHasTheSameBondsInAllFourBlocks) {
    auto baseBonds = [](int32_t entry) {
        const NucleotideTemplateEntry& e = gNucleotideTemplates[entry];
        std::multiset<std::string> out;
        const int32_t first = entry > 12 ? 18 : 17;  // the base follows the backbone
        for (int32_t i = first; i < e.group.count; ++i) {
            const _Center* c = e.group.centres[i];
            for (int32_t k = 0; k < c->linkCount; ++k) {
                const _Link* l = c->links[k];
                // A bond inside the base is met from both its atoms and goes in twice, the bond to
                // the sugar once. That is the same in every block, so the comparison still holds.
                out.insert(std::string(l->a->shortLabel) + "-" + l->b->shortLabel + ":" + std::to_string(l->order));
            }
        }
        return out;
    };
    for (int base = 1; base <= 5; ++base)
        for (int block : {6, 12, 18}) EXPECT_EQ(baseBonds(base), baseBonds(base + block)) << base << " " << block;
}

// Checks the geometry that the strand builder relies on: a template moved by one helical step must
// meet the phosphate of its form, and a partner turned about the dyad must stand at hydrogen-bond
// distance.
TEST_F(Nucleotides, HelicalStepJoinsBackboneAndBasesPair) {
    // Per form: twist, rise, first nucleotide entry, phosphate entry.
    const struct {
        double twist, rise;
        int32_t block, phosphate;
    } forms[] = {{32.7, 2.548, 0, 6}, {36.0, 3.375, 6, 12}};
    // The block value is added to the base number: base 3 is entry 3 in the first form and entry 9
    // in the second.
    for (const auto& f : forms) {
        for (int32_t base = 1; base <= 5; ++base) {
            const int32_t entry = base + f.block;
            // The phosphate's xO1 marks where the O3* of the neighbouring residue comes to lie,
            // one step up the axis, and the template's xx marks the place of that phosphorus. Both
            // positions have gone through the rotation, so a small tolerance is allowed.
            EXPECT_LT(gap(stepped(entryAtom(entry, "O3*"), f.twist, f.rise), entryAtom(f.phosphate, "xO1")), 2e-3);
            EXPECT_LT(gap(stepped(entryAtom(entry, "xx"), f.twist, f.rise), entryAtom(f.phosphate, "P")), 2e-3);
            // These two pairs belong to the same residue and need no step, so they must agree
            // almost exactly.
            EXPECT_LT(distance(entryAtom(entry, "H5T"), entryAtom(f.phosphate, "P")), 1e-9);
            EXPECT_LT(distance(entryAtom(entry, "O5*"), entryAtom(f.phosphate, "xO2")), 1e-9);
        }
        // Watson-Crick partners turned about the dyad: hydrogen-bonded pairs.
        const struct {
            int32_t base, partner;
            const char *atom, *partnerAtom;
        } pairs[] = {{1, 3, "N1", "N3"}, {1, 3, "N6", "O4"}, {2, 4, "N1", "N3"}, {2, 4, "N2", "O2"},
                     {2, 4, "O6", "N4"}, {1, 5, "N1", "N3"}, {1, 5, "N6", "O4"}};
        for (const auto& p : pairs) {
            // Only the partner is turned; the first base stays where its template puts it. The
            // limits are in the coordinates' own unit, the ångström.
            const double d = gap(paired(entryAtom(p.partner + f.block, p.partnerAtom)), entryAtom(p.base + f.block, p.atom));
            EXPECT_GE(d, 2.805) << p.atom << "-" << p.partnerAtom << " block " << f.block;
            EXPECT_LE(d, 2.955) << p.atom << "-" << p.partnerAtom << " block " << f.block;
        }
        // This is the distance between the sugars of an A-T pair, which sets the width of the
        // double helix.
        const double c1 = gap(paired(entryAtom(3 + f.block, "C1*")), entryAtom(1 + f.block, "C1*"));
        EXPECT_NEAR(c1, 10.7, 0.3);
    }
    // Entries 9 and 7 are T and A of the second block: 3 + 6 and 1 + 6.
    EXPECT_NEAR(gap(paired(entryAtom(9, "N3")), entryAtom(7, "N1")), 2.88, 0.005);
    const _Center* p = entryAtom(6, "P");
    // The helix axis is z, so the length of (x, y) is the phosphorus atom's distance from the
    // axis.
    EXPECT_NEAR(std::hypot(p->x, p->y), 8.59, 0.01);
    p = entryAtom(12, "P");
    EXPECT_NEAR(std::hypot(p->x, p->y), 9.22, 0.01);
}

// Removing a record from the middle must move the later ones down by one without changing their
// order, and clear the slot that falls free. Taking away the last one moves nothing but clears its
// slot too.
TEST_F(Nucleotides, RemovingRecordsKeepsTheArrayInOrder) {
    std::vector<_NucleotideRec*> records;
    for (int i = 0; i < 4; ++i) {
        _resRec* r = insertResidue(built, "A");
        records.push_back(insertNucleotide(built, "A", r));
        ASSERT_NE(records.back(), nullptr);
        EXPECT_EQ(r->kind, kResidueNucleotide);
        EXPECT_EQ(r->record, records.back());
    }
    EXPECT_EQ(removeNucleotide(built, records[1]), 0);
    ASSERT_EQ(built->nucleotideCount, 3);
    EXPECT_EQ(built->nucleotides[0], records[0]);
    EXPECT_EQ(built->nucleotides[1], records[2]);
    EXPECT_EQ(built->nucleotides[2], records[3]);
    // Index 3 is past the new count but was filled before, so it can be read; a pointer left there
    // would still name the removed record.
    EXPECT_EQ(built->nucleotides[3], nullptr);
    EXPECT_EQ(removeNucleotide(built, records[3]), 0);
    EXPECT_EQ(built->nucleotideCount, 2);
    EXPECT_EQ(built->nucleotides[2], nullptr);
    EXPECT_EQ(built->nucleotides[1], records[2]);
    // With a null molecule or a null record the call does nothing and still returns 0.
    EXPECT_EQ(removeNucleotide(nullptr, records[0]), 0);
    EXPECT_EQ(removeNucleotide(built, nullptr), 0);
    EXPECT_EQ(built->nucleotideCount, 2);
}

// A copy must stand on its own: its pointers lead to its own atoms, and the template library keeps
// its counts. The same copy then serves for the base-ring search, whose result is kept in
// ringStart as an index into the residue's atoms.
TEST_F(Nucleotides, CopyOfATemplateAndItsBaseRing) {
    const int32_t libraryAtoms = molecule->main->centreCount, libraryBonds = molecule->main->linkCount;
    const _NucleotideRec* t = NucleotideTemplate(1);
    _NucleotideRec* n = NucleotideCopy(built, t);
    ASSERT_NE(n, nullptr);
    const _resRec* r = n->residue;
    EXPECT_STREQ(r->name, "A");
    EXPECT_STREQ(GetNucLabel(n), "A");
    EXPECT_EQ(r->kind, kResidueNucleotide);
    EXPECT_EQ(r->centreCount, 31);
    EXPECT_EQ(built->main->centreCount, 31);
    EXPECT_EQ(built->main->linkCount, 33);
    EXPECT_EQ(r->chain, nullptr);
    // These compare with the copy's own residue; pointers taken over from the template would lead
    // into the library molecule.
    EXPECT_EQ(n->o3, r->centres[15]);
    EXPECT_EQ(n->o5, r->centres[1]);
    EXPECT_EQ(n->phosphorus, nullptr);
    EXPECT_EQ(n->o1p, nullptr);
    EXPECT_EQ(n->o2p, nullptr);
    for (int32_t i = 0; i < r->centreCount; ++i) EXPECT_EQ(r->centres[i]->residue, r);
    // The template is used again for later copies, so no serial numbers may stay behind in its
    // atoms.
    for (int32_t i = 0; i < t->residue->centreCount; ++i) EXPECT_EQ(t->residue->centres[i]->serial, 0);
    EXPECT_EQ(molecule->main->centreCount, libraryAtoms);
    EXPECT_EQ(molecule->main->linkCount, libraryBonds);

    // The first search walks from member 0 and ends at N1, the second
    // starts there.
    EXPECT_EQ(n->ringStart, 0);
    _Center* ring[6] = {};
    // The ring comes back as six atoms in bonding order starting at N1. For A this is the
    // six-membered ring, not the five-membered one fused to it.
    ASSERT_EQ(NucleotideRingFind(n, ring), 1);
    const char* order[6] = {"N1", "C2", "N3", "C4", "C5", "C6"};
    for (int i = 0; i < 6; ++i) EXPECT_STREQ(ring[i]->shortLabel, order[i]);
    EXPECT_EQ(r->centres[n->ringStart], named(r, "N1"));
    const int32_t cached = n->ringStart;
    ASSERT_EQ(NucleotideRingFind(n, ring), 1);
    EXPECT_EQ(n->ringStart, cached);
    // No visit mark may stay on an atom when the search is over.
    for (int32_t i = 0; i < r->centreCount; ++i) EXPECT_EQ(r->centres[i]->visit, 0);
    // The check needs just the six ring atoms, so it takes null for the nucleotide.
    EXPECT_EQ(NucleotideRingVerify(nullptr, ring), 1);
    // A start past the atoms (the residue lost some) begins again at 0.
    n->ringStart = 500;
    ASSERT_EQ(NucleotideRingFind(n, ring), 1);
    EXPECT_EQ(n->ringStart, cached);

    double centre[3], normal[3], c2[3], n2[3];
    ASSERT_EQ(NucleotideGetRingCenterNormal(n, centre, normal), 1);
    ASSERT_EQ(NucleotideGetRingCenter(n, c2), 1);
    ASSERT_EQ(NucleotideGetRingNormal(n, n2), 1);
    double expect[3] = {0, 0, 0};
    // The expected centre is the plain mean of the six atoms, without weighting by element.
    for (const _Center* c : ring) expect[0] += c->x / 6, expect[1] += c->y / 6, expect[2] += c->z / 6;
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(centre[i], expect[i], 1e-12);
        // The separate calls must agree with the combined one to the last bit, so these are exact
        // comparisons, unlike the one with the mean computed here.
        EXPECT_EQ(centre[i], c2[i]);
        EXPECT_EQ(normal[i], n2[i]);
    }
    EXPECT_NEAR(std::hypot(normal[0], normal[1], normal[2]), 1, 1e-12);
    // The normal is perpendicular to the ring's bonds.
    for (int i = 0; i < 6; ++i) {
        const _Center* a = ring[i];
        // The index wraps, so the last pair is atom 5 with atom 0, the bond that closes the ring.
        const _Center* b = ring[(i + 1) % 6];
        const double d = (b->x - a->x) * normal[0] + (b->y - a->y) * normal[1] + (b->z - a->z) * normal[2];
        // The bond vector's product with the unit normal is its rise out of the plane; a little is
        // allowed, as the ring need not be perfectly flat.
        EXPECT_LT(std::fabs(d), 0.05);
    }

    // Without a six-ring of carbons and nitrogens nothing is found and the
    // outputs stay.
    named(r, "C4")->atomicNumber = 8;
    // C4 belongs to both rings of the base, so as an oxygen it leaves no suitable ring. The sevens
    // are marker values that show whether a failed call wrote to its output.
    double untouched[3] = {7, 7, 7};
    EXPECT_EQ(NucleotideGetRingCenter(n, untouched), 0);
    EXPECT_EQ(untouched[0], 7);
}

// Tries the planarity check on a regular hexagon of radius 1.4 with one atom raised by growing
// amounts. A lift of 0.5 still passes and 0.6 does not, so the limit lies between them. No
// templates are needed, so the test makes its own pools and frees them after the molecule.
TEST(NucleotideRing, PlanarityOfSums) {
    MolEntityPools* pools = initMolEntityPools();
    _Molecule* m = nullptr;
    ASSERT_EQ(addMolecule(&m, pools), 0);
    ASSERT_EQ(initMolecule(m, 1), 0);
    _Center* ring[6];
    for (int i = 0; i < 6; ++i)
        ring[i] = insertAtom(m, nullptr, 6, kGeometryTrigonal, 0, 1.4 * std::cos(i * M_PI / 3),
                             1.4 * std::sin(i * M_PI / 3), 0);
    // Lift of one atom out of the plane -> passes.
    const struct {
        double lift;
        int passes;
    } cases[] = {{0, 1}, {0.2, 1}, {0.5, 1}, {0.6, 0}};
    for (const auto& c : cases) {
        ring[2]->z = c.lift;
        EXPECT_EQ(NucleotideRingVerify(nullptr, ring), c.passes) << c.lift;
    }
    freeMolecule(m, pools);
    freeMolEntityPools(pools);
}

// Builds four base pairs and checks names, numbering, bonds and positions. Strand and complement
// are listed pair by pair, so the same index in both means two bases facing each other, while
// their 5' to 3' directions are opposite.
TEST_F(Nucleotides, DoubleStrandedBFormDna) {
    // Hyphen, space and comma all separate letters, and case does not matter: this reads as A, C,
    // G, T.
    std::snprintf(gModelKit.sequenceText, sizeof gModelKit.sequenceText, "%s", "A-C g,T");
    const double at[3] = {1, 2, 3};
    _Center* first = addNucleotide(built, nullptr, at, 1, 0, 2, kStrandDnaDna, 3.375, 36.0);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->shortLabel, "H5T");
    EXPECT_EQ(built->residueCount, 8);
    EXPECT_EQ(built->chainCount, 2);
    const std::vector<_NucleotideRec*> strand = inChain(1), complement = inChain(2);
    ASSERT_EQ(strand.size(), 4u);
    ASSERT_EQ(complement.size(), 4u);
    const char* letters = "ACGT";
    const char* partners = "TGCA";
    int phosphates = 0, valid = 0;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(strand[i]->residue->name, std::string(1, letters[i]));
        EXPECT_EQ(complement[i]->residue->name, std::string(1, partners[i]));
        EXPECT_EQ(strand[i]->residue->sequence, i + 1);
        // The complement of the first base is the last residue of its own strand: index 0 has
        // number 4 and index 3 has number 1.
        EXPECT_EQ(complement[i]->residue->sequence, 4 - i);  // numbered from its 5' end
        for (const _NucleotideRec* n : {strand[i], complement[i]}) {
            phosphates += n->phosphorus != nullptr;
            valid += IsValidNucleotide(n);
        }
    }
    // A strand of four has three links between residues, so two strands have six phosphates. The
    // two 5' end residues have none, which is also why six of the eight records are valid.
    EXPECT_EQ(phosphates, 6);
    EXPECT_EQ(valid, 6);
    int p = 0;
    // Counting the phosphorus atoms of the whole molecule finds ones that no residue record points
    // to.
    for (int32_t i = 0; i < built->main->centreCount; ++i) p += built->main->centres[i]->atomicNumber == 15;
    EXPECT_EQ(p, 6);
    EXPECT_EQ(openAtoms(), 4);  // both strands' 5' and 3' ends
    // The strands face each other but no bond joins them, so they count as two fragments.
    EXPECT_EQ(built->fragmentCount, 2);
    // The first strand runs 5' to 3' along the residues; the phosphate
    // belongs to the residue on its 3' side.
    EXPECT_EQ(strand[0]->phosphorus, nullptr);
    EXPECT_EQ(GetPhosphorusNeighbor(strand[0]), nullptr);
    EXPECT_EQ(GetOxygenNeighbor(strand[3]), nullptr);
    for (int i = 1; i < 4; ++i) {
        // The oxygen neighbour lies across O3*, towards the 3' end, and the phosphorus neighbour
        // across P, towards the 5' end. They undo each other, and at the strand's ends they return
        // null.
        EXPECT_EQ(GetOxygenNeighbor(strand[i - 1]), strand[i]);
        EXPECT_EQ(GetPhosphorusNeighbor(strand[i]), strand[i - 1]);
        EXPECT_TRUE(isBonded(strand[i - 1]->o3, strand[i]->phosphorus));
        EXPECT_TRUE(isBonded(strand[i]->phosphorus, strand[i]->o5));
        // About 1.6 is the length of a P-O bond; a residue placed with the wrong twist or rise
        // would show here as a stretched bond.
        EXPECT_NEAR(distance(strand[i - 1]->o3, strand[i]->phosphorus), 1.6, 0.1);
        // The complement runs the other way.
        EXPECT_EQ(GetOxygenNeighbor(complement[i]), complement[i - 1]);
        EXPECT_EQ(complement[i - 1]->phosphorus != nullptr, true);
        EXPECT_NEAR(distance(complement[i]->o3, complement[i - 1]->phosphorus), 1.6, 0.1);
    }
    EXPECT_EQ(complement[3]->phosphorus, nullptr);
    // A peptide residue across the O3* bond ends the walk there.
    strand[2]->residue->kind = kResiduePeptide;
    EXPECT_EQ(GetOxygenNeighbor(strand[1]), nullptr);
    strand[2]->residue->kind = kResidueNucleotide;
    // A pairs with T across the helix, step by step.
    EXPECT_NEAR(distance(named(strand[0]->residue, "N1"), named(complement[0]->residue, "N3")), 2.88, 0.005);
    // The last pair has the roles swapped, T on the first strand and A on the second, so N3 and N1
    // change places.
    EXPECT_NEAR(distance(named(strand[3]->residue, "N3"), named(complement[3]->residue, "N1")), 2.88, 0.005);
    // Residue i is residue 0 turned by -i twist and moved down by i rise.
    const _Center* c0 = named(strand[0]->residue, "C1*");
    const _Center* c2 = named(strand[2]->residue, "C1*");
    // Residue 2 is two steps of 36 degrees away, hence -72, and 2 * 3.375 = 6.75 lower. The helix
    // axis goes through the placing point, so that point is subtracted before turning.
    const double t = -72 * M_PI / 180;
    const double x0 = c0->x - at[0], y0 = c0->y - at[1];
    EXPECT_NEAR(c2->x - at[0], std::cos(t) * x0 - std::sin(t) * y0, 1e-9);
    EXPECT_NEAR(c2->y - at[1], std::sin(t) * x0 + std::cos(t) * y0, 1e-9);
    EXPECT_NEAR(c2->z, c0->z - 2 * 3.375, 1e-9);
}

// Runs through the strand kinds with the single base A. The name of the complement, T or U, and
// the presence of O2* show which template block each strand was taken from.
TEST_F(Nucleotides, StrandKindsChooseBlocksAndComplements) {
    // Strand kind -> first strand letter of A's complement (none: single)
    // and whether each strand is RNA (an O2* in its residues).
    const struct {
        int kind;
        const char* complement;
        bool rna, complementRna;
    } cases[] = {{kStrandDnaDna, "T", false, false}, {kStrandDna, nullptr, false, false},
                 {kStrandDnaRna, "U", false, true},  {kStrandRnaRna, "U", true, true},
                 {kStrandRna, nullptr, true, false}, {kStrandRnaDna, "T", true, false}};
    for (const auto& c : cases) {
        // The same molecule is emptied and set up again for each kind, so the residue count starts
        // at zero.
        freeMoleculeData(built);
        ASSERT_EQ(initMolecule(built, 0), 0);
        ASSERT_NE(addNucleotide(built, nullptr, nullptr, 0, 1, 1, c.kind, 2.548, 32.7), nullptr) << c.kind;
        // One base gives one residue for a single strand and two for a double one, with the
        // complement second.
        ASSERT_EQ(built->residueCount, c.complement ? 2 : 1) << c.kind;
        EXPECT_EQ(named(built->residues[0], "O2*") != nullptr, c.rna) << c.kind;
        if (!c.complement) continue;
        EXPECT_STREQ(built->residues[1]->name, c.complement) << c.kind;
        EXPECT_EQ(named(built->residues[1], "O2*") != nullptr, c.complementRna) << c.kind;
    }
}

// Goes through the reasons for which the builder returns null. Whatever the reason, no residue may
// be left behind, and the user is told by an alert for a bad name or by a sound for the other
// cases.
TEST_F(Nucleotides, RefusalsAddNothing) {
    // A free valence: strands are only placed.
    _Center* c = insertAtom(built, nullptr, 6, kGeometryTetrahedral, 0, 0, 0, 0);
    _Center* h = insertAtom(built, nullptr, 1, kGeometryTerminal, 1, 1, 0, 0);
    insertLink(built, c, h, 1);
    // The hydrogen is passed as the atom to attach to, and that alone is enough for a refusal.
    EXPECT_EQ(addNucleotide(built, h, nullptr, 0, 1, 1, 0, 2.548, 32.7), nullptr);
    ASSERT_EQ(OVSoundLog().size(), 1u);
    EXPECT_EQ(built->residueCount, 0);
    // Bad tokens: the alert names the token.
    const struct {
        const char* text;
        const char* token;
    } bad[] = {{"A C X", "X"}, {"ACX", "ACX"}, {"a-+t", "+t"}, {"G DA", "DA"}};
    // A token reaches from one separator to the next: ACX is refused as a whole, but in A C X just
    // the X. The residue count shows that the good letters before a bad one are not built either.
    for (const auto& b : bad) {
        OVClearAlerts();
        std::snprintf(gModelKit.sequenceText, sizeof gModelKit.sequenceText, "%s", b.text);
        EXPECT_EQ(addNucleotide(built, nullptr, nullptr, 1, 0, 1, 0, 2.548, 32.7), nullptr);
        const std::vector<OVAlertRecord> shown = OVShownAlerts();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].message, std::string("\"") + b.token + "\" isn't a valid nucleotide name.");
        EXPECT_EQ(shown[0].explanation, "Please change this to a valid nucleotide name.");
        EXPECT_EQ(built->residueCount, 0);
    }
    // An empty sequence box rings the bell.
    OVClearSoundLog();
    gModelKit.sequenceText[0] = 0;
    // The arguments ask for the sequence text and not a single base, so an empty box leaves
    // nothing to build.
    EXPECT_EQ(addNucleotide(built, nullptr, nullptr, 1, 0, 1, 0, 2.548, 32.7), nullptr);
    EXPECT_EQ(OVSoundLog().size(), 1u);
    // Every chain name taken: nothing is added.
    for (int i = 1; i <= 675; ++i) FindChainByID(built, i);
    OVClearSoundLog();
    // A double strand needs two new chains and none is free. The chain count afterwards must still
    // be 675, so the attempt may not add one.
    EXPECT_EQ(addNucleotide(built, nullptr, nullptr, 0, 2, 1, 1, 2.548, 32.7), nullptr);
    EXPECT_EQ(OVSoundLog().size(), 1u);
    EXPECT_EQ(built->residueCount, 0);
    EXPECT_EQ(built->chainCount, 675);
}

// Goes through the kit's general add operation instead of calling the strand builder, so level,
// base and strand kind come from the kit state record. The empty pick record means that nothing
// was hit, and the strand goes to the given place.
TEST_F(Nucleotides, KitLevelFourPlacesAStrandInNewChains) {
    FindChainByID(built, 1);  // a chain already there: the strands take 2 and 3
    gModelKit.level = 4;
    gModelKit.base = 2;
    gModelKit.strandKindValue = 1;
    const double place[3] = {0, 0, 0};
    ASSERT_EQ(BuilderAdd(built, PickRecord{0, nullptr, nullptr}, place, kOptionKey), 1);
    ASSERT_EQ(built->residueCount, 2);
    EXPECT_STREQ(built->residues[0]->name, "G");
    EXPECT_EQ(built->residues[0]->chain->number, 2);
    EXPECT_STREQ(built->residues[1]->name, "C");
    EXPECT_EQ(built->residues[1]->chain->number, 3);
}

namespace {

// A graph of heavy atoms: elements and neighbour lists.
struct Graph {
    // The numbers in a neighbour list are indices into element, and a bond is entered in the lists
    // of both its atoms.
    std::vector<int> element;
    std::vector<std::vector<int>> neighbours;
};

// Refined atom colours (element, then the sorted colours of the
// neighbours, eight rounds); equal multisets for isomorphic graphs.
std::multiset<std::string> colours(const Graph& g) {
    std::vector<std::string> c(g.element.size());
    for (size_t i = 0; i < c.size(); ++i) c[i] = std::to_string(g.element[i]);
    for (int round = 0; round < 8; ++round) {
        std::map<std::string, int> code;
        // The new colours are collected here first, so every atom of a round sees its neighbours'
        // colours from the round before.
        std::vector<std::string> next(c.size());
        for (size_t i = 0; i < c.size(); ++i) {
            std::vector<std::string> around;
            for (int k : g.neighbours[i]) around.push_back(c[static_cast<size_t>(k)]);
            // Sorting makes the key independent of the order in which the bonds were entered.
            std::sort(around.begin(), around.end());
            std::string key = c[i] + "(";
            for (const std::string& a : around) key += a + ",";
            // For a carbon bonded to an oxygen the first round gives the keys 6(8,) and 8(6,),
            // which sort to the numbers 0 and 1.
            next[i] = key + ")";
        }
        for (const std::string& s : next) code.emplace(s, static_cast<int>(code.size()));
        for (size_t i = 0; i < c.size(); ++i) c[i] = std::to_string(code[next[i]]);
        // Renumbered by sorted key, so both graphs use the same names.
        std::map<std::string, int> sorted;
        for (const std::string& s : next) sorted.emplace(s, 0);
        int k = 0;
        // The map goes through its keys in sorted order, so the numbers depend on the set of keys
        // and not on the order of the atoms.
        for (auto& e : sorted) e.second = k++;
        for (size_t i = 0; i < c.size(); ++i) c[i] = std::to_string(sorted[next[i]]);
    }
    return {c.begin(), c.end()};
}

}  // namespace

// The reference file lists strands one after another: a strand line with kind and sequence, then
// its atom lines, then bond lines with indices counted from 0. A strand is complete only when the
// next one begins or the file ends, so the comparison runs at those two points.
TEST_F(Nucleotides, SingleStrandsHaveRdkitsHeavyAtomGraph) {
    std::ifstream in(OV_TEST_DATA_DIR "/nucleotides_rdkit.txt");
    ASSERT_TRUE(in.good());
    std::string line;
    int strands = 0;
    Graph want;
    std::string kind, sequence;
    auto check = [&]() {
        // At the first strand line nothing has been read yet, so there is nothing to compare.
        if (sequence.empty()) return;
        freeMoleculeData(built);
        ASSERT_EQ(initMolecule(built, 0), 0);
        std::snprintf(gModelKit.sequenceText, sizeof gModelKit.sequenceText, "%s", sequence.c_str());
        // A failed assertion leaves just this lambda. The strand is then not counted, and the
        // total at the end falls short as well.
        ASSERT_NE(addNucleotide(built, nullptr, nullptr, 1, 0, 1, kind == "RNA" ? kStrandRna : kStrandDna, 2.548,
                                32.7),
                  nullptr);
        Graph got;
        std::map<const _Center*, int> index;
        for (int32_t i = 0; i < built->main->centreCount; ++i) {
            const _Center* c = built->main->centres[i];
            // The reference has no hydrogens, so they get no index, and the bond loop below drops
            // any bond with an end that has none.
            if (c->atomicNumber <= 1) continue;
            index[c] = static_cast<int>(got.element.size());
            got.element.push_back(c->atomicNumber);
        }
        // The lists are sized once the number of heavy atoms is known, because the bonds refer to
        // atoms in any order.
        got.neighbours.resize(got.element.size());
        for (int32_t i = 0; i < built->main->linkCount; ++i) {
            const _Link* l = built->main->links[i];
            if (!index.count(l->a) || !index.count(l->b)) continue;
            got.neighbours[static_cast<size_t>(index[l->a])].push_back(index[l->b]);
            got.neighbours[static_cast<size_t>(index[l->b])].push_back(index[l->a]);
        }
        EXPECT_EQ(got.element.size(), want.element.size()) << sequence;
        EXPECT_EQ(colours(got), colours(want)) << sequence;
        ++strands;
    };
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string tag;
        words >> tag;
        if (tag == "strand") {
            check();
            // The old graph is cleared after it has been compared and before the new atom lines
            // arrive, or the strands would run together.
            want = Graph{};
            words >> kind >> sequence;
        } else if (tag == "atom") {
            int z = 0;
            words >> z;
            want.element.push_back(z);
            want.neighbours.emplace_back();
        } else if (tag == "bond") {
            int i = 0, j = 0;
            words >> i >> j;
            want.neighbours[static_cast<size_t>(i)].push_back(j);
            want.neighbours[static_cast<size_t>(j)].push_back(i);
        }
    }
    // No strand line follows the last strand, so it is compared here.
    check();
    EXPECT_EQ(strands, 4);
}

// Writes a molecule with a peptide and a double helix as text, reads it into an empty molecule and
// writes it again. The counts show that the records came back, and the equal texts that nothing
// the format holds was lost or reordered.
TEST_F(Nucleotides, StructureTextKeepsChainsSecondaryStructureAndNucleotides) {
    ASSERT_EQ(LoadPeptides(molecule), 0);
    const double at[3] = {0, 0, 0};
    ASSERT_NE(addPeptideSequence(built, nullptr, at, "ala gly ser", nullptr, nullptr, nullptr), nullptr);
    std::snprintf(gModelKit.sequenceText, sizeof gModelKit.sequenceText, "%s", "GAC");
    // The helix is placed 30 along x, away from the peptide at the origin.
    const double away[3] = {30, 0, 0};
    ASSERT_NE(addNucleotide(built, nullptr, away, 1, 0, 2, kStrandDnaDna, 3.375, 36.0), nullptr);
    // One chain is the peptide's and two are the strands'.
    ASSERT_EQ(built->chainCount, 3);
    auto save = [](_Molecule* m) {
        OVString* text = nullptr;
        EXPECT_EQ(SaveStructure(&text, m->main, 0), 0);
        // The characters are copied into a standard string before the buffer is disposed of; a
        // failed save gives an empty string instead of reading through null.
        std::string out = text ? GetOVStringBuffer(text) : "";
        DisposeOVString(&text);
        return out;
    };
    const std::string first = save(built);
    EXPECT_NE(first.find("NUC G "), std::string::npos);
    EXPECT_NE(first.find("PEP ALA "), std::string::npos);
    _Molecule* other = nullptr;
    ASSERT_EQ(addMolecule(&other, pools), 0);
    ASSERT_EQ(initMolecule(other, 1), 0);
    ASSERT_EQ(ReadStructure(first.c_str(), other->main, nullptr), 0);
    EXPECT_EQ(other->nucleotideCount, 6);
    EXPECT_EQ(other->peptideCount, 3);
    int valid = 0, helix = 0;
    for (int32_t i = 0; i < other->nucleotideCount; ++i) valid += IsValidNucleotide(other->nucleotides[i]);
    for (int32_t i = 0; i < other->residueCount; ++i) helix += other->residues[i]->secondary == 1;
    // Each strand of three has two residues with a phosphorus, so four of the six nucleotides are
    // valid.
    EXPECT_EQ(valid, 4);
    // The three residues in the helix state are the peptide's; the nucleotides must not take that
    // value on reading.
    EXPECT_EQ(helix, 3);
    EXPECT_EQ(save(other), first);
    freeMolecule(other, pools);
    // The fixture frees the nucleotide templates but not the peptide ones, which this test loaded
    // itself.
    FreePeptideTemplates();
}
