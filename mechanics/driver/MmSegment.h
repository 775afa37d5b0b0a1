// The shared segment of run mode 1, written by the host (MmRunModes.cpp)
// and attached by the separate program ov_mechanics (-SM <name> <size>).
// Both programs are built from this tree, so the header is one record of
// fixed-size fields; the arrays follow it at the offsets it names.
//
// Layout (offsets in bytes, native byte order of the machine):
//   0                 MmSegmentHeader (magic, the header words, the run's
//                     options, flags and counts, the published fields and
//                     the process-shared MM lock)
//   coordsOffset      coordinates, 3n doubles (input; the engine's result)
//   segCoordTarget    published coordinates, 3n doubles, caller's order
//   numbersOffset     atomic numbers, n int32
//   hintsOffset       numeric hint codes, n int32 (text hints become 1)
//   bondTableOffset   the BondTable, bondTableInts int32
//   freeOffset        free flags, n int32
//   consOffset        constraints, maxCons MmConstraint (36 bytes each)
//   labelsOffset      labels, n slots of kMmLabelWidth bytes
//
// The segment is a POSIX shared-memory object named /ov_mm.<uid>.<pid>.<try>,
// made with O_EXCL and mode 0600 and unlinked when the run ends.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "mechanics/driver/MmMolecule.h"
#include "mechanics/driver/MmOptions.h"

constexpr char kMmSegmentMagic[8] = {'O', 'V', 'M', 'M', 'S', 'E', 'G', '1'};
constexpr int kMmSegmentNameSize = 64;

struct MmSegmentHeader {
    char magic[8];
    // The header words of the segment.
    int32_t segKey;            // try number of the name
    int32_t segId;             // 0 (the object is named, not numbered)
    int32_t segDataOffset;     // first byte after the header
    int32_t segSize;           // bytes of the whole segment
    int32_t semaphore;         // 0: the MM lock is the mutex below
    int32_t segCoordTarget;    // offset of the published coordinates
    int32_t recordSize;        // sizeof(MmSegmentHeader)
    // The run.
    int32_t nAtoms, maxCons, nCons, bondTableInts;
    int32_t runFlags, engineFlags, maxCycles, runPrintLevel, thawDrop;
    MmOptions options;
    double NbRanges[kNbRangeCount];
    double backRotation[9];
    double backTranslation[3];
    int64_t coordsOffset, numbersOffset, hintsOffset, bondTableOffset, freeOffset, consOffset, labelsOffset;
    // Published by the engine under the lock.
    int32_t iteration;
    int32_t status;            // 0 set up, 1 running, 3 finished, 4 stopped
    int32_t stopRequest;       // set by the host: stop at the end of a cycle
    int32_t runResult;
    int32_t returnCode;        // the engine's mechWrapper status
    double energy;
    double gradient;
    double stepValue;
    pthread_mutex_t lock;      // process-shared
};

// Size of a segment for the counts (header, arrays, 8-byte aligned).
int64_t mmSegmentSize(int n, int bondTableInts, int maxCons);
// Offsets of the arrays of a segment of those counts into the header.
void mmSegmentLayout(MmSegmentHeader* h, int n, int bondTableInts, int maxCons);

// The engine side: attaches the named segment of the given size, checks it
// and builds a record from it (runMode 1, publishing into the segment).
// Returns the record or null (message through KX_printf).
MmMolecule* mmAttachSegment(const char* name, int64_t size);
// Copies the engine's end state into the segment and detaches.
void mmDetachSegment(MmMolecule* mm, int returnCode);
