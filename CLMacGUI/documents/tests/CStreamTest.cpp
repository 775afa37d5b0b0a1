/*
 * Checks CStream over its three targets, a caller's memory block, a plain file and a named stream
 * inside a CSSFile, along with the byte order helpers. The tests open a target in some mode, move
 * data through it and compare the bytes, the lines or the result codes. Where one stream writes
 * and another reads the same target, the writer is closed first. Later tests create a typed file
 * through CreateOpenMacFileStream and then look at the folder itself, not just at the returned
 * status, to see what was replaced and what was left alone.
 */
#include "CLMacGUI/documents/ByteOrder.h"
#include "CLMacGUI/documents/CSSFile.h"
#include "CLMacGUI/documents/CStream.h"
#include "CLMacGUI/documents/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Reads lines until ReadString returns null. size counts the terminating NUL, so a line piece has
// at most size - 1 characters. Each buffer is copied as a C string, so "ab\0cd\n" is collected as
// "ab"; comparisons with the text form of ReadString rest on that cut.
std::vector<std::string> AllLines(CStream& s, int size = 2048) {
    std::vector<std::string> lines;
    std::vector<char> buffer(size_t(size), 0);
    while (s.ReadString(buffer.data(), size)) lines.push_back(buffer.data());
    return lines;
}

// Members are destroyed in reverse order, so file goes before folder. The check in the constructor
// is an EXPECT because gtest's ASSERT macros return from the function and cannot be used in a
// constructor.
struct Compound {
    TempFolder folder;
    CSSFile file;
    Compound() { EXPECT_EQ(file.Open(folder.File("c.cfb").c_str(), "w"), 1); }
};

TEST(CStream, LinesFromEveryTarget) {
    // Holds a lone CR, a CR LF pair and a last line with no end. Both line ends must arrive as a
    // single "\n", and "c" must come back without one being added.
    const std::string text = "a\rb\r\nc";
    const std::vector<std::string> expected{"a\n", "b\n", "c"};
    // Memory.
    std::string memory = text;
    CStream m;
    ASSERT_EQ(m.fopen(memory.data(), "r", int32_t(memory.size())), 1);
    EXPECT_EQ(AllLines(m), expected);
    // Plain file, with a read-ahead boundary inside the CR LF pair.
    TempFolder folder;
    // The 2047 x's fill offsets 0 to 2046, which puts CR at 2047 and LF at 2048. A first block of
    // 2048 bytes therefore ends between the two, and a reader that forgot the CR would report an
    // extra empty line.
    std::string longText = std::string(2047, 'x') + "\r\nz";
    WriteAll(folder.File("t"), std::vector<unsigned char>(longText.begin(), longText.end()));
    CStream p;
    ASSERT_EQ(p.fopen(folder.File("t").c_str(), "r"), 1);
    // The line needs 2047 characters, "\n" and a NUL, 2049 bytes in all, so the default 2048-byte
    // buffer would split it and hide what is being tested.
    EXPECT_EQ(AllLines(p, 4096), (std::vector<std::string>{std::string(2047, 'x') + "\n", "z"}));
    // Compound-file stream.
    Compound c;
    CStream w;
    ASSERT_EQ(w.fopen("/Text", "w", &c.file), 1);
    // WriteBinary reports success as 1, not as a byte count, and stores the CR and LF bytes
    // unchanged. ReadBinary, in contrast, returns how many bytes it read.
    ASSERT_EQ(w.WriteBinary(text.data(), int32_t(text.size())), 1);
    w.fclose();
    CStream r;
    ASSERT_EQ(r.fopen("/Text", "r", &c.file), 1);
    EXPECT_EQ(AllLines(r), expected);
}

TEST(CStream, ShortBufferSplitsLines) {
    std::string memory = "abcdef\n";
    CStream m;
    ASSERT_EQ(m.fopen(memory.data(), "rb", int32_t(memory.size())), 1);
    // Four bytes hold three characters and the NUL. The rest of a long line stays for the next
    // call, so the line end arrives alone as the last piece.
    EXPECT_EQ(AllLines(m, 4), (std::vector<std::string>{"abc", "def", "\n"}));
}

