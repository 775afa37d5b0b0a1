// Distance grids of the molecular surfaces: the signed distance from each
// point to the van der Waals spheres of the atoms, and to the surface left
// by a solvent probe rolled over them. Both are in Angstrom, positive
// outside, so the surface is their isosurface at 0.
#pragma once

#include <vector>

struct GraphicObject;
struct GraphicsRequest;

// A uniform cell grid over a point set, each cell chaining its points (the
// last inserted first) for neighbour searches over the 27 cells around a
// query.
struct SortedGrid {
  int count = 0;                  // points sorted
  std::vector<int> cellOfPoint;   // [count]
  std::vector<int> next;          // [count] next point of the cell, -1 ends
  std::vector<int> previous;      // [count] point before it, -1 for the first
  int nx = 0, ny = 0, nz = 0, nxy = 0, cellTotal = 0;
  float origin[3] = {0, 0, 0};
  float size[3] = {0, 0, 0};
  float cell[3] = {0, 0, 0};
  float reciprocal[3] = {0, 0, 0};
  std::vector<int> head;  // [cellTotal] first point of each cell, -1 empty
};

constexpr float kBohrPerAngstrom = 1.8897269f;

// Sorts count points (x, y, z each) into cells of the given size. 0, or 2
// after " ERROR: Ran out of memory in sorted grid\n".
int build_sorted_grid(SortedGrid* grid, int count, const float* positions, float cellSize);
// Cell index along axis a of coordinate v (clamped to the grid).
int sorted_grid_axis_cell(const SortedGrid* grid, int axis, float v);

// Signed distance to the union of the van der Waals spheres. 0 or 2.
int grid_vdw_surface(GraphicsRequest* request, int term, GraphicObject* object);
// Signed distance to the solvent-excluded surface of probe SOLVENT_RADIUS;
// values above ISA_SCALE (when set) become the no-value marker. 0 or 2.
int grid_sas_marbles(GraphicsRequest* request, int term, GraphicObject* object);
