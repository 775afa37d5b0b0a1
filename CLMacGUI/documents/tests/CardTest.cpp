/*
 * Checks the record format that CardRec functions and CCard share: an eight-byte header of
 * identifier and total length, then fields with no type tags. Writers run Start, a series of puts
 * and Write; readers load one record and must get the fields in the same order, since the card's
 * position is all that tells where the next one begins. Field reads return 0 for success, 1 at the
 * end of the body and -1 for a field that cannot be accepted. CardRec handles both byte orders,
 * found from the header, while CCard works in little-endian.
 */
#include "CLMacGUI/documents/Card.h"
#include "CLMacGUI/documents/CSSFile.h"
#include "CLMacGUI/documents/CStream.h"
#include "CLMacGUI/model/OVString.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Bytes = std::vector<uint8_t>;

// Owns one card for the length of a scope. DisposeCard takes the pointer's address, and a copied
// holder would dispose the same card twice, so keep it as a local.
struct CardHolder {
    CardRec* card = NewCard();
    ~CardHolder() { DisposeCard(&card); }
};

// Runs CardRead over a memory stdio file holding bytes.
struct ByteFile {
    FILE* f;
    explicit ByteFile(const Bytes& bytes) {
        // tmpfile gives a file that disappears when it is closed, so no path has to be cleaned up.
        f = tmpfile();
        // An empty vector may hand out a null pointer, so the write is skipped and the file stays
        // empty.
        if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
        // Returns to the start; C stdio also requires a repositioning or flush between writing and
        // reading the same file.
        rewind(f);
    }
    ~ByteFile() { fclose(f); }
};

TEST(Card, HeaderByteOrders) {
    // The marker byte, 0xBD or 0xDB, is the top byte of the identifier. Found in the fourth byte
    // it means little-endian, in the first byte big-endian, and the fourth wins when both have it.
    // The length counts the header, so 8 is an empty body and 4 is impossible. Rows that fail
    // leave kCardInvalid and big-endian behind.
    struct Row {
        const char* name;
        Bytes bytes;
        int result;
        uint32_t id;
        int32_t order;
        // CCard is stricter than CardRead: it refuses the big-endian row and the 0xDB row, both of
        // which CardRead accepts.
        int ccardResult;
    } rows[] = {
        {"little-endian empty record", {0x10, 0, 0, 0xBD, 8, 0, 0, 0}, 1, 0xBD000010, kCardLittleEndian, 1},
        {"big-endian empty record", {0xBD, 0, 0, 0x10, 0, 0, 0, 8}, 1, 0xBD000010, kCardBigEndian, 0},
        {"marker at both ends reads little-endian", {0xBD, 0, 0, 0xBD, 8, 0, 0, 0}, 1, 0xBD0000BD, kCardLittleEndian, 1},
        {"0xDB marker", {0x10, 0, 0, 0xDB, 8, 0, 0, 0}, 1, 0xDB000010, kCardLittleEndian, 0},
        {"no marker", {0x10, 0, 0, 0x11, 8, 0, 0, 0}, 0, kCardInvalid, kCardBigEndian, 0},
        {"partial header", {0x10, 0, 0, 0xBD, 8}, 0, kCardInvalid, kCardBigEndian, 0},
        {"length below 8", {0x10, 0, 0, 0xBD, 4, 0, 0, 0}, 0, kCardInvalid, kCardBigEndian, 0},
        {"length beyond the data", {0x10, 0, 0, 0xBD, 0xFF, 0xFF, 0xFF, 0x7F}, 0, kCardInvalid, kCardBigEndian, 0},
        {"body cut short", {0x10, 0, 0, 0xBD, 12, 0, 0, 0, 1, 2}, 0, kCardInvalid, kCardBigEndian, 0},
        {"no bytes: end of data", {}, 1, kCardEndOfData, kCardBigEndian, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        CardHolder h;
        uint32_t id = 0;
        ByteFile file(r.bytes);
        EXPECT_EQ(CardRead(h.card, file.f, &id), r.result);
        EXPECT_EQ(id, r.id);
        EXPECT_EQ(h.card->byteOrder, r.order);

        CardHolder m;
        // The first two pointers both stand at the start because nothing has been consumed; the
        // third is one past the last byte.
        MemFileRec memory{r.bytes.data(), r.bytes.data(), r.bytes.data() + r.bytes.size()};
        // The five-byte row shows the difference: a stdio file gives 0 for it, a memory file gives
        // 1.
        int expectedMemory = r.bytes.size() < 8 ? 1 : r.result;  // fewer than 8 bytes: the end
        EXPECT_EQ(CardReadMemFile(m.card, &memory, &id), expectedMemory);

        CCard c;
        // A fresh file is needed because CardRead has already consumed bytes from the first.
        ByteFile again(r.bytes);
        EXPECT_EQ(c.Read(again.f, &id), r.ccardResult);
    }
}

// From a pipe the bytes left are unknown: a false length must not make the
// reader allocate it up front.
TEST(Card, FalseLengthFromAPipe) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The length bytes read 0x7FFFFFF0 in little-endian, yet only two body bytes follow.
    const uint8_t header[] = {0x10, 0, 0, 0xBD, 0xF0, 0xFF, 0xFF, 0x7F, 'a', 'b'};
    ASSERT_EQ(write(fds[1], header, sizeof header), ssize_t(sizeof header));
    // With the writing end closed, the reader meets the end of data after ten bytes instead of
    // waiting for more.
    close(fds[1]);
    FILE* f = fdopen(fds[0], "rb");
    CardHolder h;
    uint32_t id;
    EXPECT_EQ(CardRead(h.card, f, &id), 0);
    EXPECT_EQ(id, kCardInvalid);
    // The limit is 2 MiB, so the buffer has to grow with the data that arrives and not with the
    // length claimed.
    EXPECT_LE(h.card->capacity, 2 << 20);
    // Closes the descriptor as well, since fdopen took it over; a separate close of fds[0] would
    // be a second one.
    fclose(f);
}

