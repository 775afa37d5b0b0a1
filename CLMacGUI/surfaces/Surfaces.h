// Surface, volume, slice and iso-entity records of a molecule, as far as
// the molecule model holds and frees them.
// TODO(surfaces): the surface entities, their keyword strings, marching
// cubes, grid reading and slices are not built yet; these records carry
// only what freeing needs.
#pragma once

#include <cstdint>

struct _Molecule;

struct sur {
    float* vertices;      // owned mesh
    int32_t* indices;     // owned
    float* properties;    // owned per-vertex property values
    uint8_t* colors;      // owned per-vertex colour indexes
    int32_t* arrays[2];   // owned strip-length arrays of the two parts
    sur* next;
};

struct MCVolume {
    float* values;        // owned grid values
    int32_t grid[3];      // points per axis
    int32_t* arrays[2];   // owned
    MCVolume* next;
};

struct SliceRec {
    float* points;        // owned
    float* transform;     // owned 16 floats
    SliceRec* next;
};

// The molecule's lists of surfaces, volumes and slices.
struct MCsurface {
    sur* surfaces;
    MCVolume* volumes;
    SliceRec* slices;
};

struct _IsoEntity {
    int32_t kind;         // 1 fixed isovalue, 2 adjustable, 3 slice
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
