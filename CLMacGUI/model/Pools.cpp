// Record pools, pointer arrays and the centre and link groups, and the
// record arenas of large reads (RecordArena.h).
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/RecordArena.h"

namespace {
constexpr int32_t kPoolTableStep = 10;
constexpr int32_t kGroupFirstSlots = 10;
constexpr int32_t kCenterGroupStep = 50;
constexpr int32_t kLinkArrayStep = 10;

// The first empty entry of a block table, growing it by kPoolTableStep when
// full; null when memory runs out (the table is unchanged).
PoolBlock* emptyTableEntry(PoolBlock** table, int32_t* capacity) {
    int32_t slot = 0;
    while (slot < *capacity && (*table)[slot].block) ++slot;
    if (slot == *capacity) {
        size_t bytes = static_cast<size_t>(*capacity + kPoolTableStep) * sizeof(PoolBlock);
        PoolBlock* grown = static_cast<PoolBlock*>(std::realloc(*table, bytes));
        if (!grown) return nullptr;
        std::memset(grown + *capacity, 0, kPoolTableStep * sizeof(PoolBlock));
        *table = grown;
        *capacity += kPoolTableStep;
    }
    return *table + slot;
}

// A block goes back to its arena region, or to the heap.
void freeBlock(void* block) {
    if (!ReleaseArenaBlock(block)) std::free(block);
}
}  // namespace

// ================================================================== pools

void* openPool(PoolBlock** table, int32_t* capacity, int32_t count, int32_t size) {
    PoolBlock* entry = emptyTableEntry(table, capacity);
    if (!entry) return nullptr;
    void* block = std::calloc(static_cast<size_t>(count), static_cast<size_t>(size));
    if (!block) return nullptr;
    entry->block = block;
    entry->count = count;
    return block;
}

void loadFreeStack(void* block, int32_t count, int32_t size) {
    char* record = static_cast<char*>(block);
    for (int32_t i = 0; i < count; ++i, record += size) {
        void* next = (i + 1 < count) ? record + size : nullptr;
        std::memcpy(record, &next, sizeof next);
    }
}

void killPools(PoolBlock** table, int32_t* capacity) {
    if (*table)
        for (int32_t i = 0; i < *capacity; ++i) freeBlock((*table)[i].block);
    std::free(*table);
    *table = nullptr;
    *capacity = 0;
}

int preparePool(RecordPool* pool) {
    if (pool->table) return 0;
    pool->table = static_cast<PoolBlock*>(std::calloc(kPoolTableStep, sizeof(PoolBlock)));
    if (!pool->table) return -108;
    pool->capacity = kPoolTableStep;
    return 0;
}

void* takeRecord(RecordPool* pool, int32_t count, int32_t size, int32_t first) {
    if (!pool->freeHead) {
        // With a first block size the blocks start small and each is twice
        // the last, up to `count`: a molecule of a few dozen atoms (most
        // records of an SD file) then zeroes and holds far less memory than
        // full blocks would, and a large one makes full blocks after a few.
        int32_t blocks = 0, last = 0;
        for (int32_t i = 0; first > 0 && pool->table && i < pool->capacity && pool->table[i].block; ++i, ++blocks)
            last = pool->table[i].count;
        const int32_t wanted = first <= 0 ? count : blocks == 0 ? first : 2 * last;
        const int32_t records = std::max(1, std::min(count, wanted));
        void* block = openPool(&pool->table, &pool->capacity, records, size);
        if (!block) return nullptr;
        loadFreeStack(block, records, size);
        pool->freeHead = block;
    }
    void* record = pool->freeHead;
    std::memcpy(&pool->freeHead, record, sizeof(void*));
    std::memset(record, 0, sizeof(void*));
    pool->highWater = std::max(pool->highWater, ++pool->live);
    return record;
}

int reservePoolRecords(RecordPool* pool, int32_t records, int32_t size) {
    if (records <= 0 || pool->freeHead) return 0;
    for (int32_t i = 0; pool->table && i < pool->capacity; ++i)
        if (pool->table[i].block) return 0;
    void* block = openPool(&pool->table, &pool->capacity, records, size);
    if (!block) return -108;
    loadFreeStack(block, records, size);
    pool->freeHead = block;
    return 0;
}

// ========================================================= record arenas

// The leak checker scans the heap, globals and stacks, not our mappings:
// the heap texts and arrays that records in a region point to would be
// reported as leaked while their molecules live. Each region is therefore
// registered as a root the checker scans, from its mapping to its unmapping.
#if defined(__SANITIZE_ADDRESS__)
#define OV_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define OV_LEAK_CHECKER 1
#endif
#endif
#if defined(OV_LEAK_CHECKER)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

