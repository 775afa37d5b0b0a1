// Request execution.
#include "graphics/RequestExecution.h"

#include <cmath>
#include <cstring>
#include <new>

#include "graphics/ArchiveMolecule.h"
#include "graphics/CoreCharges.h"
#include "graphics/EngineState.h"
#include "graphics/GraphicObject.h"
#include "graphics/GraphicsFiles.h"
#include "graphics/GraphicsRequest.h"
#include "graphics/GridFiles.h"
#include "graphics/GridNormals.h"
#include "graphics/ElpotGrids.h"
#include "graphics/MappedGrids.h"
#include "graphics/MarchingCubes.h"
#include "graphics/PropertyGrids.h"
#include "graphics/RequestList.h"
#include "graphics/SurfaceGrids.h"
#include "graphics/dft/DftBasis.h"
#include "kx/KXOutput.h"

namespace {

// Adapters where the table's calls differ from the builders': the surface
// builders and the normal estimator read the request's own grid and value.
int surface_of_request(GraphicsRequest* request, GraphicObject*, float, GraphicObject** surface) {
  // The switch is copied from the settings just before each single-surface build, so a setting
  // changed between two requests is in force for the next one.
  g_newMarchingCubes = g_graphicsSettings.newMC;
  return make_surface(request, surface);
}
int surface_pair_of_request(GraphicsRequest* request, GraphicObject*, float, GraphicObject** positive,
                            GraphicObject** negative) {
  return make_surface_pair(request, positive, negative);
}
int normals_of_request(GraphicsRequest* request, const GraphicObject*, GraphicObject* mesh) {
  return estimate_normals_from_grid(request, mesh);
}
int local_correlation_of(GraphicsRequest*, GraphicObject* result, const GraphicObject* operand) {
  return grid_local_correlation(result, operand);
}
int petke_similarity_of(GraphicsRequest*, GraphicObject* result, const GraphicObject* operand) {
  return grid_petke_similarity(result, operand);
}
// Wraps serdft so that the table entry has a plain void signature taking the molecule and the
// address of the state flag.
void dft_setup(ArchiveMolecule* molecule, int* state) { serdft(molecule, state); }

}  // namespace

// The entries are positional, so they must stay in the order of the members of GraphicsDrivers.
// Request execution reaches the drivers through this table, so replacing an entry redirects the
// steps below without touching them.
GraphicsDrivers g_graphicsDrivers = {
    grid_density,         grid_density_gradient, grid_mo,
    grid_mo_gradient,     grid_elpot,            grid_elpot_gradient,
    grid_vdw_surface,     grid_sas_marbles,      grid_local_ip,
    grid_lipophilicity,   local_correlation_of,  petke_similarity_of,
    normals_of_request,   surface_of_request,    surface_pair_of_request,
    dft_setup,
};

