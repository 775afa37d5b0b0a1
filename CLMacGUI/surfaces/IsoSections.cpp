// The text forms of a molecule's surfaces: the ISOENTITY section, the
// headers of the ISODATA section, and the surface request text.
//
// ISODATA header line:   <info string> <status word>~<byte count>
//                        followed by exactly <byte count> bytes of data
// ISOENTITY:             <keyword string>
//                        @<host info string>        (one line per host)
// Request text:          <info string>  <status word | "dependent">
//                        <request name, or an empty line>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

#include "CLMacGUI/documents/BinaryIO.h"
#include "CLMacGUI/documents/ExchangeFile.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/documents/OmolFile.h"
#include "CLMacGUI/documents/SafeWrite.h"
#include "CLMacGUI/documents/SectionFile.h"
#include "CLMacGUI/documents/WindowsDocument.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/surfaces/ExchangeSurfaces.h"
#include "CLMacGUI/surfaces/Surfaces.h"
#include "CLMacGUI/surfaces/WindowsGraphics.h"

namespace {

constexpr size_t kLineMax = 1023;

// Splits text into lines of at most kLineMax characters (longer lines are
// cut), stopping after a line that contains endWord.
std::vector<std::string> sectionLines(const char* text, const char* endWord, bool* ended) {
    std::vector<std::string> lines;
    *ended = false;
    if (!text) return lines;
    const char* p = text;
    while (*p) {
        const char* eol = std::strchr(p, '\n');
        const size_t n = eol ? static_cast<size_t>(eol - p) : std::strlen(p);
        // Only the stored copy is cut. The scan goes on after the real line end, so the rest of a
        // long line is dropped and does not turn up as a line of its own.
        std::string line(p, n < kLineMax ? n : kLineMax);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The end word may stand anywhere in the line, and that line is not returned.
        if (line.find(endWord) != std::string::npos) {
            *ended = true;
            break;
        }
        lines.push_back(line);
        if (!eol) break;
        p = eol + 1;
    }
    return lines;
}

bool ownedVolume(_Molecule* molecule, const _vl* volume) {
    return HostDataIsOwned(molecule, volume, kIsoHostVolume) != nullptr;
}

// walkIsoDataHeaders takes an offset of zero as no section, so after this the old position is not
// read again.
void clearIsoDataPosition(_Molecule* molecule) {
    auto* table = molecule->sections;
    if (!table) return;
    table->rows[kSectionIsoData].offset = 0;
    table->rows[kSectionIsoData].length = 0;
}

// The byte count is 0 because these headers are written without data blocks behind them.
int addHeader(OVString** text, const char* info, int status) {
    std::string line = std::string(info ? info : "") + " " + SurfaceStatusWord(status) + "~0";
    return AddLineToOVString(text, line.c_str());
}

}  // namespace

// NaN in isovalue marks a mesh that the graphics engine makes and the document stores. NaN never
// equals itself, so isnan is the only usable test. The mesh must also have an entity; one that no
// entity hosts is not stored.
int IsStoredEngineMesh(_Molecule* molecule, const sur* surface) {
    return surface && std::isnan(surface->isovalue) && HostDataIsOwned(molecule, surface, kIsoHostSurface) ? 1 : 0;
}

// Without entities nothing is written, not even the begin line, so a caller can tell from the text
// length whether there is a section. The first error stops the writing and leaves no end line.
int WriteIsoEntitySection(_Molecule* molecule, OVString** text) {
    if (!molecule || !molecule->isoEntities) return 0;
    int s = AddLineToOVString(text, "BEGINISOENTITY");
    for (_IsoEntity* e = molecule->isoEntities; e && !s; e = e->next) {
        s = AddLineToOVString(text, e->keywords ? e->keywords : "");
        for (int i = 0; i < e->hostCount && !s; ++i)
            if (e->hosts[i]) s = AddLineToOVString(text, (std::string("@") + (e->hosts[i]->info ? e->hosts[i]->info : "")).c_str());
    }
    if (!s) s = AddLineToOVString(text, "ENDISOENTITY");
    return s;
}

