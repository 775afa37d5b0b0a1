// Card records: the unit of every binary file and stream shared with the
// Windows version (compound-document streams, name-database files).
//
//   OFFSET SIZE       FIELD
//        0    4       id; marker byte 0xBD (the card API also takes 0xDB)
//                     as most significant byte, e.g. 0xBD000010
//        4    4       total record length, header included (>= 8)
//        8    total-8 body: untagged fields in the order the id defines
//
// The byte order of a record is told by where its marker stands: last byte
// of the id field means little-endian, first byte big-endian. Field
// encodings: double 8, integer / unsigned / size 4, 64-bit 8, short 2,
// character 1, boolean 2 (0 or 1), string bytes + NUL, binary n raw bytes,
// reference 5 (kind byte + 32-bit index).
//
// Two codecs: the card API (CardRec, either byte order, stdio or memory
// files) and CCard (little-endian, stdio files and CStream). Readers check
// every length against the bytes that are there: a header shorter than 8,
// a length below 8 or beyond the data ends in the invalid-record result.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/cf/CFString.h"

struct OVString;
class CStream;

constexpr uint32_t kCardEndOfData = 0xBDFFFFFF;  // reading result: no more bytes
constexpr uint32_t kCardInvalid = 0xBD000000;    // reading result: invalid record
constexpr int32_t kCardLittleEndian = 1;
constexpr int32_t kCardBigEndian = 2;
constexpr int32_t kCardInitialCapacity = 8192;

struct CardRec {
    int32_t position;    // read position within the body, or write position within the record
    int32_t bodyLength;  // body bytes of the record last read
    int32_t capacity;    // bytes allocated for buffer
    uint8_t* buffer;     // owned: the body read, or the whole record being written
    int32_t byteOrder;   // kCardLittleEndian or kCardBigEndian; big-endian at creation
};

// An in-memory file of records; the data belong to its creator.
struct MemFileRec {
    const uint8_t* start;
    const uint8_t* cursor;
    const uint8_t* end;  // one past the last byte
};

CardRec* NewCard();
void DisposeCard(CardRec** card);
int CardRead(CardRec* card, FILE* file, uint32_t* id);  // 1 record or end, 0 invalid
int CardReadMemFile(CardRec* card, MemFileRec* memFile, uint32_t* id);

void CardStart(CardRec* card, uint32_t id);
int CardPutDouble(CardRec* card, double value);  // 0, or -108 when the buffer cannot grow
int CardPutInteger(CardRec* card, int32_t value);
int CardPutUInteger64(CardRec* card, uint64_t value);
int CardPutShort(CardRec* card, int16_t value);
int CardPutCharacter(CardRec* card, char value);
int CardPutBoolean(CardRec* card, bool value);
char* CardPutText(CardRec* card, const char* text);  // the copy, or null
char* CardPutString(CardRec* card, const char* text);
void* CardPutBinary(CardRec* card, const void* bytes, int32_t count);
int32_t CardWrite(CardRec* card, FILE* file);  // bytes written

// Field readers: 0, or 1 at the end of the body with a zeroed output.
int CardGetDouble(CardRec* card, double* value);
int CardGetInteger(CardRec* card, int32_t* value);
int CardGetUInteger64(CardRec* card, uint64_t* value);
int CardGetShort(CardRec* card, int16_t* value);
int CardGetCharacter(CardRec* card, char* value);
int CardGetBoolean(CardRec* card, bool* value);
int CardGetString(CardRec* card, char** text);  // allocated copy; free() it
int CardGetWinStringAsMacString(CardRec* card, char** text);
int CardGetOVString(CardRec* card, OVString** string);
// Copies the next string with its NUL into buffer of size bytes; a string
// that does not fit is cut (and terminated) rather than overrunning.
int CardGetStringIntoFixedBuffer(CardRec* card, char* buffer, size_t size);
int CardGetBinary(CardRec* card, void* bytes, int32_t count);
int CardGetReference(CardRec* card, uint8_t* kind, int32_t* index);  // 0, or -1 at the end
// The next string field read in encoding: a new platform string (the caller
// releases it) or appended to one. 0; 1 at the end (output null, string
// unchanged); -1 when the bytes are not valid in the encoding (the field is
// used up, output null, string unchanged).
int CardGetStringIntoCFString(CardRec* card, CFStringRef* string, CFStringEncoding encoding);
int CardGetStringIntoMutableCFString(CardRec* card, CFMutableStringRef string, CFStringEncoding encoding);

// The little-endian codec of the Windows version's records.
class CCard {
public:
    CCard();
    ~CCard();
    CCard(const CCard&) = delete;
    CCard& operator=(const CCard&) = delete;

    void Start(uint32_t id);
    int PutDouble(double value);
    int PutInteger(int32_t value);
    int PutUnsignedLong(uint32_t value);
    int PutUInteger64(uint64_t value);
    int PutShort(int16_t value);
    int PutCharacter(char value);
    int PutBoolean(bool value);
    char* PutText(const char* text);
    char* PutString(const std::string& text);
    void* PutBinary(const void* bytes, int32_t count);
    int PutPCReference(uint8_t kind, int32_t index);
    int32_t Write(FILE* file);
    int Write(CStream& stream);
    void Write(std::string& bytes);  // appends the record; the card starts again

    int Read(FILE* file, uint32_t* id);
    int GetDouble(double* value);
    int GetInteger(int32_t* value);
    int GetSizeT(size_t* value);
    int GetUInteger64(uint64_t* value);
    int GetShort(int16_t* value);
    int GetCharacter(char* value);
    int GetBoolean(bool* value);
    int GetString(std::string& text);
    int GetBinary(void* bytes, int32_t count);
    int GetReference(uint8_t* kind, int32_t* index);
    // As CardGetStringIntoCFString (the name database passes Windows Latin-1).
    int GetCFString(CFStringRef* string, CFStringEncoding encoding);

    const CardRec& Record() const { return card_; }

private:
    CardRec card_;
};

// Whether the writer accepts a reference kind (0x01, 0x11, ... 0x71).
bool CardReferenceKindAccepted(uint8_t kind);
