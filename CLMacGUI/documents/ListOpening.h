// Files into lists: one file becomes one molecule of a list with its own
// document (type, name, read-only state, and the read-only question asked
// once per list open); list directories; appends; a foreign or single
// molecule file opened as a list of its own.
#pragma once

#include <cstddef>
#include <cstdint>

class FileReadProgress;
struct _DocInfo;
struct _Molecule;
struct _MoleculeList;

// -48 when the file is open as another molecule's document, else 0.
int IsMolAlreadyOpen(const char* path);
// One file into a new molecule of the list named name (made unique).
// prompted: 1 once the user agreed to read-only opens; cleared on a
// decline. *molecule is the new member on success.
int OpenMoleculeFileInList(_MoleculeList* list, const char* path, const char* name, int* prompted,
                           _Molecule** molecule);
// One member file of a list being opened (the index-th of the progress's
// maximum): its line "Opening item "<name>"" above the list's bar, the
// file into a new molecule (OpenMoleculeFileInList), and the bar moved on.
int OpenMoleculeFilesWithProgress(_MoleculeList* list, const char* path, const char* name, int32_t index,
                                  int* prompted, FileReadProgress* progress, _Molecule** molecule);
// The progress of opening many items (the members of a list, the entries
// of a file counted first), stopped by the user between items; shown at
// once for more than 10 items or more than 2 MiB in all, else after the
// usual delay.
void ListOpeningProgressShape(FileReadProgress* progress, size_t members, uint64_t bytes);
// Adds a molecule read from path; the next save writes it into the list's
// own folder.
int AppendMolToList(const char* path, _MoleculeList* list);
// 1 when folder/input is readable.
int LooksLikeMoleculeDirectory(const char* folder);
// A list directory: every molecule directory in chemical name order, then
// the sheet.
int OpenListDirectory(_MoleculeList* list, const char* folder);
// The read callback of a single molecule or foreign file opened on its
// own: a list of one read from the document's own open file.
int OpenForeignContainer(_DocInfo* doc);
// The read callback of a list directory opened by its marker file
// "_orvantadir": the folder's molecule directories and sheet as a list
// named after the folder.
int OpenORVANTAListContainer(_DocInfo* doc);
