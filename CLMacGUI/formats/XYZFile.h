// XYZ files: element and Cartesian coordinates per atom.
//
// Plain form (written by writeXYZ, kind 'xyz '): one line per atom,
//   "%-3s %13.6f %13.6f %13.6f": symbol ("?" for a dummy), x, y, z in angstrom.
// Counted form (writeXYZJmol, kind 'xyzj'), per molecule of a list: the atom
//   count; a comment (the name, with the heat of formation when the energy is
//   known); one line per atom "%-2s              % 6.4f     % 6.4f     % 6.4f"
//   in the on-screen orientation, centred at the origin.
// Reading: a first line with a digit before any letter is the counted form
// (frames into successive molecules), with a letter first the plain form
// (every line that holds an element and three numbers is an atom).
#pragma once

#include <cstdio>
#include <string>

#include "platform/cf/CFString.h"
#include "platform/files/Files.h"

struct _DocInfo;
struct _Molecule;
struct _MoleculeList;

// Reads into the list: the plain form into its first molecule, the counted
// form frame by frame into the first molecule and new ones. 0; -39 when the
// first line is missing or has neither digit nor letter, or a plain file
// has no atom line (the list is not touched), or when a frame holds a
// coordinate that is not a finite number or two atoms at one point (nothing
// of that frame is added; the frames before it stay), or a damaged atom
// line: a coordinate that does not parse whole, an element no table holds
// before three coordinates, a NUL byte, or in a counted frame a line that
// is no atom line (no element, or too short for its coordinates), so a
// frame holds the atoms its count gives; in the counted form
// also a count line that is no number of atoms, a frame cut short by the
// end of the file, and an atom line where the next count is due (the
// count leaves atoms out); -108 when a molecule for a further frame cannot
// be made. Every refusal names its line and cause in why. A byte-order
// mark is skipped; blank lines at the end start no frame.
// Lines are read whole: a line's first 1,023 characters count.
int ReadXYZ(_MoleculeList* list, FILE* file);
// The same with the first frame going into molecule (a member of list);
// why names the line of a refused frame, placed (when given) counts the
// double and triple bonds that the valences placed in the frames read (the
// file states no orders), cations (when given) the metal atoms without
// bonds made cations of salts (it states no charges either), charged the
// other atoms given a formal charge (PlaceCharges).
int ReadXYZInto(_MoleculeList* list, _Molecule* molecule, FILE* file, std::string* why = nullptr,
                int* placed = nullptr, int* cations = nullptr, int* charged = nullptr);

// One atom line: element (symbol in any case, or atomic number 1-103) and
// x, y, z (each a whole number, "1.5x" is none), further text ignored.
struct XYZAtom {
    int atomicNumber;
    double xyz[3];
};
// Why a line that starts with an element holds no atom.
struct XYZDamage {
    bool tooShort = false;  // fewer than three coordinates follow the element
    bool dummy = false;     // a dummy atom ("?", "X", "0"), which is no atom
    std::string what;       // empty when the line is no atom line at all
};
// false when the line holds no atom (fewer than four tokens, no element, a
// coordinate that does not parse whole); damage says which.
bool ParseXYZLine(const char* line, XYZAtom* atom, XYZDamage* damage = nullptr);
// Appends one atom when the line holds element, x, y and z.
void ReadXYZLines(_Molecule* molecule, const char* line);

// The two text forms onto an open file; 0 or -36 when a write failed.
int WriteXYZText(FILE* file, _Molecule* molecule);
int WriteXYZJmolText(FILE* file, _MoleculeList* list);
// The export writers: the molecule of doc, or every molecule of the list
// of listDoc, into name in folder through a temporary file. 0, -37 for a
// bad name, -38 when the file cannot be made, or the write's error.
int writeXYZ(_DocInfo* doc, CFStringRef name, const FSRef* folder);
int writeXYZJmol(_DocInfo* listDoc, CFStringRef name, const FSRef* folder);
