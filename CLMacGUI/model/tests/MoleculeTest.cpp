// Record pools, molecule initialisation, fragments, freeing and energies.
#include <cmath>
#include <cstring>
#include <vector>

#include "CLMacGUI/model/tests/ModelFixture.h"

namespace {

// The pointer comes first because the pool threads its free stack through the start of each
// record; loadFreeStack is given only a record size, not a field offset.
struct Record {
    void* link;
    int payload;
};

// Drives the low-level calls by hand. Each openPool call puts one block of three records into the
// next empty table slot, so ten blocks fill the first table and the eleventh forces it to grow.
// Slots past the last block must read null, since walks over the table use that to tell used slots
// from empty ones.
TEST(RecordPools, BlocksTableGrowthAndFreeStack) {
    RecordPool pool{};
    ASSERT_EQ(preparePool(&pool), 0);
    EXPECT_EQ(pool.capacity, 10);
    for (int i = 0; i < 11; ++i) ASSERT_NE(openPool(&pool.table, &pool.capacity, 3, sizeof(Record)), nullptr);
    EXPECT_EQ(pool.capacity, 20) << "the 11th block grows the table by 10";
    EXPECT_EQ(pool.table[10].count, 3);
    EXPECT_EQ(pool.table[11].block, nullptr);

    // The array is left uninitialised on purpose: loadFreeStack has to write all three links
    // itself, ending the chain with null. It lives on the stack and belongs to no pool, so
    // killPools below does not touch it.
    Record block[3];
    loadFreeStack(block, 3, sizeof(Record));
    EXPECT_EQ(block[0].link, &block[1]);
    EXPECT_EQ(block[1].link, &block[2]);
    EXPECT_EQ(block[2].link, nullptr);
    killPools(&pool.table, &pool.capacity);
    EXPECT_EQ(pool.table, nullptr);
    EXPECT_EQ(pool.capacity, 0);
}

// With two records per block, a and b use up the first block and c opens the second, leaving c's
// neighbour on the free stack. Returning b and then a puts them above it, so the next takes give
// a, then b.
TEST(RecordPools, RecordsAreReusedLastInFirstOutAndZeroed) {
    RecordPool pool{};
    Record* a = static_cast<Record*>(takeRecord(&pool, 2, sizeof(Record)));
    Record* b = static_cast<Record*>(takeRecord(&pool, 2, sizeof(Record)));
    Record* c = static_cast<Record*>(takeRecord(&pool, 2, sizeof(Record)));  // second block
    ASSERT_TRUE(a && b && c);
    // While free, a pointed at b. Taking it has to clear that link, or the caller would receive a
    // record that is not zero.
    EXPECT_EQ(a->link, nullptr);
    EXPECT_EQ(b, a + 1);
    b->payload = 42;
    returnRecord(&pool, b, sizeof(Record));
    // The zeroing happens on return, not on the next take. Only the payload is checked, because
    // the link of a returned record now belongs to the free stack.
    EXPECT_EQ(b->payload, 0);
    returnRecord(&pool, a, sizeof(Record));
    EXPECT_EQ(takeRecord(&pool, 2, sizeof(Record)), a);
    EXPECT_EQ(takeRecord(&pool, 2, sizeof(Record)), b);
    killPools(&pool.table, &pool.capacity);
}

// Three takes at two records per block open two blocks and leave one record unused. Recycling must
// bring back all four, including the two still held, in the order of a newly opened pool.
TEST(RecordPools, RecycledPoolGivesZeroedRecordsInFreshOrder) {
    RecordPool pool{};
    Record* taken[3];
    for (Record*& r : taken) {
        r = static_cast<Record*>(takeRecord(&pool, 2, sizeof(Record)));
        ASSERT_NE(r, nullptr);
        r->payload = 7;
    }
    // This leaves the free stack out of address order, with the first block's second record on
    // top. A recycle that merely pushed the held records onto that stack would fail the order
    // check below.
    returnRecord(&pool, taken[1], sizeof(Record));
    recyclePool(&pool, sizeof(Record));
    Record* first = static_cast<Record*>(pool.table[0].block);
    Record* second = static_cast<Record*>(pool.table[1].block);
    const Record* expected[4] = {first, first + 1, second, second + 1};
    for (const Record* e : expected) {
        Record* r = static_cast<Record*>(takeRecord(&pool, 2, sizeof(Record)));
        EXPECT_EQ(r, e);
        EXPECT_EQ(r->payload, 0);
        EXPECT_EQ(r->link, nullptr);
    }
    // The four records are now out, so this fifth take is the first that may open a block. An
    // earlier one would mean the recycle had lost a record.
    Record* more = static_cast<Record*>(takeRecord(&pool, 2, sizeof(Record)));
    EXPECT_EQ(more, pool.table[2].block) << "a third block only once the two are in use";
    killPools(&pool.table, &pool.capacity);
}

// recyclePool zeroes only the records handed out since the last stacking:
// whatever order records were taken, dirtied and returned in, every record
// must come off the recycled pool zero.
TEST(RecordPools, RecycledRecordsAreZeroAfterAnyTakeAndReturnOrder) {
    RecordPool pool{};
    std::vector<Record*> held;
    // A fixed seed makes the sequence the same on each run, so a failing round and step can be
    // reproduced. The unsigned arithmetic wraps by definition, and the high half is used because
    // the low bits of such a generator repeat quickly.
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int round = 0; round < 20; ++round) {
        for (int step = 0; step < 40; ++step) {
            // The empty check comes first so that the return branch has a record to pick and next
            // is not called with zero. Otherwise about two steps in three take a record, so the
            // held set tends to grow and new blocks open during a round.
            if (held.empty() || next(3) != 0) {
                Record* r = static_cast<Record*>(takeRecord(&pool, 3, sizeof(Record)));
                ASSERT_NE(r, nullptr);
                EXPECT_EQ(r->payload, 0) << "round " << round << " step " << step;
                // The added one keeps the payload nonzero even at step 0; a zero written here
                // could not reveal a record that was left dirty.
                r->payload = 1 + step;
                held.push_back(r);
            } else {
                const size_t at = next(static_cast<uint32_t>(held.size()));
                returnRecord(&pool, held[at], sizeof(Record));
                held.erase(held.begin() + static_cast<std::ptrdiff_t>(at));
            }
        }
        // The held records are forgotten, not returned. Their memory stays in the pool's blocks,
        // and recyclePool has to take them back without being told about them.
        held.clear();
        recyclePool(&pool, sizeof(Record));
        // Capacity counts table slots, not records, so slots without a block add nothing. The
        // total is taken before the walk and counted down by it.
        int records = 0;
        for (int32_t i = 0; i < pool.capacity; ++i) records += pool.table[i].block ? pool.table[i].count : 0;
        // Every record of every block, in fresh order and zero.
        for (int32_t i = 0; i < pool.capacity; ++i) {
            if (!pool.table[i].block) continue;
            Record* block = static_cast<Record*>(pool.table[i].block);
            for (int32_t k = 0; k < pool.table[i].count; ++k) {
                // The walk takes exactly as many records as the blocks hold, so it empties the
                // free stack without opening a new block. That is why the result can be compared
                // with block + k in slot order.
                Record* r = static_cast<Record*>(takeRecord(&pool, 3, sizeof(Record)));
                ASSERT_EQ(r, block + k) << "round " << round;
                EXPECT_EQ(r->payload, 0) << "round " << round << " record " << k << " of block " << i;
                --records;
            }
        }
        EXPECT_EQ(records, 0);
        // The walk left all the records handed out. This second recycle restocks the pool so that
        // the next round starts with an empty held list and a full stack.
        recyclePool(&pool, sizeof(Record));
    }
    killPools(&pool.table, &pool.capacity);
}

