// The input and propin sections of a molecule document: the job keywords
// they hold, and loading the propin text into the molecule.
#pragma once

#include <cstdio>
#include <string>

#include "CLMacGUI/documents/SectionFile.h"

struct _Molecule;
struct OVString;

// Collects the job keywords of the input section of an open single-file
// molecule document: the joined keyword lines less the property and
// graphics keywords, each behind one blank, led by "SOPT" when neither SOPT
// nor OPT is among them. *out is emptied first (and left empty on failure).
// 400 when the molecule is not a single-file molecule document or no file
// is given, 415 without an output; otherwise the codes of reading the
// document's header and input section.
int GetInputFileKeywords(_Molecule* molecule, FILE* file, OVString** out);
// The whole text of a section of an open single-file document, its begin
// and end lines included, as the header places it; kDocNoData when absent.
// The PROPIN section is read so by every route (ReadPropertySection,
// model/InputText.h), which then sees whether its block is closed.
int ReadWholeSection(FILE* file, const HeaderSectionRec table[kSectionCount], int index, std::string* text);
// Section 3 of an open single-file document; an absent section counts as 0.
int loadPropin(_Molecule* molecule, FILE* file);
// The file "propin" of the molecule directory whose input file is at
// inputPath; an absent or empty file counts as 0.
int loadORVANTAPropin(_Molecule* molecule, const char* inputPath);
// 0 when section `section` of the molecule's single-file document holds
// text, 401 when not, 400 without such a document, else the reading's code.
int FindKeywordInSection(_Molecule* molecule, int section, const char* text);
// The property keywords of the propin section of an open document.
int GetPropinFileKeywords(_Molecule* molecule, FILE* file, OVString** out);
