// Loading an entity's data where the molecule's document keeps it: the
// base64 blocks of a single-file document, the request files of a molecule
// directory. Request names come from documents, so a name is taken only as
// one file of the directory, opened read-only without following links.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CLMacGUI/documents/BinaryIO.h"
#include "CLMacGUI/documents/ExchangeFile.h"
#include "CLMacGUI/documents/HostParamsPath.h"
#include "CLMacGUI/surfaces/ExchangeSurfaces.h"
#include "CLMacGUI/documents/OmolFile.h"
#include "CLMacGUI/documents/SectionFile.h"
#include "CLMacGUI/documents/WindowsDocument.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/surfaces/Surfaces.h"
#include "CLMacGUI/surfaces/WindowsGraphics.h"

namespace {

// A private scratch file, already unlinked: decoded data never lie in a
// shared folder under a name.
FILE* scratchFile() {
    // mkstemp writes the chosen name over the X's in path, so the unlink below removes the file
    // that was really created. From then on the data live only as long as the descriptor, and
    // closing the stream frees them. The caller owns the stream; null covers every failure.
    char folder[4096];
    if (GetHostParamsPath(folder, sizeof folder) != 0) return nullptr;
    std::string path = std::string(folder) + "/surface.XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) return nullptr;
    unlink(path.c_str());
    FILE* f = fdopen(fd, "w+b");
    // A failed fdopen takes no ownership, so the descriptor has to be closed here or it would
    // leak.
    if (!f) close(fd);
    return f;
}

// Decodes the base64 block at offset into a scratch file, rewound; null and
// the status when that fails.
FILE* decodeBlock(FILE* document, int32_t offset, int32_t size, int* status) {
    // A null document gives -38 and a failed seek gives the negated errno. Callers that have no
    // document stream pass null, so for them a block kept inside the document ends here.
    if (!document || std::fseek(document, offset, SEEK_SET) != 0) {
        *status = document ? -errno : -38;
        return nullptr;
    }
    FILE* scratch = scratchFile();
    if (!scratch) {
        *status = -38;
        return nullptr;
    }
    // The block is decoded in full before anyone reads it, so a failure part way never hands out
    // half a surface; closing the scratch stream also discards its unlinked file.
    if ((*status = SpoolB64DataPOSIX(document, size, scratch, 0)) != 0) {
        std::fclose(scratch);
        return nullptr;
    }
    // Writing left the position at the end, and a stream opened for update must be repositioned
    // before it changes from writing to reading.
    std::rewind(scratch);
    return scratch;
}

// A request name is one file name of the directory.
bool isPlainName(const char* name) {
    // Null and empty names are refused. The leading dot rule shuts out "." and ".." as well as
    // hidden files, and the slash rule shuts out every path: "homo.vol" passes, "../homo.vol" and
    // "sub/homo.vol" do not.
    return name && *name && name[0] != '.' && !std::strchr(name, '/');
}

// The molecule directory of the molecule's document: the document's path
// when it is a folder, else the folder holding it.
std::string directoryOf(const _Molecule* m) {
    // A work folder wins over the document's own place, so request names then resolve there
    // whatever the document type.
    if (m->surfaces && m->surfaces->workFolder) return m->surfaces->workFolder;
    char path[4096];
    // An empty result means no folder is known; openRequest tests for it before it opens anything.
    if (!m->doc || !m->doc->file || FSRefMakePath(m->doc->file, reinterpret_cast<UInt8*>(path), sizeof path) != noErr)
        return "";
    struct stat st;
    if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) return path;
    // The slash itself is left out: "/a/b/c.mol" gives "/a/b". A path without a slash gives the
    // current folder.
    const char* slash = std::strrchr(path, '/');
    return slash ? std::string(path, size_t(slash - path)) : std::string(".");
}

// Opens a request file of the molecule's directory for reading; null when
// the name is not a plain file name or the file cannot be opened.
FILE* openRequest(const _Molecule* m, const char* name) {
    if (!isPlainName(name)) return nullptr;
    const std::string folder = directoryOf(m);
    if (folder.empty()) return nullptr;
    // The folder is opened first and the name is then looked up relative to that descriptor, so
    // folder and file cannot come from two different resolutions of the path. O_DIRECTORY makes
    // the open fail on anything but a folder.
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return nullptr;
    // O_NOFOLLOW makes the open fail when the name itself is a symbolic link, so a request cannot
    // lead out of the folder that way.
    const int fd = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // The file's descriptor does not depend on the folder's, so the folder can be closed before
    // the result is tested.
    close(dir);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, "rb");
    if (!f) close(fd);
    return f;
}

}  // namespace

