// The Graphics storage of a molecule in a Windows-version document: data
// streams of surfaces and volumes and the static annexes of surfaces.
//
//   "Graphic%d"        150-byte header, then the data without their own
//                      header: kind (30 bytes, NUL-padded: "volume  PC",
//                      "mo_marchPC" or "su_marchPC"), the record's info
//                      string and " Completed" or " Pending" (120 bytes,
//                      cut to 119, NUL-padded)
//   "StaticGraphic%d"  the 38-byte banner, then 0xBD0000D0 (text label,
//                      text info, boolean displayed, short display mode,
//                      short property display, boolean has range, double
//                      minimum, double maximum) and 0xBD0000E0 (boolean swap,
//                      double isovalue, 3 integers 0, 64-bit 0); it carries
//                      the number of its surface's Graphic stream
//   "MetaGraphic%d"    a surface made from volumes (0xBD0000D0 with the info
//                      "<surface host info> Dependent", 0xBD0000E0) or a
//                      slice (0xBD0000D0 with "slice=Slice property=<p>
//                      resolution=<r> Dependent", 0xBD0000F0: short shape,
//                      shorts samples, rows, layers, double spacing, 16
//                      doubles rotation, short 0); its own counter
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits.h>
#include <strings.h>
#include <map>
#include <string>
#include <vector>

#include "CLMacGUI/documents/BinaryIO.h"
#include "CLMacGUI/documents/CSSFile.h"
#include "CLMacGUI/documents/CStream.h"
#include "CLMacGUI/documents/Card.h"
#include "CLMacGUI/documents/ExchangeFile.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/documents/WindowsDocument.h"
#include "CLMacGUI/surfaces/ExchangeSurfaces.h"
#include "CLMacGUI/surfaces/WindowsGraphics.h"
#include "CLMacGUI/model/EntityPools.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/surfaces/Surfaces.h"

namespace {

constexpr uint32_t kEntityRecord = 0xBD0000D0;
constexpr uint32_t kSurfaceRecord = 0xBD0000E0;
constexpr uint32_t kSliceRecord = 0xBD0000F0;
// The header splits into 30 bytes of kind and 120 bytes of info text. WithoutHeader drops this
// many bytes and ReadPCGraphics parses them, so the writer and both readers must change together.
constexpr int kHeaderBytes = 150;
constexpr int kKindBytes = 30;
constexpr int kDumpHeadBytes = 60;
// sizeof kBanner is 38 because it counts the NUL. WritePCGraphics writes that many bytes and
// ReadAnnex skips as many without comparing the text, so a change of length would misplace the
// records of annexes already stored.
const char kBanner[] = "*** Static Surface Graphics Annex ***";  // 37 characters and the NUL
constexpr uint32_t kDocTypeExchange = 0x4F616E69;  // 'Oani'
constexpr uint32_t kDocTypeMolecule = 0x4F6D6F6C;  // 'Omol'
constexpr uint32_t kDocTypePC = 0x50437373;        // 'PCss'

// An empty string stands for a null reference as well as for a failed conversion. The stream
// readers below test for it before they open the document.
std::string PathOf(const FSRef* ref) {
    char path[PATH_MAX];
    if (!ref || FSRefMakePath(ref, reinterpret_cast<UInt8*>(path), sizeof path) != noErr) return "";
    return path;
}

std::string DocumentPath(const _Molecule* m) { return m->doc ? PathOf(m->doc->file) : ""; }

std::vector<char> ReadWhole(FILE* f) {
    std::vector<char> data;
    // The temporary files handed in here have just been written, so the position is at their end.
    // Rewinding also provides the repositioning that C requires between writing to a stream and
    // reading from it.
    rewind(f);
    char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + n);
    return data;
}

// The data without their own header (150 bytes when they carry ours, else
// the 60 bytes of the surface dump).
std::vector<char> WithoutHeader(std::vector<char> data) {
    // The three kind strings are ten characters long and carry "PC" at indexes 8 and 9, as in
    // "mo_marchPC". These two bytes therefore tell the 150-byte header from the 60-byte one; a new
    // kind has to keep them there.
    size_t drop = data.size() >= 10 && data[8] == 'P' && data[9] == 'C' ? kHeaderBytes : kDumpHeadBytes;
    // A stream that holds just its header, such as a pending one of 150 bytes, comes out empty,
    // which FetchData reports as having no data.
    if (data.size() <= drop) return {};
    return std::vector<char>(data.begin() + long(drop), data.end());
}