// The text form of a line read gives what the 2048-byte buffer form gives,
// line for line, over memory and plain files: line ends of every kind, a
// CR LF pair split by the read-ahead, lines longer than the buffer, a NUL
// inside a line, the last line without its end; at the end the caller's
// line is left as it was.
TEST(CStream, TextLinesMatchBufferLines) {
    // The explicit length of 9 keeps the bytes after the embedded NUL; built from the literal
    // alone, the string would stop at "ab".
    const std::string nul("ab\0cd\nef\n", 9);
    const struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"mixed ends", "a\rb\r\nc\n\n\r\r\nlast"},
        {"CR LF across the read-ahead", std::string(2047, 'x') + "\r\nz\n"},
        {"CR at the read-ahead's end", std::string(2046, 'y') + "\r" + "\nw"},
        {"line longer than the buffer", std::string(5000, 'l') + "\nshort\n"},
        {"line of exactly 2047 bytes", std::string(2047, 'e') + "\n"},
        {"NUL inside a line", nul},
        {"CR at the end", "one\r"},
        {"empty", ""},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        std::string memory = c.text;
        CStream bufferMemory, textMemory;
        ASSERT_EQ(bufferMemory.fopen(memory.data(), "rb", int32_t(memory.size())), 1);
        // The buffer form over memory is the reference; the text form over memory and over a file
        // are both compared with it.
        const std::vector<std::string> expected = AllLines(bufferMemory);
        WriteAll(folder.File("lines"), std::vector<unsigned char>(c.text.begin(), c.text.end()));
        CStream textFile;
        ASSERT_EQ(textFile.fopen(folder.File("lines").c_str(), "rb"), 1);
        std::string copy = c.text;
        ASSERT_EQ(textMemory.fopen(copy.data(), "rb", int32_t(copy.size())), 1);
        for (CStream* stream : {&textMemory, &textFile}) {
            std::vector<std::string> lines;
            // A starting value that no case contains shows whether the final, failing read touches
            // the string. For the empty text the loop never runs, so "before" must survive.
            std::string line = "before";
            while (stream->ReadString(line)) lines.push_back(line);
            EXPECT_EQ(lines, expected) << c.what << (stream == &textFile ? ", file" : ", memory");
            EXPECT_EQ(line, lines.empty() ? "before" : lines.back()) << c.what;
        }
    }
}

// Line ends depend on the target: compound streams and memory store each "\n" as CR LF, while a
// plain file keeps the single LF.
TEST(CStream, WriteStringLineEnds) {
    Compound c;
    CStream w;
    ASSERT_EQ(w.fopen("/Lines", "w", &c.file), 1);
    ASSERT_EQ(w.WriteString("one\ntwo\n"), 1);
    std::string longLine(5000, 'q');
    ASSERT_EQ(w.WriteString((longLine + "\n").c_str()), 1) << "written in pieces";
    // The first call stored 10 bytes, "one\r\ntwo\r\n". The second adds 5000 q's and the LF, 5001
    // bytes, plus one for the inserted CR.
    EXPECT_EQ(w.GetOffset(), 10 + 5001 + 1);
    std::vector<char> back(size_t(w.GetSize()));
    w.fclose();
    CStream r;
    ASSERT_EQ(r.fopen("/Lines", "rb", &c.file), 1);
    // Read as raw bytes because ReadString would turn CR LF back into "\n" and hide what was
    // stored.
    ASSERT_EQ(r.ReadBinary(back.data(), int32_t(back.size())), int32_t(back.size()));
    EXPECT_EQ(std::string(back.begin(), back.end()), "one\r\ntwo\r\n" + longLine + "\r\n");

    TempFolder folder;
    CStream p;
    ASSERT_EQ(p.fopen(folder.File("plain").c_str(), "w"), 1);
    ASSERT_EQ(p.WriteString("one\ntwo\n"), 1);
    p.fclose();
    auto bytes = ReadAll(folder.File("plain"));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "one\ntwo\n");
    CStream readOnly;
    ASSERT_EQ(readOnly.fopen(folder.File("plain").c_str(), "r"), 1);
    EXPECT_EQ(readOnly.WriteString("x\n"), 0) << "a failed write is reported";
    EXPECT_EQ(readOnly.WriteBinary("x", 1), 0);

    char buffer[12] = {};
    CStream m;
    ASSERT_EQ(m.fopen(buffer, "w", 12), 1);
    // Six characters become eight bytes in the block, since both line ends grow by one.
    ASSERT_EQ(m.WriteString("ab\ncd\n"), 1);
    EXPECT_STREQ(buffer, "ab\r\ncd\r\n");
    EXPECT_EQ(m.GetOffset(), 8);
    // Offset 8 of 12 leaves four bytes, while this text needs nine once its line end is CR LF.
    EXPECT_EQ(m.WriteString("toolong\n"), 0) << "no room";
}

