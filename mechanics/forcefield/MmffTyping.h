// MMFF94 atom typing of a mechanics job (xtomerck_): rule passes over the
// atom signatures, neighbourhood rules, X types for atoms no rule fits,
// ring perception, aromaticity and small-ring types, hydrogens, hints and
// the formal charges; also the typing reports and the typing code
// ("SMILE(ov) code") of each fragment.
#pragma once

#include <cstdint>

struct AromTypeRule;
struct AtomSignature;
struct MerckParamFile;
struct MerckPars;
struct MerckTypeProps;
struct PropDict;
struct Ring;
struct TypeTemplate;

// First flag word bits read by the typing.
constexpr uint32_t kRunFlagExtensions = 0x800000u;   // extension sections and types allowed
constexpr uint32_t kRunFlagTypingCode = 0x40000000u; // write the typing code of every fragment

// Types every atom of the job. Arguments in the by-reference style of the
// engine: atomCount, runFlags and aromOopSum (degrees) by address. Writes
// atomTypes, symbolicTypes (8 characters per atom, not terminated) and
// formalCharges; changes the bond table (bridging, centroid, aromatic,
// ionic and trigonal-bipyramidal bond kinds); stores rings and fragments in
// pars. hintTexts: text hints (null-terminated list); null takes those of
// the job (pars->mol). typeProps is the aProps table (row of type t at
// t + 1). propertyList receives "SMILE_OV" when the typing code is written;
// null takes the job's property dictionary (none without pars->mol).
// Returns 0 when every atom got a rule type, minus the number of X-typed
// atoms, or 6 (AROM section), 12 (memory) or a bond-table status.
int xtomerck_(MerckParamFile* paramFile, const int* atomCount, int32_t* atomicNumbers, int32_t* bondTable,
              const uint32_t* runFlags, const double* coordinates, const double* aromOopSum, int32_t* atomTypes,
              char* symbolicTypes, double* formalCharges, const char* const* hintTexts, MerckPars* pars,
              MerckTypeProps* typeProps, PropDict* propertyList = nullptr);

// The aromatic retyping rules of the parameter file's AROM sections,
// appended to aromD; 0, or 6 on a parse error.
int readAromSections(MerckParamFile* paramFile, int extraRuleStart);
// The same into any rule table (capacity rows, ended by a row of ring size
// -1) with targets named by the type table's rows from firstRow on.
int readAromSectionsInto(MerckParamFile* paramFile, const TypeTemplate* typeTable, int typeRows, int firstRow,
                         AromTypeRule* rules, int ruleCapacity);

// The first row of genTypeMap after the group-3 end (the extra rules).
int mmffExtraRuleStart();

// --- Reports (MmffTypingReport.cpp)
void printTM(const TypeTemplate* row);
void dumpTypes();
void dumpXtypes(int count, const MerckTypeProps* typeProps);
const char* getMMFFtypeName(int type);
// Writes the typing code of the fragment that holds atom (0-based) into
// buffer (at least atomCount * 4 + 8 bytes... grows as needed: see
// capacity). mode 1: compact form. workPath and workClosure hold one int
// per atom each.
void getTypeDesc(const AtomSignature* signatures, int atom, char* buffer, int depth, int mode, int atomCount,
                 int32_t* workPath, int32_t* workClosure, int bufferCapacity);
// Forgets the name table of getMMFFtypeName (tests; statics reset).
void resetMmffTypeNames();
