// Collection files (.ocol, type 'Ostp'): every list open in the main view
// saved as an exchange file in "Molecule Data/<collection>/" beside the
// collection file, which names them and keeps each list's view transform.
//
// Collection file (text, lines ended by "\n"):
//   "Ostp"
//   per member list, three lines:
//     the member's path relative to the collection's folder, beginning with
//     the separator, '/' written as ':' and ':' as '/'
//       (":Molecule Data:Set:benzene.oxf")
//     translation x y z of the list's current view, "%12.8f" each
//     the 16 values of that view's rotation, "%12.8f" each, one blank apart
//
// Opening a collection opens every member list again, restores the views,
// centres a scene that was empty and zooms out until everything fits; the
// collection does not stay open as a document of its own.
#pragma once

#include <string>
#include <vector>

#include "CLMacGUI/shell/Alerts.h"

struct _DocInfo;
struct GLXViewRec;

constexpr const char* kCollectionDataFolder = "Molecule Data";

// Read OpenCollectionContainer, create files only names the target, write
// SaveCollectionContainer, dispose nothing. 0.
int CollectionFileInitDocument(_DocInfo* doc, const void* data);
// Writes every list of the main view and then the collection file (through
// a sibling temporary file). A failed member ends the save with its error
// and leaves the previous collection file as it was.
int SaveCollectionContainer(_DocInfo* doc);
// The save itself, for a collection file at path.
int SaveCollectionFile(const char* path);
// Opens the members of the collection document's file: every member that
// can be opened, in order, then one alert that names each of the others
// and why (a missing file, a refused path line, a file that is not a list
// or cannot be read). An early error, else -128 (the collection is not kept
// as a document).
int OpenCollectionContainer(_DocInfo* doc);
int OpenCollectionFile(const char* path);

// A path line of a collection file as the member's path: the separators
// swapped back, under folder, and only inside "Molecule Data/<collection>"
// as one ".oxf" file (no absolute lines, no "..", no link leading out).
// 0; -37 for a refused line, -43 for a file that is not there; *why (when
// given) then says so in a sentence for the user.
int CollectionMemberPath(const char* folder, const char* collection, const char* line, std::string* out,
                         std::string* why = nullptr);

// The alert that names the members of a collection of `members` lists
// that could not be opened (each by its file's name, or the line as written
// when it was refused): its message, and in *explanation one line per
// member ("b.oxf: The file is missing."). "" when none failed.
std::string CollectionOpenReport(const char* collection, int members, const std::vector<FileFailure>& failed,
                                 std::string* explanation);
// The path line of a member file: relative to folder, separators swapped.
std::string CollectionPathLine(const char* folder, const char* member);
// The scale that makes the records' translations (x, y, widened by each
// radius) fit a view of the given aspect (height over width) and initial
// size; the scale unchanged when they fit already.
float CollectionFitScale(GLXViewRec* const* records, int count, float aspect, float initialSize, float scale);
