// The generic (X) field: the last fall-back of every force field. It needs
// no parameter file and estimates every parameter from each atom's element,
// coordination-geometry code and bond orders. Estimates are in kcal/mol,
// Angstrom and degrees; the callers convert them to the term-list units.
// The routines take their arguments by reference, atoms numbered from 1.
#pragma once

#include <cstdint>

// Coordination-geometry codes.
enum GeometryCode {
    kGeomNone = 0,
    kGeomOneNeighbour = 1,
    kGeomLinear = 2,
    kGeomTrigonal = 3,
    kGeomTetrahedral = 4,
    kGeomFiveCoordinate = 5,
    kGeomOctahedral = 6,
    kGeomLigandPoint = 7,
    kGeomUndetermined = 50,
};

constexpr int kSybylTypeCount = 31;
constexpr int kXBondElements = 86;        // the generic bond table covers elements 1..86
constexpr int kXVdwElements = 113;        // radii for elements 0..112

// Sybyl type names, geometry codes and elements, indexed 0..31.
extern const char* const sybylTypeNames[kSybylTypeCount + 1];
// Element symbols by atomic number: 0 "Du", 1 "H" .. 111 "Rg", then "112" .. "114".
extern const char MM_at_label[115][4];

// Generic type label (at most 7 characters): "%s.D0" for code 50, "Lig_"
// for code 7 on element 0, else "%s.%d_".
void getxtype(const int* code, const int* element, char* label);
// Clears n 8-character labels and writes each atom's generic label.
void labelX(const int* n, const int* codes, const int* elements, char* labels);
// Geometry code of a Sybyl type (-c: c when c <= 50, else 0; above 31: 0).
int isyb2x_(const int* type);
// Element of a Sybyl type (-z: z; above 31: 6).
int isyb2an_(const int* type);
// Fills the 86 x 86 generic bond table (row-table lengths by period).
void init_x_tble_(double* table);
// Bond estimate of atoms i, j (1-based) with bond order `order`.
void getxbond_(const int* i, const int* j, const int* elements, const int* codeI, const int* codeJ,
               const int* order, const double* coordinates, double* r0, double* k, const double* table);
void getxvdw_(const int* elementA, const int* elementB, const int* codeA, const int* codeB, double* rStar,
              double* eps);
// Angle estimate; theta is the present angle in degrees; runFlags bit 0x40
// keeps terms at undetermined centres.
void getxbend_(const int* elementI, const int* elementJ, const int* elementK, const int* codeI,
               const int* codeJ, const int* codeK, const double* theta, double* theta0, double* k,
               const uint32_t* runFlags);
void getxoop_(const int* elementI, const int* elementJ, const int* elementK, const int* elementL,
              const int* centreCode, double* k, const uint32_t* runFlags);
void getxtor_(const int* codeI, const int* codeJ, const int* codeK, const int* codeL, const double* thetaJ,
              const double* thetaK, const int* orderJK, int* multiplicity, double* barrier);
