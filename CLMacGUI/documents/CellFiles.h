// The cells of documents: the cell-definition line and its splitters, the
// cell section and cell file of molecule documents, cell cards of compound
// documents, and the look-ups of a list's cached rules.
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

#include "CLMacGUI/model/CachedCells.h"

struct _Molecule;
struct ListCells;
struct OVString;
class CStream;
class CSSFile;

constexpr uint32_t kCellCardId = 0xBD0000A0;
constexpr int kCellStreamWritten = 10001;
constexpr int kCellStreamNotWritten = 10002;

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
