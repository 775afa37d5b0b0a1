// Centres of molecules and structures, in the molecule's display frame (its
// view matrix applied), and the shifts of a molecule's view transform that
// keep the molecule where it is on the screen when its centre moves. Main
// thread only; out receives three doubles.
#pragma once

struct _Molecule;
struct _Structure;

void findMoleculeCenter(const _Molecule* molecule, double out[3]);
// The main structure's centre, and the atomic-number-weighted centre.
void centerMolecule(_Molecule* molecule);
void centerFragment(const _Structure* structure, double out[3]);
// Centre of a null-terminated array of structures.
void centerFragmentList(_Structure* const* structures, double out[3]);
void adjustMoleculeCenter(_Molecule* molecule, const double newCentre[3]);
// Recomputes the centre and shifts the view so that the atoms stay put.
void updateCenterMolecule(_Molecule* molecule);
void GetGeometryCenter(const _Molecule* molecule, double out[3]);
// Shifts the view so that `point` (the centre before an undo) stays put.
void CenterUndoMolecule(_Molecule* molecule, const double point[3]);
