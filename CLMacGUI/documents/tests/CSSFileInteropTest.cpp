// Compound files of other writers (libgsf, python3-olefile; made by
// tools/compound/make_fixtures.sh) read by ours, and the bytes of a small
// file of ours, which tools/compound/check_interop.sh opens in both.
#include "CLMacGUI/documents/CSSFile.h"
#include "CLMacGUI/documents/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

const std::string kData = OV_TEST_DATA_DIR;

// FNV-1a: xor first, then multiply, wrapping modulo 2^64. The stored listings contain these
// values, so a change here invalidates them. An empty stream gives the start value,
// cbf29ce484222325.
uint64_t Fnv1a64(const std::vector<uint8_t>& data) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint8_t b : data) h = (h ^ b) * 0x100000001b3ull;
    return h;
}

// Every stream below the root as "path size hash", walking the tree itself.
void ListTree(CSSFile& file, int32_t top, const std::string& prefix, std::vector<std::string>& out) {
    // The walk is in order: left siblings, the entry with whatever lies below it, then right
    // siblings.
    if (top == kSSNoStream) return;
    SSDirEntry e;
    // A fatal assertion leaves only this call, and needs a void function, which is why the result
    // goes through a parameter. The callers carry on with what was collected.
    ASSERT_EQ(file.LoadDirectoryEntry(top, &e), 1);
    ListTree(file, e.left, prefix, out);
    std::string name;
    // nameLength counts bytes including the two-byte terminator: "Info" has 10, and 10 / 2 - 1
    // gives 4 characters. Only the low byte of each UTF-16 unit is kept, which is enough for ASCII
    // names.
    for (int i = 0; i < e.nameLength / 2 - 1; ++i) name += char(e.name[2 * i]);
    std::string path = prefix + "/" + name;
    if (e.type == kSSTypeStorage) ListTree(file, e.child, path, out);
    if (e.type == kSSTypeStream) {
        std::vector<uint8_t> data(size_t(file.GetSize(top)));
        uint32_t got = 0;
        EXPECT_EQ(file.Read(top, 0, data.data(), uint32_t(data.size()), &got), 1);
        EXPECT_EQ(got, data.size()) << path;
        char line[400];
        // Must match the stored listings character for character, including the hash padded to 16
        // digits.
        snprintf(line, sizeof line, "%s %zu %016" PRIx64, path.c_str(), data.size(), Fnv1a64(data));
        out.push_back(line);
    }
    ListTree(file, e.right, prefix, out);
}