namespace {

// Each notice is printed once and then held back until reset_graphic_not_available clears both
// flags.
bool g_mechanicsNoticeShown = false;
bool g_abbreviatedNoticeShown = false;

void say(const char* text) { KXGenericStdout(text); }

// An empty table slot yields -1. Callers treat any nonzero status as failure, so an absent driver
// ends in the same message and code as one that ran and failed.
template <typename F, typename... Args>
int call(F driver, Args... args) {
  return driver ? driver(args...) : -1;
}

// Evaluates the property of term index on the points of object, on the
// grid (onGrid) or on surface points. 0 or the code after its message.
int evaluate_operand(GraphicsRequest* r, int index, GraphicObject* object, bool onGrid) {
  RequestTerm* t = r->terms[static_cast<size_t>(index)].get();
  const GraphicsDrivers& d = g_graphicsDrivers;
  // The order of the tests below decides when several bits are set. A gradient pair must be tested
  // before its plain bit: 0x201 has bit 1 too and would otherwise be evaluated as a plain density.
  const int f = t->propertyFlags;
  // Collapses any nonzero driver status to 7 after the message, so an out-of-memory 2 from a
  // driver also reaches the caller as 7.
  auto failed = [](int status, const char* message) {
    if (status == 0) return 0;
    say(message);
    return 7;
  };
  if ((f & 1) && (f & 0x200)) {
    return failed(call(d.grid_density_gradient, r, index, object, static_cast<const DensityMatrix*>(t->density)),
                  "\nDensity gradient calculation failed\n");
  }
  if (f & 1) {
    // Bit 0x40 asks for the diagonal form: flags 0x41 pass 1 to the driver, flags 1 pass 0.
    return failed(call(d.grid_density, r, index, object, (f & 0x40) ? 1 : 0),
                  "\nDensity calculation failed\n");
  }
  if (f & 0x10) return failed(call(d.grid_local_ip, r, index, object), "\nAvg. local IP calculation failed\n");
  if (f & 0x20) {
    say(onGrid ? "\nLipophilic potential calculation not supported\n"
               : "\nlipophilicity potential calculation not supported\n");
    return 7;
  }
  if ((f & 4) && (f & 0x200)) {
    return failed(call(d.grid_elpot_gradient, r, index, object,
                       static_cast<const DensityMatrix*>(t->density), t->b),
                  "\nElectrostatic gradient calculation failed\n");
  }
  if (f & 4) return failed(call(d.grid_elpot, r, index, object), "\nElectrostatic calculation failed\n");
  if ((f & 2) && (f & 0x200)) {
    return failed(call(d.grid_mo_gradient, r, index, object, static_cast<GraphicObject*>(nullptr), t->a, t->b),
                  "\nMO gradient calculation failed\n");
  }
  if (f & 2) {
    if (onGrid) {
      // The square is requested by writing into the term itself, so the setting outlasts this
      // call. The count takes in terms of every kind, so one orbital grid plus one mapped property
      // already squares the orbital.
      if (r->terms.size() >= 2) t->c = 1;  // among other terms the orbital is squared
      return failed(call(d.grid_mo, r, index, object), "\nMO calculation failed\n");
    }
    // On surface points the orbital is mapped by magnitude: an amplitude of -0.03 is stored as
    // 0.03. A failed call leaves the values as the driver left them.
    const int status = failed(call(d.grid_mo, r, index, object), "\nMO calculation failed\n");
    if (status == 0) {
      for (float& v : object->values) v = std::fabs(v);
    }
    return status;
  }
  if (f & 8) {
    if (onGrid) {
      say("No Grid Made");
      return 3;
    }
    const int status = call(d.grid_lipophilicity, r, index, object);
    if (status != 0) {
      KX_printf("\nGrid-mapping failed (%d)b\n", status);
      return 7;
    }
    return 0;
  }
  // These two classes need an exact match, unlike the bit tests above. They return 0 after the
  // message, so the request carries on with the grid's values as they were allocated.
  if (onGrid && f == 0x4000) {
    KX_printf("\nDensity Extrema Search (1) not implemented\n.");
    return 0;
  }
  if (onGrid && f == 0x8000) {
    KX_printf("\nDensity Extrema Search (2) not implemented\n.");
    return 0;
  }
  // Here c selects the driver, 0 or 1; any other value falls through to the refusal at the end.
  if (onGrid && (f & 0x100000)) {
    if (t->c == 0) return failed(call(d.grid_vdw_surface, r, index, object), "\nVdW surface calculation failure\n");
    if (t->c == 1) return failed(call(d.grid_sas_marbles, r, index, object), "\nVdW surface calculation failure\n");
  }
  say(onGrid ? "No Grid Made" : "No grid made (2)\n");
  return 3;
}

// The box of a new grid: the request's axes that are given, the atoms'
// box for the others (written back into the request).
void grid_box(GraphicsRequest* r, const RequestTerm& t) {
  float* lo[3] = {&r->xmin, &r->ymin, &r->zmin};
  float* hi[3] = {&r->xmax, &r->ymax, &r->zmax};
  bool given[3];
  // An axis counts as given when either bound is nonzero, so 0 to 5 is kept while 0 to 0 is
  // replaced by the atoms' range.
  for (int k = 0; k < 3; ++k) given[k] = *lo[k] != 0 || *hi[k] != 0;
  if (given[0] && given[1] && given[2]) return;
  // The box holds a low and high pair per axis, x in 0 and 1, y in 2 and 3, z in 4 and 5. It stays
  // all zero when the term has no molecule.
  float box[6] = {};
  if (t.molecule) atoms_bounding_box(t.molecule, r->size, &box[0], &box[1], &box[2], &box[3], &box[4], &box[5], 1);
  for (int k = 0; k < 3; ++k) {
    // Writing the bounds back makes later unlabelled operands find them given, as long as they are
    // not both zero. The operands then share the first one's box even when their molecules differ,
    // which keeps their points aligned for combining.
    if (given[k]) continue;
    *lo[k] = box[2 * k];
    *hi[k] = box[2 * k + 1];
  }
}

// A new grid object for an unlabelled operand. 0 or 2.
int new_operand_grid(GraphicsRequest* r, const RequestTerm& t, GraphicObject** grid) {
  GraphicObject* g = new_graphic_object();
  if (!g) {
    say("\nUnable to create intermediate graphical object\n");
    return 2;
  }
  g->kind = kObjectGrid;
  g->valueType = kValuesFloat;
  grid_box(r, t);
  if (allocate_grid(r->xmin, r->xmax, r->ymin, r->ymax, r->zmin, r->zmax, r, g) != 0) {
    say("\nUnable to create grid in graphical object\n");
    return 2;
  }
  *grid = g;
  return 0;
}

// Null counts as success, so callers need not test for an object first.
int remove_object(GraphicObject* object) {
  if (object && remove_graphic_object(object) != 0) {
    say("\nUnable to delete graphical object\n");
    return 2;
  }
  return 0;
}

// Normals of one mesh by the request's choice.
int normals_from_grid(GraphicsRequest* r, GraphicObject* mesh) {
  // A single surface leaves the second mesh null, and that is no error. The estimate reads
  // r->result, which process_request must have stored before this step.
  if (!mesh) return 0;
  if (call(g_graphicsDrivers.estimate_normals_from_grid, r, static_cast<const GraphicObject*>(r->result), mesh) != 0) {
    say("\nFailure in estimating normals\n");
    return 9;
  }
  return 0;
}

// Step 2: the surface of the request's grid, with its normals.
int build_surface(GraphicsRequest* r, int klass, GraphicObject** first, GraphicObject** second,
                  bool* twoSided) {
  const GraphicsDrivers& d = g_graphicsDrivers;
  const bool dual = (r->flags & kRequestDual) != 0;
  const bool fromGrid = (r->flags & kRequestGridNormals) != 0;
  // Records whether a pair was asked for before building, because the flipping and file steps
  // depend on it. In the single case the second mesh is not touched and stays null.
  auto surfaces = [&](bool pair) {
    *twoSided = pair;
    const int status = pair ? call(d.make_surface_pair, r, r->result, r->value, first, second)
                            : call(d.make_surface, r, r->result, r->value, first);
    if (status != 0) {
      say("\nMarching-cubes failure\n");
      return 8;
    }
    return 0;
  };
  // Stops at the first failure, so the second mesh is estimated only when the first succeeded.
  auto estimated = [&]() {
    int status = normals_from_grid(r, *first);
    if (status == 0) status = normals_from_grid(r, *second);
    return status;
  };
  RequestTerm* t = r->terms.empty() ? nullptr : r->terms[0].get();
  // The class follows the grid's first operand, or is 8 once operands were combined. Only a grid
  // of one property can take its normals from that property's analytic gradient; here term 0 is
  // evaluated again at the mesh points.
  if (klass == 1 || klass == 0x41) {
    int status = surfaces(dual);
    if (status != 0) return status;
    if (fromGrid) return estimated();
    // The gradient driver writes the gradient's length into the mesh's values along with the
    // normals, so a mapped property has to come after this step.
    for (GraphicObject* mesh : {*first, *second}) {
      if (mesh && call(d.grid_density_gradient, r, 0, mesh, static_cast<const DensityMatrix*>(t ? t->density : nullptr)) != 0) {
        say("\nError in calculating normals\n");
        return 9;
      }
    }
    // Around a region below a negative value the density rises outward instead of inward, so the
    // gradient normals point the other way. A single surface at -0.002 is flipped, one at 0.002 is
    // not.
    if (!dual && r->value < 0 && *first) flip_normals(*first);
    return 0;
  }
  // An orbital has lobes of both signs, so a pair is built whatever the dual flag says. One driver
  // call then handles both meshes and skips a null one.
  if (klass == 2) {
    int status = surfaces(true);
    if (status != 0) return status;
    if (fromGrid) return estimated();
    if (call(d.grid_mo_gradient, r, 0, *first, *second, t ? t->a : 0, t ? t->b : 0) != 0) {
      say("\nFailure in calculating normals\n");
      return 9;
    }
    return 0;
  }
  if (klass == 4) {
    int status = surfaces(dual);
    if (status != 0) return status;
    if (fromGrid) return estimated();
    for (GraphicObject* mesh : {*first, *second}) {
      if (mesh && call(d.grid_elpot_gradient, r, 0, mesh, static_cast<const DensityMatrix*>(t ? t->density : nullptr), t ? t->b : 0) != 0) {
        say("\nFailure in calculating normals\n");
        return 9;
      }
    }
    return 0;
  }
  // These classes have no gradient driver to call here, combined grids (class 8) among them, so
  // their normals come from the grid even without the grid-normals flag.
  if (klass == 0x10 || (klass & 0x20) || klass == 8 || (klass & 0x200)) {
    const int status = surfaces(dual);
    return status != 0 ? status : estimated();
  }
  if (klass == 0x100000) {
    const int status = surfaces(false);
    return status != 0 ? status : estimated();
  }
  if (klass == 0x4000) {
    // Success without a mesh: both pointers stay null, and the later steps have to cope with that.
    KX_printf("\nExtrema Surfaces not implemented\n.");
    return 0;
  }
  say("No Surface Made");
  return 3;
}

// Step 4: the property expression onto the first mesh.
int map_property(GraphicsRequest* r, GraphicObject* mesh) {
  // Holds the operator of the previous property term, which joins it to the current one. It is 0
  // for the first term, whose values replace the mesh's; with terms A (op 1) and B, A is stored
  // and B is then combined into it with operator 1.
  int op = 0;
  for (size_t i = 0; i < r->terms.size(); ++i) {
    if (r->terms[i]->kind != 2) continue;
    // Each term is evaluated on a copy because the drivers overwrite values and, for gradients,
    // normals. The mesh thus keeps its own normals and the running result.
    GraphicObject* copy = nullptr;
    if (copy_graphic_object(&copy, mesh) != 0) {
      say("\nUnable to copy graphical object\n");
      return 2;
    }
    // The copy arrives with the mesh's values and normals; they are cleared so that nothing of the
    // running result can leak into this term.
    std::fill(copy->values.begin(), copy->values.end(), 0.0f);
    for (auto* normals : {&copy->normalX, &copy->normalY, &copy->normalZ}) {
      std::fill(normals->begin(), normals->end(), 0.0f);
    }
    int status = evaluate_operand(r, static_cast<int>(i), copy, false);
    if (status != 0) return status;
    if (op == 0) {
      mesh->values = copy->values;
    } else if (op == 5) {
      // Operators 5 and 6 are handled only between grids, in make_request_grid.
      say("\nLocal correlation cannot be mapped directly\n");
      return 7;
    } else if (op == 6) {
      say("\nPetke similarity measure cannot be mapped directly\n");
      return 7;
    } else if (combine_graphic_objects(mesh, copy, op) != 0) {
      say("\nUnable to perform graphical object operation\n");
      return 7;
    }
    status = remove_object(copy);
    if (status != 0) return status;
    op = r->terms[i]->op;
  }
  return 0;
}

// Step 5: the files of the request.
int write_files(GraphicsRequest* r, int klass, GraphicObject* first, GraphicObject* second,
                bool twoSided) {
  // A class with the gradient bit is written like a combined grid: 0x202 becomes 8 and so follows
  // the dual flag instead of the orbital branch. Only this local copy changes.
  if (klass & 0x200) klass = 8;
  // The volume takes precedence: with both flags set, no surface dump is written.
  if (r->flags & kRequestVolume) {
    if (write_volume(r, 0) != 0) {
      say("Unable to write volume\n");
      return 11;
    }
  } else if (r->flags & kRequestGrid) {
    const bool dual = (r->flags & kRequestDual) != 0;
    // The triangles face the way the file's normals point.
    auto wind = [r](GraphicObject* mesh, SurfaceFileSide side) {
      // Winding must precede the dump, since it changes the mesh that is about to be written.
      if (mesh) wind_surface_with_normals(mesh, surface_file_normal_sign(r, 0, side));
    };
    if (klass == 1 || klass == 0x41 || klass == 0x100000 || klass == 0x10 || klass == 4 || klass == 8) {
      if (dual) {
        wind(first, kPositiveSurface);
        wind(second, kNegativeSurface);
        if (write_mo_surface_dump(r, 0, first, second) != 0) {
          say("Unable to write double object\n");
          return 11;
        }
      } else {
        wind(first, kSingleSurface);
        if (write_surface_dump(r, 0, first) != 0) {
          say("Unable to write single object\n");
          return 11;
        }
      }
    } else if (klass == 2) {
      wind(first, kPositiveSurface);
      if (twoSided) wind(second, kNegativeSurface);
      // The second mesh is passed only when this request built a pair; otherwise the dump gets
      // null for it.
      if (write_mo_surface_dump(r, 0, first, twoSided ? second : nullptr) != 0) {
        say("Unable to write double object\n");
        return 11;
      }
    } else if (klass != 0x4000) {  // extrema have no surface to write
      KX_printf("Don't know how to write this format (%d)\n", klass);
      return 3;
    }
  }
  // Independent of the branches above, so a point list can be written in addition to a volume or a
  // surface. It needs a mesh that was built or read in.
  if (r->flags & kRequestWritePoints) {
    if (!first) {
      KX_printf("\nNo surface points to write (%s)\n", r->pointFile.c_str());
      return 3;
    }
    if (write_point_list(r, first) != 0) {
      KXGenericStdout("Unable to write list\n");
      return 11;
    }
  }
  return 0;
}

}  // namespace

