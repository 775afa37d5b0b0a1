// The CHARMM parameter file (logical file "CHARMM", params.CHARMM) in the
// CHARMM keyword layout: a section starts at a line whose first word is its
// keyword (any case) and runs to the next keyword; "!", "#" and "*" words
// open comments; lines whose first word is CUTNB, NBFIX, HBOND or END are
// skipped; "$EXTEND" ends the file unless extensions are allowed.
//   SYMB, HDEF  typing rules appended to charmmMap / charmmHmap (template lines)
//   AROM        aromatic retyping rules (read by the typing)
//   BONDS       type1 type2 Kb(kcal/mol/A^2) b0(A)       (term set-up)
//   ANGLES, IMPROPER, DIHEDRAL                           (indexed only)
//   NONBONDED   type ignored eps Rmin/2 [ignored eps1-4 Rmin/2 1-4]
// fcharmm0 reads it: the type dictionary, the rules, the per-type van der
// Waals values and the section index.
#pragma once

#include "mechanics/forcefield/AtomTyping.h"
#include "mechanics/forcefield/MmffParamFile.h"
#include "mechanics/forcefield/TypeDictionary.h"

#include <cstdint>

constexpr int kCharmmMapRows = 400;
constexpr int kCharmmHmapRows = 50;

// Van der Waals values of one CHARMM type number.
struct CharmmTypeProps {
    bool hasVdw;      // a NONBONDED line gave the values
    double eps;       // kcal/mol, negative as CHARMM writes it
    double r;         // Rmin/2 (Angstrom)
    double eps14;     // for 1-4 pairs
    double r14;
};

extern MerckParamFile gCharmmParamFile;
extern TypeTemplate charmmMap[kCharmmMapRows];
extern TypeTemplate charmmHmap[kCharmmHmapRows];
// Built on the first read of the run; null before.
extern TypeDict* charmmDict;
// One row per type number 0..300, cleared when made; null before the first read.
extern CharmmTypeProps* charmmProps;

// Restores the built-in rule rows (and their end rows) of both tables;
// the first read does it when nothing did before.
void resetCharmmTables();
// Reads the file (see above) into the tables; the file stays open in
// paramFile. flags: bit 0x800000 extensions allowed. 0, 6 or 12.
int fcharmm0(MerckParamFile* paramFile, TypeTemplate* map, TypeTemplate* hmap, uint32_t flags);
// Aromatic retyping rules of the file's AROM sections, kept in a table of
// the CHARMM field's own (rows of ring size -1 end it): read by the typing
// while the file loads, named by the general rows from firstGeneralRow on.
// The CHARMM typing does not apply them. 0 or 6 after a message.
constexpr int kCharmmAromRows = 100;
int readCharmmAromRules(MerckParamFile* paramFile, int firstGeneralRow);
int charmmAromRuleCount();
// Releases the dictionary and the van der Waals rows (tests; a new read
// builds them again).
void freeCharmmDictionary();
