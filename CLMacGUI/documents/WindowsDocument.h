// Documents of the Windows version (.orvanta, type 'PCss'): a whole
// molecule list in one compound file.
//
//   /Document                      card stream: list settings 0xBD000140
//   /Molecules/M0000 ...           one storage per molecule (any names; read
//                                  in listing order)
//     Molecule                     name 0xBD0000C0, view 0xBD000150
//     Geometry                     structure records (PCGeometry.h)
//     Calculations                 0xBD0001E0, 0xBD0000B0, 0xBD0002A0
//     Input Archive PropertyArchive Output Output2 Commands   text streams
//     Rules                        cell records 0xBD0000A0
//     Graphics/                    surface and volume streams
//   /Sheet/Titles, /Sheet/Labels   cell records of the list
//   /Charts/Plots                  curve and plot records
// Card streams are little-endian; texts are Windows Latin-1 except the
// keywords line and the section texts, which are stored byte for byte.
#pragma once

#include <cstdint>
#include <string>

#include "CLMacGUI/model/DocumentRecords.h"

struct FSRef;
struct OVString;
struct _DocInfo;
struct _Molecule;
struct _MoleculeList;
class CSSFile;

// Results of the Windows-version documents.
constexpr int kPCSectionAccess = -2000;   // section access: no compound file
constexpr int kPCNoMolecules = -2001;     // no /Molecules storage
constexpr int kPCEmptyStream = -2002;
constexpr int kPCNoMolecule = -2003;      // no molecule could be made
constexpr int kPCNoStream = -2004;
constexpr int kPCShortRead = -2006;      // a stream shorter than the data it should hold
constexpr int kPCBadSection = -2007;
constexpr int kPCNoFile = -2008;
constexpr int kPCDone = 10001;
constexpr int kPCCannotMake = 10002;
constexpr int kPCHeaderCorrupted = 424;
constexpr int kPCNoPrivileges = 425;


// Reads the whole document of doc into the list. 0; 424 or 425 when the
// file is no compound file or cannot be opened; -2001 without /Molecules;
// -2003 when no molecule could be read.
int ReadStructuredStorageFile(_MoleculeList* list, _DocInfo* doc);
int ReadStructuredStoragePath(_MoleculeList* list, const char* path);
// A whole stream into a new buffer (free() it) with room for a terminator.
// 0; -2004 when it cannot be opened; -108 without memory.
int ReadPCStream(CSSFile& file, const std::string& path, char** buffer, int32_t* length);
// A section (0-11) of a molecule of a document, read from a fresh opening.
int PCStructuredStorageGetSectionData(const FSRef* file, const char* storagePath, int section, char** text,
                                      int32_t* length);
// The same in the single-file form: LF line ends and the END line.
int PCStructuredStorageMakeSectionString(const FSRef* file, const char* storagePath, int section,
                                         OVString** text);

// Writes the list as a Windows-version document at path, through a
// sibling temporary file: a failure leaves whatever had the name as it was.
// 0; 10002 when the compound file, /Document or /Molecules cannot be made;
// a system code when the file cannot be made or renamed.
int PCOrvantaExportPath(const char* path, _MoleculeList* list);
// The export command's form: the name in the folder.
int PCOrvantaExport(const char* name, const FSRef* folder, _MoleculeList* list);
// The text of a section of the molecule (cached, or from its document)
// with CR LF line ends; empty when it has none.
int GetMoleculeSectionText(_Molecule* molecule, int section, OVString** text);
