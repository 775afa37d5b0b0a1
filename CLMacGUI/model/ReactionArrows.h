// Reaction arrows: curved arrows the user draws in the reaction mode, from
// an atom (a lone pair) or a bond to an atom, a bond or the gap between two
// atoms where a bond forms. They are the input of the reaction search
// (ReactionSearch.h). An arrow refers to atoms only; no atom refers back.
#pragma once

#include <cstdint>

struct _Molecule;
struct _Center;

// One arrow, in a singly linked list held by its molecule (newest first).
struct _Transition {
    _Molecule* molecule;  // owner
    int32_t selected;     // marked: set on an arrow just completed, cleared with the molecule's marks
    int32_t shown;        // complete: 0 while only the source is set
    _Center* centres[4];  // source atom 1, source atom 2 (null for an atom source),
                          // destination atom 1, destination atom 2 (null for an atom)
    int32_t sourceKind;   // 1 atom, 8 bond
    int32_t targetKind;   // 0 not set, 1 atom or gap (a gap has both atoms), 8 bond
    char* label;          // owned: "Transition " + number, given on completion
    _Transition* next;    // next (older) arrow
};
typedef _Transition Transition;

// A zeroed arrow owned by the molecule, put at the head of its list; null
// when memory is short.
_Transition* NewTransition(_Molecule* molecule);
// Unlinks the arrow, releases its label and frees it.
void freeTransition(_Molecule* molecule, _Transition* transition);
void freeTransitionList(_Molecule* molecule);
int NumberOfTransitions(const _Molecule* molecule);
// Frees the head arrow when it is not complete (leaving the reaction mode,
// writing the structure text).
void freeIncompleteTransition(_Molecule* molecule);

// Directions in which an arrow leaves or reaches an atom, a bond or a gap,
// given the unit direction of the straight line between its ends; each
// writes a unit direction and returns 1 when a perpendicular had to be
// chosen because the line runs along a bond.
int GetCenterConnection(const _Center* atom, const double* direction, double* out);
int GetLinkConnection(const _Center* a, const _Center* b, const double* direction, double* out);
int GetGapConnection(const _Center* a, const _Center* b, const double* direction, double* out);

// Geometry of a complete arrow (Angstrom): the 21 points of its body (a
// cubic Hermite curve), the apex of its cone head and the head's unit axis.
// 0 when the arrow has no ends.
int TransitionCurve(const _Transition* transition, double curve[21][3], double apex[3], double axis[3]);
// The 13 rim points of the head's base (first repeated at the end): radius
// 0.0938 at 0.2 behind the apex, in the head's own frame (apex at the
// origin, axis +z), with the components rounded as drawn.
void TransitionConeRim(double rim[13][3]);
