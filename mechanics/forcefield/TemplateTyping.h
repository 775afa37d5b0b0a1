// Atom typing by a parameter file's rule tables, shared by the AMBER and
// CHARMM fields: element passes over a general table (its rows grouped by
// element and ended by the pass markers), general rows matched twice,
// X types, rings, hydrogens by the heavy atom they sit on, and the hints of
// the job. The two fields differ only in the options below.
#pragma once

#include "mechanics/forcefield/AtomTyping.h"

#include <cstdint>

struct MerckPars;

struct TemplateTypingTables {
    const TypeTemplate* map;    // general rules (pass blocks, then the general rows)
    int mapRows;
    const TypeTemplate* hmap;   // hydrogen rules; row 0 is the default
    int hmapRows;
    int passStart;              // first row the pass index is built from
    bool ligandPoints;          // atoms of element 0 become centroid records, typed by LigMap
    bool geometryCodes;         // untyped atoms get their coordination code before the general rows
    bool makeXTypes;            // untyped atoms get new X types (else: existing ones, or failure)
    bool textHintsFromGeneral;  // text hints search the general rows only (else every row)
    bool oneBondForm;           // Kekule benzene rings and carboxylates are typed as delocalised
    int highestType;            // the field's highest type number (new X types go above)
};

// Element class of the element passes: 0 carbon, 1 oxygen, 2 nitrogen,
// 3 sulphur, 4 phosphorus, 5 the halogens (9, 17, 35, 53); -1 any other.
int ruleElementClass(int atomicNumber);

// The first general row of a table (after the end-of-passes marker).
int firstGeneralRow(const TypeTemplate* map, int rows);

// Types the atoms. types and labels (8 characters per atom, not terminated)
// are written, charges cleared; rings go to pars->ringData; the bond table
// gains the bonds of bridging atoms (and of ligand points). Returns 12
// (memory), 6 (an untyped atom when X types are not made), a positive
// ring-search or bond-table status, else 0 or minus the atoms X-typed.
int typeByTemplates(const TemplateTypingTables& t, int atomCount, const int32_t* atomicNumbers, int32_t* bondTable,
                    uint32_t runFlags, const double* coordinates, int32_t* types, char* labels, double* charges,
                    MerckPars* pars);

// Benzene rings (six sp2 carbons) and carboxylates (a carbon with two
// terminal oxygens) written with single and double bonds get delocalised
// bonds in the signatures, and imidazolium rings one Kekule form
// (kekuliseImidazoliums), so that every bond form of a molecule meets the
// same rules. The bond table is not changed.
void delocaliseKekuleForms(int atomCount, AtomSignature* sig);
// Imidazolium rings (five-rings N-C-N-C-C whose two nitrogens have three
// links and whose pi bonds stay in the ring), delocalised or Kekule either
// way, get one Kekule form in the signatures: C4=C5 and the double bond
// C2=N on the nitrogen beside the more substituted carbon, which the rules
// then type as the charged one.
void kekuliseImidazoliums(int atomCount, AtomSignature* sig);

// Ligand points (atoms of element 0 with bonds) become centroid records of
// pars; the atoms carrying each get bonds of kind -(members) to its members.
// 0, 12 or the bond-table status. sig: the job's signatures.
int makeLigandPointRecords(int atomCount, const AtomSignature* sig, const int32_t* atomicNumbers,
                           int32_t* bondTable, MerckPars* pars);

// The per-atom outputs of a typing in pars, made anew: zeroed formal
// charges and (when missing) the type names. 0, or 12 after the message.
int allocTypingOutputs(MerckPars* pars, int atomCount, const char* message);
