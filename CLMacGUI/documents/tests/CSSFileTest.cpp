/*
 * Builds compound files in temporary folders, edits them through CSSFile and checks return codes,
 * stream contents and raw bytes. Many tests start from NewFile, which holds a fresh writable file,
 * and fill streams from Pattern. The damaged-file tests save a good file, overwrite fields at
 * fixed offsets, write it back and open the result. Those offsets rely on 512-byte sectors after a
 * 512-byte header, so sector n starts at 512 * (n + 1): the FAT in sector 0 at 512, the directory
 * in sector 1 at 1024. The closing tests cover threads and random edits checked against a model.
 */
#include "CLMacGUI/documents/ByteOrder.h"
#include "CLMacGUI/documents/CSSFile.h"
#include "CLMacGUI/documents/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <numeric>
#include <thread>
#include <string>
#include <vector>

namespace {

// The i * 131 term alone repeats every 256 bytes and would make all sectors alike; i / 251 shifts
// it. With seed 1, byte 0 is 7 and byte 512 is 9, so misplaced sectors are noticed. Different
// seeds give different data.
std::vector<uint8_t> Pattern(size_t n, unsigned seed = 1) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t((i * 131 + seed * 7 + i / 251) & 0xFF);
    return v;
}

struct NewFile {
    // The order of the members matters: path is built from folder, and destruction runs backwards,
    // so file goes before the folder it lives in.
    TempFolder folder;
    std::string path = folder.File("doc.orvanta");
    CSSFile file;
    NewFile() { EXPECT_EQ(file.Open(path.c_str(), "w"), 1); }
    // Unlike the value 7 used elsewhere, these flags do not empty an existing stream; they create
    // it only if it is missing.
    int32_t Stream(const char* streamPath) { return file.OpenStream(streamPath, kSSRead | kSSWrite | kSSCreate); }
    std::vector<uint8_t> ReadStream(int32_t index) {
        // GetSize returns -1 for something that is not a stream, which becomes an empty buffer
        // here.
        std::vector<uint8_t> out(size_t(std::max<int64_t>(file.GetSize(index), 0)));
        uint32_t got = 0;
        EXPECT_EQ(file.Read(index, 0, out.data(), uint32_t(out.size()), &got), 1);
        // Cut to what was really read, so a short read fails the caller's comparison.
        out.resize(got);
        return out;
    }
};

TEST(CSSFile, NewFileIsHeaderFatAndDirectory) {
    NewFile f;
    f.file.Close();
    auto bytes = ReadAll(f.path);
    // Three blocks of 512 bytes: the header, the FAT sector and the directory sector.
    ASSERT_EQ(bytes.size(), 1536u);
    EXPECT_EQ(OV_Get4LE(&bytes[44]), 1u) << "one FAT sector";
    // FAT entry 0 describes the FAT sector itself; entry 1, four bytes on, ends the directory's
    // one-sector chain.
    EXPECT_EQ(int32_t(OV_Get4LE(&bytes[512])), kSSFatSect);
    EXPECT_EQ(int32_t(OV_Get4LE(&bytes[516])), kSSEndOfChain);
    EXPECT_EQ(bytes[1024], 'R');
    // The type byte of a directory entry follows 64 bytes of name and 2 of name length.
    EXPECT_EQ(bytes[1024 + 66], kSSTypeRoot);
    CSSFile again;
    EXPECT_EQ(again.Open(f.path.c_str(), "r"), 1);
    EXPECT_EQ(CSSFile::IsSSFile(f.path.c_str()), 1);
}

TEST(CSSFile, OpenCodes) {
    TempFolder folder;
    CSSFile file;
    // One object is used throughout, so this also shows that a failed Open leaves it closed and
    // ready for another try.
    EXPECT_EQ(file.Open(folder.File("missing").c_str(), "r"), -3);
    // The file does not exist either, yet the answer is -2 and not -3, so the mode is checked
    // first.
    EXPECT_EQ(file.Open(folder.File("x").c_str(), "a"), -2);
    WriteAll(folder.File("short"), {1, 2, 3, 4, 5});
    EXPECT_EQ(CSSFile::IsSSFile(folder.File("short").c_str()), -1);
    EXPECT_EQ(file.Open(folder.File("short").c_str(), "r"), -4);
    // 600 bytes are enough for a 512-byte header, so the signature is what fails here and not the
    // length.
    WriteAll(folder.File("text"), std::vector<unsigned char>(600, 'x'));
    EXPECT_EQ(CSSFile::IsSSFile(folder.File("text").c_str()), 0);
    EXPECT_EQ(file.Open(folder.File("text").c_str(), "r"), -5);
    ASSERT_EQ(file.Open(folder.File("new").c_str(), "w"), 1);
    EXPECT_EQ(file.Open(folder.File("new").c_str(), "r"), -1) << "already open";
}

