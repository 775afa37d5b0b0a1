// The working folder of a job on a single-file document: the document is
// split into plain section files for the engines and their results are
// merged back afterwards, graphics requests and their data included.
//
//   input archive proparc output voutput cell  <- split from sections 0 1 2 6 11 7
//   info + gr_request.<n>                       <-> section 8 (base64, 80 a line)
//   ret_code                                    -> section 10
//
// While a job runs, sections 6 and 11 hold a one-line reference
// "@<folder>/output" ("@<folder>/voutput") in place of their text. Every
// operation repairs a damaged header first and reports on stdout/stderr.
// The document is rebuilt through SafeWrite and keeps its stream and lock.
#pragma once

#include <cstdio>
#include <string>

#include "CLMacGUI/documents/SectionFile.h"

// Makes base + "_Fld", or the first free base + "_Fld<n>" (n 1-1000), mode
// 0755, and copies the path into out (size bytes). 105 when all are taken.
int CreateWorkingDir(const char* base, char* out, size_t size);
int UnbundleMacMol(FILE* document, const char* folder);
int BundleMacMol(FILE* document, const char* folder, int keepFolder, int includeInput);
int MakeInputFile(FILE* document, const char* path, const char* keywordsLine);
int UnbundleMacGraphics(FILE* document, const char* folder);
int SpoolInfoAndGrRequestFiles(FILE* document, const char* folder, const HeaderSectionRec table[kSectionCount]);
// Writes the section-8 text of the folder's info file to out; the data
// files it took are listed in consumed (removed by the caller once the
// document is safely written).
int BundleMacGraphics(FILE* out, const char* infoPath, const char* folder, std::string* consumed);
