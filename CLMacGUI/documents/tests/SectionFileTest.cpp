/*
 * Exercises a file format that starts with a 256-byte header record, giving an offset and a length
 * per section, followed by sections framed by BEGIN and END lines. Small files are built in memory
 * from literal bytes, then parsed, written, read, copied and compacted, with exact result codes
 * and bytes compared. A HeaderSectionRec table links the steps: parsing fills it, and the section
 * reads and the rewrite take it as their map. A section's number is its position in the header's
 * key order. Stream position is shared state too, so the line-by-line reads depend on the order of
 * calls.
 */
#include "CLMacGUI/documents/SectionFile.h"
#include "CLMacGUI/documents/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Pads with spaces to 255 characters and adds the newline, so the first section can start at byte
// 256. Longer text would be cut by resize.
std::string Header(const std::string& text) {
    std::string h = text;
    h.resize(255, ' ');
    return h + "\n";
}

// Section 0 at byte 256 (100 bytes), section 1 at byte 356 (50 bytes).
std::string Sections() {
    // 11 + 79 + 10 bytes make 100, and 13 + 25 + 12 make 50. The offsets in the tests rest on
    // these sizes, so a changed filler length shifts them all.
    std::string input = "BEGININPUT\n" + std::string(79, 'i') + "\nENDINPUT\n";
    std::string archive = "BEGINARCHIVE\n" + std::string(25, 'a') + "\nENDARCHIVE\n";
    EXPECT_EQ(input.size(), 100u);
    EXPECT_EQ(archive.size(), 50u);
    return input + archive;
}

// Owns a temporary stream and closes it on destruction. Don't copy one: both copies would close
// the same stream.
struct MemFile {
    FILE* f;
    explicit MemFile(const std::string& bytes) {
        f = tmpfile();
        fwrite(bytes.data(), 1, bytes.size(), f);
        rewind(f);
    }
    ~MemFile() { fclose(f); }
    // Flushes before reading, as stdio requires when a stream turns from writing to reading. It
    // leaves the position at the end of the file, so whatever uses the stream next has to seek.
    std::string All() {
        fflush(f);
        rewind(f);
        std::string s;
        for (int c; (c = getc(f)) != EOF;) s += char(c);
        return s;
    }
};

TEST(SectionFile, ParseHeaderRecord) {
    struct Row {
        const char* name;
        std::string header;
        std::string body;
        int expected;
    } rows[] = {
        {"two sections", "INPUT=256~100~ARCHIVE=356~50~", Sections(), 0},
        {"archive key missing", "INPUT=256~100~", Sections(), 406},
        {"absent optional section", "INPUT=256~100~ARCHIVE=356~50~PROPARC=0~0~", Sections(), 0},
        {"offset without length", "INPUT=256~0~ARCHIVE=356~50~", Sections(), 409},
        {"length without offset", "INPUT=0~5~ARCHIVE=356~50~", Sections(), 409},
        {"negative offset", "INPUT=-1~5~ARCHIVE=356~50~", Sections(), 407},
        {"negative length", "INPUT=256~-5~ARCHIVE=356~50~", Sections(), 407},
        {"no tilde", "INPUT=256", Sections(), 408},
        {"offset at the file size", "INPUT=406~100~ARCHIVE=356~50~", Sections(), 403},
        {"end past the file", "INPUT=256~100~ARCHIVE=356~51~", Sections(), 403},
        {"begin keyword one byte late", "INPUT=256~100~ARCHIVE=356~50~", " " + Sections(), 402},
        {"end keyword misplaced", "INPUT=256~99~ARCHIVE=356~50~", Sections(), 402},
        {"no INPUT= at the start", " INPUT=256~100~ARCHIVE=356~50~", Sections(), 405},
        {"huge offset", "INPUT=99999999999~100~ARCHIVE=356~50~", Sections(), 403},
    };
    // With the usual 150-byte body the file is 406 bytes long. Offset 406 is therefore already
    // outside, and 356 + 51 = 407 ends one byte too far; both give 403. The huge offset doesn't
    // fit 32 bits and must still be reported as out of range, not wrapped into a plausible value.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        MemFile file(Header(r.header) + r.body);
        HeaderSectionRec table[kSectionCount];
        EXPECT_EQ(ParseHeaderRecordPOSIX(file.f, table), r.expected);
        if (r.expected == 0) {
            EXPECT_EQ(table[0].offset, 256);
            EXPECT_EQ(table[0].length, 100);
            EXPECT_EQ(table[1].offset, 356);
            EXPECT_EQ(table[1].length, 50);
            // Sections without a key and those written as 0~0 both end up as zeros.
            for (int i = 2; i < kSectionCount; ++i) EXPECT_EQ(table[i].offset + table[i].length, 0) << i;
        }
    }
    // 6 + 94 = 100 bytes: the right first keyword, but too short for a header record, hence 405.
    // An empty file gives 404 instead.
    MemFile shortFile("INPUT=" + std::string(94, ' '));
    HeaderSectionRec table[kSectionCount];
    EXPECT_EQ(ParseHeaderRecordPOSIX(shortFile.f, table), 405);
    int present;
    EXPECT_EQ(FileHasHeaderRecordKeyword(shortFile.f, 0, &present), 405);
    MemFile empty("");
    EXPECT_EQ(ParseHeaderRecordPOSIX(empty.f, table), 404);
    EXPECT_EQ(FileHasHeaderRecordKeyword(empty.f, 0, &present), 404);
    EXPECT_EQ(ParseHeaderRecordPOSIX(nullptr, table), -38);
}

