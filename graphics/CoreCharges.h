// Core charges of valence-only methods, the box around a molecule's atoms,
// and the allocation of a regular grid over a box.
#pragma once

#include <cstdint>

struct ArchiveMolecule;
struct GraphicObject;
struct GraphicsRequest;

// The nuclear charge a wave function of this basis (or semi-empirical
// method word) sees for an atom of atomic number z (1..86; 0 gives 0).
int core_charge_for_method(const char* basis, int z);

// Van der Waals radius of the bounding box, Angstrom, by atomic number (0..86).
float bounding_box_radius(int z);

// Widens the bounds (bohr) to enclose every atom's van der Waals sphere
// times scale; with reset they start from an empty box.
void atoms_bounding_box(const ArchiveMolecule* molecule, float scale, float* xmin, float* xmax,
                        float* ymin, float* ymax, float* zmin, float* zmax, int reset);

// Largest number of points of one grid (4 bytes each per array).
constexpr int64_t kMaxGridPoints = int64_t{1} << 28;

// Sets the grid's counts, box and steps from the box and the request's
// steps and allocates its zeroed values. 0; 5 when a minimum is not below its
// maximum; 2 when the grid would exceed kMaxGridPoints or memory runs out;
// 3 when the object's value type is neither 1 nor 2.
int allocate_grid(float xmin, float xmax, float ymin, float ymax, float zmin, float zmax,
                  const GraphicsRequest* request, GraphicObject* grid);