int WriteIsoDataSectionHeaders(_Molecule* molecule, OVString** text) {
    if (!molecule || !molecule->surfaces) return 0;
    MCsurface* lists = molecule->surfaces;
    if (!molecule->isoEntities || (!lists->surfaces && !lists->volumes)) {
        clearIsoDataPosition(molecule);
        return 0;
    }
    int s = AddLineToOVString(text, "BEGINISODATA");
    // Meshes made here from volumes are passed over, as they can be made again from the volumes,
    // which are written below.
    for (sur* m = lists->surfaces; m && !s; m = m->next)
        if (IsStoredEngineMesh(molecule, m)) s = addHeader(text, m->info, m->status);
    for (_vl* v = lists->volumes; v && !s; v = v->next)
        if (ownedVolume(molecule, v)) s = addHeader(text, v->info, v->status);
    if (!s) s = AddLineToOVString(text, "ENDISODATA");
    return s;
}

namespace {

// size bytes of f from offset (all of it for size < 0), base64-encoded
// unless raw; false when they cannot be read.
bool readBlock(FILE* f, int64_t offset, int64_t size, bool raw, std::string* out) {
    if (!f || std::fseek(f, long(offset), SEEK_SET) != 0) return false;
    if (size < 0) {
        if (std::fseek(f, 0, SEEK_END) != 0) return false;
        // A negative size means everything from offset to the end; a file shorter than offset
        // fails.
        size = std::ftell(f) - offset;
        if (size < 0 || std::fseek(f, long(offset), SEEK_SET) != 0) return false;
    }
    if (raw) {
        // Raw is for bytes that are already base64, which are copied unchanged.
        out->assign(size_t(size), '\0');
        return std::fread(out->data(), 1, out->size(), f) == out->size();
    }
    FILE* encoded = std::tmpfile();
    if (!encoded) return false;
    // The encoded size is not known beforehand, so the text goes through a temporary file, whose
    // write position then gives its length. The last argument is 1 to encode; writeDecodedBlock
    // passes 0 to decode.
    bool ok = SpoolB64DataPOSIX(f, size, encoded, 1) == 0;
    const long length = std::ftell(encoded);
    if (ok && length > 0) {
        out->assign(size_t(length), '\0');
        std::rewind(encoded);
        ok = std::fread(out->data(), 1, out->size(), encoded) == out->size();
    }
    std::fclose(encoded);
    // The block must end its line, or the next header would start in the middle of one. The added
    // newline is part of the block and is counted in its header.
    if (ok && (out->empty() || out->back() != '\n')) out->push_back('\n');
    return ok && !out->empty();
}

// The stream of a Windows-version document, base64-encoded.
bool windowsStreamBlock(_Molecule* m, const char* streamPath, int32_t size, std::string* out) {
    char* data = nullptr;
    int32_t length = 0;
    if (GetPCSurfaceDataBuffer(m, streamPath, size, &data, &length) != 0 || length <= 0) {
        // The buffer is freed on failure too, since it may have been allocated before the error.
        std::free(data);
        return false;
    }
    FILE* f = std::tmpfile();
    // readBlock seeks before it reads, which a stream needs when it changes from writing to
    // reading.
    bool ok = f && std::fwrite(data, 1, size_t(length), f) == size_t(length) && std::fflush(f) == 0 &&
              readBlock(f, 0, length, false, out);
    if (f) std::fclose(f);
    std::free(data);
    return ok;
}

// The data block of a record (a mesh s or a volume v): where its data lie
// now, as the ISODATA section holds them; empty when there is no source.
std::string dataBlock(_Molecule* m, FILE* previous, sur* s, _vl* v) {
    // Exactly one of s and v is given; every field is taken from that one.
    const char* requestName = s ? s->requestName : v->requestName;
    const int32_t offset = s ? s->dataOffset : v->dataOffset;
    const int32_t size = s ? s->dataSize : v->dataSize;
    std::string block;
    bool ok = false;
    // The sources are tried in a fixed order: the work folder, data kept elsewhere, a Windows
    // stream, an exchange file, then the previous document. Once a source is chosen, a failed read
    // gives an empty block and does not go on to the next one.
    if (FILE* computed = OpenWorkFolderRequest(m, requestName)) {
        ok = readBlock(computed, 0, -1, false, &block);
        std::fclose(computed);
    } else if (m->surfaces->dataElsewhere) {
        int64_t start = 0, length = 0;
        FILE* f = OpenDataElsewhere(m, requestName, offset, size, &start, &length);
        // A file that could not be opened is handled by readBlock, which fails on null.
        ok = readBlock(f, start, length, false, &block);
        if (f) std::fclose(f);
    } else if (m->docType == kDocTypeWindows && requestName) {
        ok = windowsStreamBlock(m, requestName, size, &block);
    } else if (m->docType == kExchangeFileType) {
        // The mesh in the engine's surface layout, as the job would write it.
        FILE* encoded = s ? std::tmpfile() : nullptr;
        // The spool call has already encoded the mesh, so it is read back raw. Volumes have no
        // source in an exchange file and come out empty.
        ok = encoded && SpoolExchangeMeshOfDocument(m, s, encoded, 1) == 0 && readBlock(encoded, 0, -1, true, &block);
        if (encoded) std::fclose(encoded);
        if (ok && !block.empty() && block.back() != '\n') block.push_back('\n');
    } else if (size > 0) {
        // The previous document holds the block as base64, so it is copied as it stands, using the
        // offset and size from the last reading.
        ok = readBlock(previous, offset, size, true, &block);
    }
    if (!ok) block.clear();
    return block;
}

// The block is fetched before the header is written, because the header needs its size and whether
// it exists. A block "QUJD" with its newline gives a header ending in "~5"; no block gives
// "pending~0".
int addBlock(OVString** text, _Molecule* m, FILE* previous, int keep, sur* s, _vl* v) {
    const char* info = s ? s->info : v->info;
    const int status = s ? s->status : v->status;
    const std::string block = keep ? dataBlock(m, previous, s, v) : std::string();
    const std::string header = std::string(info ? info : "") + " " + (block.empty() ? "pending" : SurfaceStatusWord(status)) +
                               "~" + std::to_string(block.size());
    int error = AddLineToOVString(text, header.c_str());
    if (!error && !block.empty()) error = AddCharsToOVString(text, block.data(), int32_t(block.size()));
    return error;
}

}  // namespace

