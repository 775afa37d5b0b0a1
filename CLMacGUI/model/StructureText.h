// The structure text: the line-oriented text in which a molecule's
// structure travels (documents, undo slots, clipboard, clones), and the
// input text (keywords, title, charge and multiplicity, then the structure
// text). See StructureText.cpp for the layout.
#pragma once

#include "CLMacGUI/model/Molecule.h"

#include <cstdio>
#include <string>

struct OVString;

// Status codes of the reader.
constexpr int kStructEndOfText = 404;  // null text, or a block not closed
constexpr int kStructBadLine = 412;    // an atom line or the charge line is malformed
constexpr int kStructNoRoom = 411;     // line buffer of no characters

// Appends the structure text of the structure (its molecule's main
// structure) to *out; display adds the view blocks (label font, label type,
// view matrix). On failure nothing is appended.
int SaveStructure(OVString** out, _Structure* structure, int display);
// Reads a structure text, appending to the structure; hessianGiven receives
// 1 when the text held a HESSIAN block. Labels and radii are filled after
// reading, also after a failure.
int ReadStructure(const char* text, _Structure* structure, int* hessianGiven);
int ReadStructureNoUniqueLabels(const char* text, _Structure* structure);
// Reads an input text into the molecule's main structure: perceives bonds
// when the text gives none and honours a "BOHR" length unit. A property
// input kept beside it (propertySection: a document's PROPIN section, may
// be null) is read with the text's own block as one. kStructBadLine for a
// charge line without two whole numbers, kStructEndOfText for a property
// block never closed (ReadInputText names both).
int readInput(_Molecule* molecule, const char* text, const char* propertySection = nullptr);
// The words of the keyword lines that open an input text, as every route
// reads them (ReadInputText, InputText.h).
std::string JoinedInputKeywords(const char* text);
// Appends a date line, the text and a second date line to the file (the
// clipboard's trace copy); nothing when the text is null or the file
// cannot be opened.
void DumpStructureString(const char* text, const char* path);
