// The named-property lists of molecules and atoms, the charge shortcuts and
// the freeing of vibration data.
#include "CLMacGUI/model/Properties.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <strings.h>

#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/ModelHooks.h"

// Keeps named arrays of numbers or texts in singly linked lists that own their records, and gives
// each atom direct pointers to its three charge entries. Both declaring calls pass through one
// routine, which finds a name without regard to case and either refills that record or links a new
// one at the head. Getters return pointers into the stored arrays, so these last only until the
// entry is declared again or deleted. The charge pointers in chargeProps are a second view of an
// atom's list, and resetChargeInfo rebuilds them after entries have been added or removed.
const double kPropNoValue = std::numeric_limits<double>::infinity();
const char* const kChargePropNames[3] = {"ESPCHARGES", "MULCHARGES", "NATCHARGES"};

// Only the upper 32 bits are compared, so the sign counts: negative infinity has upper word
// 0xFFF00000 and answers false.
bool propIsNoValue(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return (bits >> 32) == 0x7FF00000u || std::isnan(value);
}

// ---------------------------------------------------------------------------
// Entries

static void freeArrays(PropRec* record) {
    if (record->strings) {
        // The count comes from the record's present rows and cols, so this must run before new
        // dimensions are written. It is widened to 64 bits before multiplying, so large dimensions
        // do not overflow an int.
        const int64_t n = static_cast<int64_t>(record->rows) * record->cols;
        for (int64_t i = 0; i < n; ++i) std::free(record->strings[i]);
    }
    std::free(record->strings);
    std::free(record->values);
    record->strings = nullptr;
    record->values = nullptr;
}

// Does not unlink the record; the caller must first have read next or redirected the link that
// leads here.
static void freeRecord(PropRec* record) {
    freeArrays(record);
    std::free(record->name);
    std::free(record);
}

PropRec* propFind(PropRec* list, const char* name) {
    if (!name) return nullptr;
    for (PropRec* p = list; p; p = p->next)
        if (p->name && strcasecmp(p->name, name) == 0) return p;
    return nullptr;
}

// Serves text arrays that never got into a record, so the dimensions come from the caller.
static void releaseStrings(char** strings, int rows, int cols) {
    if (!strings) return;
    const int64_t n = static_cast<int64_t>(rows) * cols;
    for (int64_t i = 0; i < n; ++i) std::free(strings[i]);
    std::free(strings);
}

// Stores the array under the name: the existing entry of that name keeps its
// place and spelling; a new one goes to the head. False when no entry could
// be made (the caller releases the array).
static bool declare(PropRec** list, const char* name, int rows, int cols, double* values, char** strings) {
    if (!list || !name) return false;
    PropRec* record = propFind(*list, name);
    if (!record) {
        record = static_cast<PropRec*>(std::calloc(1, sizeof(PropRec)));
        char* copy = record ? strdup(name) : nullptr;
        // Covers a failure of either allocation; the list has not been touched yet, so it stays as
        // it was.
        if (!copy) {
            std::free(record);
            return false;
        }
        record->name = copy;
        record->next = *list;
        *list = record;
    } else {
        // The record keeps its address, so an atom's charge shortcut to it stays valid, while
        // pointers into its old arrays do not. The array passed in must therefore not be the one
        // the entry already holds.
        freeArrays(record);
    }
    record->rows = rows;
    record->cols = cols;
    record->values = values;
    record->strings = strings;
    return true;
}

// The array must come from malloc, and the caller gives it up whether or not the declaration
// succeeds.
void propDeclareValue(PropRec** list, const char* name, int rows, int cols, double* values) {
    if (!declare(list, name, rows, cols, values, nullptr)) std::free(values);
}

void propDeclareString(PropRec** list, const char* name, int rows, int cols, char** strings) {
    if (!declare(list, name, rows, cols, nullptr, strings)) releaseStrings(strings, rows, cols);
}

// Index of element (row, col) of the entry, or -1 when outside.
static int64_t elementIndex(const PropRec* record, int row, int col) {
    if (row < 1 || col < 1 || row > record->rows || col > record->cols) return -1;
    // In a 2 x 3 entry, element (2, 1) gives 1 * 3 + 0 = 3, the fourth stored element.
    return static_cast<int64_t>(row - 1) * record->cols + (col - 1);
}

double* propGetValue(PropRec* list, const char* name, int row, int col) {
    if (row < 1 || col < 1) return nullptr;
    PropRec* record = propFind(list, name);
    if (!record || !record->values) return nullptr;
    const int64_t i = elementIndex(record, row, col);
    return i < 0 ? nullptr : record->values + i;
}

// Null can mean a missing entry, a numeric entry, an element out of range or an element whose text
// is null.
const char* propGetString(PropRec* list, const char* name, int row, int col) {
    if (row < 1 || col < 1) return nullptr;
    PropRec* record = propFind(list, name);
    if (!record || !record->strings) return nullptr;
    const int64_t i = elementIndex(record, row, col);
    return i < 0 ? nullptr : record->strings[i];
}

