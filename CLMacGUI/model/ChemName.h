// Chemical-name collation: molecule names sorted the way a chemist expects,
// by root word first, then locant prefix, separator and trailing number
// compared as numbers ("ethyl" < "methyl", "1,4-ethyl" < "2-ethyl",
// "ethyl3" < "ethyl299", "ver1.1" < "ver2.3.2"). Bytes compare as signed
// chars, so upper case sorts before lower case.
#pragma once

// The parts of a name as positions into it; -1 when absent.
struct ChemNameParts {
    int prefixEnd;    // last position before the root; -1 when the root starts at 0
    int rootStart;    // -1: the name has no root (it is only a number)
    int rootEnd;      // last position of the root
    char separator;   // between root and number, or 0
    int numberStart;  // first digit after the leading zeros; -1 without a number
    int zeros;        // leading zeros of the trailing number
};

ChemNameParts chemNameSplit(const char* name);
// -1, 0 or 1: a before b, equal rank, a after b.
int chemNameCmp(const char* a, const char* b);