TEST(CStream, AccessModesOfCompoundStreams) {
    Compound c;
    CStream w;
    ASSERT_EQ(w.fopen("/S", "w", &c.file), 1);
    char buffer[8];
    EXPECT_EQ(w.ReadString(buffer, 8), nullptr) << "\"w\" refuses reads";
    EXPECT_EQ(w.ReadBinary(buffer, 8), 0);
    ASSERT_EQ(w.WriteBinary("0123456789", 10), 1);
    w.fclose();
    CStream r;
    ASSERT_EQ(r.fopen("/S", "r", &c.file), 1);
    EXPECT_EQ(r.WriteString("x"), 0);
    EXPECT_EQ(r.WriteBinary("x", 1), 0);
    EXPECT_EQ(r.fopen("/Missing", "r", &c.file), 0);
    // Append is refused for a compound stream even though "/S" exists, so the mode is the reason
    // and not a missing name.
    EXPECT_EQ(r.fopen("/S", "a", &c.file), 0);
}

TEST(CStream, SeekAndSwappedReads) {
    Compound c;
    CStream s;
    // "w+" lets the same stream write the data and then read it back.
    ASSERT_EQ(s.fopen("/Data", "w+", &c.file), 1);
    std::vector<uint8_t> data(100);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i);
    ASSERT_EQ(s.WriteBinary(data.data(), 100), 1);
    // The second argument is the origin, numbered as in C stdio: 0 is the start, 1 the current
    // offset and 2 the end. Here 100 - 4 gives 96.
    EXPECT_EQ(s.Seek(-4, 2), 0);
    EXPECT_EQ(s.GetOffset(), 96);
    // 96 - 200 would land before the start, so the move is refused with -1.
    EXPECT_EQ(s.Seek(-200, 1), -1);
    ASSERT_EQ(s.Seek(90, 0), 0);
    int32_t values[3];
    // The result counts whole values, not bytes: from offset 90 the ten bytes left make two
    // integers, with two bytes over.
    EXPECT_EQ(s.ReadSwappedInteger(values, 3), 2) << "10 bytes hold two whole values";
    uint8_t first[4];
    memcpy(first, &values[0], 4);
    EXPECT_EQ(first[0], 90) << "bytes are stored as read";
    CStream closed;
    // A stream that was never opened answers 1 here, which is distinct from the -1 of a refused
    // move on an open one.
    EXPECT_EQ(closed.Seek(0, 0), 1);
    EXPECT_EQ(closed.GetOffset(), 1);
    EXPECT_EQ(closed.ReadBinary(values, 1), 0);
}

TEST(CStream, MemoryModes) {
    char buffer[16] = "0123456789";
    CStream m;
    EXPECT_EQ(m.fopen(buffer, "a", 16), 0) << "append is not a memory mode";
    EXPECT_EQ(m.GetStringPtr(), nullptr);
    // The length given is the limit, not the size of the array: the stream sees 10 bytes although
    // buffer has 16.
    ASSERT_EQ(m.fopen(buffer, "r+", 10), 1);
    EXPECT_EQ(m.GetSize(), 10);
    char four[4];
    EXPECT_EQ(m.ReadBinary(four, 4), 4);
    // Reading and writing share one offset, so after four bytes are read the write replaces "45"
    // in place.
    EXPECT_EQ(m.WriteBinary("AB", 2), 1);
    EXPECT_EQ(std::string(buffer, 10), "0123AB6789");
    // The offset is now 6, which leaves four bytes for a write of seven.
    EXPECT_EQ(m.WriteBinary("toolong", 7), 0) << "past the capacity";
    m.Rewind();
    EXPECT_EQ(m.GetOffset(), 0);
    m.Clear();
    EXPECT_EQ(m.GetSize(), 0);
    EXPECT_EQ(m.ReadBinary(four, 4), 0);
    m.DetachString();
    EXPECT_EQ(m.GetStringPtr(), nullptr);
}