// The records' offsets still refer to previous, which must stay open and unchanged until this
// returns. They are not updated here: ReloadSurfaceOffsets takes the new ones from the file once
// it is written. With keep zero every record is written as pending.
int WriteIsoDataSection(_Molecule* molecule, FILE* previous, int keep, OVString** text) {
    if (!molecule || !molecule->surfaces) return 0;
    MCsurface* lists = molecule->surfaces;
    if (!molecule->isoEntities || (!lists->surfaces && !lists->volumes)) {
        clearIsoDataPosition(molecule);
        return 0;
    }
    int s = AddLineToOVString(text, "BEGINISODATA");
    for (sur* m = lists->surfaces; m && !s; m = m->next)
        if (IsStoredEngineMesh(molecule, m))
            s = addBlock(text, molecule, previous, keep, m, nullptr);
    for (_vl* v = lists->volumes; v && !s; v = v->next)
        if (ownedVolume(molecule, v))
            s = addBlock(text, molecule, previous, keep, nullptr, v);
    if (!s) s = AddLineToOVString(text, "ENDISODATA");
    return s;
}

// Expects header lines only, since a data block in the text would be read as headers.
int LoadIsoDataHeadersOnly(_Molecule* molecule, const char* text) {
    if (!molecule || !molecule->surfaces) return -50;
    bool ended = false;
    for (const std::string& line : sectionLines(text, "ENDISODATA", &ended)) {
        // Without a '~' find returns npos, and substr then keeps the whole line.
        std::string info = line.substr(0, line.find('~'));
        if (info.find("surface=") != std::string::npos) {
            sur* m = insertSurface(molecule, info.data());
            if (!m) return -108;
            // The status word in the text is ignored: the new record has no data, whatever the
            // source had.
            m->status = 2;
            m->isovalue = std::nanf("");
        } else if (info.find("volume=") != std::string::npos) {
            _vl* v = insertVolume(molecule, info.data());
            if (!v) return -108;
            v->status = 2;
        }
    }
    return 0;
}

