// Byte streams over plain files, memory buffers and compound-file streams.
#include "CLMacGUI/documents/CStream.h"

#include "CLMacGUI/documents/CSSFile.h"
#include "CLMacGUI/documents/DocumentFiles.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The largest piece WriteString passes to WriteCompound at a time. A converted text of 5000 bytes
// goes out as 2047, 2047 and 906.
constexpr int kWritePiece = 2047;

// LF becomes CR LF, as the Windows version writes its texts.
std::string WithCRLF(const char* text) {
    // Expects bare LF line ends, because a CR goes in front of an LF whatever byte precedes it.
    // The 3 bytes of "a\nb" come out as 4.
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (*p == '\n') out += '\r';
        out += *p;
    }
    return out;
}

// Scope guard for the compound file's lock, so an early return in the middle of an operation still
// unlocks it.
struct FileLock {
    CSSFile* file;
    explicit FileLock(CSSFile* f) : file(f) { file->Lock(); }
    ~FileLock() { file->Unlock(); }
};

}  // namespace

CStream::CStream() = default;

CStream::~CStream() { fclose(); }

// The previous target is closed before the arguments are checked, so a refused call also leaves
// the stream closed. The same holds for the other ways of opening.
int CStream::fopen(const char* path, const char* mode) {
    fclose();
    if (!path || !mode) return 0;
    // The global qualifier matters: inside the class, plain fopen would name the member overloads.
    file_ = ::fopen(path, mode);
    aheadCount_ = aheadIndex_ = 0;
    return file_ ? 1 : 0;
}

OSStatus CStream::CreateOpenMacFileStream(CFStringRef name, const FSRef* folder, OSType fileType) {
    fclose();
    if (!name || !folder) return paramErr;
    HFSUniStr255 fileName;
    CFIndex units = CFStringGetLength(name);
    // Checked before the characters are copied, because fileName.unicode has room for 255 units
    // and CFStringGetCharacters does not know that limit.
    if (units > 255) return errFSNameTooLong;
    if (units == 0) return bdNamErr;
    CFStringGetCharacters(name, CFRangeMake(0, units), fileName.unicode);
    fileName.length = UInt16(units);
    FSRef file;
    OSStatus status = CreateFileFSRef(folder, &file, &fileName, fileType, '    ');
    if (status != noErr) return status;
    UInt8 path[4096];
    status = FSRefMakePath(&file, path, sizeof path);
    if (status != noErr) return status;
    // The file was just made: refuse a link put in its place since then.
    int fd = open(reinterpret_cast<const char*>(path), O_RDWR | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        // The "w+" mode given to fdopen does not truncate; O_TRUNC in the open above has already
        // done so.
        file_ = fdopen(fd, "w+");
        // A failed fdopen leaves the descriptor with us. After a successful one, closing file_
        // closes the descriptor too.
        if (!file_) close(fd);
    }
    aheadCount_ = aheadIndex_ = 0;
    return file_ ? noErr : OSStatus(ioErr);
}

int CStream::fopen(char* buffer, const char* mode, int32_t size) {
    fclose();
    if (!buffer || !mode || size < 0) return 0;
    // Modes are matched as whole strings, so append modes are refused. The mode decides the
    // starting length and nothing more: later reads and writes on a memory buffer do not consult
    // it.
    bool writing = !strcmp(mode, "w") || !strcmp(mode, "wb") || !strcmp(mode, "w+") || !strcmp(mode, "wb+");
    bool reading = !strcmp(mode, "r") || !strcmp(mode, "rb") || !strcmp(mode, "r+") || !strcmp(mode, "rb+");
    if (!writing && !reading) return 0;
    memory_ = buffer;
    memoryCapacity_ = size;
    // Opened for writing, a 100-byte buffer starts with length 0 and capacity 100; opened for
    // reading, all 100 bytes count as data.
    memoryLength_ = writing ? 0 : size;
    memoryCursor_ = 0;
    borrowed_ = true;
    return 1;
}

