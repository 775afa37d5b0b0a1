// Property dictionary and property archive. Engines keep computed
// properties (energies, dipoles, charges, per-atom and per-pair values,
// labels, vibrational modes) in a PropDict and save it in the molecule
// directory as the text file PROPARC ("proparc"), which the engines,
// ov_graphics and the application exchange.
//
// Archive layout (text, one entry after another):
//   " Orvanta Properties Archive 117\n"       header (or the first line read)
//   "    \n"
//   PROP VALUE name = 1.500000000                        class 1
//   PROP VALUE name = "text"   / PROP STRING name = "t"  classes 5, 6
//   PROP <type>[:<qualifier>][:<tag>] name count [width] BEGIN
//     rows ...                                           classes 2-4, 7-11
//   END
//   DIPOLE | CHELP | NPA | MULLIKEN, then the numbers    class 20
//   VIBFREQ, mode count, "freq label" per mode, then the displacements
//                                                        class 21
// type is VALUE or STRING; qualifiers BYATOM, SPARSE_ATOMPAIR (BYBOND),
// TAGGED, or a tag of at most 6 characters, separated by ':' or ';'. The
// fourth word may also be BYATOM, BYBOND, SPARSE_ATOMPAIR or TAGGED.
// Rows of a pair entry begin with the two atoms (1-based); rows of a tagged
// entry with the quoted tag. Texts are quoted, with \" and \\ escaped.
//
// In the file the width of a pair entry counts its values only; in memory
// it also counts the two atom columns (so one value per pair is width 3).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Property classes.
enum PropClass {
  kPropValue = 1,          // one number
  kPropByAtom = 2,         // numbers per atom, count atoms x width
  kPropPairs = 3,          // numbers per atom pair (sparse)
  kPropVector = 4,         // numbers, count x width
  kPropValueText = 5,      // one text, typed VALUE
  kPropText = 6,           // one text
  kPropTextByAtom = 7,     // texts per atom
  kPropTexts = 8,          // texts, count x width
  kPropTextPairs = 9,      // texts per atom pair
  kPropTagged = 10,        // per row a tag and width numbers
  kPropTextTagged = 11,    // per row width texts, the first the tag
  kPropBlock = 20,         // DIPOLE, CHELP, NPA, MULLIKEN block
  kPropVibrations = 21,    // per mode frequency, label, 3 x atoms displacements
  kPropPackedTextByAtom = 77,  // adding only: packed texts of length width, class 7
  kPropPackedTexts = 78,       // adding only: packed texts of length width, class 8
};

// Qualifier bits.
enum PropQualifier { kPropQualPairs = 1, kPropQualTagged = 2 };

// One property.
struct PropEntry {
  std::string name;        // at most 79 characters, compared without case
  int count = 0;           // rows: atoms, pairs, tags, modes; 1 for one value
  int width = 1;           // values per row (>= 1); pair entries count the two atom columns
  int propClass = 0;       // PropClass
  int atomCount = 0;       // pair entries: atoms of the molecule
  double value = 0;        // class 1
  std::vector<double> values;     // 2, 4, 20, 10, 21: count x width; 3: count x (width - 2)
  std::string text;               // classes 5, 6
  std::vector<std::string> texts; // 7, 8, 11: count x width; 9: count x (width - 2);
                                  // 10: one tag per row; 21: one label per mode
  std::vector<int> pairStart;     // pair classes: atomCount + 1 entries, first pair of each atom
  std::vector<int> pairPartner;   // pair classes: second atom (0-based) of each pair, ascending
  PropEntry* next = nullptr;
  int byAtom = 0;          // written as the BYATOM qualifier
  int qualifiers = 0;      // PropQualifier bits
  std::string tag;         // at most 6 characters, a further qualifier
};

// A singly linked list of entries with unique names (without case).
struct PropDict {
  PropEntry* first = nullptr;
};

// The process-wide list used whenever no list is given. One thread at a time.
PropDict* globalPropDict();

