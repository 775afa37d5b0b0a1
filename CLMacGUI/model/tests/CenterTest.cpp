// Atoms: creation defaults, bond profiles, geometry and valence deduction,
// deletion with everything that refers to the atom, labels, chains,
// centre groups, formal charges and van der Waals radii.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/VectorMath.h"
#include "CLMacGUI/model/tests/ModelFixture.h"
#include "CLMacGUI/model/Preferences.h"

namespace {

using Atoms = MoleculeFixture;

// Multiplying by this turns degrees into the radians that cos and sin expect.
constexpr double kDeg = M_PI / 180;

// Position at distance r from the origin in the xy plane at angle a (deg).
void polar(double r, double a, double* out) {
    // For example, r = 1.5 and a = 109 give about (-0.49, 1.42, 0).
    out[0] = r * std::cos(a * kDeg);
    out[1] = r * std::sin(a * kDeg);
    out[2] = 0;
}

TEST_F(Atoms, NewAtomDefaults) {
    _Center* dummy = atom(0);
    EXPECT_FLOAT_EQ(dummy->vdwRadius, 0.5f);
    EXPECT_EQ(dummy->isotope, 0);
    EXPECT_EQ(dummy->model, -1);
    EXPECT_FALSE(CenterHasFormalCharge(dummy));
    // An atom without a charge holds the marker 0x7fff as its numerator, while
    // GetCenterFormalCharge turns that state into 0/1. Code reading the numerator directly must
    // therefore ask CenterHasFormalCharge first.
    EXPECT_EQ(GetCenterFormalChargeNumerator(dummy), 0x7fff);
    EXPECT_EQ(GetCenterFormalCharge(dummy), CFraction(0, 1));
    EXPECT_EQ(dummy->explicitHydrogens, -1);
    EXPECT_EQ(dummy->flags, kCenterNew);
    EXPECT_EQ(dummy->linkCapacity, 8);

    _Center* carbon = insertAtom(molecule, "C7", 6, kGeometryTetrahedral, 1, 1, 2, 3);
    EXPECT_EQ(carbon->isotope, 12);
    EXPECT_FLOAT_EQ(carbon->vdwRadius, 1.92f);
    EXPECT_STREQ(carbon->shortLabel, "C7");
    EXPECT_EQ(carbon->label, nullptr) << "full labels come later";
    EXPECT_EQ(carbon->flags, kCenterNew | kCenterFreeValence);
    EXPECT_EQ(GetCenterXYZ(carbon, nullptr)[2], 3);

    // The flag is set by hand after creation, so finding it on the copy shows that cloneAtom
    // carries over the flags of the source atom and not just the creation defaults.
    carbon->flags |= kCenterFrozen;
    _Center* copy = cloneAtom(molecule, carbon);
    EXPECT_STREQ(copy->shortLabel, "C7");
    EXPECT_TRUE(copy->flags & kCenterFrozen);
    EXPECT_EQ(cloneAtom(molecule, nullptr), nullptr);
}

// A bond profile is a hexadecimal number whose digit k, counted from the right and from 0, is the
// number of bonds of order k. One double and two single bonds give 0x120; two aromatic bonds
// (order 5) and one single give 0x200010.
TEST_F(Atoms, BondProfiles) {
    _Center* c = atom(6);
    _Center* ligand = insertAtom(molecule, nullptr, 0, kGeometryLigandPoint, 0, 2, 0, 0);
    insertLink(molecule, c, ligand, 0);
    for (int i = 0; i < 3; ++i) insertLink(molecule, c, atom(1, 0, 1.0 + i), 1);
    EXPECT_EQ(GetCenterBondProfile(c), 0x30u) << "ligand bonds are not counted";
    // The mask chooses the digit to count: 0xF stands for order 0 and 0xF0 for order 1. This count
    // includes the ligand link that the profile leaves out, otherwise the profile would read 0x31.
    EXPECT_EQ(GetCenterBondTypeCount(c, 0xF), 1) << "but every zero-order link counts here";
    EXPECT_EQ(GetCenterBondTypeCount(c, 0xF0), 3);

    _Center* n = atom(7, 10);
    insertLink(molecule, n, atom(6, 11), 2);
    insertLink(molecule, n, atom(6, 12), 1);
    insertLink(molecule, n, atom(1, 13), 1);
    EXPECT_EQ(GetCenterBondProfile(n), 0x120u);
    _Center* ar = atom(6, 20);
    insertLink(molecule, ar, atom(6, 21), 5);
    insertLink(molecule, ar, atom(6, 22), 5);
    insertLink(molecule, ar, atom(1, 23), 1);
    EXPECT_EQ(GetCenterBondProfile(ar), 0x200010u);
    // An aromatic bond adds 1.5 to the valence, so the sum is 1.5 + 1.5 + 1 = 4.
    EXPECT_DOUBLE_EQ(CenterValence(ar), 4.0);
}

// The rows vary the number of neighbours, their directions, lengths and bond orders separately,
// because all of these can decide the type. Two single bonds alone lead to three different answers
// in the first three rows.
TEST_F(Atoms, DeduceGeometry) {
    struct Case {
        const char* name;
        int neighbours;
        double angles[3];   // directions in the xy plane, degrees
        double length;
        int orders[3];
        bool pyramid;
        int expected;
    } cases[] = {
        {"water", 2, {0, 104.5}, 0.96, {1, 1}, false, kGeometryTrigonal},
        {"ether carbon", 2, {0, 109}, 1.54, {1, 1}, false, kGeometryTetrahedral},
        {"linear", 2, {0, 175}, 1.2, {1, 1}, false, kGeometryLinear},
        {"planar three", 3, {0, 120, 240}, 1.4, {1, 1, 1}, false, kGeometryTrigonal},
        {"pyramid", 3, {0, 120, 240}, 1.4, {1, 1, 1}, true, kGeometryTetrahedral},
        {"one single", 1, {0}, 1.5, {1}, false, kGeometryTetrahedral},
        {"nitrile", 1, {0}, 1.15, {3}, false, kGeometryLinear},
        {"triple with three", 3, {0, 120, 240}, 1.4, {3, 1, 1}, false, kGeometryTetrahedral},
        {"carbonyl", 1, {0}, 1.2, {2}, false, kGeometryTrigonal},
        {"allene", 2, {0, 180}, 1.3, {2, 2}, false, kGeometryLinear},
        {"aromatic", 2, {0, 120}, 1.4, {5, 5}, false, kGeometryTrigonal},
        {"zero order", 1, {0}, 2.0, {0}, false, kGeometryTrigonal},
    };
    for (const Case& c : cases) {
        // The pointer difference is the row number, so each case is built 100 further along z and
        // its atoms stay far from those of the others in the shared molecule.
        _Center* centre = atom(6, 0, 0, 100.0 * (&c - cases));
        for (int i = 0; i < c.neighbours; ++i) {
            double p[3];
            polar(c.length, c.angles[i], p);
            if (c.pyramid) {
                // The in-plane part shrinks from 1.4 to 1.12 and the atom then drops by 0.8, which
                // leaves a bond of about 1.38 and angles near 90 degrees. The height is set after
                // the scaling, which would otherwise shrink it too.
                V_Multd(0.8, p, p);
                p[2] = -0.8;
            }
            insertLink(molecule, centre, atom(1, p[0], p[1], centre->z + p[2]), c.orders[i]);
        }
        EXPECT_EQ(CenterDeduceType(centre), c.expected) << c.name;
    }
    _Center* five = atom(15, 0, 0, -50);
    for (int i = 0; i < 5; ++i) insertLink(molecule, five, atom(9, i, 1, -50), 1);
    EXPECT_EQ(CenterDeduceType(five), 5);
    EXPECT_EQ(CenterDeduceType(atom(6, 0, 0, -80)), kGeometryTetrahedral) << "no neighbours";
}

// Each case checks four things: the return value, the bonds to add, the bonds to remove and the
// geometry. The two nitrogen rows differ only in the charge: four single bonds are one too many
// when neutral and just right at +1.
TEST_F(Atoms, DeduceNewValency) {
    struct Case {
        const char* name;
        int z;
        // Unused entries are zero and end the list in the loop below, so a bond of order 0 cannot
        // be given here.
        int orders[4];
        int mode;
        int charge;
        int expectResult, expectAdd, expectRemove, expectGeometry;
    } cases[] = {
        {"carbon two singles", 6, {1, 1}, 0, 0, 1, 2, 0, 3},
        {"carbon in linear mode with one single", 6, {1}, 2, 0, 0, 1, 0, 1},
        {"ammonium-like nitrogen", 7, {1, 1, 1, 1}, 1, 0, 1, 0, 1, 3},
        {"charged nitrogen", 7, {1, 1, 1, 1}, 1, 1, 1, 0, 0, 3},
        {"sulfoxide", 16, {2, 1}, 1, 0, 1, 1, 0, 3},
        {"sulfone", 16, {2, 2}, 1, 0, 1, 2, 0, 3},
        {"oxygen one single", 8, {1}, 3, 0, 1, 1, 0, 2},
        {"dummy", 0, {1}, 0, 0, 1, 0, 0, -7},
        {"metal", 26, {1}, 0, 0, 1, 0, 0, -7},
    };
    for (const Case& c : cases) {
        _Center* centre = atom(c.z, 0, 0, 100.0 * (&c - cases));
        int n = 0;
        for (int order : c.orders) {
            if (!order) break;
            double p[3];
            // Neighbours are spread at 0, 109, 218 and 327 degrees, so none of them coincide.
            polar(1.5, 109.0 * n++, p);
            insertLink(molecule, centre, atom(6, p[0], p[1], centre->z), order);
        }
        if (c.charge) centre->formalCharge = CFraction(c.charge, 1);
        // The outputs start at values that no real answer uses. A row expecting the geometry -7
        // thus states that the function left it untouched, as for the dummy and the metal.
        int add = -1, remove = -1, geometry = -7;
        EXPECT_EQ(CenterDeduceNewValency(centre, &add, &remove, &geometry, c.mode), c.expectResult) << c.name;
        EXPECT_EQ(add, c.expectAdd) << c.name;
        EXPECT_EQ(remove, c.expectRemove) << c.name;
        EXPECT_EQ(geometry, c.expectGeometry) << c.name;
    }
}

// Ethane starts with 8 atoms and 7 bonds. Deleting c1 takes it and its three free valences away,
// and the bond to c2 stays with a new cap on its end, leaving 5 atoms and 4 bonds.
TEST_F(Atoms, DeletingAnEthaneCarbonCapsItsBond) {
    _Center* c1 = atom(6, 0, 0, 0);
    _Center* c2 = atom(6, 1.53, 0, 0);
    _Link* cc = insertLink(molecule, c1, c2, 1);
    for (int i = 0; i < 3; ++i) {
        // Steps of 2.1 radians are about 120 degrees, so the three free valences stand evenly
        // around the bond axis.
        freeValence(c1, -0.5, std::cos(i * 2.1), std::sin(i * 2.1));
        freeValence(c2, 2.0, std::cos(i * 2.1), std::sin(i * 2.1));
    }
    ASSERT_EQ(molecule->main->centreCount, 8);
    ASSERT_EQ(deleteAtom(molecule, c1), 0);
    EXPECT_EQ(molecule->main->centreCount, 5) << "c1 and its three free valences go, one cap comes";
    EXPECT_EQ(molecule->main->linkCount, 4);
    EXPECT_EQ(c2->linkCount, 4);
    // The bond record outlives the deletion with one end replaced. Which end holds the cap is not
    // assumed, so the one that is not c2 is taken.
    _Center* cap = cc->a == c2 ? cc->b : cc->a;
    EXPECT_TRUE(cap->flags & kCenterFreeValence);
    EXPECT_EQ(cap->atomicNumber, 1);
    EXPECT_EQ(cap->linkCount, 1);
    EXPECT_NEAR(GetCenterDistance(cap, c2), 1.096, 1e-9) << "moved to the C-H length";
    EXPECT_NEAR(cc->length, 1.096, 1e-6) << "and oriented";
}

// Deleting a free valence puts no cap in its place, unlike deleting a carbon. The bond disappears,
// and an atom left without bonds loses its geometry.
TEST_F(Atoms, DeletingTheOnlyFreeValenceClearsTheGeometry) {
    _Center* c = atom(6);
    _Center* h = freeValence(c, 1, 0, 0);
    EXPECT_EQ(deleteAtom(molecule, h), 0);
    EXPECT_EQ(c->geometry, kGeometryNone);
    EXPECT_EQ(c->linkCount, 0);
    EXPECT_EQ(molecule->main->centreCount, 1);
    EXPECT_EQ(deleteAtom(molecule, c), 0);
    EXPECT_EQ(molecule->main->centreCount, 0);
}

// The two order-0 bonds to the ring atoms vanish, while the order-1 bond to the metal is kept and
// capped. The metal, two ring atoms and the cap make the final 4.
TEST_F(Atoms, DeletingALigandPointFreesItsBonds) {
    _Center* metal = atom(26);
    _Center* ring[2] = {atom(6, 2, 0, 0), atom(6, 2, 1, 0)};
    _Center* lig = insertAtom(molecule, nullptr, 0, kGeometryLigandPoint, 0, 2, 0.5, 0);
    insertLink(molecule, lig, ring[0], 0);
    insertLink(molecule, lig, ring[1], 0);
    _Link* toMetal = insertLink(molecule, lig, metal, 1);
    ASSERT_NE(toMetal, nullptr);
    EXPECT_EQ(deleteAtom(molecule, lig), 0);
    EXPECT_EQ(ring[0]->linkCount, 0);
    EXPECT_EQ(metal->linkCount, 1) << "the metal's bond is capped";
    EXPECT_EQ(molecule->main->centreCount, 4);
}

// Builds the records that refer to atoms by hand, as their editors will.
template <typename T>
T* take(RecordPool* pool, T*** array, int32_t* count, int32_t* capacity) {
    // The record is both taken from the pool and appended to the molecule's array, which raises
    // the count. A record that was only taken would not be listed under the molecule.
    T* record = static_cast<T*>(takeRecord(pool, 25, sizeof(T)));
    pointerArrayAppend(array, count, capacity, 25, record);
    return record;
}

// Atom o appears in a hydrogen bond, a constraint, a plane, a point, a fold and a transition, and
// each of these must go with it. The constraint named keep joins only n and h and must survive.
TEST_F(Atoms, RemovingAnAtomRemovesWhatRefersToIt) {
    _Center* h = atom(1, 0, 0, 0);
    _Center* o = atom(8, 1.9, 0, 0);
    _Center* n = atom(7, 3, 0, 0);
    _Link* hb = insertHLink(molecule, h, o);
    ASSERT_NE(hb, nullptr);
    EXPECT_STREQ(hb->label, "HBond1");

    _Constraint* c = take(&molecule->constraintPool, &molecule->constraints, &molecule->constraintCount, &molecule->constraintCapacity);
    c->centres[0] = n;
    c->centres[1] = o;
    c->label = strdup("Constraint1");
    // The record is built by hand, so its label has to be reserved by hand as well. The last
    // checks then show that removal releases it.
    reserveLabel(&molecule->labels, "Constraint1");
    _Constraint* keep = take(&molecule->constraintPool, &molecule->constraints, &molecule->constraintCount, &molecule->constraintCapacity);
    keep->centres[0] = n;
    keep->centres[1] = h;
    _Plane* plane = take(&molecule->planePool, &molecule->planes, &molecule->planeCount, &molecule->planeCapacity);
    plane->anchors = static_cast<_Center**>(std::calloc(3, sizeof(_Center*)));
    plane->anchors[0] = n;
    plane->anchors[1] = o;
    plane->anchorCount = 2;
    _Point* point = take(&molecule->pointPool, &molecule->points, &molecule->pointCount, &molecule->pointCapacity);
    point->anchors = static_cast<_Center**>(std::calloc(1, sizeof(_Center*)));
    point->anchors[0] = o;
    point->anchorCount = 1;
    _Fold* fold = static_cast<_Fold*>(std::calloc(1, sizeof(_Fold)));
    *fold = {molecule, o, n, 1, nullptr};
    molecule->folds = fold;
    // The counters on both atoms are set to match the single fold, as nothing else does so for a
    // record made by hand.
    o->foldCount = n->foldCount = 1;
    _Transition* t = static_cast<_Transition*>(std::calloc(1, sizeof(_Transition)));
    // The atom sits in the third slot with the earlier ones null, so finding it requires a search
    // that does not stop at an empty slot.
    t->centres[2] = o;
    molecule->transitions = t;

    // removeAtom can be called directly because o has no ordinary bonds; the hydrogen bond does
    // not hold it back.
    removeAtom(molecule, o);
    EXPECT_EQ(molecule->hLinkCount, 0);
    EXPECT_EQ(h->hLinkCount, 0);
    EXPECT_EQ(molecule->constraintCount, 1);
    EXPECT_EQ(molecule->constraints[0], keep);
    EXPECT_EQ(molecule->planeCount, 0);
    EXPECT_EQ(molecule->pointCount, 0);
    EXPECT_EQ(molecule->folds, nullptr);
    EXPECT_EQ(molecule->transitions, nullptr);
    EXPECT_EQ(molecule->main->centreCount, 2);
    // reserveLabel returns 1 when the label was still free.
    EXPECT_EQ(reserveLabel(&molecule->labels, "Constraint1"), 1) << "its label is free again";
    EXPECT_EQ(reserveLabel(&molecule->labels, "HBond1"), 1);
}

// removeAtom leaves an atom alone while it has bonds. deleteAtom is the call that deals with the
// bonds as well.
TEST_F(Atoms, AnAtomWithBondsStays) {
    _Center* a = atom(6);
    _Center* b = atom(6, 1.5);
    insertLink(molecule, a, b, 1);
    removeAtom(molecule, a);
    EXPECT_EQ(molecule->main->centreCount, 2);
}

TEST_F(Atoms, LabelsAreReusedAfterDeletion) {
    _Center* a = atom(6);
    _Center* b = atom(6, 2);
    _Center* d = atom(0, 4);
    fillLabels(molecule->main);
    EXPECT_STREQ(a->label, "C1");
    EXPECT_STREQ(b->label, "C2");
    EXPECT_STREQ(d->label, "H1") << "a dummy takes hydrogen labels";
    EXPECT_STREQ(a->shortLabel, "C1");
    // Removing the atom gives up "C1", and the next carbon takes that lowest free number rather
    // than "C3".
    removeAtom(molecule, a);
    _Center* c = atom(6, 3);
    SetCenterUniqueLabel(molecule, c);
    EXPECT_STREQ(c->label, "C1");

    // With C1 and C2 in use, reserving C3 to C6 makes 7 the next free carbon number. The request
    // for "C5" below then collides and becomes "C5" followed by "7".
    for (int i = 3; i <= 6; ++i) {
        char label[8];
        std::snprintf(label, sizeof label, "C%d", i);
        reserveLabel(&molecule->labels, label);
    }
    _Center* e = atom(6, 5);
    EXPECT_STREQ(SetCenterLabel(molecule, e, "C5"), "C57") << "taken: the label followed by the next free carbon";
    ClearAtomLabel(molecule, e);
    EXPECT_EQ(e->label, nullptr);
    EXPECT_EQ(e->shortLabel, nullptr);

    _Center* lig = insertAtom(molecule, nullptr, 0, kGeometryLigandPoint, 0, 0, 0, 9);
    SetCenterUniqueLabel(molecule, lig);
    EXPECT_STREQ(lig->label, "Lig1");

    _Link link{};
    // Bond labels hold every generated label ("Bond1000" and up) whole.
    SetLinkLabel(&link, "ABCDEFGHIJ");
    EXPECT_STREQ(link.label, "ABCDEFGHIJ");
    SetLinkLabel(&link, "ABCDEFGHIJKLMNOPQRST");
    // Longer text is cut to its first 15 characters, here A to O.
    EXPECT_STREQ(link.label, "ABCDEFGHIJKLMNO");
}

// The full label joins the chain label, residue name, sequence number and short label: chain A,
// ALA, 12 and C1 give A:ALA12\C1, with a single backslash.
TEST_F(Atoms, ResidueLabels) {
    _Chain* chain = insertChain(molecule, 1, nullptr);
    _resRec residue{};
    // The residue lives on the stack and is never inserted into the molecule, so its borrowed
    // literal name is not freed with the molecule.
    residue.name = const_cast<char*>("ALA");
    residue.sequence = 12;
    _Center* c = atom(6);
    SetCenterUniqueResLabel(molecule, c, &residue, chain);
    EXPECT_STREQ(c->shortLabel, "C1");
    EXPECT_STREQ(c->label, "A:ALA12\\C1");
}

// Two-letter labels are base-26 digits with A as 0: 27 = 1 * 26 + 1 gives BB and 675 = 25 * 26 +
// 25 gives ZZ. Single letters count from A as 1, so 3 gives C.
TEST_F(Atoms, Chains) {
    EXPECT_STREQ(insertChain(molecule, 3, nullptr)->label, "C");
    EXPECT_STREQ(insertChain(molecule, 28, nullptr)->label, "BC");
    EXPECT_STREQ(insertChain(molecule, 27, nullptr)->label, "BB");
    EXPECT_STREQ(insertChain(molecule, 675, nullptr)->label, "ZZ");
    // A label passed in is used instead of one made from the number, and is cut to nine
    // characters.
    EXPECT_STREQ(insertChain(molecule, 7, "LONGCHAINLABEL")->label, "LONGCHAIN");
    EXPECT_EQ(insertChain(molecule, -1, "Q")->number, molecule->chainCount);
}

// Lookups without NoCreate in their name insert a chain when none matches. A new label takes the
// chain count plus one, which here repeats the existing number 3, so numbers need not be unique.
// GetNextUnusedChain instead fills the first gap, 2.
TEST_F(Atoms, ChainLookupsCreateWhatIsMissing) {
    insertChain(molecule, 1, nullptr);
    insertChain(molecule, 3, nullptr);
    _Chain* x = FindChainByLabel(molecule, "X");
    EXPECT_EQ(x->number, 3) << "chain count + 1";
    EXPECT_EQ(FindChainByLabelNoCreate(molecule, "x"), nullptr) << "case counts";
    _Chain* b = GetNextUnusedChain(molecule);
    EXPECT_EQ(b->number, 2);
    EXPECT_STREQ(b->label, "B");
    EXPECT_EQ(FindChainByID(molecule, 2), b);
    EXPECT_EQ(FindChainByIDNoCreate(molecule, 9), nullptr);
    // Each call advances the counter of the chain, so asking twice uses up two numbers.
    EXPECT_EQ(NextChainSeqNo(b), 1);
    EXPECT_EQ(NextChainSeqNo(b), 2);
    // The chain is allocated on the heap because removeChain frees what it is given, even when the
    // molecule does not list it.
    _Chain* stray = static_cast<_Chain*>(std::calloc(1, sizeof(_Chain)));
    EXPECT_EQ(removeChain(molecule, stray), 0) << "freed though not listed";
    int before = molecule->chainCount;
    removeChain(molecule, b);
    EXPECT_EQ(molecule->chainCount, before - 1);
    // Looking up each number creates those still absent. Once 1 to 675 are all taken,
    // GetNextUnusedChain has nothing left to offer and returns null.
    for (int n = 1; n <= 675; ++n) FindChainByID(molecule, n);
    EXPECT_EQ(GetNextUnusedChain(molecule), nullptr);
}

TEST_F(Atoms, ChainHeadsFollowTheirRuns) {
    _Chain* chain = insertChain(molecule, 1, nullptr);
    _resRec* r[3];
    _Center* previousC = nullptr;
    // Three peptides bonded C to N: the run is found through the bonds.
    for (int i = 0; i < 3; ++i) {
        r[i] = insertResidue(molecule, "GLY");
        _pepRec* p = insertPeptide(molecule, 1, r[i]);
        // Residues are spaced 3.8 apart along x, with the oxygen one unit above its carbon.
        p->n = atom(7, 3.8 * i), p->ca = atom(6, 3.8 * i + 1), p->c = atom(6, 3.8 * i + 2), p->o = atom(8, 3.8 * i + 2, 1);
        _Center* members[4] = {p->n, p->ca, p->c, p->o};
        addResidueCenters(r[i], members, 4);
        insertLink(molecule, p->n, p->ca, 1), insertLink(molecule, p->ca, p->c, 1), insertLink(molecule, p->c, p->o, 2);
        // This bond from the previous carbon to the new nitrogen is what joins the residues into
        // one run; FindChainHead follows it back from r[2] to r[0].
        if (previousC) insertLink(molecule, previousC, p->n, 1);
        previousC = p->c;
        r[i]->chain = chain;
        // Starting at 40 makes the renumbering visible: VerifyChainHeads must turn 40, 41, 42 into
        // 1, 2, 3.
        r[i]->sequence = 40 + i;
    }
    EXPECT_EQ(FindChainHead(r[2]), r[0]);
    VerifyChainHeads(molecule);
    EXPECT_EQ(chain->head, r[0]);
    EXPECT_EQ(r[0]->sequence, 1);
    EXPECT_EQ(r[2]->sequence, 3);
}

// A five-membered ring recorded by hand, as ring perception will record it.
TEST_F(Atoms, RingQueriesAndFiveRingNitrogen) {
    _Center* ring[5];
    // The nitrogen is ring atom 0, and the four carbons follow at steps of 72 degrees on a unit
    // circle.
    for (int i = 0; i < 5; ++i) ring[i] = atom(i == 0 ? 7 : 6, std::cos(i * 72 * kDeg), std::sin(i * 72 * kDeg));
    _Cycle* cycle = static_cast<_Cycle*>(takeRecord(&molecule->cyclePool, kCyclesPerBlock, sizeof(_Cycle)));
    pointerArrayAppend(&molecule->cycles, &molecule->cycleCount,
                       &molecule->cycleCapacity, kCyclesPerBlock, cycle);
    cycle->molecule = molecule;
    for (int i = 0; i < 5; ++i) {
        _Link* link = insertLink(molecule, ring[i], ring[(i + 1) % 5], 1);
        // The ring must be recorded in both directions: the cycle lists its bonds, and each bond
        // lists the cycle in rings.
        LinkPtrArrayAdd(&cycle->links, link);
        link->rings = static_cast<CyclePtrArray*>(std::calloc(1, sizeof(CyclePtrArray)));
        link->rings->cycles = static_cast<_Cycle**>(std::calloc(10, sizeof(_Cycle*)));
        // The capacity must agree with the ten slots allocated just above.
        link->rings->capacity = 10;
        link->rings->cycles[link->rings->count++] = cycle;
    }
    _Center* h = atom(1, 2, 0);
    insertLink(molecule, ring[0], h, 1);
    // Two bonds of this atom carry the same ring, yet the result is 1, so a ring is counted once
    // per atom.
    EXPECT_EQ(GetCenterNumCycles(ring[0]), 1);
    EXPECT_EQ(CenterIsInCycle(ring[0]), cycle);
    EXPECT_EQ(CenterIsInCycle(h), nullptr);
    // This nitrogen has three single bonds, just like the amine below. Membership of the
    // five-membered ring is what makes it count as sp2.
    EXPECT_TRUE(CenterIsSp2(ring[0])) << "a pyrrole-like nitrogen";
    _Center* amine = atom(7, 10);
    for (int i = 0; i < 3; ++i) insertLink(molecule, amine, atom(6, 10, i + 1), 1);
    EXPECT_FALSE(CenterIsSp2(amine));
    // Deleting a ring atom drops the ring from the bonds that go with it.
    EXPECT_EQ(deleteAtom(molecule, ring[2]), 0);
    // Ten atoms exist before the deletion: five in the ring, the hydrogen, the amine nitrogen and
    // its three carbons. One goes and each of its two cut bonds gets a cap, so 10 - 1 + 2 = 11.
    EXPECT_EQ(molecule->main->centreCount, 11) << "two caps replace the ring atom";
    EXPECT_EQ(ring[1]->linkCount, 2);
}

TEST_F(Atoms, NeighbourQueries) {
    _Center* c = atom(6);
    _Center* a = atom(6, 1.5, 0, 0);
    _Center* b = atom(6, 0, 1.5, 0);
    // The free valence is bonded before the other neighbours, which is why it comes first in the
    // list below.
    _Center* h = freeValence(c, -1, -1, 0);
    _Center* lig = insertAtom(molecule, nullptr, 0, kGeometryLigandPoint, 0, 0, 0, 2);
    insertLink(molecule, c, a, 1);
    insertLink(molecule, c, b, 2);
    insertLink(molecule, c, lig, 0);

    CenterGroup* list = GetCenterNeighborList(c);
    ASSERT_EQ(list->count, 4);
    EXPECT_EQ(list->centres[0], h) << "link order";
    DisposeCenterGroup(&list);
    // The caller provides the array, which must have room for every neighbour; here eight slots
    // take four.
    _Center* vector[8];
    EXPECT_EQ(GetCenterNeighborListVector(c, vector), 4);
    EXPECT_EQ(GetCenterNeighborListVectorNoLigands(c, vector), 3);
    EXPECT_TRUE(IsCenterNeighbor(c, b));
    EXPECT_FALSE(IsCenterNeighbor(a, b));
    EXPECT_EQ(GetCenterNeighborLink(b, c), GetLink(c, b));
    EXPECT_EQ(GetCenterNeighborLink(nullptr, c), nullptr);
    EXPECT_TRUE(CenterIsEmptyValence(h));
    EXPECT_FALSE(CenterIsEmptyValence(a));

    // The model passes from c to its free valence but not to real neighbours such as a. That atom
    // keeps -1, for which GetCenterModel falls back to the model of molecule->main.
    SetCenterModelAndLightNeigbors(c, 2);
    EXPECT_EQ(h->model, 2) << "free valences follow";
    EXPECT_EQ(a->model, -1);
    EXPECT_EQ(GetCenterModel(a), molecule->main->model);

    double perpendicular[3];
    _Center* two = atom(8, 5, 5, 5);
    insertLink(molecule, two, atom(1, 6, 5, 5), 1);
    insertLink(molecule, two, atom(1, 5, 6, 5), 1);
    EXPECT_EQ(GetCenterPerpendicular(two, perpendicular), 1);
    // The two bonds run along x and y, so the perpendicular is the z axis. The absolute value is
    // taken because either sign is a valid answer.
    EXPECT_NEAR(std::fabs(perpendicular[2]), 1, 1e-6);
    // A single bond does not define a plane, so the result is 0 and the vector is set to the x
    // axis as a fallback.
    EXPECT_EQ(GetCenterPerpendicular(a, perpendicular), 0);
    EXPECT_EQ(perpendicular[0], 1);
}

// The first add allocates 10 slots, and the eleventh entry enlarges the array by 50 to 60.
TEST(CenterGroups, GrowInSteps) {
    CenterGroup* group = nullptr;
    // The atoms are on the stack, which works because the group holds only pointers to them;
    // disposing of a group must never free its atoms.
    _Center centres[11]{};
    CenterGroupAdd(&group, &centres[0]);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->capacity, 10);
    for (int i = 1; i < 11; ++i) CenterGroupAdd(&group, &centres[i]);
    EXPECT_EQ(group->capacity, 60);
    EXPECT_EQ(group->count, 11);
    EXPECT_EQ(group->centres[10], &centres[10]);
    // A null atom or a null group pointer is ignored, so the count stays at 11.
    CenterGroupAdd(&group, nullptr);
    CenterGroupAdd(nullptr, &centres[0]);
    EXPECT_EQ(group->count, 11);
    DisposeCenterGroup(&group);
    EXPECT_EQ(group, nullptr);
    // Disposal clears the caller's pointer, which makes a second call harmless.
    DisposeCenterGroup(&group);
}