TEST(Card, RoundTripInBothOrders) {
    for (int32_t order : {kCardLittleEndian, kCardBigEndian}) {
        SCOPED_TRACE(order);
        CardHolder w;
        // Set before CardStart so that the header and all fields are built in the same order.
        w.card->byteOrder = order;
        FILE* f = tmpfile();
        CardStart(w.card, 0xBD0002C0);
        CardPutDouble(w.card, -1.25);
        CardPutInteger(w.card, -7);
        CardPutUInteger64(w.card, 0x0102030405060708ull);
        CardPutShort(w.card, -300);
        CardPutCharacter(w.card, 'q');
        CardPutBoolean(w.card, true);
        ASSERT_NE(CardPutText(w.card, "caf\xe9"), nullptr);
        ASSERT_NE(CardPutBinary(w.card, "\x01\x02\x03", 3), nullptr);
        // Header 8, double 8, integer 4, 64-bit 8, short 2, character 1, boolean 2, text 5 with
        // its NUL, binary 3: 41 bytes, of which 33 are body.
        int32_t total = 8 + 8 + 4 + 8 + 2 + 1 + 2 + 5 + 3;
        EXPECT_EQ(CardWrite(w.card, f), total);
        EXPECT_EQ(w.card->position, 0);
        rewind(f);

        CardHolder r;
        uint32_t id;
        ASSERT_EQ(CardRead(r.card, f, &id), 1);
        EXPECT_EQ(id, 0xBD0002C0u);
        EXPECT_EQ(r.card->bodyLength, total - 8);
        double d;
        int32_t i;
        uint64_t u;
        int16_t s;
        char c;
        bool b;
        char* text;
        char bin[3];
        EXPECT_EQ(CardGetDouble(r.card, &d), 0);
        EXPECT_EQ(d, -1.25);
        EXPECT_EQ(CardGetInteger(r.card, &i), 0);
        EXPECT_EQ(i, -7);
        EXPECT_EQ(CardGetUInteger64(r.card, &u), 0);
        EXPECT_EQ(u, 0x0102030405060708ull);
        EXPECT_EQ(CardGetShort(r.card, &s), 0);
        EXPECT_EQ(s, -300);
        EXPECT_EQ(CardGetCharacter(r.card, &c), 0);
        EXPECT_EQ(c, 'q');
        EXPECT_EQ(CardGetBoolean(r.card, &b), 0);
        EXPECT_TRUE(b);
        // The stored byte E9 is é in Windows Latin-1 and comes back as UTF-8 C3 A9. The string is
        // allocated for the caller, who releases it with free.
        EXPECT_EQ(CardGetWinStringAsMacString(r.card, &text), 0);
        EXPECT_STREQ(text, "caf\xc3\xa9");
        free(text);
        // No length is stored with binary data, so the reader must already know that three bytes
        // were put.
        EXPECT_EQ(CardGetBinary(r.card, bin, 3), 0);
        EXPECT_EQ(bin[2], 3);
        EXPECT_EQ(CardGetInteger(r.card, &i), 1) << "end of the body";
        EXPECT_EQ(i, 0);
        // The end of the file is also a result of 1. A loop over records must therefore look at
        // the identifier to tell the end from another record.
        ASSERT_EQ(CardRead(r.card, f, &id), 1);
        EXPECT_EQ(id, kCardEndOfData);
        fclose(f);
    }
}

