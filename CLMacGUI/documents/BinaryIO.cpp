// Big-endian binary values, stream search and base64 spooling.
#include "CLMacGUI/documents/BinaryIO.h"

#include "CLMacGUI/documents/ByteOrder.h"
#include "CLMacGUI/documents/SectionFile.h"

#include <cstring>
#include <algorithm>
#include <new>
#include <string>
#include <vector>

namespace {

// Moves 4-byte and 8-byte numbers between memory and stdio streams in big-endian order, finds a
// key in a stream, and converts streams to and from base64. The typed read and write calls are
// thin fronts for two templates that take a per-type decoder or encoder and return a count of
// bytes, not of values. Base64 encoding works block by block: the encoder reports the bytes it
// left over, and the spooler steps the input back so they lead the next block. Apart from the
// stream positions, nothing is remembered between calls.
constexpr int kEofErr = -39;
constexpr int kWriteErr = -61;
constexpr int kMemFullErr = -108;
constexpr int kIOErr = -36;

// Reads count values of width bytes, big-endian, through decode.
template <typename T, typename Decode>
int ReadValues(FILE* file, T* values, int count, int width, Decode decode) {
    if (!file) return -1;
    if (!values || count <= 0) return 0;
    // Eight bytes is the widest value served, so width must not exceed 8.
    uint8_t bytes[8];
    int done = 0;
    for (; done < count; ++done) {
        // A value cut short is not stored, though its bytes have been consumed. Three 4-byte
        // values wanted from 10 remaining bytes fill two entries and return 8.
        if (fread(bytes, 1, size_t(width), file) != size_t(width)) break;
        values[done] = decode(bytes);
    }
    // The byte total is an int, so count times width must fit in one.
    return done * width;
}

// The counterpart of ReadValues: each value is encoded into a scratch buffer, so the caller's
// array is never altered. A result below count times width means a write stopped early, and a
// value written in part is not counted.
template <typename T, typename Encode>
int WriteValues(FILE* file, const T* values, int count, int width, Encode encode) {
    if (!file) return -1;
    if (!values || count <= 0) return 0;
    uint8_t bytes[8];
    int done = 0;
    for (; done < count; ++done) {
        encode(values[done], bytes);
        if (fwrite(bytes, 1, size_t(width), file) != size_t(width)) break;
    }
    return done * width;
}

int32_t DecodeInt(const uint8_t* b) { return int32_t(OV_Get4BE(b)); }
float DecodeFloat(const uint8_t* b) {
    uint32_t bits = OV_Get4BE(b);
    float v;
    // Copying the bits avoids reading an integer through a float pointer, which the language does
    // not allow.
    memcpy(&v, &bits, 4);
    return v;
}
double DecodeDouble(const uint8_t* b) {
    uint64_t bits = OV_Get8BE(b);
    double v;
    memcpy(&v, &bits, 8);
    return v;
}
void EncodeInt(int32_t v, uint8_t* b) { OV_Put4BE(b, uint32_t(v)); }
void EncodeFloat(float v, uint8_t* b) {
    uint32_t bits;
    memcpy(&bits, &v, 4);
    OV_Put4BE(b, bits);
}
void EncodeDouble(double v, uint8_t* b) {
    uint64_t bits;
    memcpy(&bits, &v, 8);
    OV_Put8BE(b, bits);
}

// A character's position is its 6-bit value; DecodeChar must stay the exact inverse.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kLineChars = 80;
// Encoding blocks are whole 80-character lines (60 bytes each), so the text
// of a long spool is laid out exactly as one encoder run lays it out.
constexpr int32_t kEncodeBlock = (kSectionBlockSize / 60) * 60;

// Gives -1 for everything outside the alphabet, line breaks and "=" included. The caller decides
// what those mean.
int DecodeChar(int c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

int PfreadInt(FILE* file, int32_t* value) { return ReadValues(file, value, 1, 4, DecodeInt); }
int PfreadUInt(FILE* file, uint32_t* value) { return ReadValues(file, value, 1, 4, OV_Get4BE); }
int PfreadFloat(FILE* file, float* value) { return ReadValues(file, value, 1, 4, DecodeFloat); }
int PfreadIntCount(FILE* file, int32_t* values, int count) { return ReadValues(file, values, count, 4, DecodeInt); }
int PfreadFloatCount(FILE* file, float* values, int count) {
    return ReadValues(file, values, count, 4, DecodeFloat);
}
int PfreadDouble(FILE* file, double* value) { return ReadValues(file, value, 1, 8, DecodeDouble); }
int PfreadDoubleCount(FILE* file, double* values, int count) {
    return ReadValues(file, values, count, 8, DecodeDouble);
}
// Bytes are passed through as they are, with no change of order.
int PfreadByteCount(FILE* file, void* bytes, int count) {
    if (!file) return -1;
    if (!bytes || count <= 0) return 0;
    return int(fread(bytes, 1, size_t(count), file));
}
int PfwriteInt(FILE* file, int32_t value) { return WriteValues(file, &value, 1, 4, EncodeInt); }
int PfwriteFloat(FILE* file, float value) { return WriteValues(file, &value, 1, 4, EncodeFloat); }
int PfwriteIntCount(FILE* file, const int32_t* values, int count) {
    return WriteValues(file, values, count, 4, EncodeInt);
}
int PfwriteFloatCount(FILE* file, const float* values, int count) {
    return WriteValues(file, values, count, 4, EncodeFloat);
}
int PfwriteDouble(FILE* file, double value) { return WriteValues(file, &value, 1, 8, EncodeDouble); }
int PfwriteDoubleCount(FILE* file, const double* values, int count) {
    return WriteValues(file, values, count, 8, EncodeDouble);
}
int PfwriteByteCount(FILE* file, const void* bytes, int count) {
    if (!file) return -1;
    if (!bytes || count <= 0) return 0;
    return int(fwrite(bytes, 1, size_t(count), file));
}

int PfgetNullTermString(FILE* file, char* buffer, int size) {
    if (!file) return -1;
    // A buffer with no room for a character beside the terminator is left untouched, and nothing
    // is read.
    if (!buffer || size <= 1) return 0;
    int n = 0;
    while (n < size - 1) {
        int c = getc(file);
        // Running out of input before the null gives -1, but the characters read so far are kept
        // and terminated.
        if (c == EOF) {
            buffer[n] = '\0';
            return -1;
        }
        buffer[n++] = char(c);
        if (c == '\0') return 0;
    }
    // A full buffer also returns 0, and the rest of the string stays in the stream. With size 4,
    // "abcdef" is stored as "abc" and the next read starts at "d".
    buffer[n] = '\0';
    return 0;
}

int PfseekFromCurrent(FILE* file, int64_t delta) {
    if (!file) return -1;
    return fseeko(file, off_t(delta), SEEK_CUR);
}

int PstrfileFromCurrent(FILE* file, const char* key) {
    if (!file) return -1;
    if (!key) return kDocSearchKeyNotFound;
    size_t keyLength = strlen(key);
    if (keyLength > 4096) return kDocSearchKeyTooLarge;
    // An empty key counts as found at once, without moving the stream.
    if (keyLength == 0) return 0;
    std::vector<char> window;
    try {
        // Large enough for the biggest carry-over, 4095 bytes, plus a full read of 4096.
        window.resize(4096 + 4096 + 1);
    } catch (const std::bad_alloc&) {
        return kDocOutOfMemory;
    }
    size_t kept = 0;
    for (;;) {
        size_t got = fread(window.data() + kept, 1, 4096, file);
        // ferror also reports an error left on the stream from before this call.
        if (ferror(file)) return kIOErr;
        size_t have = kept + got;
        if (have >= keyLength) {
            for (size_t i = 0; i + keyLength <= have; ++i) {
                if (memcmp(window.data() + i, key, keyLength) != 0) continue;
                // Position right after the key: back over the bytes read beyond it.
                int64_t beyond = int64_t(have) - int64_t(i + keyLength);
                // The stream has been read to the end of the window, so it is moved back. A 4-byte
                // key found at index 100 of 4096 bytes leaves 3992 bytes beyond it, and the next
                // read starts just after the key.
                return fseeko(file, off_t(-beyond), SEEK_CUR) == 0 ? 0 : kIOErr;
            }
        }
        // Checked after the scan. The carried bytes are always fewer than the key, so an empty
        // read cannot hide a match.
        if (got == 0) return kDocSearchKeyNotFound;
        // Keep the last keyLength - 1 bytes: a key may straddle the windows.
        kept = std::min(have, keyLength - 1);
        // The two ranges may overlap, hence memmove.
        memmove(window.data(), window.data() + have - kept, kept);
    }
}

// ---------------------------------------------------------------------------
// Base64
// ---------------------------------------------------------------------------

bool encodeB64POSIX(const uint8_t* data, int32_t* count, FILE* out, bool last) {
    // count goes in as the bytes offered and comes back as the bytes not encoded, which are the
    // last ones of data.
    if (!count || !out || *count < 0 || (*count > 0 && !data)) return false;
    // Padding may appear only at the very end, so other blocks are cut to whole groups of three:
    // of 62 bytes, 60 are encoded and 2 are handed back. The last block takes everything.
    int32_t whole = *count - *count % 3;
    int32_t encodeBytes = last ? *count : whole;
    std::string text;
    text.reserve(size_t(encodeBytes) / 3 * 4 + size_t(encodeBytes) / 60 + 8);
    // The column starts afresh with each call, so lines join evenly across blocks only when every
    // earlier block fills whole lines.
    int column = 0;
    auto put = [&](char c) {
        text += c;
        if (++column == kLineChars) {
            text += '\n';
            column = 0;
        }
    };
    for (int32_t i = 0; i < encodeBytes; i += 3) {
        uint32_t group = uint32_t(data[i]) << 16;
        int32_t n = std::min(3, encodeBytes - i);
        if (n > 1) group |= uint32_t(data[i + 1]) << 8;
        if (n > 2) group |= data[i + 2];
        put(kAlphabet[(group >> 18) & 63]);
        put(kAlphabet[(group >> 12) & 63]);
        // Missing bytes show as "=": the single byte "M" becomes "TQ==", and the pair "Ma" becomes
        // "TWE=".
        put(n > 1 ? kAlphabet[(group >> 6) & 63] : '=');
        put(n > 2 ? kAlphabet[group & 63] : '=');
    }
    // A line that reached 80 characters already has its break, so only a partial line is closed
    // here.
    if (column) text += '\n';
    *count -= encodeBytes;
    return fwrite(text.data(), 1, text.size(), out) == text.size();
}

// size counts input bytes in both directions: raw bytes when encoding, base64 characters with
// their line breaks when decoding.
int SpoolB64DataPOSIX(FILE* in, int64_t size, FILE* out, int encode) {
    if (!in || !out) return -1;
    if (size <= 0) return 0;
    std::vector<uint8_t> block;
    try {
        block.resize(size_t(std::min<int64_t>(size, encode ? kEncodeBlock : kSectionBlockSize)));
    } catch (const std::bad_alloc&) {
        return kMemFullErr;
    }
    if (encode) {
        for (int64_t remaining = size; remaining > 0;) {
            size_t want = size_t(std::min<int64_t>(remaining, int64_t(block.size())));
            size_t got = fread(block.data(), 1, want, in);
            // Input that ends before size bytes is an error, and the output written up to then
            // stays.
            if (got == 0) return kEofErr;
            int32_t count = int32_t(got);
            if (!encodeB64POSIX(block.data(), &count, out, int64_t(got) == remaining)) return kWriteErr;
            // Only a short read leaves bytes over. If 100 bytes arrive before the end, 99 are
            // encoded and the stream steps back by 1, so that byte is read again. The input must
            // then be seekable.
            if (count > 0 && fseeko(in, -off_t(count), SEEK_CUR) != 0) return kIOErr;
            remaining -= int64_t(got) - count;
        }
        return 0;
    }

    // Decoding: the partial group carries over from block to block.
    off_t start = ftello(in);
    // Collects 6 bits per character, with held counting the characters in the group. Both live
    // outside the loop because a group may be split between two blocks.
    uint32_t group = 0;
    int held = 0;
    std::vector<uint8_t> bytes;
    for (int64_t remaining = size; remaining > 0;) {
        size_t want = size_t(std::min<int64_t>(remaining, int64_t(block.size())));
        size_t got = fread(block.data(), 1, want, in);
        if (got == 0) return kEofErr;
        remaining -= int64_t(got);
        bytes.clear();
        bool ended = false;
        for (size_t i = 0; i < got && !ended; ++i) {
            if (block[i] == '=') {
                ended = true;
                break;
            }
            int v = DecodeChar(block[i]);
            // Line breaks and other foreign characters are passed over, though they still count
            // towards size.
            if (v < 0) continue;
            group = (group << 6) | uint32_t(v);
            // Four characters make 24 bits, which are taken out as three bytes, highest first.
            if (++held == 4) {
                bytes.push_back(uint8_t(group >> 16));
                bytes.push_back(uint8_t(group >> 8));
                bytes.push_back(uint8_t(group));
                group = 0;
                held = 0;
            }
        }
        // Two characters carry 12 bits, of which the low 4 are padding; three carry 18, with 2 of
        // padding. For "TQ==" the group is 19 * 64 + 16 = 1232, and shifting by 4 gives 77, the
        // letter "M". A single leftover character yields nothing.
        if (ended || remaining == 0) {
            // A group cut short by "=" or the end yields its one or two bytes.
            if (held == 2) bytes.push_back(uint8_t(group >> 4));
            if (held == 3) {
                bytes.push_back(uint8_t(group >> 10));
                bytes.push_back(uint8_t(group >> 2));
            }
            held = 0;
        }
        if (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) return kWriteErr;
        if (ended) {
            // Decoding stopped in the middle of a block, so the stream is set to the end of the
            // stated range, where a full read would have left it. A stream that gave no start
            // position is not moved.
            if (start >= 0) fseeko(in, start + off_t(size), SEEK_SET);
            break;
        }
    }
    return 0;
}