// A stream of exactly the cutoff (4096 bytes) lives in regular sectors,
// where other readers look for it; 4095 bytes stay in mini sectors.
TEST(CSSFile, MiniToRegularAtTheCutoff) {
    NewFile f;
    int32_t s = f.Stream("/S");
    ASSERT_GT(s, 0);
    auto data = Pattern(4096);
    uint32_t written = 0;
    ASSERT_EQ(f.file.Write(s, 0, data.data(), 4095, &written), 1);
    EXPECT_EQ(written, 4095u);
    // The root entry's size is the length of the mini stream: 4095 / 64 rounds up to 64 mini
    // sectors, and 64 * 64 is 4096.
    EXPECT_EQ(f.file.RootEntry().size, 4096u) << "4095 bytes take 64 mini sectors";
    SSDirEntry e;
    ASSERT_EQ(f.file.LoadDirectoryEntry(s, &e), 1);
    // Noted before the stream moves, to recognise the same mini sector when it is handed out
    // again.
    int32_t miniStart = e.start;
    EXPECT_EQ(f.file.Header().numMiniFatSectors, 1u);
    // A single byte takes the size from 4095 to 4096, so the whole content has to be copied out of
    // the mini sectors, not just the new byte.
    ASSERT_EQ(f.file.Write(s, 4095, data.data() + 4095, 1, &written), 1);
    ASSERT_EQ(f.file.LoadDirectoryEntry(s, &e), 1);
    EXPECT_EQ(e.size, 4096u);
    EXPECT_EQ(f.ReadStream(s), data);

    // The freed mini sectors are taken again by the next small stream.
    int32_t t = f.Stream("/T");
    ASSERT_EQ(f.file.Write(t, 0, "small", 5, &written), 1);
    ASSERT_EQ(f.file.LoadDirectoryEntry(t, &e), 1);
    EXPECT_EQ(e.start, miniStart);
    f.file.Close();
    CSSFile again;
    ASSERT_EQ(again.Open(f.path.c_str(), "r"), 1);
    std::vector<uint8_t> back(4096);
    uint32_t got = 0;
    // Asks for 5000 bytes although the buffer holds 4096; the read has to stop at the end of the
    // stream. The index s is still valid because it is the directory slot stored in the file.
    ASSERT_EQ(again.Read(s, 0, back.data(), 5000, &got), 1);
    EXPECT_EQ(got, 4096u);
    EXPECT_EQ(back, data);
}

TEST(CSSFile, GapsReadAsZeros) {
    NewFile f;
    struct Row {
        const char* name;
        uint32_t offset;
    } rows[] = {{"/regular", 6000}, {"/mini", 200}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        int32_t s = f.Stream(r.name);
        uint32_t written;
        ASSERT_EQ(f.file.Write(s, r.offset, "0123456789", 10, &written), 1);
        auto back = f.ReadStream(s);
        ASSERT_EQ(back.size(), r.offset + 10);
        EXPECT_EQ(std::count(back.begin(), back.begin() + r.offset, 0), long(r.offset));
        EXPECT_EQ(std::string(back.begin() + r.offset, back.end()), "0123456789");
    }
    // Reads at and beyond the end give nothing.
    int32_t s = f.Stream("/mini");
    char buffer[4];
    // Starts at a value no read here can give, so a 0 afterwards proves that the call set it.
    uint32_t got = 99;
    EXPECT_EQ(f.file.Read(s, 210, buffer, 4, &got), 1);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(f.file.Read(s, 5000, buffer, 4, &got), 1);
    EXPECT_EQ(got, 0u);
}

TEST(CSSFile, ReadOnlyRefusesWrites) {
    NewFile f;
    int32_t s = f.Stream("/S");
    f.file.Close();
    CSSFile ro;
    ASSERT_EQ(ro.Open(f.path.c_str(), "r"), 1);
    // Not 0, to show that a refused write resets the count.
    uint32_t written = 7;
    EXPECT_EQ(ro.Write(s, 0, "x", 1, &written), -1);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(ro.OpenStream("/S", kSSRead | kSSWrite), -2);
    // The missing stream is reported as missing (-5), not as a refused write (-2): create without
    // write access does not lead to an attempt.
    EXPECT_EQ(ro.OpenStream("/New", kSSRead | kSSCreate), -5);
    EXPECT_EQ(ro.CreateStorage("/A"), -1);
    EXPECT_EQ(ro.DeleteStream("/S"), -1);
    EXPECT_EQ(ro.OpenStream("/S", kSSRead), s);
}

