// Surface, volume, slice and iso-entity records of a molecule, as far as
// the molecule model holds and frees them.
// TODO(surfaces): the surface entities, their keyword strings, marching
// cubes, grid reading and slices are not built yet; these records carry
// only what freeing needs.
#pragma once

#include <cstdint>

struct _Molecule;

struct sur {
    float* vertices;      // owned mesh of the first part: position and normal, 6 floats a vertex
    int32_t* indices;     // owned
    float* properties;    // owned per-vertex property values
    uint8_t* colors;      // owned per-vertex colour indexes (pLUT rows) of the first part
    int32_t* arrays[2];   // owned strip-length arrays of the two parts
    sur* next;
    // What the view draws. TODO(surfaces): filled by marching cubes and the
    // surface reader when they land.
    float* secondVertices;    // owned mesh of the second part, as vertices
    int32_t stripCounts[2];   // strips of the two parts; 0 for an empty second part
    int32_t vertexCounts[2];  // vertices of the two meshes
    int32_t twoSided;         // 1: lit on both sides
};

struct MCVolume {
    float* values;        // owned grid values
    int32_t grid[3];      // points per axis
    int32_t* arrays[2];   // owned
    MCVolume* next;
};

struct SliceRec {
    float* points;        // owned positions, 3 floats a point
    float* transform;     // owned 16 floats
    SliceRec* next;
    // What the view draws. TODO(surfaces): filled by the slice code.
    int32_t samples, rows, layers;  // layers of rows x samples points
    float* normals;       // owned, 3 floats a point
    float* values;        // owned property value a point (NaN: undefined)
    uint8_t* colors;      // owned colour index (pLUT row) a point
    float minimum, maximum;
    int32_t dmode;        // display mode: 0x40000002 contours, else a sheet
    int32_t levels;       // contour levels
    int32_t shape;        // 1 plane, 2 sphere, 3 cylinder
    float spacing;        // between stacked planes; half-height of a cylinder
    int32_t legendShown;
    float legend[3];      // x and y as fractions of the view from its centre, size
    float* meshVertices;  // owned optional volume mesh, 3 floats a vertex
    float* meshNormals;   // owned
    int32_t* meshStrips;  // owned strip lengths, zero-terminated
    int32_t meshVertexCount;
};

// The molecule's lists of surfaces, volumes and slices.
struct MCsurface {
    sur* surfaces;
    MCVolume* volumes;
    SliceRec* slices;
};

struct _IsoEntity {
    int32_t kind;         // 1 fixed isovalue, 2 adjustable, 3 slice
    // TODO(surfaces): set from the entity's keywords when they land.
    int32_t disp;         // 1 shown
    int32_t dmode;        // display mode: 1 dots, 2 mesh, 3 solid; bit 0x40000000 translucent
    int32_t pdisp;        // 1 coloured by property
    char* keywords;       // owned keyword string
    char* label;          // owned
    void** hosts;         // owned host array
    int32_t hostCount;
    _IsoEntity* next;
};

// Frees a surface's mesh, index, property and colour arrays (the record
// itself stays with its list).
void freeSurfaceData(sur* surface, int all);
// Frees a slice with its transform.
void deleteSlice(SliceRec* slice);
// Frees a volume's values and clears its grid description.
void freeVolumeData(MCVolume* volume);
// Unlinks the entity from the molecule's list and frees it; nulls *entity.
void freeIsoEntity(_Molecule* molecule, _IsoEntity** entity);