using Molecules = MoleculeFixture;

// Fills a molecule with atoms, bonds, labels and rings, recycles it, and checks that the contents
// are gone while the memory is still the same. Pointers to the first blocks are saved beforehand
// because equal addresses are the proof that nothing was freed and allocated again.
TEST_F(Molecules, RecycledMoleculeIsEmptyAndKeepsItsPoolBlocks) {
    molecule->name = strdup("scratch");
    std::vector<_Center*> atoms;
    for (int i = 0; i < 120; ++i) {  // three blocks of centres
        atoms.push_back(atom(6, i));
        // These fields are dirtied so that the first atom taken after the recycle shows whether
        // its record was really zeroed.
        atoms.back()->hash = 99;
        atoms.back()->rsLabel = 1;
    }
    for (int i = 0; i + 1 < 120; ++i) ASSERT_NE(insertLink(molecule, atoms[i], atoms[i + 1], 1), nullptr);
    ASSERT_NE(insertLink(molecule, atoms[0], atoms[5], 1), nullptr);  // a six-membered ring
    // reserveLabel returns 1 when the label was free and 0 when it is already taken. Both labels
    // must be free again after the recycle, which the end of the test checks.
    ASSERT_EQ(reserveLabel(&molecule->labels, "C5"), 1);
    ASSERT_EQ(reserveLabel(&molecule->labels, "Pln3"), 1);
    GrowCycles(molecule);
    verifyFragments(molecule);
    ASSERT_GT(molecule->cycleCount, 0);
    void* centreBlock = molecule->centrePool.table[0].block;
    void* linkBlock = molecule->linkPool.table[0].block;
    FreeLabel** elementSlots = molecule->labels.elementSlots;

    // The snapshot is passed to recycleMolecule, which restores the defaults from it. One snapshot
    // holds the values to restore, so it has to be taken before the call.
    const MoleculeDefaults defaults = SnapshotMoleculeDefaults();
    ASSERT_EQ(recycleMolecule(molecule, &defaults), 0);
    EXPECT_STREQ(molecule->name, "scratch");
    EXPECT_EQ(molecule->main->centreCount, 0);
    EXPECT_EQ(molecule->main->linkCount, 0);
    EXPECT_EQ(molecule->fragmentCount, 1);
    EXPECT_EQ(molecule->cycleCount, 0);
    EXPECT_EQ(molecule->centrePool.table[0].block, centreBlock);
    EXPECT_EQ(molecule->labels.elementSlots, elementSlots);

    _Center* a = atom(8);
    _Center* b = atom(1);
    ASSERT_EQ(static_cast<void*>(a), centreBlock) << "records come off as from a fresh block";
    EXPECT_EQ(a->hash, 0u);
    EXPECT_EQ(a->rsLabel, 0);
    EXPECT_EQ(a->linkCount, 0);
    _Link* l = insertLink(molecule, a, b, 1);
    ASSERT_EQ(static_cast<void*>(l), linkBlock);
    EXPECT_STREQ(l->label, "Bond1") << "the label register starts again";
    EXPECT_EQ(reserveLabel(&molecule->labels, "C5"), 1);
    EXPECT_EQ(reserveLabel(&molecule->labels, "Pln3"), 1);
    EXPECT_EQ(reserveLabel(&molecule->labels, "Pln3"), 0);
}