// The stored data of a record, fetched by the kind of document the
// molecule came from. False when there are none.
bool FetchData(_Molecule* m, sur* s, _vl* v, std::vector<char>* out) {
    // The caller passes either a surface or a volume and null for the other. With s null, v is
    // dereferenced unchecked.
    const int32_t offset = s ? s->dataOffset : v->dataOffset;
    const int32_t size = s ? s->dataSize : v->dataSize;
    const char* source = s ? s->requestName : v->requestName;
    int64_t start = 0, length = 0;
    // Once this returns a file its outcome is final: a failed seek or an empty read gives false
    // without trying the branches by document type. A negative length means the whole file,
    // otherwise start and length bound the part to read.
    if (FILE* f = OpenDataElsewhere(m, source, offset, size, &start, &length)) {
        std::vector<char> data;
        if (length < 0) {
            data = ReadWhole(f);
        } else if (fseeko(f, start, SEEK_SET) == 0) {
            data.resize(size_t(length));
            // The second resize cuts the buffer to the bytes really read, so a file that ends
            // early leaves no zero-filled tail.
            data.resize(fread(data.data(), 1, data.size(), f));
        }
        fclose(f);
        *out = WithoutHeader(std::move(data));
        return !out->empty();
    }
    // Only surfaces are served from this kind of document; a volume falls through to the final
    // false.
    if (m->docType == kDocTypeExchange && s) {
        FILE* dump = tmpfile();
        bool ok = dump && SpoolExchangeMeshOfDocument(m, s, dump, 0) == 0;
        if (ok) *out = WithoutHeader(ReadWhole(dump));
        if (dump) fclose(dump);
        return ok && !out->empty();
    }
    if (m->docType == kDocTypeMolecule && size > 0) {
        FILE* document = fopen(DocumentPath(m).c_str(), "rb");
        FILE* decoded = document ? tmpfile() : nullptr;
        // The conditions run in order and stop at the first failure, so the seek is tried only
        // when both files are open. The offset and size locate the encoded text within the
        // document file itself.
        bool ok = decoded && fseeko(document, offset, SEEK_SET) == 0 &&
                  SpoolB64DataPOSIX(document, size, decoded, 0) == 0;
        if (ok) *out = WithoutHeader(ReadWhole(decoded));
        if (decoded) fclose(decoded);
        if (document) fclose(document);
        return ok && !out->empty();
    }
    // Here the request name is the path of a stream inside the compound document, as
    // ReadPCGraphics stored it, and size is the least number of bytes that stream must deliver.
    if (m->docType == kDocTypePC && source && size > 0) {
        char* data = nullptr;
        int32_t length = 0;
        if (GetPCSurfaceDataBuffer(m, source, size, &data, &length) != 0) {
            // A short read returns an error with the buffer still allocated, so it has to be freed
            // on this path too.
            free(data);
            return false;
        }
        *out = WithoutHeader(std::vector<char>(data, data + length));
        free(data);
        return !out->empty();
    }
    return false;
}

// Exactly one of s and v is non-null. A stream that cannot be opened is skipped silently, and
// WritePCGraphics goes on with the next record.
void WriteDataStream(CSSFile& file, const std::string& path, _Molecule* m, sur* s, _vl* v) {
    CStream stream;
    if (!stream.fopen(path, "wb", &file)) return;
    std::vector<char> data;
    // The data are fetched before the header is built because the suffix of the info text depends
    // on whether there are any.
    const bool have = FetchData(m, s, v, &data);
    char header[kHeaderBytes] = {};
    const char* info = s ? s->info : v->info;
    const char* kind = v ? "volume  PC" : isOrbital(info ? info : "") ? "mo_marchPC" : "su_marchPC";
    memcpy(header, kind, strlen(kind));
    std::string text = std::string(info ? info : "") + (have ? " Completed" : " Pending");
    // The text starts at byte 30, so 119 characters end at byte 148 and byte 149 keeps the zero
    // from the initialisation. The info field is thus NUL-terminated even at full length.
    if (text.size() > 119) text.resize(119);
    memcpy(header + kKindBytes, text.data(), text.size());
    stream.WriteBinary(header, kHeaderBytes);
    if (have) stream.WriteBinary(data.data(), int32_t(data.size()));
    stream.fclose();
}

