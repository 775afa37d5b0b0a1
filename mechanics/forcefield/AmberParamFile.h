// The AMBER parameter files (logical file "AMBER": params.AMBER99, or
// params.AMBER98 for the older set) and an optional variant file read after
// them (params.AMBER<variant>, e.g. params.AMBER99SB). Sections as in the
// MMFF94 file ("$BEGIN name" ... "$END", "$EXTEND"); type names joined by
// dashes or blanks:
//   SYMB, HDEF      typing rules appended to amberMap / amberHMap
//   MASS, PROP      name mass [polarizability]      (new names become types)
//   BOND            t1-t2 K r0
//   ANG, ANGLE      t1-t2-t3 K theta0               (one central type together)
//   TOR, DIHE       t1-t2-t3-t4 divisor PK phase n
//   OOP             t1-t2-t3-t4 barrier phase n     (t3 the central atom)
//   VDW, NONBON     name R eps [polarizability]
//   CHG, CHARGE     name charge
//   PBCI            t1-t2 kind increment
//   VDWALIAS        name alias...                   (before the VDW line of name)
// famberb0 reads them once per program run: the type dictionary, the rules,
// the per-type values and the section index for the term readers.
#pragma once

#include "mechanics/forcefield/AtomTyping.h"
#include "mechanics/forcefield/TypeDictionary.h"

#include <cstdint>
#include <cstdio>

struct PropDict;

constexpr int kAmberMapRows = 400;
constexpr int kAmberHMapRows = 50;
constexpr int kAmberFiles = 4;

// Section kinds of the AMBER files.
enum AmberSection {
    kAmbNone = 0, kAmbSymb = 1, kAmbHdef = 2, kAmbDef = 4, kAmbProp = 5, kAmbBond = 6, kAmbAng = 8,
    kAmbOop = 11, kAmbTor = 12, kAmbVdw = 13, kAmbChg = 14, kAmbPbci = 15, kAmbVdwAlias = 17, kAmberSectionKinds
};

// The open files of one read and where each section starts.
struct AmberParamFile {
    std::FILE* files[kAmberFiles];                         // 0 base, 1 variant; null when closed
    int32_t sectionCount[kAmberSectionKinds];              // sections met of each kind (0..4)
    long sectionPos[kAmberSectionKinds][4];                // position after each "$BEGIN" line
    int32_t sectionFile[kAmberSectionKinds][4];            // file each section was found in
    int32_t lineCount[kAmberSectionKinds];                 // data lines met per kind
    int32_t loadState;                                     // MerckLoadState; kept by a read
};

// Per-type values (type numbers -1..300).
struct AmberTypeProps {
    double charge;           // CHG value
    double r;                // R (half the minimum-energy distance), Angstrom
    double eps;              // well depth, kcal/mol
    double polarizability;   // Angstrom^3
};

extern AmberParamFile gAmberParamFile;
extern TypeTemplate amberMap[kAmberMapRows];
extern TypeTemplate amberHMap[kAmberHMapRows];
// Built on the first read of the run; null before.
extern TypeDict* amberDict;

// The row of a type number, or null outside -1..300.
AmberTypeProps* amberProps(int type);
// Highest AMBER type number in use.
int lastAmberType();
// The AMBER set the files of the present tables came from ("" before a
// read): "AMBER98" or "AMBER99", with "=" and the variant when one was read.
const char* loadedAmberSet();

// Restores the built-in rule rows of both tables and clears the values.
void resetAmberTables();
// Closes the open files of the record.
void closeAmberParamFiles(AmberParamFile* paramFile);

// Reads up to four type names (joined by blanks or dashes; "#" or the end
// of the text ends the list) and stores their dictionary numbers in the
// outputs given (second to fourth may be null: reading stops after the
// last). *position (may be null) is the index after the last name read.
// Returns how many names were read.
int parseAmberTypes(const char* text, const TypeDict* dict, int* first, int* second, int* third, int* fourth,
                    int* position);

// Reads the files. flags: 0x1 report unknown section names, 0x800000
// extensions allowed; engineFlags bit 0x4000 selects AMBER99 (else
// AMBER98). variant: empty, or [A-Za-z0-9_]{1,8}. properties: the job's
// list ("ADJUST_FF" rows adjust R, eps and polarizability of one type),
// may be null. 0, 6 (a file or parse failure, with a message) or 12.
int famberb0(AmberParamFile* paramFile, TypeTemplate* map, TypeTemplate* hmap, uint32_t flags,
             uint32_t engineFlags, PropDict* properties, const char* variant);

// Releases the dictionary (a new read builds it again).
void freeAmberb0();
