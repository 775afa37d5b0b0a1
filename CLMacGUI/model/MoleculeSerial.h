// A molecule's identity in this process. A record set up afresh
// (initMolecule with clear) gets a number never given before; the number
// stays while the record lives, re-initialisation without clear included,
// and is retired when the record is freed. So a molecule freed and another
// made in the same record (the pools hand records out again) is never
// taken for it, as an address alone would be. Any thread.
#pragma once

#include <cstdint>

struct _Molecule;

// The molecule's number; 0 for null or a record not set up (or freed).
uint32_t MoleculeSerial(const _Molecule* molecule);
