// The reaction database: fmem blocks, records, damaged files, and the
// matching of a drawn reaction with its transition-state placement.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CLMacGUI/builder/tslib/CMol.h"
#include "CLMacGUI/builder/tslib/TsDatabase.h"
#include "CLMacGUI/builder/tslib/tests/TsFixtures.h"

namespace {

// Checks the reaction database from its raw file blocks up to the placing of a drawn reaction.
// Each TsFile test gets an empty temporary file, fills it through the library or with bytes made
// by hand, and has it removed at the end. A record is found by the key of its arrows;
// C_startReaction then fits it to the query, and C_finishReaction acts on the distances that a
// partial match leaves. bytes() reads the file through a stream of its own, so a FILE on it must
// be flushed or closed first.
class TsFile : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tsdbXXXXXX";
        const int fd = mkstemp(pattern);
        ASSERT_GE(fd, 0);
        close(fd);
        path = pattern;
    }
    void TearDown() override { std::remove(path.c_str()); }
    std::vector<uint8_t> bytes() const {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    void write(const std::vector<uint8_t>& data) const {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }
    FILE* open() const { return std::fopen(path.c_str(), "r+b"); }
    std::string path;
};

// ------------------------------------------------------------------ fmem

TEST_F(TsFile, AllocationIsFirstFitWithoutSplitting) {
    FILE* f = open();
    EXPECT_EQ(Fmalloc(40, f), 5);
    std::fclose(f);
    std::vector<uint8_t> b = bytes();
    ASSERT_EQ(b.size(), 5u);
    // Only the header is on disk so far: the length 40 in four bytes, low byte first, and a 1 for
    // used. Fmalloc returns the offset just behind these five bytes, hence 5.
    EXPECT_EQ(b, (std::vector<uint8_t>{40, 0, 0, 0, 1}));
    // A free block of 100 is reused whole; one of 30 is skipped.
    std::vector<uint8_t> image{100, 0, 0, 0, 0};
    image.resize(105, 0xAB);
    // The second header fills bytes 105 to 109, so its state byte is at 109, and its 30 bytes end
    // the file at 140.
    image.insert(image.end(), {30, 0, 0, 0, 0});
    image.resize(140, 0xCD);
    write(image);
    f = open();
    EXPECT_EQ(Fmalloc(40, f), 5);
    // The first block is now taken and the second is too short, so a new header goes to the end at
    // 140 and its data starts at 145.
    EXPECT_EQ(Fmalloc(40, f), 145);
    EXPECT_EQ(Frealloc(5, 100, f), 5) << "a block that is long enough stays";
    std::fclose(f);
    b = bytes();
    // The length stays 100 although only 40 were asked for, which is why the Frealloc to 100 could
    // stay in place.
    EXPECT_EQ(b[0], 100);
    EXPECT_EQ(b[4], 1);
    EXPECT_EQ(b[109], 0) << "the 30-byte block stays free";
}

TEST_F(TsFile, FreeAndReallocate) {
    FILE* f = open();
    const long a = Fmalloc(4, f);
    ASSERT_EQ(Fwrite("abcd", 1, 4, a, f), 1);
    // Offset 0 acts as the null of these functions: freeing it succeeds and does nothing.
    EXPECT_EQ(Ffree(0, f), 1);
    // The second Ffree below prints its error to stdout, which is caught so that the text can be
    // compared.
    testing::internal::CaptureStdout();
    EXPECT_EQ(Ffree(a, f), 1);
    EXPECT_EQ(Ffree(a, f), 0);
    EXPECT_EQ(FmemLastSite(), 58);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Error: (fmem,58) failed to free file block\n");
    const long b = Fmalloc(4, f);
    EXPECT_EQ(b, a);
    const long c = Frealloc(b, 10, f);
    // The old block ends at 5 + 4 = 9 and the new header takes five bytes, so the data moves to
    // 14. The four bytes are copied and the old block is freed.
    EXPECT_EQ(c, 14);
    char back[5] = {};
    EXPECT_EQ(Fread(back, 1, 4, c, f), 1);
    EXPECT_STREQ(back, "abcd");
    std::fclose(f);
    EXPECT_EQ(bytes()[4], 0) << "the old block is free";
}

