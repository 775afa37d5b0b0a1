// Small helpers the foreign structure codecs share: printf into a string,
// the element facts the files carry (symbol, default mass number), and
// taking back what a refused file added.
#pragma once

#include <string>

// printf-style formatting into a string of any length.
std::string ForeignFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The element symbol of an atomic number ("?" outside the table).
const char* ForeignElementSymbol(int atomicNumber);
// The default mass number (first isotope) of an element; 0 outside the table.
int ForeignDefaultMass(int atomicNumber);

struct _Molecule;
// Removes the atoms of the main structure from index keep on, with their
// bonds: a reader that refuses a damaged file takes back what it added.
// keep 0 empties the molecule (residues, chains and all) in one step.
void DiscardAtomsFrom(_Molecule* molecule, int keep);