void propGetAttrs(PropRec* list, const char* name, int* rows, int* cols, int* kind) {
    // Zeroed first, so an unknown name reads as 0 rows, 0 columns and kind 0; each output pointer
    // may be null.
    if (rows) *rows = 0;
    if (cols) *cols = 0;
    if (kind) *kind = 0;
    const PropRec* record = propFind(list, name);
    if (!record) return;
    if (rows) *rows = record->rows;
    if (cols) *cols = record->cols;
    if (kind) *kind = record->strings ? kPropKindString : kPropKindNumeric;
}

bool propertyExists(PropRec* list, const char* name) {
    int rows, cols, kind;
    propGetAttrs(list, name, &rows, &cols, &kind);
    // An entry declared with zero rows or columns counts as absent here, although propFind still
    // returns it.
    return rows > 0 && cols > 0;
}

double* propGetValueArray(PropRec* list, const char* name) {
    PropRec* record = propFind(list, name);
    return record ? record->values : nullptr;
}

char** propGetStringArray(PropRec* list, const char* name) {
    PropRec* record = propFind(list, name);
    return record ? record->strings : nullptr;
}

void propDelete(PropRec** list, const char* name) {
    if (!list || !name) return;
    // Walking the links rather than the records lets the head be removed like any other entry.
    // Charge shortcuts are not cleared, so resetChargeInfo must follow the removal of an atom's
    // charge entry.
    for (PropRec** link = list; *link; link = &(*link)->next) {
        if ((*link)->name && strcasecmp((*link)->name, name) == 0) {
            PropRec* gone = *link;
            *link = gone->next;
            freeRecord(gone);
            return;
        }
    }
}

void propDeleteAll(PropRec** list) {
    if (!list) return;
    PropRec* record = *list;
    while (record) {
        PropRec* next = record->next;
        freeRecord(record);
        record = next;
    }
    *list = nullptr;
}

// ---------------------------------------------------------------------------
// Charges

void addChargeProperty(_Center* atom, double charge, int kind) {
    if (!atom || kind < 0 || kind > 2) return;
    double* value = static_cast<double*>(std::malloc(sizeof(double)));
    if (!value) return;
    *value = atom->atomicNumber == 0 ? 0.0 : charge;
    propDeclareValue(&atom->properties, kChargePropNames[kind], 1, 1, value);
    // Looked up again because the declaration returns nothing; if no entry could be made, the
    // shortcut becomes null.
    atom->chargeProps[kind] = propFind(atom->properties, kChargePropNames[kind]);
}

void ProparcMoveChargePropsFromMolToAtoms(_Molecule* molecule) {
    if (!molecule) return;
    _Structure* main = molecule->main;
    for (int kind = 0; kind < 3; ++kind) {
        const PropRec* record = propFind(molecule->properties, kChargePropNames[kind]);
        if (!record || !record->values) continue;
        const int64_t n = static_cast<int64_t>(record->rows) * record->cols;
        // Stops at the shorter of the two: a 2 x 3 array over five atoms uses elements 0 to 4 and
        // drops the sixth. Atoms beyond the array keep the entries they had.
        for (int32_t i = 0; main && i < main->centreCount && i < n; ++i) {
            double* value = static_cast<double*>(std::malloc(sizeof(double)));
            if (!value) continue;
            *value = record->values[i];
            propDeclareValue(&main->centres[i]->properties, kChargePropNames[kind], 1, 1, value);
        }
        // Frees the record being read, so it must come after the copying loop.
        propDelete(&molecule->properties, kChargePropNames[kind]);
    }
    resetChargeInfo(main);
}

void resetChargeInfo(_Structure* structure) {
    if (!structure) return;
    for (int32_t i = 0; i < structure->centreCount; ++i) {
        _Center* atom = structure->centres[i];
        // Old shortcuts may point to freed records, so they are overwritten without being read.
        for (int kind = 0; kind < 3; ++kind) atom->chargeProps[kind] = nullptr;
        for (PropRec* p = atom->properties; p; p = p->next)
            for (int kind = 0; kind < 3; ++kind)
                if (p->name && strcasecmp(p->name, kChargePropNames[kind]) == 0) atom->chargeProps[kind] = p;
    }
}

// ---------------------------------------------------------------------------
// Vibration and archive state

void initVibrationState(VibrationState* state) {
    *state = VibrationState{-1, 0, 0, nullptr, 0, 11, 0.5f, 0, -1, nullptr, nullptr, 0};
}

void freeVibration(_Molecule* molecule) {
    if (!molecule) return;
    VibrationState& v = molecule->vibration;
    v.animating = 0;
    v.modeCount = 0;
    std::free(v.vectors);
    // Nulling the pointer makes a repeated call harmless.
    v.vectors = nullptr;
    // The frame list is a list document of the results layer.
    if (v.frames || v.framesDoc) OVModelReleaseResults(molecule, kReleaseVibrationFrames);
}

void freePropArchiveBuffers(PropArchiveState* state) {
    // Taken by reference so that the null is written to the state's own slot, not to a copy.
    for (char*& buffer : state->buffers) {
        std::free(buffer);
        buffer = nullptr;
    }
}
