// Surface, paired-surface and volume files.
#include "graphics/GraphicsFiles.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "graphics/ArchiveMolecule.h"
#include "graphics/EngineState.h"
#include "graphics/GraphicObject.h"
#include "graphics/GraphicsRequest.h"
#include "graphics/RequestFiles.h"
#include "graphics/RequestList.h"
#include "graphics/RequestParser.h"
#include "kx/KXOutput.h"
#include "kx/KXRuntime.h"

// Writes a surface, a pair of surfaces or a grid of values to the request's target as big-endian
// binary, with lengths turned from bohr to angstrom. Each of the three write functions checks its
// object first, opens a Writer, sends header, title and atoms through write_prefix, then its own
// body, and ends in close_writer. A failed block sets the Writer's flag and later blocks are
// skipped, so return values in between may be ignored. When memory runs out after opening, the
// output is abandoned instead. With dumpVolume set, contents are also printed as text.
int32_t swap_int32_be(int32_t value) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(value)));
#else
  return value;
#endif
}

// The swapped pattern only carries bytes to the file: 1.0f (3F800000) becomes 0000803F on a
// little-endian machine. Any scaling or sign change has to come before the swap.
float swap_float_be(float value) {
  int32_t bits;
  std::memcpy(&bits, &value, 4);
  bits = swap_int32_be(bits);
  float out;
  std::memcpy(&out, &bits, 4);
  return out;
}

// Ten static buffers are handed out in turn, so up to ten results can stand in one print call; the
// eleventh call overwrites the first text. The caller frees nothing.
const char* eng_text_ring(int precision, double value) {
  static char ring[10][kEngBufferSize];
  static int next = 0;
  char* buffer = ring[next];
  next = (next + 1) % 10;
  sprintEng(buffer, precision, value);
  return buffer;
}

namespace {

// A file being written: the first failed block ends it with its message.
struct Writer {
  RequestOutput out;
  bool failed = false;

