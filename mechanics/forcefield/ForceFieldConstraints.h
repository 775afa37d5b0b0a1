// User constraints as restraint terms and the removal of terms inside
// rigid parts, around one run of any force field (fixCons), and the undoing
// of both afterwards (unsetCons), so that the same work record can be set
// up again. A term is rigid when all its atoms share one mobility value
// that is neither 1 (free) nor negative.
#pragma once

#include <cstdint>

struct MerckPars;
struct MmConstraint;

// Per constraint: results[c] is -1 (restraint overrides nothing), -2/-3/-4
// (a distance restraint whose pair left pars14 / touching / near pairs),
// -5 (a distance restraint whose pair was only added to the short-range
// list) or the index of the overridden term; saved holds two doubles per
// constraint (old force constant and length). flags: the job's first flag
// word (0x2000 rigid parts in use, 0x800 constraints). mobility: per atom.
// Returns 0, or 12 (memory, too many planar restraints).
int fixCons(MerckPars* pars, const int* consCount, const MmConstraint* cons, int32_t* results, double* saved,
            const uint32_t* flags, const int32_t* mobility);
// Undoes fixCons. Returns 0.
int unsetCons(MerckPars* pars, const int* consCount, const MmConstraint* cons, int32_t* results, double* saved,
              const double* coordinates);
