// One parsed graphics request and the operands of its expressions. The
// request parser that fills them from request lines comes with the request
// language; until then requests are built by hand (tests and drivers).
#pragma once

#include <memory>
#include <string>
#include <vector>

struct ArchiveMolecule;
struct DensityMatrix;
struct GraphicObject;

// Request flags.
enum GraphicsRequestFlag {
  kRequestReadPoints = 0x1,     // works on a point set read from a file
  kRequestGrid = 0x2,           // a grid is computed
  kRequestSurface = 0x4,        // an isosurface is built
  kRequestProperty = 0x8,       // a property is mapped onto the surface
  kRequestDual = 0x10,          // two-sided surface
  kRequestVolume = 0x20,        // the grid is written as a volume file
  kRequestWriteGrid = 0x40,     // the grid is written to gridFile
  kRequestGridNormals = 0x80,   // normals estimated from the grid
  kRequestAscii = 0x100,        // grid and point files as text
  kRequestWritePoints = 0x200,  // surface points written to pointFile
};

// One operand of a request expression.
struct RequestTerm {
  int kind = 0;           // 1 SURFACE/VOLUME operand, 2 PROPERTY operand, 4 read point set
  int propertyFlags = 0;  // property class bits
  int a = 0, b = 0, c = 0;  // property parameters (orbital: a number, b 1 alpha / 2 beta, c 1 square)
  int op = 0;             // operator to the next operand: 0 none, 1 + 2 - 3 * 4 / 5 r 6 p
  ArchiveMolecule* molecule = nullptr;
  DensityMatrix* density = nullptr;  // null: the molecule's "total"
  std::string label;                 // labelled object operand; empty: none
  GraphicObject* object = nullptr;   // kind 4: the point set read
};

// One graphics request.
struct GraphicsRequest {
  int flags = 0;
  int failed = 0;  // set by the main flow when building or processing failed
  float xmin = 0, xmax = 0, ymin = 0, ymax = 0, zmin = 0, zmax = 0;  // box, bohr
  float stepX = 0, stepY = 0, stepZ = 0;  // grid spacing, bohr
  float value = 0;    // isovalue
  float cutoff = 0;   // cut-off handed to drivers and writers
  float size = 0;     // van der Waals radius factor of a box from the atoms
  std::string label;       // empty: none
  std::string targetFile;  // the request's target line
  std::string gridFile;    // WRITEVOLUME target; empty: none
  std::string pointFile;   // WRITESURFACE target; empty: none
  std::vector<std::unique_ptr<RequestTerm>> terms;
  GraphicObject* result = nullptr;  // the computed grid
};

// Appends the term to the request's operands. 0, or 2 when the array cannot
// grow (the term is then dropped).
int append_request_term(GraphicsRequest* request, std::unique_ptr<RequestTerm> term);
