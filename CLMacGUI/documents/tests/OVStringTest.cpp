#include "CLMacGUI/documents/OVString.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

struct StringHolder {
    OVString* s = nullptr;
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
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(h.s->buffer[i], 0);
    ASSERT_EQ(NewOVStringWithSize(&h.s, 10), 0);  // replaces the old one
    EXPECT_EQ(h.s->capacity, 10);
    DisposeOVString(&h.s);
    EXPECT_EQ(h.s, nullptr);
    DisposeOVString(&h.s);
    DisposeOVString(nullptr);
    EXPECT_EQ(GetOVStringLen(nullptr), 0);
    EXPECT_EQ(GetOVStringBuffer(nullptr), nullptr);
}

TEST(OVString, GrowthSteps) {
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
        std::string first(size_t(r.before), 'x'), second(size_t(r.added), 'y');
        ASSERT_EQ(AddToOVString(&h.s, first.c_str()), 0);
        ASSERT_EQ(AddToOVString(&h.s, second.c_str()), 0);
        EXPECT_EQ(h.s->capacity, r.capacity);
        EXPECT_EQ(h.s->length, r.before + r.added);
        EXPECT_EQ(h.text(), first + second);
        for (int32_t i = h.s->length; i < h.s->capacity; ++i) ASSERT_EQ(h.s->buffer[i], 0) << i;
    }
}

TEST(OVString, AddingAndSetting) {
    StringHolder h;
    EXPECT_EQ(AddToOVString(nullptr, "a"), -50);
    EXPECT_EQ(AddToOVString(&h.s, ""), 0);
    EXPECT_EQ(h.s, nullptr) << "an empty text creates nothing";
    EXPECT_EQ(AddLineToOVString(&h.s, ""), 0);
    EXPECT_EQ(h.text(), "\n");
    EXPECT_EQ(SetOVString(&h.s, "abc"), 0);
    EXPECT_EQ(h.text(), "abc");
    EXPECT_EQ(AddCharsToOVString(&h.s, "defgh", 2), 0);
    EXPECT_EQ(h.text(), "abcde");
    EXPECT_EQ(AddCharsToOVString(&h.s, "\0zz", 3), 0);
    EXPECT_EQ(h.text(), "abcde") << "a source starting with NUL adds nothing";
    EXPECT_EQ(AddCharsToBeginningOfOVString(&h.s, ">>", 2), 0);
    EXPECT_EQ(h.text(), ">>abcde");
    EXPECT_EQ(SetOVString(&h.s, nullptr), 0);
    EXPECT_EQ(h.text(), "");

    // Prepending across a growth boundary keeps the old content intact.
    std::string big(4090, 'b');
    ASSERT_EQ(SetOVString(&h.s, big.c_str()), 0);
    std::string head(100, 'h');
    ASSERT_EQ(AddCharsToBeginningOfOVString(&h.s, head.c_str(), 100), 0);
    EXPECT_EQ(h.text(), head + big);
    EXPECT_EQ(h.s->capacity, 8192);
}

TEST(OVString, TrimAndTruncate) {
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
    char* at = TruncateOVStringBeforeToken(h.s, "TOKEN");
    EXPECT_EQ(at, h.s->buffer + 3);
    EXPECT_EQ(h.text(), "abc");
    EXPECT_EQ(TruncateOVStringBeforeToken(h.s, "zz"), nullptr);
    EXPECT_EQ(h.text(), "abc");
    TrimOVString(nullptr);
    ClearOVString(h.s);
    EXPECT_EQ(h.s->length, 0);
    EXPECT_EQ(h.s->buffer[0], 0);
}

TEST(OVString, ContinuationLines) {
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
    EXPECT_EQ(BuftoContinuatedOVString("A", 3, &h.s), -50);
    EXPECT_EQ(h.s, nullptr);
    EXPECT_EQ(BuftoContinuatedOVString("A", 79, nullptr), -50);
}

TEST(OVString, LineTerminators) {
    StringHolder h;
    ASSERT_EQ(SetOVString(&h.s, "a\r\nb\rc\n"), 0);
    ASSERT_EQ(OVStringConvertLineTerminators(&h.s), 0);
    EXPECT_EQ(h.text(), "a\nb\nc\n");
    EXPECT_EQ(h.s->length, 6);
    ASSERT_EQ(SetOVString(&h.s, "a\r\n\r\nb"), 0);
    ASSERT_EQ(OVStringConvertLineTerminators(&h.s), 0);
    EXPECT_EQ(h.text(), "a\n\nb");
    ASSERT_EQ(SetOVString(&h.s, "a\r\nb\rc\n"), 0);
    ASSERT_EQ(OVStringRemoveLineTerminators(&h.s), 0);
    EXPECT_EQ(h.text(), "abc");
    EXPECT_EQ(OVStringConvertLineTerminators(nullptr), -50);
    EXPECT_EQ(OVStringRemoveLineTerminators(nullptr), -50);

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
    std::string content(5000, 'q');
    content += "end";
    fwrite(content.data(), 1, content.size(), f);
    fseek(f, 17, SEEK_SET);
    StringHolder h;
    ASSERT_EQ(OVStringGetFileBuffer(&h.s, f), 0);
    EXPECT_EQ(h.text(), content);
    EXPECT_EQ(ftell(f), 17);
    fclose(f);
    EXPECT_EQ(OVStringGetFileBuffer(&h.s, nullptr), -38);
    EXPECT_EQ(OVStringGetFileBuffer(nullptr, stdin), -50);
}

TEST(OVString, WindowsLatin1) {
    EXPECT_EQ(Owned(MacToWinText("caf\xc3\xa9 \xe2\x82\xac")), "caf\xe9 \x80");
    EXPECT_EQ(Owned(WinToMacText("caf\xe9 \x80")), "caf\xc3\xa9 \xe2\x82\xac");
    EXPECT_EQ(Owned(MacToWinText("\xce\xb1")), "<none>") << "Greek alpha is not in Windows Latin-1";
    EXPECT_EQ(Owned(MacToWinText("bad \xc3")), "<none>") << "invalid UTF-8";
    EXPECT_EQ(Owned(MacToWinText(nullptr)), "<none>");
    EXPECT_EQ(Owned(WinToMacText("")), "");
    EXPECT_EQ(Owned(OVUnicodeConvertBetweenEncodings("\x8e", kOVEncodingMacRoman, kOVEncodingUTF8)),
              "\xc3\xa9");
}

}  // namespace
