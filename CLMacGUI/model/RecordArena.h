// Record blocks for the molecules of one large read (an SD file of
// thousands of records), carved one after another from 2 MB regions that
// the kernel may back with huge pages.
//
// Why: a list read keeps every molecule, and its atom and bond blocks are
// most of the memory the read first touches. From the ordinary heap each
// 4 KB page costs a page fault on first touch, which took about half of
// the CPU time of a one-shot read; a region of one huge page costs one.
//
// Lifetime: a region lives while any block carved from it lives, or while
// an arena still carves from it. A block goes back through killPools,
// which tells arena blocks from heap blocks by their address, so pools
// with arena blocks are freed, recycled and copied like any other. Space
// of a freed block is not reused before its whole region is free: a list
// of which most molecules were deleted may keep regions of the read.
//
// Blocks are zero when carved (fresh mappings), as openPool's are.
// Threads: arenas are used by one thread; freeing is safe from any.
#pragma once

#include <cstdint>

struct RecordPool;
struct RecordArena;

// A new arena, or null when memory runs out (callers then use the heap).
RecordArena* NewRecordArena();
// Ends the arena's carving; its regions stay while their blocks live.
// Accepts null; clears *arena.
void DisposeRecordArena(RecordArena** arena);

// reservePoolRecords with the block carved from the arena; a null arena,
// or a block larger than a quarter of a region, comes from the heap.
// 0, or -108 when memory runs out (the pool is unchanged).
int reservePoolRecordsFrom(RecordArena* arena, RecordPool* pool, int32_t records, int32_t size);

// Returns a block to its region and answers true when the block was
// carved from an arena; false (nothing done) for any other address.
bool ReleaseArenaBlock(void* block);