TEST_F(TsFile, FieldEncodings) {
    FILE* f = open();
    Fwrite2cF(-1, f);
    Fwrite4fF(1.0, f);
    Fwrite4cF(-2, f);
    // C requires a flush or a seek between writing and reading on the same stream.
    std::fflush(f);
    std::rewind(f);
    // Two-byte fields read back unsigned, so -1 becomes 65535; four-byte fields keep their sign.
    EXPECT_EQ(Fread2cF(f), 65535u);
    EXPECT_EQ(Fread4fF(f), 1.0);
    EXPECT_EQ(Fread4cF(f), -2);
    std::fclose(f);
    EXPECT_EQ(bytes(), (std::vector<uint8_t>{0xFF, 0xFF, 0x00, 0x00, 0x80, 0x3F, 0xFE, 0xFF, 0xFF, 0xFF}));
    const uint8_t raw[] = {0x34, 0x12, 0x00, 0x00, 0x00, 0x40};
    // Each Bread call moves the cursor past what it read, so the float starts at the third byte.
    const uint8_t* cursor = raw;
    EXPECT_EQ(Bread2cF(&cursor), 0x1234u);
    EXPECT_EQ(Bread4fF(&cursor), 2.0);
}

// ---------------------------------------------------------------- records

TEST_F(TsFile, RecordLayoutAndRoundTrip) {
    CMol* mol = makeCMol({{6, 1.25, -2.5, 3.1}}, {});
    const int key[] = {6, 8, 0};
    ASSERT_EQ(insertDB(path.c_str(), "ab", key, mol), 1);
    std::vector<uint8_t> b = bytes();
    // The 33 bytes are 2 + 3 for the name and its length, 2 + 6 for the key, 6 for the counts and
    // 14 for the atom: three 4-byte coordinates and a 2-byte element. The other 5 are the block
    // header.
    ASSERT_EQ(b.size(), 5u + 33u);
    EXPECT_EQ(b[0], 33);
    // The stored name length counts the terminating zero, so "ab" has length 3.
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 5, b.begin() + 10), (std::vector<uint8_t>{3, 0, 'a', 'b', 0}));
    C_freeMolecule(mol);
    mol = makeCMol({{6, 0, 0, 0}, {8, 1.2, 0, 0}, {1, 0.3, 1, 0}, {1, 0.3, -1, 0}, {1, 2.0, 0.5, 0}},
                   {{0, 1, 5}, {1, 4, 0}});
    C_setTransition(mol, 0, 0, 1, 1, 4);
    // Atom 7 does not exist among the five atoms; it is there to test how such an index is read
    // back.
    C_setTransition(mol, 1, 2, -1, 7, 3);
    const int key2[] = {-1, 8, 0};
    ASSERT_EQ(insertDB(path.c_str(), "second", key2, mol), 1);
    FILE* f = std::fopen(path.c_str(), "rb");
    CMol* back = readDB(f, "second", key2);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->name, "second");
    ASSERT_EQ(back->atomCount, 5);
    EXPECT_EQ(back->atoms[1].element, 8);
    // Coordinates are stored as 4-byte floats, so 1.2 returns as the nearest float and not as the
    // same double.
    EXPECT_EQ(back->atoms[1].x, static_cast<double>(1.2f));
    EXPECT_EQ(back->bonds[0]->order, 5);
    EXPECT_EQ(back->transitions[1].atom2, -1);
    EXPECT_EQ(back->transitions[1].atom3, -1) << "an index beyond the atoms reads back as -1";
    EXPECT_EQ(back->transitions[1].atom4, 3);
    freeMol(back);
    std::rewind(f);
    // One key is longer than the stored 6 8 and the other shorter. Neither may match, so a common
    // beginning is not enough.
    const int key3[] = {6, 8, 1, 0}, key4[] = {6, 0};
    EXPECT_EQ(readDB(f, nullptr, key3), nullptr);
    std::rewind(f);
    EXPECT_EQ(readDB(f, nullptr, key4), nullptr);
    std::rewind(f);
    // With neither a name nor a key there is nothing to search for, and no record is returned, not
    // even the first.
    EXPECT_EQ(readDB(f, nullptr, nullptr), nullptr);
    std::fclose(f);
    C_freeMolecule(mol);
}

