// Molecule and vibration state sections; see MolState.h.
#include "CLMacGUI/documents/MolState.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CLMacGUI/model/EntityPools.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/documents/SectionFile.h"
#include "CLMacGUI/documents/TextHelpers.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/Properties.h"
#include "platform/carbon/events/CarbonEvents.h"

namespace {

// Each field is at least twelve characters wide, so a rotation value between -1 and 1, such as
// -0.70710678 with its eleven characters, keeps a blank in front. ScanRow relies on that blank to
// tell one number from the next.
int AppendRow(OVString** text, const float* values) {
    char line[160];
    int n = 0;
    for (int i = 0; i < 8; ++i) n += snprintf(line + n, sizeof line - size_t(n), "%12.8f", double(values[i]));
    snprintf(line + n, sizeof line - size_t(n), "\n");
    return AddToOVString(text, line);
}

// Scans up to eight numbers into values; a number that cannot be read
// leaves its slot and the ones after it unchanged.
void ScanRow(char* line, float* values) {
    TrimSpaces(line);
    if (!line[0]) return;
    const char* p = line;
    for (int i = 0; i < 8; ++i) {
        char* end = nullptr;
        float v = strtof(p, &end);
        if (end == p) return;
        values[i] = v;
        p = end;
    }
}

// Hands out the body line by line: the same cursor goes into each call and the end is found anew
// from it, so the body must be null-terminated. On false, status holds the code that explains the
// stop; RestoreVibration takes kDocEndOfData there as an empty section.
bool NextBodyLine(const char** cursor, char* line, int size, int index, int* status) {
    *status = MSEndOfSection(cursor, *cursor + strlen(*cursor), line, size - 1, index);
    return *status == 0;
}

}  // namespace

// Returns the live sixteen floats, not a copy. RestoreState writes through this pointer, so a
// restored rotation lands in the view's record when there is one and in viewMatrix otherwise.
float* MoleculeRotation(_Molecule* molecule) {
    if (molecule->view && molecule->view->record) return molecule->view->record->rotation;
    return molecule->viewMatrix;
}

int SaveMolState(_Molecule* molecule, OVString** text) {
    if (!molecule || !molecule->main || !text) return -50;
    char line[128];
    snprintf(line, sizeof line, "BEGINMOLSTATE\nMODEL=%d~HYDROGEN=%d~LABELS=%d\n", molecule->main->model,
             molecule->main->hydrogens, molecule->main->labels);
    if (int status = AddToOVString(text, line)) return status;
    const float* rotation = MoleculeRotation(molecule);
    if (int status = AppendRow(text, rotation)) return status;
    if (int status = AppendRow(text, rotation + 8)) return status;
    return AddToOVString(text, "ENDMOLSTATE\n");
}

int SaveVibState(_Molecule* molecule, OVString** text) {
    if (!molecule || !text) return -50;
    if (int status = AddToOVString(text, "BEGINVIBSTATE\n")) return status;
    // The animated mode, known by its legend, with the amplitude and frames.
    const VibrationState& v = molecule->vibration;
    // Modes count from 0 but property rows from 1, so mode 0 reads row 1.
    const double* frequency = propGetValue(molecule->properties, "FREQ_VAL", v.mode + 1, 1);
    const char* label = propGetString(molecule->properties, "FREQ_LAB", v.mode + 1, 1);
    // Without an animated mode and its frequency the section is written as just its begin and end
    // lines, which RestoreVibration accepts as nothing to restore.
    if (v.animating && v.mode >= 0 && frequency && propertyExists(molecule->properties, "FREQ_LAB")) {
        char legend[kSectionLineSize], line[kSectionLineSize + 64];
        FormatVibLegend(*frequency, label, legend, sizeof legend);
        snprintf(line, sizeof line, "VIBLEGEND=%-40s~VIBAMP=%8.4f~VIBFRAMES=%d\n", legend, double(v.amplitude),
                 v.frameSteps);
        if (int status = AddToOVString(text, line)) return status;
    }
    return AddToOVString(text, "ENDVIBSTATE\n");
}

int RestoreState(_Molecule* molecule, const char* body) {
    if (!body) return kDocNullBuffer;
    if (!molecule) return -50;
    const char* cursor = body;
    char line[kSectionLineSize];
    int status = 0;
    if (!NextBodyLine(&cursor, line, sizeof line, kSectionMolState, &status)) return status;
    // The model, hydrogen and label values are not applied.
    float* rotation = MoleculeRotation(molecule);
    for (int row = 0; row < 2; ++row) {
        // A body that stops after the first row returns its status here with elements 0-7 already
        // read and 8-15 as they were.
        if (!NextBodyLine(&cursor, line, sizeof line, kSectionMolState, &status)) return status;
        ScanRow(line, rotation + 8 * row);
    }
    return 0;
}

