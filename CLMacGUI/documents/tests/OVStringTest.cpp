/*
 * Exercises the growable C text buffer behind OVString, then the conversions around it:
 * continuation lines, line terminators, Windows Latin-1, CFString, HFS names and file references.
 * The string functions take the address of an OVString pointer, may create or replace the string
 * there, and report a status, with 0 for success and -50 for a bad argument. StringHolder,
 * CFHolder and Owned each take over one kind of result and give it back when they go out of scope,
 * so a failed assertion does not leak it. Many tests are tables of rows, and SCOPED_TRACE names
 * the row in a failure.
 */
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/documents/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

struct StringHolder {
    // Starts null because the string functions accept the address of a null pointer and create the
    // string when there is something to store.
    OVString* s = nullptr;
    // Works after a test has disposed the string itself, since DisposeOVString sets the pointer to
    // null and accepts a null one.
    ~StringHolder() { DisposeOVString(&s); }
    std::string text() const { return s ? std::string(s->buffer, size_t(s->length)) : std::string("<none>"); }
};

std::string Owned(char* p) {
    std::unique_ptr<char, decltype(&free)> holder(p, &free);
    return p ? std::string(p) : std::string("<none>");
}

TEST(OVString, NewAndDispose) {
    EXPECT_EQ(NewOVString(nullptr), -50);
    StringHolder h;
    ASSERT_EQ(NewOVString(&h.s), 0);
    EXPECT_EQ(h.s->capacity, 4096);
    EXPECT_EQ(h.s->length, 0);
    // The whole block must be zero and not just its first byte, because text added later relies on
    // the tail for its terminator.
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(h.s->buffer[i], 0);
    ASSERT_EQ(NewOVStringWithSize(&h.s, 10), 0);  // replaces the old one
    EXPECT_EQ(h.s->capacity, 10);
    DisposeOVString(&h.s);
    EXPECT_EQ(h.s, nullptr);
    // Repeats the call on the pointer that is now null; the next line goes further and passes no
    // pointer at all.
    DisposeOVString(&h.s);
    DisposeOVString(nullptr);
    EXPECT_EQ(GetOVStringLen(nullptr), 0);
    EXPECT_EQ(GetOVStringBuffer(nullptr), nullptr);
}

TEST(OVString, GrowthSteps) {
    // Capacity moves in blocks of 4096 and has to stay above length plus terminator with one byte
    // to spare: 4094 characters stay in 4096, while 4095 already take 8192. In the same way 4100
    // characters need two blocks, and 10000 need three, which is 12288.
    struct Row {
        const char* name;
        int32_t before;
        int32_t added;
        int32_t capacity;
    } rows[] = {
        {"fills to 4094 without growing", 0, 4094, 4096},
        {"4095th character grows once", 4094, 1, 8192},
        {"100 onto 4000", 4000, 100, 8192},
        {"10000 onto empty", 0, 10000, 12288},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        StringHolder h;
        ASSERT_EQ(NewOVString(&h.s), 0);
        // A row with before = 0 makes the first text empty, so its first call adds nothing and the
        // second does all the growing.
        std::string first(size_t(r.before), 'x'), second(size_t(r.added), 'y');
        ASSERT_EQ(AddToOVString(&h.s, first.c_str()), 0);
        ASSERT_EQ(AddToOVString(&h.s, second.c_str()), 0);
        EXPECT_EQ(h.s->capacity, r.capacity);
        EXPECT_EQ(h.s->length, r.before + r.added);
        EXPECT_EQ(h.text(), first + second);
        // Starts at length, so it covers the terminator as well as the unused tail; growth must
        // zero the new bytes and not just copy the old ones.
        for (int32_t i = h.s->length; i < h.s->capacity; ++i) ASSERT_EQ(h.s->buffer[i], 0) << i;
    }
}

