// MacroModel structure files (type 'Macr', ".macromodel"): a header line,
// then one line per atom with its MacroModel type (1-64), up to six
// bonded neighbours with their bond orders, the coordinates and a charge.
// There is no bond section: every bond is listed on both atoms' lines.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/cf/CFString.h"
#include "platform/files/Files.h"

struct _DocInfo;
struct _Molecule;
struct _Structure;

// The "Any Atom" type that untyped atoms are written as.
constexpr int kMacroModelAnyAtom = 64;

// Reads every structure of the file: the first into the molecule, each
// further one (after the atoms its header counts, the next line that is
// not blank is its header, as Open Babel writes them) into a new molecule
// of the molecule's list; calculation set-ups are the default one and
// implicit hydrogens of the types are grown. 0; -39, with nothing of the
// file kept and why (when given) naming the line, when the header is
// missing, its count is negative, a line is no atom line, the file ends
// before the atoms a header counts, an atom line stands where the next
// header is due, or a neighbour names an atom its structure does not hold;
// -108 when memory runs out (the atoms read stay).
// Types outside 1-64 read as dummy atoms; all six neighbour slots are
// read (an empty "0 0" slot does not end the list), the atom itself as a
// neighbour is skipped.
int ReadMacroModelFile(_Molecule* molecule, FILE* file, std::string* why = nullptr);

// MacroModel types of the structure's atoms and bond types of its links
// (1, 2 or 3), in structure order; atom and link serials become their
// 0-based indexes. The
// number of atoms typed "Any Atom", or -1 when memory runs out.
int xtoMacroModel(_Structure* structure, std::vector<int>* types, std::vector<int>* bondTypes, int* unknownAtoms,
                  int* unknownBonds);

// The file's text onto an open file for the molecule's main structure,
// typed by xtoMacroModel; fileName goes into the header. option selects
// the charges (0 electrostatic, 1 Mulliken, 2 natural; other none). 0 or
// -36 when a write failed.
int WriteMacroModelText(FILE* file, _Molecule* molecule, const std::vector<int>& types,
                        const std::vector<int>& bondTypes, const char* fileName, int option);

// The export writer: types the molecule of doc, asks before writing
// untyped atoms as "Any Atom", and writes name in folder through a
// temporary file. 0; -128 when cancelled, -108 when memory runs out (after
// saying so), both with nothing written; -37 for a bad name, -38 when the
// file cannot be made, or the write's error.
int writeMacroModel(_DocInfo* doc, CFStringRef name, const FSRef* folder, int option);
