// Section files and header records.
#include "CLMacGUI/documents/SectionFile.h"

#include "CLMacGUI/documents/SafeWrite.h"
#include "kx/KXRuntime.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// These negative system codes are returned beside the positive 400 codes, so callers test for
// nonzero rather than for a sign.
constexpr int kNotOpenErr = -38;
constexpr int kEofErr = -39;
constexpr int kIOErr = -36;
constexpr int kWriteErr = -61;
constexpr int kParamErr = -50;
constexpr int kMemFullErr = -108;

int64_t FileSize(FILE* file) {
    struct stat info;
    // Buffered output must reach the file before fstat can count it. EBADF is let through so that
    // a stream that cannot be written still gets a size.
    if (fflush(file) != 0 && errno != EBADF) return -1;
    if (fstat(fileno(file), &info) != 0) return -1;
    return int64_t(info.st_size);
}

// n bytes at offset: from the window read at the start when they lie in
// it, else read again from the file.
bool BytesAt(FILE* file, const std::vector<char>& window, int64_t offset, size_t n, char* out) {
    // The window starts at file offset 0, so a file offset is also an index into it.
    if (offset >= 0 && offset + int64_t(n) <= int64_t(window.size())) {
        memcpy(out, window.data() + offset, n);
        return true;
    }
    if (fseeko(file, off_t(offset), SEEK_SET) != 0) return false;
    return fread(out, 1, n, file) == n;
}

bool KeywordAt(FILE* file, const std::vector<char>& window, int64_t offset, const char* keyword) {
    size_t n = strlen(keyword);
    // A keyword must fit into these 16 bytes. It is compared exactly at offset, with no searching.
    char bytes[16];
    return BytesAt(file, window, offset, n, bytes) && memcmp(bytes, keyword, n) == 0;
}

int CopyChunk(FILE* src, FILE* dst, int64_t offset, int64_t size, bool unixTerms) {
    // The seeks by 0 move nothing. They refuse a stream that cannot seek, and they are the
    // repositioning stdio asks for between reading and writing.
    if (!src || !dst || fseeko(src, 0, SEEK_CUR) != 0 || fseeko(dst, 0, SEEK_CUR) != 0) return kNotOpenErr;
    if (size <= 0) return kDocSizeZero;
    std::vector<char> buffer;
    try {
        buffer.resize(size_t(std::min<int64_t>(size, kSectionBlockSize)));
    } catch (const std::bad_alloc&) {
        return kMemFullErr;
    }
    for (int64_t done = 0; done < size;) {
        // The source is placed from offset at each round, while the destination is written on from
        // wherever the caller left it.
        if (fseeko(src, off_t(offset + done), SEEK_SET) != 0) return kIOErr;
        size_t want = size_t(std::min<int64_t>(size - done, int64_t(buffer.size())));
        // A short read is accepted and the next round continues after it. Only a read of nothing
        // before size is reached counts as the end of the file.
        size_t got = fread(buffer.data(), 1, want, src);
        if (ferror(src)) return kIOErr;
        if (got == 0) return kEofErr;
        // Bytes are exchanged one for one, so the copy keeps its length and a CR LF pair becomes
        // two newlines.
        if (unixTerms) std::replace(buffer.begin(), buffer.begin() + long(got), '\r', '\n');
        size_t put = fwrite(buffer.data(), 1, got, dst);
        if (put == 0) return kWriteErr;
        if (ferror(dst) || put < got) return kIOErr;
        done += int64_t(got);
    }
    return 0;
}

}  // namespace

