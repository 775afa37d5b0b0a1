// Setting a picked distance, angle or dihedral to a typed value by moving
// one side rigidly: for atoms joined by bonds, the atoms across the last
// bond; for entities in separate fragments, whole fragments. A side tied
// back to the fixed part is dependent: atoms get the constraint offer,
// points an alert.
//
// Entities are a kind and a pointer: kGeometryEntityAtom (`_Center`) or
// kGeometryEntityPoint (`_Point`). Results: 0 done, 1 kinds not allowed
// (after an alert), -1 refused or out of memory, 3 a constraint was made
// instead. A setting saves undo geometry before it moves anything; the
// caller completes the edit with its undo text. Main thread only.
#pragma once

struct _Molecule;
struct _Center;

constexpr int kGeometryEntityAtom = 1;
constexpr int kGeometryEntityPoint = 2;

int setDistance(_Molecule* m, int kind1, void* e1, int kind2, void* e2, double value);
// value < 0 puts a2 |value| from a1 on the far side, its side mirrored.
int setAtomAtomDistance(_Molecule* m, _Center* a1, _Center* a2, double value, int saveUndo);
// e2 is the vertex; value in degrees. axis: the caller's reference axis,
// zero before the first setting of a set of picks (filled then).
int setAngle(_Molecule* m, int kind1, void* e1, int kind2, void* e2, int kind3, void* e3, double value,
             double* axis);
int setDihedral(_Molecule* m, int kind1, void* e1, int kind2, void* e2, int kind3, void* e3, int kind4, void* e4,
                double value);
