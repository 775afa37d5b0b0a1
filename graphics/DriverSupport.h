// Helpers shared by the property drivers: the term of a request, the points
// of the target object and the density matrix a term asks for.
#pragma once

#include <cstdint>
#include <vector>

struct ArchiveMolecule;
struct DensityMatrix;
struct GraphicObject;
struct GraphicsRequest;
struct RequestTerm;

// The term at index, or null when there is none or it has no molecule.
RequestTerm* driver_term(GraphicsRequest* request, int index);

// Makes the object's point coordinates (grids) and sizes its values, and
// with normals its three normal arrays, to its point count. cleared: the
// values start at 0 (the kernels add into them); normal arrays always start
// at 0. 0, or 2 out of memory or when the object has no points.
int prepare_points(GraphicObject* object, bool normals, bool cleared = true);
// prepare_points for the drivers that walk a regular grid by its node
// indices (for_point_batches): a grid's coordinate arrays are left as they
// are (three more arrays of the grid's size to allocate and fill on every
// request); any other object must hold its coordinates. cleared false
// leaves a grid's values and normals as they are, only sized (the driver
// writes every node, each thread its own, so no thread first pulls in
// lines that another zeroed); other objects are always cleared.
int prepare_values(GraphicObject* object, bool normals, bool cleared = true);

// The matrix given, else the term's own, else the molecule's "total"; null
// when there is none.
const DensityMatrix* term_density(const RequestTerm* term, const DensityMatrix* given = nullptr);

// The basis scratch of one batch (basis functions x 128 floats), or false
// out of memory.
bool batch_scratch(std::vector<float>* scratch, int basisCount);

// The distinct points of a point list: a surface repeats the vertex of an
// edge in every strip that meets it (about four copies of each), and
// costly properties are evaluated once per distinct point.
struct DistinctPoints {
  std::vector<float> x, y, z;  // one copy of each point, in order of first appearance
  std::vector<int32_t> of;     // [points of the list] the distinct point of each
};
// Points are the same when all three coordinates are the same floats. False
// out of memory.
bool find_distinct_points(int count, const float* x, const float* y, const float* z, DistinctPoints* out);
