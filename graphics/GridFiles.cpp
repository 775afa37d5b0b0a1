// Grid files and point lists: writers and readers.
#include "graphics/GridFiles.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "graphics/CoreCharges.h"
#include "graphics/GraphicObject.h"
#include "graphics/GraphicsFiles.h"
#include "graphics/GraphicsRequest.h"
#include "graphics/Operands.h"
#include "graphics/RequestFiles.h"
#include "kx/KXOutput.h"
#include "kx/KXRuntime.h"

namespace {

// The inverse of kAngstromPerBohr: the writers multiply by that, the readers by this, so a length
// comes back unchanged except for rounding. For example, 2 bohr is written as 1.0583545 and read
// back as about 2.
constexpr float kBohrPerAngstrom = 1.8897259885789233f;

// Writes count bytes of data; false on a short write or an error.
bool put(std::FILE* file, const void* data, size_t count) {
  // A count of zero skips fwrite, so an empty vector is not taken for a short write. The ferror
  // test also reports an error left by an earlier write to the stream.
  return (count == 0 || std::fwrite(data, 1, count, file) == count) && !std::ferror(file);
}

bool put_be_floats(std::FILE* file, const std::vector<float>& values) {
  // The words are swapped in a copy, so the caller's values keep their native form.
  std::vector<float> block(values.size());
  for (size_t i = 0; i < values.size(); ++i) block[i] = swap_float_be(values[i]);
  return put(file, block.data(), 4 * block.size());
}

// The values of an object in the form its value type asks for.
bool put_be_values(std::FILE* file, const GraphicObject* o, size_t count) {
  // Both forms take four bytes per value, so the length of the block does not depend on the value
  // type.
  if (o->valueType == kValuesFloat) {
    std::vector<float> values(count);
    for (size_t i = 0; i < count; ++i) values[i] = graphic_value(o, i);
    return put_be_floats(file, values);
  }
  std::vector<int32_t> block(count);
  for (size_t i = 0; i < count; ++i) {
    // Values missing from intValues are written as 0, so the block has exactly count words even
    // when the array is shorter.
    block[i] = swap_int32_be(i < o->intValues.size() ? o->intValues[i] : 0);
  }
  return put(file, block.data(), 4 * count);
}

// Ends a written file: 0, or 11 (a message names what failed).
int finish(RequestOutput* out, bool ok, const char* message, bool viaStdout) {
  if (!ok) {
    // The flag only selects the output routine for the message: write_grid_points passes true,
    // write_point_list false.
    if (viaStdout) KX_printf("%s", message); else KXGenericStdout(message);
    abandon_request_output(out);
    return kFileNotWritten;
  }
  // Closing can fail although each write succeeded, so the file counts as written only after this
  // call returns 0.
  if (finish_request_output(out) != 0) {
    KX_printf("Unable to write %s\n", out->target.c_str());
    return kFileNotWritten;
  }
  return kFileOk;
}

// "name" or "name[binary|ascii]" after the "=" of word. 0 with the name
// and the form, or 17.
int file_word(const char* word, bool caseless, std::string* name, bool* ascii, int* parts) {
  std::vector<std::string> tokens;
  const char* equals = std::strchr(word, '=');
  // This return leaves *parts untouched, so callers must set it to 0 beforehand. In read_file_grid
  // that 0 selects the message.
  if (!equals || parse_request_tokens(equals + 1, &tokens, nullptr) != 0) return 17;
  *parts = static_cast<int>(tokens.size());
  // The token count has been stored by now, so a caller can tell a missing name (0) from too many
  // words (3 or more).
  if (tokens.size() != 1 && tokens.size() != 2) return 17;
  *ascii = false;
  if (tokens.size() == 2) {
    // read_file_grid asks for a caseless match and so accepts "[ASCII]"; read_grid_file does not,
    // and there the same word is an unknown form.
    auto same = [&](const char* form) {
      return caseless ? strcasecmp(tokens[1].c_str(), form) == 0 : tokens[1] == form;
    };
    if (same("ascii")) {
      *ascii = true;
    } else if (!same("binary")) {
      return 18;  // unknown form
    }
  }
  *name = tokens[0];
  return 0;
}

// Reads the next number of a text file without a bound on the line length.
// 1 with a number, 0 at the end of the line (*endOfLine) or file (*end).
int next_number(std::FILE* file, float* number, bool* endOfLine, bool* end) {
  *endOfLine = *end = false;
  // An int, because EOF must stay distinct from every character value.
  int c;
  do {
    c = std::fgetc(file);
    if (c == EOF) { *end = true; return 0; }
    // A line end met before any number uses up that line end and returns 0, so a caller that wants
    // more numbers simply calls again.
    if (c == '\n' || c == '\r') { *endOfLine = true; return 0; }
  } while (c == ' ' || c == '\t' || c == ',');
  char token[64];
  size_t n = 0;
  while (c != EOF && !std::isspace(c) && c != ',') {
    // Characters beyond the 63rd are read but dropped, so the rest of a long token is not taken
    // for the next number.
    if (n + 1 < sizeof token) token[n++] = static_cast<char>(c);
    c = std::fgetc(file);
  }
  token[n] = '\0';
  // The character that ends a token has already been consumed, so its meaning is reported together
  // with the number. For "1.5" directly before the end of the file the result is 1 with *end set,
  // and a caller must store the number before it looks at *end.
  if (c == '\n' || c == '\r') *endOfLine = true;
  if (c == EOF) *end = true;
  char* stop = nullptr;
  *number = std::strtof(token, &stop);
  // Only a token with no number at its start gives -1.
  return stop != token ? 1 : -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Writers

int write_grid_points(const GraphicsRequest* request, const GraphicObject* grid) {
  // A missing grid is reported with the no-memory code, before any output is begun.
  if (!grid) return kFileNoMemory;
  RequestOutput out;
  // From here on each way out must go through finish or abandon_request_output, which end the
  // output begun here.
  if (begin_request_output(request->gridFile.c_str(), &out) != 0) {
    KX_printf("Unable to open %s\n", request->gridFile.c_str());
    return kFileNotWritten;
  }
  const float a = kAngstromPerBohr;
  const float axes[3][3] = {{grid->xmin * a, grid->xmax * a, grid->stepX * a},
                            {grid->ymin * a, grid->ymax * a, grid->stepY * a},
                            {grid->zmin * a, grid->zmax * a, grid->stepZ * a}};
  const int counts[3] = {grid->nx, grid->ny, grid->nz};
  // The cast comes first so that the whole product is formed in size_t rather than int.
  const size_t n = static_cast<size_t>(grid->nx) * grid->ny * grid->nz;
  bool ok = true;
  try {
    if (request->flags & kRequestAscii) {
      for (int k = 0; k < 3 && ok; ++k) {
        ok = std::fprintf(out.file, "%13.7e %13.7e %13.7e %d\n", axes[k][0], axes[k][1], axes[k][2],
                          counts[k]) > 0;
      }
      if (!ok) return finish(&out, false, "Unable to write grid header\n", true);
      // One value goes on each line, and the loop stops at the first failed print. read_grid_file
      // also accepts several values per line.
      for (size_t i = 0; i < n && ok; ++i) ok = std::fprintf(out.file, "%13.7e\n", graphic_value(grid, i)) > 0;
      return finish(&out, ok, "Unable to write gridpoint\n", true);
    }
    std::vector<float> header;
    for (int k = 0; k < 3; ++k) {
      // The counts are stored as floats, which makes the header twelve words of one kind, 48
      // bytes, as read_grid_file expects. A float holds whole numbers exactly up to 16777216.
      header.insert(header.end(), {axes[k][0], axes[k][1], axes[k][2], static_cast<float>(counts[k])});
    }
    if (!put_be_floats(out.file, header)) return finish(&out, false, "Unable to write grid header\n", true);
    return finish(&out, put_be_values(out.file, grid, n), "Unable to write grid points\n", true);
  } catch (const std::bad_alloc&) {
    abandon_request_output(&out);
    return kFileNoMemory;
  }
}

int write_point_list(const GraphicsRequest* request, const GraphicObject* points) {
  if (!points) return kFileNoMemory;
  RequestOutput out;
  if (begin_request_output(request->pointFile.c_str(), &out) != 0) {
    KXGenericStdout(("Unable to open " + request->pointFile + "\n").c_str());
    return kFileNotWritten;
  }
  const size_t n = static_cast<size_t>(points->pointCount);
  // The loops below index the coordinates up to pointCount, so shorter arrays are refused here.
  // The output is already begun and must be abandoned.
  if (points->x.size() < n || points->y.size() < n || points->z.size() < n) {
    abandon_request_output(&out);
    return kFileNoMemory;
  }
  const float a = kAngstromPerBohr;
  try {
    if (request->flags & kRequestAscii) {
      if (std::fprintf(out.file, "%d\n", points->pointCount) <= 0) {
        return finish(&out, false, "Unable to write # points\n", false);
      }
      bool ok = true;
      for (size_t i = 0; i < n && ok; ++i) {
        ok = std::fprintf(out.file, "%13.7e %13.7e %13.7e %13.7e\n", points->x[i] * a,
                          points->y[i] * a, points->z[i] * a, graphic_value(points, i)) > 0;
      }
      return finish(&out, ok, "Unable to write list-point\n", false);
    }
    const int32_t count = swap_int32_be(points->pointCount);
    if (!put(out.file, &count, 4)) return finish(&out, false, "Unable to write # pts\n", false);
    const std::vector<float>* axes[3] = {&points->x, &points->y, &points->z};
    const char* messages[3] = {"Unable to write x points\n", "Unable to write y points\n",
                               "Unable to write z points\n"};
    for (int k = 0; k < 3; ++k) {
      // Only the first n entries are taken, as the arrays may be longer. Scaling the copy leaves
      // the object itself in bohr.
      std::vector<float> block(axes[k]->begin(), axes[k]->begin() + static_cast<long>(n));
      for (float& v : block) v *= a;
      if (!put_be_floats(out.file, block)) return finish(&out, false, messages[k], false);
    }
    return finish(&out, put_be_values(out.file, points, n), "Unable to write grid points\n", false);
  } catch (const std::bad_alloc&) {
    abandon_request_output(&out);
    return kFileNoMemory;
  }
}

// ---------------------------------------------------------------------------
// Readers

int read_grid_file(const char* label, const char* word) {
  if (!label || !word || !std::strchr(word, '=')) return 17;
  std::string name;
  bool ascii = false;
  int parts = 0;
  // Unlike read_file_grid, this reader does not separate an unknown form (18) from other bad
  // words; both end as 17.
  if (file_word(word, false, &name, &ascii, &parts) != 0) return 17;
  if (!valid_request_file_name(name.c_str())) {
    KXGenericStdout("\nInvalid filename specified\n");
    return 17;
  }
  std::FILE* file = open_request_file(name.c_str());
  if (!file) return 17;
  float header[12] = {};
  if (ascii) {
    for (int k = 0; k < 3; ++k) {
      char line[100];
      int count = 0;
      if (!gFGETS(line, sizeof line, file) ||
          std::sscanf(line, "%f %f %f %d", &header[4 * k], &header[4 * k + 1], &header[4 * k + 2],
                      &count) != 4) {
        std::fclose(file);
        return 17;
      }
      // The count goes into the header as a float, so the text and binary forms share the checks
      // and conversions below.
      header[4 * k + 3] = static_cast<float>(count);
    }
  } else {
    unsigned char raw[48];
    if (std::fread(raw, 1, sizeof raw, file) != sizeof raw) {
      std::fclose(file);
      return 6;
    }
    for (int k = 0; k < 12; ++k) {
      float v;
      // Copying the bytes avoids reading a float through a pointer that may not be aligned for
      // one.
      std::memcpy(&v, raw + 4 * k, 4);
      header[k] = swap_float_be(v);
    }
  }
  GraphicObject* grid = new_graphic_object();
  if (!grid) {
    std::fclose(file);
    return 2;
  }
  // Once the object exists, each failure must leave through here, so that the file is closed and
  // the half-filled grid removed. If the removal itself fails, the code becomes 2.
  auto fail = [&](int code) {
    std::fclose(file);
    return remove_graphic_object(grid) == 0 ? code : 2;
  };
  try {
    grid->name = label;
  } catch (const std::bad_alloc&) {
    return fail(7);
  }
  for (int k = 0; k < 3; ++k) {
    // The comparison is negated so that a NaN limit is rejected too, as is a box with equal ends.
    if (!(header[4 * k] < header[4 * k + 1])) return fail(7);
  }
  const float limit = static_cast<float>(kMaxGridPoints);
  for (int k = 0; k < 3; ++k) {
    // The range is tested while the count is still a float, because converting a NaN or a value
    // too large for the integer type is undefined.
    if (!(header[4 * k + 3] >= 1.0f && header[4 * k + 3] <= limit)) return fail(7);
  }
  const int64_t nx = static_cast<int64_t>(header[3]), ny = static_cast<int64_t>(header[7]),
                nz = static_cast<int64_t>(header[11]);
  // Three counts can each pass the limit and still exceed it together, so the product is tested as
  // well, before anything is allocated.
  const int64_t n = nx * ny * nz;
  if (n > kMaxGridPoints) return fail(7);
  grid->kind = kObjectGrid;
  grid->valueType = kValuesFloat;
  grid->xmin = header[0] * kBohrPerAngstrom;
  grid->xmax = header[1] * kBohrPerAngstrom;
  grid->stepX = header[2] * kBohrPerAngstrom;
  grid->ymin = header[4] * kBohrPerAngstrom;
  grid->ymax = header[5] * kBohrPerAngstrom;
  grid->stepY = header[6] * kBohrPerAngstrom;
  grid->zmin = header[8] * kBohrPerAngstrom;
  grid->zmax = header[9] * kBohrPerAngstrom;
  grid->stepZ = header[10] * kBohrPerAngstrom;
  grid->nx = static_cast<int>(nx);
  grid->ny = static_cast<int>(ny);
  grid->nz = static_cast<int>(nz);
  grid->pointCount = static_cast<int>(n);
  try {
    grid->values.assign(static_cast<size_t>(n), 0.0f);
  } catch (const std::bad_alloc&) {
    return fail(7);
  }
  if (make_grid_points(grid, 0) != 0) return fail(7);
  if (ascii) {
    int64_t read = 0;
    bool endOfLine = false, end = false;
    // The values may be spread over lines in any way: a result of 0 at a line end just leads to
    // the next call. Numbers after the n-th are not read.
    while (read < n) {
      float v = 0;
      const int got = next_number(file, &v, &endOfLine, &end);
      // The number is stored before the end test below, because the last one may touch the end of
      // the file. With n = 8, a file that ends right after the eighth number is accepted, and one
      // that ends after the seventh fails.
      if (got == 1) grid->values[static_cast<size_t>(read++)] = v;
      if (got == -1) return fail(7);
      if (end && read < n) return fail(7);
    }
  } else {
    std::vector<float> raw(static_cast<size_t>(n));
    if (std::fread(raw.data(), 4, raw.size(), file) != raw.size()) return fail(7);
    for (size_t i = 0; i < raw.size(); ++i) grid->values[i] = swap_float_be(raw[i]);
  }
  std::fclose(file);
  return 0;
}

int read_file_grid(const char* word, GraphicObject** points) {
  *points = nullptr;
  const char* equals = std::strchr(word, '=');
  if (!equals) {
    KX_printf("   Exepected '=' in command line '%s'\n", word);
    return 17;
  }
  std::string name;
  bool ascii = false;
  int parts = 0;
  const int parsed = file_word(word, true, &name, &ascii, &parts);
  // file_word does not hand back the form it refused, so the word is split again just to name it
  // in the message.
  if (parsed == 18) {
    std::vector<std::string> tokens;
    parse_request_tokens(equals + 1, &tokens, nullptr);
    KX_printf("   Unknown file format '%s'\n", tokens.size() == 2 ? tokens[1].c_str() : "");
    return 17;
  }
  if (parsed != 0) {
    if (parts == 0) {
      KX_printf("   Unable to read density matrix.  (%s)'\n", equals + 1);
    } else {
      std::printf("   Expected simple filename '%s' (%d)\n", equals + 1, parts);
    }
    return 17;
  }
  if (!valid_request_file_name(name.c_str())) {
    KXGenericStdout("\nInvalid filename specified\n");
    return 17;
  }
  std::FILE* file = open_request_file(name.c_str());
  if (!file) {
    KX_printf("   Unable to open file '%s'\n", name.c_str());
    return 17;
  }
  int count = 0;
  char line[100];
  if (ascii) {
    if (!gFGETS(line, sizeof line, file) || std::sscanf(line, "%d", &count) != 1) {
      std::fclose(file);
      KXGenericStdout("   Unable to read number of points.\n");
      return 17;
    }
  } else {
    int32_t raw;
    if (std::fread(&raw, 4, 1, file) != 1) {
      std::fclose(file);
      KXGenericStdout("   Unable to allocate space for grid.\n");
      return 6;
    }
    count = swap_int32_be(raw);
  }
  GraphicObject* object = new_graphic_object();
  if (!object) {
    std::fclose(file);
    return 2;
  }
  // This does the same duty as in read_grid_file: after the object is created, failures close the
  // file and remove the object here, and *points stays null.
  auto fail = [&](int code) {
    std::fclose(file);
    return remove_graphic_object(object) == 0 ? code : 2;
  };
  object->kind = kObjectPoints;
  object->valueType = kValuesFloat;
  // A negative count would turn into a huge size_t below, so the range is checked first.
  if (count < 0 || count > kMaxGridPoints) {
    KX_printf("   Problem allocating memory for file-based grid.\n");
    KX_printf("   Wanted %d*7*%d bytes\n", count, 4);
    return fail(7);
  }
  const size_t n = static_cast<size_t>(count);
  try {
    // The normals are allocated along with the coordinates, because estimate_normals_from_grid
    // refuses a surface whose normal arrays are shorter than its vertex count.
    for (std::vector<float>* a : {&object->values, &object->x, &object->y, &object->z,
                                  &object->normalX, &object->normalY, &object->normalZ}) {
      a->assign(n, 0.0f);
    }
  } catch (const std::bad_alloc&) {
    KX_printf("   Problem allocating memory for file-based grid.\n");
    KX_printf("   Wanted %d*7*%d bytes\n", count, 4);
    return fail(7);
  }
  // Both counts are needed: write_point_list goes by pointCount, estimate_normals_from_grid by
  // vertexCount.
  object->vertexCount = object->pointCount = count;
  if (ascii) {
    for (int i = 0; i < count; ++i) {
      // Clearing the line keeps the message below from quoting the previous one if the file ends
      // early.
      line[0] = '\0';
      if (!gFGETS(line, sizeof line, file) ||
          std::sscanf(line, "%f %f %f", &object->x[i], &object->y[i], &object->z[i]) != 3) {
        line[std::strcspn(line, "\r\n")] = '\0';
        KX_printf("   Unable to read x,y,z from line %d '%s'\n", i, line);
        return fail(7);
      }
    }
  } else {
    // The coordinates come as three whole blocks, all x, then all y, then all z. Any values after
    // them are left unread.
    for (std::vector<float>* a : {&object->x, &object->y, &object->z}) {
      if (std::fread(a->data(), 4, n, file) != n) return fail(7);
      for (float& v : *a) v = swap_float_be(v);
    }
  }
  // The file is closed here, so the fail helper, which closes it too, must not be used after this
  // point.
  std::fclose(file);
  for (size_t i = 0; i < n; ++i) {
    object->x[i] *= kBohrPerAngstrom;
    object->y[i] *= kBohrPerAngstrom;
    object->z[i] *= kBohrPerAngstrom;
  }
  *points = object;
  return 0;
}
