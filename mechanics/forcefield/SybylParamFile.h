// Reader of the Sybyl parameter file (logical file "SYBYL", params.SYB).
//
// A text file read line by line (132-character buffer). Sections, each
// opened by a line beginning with its keyword:
//   STRETCH .. ENDSTRETCH     type1 type2 kind r0(A) k(kcal/mol/A^2)
//   VDW (exactly 32 lines)    number(1..32) R(A) eps(kcal/mol)
//   BEND .. ENDBEND           end central end k(kcal/mol/deg^2) theta0(deg)
//   OOPLANE .. END-OOPLANE    central k(kcal/mol/A^2)           (optional)
//   TORSION .. ENDTORSION     t1 t2 t3 t4 centralkind V(kcal/mol) n(signed)
// Inside sections with a closing line "#" opens a comment. Type 0 is the
// wildcard, types 1..32 the Sybyl types; bond kinds 1..5. Stretch is read
// from the start of the file, VDW after it, BEND after that and OOPLANE
// after BEND; TORSION from the start again (the caller rewinds).
// Every reader returns 0, or 6 after a message naming the line.
#pragma once

#include <cstdio>
#include <vector>

constexpr int kSybylVdwRows = 32;
constexpr int kSybylLineBuffer = 132;

struct SybBondParam {
    int t1, t2;   // types, 0 wildcard
    int kind;     // bond kind 1..5
    double r0;    // Angstrom
    double k;     // kcal/mol/A^2
};
struct SybVdwParam {
    double r;     // radius R (Angstrom); 0: no parameters
    double eps;   // well depth (kcal/mol)
};
struct SybAngleParam {
    int t1, tc, t3;   // end, central, end; 0 wildcard
    double k;         // kcal/mol/deg^2
    double theta0;    // degrees
};
struct SybOopParam {
    int type;     // central type
    double k;     // kcal/mol/A^2
};
struct SybTorsionParam {
    int t1, t2, t3, t4;  // t2-t3 the central bond; 0 wildcard
    int kind;            // bond kind of the central bond
    double v;            // barrier (kcal/mol)
    int n;               // periodicity: 1..4, -2 or -3
};

// Opens the file of logical name "SYBYL" (null after a message).
std::FILE* openSybylParamFile(int printLevel);

int readSybylStretch(std::FILE* file, std::vector<SybBondParam>* out);
// rows[0] unused; rows[1..32] as read.
int readSybylVdw(std::FILE* file, SybVdwParam rows[kSybylVdwRows + 1]);
int readSybylBend(std::FILE* file, std::vector<SybAngleParam>* out);
// Optional section: found is set to whether it was present.
int readSybylOoplane(std::FILE* file, std::vector<SybOopParam>* out, bool* found);
int readSybylTorsion(std::FILE* file, std::vector<SybTorsionParam>* out);