void RegisterRegionWithLeakChecker(const void* base, size_t bytes) {
#if defined(OV_LEAK_CHECKER)
    __lsan_register_root_region(base, bytes);
#else
    (void)base, (void)bytes;
#endif
}

void UnregisterRegionWithLeakChecker(const void* base, size_t bytes) {
#if defined(OV_LEAK_CHECKER)
    __lsan_unregister_root_region(base, bytes);
#else
    (void)base, (void)bytes;
#endif
}

// A region: one 2 MB-aligned mapping of 2 MB, advised for a huge page.
constexpr size_t kRegionBytes = size_t(2) << 20;
constexpr int kRegionShift = 21;
// Larger blocks come from the heap: a region then holds many molecules.
constexpr size_t kLargestArenaBlock = kRegionBytes / 4;
// Blocks are carved at this alignment (records hold doubles and pointers).
constexpr size_t kArenaAlignment = 16;

struct ArenaRegion {
    char* base;
    size_t used;   // bytes carved from the start; only the carving arena writes it
    int64_t live;  // blocks not yet released, plus 1 while an arena carves from it
};

// Regions by base address >> kRegionShift. A block's address shifted the
// same way finds its region; a heap address finds none.
struct ArenaRegistry {
    std::mutex lock;
    std::unordered_map<uintptr_t, ArenaRegion*> regions;
};
ArenaRegistry& registry() {
    static ArenaRegistry* instance = new ArenaRegistry;  // never destroyed: blocks may outlive static destructors
    return *instance;
}
// Regions mapped; while 0, freeing a block asks no one.
std::atomic<int64_t> gRegionCount{0};

ArenaRegion* mapRegion() {
    // Twice the size, then the unaligned ends given back.
    void* mapped = mmap(nullptr, 2 * kRegionBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t aligned = (start + kRegionBytes - 1) & ~(uintptr_t(kRegionBytes) - 1);
    if (aligned > start) munmap(mapped, aligned - start);
    const uintptr_t end = start + 2 * kRegionBytes, alignedEnd = aligned + kRegionBytes;
    if (end > alignedEnd) munmap(reinterpret_cast<void*>(alignedEnd), end - alignedEnd);
    char* base = reinterpret_cast<char*>(aligned);
    // Only advice: without huge pages the region works with small ones.
    madvise(base, kRegionBytes, MADV_HUGEPAGE);
    ArenaRegion* region = new (std::nothrow) ArenaRegion{base, 0, 1};
    if (!region) {
        munmap(base, kRegionBytes);
        return nullptr;
    }
    ArenaRegistry& all = registry();
    std::lock_guard<std::mutex> hold(all.lock);
    try {
        all.regions.emplace(aligned >> kRegionShift, region);
    } catch (...) {
        munmap(base, kRegionBytes);
        delete region;
        return nullptr;
    }
    gRegionCount.fetch_add(1);
    RegisterRegionWithLeakChecker(base, kRegionBytes);
    return region;
}

// Drops one reference; the last unmaps the region. Caller holds the lock.
void dropRegionLocked(ArenaRegistry& all, ArenaRegion* region) {
    if (--region->live > 0) return;
    all.regions.erase(reinterpret_cast<uintptr_t>(region->base) >> kRegionShift);
    gRegionCount.fetch_sub(1);
    UnregisterRegionWithLeakChecker(region->base, kRegionBytes);
    munmap(region->base, kRegionBytes);
    delete region;
}

}  // namespace

struct RecordArena {
    ArenaRegion* current;  // the region being carved (holds a reference), or null
};

RecordArena* NewRecordArena() { return new (std::nothrow) RecordArena{nullptr}; }

void DisposeRecordArena(RecordArena** arena) {
    if (!arena || !*arena) return;
    if (ArenaRegion* region = (*arena)->current) {
        ArenaRegistry& all = registry();
        std::lock_guard<std::mutex> hold(all.lock);
        dropRegionLocked(all, region);
    }
    delete *arena;
    *arena = nullptr;
}

