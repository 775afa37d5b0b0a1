// fmem: a file managed like a heap of blocks (first fit, no splitting, no
// free list), and the little-endian field readers and writers of the
// reaction database.
#include <cstdlib>
#include <cstring>

#include "CLMacGUI/builder/tslib/TsDatabase.h"

namespace {

// Manages a file as a chain of blocks, each a five-byte header followed by its payload, and
// converts numbers to and from their byte order in the file. The chain has no index: Fmalloc
// starts at byte 0 and goes from header to header by the stored lengths, so one wrong length cuts
// off everything behind it. Frealloc is built from Fmalloc, a copy and Ffree. Failures in the
// block functions pass through fail, which records the site in a variable shared by all files and
// not reset by later successes.
unsigned short gLastSite = 0;

// Returns 0 so that callers can report and leave in one statement; 0 is both the failure result
// and the offset that means no block.
int fail(unsigned short site, const char* message) {
    gLastSite = site;
    std::printf("Error: (%s,%hu) %s\n", "fmem", site, message);
    return 0;
}

long fileSize(FILE* file) {
    const long here = std::ftell(file);
    if (std::fseek(file, 0, SEEK_END) != 0) return -1;
    const long size = std::ftell(file);
    std::fseek(file, here, SEEK_SET);
    return size;
}

const char* kAlloc = "error allocating file block";
const char* kRealloc = "error reallocating file block";
const char* kFree = "failed to free file block";

}  // namespace

unsigned short FmemLastSite() { return gLastSite; }

// Reads at the current position and leaves the stream at the payload. A result of 0 covers the end
// of the file as well as a read error, and length may already be set by then.
int ReadHeader(FileBlockHeader* header, FILE* file) {
    std::clearerr(file);
    uint8_t b[5];
    if (std::fread(b, 1, 4, file) != 4) return 0;  // the end (or a torn header)
    // The top byte is widened before the shift, because shifting a byte of 128 or more by 24 would
    // not fit a signed int.
    header->length = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    if (std::fread(b + 4, 1, 1, file) != 1) return 0;
    header->inUse = b[4];
    return std::ferror(file) ? 0 : 1;
}

int WriteHeader(const FileBlockHeader* header, FILE* file) {
    std::clearerr(file);
    // Written byte by byte because the struct may contain padding and would carry the byte order
    // of the machine.
    const uint8_t b[5] = {static_cast<uint8_t>(header->length), static_cast<uint8_t>(header->length >> 8),
                          static_cast<uint8_t>(header->length >> 16), static_cast<uint8_t>(header->length >> 24),
                          header->inUse};
    return std::fwrite(b, 1, 5, file) == 5 && !std::ferror(file) ? 1 : 0;
}

// Takes the first free block that is large enough, or else appends one at the end of the chain.
// Only the header is written: the caller must fill a new block at the end, since later walks
// refuse a length that runs past the end of the file.
long Fmalloc(uint32_t size, FILE* file) {
    const long end = fileSize(file);
    long offset = 0;
    FileBlockHeader header{};
    bool reuse = false;
    if (std::fseek(file, 0, SEEK_SET) != 0) return fail(84, kAlloc);
    while (ReadHeader(&header, file)) {
        // A reused block keeps its full length: a request for 60 bytes that lands in a free block
        // of 100 leaves the header at 100.
        if (!header.inUse && header.length >= size) {
            reuse = true;
            break;
        }
        const long next = offset + 5 + static_cast<long>(header.length);
        // A length past the end is a damaged chain: nothing is appended
        // beyond it.
        if (end < 0 || next > end || std::fseek(file, next, SEEK_SET) != 0) return fail(84, kAlloc);
        // When the loop runs out, offset is where the chain ends, so an incomplete header there is
        // overwritten by the new one.
        offset = next;
    }
    if (reuse) {
        header.inUse = 1;
    } else {
        header.length = size;
        header.inUse = 1;
    }
    // Goes back to the start of the header. The seek is also needed because a stream open for
    // update must be repositioned between reading and writing.
    if (std::fseek(file, offset, SEEK_SET) != 0) return fail(reuse ? 79 : 91, kAlloc);
    if (!WriteHeader(&header, file)) return fail(reuse ? 80 : 92, kAlloc);
    // The address of a block is that of its payload: behind a first block of 20 bytes the next
    // header is at 25 and its payload at 30.
    return offset + 5;
}

int Ffree(long offset, FILE* file) {
    // As with free on a null pointer, releasing no block succeeds.
    if (offset == 0) return 1;
    FileBlockHeader header{};
    if (offset < 5 || std::fseek(file, offset - 5, SEEK_SET) != 0) return fail(56, kFree);
    if (!ReadHeader(&header, file)) return fail(57, kFree);
    // Catches a second release of the same block.
    if (!header.inUse) return fail(58, kFree);
    // Only the flag changes. Length and payload stay, and neighbouring free blocks are not merged.
    header.inUse = 0;
    if (std::fseek(file, offset - 5, SEEK_SET) != 0) return fail(60, kFree);
    if (!WriteHeader(&header, file)) return fail(61, kFree);
    std::fflush(file);
    return 1;
}