// Checks the state left by initMolecule in SetUp, before any atom exists.
TEST_F(Molecules, InitialisedMoleculeHasItsDefaults) {
    EXPECT_EQ(molecule->docType, kDocTypeMolecule);
    ASSERT_NE(molecule->main, nullptr);
    EXPECT_EQ(molecule->fragmentCount, 1);
    EXPECT_EQ(molecule->main->displayFlags, 0x80000u);
    EXPECT_EQ(molecule->main->ribbonWord, 0x80000u) << "ribbons coloured by residue, hidden";
    EXPECT_EQ(molecule->moving[0], molecule->main);
    EXPECT_EQ(molecule->moving[1], nullptr);
    EXPECT_STREQ(molecule->calc.method, "HF");
    EXPECT_EQ(molecule->calc.multiplicity, 1);
    EXPECT_EQ(molecule->energies, nullptr);
    EXPECT_STREQ(molecule->labelFont.name, "Helvetica");
    EXPECT_EQ(molecule->labels.elementSlotCount, 110);
    EXPECT_NE(molecule->surfaces, nullptr);
    // In a 4 by 4 matrix stored as 16 numbers, the diagonal sits at 0, 5, 10 and 15, the multiples
    // of five, so this checks for the identity.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(molecule->viewMatrix[i], i % 5 == 0 ? 1.0f : 0.0f);
    EXPECT_EQ(molecule->boxes[1].minimum[0], -1);
    EXPECT_EQ(molecule->boxes[1].maximum[2], 1);
    EXPECT_EQ(molecule->vibration.mode, -1);
    EXPECT_EQ(molecule->vibration.frameSteps, 11);
    EXPECT_EQ(molecule->vibration.amplitude, 0.5f);
    EXPECT_EQ(molecule->vibration.spectrumMode, -1);
    EXPECT_EQ(molecule->centrePool.capacity, 10);
    EXPECT_EQ(molecule->cyclePool.capacity, 10);
    EXPECT_EQ(molecule->peptidePool.table, nullptr) << "made on first use";
}