TEST(OVString, AddingAndSetting) {
    StringHolder h;
    EXPECT_EQ(AddToOVString(nullptr, "a"), -50);
    EXPECT_EQ(AddToOVString(&h.s, ""), 0);
    EXPECT_EQ(h.s, nullptr) << "an empty text creates nothing";
    // Unlike the call before it, an empty line still has its line feed to store, so here the
    // string is created.
    EXPECT_EQ(AddLineToOVString(&h.s, ""), 0);
    EXPECT_EQ(h.text(), "\n");
    EXPECT_EQ(SetOVString(&h.s, "abc"), 0);
    EXPECT_EQ(h.text(), "abc");
    // The count limits the copy: two of the five characters are taken.
    EXPECT_EQ(AddCharsToOVString(&h.s, "defgh", 2), 0);
    EXPECT_EQ(h.text(), "abcde");
    // The count is only an upper limit. A NUL ends the source earlier, so none of the three bytes
    // is added.
    EXPECT_EQ(AddCharsToOVString(&h.s, "\0zz", 3), 0);
    EXPECT_EQ(h.text(), "abcde") << "a source starting with NUL adds nothing";
    EXPECT_EQ(AddCharsToBeginningOfOVString(&h.s, ">>", 2), 0);
    EXPECT_EQ(h.text(), ">>abcde");
    EXPECT_EQ(SetOVString(&h.s, nullptr), 0);
    EXPECT_EQ(h.text(), "");

    // Prepending across a growth boundary keeps the old content intact.
    std::string big(4090, 'b');
    // 4090 characters still fit the first block; the 100 put in front make 4190 and force the step
    // to 8192 while the old text has to move.
    ASSERT_EQ(SetOVString(&h.s, big.c_str()), 0);
    std::string head(100, 'h');
    ASSERT_EQ(AddCharsToBeginningOfOVString(&h.s, head.c_str(), 100), 0);
    EXPECT_EQ(h.text(), head + big);
    EXPECT_EQ(h.s->capacity, 8192);
}

TEST(OVString, TrimAndTruncate) {
    // Only trailing spaces go: the tab in the third row stops the trimming. A text of nothing but
    // spaces keeps one of them, so three become one, and an empty text stays empty.
    struct Row {
        const char* in;
        const char* out;
    } trims[] = {{"   ", " "}, {"word  ", "word"}, {"a b\t ", "a b\t"}, {"", ""}};
    for (const Row& r : trims) {
        SCOPED_TRACE(r.in);
        StringHolder h;
        ASSERT_EQ(NewOVString(&h.s), 0);
        AddToOVString(&h.s, r.in);
        TrimOVString(h.s);
        EXPECT_EQ(h.text(), r.out);
    }
    StringHolder h;
    SetOVString(&h.s, "abcTOKENdef");
    // The result points at the place of the cut inside the string's own buffer, here 3 characters
    // in, and is valid only as long as that buffer is.
    char* at = TruncateOVStringBeforeToken(h.s, "TOKEN");
    EXPECT_EQ(at, h.s->buffer + 3);
    EXPECT_EQ(h.text(), "abc");
    // A token that is not found gives null and must leave the text uncut.
    EXPECT_EQ(TruncateOVStringBeforeToken(h.s, "zz"), nullptr);
    EXPECT_EQ(h.text(), "abc");
    TrimOVString(nullptr);
    ClearOVString(h.s);
    EXPECT_EQ(h.s->length, 0);
    EXPECT_EQ(h.s->buffer[0], 0);
}

