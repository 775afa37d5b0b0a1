// Property records of molecules, atoms and groups, and the vibration state
// of a molecule, as far as the molecule model creates and frees them.
// TODO(properties): the property store, property texts, the palette,
// plots, spectra and vibration animation are not built yet.
#pragma once

#include <cstdint>

struct _Molecule;
struct _MoleculeList;

// One named property: a numeric array and/or an array of strings.
struct PropRec {
    char* name;        // owned
    double* values;    // owned; rows x columns
    int32_t rows;
    int32_t columns;
    char** strings;    // owned, each string owned
    int32_t stringCount;
    PropRec* next;
};

// Frees every record of the list (name, values, strings) and empties it.
void propDeleteAll(PropRec** list);

// Vibration and spectrum state of a molecule; initialised to -1, 0, 0,
// null, 0, 11, 0.5, 0, -1, null in field order.
struct VibrationState {
    int32_t mode;             // animated mode, -1 none
    int32_t modeCount;
    int32_t animating;
    double* frequencies;      // owned, modeCount values
    int32_t spectrumKind;
    int32_t frameSteps;       // frames per half period
    float amplitude;
    int32_t spectrumShown;
    int32_t spectrumMode;     // -1 none
    _MoleculeList* frames;    // frame list while animating
};
void initVibrationState(VibrationState* state);
// Frees the molecule's vibration data and resets the state.
void freeVibration(_Molecule* molecule);

// Property-archive bookkeeping of a molecule.
struct PropArchiveState {
    uint32_t flags;             // cleared by initMolecule
    int32_t dipolePresent;
    double dipole[3];
    float dipoleOrientation[16];
    char* buffers[2];           // owned texts of the archive
};
// Frees the two buffers.
void freePropArchiveBuffers(PropArchiveState* state);