TEST(SectionFile, HeaderRecordBytes) {
    HeaderSectionRec table[kSectionCount];
    initKeywordArrayPOSIX(table);
    // The extra byte holds the terminating zero that std::string(buffer) relies on below.
    char buffer[kHeaderRecordSize + 1];
    ASSERT_EQ(WriteHeaderRecToBuf(buffer, table), 0);
    EXPECT_EQ(std::string(buffer),
              Header("INPUT=0~0~ARCHIVE=0~0~PROPARC=0~0~PROPIN=0~0~MOLSTATE=0~0~VIBSTATE=0~0~OUTPUT=0~0~"
                     "CELLS=0~0~ISOD=0~0~ISOE=0~0~RETCODE=0~0~VOUT=0~0~"));
    table[0].offset = 256;
    table[0].length = 100;
    // The file is longer than the header, so the checks show that the first 256 bytes are
    // overwritten in place and the size stays 300.
    MemFile file(std::string(300, 'x'));
    ASSERT_EQ(WriteHeaderRecordPOSIX(file.f, table), 0);
    EXPECT_EQ(file.All().substr(0, 30), "INPUT=256~100~ARCHIVE=0~0~PROP");
    EXPECT_EQ(file.All()[255], '\n');
    EXPECT_EQ(file.All().size(), 300u);

    // Rows that no longer fit into 255 characters are refused, not cut.
    for (int i = 0; i < kSectionCount; ++i) {
        // Each row now needs its key plus 20 characters; twelve rows come to 71 + 240 = 311.
        table[i].offset = 123456789;
        table[i].length = 12345678;
    }
    EXPECT_EQ(WriteHeaderRecToBuf(buffer, table), 427);
    EXPECT_EQ(WriteHeaderRecordPOSIX(file.f, table), 427);
    // The refused write must leave the earlier header intact.
    EXPECT_EQ(file.All().substr(0, 14), "INPUT=256~100~");
    EXPECT_NE(GetFileIOErrMessage(427), nullptr);
}

TEST(SectionFile, ResultCodeTable) {
    EXPECT_STREQ(GetFileIOErrMessage(400), "No data was found");
    EXPECT_STREQ(GetFileIOErrMessage(426), " ");
    EXPECT_EQ(GetFileIOErrMessage(420), nullptr);
    EXPECT_EQ(GetFileIOErrMessage(423), nullptr);
    int rows = 0;
    // The table ends at a row whose code is 0, which is not counted.
    for (const FileIOErrRec* r = sFileIOErrs; r->code; ++r) ++rows;
    EXPECT_EQ(rows, 26);
    // A second argument of 1 selects the begin line and 0 the end line. These words can differ
    // from the header keys: ISOD goes with ISODATA, VOUT with VOUTPUT.
    EXPECT_STREQ(GetSectionKeyword(8, 1), "BEGINISODATA");
    EXPECT_STREQ(GetSectionKeyword(11, 0), "ENDVOUTPUT");
    EXPECT_EQ(GetSectionKeyword(12, 1), nullptr);
}