int CStream::fopen(const char* streamPath, const char* mode, CSSFile* file) {
    fclose();
    if (!streamPath || !file) return 0;
    FileLock guard(file);
    int flags;
    if (CSSFile::ParseMode(mode, &flags) != 1) return 0;
    int32_t id = file->OpenStream(streamPath, flags);
    if (id < 0) return 0;
    // Set only after OpenStream has succeeded, because a non-null compound_ is what makes
    // IsCompound true and routes the other methods to the compound file.
    compound_ = file;
    streamId_ = id;
    modeFlags_ = flags;
    streamPosition_ = 0;
    aheadCount_ = aheadIndex_ = 0;
    return 1;
}

// Can be called repeatedly and with nothing open. Only the plain file is released; the CSSFile
// belongs to the caller and is just forgotten. modeFlags_ and streamPosition_ keep their old
// values, which are used only while compound_ is set, and the compound open sets both again.
void CStream::fclose() {
    if (file_) ::fclose(file_);
    file_ = nullptr;
    compound_ = nullptr;
    streamId_ = -1;
    // Memory buffers are always the caller's: nothing to release.
    memory_ = nullptr;
    memoryCapacity_ = memoryLength_ = memoryCursor_ = 0;
    borrowed_ = false;
    aheadCount_ = aheadIndex_ = 0;
}

// ---------------------------------------------------------------------------
// Line reading
// ---------------------------------------------------------------------------

int CStream::FetchAhead() {
    // Refills the buffer from its start, so callers come here only once the bytes fetched earlier
    // are used up. The underlying position moves past the whole block: after fetching 2048 bytes
    // and consuming 10, GetOffset must subtract the remaining 2038 to report 10.
    aheadIndex_ = 0;
    aheadCount_ = 0;
    if (IsCompound()) {
        uint32_t got = 0;
        int status;
        {
            FileLock guard(compound_);
            status = compound_->Read(streamId_, streamPosition_, readAhead_, sizeof readAhead_, &got);
        }
        if (status != 1) return -1;
        streamPosition_ += got;
        aheadCount_ = int32_t(got);
    } else if (file_) {
        size_t got = fread(readAhead_, 1, sizeof readAhead_, file_);
        // A short block is still delivered as data. An error is reported only when no byte
        // arrived, which separates it from a normal end of file.
        if (got == 0 && ferror(file_)) return -1;
        aheadCount_ = int32_t(got);
    }
    return aheadCount_ > 0 ? 1 : 0;
}

int CStream::NextByte() {
    if (!IsCompound() && !file_) {
        if (!memory_ || memoryCursor_ >= memoryLength_) return -1;
        // The cast keeps a byte of 0xFF at 255, so data cannot be confused with the negative end
        // and error codes.
        return uint8_t(memory_[memoryCursor_++]);
    }
    if (aheadIndex_ >= aheadCount_) {
        int status = FetchAhead();
        if (status < 0) return -2;
        if (status == 0) return -1;
    }
    return uint8_t(readAhead_[aheadIndex_++]);
}

// Takes a byte and steps back over it. This works even when NextByte had to refill the buffer,
// because the byte just taken then sits at index 0 of the new block.
int CStream::PeekByte() {
    int c = NextByte();
    if (c < 0) return c;
    if (!IsCompound() && !file_) --memoryCursor_;
    else --aheadIndex_;
    return c;
}

char* CStream::ReadString(char* buffer, int size) {
    if (!buffer || size < 1) return nullptr;
    if (IsCompound() && !(modeFlags_ & kSSRead)) return nullptr;
    if (!IsCompound() && !file_ && !memory_) return nullptr;
    int n = 0;
    // One place is kept for the NUL. A longer line is not lost: its rest comes back from the next
    // call.
    while (n < size - 1) {
        int c = NextByte();
        if (c == -2) return nullptr;
        if (c < 0) break;
        if (c == '\r') {
            buffer[n++] = '\n';
            // A CR LF pair counts as one line end. Peeking goes through FetchAhead when needed, so
            // the pair is recognized even when the CR was the last byte of a fetched block.
            if (PeekByte() == '\n') NextByte();
            break;
        }
        buffer[n++] = char(c);
        if (c == '\n') break;
    }
    buffer[n] = '\0';
    return n > 0 ? buffer : nullptr;
}

