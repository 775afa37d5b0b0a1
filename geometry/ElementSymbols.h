// Element symbols by atomic number, shared by the molecule model and the
// alignment-centre names.
#pragma once

// Atomic number of a one- or two-letter symbol of elements 1..105 ("Rf"
// 104, "Ha" 105); the second letter may be of either case; 0 otherwise.
int atomName2Num(const char* symbol);
// Symbol of 0..114 ("Du" for 0); copied into buffer (at least 4 bytes)
// when given; null above 114 or below 0.
const char* getAtomLabel(int atomicNumber, char* buffer);

// Row of the periodic table of an atomic number: 0 for H and He, 1 for
// Li..Ne, ... 5 for Cs..Rn, 6 beyond.
int periodicRow(int atomicNumber);