TEST_F(Atoms, CentroidAndTransform) {
    // The values of 9 show that an empty set writes zeros instead of leaving the output as it was.
    double centre[3] = {9, 9, 9};
    calcCentroid(nullptr, 0, centre);
    EXPECT_EQ(centre[0], 0);
    _Center* a = atom(6, 0, 0, 0);
    _Center* b = atom(6, 0, 0, 1.5);
    _Link* link = insertLink(molecule, a, b, 1);
    _Center* both[2] = {a, b};
    calcCentroid(both, 2, centre);
    EXPECT_DOUBLE_EQ(centre[2], 0.75);
    double m[16];
    // A quarter turn about y carries +z onto +x, so b moves from (0, 0, 1.5) to (1.5, 0, 0) while
    // a stays at the origin.
    V_RotateAxis4d(m, M_PI / 2, 'y');
    CenterArrayTransform(both, 2, m);
    EXPECT_NEAR(b->x, 1.5, 1e-12);
    double direction[3];
    GetLinkInLine(link, direction);
    EXPECT_NEAR(direction[0], 1, 1e-6) << "the bond is oriented after the move";
    EXPECT_EQ(link->mark, 1);
}

// Charges are fractions, so half a charge is stored as numerator 1 and denominator 2. The hydrogen
// checks cover three cases: without a bond it counts as explicit, with one single bond it does
// not, and isotope 2 makes it explicit again.
TEST_F(Atoms, FormalCharges) {
    _Center* n = atom(7);
    n->formalCharge = CFraction(1, 2);
    EXPECT_TRUE(CenterHasFormalCharge(n));
    EXPECT_DOUBLE_EQ(GetCenterFormalChargeDouble(n), 0.5);
    EXPECT_EQ(GetCenterFormalChargeDenominator(n), 2);
    _Center* h = atom(1, 1);
    insertLink(molecule, n, h, 1);
    EXPECT_TRUE(CenterIsExplicitHydrogen(atom(1, 5))) << "no bond: not one single bond";
    EXPECT_FALSE(CenterIsExplicitHydrogen(h));
    h->isotope = 2;
    EXPECT_TRUE(CenterIsExplicitHydrogen(h)) << "deuterium";
}

