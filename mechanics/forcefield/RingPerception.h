// Ring and fragment perception on the job's connection table. The typing
// and term set-up need every simple ring of up to eight atoms in a
// canonical, sorted list, the per-atom ring table and the connected
// fragments (each with a backbone of heavy atoms first).
#pragma once

#include <cstdint>

struct MerckPars;

// One ring: its atoms in ring order, canonical form (smallest atom first,
// second atom below the last).
struct Ring {
    int32_t size;
    int32_t* atoms;   // owned by the ring
};

// One fragment: start index into the fragment atom order and the length of
// its backbone (leading atoms). A final record gives the end of the last.
struct MmFragment {
    int32_t start;
    int32_t backbone;
};

// Largest ring the typing records.
constexpr int kTypingMaxRingSize = 8;
// runFlags bit that asks for backbone-first fragment order (mode 2).
constexpr uint32_t kRunFlagBackbone = 0x40000000u;

// Finds every simple ring of at most maxRingSize atoms (bonds of positive
// kind and lone-pair bonds) and the fragments they walk through. 1-based
// atoms in the results. Mode 2 orders each fragment backbone first. The
// outputs are allocated here (free with free_Ring and free); an empty ring
// list comes back null. Returns 0, or 12 when memory runs out.
int find_rings(int atomCount, const int32_t* bondTable, int maxRingSize, int* ringCount, Ring** rings, int mode,
               const int32_t* atomicNumbers, int* fragmentCount, MmFragment** fragments, int32_t** fragmentAtoms);

// Runs find_rings for the typing (maximum size 8, mode 2 with the backbone
// run flag), converts to 0-based atoms, fills atomRingTable (6 slots per
// atom, -1 empty) and prints the rings and fragments on request.
int buildRingDS(int atomCount, uint32_t runFlags, const int32_t* bondTable, const int32_t* atomicNumbers,
                Ring** rings, MmFragment** fragments, int32_t** fragmentAtoms, int32_t* atomRingTable,
                int* ringCount, int* fragmentCount, const MerckPars* pars);

// Connected fragments over all bonds: records (start, start + 1) per
// fragment and an end record; the atom order lists 1-based atoms, each
// fragment depth first from its lowest-numbered atom. The caller's arrays
// hold atomCount + 1 records and atomCount atoms.
void find_fragments(int atomCount, const int32_t* bondTable, int* fragmentCount, MmFragment* fragments,
                    int32_t* atomOrder);

// Frees each ring's atoms and the list (null allowed).
void free_Ring(int count, Ring* rings);

// Ring order key of a canonical ring: first, second, third atom. (64 bits,
// so that large molecules do not alias.)
int64_t ringKey(const Ring& ring);