// An empty result is taken by the callers as a keyword that is not set.
std::string Keyword(const _IsoEntity* e, const char* key) {
    char value[kIsoKeywordsMax + 1];
    GetIEKeywordValue(e->keywords, value, sizeof value, key);
    return value;
}

}  // namespace

// Delivers the raw stream with its header still in front. The caller owns *data and must free it
// whatever the status.
int GetPCSurfaceDataBuffer(_Molecule* m, const char* streamPath, int32_t expected, char** data, int32_t* length) {
    *data = nullptr;
    *length = 0;
    if (!m || !streamPath) return -50;
    CSSFile file;
    const std::string path = DocumentPath(m);
    if (path.empty() || file.Open(path.c_str(), "r") != 1) return kPCSectionAccess;
    int status = ReadPCStream(file, streamPath, data, length);
    file.Close();
    // With 5000 bytes expected and 4000 read, the result is kPCShortRead while data and length
    // still describe the 4000 bytes. A longer stream than expected is accepted.
    if (status == 0 && *length < expected) return kPCShortRead;
    return status;
}

namespace {

// A document's open stream as the bytes of a mesh.
struct StreamBytes : MeshByteSource {
    explicit StreamBytes(CStream& opened) : stream(opened) {}
    // ReadBinary takes a 32-bit count, so large requests go in pieces of at most 1 MiB: 2.5 MiB
    // needs at least three calls. A result below n means the stream ended or failed; the two are
    // not told apart.
    size_t Read(void* out, size_t n) override {
        size_t done = 0;
        while (done < n) {
            const int32_t want = int32_t(std::min<size_t>(n - done, size_t(1) << 20));
            const int32_t got = stream.ReadBinary(static_cast<char*>(out) + done, want);
            if (got <= 0) break;
            done += size_t(got);
        }
        return done;
    }
    // Only over bytes the stream holds.
    bool Skip(int64_t n) override {
        // At offset 150 of a 1000-byte stream, a skip of 850 is allowed and one of 851 is refused
        // before the seek is attempted. Negative distances are refused, so the source only moves
        // forward.
        return n >= 0 && stream.GetOffset() + n <= stream.GetSize() && stream.Seek(n, 1) == 0;
    }
    // Borrowed, not owned: the stream must stay open for as long as this source is used.
    CStream& stream;
};

}  // namespace

namespace {

// read(bytes, size) on the record's stream of the molecule's document.
// -2000 when the document cannot be opened as a compound file, -2004
// without the stream; stream and file are closed before the return.
template <typename Read>
int withDataStream(_Molecule* m, const char* streamPath, Read read) {
    CSSFile file;
    const std::string path = DocumentPath(m);
    if (path.empty() || file.Open(path.c_str(), "r") != 1) return kPCSectionAccess;
    CStream stream;
    if (!stream.fopen(streamPath, "rb", &file)) {
        file.Close();
        return kPCNoStream;
    }
    // The callback gets the stream from its first byte, header included, and must finish with it
    // before returning because the stream is closed right after. Its status is passed on
    // unchanged.
    StreamBytes bytes(stream);
    const int status = read(bytes, stream.GetSize());
    stream.fclose();
    file.Close();
    return status;
}

}  // namespace

int LoadPCSurfaceData(_Molecule* m, sur* s) {
    if (!m || !s || !s->requestName) return -50;
    // The stream size is ignored here, whereas the volume loader receives it.
    return withDataStream(m, s->requestName, [&](MeshByteSource& bytes, int64_t) { return loadSurfaceStream(s, m, bytes); });
}

int LoadPCVolumeData(_Molecule* m, _vl* v) {
    if (!m || !v || !v->requestName) return -43;
    return withDataStream(m, v->requestName,
                          [&](MeshByteSource& bytes, int64_t size) { return loadVolumeStream(v, bytes, size); });
}