TEST(CSSFile, SecondFatSectorAt128) {
    NewFile f;
    int32_t s = f.Stream("/Big");
    // Sectors 0 (FAT) and 1 (directory) are taken; 126 data sectors fill
    // what the first FAT sector describes.
    auto data = Pattern(126 * 512 + 1);
    uint32_t written;
    // A FAT sector has 128 entries of 4 bytes. The FAT, the directory and these 126 data sectors
    // use exactly all of them, so the next sector needs a second FAT sector.
    ASSERT_EQ(f.file.Write(s, 0, data.data(), 126 * 512, &written), 1);
    EXPECT_EQ(f.file.Header().numFatSectors, 1u);
    ASSERT_EQ(f.file.Write(s, 126 * 512, data.data() + 126 * 512, 1, &written), 1);
    EXPECT_EQ(f.file.Header().numFatSectors, 2u);
    // The new FAT sector takes number 128 itself, before the data byte gets a sector.
    EXPECT_EQ(f.file.Header().difat[1], 128);
    f.file.Close();
    auto bytes = ReadAll(f.path);
    // The header plus sectors 0 to 129 makes 131 blocks.
    EXPECT_EQ(bytes.size(), 512u * 131) << "data went to sector 129";
    // Sector 128 starts at 512 * 129. Its first entry describes sector 128, that is, itself.
    EXPECT_EQ(int32_t(OV_Get4LE(&bytes[512 * 129])), kSSFatSect);
}

TEST(CSSFile, DifatChainBeyond109FatSectors) {
    NewFile f;
    int32_t s = f.Stream("/Big");
    // This is 7,208,960 bytes or 14,080 sectors, which fill 110 FAT sectors with data alone. The
    // header has room for the numbers of 109, so the rest must go into a DIFAT sector.
    const size_t size = 110 * 128 * 512;  // needs more than 109 FAT sectors
    auto data = Pattern(size, 3);
    uint32_t written;
    for (size_t at = 0; at < size; at += 65536)
        ASSERT_EQ(f.file.Write(s, uint32_t(at), data.data() + at, uint32_t(std::min<size_t>(65536, size - at)),
                               &written),
                  1);
    EXPECT_GT(f.file.Header().numFatSectors, 109u);
    EXPECT_EQ(f.file.Header().numDifatSectors, 1u);
    f.file.Close();
    CSSFile again;
    // A new object has to find the last FAT sectors through the DIFAT chain on disk and not from
    // memory.
    ASSERT_EQ(again.Open(f.path.c_str(), "r"), 1);
    std::vector<uint8_t> back(size);
    uint32_t got;
    ASSERT_EQ(again.Read(s, 0, back.data(), uint32_t(size), &got), 1);
    EXPECT_EQ(got, size);
    EXPECT_TRUE(back == data);
}

TEST(CSSFile, ClearStreamFreesSectorsForReuse) {
    NewFile f;
    int32_t a = f.Stream("/A");
    auto data = Pattern(20000);
    uint32_t written;
    ASSERT_EQ(f.file.Write(a, 0, data.data(), 20000, &written), 1);
    auto sizeBefore = ReadAll(f.path).size();
    // The stream keeps its directory entry with size 0; only its sectors are given back. 20,000
    // bytes take 40 of them, just what the second stream needs.
    ASSERT_EQ(f.file.ClearStream(a), 1);
    EXPECT_EQ(f.file.GetSize(a), 0);
    int32_t b = f.Stream("/B");
    ASSERT_EQ(f.file.Write(b, 0, data.data(), 20000, &written), 1);
    EXPECT_EQ(ReadAll(f.path).size(), sizeBefore) << "freed sectors are reused";
    EXPECT_EQ(f.ReadStream(b), data);
    EXPECT_EQ(f.file.GetSize(0), -1) << "the root is not a stream";
    EXPECT_EQ(f.file.Write(0, 0, "x", 1, &written), -1) << "nor written as one";
    EXPECT_EQ(f.file.ClearStream(0), -1);
}

// ---------------------------------------------------------------------------
// Names and the directory tree
// ---------------------------------------------------------------------------

TEST(CSSFilePaths, VerifyPath) {
    // 31 is the longest name: the 64-byte field holds 32 UTF-16 units and one is the terminator.
    std::string c31(31, 'c'), c32(32, 'c');
    struct Row {
        std::string path;
        int expected;
    } rows[] = {
        {"/a", 1},         {"/", -1},          {"a/b", -1},           {"/a/", -1},
        {"/a//b", -1},     {"/" + c31, 1},     {"/" + c32, -1},       {"/a/" + c31 + "/b", 1},
        {"/a/" + c32, -1}, {"", -1},           {"/Molecules/M0001/Geometry", 1},
    };
    for (const Row& r : rows) EXPECT_EQ(CSSFile::VerifyPath(r.path.c_str()), r.expected) << r.path;
}