  // Writes count bytes; on failure prints message once and marks the file.
  bool put(const void* data, size_t count, const char* message) {
    // Silent after the first failure, so callers can go on issuing blocks without repeated
    // messages.
    if (failed) return false;
    // An empty block skips fwrite, as the data pointer of an empty vector may be null.
    if (count > 0 && std::fwrite(data, 1, count, out.file) != count) failed = true;
    if (!failed && std::ferror(out.file)) failed = true;
    if (failed) KX_printf("%s", message);
    return !failed;
  }
  bool put_int(int32_t value, const char* message) {
    const int32_t be = swap_int32_be(value);
    return put(&be, 4, message);
  }
  bool put_float(float value, const char* message) {
    const float be = swap_float_be(value);
    return put(&be, 4, message);
  }
  bool put_floats(const float* values, size_t count, float scale, const char* message) {
    // The block is swapped into a second array and written in one go; this allocation may throw
    // bad_alloc, which the write functions catch.
    std::vector<float> block(count);
    for (size_t i = 0; i < count; ++i) block[i] = swap_float_be(values[i] * scale);
    return put(block.data(), 4 * count, message);
  }
  bool put_ints(const int32_t* values, size_t count, const char* message) {
    std::vector<int32_t> block(count);
    for (size_t i = 0; i < count; ++i) block[i] = swap_int32_be(values[i]);
    return put(block.data(), 4 * count, message);
  }
};

// Opens the target; 0 or 11 with the message.
int open_writer(const std::string& name, Writer* w) {
  if (begin_request_output(name.c_str(), &w->out) != 0) {
    KX_printf("Unable to open %s\n", name.c_str());
    return kFileNotWritten;
  }
  return kFileOk;
}

// Ends the file: renamed over its target when everything was written.
int close_writer(Writer* w) {
  if (w->failed) {
    abandon_request_output(&w->out);
    return kFileNotWritten;
  }
  // Errors that show only when the output is finished have had no message from put, so they get
  // one here.
  if (finish_request_output(&w->out) != 0) {
    KX_printf("Unable to write %s\n", w->out.target.c_str());
    return kFileNotWritten;
  }
  return kFileOk;
}

// The title of a "Graphic*" target: its request line in lower case with
// "completed" in place of "pending", cut at 119 characters.
std::string graphic_title(const std::string& target) {
  std::string title;
  for (const RequestSlot& slot : g_requestTable) {
    std::string name = slot.target;
    trim_trailing_blanks(&name);
    if (name != target) continue;
    std::string line = slot.line;
    lowercase_trim(&line);
    const size_t pending = line.find("pending");
    if (pending != std::string::npos) {
      // Whatever follows "pending" is dropped with it: "a pending b" gives "a completed". This
      // match ends the search, while a line without the word is kept only until a later slot for
      // the same target replaces it.
      title = line.substr(0, pending) + "completed";
      break;
    }
    title = line;
  }
  // write_prefix copies the text into a zeroed field of 120 bytes, so this cut keeps the copy
  // inside it and leaves a closing zero.
  if (title.size() > 119) title.resize(119);
  return title;
}

const ArchiveMolecule* molecule_of(const GraphicsRequest* request, int termIndex) {
  // An index outside the terms, such as -1, or a term without a molecule falls back to the first
  // molecule of the run. An empty list gives null, and the file then has an atom count of 0.
  if (termIndex >= 0 && static_cast<size_t>(termIndex) < request->terms.size() &&
      request->terms[termIndex]->molecule) {
    return request->terms[termIndex]->molecule;
  }
  return g_moleculeList.empty() ? nullptr : g_moleculeList[0];
}

// Header, title and atoms; the dump's first lines when asked.
bool write_prefix(Writer* w, const GraphicsRequest* request, int termIndex, const char* tag,
                  const char* dumpBanner) {
  char header[30] = {};
  std::vector<char> title;
  // The target's name picks the layout: names starting with "Graphic" get a 120-byte title from
  // the request table, others a fixed 30-byte one. After the 30-byte header and the title, the
  // atom count starts at byte offset 150 or 60.
  const bool graphicFile = request->targetFile.compare(0, 7, "Graphic") == 0;
  if (graphicFile) {
    // The two blanks pad "volume" to the eight characters of "su_march" and "mo_march", so that
    // "PC" falls at offsets 8 and 9 with each tag.
    const std::string tagged = std::strcmp(tag, "volume") == 0 ? "volume  PC" : std::string(tag) + "PC";
    std::memcpy(header, tagged.data(), tagged.size());
    title.assign(120, '\0');
    const std::string text = graphic_title(request->targetFile);
    std::memcpy(title.data(), text.data(), text.size());
  } else {
    std::memcpy(header, tag, std::strlen(tag));
    const std::string text = std::string("This is a test") + std::string(16, ' ');
    title.assign(text.begin(), text.end());
  }
  const ArchiveMolecule* m = molecule_of(request, termIndex);
  const int atoms = m ? m->atomCount : 0;
  w->put(header, sizeof header, "Unable to write header\n");
  w->put(title.data(), title.size(), "Unable to write title\n");
  if (g_graphicsSettings.dumpVolume) {
    KX_printf("%s", dumpBanner);
    KX_printf("header: %30.30s\n", header);
    KX_printf("title : %60.60s\n", std::string(title.begin(), title.end()).c_str());
    KX_printf("atoms : %4d\n", atoms);
  }
  w->put_int(atoms, "Unable to write # atoms\n");
  if (atoms > 0) {
    w->put_ints(m->nuclearCharge.data(), static_cast<size_t>(atoms), "Unable to write atomic numbers\n");
    for (int a = 0; a < atoms && !w->failed; ++a) {
      const float xyz[3] = {swap_float_be(m->coordinates[3 * a] * kAngstromPerBohr),
                            swap_float_be(m->coordinates[3 * a + 1] * kAngstromPerBohr),
                            swap_float_be(m->coordinates[3 * a + 2] * kAngstromPerBohr)};
      w->put(xyz, sizeof xyz, "Unable to write atomic coordinates\n");
    }
  }
  return !w->failed;
}

// The vertex lines and the range line of a dump.
void dump_vertices(const GraphicObject* mesh) {
  // The range covers positive values only: -2, 0.5 and 3 print as 3 .. 0.5, largest first. Without
  // a positive value the starting 0 and 1 are printed.
  float largest = 0, smallest = 1;
  bool positive = false;
  for (int i = 0; i < mesh->pointCount; ++i) {
    const float v = graphic_value(mesh, static_cast<size_t>(i));
    KX_printf(" %4d ) [ %9.4f %9.4f %9.4f ] %12.5g \n", i + 1, mesh->x[i] * kAngstromPerBohr,
              mesh->y[i] * kAngstromPerBohr, mesh->z[i] * kAngstromPerBohr, v);
    if (v > 0) {
      if (!positive || v > largest) largest = v;
      if (!positive || v < smallest) smallest = v;
      positive = true;
    }
  }
  KX_printf("range : [ %12.5g .. %12.5g ]\n", largest, smallest);
}

// Strip count and lengths, vertex count, vertices and normals of a mesh.
// In a paired file a mesh without strips ends after its count (endAtZero).
bool write_mesh(Writer* w, const GraphicObject* mesh, float normalSign, const char* countMessage,
                bool dump, bool endAtZero) {
  // A mesh written in full takes 8 + 4 * strips + 24 * points bytes, so 2 strips over 10 points
  // make 256. All points come before all normals.
  if (!w->put_int(mesh->stripCount, "Unable to write # meshes\n")) return false;
  if (mesh->stripCount == 0 && endAtZero) return true;
  w->put_ints(mesh->stripLength.data(), static_cast<size_t>(mesh->stripCount),
              "Unable to write mesh list\n");
  if (dump && !w->failed) dump_vertices(mesh);
  w->put_int(mesh->pointCount, countMessage);
  for (int i = 0; i < mesh->pointCount && !w->failed; ++i) {
    const float xyz[3] = {swap_float_be(mesh->x[i] * kAngstromPerBohr),
                          swap_float_be(mesh->y[i] * kAngstromPerBohr),
                          swap_float_be(mesh->z[i] * kAngstromPerBohr)};
    w->put(xyz, sizeof xyz, "Unable to write mesh points\n");
  }
  // Missing normals are written as zeros, since leaving them out would shift everything behind
  // them in the file.
  const bool hasNormals = mesh->normalX.size() >= static_cast<size_t>(mesh->pointCount);
  for (int i = 0; i < mesh->pointCount && !w->failed; ++i) {
    const float n[3] = {swap_float_be(hasNormals ? normalSign * mesh->normalX[i] : 0.0f),
                        swap_float_be(hasNormals ? normalSign * mesh->normalY[i] : 0.0f),
                        swap_float_be(hasNormals ? normalSign * mesh->normalZ[i] : 0.0f)};
    w->put(n, sizeof n, "Unable to write mesh normals\n");
  }
  return !w->failed;
}

// A surface whose arrays do not hold its counts is never written.
bool mesh_consistent(const GraphicObject* mesh) {
  // Null passes because either half of a pair may be absent; write_surface_dump rejects null
  // itself.
  if (!mesh) return true;
  const size_t p = static_cast<size_t>(mesh->pointCount);
  return mesh->pointCount >= 0 && mesh->stripCount >= 0 &&
         mesh->stripLength.size() >= static_cast<size_t>(mesh->stripCount) && mesh->x.size() >= p &&
         mesh->y.size() >= p && mesh->z.size() >= p;
}

}  // namespace

