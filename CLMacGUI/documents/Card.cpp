// Card records: the card API (either byte order) and CCard (little-endian).
#include "CLMacGUI/documents/Card.h"

#include "CLMacGUI/documents/ByteOrder.h"
#include "CLMacGUI/documents/CStream.h"
#include "CLMacGUI/model/OVString.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

namespace {

// The File Manager style "memory full" status, returned by PutNumber when the buffer cannot grow.
constexpr int kMemFullErr = -108;

// The marker is the most significant byte of the record id. Its place in the file reveals the byte
// order: at index 3 the record is little-endian, at index 0 big-endian.
bool IsMarker(uint8_t b) { return b == 0xBD || b == 0xDB; }

// Where the record bytes come from: a stdio file or a memory file.
struct Source {
    // Exactly one of the two pointers is set by the callers, which lets ReadRecord treat both
    // kinds of source alike.
    FILE* file;
    MemFileRec* memory;

    // Bytes left to read, or -1 when that cannot be known (a pipe).
    int64_t Remaining() const {
        if (memory) return memory->end - memory->cursor;
        struct stat info;
        long at = ftell(file);
        if (at < 0 || fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
        return int64_t(info.st_size) - at;
    }
    size_t Take(uint8_t* out, size_t n) {
        if (file) return fread(out, 1, n, file);
        size_t have = std::min<size_t>(n, size_t(memory->end - memory->cursor));
        memcpy(out, memory->cursor, have);
        // Advances the caller's own MemFileRec, so the next read continues after this record.
        memory->cursor += have;
        return have;
    }
};

// Empties the card but keeps its buffer for reuse. The returned 0 lets ReadRecord report a bad
// record in one statement.
int Invalid(CardRec* card, uint32_t* id) {
    card->bodyLength = 0;
    card->position = 0;
    if (id) *id = kCardInvalid;
    return 0;
}

int ReadRecord(CardRec* card, Source source, bool littleEndianOnly, uint32_t* id) {
    // A record is a 4-byte id, a 4-byte total length that includes these 8 bytes, and the body.
    // Only the body is stored, so the getters start at position 0. The result is 1 both for a
    // record and for the end of the data, and callers tell them apart by the id; 0 means an
    // invalid record.
    card->position = 0;
    card->bodyLength = 0;
    // In memory, a tail shorter than a header counts as the end and is not consumed. In a file, a
    // tail of 1 to 7 bytes is an invalid record instead.
    if (source.memory && source.Remaining() < 8) {
        if (id) *id = kCardEndOfData;
        return 1;
    }
    uint8_t header[8];
    size_t got = source.Take(header, 8);
    if (got == 0) {
        if (id) *id = kCardEndOfData;
        return 1;
    }
    if (got < 8) return Invalid(card, id);
    bool little;
    if (littleEndianOnly) {
        if (header[3] != 0xBD) return Invalid(card, id);
        little = true;
    } else if (IsMarker(header[3])) {
        // Little-endian is tried first, so it wins when both the first and the fourth byte look
        // like markers.
        little = true;
    } else if (IsMarker(header[0])) {
        little = false;
    } else {
        return Invalid(card, id);
    }
    uint32_t recordId = little ? OV_Get4LE(header) : OV_Get4BE(header);
    uint32_t total = little ? OV_Get4LE(header + 4) : OV_Get4BE(header + 4);
    // A total of 8 is a valid record with an empty body, and 20 means 12 body bytes. The upper
    // bound keeps the length within int32_t.
    if (total < 8 || total > uint32_t(INT32_MAX)) return Invalid(card, id);
    int32_t body = int32_t(total - 8);
    int64_t remaining = source.Remaining();
    // A length that runs past the known end is refused before memory is allocated for it.
    if (remaining >= 0 && body > remaining) return Invalid(card, id);
    // Where the bytes left cannot be known (a pipe), the buffer grows only
    // as the body's bytes arrive, so a false length allocates nothing big.
    constexpr int32_t kStep = 1 << 20;
    for (int32_t have = 0; have < body;) {
        // With a known remainder the body is read in one pass. From a pipe, a body of 2.5 MiB is
        // read as 1 MiB, 1 MiB and 0.5 MiB, the buffer growing between steps.
        int32_t step = remaining >= 0 ? body : std::min(body - have, kStep);
        if (card->capacity < have + step) {
            auto* bigger = static_cast<uint8_t*>(realloc(card->buffer, size_t(have + step)));
            if (!bigger) {
                // A failed realloc leaves the old block valid and still held in card->buffer.
                // Capacity 0 makes the next use go through realloc again.
                card->capacity = 0;
                return Invalid(card, id);
            }
            card->buffer = bigger;
            card->capacity = have + step;
        }
        if (source.Take(card->buffer + have, size_t(step)) < size_t(step)) return Invalid(card, id);
        have += step;
    }
    // The getters decode by this field, so it follows the record just read. Numbers put into the
    // same card later use that order too.
    if (!littleEndianOnly) card->byteOrder = little ? kCardLittleEndian : kCardBigEndian;
    card->bodyLength = body;
    if (id) *id = recordId;
    return 1;
}

// Room for need more bytes at the write position; slack is added on growth.
bool Reserve(CardRec* card, int64_t need, int64_t slack) {
    // Growth may move the buffer, so pointers returned by CardPutText, CardPutBinary or
    // CCard::PutString hold only until a later put makes it grow. The sums are made in 64 bits,
    // which lets the INT32_MAX test catch sizes that would overflow.
    int64_t wanted = int64_t(card->position) + need;
    if (wanted <= card->capacity) return true;
    int64_t size = wanted + slack;
    if (size > INT32_MAX) return false;
    auto* bigger = static_cast<uint8_t*>(realloc(card->buffer, size_t(size)));
    if (!bigger) return false;
    card->buffer = bigger;
    card->capacity = int32_t(size);
    return true;
}

int PutNumber(CardRec* card, uint64_t bits, int size) {
    if (!card) return -50;
    if (!Reserve(card, size, kCardInitialCapacity)) return kMemFullErr;
    uint8_t* p = card->buffer + card->position;
    for (int i = 0; i < size; ++i) {
        // The same loop serves both orders: 0x1234 in 2 bytes is written as 34 12 little-endian,
        // with shifts 0 and 8, and as 12 34 big-endian, with shifts 8 and 0.
        int shift = card->byteOrder == kCardLittleEndian ? 8 * i : 8 * (size - 1 - i);
        p[i] = uint8_t(bits >> shift);
    }
    card->position += size;
    return 0;
}

// The next size bytes of the body as a number, or false at the end.
bool GetNumber(CardRec* card, int size, uint64_t* bits) {
    *bits = 0;
    if (!card || card->bodyLength - card->position < size) {
        // A field that does not fit moves the position to the end, so later number and string
        // reads fail too instead of decoding the leftover bytes out of step.
        if (card) card->position = card->bodyLength;
        return false;
    }
    const uint8_t* p = card->buffer + card->position;
    for (int i = 0; i < size; ++i) {
        int shift = card->byteOrder == kCardLittleEndian ? 8 * i : 8 * (size - 1 - i);
        *bits |= uint64_t(p[i]) << shift;
    }
    card->position += size;
    return true;
}

// The next string field in place (NUL-terminated inside the body), or null.
const char* NextString(CardRec* card) {
    // The result points into the card's buffer and is good until the buffer is refilled or grows,
    // so callers copy or convert it at once. An empty field gives an empty string, not null.
    if (!card || card->position >= card->bodyLength) {
        if (card) card->position = card->bodyLength;
        return nullptr;
    }
    const uint8_t* start = card->buffer + card->position;
    // The search stops at the end of the body, because the buffer may hold bytes of an earlier,
    // longer record behind it.
    const void* nul = memchr(start, 0, size_t(card->bodyLength - card->position));
    if (!nul) {
        card->position = card->bodyLength;
        return nullptr;
    }
    card->position += int32_t(static_cast<const uint8_t*>(nul) - start) + 1;
    return reinterpret_cast<const char*>(start);
}

}  // namespace

// Accepts the eight values 0x01, 0x11 and so on up to 0x71: low digit 1, high digit 0 to 7. 0x81
// is refused by the second test.
bool CardReferenceKindAccepted(uint8_t kind) { return (kind & 0x0F) == 0x01 && kind <= 0x71; }

// ---------------------------------------------------------------------------
// Card API
// ---------------------------------------------------------------------------

CardRec* NewCard() {
    // Zeroed memory gives a new card position 0 and body length 0.
    auto* card = static_cast<CardRec*>(calloc(1, sizeof(CardRec)));
    if (!card) return nullptr;
    card->buffer = static_cast<uint8_t*>(malloc(kCardInitialCapacity));
    if (!card->buffer) {
        free(card);
        return nullptr;
    }
    card->capacity = kCardInitialCapacity;
    card->byteOrder = kCardBigEndian;
    return card;
}

// Takes the address of the caller's pointer so that it can be nulled, which makes a second call
// harmless.
void DisposeCard(CardRec** card) {
    if (!card || !*card) return;
    free((*card)->buffer);
    free(*card);
    *card = nullptr;
}

int CardRead(CardRec* card, FILE* file, uint32_t* id) {
    if (!card || !file) {
        if (id) *id = kCardInvalid;
        return 0;
    }
    return ReadRecord(card, Source{file, nullptr}, false, id);
}

int CardReadMemFile(CardRec* card, MemFileRec* memFile, uint32_t* id) {
    // The two pointers must be both null or both set, and in order. Two nulls are an empty memory
    // file, which ReadRecord reports as the end of the data.
    if (!card || !memFile || (!memFile->cursor != !memFile->end) || memFile->cursor > memFile->end) {
        if (id) *id = kCardInvalid;
        return 0;
    }
    return ReadRecord(card, Source{nullptr, memFile}, false, id);
}

void CardStart(CardRec* card, uint32_t id) {
    if (!card) return;
    card->position = 0;
    PutNumber(card, id, 4);
    // Holds the place of the total length, which is known only when the card is written; the write
    // calls fill it in at offset 4.
    PutNumber(card, 0, 4);
}

int CardPutDouble(CardRec* card, double value) {
    uint64_t bits;
    memcpy(&bits, &value, 8);
    return PutNumber(card, bits, 8);
}
int CardPutInteger(CardRec* card, int32_t value) { return PutNumber(card, uint32_t(value), 4); }
int CardPutUInteger64(CardRec* card, uint64_t value) { return PutNumber(card, value, 8); }
int CardPutShort(CardRec* card, int16_t value) { return PutNumber(card, uint16_t(value), 2); }
int CardPutCharacter(CardRec* card, char value) { return PutNumber(card, uint8_t(value), 1); }
// A boolean takes two bytes in the record, and CardGetBoolean reads two back.
int CardPutBoolean(CardRec* card, bool value) { return PutNumber(card, value ? 1 : 0, 2); }

char* CardPutText(CardRec* card, const char* text) {
    if (!card || !text) return nullptr;
    size_t length = strlen(text);
    if (length >= size_t(INT32_MAX) || !Reserve(card, int64_t(length) + 1, kCardInitialCapacity)) return nullptr;
    char* copy = reinterpret_cast<char*>(card->buffer + card->position);
    // The NUL is stored as part of the field, since NextString finds the end of a string by it:
    // "abc" takes 4 bytes.
    memcpy(copy, text, length + 1);
    card->position += int32_t(length + 1);
    return copy;
}

char* CardPutString(CardRec* card, const char* text) { return CardPutText(card, text); }

void* CardPutBinary(CardRec* card, const void* bytes, int32_t count) {
    // No count is stored with the bytes, so the reader has to know how many to ask CardGetBinary
    // for.
    if (!card || !bytes || count < 0 || !Reserve(card, count, kCardInitialCapacity)) return nullptr;
    void* copy = card->buffer + card->position;
    memcpy(copy, bytes, size_t(count));
    card->position += count;
    return copy;
}

int32_t CardWrite(CardRec* card, FILE* file) {
    // A position below 8 means that no header was put, so CardStart has to come first.
    if (!card || !file || card->position < 8) return 0;
    uint32_t total = uint32_t(card->position);
    if (card->byteOrder == kCardLittleEndian)
        OV_Put4LE(card->buffer + 4, total);
    else
        OV_Put4BE(card->buffer + 4, total);
    size_t written = fwrite(card->buffer, 1, total, file);
    // Reset even after a short write, so the card must be started again before the next one. The
    // caller detects a failure from the returned byte count.
    card->position = 0;
    return int32_t(written);
}

// The getters return 0 for success and 1 at the end of the body, unlike CardRead, where 1 is
// success. GetNumber clears the bits first, so a failed numeric read stores zero.
int CardGetDouble(CardRec* card, double* value) {
    uint64_t bits;
    bool ok = GetNumber(card, 8, &bits);
    memcpy(value, &bits, 8);
    return ok ? 0 : 1;
}
int CardGetInteger(CardRec* card, int32_t* value) {
    uint64_t bits;
    bool ok = GetNumber(card, 4, &bits);
    *value = int32_t(uint32_t(bits));
    return ok ? 0 : 1;
}
int CardGetUInteger64(CardRec* card, uint64_t* value) { return GetNumber(card, 8, value) ? 0 : 1; }
int CardGetShort(CardRec* card, int16_t* value) {
    uint64_t bits;
    bool ok = GetNumber(card, 2, &bits);
    *value = int16_t(uint16_t(bits));
    return ok ? 0 : 1;
}
int CardGetCharacter(CardRec* card, char* value) {
    uint64_t bits;
    bool ok = GetNumber(card, 1, &bits);
    *value = char(bits);
    return ok ? 0 : 1;
}
int CardGetBoolean(CardRec* card, bool* value) {
    uint64_t bits;
    bool ok = GetNumber(card, 2, &bits);
    *value = bits != 0;
    return ok ? 0 : 1;
}

int CardGetString(CardRec* card, char** text) {
    *text = nullptr;
    const char* s = NextString(card);
    if (!s) return 1;
    *text = strdup(s);
    return 0;
}

int CardGetWinStringAsMacString(CardRec* card, char** text) {
    if (CardGetString(card, text)) return 1;
    // When the conversion gives null, the text stays as it was read and the call still succeeds.
    if (char* converted = WinToMacText(*text)) {
        free(*text);
        *text = converted;
    }
    return 0;
}

int CardGetOVString(CardRec* card, OVString** string) {
    const char* s = NextString(card);
    if (!s) {
        // At the end of the body an existing string is emptied, so no value from an earlier record
        // remains in it.
        if (string && *string) ClearOVString(*string);
        return 1;
    }
    SetOVString(string, s);
    return 0;
}

int CardGetStringIntoFixedBuffer(CardRec* card, char* buffer, size_t size) {
    // The field is consumed before the buffer is checked, so a caller can skip a string by passing
    // no buffer.
    const char* s = NextString(card);
    if (!buffer || size == 0) return s ? 0 : 1;
    buffer[0] = '\0';
    if (!s) return 1;
    // Longer strings are cut to fit and still count as success: "hello" in a 4-byte buffer becomes
    // "hel".
    size_t n = std::min(strlen(s), size - 1);
    memcpy(buffer, s, n);
    buffer[n] = '\0';
    return 0;
}

namespace {

int ConvertStringField(const char* field, CFStringRef* string, CFStringEncoding encoding) {
    if (string) *string = nullptr;
    // Status 1 means there was no field, -1 that its bytes could not be converted in this
    // encoding. In the second case the field has been consumed, so reading can go on with the next
    // one.
    if (!field) return 1;
    CFStringRef converted = CFStringCreateWithCString(nullptr, field, encoding);
    if (!converted) return -1;
    // The caller receives the reference from the Create call and must release it. Without a place
    // to store it, it is released here.
    if (string) *string = converted;
    else CFRelease(converted);
    return 0;
}

}  // namespace

int CardGetStringIntoCFString(CardRec* card, CFStringRef* string, CFStringEncoding encoding) {
    return ConvertStringField(NextString(card), string, encoding);
}

int CardGetStringIntoMutableCFString(CardRec* card, CFMutableStringRef string, CFStringEncoding encoding) {
    CFStringRef field = nullptr;
    int status = ConvertStringField(NextString(card), &field, encoding);
    if (status == 0) {
        // Appends to what the string already holds; a caller that wants the field alone must empty
        // the string first.
        if (string) CFStringAppend(string, field);
        CFRelease(field);
    }
    return status;
}

int CardGetBinary(CardRec* card, void* bytes, int32_t count) {
    // Copies all count bytes or none. On failure the caller's bytes are left alone, unlike the
    // numeric getters, which store zero.
    if (!card || count < 0 || card->bodyLength - card->position < count) {
        if (card) card->position = card->bodyLength;
        return 1;
    }
    memcpy(bytes, card->buffer + card->position, size_t(count));
    card->position += count;
    return 0;
}

int CardGetReference(CardRec* card, uint8_t* kind, int32_t* index) {
    *kind = 0;
    *index = 0;
    // Checks for the kind byte and the 4-byte index together, so neither of the two reads below
    // can fail. The end of the body gives -1 here, not 1.
    if (!card || card->bodyLength - card->position < 5) {
        if (card) card->position = card->bodyLength;
        return -1;
    }
    uint64_t k, i;
    GetNumber(card, 1, &k);
    GetNumber(card, 4, &i);
    *kind = uint8_t(k);
    *index = int32_t(uint32_t(i));
    return 0;
}

// ---------------------------------------------------------------------------
// CCard: the same records, always little-endian
// ---------------------------------------------------------------------------

CCard::CCard() : card_{0, 0, kCardInitialCapacity, static_cast<uint8_t*>(malloc(kCardInitialCapacity)), kCardLittleEndian} {
    // With capacity 0 the first put goes through realloc on a null pointer, which acts as malloc,
    // so a failed allocation here is simply tried again.
    if (!card_.buffer) card_.capacity = 0;
}

CCard::~CCard() { free(card_.buffer); }

void CCard::Start(uint32_t id) { CardStart(&card_, id); }
int CCard::PutDouble(double value) { return CardPutDouble(&card_, value); }
int CCard::PutInteger(int32_t value) { return CardPutInteger(&card_, value); }
int CCard::PutUnsignedLong(uint32_t value) { return CardPutInteger(&card_, int32_t(value)); }
int CCard::PutUInteger64(uint64_t value) { return CardPutUInteger64(&card_, value); }
int CCard::PutShort(int16_t value) { return CardPutShort(&card_, value); }
int CCard::PutCharacter(char value) { return CardPutCharacter(&card_, value); }
int CCard::PutBoolean(bool value) { return CardPutBoolean(&card_, value); }
char* CCard::PutText(const char* text) { return CardPutText(&card_, text); }

char* CCard::PutString(const std::string& text) {
    // Writes the same kind of field as CardPutText but takes the length from the string object,
    // with one more byte for the NUL added below.
    if (text.size() >= size_t(INT32_MAX) || !Reserve(&card_, int64_t(text.size()) + 1, kCardInitialCapacity))
        return nullptr;
    char* copy = reinterpret_cast<char*>(card_.buffer + card_.position);
    memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    card_.position += int32_t(text.size() + 1);
    return copy;
}

void* CCard::PutBinary(const void* bytes, int32_t count) { return CardPutBinary(&card_, bytes, count); }

int CCard::PutPCReference(uint8_t kind, int32_t index) {
    if (!CardReferenceKindAccepted(kind)) {
        // A refused kind is written as a zero reference instead of being left out, so the field
        // keeps its 5 bytes and the fields after it stay in place. Kind 0x81 with index 12 becomes
        // five zero bytes.
        kind = 0;
        index = 0;
    }
    if (int status = PutNumber(&card_, kind, 1)) return status;
    return PutNumber(&card_, uint32_t(index), 4);
}

int32_t CCard::Write(FILE* file) { return CardWrite(&card_, file); }

int CCard::Write(CStream& stream) {
    if (card_.position < 8) return 0;
    OV_Put4LE(card_.buffer + 4, uint32_t(card_.position));
    // The result is WriteBinary's 1 or 0, not a byte count as in the FILE overload.
    int result = stream.WriteBinary(card_.buffer, card_.position);
    card_.position = 0;
    return result;
}

void CCard::Write(std::string& bytes) {
    if (card_.position < 8) return;
    OV_Put4LE(card_.buffer + 4, uint32_t(card_.position));
    // Appends, so several cards can be gathered in one string. A card that was not started adds
    // nothing.
    bytes.append(reinterpret_cast<const char*>(card_.buffer), size_t(card_.position));
    card_.position = 0;
}

int CCard::Read(FILE* file, uint32_t* id) {
    if (!file) {
        if (id) *id = kCardInvalid;
        return 0;
    }
    // Passing true restricts reading to records with 0xBD as their fourth byte and leaves the
    // card's byte order little-endian.
    return ReadRecord(&card_, Source{file, nullptr}, true, id);
}

int CCard::GetDouble(double* value) { return CardGetDouble(&card_, value); }
int CCard::GetInteger(int32_t* value) { return CardGetInteger(&card_, value); }
int CCard::GetSizeT(size_t* value) {
    uint64_t bits;
    // The field is 4 bytes wide whatever the size of size_t, so the record layout does not depend
    // on the platform.
    bool ok = GetNumber(&card_, 4, &bits);
    *value = size_t(bits);
    return ok ? 0 : 1;
}
int CCard::GetUInteger64(uint64_t* value) { return CardGetUInteger64(&card_, value); }
int CCard::GetShort(int16_t* value) { return CardGetShort(&card_, value); }
int CCard::GetCharacter(char* value) { return CardGetCharacter(&card_, value); }
int CCard::GetBoolean(bool* value) { return CardGetBoolean(&card_, value); }

int CCard::GetString(std::string& text) {
    const char* s = NextString(&card_);
    // An empty field and the end of the body both leave the text empty; the return value tells
    // them apart.
    text = s ? s : "";
    return s ? 0 : 1;
}

int CCard::GetCFString(CFStringRef* string, CFStringEncoding encoding) {
    return ConvertStringField(NextString(&card_), string, encoding);
}

int CCard::GetBinary(void* bytes, int32_t count) { return CardGetBinary(&card_, bytes, count); }
int CCard::GetReference(uint8_t* kind, int32_t* index) { return CardGetReference(&card_, kind, index); }
