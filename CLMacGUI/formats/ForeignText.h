// Small helpers the foreign structure codecs share: printf into a string,
// and the element facts the files carry (symbol, default mass number).
#pragma once

#include <string>

// printf-style formatting into a string of any length.
std::string ForeignFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The element symbol of an atomic number ("?" outside the table).
const char* ForeignElementSymbol(int atomicNumber);
// The default mass number (first isotope) of an element; 0 outside the table.
int ForeignDefaultMass(int atomicNumber);