TEST(OVString, ContinuationLines) {
    // Each word is written with a blank after it, and each line starts with two columns: "C " if
    // another line follows, two blanks if it is the last. In the first row "C OPT " is 6
    // characters and "B3LYP " would make 12, over the width of 10, so a new line starts. A word
    // longer than the width is not split. A line feed ends a line in the second row, but in the
    // last row, after a wrap, it only separates words.
    struct Row {
        const char* name;
        const char* text;
        int width;
        const char* expected;
    } rows[] = {
        {"wraps at width", "OPT B3LYP 6-31G*", 10, "C OPT \nC B3LYP \n  6-31G* \n"},
        {"LF ends a marked line", "A B\nD", 79, "C A B \n  D \n"},
        {"final LF ends unmarked", "A B\n", 79, "  A B \n"},
        {"tabs and runs of blanks", "A\t\t B  C", 79, "  A B C \n"},
        {"empty text is an empty line", "", 79, "\n"},
        {"long word gets its own line", "ABCDEFGHIJ K", 6, "C ABCDEFGHIJ \n  K \n"},
        {"LF after wrap does not end the line", "AAAA BBBB\nC", 10, "C AAAA \n  BBBB C \n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        StringHolder h;
        ASSERT_EQ(BuftoContinuatedOVString(r.text, r.width, &h.s), 0);
        EXPECT_EQ(h.text(), r.expected);
    }
    StringHolder h;
    // A width of 3 is refused before anything is created, so the pointer is still null afterwards.
    EXPECT_EQ(BuftoContinuatedOVString("A", 3, &h.s), -50);
    EXPECT_EQ(h.s, nullptr);
    EXPECT_EQ(BuftoContinuatedOVString("A", 79, nullptr), -50);
}

TEST(OVString, LineTerminators) {
    StringHolder h;
    // Holds one terminator of each kind. CR LF counts as a single one, so the 7 characters shrink
    // to 6.
    ASSERT_EQ(SetOVString(&h.s, "a\r\nb\rc\n"), 0);
    ASSERT_EQ(OVStringConvertLineTerminators(&h.s), 0);
    EXPECT_EQ(h.text(), "a\nb\nc\n");
    EXPECT_EQ(h.s->length, 6);
    // Two CR LF pairs in a row are two line ends; the empty line between them has to survive.
    ASSERT_EQ(SetOVString(&h.s, "a\r\n\r\nb"), 0);
    ASSERT_EQ(OVStringConvertLineTerminators(&h.s), 0);
    EXPECT_EQ(h.text(), "a\n\nb");
    ASSERT_EQ(SetOVString(&h.s, "a\r\nb\rc\n"), 0);
    ASSERT_EQ(OVStringRemoveLineTerminators(&h.s), 0);
    EXPECT_EQ(h.text(), "abc");
    EXPECT_EQ(OVStringConvertLineTerminators(nullptr), -50);
    EXPECT_EQ(OVStringRemoveLineTerminators(nullptr), -50);

    // CR followed by LF is one terminator, but LF followed by CR is two, as are two CRs. So
    // "a\n\rb" turns into two line feeds, while "a\r\nb" turns into one CR.
    struct Row {
        const char* in;
        int kind;
        const char* out;
    } rows[] = {
        {"a\r\nb\rc\nd", kOVTermLF, "a\nb\nc\nd"},
        {"a\nb\n", kOVTermCRLF, "a\r\nb\r\n"},
        {"a\r\nb", kOVTermCR, "a\rb"},
        {"a\n\nb", kOVTermCRLF, "a\r\n\r\nb"},
        {"a\r\rb", kOVTermLF, "a\n\nb"},
        {"a\n\rb", kOVTermLF, "a\n\nb"},
        {"", kOVTermCRLF, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.in);
        StringHolder n;
        ASSERT_EQ(OVStringConvertTerminatorsToNewString(r.in, &n.s, r.kind), 0);
        EXPECT_EQ(n.text(), r.out);
    }
    EXPECT_EQ(OVStringConvertTerminatorsToNewString(nullptr, &h.s, 0), -50);
}

TEST(OVString, WholeFileKeepsPosition) {
    FILE* f = tmpfile();
    ASSERT_NE(f, nullptr);
    // 5003 characters are more than one 4096 block, so the read has to grow the string as well.
    std::string content(5000, 'q');
    content += "end";
    fwrite(content.data(), 1, content.size(), f);
    // Leaves the stream in the middle of the file: the buffer must still hold the content from its
    // first byte, and the position must be 17 again afterwards.
    fseek(f, 17, SEEK_SET);
    StringHolder h;
    ASSERT_EQ(OVStringGetFileBuffer(&h.s, f), 0);
    EXPECT_EQ(h.text(), content);
    EXPECT_EQ(ftell(f), 17);
    fclose(f);
    // A missing stream has a status of its own, -38, apart from the -50 for a missing string
    // pointer.
    EXPECT_EQ(OVStringGetFileBuffer(&h.s, nullptr), -38);
    EXPECT_EQ(OVStringGetFileBuffer(nullptr, stdin), -50);
}

TEST(OVString, WindowsLatin1) {
    // The accented e takes two bytes in UTF-8 and the euro sign three; in Windows Latin-1 each is
    // a single byte, E9 and 80.
    EXPECT_EQ(Owned(MacToWinText("caf\xc3\xa9 \xe2\x82\xac")), "caf\xe9 \x80");
    EXPECT_EQ(Owned(WinToMacText("caf\xe9 \x80")), "caf\xc3\xa9 \xe2\x82\xac");
    EXPECT_EQ(Owned(MacToWinText("\xce\xb1")), "<none>") << "Greek alpha is not in Windows Latin-1";
    EXPECT_EQ(Owned(MacToWinText("bad \xc3")), "<none>") << "invalid UTF-8";
    EXPECT_EQ(Owned(MacToWinText(nullptr)), "<none>");
    // Empty input gives an allocated empty string, not null, so callers can tell it from a
    // failure.
    EXPECT_EQ(Owned(WinToMacText("")), "");
    // Byte 8E is the accented e in Mac Roman, so this goes from one byte to the two of UTF-8.
    EXPECT_EQ(Owned(OVUnicodeConvertBetweenEncodings("\x8e", kOVEncodingMacRoman, kOVEncodingUTF8)),
              "\xc3\xa9");
}

// ---------------------------------------------------------------------------
// Platform strings and file names
// ---------------------------------------------------------------------------

struct CFHolder {
    CFTypeRef ref;
    explicit CFHolder(CFTypeRef r) : ref(r) {}
    // Gives up the reference the holder was constructed with. Nothing is retained here, so a
    // holder must be given a reference its creator owns, and must not be copied.
    ~CFHolder() { CFRelease(ref); }
    CFStringRef str() const { return static_cast<CFStringRef>(ref); }
};

// Follows the Core Foundation create rule: the caller owns the result, which is why the tests wrap
// it in a CFHolder.
CFStringRef MakeCF(const char* utf8) { return CFStringCreateWithCString(nullptr, utf8, kCFStringEncodingUTF8); }

TEST(OVStringPlatform, ConversionsFromPlatformStrings) {
    struct Case {
        const char* name;
        const char* utf8;
        CFStringEncoding encoding;
        const char* expected;  // null: cannot be represented
    } cases[] = {
        {"ASCII as UTF-8", "benzene", kCFStringEncodingUTF8, "benzene"},
        {"Greek as UTF-8", "\xce\xb1-pinene", kCFStringEncodingUTF8, "\xce\xb1-pinene"},
        {"accent as Mac Roman", "caf\xc3\xa9", kCFStringEncodingMacRoman, "caf\x8e"},
        {"pi as Mac Roman", "\xcf\x80", kCFStringEncodingMacRoman, "\xb9"},
        {"accent as Windows Latin-1", "caf\xc3\xa9", kCFStringEncodingWindowsLatin1, "caf\xe9"},
        {"euro as Windows Latin-1", "\xe2\x82\xac", kCFStringEncodingWindowsLatin1, "\x80"},
        {"alpha not in Mac Roman", "\xce\xb1-pinene", kCFStringEncodingMacRoman, nullptr},
        {"accent not in ASCII", "caf\xc3\xa9", kCFStringEncodingASCII, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFHolder text(MakeCF(c.utf8));
        ASSERT_NE(text.ref, nullptr);
        // The direct conversion reports an unrepresentable character with null, whereas
        // SetOVStringFromCFString below returns 0 for the same row and leaves an empty string.
        EXPECT_EQ(Owned(CFStringCreateCString(text.str(), c.encoding)), c.expected ? c.expected : "<none>");

        StringHolder h;
        // Starts from old text so that a failed conversion that left the string alone would be
        // noticed.
        ASSERT_EQ(SetOVString(&h.s, "old text"), 0);
        EXPECT_EQ(SetOVStringFromCFString(&h.s, text.str(), c.encoding), 0);
        EXPECT_EQ(h.text(), c.expected ? c.expected : "") << "a failed conversion leaves the string empty";
    }
}

TEST(OVStringPlatform, MissingAndEmptyPlatformStrings) {
    StringHolder h;
    CFHolder empty(MakeCF(""));
    EXPECT_EQ(SetOVStringFromCFString(nullptr, empty.str(), kCFStringEncodingUTF8), -50);
    EXPECT_EQ(SetOVStringFromCFString(&h.s, empty.str(), kCFStringEncodingUTF8), 0);
    EXPECT_EQ(h.s, nullptr) << "nothing to add creates nothing";
    ASSERT_EQ(SetOVString(&h.s, "old"), 0);
    // A null CFString is not an error; it empties the string that is there.
    EXPECT_EQ(SetOVStringFromCFString(&h.s, nullptr, kCFStringEncodingUTF8), 0);
    EXPECT_EQ(h.text(), "");
    EXPECT_EQ(Owned(CFStringCreateCString(empty.str(), kCFStringEncodingUTF8)), "");
    EXPECT_EQ(Owned(CFStringCreateCString(nullptr, kCFStringEncodingUTF8)), "<none>");

    // Longer than one buffer block: the string grows as it does for any text.
    std::string longText(10000, 'x');
    CFHolder big(MakeCF(longText.c_str()));
    EXPECT_EQ(SetOVStringFromCFString(&h.s, big.str(), kCFStringEncodingMacRoman), 0);
    EXPECT_EQ(h.text(), longText);
}

TEST(OVStringPlatform, FileNamesBetweenUTF8AndUTF16) {
    // Units are UTF-16 code units, not bytes or characters. The test-tube character takes four
    // bytes in UTF-8 and two units in UTF-16, so with the five of ".omol" it makes 7. The limit of
    // 255 counts units too: 255 two-byte characters fit although they are 510 bytes.
    struct Case {
        const char* name;
        std::string utf8;
        int status;          // of CStringToHFSName
        size_t units;        // UTF-16 units filled
    } cases[] = {
        {"plain", "mol.omol", 0, 8},
        {"accented", "caf\xc3\xa9.omol", 0, 9},
        {"CJK", "\xe6\x97\xa5\xe6\x9c\xac.omol", 0, 7},
        {"outside the BMP: a surrogate pair", "\xf0\x9f\xa7\xaa.omol", 0, 7},
        {"255 units fit", std::string(255, 'a'), 0, 255},
        {"255 two-byte characters fit", [] { std::string s; for (int i = 0; i < 255; ++i) s += "\xc3\xa9"; return s; }(), 0, 255},
        {"256 units do not", std::string(256, 'a'), errFSNameTooLong, 0},
        {"invalid UTF-8", "caf\xe9", -50, 0},
        {"truncated UTF-8", "caf\xc3", -50, 0},
        {"empty", "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HFSUniStr255 name;
        // A value no row expects, so the length has to be written by the call, also when it fails
        // or the name is empty.
        name.length = 99;
        EXPECT_EQ(CStringToHFSName(c.utf8.c_str(), &name), c.status);
        EXPECT_EQ(name.length, c.units);
        if (c.status != 0) continue;

        char* copy = nullptr;
        EXPECT_EQ(CreateHFSNameToCString(&copy, &name), 0);
        EXPECT_EQ(Owned(copy), c.utf8);
        // The smallest buffer that can hold the name: its UTF-8 bytes and the terminator.
        std::vector<char> exact(c.utf8.size() + 1, 'z');
        EXPECT_EQ(HFSNameToCString(exact.data(), exact.size(), &name), 0);
        EXPECT_EQ(std::string(exact.data()), c.utf8);
        // For an empty name the short buffer would have no bytes, and its first element is read
        // below.
        if (c.utf8.empty()) continue;
        // Lacks just the byte for the terminator, which must be enough to refuse the name.
        std::vector<char> shortBuffer(c.utf8.size(), 'z');
        EXPECT_EQ(HFSNameToCString(shortBuffer.data(), shortBuffer.size(), &name), errFSNameTooLong);
        EXPECT_EQ(shortBuffer[0], '\0') << "a name that does not fit leaves an empty string";
    }

    // A lone surrogate is not a name that has a UTF-8 form.
    HFSUniStr255 broken;
    broken.length = 2;
    broken.unicode[0] = 'a';
    // The first half of a surrogate pair with no second half after it.
    broken.unicode[1] = 0xD800;
    char buffer[16] = "zzz";
    // A non-null marker that is not dereferenced; finding null afterwards proves the failing call
    // wrote the pointer.
    char* copy = reinterpret_cast<char*>(1);
    EXPECT_NE(HFSNameToCString(buffer, sizeof buffer, &broken), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_NE(CreateHFSNameToCString(&copy, &broken), 0);
    EXPECT_EQ(copy, nullptr);
    // The length goes from 2 to 0, so a caller that ignores the status finds an empty name and not
    // the old one.
    EXPECT_EQ(CStringToHFSName(nullptr, &broken), -50);
    EXPECT_EQ(broken.length, 0);
}

TEST(OVStringPlatform, NamesOfFileReferences) {
    TempFolder folder;
    const std::string fileName = "caf\xc3\xa9-\xce\xb1.omol";
    const std::string path = folder.File(fileName);
    // The file has to exist before FSPathMakeRef can make a reference to it.
    WriteAll(path, {'x'});
    FSRef ref;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr), noErr);

    CFStringRef name = nullptr;
    ASSERT_EQ(GetFSRefCFString(&ref, &name), noErr);
    // The name comes with a reference the caller must release. The holder keeps its own copy of
    // the pointer, so name can be overwritten further down.
    CFHolder nameHolder(name);
    EXPECT_EQ(Owned(CFStringCreateCString(name, kCFStringEncodingUTF8)), fileName);
    char buffer[64];
    // Size goes in by address, so it is set again before each call and not assumed to be
    // unchanged.
    size_t size = sizeof buffer;
    EXPECT_EQ(GetFSRefCName(&ref, buffer, &size), noErr);
    EXPECT_EQ(std::string(buffer), fileName);
    size = fileName.size();  // no room for the terminator
    EXPECT_EQ(GetFSRefCName(&ref, buffer, &size), errFSNameTooLong);
    EXPECT_STREQ(buffer, "");
    char* copy = nullptr;
    EXPECT_EQ(CreateFSRefCName(&ref, &copy), noErr);
    EXPECT_EQ(Owned(copy), fileName);

    // Once the file is gone its File Manager error comes back, with no name.
    ASSERT_EQ(unlink(path.c_str()), 0);
    // Stale values go into the outputs before each failing call, to show that the error clears
    // them. A CFSTR constant needs no release.
    name = CFSTR("stale");
    EXPECT_EQ(GetFSRefCFString(&ref, &name), fnfErr);
    EXPECT_EQ(name, nullptr);
    strcpy(buffer, "stale");
    size = sizeof buffer;
    EXPECT_EQ(GetFSRefCName(&ref, buffer, &size), fnfErr);
    EXPECT_STREQ(buffer, "");
    copy = reinterpret_cast<char*>(1);
    EXPECT_EQ(CreateFSRefCName(&ref, &copy), fnfErr);
    EXPECT_EQ(copy, nullptr);
}


}  // namespace
