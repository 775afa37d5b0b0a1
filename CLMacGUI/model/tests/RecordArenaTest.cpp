// Record arenas: the atom and bond blocks of the molecules of a large read,
// carved from shared regions that live as long as their blocks.
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "CLMacGUI/model/RecordArena.h"
#include "CLMacGUI/model/tests/ModelFixture.h"

namespace {

// Whether the page holding the address is still mapped.
bool Mapped(const void* address) {
    const uintptr_t page = reinterpret_cast<uintptr_t>(address) & ~uintptr_t(4095);
    unsigned char resident = 0;
    return mincore(reinterpret_cast<void*>(page), 4096, &resident) == 0 || errno != ENOMEM;
}

// Molecules of one view's pools whose centre and link blocks come from one
// arena, as an SD list read makes them.
class RecordArenas : public testing::Test {
  protected:
    void SetUp() override {
        pools = initMolEntityPools();
        ASSERT_NE(pools, nullptr);
        arena = NewRecordArena();
        ASSERT_NE(arena, nullptr);
    }
    void TearDown() override {
        DisposeRecordArena(&arena);
        for (_Molecule* m : molecules) freeMolecule(m, pools);
        freeMolEntityPools(pools);
    }
    // A chain of `atoms` carbons, numbered through their serials.
    _Molecule* chain(int atoms) {
        _Molecule* m = nullptr;
        EXPECT_EQ(addMolecule(&m, pools), 0);
        EXPECT_EQ(initMolecule(m, 1), 0);
        molecules.push_back(m);
        EXPECT_EQ(reservePoolRecordsFrom(arena, &m->centrePool, atoms, sizeof(_Center)), 0);
        EXPECT_EQ(reservePoolRecordsFrom(arena, &m->linkPool, atoms - 1, sizeof(_Link)), 0);
        for (int i = 0; i < atoms; ++i) {
            _Center* c = insertAtom(m, nullptr, 6, kGeometryTetrahedral, 0, 1.5 * i, 0, 0);
            EXPECT_NE(c, nullptr);
            c->serial = int32_t(molecules.size() * 1000 + size_t(i));
            if (i > 0) {
                EXPECT_NE(insertLink(m, m->main->centres[i - 1], c, 1), nullptr);
            }
        }
        return m;
    }
    MolEntityPools* pools = nullptr;
    RecordArena* arena = nullptr;
    std::vector<_Molecule*> molecules;
};

// Records come off an arena block in block order, zeroed but for what the
// insertion sets, exactly as from a fresh heap block; a pool that already
// has a block is left alone, and a heap address is no arena's.
TEST_F(RecordArenas, BlocksGiveZeroedRecordsInOrder) {
    _Molecule* m = chain(3);
    _Center** centres = m->main->centres;
    char* block = static_cast<char*>(m->centrePool.table[0].block);
    EXPECT_EQ(m->centrePool.table[0].count, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(static_cast<void*>(centres[i]), block + i * sizeof(_Center)) << i;
        EXPECT_EQ(centres[i]->hash, 0u);
        EXPECT_EQ(centres[i]->rsLabel, 0);
        EXPECT_EQ(centres[i]->properties, nullptr);
    }
    EXPECT_EQ(m->main->links[0]->wedge, 0);
    EXPECT_EQ(m->centrePool.freeHead, nullptr) << "exactly the reserved records";
    // The fourth atom opens a heap block beside the arena's.
    ASSERT_NE(insertAtom(m, nullptr, 8, kGeometryTetrahedral, 0, 0, 1, 0), nullptr);
    EXPECT_NE(m->centrePool.table[1].block, nullptr);
    EXPECT_FALSE(ReleaseArenaBlock(m->centrePool.table[1].block));

    EXPECT_EQ(reservePoolRecordsFrom(arena, &m->centrePool, 10, sizeof(_Center)), 0);
    EXPECT_EQ(m->centrePool.table[2].block, nullptr) << "a pool with blocks gets none";
    int local = 0;
    EXPECT_FALSE(ReleaseArenaBlock(&local));
    EXPECT_FALSE(ReleaseArenaBlock(nullptr));
}

// Molecules over several regions keep records of their own; a region is
// given back only once the arena is done with it and its last block is
// freed, whichever comes last.
TEST_F(RecordArenas, RegionsLiveAsLongAsTheirBlocks) {
    // 100 atoms and 99 bonds take 47.8 KB: about 43 molecules a region.
    for (int k = 0; k < 100; ++k) chain(100);
    for (size_t k = 0; k < molecules.size(); ++k)
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(molecules[k]->main->centres[i]->serial, int32_t((k + 1) * 1000 + size_t(i))) << k << " " << i;
    const void* firstBlock = molecules.front()->centrePool.table[0].block;
    const void* lastBlock = molecules.back()->centrePool.table[0].block;
    EXPECT_NE(uintptr_t(firstBlock) >> 21, uintptr_t(lastBlock) >> 21) << "more than one region";

    // Freeing every molecule of the first region but one keeps it mapped.
    std::vector<_Molecule*> sameRegion;
    for (_Molecule* m : molecules)
        if (uintptr_t(m->centrePool.table[0].block) >> 21 == uintptr_t(firstBlock) >> 21) sameRegion.push_back(m);
    ASSERT_GT(sameRegion.size(), 2u);
    for (size_t k = 1; k < sameRegion.size(); ++k) {
        freeMolecule(sameRegion[k], pools);
        molecules.erase(std::find(molecules.begin(), molecules.end(), sameRegion[k]));
    }
    EXPECT_TRUE(Mapped(firstBlock));
    EXPECT_EQ(sameRegion[0]->main->centres[99]->serial, 1099) << "the survivor's records are intact";
    freeMolecule(sameRegion[0], pools);
    molecules.erase(molecules.begin());
    EXPECT_FALSE(Mapped(firstBlock)) << "the region's last block went";

    // The region being carved outlives the arena while it has blocks.
    DisposeRecordArena(&arena);
    EXPECT_EQ(arena, nullptr);
    EXPECT_TRUE(Mapped(lastBlock));
    EXPECT_EQ(molecules.back()->main->centres[0]->atomicNumber, 6);
    for (_Molecule* m : molecules) freeMolecule(m, pools);
    molecules.clear();
    EXPECT_FALSE(Mapped(lastBlock));
}

// A molecule recycled for the next conversion keeps its arena blocks and
// hands its records out again zeroed; a null arena is the heap.
TEST_F(RecordArenas, RecycledAndHeapPools) {
    _Molecule* m = chain(20);
    void* block = m->centrePool.table[0].block;
    m->main->centres[5]->hash = 77;
    const MoleculeDefaults defaults = SnapshotMoleculeDefaults();
    ASSERT_EQ(recycleMolecule(m, &defaults), 0);
    EXPECT_EQ(m->centrePool.table[0].block, block);
    _Center* again = insertAtom(m, nullptr, 7, kGeometryTetrahedral, 0, 0, 0, 0);
    EXPECT_EQ(static_cast<void*>(again), block);
    for (int i = 0; i < 6; ++i) ASSERT_NE(insertAtom(m, nullptr, 6, kGeometryTetrahedral, 0, i, 0, 0), nullptr);
    EXPECT_EQ(m->main->centres[5]->hash, 0u);

    RecordPool heap{};
    ASSERT_EQ(reservePoolRecordsFrom(nullptr, &heap, 4, sizeof(_Center)), 0);
    EXPECT_FALSE(ReleaseArenaBlock(heap.table[0].block));
    killPools(&heap.table, &heap.capacity);
}

}  // namespace
