// The constraint editor: the state the measure modes fill for the picked
// atoms, and the commands that add, pick, reset and delete constraints;
// and the reference planes, points and ligand points defined from a view's
// pick stack.
#pragma once

#include <cstdint>

struct _glx;
struct _Molecule;
struct _Center;
struct _Constraint;

// The one editor of the application: the fields a new constraint would
// get, and the constraint the picks name (or the one just made).
struct ConstraintEditor {
    int32_t kind;            // 1 distance, 2 angle, 4 dihedral (low byte)
    int32_t group;
    _Center* centres[4];     // in pick order; unused ones null
    double value;            // Angstrom or degrees, rounded to 3 or 1 decimals
    double endValue;
    double weight;
    int32_t steps;
    int32_t exists;          // 1 when the picks name an existing constraint
    _Constraint* current;    // that constraint or the one made; null
};
ConstraintEditor* GetConstraintEditor();
// The editor names atoms of the molecule (every one it names is one of
// its atoms): a constraint on them can be made.
bool ConstraintEditorNamesAtomsOf(const _Molecule* m);
// The editor's current constraint is one of the molecule's.
bool ConstraintEditorHoldsConstraintOf(const _Molecule* m);

// Fill the editor for the picked atoms; the existing constraint on them
// (in either direction) or null.
_Constraint* AcquireDistanceConstraint(_Molecule* m, _Center* a, _Center* b);
_Constraint* AcquireAngleConstraint(_Molecule* m, _Center* a, _Center* b, _Center* c);
_Constraint* AcquireDihedralConstraint(_Molecule* m, _Center* a, _Center* b, _Center* c, _Center* d);
// Makes a constraint from the editor with the value typed in the status
// bar's numeric field (0 when it is not active); null on failure.
_Constraint* AddConstraint(_glx* glx, _Molecule* m);
// Sets the value to the present geometry (rounded as a new one), steps 0
// so the interactive minimizer holds it at once; returns the value.
double ConstraintResetValue(_Constraint* k);
void SetPickedConstraint(_glx* glx, _Constraint* k);
// Deletes the editor's current constraint as an undoable edit; its atoms
// stay picked.
void DeleteConstraint(_glx* glx, _Molecule* m);
// Offers a constraint for a dependent "distance", "angle" or "dihedral"
// that cannot be set directly: 3 when one was made, else -1.
int HelpfulDependentMessage(_Molecule* m, const char* name);
// The present distance (Angstrom), angle or dihedral (degrees) of the
// constraint's atoms by its kind's low byte.
double MeasureConstraintGeometry(int32_t kind, _Center* const centres[4]);

// Planes, points and ligand points from the atoms on the view's pick stack
// (the stack is emptied). A plane needs three atoms, a ligand point one.
void defineStackPlane(_glx* glx, _Molecule* m);
void defineStackPoint(_glx* glx, _Molecule* m);
void defineStackLigand(_glx* glx, _Molecule* m);
