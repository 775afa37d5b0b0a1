// Freeing of property records and vibration data.
#include "CLMacGUI/properties/Properties.h"

#include <cstdlib>

#include "CLMacGUI/model/Molecule.h"

void propDeleteAll(PropRec** list) {
    if (!list) return;
    PropRec* record = *list;
    while (record) {
        PropRec* next = record->next;
        std::free(record->name);
        std::free(record->values);
        for (int i = 0; i < record->stringCount; ++i) std::free(record->strings[i]);
        std::free(record->strings);
        std::free(record);
        record = next;
    }
    *list = nullptr;
}

void initVibrationState(VibrationState* state) {
    *state = VibrationState{-1, 0, 0, nullptr, 0, 11, 0.5f, 0, -1, nullptr};
}

void freeVibration(_Molecule* molecule) {
    if (!molecule) return;
    // TODO(properties): stop the animation and free the frame list
    // (molecule->vibration.frames) once vibration lists are built.
    std::free(molecule->vibration.frequencies);
    initVibrationState(&molecule->vibration);
}

void freePropArchiveBuffers(PropArchiveState* state) {
    for (char*& buffer : state->buffers) {
        std::free(buffer);
        buffer = nullptr;
    }
}
