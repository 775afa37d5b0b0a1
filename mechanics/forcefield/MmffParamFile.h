// The MMFF94 parameter file (logical file "MMFF94", params.MMFF94): a text
// file of named sections
//   $BEGIN <name>      (case-insensitive; at most 4 sections of a name)
//   data lines         ("#" or "*" first: comment)
//   $END
//   $EXTEND            (what follows is read only when extensions are allowed)
// fmerckb0 reads it once per program run: it indexes the sections for the
// later readers, appends the SYMB and HDEF typing rules to the built-in
// rule tables and fills aProps from DEF, PROP, VDW and PBCI.
//
// Column lines (whitespace separated):
//   DEF   symbol type level2 level3 level4 level5
//   PROP  type aspec crd val pilp mltb arom lin sbmb [+|-|*] [charge] [x<geometry>] [! comment]
//   VDW   type alpha-i N-i A-i G-i [D|A|-]
//   PBCI  0 type pbci fcadj
//   SYMB/HDEF  symbol type element total [counts and neighbour codes ...] [x<geometry>]
#pragma once

#include <cstdint>
#include <cstdio>

struct TypeTemplate;

// Section kinds; 0 is "outside any section".
enum MerckSection {
    kSecNone = 0, kSecSymb, kSecHdef, kSecArom, kSecDef, kSecProp, kSecBond, kSecBndk, kSecAng, kSecStbn,
    kSecDfsb, kSecOop, kSecTor, kSecVdw, kSecChg, kSecPbci, kSecSolvent, kMerckSectionKinds
};
constexpr int kMaxSectionsPerKind = 4;
// Longest line read (characters before the end of line).
constexpr int kMerckLineMax = 130;

// Load state of the tables read from the file.
enum MerckLoadState { kMerckNotLoaded = 0, kMerckLoading = 1, kMerckLoaded = 2 };

// An open parameter file with its section index (one static instance per
// force field; MMFF94 readers share gMerckParamFile).
struct MerckParamFile {
    std::FILE* file;                                        // null when closed
    int32_t sectionCount[kMerckSectionKinds];               // sections met of each kind (0..4)
    long sectionPos[kMerckSectionKinds][kMaxSectionsPerKind]; // file position after each "$BEGIN" line
    int32_t lineCount[kMerckSectionKinds];                  // data lines met per kind
    int32_t loadState;                                      // MerckLoadState; kept by the clearing of a read
};

extern MerckParamFile gMerckParamFile;

// Number of type rows the MMFF94 term tables are sized for (starts at 200).
extern int MM_mxTypes;

// Reads the MMFF94 parameter file (see the header comment). runFlags: low
// three bits the print level, 0x800000 extensions allowed; engineFlags: its
// low three bits the solvent method, else solventSetting. Returns 0, 1 for
// an unknown solvent method, 6 for a file or parse failure. The file stays
// open in paramFile.
int fmerckb0(MerckParamFile* paramFile, TypeTemplate* generalRules, TypeTemplate* hydrogenRules, uint32_t runFlags,
             uint32_t engineFlags, int solventSetting);

// The same on an already opened file (tests; fmerckb0 after opening). The
// file is owned by paramFile afterwards. However the read ends, the typing's
// index of the rule tables is rebuilt from the rows they then hold.
int readMerckParams(MerckParamFile* paramFile, std::FILE* file, TypeTemplate* generalRules,
                    TypeTemplate* hydrogenRules, uint32_t runFlags, uint32_t engineFlags, int solventSetting);

// Fills the neighbour classes of a template from the numbers after its
// total: per class sigma, double, triple, quadruple, aromatic, ligand a
// count, then up to that many codes (0 ends a list early; ligand codes go
// to the quadruple slots). False when both quadruple and ligand counts are
// given.
bool fillTemplateClasses(TypeTemplate* row, const long* numbers, int count);

// Highest type number of the file at the end of the last read.
int lastMerckTypeInFile();

// The name of the solvent section chosen for a solvent method (null for
// an unknown method).
const char* solventSectionName(int method);

// Closes the file (null allowed).
void closeMerckParamFile(MerckParamFile* paramFile);

// Releases the term tables read from the file (freeFmerckb2/3/4) and sets
// the load state back to "not loaded", so that the next MMFF94 set-up reads
// the file again. Takes the tables' lock (MmffFiller.cpp).
void freeFmercks();

// Puts the reader's statics back to their start-up state (tests).
void resetMerckParamStatics();
