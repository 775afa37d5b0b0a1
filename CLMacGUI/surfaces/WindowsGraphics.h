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
// A data stream of the molecule's document, read whole (free() it).
int GetPCSurfaceDataBuffer(_Molecule* molecule, const char* streamPath, char** data, int32_t* length);
// Loads a surface record read from a document from its data stream.
int LoadPCSurfaceData(_Molecule* molecule, sur* surface);

