// The propin text: the property options of a molecule's calculation set-up,
// its extra property keywords and its non-default isotopes, as the job
// description, the structure text (BEGINPROPIN ... ENDPROPIN) and section 3
// of a single-file molecule document (or the file "propin" of a molecule
// directory) carry them. Also the INITIAL_KEYWORDS records a job adds to a
// property archive.
//
// Text: option words ("ELCHARGE", "SOLVENT=SM54", "PRINTMO", "THERMO",
// "PRINTFREQ", "POP MULPOP", "LOGP"), then the property keywords, then on a
// line of its own " WT=<atom>~<mass number>" per changed isotope.
#pragma once

#include <cstdio>

struct _Molecule;
struct CalcSetup;
struct OVString;

// Appends the propin text of the set-up and the molecule's isotopes to out.
// 0 or the status of the first failed isotope append.
int composePropin(const _Molecule* molecule, const CalcSetup* setup, OVString** out);
// Applies a propin text: flags replaced, isotopes reset then set, other
// words added to the extra keywords. 0, or 415 when there is no text.
int readFEPropin(_Molecule* molecule, const char* text);
// Section 3 of an open single-file document; an absent section counts as 0.
int loadPropin(_Molecule* molecule, FILE* file);
// The file "propin" of the molecule directory whose input file is at
// inputPath; an absent or empty file counts as 0.
int loadORVANTAPropin(_Molecule* molecule, const char* inputPath);
// Appends the INITIAL_KEYWORDS and MAC_PRO_MARKER records of the blank-
// separated keywords in front of target.
int MakeProparcInitKeywordsBuffer(OVString** target, const OVString* keywords);
// 0 when section `section` of the molecule's single-file document holds
// text, 401 when not, 400 without such a document, else the reading's code.
int FindKeywordInSection(_Molecule* molecule, int section, const char* text);
// The property keywords of the propin section of an open document.
int GetPropinFileKeywords(_Molecule* molecule, FILE* file, OVString** out);