TEST(CSSFilePaths, ParsePathAndMode) {
    uint8_t name[kSSNameBytes];
    // The result tells where the part stands: 2 means more parts follow, 1 that it is the last, 0
    // that the path has no such part, and -1 that the path is malformed. Parts count from 1 and
    // come back as UTF-16, low byte first.
    EXPECT_EQ(CSSFile::ParsePath("/ab/cd", 1, name), 2);
    EXPECT_EQ(name[0], 'a');
    EXPECT_EQ(name[1], 0);
    EXPECT_EQ(name[2], 'b');
    EXPECT_EQ(CSSFile::ParsePath("/ab/cd", 2, name), 1);
    EXPECT_EQ(name[0], 'c');
    EXPECT_EQ(CSSFile::ParsePath("/ab/cd", 3, name), 0);
    EXPECT_EQ(CSSFile::ParsePath("ab", 1, name), -1);
    struct Row {
        const char* mode;
        // A plus sign adds 4 to the 8 of "r" and 8 to the 7 of "w". The letter b is accepted only
        // right after the first letter, so "r+b" is refused.
        int result, flags;
    } rows[] = {{"r", 1, 8},  {"rb", 1, 8},   {"r+", 1, 12},  {"rb+", 1, 12}, {"w", 1, 7},
                {"wb", 1, 7}, {"w+", 1, 15},  {"wb+", 1, 15}, {"r+b", -1, 0}, {"rw", -1, 0},
                {"a", -1, 0}};
    for (const Row& r : rows) {
        // Starts at 99 to show that a refused mode also sets the flags, to 0.
        int flags = 99;
        EXPECT_EQ(CSSFile::ParseMode(r.mode, &flags), r.result) << r.mode;
        EXPECT_EQ(flags, r.flags) << r.mode;
    }
}

TEST(CSSFilePaths, CompareLengthThenBytes) {
    auto name = [](const char* s) {
        // The zero fill supplies the terminator, which Compare needs because it is given no
        // length.
        std::vector<uint8_t> n(kSSNameBytes, 0);
        for (int i = 0; s[i]; ++i) n[2 * size_t(i)] = uint8_t(s[i]);
        return n;
    };
    struct Row {
        const char *a, *b;
        int expected;
    } rows[] = {{"Beta", "alfa", -1}, {"zz", "aaa", -1}, {"abc", "abc", 0}, {"b", "a", 1}, {"", "a", -1}};
    for (const Row& r : rows)
        EXPECT_EQ(CSSFile::Compare(name(r.a).data(), name(r.b).data()), r.expected) << r.a << " vs " << r.b;
}

TEST(CSSFileTree, OpenStreamCodesAndStorages) {
    NewFile f;
    // The codes keep the causes apart: -5 for a missing stream, -4 for a malformed path, -6 for a
    // storage and -1 for a file that is not open.
    EXPECT_EQ(f.file.OpenStream("/Missing", kSSRead), -5);
    EXPECT_EQ(f.file.OpenStream("bad", kSSRead), -4);
    // Both storages on the way are created along with the stream, as the lookup below confirms.
    int32_t g = f.file.OpenStream("/Molecules/M0001/Geometry", 7);
    ASSERT_GT(g, 0);
    int type;
    int32_t index, parent;
    ASSERT_EQ(f.file.FindDirectoryEntry("/Molecules/M0001", &type, &index, &parent), 1);
    EXPECT_EQ(type, kSSTypeStorage);
    EXPECT_EQ(f.file.OpenStream("/Molecules/M0001", kSSRead), -6);
    // Creating a storage that exists counts as success, so callers need not check first.
    EXPECT_EQ(f.file.CreateStorage("/Molecules"), 1);
    EXPECT_EQ(f.file.CreateStorage("/Molecules"), 1);
    std::vector<std::string> storages;
    ASSERT_EQ(f.file.StorageList("/Molecules", storages), 1);
    EXPECT_EQ(storages, std::vector<std::string>{"M0001"});
    EXPECT_EQ(f.file.CreateStorage("/Molecules/M0001/Geometry"), -1) << "names a stream";
    uint32_t written;
    ASSERT_EQ(f.file.Write(g, 0, "abc", 3, &written), 1);
    // Opening with 7 keeps the directory slot and drops only the content.
    EXPECT_EQ(f.file.OpenStream("/Molecules/M0001/Geometry", 7), g);
    EXPECT_EQ(f.file.GetSize(g), 0) << "truncated by \"w\"";
    EXPECT_EQ(f.file.OpenStream("/", kSSRead), -4);
    CSSFile closed;
    EXPECT_EQ(closed.OpenStream("/a", kSSRead), -1);
}