// Each keyword line takes the '@' lines directly after it. Of the lines K1, @a, @b, K2, the entity
// K1 gets hosts a and b, and K2 is skipped for having none.
int readIsoEntities(_Molecule* molecule, const char* text) {
    if (!molecule || !molecule->surfaces) return -50;
    bool ended = false;
    const std::vector<std::string> lines = sectionLines(text, "ENDISOENTITY", &ended);
    for (size_t i = 0; i < lines.size();) {
        const std::string& keywords = lines[i++];
        if (!keywords.empty() && keywords[0] == '@') continue;  // a host line without entity
        std::vector<std::string> hosts;
        for (; i < lines.size() && !lines[i].empty() && lines[i][0] == '@'; ++i) {
            std::string host = lines[i].substr(1);
            StripSurfaceStatus(host.data());
            // Pushing c_str() makes a string of the right length; host itself keeps its old size
            // after the word is cut off inside it.
            hosts.push_back(host.c_str());
        }
        if (hosts.empty()) continue;
        // These pointers lead into hosts, so hosts must not change until AddIsoEntity has
        // returned.
        std::vector<const char*> infos;
        for (const std::string& h : hosts) infos.push_back(h.c_str());
        _IsoEntity* e = AddIsoEntity(molecule, keywords.c_str(), infos.data(), static_cast<int>(infos.size()));
        // An entity that cannot be made is passed over and the rest are still read.
        if (!e) continue;
        // The saved level replaces the mesh's isovalue. Being a number and not NaN, it also keeps
        // this mesh out of the stored ones in IsStoredEngineMesh.
        if (e->kind == kIsoEntityAdjustable && e->hostCount > 0 && e->hosts[0] && e->hosts[0]->data &&
            e->hosts[0]->kind == kIsoHostSurface) {
            char value[kIsoValueMax + 1];
            if (GetIEKeywordValue(e->keywords, value, sizeof value, "PREFISO="))
                static_cast<sur*>(e->hosts[0]->data)->isovalue = static_cast<float>(std::atof(value));
        }
        SetIsoEntityStatus(e);
    }
    return 0;
}

// The records should be there first, from loadIsoData: makeHost takes a host's status from the
// record it finds, and would otherwise insert new records without data.
int loadIsoEntities(_Molecule* molecule, FILE* file) {
    if (!molecule || !molecule->surfaces || !file) return -50;
    HeaderSectionRec* rows = MoleculeSectionTable(molecule);
    if (!rows) return -108;
    char* body = nullptr;
    int s = MakeSectionBufPOSIX(file, rows, kSectionIsoEntity, &body);
    // A document without this section simply has no entities, which is not an error.
    if (s == kDocNoData) return 0;
    if (s) return s;
    s = readIsoEntities(molecule, body);
    std::free(body);
    if (s) return s;
    for (_IsoEntity* e = molecule->isoEntities; e; e = e->next) {
        // SetIsoEntityStatus has already set disp to -1 for entities with uncompleted hosts, so
        // those are not loaded.
        if (e->disp != 1) continue;
        // The first mesh that fails ends the loading; the entities stay in the list, but the later
        // ones are not shown.
        if ((s = DisplayProEntityFrom(molecule, e, file))) return s;
        OVModelSurfaceOn(molecule, e, IsoEntityMesh(e));
    }
    return 0;
}

// Copies by writing the source as section text and reading that into the destination, whose own
// surfaces are freed first. Mesh and volume data are not copied, so the new records wait for
// theirs with status 2.
int CloneIsoEntityTree(_Molecule* source, _Molecule* destination) {
    if (!source || !destination || source == destination) return -50;
    freeMoleculeSurfaceData(destination);
    OVString* text = nullptr;
    int s = NewOVString(&text);
    if (s) return s;
    // Skips the begin line, giving the readers the text after it. The pointer leads into the
    // buffer of text, so it holds only until text is changed.
    auto body = [&]() {
        const char* all = GetOVStringBuffer(text);
        const char* eol = all ? std::strchr(all, '\n') : nullptr;
        return eol ? eol + 1 : "";
    };
    // The data headers go first, so that the hosts made by readIsoEntities find these records and
    // do not insert others.
    s = WriteIsoDataSectionHeaders(source, &text);
    if (!s && GetOVStringLen(text) > 0) s = LoadIsoDataHeadersOnly(destination, body());
    if (!s) {
        ClearOVString(text);
        s = WriteIsoEntitySection(source, &text);
        if (!s && GetOVStringLen(text) > 0) s = readIsoEntities(destination, body());
    }
    DisposeOVString(&text);
    return s;
}

