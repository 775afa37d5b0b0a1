// The single-file molecule document (.omol, type 'Omol', creator 'OvMd'):
// a 256-byte header record, then the sections in this order:
//
//   0 input (always, at byte 256)  keywords ("C " on continued lines), title,
//                                  "%d %d" charge and multiplicity, structure text
//   7 cells (always)     5 vibration state (always)     4 molecule state (always)
//   9 displayed surfaces, 8 surface and grid data (when the molecule has them)
//   1 archive, 2 property archive, 6 output, 10 return code, 11 verbose output:
//     those the job state carries over (CmdList.h), from the molecule's cached
//     texts or copied byte for byte from the previous document.
//
// Section 3 (property-calculation input) travels inside section 0.
#pragma once

#include <cstdint>
#include <cstdio>

#include "CLMacGUI/documents/SectionFile.h"

struct _DocInfo;
struct _Molecule;
struct FSRef;
struct OVString;

constexpr uint32_t kDocTypeDirectory = 0x4f494e50;  // 'OINP'
constexpr uint32_t kDocTypeWindows = 0x50437373;    // 'PCss'
constexpr uint32_t kOmolCreator = 0x4f764d64;       // 'OvMd'

// Writes molecule to out (standing at its start). previous is the document
// the molecule was read from, or null; sections not rebuilt come from it.
int WriteOmolFile(FILE* previous, FILE* out, _Molecule* molecule);
// Reads a document whose header is parsed into the molecule's section
// table. Goes on after a section that fails and returns the first failure.
int ReadOmolFile(_Molecule* molecule, FILE* file);

// Saves the molecule to path through a temporary file: in place when
// previous is the document at path (its stream then moves onto the new
// file with its lock), else as a new file. A failure leaves path as it was.
int SaveOmolToPath(_Molecule* molecule, FILE* previous, const char* path);
// The same for the molecule's own document (a single file, or a member of a
// list package): the results it holds from elsewhere (a Windows document)
// are written into it, and from then on the molecule is a molecule
// document, whatever file it was read from, so that its results (those of
// a job read back too) are read from there. The saved state is where the
// molecule's history starts again: its edit flags are cleared and its undo
// forgotten (an undo past a save would bring back a structure that the
// document's results, a job's among them, no longer describe).
int SaveOmolAsOwnDocument(_Molecule* molecule, FILE* previous, const char* path);
// Saves the molecule of a molecule document to its save reference (the
// file it has open, else its file) and reparses the new header.
int SaveMacOrvantaFile(_DocInfo* document);

// A document whose header does not parse as read, read with its line ends
// made LF (a program's document after an editor or a transfer turned them
// to CR LF or CR): when that text opens, a document that may be written is
// given it back through a temporary file (*file then reads it), and a
// read-only one is read from a scratch copy (*file and *scratch, which the
// caller closes). 0, or a code and nothing changed.
int TakeLFLineEnds(FILE** file, uint32_t readOnly, FILE** scratch);
// Rebuilds the header of a damaged document from the section keywords in
// its text: 0 (also when the header parses), 2 an end keyword out of
// place, 3 a begin keyword inside a section or a section left open, or a
// stream error. Lines may end in LF, CR LF or CR; the rebuilt text has LF.
// The file is replaced through a temporary file, and only by a copy that
// opens (kDocInvalidData otherwise).
int AutoRepairMolFilePOSIX(FILE* file, HeaderSectionRec table[kSectionCount]);
// The same after asking ("Repair", "Cancel", "Repair All"); 0 repaired,
// -128 skipped or failed (with its alert).
int RepairMacOrvantaMolecule(FILE* file, const char* fileName, uint32_t readOnly,
                             HeaderSectionRec table[kSectionCount]);
// Set by "Repair All"; a list open clears it.
extern int gAskedRepairMolQuestion;

// Replaces cached section index by the whole text of the file at path
// (line ends made newlines, the end keyword appended); a file that cannot
// be read is no error and changes nothing.
int MakeCachedDBDataSection(_Molecule* molecule, const char* path, int index);

// The file name without its extension followed by suffix, into out.
void AddSuffixToFileName(const char* fileName, const char* suffix, char* out, size_t size);
// The display name of a list's file, or "untitled %d" (counting from 1)
// without one. The caller frees the text.
char* MakeListName(const FSRef* fileRef);

// The section table of a molecule (made on demand); null without memory.
HeaderSectionRec* MoleculeSectionTable(_Molecule* molecule);