// Gives other sources the same name checks as the loaders here. The molecule must not be null,
// because directoryOf reads through it; the caller closes the stream.
FILE* OpenSurfaceRequestFile(const _Molecule* m, const char* name) { return openRequest(m, name); }

// Answers only when a work folder is set, and directoryOf then returns that same folder.
// loadVolume and loadProSurface call it first, so a computed file there takes the place of the
// data kept in the document.
FILE* OpenWorkFolderRequest(const _Molecule* m, const char* name) {
    return m && m->surfaces && m->surfaces->workFolder && name ? openRequest(m, name) : nullptr;
}

FILE* OpenDataElsewhere(const _Molecule* m, const char* requestName, int32_t offset, int32_t size, int64_t* start,
                        int64_t* length) {
    // Start and length are left untouched on this return, so the caller must look at them only
    // when it gets a stream.
    if (!m || !m->surfaces || !m->surfaces->dataElsewhere) return nullptr;
    // A directory molecule has one file per request, so the start is 0 and length -1 stands in for
    // a size that is not known here. Other documents share one graphics file and need the block's
    // offset and size.
    if (m->docType == kDocTypeDirectory && requestName) {
        *start = 0;
        *length = -1;
        return openRequest(m, requestName);
    }
    if (size <= 0) return nullptr;
    const std::string path = SurfaceDocumentPath(m);
    *start = offset;
    *length = size;
    // The graphics file lies beside the document under its name plus a suffix: "/a/mol" leads to
    // "/a/mol graphics". The stream is not moved to the start; that is left to the caller.
    return path.empty() ? nullptr : std::fopen((path + " graphics").c_str(), "rb");
}

std::string SurfaceDocumentPath(const _Molecule* m) {
    char path[4096];
    if (!m || !m->doc || !m->doc->file || FSRefMakePath(m->doc->file, reinterpret_cast<UInt8*>(path), sizeof path) != noErr)
        return "";
    return path;
}