// ---------------------------------------------------------------------------
// Creating a typed file in a folder
// ---------------------------------------------------------------------------

struct MacFolder {
    TempFolder folder;
    FSRef ref {};
    MacFolder() {
        // The reference is made while the folder exists. A later test removes the folder and uses
        // the old reference to reach the error for a vanished parent.
        EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(folder.path.c_str()), &ref, nullptr), noErr);
    }
};

CFStringRef Name(const std::string& utf8) {
    // The Create rule of Core Foundation applies: the caller owns the string and must release it.
    return CFStringCreateWithCString(nullptr, utf8.c_str(), kCFStringEncodingUTF8);
}

// The type and creator the File Manager reports for path, or zeros where
// the file system keeps no user attributes (then nothing can be checked).
bool TypeAndCreator(const std::string& path, OSType* type, OSType* creator) {
    char probe;
    // With a size of 0 getxattr returns the length of the attribute and writes nothing, so one
    // char is enough as a target.
    if (getxattr(path.c_str(), "user.orvanta.type", &probe, 0) < 0) return false;
    FSRef ref;
    FSCatalogInfo info;
    if (FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr) != noErr ||
        FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr) != noErr)
        return false;
    FileInfo finder;
    // finderInfo is a plain byte array, so its bytes are copied into a FileInfo instead of being
    // read through a cast pointer.
    memcpy(&finder, info.finderInfo, sizeof finder);
    *type = finder.fileType;
    *creator = finder.fileCreator;
    return true;
}

