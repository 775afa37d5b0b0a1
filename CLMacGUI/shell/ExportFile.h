// The export command: the list in front, or its current molecule, written
// in one of the export kinds (a four-character code, also the written
// file's type) through one application-modal put-file dialog. Pictures,
// the QuickTime movie of the main view, the foreign structure formats,
// SMILES text, the spreadsheet as text and the application's own formats.
//
// The option popup of the dialog: "Charges:" (Electrostatic, Mulliken,
// Natural) for 'Syb2' and 'Macr', "Graphic Size:" (high resolution, screen
// size) for the pictures. Entry n is option n; the choice is kept in the
// preference "ExportChargeType" after a charge-typed export and is where
// every export starts from.
#pragma once

#include <cstddef>
#include <string>

#include "platform/cf/CFString.h"
#include "platform/files/Files.h"
#include "platform/system/MacTypes.h"

struct _DocInfo;
struct _Molecule;
struct _MoleculeList;

// Asks where to save in place of the put-file dialog (tests of callers that
// cannot script the dialog): fills the folder and a file name (one path
// component, UTF-8, at most `size` bytes with its terminator) proposed as
// `defaultName`. 0, -128 when cancelled, or another status. Null (the
// default) uses the put-file dialog. Returns the old one.
typedef OSStatus (*ExportDestinationProc)(OSType kind, const char* defaultName, FSRef* folder, char* name, size_t size);
ExportDestinationProc SetExportDestinationProc(ExportDestinationProc proc);

// The option value shared by the kinds (charges or picture size).
extern int32_t gExportOption;

// The base of the default file name: the molecule's name, or its compound
// name when the name is a default one ("M" and a number above 0).
std::string ExportDefaultBaseName(const _Molecule* molecule);
// The default file name and dialog title of a kind for the list; false for
// a kind that is not exported.
bool ExportKindNames(OSType kind, _MoleculeList* list, std::string* defaultName, std::string* title);

// Runs the export command of a kind for the list ('xyz ' becomes 'xyzj'
// when the option key is held). 'MooV' starts a recording of the main view
// when none runs and otherwise ends it through the dialog; a cancelled
// dialog discards it. 0, -128 when cancelled, or the writer's status.
OSStatus ExportFile(OSType kind, _MoleculeList* list);
// The same for the current list.
OSStatus ExportFile(OSType kind);

// Writes the chosen kind into name in folder (the work the dialog's save
// answer starts). The list's document is marked 'Xprt' while it runs and
// the file references of the document used are put back afterwards.
OSStatus ExportWriteFile(_DocInfo* listDoc, CFStringRef name, const FSRef* folder, OSType kind);

// The export writers of this file.
OSStatus ExportSmilesFile(_DocInfo* listDoc, CFStringRef name, const FSRef* folder);
// A compressed tar archive of the list's folder: tar -czf OUT -C PARENT --
// NAME, started without a shell, into a temporary file renamed onto OUT.
OSStatus ExportTarFile(_DocInfo* listDoc, CFStringRef name, const FSRef* folder);

void SaveDocFSRefsBeforeExport(_DocInfo* doc, FSRef** first, FSRef** second);
void RestoreDocFSRefsAfterExport(_DocInfo* doc, FSRef** first, FSRef** second);
