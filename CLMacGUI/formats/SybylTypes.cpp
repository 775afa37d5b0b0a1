// The classic Sybyl atom types (see SybylTypes.h).
#include "CLMacGUI/formats/SybylTypes.h"

namespace {

// Looks up the atomic number, geometry code and text of a Sybyl type number in one constant table,
// with bounds checks before each access.
struct SybylType {
    const char* text;
    int atomicNumber;
    int geometry;
};

// A row's position is its type number, so inserting or reordering rows renumbers the types: row 3
// is "C.ar".
const SybylType kTypes[kSybylClassicTypes] = {
    {"", 0, 0},       {"C.3", 6, 4},   {"C.2", 6, 3},   {"C.ar", 6, 3}, {"C.1", 6, 2},  {"N.3", 7, 4},
    {"N.2", 7, 3},    {"N.1", 7, 2},   {"O.3", 8, 4},   {"O.2", 8, 3},  {"S.3", 16, 4}, {"N.ar", 7, 3},
    {"P.3", 15, 4},   {"H", 1, 1},     {"Br", 35, 1},   {"Cl", 17, 1},  {"F", 9, 1},    {"I", 53, 1},
    {"S.2", 16, 3},   {"N.pl3", 7, 3}, {"LP", 0, 1},    {"Na", 11, 1},  {"K", 19, 1},   {"Ca", 20, 2},
    {"Li", 3, 1},     {"Al", 13, 4},   {"Du", 0, 0},    {"Si", 14, 4},  {"N.am", 7, 3}, {"S.O", 16, 4},
    {"S.O2", 16, 4},  {"N.4", 7, 4},
};

}  // namespace

int sybyl2Xan(int number) {
    if (number < 0) return 0;
    if (number < kSybylClassicTypes) return kTypes[number].atomicNumber;
    // Without this line the subtraction below would turn 32 and 33 into -2 and -1.
    if (number <= 34) return 0;
    // For example, 40 gives 6, carbon.
    return number - 34;
}

int sybyl2Xat(int number) {
    if (number < 0 || number >= kSybylClassicTypes) return 0;
    return kTypes[number].geometry;
}

const char* sybylTypeText(int number) {
    if (number < 0 || number >= kSybylClassicTypes) return "";
    return kTypes[number].text;
}
