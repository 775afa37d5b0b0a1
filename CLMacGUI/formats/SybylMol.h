// Sybyl structure files: the old mol file (type 'Sybl', ".mol") and the
// Tripos mol2 file (type 'Syb2', ".mol2"), read into a molecule and written
// with Sybyl atom and bond types (SybylTypes.h).
//
// Old mol file: "%4d MOL <name> 0", one line per atom "serial type x y z
// name", "%4d MOL" with the bond count, one line per bond "serial first
// second type", "   0 MOL". Mol2: the MOLECULE, ATOM and BOND records,
// and the formal charges in a UNITY_ATOM_ATTR record between the atoms and
// the bonds (read wherever it stands in the molecule).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/cf/CFString.h"
#include "platform/files/Files.h"

struct ChargesPlaced;
struct _DocInfo;
struct _Molecule;

// Read every molecule of the file: the first into the molecule, each
// further one (a mol2 MOLECULE record, an old file's next count line after
// "0 MOL") into a new molecule of the molecule's list, named by its record
// or with the next free "M" name; each molecule's calculation set-up is
// the default one. 0; -39 when the file ends where a count, atom or bond
// line is due (the atoms and bonds read before stay), or, with nothing of
// the damaged molecule kept (the molecules before it stay), for damage: a
// field that does not parse (mol2: also the partial charge and a bond
// type outside the Tripos set), a bond naming an atom not read or one atom
// twice, an atom or bond line beyond the counts of the MOLECULE record, a
// MOLECULE record where the molecule before still lacks its ATOM or BOND
// record; -108 when no molecule can be made for a further one; the file's
// error. why (when given) names the line. Mol2 bonds written "ar" outside
// rings take the single and double orders the stated charges
// (UNITY_ATOM_ATTR) leave room for. The charges a mol2 file does not
// state are placed (PlaceCharges); what was placed in *placed when given.
int ReadSybylMolFile(_Molecule* molecule, FILE* file, std::string* why = nullptr);
int ReadSybylMol2File(_Molecule* molecule, FILE* file, std::string* why = nullptr, ChargesPlaced* placed = nullptr);

// The Sybyl types of a molecule's main structure (atoms and links numbered
// from 0 in their serials on the way).
struct SybylTyping {
    std::vector<int> atomTypes;
    std::vector<int> bondTypes;
    // Mol2 only: the oxygens written "O.co2" (the type the classic table
    // lacks): both oxygens of a carboxylate and an O- of a sulfonate.
    // Readers take such an oxygen on a single bond as -1.
    std::vector<char> groupOxygens;
};
// Types the molecule without asking: the untyped atoms (type 0 or below)
// and bonds (9) are counted. Their sum, or -1 when memory runs out. With
// mol2, charged atoms get the types other readers take their charges
// from: an N+ "N.4", an O- on one single bond "O.co2" (groupOxygens) or
// "O.3".
int TypeSybylStructure(_Molecule* molecule, SybylTyping* typing, int* untypedAtoms, int* untypedBonds,
                       bool mol2 = false);
// Types the molecule; when atoms or bonds stay untyped, asks whether to
// write them as "Dummy" and "Unknown". 0; -128 when the user cancels;
// -108 when memory runs out (after saying so).
int TypeForSybyl(_Molecule* molecule, SybylTyping* typing, bool mol2 = false);
// The two texts onto an open file; 0 or -36 when a write failed. option
// chooses the mol2 charges: 0 electrostatic, 1 Mulliken, 2 natural, any
// other none.
int WriteSybylMolText(FILE* file, _Molecule* molecule, const SybylTyping& typing);
int WriteSybylMol2Text(FILE* file, _Molecule* molecule, const SybylTyping& typing, int option);

// The export writers: the molecule of doc into name in folder, through a
// temporary file (an existing file is replaced only by a complete one).
// 0, -128 (cancelled), -108, -37 for a bad name, -38 when the file cannot
// be made, or the write's error.
int writeSybylMol(_DocInfo* doc, CFStringRef name, const FSRef* folder);
int writeSybylMol2(_DocInfo* doc, CFStringRef name, const FSRef* folder, int option);
