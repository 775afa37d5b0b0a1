// Small helpers the foreign structure codecs share: printf into a string,
// the element facts the files carry (symbol, default mass number), the
// geometry codes of a structure read, and
// taking back what a refused file added.
#pragma once

#include <string>
#include <vector>

struct _Center;
struct _Structure;

// printf-style formatting into a string of any length.
std::string ForeignFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The element symbol of an atomic number ("?" outside the table).
const char* ForeignElementSymbol(int atomicNumber);
// "1 bond", "2 bonds": a count and its noun for messages.
std::string ForeignCount(long count, const char* noun);
// The default mass number (first isotope) of an element; 0 outside the table.
int ForeignDefaultMass(int atomicNumber);
// A hydrogen whose mass number is not the default (deuterium, tritium): an
// atom of the molecule, never a free valence, so the canonical text and the
// sketch writers keep it as the sketch reader's atom is kept.
bool ForeignLabelledHydrogen(const _Center* atom);
// Geometry codes of a structure read from a file whose bonds are known: a
// hydrogen with one single bond is a free valence (terminal, with the
// free-valence flag unless its mass labels it), as the builder makes them,
// so that showing and hiding hydrogens and building on them act alike
// whichever file the molecule came from; every other atom gets the type its
// bonds and angles give it (CenterDeduceType).
void ForeignSetGeometryCodes(_Structure* structure);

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