void FormatVibLegend(double frequency, const char* label, char* out, int size) {
    // The sign moves from the number to the suffix: -512.3 with label A' gives "512 A'
    // (imaginary)". Without a label a positive frequency ends in a blank, which FindVibLegend
    // trims before it compares.
    snprintf(out, size_t(size), frequency < 0 ? "%.0f %s (imaginary)" : "%.0f %s", std::fabs(frequency),
             label ? label : "");
}

int FindVibLegend(const char* savedLegend, const double* frequencies, const char* const* labels, int32_t count) {
    if (!savedLegend || !frequencies) return -1;
    char saved[kSectionLineSize];
    snprintf(saved, sizeof saved, "%s", savedLegend);
    // SaveVibState pads the legend to forty characters, so the blanks must go before the
    // comparison.
    TrimSpaces(saved);
    for (int32_t i = 0; i < count; ++i) {
        char legend[kSectionLineSize];
        FormatVibLegend(frequencies[i], labels ? labels[i] : "", legend, sizeof legend);
        TrimSpaces(legend);
        // Modes are matched by text, so 3055.8 and 3056.2 with the same label E both read "3056
        // E", and the lower index wins.
        if (strcmp(legend, saved) == 0) return i;
    }
    return -1;
}

namespace {

// Posts the application's event that plays the mode; a failure leaves the
// molecule still (the document itself reads back whole).
void postVibrationAnimate(_Molecule* molecule, int mode) {
    EventRef event = nullptr;
    if (CreateEvent(nullptr, kEventClassOrvanta, kEventVibrationAnimate, 0, kEventAttributeUserEvent, &event) != noErr)
        return;
    const SInt32 index = mode;
    // The event carries the molecule's address, not its contents, so the molecule must still exist
    // when the event is handled. The event is posted only when both parameters could be set.
    if (SetEventParameter(event, kEventParamVibrationMode, typeSInt32, sizeof index, &index) == noErr &&
        SetEventParameter(event, kEventParamMolecule, typeVoidPtr, sizeof molecule, &molecule) == noErr)
        PostEventToQueue(GetMainEventQueue(), event, kEventPriorityStandard);
    // The queue keeps its own reference to a posted event, so this one is given up whether or not
    // the event was posted.
    ReleaseEvent(event);
}

}  // namespace

int RestoreVibration(_Molecule* molecule, const char* body) {
    if (!body) return kDocNullBuffer;
    if (!molecule || molecule->vibration.modeCount <= 0) return 0;
    const char* cursor = body;
    char line[kSectionLineSize];
    int status = 0;
    if (!NextBodyLine(&cursor, line, sizeof line, kSectionVibState, &status)) return status == kDocEndOfData ? 0 : status;
    TrimSpaces(line);
    if (!line[0]) return 0;
    std::string legend;
    // Splits the line at each tilde. Of "VIBLEGEND=1595 A1~VIBAMP=  1.0000~VIBFRAMES=10" only the
    // legend is taken; the amplitude and frames are passed over.
    for (const char* item = line; item && *item;) {
        const char* tilde = strchr(item, '~');
        std::string text(item, tilde ? size_t(tilde - item) : strlen(item));
        if (text.compare(0, 10, "VIBLEGEND=") == 0) legend = text.substr(10);
        item = tilde ? tilde + 1 : nullptr;
    }
    int rows = 0, cols = 0, kind = 0;
    propGetAttrs(molecule->properties, "FREQ_VAL", &rows, &cols, &kind);
    const double* frequencies = propGetValueArray(molecule->properties, "FREQ_VAL");
    char** labels = propGetStringArray(molecule->properties, "FREQ_LAB");
    int labelRows = 0, labelCols = 0;
    propGetAttrs(molecule->properties, "FREQ_LAB", &labelRows, &labelCols, &kind);
    // FindVibLegend uses one index for frequencies and labels, so there must be at least as many
    // labels as frequencies, both in a single column.
    if (!frequencies || !labels || cols != 1 || labelCols != 1 || labelRows < rows) return 0;
    const int mode = FindVibLegend(legend.c_str(), frequencies, labels, rows);
    // The application plays the mode once the document is open.
    if (mode >= 0) postVibrationAnimate(molecule, mode);
    return 0;
}
