// The surfaces of exchange files (ExchangeFile.h): their header and mesh
// records, read into the molecule's surfaces and entities and written from
// them, the meshes loaded after the frames (or on demand), and the surface
// dump that other documents store for them. The documents reach these
// through their hooks (IoHooks.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct _IsoEntity;
struct _Molecule;
struct sur;

// A surface header record: a surface record and its entity made from the
// info text, display words and property range. *made receives the record
// (also after a later error), *displayed is set when the entity is shown.
// 0; -97 for a short body; -99 for a range that is not a pair of numbers.
int ReadExchangeSurfaceHeader(_Molecule* molecule, const uint8_t* body, size_t size, void** made, bool* displayed);
// A mesh record (12-14) after the header of the surface: property values
// show the property; the first record's start (or -1) is where the meshes
// are loaded from.
void NoteExchangeMeshRecord(void* surface, int id, int32_t count, int64_t start);
// The number of surface records with a positive mesh.
int32_t CountExchangeMeshes(const _Molecule* molecule);
// The header and mesh records of every shown surface of the molecule.
int WriteExchangeSurfaces(FILE* file, _Molecule* molecule);

// Loads the meshes of every surface of the molecule that an entity shows.
// -93 without file, molecule or surfaces; the first error, -100 at once.
int LoadSurfacesFromExchangeFile(FILE* file, _Molecule* molecule);
// Loads one surface's meshes (its entity's keywords stay as they are).
int LoadOneSurfaceFromExchangeFile(FILE* file, _Molecule* molecule, _IsoEntity* entity, sur* surface);
// Writes the surface dump of a loaded surface (the surface file layout the
// surface reader takes) to out, or with base64 set through a temporary file
// base64-encoded into out. 0; -38 without a temporary file; 419 on a short
// write; or the copy's result.
int SpoolExchangeSurfaceData(_Molecule* molecule, sur* surface, FILE* out, int base64);
// The same for a mesh of a molecule read from an exchange file that its
// entity can show: the mesh in memory, or else loaded from the molecule's
// document for the copy only and released again. 0; -50 when the entity
// cannot show it; the load's or the copy's result.
int SpoolExchangeMeshOfDocument(_Molecule* molecule, sur* surface, FILE* out, int base64);