TEST_F(TsFile, FilterRemoveAndList) {
    const int key[] = {6, 8, 0}, other[] = {1, 1, 0};
    CMol* mol = makeCMol({{6, 0, 0, 0}}, {});
    for (const char* name : {"one", "two", "three"}) insertDB(path.c_str(), name, key, mol);
    insertDB(path.c_str(), "four", other, mol);
    EXPECT_EQ(removeDB(path.c_str(), 1), 1);
    // Three records are left after the first removal, so the valid indexes are 0 to 2.
    EXPECT_EQ(removeDB(path.c_str(), 3), 0);
    CMol** list = nullptr;
    ASSERT_EQ(filterDB(path.c_str(), key, &list), 2);
    EXPECT_STREQ(list[0]->name, "one");
    EXPECT_STREQ(list[1]->name, "three");
    for (int i = 0; i < 2; ++i) freeMol(list[i]);
    std::free(list);
    // Indexes count only the records still present: this removes "one", and "three" becomes the
    // first.
    EXPECT_EQ(removeDB(path.c_str(), 0), 1);
    char** names = nullptr;
    ASSERT_EQ(listDB(path.c_str(), &names), 2);
    EXPECT_STREQ(names[0], "three");
    EXPECT_STREQ(names[1], "four");
    // The caller owns each name as well as the array that holds them.
    for (int i = 0; i < 2; ++i) std::free(names[i]);
    std::free(names);
    EXPECT_EQ(filterDB("/nonexistent/ts.db", key, &list), 0);
    EXPECT_EQ(insertDB("/nonexistent/ts.db", "x", key, mol), 0);
    C_freeMolecule(mol);
}

TEST_F(TsFile, DamagedFilesGiveNoRecords) {
    CMol* mol = makeCMol({{6, 0, 0, 0}, {8, 1.2, 0, 0}}, {{0, 1, 2}});
    const int key[] = {6, 8, 0};
    ASSERT_EQ(insertDB(path.c_str(), "good", key, mol), 1);
    const std::vector<uint8_t> good = bytes();
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
    };
    std::vector<Case> cases;
    // The cuts fall inside the block header, right after it, right after the key (5 + 2 + 5 + 2 +
    // 6 = 20), and one byte before the end.
    for (size_t cut : {size_t{3}, size_t{5}, size_t{20}, good.size() - 1})
        cases.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.begin() + cut)});
    std::vector<uint8_t> longer = good;
    // The length becomes 65535, while only 55 bytes follow the header.
    longer[0] = 0xFF, longer[1] = 0xFF;
    cases.push_back({"length past the end", longer});
    std::vector<uint8_t> badBond = good;
    // The last six bytes are the only bond, in three 2-byte fields, of which the first is an atom
    // index.
    badBond[good.size() - 6] = 9;  // bond atom 1 beyond the atoms
    cases.push_back({"bond index", badBond});
    std::vector<uint8_t> badElement = good;
    // Header 5, name 2 + 5, key 2 + 6, counts 6 and coordinates 12 lead to byte 38, the element of
    // the first atom.
    badElement[5 + 2 + 5 + 2 + 6 + 6 + 12] = 200;
    cases.push_back({"element", badElement});
    std::vector<uint8_t> hugeCount = good;
    hugeCount[5 + 2 + 5 + 2 + 6] = 0xFF;  // atom count 255
    cases.push_back({"atom count", hugeCount});
    std::vector<uint8_t> noTerminator = good;
    // This overwrites the zero that ends "good", so the name has no terminator within its five
    // bytes.
    noTerminator[5 + 2 + 4] = 'x';
    cases.push_back({"name", noTerminator});
    for (const Case& c : cases) {
        write(c.image);
        CMol** list = nullptr;
        const int n = filterDB(path.c_str(), key, &list);
        EXPECT_EQ(n, 0) << c.what;
        for (int i = 0; i < n; ++i) freeMol(list[i]);
        std::free(list);
        char** names = nullptr;
        // The number of names is not checked here; the call has to cope with the image, and what
        // it returns is freed.
        const int m = listDB(path.c_str(), &names);
        for (int i = 0; i < m; ++i) std::free(names[i]);
        std::free(names);
    }
    C_freeMolecule(mol);
}

// --------------------------------------------------------------- matching