namespace {

bool hasRequests(const _Molecule* molecule) {
    return molecule && molecule->surfaces && molecule->isoEntities &&
           (molecule->surfaces->surfaces || molecule->surfaces->volumes);
}

// The requests in their order: every mesh (one made here from volumes is
// "dependent"), then every volume an entity owns. visit(info, status word,
// mesh or null, volume or null, number from 1); the first error ends it.
template <typename Visit>
int forEachRequest(_Molecule* molecule, Visit visit) {
    MCsurface* lists = molecule->surfaces;
    int number = 1, s = 0;
    for (sur* m = lists->surfaces; m && !s; m = m->next) {
        // The old status word is cut from the record's own info string, so that the current word
        // is not written beside it.
        if (m->info) StripSurfaceStatus(m->info);
        const char* word = IsStoredEngineMesh(molecule, m) ? SurfaceStatusWord(m->status) : "dependent";
        s = visit(m->info ? m->info : "", word, m, static_cast<_vl*>(nullptr), number++);
    }
    for (_vl* v = lists->volumes; v && !s; v = v->next) {
        // Skipped volumes use up no number: two meshes and one owned volume are 1, 2 and 3, even
        // with an unowned volume before it.
        if (!ownedVolume(molecule, v)) continue;
        if (v->info) StripSurfaceStatus(v->info);
        s = visit(v->info ? v->info : "", SurfaceStatusWord(v->status), static_cast<sur*>(nullptr), v, number++);
    }
    return s;
}

std::string requestFileName(int number) { return "gr_request." + std::to_string(number); }

}  // namespace

// Each request takes two lines. A first mesh made from volumes, with info "surface=homo", gives
// "surface=homo  dependent" and then "gr_request.1" when names are assigned.
int composeSurfaceInfoString(_Molecule* molecule, OVString** text) {
    if (!hasRequests(molecule)) return 0;
    // Records computed in a work folder keep the names of their files there.
    MCsurface* lists = molecule->surfaces;
    const bool name = molecule->docType == kDocTypeMolecule && !lists->dataElsewhere && !lists->workFolder;
    return forEachRequest(molecule, [&](const char* info, const char* word, sur* m, _vl* v, int number) {
        char** requestName = m ? &m->requestName : &v->requestName;
        if (int s = AddLineToOVString(text, (std::string(info) + "  " + word).c_str())) return s;
        if (name) {
            // The copy is made first, so the old name survives when memory runs out.
            char* copy = strdup(requestFileName(number).c_str());
            if (!copy) return -108;
            std::free(*requestName);
            *requestName = copy;
        }
        // A request without a name still gets its empty line, which keeps the text at two lines
        // for each request.
        return AddLineToOVString(text, *requestName ? *requestName : "");
    });
}

namespace {

// A base64 block decoded into the file at path; a file that cannot be made
// is passed over.
int writeDecodedBlock(const std::string& path, const std::string& block) {
    // The decoder reads from a stream, so the block is put into a temporary file first.
    FILE* encoded = std::tmpfile();
    if (!encoded) return -38;
    int s = std::fwrite(block.data(), 1, block.size(), encoded) == block.size() ? 0 : -36;
    std::rewind(encoded);
    SafeWriteFile out;
    // When the target cannot be opened s stays 0, and the caller goes on with the next request.
    if (!s && SafeWriteBegin(&out, path.c_str()) == 0) {
        s = SpoolB64DataPOSIX(encoded, int64_t(block.size()), out.stream, 0);
        // On a decoding error the write is given up instead of committed, so no partly decoded
        // file is put in place.
        if (s) SafeWriteAbort(&out);
        else s = SafeWriteCommit(&out, nullptr);
    }
    std::fclose(encoded);
    return s;
}

}  // namespace

