// Foreign files through a temporary file; see ForeignWrite.h.
#include "CLMacGUI/formats/ForeignWrite.h"

#include <climits>
#include <cstring>

#include "CLMacGUI/documents/CStream.h"
#include "CLMacGUI/documents/SafeWrite.h"

namespace {

// Writes a foreign file beside its target and puts it in place only when the whole write
// succeeded. ForeignTargetPath first turns a folder and a name into the path. The three public
// writers differ only in what they hand to body (a FILE, a path or a CStream); each wraps it for
// WriteThroughTemp, which begins the temporary file, runs the body, and commits or aborts. The
// Finder type is set last, on the committed file.
void SetFinderType(const std::string& path, OSType type, OSType creator) {
    FSRef ref;
    if (FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr) != noErr) return;
    FSCatalogInfo info{};
    FileInfo finder{};
    finder.fileType = type;
    finder.fileCreator = creator;
    std::memcpy(info.finderInfo, &finder, sizeof finder);
    FSSetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info);  // a label only: the name's extension decides
}

}  // namespace

int ForeignTargetPath(const FSRef* folder, const char* name, std::string* path) {
    // A slash or a dot name would lead out of the chosen folder.
    if (!name || !*name || strchr(name, '/') || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return bdNamErr;
    char dir[PATH_MAX];
    if (!folder || FSRefMakePath(folder, reinterpret_cast<UInt8*>(dir), sizeof dir) != noErr) return fnfErr;
    *path = std::string(dir) + "/" + name;
    return 0;
}

int ForeignTargetPath(const FSRef* folder, CFStringRef name, std::string* path) {
    char text[1024];
    // A name whose UTF-8 form does not fit the buffer with its terminator is refused as a bad
    // name.
    if (!name || !CFStringGetCString(name, text, sizeof text, kCFStringEncodingUTF8)) return bdNamErr;
    return ForeignTargetPath(folder, text, path);
}

namespace {

// Begins the temporary file, runs body, and commits or aborts.
int WriteThroughTemp(const std::string& path, OSType type, OSType creator,
                     const std::function<int(SafeWriteFile*)>& body) {
    SafeWriteFile file;
    int status = SafeWriteBegin(&file, path.c_str());
    if (status) return status;
    status = body(&file);
    // Any nonzero status, positive or negative, is a failure and must abort before the commit can
    // replace the target.
    if (status) {
        SafeWriteAbort(&file);
        return status;
    }
    status = SafeWriteCommit(&file, nullptr);
    if (status == 0) SetFinderType(path, type, creator);
    return status;
}

}  // namespace

int WriteForeignFile(const std::string& path, OSType type, OSType creator, const std::function<int(FILE*)>& body) {
    return WriteThroughTemp(path, type, creator, [&](SafeWriteFile* file) {
        int status = body(file->stream);
        // Buffered bytes may fail only when flushed, on a full disk for instance, and ferror
        // catches an earlier failed write that body did not report. Both must be known before the
        // commit.
        if (status == 0 && (fflush(file->stream) != 0 || ferror(file->stream))) status = ioErr;
        return status;
    });
}

int WriteForeignPath(const std::string& path, OSType type, OSType creator,
                     const std::function<int(const std::string& temp)>& body) {
    return WriteThroughTemp(path, type, creator, [&](SafeWriteFile* file) { return body(file->temp); });
}

int WriteForeignStream(const std::string& path, OSType type, OSType creator,
                       const std::function<int(CStream*)>& body) {
    return WriteThroughTemp(path, type, creator, [&](SafeWriteFile* file) {
        // The stream writes the temporary file through a descriptor of its
        // own; the commit syncs and renames that same file.
        CStream stream;
        if (!stream.fopen(file->temp.c_str(), "wb")) return -38;
        int status = body(&stream);
        // Closed before returning, because the commit follows at once and needs the stream's bytes
        // in the file.
        stream.fclose();
        return status;
    });
}