TEST(Card, ShortBodiesGiveTheEndResult) {
    Bytes bytes{0x10, 0, 0, 0xBD, 12, 0, 0, 0, 'a', 'b', 'c', 'd'};
    CardHolder h;
    MemFileRec memory{bytes.data(), bytes.data(), bytes.data() + bytes.size()};
    uint32_t id;
    ASSERT_EQ(CardReadMemFile(h.card, &memory, &id), 1);
    // The outputs start with values that are not zero, so the checks show that a failed read
    // clears them.
    double d = 9;
    EXPECT_EQ(CardGetDouble(h.card, &d), 1);
    EXPECT_EQ(d, 0.0);
    // A double needs eight bytes and the body has four. The failed read still moves to the end,
    // which is why the position is set back before the next attempts.
    EXPECT_EQ(h.card->position, 4);
    h.card->position = 0;
    // A marker value that is never followed; it just shows that the failed call overwrites the
    // pointer with null.
    char* s = reinterpret_cast<char*>(1);
    EXPECT_EQ(CardGetString(h.card, &s), 1) << "no NUL before the end of the body";
    EXPECT_EQ(s, nullptr);
    h.card->position = 0;
    uint8_t kind = 9;
    int32_t index = 9;
    // A reference takes five bytes, a kind and a four-byte index, so four are too few. This
    // failure is -1, not the 1 that the other short reads give.
    EXPECT_EQ(CardGetReference(h.card, &kind, &index), -1);
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(index, 0);
    OVString* text = nullptr;
    SetOVString(&text, "old");
    EXPECT_EQ(CardGetOVString(h.card, &text), 1);
    EXPECT_EQ(GetOVStringLen(text), 0);
    DisposeOVString(&text);
    char fixed[3];
    Bytes named{0x10, 0, 0, 0xBD, 15, 0, 0, 0, 'l', 'o', 'n', 'g', 'e', 'r', 0};
    MemFileRec m2{named.data(), named.data(), named.data() + named.size()};
    ASSERT_EQ(CardReadMemFile(h.card, &m2, &id), 1);
    // Three bytes hold "lo" and the NUL. The result is still 0, so the caller is not told that
    // "longer" was cut.
    EXPECT_EQ(CardGetStringIntoFixedBuffer(h.card, fixed, sizeof fixed), 0);
    EXPECT_STREQ(fixed, "lo") << "cut to the buffer, not overrun";
}

TEST(Card, BufferGrowth) {
    CardHolder h;
    CardStart(h.card, 0xBD000001);
    std::string text(10000, 't');
    ASSERT_NE(CardPutText(h.card, text.c_str()), nullptr);
    // A card being written reserves room beyond the header and text it needs, whereas the reads
    // below end with a capacity equal to the body length.
    EXPECT_EQ(h.card->capacity, 8 + 10000 + 8193);

    // Builds a little-endian record filled with x's. The length is header plus body in two bytes:
    // for 9000 it is 9008, or 0x2330, stored as 30 23. Bodies must keep that sum below 65536.
    auto record = [](int32_t body) {
        Bytes b{0x10, 0, 0, 0xBD, 0, 0, 0, 0};
        b[4] = uint8_t((body + 8) & 0xFF);
        b[5] = uint8_t((body + 8) >> 8);
        b.resize(size_t(body) + 8, 'x');
        return b;
    };
    Bytes both = record(9000);
    Bytes second = record(20000);
    both.insert(both.end(), second.begin(), second.end());
    CardHolder r;
    // The pointers are taken after the insert, which may move the vector's storage and would leave
    // earlier ones dangling.
    MemFileRec memory{both.data(), both.data(), both.data() + both.size()};
    uint32_t id;
    ASSERT_EQ(CardReadMemFile(r.card, &memory, &id), 1);
    EXPECT_EQ(r.card->capacity, 9000);
    // The memory file remembers where the first record ended, so the same call reads the second,
    // and the card's buffer grows to hold it.
    ASSERT_EQ(CardReadMemFile(r.card, &memory, &id), 1);
    EXPECT_EQ(r.card->capacity, 20000);
    ASSERT_EQ(CardReadMemFile(r.card, &memory, &id), 1);
    EXPECT_EQ(id, kCardEndOfData);
}

