// A view's pick stack: the entities the user has selected, newest on top,
// as `element` records each owned by the stack. The entities carry a marked
// flag in step with the stack (pushes here mark, pops and removals unmark),
// which the drawing code highlights. Main thread only.
#pragma once

#include <cstdint>

struct _glx;
struct _MoleculeView;
struct _Molecule;
struct NPlot;
struct PlotCurve;

// Entity-type bits: the kind of an element, and the bits of pick masks.
enum : int32_t {
    kElemAtom = 0x1, kElemPoint = 0x2, kElemBoxCorner = 0x4, kElemBond = 0x8,
    kElemDistance = 0x10, kElemAngle = 0x20, kElemDihedral = 0x40, kElemPlane = 0x80,
    kElemLabel = 0x800, kElemSurface = 0x1000, kElemSurfacePlus = 0x2000, kElemSurfaceMinus = 0x4000,
    kElemSlice = 0x8000, kElemSliceLegend = 0x10000, kElemPlotAxes = 0x20000, kElemPlotCurve = 0x40000,
    kElemPlotCurve2 = 0x80000, kElemTransition = 0x100000, kElemGroup = 0x200000, kElemResidue = 0x400000,
    kElemHBond = 0x800000
};

struct element {
    int32_t kind;      // one entity-type bit; 0 a miss
    uintptr_t entity;  // the entity's record (a corner number for box corners)
    uintptr_t part;    // the part hit: a bond's end atom, a triangle number; 0 none
    element* next;     // the element below; null at the bottom
};

// 0, or 1 when out of memory (the stack is unchanged). The element is copied.
int pushPickStack(_glx* glx, const element* e);
// 0 and the top element copied to out (may be null), or 1 when empty.
int popPickStack(_glx* glx, element* out);
void swapPickStack(_glx* glx);
// Pops every element, clearing its mark and its molecule view's picked
// element. Returns 1.
int clearPickStack(_glx* glx);
// 1-based position from the top of the first equal element; 0 absent.
int findOnStack(const _glx* glx, const element* e);
int findTypeOnStack(const _glx* glx, int32_t kind);
void removeStackElement(_glx* glx, const element* e);
int sizePickStack(const _glx* glx);
// Takes off the stack every element of the molecule (its atoms, bonds and
// other entities, its surfaces and slices, its box corners while current),
// without reading the records: the molecule is being freed or emptied.
void forgetMoleculePicks(_glx* glx, _Molecule* molecule);
// Takes off the stack the curve's elements, or with curve null the plot's
// axes and every curve of it, before they are freed.
void forgetPlotPicks(_glx* glx, const NPlot* plot, const PlotCurve* curve);
// Toggles the element: pushed and marked when absent, else removed and
// unmarked; the molecule view's picked element follows the top.
void doStackAction(_glx* glx, _MoleculeView* view, const element* e);

// Sets (1) or clears (0) the entity's marked flag; returns the molecule view
// of the entity's molecule, or null.
_MoleculeView* markEntity(const element* e, int value);
// Clears the view's picked element; 0 when the view is not live.
int clearMVPick(_MoleculeView* view);
int clearMVPickAndProp(_MoleculeView* view);
// Clears the marked flags of the molecule's atoms, bonds, hydrogen bonds,
// constraints, planes and points.
void clearAllMarked(_Molecule* molecule);
// Clears the current molecule's marks, the pick stack and the marquee,
// forgets the surface evaluation point and redraws.
void ResetGLXPickState(_glx* glx);
// The picked element of a molecule view, as an element.
void setMVPick(_MoleculeView* view, const element* e);
