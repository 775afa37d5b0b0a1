// Interaction modes of the main window: what a click in the main view may
// pick, what the status bar says, which palette button is down, which
// extra objects the view draws and whether it acts as a build view.
// switchMainMode is the only function that changes the mode.
#pragma once

#include <cstdint>

#include "platform/system/MacTypes.h"

struct _glx;

constexpr int kModeCount = 20;

// The surface point whose property value the surface pane shows.
struct SurfaceEvalPointRec {
    void* owner;     // the surface, or null when cleared
    float point[3];  // where on the surface
    float marker[3]; // one unit from the point along the surface's normal, on the viewer's side
    double value;    // NaN when cleared
};

// Model-kit settings kept with the mode.
struct ModelKitSettings {
    double peptidePhi;       // -57 degrees
    double peptidePsi;       // -48 degrees
    double peptideOmega;     // 180 degrees
    double helixRise;        // 2.548
    double helixTwist;       // 32.7
};

struct BuildModeRec {
    OSType mode;                  // current mode code; 'View' at start
    int32_t modeIndex;            // row of the mode tables; 1 at start
    int32_t modelKitLevel;        // build level of the model kit; 0 at start
    SurfaceEvalPointRec evalPoint;
    ModelKitSettings kit;
};
extern BuildModeRec BM;
// The mode to return to when interactive minimization ends.
extern OSType gModeBeforeMinimize;

struct ModeInfo {
    const char* name;
    const char* prompt;
    const char* text1;
    const char* text2;
    int32_t button;      // main-palette button index, -1 none
    int32_t infoState;   // InfoControlsState of the status bar
};
extern const ModeInfo MainModeInfo[kModeCount];

struct ModeSelectivity {
    int32_t mask;        // pickable element kinds; -1 everything
    int32_t picks;       // picks that complete the mode's action
    int32_t filter;      // 1 free valences only, 2 no free valences, 3 any atom
    uint8_t focusChange; // a click may change the current molecule
};
extern ModeSelectivity modeSelectivity[kModeCount];

// Start values of the mode record and the selectivity table.
void InitModeState();
// The row of a mode code; -1 for a code outside the table.
int ModeIndexForCode(OSType mode);

void switchMainMode(OSType mode);
OSType GetCurrentMode();
int32_t GetCurModeIndex();
bool IsBuildMode();
bool IsAddMode();
bool ModeCanInvalidateArchive();
// Whether the mode's clicks change the molecule (its atoms, bonds, points,
// planes, marks or conformation): every mode but View and the measures.
bool ModeChangesMolecule(OSType mode);
bool CurModeAllowsFocusChange();
int32_t CurModeToolID();
SurfaceEvalPointRec* SurfaceEvalPoint();
void ClearEvaluatePoint();
// 1 while a picked surface or slice point is held (it has an owner), else 0.
int HaveEvaluatePoint();
// The view's display flags for a mode (from the Show... preferences plus
// the mode's own); the view is redrawn.
void GLXSetModelDisplayModeForMode(_glx* view, OSType mode);
uint32_t DisplayFlagsForMode(OSType mode, bool documentWritable);
