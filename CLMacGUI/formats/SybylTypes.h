// Sybyl atom type numbers to the program's atoms (atomic number and
// geometry code), for the Sybyl readers and the builder's Sybyl atoms.
#pragma once

// Classic type numbers 1-31 ("C.3" ... "N.4"); above 34, atomic number + 34.
constexpr int kSybylClassicTypes = 32;

// Atomic number: 0 for negative numbers and 32-34; the table for 0-31;
// number - 34 above 34.
int sybyl2Xan(int number);
// Geometry code: the table for 0-31, else 0.
int sybyl2Xat(int number);
// The classic type text ("C.ar"), "" for 0 and numbers outside 0-31.
const char* sybylTypeText(int number);