// An SN2-like reaction centre: Cl(-) + CH3-Cl, arrows from the lone Cl to
// the C..Cl gap and from the C-Cl bond to the leaving Cl. With extra: a
// methyl in place of one hydrogen.
CMol* sn2(bool extra, double shift) {
    // Atom 0 is the lone chloride and has no bond. The shift moves the whole complex along x, so a
    // query can lie away from the stored entry.
    std::vector<TsAtom> atoms{{17, -3.0 + shift, 0, 0}, {6, 0 + shift, 0, 0}, {17, 1.8 + shift, 0, 0},
                              {1, -0.35 + shift, 1.0, 0}, {1, -0.35 + shift, -0.5, 0.87}};
    // With extra, atom 5 is a carbon and atoms 6 to 8 are its hydrogens; the arrows involve atoms
    // 0 to 2 in both forms.
    atoms.push_back(extra ? TsAtom{6, -0.5 + shift, -0.75, -1.3} : TsAtom{1, -0.35 + shift, -0.5, -0.87});
    std::vector<TsBond> bonds{{1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {1, 5, 1}};
    if (extra)
        for (int h = 0; h < 3; ++h) {
            atoms.push_back({1, -0.5 + shift - 0.4 * h, -1.6, -1.8 + 0.3 * h});
            bonds.push_back({5, 6 + h, 1});
        }
    CMol* mol = makeCMol(atoms, bonds);
    C_setTransition(mol, 0, 0, -1, 0, 1);
    C_setTransition(mol, 1, 1, 2, 2, -1);
    return mol;
}

TEST_F(TsFile, ExactAndPartialMatches) {
    // The entry as a user would draw it: arrows applied, then the
    // transition-state geometry (C-Cl 2.3 both sides).
    CMol* entry = sn2(false, 0);
    // The arrows come first because they change the bond orders; the coordinates are then set by
    // hand to the transition state that is to be stored.
    applyTransition(entry);
    entry->atoms[0].x = -2.3, entry->atoms[2].x = 2.3;
    int* key = getTransitionCode(entry);
    ASSERT_EQ(insertDB(path.c_str(), "SN2", key, entry), 1);
    std::free(key);

    CMol* query = sn2(false, 5);
    // The result 0 stands for an exact match: the query takes the stored geometry at once, and its
    // C..Cl distance goes from 3.0 to 2.3.
    ASSERT_EQ(C_startReaction(query, path.c_str()), 0);
    EXPECT_STREQ(query->name, "SN2 (Exact)");
    EXPECT_NEAR(calcDist(&query->atoms[0], &query->atoms[1]), 2.3, 1e-5);
    // Nothing is left to finish after an exact match, hence 0.
    EXPECT_EQ(C_finishReaction(query), 0);
    C_freeMolecule(query);

    query = sn2(true, 5);
    // The methyl group has no counterpart in the entry, so the match is only partial: the result
    // is 1 and the name lacks "(Exact)".
    ASSERT_EQ(C_startReaction(query, path.c_str()), 1);
    EXPECT_STREQ(query->name, "SN2");
    // Distances only: every mapped bonded, 1,3 and 1,4 pair once.
    ASSERT_GT(query->constraintCount, 0);
    for (int i = 0; i < query->constraintCount; ++i) {
        const CMolConstraint& c = query->constraints[i];
        EXPECT_EQ(c.atom3, -1);
        // The lookup gives one address per pair, so a pair stored twice would fail for one of its
        // two entries.
        EXPECT_EQ(getConstraint(query, c.atom1, c.atom2, -1, -1), &query->constraints[i]) << "once";
    }
    const CMolConstraint* cc = getConstraint(query, 0, 1, -1, -1);
    ASSERT_NE(cc, nullptr);
    EXPECT_NEAR(cc->value, 2.3, 1e-5);
    // Finishing freezes the mapped atoms at their distances and replaces the distance constraints
    // with angles.
    EXPECT_EQ(C_finishReaction(query), 1);
    int frozen = 0;
    for (int i = 0; i < query->atomCount; ++i) frozen += query->atoms[i].frozen;
    // The three are both chlorines and the central carbon. The methyl carbon stays free, because
    // the entry has a hydrogen in its place.
    EXPECT_EQ(frozen, 3) << "the mapped heavy atoms (hydrogens are never mapped)";
    EXPECT_NEAR(calcDist(&query->atoms[0], &query->atoms[1]), 2.3, 1e-4);
    for (int i = 0; i < query->constraintCount; ++i) {
        const CMolConstraint& c = query->constraints[i];
        EXPECT_NE(c.atom3, -1) << "angles only";
        // An angle between three frozen atoms could not change, so each one must include a free
        // atom.
        EXPECT_FALSE(query->atoms[c.atom1].frozen && query->atoms[c.atom2].frozen && query->atoms[c.atom3].frozen);
    }
    EXPECT_EQ(C_finishReaction(query), 0);
    C_freeMolecule(query);

    // No record with the key: only the arrow constraints.
    query = sn2(false, 0);
    // The second arrow now starts from the C-H bond, which gives a key that the file does not
    // hold.
    C_setTransition(query, 1, 3, 1, 2, -1);
    // The result is 1, as for a partial match; only the null name tells the two apart. The two
    // constraints belong to the C..Cl gap and the C-H bond.
    EXPECT_EQ(C_startReaction(query, path.c_str()), 1);
    EXPECT_EQ(query->name, nullptr);
    EXPECT_EQ(query->constraintCount, 2);
    C_freeMolecule(query);
    C_freeMolecule(entry);
}

}  // namespace

#include <dirent.h>

