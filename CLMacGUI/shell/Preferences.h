// Application preferences: the one way every module reads and writes a
// preference key, and the new-molecule display defaults.
//
// Keys are kept by the platform's CFPreferences, one typed file per domain
// under $XDG_CONFIG_HOME/orvanta/; a change reaches its file at the next
// synchronize of its domain, and a synchronize also reads what other
// processes wrote. Called from the main thread only, as the model is.
//
// TODO(shell): the typed number keys (GetMainPrefNum, SetMainPrefNum) and the
// `preferences` and `Mpreferences` records come with the preferences issue.
#pragma once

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

// Display settings that a new molecule takes (model 3 ball and spoke,
// labels 0, hydrogens 1).
struct NewMoleculeDisplay {
    int model;
    int labels;
    int hydrogens;
};
extern NewMoleculeDisplay gNewMoleculeDisplay;

// Preferences of the point-group label shown after every edit: the search
// tolerance and the largest molecule searched.
// TODO(shell): loaded at start-up and saved with the preferences record.
struct SymmetryPrefs {
    float stolerance = 0.08f;
    int maxsymatoms = 100;
};
extern SymmetryPrefs gSymmetryPrefs;

// Alerts play the application's own sounds when on, else the system beep.
// TODO(shell): a preference of the preferences palette.
extern bool gCustomSoundsOn;
