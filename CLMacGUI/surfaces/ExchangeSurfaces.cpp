// The meshes of an exchange file's surfaces, loaded after the frames (or
// on demand), and the surface dump that other documents store for them.
//
// Surface dump (big-endian, no padding), the surface file layout:
//   kind "mo_march" or "su_march" ("%-30.30s")    30
//   comment "this is a test" ("%-30.30s")          30
//   atom count n, n atomic numbers, n x 3 floats
//   positive strips s, s strip lengths, vertex count v,
//   v x 3 floats positions, v x 3 floats normals
//   orbitals: the negative part likewise; else v property values
//   (0 for each vertex of a surface without values)
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CLMacGUI/documents/BinaryIO.h"
#include "CLMacGUI/documents/ByteOrder.h"
#include "CLMacGUI/documents/ExchangeFile.h"
#include "CLMacGUI/surfaces/ExchangeSurfaces.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "CLMacGUI/surfaces/Surfaces.h"

namespace {

constexpr int kNoMemory = -108;

std::string Keyword(const _IsoEntity* e, const char* key) {
    char value[kIsoKeywordsMax + 1];
    GetIEKeywordValue(e->keywords, value, sizeof value, key);
    return value;
}

// Takes the first host that is a surface with data and passes over volume hosts. Null when there
// is none, which makes WriteExchangeSurfaces leave the entity out.
sur* HostSurface(const _IsoEntity* e) {
    for (int32_t i = 0; i < e->hostCount; ++i)
        if (e->hosts[i] && e->hosts[i]->kind == kIsoHostSurface && e->hosts[i]->data)
            return static_cast<sur*>(e->hosts[i]->data);
    return nullptr;
}

// Writes the body that ReadMesh reads back: strip count, strip lengths, vertex count, then six
// floats a vertex just as they lie in memory. A count whose array is null goes out as 0, so an
// absent part is eight zero bytes.
void WriteMeshBody(ExchangeOut* out, const sur* s, int part) {
    int32_t strips = s->stripSizes[part] ? s->stripCounts[part] : 0;
    const float* vertices = part == 0 ? s->vertices : s->negVertices;
    int32_t count = vertices ? s->vertexCounts[part] : 0;
    out->i32(strips);
    for (int32_t i = 0; i < strips; ++i) out->i32(s->stripSizes[part][i]);
    out->i32(count);
    // The product is taken in 64 bits because count * 6 passes the 32-bit range above 357,913,941
    // vertices.
    for (int64_t i = 0; i < int64_t(count) * 6; ++i) out->f32(vertices[i]);
}


// `what` ends the sentence of the alert, so callers pass only the last words, such as "potentials
// data.".
void MemoryAlert(const char* what) {
    std::string message = std::string("OrvantaModel ran out of memory while loading the Orvanta Exchange ") + what;
    OVModelAlert(kAlertNoteAlert, message.c_str(), nullptr, nullptr, nullptr, nullptr, 6);
}

// Reads a record's length and body; -100 when the file ended at the length,
// -97 for a bad length or a short body.
int MeshBody(FILE* file, int64_t size, std::vector<uint8_t>* body) {
    int32_t length;
    // The two failures are kept apart because LoadSurfacesFromExchangeFile gives up on
    // kXchgNoGeometry but goes on to the next surface after kXchgLength.
    if (PfreadInt(file, &length) != 4) return feof(file) ? kXchgNoGeometry : kXchgLength;
    int64_t here = ftello(file);
    // The length is held against what remains of the file before the buffer is sized, so a damaged
    // length cannot ask for more memory than the file has bytes. With size 100 and here 40, 60 is
    // the largest length accepted.
    if (length < 0 || here < 0 || length > size - here) return kXchgLength;
    body->resize(size_t(length));
    if (length > 0 && fread(body->data(), 1, size_t(length), file) != size_t(length)) return kXchgLength;
    return 0;
}

int32_t Int(const uint8_t* p) { return int32_t(OV_Get4BE(p)); }
float Float(const uint8_t* p) {
    // The bytes are put in order as an integer first and then copied bit for bit; a cast would
    // convert the number instead.
    uint32_t bits = OV_Get4BE(p);
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

// One mesh record into part 0 (positive) or 1 (negative). Counts are
// checked against the body; the strip lengths must add up to the vertices.
int ReadMesh(FILE* file, int64_t size, sur* s, int part) {
    std::vector<uint8_t> body;
    if (int status = MeshBody(file, size, &body)) return status;
    const uint8_t* p = body.data();
    size_t left = body.size();
    if (left < 4) return kXchgLength;
    int32_t strips = Int(p);
    p += 4, left -= 4;
    // Four bytes are held back for the vertex count that follows the lengths. A body of 20 bytes
    // has 16 left here, so at most (16 - 4) / 4 = 3 strips pass.
    if (strips < 0 || size_t(strips) > (left - (left >= 4 ? 4 : left)) / 4) return kXchgLength;
    const uint8_t* lengths = p;
    p += size_t(strips) * 4, left -= size_t(strips) * 4;
    if (left < 4) return kXchgLength;
    int32_t vertices = Int(p);
    p += 4, left -= 4;
    // A vertex takes 24 bytes: three floats of position and three of normal.
    if (vertices < 0 || size_t(vertices) > left / 24) return kXchgLength;
    // The sum is 64 bits wide since each length alone may be close to the 32-bit limit.
    int64_t sum = 0;
    for (int32_t i = 0; i < strips; ++i) {
        int32_t n = Int(lengths + 4 * size_t(i));
        // A negative length is refused on its own, as -3 and 6 would otherwise pass for 3
        // vertices.
        if (n < 0) return kXchgLength;
        sum += n;
    }
    if (sum != vertices) return kXchgLength;
    if (strips > 0) {
        // The new array is allocated before the old one is freed, so when memory runs out here the
        // surface still has its former strips.
        int32_t* sizes = static_cast<int32_t*>(calloc(size_t(strips), sizeof(int32_t)));
        if (!sizes) {
            MemoryAlert(part == 0 ? "(pos)triangle data." : "(neg)triangle data.");
            return kNoMemory;
        }
        for (int32_t i = 0; i < strips; ++i) sizes[i] = Int(lengths + 4 * size_t(i));
        free(s->stripSizes[part]);
        s->stripSizes[part] = sizes;
    }
    s->stripCounts[part] = strips > 0 ? strips : 0;
    // Without strips the pointer becomes null, which WriteMeshBody and the dump take as no strips.
    if (strips <= 0) {
        free(s->stripSizes[part]);
        s->stripSizes[part] = nullptr;
    }
    float** target = part == 0 ? &s->vertices : &s->negVertices;
    if (vertices > 0) {
        float* data = static_cast<float*>(calloc(size_t(vertices) * 6, sizeof(float)));
        if (!data) {
            MemoryAlert(part == 0 ? "(pos)vertex data." : "(neg)vertex data.");
            return kNoMemory;
        }
        for (size_t i = 0; i < size_t(vertices) * 6; ++i) data[i] = Float(p + 4 * i);
        free(*target);
        *target = data;
    } else {
        free(*target);
        *target = nullptr;
    }
    s->vertexCounts[part] = vertices;
    return 0;
}

// The property record: one value per positive vertex, or none.
int ReadPropertyValues(FILE* file, int64_t size, sur* s) {
    std::vector<uint8_t> body;
    if (int status = MeshBody(file, size, &body)) return status;
    if (body.size() < 4) return kXchgLength;
    // A count of 0 is valid and leaves the surface's present values alone. Any other count must
    // equal the positive vertex count, so the positive mesh has to be read before this record.
    int32_t count = Int(body.data());
    if (count <= 0) return 0;
    if (size_t(count) > (body.size() - 4) / 4 || count != s->vertexCounts[0]) return kXchgLength;
    float* values = static_cast<float*>(calloc(size_t(count), sizeof(float)));
    if (!values) {
        MemoryAlert("potentials data.");
        return kNoMemory;
    }
    for (int32_t i = 0; i < count; ++i) values[i] = Float(body.data() + 4 + 4 * size_t(i));
    free(s->properties);
    s->properties = values;
    return 0;
}

// Switches the owner off in both places that hold the state, the disp field and the DISP= keyword,
// which must agree. A surface without an owner has nothing to hide.
void Hide(sur* s) {
    if (!s->owner) return;
    s->owner->disp = 0;
    SetIEKeywordValue(s->owner, "DISP=", "0");
}

// Reads the meshes of one surface from its recorded start.
int ReadSurfaceMeshes(FILE* file, sur* s) {
    const int64_t size = ExchangeFileSize(file);
    // dataSize is only a mark here: NoteExchangeMeshRecord sets it to 1 when it stores a start,
    // and 0 means there is no offset to seek to.
    if (size < 0 || s->dataSize == 0 || fseeko(file, s->dataOffset, SEEK_SET) != 0) return kXchgLength;
    // Records before the first mesh record are passed over by their lengths.
    for (;;) {
        int id = GetNextRecID(file);
        // Running out of records before a mesh is no error; the surface simply stays without one.
        if (id < 0) return 0;
        if (id >= kXRPositiveMesh && id <= kXRPropertyValues) {
            // The id is put back so that the loop below meets the first mesh record from its
            // beginning.
            UnreadRecID(file);
            break;
        }
        if (SkipRecord(file) != 0) return kXchgLength;
    }
    // Takes mesh and property records in the order they come and skips other ids above
    // kXRUserEnergy. An id at or below that which is no mesh record ends the surface and is put
    // back.
    for (;;) {
        int id = GetNextRecID(file);
        if (id < 0) return 0;
        int status = 0;
        if (id == kXRPositiveMesh) status = ReadMesh(file, size, s, 0);
        else if (id == kXRNegativeMesh) status = ReadMesh(file, size, s, 1);
        else if (id == kXRPropertyValues) status = ReadPropertyValues(file, size, s);
        else if (id > kXRUserEnergy) status = SkipRecord(file);
        else {
            UnreadRecID(file);
            return 0;
        }
        if (status) {
            // A surface that could be read only in part is not left switched on.
            Hide(s);
            return status;
        }
    }
}

// Compares the owner's address with the molecule's entities and never follows it, so a null owner
// gives false. The loader relies on this when it later uses s->owner without a check.
bool OwnedByMolecule(const _Molecule* m, const sur* s) {
    for (const _IsoEntity* e = m->isoEntities; e; e = e->next)
        if (e == s->owner) return true;
    return false;
}

// Gives one zeroed colour for each positive vertex. A surface with a negative part, or with no
// vertices, gets none and still counts as success.
int GiveColours(sur* s) {
    if (s->vertexCounts[1] > 0 || s->vertexCounts[0] <= 0) return 0;
    int32_t* colours = static_cast<int32_t*>(calloc(size_t(s->vertexCounts[0]), sizeof(int32_t)));
    if (!colours) {
        MemoryAlert("mesh color data.");
        return kNoMemory;
    }
    free(s->colors);
    s->colors = colours;
    return 0;
}

}  // namespace

int LoadSurfacesFromExchangeFile(FILE* file, _Molecule* molecule) {
    if (!file || !molecule || !molecule->surfaces || !molecule->surfaces->surfaces) return kXchgMissing;
    int result = 0;
    std::vector<sur*> loaded;
    for (sur* s = molecule->surfaces->surfaces; s; s = s->next) {
        if (!OwnedByMolecule(molecule, s)) continue;
        int status = ReadSurfaceMeshes(file, s);
        // The file ended inside a record, so nothing more can be read. The return also skips the
        // colouring and showing below for surfaces already read.
        if (status == kXchgNoGeometry) return status;
        // Other failures cost only their own surface, and the first one is reported. Statuses of
        // 0, -97 and -108 return -97, with the first surface still shown.
        if (status) {
            if (!result) result = status;
            continue;
        }
        loaded.push_back(s);
    }
    for (sur* s : loaded)
        if (int status = GiveColours(s); status && !result) result = status;
    // Stands in for the centre when the molecule has no main structure.
    const double origin[3] = {0, 0, 0};
    for (sur* s : loaded) {
        calcSurfaceSphere(s, molecule->main ? molecule->main->centre : origin);
        _IsoEntity* e = s->owner;
        e->disp = 1;  // shown also where no view is there to take it in
        OVModelSurfaceOn(molecule, e, s);
        SetIEKeywordValue(e, "DISP=", "1");
        if (e->pdisp == 1) SetIEKeywordValue(e, "PDISP=", "1");
    }
    return result;
}

// Loads the mesh without switching the surface on; the entity argument is not used. A null file
// gives kXchgMissing, which SpoolExchangeMeshOfDocument relies on when the document has no path or
// does not open.
int LoadOneSurfaceFromExchangeFile(FILE* file, _Molecule* molecule, _IsoEntity*, sur* surface) {
    if (!file || !molecule || !surface) return kXchgMissing;
    int status = ReadSurfaceMeshes(file, surface);
    if (status) return status;
    status = GiveColours(surface);
    const double origin[3] = {0, 0, 0};
    calcSurfaceSphere(surface, molecule->main ? molecule->main->centre : origin);
    return status;
}

int SpoolExchangeMeshOfDocument(_Molecule* molecule, sur* surface, FILE* out, int base64) {
    if (!molecule || !surface || !out || !surface->owner || surface->owner->disp < 0) return -50;
    // A mesh that is not in memory is borrowed: read from the molecule's document, spooled, then
    // released again. One that was already loaded is kept.
    const bool loaded = surface->vertexCounts[0] > 0;
    if (!loaded) {
        const std::string path = SurfaceDocumentPath(molecule);
        FILE* file = path.empty() ? nullptr : fopen(path.c_str(), "rb");
        const int status = LoadOneSurfaceFromExchangeFile(file, molecule, surface->owner, surface);
        if (file) fclose(file);
        if (status) {
            // A failed load may have filled some arrays already, so these are released too.
            freeSurfaceData(surface, 0);
            return status;
        }
    }
    const int status = SpoolExchangeSurfaceData(molecule, surface, out, base64);
    if (!loaded) freeSurfaceData(surface, 0);
    return status;
}

int SpoolExchangeSurfaceData(_Molecule* molecule, sur* surface, FILE* out, int base64) {
    if (!molecule || !surface || !out) return -50;
    FILE* file = out;
    // For base64 the binary dump is first built in a temporary file, because the encoder needs a
    // file to read and its whole size.
    if (base64) {
        file = tmpfile();
        if (!file) return -38;
    }
    char type[kIsoKeywordsMax + 1] = "";
    if (surface->owner) GetIEKeywordValue(surface->owner->keywords, type, sizeof type, "TYPE=");
    else if (surface->info) InfoParseString(surface->info, type, sizeof type, "surface=");
    // The search for "mo" below is case-sensitive. It finds "homo" and "lumo" as well as "mo", and
    // an empty type counts as no orbital.
    for (char* c = type; *c; ++c) *c = char(tolower(static_cast<unsigned char>(*c)));
    const bool orbital = strstr(type, "mo") != nullptr;
    // Two fields, each padded or cut to exactly 30 characters, and the terminator that is not
    // written.
    char head[61];
    snprintf(head, sizeof head, "%-30.30s%-30.30s", orbital ? "mo_march" : "su_march", "this is a test");
    int status = PfwriteByteCount(file, head, 60) == 60 ? 0 : 419;
    // After the first failure these helpers write nothing more, so the steps below need no checks
    // of their own and the first status survives to the end.
    auto ints = [&](const int32_t* v, int32_t n) {
        if (!status && n > 0 && PfwriteIntCount(file, v, n) != 4 * n) status = 419;
    };
    auto one = [&](int32_t v) { ints(&v, 1); };
    auto floats = [&](const float* v, int32_t n) {
        if (!status && n > 0 && PfwriteFloatCount(file, v, n) != 4 * n) status = 419;
    };
    const _Structure* main = molecule->main;
    const int32_t atoms = main ? main->centreCount : 0;
    one(atoms);
    // The spare element keeps the vector from being empty when there are no atoms.
    std::vector<int32_t> numbers(size_t(atoms) + 1);
    std::vector<float> positions(size_t(atoms) * 3 + 1);
    for (int32_t i = 0; i < atoms; ++i) {
        numbers[size_t(i)] = main->centres[i]->atomicNumber;
        positions[size_t(i) * 3] = float(main->centres[i]->x);
        positions[size_t(i) * 3 + 1] = float(main->centres[i]->y);
        positions[size_t(i) * 3 + 2] = float(main->centres[i]->z);
    }
    ints(numbers.data(), atoms);
    floats(positions.data(), atoms * 3);
    auto part = [&](int p) {
        const float* v = p == 0 ? surface->vertices : surface->negVertices;
        const int32_t strips = surface->stripSizes[p] ? surface->stripCounts[p] : 0;
        const int32_t count = v ? surface->vertexCounts[p] : 0;
        one(strips);
        ints(surface->stripSizes[p], strips);
        one(count);
        // Memory holds position and normal side by side for each vertex, but the dump wants all
        // positions and then all normals. For vertex 1 in the second pass, split[3] comes from v[1
        // * 6 + 3], which is v[9].
        std::vector<float> split(size_t(count) * 3 + 1);
        for (int half = 0; half < 2; ++half) {
            for (int32_t i = 0; i < count; ++i)
                for (int k = 0; k < 3; ++k) split[size_t(i) * 3 + k] = v[size_t(i) * 6 + half * 3 + k];
            floats(split.data(), count * 3);
        }
        // The count actually written is handed back so that the property values match it one for
        // one.
        return count;
    };
    const int32_t positive = part(0);
    if (orbital) {
        part(1);
    } else {
        std::vector<float> values(size_t(positive) + 1, 0.0f);
        if (surface->properties)
            for (int32_t i = 0; i < positive; ++i) values[size_t(i)] = surface->properties[i];
        floats(values.data(), positive);
    }
    // Buffered output can still fail, so it is forced out before success is reported.
    if (fflush(file) != 0 && !status) status = 419;
    if (base64) {
        if (!status) {
            // The position after the last write is the size, so it must be taken before rewinding.
            int64_t size = ftello(file);
            rewind(file);
            status = SpoolB64DataPOSIX(file, size, out, 1);
        }
        fclose(file);
    } else {
        fseeko(file, 0, SEEK_END);
    }
    return status;
}

// ============================================================ records

int ReadExchangeSurfaceHeader(_Molecule* m, const uint8_t* body, size_t size, void** made, bool* displayed) {
    // The fields are read in the order WriteExchangeSurfaces puts them: a leading word, the info
    // text, five words and two floats. The leading word and the fifth word are read only to move
    // on.
    ExchangeCursor c{body, size};
    int32_t leading;
    std::string info;
    if (!c.i32(&leading) || !c.text(&info, kInfoStringMax)) return kXchgLength;
    for (char& ch : info) ch = char(tolower(static_cast<unsigned char>(ch)));
    if (info.empty()) return kXchgLength;
    // insertSurface takes a writable buffer, so it gets a copy and `info` stays intact for the
    // entity made below.
    std::string owned = info;
    sur* s = insertSurface(m, owned.data());
    if (!s) return -108;
    char* keywords = MakeIsoEntityString(info.c_str(), nullptr);
    const char* infos[1] = {info.c_str()};
    _IsoEntity* e = keywords ? AddIsoEntity(m, keywords, infos, 1) : nullptr;
    free(keywords);
    if (!e) return -108;
    // The new entity shows the record just made, even when an earlier record
    // has the same info text.
    if (e->hostCount > 0 && e->hosts[0] && e->hosts[0]->data != s) {
        // The earlier surface that was matched loses the new entity as its owner and gets back
        // another entity that hosts it, if there is one. Only then is the host pointed at the new
        // surface.
        sur* other = static_cast<sur*>(e->hosts[0]->data);
        if (other && other->owner == e) other->owner = nullptr;
        for (_IsoEntity* x = m->isoEntities; x && other && !other->owner; x = x->next)
            for (int32_t h = 0; x != e && h < x->hostCount; ++h)
                if (x->hosts[h] && x->hosts[h]->data == other) other->owner = x;
        e->hosts[0]->kind = kIsoHostSurface;
        e->hosts[0]->data = s;
    }
    s->owner = e;
    s->isovalue = ExchangeNoValueFloat();
    *made = s;
    // The surface is handed to the caller before these words are read, so it exists in the
    // molecule even when the rest of the record turns out short or damaged.
    int32_t words[5];
    float range[2];
    for (int32_t& w : words)
        if (!c.i32(&w)) return kXchgLength;
    if (!c.f32(&range[0]) || !c.f32(&range[1])) return kXchgLength;
    // The file's 4 stands for 0x40000003 in memory, and 3 or anything above 4 becomes 3. The
    // writer turns values over 65535 back into 4, so the mode survives a round trip.
    int32_t dmode = words[0];
    if (dmode == 4) dmode = 0x40000003;
    else if (dmode > 2) dmode = 3;
    e->dmode = dmode;
    char text[32];
    snprintf(text, sizeof text, "%d", dmode);
    SetIEKeywordValue(e, "DMODE=", text);
    // `displayed` is only ever set, never cleared, so one flag can gather the answer over several
    // headers.
    if (words[1]) {
        e->disp = 1;
        SetIEKeywordValue(e, "DISP=", "1");
        *displayed = true;
    }
    e->pdisp = words[2];
    snprintf(text, sizeof text, "%d", words[2]);
    SetIEKeywordValue(e, "PDISP=", text);
    s->exchangeWord = words[3];
    // A range that is not a pair of numbers is no range (the surface keeps
    // its default one).
    if (!std::isfinite(range[0]) || !std::isfinite(range[1])) return kXchgDamaged;
    s->propMin = range[0];
    s->propMax = range[1];
    SetIEPropVals(e, range[0], range[1]);
    return 0;
}

// `made` is the surface that ReadExchangeSurfaceHeader handed out. Property values in the file
// switch the property display on, whatever the header said.
void NoteExchangeMeshRecord(void* made, int id, int32_t count, int64_t start) {
    auto* s = static_cast<sur*>(made);
    if (id == kXRPropertyValues && count > 0 && s->owner) {
        s->owner->pdisp = 1;
        SetIEKeywordValue(s->owner, "PDISP=", "1");
    }
    // The offset field has 32 bits. A start beyond that is not noted, and the surface keeps
    // whatever offset and mark it had.
    if (start >= 0 && start <= INT32_MAX) {
        s->dataOffset = int32_t(start);
        s->dataSize = 1;
    }
}

// Only surfaces with positive strips in memory count; one whose mesh was never loaded does not.
int32_t CountExchangeMeshes(const _Molecule* m) {
    int32_t meshes = 0;
    for (const sur* s = m->surfaces ? m->surfaces->surfaces : nullptr; s; s = s->next)
        if (s->stripCounts[0] > 0) ++meshes;
    return meshes;
}

int WriteExchangeSurfaces(FILE* file, _Molecule* m) {
    for (_IsoEntity* e = m->isoEntities; e; e = e->next) {
        // Entities that are switched off, slices and entities without a surface are left out of
        // the file.
        if (e->disp <= 0) continue;
        const std::string type = Keyword(e, "TYPE=");
        if (type.find("slice") != std::string::npos) continue;
        sur* s = HostSurface(e);
        if (!s) continue;
        std::string iso = Keyword(e, "ISOVAL=");
        // An adjustable surface has no number in ISOVAL=, so its preferred value is written
        // instead.
        if (iso.find("adjustable") != std::string::npos) iso = Keyword(e, "PREFISO=");
        std::string info = "surface=" + type + " value=" + iso + " ";
        if (e->pdisp == 1) info += "property=" + Keyword(e, "PROP=") + " ";
        info += "resolution=" + Keyword(e, "REZ=") + " completed";
        ExchangeOut header;
        header.i32(1);
        header.text(info.c_str());
        header.i32(e->dmode > 65535 ? 4 : e->dmode);
        header.i32(e->disp == 1 ? 1 : 0);
        header.i32(e->pdisp == 1 ? 1 : 0);
        header.i32(s->exchangeWord);
        header.i32(0);
        header.f32(s->propMin);
        header.f32(s->propMax);
        int status = WriteExchangeRecord(file, kXRSurfaceHeader, header);
        ExchangeOut positive, negative, values;
        WriteMeshBody(&positive, s, 0);
        WriteMeshBody(&negative, s, 1);
        // Values are written only along with positive vertices and in the same number, as
        // ReadPropertyValues demands; otherwise the record holds just a 0.
        const int32_t k = s->properties && s->vertices ? s->vertexCounts[0] : 0;
        values.i32(k);
        for (int32_t i = 0; i < k; ++i) values.f32(s->properties[i]);
        // The positive mesh goes before the values because the reader checks their count against
        // it. An empty negative mesh is written too, so each surface has the same four records.
        if (!status) status = WriteExchangeRecord(file, kXRPositiveMesh, positive);
        if (!status) status = WriteExchangeRecord(file, kXRNegativeMesh, negative);
        if (!status) status = WriteExchangeRecord(file, kXRPropertyValues, values);
        if (status) return status;
    }
    return 0;
}