float surface_file_normal_sign(const GraphicsRequest* request, int termIndex, SurfaceFileSide side) {
  // In a pair the side alone decides: a stored normal (0, 0, 1) goes out as (0, 0, -1) for the
  // positive surface and unchanged for the negative one.
  if (side == kPositiveSurface) return -1.0f;
  if (side == kNegativeSurface) return 1.0f;
  // The flags must equal this value exactly; a term with further bits set, a null request or an
  // index outside the terms gives -1.
  const bool vdw = request && termIndex >= 0 && static_cast<size_t>(termIndex) < request->terms.size() &&
                   request->terms[static_cast<size_t>(termIndex)]->propertyFlags == 0x100000;
  return vdw ? 1.0f : -1.0f;
}

int write_surface_dump(const GraphicsRequest* request, int termIndex, const GraphicObject* surface) {
  if (!surface || !mesh_consistent(surface)) return kFileNoMemory;
  Writer w;
  if (open_writer(request->targetFile, &w) != 0) return kFileNotWritten;
  try {
    const bool dump = g_graphicsSettings.dumpVolume != 0;
    write_prefix(&w, request, termIndex, "su_march", "---- Begin Graphics Surface Dump\n");
    if (dump) {
      KX_printf("nmesh : %4d\n", surface->stripCount);
      KX_printf("points: %4d\n", surface->pointCount);
    }
    write_mesh(&w, surface, surface_file_normal_sign(request, termIndex, kSingleSurface),
               "Unable to write the number of points\n", dump, false);
    // One value per point follows the normals; integer values are turned into floats, and points
    // past the stored values get 0.
    std::vector<float> values(static_cast<size_t>(surface->pointCount));
    for (size_t i = 0; i < values.size(); ++i) values[i] = graphic_value(surface, i);
    w.put_floats(values.data(), values.size(), 1.0f, "Unable to write point values\n");
  } catch (const std::bad_alloc&) {
    abandon_request_output(&w.out);
    return kFileNoMemory;
  }
  return close_writer(&w);
}

