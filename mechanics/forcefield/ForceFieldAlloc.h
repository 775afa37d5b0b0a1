// Small services of the force-field set-up: an allocator that keeps a
// running total of the bytes requested (a job reports how much memory its
// force field took), element classes used by the typing rules, and the word
// comparison of the parameter readers.
#pragma once

#include <cstddef>

// Adds size to the running total and returns a new block (null when the
// system has none; the total is raised all the same).
void* mallocR(size_t size);
// Adds size to the total for a block obtained elsewhere and returns it.
void* addAllocR(size_t size, void* block);
// The running total of the program run (it only grows, except by the reset).
long long mallocRTotal();
// Writes the total: "%3d bytes" below 1024, else "%6.2f %-2s" in Kb, Mb or
// Gb. The buffer must hold 32 characters.
void fprintMallocRSize(char* buffer);
// Sets the total back to 0 (tests; part of resetForceFieldStatics).
void resetMallocRTotal();

int isMetal(int atomicNumber);
int isNobel(int atomicNumber);
int isHalogen(int atomicNumber);

// Compares two words, each ended by a blank or the end of the text: at the
// first difference the character of b minus that of a; at the stop 0 when
// a ends at a blank, or both end together, or b ends at a blank while a
// ends; 1 when a goes on; -1 when a ends and b goes on.
int cmpWord(const char* a, const char* b);