TEST(CCard, LittleEndianFieldsAndReferences) {
    struct Row {
        const char* name;
        // The lambdas capture nothing, so they convert to plain function pointers. A rejected
        // reference kind still writes five zero bytes, which keeps the following fields in place,
        // and index 258, 0x0102, is stored as 02 01 00 00.
        void (*put)(CCard&);
        Bytes body;
    } rows[] = {
        {"64-bit one", [](CCard& c) { c.PutUInteger64(1); }, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"rejected reference kind", [](CCard& c) { c.PutPCReference(0x02, 77); }, {0, 0, 0, 0, 0}},
        {"atom reference", [](CCard& c) { c.PutPCReference(0x01, 258); }, {0x01, 2, 1, 0, 0}},
        {"list member reference", [](CCard& c) { c.PutPCReference(0x31, 1); }, {0x31, 1, 0, 0, 0}},
        {"boolean", [](CCard& c) { c.PutBoolean(true); }, {1, 0}},
        {"unsigned long", [](CCard& c) { c.PutUnsignedLong(0xA0B0C0D0u); }, {0xD0, 0xC0, 0xB0, 0xA0}},
        {"standard string", [](CCard& c) { c.PutString(std::string("ab")); }, {'a', 'b', 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        CCard c;
        c.Start(0xBD000010);
        r.put(c);
        FILE* f = tmpfile();
        // Writing to a stdio file returns the bytes written, header included; writing to a CStream
        // returns 1 for success.
        EXPECT_EQ(c.Write(f), int32_t(8 + r.body.size()));
        rewind(f);
        Bytes bytes(8 + r.body.size());
        ASSERT_EQ(fread(bytes.data(), 1, bytes.size(), f), bytes.size());
        fclose(f);
        EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), (Bytes{0x10, 0, 0, 0xBD}));
        // Comparing the lowest length byte is enough here, as the longest record has 16 bytes.
        EXPECT_EQ(bytes[4], 8 + r.body.size());
        EXPECT_EQ(Bytes(bytes.begin() + 8, bytes.end()), r.body);
    }
}

TEST(CCard, WritesIntoCompoundStreams) {
    // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/ov_ccard.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string path = std::string(pattern) + "/doc.cfb";
    CSSFile file;
    ASSERT_EQ(file.Open(path.c_str(), "w"), 1);
    CStream stream;
    ASSERT_EQ(stream.fopen("/Cards", "w", &file), 1);
    CCard c;
    c.Start(0xBD000020);
    c.PutInteger(42);
    c.PutText("name");
    ASSERT_EQ(c.Write(stream), 1);
    EXPECT_EQ(stream.GetSize(), 8 + 4 + 5);
    // The stream is closed before the same object is opened again for reading.
    stream.fclose();
    std::vector<char> bytes(17);
    ASSERT_EQ(stream.fopen("/Cards", "r", &file), 1);
    ASSERT_EQ(stream.ReadBinary(bytes.data(), 17), 17);
    CardHolder h;
    MemFileRec memory{reinterpret_cast<uint8_t*>(bytes.data()), reinterpret_cast<uint8_t*>(bytes.data()),
                      reinterpret_cast<uint8_t*>(bytes.data()) + 17};
    uint32_t id;
    ASSERT_EQ(CardReadMemFile(h.card, &memory, &id), 1);
    EXPECT_EQ(id, 0xBD000020u);
    int32_t v;
    EXPECT_EQ(CardGetInteger(h.card, &v), 0);
    EXPECT_EQ(v, 42);
    // The order matters: the compound file is closed, then removed, and the folder goes last
    // because rmdir takes just an empty one.
    file.Close();
    remove(path.c_str());
    rmdir(pattern);
}

// ---------------------------------------------------------------------------
// String fields read into platform strings
// ---------------------------------------------------------------------------

std::string UTF8Of(CFStringRef s) {
    // Null and failed conversions get texts of their own, so a mismatch shows up as a readable
    // difference. A string that needs more than 256 bytes of UTF-8 with its NUL counts as
    // unconvertible.
    if (!s) return "<none>";
    char buffer[256];
    return CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8) ? buffer : "<unconvertible>";
}

// The fields "caf\xe9", "caf\x8e", "\x81" and "" of one record, read back in
// the byte order given.
void WriteStringFields(FILE* f, int32_t order) {
    CardHolder w;
    w.card->byteOrder = order;
    CardStart(w.card, 0xBD000030);
    for (const char* s : {"caf\xe9", "caf\x8e", "\x81", ""}) CardPutText(w.card, s);
    CardWrite(w.card, f);
    // Leaves the file at its start, ready for CardRead.
    rewind(f);
}