const FileIOErrRec sFileIOErrs[] = {
    {400, "No data was found"},
    {401, "The molecule header keyword was not found"},
    {402, "The keyword found did not match the expected value"},
    {403, "The header data offset was negative or past the end of the file"},
    {404, "End of data encountered"},
    {405, "The molecule header was invalid"},
    {406, "The 'INPUT' or 'ARCHIVE' keyword was not found in the header"},
    {407, "A negative size value was found in the molecule header"},
    {408, "A data size value in the header is missing"},
    {409, "A data size value in the header was zero"},
    {410, "A data offset value in the header is missing"},
    {411, "An illegal buffer size <=0 was supplied"},
    {412, "Invalid data was found in the file or the data was formatted incorrectly."},
    {413, "The data file was smaller than expected"},
    {414, "Writing to the data file was interrupted"},
    {415, "A NULL data buffer was supplied"},
    {416, "Ran out of memory"},
    {417, "The search key was too large"},
    {418, "The (required) search key was not found"},
    {419, "Was unable to write to disk"},
    {421, "Can't open the specified directory"},
    {422, "A UNIX stat[NOT_A_PLAIN_FILE] error was encountered"},
    {424, "The Windows compound document header is corrupted."},
    {425, "You don't have sufficient privileges to access this file."},
    {426, " "},
    {427, "The document's sections are too large to be recorded in its header"},
    {0, nullptr},
};