std::vector<std::string> Lines(const std::string& path) {
    // A missing file gives no lines and no error here; it shows up as a mismatch in the
    // comparison.
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(CSSFileInterop, ReadsFilesOfOtherWriters) {
    for (const char* fixture : {"gsf_made", "olefile_rewritten"}) {
        SCOPED_TRACE(fixture);
        CSSFile file;
        ASSERT_EQ(file.Open((kData + "/" + fixture + ".cfb").c_str(), "r"), 1);
        std::vector<std::string> listing;
        ListTree(file, file.RootEntry().child, "", listing);
        // The walk yields each writer's own tree order, so both sides are compared in plain byte
        // order. The stored listing has to be sorted the same way.
        std::sort(listing.begin(), listing.end());
        EXPECT_EQ(listing, Lines(kData + "/" + fixture + ".listing"));
        // Lookups by path find every entry, also where the other writer's
        // tree order differs from ours (alfa, Beta).
        for (const std::string& line : listing) {
            // The path ends at the first blank, so fixture names must not contain one.
            std::string path = line.substr(0, line.find(' '));
            int type;
            int32_t index, parent;
            EXPECT_EQ(file.FindDirectoryEntry(path.c_str(), &type, &index, &parent), 1) << path;
            EXPECT_EQ(type, kSSTypeStream) << path;
        }
    }
}

// Listing a storage makes its children known by path; a lookup then finds
// the entry and the entry linking to it that a search of the tree finds, also
// in the other writers' tree order.
TEST(CSSFileInterop, ListedEntriesAreFoundAsTheTreeSearchFindsThem) {
    for (const char* fixture : {"gsf_made", "olefile_rewritten"}) {
        SCOPED_TRACE(fixture);
        const std::string path = kData + "/" + fixture + ".cfb";
        // The empty string stands for the root, which is never listed and is left out of the
        // lookups.
        std::vector<std::string> paths, storages{""};
        for (const std::string& line : Lines(kData + "/" + fixture + ".listing")) {
            const std::string stream = line.substr(0, line.find(' '));
            paths.push_back(stream);
            // Starting at 1 skips the leading slash: "/Molecules/M0001/Name" yields "/Molecules",
            // then "/Molecules/M0001". Storages already collected are not added twice.
            for (size_t at = stream.find('/', 1); at != std::string::npos; at = stream.find('/', at + 1))
                if (std::find(storages.begin(), storages.end(), stream.substr(0, at)) == storages.end())
                    storages.push_back(stream.substr(0, at));
        }
        paths.insert(paths.end(), storages.begin() + 1, storages.end());
        auto lookups = [&](bool listFirst) {
            // A new object for each run, so the run without listings cannot profit from what the
            // other one learned.
            CSSFile file;
            EXPECT_EQ(file.Open(path.c_str(), "r"), 1);
            std::vector<std::string> names;
            for (const std::string& storage : storages)
                if (listFirst && !storage.empty()) {
                    EXPECT_EQ(file.StreamList(storage, names), 1) << storage;
                }
            std::vector<std::string> found;
            for (const std::string& p : paths) {
                int type = 0;
                int32_t index = 0, parent = 0;
                const int status = file.FindDirectoryEntry(p.c_str(), &type, &index, &parent);
                // Status, type, index and linking entry go into one string, so a difference in any
                // of them fails the comparison and shows which path it was.
                found.push_back(p + " " + std::to_string(status) + " " + std::to_string(type) + " " +
                                std::to_string(index) + " " + std::to_string(parent));
            }
            return found;
        };
        EXPECT_EQ(lookups(true), lookups(false));
    }
}

TEST(CSSFileInterop, EditsFilesOfOtherWriters) {
    TempFolder folder;
    std::string path = folder.File("edited.cfb");
    // Works on a copy, so the fixture stays as its writer made it.
    std::filesystem::copy_file(kData + "/gsf_made.cfb", path);
    std::vector<uint8_t> grown(5000, 'g');
    {
        CSSFile file;
        ASSERT_EQ(file.Open(path.c_str(), "r+"), 1);
        int32_t title = file.OpenStream("/Info/Title", kSSRead | kSSWrite);
        // Errors are negative and entry 0 is the root, so a stream's index is greater than 0.
        ASSERT_GT(title, 0);
        uint32_t written;
        // 5000 bytes is above the 4096-byte cutoff, so the title has to end up in regular sectors.
        ASSERT_EQ(file.Write(title, 0, grown.data(), uint32_t(grown.size()), &written), 1);
        // 7 is the value ParseMode gives for "w": a missing stream is created and an existing one
        // is emptied.
        int32_t added = file.OpenStream("/Molecules/M0002/Added", 7);
        ASSERT_GT(added, 0);
        ASSERT_EQ(file.Write(added, 0, "new", 3, &written), 1);
        ASSERT_EQ(file.DeleteStream("/Molecules/M0001/Over4096"), 1);
    }
    CSSFile file;
    ASSERT_EQ(file.Open(path.c_str(), "r"), 1);
    std::vector<std::string> listing;
    ListTree(file, file.RootEntry().child, "", listing);
    std::sort(listing.begin(), listing.end());
    // One stream was added and one deleted, so the count equals that of the fixture.
    ASSERT_EQ(listing.size(), 6u);
    EXPECT_EQ(listing[0], "/Info/Title 5000 " + [&] {
        char h[17];
        snprintf(h, sizeof h, "%016" PRIx64, Fnv1a64(grown));
        return std::string(h);
    }());
    // Compares only the path and the blank after it: 16 characters for the storages, 10 for the
    // name, 1 for the blank.
    EXPECT_EQ(listing[1].substr(0, 27), "/Molecules/M0001/Exact4096 ");
    EXPECT_EQ(listing[2].substr(0, 24), "/Molecules/M0002/Added 3");
}

// A small document of ours, byte for byte. OV_UPDATE_GOLDEN=1 rewrites it
// (then run tools/compound/check_interop.sh before committing).
void WriteSmallDocument(const std::string& path) {
    CSSFile file;
    ASSERT_EQ(file.Open(path.c_str(), "w"), 1);
    std::vector<uint8_t> big(9000);
    // 253 does not divide the sector size: 512 leaves 6, so sector k of the data starts with 6k
    // modulo 253 and swapped sectors change the bytes.
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i % 253);
    struct Row {
        const char* path;
        const uint8_t* bytes;
        uint32_t count;
    } rows[] = {
        {"/Info/Title", reinterpret_cast<const uint8_t*>("Caffeine\r\n"), 10},
        {"/Molecules/M0001/Geometry", big.data(), 9000},
        {"/Molecules/M0001/Name", reinterpret_cast<const uint8_t*>("M0001"), 5},
        {"/Molecules/M0001/Exact", big.data(), 4096},
        {"/Molecules/M0002/Name", reinterpret_cast<const uint8_t*>("M0002"), 5},
    };
    // The order of the rows decides which directory slots and sectors are taken, so reordering
    // them changes the golden file. The sizes cover mini sectors (5 and 10 bytes), exactly the
    // cutoff (4096) and regular sectors (9000).
    for (const Row& r : rows) {
        int32_t s = file.OpenStream(r.path, 7);
        ASSERT_GT(s, 0) << r.path;
        uint32_t written;
        ASSERT_EQ(file.Write(s, 0, r.bytes, r.count, &written), 1) << r.path;
    }
}

TEST(CSSFileInterop, SmallDocumentBytes) {
    TempFolder folder;
    std::string path = folder.File("small.cfb");
    WriteSmallDocument(path);
    const std::string golden = kData + "/ours_small.cfb";
    // The copy comes before the comparison, so a run that updates the golden file compares it with
    // itself and passes.
    if (getenv("OV_UPDATE_GOLDEN")) std::filesystem::copy_file(path, golden, std::filesystem::copy_options::overwrite_existing);
    // Comparing inside EXPECT_TRUE keeps a failure from printing both files byte by byte.
    EXPECT_TRUE(ReadAll(path) == ReadAll(golden)) << "differs from " << golden;
}

}  // namespace