void flip_normals(GraphicObject* surface) {
  if (!surface) return;
  for (auto* normals : {&surface->normalX, &surface->normalY, &surface->normalZ}) {
    // The smaller of the two lengths bounds the loop, so a mesh whose normals are empty or shorter
    // than its point count is handled without reading past the end.
    const size_t n = std::min(normals->size(), static_cast<size_t>(surface->pointCount));
    for (size_t i = 0; i < n; ++i) (*normals)[i] = -(*normals)[i];
  }
}

void print_graphic_not_available(int methodClass) {
  if (methodClass == kMethodMechanics && !g_mechanicsNoticeShown) {
    g_mechanicsNoticeShown = true;
    KXGenericStdout("\n Graphic not supported for mechanics methods.\n\n");
  } else if (methodClass == kMethodAbbreviated && !g_abbreviatedNoticeShown) {
    g_abbreviatedNoticeShown = true;
    KXGenericStdout("\n Graphic not available with an abbreviated archive.\n");
    KXGenericStdout("   Enter REGENERATE in the option line to regenerate a full wavefunction.\n");
  }
}

void reset_graphic_not_available() { g_mechanicsNoticeShown = g_abbreviatedNoticeShown = false; }

// Evaluates the grid terms strictly from left to right with no precedence: A op1 B op2 C becomes
// (A op1 B) op2 C, accumulated in A's grid. flip is only ever set to 1 here, so the caller must
// start it at 0.
int make_request_grid(GraphicsRequest* r, GraphicObject** grid, int* flip, int* klass) {
  *grid = nullptr;
  GraphicObject* result = nullptr;
  int previousOp = 0;
  for (size_t i = 0; i < r->terms.size(); ++i) {
    RequestTerm& t = *r->terms[i];
    if (t.kind != 1) continue;
    GraphicObject* operand = nullptr;
    if (!t.label.empty()) {
      auto* named = static_cast<GraphicObject*>(lookup_graphic_by_name(2, t.label.c_str(), nullptr));
      if (!named) {
        KX_printf("\nUndefined label (%s)\n", t.label.c_str());
        return 17;
      }
      // A stored grid is copied because the result is renamed and combined in place; working on
      // the named object itself would change it for later requests.
      if (copy_graphic_object(&operand, named) != 0) {
        say("\nUnable to copy graphical object\n");
        return 2;
      }
    } else {
      int status = new_operand_grid(r, t, &operand);
      if (status != 0) return status;
      // The setup has to run for this term's molecule before the evaluation, whose drivers read
      // g_dftFlag to choose their kernels. Labelled operands skip it because their values already
      // exist.
      if (g_dftFlag != 0 && g_graphicsDrivers.serdft) g_graphicsDrivers.serdft(t.molecule, &g_dftFlag);
      status = evaluate_operand(r, static_cast<int>(i), operand, true);
      if (status != 0) return status;
    }
    if (!result) {
      // the first operand becomes the result
      *klass = t.propertyFlags;
      result = operand;
      if (!r->label.empty()) {
        try {
          result->name = r->label;
        } catch (const std::bad_alloc&) {
          say("\nUnable to allocate room for label");
          return 2;
        }
      }
    } else {
      int status = 0;
      // Two grid operands with no operator between them are rejected, here without a message.
      if (previousOp == 0) return 3;
      // Operators 5 and 6 have drivers of their own and set flip, which makes process_request turn
      // the normals round later. Every other operator goes to combine_graphic_objects, and in all
      // three cases the class becomes 8.
      if (previousOp == 5) {
        if (call(g_graphicsDrivers.grid_local_correlation, r, result, static_cast<const GraphicObject*>(operand)) != 0) {
          say("\nUnable to calculate local correlation\n");
          return 7;
        }
        *flip = 1;
      } else if (previousOp == 6) {
        if (call(g_graphicsDrivers.grid_petke_similarity, r, result, static_cast<const GraphicObject*>(operand)) != 0) {
          say("\nUnable to calculate local Petke similarity measure\n");
          return 7;
        }
        *flip = 1;
      } else if (combine_graphic_objects(result, operand, previousOp) != 0) {
        say("\nUnable to perform graphical object operation\n");
        return 7;
      }
      *klass = 8;
      status = remove_object(operand);
      if (status != 0) return status;
    }
    // Kept for the next grid term; the operator of the last one is never applied.
    previousOp = t.op;
  }
  if (!result) {
    say("No Grid Made");
    return 3;
  }
  // Written before the grid is handed over, so on failure the caller's pointer is still null.
  if ((r->flags & kRequestWriteGrid) && write_grid_points(r, result) != 0) {
    say("\nUnable to write output grid\n");
    return 11;
  }
  *grid = result;
  return 0;
}

