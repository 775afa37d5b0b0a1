// Property records of molecules, atoms and groups: the named-property
// lists, the three charge shortcuts of every atom, and the vibration and
// property-archive state that a molecule keeps.
#pragma once

#include <cstdint>

struct _Molecule;
struct _MoleculeList;
struct _Structure;
struct _Center;
struct _DocInfo;

// One named property: a numeric array or an array of texts, rows x cols
// elements stored row after row (element (r, c), from 1, at (r-1)*cols + c-1).
struct PropRec {
    int32_t rows;      // number of rows
    int32_t cols;      // number of columns
    char* name;        // owned; look-ups compare without case
    double* values;    // owned rows*cols doubles; null for a string property;
                       // an element never given a value holds kPropNoValue
    char** strings;    // owned rows*cols texts (each owned or null); null for numeric
    PropRec* next;     // next entry; null ends the list
};

// Kind codes answered by propGetAttrs.
constexpr int kPropKindString = 2;
constexpr int kPropKindNumeric = 3;

// The no-value marker: positive infinity (upper word 0x7FF00000).
extern const double kPropNoValue;
// True for the no-value marker (upper word tested) and for any NaN.
bool propIsNoValue(double value);

// Charge kinds and their property names, in shortcut order.
constexpr int kChargeESP = 0;
constexpr int kChargeMulliken = 1;
constexpr int kChargeNatural = 2;
extern const char* const kChargePropNames[3];  // "ESPCHARGES", "MULCHARGES", "NATCHARGES"

// Declarations: the list takes the array (and its texts). A name already in
// the list (without case) replaces that entry in place; otherwise the new
// entry goes to the head. When no entry can be made the array is released.
void propDeclareValue(PropRec** list, const char* name, int rows, int cols, double* values);
void propDeclareString(PropRec** list, const char* name, int rows, int cols, char** strings);

// Look-ups; rows and columns count from 1. Answers stay owned by the list.
double* propGetValue(PropRec* list, const char* name, int row, int col);
const char* propGetString(PropRec* list, const char* name, int row, int col);
void propGetAttrs(PropRec* list, const char* name, int* rows, int* cols, int* kind);
bool propertyExists(PropRec* list, const char* name);
double* propGetValueArray(PropRec* list, const char* name);
char** propGetStringArray(PropRec* list, const char* name);
// First entry of that name (without case), or null.
PropRec* propFind(PropRec* list, const char* name);

void propDelete(PropRec** list, const char* name);
// Frees every record of the list (name, values, strings) and empties it.
void propDeleteAll(PropRec** list);

// Stores one charge of a kind (0-2) in the atom's list (0 for atomic number
// 0) and points the atom's shortcut of that kind at it.
void addChargeProperty(_Center* atom, double charge, int kind);
// Spreads molecule-level charge arrays over the atoms of the main structure.
void ProparcMoveChargePropsFromMolToAtoms(_Molecule* molecule);
// Re-links the three charge shortcuts of every atom of the structure.
void resetChargeInfo(_Structure* structure);

// Vibration and spectrum state of a molecule; initialised to -1, 0, 0,
// null, 0, 11, 0.5, 0, -1, null, null, 0 in field order.
struct VibrationState {
    int32_t mode;             // animated mode, from 0; -1 none
    int32_t modeCount;
    int32_t animating;        // frame list built and playing
    float* vectors;           // owned; 3 floats per atom per mode, mode after mode
                              // over every atom of the main structure
    int32_t spectrumKind;
    int32_t frameSteps;       // frame count of an animation
    float amplitude;          // scale of the displacement
    int32_t spectrumShown;
    int32_t spectrumMode;     // -1 none
    _MoleculeList* frames;    // frame list while animating
    _DocInfo* framesDoc;      // list document owning the frame list
    int32_t present;          // the molecule has usable modes
};
void initVibrationState(VibrationState* state);
// Stops the animation, frees the mode vectors and the frame list; the
// current mode and the present flag are left to the caller.
void freeVibration(_Molecule* molecule);

// Property-archive bookkeeping of a molecule.
struct PropArchiveState {
    uint32_t flags;             // cleared by initMolecule
    int32_t dipolePresent;
    double dipole[3];           // debye
    float dipoleOrientation[16];  // rotation taking z onto the dipole, column order
    char* buffers[2];           // owned texts of the archive
    double dipoleMagnitude;     // debye
    double dipoleUnit[3];
    int32_t showDipole;         // 0 or 1: the view draws the dipole arrow (the molecule pane's box)
};
// Frees the two buffers.
void freePropArchiveBuffers(PropArchiveState* state);