TEST(Card, StringFieldsIntoPlatformStrings) {
    // The same bytes mean different things: 8E is Ž in Windows Latin-1 and é in Mac Roman, and 81
    // is Å in Mac Roman but undefined in Windows Latin-1. None of the three is valid UTF-8 here;
    // the empty field is valid in all of them.
    struct Case {
        const char* name;
        CFStringEncoding encoding;
        const char* fields[4];  // UTF-8 of each field; null: not valid in the encoding
    } cases[] = {
        {"Windows Latin-1", kCFStringEncodingWindowsLatin1,
         {"caf\xc3\xa9", "caf\xc5\xbd", nullptr, ""}},
        {"Mac Roman", kCFStringEncodingMacRoman, {"caf\xc3\x88", "caf\xc3\xa9", "\xc3\x85", ""}},
        {"UTF-8", kCFStringEncodingUTF8, {nullptr, nullptr, nullptr, ""}},
    };
    for (const Case& c : cases) {
        // Text is stored byte by byte, so both orders must give the same strings.
        for (int32_t order : {kCardLittleEndian, kCardBigEndian}) {
            SCOPED_TRACE(std::string(c.name) + (order == kCardLittleEndian ? " little" : " big"));
            FILE* f = tmpfile();
            WriteStringFields(f, order);
            CardHolder r;
            uint32_t id;
            ASSERT_EQ(CardRead(r.card, f, &id), 1);
            CFMutableStringRef all = CFStringCreateMutable(nullptr, 0);
            CFStringAppendCString(all, "<", kCFStringEncodingUTF8);
            std::string expectedAll = "<";
            for (int k = 0; k < 2; ++k) {  // the first two into new strings
                CFStringRef s = CFSTR("stale");
                // A refused field gives -1 but is still consumed, so the next call reads the
                // following field and the loops stay in step.
                EXPECT_EQ(CardGetStringIntoCFString(r.card, &s, c.encoding), c.fields[k] ? 0 : -1) << k;
                EXPECT_EQ(UTF8Of(s), c.fields[k] ? c.fields[k] : "<none>") << k;
                CFRelease(s);
            }
            for (int k = 2; k < 4; ++k) {  // the rest appended
                EXPECT_EQ(CardGetStringIntoMutableCFString(r.card, all, c.encoding), c.fields[k] ? 0 : -1) << k;
                // Just the accepted fields join the expected text, which is how an unwanted
                // partial append would be noticed.
                if (c.fields[k]) expectedAll += c.fields[k];
            }
            EXPECT_EQ(UTF8Of(all), expectedAll) << "a field that is not valid leaves the string unchanged";
            CFStringRef s = CFSTR("stale");
            // The fourth field was the last, so this read finds no more body and must replace the
            // stale value with null.
            EXPECT_EQ(CardGetStringIntoCFString(r.card, &s, c.encoding), 1) << "end of the body";
            EXPECT_EQ(s, nullptr);
            EXPECT_EQ(CardGetStringIntoMutableCFString(r.card, all, c.encoding), 1);
            EXPECT_EQ(UTF8Of(all), expectedAll);
            CFRelease(all);
            fclose(f);
        }
    }
}

TEST(CCard, StringFieldsIntoPlatformStrings) {
    CCard w;
    w.Start(0xBD000040);
    w.PutText("Acide ac\xe9tique");  // the name database's Windows Latin-1
    w.PutText("\x81");
    FILE* f = tmpfile();
    w.Write(f);
    rewind(f);
    CCard r;
    uint32_t id;
    ASSERT_EQ(r.Read(f, &id), 1);
    CFStringRef s = nullptr;
    EXPECT_EQ(r.GetCFString(&s, kCFStringEncodingWindowsLatin1), 0);
    EXPECT_EQ(UTF8Of(s), "Acide ac\xc3\xa9tique");
    // The caller owns the string. It is released here before s is reused, because the next call
    // overwrites the pointer.
    CFRelease(s);
    EXPECT_EQ(r.GetCFString(&s, kCFStringEncodingWindowsLatin1), -1);
    EXPECT_EQ(s, nullptr);
    // The refused field was the last one and has been passed over, so the result changes from -1
    // to 1.
    EXPECT_EQ(r.GetCFString(&s, kCFStringEncodingWindowsLatin1), 1);
    EXPECT_EQ(s, nullptr);
    fclose(f);
}

}  // namespace