// Fragments come out in the order in which their first atoms were inserted: a with b, then c with
// d, then e alone. verifyFragments is called again after each change, since inserting atoms and
// links does not by itself give the new split checked here.
TEST_F(Molecules, FragmentsAreConnectedComponents) {
    verifyFragments(molecule);
    EXPECT_EQ(molecule->fragmentCount, 1) << "no atoms: one empty fragment";
    EXPECT_EQ(molecule->fragments->centreCount, 0);

    _Center* a = atom(6);
    _Center* b = atom(6, 5);
    insertLink(molecule, a, b, 0);
    verifyFragments(molecule);
    EXPECT_EQ(molecule->fragmentCount, 1) << "a zero-order link joins";

    _Center* c = atom(8, 10);
    _Center* d = atom(1, 11);
    insertLink(molecule, c, d, 1);
    _Center* e = atom(6, 20);
    verifyFragments(molecule);
    ASSERT_EQ(molecule->fragmentCount, 3);
    _Structure* f = molecule->fragments;
    EXPECT_EQ(f->centreCount, 2);
    // The one link counted here has order zero, so such links are stored in the fragment as well
    // as joining it.
    EXPECT_EQ(f->linkCount, 1);
    EXPECT_EQ(f->next->centres[0], c);
    EXPECT_EQ(c->fragment, f->next);
    EXPECT_EQ(f->next->next->centres[0], e);
    EXPECT_EQ(f->next->next->previous, f->next);
}

// Atoms form the repeating pattern of one single and one pair: 0, then 1-2, then 3, then 4-5. The
// 57 atoms make 19 such groups of three and so 38 pieces.
TEST_F(Molecules, ManyPiecesEachHoldTheirOwnAtomsInOrder) {
    // More pieces than the moving list first has room for: the list grows,
    // stays linked both ways and null-terminated.
    std::vector<_Center*> atoms;
    for (int i = 0; i < 57; ++i) {
        atoms.push_back(atom(8, 3 * i));
        if (i % 3 == 2) insertLink(molecule, atoms[i - 1], atoms[i], 1);  // every third pairs with the one before
    }
    verifyFragments(molecule);
    ASSERT_EQ(molecule->fragmentCount, 38);
    int count = 0;
    size_t next = 0;
    _Structure* previous = nullptr;
    for (_Structure* f = molecule->fragments; f; f = f->next, ++count) {
        EXPECT_EQ(f->previous, previous);
        // next is the index of the piece's first atom. A pair starts where it leaves remainder 1
        // when divided by three, as at 1 or 4; the other pieces start at multiples of three and
        // hold one atom.
        ASSERT_EQ(f->centreCount, next % 3 == 1 ? 2 : 1) << "piece " << count;
        EXPECT_EQ(f->linkCount, f->centreCount - 1);
        for (int k = 0; k < f->centreCount; ++k) {
            EXPECT_EQ(f->centres[k], atoms[next + k]);
            EXPECT_EQ(atoms[next + k]->fragment, f);
        }
        next += f->centreCount;
        previous = f;
    }
    EXPECT_EQ(count, 38);
    // Strictly greater, because the null that ends the list needs a slot beyond the 38 pieces.
    ASSERT_GT(molecule->movingCapacity, 38);
    EXPECT_EQ(molecule->moving[0], molecule->main);
    EXPECT_EQ(molecule->moving[1], nullptr);
}