TEST(CSSFileTree, ListingIsInNameOrder) {
    NewFile f;
    // Added out of order, so the listing has to get its order from the tree: one-letter names
    // first, then "Zz", then the four-letter names with capitals ahead.
    for (const char* p : {"/S/C", "/S/A", "/S/B", "/S/alfa", "/S/Beta", "/S/Zz"}) ASSERT_GT(f.Stream(p), 0) << p;
    ASSERT_EQ(f.file.CreateStorage("/S/Sub"), 1);
    std::vector<std::string> streams, storages;
    ASSERT_EQ(f.file.StreamList("/S", streams), 1);
    EXPECT_EQ(streams, (std::vector<std::string>{"A", "B", "C", "Zz", "Beta", "alfa"}));
    ASSERT_EQ(f.file.StorageList("/S", storages), 1);
    EXPECT_EQ(storages, std::vector<std::string>{"Sub"});
    // The root cannot be listed by path; "/" fails as a malformed path does.
    EXPECT_EQ(f.file.StreamList("/", streams), -1);
    EXPECT_EQ(f.file.StreamList("/S/A", streams), -1) << "a stream is not a storage";
}

TEST(CSSFileTree, DeletingKeepsTheRestFindable) {
    NewFile f;
    // M is the top; D and T are its subtrees with children of their own.
    const char* names[] = {"/M", "/D", "/T", "/B", "/F", "/R", "/W"};
    std::vector<int32_t> indexes;
    for (const char* n : names) indexes.push_back(f.Stream(n));
    uint32_t written;
    ASSERT_EQ(f.file.Write(indexes[0], 0, "payload", 7, &written), 1);
    // The deleted entry has siblings on both sides, each with entries below it. Relinking only one
    // side would lose three names.
    ASSERT_EQ(f.file.DeleteStream("/M"), 1);
    for (size_t i = 1; i < std::size(names); ++i) {
        int type;
        int32_t index, parent;
        EXPECT_EQ(f.file.FindDirectoryEntry(names[i], &type, &index, &parent), 1) << names[i];
    }
    SSDirEntry e;
    // The slot stays in the directory but is marked empty, so the indexes of the other entries do
    // not change.
    ASSERT_EQ(f.file.LoadDirectoryEntry(indexes[0], &e), 1);
    EXPECT_EQ(e.type, kSSTypeEmpty);
    EXPECT_EQ(e.nameLength, 0);
    std::vector<std::string> streams;
    ASSERT_EQ(f.file.StreamList("/", streams), -1);
    EXPECT_EQ(f.file.DeleteStream("/M"), -1) << "already gone";

    // A new entry goes after the last used slot, not into the freed one.
    int32_t next = f.Stream("/N");
    // Slots 0 to 7 hold the root and the seven streams and fill two directory sectors of four
    // entries each, so slot 8 also makes the directory grow.
    EXPECT_EQ(next, indexes.back() + 1);
}

TEST(CSSFileTree, DeleteStorageRemovesEverythingBelow) {
    NewFile f;
    for (const char* p : {"/Molecules/M1/Geometry", "/Molecules/M1/Surfaces/S1", "/Molecules/M2/Geometry", "/Keep"})
        ASSERT_GT(f.Stream(p), 0) << p;
    ASSERT_EQ(f.file.DeleteStorage("/Molecules/M1"), 1);
    int type;
    int32_t index, parent;
    EXPECT_EQ(f.file.FindDirectoryEntry("/Molecules/M1", &type, &index, &parent), -1);
    EXPECT_EQ(f.file.FindDirectoryEntry("/Molecules/M1/Surfaces/S1", &type, &index, &parent), -1);
    EXPECT_EQ(f.file.FindDirectoryEntry("/Molecules/M2/Geometry", &type, &index, &parent), 1);
    // Deleting a storage that is not there succeeds, whereas DeleteStream reports -1 for a missing
    // stream.
    EXPECT_EQ(f.file.DeleteStorage("/Nothing/Here"), 1);
    EXPECT_EQ(f.file.DeleteStorage("/Keep"), -1) << "a stream is not a storage";
}

// ---------------------------------------------------------------------------
// Damaged files: every walk ends, every count is checked against the file
// ---------------------------------------------------------------------------