// The lines of the buffer form above, taken a span of fetched bytes at a
// time instead of a byte at a time: at most 2047 bytes, CR and CR LF read
// as LF, cut at a NUL. The line is made in a scratch string kept with the
// stream and swapped in, so a failed read leaves the caller's line as it
// was and a read costs no allocation once the scratch has grown.
int CStream::ReadString(std::string& line) {
    constexpr size_t kLineMax = 2047;  // as the 2048-byte buffer of the other form
    if (IsCompound() && !(modeFlags_ & kSSRead)) return 0;
    if (!IsCompound() && !file_ && !memory_) return 0;
    std::string& out = lineScratch_;
    out.clear();
    while (out.size() < kLineMax) {
        const bool inMemory = !IsCompound() && !file_;
        // Worked out afresh on each pass, since FetchAhead replaces the contents and indexes of
        // readAhead_.
        const char* bytes = inMemory ? memory_ + memoryCursor_ : readAhead_ + aheadIndex_;
        const int32_t count = inMemory ? memoryLength_ - memoryCursor_ : aheadCount_ - aheadIndex_;
        if (count <= 0) {
            if (inMemory) break;
            const int status = FetchAhead();
            if (status < 0) return 0;
            if (status == 0) break;
            continue;
        }
        const size_t take = std::min(size_t(count), kLineMax - out.size());
        size_t k = 0;
        while (k < take && bytes[k] != '\n' && bytes[k] != '\r') ++k;
        out.append(bytes, k);
        const bool lineEnds = k < take;
        const char end = lineEnds ? bytes[k] : '\0';
        // The line end is consumed along with the text before it, hence k + 1. As k is below take
        // here, adding the LF keeps the line within kLineMax.
        const int32_t used = int32_t(lineEnds ? k + 1 : k);
        if (inMemory) memoryCursor_ += used;
        else aheadIndex_ += used;
        if (lineEnds) {
            out += '\n';
            if (end == '\r' && PeekByte() == '\n') NextByte();
            break;
        }
    }
    // Tested before the cut at a NUL, so a line that begins with a NUL yields an empty string and
    // 1 instead of looking like the end of the data.
    if (out.empty()) return 0;
    const size_t nul = out.find('\0');
    if (nul != std::string::npos) out.resize(nul);
    line.swap(out);
    return 1;
}

// ---------------------------------------------------------------------------
// Writing and binary reading
// ---------------------------------------------------------------------------

int CStream::WriteCompound(const char* bytes, uint32_t count) {
    if (!(modeFlags_ & kSSWrite)) return 0;
    FileLock guard(compound_);
    uint32_t written = 0;
    if (compound_->Write(streamId_, streamPosition_, bytes, count, &written) != 1) return 0;
    streamPosition_ += written;
    return 1;
}

int CStream::WriteString(const char* text) {
    if (!text) return 0;
    if (IsCompound()) {
        if (!(modeFlags_ & kSSWrite)) return 0;
        std::string out = WithCRLF(text);
        // The lock is taken per piece, inside WriteCompound. If a later piece fails, the earlier
        // ones stay written and the position stays after them.
        for (size_t at = 0; at < out.size(); at += kWritePiece) {
            uint32_t n = uint32_t(std::min<size_t>(kWritePiece, out.size() - at));
            if (!WriteCompound(out.data() + at, n)) return 0;
        }
        return 1;
    }
    if (file_) return fputs(text, file_) >= 0 ? 1 : 0;
    if (!memory_) return 0;
    std::string out = WithCRLF(text);
    // The text fits whole or nothing is written. With 90 of 100 bytes used, nine letters and an LF
    // grow to 11 bytes and are refused. The sum is made in 64 bits so it cannot overflow.
    if (int64_t(memoryLength_) + int64_t(out.size()) > memoryCapacity_) return 0;
    // Text is appended at the end of the data wherever the cursor stands, unlike WriteBinary,
    // which writes at the cursor.
    memcpy(memory_ + memoryLength_, out.data(), out.size());
    memoryLength_ += int32_t(out.size());
    // The terminator is added when there is room and is not counted in the length, so the next
    // text overwrites it.
    if (memoryLength_ < memoryCapacity_) memory_[memoryLength_] = '\0';
    memoryCursor_ = memoryLength_;
    return 1;
}

