// Reading a property archive text into the property lists of a molecule and
// its atoms: PROP records, the older charge, vibration and dipole blocks,
// and the molecule's dipole with its drawing orientation.
//
// Loading order (document readers): empty the molecule's list;
// readOldProparcData; only when it answers 0, parseProperty; when no dipole
// was found, CheckForMMDipoleProperty; then resetChargeInfo (or
// ProparcMoveChargePropsFromMolToAtoms for molecule-level charge arrays).
// Both readers stop at a line holding "ENDPROPARC".
#pragma once

#include <string>

struct _Molecule;

// Kinds answered by parseNumeric.
enum PropNumberKind { kPropNumberError = 0, kPropNumberInteger = 1, kPropNumberReal = 2 };

// Scans a number at *cursor into text (an exponent only after a decimal
// point); leaves the cursor on the first character not taken.
int parseNumeric(const char** cursor, std::string* text);

// Reads every PROP record of the text into the molecule's and its atoms'
// lists. Malformed records are skipped.
void parseProperty(_Molecule* molecule, const char* text);

// Reads the charge, VIBFREQ and DIPOLE blocks; 0, -108 or 404 (the text
// ended inside a vibration block's header).
int readOldProparcData(_Molecule* molecule, const char* text);

// Takes the dipole from the property "MM_DIPOLE" (3 rows: x, y, z).
void CheckForMMDipoleProperty(_Molecule* molecule);
// Magnitude, unit vector and orientation matrix of the molecule's dipole.
void PropLoadDipoleOrientMatrix(_Molecule* molecule);

// The whole loading sequence above on one archive text; 0 or the status of
// readOldProparcData.
int loadPropArchiveText(_Molecule* molecule, const char* text, bool chargesOnMolecule);
// The file "proparc" of the molecule directory whose input file is at
// inputPath, through the sequence above; an absent or empty file counts as 0.
int loadORVANTAProparc(_Molecule* molecule, const char* inputPath);