std::vector<unsigned char> SmallFile(TempFolder& folder) {
    std::string path = folder.File("base");
    {
        // The scope ends before the bytes are read back, so the file object is gone by then.
        CSSFile file;
        EXPECT_EQ(file.Open(path.c_str(), "w"), 1);
        // This becomes directory slot 1 with 9000 bytes in regular sectors; "/Mini" becomes slot 2
        // with 300 bytes in mini sectors. The tests that patch the result rely on these slots.
        int32_t s = file.OpenStream("/Data", 7);
        auto data = Pattern(9000);
        uint32_t written;
        EXPECT_EQ(file.Write(s, 0, data.data(), 9000, &written), 1);
        int32_t m = file.OpenStream("/Mini", 7);
        EXPECT_EQ(file.Write(m, 0, data.data(), 300, &written), 1);
    }
    return ReadAll(path);
}

TEST(CSSFileHostile, DamagedFilesFailCleanly) {
    TempFolder folder;
    auto base = SmallFile(folder);
    struct Row {
        const char* name;
        size_t offset;
        uint32_t value;
        // The code Open must return, which tells at which stage the damage was noticed: sector
        // shift, FAT, MiniFAT or directory.
        int openResult;
    } rows[] = {
        {"bad sector shift", 30, 12, -6},
        {"huge FAT count", 44, 0x7FFFFFFF, -107},
        {"zero FAT count", 44, 0, -107},
        {"FAT sector outside the file", 76, 100000, -107},
        {"huge MiniFAT count", 64, 0x40000000, -8},
        {"directory outside the file", 48, 5000, -9},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row damages a new copy, so the faults do not add up.
        auto bytes = base;
        // The sector shift is two bytes wide; writing four would also change the mini sector shift
        // right behind it.
        if (r.offset == 30)
            OV_Put2LE(&bytes[r.offset], uint16_t(r.value));
        else
            OV_Put4LE(&bytes[r.offset], r.value);
        std::string path = folder.File("damaged");
        WriteAll(path, bytes);
        CSSFile file;
        // Whatever Open prints about the damage is caught and dropped, to keep the test log
        // readable. Each capture needs its matching Get call.
        testing::internal::CaptureStdout();
        EXPECT_EQ(file.Open(path.c_str(), "r"), r.openResult);
        testing::internal::GetCapturedStdout();
    }
}

TEST(CSSFileHostile, CyclesEndWithAnError) {
    TempFolder folder;
    auto base = SmallFile(folder);
    std::string path = folder.File("damaged");
    {
        CSSFile probe;
        WriteAll(path, base);
        // Makes sure the undamaged file opens, so later failures come from the changes made below.
        ASSERT_EQ(probe.Open(path.c_str(), "r"), 1);
    }
    // Point every FAT entry of the data chain at the chain's first sector.
    auto bytes = base;
    // Directory at 1024, slot 1 for "/Data" at 128 further, and its start sector at offset 116
    // within the entry.
    int32_t dataStart = int32_t(OV_Get4LE(&bytes[1024 + 128 + 116]));
    ASSERT_GE(dataStart, 0);
    for (int i = 0; i < 128; ++i) {
        int32_t v = int32_t(OV_Get4LE(&bytes[512 + 4 * i]));
        // Links are zero or more and the markers are negative, so only links change. The chain's
        // first sector now points to itself and the end marker is out of reach.
        if (v >= 0) OV_Put4LE(&bytes[512 + 4 * i], uint32_t(dataStart));
    }
    // Claim a huge size, so a read walks the looping chain far past the FAT.
    OV_Put4LE(&bytes[1024 + 128 + 120], 0x7FFFFFFF);
    // Make the root's child tree loop back on itself.
    OV_Put4LE(&bytes[1024 + 128 + 68], 1);
    // Entry 1 has itself on the left and entry 2 on the right, and entry 2 leads back to entry 1
    // on the left. A search without a bound would never finish.
    OV_Put4LE(&bytes[1024 + 128 + 72], 2);
    OV_Put4LE(&bytes[1024 + 256 + 68], 1);
    WriteAll(path, bytes);
    CSSFile file;
    // The damage does not stop the opening; it must be caught later, by the calls that follow
    // these links.
    ASSERT_EQ(file.Open(path.c_str(), "r+"), 1);
    std::vector<uint8_t> buffer(1000000);
    uint32_t got;
    EXPECT_EQ(file.Read(1, 0, buffer.data(), uint32_t(buffer.size()), &got), -1);
    // A million bytes would need 1954 sectors. The walk has to give up about when it has taken
    // more steps than the FAT has entries, 128 here.
    EXPECT_LE(got, 129u * 512);
    int type;
    int32_t index, parent;
    EXPECT_EQ(file.FindDirectoryEntry("/Nope", &type, &index, &parent), -1);
    std::vector<std::string> names;
    EXPECT_EQ(file.StreamList("/Data", names), -1);
    // Creating an entry must search the looping tree first, so it has to end with an error as
    // well. Only the sign of the code is checked.
    EXPECT_LT(file.CreateDirectoryEntry("/Zzz/Yyy", kSSTypeStream, &index), 0);
}

