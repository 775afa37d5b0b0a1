// Molecule directories: a folder with one plain file per section (section
// bodies without their begin and end lines) in which the engines work, and
// list directories holding one molecule directory per member and the sheet.
//
//   <molecule>/input  archive  proparc  propin  molstate  vibstate  output
//             cell  info  retcode  voutput  _orvanta  [graphics data files]
//   <list>/sheet  <member>/...  _orvantadir
//
// The marker files tell both apart from ordinary folders. Every file goes
// through SafeWrite; a save that fails half-way leaves no marker.
#pragma once

#include <cstdio>
#include <string>

struct _Molecule;

// The file names of the sections ("" for section 8: the folder itself).
const char* ORVANTASectionFileName(int index);
// The path of section file index of the molecule directory holding the
// file at inputPath. -37 without a folder, -50 for a bad index.
int MakeORVANTASectionFilename(const char* inputPath, int index, std::string* path);
// The whole section file as a new buffer (20 spare bytes behind the text):
// -50, -43 missing, 400 empty, 413 short read, -108.
int MakeORVANTASectionBuffer(const char* inputPath, int index, char** buffer);

// The six lines of a marker file ("_orvanta", or "_orvantadir" for a list).
std::string ORVANTAMarkerText(bool list);
int WriteORVANTAMarker(const char* folder, bool list);
// isOurs = 1 when the folder holds "_orvanta" or "_orvantadir" (any case).
int DirIsORVANTAMolOrList(const char* folder, int* isOurs);

// Writes the molecule as the new molecule directory name in parentFolder;
// previous is its single-file document or null. The name must be one path
// component (no '/', control characters, "." or ".."; under 255 bytes).
int SaveORVANTAMol(_Molecule* molecule, FILE* previous, const char* name, const char* parentFolder);
// A list directory: "sheet" from sheetText, then each member. A sheet or
// member file that cannot be made or written refuses the folder with an
// alert naming the file, and leaves it without its marker.
int SaveORVANTAList(_Molecule* const* members, int count, const char* sheetText, const char* name,
                    const char* parentFolder);
// The molecule directory of a molecule retrieved from the name database:
// input, the default surface request in info, and the cached archives.
int AutogenOrvantaModelSurfaces(_Molecule* molecule, const char* folder);

// The input file of the molecule directory the molecule was opened from;
// empty when it has none.
std::string MoleculeDirectoryInput(const _Molecule* molecule);
// The body of result section index (archive, property archive, outputs,
// return code) of the directory the molecule was opened from, as a new
// buffer, for a document the molecule is saved to: the archive's sections
// only while the computed data fit the molecule, the property archive only
// while the property data do. *body stays null (status 0) when there is none.
int OwnDirectoryResultText(_Molecule* molecule, int index, char** body);

// Reads the input file of a molecule directory into the molecule.
int loadORVANTAInput(_Molecule* molecule, const char* inputPath);

// True for a name that may become a file or folder name.
bool IsSafeComponentName(const char* name);