long Frealloc(long offset, uint32_t size, FILE* file) {
    if (offset == 0) return Fmalloc(size, file);
    FileBlockHeader header{};
    if (offset < 5 || std::fseek(file, offset - 5, SEEK_SET) != 0) return fail(107, kRealloc);
    if (!ReadHeader(&header, file)) return fail(108, kRealloc);
    // Shrinking, or growing within the length the block already has, keeps it in place.
    if (header.length >= size) return offset;
    // The old block is still in use here, so the search cannot pick it.
    const long fresh = Fmalloc(size, file);
    if (!fresh) return 0;
    // Gives up the new block after a failed step. The old one is released only after a complete
    // copy, so its data is still in place.
    const auto undo = [&](unsigned short site) {
        fail(site, kRealloc);
        Ffree(fresh, file);
        return 0L;
    };
    if (std::fseek(file, offset, SEEK_SET) != 0) return undo(116);
    // At least one byte is requested, because malloc(0) may return null and would look like a
    // failure.
    void* copy = std::malloc(header.length ? header.length : 1);
    if (!copy) return undo(119);
    if (std::fread(copy, 1, header.length, file) != header.length) {
        std::free(copy);
        return undo(124);
    }
    if (std::fseek(file, fresh, SEEK_SET) != 0) {
        std::free(copy);
        return undo(128);
    }
    if (std::fwrite(copy, 1, header.length, file) != header.length) {
        std::free(copy);
        return undo(132);
    }
    std::free(copy);
    if (!Ffree(offset, file)) return fail(137, kRealloc);
    return fresh;
}

// The offset is an absolute file position: to reach into a block, add to its payload offset and
// stay within its length.
int Fread(void* buffer, size_t itemSize, size_t count, long offset, FILE* file) {
    if (std::fseek(file, offset, SEEK_SET) != 0) return fail(14, "failed to read from file");
    if (std::fread(buffer, itemSize, count, file) != count) return fail(15, "failed to read from file");
    return 1;
}

int Fwrite(const void* data, size_t itemSize, size_t count, long offset, FILE* file) {
    if (std::fseek(file, offset, SEEK_SET) != 0) return fail(25, "failed to write to file");
    if (std::fwrite(data, itemSize, count, file) != count) return fail(26, "failed to write to file");
    return 1;
}

// ------------------------------------------------------------------ fields

int Fwrite2cF(int value, FILE* file) {
    // Keeps the low 16 bits: -1 is stored as FF FF, and 70000 comes back as 4464.
    const uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    return std::fwrite(b, 1, 2, file) == 2;
}

unsigned Fread2cF(FILE* file) {
    uint8_t b[2] = {0, 0};
    // A short read gives 0, which the caller cannot tell from a stored 0.
    if (std::fread(b, 1, 2, file) != 2) return 0;
    return b[0] | (b[1] << 8);
}

int Fwrite4cF(int32_t value, FILE* file) {
    const uint32_t v = static_cast<uint32_t>(value);
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                          static_cast<uint8_t>(v >> 24)};
    return std::fwrite(b, 1, 4, file) == 4;
}

int32_t Fread4cF(FILE* file) {
    uint8_t b[4] = {0, 0, 0, 0};
    if (std::fread(b, 1, 4, file) != 4) return 0;
    const uint8_t* cursor = b;
    return Bread4cF(&cursor);
}

int Fwrite4fF(double value, FILE* file) {
    // Narrowing to single precision keeps about seven significant digits, so a coordinate may read
    // back slightly changed.
    const float f = static_cast<float>(value);
    uint32_t bits;
    // Copies the bit pattern without converting the value: 1.0 becomes 0x3F800000 and is stored as
    // 00 00 80 3F.
    std::memcpy(&bits, &f, 4);
    return Fwrite4cF(static_cast<int32_t>(bits), file);
}

double Fread4fF(FILE* file) {
    uint8_t b[4] = {0, 0, 0, 0};
    if (std::fread(b, 1, 4, file) != 4) return 0;
    const uint8_t* cursor = b;
    return Bread4fF(&cursor);
}

int Fwrite1cBuf(const void* data, size_t n, FILE* file) { return std::fwrite(data, 1, n, file) == n; }

int Fread1cBuf(void* buffer, size_t n, FILE* file) { return std::fread(buffer, 1, n, file) == n; }

void Bread1cBuf(void* destination, size_t n, const uint8_t** cursor) {
    // None of the buffer readers knows where its buffer ends. The caller must check the length
    // first, as decode does.
    std::memcpy(destination, *cursor, n);
    *cursor += n;
}

unsigned Bread2cF(const uint8_t** cursor) {
    const uint8_t* b = *cursor;
    *cursor += 2;
    // The low byte comes first: 2C 01 gives 300. The result is never negative, so a stored -1
    // arrives as 65535.
    return b[0] | (b[1] << 8);
}

int32_t Bread4cF(const uint8_t** cursor) {
    const uint8_t* b = *cursor;
    *cursor += 4;
    return static_cast<int32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24));
}

double Bread4fF(const uint8_t** cursor) {
    // Goes through Bread4cF, which also moves the cursor on by four bytes.
    const uint32_t bits = static_cast<uint32_t>(Bread4cF(cursor));
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}
