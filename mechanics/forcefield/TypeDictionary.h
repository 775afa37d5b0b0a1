// Type dictionaries and template lines of the parameter files that name
// their atom types (AMBER, CHARMM): a dictionary numbers names as they
// appear and converts between names and numbers; readTemplate parses one
// template line ("name type element total classes...") into a TypeTemplate
// that matchApat can use.
#pragma once

#include <cstdint>

struct TypeTemplate;

constexpr int kTypeDictEntries = 83;   // names per table
constexpr int kTypeDictTables = 5;     // H, C, O, N and all other names
constexpr int kTypeDictMaxType = 300;  // type numbers 0..300 have a name slot
constexpr int kTemplateTokenMax = 11;  // longest token of a template line

struct TypeDictEntry {
    char rest[8];   // the name without its first letter (whole name in the last table); not terminated at 8
    int32_t type;   // 0 ends the table
};

struct TypeDict {
    int32_t nextFree;                                     // next type number to try (starts at 1)
    TypeDictEntry tables[kTypeDictTables][kTypeDictEntries];
    char names[kTypeDictMaxType + 1][8];                  // name of each type number; empty when none
};

// Clears a dictionary (next free number 1).
void initTypeDict(TypeDict* dict);

// Type number of a name, or -999 when the dictionary does not hold it.
int convTypeName2Num(const char* name, const TypeDict* dict);
// Writes the name of a type number (at most 8 characters and a
// terminator) or the number in decimal; buffer holds at least 12 bytes.
void getTypeStr(char* buffer, int type, const TypeDict* dict);
// Enters a name under a number (1..300); returns it, or -1 after a message
// (another name has that number in the table, the table is full, the number
// is out of range).
int addTypeSymbol(const char* name, int type, TypeDict* dict);
// Enters a name under the next number without a name; the number or -1.
int nextFreeTypeNumber(const char* name, TypeDict* dict);
// Pattern code of a template token: a non-zero integer as itself; minus the
// type number of a dictionary name; an element's atomic number; NONH -999,
// METAL -1000, LIGAND -1001, MMFFA -1002; otherwise 0.
int getPatNum(const char* token, const TypeDict* dict);

// Parses one template line into *out (cleared first). 0, also for a line
// without tokens (out untouched), or 6 after a message naming the line. dict
// may be null: the type field must then be a number or a type keyword.
int readTemplate(const char* line, TypeTemplate* out, TypeDict* dict);

// Parameter-file rule tables end at a row whose element is the table-end
// marker. endTemplateTable makes row the end row; appendTemplateLine parses
// a template line (against dict, may be null) into row *rows, moves the end
// row behind it and counts it. A table already full prints tooManyFormat
// (with the capacity) and the line, and returns 6; a line of only a comment
// adds nothing. 0 or readTemplate's status.
void endTemplateTable(TypeTemplate* table, int row);
int appendTemplateLine(const char* line, TypeDict* dict, TypeTemplate* table, int* rows, int capacity,
                       const char* tooManyFormat);

// The first blank-separated word of a line (at most maxLength characters
// kept, word holds maxLength + 1) and the text after it.
const char* firstWordOf(const char* line, char* word, int maxLength);
