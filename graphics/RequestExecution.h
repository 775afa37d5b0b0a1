// Request execution: the grid of a request from its expression, the
// isosurface, its normals, the property mapped onto it and the files.
#pragma once

struct ArchiveMolecule;
struct DensityMatrix;
struct GraphicObject;
struct GraphicsRequest;

// The property drivers, surface builders and normal estimators the
// executor calls. Each returns 0 on success; an entry that is null counts
// as a failed call, and the request fails with the code of its step.
struct GraphicsDrivers {
  // Property values at the points of object for term index term.
  int (*grid_density)(GraphicsRequest* request, int term, GraphicObject* object, int fdensity);
  int (*grid_density_gradient)(GraphicsRequest* request, int term, GraphicObject* object,
                               const DensityMatrix* density);
  int (*grid_mo)(GraphicsRequest* request, int term, GraphicObject* object);
  // Gradients of orbital a, spin b on object and, when not null, second.
  int (*grid_mo_gradient)(GraphicsRequest* request, int term, GraphicObject* object,
                          GraphicObject* second, int orbital, int spin);
  int (*grid_elpot)(GraphicsRequest* request, int term, GraphicObject* object);
  int (*grid_elpot_gradient)(GraphicsRequest* request, int term, GraphicObject* object,
                             const DensityMatrix* density, int variant);
  int (*grid_vdw_surface)(GraphicsRequest* request, int term, GraphicObject* object);
  int (*grid_sas_marbles)(GraphicsRequest* request, int term, GraphicObject* object);
  int (*grid_local_ip)(GraphicsRequest* request, int term, GraphicObject* object);
  // Values interpolated from the grid named by the term's label.
  int (*grid_lipophilicity)(GraphicsRequest* request, int term, GraphicObject* object);
  // result := the local correlation / Petke similarity of result and operand.
  int (*grid_local_correlation)(GraphicsRequest* request, GraphicObject* result,
                                const GraphicObject* operand);
  int (*grid_petke_similarity)(GraphicsRequest* request, GraphicObject* result,
                               const GraphicObject* operand);
  // Normals of mesh from the grid.
  int (*estimate_normals_from_grid)(GraphicsRequest* request, const GraphicObject* grid,
                                    GraphicObject* mesh);
  // Isosurfaces of grid at value: one, or a positive and a negative one
  // (either may come back null). New objects are listed.
  int (*make_surface)(GraphicsRequest* request, GraphicObject* grid, float value,
                      GraphicObject** surface);
  int (*make_surface_pair)(GraphicsRequest* request, GraphicObject* grid, float value,
                           GraphicObject** positive, GraphicObject** negative);
  // Density-functional set-up of the molecule before a new grid is filled.
  void (*serdft)(ArchiveMolecule* molecule, int* state);
};
extern GraphicsDrivers g_graphicsDrivers;

// Carries out one built request. 0, or the result code of the failed step
// (2, 3, 7, 8, 9, 11, 17) after its message.
int process_request(GraphicsRequest* request);
// Evaluates the request's grid expression into *grid. 0 or the code;
// *flip becomes 1 after a local correlation or Petke similarity, *klass the
// result class (the first operand's property flags, 8 once combined).
int make_request_grid(GraphicsRequest* request, GraphicObject** grid, int* flip, int* klass);
// Negates the normals of every vertex of the object.
void flip_normals(GraphicObject* surface);
// The once-per-run notices for molecules whose method has no wave function
// (class 2 mechanics, class 3 abbreviated archive).
void print_graphic_not_available(int methodClass);
// Shows both notices again (tests).
void reset_graphic_not_available();
