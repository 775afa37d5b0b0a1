// Residue and peptide records: members, removal, chain walks, numbering,
// display words and the peptide neighbour walks.
#include <gtest/gtest.h>

#include "CLMacGUI/model/Residues.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/tests/ModelFixture.h"

namespace {

// Builds short peptide chains from bare atoms and checks the bookkeeping that ties atoms,
// residues, peptide records and chains together. A peptide is a residue whose record names its
// backbone atoms, and the walks between neighbours follow the C to N bonds, so the helpers must
// create atoms, membership and bonds in step. Removing an atom or a bond is then expected to
// ripple upward: the peptide record is dropped, and the chain goes with its last residue.
class Residues : public MoleculeFixture {
  protected:
    // A peptide residue of four backbone atoms (N, CA, C, O) bonded in a
    // line along x from `x0`, its N bonded to `previousC` when given.
    _pepRec* peptide(double x0, _Center* previousC = nullptr, const char* name = "GLY") {
        _resRec* r = insertResidue(molecule, name);
        _pepRec* p = insertPeptide(molecule, PepNameToCode(name), r);
        p->n = atom(7, x0), p->ca = atom(6, x0 + 1.5), p->c = atom(6, x0 + 3), p->o = atom(8, x0 + 3, 1.2);
        _Center* members[4] = {p->n, p->ca, p->c, p->o};
        // A non-fatal check, because the fatal kind returns without a value and cannot be used in
        // a function that returns a pointer.
        EXPECT_EQ(addResidueCenters(r, members, 4), 0);
        insertLink(molecule, p->n, p->ca, 1);
        insertLink(molecule, p->ca, p->c, 1);
        insertLink(molecule, p->c, p->o, 2);
        if (previousC) insertLink(molecule, previousC, p->n, 1);
        return p;
    }
    // A chain of n peptides bonded C to N.
    std::vector<_pepRec*> chainOf(int n, _Chain* chain) {
        std::vector<_pepRec*> run;
        for (int i = 0; i < n; ++i) {
            // The argument is evaluated before the push, so run.back() is still the previous
            // peptide. Spacing of 4.5 puts each N 1.5 beyond the previous C, which sits at offset
            // 3.
            run.push_back(peptide(4.5 * i, i ? run.back()->c : nullptr));
            run.back()->residue->chain = chain;
        }
        // Reads the first element, so n must be at least 1.
        chain->head = run[0]->residue;
        return run;
    }
};

TEST_F(Residues, InsertAndMembersFollowTheGrowthRules) {
    _resRec* r = insertResidue(molecule, "HOH");
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->name, "HOH");
    EXPECT_EQ(r->kind, kResiduePlain);
    EXPECT_EQ(r->molecule, molecule);
    EXPECT_EQ(r->sequence, 0);
    // A missing name is allowed and stays null; the residue is still counted.
    EXPECT_EQ(insertResidue(molecule, nullptr)->name, nullptr);
    EXPECT_EQ(molecule->residueCount, 2);

    _Center* o = atom(8);
    _Center* h = freeValence(o, 1, 0, 0);
    _Center* pair[2] = {o, h};
    EXPECT_EQ(addResidueCenters(r, pair, 2), 0);
    EXPECT_EQ(r->centreCapacity, 2) << "a first array gets exactly n";
    EXPECT_EQ(o->residue, r);
    EXPECT_EQ(h->residue, nullptr) << "a free valence gets no back pointer";
    EXPECT_EQ(addSingleResidueCenter(r, atom(1)), 0);
    // The exact first array of 2 is full, so the third member makes it 2 + 25 = 27.
    EXPECT_EQ(r->centreCapacity, 27) << "a full array grows by 25";
    EXPECT_EQ(addResidueCenters(r, pair, 0), -50);
    EXPECT_EQ(addResidueCenters(nullptr, pair, 1), -50);
    EXPECT_EQ(addSingleResidueCenter(r, nullptr), -50);
    // The rejected calls added nothing.
    EXPECT_EQ(r->centreCount, 3);

