// The propin text: the property options of a molecule's calculation set-up,
// its extra property keywords and its non-default isotopes, as the job
// description, the structure text (BEGINPROPIN ... ENDPROPIN) and section 3
// of a single-file molecule document (or the file "propin" of a molecule
// directory) carry them. Also the INITIAL_KEYWORDS records a job adds to a
// property archive.
//
// Text: option words ("ELCHARGE", "SOLVENT=SM54", "PRINTMO", "THERMO",
// "PRINTFREQ", "POP MULPOP", "LOGP"), then the property keywords, then on a
// line of its own " WT=<atom>~<mass number>" per changed isotope. The
// documents read it from their sections (InputSections.h).
#pragma once

#include <cstdio>

struct _Molecule;
struct CalcSetup;
struct OVString;

// Appends the propin text of the set-up and the molecule's isotopes to out.
// 0 or the status of the first failed isotope append.
int composePropin(const _Molecule* molecule, const CalcSetup* setup, OVString** out);
// Applies a propin text: flags replaced, isotopes reset then set, NOSYMTRY
// taken as in a keywords line, every other word added to the extra
// keywords as written (an isotope item of no atom of the structure too), so
// that the job's checks honour or refuse it by name. 0, or 415 when there
// is no text.
int readFEPropin(_Molecule* molecule, const char* text);
// Turns the property flags no Calculations dialog control shows
// (ELCHARGE, SOLVENT=SM54, LOGP) into their words among the set-up's extra
// keywords, where the dialog's Options field shows them and the user can
// remove one the job's checks refuse; the property text composed from the
// set-up holds the same words. A word that does not fit keeps its flag.
void PropertyFlagsIntoOptions(CalcSetup* setup);
// Appends the INITIAL_KEYWORDS and MAC_PRO_MARKER records of the blank-
// separated keywords in front of target.
int MakeProparcInitKeywordsBuffer(OVString** target, const OVString* keywords);