int CStream::WriteBinary(const void* bytes, int32_t count) {
    if (!bytes || count < 0) return 0;
    if (IsCompound()) return WriteCompound(static_cast<const char*>(bytes), uint32_t(count));
    if (file_) return fwrite(bytes, 1, size_t(count), file_) == size_t(count) ? 1 : 0;
    if (!memory_ || int64_t(memoryCursor_) + count > memoryCapacity_) return 0;
    memcpy(memory_ + memoryCursor_, bytes, size_t(count));
    memoryCursor_ += count;
    // Overwriting inside the data does not shorten it: 8 bytes written at cursor 10 of 50 leave
    // the cursor at 18 and the length at 50.
    memoryLength_ = std::max(memoryLength_, memoryCursor_);
    return 1;
}

int32_t CStream::ReadBinary(void* buffer, int32_t count) {
    if (!buffer || count <= 0) return 0;
    if (IsCompound()) {
        if (!(modeFlags_ & kSSRead)) return 0;
        FileLock guard(compound_);
        uint32_t got = 0;
        if (compound_->Read(streamId_, streamPosition_, buffer, uint32_t(count), &got) != 1) return 0;
        streamPosition_ += got;
        return int32_t(got);
    }
    if (file_) return int32_t(fread(buffer, 1, size_t(count), file_));
    if (!memory_ || memoryCursor_ >= memoryLength_) return 0;
    int32_t n = std::min(count, memoryLength_ - memoryCursor_);
    memcpy(buffer, memory_ + memoryCursor_, size_t(n));
    memoryCursor_ += n;
    return n;
}

int32_t CStream::ReadSwappedFloat(float* values, int32_t count) {
    // Keeps 4 * count within int32_t. The values are stored in the byte order they have in the
    // stream; nothing is reordered here.
    if (count < 0 || count > INT32_MAX / 4) return 0;
    // Only whole values are counted, but the bytes of a partial one are consumed as well: 10 bytes
    // read give 2 values.
    return ReadBinary(values, 4 * count) / 4;
}

int32_t CStream::ReadSwappedInteger(int32_t* values, int32_t count) {
    if (count < 0 || count > INT32_MAX / 4) return 0;
    return ReadBinary(values, 4 * count) / 4;
}

// ---------------------------------------------------------------------------
// Size and position
// ---------------------------------------------------------------------------

int64_t CStream::GetSize() {
    if (IsCompound()) {
        FileLock guard(compound_);
        return std::max<int64_t>(compound_->GetSize(streamId_), 0);
    }
    // A plain file reports 0 whatever it holds; its size is not looked up.
    if (file_) return 0;
    return memory_ ? memoryLength_ : 0;
}

// A seek also drops what the line reader fetched ahead, so lines read after
// it start at the new position.
int CStream::Seek(int64_t offset, int origin) {
    if (origin < 0 || origin > 2) return -1;
    if (IsCompound()) {
        int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(streamPosition_) : GetSize();
        int64_t target = base + offset;
        // The position is kept in 32 bits, so a target outside that range is refused and the old
        // position stays. From the end of a 100-byte stream, offset -20 gives 80.
        if (target < 0 || target > int64_t(UINT32_MAX)) return -1;
        streamPosition_ = uint32_t(target);
        aheadCount_ = aheadIndex_ = 0;
        return 0;
    }
    if (file_) {
        aheadCount_ = aheadIndex_ = 0;
        return fseek(file_, long(offset), origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END);
    }
    // With nothing open the result is 1, distinct from the -1 of a refused target.
    if (!memory_) return 1;
    int64_t base = origin == 0 ? 0 : origin == 1 ? memoryCursor_ : memoryLength_;
    int64_t target = base + offset;
    // The limit is the capacity, not the data length. Reads past the length find no data, while
    // WriteBinary there extends the length up to its own end.
    if (target < 0 || target > memoryCapacity_) return -1;
    memoryCursor_ = int32_t(target);
    return 0;
}

void CStream::Rewind() {
    if (memory_ && !file_ && !IsCompound()) memoryCursor_ = 0;
}

void CStream::Clear() {
    // Forgets the contents without touching the bytes; the buffer and its capacity stay in use.
    if (memory_ && !file_ && !IsCompound()) memoryCursor_ = memoryLength_ = 0;
}

int64_t CStream::GetOffset() {
    // The bytes fetched ahead for the line reader are not read yet.
    const int64_t ahead = aheadCount_ - aheadIndex_;
    if (IsCompound()) return int64_t(streamPosition_) - ahead;
    if (file_) return ftell(file_) - ahead;
    return memory_ ? memoryCursor_ : 1;
}