TEST(BuilderMetals, Ranges) {
    // The two lists hold the edges of the metal ranges and the elements just outside them. For
    // example 13 is in and 14 is out, and 32, 51 and 85 still count as metals.
    int metals[] = {3, 4, 11, 13, 19, 32, 37, 51, 55, 85, 87, 103};
    int others[] = {0, 1, 2, 5, 10, 14, 18, 33, 36, 52, 54, 86};
    for (int z : metals) EXPECT_TRUE(isBuilderMetal(z)) << z;
    for (int z : others) EXPECT_FALSE(isBuilderMetal(z)) << z;
}

TEST(VanDerWaals, TableAndPerUserDomain) {
    initVDW();
    EXPECT_EQ(GetVDW(0), 0);
    // The table covers elements 1 to 102; a number outside it reads as 0.
    EXPECT_EQ(GetVDW(103), 0);
    EXPECT_DOUBLE_EQ(GetVDW(1), 1.2);
    EXPECT_DOUBLE_EQ(GetVDW(102), 1.4616);
    SetVDW(6, 1.8);
    // Writes outside the table, above or below, are ignored. The missing "Lawrencium" entry
    // further down confirms it for 103.
    SetVDW(103, 9);
    SetVDW(-1, 9);
    EXPECT_DOUBLE_EQ(GetVDW(6), 1.8);
    // SetVDW changes only the current radius, so the default remains available beside it.
    EXPECT_DOUBLE_EQ(GetVDWDefault(6), 1.92);
    // Clearing the preferences first ensures that the values read back come from the WriteVDWPrefs
    // call below.
    PrefsForgetAll();
    EXPECT_EQ(WriteVDWPrefs(), 0);
    double value = 0;
    ASSERT_EQ(PrefDomainGetDouble(kOVVdWPrefsDomain, "Carbon", &value), 1);
    EXPECT_DOUBLE_EQ(value, 1.8);
    ASSERT_EQ(PrefDomainGetDouble(kOVVdWPrefsDomain, "Nobelium", &value), 1);
    EXPECT_EQ(PrefDomainGetDouble(kOVVdWPrefsDomain, "Lawrencium", &value), 0);
    // initVDW restores the built-in radii even though 1.8 has just been written to the
    // preferences, so it does not read them.
    initVDW();
    EXPECT_DOUBLE_EQ(GetVDW(6), 1.92);
    // The preferences are shared by the process, so the entries written here are dropped before
    // another test can see them.
    PrefsForgetAll();
}

}  // namespace