#include "CLMacGUI/builder/tslib/fuzz/TsdbFuzzOne.h"

namespace {

TEST(TsdbFuzzCorpus, ReplaysWithoutFaults) {
    const std::string folder = std::string(OV_TEST_DATA_DIR) + "/tsdb_fuzz";
    DIR* dir = opendir(folder.c_str());
    ASSERT_NE(dir, nullptr);
    int files = 0;
    // Damaged blocks can make the library print errors; they are caught to keep them out of the
    // test log.
    testing::internal::CaptureStdout();
    while (dirent* e = readdir(dir)) {
        // This skips the "." and ".." entries as well as hidden files.
        if (e->d_name[0] == '.') continue;
        std::ifstream in(folder + "/" + e->d_name, std::ios::binary);
        const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
        TsdbFuzzOne(bytes.data(), bytes.size());
        ++files;
    }
    testing::internal::GetCapturedStdout();
    closedir(dir);
    // Without a minimum, an empty folder would pass unnoticed.
    EXPECT_GE(files, 5);
}

}  // namespace

namespace {

// Every reaction of the shipped database, drawn as a user draws it (the
// reactant graph with its arrows, somewhere else in space), is found
// exactly and takes the transition-state geometry.
TEST(ShippedDatabase, EveryReactionMatchesItself) {
    const std::string db = std::string(OV_SOURCE_DIR) + "/resources/data/ts.db";
    std::ifstream in(std::string(OV_SOURCE_DIR) + "/tools/tsdb/reactions.txt");
    ASSERT_TRUE(in);
    char** names = nullptr;
    // Only the number of records is needed, for the comparison at the end, so the names are freed
    // at once.
    const int records = listDB(db.c_str(), &names);
    for (int i = 0; i < records; ++i) std::free(names[i]);
    std::free(names);
    std::string line;
    int reactions = 0;
    while (std::getline(in, line)) {
        std::istringstream head(line);
        std::string tag, name;
        int atoms = 0, bonds = 0;
        // Lines that are not a complete REACTION heading are passed over. A heading gives the
        // counts of the atom and bond lines that follow it.
        if (!(head >> tag >> name >> atoms >> bonds) || tag != "REACTION") continue;
        ++reactions;
        CMol* query = C_createMolecule(atoms, bonds, 0, 0);
        std::vector<std::string> labels;
        std::vector<double> ts;
        // The index is tested before getline, so the loop does not swallow the first bond line
        // after the last atom.
        for (int i = 0; i < atoms && std::getline(in, line); ++i) {
            std::istringstream a(line);
            std::string label;
            int z;
            double x, y, w;
            a >> label >> z >> x >> y >> w;
            labels.push_back(label);
            ts.insert(ts.end(), {x, y, w});
            // The query is moved by 7, -3 and 1 while ts keeps the positions from the text, so the
            // match has to bring the atoms back.
            C_setAtom(query, i, z, 0, label.c_str(), x + 7, y - 3, w + 1);
        }
        for (int i = 0; i < bonds && std::getline(in, line); ++i) {
            std::istringstream b(line);
            std::string p, q;
            int order;
            b >> p >> q >> order;
            // Bonds name their atoms by label; the position of a label in the list is the atom
            // index.
            const int pi = static_cast<int>(std::find(labels.begin(), labels.end(), p) - labels.begin());
            const int qi = static_cast<int>(std::find(labels.begin(), labels.end(), q) - labels.begin());
            C_setBond(query, i, pi, qi, order);
        }
        ASSERT_TRUE(std::getline(in, line));
        // The line after the bonds holds the arrows. Its first seven characters are skipped, and
        // the rest are labels, four to an arrow.
        ASSERT_EQ(genTransition(query, line.c_str() + 7), 1) << name;
        EXPECT_EQ(C_startReaction(query, db.c_str()), 0) << name;
        // The name was read as one word, so it is written with underscores where the database has
        // blanks.
        for (char& c : name)
            if (c == '_') c = ' ';
        EXPECT_EQ(std::string(query->name ? query->name : ""), name + " (Exact)");
        // ts holds three numbers per atom, so 3 * i is the x of atom i. A query left where it was
        // drawn would be off by 7.
        for (int i = 0; i < atoms; ++i) EXPECT_NEAR(query->atoms[i].x, ts[3 * i], 1e-5) << name << " atom " << i;
        C_freeMolecule(query);
    }
    // With equal counts and a match for every reaction, a record without a reaction in the text
    // would show up here.
    EXPECT_EQ(records, reactions);
    EXPECT_GE(reactions, 1);
}

}  // namespace