// The request files are written during the walk and the info file after it, so info is written
// only once the walk has ended without error.
int WriteORVANTAGraphics(_Molecule* molecule, FILE* previous, int keep, const char* folder) {
    if (!molecule || !folder) return -50;
    if (!hasRequests(molecule)) return 0;
    const std::string base(folder);
    std::string info;
    int s = forEachRequest(molecule, [&](const char* text, const char* word, sur* m, _vl* v, int number) {
        const std::string name = requestFileName(number);
        // A mesh made here from volumes gets no file and keeps the word "dependent"; an empty
        // block turns only a stored record into "pending".
        const bool stored = !m || IsStoredEngineMesh(molecule, m);
        const std::string block = stored && keep ? dataBlock(molecule, previous, m, v) : std::string();
        // A stored record without its data is computed again.
        info += std::string(text) + "  " + (stored && block.empty() ? "pending" : word) + "\n" + name + "\n";
        return block.empty() ? 0 : writeDecodedBlock(base + "/" + name, block);
    });
    if (!s) s = SafeWriteBytes((base + "/info").c_str(), info.data(), info.size());
    return s == -38 ? 0 : s;
}

// ====================================================== ISODATA in a file

namespace {

constexpr int kEndOfFile = -39;

// Walks the header lines of the ISODATA section that begins at offset:
// visit(info without status word, status, byte count, data position).
// 0 at the end line; 400 no section, 403 bad offset, 401 no begin line,
// -39 when the file ends first.
template <typename Visit>
int walkIsoDataHeaders(FILE* f, int64_t offset, Visit visit) {
    // Offset 0 is how the section table says there is no such section, so it is reported apart
    // from a bad offset.
    if (offset <= 0) return kDocNoData;
    if (std::fseek(f, static_cast<long>(offset), SEEK_SET) != 0) return kDocBadOffset;
    char line[kLineMax + 2];
    if (!std::fgets(line, sizeof line, f) || !std::strstr(line, "BEGINISODATA")) return kDocNoHeaderKeyword;
    // The file's end is needed to check the counts below, since fseek can move past the end
    // without an error. The begin line is then read again to get back to the first header.
    std::fseek(f, 0, SEEK_END);
    const long fileEnd = std::ftell(f);
    std::fseek(f, static_cast<long>(offset), SEEK_SET);
    std::fgets(line, sizeof line, f);
    while (std::fgets(line, sizeof line, f)) {
        if (std::strstr(line, "ENDISODATA")) return 0;
        line[std::strcspn(line, "\r\n")] = '\0';
        char* tilde = std::strchr(line, '~');
        // A line without '~' counts as having no data, and the next line is read as a header.
        long count = 0;
        if (tilde) {
            *tilde = '\0';
            count = std::strtol(tilde + 1, nullptr, 10);
        }
        // This is the first byte after the header line, where the data begin. With here at 125 and
        // a count of 5, the next header is read from 130.
        const long here = std::ftell(f);
        // A count beyond the file ends the reading: the data are not there.
        if (count > 0 && (count > fileEnd - here || std::fseek(f, count, SEEK_CUR) != 0)) return kEndOfFile;
        // The line has been cut at '~' by now, so the status word stands at its end for stripping.
        const int status = StripSurfaceStatus(line);
        // The text passed is the line buffer, overwritten by the next read, so a visitor must copy
        // what it keeps. Records without data get position 0.
        visit(line, status, count > 0 ? static_cast<int32_t>(count) : 0, count > 0 ? static_cast<int32_t>(here) : 0);
    }
    return kEndOfFile;
}

int64_t isoDataOffset(_Molecule* m) { return m->sections ? m->sections->rows[kSectionIsoData].offset : 0; }

}  // namespace