namespace {

std::string upper(const char* text) {
    std::string out(text ? text : "");
    // The cast to unsigned char matters: toupper is undefined for negative values, which plain
    // char can hold for bytes above 127.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

sur* hostSurface(const _IsoEntity* e) {
    // The kind is checked before the data pointer is cast, since that pointer carries no type of
    // its own. Host 0 is the surface or slice; volumes are looked up from host 1 on.
    if (!e || e->hostCount < 1 || !e->hosts[0] || e->hosts[0]->kind != kIsoHostSurface) return nullptr;
    return static_cast<sur*>(e->hosts[0]->data);
}

SliceRec* hostSlice(const _IsoEntity* e) {
    if (!e || e->hostCount < 1 || !e->hosts[0] || e->hosts[0]->kind != kIsoHostSlice) return nullptr;
    return static_cast<SliceRec*>(e->hosts[0]->data);
}

_vl* hostVolume(const _IsoEntity* e, int k) {
    // An index past the last host gives null, which loadVolume turns into -1, so callers need not
    // check the count first.
    if (!e || k >= e->hostCount || !e->hosts[k] || e->hosts[k]->kind != kIsoHostVolume) return nullptr;
    return static_cast<_vl*>(e->hosts[k]->data);
}

// Loads the volumes of hosts 1 onwards for their surface or slice.
int loadHostVolumes(_Molecule* m, _IsoEntity* e, void* target, FILE* document) {
    // Each loadVolume call also ties its volume to the target, so the surface is complete only
    // after the whole loop. The first failure ends it, with the earlier volumes already loaded and
    // counted.
    for (int32_t k = 1; k < e->hostCount; ++k)
        if (int status = loadVolume(m, e, target, hostVolume(e, k), document)) return status;
    return 0;
}

}  // namespace

int loadVolume(_Molecule* m, _IsoEntity* e, void* target, _vl* v, FILE* document) {
    if (!m || !v) return -1;
    // A use count of 0 means the grid has to be read; a volume shared with another entity skips
    // the whole block and is only tied and counted again.
    if (v->useCount == 0) {
        FILE* computed = OpenWorkFolderRequest(m, v->requestName);
        // Without a recorded size and without a computed file there is nothing to read. The
        // computed file is opened before this test so that it can stand in for missing document
        // data.
        if (v->dataSize == 0 && !computed) return -1;
        int status = 0;
        if (computed) {
            status = loadVolumeData(v, computed);
            std::fclose(computed);
        } else if (m->docType == kDocTypeMolecule) {
            FILE* data = decodeBlock(document, v->dataOffset, v->dataSize, &status);
            if (!data) return status;
            status = loadVolumeData(v, data);
            std::fclose(data);
        } else if (m->docType == kDocTypeDirectory) {
            if (!v->requestName) return -43;
            FILE* data = openRequest(m, v->requestName);
            if (!data) return -43;
            status = loadVolumeData(v, data);
            std::fclose(data);
        } else if (m->docType == kDocTypeWindows) {
            status = LoadPCVolumeData(m, v);
        }
        if (status) return status;
        MinMaxVolume(v, nullptr, nullptr);
    }
    if (e && e->kind == kIsoEntityAdjustable && target) {
        char value[kIsoValueMax + 1];
        char word[kInfoStringMax + 1] = "";
        parseVol(v->info, word, sizeof word);
        auto* s = static_cast<sur*>(target);
        GetIEKeywordValue(e->keywords, value, sizeof value, "TYPE=");
        // Both words are raised to capitals, so "homo" matches TYPE=HOMO. TYPE is tried before
        // PROP, so a volume that fits both becomes the one that shapes the surface.
        if (upper(value) == upper(word)) {
            s->geomVolume = v;
        } else if (GetIEKeywordValue(e->keywords, value, sizeof value, "PROP=") && upper(value) == upper(word)) {
            s->propVolume = v;
        } else {
            freeVolumeData(v);
            return 0;
        }
    } else if (e && e->kind == kIsoEntitySlice && target) {
        static_cast<SliceRec*>(target)->volume = v;
    }
    // Reached only after a successful load or reuse; every failure returns earlier and leaves the
    // count alone.
    ++v->useCount;
    return 0;
}

int loadProSurface(_Molecule* m, sur* s, FILE* document) {
    if (FILE* computed = OpenWorkFolderRequest(m, s->requestName)) {
        const int status = loadSurfaceData(s, m, computed, 1);
        std::fclose(computed);
        return status;
    }
    int status = 0;
    FILE* data = decodeBlock(document, s->dataOffset, s->dataSize, &status);
    if (!data) return status;
    status = loadSurfaceData(s, m, data, 1);
    std::fclose(data);
    return status;
}

// The caller supplies the document stream and keeps it; nothing here closes it. A missing host or
// an entity of another kind gives status 0 with nothing loaded.
int DisplayProEntityFrom(_Molecule* m, _IsoEntity* e, FILE* document) {
    if (!m || !e) return -50;
    int status = 0;
    switch (e->kind) {
    case kIsoEntityFixed:
        if (sur* s = hostSurface(e)) {
            status = loadProSurface(m, s, document);
            if (!status) CheckSwapPhases(e);
        }
        break;
    case kIsoEntityAdjustable:
        if (sur* s = hostSurface(e)) {
            status = loadHostVolumes(m, e, s, document);
            // The volumes must come first: loadVolume sets the surface's geomVolume and
            // propVolume.
            if (!status) MakeIsoSurface(m, e, s->isovalue);
        }
        break;
    case kIsoEntitySlice:
        if (SliceRec* slice = hostSlice(e)) {
            if (!loadVolume(m, e, slice, hostVolume(e, 1), document)) SetSliceOnEnvironment(m, e, slice);
        }
        break;
    default: break;
    }
    return status;
}

namespace {

// read(stream) on the document's file, opened read-only for the span of the
// call when it is closed; changed(stream) first when the file changed since
// it was read. The first failure is returned.
template <typename Changed, typename Read>
int withDocumentStream(_DocInfo* doc, Changed changed, Read read) {
    if (!doc) return kDocNilRefErr;
    // Only a stream opened here is closed here. One that was already open is left open for its
    // owner, and no check for a changed file is made on it.
    const bool opened = !doc->stream;
    if (opened) {
        int modified = 0;
        if (OSStatus status = OpenDocFileReadOnly(doc, doc->file, &modified)) return status;
        if (modified)
            if (int status = changed(doc->stream)) {
                CloseDocInfoPtrFile(doc);
                return status;
            }
    }
    const int status = read(doc->stream);
    if (opened) CloseDocInfoPtrFile(doc);
    return status;
}

int unchanged(FILE*) { return 0; }

}  // namespace

int DisplayProEntity(_Molecule* m, _IsoEntity* e) {
    if (!m || !e) return -50;
    // A file changed since it was read: its sections and surface data may
    // have moved.
    auto reload = [m](FILE* stream) {
        // The section table is parsed anew before the surface offsets are reloaded. Without a
        // table the result is -108 and the entity is not displayed.
        HeaderSectionRec* table = MoleculeSectionTable(m);
        const int status = table ? ParseHeaderRecordPOSIX(stream, table) : -108;
        return status ? status : ReloadSurfaceOffsets(m, stream);
    };
    return withDocumentStream(m->doc, reload, [&](FILE* stream) { return DisplayProEntityFrom(m, e, stream); });
}

// Serves documents whose surface data lie in request files, so no document stream is passed on. A
// fixed surface needs a request name, else -43; an entity without its host returns 0.
int DisplayORVANTASurface(_Molecule* m, _IsoEntity* e) {
    if (!m || !e) return -50;
    switch (e->kind) {
    case kIsoEntityFixed: {
        sur* s = hostSurface(e);
        if (!s) return 0;
        if (!s->requestName) return -43;
        if (m->docType == kDocTypeWindows) {
            const int status = LoadPCSurfaceData(m, s);
            if (!status) CheckSwapPhases(e);
            return status;
        }
        FILE* data = openRequest(m, s->requestName);
        // A surface file that cannot be opened leaves the surface empty.
        if (!data) return 0;
        const int status = loadSurfaceData(s, m, data, 1);
        std::fclose(data);
        return status;
    }
    case kIsoEntityAdjustable: {
        sur* s = hostSurface(e);
        if (!s) return 0;
        // With a null document, volumes can come from the work folder, a request file or the
        // Windows loader, but not from a base64 block.
        if (int status = loadHostVolumes(m, e, s, nullptr)) return status;
        MakeIsoSurface(m, e, s->isovalue);
        return 0;
    }
    case kIsoEntitySlice: {
        SliceRec* slice = hostSlice(e);
        if (!slice) return 0;
        const int status = loadVolume(m, e, slice, hostVolume(e, 1), nullptr);
        if (!status) SetSliceOnEnvironment(m, e, slice);
        return status;
    }
    default: return 0;
    }
}

// ------------------------------------------------- data held in other files

int ReadPlusDetachedGraphicsFile(_Molecule* m) {
    if (!m) return -50;
    const std::string path = SurfaceDocumentPath(m);
    if (path.empty()) return kDocNilRefErr;
    return ReadPlusDetachedGraphicsPath(m, path.c_str());
}

// The path comes from the document passed in, not from the molecule's own. A missing path or
// graphics file returns 0, so the surface just stays unloaded. Only fixed surfaces are read.
int DisplayPlusSurface(_Molecule* m, _DocInfo* doc, _IsoEntity* e) {
    if (!m || !e) return -50;
    char path[4096];
    if (!doc || !doc->file || FSRefMakePath(doc->file, reinterpret_cast<UInt8*>(path), sizeof path) != noErr) return 0;
    FILE* f = std::fopen((std::string(path) + " graphics").c_str(), "rb");
    if (!f) return 0;
    int status = 0;
    if (e->kind == kIsoEntityFixed)
        if (sur* s = hostSurface(e)) status = loadSurfaceData(s, m, f, 0);
    std::fclose(f);
    return status;
}

int DisplayExchangeSurface(_Molecule* m, _IsoEntity* e) {
    if (!m || !e) return -50;
    // Entities that are not fixed surfaces drop out before the document is opened. The exchange
    // loader gets no reload step, hence the unchanged callback.
    sur* s = e->kind == kIsoEntityFixed ? hostSurface(e) : nullptr;
    if (!s) return 0;
    return withDocumentStream(m->doc, unchanged,
                              [&](FILE* stream) { return LoadOneSurfaceFromExchangeFile(stream, m, e, s); });
}

// Turns a Windows surface into a base64 stream, handed over rewound in out for the caller to
// close. On every failure out is null and the record keeps its old size.
int ConvertPCSurfaceFile(_Molecule* m, sur* s, FILE** out) {
    if (out) *out = nullptr;
    if (!m || !s || !out) return -50;
    char* data = nullptr;
    int32_t length = 0;
    if (int status = GetPCSurfaceDataBuffer(m, s->requestName, s->dataSize, &data, &length)) {
        // The pointer started as null, so freeing it is harmless whether or not the failed call
        // had set it.
        std::free(data);
        return status;
    }
    FILE* encoded = scratchFile();
    if (!encoded) {
        std::free(data);
        return -38;  // the record is left as it was
    }
    int32_t count = length;
    // The flush pushes buffered text out now, so a write error such as a full disk shows here and
    // not after the record has been changed.
    const bool ok = encodeB64POSIX(reinterpret_cast<const uint8_t*>(data), &count, encoded, true) &&
                    std::fflush(encoded) == 0;
    std::free(data);
    const long size = ok ? std::ftell(encoded) : -1;
    if (size < 0) {
        std::fclose(encoded);
        return -36;
    }
    // Until now dataSize was the size handed to GetPCSurfaceDataBuffer; from here on it is the
    // length of the encoded text. Base64 turns 3 bytes into 4 characters, so 300 bytes become 400,
    // plus any line breaks.
    s->dataSize = int32_t(size);
    std::rewind(encoded);
    *out = encoded;
    return 0;
}