// Runs the steps in a fixed order: grid or point input, surface, normal flip, property mapping,
// files, clean-up. Each step needs what the one before left behind, and the first nonzero code
// ends the request at once, skipping the clean-up.
int process_request(GraphicsRequest* r) {
  int klass = 0, flip = 0;
  GraphicObject* first = nullptr;
  GraphicObject* second = nullptr;
  bool twoSided = false;
  if (r->flags & kRequestGrid) {
    klass = r->terms.empty() ? 0 : r->terms[0]->propertyFlags;
    GraphicObject* grid = nullptr;
    const int status = make_request_grid(r, &grid, &flip, &klass);
    if (status != 0) return status;
    // build_surface and the normal estimate take the grid from here. It is not removed at the end
    // of the request, unlike the meshes.
    r->result = grid;
  } else if (r->flags & kRequestReadPoints) {
    if (r->terms.empty() || r->terms[0]->kind != 4 || !r->terms[0]->object) {
      say("No Grid Made error (2)");
      return 3;
    }
    // The mesh read in still belongs to its term, so it is used here without a copy and a mapped
    // property changes it directly.
    first = r->terms[0]->object;
  }
  bool builtSurface = false;
  if (r->flags & kRequestSurface) {
    const int status = build_surface(r, klass, &first, &second, &twoSided);
    if (status != 0) return status;
    builtSurface = true;
  }
  if (flip == 1) {
    // Of a pair only the first mesh is turned; a single surface is turned only for a positive
    // value, so 0.5 flips and -0.5 does not.
    if (twoSided) {
      flip_normals(first);
    } else if (r->value > 0) {
      flip_normals(first);
    }
  }
  // Only the first mesh receives the property, and it must happen before the files are written so
  // that they carry the mapped values.
  if ((r->flags & kRequestProperty) && first) {
    const int status = map_property(r, first);
    if (status != 0) return status;
  }
  const int status = write_files(r, klass, first, second, twoSided);
  if (status != 0) return status;
  // Only meshes built by this request are removed; a surface read in through a term leaves
  // builtSurface false and survives.
  if (builtSurface) {
    // the surfaces are in their files now
    for (GraphicObject* mesh : {first, second}) {
      if (mesh && remove_graphic_object(mesh) != 0) return 2;
    }
  }
  return 0;
}
