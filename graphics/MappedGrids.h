// The remaining property drivers: average local ionization potential,
// values carried over from a named grid, and the point-by-point comparisons
// of two grids (local correlation, Petke similarity).
#pragma once

struct GraphicObject;
struct GraphicsRequest;

// Local ionization potential (variant c of the term; b must be 1). 0, 2, 3.
int grid_local_ip(GraphicsRequest* request, int term, GraphicObject* object);
// Values of the grid named by the term's label at the object's points. 0;
// 2 out of memory; 6 a point outside that grid (nothing written); 17 no
// such grid.
int grid_lipophilicity(GraphicsRequest* request, int term, GraphicObject* object);
// result := the local correlation / Petke similarity of result and operand
// (regular float grids of equal bounds and point count). 0, 2, 3.
int grid_local_correlation(GraphicObject* result, const GraphicObject* operand);
int grid_petke_similarity(GraphicObject* result, const GraphicObject* operand);