TEST(SectionFile, ReadingSections) {
    MemFile file(Header("INPUT=256~100~ARCHIVE=356~50~") + Sections());
    HeaderSectionRec table[kSectionCount];
    ASSERT_EQ(ParseHeaderRecordPOSIX(file.f, table), 0);
    char* body = nullptr;
    ASSERT_EQ(MakeSectionBufPOSIX(file.f, table, 1, &body), 0);
    // The buffer starts after the begin line but keeps the end line. It is the caller's to release
    // with free.
    EXPECT_EQ(std::string(body), std::string(25, 'a') + "\nENDARCHIVE\n");
    free(body);
    EXPECT_EQ(MakeSectionBufPOSIX(file.f, table, 2, &body), 400);
    HeaderSectionRec beyond[kSectionCount];
    memcpy(beyond, table, sizeof beyond);
    // 356 + 500 = 856 lies beyond the 406 bytes present. The pointer must come back null, so no
    // caller frees or reads a stale one.
    beyond[1].length = 500;
    EXPECT_EQ(MakeSectionBufPOSIX(file.f, beyond, 1, &body), 413) << "a body cut short is no section";
    EXPECT_EQ(body, nullptr);

    // Leaves the stream just after the begin line. Each EndOfSectionPOSIX call then reads one line
    // from there, returning 0 for a body line and 404 at the end keyword.
    ASSERT_EQ(StartOfSectionPOSIX(file.f, 0, 256), 0);
    char line[kSectionLineSize];
    EXPECT_EQ(EndOfSectionPOSIX(file.f, line, sizeof line, 0), 0);
    EXPECT_EQ(std::string(line), std::string(79, 'i') + "\n");
    EXPECT_EQ(EndOfSectionPOSIX(file.f, line, sizeof line, 0), 404);
    // Byte 256 holds the begin line of section 0, so asking for section 1 there gives 401. Offset
    // 0 means absent, and 406 is the end of the file.
    EXPECT_EQ(StartOfSectionPOSIX(file.f, 1, 256), 401);
    EXPECT_EQ(StartOfSectionPOSIX(file.f, 1, 0), 400);
    EXPECT_EQ(StartOfSectionPOSIX(file.f, 1, 406), -39);

    MemFile out("");
    // Takes no table, only the stream and the section number. Unlike the buffer version, the
    // output has neither begin nor end line.
    ASSERT_EQ(MakeSectionFilePOSIX(file.f, out.f, 0), 0);
    EXPECT_EQ(out.All(), std::string(79, 'i') + "\n");
    EXPECT_EQ(MakeSectionFilePOSIX(file.f, out.f, 12), 401);

    // Begin and end lines only: no body.
    std::string cells = "BEGINCELLS\nENDCELLS\n";
    MemFile empty(Header("INPUT=256~100~ARCHIVE=356~50~CELLS=406~20~") + Sections() + cells);
    ASSERT_EQ(ParseHeaderRecordPOSIX(empty.f, table), 0);
    EXPECT_EQ(MakeSectionBufPOSIX(empty.f, table, 7, &body), 400);
}

TEST(SectionFile, CopyChunks) {
    MemFile src("xa\rb\r\ny");
    MemFile dst("");
    // Offset 1 and length 5 select a, CR, b, CR, LF. Every CR becomes LF on its own, so the CR LF
    // pair turns into two line ends.
    ASSERT_EQ(CopyChunkPOSIXToUnixTerms(src.f, dst.f, 1, 5), 0);
    EXPECT_EQ(dst.All(), "a\nb\n\n");
    MemFile plain("");
    ASSERT_EQ(CopyChunkPOSIX(src.f, plain.f, 1, 5), 0);
    EXPECT_EQ(plain.All(), "a\rb\r\n");
    EXPECT_EQ(CopyChunkPOSIX(src.f, plain.f, 0, 0), 409);
    EXPECT_EQ(CopyChunkPOSIX(src.f, plain.f, 5, 10), -39);
    // A copy larger than one block.
    std::string big(3 * 1048575 + 17, 'b');
    // The marker falls in the second run of 1048575 bytes, so blocks copied twice or in the wrong
    // order show up.
    big[2000000] = 'Q';
    MemFile bigSrc(big);
    MemFile bigDst("");
    ASSERT_EQ(CopyChunkPOSIX(bigSrc.f, bigDst.f, 0, int64_t(big.size())), 0);
    EXPECT_TRUE(bigDst.All() == big);
}

