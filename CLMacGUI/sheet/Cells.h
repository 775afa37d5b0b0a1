// Cell definitions: the cached cell lists that hold rules while a list's
// sheet is closed and whenever documents are read or written, the rule
// look-ups of the evaluator, the cell-definition line and its splitters,
// the cell section and cell file of molecule documents, cell cards of
// compound documents and objects of a molecule by label.
//
// Cell line (one cell, one line):
//   ""<name>"<rule>"\n
// The name stands in quotes inside the outer pair; a '"' or '\' in the
// name is escaped with '\'. The rule carries its own leading "=".
//
// Cell card (compound-document streams; little-endian card records):
//   FIELD     CONTENT
//   id        0xBD0000A0
//   length    total record length, header included
//   string    the name in Windows Latin-1, NUL-terminated
//   string    "" (a single NUL)
//   string    the rule in Windows Latin-1, NUL-terminated
//   integer   -1
//   integer   -1
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/carbon/qd/QDTypes.h"

struct _Molecule;
struct _MoleculeList;
struct _DocInfo;
struct ListCells;
struct OVString;
struct LWRec;
class CStream;
class CSSFile;

// One cached cell definition; name and rule are private heap copies, null
// for none (an empty text is stored as null).
struct __OVCell {
  __OVCell* next;
  int32_t position;  // 1-based place in its list when appended
  char* name;        // column title, row legend or data-item name
  char* rule;        // normally begins with "="
};

constexpr uint32_t kCellCardId = 0xBD0000A0;
constexpr int kCellStreamWritten = 10001;
constexpr int kCellStreamNotWritten = 10002;

// Entity kinds of ObjPtrByName.
enum : int {
  kEntityNone = 0,
  kEntityAtom = 1,
  kEntityPoint = 2,
  kEntityBond = 8,
  kEntityConstraint = 0x70,
  kEntitySurface = 0xF000
};

// ---------------------------------------------------------------- cached cell lists

void AddCachedCell(__OVCell** list, const char* name, const char* rule);
void FreeCellTree(__OVCell** list);
const char* GetNamedCachedCellRule(const __OVCell* list, const char* name);
int GetCachedCellIndexByName(const __OVCell* list, const char* name);
// The rule at the 0-based place (null for "=" or a short list); the cell's
// name is stored when the place exists.
const char* GetCachedCellRuleByIndex(const __OVCell* list, int index, const char** name);
void CachedCellReplaceRuleText(__OVCell* list, const char* oldText, const char* newText);
int CachedCellCount(const __OVCell* list);

// The same look-ups over a list's column and custom-row rules.
const char* ListCellsRuleByIndex(const ListCells* cells, int index, const char** name);
const char* ListCellsRuleByName(const ListCells* cells, const char* name);
int ListCellsIndexByName(const ListCells* cells, const char* name);

// ---------------------------------------------------------------- cell lines

// Splits the inner text of a cell line into name and rule; spaces outside
// double quotes are removed from the rule. At most 1023 characters are read.
void formula(const char* line, std::string* name, std::string* rule);
// The same without removing anything from the rule.
void rawFormula(const char* line, std::string* name, std::string* rule);
// label [, name [= rule]]; 0, or 5 when a label or name cannot be read.
int labelFormula(const char* line, std::string* label, std::string* name, std::string* rule);
// The name, in double (single) quotes unless it is a plain identifier.
std::string doubleQuoteName(const char* name);
std::string singleQuoteName(const char* name);
// One cell line, line feed included.
std::string MakeCellLine(const char* name, const char* rule);
// Appends the cell described by a cell line (quotes checked) to the list;
// 1 when the line was a cell line.
int AddCellFromLine(__OVCell** list, const char* line);

// ---------------------------------------------------------------- molecule cells

// Rebuilds the molecule's cell list from the data cells of its grid row
// that hold a rule of their own.
void SaveMolCells(_Molecule* molecule, LWRec* grid, Point row);
// Refreshes the cell list from the molecule's sheet row when it has one,
// then appends one cell line per cell. 0 or the first append error.
int WriteCells(_Molecule* molecule, OVString** out);
// Section 7 (CELLS) of a single-file molecule document into the cell list.
// 0 for a null file, an absent or complete section; the section start's
// code (401, 403); 1 when the file ends before the end marker.
int ReadMolCells(_Molecule* molecule, FILE* file);
// The cell file of a molecule directory (path of its input file given).
// The path error, else 0; a missing file is no error.
int loadORVANTACell(_Molecule* molecule, const char* inputPath);

// ---------------------------------------------------------------- cards

int OVCellWriteCard(const __OVCell* cell, CStream& stream);
// 10001 when the stream was written (an empty list writes an empty
// stream), 10002 for an empty path or a stream that cannot be opened.
int OVCellListWriteToSSFile(const __OVCell* list, CSSFile* file, const std::string& path);
// Appends the cells of the cards of a stream's bytes; 0, or -39 for a
// truncated or foreign record.
int OVCellListReadCards(__OVCell** list, const void* bytes, size_t size);

// ---------------------------------------------------------------- objects by label

// The first atom, bond, point, constraint or named surface of the molecule
// whose label equals name (case ignored); its kind, 0 when none.
int ObjPtrByName(_Molecule* molecule, const char* name, void** object);

// ---------------------------------------------------------------- rules

// The rule that defines a cell of the list's sheet, and the rule a label
// stands for when evaluated at a cell. Without an open grid the cached
// lists answer. Null when there is none.
const char* GetRule(_MoleculeList* list, Point cell);
const char* GetRuleByName(_MoleculeList* list, Point cell, const char* name);
