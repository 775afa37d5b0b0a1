// Small helpers the foreign structure codecs share: printf into a string,
// the element facts the files carry (symbol, default mass number), and
// taking back what a refused file added.
#pragma once

#include <string>
#include <vector>

// printf-style formatting into a string of any length.
std::string ForeignFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The element symbol of an atomic number ("?" outside the table).
const char* ForeignElementSymbol(int atomicNumber);
// "1 bond", "2 bonds": a count and its noun for messages.
std::string ForeignCount(long count, const char* noun);
// The default mass number (first isotope) of an element; 0 outside the table.
int ForeignDefaultMass(int atomicNumber);

// Numbers of foreign text that must fill their field: blanks (space, tab,
// line ends) around the number are allowed, anything else beside it makes
// the field no number ("3Z.306" and "-3.Z113" are refused, not read as 3
// and -3). A blank field is no number either; fixed-column readers that
// take a blank field as 0 check for blanks first (ForeignBlankField).
bool ForeignWholeReal(const char* begin, const char* end, double* value);
bool ForeignWholeInteger(const char* begin, const char* end, long* value);
bool ForeignWholeReal(const std::string& field, double* value);
bool ForeignWholeInteger(const std::string& field, long* value);
bool ForeignBlankField(const char* begin, const char* end);
// The blank-separated words of a line (blanks as above).
std::vector<std::string> ForeignWords(const char* line);
// The length of a UTF-8 byte-order mark at the start of a file's first
// line (3), or 0: editors on other systems put one before the first record.
size_t ForeignByteOrderMark(const char* line);

struct _Molecule;
// Removes the atoms of the main structure from index keep on, with their
// bonds: a reader that refuses a damaged file takes back what it added.
// keep 0 empties the molecule (residues, chains and all) in one step.
void DiscardAtomsFrom(_Molecule* molecule, int keep);
