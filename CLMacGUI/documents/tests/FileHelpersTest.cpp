/*
 * Checks the helpers under the documents: text tokens, paths and folders, file opening and locks,
 * big-endian values, stream search, base64 and Finder information. Most tests are tables of input
 * and expected result, or make real files in a TempFolder and look at the disk afterwards. Streams
 * go through Scratch, whose position matters: a test rewinds after writing and again after All,
 * which reads to the end. Tests that change an environment variable put it back, since the whole
 * process shares it.
 */
#include "CLMacGUI/documents/BinaryIO.h"
#include "CLMacGUI/documents/FileHelpers.h"
#include "CLMacGUI/documents/HostParamsPath.h"
#include "CLMacGUI/documents/TextHelpers.h"
#include "CLMacGUI/documents/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
const std::string kData = OV_TEST_DATA_DIR;

// ---------------------------------------------------------------------------
// Text tokens
// ---------------------------------------------------------------------------

TEST(TextHelpers, ParseString) {
    // cursorMoves counts bytes of the source, not of the token. For "a\"b" the cursor passes six
    // characters, both quotes and the backslash included, while the token has three. A backslash
    // is dropped before a quote or another backslash and kept before other letters such as n.
    // Without a token the cursor stays where it was and the output is an empty string.
    struct Row {
        const char* text;
        int kind;
        const char* token;
        int cursorMoves;
    } rows[] = {
        {"abc_1 more", kTokenWord, "abc_1", 5},
        {"\"a\\\"b\" x", kTokenQuoted, "a\"b", 6},
        {"\"a\\\\b\"", kTokenQuoted, "a\\b", 6},
        {"\"a\\nb\"", kTokenQuoted, "a\\nb", 6},
        {" abc", kTokenNone, "", 0},
        {"9abc", kTokenNone, "", 0},
        {"_abc", kTokenNone, "", 0},
        {"\"open", kTokenNone, "", 0},
        {"", kTokenNone, "", 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        const char* cursor = r.text;
        char out[32];
        EXPECT_EQ(parseString(&cursor, out, sizeof out), r.kind);
        EXPECT_STREQ(out, r.token);
        EXPECT_EQ(cursor - r.text, r.cursorMoves);
        // NDParseString takes the text itself and not the address of a cursor, so the caller's
        // pointer cannot move; the kind has to be the same.
        EXPECT_EQ(NDParseString(r.text, out, sizeof out), r.kind);
    }
    // A token longer than the buffer is cut, the cursor still passes it.
    const char* longWord = "abcdefghijkl rest";
    // Five bytes hold four letters and the terminator, while the cursor goes past all twelve
    // letters of the word.
    char small[5];
    EXPECT_EQ(parseString(&longWord, small, sizeof small), kTokenWord);
    EXPECT_STREQ(small, "abcd");
    EXPECT_STREQ(longWord, " rest");
}

TEST(TextHelpers, TitlesAndQuotes) {
    const char* text = "Mass  = 12";
    const char* cursor = text;
    char out[32];
    EXPECT_EQ(parseTitle(&cursor, out, sizeof out), 2);
    EXPECT_STREQ(out, "Mass");
    // The cursor stops right after the title, before the two blanks and the equals sign, so the
    // caller still has to pass over those.
    EXPECT_EQ(cursor, text + 4);
    // A title that begins with a quote gives empty text, though the result is the same 2 as for
    // "Mass".
    EXPECT_EQ(NDParseTitle("\"quoted\" = 1", out, sizeof out), 2);
    EXPECT_STREQ(out, "");
    // A bare quote inside a title turns into an underscore, an escaped one becomes a plain quote,
    // and the tab and newline at the end are dropped.
    EXPECT_EQ(NDParseTitle("a\"b \\\"c\t\n", out, sizeof out), 2);
    EXPECT_STREQ(out, "a_b \"c");

    // Quotes and a lone backslash gain a backslash, but pairs that are already escaped stay as
    // they are, so text escaped before is not escaped twice.
    MakeEscapedQuotedString("say \"hi\" \\ \\\\ \\\"", out, sizeof out);
    EXPECT_STREQ(out, "say \\\"hi\\\" \\\\ \\\\ \\\"");
    // The result is 1 only when the line, blanks aside, is one quoted string; then the quotes and
    // the blanks around them go. Otherwise the line stays unchanged, as with a single quote
    // character or with text after the closing quote.
    struct Row {
        const char* line;
        int result;
        const char* after;
    } rows[] = {
        {"  \"H2O\"  \n", 1, "H2O"}, {"H2O", 0, "H2O"}, {"\"\"", 1, ""}, {"\"", 0, "\""}, {"\"a\" b", 0, "\"a\" b"},
    };
    for (const Row& r : rows) {
        char line[64];
        // quotedLine edits the line in place, so each row is copied out of its literal first.
        strcpy(line, r.line);
        EXPECT_EQ(quotedLine(line), r.result) << r.line;
        EXPECT_STREQ(line, r.after) << r.line;
    }
}

TEST(TextHelpers, CaseAndBlanks) {
    // Control characters at the end are cut like blanks: x followed by 0x7f and 0x01 leaves just
    // x.
    struct Row {
        const char* in;
        const char* out;
    } rows[] = {
        {"ab \t\n", "ab"},
        {"   ", ""},
        {"caf\xc3\xa9", "caf\xc3\xa9"},  // UTF-8 bytes are not blanks
        {"x\x7f\x01", "x"},
        {"", ""},
    };
    for (const Row& r : rows) {
        char text[32];
        strcpy(text, r.in);
        TrimSpaces(text);
        EXPECT_STREQ(text, r.out) << r.in;
    }
    // Only the ASCII letters change case; the two bytes of the accented letter come through both
    // calls untouched.
    char word[] = "aBc\xc3\xa9";
    upcase(word);
    EXPECT_STREQ(word, "ABC\xc3\xa9");
    downcase(word);
    EXPECT_STREQ(word, "abc\xc3\xa9");
    char two[] = "one two";
    // The return value points at the terminator: where the space was if there is one, otherwise at
    // the end of the string.
    EXPECT_EQ(TermNextSpace(two), two + 3);
    EXPECT_STREQ(two, "one");
    char one[] = "one";
    EXPECT_EQ(TermNextSpace(one), one + 3);
    EXPECT_EQ(TermNextSpace(nullptr), nullptr);
}

// ---------------------------------------------------------------------------
// Paths, files and folders
// ---------------------------------------------------------------------------

TEST(FileHelpers, PathSplitting) {
    // The path is split at its last slash, which goes into neither part; without a slash the
    // folder is empty.
    char folder[64], name[64];
    pathFile("/a/b/c.omol", folder, sizeof folder, name, sizeof name);
    EXPECT_STREQ(folder, "/a/b");
    EXPECT_STREQ(name, "c.omol");
    pathFile("c.omol", folder, sizeof folder, name, sizeof name);
    EXPECT_STREQ(folder, "");
    EXPECT_STREQ(name, "c.omol");
    pathFile("/a/b", nullptr, 0, name, sizeof name);
    EXPECT_STREQ(name, "b");
    char base[64], ext[64];
    // The last dot separates the extension, which is returned without it. A dot that starts the
    // name does not count, so ".profile" has no extension.
    basenamePOSIX("x.tar.gz", base, sizeof base, ext, sizeof ext);
    EXPECT_STREQ(base, "x.tar");
    EXPECT_STREQ(ext, "gz");
    basenamePOSIX(".profile", base, sizeof base, ext, sizeof ext);
    EXPECT_STREQ(base, ".profile");
    EXPECT_STREQ(ext, "");
    char same[] = "m.omol";
    // The base may be written over the input, as here where both are the same buffer.
    basenamePOSIX(same, same, sizeof same, ext, sizeof ext);
    EXPECT_STREQ(same, "m");
}

TEST(FileHelpers, DeleteTreeNeverFollowsLinks) {
    TempFolder folder;
    std::string outside = folder.File("outside");
    fs::create_directories(outside);
    // The tree below reaches this file in two ways, through a link to its folder and through a
    // link to the file itself; both links must go and the file must stay.
    WriteAll(outside + "/keep", {1, 2, 3});
    std::string tree = folder.File("tree");
    fs::create_directories(tree + "/a/b/c");
    WriteAll(tree + "/a/file", {1});
    WriteAll(tree + "/a/b/c/deep", {2});
    fs::create_directory_symlink(outside, tree + "/a/link");
    fs::create_symlink(outside + "/keep", tree + "/filelink");
    auto before = fs::current_path();
    EXPECT_EQ(deletePOSIXDirectory(tree.c_str()), 0);
    // symlink_status looks at the entry itself, so even a dangling link left under that name would
    // be noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    EXPECT_TRUE(fs::exists(outside + "/keep")) << "a link's target is never deleted";
    EXPECT_EQ(fs::current_path(), before) << "the working folder stays";
    EXPECT_EQ(deletePOSIXDirectory(folder.File("missing").c_str()), 421);
    // A link given as the top folder is refused with 421, the same result as for a missing path,
    // and nothing behind it is touched.
    fs::create_directory_symlink(outside, folder.File("toplink"));
    EXPECT_EQ(deletePOSIXDirectory(folder.File("toplink").c_str()), 421);
    EXPECT_TRUE(fs::exists(outside + "/keep"));
}

TEST(FileHelpers, UniqueNamesAreReserved) {
    TempFolder folder;
    WriteAll(folder.File("m.omol"), {});
    WriteAll(folder.File("m1.omol"), {});
    // base is input and output: it goes in as a path without extension and comes back as the full
    // chosen name, so it needs room for the number and the extension.
    char base[4096];
    snprintf(base, sizeof base, "%s", folder.File("m").c_str());
    ASSERT_EQ(MakeUniqueNameFromBasePOSIX(base, ".omol"), 0);
    EXPECT_EQ(std::string(base), folder.File("m2.omol"));
    EXPECT_TRUE(fs::exists(base)) << "the name is taken by creating the file";
    // The first call replaced base, so it is set again. Since m2.omol now exists, the same request
    // has to move on to m3.omol.
    snprintf(base, sizeof base, "%s", folder.File("m").c_str());
    ASSERT_EQ(MakeUniqueNameFromBasePOSIX(base, ".omol"), 0);
    EXPECT_EQ(std::string(base), folder.File("m3.omol"));
    // A missing folder ends the search with a negative errno value instead of trying further
    // numbers.
    snprintf(base, sizeof base, "%s", folder.File("nofolder/m").c_str());
    EXPECT_EQ(MakeUniqueNameFromBasePOSIX(base, ".omol"), -ENOENT);
}

TEST(FileHelpers, WritableOpenTakesAnExclusiveLock) {
    TempFolder folder;
    std::string path = folder.File("doc.omol");
    WriteAll(path, {'a', 'b'});
    FILE* first = OpenPathAsPOSIX(path.c_str(), 1);
    ASSERT_NE(first, nullptr);
    // Both opens come from one process, where ordinary fcntl record locks do not conflict with
    // each other, so this refusal needs a lock tied to the open file and not to the process.
    EXPECT_EQ(OpenPathAsPOSIX(path.c_str(), 1), nullptr) << "locked by the first opener";
    FILE* reader = OpenPathAsPOSIX(path.c_str(), 0);
    EXPECT_NE(reader, nullptr);
    EXPECT_EQ(fgetc(first), 'a');
    fclose(reader);
    fclose(first);
    // Closing the first stream has released its lock, so a writable open succeeds again.
    FILE* again = OpenPathAsPOSIX(path.c_str(), 1);
    EXPECT_NE(again, nullptr);
    int fd = fileno(again);
    // Start 0 with length 0 covers the whole file, however long it grows.
    EXPECT_EQ(lock_reg(fd, F_SETLK, F_WRLCK, 0, SEEK_SET, 0), 0);
    fclose(again);
}

TEST(HostParamsPath, PrivateFolderChecks) {
    TempFolder folder;
    const char* saved = getenv("XDG_RUNTIME_DIR");
    // The value is copied because setenv may invalidate the pointer from getenv; after that saved
    // only tells whether the variable was set.
    std::string savedValue = saved ? saved : "";
    setenv("XDG_RUNTIME_DIR", folder.path.c_str(), 1);
    char path[PATH_MAX];
    ASSERT_EQ(GetHostParamsPath(path, sizeof path), 0);
    EXPECT_EQ(std::string(path), folder.File("ORVANTA"));
    struct stat info;
    ASSERT_EQ(lstat(path, &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    chmod(path, 0777);
    ASSERT_EQ(GetHostParamsPath(path, sizeof path), 0);
    ASSERT_EQ(lstat(path, &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "a widened folder of our own is narrowed";

    char tiny[8];
    // Errors come back as positive errno values here, unlike the negative ones of
    // MakeUniqueNameFromBasePOSIX.
    EXPECT_EQ(GetHostParamsPath(tiny, sizeof tiny), ENAMETOOLONG);

    // A link planted in its place is refused, whatever it points at.
    fs::remove(path);
    fs::create_directory(folder.File("elsewhere"));
    fs::create_directory_symlink(folder.File("elsewhere"), folder.File("ORVANTA"));
    EXPECT_EQ(GetHostParamsPath(path, sizeof path), ELOOP);
    fs::remove(folder.File("ORVANTA"));
    // A folder owned by someone else is refused (only root can plant one here).
    if (geteuid() == 0) {
        fs::create_directory(folder.File("ORVANTA"));
        // The owner only has to differ from the effective user, which is 0 in this branch.
        ASSERT_EQ(chown(folder.File("ORVANTA").c_str(), 12345, 12345), 0);
        EXPECT_EQ(GetHostParamsPath(path, sizeof path), EACCES);
    }

    // Without the variable the folder is in /tmp, with the effective user id in its name so that
    // users do not share one.
    unsetenv("XDG_RUNTIME_DIR");
    ASSERT_EQ(GetHostParamsPath(path, sizeof path), 0);
    EXPECT_EQ(std::string(path), "/tmp/ORVANTA-" + std::to_string(geteuid()));
    // If the variable was not set at the start, the unsetenv above has already restored that
    // state.
    if (saved) setenv("XDG_RUNTIME_DIR", savedValue.c_str(), 1);
}

// ---------------------------------------------------------------------------
// Binary values, stream search, base64
// ---------------------------------------------------------------------------

struct Scratch {
    // A file from tmpfile has no name to clean up and is gone once closed.
    FILE* f = tmpfile();
    ~Scratch() { fclose(f); }
    std::string All() {
        fflush(f);
        rewind(f);
        std::string s;
        // c is an int so that a byte 0xff is not taken for EOF. The position is left at the end,
        // so a caller rewinds before reading the stream again.
        for (int c; (c = getc(f)) != EOF;) s += char(c);
        return s;
    }
};

TEST(BinaryIO, BigEndianValues) {
    Scratch s;
    EXPECT_EQ(PfwriteInt(s.f, 0x01020304), 4);
    EXPECT_EQ(PfwriteFloat(s.f, 1.0f), 4);
    EXPECT_EQ(PfwriteDouble(s.f, -2.0), 8);
    int32_t ints[2] = {-1, 258};
    EXPECT_EQ(PfwriteIntCount(s.f, ints, 2), 8);
    // The length 8 is given because the float 1.0 is 3f 80 00 00, and its zero bytes would
    // otherwise end the expected string early.
    EXPECT_EQ(s.All().substr(0, 8), std::string("\x01\x02\x03\x04\x3f\x80\x00\x00", 8));
    rewind(s.f);
    int32_t i;
    float f;
    double d;
    EXPECT_EQ(PfreadInt(s.f, &i), 4);
    EXPECT_EQ(i, 0x01020304);
    EXPECT_EQ(PfreadFloat(s.f, &f), 4);
    EXPECT_EQ(f, 1.0f);
    EXPECT_EQ(PfreadDouble(s.f, &d), 8);
    EXPECT_EQ(d, -2.0);
    int32_t back[3];
    // A short read is not an error: three values are asked for, two are left, and the result is
    // the 8 bytes that were read.
    EXPECT_EQ(PfreadIntCount(s.f, back, 3), 8) << "two of three values there";
    EXPECT_EQ(back[1], 258);
    EXPECT_EQ(PfreadInt(nullptr, &i), -1);
    EXPECT_EQ(PfwriteDouble(nullptr, 1), -1);
}

TEST(BinaryIO, NullTerminatedStrings) {
    Scratch s;
    fwrite("abcdef", 1, 6, s.f);
    rewind(s.f);
    char buffer[8];
    // Size 4 leaves room for three characters, and the rest stays in the stream for the next call.
    // That call meets the end of the file before a zero byte and returns -1, yet still delivers
    // "def".
    EXPECT_EQ(PfgetNullTermString(s.f, buffer, 4), 0);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(PfgetNullTermString(s.f, buffer, 8), -1);
    EXPECT_STREQ(buffer, "def");
    EXPECT_EQ(PfgetNullTermString(s.f, buffer, 1), 0);
    Scratch z;
    fwrite("ab\0cd", 1, 5, z.f);
    rewind(z.f);
    EXPECT_EQ(PfgetNullTermString(z.f, buffer, 8), 0);
    EXPECT_STREQ(buffer, "ab");
    // The zero byte itself is consumed, so reading goes on with the character after it.
    EXPECT_EQ(fgetc(z.f), 'c');
}

TEST(BinaryIO, StreamSearch) {
    // At 4094 the key takes bytes 4094 to 4097, two on each side of offset 4096, so a search that
    // looked at 4096-byte pieces separately would miss it.
    struct Row {
        const char* name;
        size_t at;
    } rows[] = {{"straddles the window", 4094}, {"at the start", 0}, {"far on", 20000}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Scratch s;
        std::string data(30000, '\0');
        data.replace(r.at, 4, "KEY!");
        fwrite(data.data(), 1, data.size(), s.f);
        rewind(s.f);
        EXPECT_EQ(PstrfileFromCurrent(s.f, "KEY!"), 0);
        // The stream is left just after the key, so the second search starts there and finds
        // nothing more.
        EXPECT_EQ(ftell(s.f), long(r.at + 4));
        EXPECT_EQ(PstrfileFromCurrent(s.f, "KEY!"), 418);
    }
    Scratch s;
    // A key of 4097 characters is refused with 417, which keeps it apart from 418 for a key not
    // found.
    EXPECT_EQ(PstrfileFromCurrent(s.f, std::string(4097, 'k').c_str()), 417);
}

TEST(Base64, MatchesCoreutilsLayout) {
    // 1 and 2 bytes need padding, and 62 is one full line of 60 bytes plus two more.
    for (int n : {1, 2, 62, 1000}) {
        SCOPED_TRACE(n);
        auto data = ReadAll(kData + "/b64_" + std::to_string(n) + ".bin");
        auto text = ReadAll(kData + "/b64_" + std::to_string(n) + ".txt");
        Scratch in, out;
        fwrite(data.data(), 1, data.size(), in.f);
        rewind(in.f);
        // The last argument chooses the direction, 1 to encode and 0 to decode. The count is that
        // of the input, so decoding passes the length of the text.
        ASSERT_EQ(SpoolB64DataPOSIX(in.f, int64_t(data.size()), out.f, 1), 0);
        EXPECT_EQ(out.All(), std::string(text.begin(), text.end()));
        Scratch decoded;
        rewind(out.f);
        ASSERT_EQ(SpoolB64DataPOSIX(out.f, int64_t(text.size()), decoded.f, 0), 0);
        EXPECT_EQ(decoded.All(), std::string(data.begin(), data.end()));
    }
    Scratch out;
    uint8_t two[2] = {1, 2};
    int32_t count = 2;
    // Base64 turns three bytes into four characters. Two bytes with false as the last argument
    // make no full group: the call succeeds, writes nothing and leaves count at 2.
    EXPECT_TRUE(encodeB64POSIX(two, &count, out.f, false));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(out.All(), "");
}

TEST(Base64, LongSpoolKeepsWholeLines) {
    // More than two blocks of the spooler: every line but the last has 80
    // characters, and decoding gives the bytes back.
    std::string data(2 * 1048575 + 1234, '\0');
    // A fixed seed gives the same bytes on every run. The top byte is taken because the low bits
    // of such a generator repeat after short periods.
    uint32_t x = 12345;
    for (char& c : data) c = char((x = x * 1103515245u + 12345u) >> 24);
    Scratch in, text, back;
    fwrite(data.data(), 1, data.size(), in.f);
    rewind(in.f);
    ASSERT_EQ(SpoolB64DataPOSIX(in.f, int64_t(data.size()), text.f, 1), 0);
    std::string encoded = text.All();
    size_t lines = 0, start = 0;
    for (size_t nl; (nl = encoded.find('\n', start)) != std::string::npos; start = nl + 1, ++lines) {
        // Only the last line may be short. 1048575 is 15 more than a multiple of 60, so a block
        // that ends after that many bytes ends inside a line, and the next block has to continue
        // it.
        if (nl + 1 < encoded.size()) {
            ASSERT_EQ(nl - start, 80u) << "line " << lines;
        }
    }
    // 60 bytes make one line of 80 characters, rounded up: 2098384 bytes give 34974 lines, the
    // last holding 4 bytes. Newlines are counted, so the last line must end with one too.
    EXPECT_EQ(lines, (data.size() + 59) / 60);
    rewind(text.f);
    ASSERT_EQ(SpoolB64DataPOSIX(text.f, int64_t(encoded.size()), back.f, 0), 0);
    // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of binary data.
    EXPECT_TRUE(back.All() == data);
    Scratch shortIn, sink;
    fwrite("abc", 1, 3, shortIn.f);
    rewind(shortIn.f);
    // Ten bytes are promised and three are there; the result is -39 (eofErr), not a shorter text
    // reported as success.
    EXPECT_EQ(SpoolB64DataPOSIX(shortIn.f, 10, sink.f, 1), -39) << "input ends early";
}

// ---------------------------------------------------------------------------
// File Manager references, preferences folder, Finder type and creator
// ---------------------------------------------------------------------------

FSRef RefTo(const std::string& path) {
    // FSPathMakeRef needs an existing file, so the callers write the file before they ask for its
    // reference.
    FSRef ref {};
    EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr), noErr) << path;
    return ref;
}

TEST(FileHelpers, OpenFSRefAsPOSIX) {
    TempFolder folder;
    std::string path = folder.File("\xce\xb2-carotene.omol");
    WriteAll(path, {'o', 'k'});
    FSRef ref = RefTo(path);

    FILE* reader = OpenFSRefAsPOSIX(&ref, 0);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(fgetc(reader), 'o');
    EXPECT_EQ(fputc('x', reader), EOF) << "read-only";
    fclose(reader);

    FILE* writer = OpenFSRefAsPOSIX(&ref, 1);
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(OpenFSRefAsPOSIX(&ref, 1), nullptr) << "locked by the first opener";
    EXPECT_EQ(fputc('O', writer), 'O');
    fclose(writer);
    EXPECT_EQ(ReadAll(path), (std::vector<unsigned char>{'O', 'k'})) << "\"r+\": written in place, not truncated";

    // The reference was made while the file existed. Once it is deleted both modes fail, so
    // opening for writing does not create the file anew.
    ASSERT_EQ(unlink(path.c_str()), 0);
    EXPECT_EQ(OpenFSRefAsPOSIX(&ref, 0), nullptr) << "missing file";
    EXPECT_EQ(OpenFSRefAsPOSIX(&ref, 1), nullptr) << "missing file";
    EXPECT_EQ(OpenFSRefAsPOSIX(nullptr, 0), nullptr);
    FSRef empty {};
    EXPECT_EQ(OpenFSRefAsPOSIX(&empty, 0), nullptr);
}

// Sets XDG_CONFIG_HOME for one test and puts the old value back.
struct ConfigHome {
    std::string old;
    // had tells a variable that was not set from one set to an empty string, so the destructor can
    // restore either state.
    bool had;
    explicit ConfigHome(const std::string& path) : had(getenv("XDG_CONFIG_HOME") != nullptr) {
        if (had) old = getenv("XDG_CONFIG_HOME");
        setenv("XDG_CONFIG_HOME", path.c_str(), 1);
    }
    ~ConfigHome() {
        if (had) setenv("XDG_CONFIG_HOME", old.c_str(), 1);
        else unsetenv("XDG_CONFIG_HOME");
    }
};

TEST(FileHelpers, UserPrefsPath) {
    TempFolder folder;
    std::string config = folder.File("conf\xc3\xa9");
    ConfigHome home(config);
    // The buffer starts with text in it to show that a failed call empties it.
    char path[4096] = "stale";
    EXPECT_NE(GetUserPrefsPath(path, sizeof path), noErr) << "no Preferences folder yet";
    EXPECT_STREQ(path, "");
    EXPECT_FALSE(fs::exists(config)) << "the folder is not created";

    ASSERT_EQ(mkdir(config.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((config + "/orvanta").c_str(), 0700), 0);
    // The last folder of this path is never made here: the call succeeds once the folder above it
    // exists.
    const std::string expected = config + "/orvanta/MacOrvanta Prefs Folder";
    ASSERT_EQ(GetUserPrefsPath(path, sizeof path), noErr);
    EXPECT_EQ(std::string(path), expected);
    // Room for the path and its terminator is just enough. One byte less gives errFSNameTooLong
    // and an empty string, not a path cut short.
    std::vector<char> exact(expected.size() + 1);
    EXPECT_EQ(GetUserPrefsPath(exact.data(), exact.size()), noErr);
    EXPECT_EQ(std::string(exact.data()), expected);
    std::vector<char> tooSmall(expected.size());
    EXPECT_EQ(GetUserPrefsPath(tooSmall.data(), tooSmall.size()), errFSNameTooLong);
    EXPECT_EQ(tooSmall[0], '\0');
}

TEST(FileHelpers, SetFileCreatorTypePOSIX) {
    TempFolder folder;
    std::string path = folder.File("r\xc3\xa9sultat.out");
    WriteAll(path, {'x'});
    char probe[4];
    // Not every file system takes user attributes, so a probe is written and read back first;
    // without them the type and creator are not compared.
    bool attributes = setxattr(path.c_str(), "user.orvanta.probe", "1", 1, 0) == 0 &&
                      getxattr(path.c_str(), "user.orvanta.probe", probe, sizeof probe) == 1;
    if (attributes) removexattr(path.c_str(), "user.orvanta.probe");

    FSRef ref = RefTo(path);
    FSCatalogInfo info {};
    // The file starts with another type, a flag and a position, so that what the call replaces and
    // clears can be seen.
    FileInfo finder = {'Omol', 'OrvM', kHasBundle, {3, 4}, 0};
    memcpy(info.finderInfo, &finder, sizeof finder);
    ASSERT_EQ(FSSetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info), noErr);

    EXPECT_EQ(SetFileCreatorTypePOSIX(path.c_str(), 'OOUT', 'OvMd'), noErr);
    ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr), noErr);
    FileInfo got;
    memcpy(&got, info.finderInfo, sizeof got);
    if (attributes) {
        EXPECT_EQ(got.fileType, OSType('OOUT'));
        EXPECT_EQ(got.fileCreator, OSType('OvMd'));
        EXPECT_EQ(got.finderFlags, 0) << "the rest of the Finder information is cleared";
    }
    EXPECT_EQ(ReadAll(path), (std::vector<unsigned char>{'x'})) << "content untouched";

    EXPECT_EQ(SetFileCreatorTypePOSIX(folder.File("missing.out").c_str(), 'OOUT', 'OvMd'), fnfErr);
    EXPECT_NE(SetFileCreatorTypePOSIX(nullptr, 'OOUT', 'OvMd'), noErr);
}

}  // namespace
