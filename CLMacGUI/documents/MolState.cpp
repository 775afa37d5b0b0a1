// Molecule and vibration state sections; see MolState.h.
#include "CLMacGUI/documents/MolState.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/documents/OVString.h"
#include "CLMacGUI/documents/SectionFile.h"
#include "CLMacGUI/documents/TextHelpers.h"
#include "CLMacGUI/model/Molecule.h"

namespace {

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

bool NextBodyLine(const char** cursor, char* line, int size, int index, int* status) {
    *status = MSEndOfSection(cursor, *cursor + strlen(*cursor), line, size - 1, index);
    return *status == 0;
}

}  // namespace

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
    // TODO(properties): with the "FREQ_VAL" and "FREQ_LAB" properties and an
    // animated mode, the line VIBLEGEND=%-40s~VIBAMP=%8.4f~VIBFRAMES=%d of
    // that mode (FormatVibLegend) goes here; the property store is not
    // built yet, so no mode can be animated.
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
        if (!NextBodyLine(&cursor, line, sizeof line, kSectionMolState, &status)) return status;
        ScanRow(line, rotation + 8 * row);
    }
    return 0;
}

void FormatVibLegend(double frequency, const char* label, char* out, int size) {
    snprintf(out, size_t(size), frequency < 0 ? "%.0f %s (imaginary)" : "%.0f %s", std::fabs(frequency),
             label ? label : "");
}

int FindVibLegend(const char* savedLegend, const double* frequencies, const char* const* labels, int32_t count) {
    if (!savedLegend || !frequencies) return -1;
    char saved[kSectionLineSize];
    snprintf(saved, sizeof saved, "%s", savedLegend);
    TrimSpaces(saved);
    for (int32_t i = 0; i < count; ++i) {
        char legend[kSectionLineSize];
        FormatVibLegend(frequencies[i], labels ? labels[i] : "", legend, sizeof legend);
        TrimSpaces(legend);
        if (strcmp(legend, saved) == 0) return i;
    }
    return -1;
}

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
    for (const char* item = line; item && *item;) {
        const char* tilde = strchr(item, '~');
        std::string text(item, tilde ? size_t(tilde - item) : strlen(item));
        if (text.compare(0, 10, "VIBLEGEND=") == 0) legend = text.substr(10);
        item = tilde ? tilde + 1 : nullptr;
    }
    // TODO(properties): with "FREQ_VAL" and "FREQ_LAB", FindVibLegend picks
    // the saved mode and the 'Orvt'/'mVib' event restarts its animation;
    // without the property store there is nothing to match against.
    (void)legend;
    return 0;
}