const char* GetFileIOErrMessage(int32_t code) {
    // The row of code 0 ends the search. Codes without a row, such as 423 or the negative system
    // codes, give null.
    for (const FileIOErrRec* row = sFileIOErrs; row->code; ++row)
        if (row->code == code) return row->message;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Header record
// ---------------------------------------------------------------------------

int ParseHeaderRecordPOSIX(FILE* file, HeaderSectionRec table[kSectionCount]) {
    if (!file) return kNotOpenErr;
    // The loop below takes key, begin, end and required from the rows, so they must be set up
    // before it. Rows are filled as they are parsed, so after a failure the table may be half read
    // and should not be used.
    initKeywordArrayPOSIX(table);
    int64_t size = FileSize(file);
    if (size <= 0) return kDocEndOfData;
    // One read of up to a block serves the header and the keyword checks that fall inside it.
    // Sections further on are checked by separate reads in BytesAt.
    std::vector<char> window(size_t(std::min<int64_t>(size, kSectionBlockSize)));
    rewind(file);
    size_t got = fread(window.data(), 1, window.size(), file);
    if (got == 0) return kDocEndOfData;
    if (got < size_t(kHeaderRecordSize)) return kDocBadHeader;
    window.resize(got);
    char header[kHeaderRecordSize];
    memcpy(header, window.data(), kHeaderRecordSize);
    // The last byte of the record becomes the NUL that stops strstr, strchr and strtoll.
    header[kHeaderRecordSize - 1] = '\0';
    if (strncmp(header, "INPUT=", 6) != 0) return kDocBadHeader;

    for (int i = 0; i < kSectionCount; ++i) {
        HeaderSectionRec& row = table[i];
        const char* key = strstr(header, row.key);
        if (!key) {
            // An optional key that is absent is skipped, and its row keeps the values it was set
            // up with.
            if (row.required) return kDocRequiredKeyMissing;
            continue;
        }
        const char* value = key + strlen(row.key);
        if (value[-1] != '=') return kDocOffsetMissing;
        char* after;
        // In "INPUT=256~100~" the offset is 256, and the number after the first tilde, 100, is the
        // length.
        long long offset = strtoll(value, &after, 10);
        if (offset < 0) return kDocNegativeSize;
        const char* tilde = strchr(after, '~');
        if (!tilde) return kDocSizeMissing;
        long long length = strtoll(tilde + 1, nullptr, 10);
        if (length < 0) return kDocNegativeSize;
        // The fields hold 32 bits, so larger numbers are clamped when stored. The checks below use
        // the full values.
        row.offset = int32_t(std::min<long long>(offset, INT32_MAX));
        row.length = int32_t(std::min<long long>(length, INT32_MAX));
        // Together with the length check below this lets through just two kinds of row: 0 and 0
        // for an absent section, or both positive. One without the other is an error.
        if (offset > 0) {
            if (length <= 0) return kDocSizeZero;
            if (offset >= size) return kDocBadOffset;
            if (!KeywordAt(file, window, offset, row.begin)) return kDocKeywordMismatch;
        }
        if (length != 0) {
            if (offset <= 0) return kDocSizeZero;
            if (offset + length > size) return kDocBadOffset;
            // The end keyword stands just before the section's final newline. With offset 256,
            // length 100 and "ENDINPUT" it is expected at 256 + 100 - 8 - 1 = 347, and the newline
            // at 355 is the last byte.
            int64_t endAt = offset + length - int64_t(strlen(row.end)) - 1;
            // A length too short to hold the end keyword puts endAt before the section, which is
            // refused before any bytes are compared.
            if (endAt < offset || !KeywordAt(file, window, endAt, row.end)) return kDocKeywordMismatch;
        }
    }
    return 0;
}

int WriteHeaderRecToBuf(char* buffer, const HeaderSectionRec table[kSectionCount]) {
    std::string text;
    for (int i = 0; i < kSectionCount; ++i) {
        char row[64];
        snprintf(row, sizeof row, "%s%ld~%ld~", table[i].key, long(table[i].offset), long(table[i].length));
        text += row;
    }
    // The format both pads and cuts to 255 characters, so the buffer is filled even when the rows
    // are too long. The caller must look at the status before using it.
    snprintf(buffer, kHeaderRecordSize + 1, "%-255.255s\n", text.c_str());
    return text.size() > size_t(kHeaderRecordSize - 1) ? kDocHeaderTooLong : 0;
}

int WriteHeaderRecordPOSIX(FILE* file, const HeaderSectionRec table[kSectionCount]) {
    if (!file) return kNotOpenErr;
    char buffer[kHeaderRecordSize + 1];
    if (int status = WriteHeaderRecToBuf(buffer, table)) return status;
    // The record sits at the start of the file. After a successful write the stream stands at byte
    // 256, where RewriteFilePOSIX begins the sections.
    if (fseeko(file, 0, SEEK_SET) != 0) return kIOErr;
    if (fwrite(buffer, 1, kHeaderRecordSize, file) != size_t(kHeaderRecordSize)) return kDocWriteInterrupted;
    return 0;
}

int FileHasHeaderRecordKeyword(FILE* file, int index, int* present) {
    if (present) *present = 0;
    if (!file) return kNotOpenErr;
    if (index < 0 || index >= kSectionCount) return kParamErr;
    int64_t size = FileSize(file);
    if (size <= 0) return kDocEndOfData;
    char header[kHeaderRecordSize];
    rewind(file);
    size_t got = fread(header, 1, sizeof header, file);
    if (got == 0) return kDocEndOfData;
    if (got < sizeof header) return kDocBadHeader;
    const char* key = kSectionKeywordTable[index].key;
    // The bytes carry no NUL, hence memmem. The answer concerns the key and not the section: a row
    // reading "KEY=0~0~" still counts as present.
    if (present) *present = memmem(header, sizeof header, key, strlen(key)) != nullptr;
    return 0;
}

// ---------------------------------------------------------------------------
// Sections in a stream
// ---------------------------------------------------------------------------

int StartOfSectionPOSIX(FILE* file, int index, int32_t offset) {
    if (!file) return kNotOpenErr;
    if (index < 0 || index >= kSectionCount) return kDocNoHeaderKeyword;
    // Offset 0 marks an absent section, since the header record occupies the start of the file.
    if (offset == 0) return kDocNoData;
    if (offset < 0 || fseeko(file, offset, SEEK_SET) != 0) return kDocBadOffset;
    char line[kSectionLineSize];
    // Reading the begin line leaves the stream at the first body line, ready for
    // EndOfSectionPOSIX.
    if (!gFGETS(line, sizeof line, file)) return kEofErr;
    return strstr(line, kSectionKeywordTable[index].begin) ? 0 : kDocNoHeaderKeyword;
}

int EndOfSectionPOSIX(FILE* file, char* line, int max, int index) {
    if (!file) return kNotOpenErr;
    if (!line || max < 2) return kDocBadBufferSize;
    if (index < 0 || index >= kSectionCount) return kParamErr;
    // Takes one line per call. The end of the file gives -39 and the end line gives 404, so a
    // caller can tell a section with no end line from one that finished normally.
    if (!gFGETS(line, max, file)) return kEofErr;
    return strstr(line, kSectionKeywordTable[index].end) ? kDocEndOfData : 0;
}

int MakeSectionBufPOSIX(FILE* file, const HeaderSectionRec table[kSectionCount], int index, char** buffer) {
    if (buffer) *buffer = nullptr;
    if (!file) return kNotOpenErr;
    if (!buffer || index < 0 || index >= kSectionCount) return kParamErr;
    const HeaderSectionRec& row = table[index];
    int64_t beginLength = int64_t(strlen(row.begin)), endLength = int64_t(strlen(row.end));
    // With "BEGININPUT" and "ENDINPUT" the two marker lines take 10 + 8 + 2 = 20 bytes, so a
    // length of 20 or less has no body.
    if (row.offset <= 0 || row.length <= beginLength + endLength + 2) return kDocNoData;
    int64_t start = int64_t(row.offset) + beginLength + 1;
    // Only the begin line is taken off, so the text still ends with the end line, which
    // MSEndOfSection looks for. Offset 256 and length 100 give start 267 and size 89.
    int64_t size = int64_t(row.length) - beginLength - 1;
    if (fseeko(file, off_t(start), SEEK_SET) != 0) return kIOErr;
    // The extra byte holds the NUL. On success the block passes to the caller, who frees it.
    char* body = static_cast<char*>(malloc(size_t(size) + 1));
    if (!body) return kMemFullErr;
    size_t got = fread(body, 1, size_t(size), file);
    if (got < size_t(size)) {
        // A body cut short by the end of the file is not the section.
        free(body);
        return ferror(file) ? kIOErr : kDocFileTooSmall;
    }
    body[size] = '\0';
    *buffer = body;
    return 0;
}

int MakeSectionFilePOSIX(FILE* document, FILE* out, int index) {
    if (!document || !out) return kNotOpenErr;
    HeaderSectionRec table[kSectionCount];
    if (int status = ParseHeaderRecordPOSIX(document, table)) return status;
    if (index < 0 || index >= kSectionCount) return kDocNoHeaderKeyword;
    const HeaderSectionRec& row = table[index];
    // An absent section is a success that writes nothing, as is an empty one below, whereas
    // MakeSectionBufPOSIX reports 400 for both.
    if (row.offset == 0) return 0;
    if (fseeko(out, 0, SEEK_SET) != 0) return kIOErr;
    int64_t beginLength = int64_t(strlen(row.begin)), endLength = int64_t(strlen(row.end));
    int64_t start = int64_t(row.offset) + beginLength + 1;
    // Here both marker lines are left out, so a length of 100 with "BEGININPUT" and "ENDINPUT"
    // copies 80 bytes.
    int64_t size = int64_t(row.length) - beginLength - endLength - 2;
    if (size <= 0) return 0;
    return CopyChunkPOSIX(document, out, start, size);
}

int CopyChunkPOSIX(FILE* src, FILE* dst, int64_t offset, int64_t size) {
    return CopyChunk(src, dst, offset, size, false);
}

// Turns carriage returns into newlines without changing the length, so a size worked out for the
// source also holds for the copy.
int CopyChunkPOSIXToUnixTerms(FILE* src, FILE* dst, int64_t offset, int64_t size) {
    return CopyChunk(src, dst, offset, size, true);
}

// ---------------------------------------------------------------------------
// Compaction through a temporary file
// ---------------------------------------------------------------------------

int RewriteFilePOSIX(FILE* file, HeaderSectionRec table[kSectionCount]) {
    if (!file) return kNotOpenErr;
    off_t position = ftello(file);
    int64_t size = FileSize(file);
    if (size < 0) return kIOErr;
    if (position >= 0) fseeko(file, position, SEEK_SET);
    // An empty document has nothing to compact. The table is left as it is and the call succeeds.
    if (size == 0) return 0;

    // The caller hands over only a stream, so the path to replace is found through its descriptor.
    std::string path = SafeWritePathOfStream(file);
    if (path.empty() || path[0] != '/') return kNotOpenErr;
    SafeWriteFile temp;
    // From here an early return needs no cleanup, because the destructor of temp removes the
    // temporary file.
    if (SafeWriteBegin(&temp, path.c_str()) != 0) return kNotOpenErr;

    HeaderSectionRec compacted[kSectionCount];
    // The work is done on a copy, so that after a failure the caller's offsets still describe the
    // old file.
    memcpy(compacted, table, sizeof compacted);
    // This first header still has the old offsets. It takes up the 256 bytes the sections must
    // follow, and it fails early if the rows do not fit.
    if (int status = WriteHeaderRecordPOSIX(temp.stream, compacted)) return status;
    for (int i = 0; i < kSectionCount; ++i) {
        if (compacted[i].length == 0) continue;
        // The new position is noted before the copy, while the row still holds the old offset to
        // read from. If the first section is 300 bytes long it lands at 256 and the next at 556.
        off_t at = ftello(temp.stream);
        if (int status = CopyChunkPOSIX(file, temp.stream, compacted[i].offset, compacted[i].length)) return status;
        compacted[i].offset = int32_t(at);
    }
    // Written again over the first header, now that the new offsets are known.
    if (int status = WriteHeaderRecordPOSIX(temp.stream, compacted)) return status;
    if (int status = SafeWriteCommit(&temp, file)) return status;
    // The new offsets are handed over only once the commit has succeeded and the caller's stream
    // reads the new file.
    memcpy(table, compacted, sizeof compacted);
    return 0;
}

// ---------------------------------------------------------------------------
// Sections in memory
// ---------------------------------------------------------------------------

int Msgets(const char** cursor, char* line, int max) {
    if (max < 1) return kDocBadBufferSize;
    if (!cursor || !*cursor || !line) return kParamErr;
    const char* p = *cursor;
    int n = 0;
    // Also stops at max, so a longer line comes back in pieces. With max 4, "ABCD" and its newline
    // give "ABCD" first, then an empty line when the next call consumes the newline.
    while (n < max && p[n] && p[n] != '\r' && p[n] != '\n') {
        line[n] = p[n];
        ++n;
    }
    line[n] = '\0';
    p += n;
    // The terminator is consumed only within the max characters allowed,
    // so a caller's limit is never read past.
    if (n < max && *p == '\r') {
        ++p;
        // A CR LF pair counts as one line end only if both characters fit within max. Otherwise
        // the newline stays behind and reads as an empty line.
        if (n + 1 < max && *p == '\n') ++p;
    } else if (n < max && *p == '\n') {
        ++p;
    }
    *cursor = p;
    // At the end of the text this is also 0, with an empty line and the cursor unmoved, so a loop
    // must test for the end itself.
    return 0;
}

int MSEndOfSection(const char** cursor, const char* end, char* line, int max, int index) {
    // Cleared first so that line is empty when the text has run out, which tells that 404 apart
    // from the one for the end keyword, where line holds the keyword.
    if (line && max > 0) line[0] = '\0';
    if (!cursor || !*cursor || !line || index < 0 || index >= kSectionCount) return kParamErr;
    if (*cursor >= end || **cursor == '\0') return kDocEndOfData;
    // Limits the read to what is left before end and to the buffer less its NUL. With 5 characters
    // left and a max of 1024, room is 5.
    int room = int(std::min<int64_t>(end - *cursor, int64_t(max) - 1));
    if (int status = Msgets(cursor, line, room)) return status;
    return strstr(line, kSectionKeywordTable[index].end) ? kDocEndOfData : 0;
}