// Two siblings of one name (a damaged tree): a listing names both, and a
// lookup after it finds the one a search of the tree finds (here not the
// first in the listing), and so does a deletion.
TEST(CSSFileHostile, TwiceNamedSiblingsAfterAListing) {
    TempFolder folder;
    std::string path = folder.File("twice");
    {
        CSSFile file;
        ASSERT_EQ(file.Open(path.c_str(), "w"), 1);
        for (const char* p : {"/S/M", "/S/D", "/S/T", "/S/R"}) ASSERT_GT(file.OpenStream(p, 7), 0) << p;
    }
    // Entries: 0 root, 1 S, 2 M (top), 3 D (left of M), 4 T (right of M),
    // 5 R (left of T); D (directory sector 1, slot 3) becomes a second R.
    auto bytes = ReadAll(path);
    // Confirms the slot before it is changed, since a different layout would damage some other
    // field unnoticed.
    ASSERT_EQ(bytes[1024 + 3 * 128], 'D');
    bytes[1024 + 3 * 128] = 'R';
    WriteAll(path, bytes);
    auto lookups = [&](bool listFirst) {
        CSSFile file;
        EXPECT_EQ(file.Open(path.c_str(), "r+"), 1);
        std::vector<std::string> names;
        if (listFirst) {
            EXPECT_EQ(file.StreamList("/S", names), 1);
            // In-order walk of the patched tree: the renamed slot 3, then M, then slot 5, then T.
            EXPECT_EQ(names, (std::vector<std::string>{"R", "M", "R", "T"}));
        }
        std::vector<int32_t> found;
        for (const char* p : {"/S/R", "/S/T"}) {
            int type;
            int32_t index = 0, parent = 0;
            EXPECT_EQ(file.FindDirectoryEntry(p, &type, &index, &parent), 1) << p;
            found.insert(found.end(), {index, parent});
        }
        EXPECT_EQ(file.DeleteStream("/S/R"), 1);
        names.clear();
        EXPECT_EQ(file.StreamList("/S", names), 1);
        found.push_back(int32_t(names.size()));
        return found;
    };
    const std::vector<int32_t> searched = lookups(false);
    // Searching for R goes right from M to T, then left to slot 5, and never sees slot 3. Hence R
    // is 5 linked from 4, T is 4 linked from 2, and three of the four names remain after the
    // deletion.
    EXPECT_EQ(searched, (std::vector<int32_t>{5, 4, 4, 2, 3}));
    // The first run deleted an entry from the file, so the second must start from the same bytes
    // again.
    WriteAll(path, bytes);
    EXPECT_EQ(lookups(true), searched);
}

}  // namespace

namespace {

TEST(CSSFile, DumpsOfTheTables) {
    NewFile f;
    int32_t s = f.Stream("/Small");
    uint32_t written;
    ASSERT_EQ(f.file.Write(s, 0, "abc", 3, &written), 1);
    std::string fat = f.folder.File("fat.txt"), mini = f.folder.File("mini.txt");
    f.file.DumpFatTable(fat.c_str());
    auto text = ReadAll(fat);
    std::string dump(text.begin(), text.end());
    // Entry 0 is the FAT sector's own marker; the trailing 0 checks that the next line starts
    // right after a bare line feed.
    EXPECT_EQ(dump.substr(0, 37), "0000@000 000000: 0xfffffffd FATSECT\n0");
    EXPECT_NE(dump.find("0000@001 000001: 0xfffffffe ENDOFCHAIN\n"), std::string::npos);
    EXPECT_NE(dump.find("0000@127 000127: 0xffffffff FREESECT\n"), std::string::npos);
    f.file.DumpMiniFatTable(mini.c_str());
    auto lines = ReadAll(mini);
    std::string m(lines.begin(), lines.end());
    // Three bytes take one mini sector, whose chain ends at once, and the others are free. Lines
    // end in a carriage return and line feed here, unlike in the FAT dump.
    EXPECT_EQ(m.substr(0, 45), "00000: fffffffe ffffffff ffffffff ffffffff\r\n0");
    // One MiniFAT sector has 128 entries, printed four to a line.
    EXPECT_EQ(std::count(m.begin(), m.end(), '\n'), 32);
}

// Streams of one file used from several threads, each call under the
// file's lock (as CStream takes it).
TEST(CSSFile, StreamsFromSeveralThreads) {
    NewFile f;
    constexpr int kThreads = 4;
    std::vector<std::thread> threads;
    std::vector<std::vector<uint8_t>> data;
    // All data is made before the first thread starts, because the threads hold a reference to
    // this vector and it must not move under them. Separate seeds make bytes from another stream
    // visible.
    for (int t = 0; t < kThreads; ++t) data.push_back(Pattern(30000, unsigned(t)));
    for (int t = 0; t < kThreads; ++t) {
        // The number t is captured by value; by reference, a thread could see it after the loop
        // had moved on.
        threads.emplace_back([&, t] {
            std::string path = "/T" + std::to_string(t);
            f.file.Lock();
            int32_t s = f.file.OpenStream(path.c_str(), 7);
            f.file.Unlock();
            for (size_t at = 0; at < data[size_t(t)].size(); at += 1000) {
                uint32_t written;
                // The lock is held for one write only, so the threads take turns between blocks
                // and their sectors mix in the file. Each stream passes the 4096-byte cutoff in
                // its fifth block.
                f.file.Lock();
                f.file.Write(s, uint32_t(at), data[size_t(t)].data() + at, 1000, &written);
                f.file.Unlock();
            }
        });
    }
    // All threads must be finished here, because the reads below take no lock.
    for (auto& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t) {
        std::string path = "/T" + std::to_string(t);
        int32_t s = f.file.OpenStream(path.c_str(), kSSRead);
        EXPECT_EQ(f.ReadStream(s), data[size_t(t)]) << path;
    }
}

}  // namespace