// Only positions and sizes are recorded; the data stay in the file. Records inserted before an
// error remain.
int loadIsoData(_Molecule* molecule, FILE* file) {
    if (!molecule || !molecule->surfaces || !file) return -50;
    return walkIsoDataHeaders(file, isoDataOffset(molecule), [&](char* info, int status, int32_t size, int32_t at) {
        std::string text(info);
        if (text.find("surface=") != std::string::npos) {
            sur* s = insertSurface(molecule, text.data());
            if (!s) return;
            // A record counts as completed only if its data are really there: a header with "~0"
            // gets status 2 whatever its word says.
            s->status = size > 0 ? status : 2;
            s->dataOffset = at;
            s->dataSize = size;
            // Every mesh in this section came from the engine, as adjustable ones are not written,
            // so each gets the NaN mark that IsStoredEngineMesh looks for.
            s->isovalue = std::nanf("");
        } else if (text.find("volume=") != std::string::npos) {
            _vl* v = insertVolume(molecule, text.data());
            if (!v) return;
            v->status = size > 0 ? status : 2;
            v->dataOffset = at;
            v->dataSize = size;
        }
    });
}

namespace {

// Hosts with data take their record's status; then the entity's state.
void refreshEntities(_Molecule* molecule) {
    for (_IsoEntity* e = molecule->isoEntities; e; e = e->next) {
        for (int i = 0; i < e->hostCount; ++i) {
            IsoHost* h = e->hosts[i];
            if (!h || !h->data) continue;
            // The hosts must be updated before SetIsoEntityStatus, which works out the overall
            // status from them.
            if (h->kind == kIsoHostSurface) h->status = static_cast<sur*>(h->data)->status;
            if (h->kind == kIsoHostVolume) h->status = static_cast<_vl*>(h->data)->status;
        }
        SetIsoEntityStatus(e);
    }
}

bool beginsWith(const char* text, const char* prefix) {
    return text && strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

// Gives the existing records their positions in a newly written file. Meshes already in memory are
// kept, unlike in ReloadIsoData, and no record is added.
int ReloadSurfaceOffsets(_Molecule* molecule, FILE* file) {
    if (!file) return -38;
    if (!molecule || !molecule->surfaces) return -50;
    const int s = walkIsoDataHeaders(file, isoDataOffset(molecule), [&](char* info, int status, int32_t size, int32_t at) {
        const int word = size > 0 ? status : 2;
        if (std::strstr(info, "surface=")) {
            // The walk goes on after a match, so every record beginning with the header's text
            // gets the same position.
            for (sur* m = molecule->surfaces->surfaces; m; m = m->next)
                if (beginsWith(m->info, info)) m->dataOffset = at, m->dataSize = size, m->status = word;
        } else if (std::strstr(info, "volume=")) {
            for (_vl* v = molecule->surfaces->volumes; v; v = v->next)
                if (beginsWith(v->info, info)) v->dataOffset = at, v->dataSize = size, v->status = word;
        }
    });
    // Done even after an error, because some records may already have changed by then.
    refreshEntities(molecule);
    return s;
}

// For data that have changed: what is in memory is freed and the record pointed at the new block.
// The search goes through the entities' hosts, so a record that no entity uses is left as it was.
int ReloadIsoData(_Molecule* molecule, FILE* file) {
    if (!file || !molecule || !molecule->surfaces) return 0;
    const int s = walkIsoDataHeaders(file, isoDataOffset(molecule), [&](char* info, int status, int32_t size, int32_t at) {
        for (_IsoEntity* e = molecule->isoEntities; e; e = e->next)
            for (int i = 0; i < e->hostCount; ++i) {
                IsoHost* h = e->hosts[i];
                // Here the info strings must be equal, case included, not just begin alike as in
                // ReloadSurfaceOffsets.
                if (!h || !h->info || std::strcmp(h->info, info) != 0) continue;
                h->status = status;
                if (h->kind == kIsoHostSurface && h->data) {
                    sur* m = static_cast<sur*>(h->data);
                    freeSurfaceData(m, 1);
                    m->dataSize = size, m->status = status, m->dataOffset = at;
                } else if (h->kind == kIsoHostVolume && h->data) {
                    _vl* v = static_cast<_vl*>(h->data);
                    freeVolumeData(v);
                    v->dataSize = size, v->status = status, v->dataOffset = at;
                }
            }
    });
    // The walk has set the host statuses itself, so only the entities' display state is left to
    // work out.
    for (_IsoEntity* e = molecule->isoEntities; e; e = e->next) SetIsoEntityStatus(e);
    return s;
}