// freeMoleculeData empties the molecule but keeps the object, its name and its docType. Passing 0
// to initMolecule then rebuilds the contents without resetting these two, unlike the 1 used in
// SetUp. Atoms can be inserted again only after that second call, as main and the pools are null
// in between.
TEST_F(Molecules, FreeingAndReinitialisingKeepsIdentity) {
    molecule->name = strdup("benzene");
    molecule->docType = 0x4d4f4c32;
    for (int i = 0; i < 60; ++i) atom(6, i);
    NewEnergy(molecule);
    freeMoleculeData(molecule);
    EXPECT_EQ(molecule->main, nullptr);
    EXPECT_EQ(molecule->centrePool.table, nullptr);
    EXPECT_EQ(molecule->centreCapacity, 0);
    EXPECT_EQ(molecule->energies, nullptr);
    ASSERT_EQ(initMolecule(molecule, 0), 0);
    EXPECT_STREQ(molecule->name, "benzene");
    EXPECT_EQ(molecule->docType, 0x4d4f4c32u);
    EXPECT_EQ(molecule->main->centreCount, 0);
    EXPECT_EQ(molecule->fragmentCount, 1);
    ASSERT_NE(atom(6), nullptr);
}

// The pool's array must stay packed and null-terminated after a removal, and the freed record must
// come back first and without its old name.
TEST_F(Molecules, FreedMoleculeGoesBackToThePoolZeroed) {
    _Molecule* second = nullptr;
    ASSERT_EQ(addMolecule(&second, pools), 0);
    ASSERT_EQ(initMolecule(second, 1), 0);
    second->name = strdup("water");
    atom(8);
    EXPECT_EQ(pools->moleculeCount, 2);
    freeMolecule(second, pools);
    EXPECT_EQ(pools->moleculeCount, 1);
    EXPECT_EQ(pools->molecules[0], molecule);
    EXPECT_EQ(pools->molecules[1], nullptr);
    _Molecule* again = nullptr;
    ASSERT_EQ(addMolecule(&again, pools), 0);
    EXPECT_EQ(again, second) << "last in, first out";
    EXPECT_EQ(again->name, nullptr);
    freeMolecule(again, pools);
    // A null molecule or null pools must make the call do nothing. The fixture's own molecule is
    // passed in the last call and is still freed by TearDown, so releasing it here would free it
    // twice.
    freeMolecule(nullptr, pools);
    freeMolecule(molecule, nullptr);
}

// The 51st atom and the 101st link each just pass a limit, taking the capacities to 100 and 200.
// An atom's own link list grows in multiples of eight.
TEST_F(Molecules, ArraysGrowInTheirSteps) {
    for (int i = 0; i < 51; ++i) ASSERT_NE(atom(6, i), nullptr);
    EXPECT_EQ(molecule->centreCapacity, 100);
    EXPECT_NE(molecule->centrePool.table[1].block, nullptr) << "the 51st atom opens a second block";
    // The bonds run round a ring of 51 atoms and then start a second lap, so some pairs are linked
    // twice; insertLink accepts these repeats as separate links.
    for (int i = 0; i < 101; ++i) ASSERT_NE(insertLink(molecule, molecule->main->centres[i % 51], molecule->main->centres[(i + 1) % 51], 1), nullptr);
    EXPECT_EQ(molecule->linkCapacity, 200);
    _Center* c = molecule->main->centres[0];
    EXPECT_GE(c->linkCapacity, c->linkCount);
    EXPECT_EQ(c->linkCapacity % 8, 0);
}