    // A free valence member never leads a walk to its residue.
    _Center* x = atom(6, 2);
    insertLink(molecule, x, h, 1);
    EXPECT_EQ(ReturnLinkedRes(x, nullptr), nullptr);
    insertLink(molecule, x, o, 1);
    EXPECT_EQ(ReturnLinkedRes(x, nullptr), r);
    // The second argument names a residue to ignore, which lets a walk avoid stepping back to
    // where it came from.
    EXPECT_EQ(ReturnLinkedRes(x, r), nullptr);
}

TEST_F(Residues, RemovalKeepsOrDropsTheChainAndTheRecord) {
    _Chain* chain = insertChain(molecule, 1, nullptr);
    std::vector<_pepRec*> run = chainOf(2, chain);
    _resRec* first = run[0]->residue;
    removeResidue(molecule, first);
    EXPECT_EQ(molecule->chainCount, 1) << "the other residue keeps the chain";
    EXPECT_EQ(molecule->peptideCount, 1);
    EXPECT_EQ(molecule->residueCount, 1);
    removeResidue(molecule, run[1]->residue);
    EXPECT_EQ(molecule->chainCount, 0) << "the last residue takes the chain";
    EXPECT_EQ(molecule->peptideCount, 0);
    EXPECT_EQ(removeResidue(nullptr, nullptr), 0);
}

TEST_F(Residues, BackboneAtomsLeavingDropThePeptide) {
    _pepRec* p = peptide(0);
    _resRec* r = p->residue;
    _Center* side = atom(6, 1.5, -1.5);
    addSingleResidueCenter(r, side);
    removeCenterFromResidue(r, side);
    EXPECT_EQ(r->kind, kResiduePeptide) << "a side-chain atom does not";
    EXPECT_EQ(side->residue, nullptr);
    // CA belongs to the backbone, so deleting it also ends the peptide record. The residue itself
    // stays, with the three remaining members and no record.
    deleteAtom(molecule, p->ca);
    EXPECT_EQ(r->kind, kResidueDropped);
    EXPECT_EQ(r->record, nullptr);
    EXPECT_EQ(molecule->peptideCount, 0);
    EXPECT_EQ(r->centreCount, 3);
    EXPECT_EQ(GetNextResidue(r), nullptr) << "kind 6 has no chain walk";
}

TEST_F(Residues, BreakingTheCarbonylBondInvalidatesThePeptide) {
    _pepRec* p = peptide(0);
    EXPECT_TRUE(IsValidPeptide(p));
    EXPECT_EQ(ValidateCenterResidue(p->c), 1);
    // The O may be at either end of the link. The loop stops right after the removal, because that
    // changes the very list it is walking.
    for (int32_t i = 0; i < p->c->linkCount; ++i)
        if (p->c->links[i]->a == p->o || p->c->links[i]->b == p->o) {
            removeLink(molecule, p->c->links[i]);
            break;
        }
    EXPECT_FALSE(IsValidPeptide(p));
    _resRec* r = p->residue;
    // Any member can trigger the check: N is passed here although the broken bond was on C. Unlike
    // IsValidPeptide, this call also demotes the residue.
    EXPECT_EQ(ValidateCenterResidue(r->centres[0]), 0);
    EXPECT_EQ(r->kind, kResidueDropped);
}

TEST_F(Residues, ChainWalksAndNumbering) {
    _Chain* chain = insertChain(molecule, 1, nullptr);
    std::vector<_pepRec*> run = chainOf(3, chain);
    EXPECT_EQ(GetNextResidue(run[0]->residue), run[1]->residue);
    EXPECT_EQ(GetPrevResidue(run[2]->residue), run[1]->residue);
    EXPECT_EQ(GetPrevResidue(run[0]->residue), nullptr);
    EXPECT_EQ(FindChainHead(run[2]->residue), run[0]->residue);
    EXPECT_EQ(GetCarbonNeighbor(run[0]), run[1]);
    EXPECT_EQ(GetNitrogenNeighbor(run[1]), run[0]);
    EXPECT_EQ(GetNitrogenNeighbor(run[0]), nullptr);
    EXPECT_EQ(GetCarbonNeighbor(run[2]), nullptr);

    // Numbering continues from whatever the head already has, so 5 leads to 6 and 7. Nothing
    // resets the head to 1.
    run[0]->residue->sequence = 5;
    EXPECT_EQ(RenumberResidues(chain), nullptr);
    EXPECT_EQ(run[1]->residue->sequence, 6);
    EXPECT_EQ(run[2]->residue->sequence, 7);
    EXPECT_EQ(chain->nextSequence, 7) << "the last number given";

    _resRec* plain = insertResidue(molecule, "HOH");
    EXPECT_EQ(GetNextResidue(plain), nullptr);
}