// --- Adding (each replaces an entry of the same name in place; a new
// name goes to the end). values: class 1 the value; 2, 4, 20 count x width
// numbers; 3 rows of (atom i, atom j, width - 2 values), atoms 1-based;
// 9 rows of (atom i, atom j) with count x (width - 2) texts; 10 count x width
// numbers and count tags; 21 count x width numbers (frequency first) and
// count labels. texts: textLength > 0: packed texts of that length; else an
// array of C texts (classes 3, 7, 8, 9, 10, 11, 21) or one C text (5, 6).
// Returns the last text copied, or null.
const char* addPropEntry(PropDict* list, const char* name, const int* count, const int* width,
                         const int* propClass, const double* values, const void* texts,
                         int nameLength, int textLength);
const char* add2prop_(const char* name, const int* count, const int* width, const int* propClass,
                      const double* values, const void* texts, int nameLength, int textLength);
const char* add2propC(const char* name, int count, int width, int propClass, const double* values,
                      const void* texts);
const char* add2propCg(PropDict* list, const char* name, int count, int width, int propClass,
                       const double* values, const void* texts);
const char* addToPropArc(PropDict* list, const char* name, int count, int width, int propClass,
                         const double* values, const void* texts);
// A class-21 entry: per mode the frequency and dispPerMode displacements;
// labels are packed texts of labelLength characters.
void addvibs2prop_(const char* name, const int* modes, const int* dispPerMode,
                   const double* displacements, const double* frequencies, const char* labels,
                   int nameLength, int labelLength);
// A class-3 entry (width 3) of every pair i < j of the symmetric n x n
// matrix (column-major) whose magnitude exceeds the threshold; format must
// be 1. Nothing is added when no pair passes.
void addpairs2prop_(const char* name, const double* matrix, const int* n, const double* threshold,
                    const int* format, int nameLength);
// Appends a value to the class-4 vector of that name (see the .cpp).
void appendPropArray(const char* name, double value, PropDict* list);

// --- Reading values (rows i, columns j from 1).
PropEntry* findProp(const char* name, PropDict* list);
int propGetCount(const char* name, int* textFlag, int* width, int* propClass, PropDict* list);
// Address of a double, or of a NUL-terminated text (textFlag 1), or null.
const void* propDGetValue(const char* name, int* textFlag, int i, int j, int k, PropDict* list);
double propDGetDouble(const char* name, int i, int j, int k, PropDict* list);
double propdgetreal8_(const char* name, const int* i, const int* j, const int* k, int nameLength);
// A number formatted "%f" or a text, at most capacity characters (NUL added
// when there is room); length receives the number of characters.
void propdgetname_(const char* name, const int* i, const int* j, const int* k, char* text,
                   int* length, int nameLength, int capacity);
// In a tagged entry, the row whose tag equals tag: its column (from 1 over
// the columns after the tag) as a number and as text (at most textSize - 1
// characters). Returns 1 when found.
int propDGetTaggedVal(const char* name, const char* tag, int column, double* value, char* text,
                      int textSize, PropDict* list = nullptr);

// --- Removing.
void deleteProp(PropEntry* entry, PropDict* list);
void deleteDprop(const char* name);
void deletePropDict(PropDict* list);

// --- Files.
// The number of atoms known to the archive (0 until a by-atom block sets it).
int propArchiveAtomCount();
// Forgets the archive state: known atoms, additions and the kept header.
void resetPropArchiveState();
// Writes the list (null: global) to file, or to PROPARC through a temporary
// file when file is null; count receives the entries written, -2 on failure.
void writePropArc(PropDict* list, std::FILE* file, int* count);
// Writes one entry.
void writeprop2file(const PropEntry* entry, std::FILE* file);
// Reads entries from the current position of file into list. Returns 1
// when some line was rejected, 8 when memory ran out, else 0.
int parsePropArc(std::FILE* file, PropDict* list, int* count, const char* stopText);
int initPropArc(std::FILE* file, PropDict* list, int* count, const char* stopText);
// Reads PROPARC into the empty global list (status 0), or sets status -1
// when the list is not empty.
void initproparc_(int* status);
// Writes the global list to PROPARC when it is not empty and properties were
// added; status 0, or -2 when it could not be written.
void finishprop_(int* status);