int reservePoolRecordsFrom(RecordArena* arena, RecordPool* pool, int32_t records, int32_t size) {
    const size_t bytes = records > 0 && size > 0 ? size_t(records) * size_t(size) : 0;
    if (!arena || bytes > kLargestArenaBlock) return reservePoolRecords(pool, records, size);
    if (records <= 0 || pool->freeHead) return 0;
    for (int32_t i = 0; pool->table && i < pool->capacity; ++i)
        if (pool->table[i].block) return 0;
    PoolBlock* entry = emptyTableEntry(&pool->table, &pool->capacity);
    if (!entry) return -108;
    const size_t carved = (bytes + kArenaAlignment - 1) & ~(kArenaAlignment - 1);
    ArenaRegion* region = arena->current;
    if (!region || region->used + carved > kRegionBytes) {
        ArenaRegion* fresh = mapRegion();
        if (!fresh) return reservePoolRecords(pool, records, size);
        if (region) {
            ArenaRegistry& all = registry();
            std::lock_guard<std::mutex> hold(all.lock);
            dropRegionLocked(all, region);
        }
        region = arena->current = fresh;
    }
    void* block = region->base + region->used;
    region->used += carved;
    {
        ArenaRegistry& all = registry();
        std::lock_guard<std::mutex> hold(all.lock);
        ++region->live;
    }
    entry->block = block;
    entry->count = records;
    loadFreeStack(block, records, size);
    pool->freeHead = block;
    return 0;
}

bool ReleaseArenaBlock(void* block) {
    if (!block || gRegionCount.load() == 0) return false;
    ArenaRegistry& all = registry();
    std::lock_guard<std::mutex> hold(all.lock);
    auto found = all.regions.find(reinterpret_cast<uintptr_t>(block) >> kRegionShift);
    if (found == all.regions.end()) return false;
    dropRegionLocked(all, found->second);
    return true;
}

// ======================================================= recycling records

void recyclePool(RecordPool* pool, int32_t size) {
    pool->freeHead = nullptr;
    // Records come off the stack in table order, so the first highWater
    // records of the table are the only ones ever handed out.
    int32_t written = pool->highWater;
    pool->live = pool->highWater = 0;
    if (!pool->table) return;
    void** tail = &pool->freeHead;
    for (int32_t i = 0; i < pool->capacity; ++i) {
        PoolBlock& entry = pool->table[i];
        if (!entry.block) continue;
        const int32_t dirty = std::min(written, entry.count);
        written -= dirty;
        std::memset(entry.block, 0, static_cast<size_t>(dirty) * static_cast<size_t>(size));
        loadFreeStack(entry.block, entry.count, size);
        std::memcpy(tail, &entry.block, sizeof(void*));
        tail = static_cast<void**>(static_cast<void*>(static_cast<char*>(entry.block) +
                                                      static_cast<size_t>(entry.count - 1) * static_cast<size_t>(size)));
    }
}

void returnRecord(RecordPool* pool, void* record, int32_t size) {
    std::memset(record, 0, static_cast<size_t>(size));
    std::memcpy(record, &pool->freeHead, sizeof(void*));
    pool->freeHead = record;
    if (pool->live > 0) --pool->live;
}

// ========================================================== centre groups

CenterGroup* NewCenterGroup(int32_t n) {
    CenterGroup* group = static_cast<CenterGroup*>(std::calloc(1, sizeof(CenterGroup)));
    if (!group) return nullptr;
    if (n > 0) {
        group->centres = static_cast<_Center**>(std::calloc(static_cast<size_t>(n), sizeof(_Center*)));
        if (!group->centres) {
            std::free(group);
            return nullptr;
        }
        group->capacity = n;
    }
    return group;
}

void CenterGroupAdd(CenterGroup** group, _Center* centre) {
    if (!group || !centre) return;
    if (!*group) {
        *group = NewCenterGroup(kGroupFirstSlots);
        if (!*group) return;
    }
    CenterGroup* g = *group;
    pointerArrayAppend(&g->centres, &g->count, &g->capacity, kCenterGroupStep, centre);
}

void DisposeCenterGroup(CenterGroup** group) {
    if (!group || !*group) return;
    std::free((*group)->secondArray);
    std::free((*group)->centres);
    std::free(*group);
    *group = nullptr;
}

LinkPtrArray* NewLinkArray(int32_t n) {
    LinkPtrArray* array = static_cast<LinkPtrArray*>(std::calloc(1, sizeof(LinkPtrArray)));
    if (!array) return nullptr;
    if (n > 0) {
        array->links = static_cast<_Link**>(std::calloc(static_cast<size_t>(n), sizeof(_Link*)));
        if (!array->links) {
            std::free(array);
            return nullptr;
        }
        array->capacity = n;
    }
    return array;
}

void LinkPtrArrayAdd(LinkPtrArray** array, _Link* link) {
    if (!array || !link) return;
    if (!*array) {
        *array = NewLinkArray(kLinkArrayStep);
        if (!*array) return;
    }
    LinkPtrArray* a = *array;
    pointerArrayAppend(&a->links, &a->count, &a->capacity, kLinkArrayStep, link);
}

void DisposeLinkArray(LinkPtrArray** array) {
    if (!array || !*array) return;
    std::free((*array)->links);
    std::free(*array);
    *array = nullptr;
}
