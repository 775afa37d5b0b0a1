// The result files that carry surfaces and volumes back to the
// application. All binary, big-endian 32-bit words; lengths in Angstrom.
//
// Common prefix:
//   OFFSET   SIZE  MEANING
//   0        30    header: kind tag ("su_march", "mo_march", "volume"), zeros;
//                  for targets named "Graphic*" "PC" at bytes 8 and 9
//                  ("volume  PC") and a 120-byte title
//   30       30|120 title: "This is a test" and 16 blanks, or for "Graphic*"
//                  targets the request line in lower case with "completed"
//                  in place of "pending", zero-padded
//   60|150   4     atom count N
//   then     4N    nuclear charge of each atom (int)
//   then     12N   x y z of each atom (floats)
// Surface file, then: strip count S, S strip lengths, vertex count P, P
//   vertices (xyz), P normals (negated unless the term is a van der Waals or
//   solvent surface), P values.
// Paired-surface file, then for the positive and the negative mesh: S (0
//   ends the block), S strip lengths, P, P vertices, P normals (negated for
//   the positive mesh).
// Volume file, then: nx ny nz (ints), first point xyz, step (floats),
//   nx*ny*nz values clipped at the request's cutoff (NaN kept).
#pragma once

#include <cstdint>

struct GraphicObject;
struct GraphicsRequest;

// Result codes of the writers.
enum GraphicsFileStatus { kFileOk = 0, kFileNoMemory = 2, kFileNotWritten = 11 };

// Which mesh of a file a sign is asked for.
enum SurfaceFileSide { kSingleSurface = 0, kPositiveSurface = 1, kNegativeSurface = 2 };
// The factor the files give a mesh's normals: -1 for a single surface
// (except the van der Waals and solvent surfaces, +1) and for the positive
// mesh of a paired file, +1 for its negative mesh.
float surface_file_normal_sign(const GraphicsRequest* request, int termIndex, SurfaceFileSide side);

int write_surface_dump(const GraphicsRequest* request, int termIndex, const GraphicObject* surface);
int write_mo_surface_dump(const GraphicsRequest* request, int termIndex,
                          const GraphicObject* positive, const GraphicObject* negative);
int write_volume(const GraphicsRequest* request, int termIndex);

// The big-endian image of a 32-bit integer or float.
int32_t swap_int32_be(int32_t value);
float swap_float_be(float value);

// The value in engineering notation with the given digits, in the next of
// ten 32-character buffers used in turn.
const char* eng_text_ring(int precision, double value);

// Angstrom per bohr, for every length the engine writes.
constexpr float kAngstromPerBohr = 0.529177249f;