TEST(CStream, CreateOpenMacFileStream) {
    struct Case {
        const char* name;
        std::string fileName;
        const char* existing;  // what stands at the name before: "", "file", "link", "folder"
    } cases[] = {
        {"new file", "input", ""},
        {"non-ASCII name", "\xce\xb1-pin\xc3\xa8ne r\xc3\xa9sultat.out", ""},
        {"name outside the BMP", "\xf0\x9f\xa7\xaa.out", ""},
        {"replaces a file", "input", "file"},
        {"replaces a link, never writes through it", "input", "link"},
        {"replaces an empty folder", "input", "folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MacFolder mac;
        const std::string path = mac.folder.File(c.fileName);
        const std::string outside = mac.folder.File("outside");
        // In the link case this file is the link's target. Its content must still be "keep"
        // afterwards, which shows the link was replaced and not followed.
        WriteAll(outside, {'k', 'e', 'e', 'p'});
        if (!strcmp(c.existing, "file")) WriteAll(path, {'o', 'l', 'd', ' ', 't', 'e', 'x', 't'});
        if (!strcmp(c.existing, "link")) {
            ASSERT_EQ(symlink(outside.c_str(), path.c_str()), 0);
        }
        if (!strcmp(c.existing, "folder")) {
            ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
        }

        CFStringRef name = Name(c.fileName);
        CStream stream;
        ASSERT_EQ(stream.CreateOpenMacFileStream(name, &mac.ref, 'OINP'), noErr);
        CFRelease(name);
        EXPECT_EQ(stream.WriteString("$ molecule\n"), 1);
        // Goes back to the start before reading, since the write left the offset behind the line.
        ASSERT_EQ(stream.Seek(0, 0), 0);
        char line[32];
        EXPECT_STREQ(stream.ReadString(line, sizeof line), "$ molecule\n") << "opened for reading too";
        stream.fclose();

        struct stat st;
        // lstat does not follow links, so a link still standing at path would fail the
        // regular-file check; stat would report its target instead.
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        std::vector<unsigned char> content = ReadAll(path);
        EXPECT_EQ(std::string(content.begin(), content.end()), "$ molecule\n");
        EXPECT_EQ(ReadAll(outside), (std::vector<unsigned char>{'k', 'e', 'e', 'p'}));
        OSType type = 0, creator = 0;
        if (TypeAndCreator(path, &type, &creator)) {
            EXPECT_EQ(type, OSType('OINP'));
            EXPECT_EQ(creator, OSType('    '));
        }
    }
}

TEST(CStream, CreateOpenMacFileStreamRefusals) {
    MacFolder mac;
    ASSERT_EQ(mkdir(mac.folder.File("sub").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(mac.folder.File("busy").c_str(), 0700), 0);
    // One file inside makes "busy" impossible to replace, unlike the empty folder that the
    // creation test expects to be replaced.
    WriteAll(mac.folder.File("busy/keep"), {'k'});
    struct Case {
        const char* name;
        std::string fileName;
        OSStatus status;
    } cases[] = {
        {"not a single component", "sub/input", bdNamErr},
        {"parent folder", "..", bdNamErr},
        {"current folder", ".", bdNamErr},
        {"empty", "", bdNamErr},
        {"three dots is a plain name", "...", noErr},
        {"256 UTF-16 units", std::string(256, 'a'), errFSNameTooLong},
        {"folder that is not empty", "busy", fBsyErr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFStringRef name = Name(c.fileName);
        CStream stream;
        OSStatus status = stream.CreateOpenMacFileStream(name, &mac.ref, 'OINP');
        CFRelease(name);
        EXPECT_EQ(status, c.status);
        if (status != noErr) {
            // A closed stream refuses writes, so a result of 0 shows that the failed call left
            // nothing open.
            EXPECT_EQ(stream.WriteString("x"), 0) << "the stream stays closed";
        }
    }
    EXPECT_FALSE(std::filesystem::exists(mac.folder.File("sub/input")));
    EXPECT_TRUE(std::filesystem::is_directory(mac.folder.path));
    EXPECT_TRUE(std::filesystem::exists(mac.folder.File("busy/keep")));

    // "." in an empty folder must not delete the folder itself.
    MacFolder empty;
    CStream dot;
    EXPECT_EQ(dot.CreateOpenMacFileStream(CFSTR("."), &empty.ref, 'OINP'), bdNamErr);
    EXPECT_TRUE(std::filesystem::is_directory(empty.folder.path));

    // A folder that is gone: its error, nothing created.
    MacFolder gone;
    std::string gonePath = gone.folder.path;
    ASSERT_EQ(rmdir(gonePath.c_str()), 0);
    CStream stream;
    EXPECT_EQ(stream.CreateOpenMacFileStream(CFSTR("input"), &gone.ref, 'OINP'), fnfErr);
    EXPECT_FALSE(std::filesystem::exists(gonePath));
    EXPECT_EQ(stream.CreateOpenMacFileStream(nullptr, &mac.ref, 'OINP'), paramErr);
    EXPECT_EQ(stream.CreateOpenMacFileStream(CFSTR("input"), nullptr, 'OINP'), paramErr);
}

TEST(ByteOrder, LittleEndianHelpers) {
    uint8_t b[4];
    // The low byte goes first, so 0x01020304 is stored as 04 03 02 01. In the same way -2, which
    // is 0xFFFE as a short, becomes FE FF.
    swapCopyInt(b, 0x01020304);
    EXPECT_EQ(b[0], 4);
    EXPECT_EQ(b[3], 1);
    swapCopyShort(b, -2);
    EXPECT_EQ(b[0], 0xFE);
    EXPECT_EQ(b[1], 0xFF);
    swapCopyFloat(b, 1.0f);
    EXPECT_EQ(OV_Get4LE(b), 0x3F800000u);
    int32_t v = 0x01020304;
    swapInt(&v);
    EXPECT_EQ(v, 0x01020304) << "no change on a little-endian host";
    double d = 2.5;
    swapDouble(&d);
    EXPECT_EQ(d, 2.5);
    uint8_t be[8];
    OV_Put8BE(be, 0x0102030405060708ull);
    EXPECT_EQ(be[0], 1);
    EXPECT_EQ(OV_Get8BE(be), 0x0102030405060708ull);
}

}  // namespace
