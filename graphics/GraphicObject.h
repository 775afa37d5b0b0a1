// Grids, surfaces and point sets of ov_graphics, and the run-wide list in
// which every live object is registered. Named objects outlive the request
// that made them; unnamed ones are removed when their request is done.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ArchiveMolecule;
struct GraphicsRequest;

enum GraphicObjectKind { kObjectGrid = 1, kObjectPoints = 2 };
enum GraphicValueType { kValuesInt = 1, kValuesFloat = 2 };

// One grid, surface or point set. Empty arrays stand for absent ones.
struct GraphicObject {
  int kind = 0;         // GraphicObjectKind
  int valueType = 0;    // GraphicValueType; everything the engine makes is 2
  std::string name;     // empty: unnamed
  int vertexCount = 0;  // kind 2: equal to pointCount; 0 for grids
  int pointCount = 0;   // grids: nx*ny*nz, filled in on first need
  float xmin = 0, xmax = 0, ymin = 0, ymax = 0, zmin = 0, zmax = 0;  // box, bohr
  float stepX = 0, stepY = 0, stepZ = 0;                             // spacing, bohr
  int nx = 0, ny = 0, nz = 0;                                        // points per axis
  std::vector<float> x, y, z;                    // point coordinates, bohr
  std::vector<float> normalX, normalY, normalZ;  // per-point normals or gradients
  std::vector<int32_t> intValues;                // value type 1
  std::vector<float> values;                     // value type 2
  int stripCount = 0;                            // surfaces: triangle strips
  std::vector<int32_t> stripLength;              // vertices of each strip
};

// Value i of an object as a float, whatever its value type; 0 past its values.
inline float graphic_value(const GraphicObject* object, size_t i) {
  if (i < object->values.size()) return object->values[i];
  if (i < object->intValues.size()) return static_cast<float>(object->intValues[i]);
  return 0.0f;
}

// The run-wide object list, in creation order.
extern std::vector<GraphicObject*> g_graphicObjects;

// Result codes of the object operations.
enum GraphicObjectStatus { kObjectOk = 0, kObjectNoMemory = 2, kObjectMismatch = 3 };

// A zeroed object appended to the list; null when memory runs out.
GraphicObject* new_graphic_object();
// A listed, unnamed copy of source with its own arrays; 2 when source is null
// or memory runs out.
int copy_graphic_object(GraphicObject** copy, const GraphicObject* source);
// Frees the object (null ignored); does not touch the list.
void free_graphic_object(GraphicObject* object);
// Takes the object out of the list and frees it; 2 when it is not listed.
int remove_graphic_object(GraphicObject* object);
// target := target op operand point by point (1 +, 2 -, 3 *, 4 / with x/0 = 0);
// 3 when the objects do not match or op is unknown.
int combine_graphic_objects(GraphicObject* target, const GraphicObject* operand, int op);
// Fills the point coordinates of a regular grid once (x fastest, each one
// origin + index x step in double, rounded once to float, so a node has the
// same coordinates in every builder and writer) and, when asked, zeroed
// normals.
int make_grid_points(GraphicObject* grid, int normalsWanted);
// Kind 1: a density matrix of the molecule; 2: a named object; 3: a molecule
// of the molecule list. Names compare without regard to case; null when none.
void* lookup_graphic_by_name(int lookupKind, const char* name, const ArchiveMolecule* molecule);
// Frees the words of a word list (the parts of a file-name value) and the
// list itself; null accepted.
void free_word_list(std::vector<std::string>* words);
// Removes the request's unnamed result (when it has no label) and its terms'
// unnamed objects; the first failing removal's code, else 0.
int free_request_objects(GraphicsRequest* request);