int write_mo_surface_dump(const GraphicsRequest* request, int termIndex,
                          const GraphicObject* positive, const GraphicObject* negative) {
  if (!mesh_consistent(positive) || !mesh_consistent(negative)) return kFileNoMemory;
  Writer w;
  if (open_writer(request->targetFile, &w) != 0) return kFileNotWritten;
  try {
    const bool dump = g_graphicsSettings.dumpVolume != 0;
    write_prefix(&w, request, termIndex, "mo_march", "---- Begin Graphics Surface Dump\n");
    if (dump) KX_printf("\n Positive Mesh\n");
    // Each half starts with its strip count even when it is absent, so a reader finds the second
    // half right after a 0. A null mesh and one without strips give the same four bytes.
    if (positive) {
      write_mesh(&w, positive, surface_file_normal_sign(request, termIndex, kPositiveSurface),
                 "Unable to write the # points\n", dump, true);
    } else {
      w.put_int(0, "Unable to write # meshes\n");
    }
    if (negative) {
      write_mesh(&w, negative, surface_file_normal_sign(request, termIndex, kNegativeSurface),
                 "Unable to write # points\n", false, true);
    } else {
      w.put_int(0, "Unable to write # meshes\n");
    }
  } catch (const std::bad_alloc&) {
    abandon_request_output(&w.out);
    return kFileNoMemory;
  }
  return close_writer(&w);
}