// Works in two passes: first the data streams, which fill the map from surface to number, then the
// entities, which look their surface up in it. An error in the second pass returns at once and
// leaves the streams written so far in the storage.
int WritePCGraphics(_Molecule* m, CSSFile& file, const std::string& storage) {
    const std::string base = storage + "/Graphics";
    if (!m->surfaces && !m->isoEntities) return kPCDone;
    if (file.CreateStorage(base) != 1) return kPCCannotMake;
    // When the results are not valid, both data loops are skipped and the map stays empty. Fixed
    // surfaces then get no annex, while adjustable surfaces and slices are still written as meta
    // streams.
    const bool valid = m->docType == kDocTypeExchange ? ExchangeResultsValid(m) : !compDataInvalid(m);
    std::map<const sur*, int> numbers;
    int n = 0;
    for (sur* s = m->surfaces ? m->surfaces->surfaces : nullptr; valid && s; s = s->next) {
        // A NaN isovalue marks a surface that has data of its own, the mark ReadPCGraphics sets on
        // loading. One with a real isovalue is derived from volumes and is described by a meta
        // stream instead.
        if (!std::isnan(s->isovalue) || !HostDataIsOwned(m, s, kIsoHostSurface)) continue;
        numbers[s] = ++n;
        WriteDataStream(file, base + "/Graphic" + std::to_string(n), m, s, nullptr);
    }
    for (_vl* v = m->surfaces ? m->surfaces->volumes : nullptr; valid && v; v = v->next) {
        if (!HostDataIsOwned(m, v, kIsoHostVolume)) continue;
        // Volumes continue the count of the surfaces: two surfaces and one volume become Graphic1,
        // Graphic2 and Graphic3.
        ++n;
        WriteDataStream(file, base + "/Graphic" + std::to_string(n), m, nullptr, v);
    }
    // One card serves all the records below, so a record must be written to its stream before the
    // next one is started.
    CCard card;
    // The entity record: label, info text, display settings, range.
    auto entityRecord = [&](const _IsoEntity* e, const std::string& info) {
        // The fields carry no tags, so their order is the format. ReadNotes takes them in the same
        // sequence, and a change here needs the same change there.
        card.Start(kEntityRecord);
        char* label = MacToWinText(e->label ? e->label : "");
        // If the conversion gives nothing, the unconverted label is stored, and an entity without
        // a label gets an empty string.
        card.PutText(label ? label : (e->label ? e->label : ""));
        free(label);
        card.PutText(info.c_str());
        // Stored as not displayed whatever the entity's state, so ApplyNotes brings it back
        // hidden.
        card.PutBoolean(false);
        // 0x40000003 does not fit in 16 bits and would be cut to 3, a different mode. It is stored
        // as 4, which ApplyNotes turns back.
        card.PutShort(int16_t(e->dmode == 0x40000003 ? 4 : e->dmode));
        card.PutShort(int16_t(e->pdisp));
        const std::string range = Keyword(e, "PVAL=");
        float low = 0, high = 0;
        const bool hasRange = sscanf(range.c_str(), "%f@%f", &low, &high) == 2;
        card.PutBoolean(hasRange);
        card.PutDouble(hasRange ? low : 0);
        card.PutDouble(hasRange ? high : 0);
    };
    auto surfaceRecord = [&](const _IsoEntity* e, double isovalue) {
        card.Start(kSurfaceRecord);
        const std::string swap = Keyword(e, "SWAP=");
        // A missing keyword and "0" both count as off; other values count as on.
        card.PutBoolean(!swap.empty() && swap != "0");
        card.PutDouble(isovalue);
        card.PutInteger(0);
        card.PutInteger(0);
        card.PutInteger(0);
        card.PutUInteger64(0);
    };
    int meta = 0;
    for (_IsoEntity* e = m->isoEntities; e; e = e->next) {
        // Only the first host decides how an entity is stored; one without hosts or without host
        // data is left out.
        const IsoHost* host = e->hostCount > 0 ? e->hosts[0] : nullptr;
        if (!host || !host->data) continue;
        CStream stream;
        if (e->kind == kIsoEntityFixed) {
            sur* s = host->kind == kIsoHostSurface ? static_cast<sur*>(host->data) : nullptr;
            auto number = numbers.find(s);
            // A surface missing from the map has no Graphic stream for the annex to refer to. A
            // null s is not found either, since the map holds only surfaces from the list.
            if (!s || number == numbers.end()) continue;
            // The annex carries the number of its surface's data stream.
            if (!stream.fopen(base + "/StaticGraphic" + std::to_string(number->second), "wb", &file))
                return kPCCannotMake;
            stream.WriteBinary(kBanner, int32_t(sizeof kBanner));
            entityRecord(e, std::string(s->info ? s->info : "") + (s->status == 3 ? " Completed" : " Pending"));
            card.Write(stream);
            // A missing ISOVAL takes the surface's own isovalue (0 when unset).
            const std::string iso = Keyword(e, "ISOVAL=");
            double isovalue = std::isnan(s->isovalue) ? 0.0 : s->isovalue;
            if (!iso.empty()) isovalue = atof(iso.c_str());
            surfaceRecord(e, isovalue);
            card.Write(stream);
        } else if (e->kind == kIsoEntityAdjustable && host->kind == kIsoHostSurface) {
            const sur* s = static_cast<const sur*>(host->data);
            // The counter advances only for entities that are written, so adjustable surfaces and
            // slices share one gapless series from 1.
            if (!stream.fopen(base + "/MetaGraphic" + std::to_string(++meta), "wb", &file)) return kPCCannotMake;
            entityRecord(e, std::string(s->info ? s->info : "") + " Dependent");
            card.Write(stream);
            surfaceRecord(e, std::isnan(s->isovalue) ? 0.0 : s->isovalue);
            card.Write(stream);
        } else if (e->kind == kIsoEntitySlice && host->kind == kIsoHostSlice) {
            const SliceRec* slice = static_cast<const SliceRec*>(host->data);
            char property[kInfoStringMax + 1] = "", resolution[kInfoStringMax + 1] = "";
            InfoParseString(slice->info ? slice->info : "", property, sizeof property, "slice=");
            InfoParseString(slice->info ? slice->info : "", resolution, sizeof resolution, "resolution=");
            // The fixed words and the NUL take 44 bytes, so the 64 extra bytes leave room for both
            // values at their full length.
            char info[2 * kInfoStringMax + 64];
            // The slice's own "slice=" value moves to "property=": "slice=density resolution=fine"
            // becomes "slice=Slice property=density resolution=fine Dependent". ReadMeta reverses
            // this and ignores a text without "Dependent".
            snprintf(info, sizeof info, "%sSlice %s%s %s%s %s", "slice=", "property=", property, "resolution=",
                     resolution[0] ? resolution : "med", "Dependent");
            if (!stream.fopen(base + "/MetaGraphic" + std::to_string(++meta), "wb", &file)) return kPCCannotMake;
            entityRecord(e, info);
            card.Write(stream);
            card.Start(kSliceRecord);
            card.PutShort(int16_t(slice->shape));
            card.PutShort(int16_t(slice->columns));
            card.PutShort(int16_t(slice->rows));
            card.PutShort(int16_t(slice->layers));
            card.PutDouble(slice->spacing);
            // Without a transform the identity is stored: k % 5 is 0 for 0, 5, 10 and 15, the
            // diagonal of a 4 by 4 matrix.
            for (int k = 0; k < 16; ++k) card.PutDouble(slice->transform ? slice->transform->rotation[k] : (k % 5 == 0 ? 1 : 0));
            card.PutShort(0);
            card.Write(stream);
        }
        stream.fclose();
    }
    return kPCDone;
}

