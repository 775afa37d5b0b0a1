// Copy and cut of the selected fragment: clones, capping hydrogens,
// constraints and residues whose atoms all come along, picked ribbons, and
// the undoable cut.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CLMacGUI/MacGLX/OpenGL/GLXPickStack.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/builder/ModelKitState.h"
#include "CLMacGUI/builder/NucleotideTemplates.h"
#include "CLMacGUI/builder/PeptideBuild.h"
#include "CLMacGUI/builder/PeptideTemplates.h"
#include "CLMacGUI/model/Residues.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/StructureText.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/shell/FragmentCopy.h"
#include "CLMacGUI/model/tests/support/PreferencesSandbox.h"

namespace {

// Propane C1-C2-C3 (no hydrogens) in a source molecule, and an empty target.
struct FragmentCopy : ::testing::Test {
    // Both molecules draw on this one pool set, so TearDown frees them first and the pools last.
    MolEntityPools* pools = nullptr;
    _Molecule* source = nullptr;
    _Molecule* target = nullptr;
    // The three carbons in chain order; mark() takes indices into this array, so 0 and 2 are the
    // ends and 1 is the middle atom.
    _Center* c[3] = {};
    // The null-terminated list of source atoms that CopySelectedFragment hands back. The fixture
    // frees it with std::free, which does nothing while the pointer is still null.
    _Center** atoms = nullptr;
    void SetUp() override {
        pools = initMolEntityPools();
        ASSERT_NE(pools, nullptr);
        ASSERT_EQ(addMolecule(&source, pools), 0);
        ASSERT_EQ(initMolecule(source, 1), 0);
        ASSERT_EQ(addMolecule(&target, pools), 0);
        ASSERT_EQ(initMolecule(target, 1), 0);
        // C1-C2 lies along the x axis, 1.54 long, so the direction of a cap on C1 can be checked
        // by its y and x alone. C2-C3 is the step (0.51, 1.45), about 1.54 as well.
        const double xyz[3][3] = {{0, 0, 0}, {1.54, 0, 0}, {2.05, 1.45, 0}};
        for (int i = 0; i < 3; ++i)
            c[i] = insertAtom(source, nullptr, 6, kGeometryTetrahedral, 0, xyz[i][0], xyz[i][1], xyz[i][2]);
        insertLink(source, c[0], c[1], 1);
        insertLink(source, c[1], c[2], 1);
        verifyFragments(source);
    }
    void TearDown() override {
        std::free(atoms);
        freeMolecule(target, pools);
        freeMolecule(source, pools);
        freeMolEntityPools(pools);
    }
    // Sets marks on top of those already there and clears none. A test that selects twice has to
    // call clearAllMarked in between.
    void mark(std::initializer_list<int> which) {
        for (int i : which) c[i]->marked = 1;
    }
    // Counts in the source, and by element, so any hydrogen that stands there does not change the
    // figure.
    int carbons() const {
        int n = 0;
        for (int32_t i = 0; i < source->main->centreCount; ++i) n += source->main->centres[i]->atomicNumber == 6;
        return n;
    }
    // Counts atoms of atomic number z in the target: count(6) gives the cloned carbons, count(1)
    // the capping hydrogens of a propane copy.
    int count(int z) const {
        int n = 0;
        for (int32_t i = 0; i < target->main->centreCount; ++i) n += target->main->centres[i]->atomicNumber == z;
        return n;
    }
};

TEST_F(FragmentCopy, OneAtomOfABondGetsAHydrogenAtTheCHLength) {
    // Only C1 is selected, so the C1-C2 bond crosses the edge of the selection and is the one to
    // be capped.
    mark({0});
    ASSERT_EQ(CopySelectedFragment(source, target, &atoms, 0), 0);
    ASSERT_NE(atoms, nullptr);
    // The list names the source's own atoms, not their clones, and the cap has no entry: one atom,
    // then the null that ends it.
    EXPECT_EQ(atoms[0], c[0]);
    EXPECT_EQ(atoms[1], nullptr);
    ASSERT_EQ(target->main->centreCount, 2);
    _Center* clone = target->main->centres[0];
    _Center* h = target->main->centres[1];
    EXPECT_EQ(clone->atomicNumber, 6);
    EXPECT_EQ(h->atomicNumber, 1);
    EXPECT_TRUE(h->flags & kCenterFreeValence);
    ASSERT_EQ(clone->linkCount, 1);
    // Starts at zero so that a lookup which finds no length fails the 0.9 check below, instead of
    // letting a cap that sits on top of its carbon pass.
    double ch = 0;
    findBondLength(6, clone->geometry, 1, kGeometryTerminal, 1, &ch);
    EXPECT_GT(ch, 0.9);
    EXPECT_NEAR(GetCenterDistance(clone, h), ch, 1e-6);
    EXPECT_NEAR(h->y, 0, 1e-9) << "the cap lies along the cut bond";
    // A y of zero would also fit a cap on the far side of C1. C2 is at x = 1.54 and C1 at 0, so a
    // positive x puts the cap on the side of the lost neighbour.
    EXPECT_GT(h->x, 0);
    // The copy also leaves its structure as text in this global string, which ResidueCopy reads
    // back in its last test.
    ASSERT_NE(gHaveScrapStructure, nullptr);
    EXPECT_GT(GetOVStringLen(gHaveScrapStructure), 0);
    EXPECT_EQ(source->main->centreCount, 3) << "copy leaves the source alone";
}

TEST_F(FragmentCopy, BondsBetweenClonesAreKept) {
    // With the whole chain selected no bond crosses the edge, so the result is three carbons, both
    // bonds and no hydrogen.
    mark({0, 1, 2});
    ASSERT_EQ(CopySelectedFragment(source, target, &atoms, 0), 0);
    EXPECT_EQ(count(6), 3);
    EXPECT_EQ(count(1), 0);
    EXPECT_EQ(target->main->linkCount, 2);
}

TEST_F(FragmentCopy, ConstraintsComeOnlyWithAllTheirAtoms) {
    // The oxygen on C1 lengthens the chain to O-C1-C2-C3, which gives the dihedral constraint its
    // four atoms.
    _Center* o = insertAtom(source, nullptr, 8, kGeometryTetrahedral, 0, -1.4, 0, 0);
    insertLink(source, o, c[0], 1);
    // The three constraints use two, three and four atoms, with null in the unused slots. Marking
    // C1 and C2 covers only the first, adding C3 covers the second, and adding the oxygen covers
    // the third.
    insertConstraint(source, 0, 1, c[0], c[1], nullptr, nullptr, 1.5, 1.5, 0, 1);
    insertConstraint(source, 0, 2, c[0], c[1], c[2], nullptr, 110, 110, 0, 1);
    insertConstraint(source, 0, 4, o, c[0], c[1], c[2], 60, 60, 0, 1);
    struct Case {
        const char* name;
        std::initializer_list<int> marked;
        bool withO;
        int constraints;
    } cases[] = {
        {"distance only: the angle's third atom is not cloned", {0, 1}, false, 1},
        {"distance and angle, not the dihedral", {0, 1, 2}, false, 2},
        {"all three", {0, 1, 2}, true, 3},
    };
    for (const Case& k : cases) {
        // The marks of the case before are still set, and mark() only adds to them. The oxygen is
        // not in c, so its mark is set by hand.
        clearAllMarked(source);
        mark(k.marked);
        o->marked = k.withO;
        // The target is emptied for each case; otherwise its constraints would add up, and the
        // second case would count 1 + 2 = 3 instead of 2.
        freeMoleculeData(target);
        ASSERT_EQ(initMolecule(target, 0), 0);
        // The list from the case before is released before the next copy overwrites the pointer;
        // in the first case it is still null.
        std::free(atoms);
        ASSERT_EQ(CopySelectedFragment(source, target, &atoms, 0), 0) << k.name;
        EXPECT_EQ(target->constraintCount, k.constraints) << k.name;
        for (int32_t i = 0; i < target->constraintCount; ++i)
            for (_Center* a : target->constraints[i]->centres) {
                if (!a) continue;
                // The right count is not enough: a copied constraint that still pointed at source
                // atoms would pass it, so the owner of each atom is checked too.
                EXPECT_EQ(a->molecule, target) << k.name;
            }
    }
}

TEST_F(FragmentCopy, ALoneHydrogenCapIsListedButNotCloned) {
    // This hydrogen is the only marked atom. The copy makes no clone of it and no cap for its bond
    // to C1, so the target stays empty while the list still names it.
    _Center* h = insertAtom(source, nullptr, 1, kGeometryTerminal, 0, -1.09, 0, 0);
    insertLink(source, h, c[0], 1);
    h->marked = 1;
    ASSERT_EQ(CopySelectedFragment(source, target, &atoms, 0), 0);
    EXPECT_EQ(target->main->centreCount, 0);
    ASSERT_NE(atoms, nullptr);
    EXPECT_EQ(atoms[0], h);
}

TEST_F(FragmentCopy, CutRemovesTheCopiedAtomsAsOneUndoableEdit) {
    mark({2});
    ASSERT_EQ(CopySelectedFragment(source, target, &atoms, 0), 0);
    // The cut works from the list that the copy filled, so the copy has to come first. It takes
    // the list over and sets the pointer to null, which leaves TearDown nothing to free.
    ASSERT_EQ(CutSelectedFragment(source, &atoms), 0);
    EXPECT_EQ(atoms, nullptr);
    EXPECT_EQ(carbons(), 2);
    EXPECT_NE(std::strstr(GetUndoMenuState()->title, "Undo Cut"), nullptr) << GetUndoMenuState()->title;
    // One undo must be enough to restore the third carbon, which shows that the cut was recorded
    // as a single edit.
    ASSERT_EQ(UndoStructure(source), 0);
    EXPECT_EQ(carbons(), 3) << "undo brings the cut atom back";
}

TEST_F(FragmentCopy, CutOfNothingIsNoEdit) {
    // No copy has run, so the list is still null; the cut reports success and leaves all three
    // atoms in place.
    ASSERT_EQ(CutSelectedFragment(source, &atoms), 0);
    EXPECT_EQ(source->main->centreCount, 3);
}

// Residues built by the model kit in a source molecule shown in a view (for
// ribbon picks), the kit's templates in a library molecule, and an empty
// target.
struct ResidueCopy : ::testing::Test {
    MolEntityPools* pools = nullptr;
    _Molecule* library = nullptr;
    _Molecule* source = nullptr;
    _Molecule* target = nullptr;
    _MoleculeView* view = nullptr;
    _glx* glx = nullptr;
    _Center** atoms = nullptr;
    void SetUp() override {
        pools = initMolEntityPools();
        ASSERT_NE(pools, nullptr);
        for (_Molecule** m : {&library, &source, &target}) {
            ASSERT_EQ(addMolecule(m, pools), 0);
            ASSERT_EQ(initMolecule(*m, 1), 0);
        }
        // The templates are released in TearDown by calls that take no molecule, so they are
        // shared state rather than part of the fixture. They are loaded anew for each test, before
        // anything is built.
        ASSERT_EQ(LoadPeptides(library), 0);
        LoadNucleotides(library);
        // gModelKit is global and the nucleotide test writes its sequence text, so each test
        // starts from a reset state.
        ResetModelKitState();
        glx = newGLX();
        ASSERT_NE(glx, nullptr);
        ASSERT_EQ(addMoleculeView(&view, pools), 0);
        ASSERT_EQ(initMoleculeView(view, pools), 0);
        // The copy is given only the source molecule, so a picked ribbon has to be reachable from
        // it: source->view leads to the view, and view->glx to the pick stack.
        view->molecule = source;
        view->glx = glx;
        source->view = view;
    }
    void TearDown() override {
        std::free(atoms);
        FreePeptideTemplates();
        FreeNucleotideTemplates();
        // Freeing the source clears its view's pick stack: the view goes last.
        for (_Molecule* m : {target, source, library}) freeMolecule(m, pools);
        // The pools go after the three molecules that came from them, and the glx last, because
        // the view still points to it.
        freeMolEntityPools(pools);
        FreeGLX(&glx);
    }
    // The sequence is lower-case residue names with spaces between them: "ala gly" gives the
    // residues ALA and GLY. The labels are filled in afterwards, as tests compare them.
    void buildPeptide(const char* sequence) {
        const double at[3] = {0, 0, 0};
        ASSERT_NE(addPeptideSequence(source, nullptr, at, sequence, nullptr, nullptr, nullptr), nullptr);
        fillLabels(source->main);
    }
    void markResidue(const _resRec* r) {
        for (int32_t i = 0; i < r->centreCount; ++i) r->centres[i]->marked = 1;
    }
    void markAllAtoms() {
        for (int32_t i = 0; i < source->main->centreCount; ++i) source->main->centres[i]->marked = 1;
    }
    // The clone of a source atom: the target atom at its place.
    _Center* cloneAt(const _Center* c) const {
        // Exact comparison of the coordinates works because a copy keeps them unchanged. A null
        // result means the atom was not copied, and some tests rely on that.
        for (int32_t i = 0; i < target->main->centreCount; ++i) {
            _Center* t = target->main->centres[i];
            if (t->atomicNumber == c->atomicNumber && t->x == c->x && t->y == c->y && t->z == c->z) return t;
        }
        return nullptr;
    }
};

TEST_F(ResidueCopy, AWholeDipeptideKeepsItsResiduesChainAndPeptideRecords) {
    buildPeptide("ala gly");
    ASSERT_EQ(source->residueCount, 2);
    markAllAtoms();
    ASSERT_EQ(CopySelectedFragment(source, target, &atoms, 0), 0);
    ASSERT_EQ(target->residueCount, 2);
    ASSERT_EQ(target->peptideCount, 2);
    for (int32_t i = 0; i < 2; ++i) {
        const _resRec* from = source->residues[i];
        const _resRec* to = target->residues[i];
        SCOPED_TRACE(from->name);
        EXPECT_STREQ(to->name, from->name);
        EXPECT_EQ(to->kind, kResiduePeptide);
        EXPECT_EQ(to->sequence, from->sequence);
        ASSERT_NE(to->chain, nullptr);
        EXPECT_STREQ(to->chain->label, from->chain->label);
        ASSERT_EQ(to->centreCount, from->centreCount);
        // Compares slot by slot, so the atoms must also keep their order within the residue.
        for (int32_t k = 0; k < to->centreCount; ++k) EXPECT_EQ(to->centres[k], cloneAt(from->centres[k])) << k;
        const auto* p = static_cast<const _pepRec*>(from->record);
        const auto* q = static_cast<const _pepRec*>(to->record);
        ASSERT_NE(q, nullptr);
        // The links must close within the copy: the record points to the copied residue, and
        // below, the copied atom does too, not to their source counterparts.
        EXPECT_EQ(q->residue, to);
        EXPECT_EQ(q->aminoAcid, p->aminoAcid);
        EXPECT_EQ(q->n, cloneAt(p->n));
        EXPECT_EQ(q->ca, cloneAt(p->ca));
        EXPECT_EQ(q->c, cloneAt(p->c));
        EXPECT_EQ(q->o, cloneAt(p->o));
        EXPECT_TRUE(IsValidPeptide(q));
        EXPECT_EQ(q->ca->residue, to);
    }
    // Equal labels would also be found on two separate chains, so this compares the chain pointers
    // themselves.
    EXPECT_EQ(target->residues[0]->chain, target->residues[1]->chain) << "one chain in the copy too";
    EXPECT_EQ(GetNextResidue(target->residues[0]), target->residues[1]) << "the amide bond joins the copies";
    EXPECT_EQ(source->residueCount, 2) << "copy leaves the source alone";
}

TEST_F(ResidueCopy, HalfAResidueGivesPlainClonesAndNoResidue) {
    buildPeptide("ala");
    const auto* p = static_cast<const _pepRec*>(source->residues[0]->record);
    ASSERT_STREQ(p->ca->shortLabel, "CA");
    // Two atoms of the residue are selected and the rest are not, so the residue and its peptide
    // record must stay behind.
    p->n->marked = p->ca->marked = 1;
    ASSERT_EQ(CopySelectedFragment(source, target, &atoms, 0), 0);
    EXPECT_EQ(target->residueCount, 0);
    EXPECT_EQ(target->peptideCount, 0);
    _Center* ca = cloneAt(p->ca);
    ASSERT_NE(ca, nullptr);
    EXPECT_EQ(ca->residue, nullptr);
    // Labelled afresh as atoms of their element, not as backbone atoms.
    ASSERT_NE(ca->shortLabel, nullptr);
    EXPECT_STRNE(ca->shortLabel, "CA");
    // rfind with position 0 tests the start of the label only: "C1" would pass and "H1" would not.
    EXPECT_EQ(std::string(ca->label).rfind("C", 0), 0u) << ca->label;
    EXPECT_STRNE(cloneAt(p->n)->shortLabel, "N");
}

TEST_F(ResidueCopy, APickedRibbonCopiesItsResiduesAtoms) {
    buildPeptide("ala gly");
    _resRec* gly = source->residues[1];
    ASSERT_STREQ(gly->name, "GLY");
    // The pick carries the residue's address as an integer. No atom is marked in this test, so the
    // selection comes from the pick alone.
    element ribbon{kElemResidue, reinterpret_cast<uintptr_t>(gly), 0, nullptr};
    ASSERT_EQ(pushPickStack(glx, &ribbon), 0);
    ASSERT_EQ(CopySelectedFragment(source, target, &atoms, 0), 0);
    int listed = 0;
    while (atoms[listed]) {
        // A listed atom either belongs to GLY or is a free valence. Together with the count below,
        // this rules out atoms taken along from ALA's backbone.
        EXPECT_EQ(atoms[listed]->residue == gly || (atoms[listed]->flags & kCenterFreeValence), true);
        ++listed;
    }
    EXPECT_EQ(listed, gly->centreCount);
    ASSERT_EQ(target->residueCount, 1);
    EXPECT_STREQ(target->residues[0]->name, "GLY");
    EXPECT_EQ(target->residues[0]->centreCount, gly->centreCount);
    EXPECT_EQ(cloneAt(static_cast<const _pepRec*>(source->residues[0]->record)->ca), nullptr) << "ALA stays behind";
}

TEST_F(ResidueCopy, AWholeNucleotideKeepsItsFiveBackboneAtoms) {
    // addNucleotide has no argument for the sequence, so the text is set in the global kit state
    // before the call; "AC" gives two residues, A and then C.
    std::snprintf(gModelKit.sequenceText, sizeof gModelKit.sequenceText, "%s", "AC");
    const double at[3] = {0, 0, 0};
    ASSERT_NE(addNucleotide(source, nullptr, at, 1, 0, 2, kStrandDna, 3.375, 36.0), nullptr);
    ASSERT_EQ(source->residueCount, 2);
    const _resRec* c = source->residues[1];
    const auto* from = static_cast<const _NucleotideRec*>(c->record);
    ASSERT_TRUE(IsValidNucleotide(from)) << "the second residue carries the phosphate";
    markResidue(c);
    ASSERT_EQ(CopySelectedFragment(source, target, &atoms, 0), 0);
    ASSERT_EQ(target->residueCount, 1);
    ASSERT_EQ(target->nucleotideCount, 1);
    const _resRec* copy = target->residues[0];
    EXPECT_STREQ(copy->name, "C");
    EXPECT_EQ(copy->kind, kResidueNucleotide);
    const auto* to = static_cast<const _NucleotideRec*>(copy->record);
    ASSERT_NE(to, nullptr);
    EXPECT_EQ(to->residue, copy);
    EXPECT_EQ(to->base, from->base);
    // Both arrays list the five atoms in the same order, so index i compares the same field of the
    // two records.
    const _Center* const was[5] = {from->phosphorus, from->o1p, from->o2p, from->o3, from->o5};
    const _Center* const is[5] = {to->phosphorus, to->o1p, to->o2p, to->o3, to->o5};
    for (int i = 0; i < 5; ++i) {
        // Null is ruled out first, since a missing atom and a cloneAt that finds nothing would
        // otherwise compare as equal.
        ASSERT_NE(is[i], nullptr) << i;
        EXPECT_EQ(is[i]->molecule, target) << i;
        EXPECT_EQ(is[i], cloneAt(was[i])) << i;
    }
    EXPECT_STREQ(copy->chain->label, c->chain->label);
}

TEST_F(ResidueCopy, TheScrapStructureTextReadsBackWithItsResidues) {
    buildPeptide("ala gly");
    markAllAtoms();
    ASSERT_EQ(CopySelectedFragment(source, target, &atoms, 0), 0);
    ASSERT_NE(gHaveScrapStructure, nullptr);
    // A fresh molecule, so that the atoms and residues counted below can only come from the text.
    _Molecule* pasted = nullptr;
    ASSERT_EQ(addMolecule(&pasted, pools), 0);
    ASSERT_EQ(initMolecule(pasted, 1), 0);
    EXPECT_EQ(ReadStructure(GetOVStringBuffer(gHaveScrapStructure), pasted->main, nullptr), 0);
    EXPECT_EQ(pasted->main->centreCount, target->main->centreCount);
    ASSERT_EQ(pasted->residueCount, 2);
    EXPECT_EQ(pasted->peptideCount, 2);
    const char* names[2] = {"ALA", "GLY"};
    for (int32_t i = 0; i < 2; ++i) {
        const _resRec* r = pasted->residues[i];
        EXPECT_STREQ(r->name, names[i]);
        EXPECT_EQ(r->centreCount, target->residues[i]->centreCount);
        ASSERT_NE(r->chain, nullptr);
        EXPECT_STREQ(r->chain->label, source->residues[i]->chain->label);
        EXPECT_TRUE(IsValidPeptide(static_cast<const _pepRec*>(r->record))) << names[i];
    }
    // TearDown knows only its own three molecules, so this one is freed here, while the pools
    // still exist.
    freeMolecule(pasted, pools);
}

}  // namespace
