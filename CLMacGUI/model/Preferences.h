// Application preferences: the one way every module reads and writes a
// preference key, and the new-molecule display defaults.
//
// Keys are kept by the platform's CFPreferences, one typed file per domain
// under $XDG_CONFIG_HOME/orvanta/; a change reaches its file at the next
// synchronize of its domain, and a synchronize also reads what other
// processes wrote. Called from the main thread only, as the model is.
//
// The two settings records `preferences` and `Mpreferences` are filled from
// their keys once at start-up (getMainPreferences) and written back when the
// preferences palette closes with OK (WriteMainPreferences). Every read of a
// missing key stores the default, so a first start writes a complete set.
#pragma once

#include <cstdint>

#include "CLMacGUI/model/FontPrefs.h"

// Identifier of the application's own preferences domain.
extern const char* const kOVMainPrefsDomain;
// Identifier of the van der Waals radii domain, shared with ov_graphics.
extern const char* const kOVVdWPrefsDomain;

constexpr int kMainPrefStringSize = 256;

// Copies the key's text into buffer (kMainPrefStringSize bytes; a longer
// text is cut before the character that would not fit). A number is
// formatted ("%d"/"%lld" for integers, "%f" otherwise) and stored back as
// that text. A missing key with a default stores and copies the default;
// with a null default the buffer becomes empty and nothing is stored. A
// value of another kind (a flag, a list) leaves the buffer unchanged.
void GetMainPrefString(char* buffer, const char* defaultText, const char* key);
void SetMainPrefString(const char* text, const char* key);
// 0 on success, -1 when the file could not be written.
int SyncMainPrefs();

// Number keys of another domain (the van der Waals radii domain).
// Returns 1 and the value when the key holds a number, else 0.
int PrefDomainGetDouble(const char* domain, const char* key, double* value);
void PrefDomainSetDouble(const char* domain, const char* key, double value);
// 0 on success, -1 when the file could not be written.
int PrefDomainSynchronize(const char* domain);
// Removes every key of the main, the radii and every other domain used so far,
// from memory and from their files (tests and a fresh start).
void PrefsForgetAll();

// Display settings that a new molecule takes, from `preferences`.
struct NewMoleculeDisplay {
    int model;
    int labels;
    int hydrogens;
};
NewMoleculeDisplay NewMoleculeDisplayDefaults();

// ------------------------------------------------------------ number keys

// CFNumber types the numeric accessors take.
constexpr int kPrefInt32 = 3;   // int32_t
constexpr int kPrefFloat = 12;  // float

// Reads the key into *value (an int32_t for kPrefInt32, a float for
// kPrefFloat). A stored number of any type is converted; a stored text is
// converted as a number and stored back as one; any other kind, or a
// missing key, stores the variable's current value (so the caller's default
// becomes the stored value). Other type codes read and store nothing.
void GetMainPrefNum(void* value, const char* key, int type);
// Stores *value as a number of the type (kPrefInt32 or kPrefFloat).
void SetMainPrefNum(const void* value, const char* key, int type);

// ------------------------------------------------------ the settings records

// View and mechanics settings; fields in their stored order.
struct Preferences {
    int32_t projection;      // 0 perspective, 1 orthogonal ("projection", text)
    int32_t depthcue;        // stored only
    int32_t tumble;          // view rotations tumble
    int32_t unused1;         // no key; 1
    int32_t wirewidth;       // wire line width, pixels
    int32_t meshwidth;       // mesh line width, pixels
    double fieldviewy;       // field of view, degrees (stored as a float)
    float fdistance;         // eye distance of the perspective projection
    float linkcutoff;        // stored only
    float metalcutoff;       // stored only
    float tuberadius;        // tube radius, angstrom
    float ballspokeratio;    // ball radius / van der Waals radius
    int32_t maxcycles;       // stored only
    int32_t extracycles;     // stored only
    float dtolerance;        // stored only
    float etolerance;        // stored only
    float gtolerance;        // stored only
    float stolerance;        // point-group search tolerance
    int32_t boxSides;        // volume boxes drawn with their sides
    int32_t globalRotate;    // 0 screen axes, 1 molecule axes ("globalRotate", text)
    int32_t expert;          // stored only
    int32_t unused2;         // no key; 1
    int32_t maxsymatoms;     // largest molecule searched for its point group
    int32_t hydrogen;        // new molecules: hydrogens shown (no key)
    int32_t model;           // new molecules: model style, 3 ball and spoke (no key)
    int32_t labels;          // new molecules: labels shown (no key)
};

// Application settings; fields in their stored order.
struct MPreferences {
    int32_t toolpalette;            // 0 off, 1 small, 2 large ("toolpalette", text)
    int32_t clipresolution;         // rendering scale of image export and copy
    int32_t showmonitorstartalert;  // 1 always, 2 errors (text)
    int32_t pickmovementtolerance;  // pixels a click may move before it drags
    int32_t energydisplayformat;    // 1 hartrees, 2 kcal/mol, 3 kJ/mol (text)
    int32_t unused;                 // no key; not set
    int32_t clipboardMolecules;     // model kit clipboard molecules (no key)
    int32_t customSmilesSlots;      // model kit custom SMILES slots (no key)
    int32_t openGL;                 // 1 when AGL is present
    int32_t ModelModalButtons;      // model kit modal button row shown
    int32_t MainPaletteDirection;   // 0 vertical, 1 horizontal (text)
    int32_t concListQuota;          // processors; divides the default job memory
    int32_t JobMaxMemoryMB;         // memory limit of one job, MB
    int32_t JobMaxDiskGB;           // disk limit of one job, GB
    double AnimSpeedMillsecs;       // animation step, ms (stored as an integer)
    int32_t ShowConstraints;        // mode display flags
    int32_t ShowFrozens;
    int32_t ShowPoints;
    int32_t ShowPlanes;
    int32_t ShowBondOrder;
    int32_t DatabaseBrowserTumble;  // mini database browser
    int32_t DatabaseBrowserTumble2; // database browser (the same key)
    int32_t ExpertMode;             // expert features ("ExpertMode", text)
    char* StdNamesDatabasePath;     // heap text owned here, or null
    int32_t AlertNagFlags;          // one-time alerts already shown
};

extern Preferences preferences;
extern MPreferences Mpreferences;
extern int32_t newConformMethod;
// The plot label font (the molecule label font is gMolLabelPrefs).
extern GLXFontPrefs gDefPlotFont;

// Sets every default, reads every key (storing defaults of missing ones),
// then synchronizes; returns the synchronize status.
int getMainPreferences();
// Writes the keys of the records and synchronizes; returns its status.
int WriteMainPreferences();
// Sets both records (and the font and calculation defaults) to their
// defaults without reading any key.
void SetMainPreferenceDefaults();

// Default memory limit of one job in MB: the machine's memory divided by
// concListQuota, less 48 MiB; at least 1.
int32_t CalcJobMaxMemory();
int32_t CalcJobMaxMemoryFor(uint64_t physicalBytes, int32_t quota);