TEST(SectionFile, MemoryLines) {
    const char* text = "A\r\nB";
    const char* cursor = text;
    char line[8];
    // The limit counts characters without the terminating zero, hence size minus one. CR LF is
    // consumed as a single line end, moving the cursor by 3; a lone CR also ends a line.
    ASSERT_EQ(Msgets(&cursor, line, sizeof line - 1), 0);
    EXPECT_STREQ(line, "A");
    EXPECT_EQ(cursor, text + 3);
    const char* cr = "\rZ";
    cursor = cr;
    ASSERT_EQ(Msgets(&cursor, line, 7), 0);
    EXPECT_STREQ(line, "");
    EXPECT_EQ(*cursor, 'Z');
    EXPECT_EQ(Msgets(&cursor, line, 0), 411);

    // A line longer than the room is cut; the rest comes next, and the
    // buffer is never written past its size.
    const char* longLine = "abcdefghij\n";
    cursor = longLine;
    char small[5];
    memset(small, '#', sizeof small);
    ASSERT_EQ(Msgets(&cursor, small, sizeof small - 1), 0);
    EXPECT_STREQ(small, "abcd");

    std::string section = "X\nENDCELLS\n";
    cursor = section.c_str();
    const char* end = section.c_str() + section.size();
    char buffer[kSectionLineSize];
    // Takes the full buffer size, unlike Msgets. 404 is returned both at the end keyword and once
    // the cursor has reached the limit.
    EXPECT_EQ(MSEndOfSection(&cursor, end, buffer, sizeof buffer, 7), 0);
    EXPECT_STREQ(buffer, "X");
    EXPECT_EQ(MSEndOfSection(&cursor, end, buffer, sizeof buffer, 7), 404);
    EXPECT_EQ(MSEndOfSection(&cursor, end, buffer, sizeof buffer, 7), 404) << "at the end";

    // The end limit holds even inside a longer text.
    std::string two = "first line\nsecond";
    cursor = two.c_str();
    EXPECT_EQ(MSEndOfSection(&cursor, two.c_str() + 5, buffer, sizeof buffer, 7), 0);
    EXPECT_STREQ(buffer, "first");
    EXPECT_EQ(cursor, two.c_str() + 5);
}

TEST(SectionFile, RewriteCompactsThroughATemporaryFile) {
    TempFolder folder;
    std::string path = folder.File("doc.omol");
    // Sections stored out of order with a stale gap between them.
    std::string archive = "BEGINARCHIVE\n" + std::string(25, 'a') + "\nENDARCHIVE\n";
    std::string input = "BEGININPUT\n" + std::string(79, 'i') + "\nENDINPUT\n";
    std::string gap(33, 'g');
    // The archive fills bytes 256 to 305 and the gap 33 more, which puts the input at 339.
    std::string doc = Header("INPUT=339~100~ARCHIVE=256~50~") + archive + gap + input;
    WriteAll(path, std::vector<unsigned char>(doc.begin(), doc.end()));
    FILE* f = fopen(path.c_str(), "r+");
    ASSERT_NE(f, nullptr);
    // The lock must be held before the rewrite, because the check further down expects it on the
    // new file.
    ASSERT_EQ(flock(fileno(f), LOCK_EX | LOCK_NB), 0);
    HeaderSectionRec table[kSectionCount];
    ASSERT_EQ(ParseHeaderRecordPOSIX(f, table), 0);

    // A failure (a section claimed beyond the file) leaves the document.
    HeaderSectionRec bad[kSectionCount];
    memcpy(bad, table, sizeof bad);
    bad[2].offset = 400;
    bad[2].length = 5000;
    EXPECT_NE(RewriteFilePOSIX(f, bad), 0);
    auto unchanged = ReadAll(path);
    EXPECT_EQ(std::string(unchanged.begin(), unchanged.end()), doc);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path), {}), 1) << "no temporary left";

    // Success also updates the caller's table: sections are packed in table order, so input moves
    // from 339 to 256 and archive from 256 to 356.
    ASSERT_EQ(RewriteFilePOSIX(f, table), 0);
    EXPECT_EQ(table[0].offset, 256);
    EXPECT_EQ(table[1].offset, 356);
    auto bytes = ReadAll(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
              Header("INPUT=256~100~ARCHIVE=356~50~PROPARC=0~0~PROPIN=0~0~MOLSTATE=0~0~VIBSTATE=0~0~"
                     "OUTPUT=0~0~CELLS=0~0~ISOD=0~0~ISOE=0~0~RETCODE=0~0~VOUT=0~0~") +
                  input + archive);
    // The new file carries the document's lock: another opener cannot take it.
    int other = open(path.c_str(), O_RDWR);
    // flock locks belong to the open file description, so a second open conflicts even within the
    // same process.
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    close(other);
    // The caller's stream now reads the compacted file.
    HeaderSectionRec again[kSectionCount];
    EXPECT_EQ(ParseHeaderRecordPOSIX(f, again), 0);
    char* body;
    ASSERT_EQ(MakeSectionBufPOSIX(f, again, 0, &body), 0);
    EXPECT_EQ(std::string(body), std::string(79, 'i') + "\nENDINPUT\n");
    free(body);
    fclose(f);
}

}  // namespace