int write_volume(const GraphicsRequest* request, int termIndex) {
  const GraphicObject* grid = request->result;
  if (!grid) return kFileNoMemory;
  const int64_t n = int64_t{grid->nx} * grid->ny * grid->nz;
  // Either array may hold the values, but one of them must cover the whole grid. A grid with no
  // points passes and gives a file without values.
  if (n < 0 || (n > 0 && grid->values.size() < static_cast<size_t>(n) &&
                grid->intValues.size() < static_cast<size_t>(n))) {
    return kFileNoMemory;
  }
  std::vector<float> clipped;
  try {
    // The clipped copy is made before the file is opened, so running out of memory here leaves no
    // output to abandon.
    clipped.resize(static_cast<size_t>(n));
  } catch (const std::bad_alloc&) {
    KX_printf("Unable to allocate temp_space\n");
    return kFileNoMemory;
  }
  // Values past the cut-off (the potential at the nuclei) are written as
  // the cut-off; how many is printed, so that a map whose values all lie
  // there cannot pass for a flat one.
  int64_t beyond = 0;
  for (size_t i = 0; i < clipped.size(); ++i) {
    const float v = graphic_value(grid, i);
    // The comparison adds 1 or 0. With a cut-off of 100, 250 is counted and stored as 100, while
    // 100 itself, -250 and a NaN pass unchanged and uncounted.
    beyond += v > request->cutoff;
    clipped[i] = v > request->cutoff ? request->cutoff : v;
  }
  Writer w;
  if (open_writer(request->targetFile, &w) != 0) return kFileNotWritten;
  try {
    const bool dump = g_graphicsSettings.dumpVolume != 0;
    write_prefix(&w, request, termIndex, "volume", "---- Begin Graphics Dump\n");
    const float origin[3] = {grid->xmin * kAngstromPerBohr, grid->ymin * kAngstromPerBohr,
                             grid->zmin * kAngstromPerBohr};
    const float step = grid->stepX * kAngstromPerBohr;
    if (dump) {
      KX_printf("size  : %d x %d x %d = %d\n", grid->nx, grid->ny, grid->nz, static_cast<int>(n));
      KX_printf("grid  : %12.8f \n", step);
      KX_printf("origin: %12.8f %12.8f %12.8f\n", origin[0], origin[1], origin[2]);
    }
    w.put_int(grid->nx, "Unable to write # x-pts\n");
    w.put_int(grid->ny, "Unable to write # y-pts\n");
    w.put_int(grid->nz, "Unable to write # z-pts\n");
    w.put_float(origin[0], "Unable to write minimum x-coord\n");
    w.put_float(origin[1], "Unable to write minimum y-coord\n");
    w.put_float(origin[2], "Unable to write minimum z-coord\n");
    w.put_float(step, "Unable to write grid resolution\n");
    if (dump && grid->nz > 0) {
      for (int64_t i = 0; i < n; ++i) {
        // A row is nz consecutive values, printed six to a line. With ny = 3 and nz = 8, i = 40
        // starts row 5 and is labelled [ 2 3 1 ]; i = 46 opens the continuation line [ ... ... 7
        // ].
        const int64_t column = i % grid->nz;
        if (column == 0) {
          const int64_t row = i / grid->nz;  // r - 1
          KX_printf("\n [ %4d %4d %4d ]", static_cast<int>(row / grid->ny + 1),
                    static_cast<int>(row % grid->ny + 1), 1);
        } else if (column % 6 == 0) {
          KX_printf("\n [ %4s %4s %4d ]", "...", "...", static_cast<int>(column + 1));
        }
        const float v = clipped[static_cast<size_t>(i)];
        // Values below 1e-6 in size print as 0; the file itself keeps them.
        KX_printf("%16s ", eng_text_ring(3, v * v < 1e-12f ? 0.0 : v));
      }
      KX_printf("\n");
    }
    w.put_floats(clipped.data(), clipped.size(), 1.0f, "Unable to write grid values\n");
  } catch (const std::bad_alloc&) {
    abandon_request_output(&w.out);
    return kFileNoMemory;
  }
  const int status = close_writer(&w);
  // Reported only after the file was finished without error, so the count does not describe a file
  // that was not written.
  if (status == kFileOk && beyond > 0) {
    KX_printf(" %lld of %lld values lie above the cut-off %g and are written as %g\n", static_cast<long long>(beyond),
              static_cast<long long>(n), request->cutoff, request->cutoff);
  }
  return status;
}