// HUGE_VAL stands for no energy. Kind 1 reads the first record and kind 3 the last, which are the
// same while the list has one record; kind 2 finds nothing there.
TEST_F(Molecules, Energies) {
    EXPECT_EQ(GetMolEnergy(molecule, 1), HUGE_VAL);
    _Energy* first = NewEnergy(molecule);
    first->energy = -76.0;
    EXPECT_EQ(GetMolEnergy(molecule, 2), HUGE_VAL) << "kind 2 on a one-record list";
    EXPECT_EQ(GetMolEnergy(molecule, 3), -76.0);
    _Energy* second = NewEnergy(molecule);
    second->energy = -76.5;
    EXPECT_EQ(GetMolEnergy(molecule, 1), -76.0);
    EXPECT_EQ(GetMolEnergy(molecule, 3), -76.5);

    // The method text picks the unit and the number format: 0.01 au is 26.3 kJ/mol or 6.275100
    // kcal/mol. The stored energy stays in au, so each of the three calls converts from the same
    // 0.01. The basis text is cut to nine characters to fit its field.
    first->energy = 0.01;
    EXPECT_STREQ(SetupEnergyUnits("Molecular Mechanics MMFF", "", "E", first), "26.3 kJ/mol ");
    EXPECT_STREQ(first->units, "kJ/mol");
    EXPECT_STREQ(SetupEnergyUnits("Semi-Empirical AM1", nullptr, nullptr, first), "6.275100 kcal/mol ");
    EXPECT_STREQ(SetupEnergyUnits("Hartree-Fock", "6-31G*-very-long-basis", "a label", first), "0.010000 au ");
    EXPECT_STREQ(first->basis, "6-31G*-ve");
    freeEnergy(molecule);
    EXPECT_EQ(molecule->energies, nullptr);
}

// The source comes first and the target second. Only the texts are copied: the charge of 2 must
// not reach the molecule. The changes are made on a local copy, so the shared defaults stay as
// they are for other tests.
TEST_F(Molecules, CalcSetupCopiesTheNineTexts) {
    CalcSetup other = gDefaultCalcSetup;
    std::strcpy(other.method, "B3LYP");
    std::strcpy(other.conformerMethod, "SYSTEMATIC");
    other.charge = 2;
    cloneCalcSetup(&other, &molecule->calc);
    EXPECT_STREQ(molecule->calc.method, "B3LYP");
    EXPECT_STREQ(molecule->calc.conformerMethod, "SYSTEMATIC");
    EXPECT_EQ(molecule->calc.charge, 0);
}

// A 50,000-atom chain is built, split into fragments and freed; the
// sanitizer build proves that nothing leaks.
TEST_F(Molecules, LargeMoleculeBuildsAndFrees) {
    constexpr int kAtoms = 50000;
    _Center* previous = nullptr;
    for (int i = 0; i < kAtoms; ++i) {
        _Center* c = insertAtom(molecule, nullptr, 6, kGeometryTetrahedral, 0, 1.5 * i, 0, 0);
        ASSERT_NE(c, nullptr);
        if (previous) {
            ASSERT_NE(insertLink(molecule, previous, c, 1), nullptr);
        }
        previous = c;
    }
    fillLabels(molecule->main);
    // A single chain is the hardest shape for a fragment search, since a walk that recursed from
    // atom to atom would go 50,000 calls deep here.
    verifyFragments(molecule);
    EXPECT_EQ(molecule->main->centreCount, kAtoms);
    EXPECT_EQ(molecule->fragmentCount, 1);
    EXPECT_EQ(molecule->fragments->centreCount, kAtoms);
    EXPECT_STREQ(molecule->main->centres[kAtoms - 1]->label, "C50000");
}

}  // namespace
