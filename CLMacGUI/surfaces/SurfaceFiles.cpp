// Readers of the surface and volume files that the graphics engine writes.
// All numbers are big-endian: int32 two's complement, float32 IEEE.
//
// Surface file                         Volume file
// OFFSET SIZE    MEANING               OFFSET SIZE     MEANING
// 0      8       "mo_march"/"su_march" 0      6        "volume"
// 8      2       "PC": 120-byte title  8      2        "PC": 120-byte title
// 30     30/120  title                 30     30/120   title
// .      4       atom count n          .      4+16n    atoms (skipped)
// .      16n     atoms (skipped)       .      12       divx, divy, divz
// .      ...     mesh blocks           .      16       xmin, ymin, zmin, step
//                                      .      4 x grid values, x fastest
// Mesh block: strip count s, s strip sizes, point count m, m positions,
// m normals, then m property values ("su_march"), or for "mo_march" the
// negative strip count k, k sizes, its point count, positions and normals.
//
// The files come from outside: every count is checked against the bytes
// that remain before anything is allocated or read.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <strings.h>
#include <vector>

#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "CLMacGUI/surfaces/Surfaces.h"

namespace {

// At 4 bytes a value this limits a grid to 1 GiB.
constexpr int64_t kMaxGridPoints = int64_t(1) << 28;  // the cap of the graphics engine

// Texts longer than 511 characters are cut, which vsnprintf does without overrunning the buffer.
std::string format(const char* f, ...) {
    char buffer[512];
    va_list args;
    va_start(args, f);
    std::vsnprintf(buffer, sizeof buffer, f, args);
    va_end(args);
    return buffer;
}

// The bytes of a file or of a mesh source, in order.
size_t readBytes(FILE* f, void* out, size_t n) { return std::fread(out, 1, n, f); }
// The two overloads let the word readers below serve both a stdio file and a mesh source.
size_t readBytes(MeshByteSource& in, void* out, size_t n) { return in.Read(out, n); }

// On a short read the result is false and *out keeps its old value. The bytes are shifted as
// unsigned numbers, so a set top bit is no problem before the final cast to a signed one.
template <typename In>
bool readInt(In& in, int32_t* out) {
    unsigned char b[4];
    if (readBytes(in, b, 4) != 4) return false;
    *out = static_cast<int32_t>((uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3]);
    return true;
}

// Reads up to n big-endian 32-bit words; returns how many arrived whole.
template <typename In>
size_t readWords(In& in, uint32_t* out, size_t n) {
    size_t done = 0;
    unsigned char b[4096];
    while (done < n) {
        // Works in pieces of at most 1024 words, so the stack buffer stays small whatever n is.
        const size_t want = std::min<size_t>(n - done, sizeof b / 4);
        // The division drops a word that arrived in part: 10 bytes count as 2 words. A piece
        // shorter than asked for ends the loop.
        const size_t got = readBytes(in, b, 4 * want) / 4;
        for (size_t i = 0; i < got; ++i)
            out[done + i] = (uint32_t(b[4 * i]) << 24) | (uint32_t(b[4 * i + 1]) << 16) | (uint32_t(b[4 * i + 2]) << 8) |
                            b[4 * i + 3];
        done += got;
        if (got < want) break;
    }
    return done;
}

// The swapped words are written straight into the float array as bit patterns, with no numeric
// conversion; this needs floats of exactly 32 bits.
template <typename In>
size_t readFloats(In& in, float* out, size_t n) {
    static_assert(sizeof(float) == 4, "float32");
    return readWords(in, reinterpret_cast<uint32_t*>(out), n);
}

template <typename In>
bool readFloat(In& in, float* out) { return readFloats(in, out, 1) == 1; }

// A stdio file as a mesh source, from where it stands.
struct FileBytes : MeshByteSource {
    explicit FileBytes(FILE* file) : f(file) {}
    size_t Read(void* out, size_t n) override { return std::fread(out, 1, n, f); }
    // Seeking beyond the end of a file succeeds, so a true result does not prove that the bytes
    // exist. The readers compare their counts with the size before they skip.
    bool Skip(int64_t n) override { return std::fseek(f, static_cast<long>(n), SEEK_CUR) == 0; }
    FILE* f;
};

// Gives -1 for a null file or a failed query, which callers must tell apart from an empty file.
int64_t fileSize(FILE* f) {
    struct stat st;
    if (!f || fstat(fileno(f), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

void alert(const char* message, const char* explanation) {
    OVModelAlert(kAlertNoteAlert, message, explanation, nullptr, nullptr, nullptr, 6);
}

// Grows an owned array to n elements; false (array unchanged) when out of memory.
template <typename T>
bool grow(T** array, int64_t n) {
    // Asks for at least one element, because realloc with a size of 0 may free the block and
    // return null, which would look like a lack of memory. A null array is simply allocated.
    void* p = std::realloc(*array, static_cast<size_t>(n > 0 ? n : 1) * sizeof(T));
    if (!p) return false;
    *array = static_cast<T*>(p);
    return true;
}

// Format failures carry a message of their own, while Incomplete has a fixed explanation;
// readSurface chooses its alert and result by this.
enum class Failure { None, Format, Incomplete };

}  // namespace

// ================================================================ volumes

int MinMaxVolume(_vl* v, float* minimum, float* maximum) {
    if (!v) return -50;
    // Without values, or with nothing but NaN, the range stays inverted at 1e8 to -1e8 and is
    // stored like that. A NaN fails both comparisons, so it does not disturb the other values.
    float lo = 1e8f, hi = -1e8f;
    const int64_t n = int64_t(v->div[0]) * v->div[1] * v->div[2];
    for (int64_t i = 0; v->values && i < n; ++i) {
        if (v->values[i] < lo) lo = v->values[i];
        if (v->values[i] > hi) hi = v->values[i];
    }
    v->minValue = lo;
    v->maxValue = hi;
    if (minimum) *minimum = lo;
    if (maximum) *maximum = hi;
    return 0;
}

namespace {

// A source that counts the bytes it has delivered or passed over.
struct CountedBytes : MeshByteSource {
    explicit CountedBytes(MeshByteSource& source) : in(source) {}
    size_t Read(void* out, size_t n) override {
        // Counts what arrived rather than what was asked for, so the position stays right after a
        // short read.
        const size_t got = in.Read(out, n);
        at += int64_t(got);
        return got;
    }
    bool Skip(int64_t n) override {
        // A failed skip leaves the count where it was.
        if (!in.Skip(n)) return false;
        at += n;
        return true;
    }
    MeshByteSource& in;
    int64_t at = 0;
};

// A volume of `size` bytes from the start of source. A document's stream
// (stream) says so in its own words where the header or title is wrong.
int readVolume(_vl* v, MeshByteSource& source, int64_t size, bool stream) {
    // The counter starts at 0 here, so size is measured from where the source stands now, not from
    // the start of a file.
    CountedBytes in(source);
    // Every failure below ends here: the values are dropped, the person is told, and the result is
    // 2. Header fields already stored in v stay as read.
    auto fail = [&](const std::string& text) {
        std::free(v->values);
        v->values = nullptr;
        alert(text.c_str(), nullptr);
        return 2;
    };
    auto left = [&]() { return size - in.at; };
    char header[30];
    size_t got = readBytes(in, header, 30);
    if (got < 30) return fail(format("Error reading the moldat record. %d out of 30 items were read.", int(got)));
    if (std::memcmp(header, "volume", 6) != 0)
        return fail(stream ? format("Surface of unrecognized type\n \"%.6s\".", header) : "Selected data not volume data.");
    // The two bytes at offset 8 decide the title length, so they must be looked at before the
    // title is passed over. The skip buffer holds the longer of the two.
    const size_t title = std::memcmp(header + 8, "PC", 2) == 0 ? 120 : 30;
    char skip[120];
    got = readBytes(in, skip, title);
    if (got < title)
        return fail(stream ? format("Error reading the title record. %d items were read.", int(got))
                           : format("Error reading the title record. %d out of 30 items were read.", int(got)));
    int32_t atoms = 0;
    // Each atom takes 16 bytes: with 100 bytes left, 6 atoms pass and 7 are refused before the
    // skip.
    if (!readInt(in, &atoms) || atoms < 0 || 16 * int64_t(atoms) > left())
        return fail("Error reading the number of atoms.");
    if (!in.Skip(16 * int64_t(atoms))) return fail("Error reading the number of atoms.");
    static const char* const kDivMessages[] = {"Error reading the divx.", "Error reading the divy.",
                                               "Error reading the divz."};
    for (int i = 0; i < 3; ++i)
        if (!readInt(in, &v->div[i]) || v->div[i] < 1) return fail(kDivMessages[i]);
    static const char* const kFirstMessages[] = {"Error reading the xmin.", "Error reading the ymin.",
                                                 "Error reading the zmin."};
    for (int i = 0; i < 3; ++i)
        if (!readFloat(in, &v->first[i])) return fail(kFirstMessages[i]);
    if (!readFloat(in, &v->step)) return fail("Error reading the resolution.");
    // The last point lies div - 1 steps from the first: 11 points from -5 with step 1 end at 5.
    // For the reach each axis adds the square of its end farther from the origin, so a cube from
    // -5 to 5 gives 4 * sqrt(75), about 34.6.
    double reach2 = 0;
    for (int i = 0; i < 3; ++i) {
        v->last[i] = v->first[i] + static_cast<float>(v->div[i] - 1) * v->step;
        reach2 += std::max(double(v->first[i]) * v->first[i], double(v->last[i]) * v->last[i]);
    }
    v->reach = static_cast<float>(4 * std::sqrt(reach2));
    // The old grid is freed before the new one is allocated, so the two are not in memory
    // together. Setting the pointer to null matters because fail frees it again.
    std::free(v->values);
    v->values = nullptr;
    const int64_t points = int64_t(v->div[0]) * v->div[1] * v->div[2];
    // Both tests come before malloc, so a header that claims more points than the cap or the
    // remaining bytes allow does not cause a large allocation.
    if (points > kMaxGridPoints) return fail("Error allocating memory to store the volume data.");
    if (4 * points > left()) return fail("Error reading the volume value.");
    v->values = static_cast<float*>(std::malloc(static_cast<size_t>(points) * sizeof(float)));
    if (!v->values) return fail("Error allocating memory to store the volume data.");
    // The size is what the caller stated; the source can still end sooner, and then the
    // half-filled grid is discarded.
    if (readFloats(in, v->values, static_cast<size_t>(points)) != static_cast<size_t>(points))
        return fail("Error reading the volume value.");
    return 0;
}

}  // namespace

// Reads the whole file from its start, wherever it stood. If its size can't be found, the -1 makes
// the bytes left negative and the read ends with the atom count error.
int loadVolumeData(_vl* v, FILE* f) {
    if (!v || !f) return -50;
    if (std::fseek(f, 0, SEEK_SET) != 0) {
        std::free(v->values);
        v->values = nullptr;
        alert("Error reading the moldat record. 0 out of 30 items were read.", nullptr);
        return 2;
    }
    FileBytes in(f);
    return readVolume(v, in, fileSize(f), false);
}

// The caller gives the length of the data, counted from the stream's present position, since a
// stream can't be asked for it.
int loadVolumeStream(_vl* v, MeshByteSource& stream, int64_t size) {
    if (!v) return -50;
    return readVolume(v, stream, size, true);
}

// ================================================================= meshes

void swapSurfPhases(sur* s) {
    // Both phases must have strips, otherwise nothing changes. Normals move with their positions
    // because they share one array, and calling this twice restores the first state.
    if (!s || s->stripCounts[0] == 0 || s->stripCounts[1] == 0) return;
    std::swap(s->stripCounts[0], s->stripCounts[1]);
    std::swap(s->stripSizes[0], s->stripSizes[1]);
    std::swap(s->vertexCounts[0], s->vertexCounts[1]);
    std::swap(s->vertices, s->negVertices);
}

void minMaxProperty(sur* s) {
    if (!s) return;
    // The range is cleared first, so each early return below leaves 0 to 0 instead of an old
    // range.
    s->propMin = s->propMax = 0;
    const char* at = s->info ? std::strstr(s->info, "property=") : nullptr;
    // The comparison runs to the end of the info string, so "none" counts when nothing follows it.
    // Surfaces with a negative phase carry no property values and keep the cleared range.
    if (!at || strcasecmp(at + 9, "none") == 0 || s->stripCounts[1] != 0 || !s->properties) return;
    // Two independent comparisons: rising data set the minimum too.
    float lo = 3.4028235e38f, hi = -3.4028235e38f;
    // A NaN fails both tests and is passed over; if there is no other value, the range stays
    // inverted.
    for (int32_t i = 0; i < s->vertexCounts[0]; ++i) {
        if (s->properties[i] > hi) hi = s->properties[i];
        if (s->properties[i] < lo) lo = s->properties[i];
    }
    s->propMin = lo;
    s->propMax = hi;
}

namespace {

// How a mesh is read. A surface file has a known size: every count is
// checked against the bytes that remain, and data that end early are
// incomplete (2) rather than a format error (1). A document's stream is read
// as it comes: blocks follow until a strip count no longer arrives, the
// steps before the blocks have messages of their own, and every failure
// is 2.
struct MeshRules {
    bool stream = false;
    int64_t size = 0;         // bytes of the data (a file)
    bool incomplete = false;  // the file cannot hold the data it claims
};

// Frees the mesh arrays of a surface read again.
void releaseMesh(sur* s) {
    // The pointers must become null as well as freed, because the reader grows these arrays with
    // realloc and frees them once more on failure. The colours are kept here; readSurface replaces
    // them after reading a one-phase surface.
    std::free(s->stripSizes[0]);
    std::free(s->stripSizes[1]);
    std::free(s->properties);
    std::free(s->vertices);
    std::free(s->negVertices);
    s->stripSizes[0] = s->stripSizes[1] = nullptr;
    s->properties = nullptr;
    s->vertices = s->negVertices = nullptr;
    s->stripCounts[0] = s->stripCounts[1] = s->vertexCounts[0] = s->vertexCounts[1] = 0;
}

// Expects a surface emptied by releaseMesh. Arrays grow inside s while blocks arrive, but the
// strip and vertex counts stay 0 until the whole read has succeeded, so it ends with a complete
// mesh or with none.
int readSurface(sur* s, _Molecule* m, MeshByteSource& in, const MeshRules& rules) {
    std::string name;
    if (s->owner) {
        char type[kIsoValueMax + 1], prop[kIsoValueMax + 1];
        GetIEKeywordValue(s->owner->keywords, type, sizeof type, "TYPE=");
        // The name appears in the alert alone: the type, then a space and the property when there
        // is one.
        name = type;
        if (GetIEKeywordValue(s->owner->keywords, prop, sizeof prop, "PROP=") && prop[0]) name += std::string(" ") + prop;
    }
    const bool stream = rules.stream;
    const int64_t size = rules.size;

    std::string message;
    Failure failure = Failure::None;
    float* buffer = nullptr;
    auto formatError = [&](const std::string& text) {
        message = text;
        failure = Failure::Format;
    };
    int64_t count = 0;
    // Adds the bytes about to be read to those claimed so far, and fails as soon as the sum passes
    // the size. It must be called once for each item, before its read or allocation. A stream has
    // no known size, so there it lets everything through.
    auto check = [&](int64_t more) {
        if (stream) return true;
        count += more;
        if (count > size) failure = Failure::Incomplete;
        return failure == Failure::None;
    };
    bool orbital = false;
    int64_t total[2] = {0, 0}, strips[2] = {0, 0};

    // The steps run inside a lambda so that a return from any depth leads to the shared clean-up
    // below, with the reason left in failure.
    [&]() {
        if (rules.incomplete) {
            failure = Failure::Incomplete;
            return;
        }
        char header[30];
        size_t got = readBytes(in, header, 30);
        if (got < 30)
            return formatError(format(stream ? "Error reading the moldat record. %d out of 30 items were read"
                                             : "moldat record incomplete: %d out of 30 items were read",
                                      int(got)));
        if (std::memcmp(header, "mo_march", 8) == 0)
            orbital = true;
        else if (std::memcmp(header, "su_march", 8) != 0)
            return formatError(format(stream ? "Surface of unrecognized type\n \"%.8s\"" : "surface of unrecognized type \"%.8s\".",
                                      header));
        const int64_t title = std::memcmp(header + 8, "PC", 2) == 0 ? 120 : 30;
        // Covers the 30 header bytes already read, the title and the 4-byte atom count: 64 bytes
        // in all with a short title, 154 with a long one.
        if (!check(title + 34)) return;
        char skip[120];
        got = readBytes(in, skip, static_cast<size_t>(title));
        if (int64_t(got) < title)
            return formatError(stream ? format("Error reading the title record. %d out of %d items were read", int(got),
                                               int(title))
                                      : format("title record incomplete: %d out of 30 items were read", int(got)));
        const char* atomsError = stream ? "Error reading the number of atoms" : "number of atoms read error";
        int32_t atoms = 0;
        if (!readInt(in, &atoms) || atoms < 0) return formatError(atomsError);
        if (!check(16 * int64_t(atoms))) return;
        if (!in.Skip(16 * int64_t(atoms))) return formatError(atomsError);

        const char* stripsError = stream ? "Error allocating the tmesh index array" : "tmesh index array allocation failure";
        const char* pointsError =
            stream ? "Error allocating the mesh coordinates and normals" : "mesh coordinates and normals allocation failure";
        // Each array starts with room for one element, so a surface whose blocks are all empty
        // still ends with non-null arrays and counts of 0.
        if (!grow(&s->stripSizes[0], 1)) return formatError(stripsError);
        if (!grow(&s->vertices, 6)) return formatError(pointsError);
        if (!grow(&buffer, 3))
            return formatError(stream ? "Error allocating temporary float memory to read input"
                                      : "temp (float) input allocation failure");
        // A surface gets either a second mesh or property values, not both; the block layout read
        // below depends on the same flag.
        if (orbital) {
            if (!grow(&s->negVertices, 6))
                return formatError(stream ? pointsError : "MO mesh coordinates and normals allocation failure");
            if (!grow(&s->stripSizes[1], 1))
                return formatError(stream ? stripsError : "MO tmesh index array allocation failure");
        } else if (!grow(&s->properties, 1)) {
            return formatError(stream ? "Error allocating the potential values" : "potential value allocation failure");
        }

        // One part of a block: strips, points, positions and normals.
        auto readPart = [&](int part, int32_t stripCount, int64_t* points) -> bool {
            const bool mo = part == 1;
            *points = 0;
            // A part with no strips has no point count either. Reading one here would take the
            // word that belongs to the next item.
            if (stripCount == 0) return true;
            // Counted before anything is allocated for them.
            if (!check(4 * int64_t(stripCount))) return false;
            // Later blocks append to the same arrays, so room is made for the strips of all blocks
            // so far plus these.
            if (!grow(&s->stripSizes[part], strips[part] + stripCount)) {
                formatError(format(mo ? "MO tmesh index array reallocation failure [%d indexes requested]"
                                      : "tmesh index array reallocation failure [%d indexes requested]",
                                   int(mo ? strips[part] + stripCount : stripCount)));
                return false;
            }
            // Taken after growing, because realloc may have moved the array.
            int32_t* sizes = s->stripSizes[part] + strips[part];
            size_t n = readWords(in, reinterpret_cast<uint32_t*>(sizes), size_t(stripCount));
            if (n != size_t(stripCount)) {
                formatError(format(mo ? "MO tmesh index array read mismatch [%d expected, %d read]"
                                      : "tmesh index array read mismatch [%d expected, %d read]",
                                   int(stripCount), int(n)));
                return false;
            }
            if (!check(4)) return false;
            int32_t pointCount = 0;
            if (!readInt(in, &pointCount) || pointCount < 0) {
                formatError(mo ? "MO tmesh points read failure" : "total mesh points read failure");
                return false;
            }
            // A negative size sets the sum to -1 for good, which can't equal the point count.
            // Sizes 4, -1, 5 give 4, -1, -1. Plain addition would accept 5 and -2 for a mesh of 3
            // points.
            int64_t sum = 0;
            for (int32_t i = 0; i < stripCount; ++i) {
                if (sizes[i] < 0) sum = -1;
                if (sum >= 0) sum += sizes[i];
            }
            if (sum != pointCount) {
                formatError(format("strip sizes do not add up to the mesh points [%d strips, %d points]", int(stripCount),
                                   int(pointCount)));
                return false;
            }
            // Each point takes 24 bytes: three floats of position and three of normal.
            if (!check(24 * int64_t(pointCount))) return false;
            const int64_t newTotal = total[part] + pointCount;
            // Keeps six floats per point within an int32 index, and the vertex total within the
            // int32 count stored at the end.
            if (newTotal > INT32_MAX / 6) {
                formatError("mesh coordinate and normal reallocation failure");
                return false;
            }
            float** vertices = part == 0 ? &s->vertices : &s->negVertices;
            if (!grow(vertices, 6 * newTotal)) {
                formatError(format(mo ? "MO mesh coordinate and normal reallocation failure [%d OVPoints requested]"
                                      : "mesh coordinate and normal reallocation failure [%d OVPoints requested]",
                                   int(newTotal)));
                return false;
            }
            // The buffer is resized for each part; its old contents are of no use, so losing some
            // by shrinking does no harm.
            if (!grow(&buffer, 3 * int64_t(pointCount))) {
                formatError(format(mo ? "MO vertex/normal read buffer reallocation failure [%d requested]"
                                      : "vertex/normal read buffer reallocation failure [%d requested]",
                                   int(3 * pointCount)));
                return false;
            }
            // Six floats per earlier point are passed over, so this block continues where the last
            // one ended.
            float* out = *vertices + 6 * total[part];
            // The data hold all positions and then all normals, while the mesh keeps both together
            // for each point. In the second round, the y of point 2 goes from buffer[7] to
            // out[16], which is 6 * 2 + 3 + 1.
            for (int which = 0; which < 2; ++which) {
                n = readFloats(in, buffer, size_t(3) * pointCount);
                if (n != size_t(3) * pointCount) {
                    const char* text = which == 0 ? (mo ? "MO mesh coordinate read mismatch [%d expected, %d read]"
                                                        : "mesh coordinate read mismatch [%d expected, %d read]")
                                                  : (mo ? "MO mesh normal read mismatch [%d expected, %d read]"
                                                        : "mesh normals read mismatch [%d expected, %d read]");
                    formatError(format(text, int(3 * pointCount), int(n)));
                    return false;
                }
                for (int64_t p = 0; p < pointCount; ++p)
                    for (int k = 0; k < 3; ++k) out[6 * p + 3 * which + k] = buffer[3 * p + k];
            }
            // The totals advance once positions and normals are both complete, since the next
            // block uses them as its start.
            strips[part] += stripCount;
            total[part] = newTotal;
            *points = pointCount;
            return true;
        };

        // In a file the first block's strip count must be there; later
        // blocks follow while whole words remain. A stream ends where a
        // strip count no longer arrives.
        for (bool firstBlock = true; stream || firstBlock || count + 4 <= size; firstBlock = false) {
            int32_t stripCount = 0;
            if (!check(4)) return;
            // A missing strip count ends the list of blocks without an error, and the blocks read
            // so far stand.
            if (!readInt(in, &stripCount)) return;
            if (stripCount < 0) return formatError("tmesh index array read mismatch [negative strip count]");
            int64_t points = 0;
            // Remembered before readPart raises the total, so that this block's property values
            // land beside its own vertices.
            const int64_t first = total[0];
            if (!readPart(0, stripCount, &points)) return;
            if (orbital) {
                // The negative strip count is present in every block of such a surface, even when
                // the positive part is empty.
                if (!check(4)) return;
                int32_t negative = 0;
                if (!readInt(in, &negative) || negative < 0) return formatError("MO triangle count read failure");
                int64_t negativePoints = 0;
                if (!readPart(1, negative, &negativePoints)) return;
            } else if (points > 0) {
                // Grown to the total over all blocks, to keep one value for each vertex. A block
                // without points has no values to read.
                if (!grow(&s->properties, total[0]))
                    return formatError(format("mesh potential buffer reallocation failure [%d requested]", int(total[0])));
                if (!check(4 * points)) return;
                const size_t n = readFloats(in, s->properties + first, size_t(points));
                if (n != size_t(points))
                    return formatError(format("potential value read mismatch [%d expected, %d read]", int(points), int(n)));
            }
        }
    }();

    // Reached on success and failure alike; the buffer may still be null, which free accepts.
    std::free(buffer);
    if (failure == Failure::None) {
        // The counts are published here, after every block has arrived.
        s->stripCounts[0] = static_cast<int32_t>(strips[0]);
        s->vertexCounts[0] = static_cast<int32_t>(total[0]);
        if (orbital) {
            s->stripCounts[1] = static_cast<int32_t>(strips[1]);
            s->vertexCounts[1] = static_cast<int32_t>(total[1]);
        } else {
            // The array must match the new vertex total, because assignSurfaceColors reuses one
            // that exists. Its zeros stand until that function has run.
            std::free(s->colors);
            s->colors = static_cast<int32_t*>(std::calloc(static_cast<size_t>(total[0] > 0 ? total[0] : 1), sizeof(int32_t)));
            if (!s->colors) formatError(format("mesh potential color reallocation failure [%d requested]", int(total[0])));
        }
    }
    // Tested again because allocating the colours can fail after a complete read, and the mesh
    // must then be dropped too.
    if (failure == Failure::None) {
        // Without a molecule or its main part, the sphere is taken about the origin.
        const double centre[3] = {m && m->main ? m->main->centre[0] : 0, m && m->main ? m->main->centre[1] : 0,
                                  m && m->main ? m->main->centre[2] : 0};
        calcSurfaceSphere(s, centre);
        return 0;
    }
    // Throws away the blocks that did arrive, so no partial mesh is left. The pointers become null
    // to keep a later release or read from touching freed memory.
    for (int part = 0; part < 2; ++part) {
        std::free(s->stripSizes[part]);
        s->stripSizes[part] = nullptr;
        s->stripCounts[part] = s->vertexCounts[part] = 0;
    }
    std::free(s->vertices);
    std::free(s->negVertices);
    std::free(s->properties);
    s->vertices = s->negVertices = s->properties = nullptr;
    const std::string title = "Surface \"" + name + "\" couldn't be displayed.";
    const std::string explanation =
        failure == Failure::Incomplete
            ? "To regenerate this surface, Select Submit from the Setup menu.\n Error type:Incomplete data was found for surface " +
                  name + "."
            : "To regenerate this surface, Select Submit from the Setup menu.\n Error type:" + message;
    alert(title.c_str(), explanation.c_str());
    // The entity is invalidated before the two notices go out, so whoever responds to them finds
    // its new state. A surface without an owner still reports the change.
    if (s->owner) InvalidateIsoEntity(m, s->owner);
    OVModelDocumentChanged(m);
    OVModelChanged(m, kModelChangedSurfaces);
    return failure == Failure::Incomplete || stream ? 2 : 1;
}

}  // namespace

// Mode 0 reads the part of a shared file given by dataOffset and dataSize, mode 1 the whole file.
// Any other mode leaves the size 0, which is reported as incomplete.
int loadSurfaceData(sur* s, _Molecule* m, FILE* f, int mode) {
    if (!s || !f) return -50;
    // The old mesh goes first, so it is lost even when the file size can't be found and -38 is
    // returned.
    releaseMesh(s);
    const int64_t fileBytes = fileSize(f);
    if (fileBytes < 0) return -38;
    const int64_t offset = mode == 0 ? s->dataOffset : 0;
    MeshRules rules;
    rules.size = mode == 0 ? s->dataSize : mode == 1 ? fileBytes : 0;
    // With 1000 bytes in the file, data of 300 bytes at offset 800 would end at 1100 and are
    // incomplete, as are data shorter than the 30-byte header. The seek runs last, once the other
    // tests have passed, and leaves the file where readSurface begins.
    rules.incomplete = fileBytes < offset + rules.size || rules.size <= 29 ||
                       std::fseek(f, static_cast<long>(offset), SEEK_SET) != 0;
    FileBytes in(f);
    return readSurface(s, m, in, rules);
}

// Reads from the stream's present position. The size stays 0, which does no harm because stream
// mode skips the comparison with it.
int loadSurfaceStream(sur* s, _Molecule* m, MeshByteSource& stream) {
    if (!s) return -50;
    releaseMesh(s);
    MeshRules rules;
    rules.stream = true;
    return readSurface(s, m, stream, rules);
}

// ================================================= detached graphics file
//
// OFFSET      SIZE  MEANING (big-endian int32 words)
// 0           4     not used
// 4           4     record count N
// 8 + 272 r   132   surface info string, blank-padded
// +132        132   display text ("PROP=1~TRANSP=1~DISPTYPE=3~MAXPOT=..~MINPOT=..~")
// +264        4     data offset of the surface file bytes in this file
// +268        4     data size; above 0 means the data are there

namespace {

// Two texts of 132 bytes and two words of 4.
constexpr int64_t kDetachedRecord = 272;

// Cuts trailing blanks and control characters.
std::string trimmed(const char* text, size_t n) {
    // A field that fills all its bytes has no terminating zero, so the length is limited to n;
    // text after a zero is dropped.
    std::string s(text, strnlen(text, n));
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.pop_back();
    return s;
}

}  // namespace

// Sets display fields from pieces divided by "~"; a text without that mark changes nothing. Where
// a field has a keyword, both are set together so the saved string agrees with the entity.
void ApplyPlusDisplayText(_IsoEntity* e, sur* s, const char* text) {
    if (!e || !s || !text || !std::strchr(text, '~')) return;
    auto set = [&](const char* key, int value) {
        SetIEKeywordValue(e, key, std::to_string(value).c_str());
    };
    // Must come before the pieces are read, because the property display below is turned on just
    // for an entity already shown.
    if (s->status == 3) {
        e->disp = 1;
        set("DISP=", 1);
    }
    std::string all(text);
    size_t from = 0;
    // A text that ends in "~" gives one last empty piece, which matches no key and ends the loop.
    while (from <= all.size()) {
        const size_t to = all.find('~', from);
        const std::string piece = all.substr(from, to == std::string::npos ? std::string::npos : to - from);
        // Reads the number behind a key, and must be called with a key already found in the piece.
        auto after = [&](const char* key) { return std::atof(piece.c_str() + piece.find(key) + std::strlen(key)); };
        if (piece.find("PROP=") != std::string::npos) {
            // A negative pdisp is left as it is, so this key can't turn on a property for such an
            // entity.
            if (after("PROP=") == 1 && e->disp == 1 && e->pdisp >= 0) {
                e->pdisp = 1;
                set("PDISP=", 1);
            }
        } else if (piece.find("TRANSP=") != std::string::npos) {
            // The key's presence is enough; its number is not read. The value equals
            // kSurfaceTransparent, 0x40000003.
            e->dmode = 1073741827;
            set("DMODE=", e->dmode);
        } else if (piece.find("DISPTYPE=") != std::string::npos) {
            // Pieces apply in order, so a DISPTYPE after a TRANSP replaces its mode:
            // "TRANSP=1~DISPTYPE=3~" ends with 3.
            e->dmode = static_cast<int32_t>(after("DISPTYPE="));
            set("DMODE=", e->dmode);
        } else if (piece.find("MAXPOT=") != std::string::npos) {
            // The two limits go to the surface itself; no "PVAL=" keyword is written for them
            // here.
            s->propMax = static_cast<float>(after("MAXPOT="));
        } else if (piece.find("MINPOT=") != std::string::npos) {
            s->propMin = static_cast<float>(after("MINPOT="));
        }
        if (to == std::string::npos) break;
        from = to + 1;
    }
}

// Adds one surface and one entity for each usable record of the companion file named after the
// document. It stores where the mesh data lie but does not read them; loadSurfaceData in mode 0
// does that from the stored offset and size.
int ReadPlusDetachedGraphicsPath(_Molecule* m, const char* documentPath) {
    if (!m || !m->surfaces || !documentPath) return -50;
    const std::string path = std::string(documentPath) + " graphics";
    FILE* f = std::fopen(path.c_str(), "rb");
    // A missing companion file has a result of its own, so a caller can tell it from bad
    // arguments.
    if (!f) return kDocNoDetachedGraphics;
    const int64_t size = fileSize(f);
    int32_t unused = 0, records = 0;
    // The first word is read merely to reach the count. A short header or a count of 0 or less
    // adds nothing, and the result is still 0.
    if (readInt(f, &unused) && readInt(f, &records) && records > 0) {
        // The record count is bounded by the bytes that hold the records.
        const int64_t fit = size > 8 ? (size - 8) / kDetachedRecord : 0;
        // A file of 1000 bytes has room for (1000 - 8) / 272 = 3 whole records, so a count of 50
        // is cut to 3.
        for (int64_t r = 0; r < std::min<int64_t>(records, fit); ++r) {
            char info[132], display[132];
            int32_t offset = 0, bytes = 0;
            // All four fields are read before anything is judged, so a record passed over below
            // still leaves the file at the next one.
            if (std::fread(info, 1, sizeof info, f) != sizeof info || std::fread(display, 1, sizeof display, f) != sizeof display ||
                !readInt(f, &offset) || !readInt(f, &bytes))
                break;
            std::string text = trimmed(info, sizeof info);
            if (text.find("surface=") == std::string::npos) continue;
            const std::string shown = trimmed(display, sizeof display);
            // insertSurface takes a writable string, so it gets a copy.
            std::string request = text;
            sur* s = insertSurface(m, request.data());
            if (!s) continue;
            // Set before ApplyPlusDisplayText runs, which shows the entity when the status is 3,
            // that is, when data are there.
            s->status = bytes > 0 ? 3 : 2;
            // The record gives no isovalue, and NaN marks that.
            s->isovalue = std::nanf("");
            s->dataOffset = offset;
            s->dataSize = bytes;
            // This string belongs to the loop and is freed once the entity has been added; if it
            // is null, an empty string is passed instead.
            char* keywords = MakeIsoEntityString(s->info, nullptr);
            const char* hosts[] = {s->info};
            _IsoEntity* e = AddIsoEntity(m, keywords ? keywords : "", hosts, 1);
            std::free(keywords);
            if (e) ApplyPlusDisplayText(e, s, shown.c_str());
        }
    }
    std::fclose(f);
    return 0;
}