namespace {

// Random writes, truncations and deletions on a handful of streams, checked
// against a plain model of their bytes, with the file closed and reopened
// along the way. OV_KEEP_RANDOM_CFB=<path> keeps the result for
// tools/compound/check_interop.sh.
TEST(CSSFile, RandomEditsMatchAModel) {
    NewFile f;
    std::map<std::string, std::vector<uint8_t>> model;
    const char* names[] = {"/A", "/S/B", "/S/C", "/S/T/D", "/E", "/S/F"};
    // A fixed start value makes every run take the same steps, so a failing step number can be
    // reproduced.
    uint32_t x = 2024;
    auto next = [&](uint32_t n) { return (x = x * 1103515245u + 12345u) % n; };
    for (int step = 0; step < 1500; ++step) {
        std::string name = names[next(6)];
        // Of the 20 values, 0 deletes, 1 empties, 2 reopens the file, 3 to 9 write up to 300 bytes
        // and 10 to 19 up to 9000, so streams keep crossing the cutoff.
        uint32_t op = next(20);
        if (op == 0) {
            // A name not in the model has no stream, and deleting it would return -1.
            if (model.count(name)) {
                ASSERT_EQ(f.file.DeleteStream(name), 1) << step;
                model.erase(name);
            }
        } else if (op == 1) {
            ASSERT_GT(f.file.OpenStream(name, 7), 0) << step;
            model[name].clear();
        } else if (op == 2) {
            f.file.Close();
            // No stream index is kept between steps, so closing the file here invalidates nothing.
            ASSERT_EQ(f.file.Open(f.path.c_str(), "r+"), 1) << step;
        } else {
            int32_t s = f.file.OpenStream(name, kSSRead | kSSWrite | kSSCreate);
            ASSERT_GT(s, 0) << step;
            auto& bytes = model[name];
            // The offset can lie up to 199 bytes past the end, which leaves a gap that must read
            // as zeros.
            uint32_t offset = next(uint32_t(bytes.size()) + 200);
            uint32_t count = next(op < 10 ? 300 : 9000) + 1;
            std::vector<uint8_t> data(count);
            for (auto& b : data) b = uint8_t(next(256));
            uint32_t written;
            ASSERT_EQ(f.file.Write(s, offset, data.data(), count, &written), 1) << step;
            // Writing inside the stream never shortens it; growth fills the gap in the model with
            // zeros, as the file has to.
            if (bytes.size() < offset + count) bytes.resize(offset + count, 0);
            std::copy(data.begin(), data.end(), bytes.begin() + offset);
        }
    }
    f.file.Close();
    // The final check reads from a reopened file, so it sees what reached the disk. Only streams
    // still in the model are compared.
    ASSERT_EQ(f.file.Open(f.path.c_str(), "r"), 1);
    for (const auto& [name, bytes] : model) {
        SCOPED_TRACE(name);
        int32_t s = f.file.OpenStream(name, kSSRead);
        ASSERT_GT(s, 0) << name;
        EXPECT_TRUE(f.ReadStream(s) == bytes) << name << " (" << bytes.size() << " bytes)";
    }
    if (const char* keep = getenv("OV_KEEP_RANDOM_CFB"))
        std::filesystem::copy_file(f.path, keep, std::filesystem::copy_options::overwrite_existing);
}

}  // namespace