TEST_F(Residues, ACyclicRunEndsTheWalks) {
    _Chain* chain = insertChain(molecule, 1, nullptr);
    std::vector<_pepRec*> run = chainOf(3, chain);
    // Bonding the last C to the first N closes the run into a ring, where a walk without a stop
    // condition would go round for ever. Any member may count as the head, hence the check for
    // non-null only.
    insertLink(molecule, run[2]->c, run[0]->n, 1);
    EXPECT_NE(FindChainHead(run[1]->residue), nullptr);
    RenumberResidues(chain);
    EXPECT_EQ(run[2]->residue->sequence, run[0]->residue->sequence + 2);
}

TEST_F(Residues, ChainEndValences) {
    _pepRec* p = peptide(0);
    _Center* xn = freeValence(p->n, -1, 0, 0);
    _Center* xc = freeValence(p->c, 4, 0, 0);
    EXPECT_EQ(GetNitrogenValence(p), xn);
    EXPECT_EQ(GetCarbonValence(p), xc);
    _pepRec* before = peptide(-5);
    // N now has CA and the previous C as neighbours, so it is no longer a chain end and its free
    // valence is not reported, though it still exists.
    insertLink(molecule, before->c, p->n, 1);
    EXPECT_EQ(GetNitrogenValence(p), nullptr) << "N has two heavy neighbours";
}

TEST_F(Residues, DisplayWordHalvesFallBackToTheStructure) {
    molecule->main->ribbonWord = 0x80001;
    _resRec* r = insertResidue(molecule, "ALA");
    struct Case {
        // Each 16-bit half is chosen separately, and a zero half falls back to the structure's.
        // For 0x20000 the upper half 2 is kept and the lower 1 comes from 0x80001, giving 0x20001.
        uint32_t own, expected;
    } cases[] = {{0, 0x80001}, {0x20000, 0x20001}, {0x3, 0x80003}, {0x40002, 0x40002}};
    for (const Case& c : cases) {
        r->ribbonWord = c.own;
        EXPECT_EQ(GetResDisplayModel(r), c.expected) << std::hex << c.own;
    }
}

TEST_F(Residues, PeptideNamesAndCodes) {
    struct Case {
        const char* name;
        // Lookup ignores case but needs the whole name, so GLYX fails although it begins with GLY.
        // Unknown, empty and null names all give -1.
        int code;
    } cases[] = {{"gly", 1}, {"Pro", 20}, {"HOH", -1}, {"GLYX", -1}, {"his", 18}, {"", -1}, {nullptr, -1}};
    for (const Case& c : cases) EXPECT_EQ(PepNameToCode(c.name), c.code) << (c.name ? c.name : "null");
    _resRec* r = insertResidue(molecule, "UNK");
    _pepRec* p = insertPeptide(molecule, -1, r);
    // A code of -1 is stored as 0, and the label then shows the residue's own name.
    EXPECT_EQ(p->aminoAcid, 0);
    EXPECT_EQ(r->kind, kResiduePeptide);
    EXPECT_EQ(r->record, p);
    EXPECT_STREQ(GetPepLabel(p), "UNK");
}

TEST_F(Residues, DeleteResidueTakesItsAtomsAndValences) {
    _pepRec* p = peptide(0);
    _resRec* r = p->residue;
    _Center* xc = freeValence(p->c, 4, 0, 0);
    addSingleResidueCenter(r, xc);
    _Center* outside = atom(6, 10);
    deleteResidue(r);
    EXPECT_EQ(molecule->residueCount, 0);
    EXPECT_EQ(molecule->peptideCount, 0);
    // The four backbone atoms and the member valence are gone; the atom outside the residue is
    // untouched.
    EXPECT_EQ(molecule->main->centreCount, 1);
    EXPECT_EQ(molecule->main->centres[0], outside);
}

}  // namespace
