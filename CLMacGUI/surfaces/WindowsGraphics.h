// The Graphics storage of a molecule of a Windows-version document
// (WindowsDocument.h): data streams of its surfaces and volumes and the
// annexes of its surfaces. Reading makes the records (their data stay in
// the document) and the entities. The documents reach these through their
// hooks (IoHooks.h).
#pragma once

#include <cstdint>
#include <string>

struct _Molecule;
struct sur;
class CSSFile;

int ReadPCGraphics(_Molecule* molecule, CSSFile& file, const std::string& storage);
int WritePCGraphics(_Molecule* molecule, CSSFile& file, const std::string& storage);
// A data stream of the molecule's document, read whole (free() it; it is
// handed back on every status but -50 and -2000). -2000 when the document
// cannot be opened, -2004 without the stream, -2006 (kPCShortRead) when
// fewer than `expected` bytes (the record's data size; 0: any) were read.
int GetPCSurfaceDataBuffer(_Molecule* molecule, const char* streamPath, int32_t expected, char** data,
                           int32_t* length);
// Loads a surface record read from a document from its data stream, read as
// it comes (loadSurfaceStream). 0; 2 after the alert for a format or read
// error (the record's arrays released); -2000 when the document cannot be
// opened as a compound file, -2004 without the stream (no alert for either).
int LoadPCSurfaceData(_Molecule* molecule, sur* surface);

