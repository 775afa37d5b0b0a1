// Foreign structure files read through the data-file dispatch: one table
// from document type to reader, and `ReadMDL` for SD, SKC and TGF files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class CStream;
struct _DocInfo;
struct _Molecule;
struct _MoleculeList;

// A reader of one foreign type: reads file into molecule (the document's,
// a member of list) and, where the format holds several structures, into
// further molecules of list. 0, or a negative status after the reader has
// told the user why.
typedef int (*ForeignReader)(_DocInfo* doc, _MoleculeList* list, _Molecule* molecule, FILE* file);

// The document callbacks of a foreign structure file opened on its own: a
// list read through the dispatch, and no write callback (our format would
// replace the foreign file's content).
int32_t ForeignStructureInitDocument(_DocInfo* doc, const void* data);
// Registers it for every type of the reader table.
void RegisterForeignDocumentTypes();
// The reader of a document type, or null.
ForeignReader ForeignReaderFor(uint32_t type);
// Reads the document's open file by its type. -50 for a type without a
// reader or a molecule outside a list.
int ReadForeignFile(_DocInfo* doc, _Molecule* molecule, FILE* file);

// SD, SKC and TGF: every record or sketch becomes a molecule of the list,
// the first going into the document's molecule. Nonzero when read, 0 on
// failure (after an alert naming the line, or the byte for SKC).
int ReadMDL(_MoleculeList* list, _DocInfo* doc);
// The same on an open file for a given type and first molecule.
int ReadMDLFile(_MoleculeList* list, _Molecule* first, FILE* file, uint32_t type);
// The reading itself, on a stream, without alerts: nonzero when read; why
// says what stopped it (with the line, or the byte for SKC).
int ReadMDLStream(_MoleculeList* list, _Molecule* first, CStream* stream, uint32_t type, std::string* why);

// The molecule named wanted (a name a file gives it), made a usable name
// unique in the list; the next free "M" name when wanted is empty or
// cannot be used.
void SetUniqueName(_Molecule* molecule, _MoleculeList* list, std::string wanted);

// Whether another program's text is a molfile (or an SD text): its fourth
// line is a counts line naming V2000 or V3000.
bool LooksLikeMolfile(const std::string& text);
// One structure of another program's text (a copy on the desktop
// clipboard) into an empty molecule: the first record of a molfile or SD
// text, or else the SMILES that is the first word of the text. 0; 412 when
// the text holds no structure with atoms (the molecule is left empty).
int ReadForeignStructureText(_Molecule* molecule, const std::string& text);