namespace {

// What an annex or a meta stream says about its entity.
struct EntityNotes {
    // The initial values hold when the matching record is absent from the stream. The three
    // settings are columns, rows and layers, in stored order.
    bool displayed = false, hasRange = false, swap = false, slice = false;
    int16_t dmode = 3, pdisp = -1;
    double low = 0, high = 0, isovalue = 0;
    std::string label, info;
    int16_t shape = 1, settings[3] = {60, 60, 1};
    double size = 0;
};

// The records of an annex (after its banner) or a meta stream; false when
// the stream is missing or empty.
bool ReadNotes(CSSFile& file, const std::string& path, size_t skip, EntityNotes* notes) {
    char* buffer = nullptr;
    int32_t length = 0;
    // A stream no longer than the skipped part has no records: an annex of exactly 38 bytes counts
    // as empty.
    if (ReadPCStream(file, path, &buffer, &length) != 0 || size_t(length) <= skip) {
        free(buffer);
        return false;
    }
    const uint8_t* start = reinterpret_cast<const uint8_t*>(buffer);
    // The end is measured from the unskipped start: with a length of 200 and a skip of 38, the
    // records occupy the last 162 bytes.
    MemFileRec memory{start + skip, start + skip, start + length};
    CardRec* card = NewCard();
    uint32_t id = 0;
    // Reading stops at the first failure, invalid card or end mark. What was collected until then
    // is kept and the result is still true. Cards with other ids are passed over.
    while (card && CardReadMemFile(card, &memory, &id) && id != kCardInvalid && id != kCardEndOfData) {
        if (id == kEntityRecord) {
            char* text = nullptr;
            // The label is converted back to the Mac encoding, as the counterpart of the
            // conversion on writing, but the info text is taken as stored.
            if (CardGetWinStringAsMacString(card, &text) == 0 && text) notes->label = text;
            free(text);
            text = nullptr;
            if (CardGetString(card, &text) == 0 && text) notes->info = text;
            free(text);
            CardGetBoolean(card, &notes->displayed);
            CardGetShort(card, &notes->dmode);
            CardGetShort(card, &notes->pdisp);
            CardGetBoolean(card, &notes->hasRange);
            CardGetDouble(card, &notes->low);
            CardGetDouble(card, &notes->high);
        } else if (id == kSurfaceRecord) {
            CardGetBoolean(card, &notes->swap);
            CardGetDouble(card, &notes->isovalue);
        } else if (id == kSliceRecord) {
            notes->slice = true;
            CardGetShort(card, &notes->shape);
            for (int16_t& v : notes->settings) CardGetShort(card, &v);
            CardGetDouble(card, &notes->size);
        }
    }
    DisposeCard(&card);
    free(buffer);
    return true;
}

// The notes applied to an entity; record is the first host's.
void ApplyNotes(_Molecule* m, _IsoEntity* e, const EntityNotes& n, int firstHostStatus, bool label) {
    // Being displayed takes both the stored flag and a first host of status 3. This only marks the
    // entity; the last loop of ReadPCGraphics loads and shows it.
    e->disp = n.displayed && firstHostStatus == 3 ? 1 : 0;
    // Field and keyword are set together here and below, because some code reads the field and
    // some the keyword string, and the two must agree.
    SetIEKeywordValue(e, "DISP=", e->disp ? "1" : "0");
    e->pdisp = n.pdisp;
    char number[32];
    snprintf(number, sizeof number, "%d", n.pdisp);
    SetIEKeywordValue(e, "PDISP=", number);
    // Reverses the mapping of entityRecord: a stored 4 becomes 0x40000003, and the keyword then
    // holds its decimal form, 1073741827.
    e->dmode = n.dmode == 4 ? 0x40000003 : n.dmode;
    snprintf(number, sizeof number, "%d", e->dmode);
    SetIEKeywordValue(e, "DMODE=", number);
    // ReadMeta passes false because it has already put the label into the keywords that created
    // the entity.
    if (label) {
        SetIELabel(m, e, n.label.empty() ? "Surface" : n.label.c_str(), n.label.empty() ? 1 : 0);
    }
    if (n.swap) SetIEKeywordValue(e, "SWAP=", "1");
}

// A range counts only when it is flagged and both bounds are finite; otherwise the callers leave
// the present range untouched.
bool Finite(const EntityNotes& n) { return n.hasRange && std::isfinite(n.low) && std::isfinite(n.high); }

void ReadAnnex(CSSFile& file, const std::string& path, _Molecule* m, _IsoEntity* e, sur* s) {
    EntityNotes notes;
    // Without an annex the entity stays as ReadPCGraphics created it.
    if (!ReadNotes(file, path, sizeof kBanner, &notes)) return;
    ApplyNotes(m, e, notes, s->status, true);
    // The annex's isovalue is not copied to the surface, which keeps the NaN that marks it as
    // having its own data.
    if (Finite(notes)) {
        s->propMin = float(notes.low);
        s->propMax = float(notes.high);
        SetIEPropVals(e, float(notes.low), float(notes.high));
    }
}

std::string Trimmed(std::string text) {
    // For a text of spaces only, the search gives npos and this erases everything; the next line
    // then computes npos + 1, which is 0, and erases nothing more. Only spaces are trimmed, not
    // tabs.
    text.erase(0, text.find_first_not_of(' '));
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// A meta stream: a slice or a surface made from volumes.
void ReadMeta(CSSFile& file, const std::string& path, _Molecule* m) {
    EntityNotes notes;
    if (!ReadNotes(file, path, 0, &notes)) return;
    std::string info = notes.info;
    // The keys searched for below are in lower case, and the writer stores "Dependent" with a
    // capital.
    for (char& c : info) c = char(tolower(static_cast<unsigned char>(c)));
    makeTextAbsolute(info.data(), 0);
    // The call before edits the characters in place and may leave a shorter text, so the string is
    // cut at its NUL.
    info.resize(strlen(info.c_str()));
    std::vector<char> plain(info.size() + 64, 0);
    removeInfoBrackets(plain.data(), plain.size(), info.c_str());
    info = plain.data();
    const size_t dependent = info.find("dependent");
    // Only a text with this word describes an entity made from other data; the word and what
    // follows it are dropped before the keys are parsed.
    if (dependent == std::string::npos) return;
    info = Trimmed(info.substr(0, dependent));
    char property[kInfoStringMax + 1] = "", resolution[kInfoStringMax + 1] = "", surface[kInfoStringMax + 1] = "";
    InfoParseString(info.c_str(), property, sizeof property, "property=");
    if (!InfoParseString(info.c_str(), resolution, sizeof resolution, "resolution="))
        snprintf(resolution, sizeof resolution, "med");
    std::vector<std::string> hosts;
    char* keywords = nullptr;
    if (notes.slice) {
        // The property names the slice's host, so without it no entity can be built.
        if (!property[0]) return;
        hosts.push_back(std::string("slice=") + property + " resolution=" + resolution);
        keywords = MakeIsoEntityString(hosts[0].c_str(), "slice");
    } else {
        InfoParseString(info.c_str(), surface, sizeof surface, "surface=");
        // The surface goes first and its volumes after it, because the code below takes hosts[0]
        // for the surface or slice itself.
        hosts.push_back(info);
        keywords = MakeIsoEntityString(info.c_str(), "volume");
        // Only volumes already in the molecule can match, so their Graphic streams have to be read
        // before the meta stream.
        for (_vl* v = m->surfaces ? m->surfaces->volumes : nullptr; v; v = v->next) {
            char name[kInfoStringMax + 1] = "", rez[kInfoStringMax + 1] = "";
            InfoParseString(v->info ? v->info : "", name, sizeof name, "volume=");
            InfoParseString(v->info ? v->info : "", rez, sizeof rez, "resolution=");
            // Two volumes may match: "surface=density property=potential resolution=med" picks up
            // the density and the potential volume, but only those of medium resolution.
            if ((strcasecmp(name, surface) == 0 || strcasecmp(name, property) == 0) && strcasecmp(rez, resolution) == 0)
                hosts.push_back(v->info);
        }
    }
    if (!keywords) return;
    std::string withLabel = std::string(keywords) + "LABEL=" + notes.label + "~";
    free(keywords);
    std::vector<const char*> infos;
    // These pointers refer to the strings in hosts, which must stay unchanged until AddIsoEntity
    // has returned.
    for (const std::string& h : hosts) infos.push_back(h.c_str());
    _IsoEntity* e = AddIsoEntity(m, withLabel.c_str(), infos.data(), int(infos.size()));
    if (!e || e->hostCount == 0 || !e->hosts[0]) return;
    ApplyNotes(m, e, notes, e->hosts[0]->status, false);
    if (notes.slice && e->hosts[0]->kind == kIsoHostSlice) {
        SliceRec* slice = static_cast<SliceRec*>(e->hosts[0]->data);
        if (Finite(notes)) SetIEPropVals(e, float(notes.low), float(notes.high));
        slice->shape = notes.shape;
        slice->columns = notes.settings[0];
        slice->rows = notes.settings[1];
        slice->layers = notes.settings[2];
        slice->spacing = float(notes.size);
    } else if (e->hosts[0]->kind == kIsoHostSurface) {
        sur* s = static_cast<sur*>(e->hosts[0]->data);
        if (Finite(notes)) {
            s->propMin = float(notes.low);
            s->propMax = float(notes.high);
            SetIEPropVals(e, float(notes.low), float(notes.high));
        }
        // With a real isovalue the surface counts as derived, so WritePCGraphics will not give it
        // a Graphic stream.
        s->isovalue = float(notes.isovalue);
    }
}

}  // namespace

// Returns -2005 only when the streams cannot be listed. A stream that cannot be read or parsed is
// skipped, and the result is still 0.
int ReadPCGraphics(_Molecule* m, CSSFile& file, const std::string& storage) {
    const std::string base = storage + "/Graphics";
    std::vector<std::string> names;
    if (file.StreamList(base, names) != 1) return -2005;
    float nan;
    // As a float this has an exponent of all ones and a non-zero fraction, which is a NaN. Copying
    // the bytes sets the exact pattern without a numeric conversion.
    const uint32_t bits = 0x7FF00000u;
    memcpy(&nan, &bits, 4);
    for (const std::string& name : names) {
        if (strncasecmp(name.c_str(), "Meta", 4) == 0) {
            ReadMeta(file, base + "/" + name, m);
            continue;
        }
        // An annex is read together with its surface further down, not by itself.
        if (strncasecmp(name.c_str(), "Static", 6) == 0) continue;
        const std::string path = base + "/" + name;
        CStream stream;
        if (!stream.fopen(path, "rb", &file)) continue;
        char header[kHeaderBytes + 1] = {};
        // Only the header is read now; the data stay in the document until something loads them
        // through requestName.
        int32_t got = stream.ReadBinary(header, kHeaderBytes);
        const int64_t size = stream.GetSize();
        stream.fclose();
        // At least 31 bytes are needed, the kind and one byte of info. A shorter header further
        // limits the length searched for the NUL below.
        if (got < kKindBytes + 1) continue;
        std::string info(header + kKindBytes, strnlen(header + kKindBytes, size_t(got - kKindBytes)));
        makeTextAbsolute(info.data(), 0);
        info.resize(strlen(info.c_str()));
        if (info.find("surface=") != std::string::npos) {
            // insertSurface takes a writable buffer, so it gets a copy and info stays intact for
            // the keywords.
            std::string text = info;
            sur* s = insertSurface(m, text.data());
            if (!s) continue;
            s->requestName = strdup(path.c_str());
            s->dataOffset = 0;
            // The size counts the header too, matching the whole stream that
            // GetPCSurfaceDataBuffer reads. Zero, for a surface not of status 3 or one too large
            // for 32 bits, makes FetchData find no data in this document.
            s->dataSize = s->status == 3 && size <= INT32_MAX ? int32_t(size) : 0;
            s->isovalue = nan;
            char* keywords = MakeIsoEntityString(info.c_str(), nullptr);
            const char* infos[1] = {s->info};
            // If no entity results, the surface itself still remains in the molecule.
            _IsoEntity* e = keywords ? AddIsoEntity(m, keywords, infos, 1) : nullptr;
            free(keywords);
            if (e && e->hostCount > 0 && e->hosts[0]) {
                // Host and surface are linked in both directions before the annex is applied to
                // the pair.
                e->hosts[0]->data = s;
                e->hosts[0]->kind = kIsoHostSurface;
                s->owner = e;
                // The shared number pairs them: "Graphic2" leads to "StaticGraphic2".
                ReadAnnex(file, base + "/Static" + name, m, e, s);
            }
        } else if (info.find("volume=") != std::string::npos) {
            // A volume gets no entity of its own; ReadMeta uses it as a host for surfaces.
            std::string text = info;
            _vl* v = insertVolume(m, text.data());
            if (!v) continue;
            v->requestName = strdup(path.c_str());
            v->dataOffset = 0;
            v->dataSize = v->status == 3 && size <= INT32_MAX ? int32_t(size) : 0;
        }
    }
    // Entities the document shows are loaded from its streams and shown; one
    // whose data cannot be read is shown as hidden rather than empty.
    for (_IsoEntity* e = m->isoEntities; e; e = e->next) {
        if (e->disp != 1) continue;
        if (DisplayORVANTASurface(m, e) == 0) {
            OVModelSurfaceOn(m, e, IsoEntityMesh(e));
        } else {
            e->disp = 0;
            SetIEKeywordValue(e, "DISP=", "0");
        }
    }
    return 0;
}
