// The name database: stereo filter, theories, name matching, the index
// reader on good and damaged files, and the loader thread.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "CLMacGUI/documents/Card.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/documents/tests/TempFolder.h"
#include "CLMacGUI/formats/FragmentMatch.h"
#include "CLMacGUI/formats/NameDatabase.h"
#include "CLMacGUI/formats/SmilesReader.h"
#include "CLMacGUI/formats/SmilesWriter.h"
#include "CLMacGUI/model/Molecule.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/carbon/windows/MacWindows.h"
#include "platform/cf/CFBase.h"

namespace {

std::string text(CFStringRef s) {
    char buffer[256] = "";
    if (s) CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8);
    return buffer;
}

struct Record {
    const char* name;
    const char* smiles;
    const char* file;
    const char* theory;
    uint32_t offset;
    double weight;
    double energy;
    uint64_t profile;
};

// A scratch folder removed at the end.
class NameDatabaseTest : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/ov_namedb_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        for (const std::string& f : files) unlink((folder + "/" + f).c_str());
        rmdir(folder.c_str());
    }
    // With `standardMarks`, the index says first that its keys read their
    // cis/trans marks as SMILES defines them (as namedb_make writes it).
    void writeIndex(const std::string& file, const std::vector<Record>& records, bool endMarker = true,
                    bool standardMarks = false) {
        FILE* out = std::fopen((folder + "/" + file).c_str(), "wb");
        ASSERT_NE(out, nullptr);
        files.push_back(file);
        if (standardMarks) {
            CCard marks;
            marks.Start(kOvindexStandardMarks);
            marks.Write(out);
        }
        for (const Record& r : records) {
            CCard card;
            card.Start(kOvindexEntry);
            card.PutText(r.name);
            card.PutText(r.smiles);
            card.PutText(r.file);
            card.PutText(r.theory);
            card.PutUnsignedLong(r.offset);
            card.PutDouble(r.weight);
            card.PutDouble(r.energy);
            card.PutUInteger64(r.profile);
            card.Write(out);
        }
        if (endMarker) {
            CCard end;
            end.Start(kOvindexEnd);
            end.Write(out);
        }
        std::fclose(out);
    }
    void writeBytes(const std::string& file, const std::string& bytes) {
        FILE* out = std::fopen((folder + "/" + file).c_str(), "wb");
        ASSERT_NE(out, nullptr);
        files.push_back(file);
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    }
    std::string folder;
    std::vector<std::string> files;
};

TEST_F(NameDatabaseTest, StereoFilter) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"C[C@@H](N)O", "C[C@H](N)O"},
        {"C[C@H](N)O", "C[C@H](N)O"},
        {"F[C@H](Cl)C[C@@H](Br)I", "F[C@H](Cl)C[C@@H](Br)I"},
        {"F[C@@H](Cl)C[C@H](Br)I", "F[C@H](Cl)C[C@@H](Br)I"},
        {"CCO", "CCO"},
        {"", ""},
    };
    for (const Case& k : cases) EXPECT_EQ(CNameDatabase::StereoFilter(k.in), k.out) << k.in;
    CNameDatabase db;
    EXPECT_EQ(db.LookupSmiles(""), nullptr);
}

TEST_F(NameDatabaseTest, AStopWhileIdleIsNotRecorded) {
    CNameDatabase db;
    db.RequestStop();
    EXPECT_EQ(db.BusyState(), kDBIdle);
}

TEST_F(NameDatabaseTest, Theories) {
    struct Case {
        const char* in;
        int accepted;
        const char* stored;
    } cases[] = {{"UHF/6-31G*", 1, "6-31G*"}, {"UHF/3-21G", 1, "3-21G"}, {"UB3LYP/6-31G*", 1, "B3LYP/6-31G*"},
                 {"MP2/6-31G*", 1, "MP2/6-31G*"}, {"hf/3-21G", 0, "hf/3-21G"}, {"RHF/3-21G", 0, "RHF/3-21G"},
                 {"AM1", 0, "AM1"}};
    for (const Case& k : cases) {
        std::string t = k.in;
        EXPECT_EQ(CNameDatabase::VerifyDataByTheoryString(t), k.accepted) << k.in;
        EXPECT_EQ(t, k.stored) << k.in;
    }
}

TEST_F(NameDatabaseTest, ReadsEntriesClustersAndDuplicates) {
    writeIndex("a.ovindex", {
                                {"Benzene", "c1ccccc1", "a", "3-21G", 0, 78.1, -229.4, 7},
                                {"benzene", "c1ccccc1", "a", "3-21G", 100, 78.1, -229.4, 7},  // duplicate
                                {"Benzene", "c1ccccc1", "a", "3-21G", 200, 78.1, -229.5, 7},  // other energy
                                {"Cyclohexatriene", "c1ccccc1", "b", "3-21G", 0, 78.1, -229.4, 7},
                                {"Benzene", "c1ccccc1", "b", "UHF/6-31G*", 300, 78.1, -230.7, 7},
                                {"Alanine", "C[C@@H](N)C(=O)O", "a", "3-21G", 400, 89.1, -320.0, 9},
                                {"D-Alanine", "C[C@H](N)C(=O)O", "a", "3-21G", 500, 89.1, -320.0, 9},
                                {"Mystery", "CCO", "a", "AM1", 0, 46.0, -1.0, 3},
                            });
    CNameDatabase db;
    EXPECT_EQ(db.GetFromFile(folder, "a.ovindex"), 0);
    EXPECT_EQ(db.entryRecordCount, 8u);
    ASSERT_EQ(db.clusters.size(), 2u);  // ethanol's theory was refused
    CNameCluster* benzene = db.LookupSmiles("c1ccccc1");
    ASSERT_NE(benzene, nullptr);
    EXPECT_EQ(text(benzene->name), "Benzene");
    ASSERT_EQ(benzene->entries.size(), 4u);
    EXPECT_EQ(benzene->entries[1]->name, nullptr);          // same name, other energy
    EXPECT_EQ(text(benzene->entries[2]->name), "Cyclohexatriene");
    EXPECT_EQ(benzene->entries[3]->theory, "6-31G*");
    EXPECT_EQ(benzene->profile, 7u);
    EXPECT_DOUBLE_EQ(benzene->weight, 78.1);
    // Entry-file slots: a, b, a, b... consecutive names share a slot.
    EXPECT_EQ(db.entryFiles, (std::vector<std::string>{"a", "b", "a"}));
    EXPECT_EQ(benzene->entries[2]->fileIndex, 1u);
    EXPECT_EQ(benzene->entries[0]->fileIndex, 0u);
    // Enantiomers share a cluster; a different name stays on its entry.
    CNameCluster* alanine = db.LookupSmiles("C[C@H](N)C(=O)O");
    ASSERT_NE(alanine, nullptr);
    EXPECT_EQ(alanine, db.LookupSmiles("C[C@@H](N)C(=O)O"));
    ASSERT_EQ(alanine->entries.size(), 2u);
    EXPECT_EQ(text(alanine->entries[1]->GetCompoundName()), "D-Alanine");
    EXPECT_EQ(db.GetNumEntriesforTheory("3-21G"), 5);
    EXPECT_EQ(db.GetNumEntriesforTheory("6-31G*"), 1);
    EXPECT_EQ(db.GetNumEntriesforTheory("MP2/6-31G*"), 0);

    // Name matching.
    std::vector<CNameEntry*> out(16);
    EXPECT_EQ(db.AddChemNameMatchesToEntryArray(out.data(), nullptr, "3-21G"), 4);  // one unnamed per cluster + 2 named
    CFStringRef benz = CFStringCreateWithCString(nullptr, "benz", kCFStringEncodingUTF8);
    EXPECT_EQ(db.AddChemNameMatchesToEntryArray(out.data(), benz, "3-21G"), 1);
    EXPECT_EQ(db.FastAddChemNameMatchesToEntryArray(out.data(), benz, "3-21G"), 2);
    EXPECT_EQ(db.FastAddChemNameMatchesToEntryArray(out.data(), nullptr, "3-21G"), 5);
    EXPECT_EQ(db.FastAddChemNameMatchesToEntryArray(out.data(), benz, "MP2/6-31G*"), 0);
    CFRelease(benz);
    std::vector<CFStringRef> theories;
    db.TheoryVector(theories);
    ASSERT_EQ(theories.size(), 2u);
    EXPECT_EQ(text(theories[0]), "3-21G");
    for (CFStringRef t : theories) CFRelease(t);
    EXPECT_TRUE(SortEntriesByTheoryAndEnergy(benzene->entries[1], benzene->entries[0]));
}

TEST_F(NameDatabaseTest, DamagedFilesKeepEarlierRecords) {
    writeIndex("good.ovindex", {{"Water", "O", "w", "3-21G", 0, 18.0, -75.6, 1}}, false);
    // Appended garbage after a whole record: a header without the 0xBD byte.
    FILE* out = std::fopen((folder + "/good.ovindex").c_str(), "ab");
    std::fwrite("\x11\x03\x00\x00\x10\x00\x00\x00garbage!", 1, 16, out);
    std::fclose(out);
    std::string truncated;
    {
        // A record whose length runs past the end of the file.
        const unsigned char header[] = {0x11, 0x03, 0x00, 0xBD, 0xFF, 0x00, 0x00, 0x00, 'M', 'e'};
        truncated.assign(reinterpret_cast<const char*>(header), sizeof header);
    }
    writeBytes("short.ovindex", truncated);
    writeBytes("tiny.ovindex", "abc");
    // Body ending after the theory: offset, weight, energy and profile are 0.
    {
        FILE* f = std::fopen((folder + "/partial.ovindex").c_str(), "wb");
        files.push_back("partial.ovindex");
        CCard card;
        card.Start(kOvindexEntry);
        card.PutText("Methane");
        card.PutText("C");
        card.PutText("m");
        card.PutText("3-21G");
        card.Write(f);
        std::fclose(f);
    }
    // An entry file named by a path is refused.
    writeIndex("paths.ovindex", {{"Evil", "CC", "../etc/passwd", "3-21G", 0, 30.0, -1.0, 1}});
    CNameDatabase db;
    for (const char* f : {"good.ovindex", "short.ovindex", "tiny.ovindex", "partial.ovindex", "paths.ovindex"})
        EXPECT_EQ(db.GetFromFile(folder, f), 0) << f;
    EXPECT_NE(db.LookupSmiles("O"), nullptr);
    CNameCluster* methane = db.LookupSmiles("C");
    ASSERT_NE(methane, nullptr);
    EXPECT_EQ(methane->entries[0]->offset, 0u);
    EXPECT_EQ(methane->weight, 0.0);
    EXPECT_EQ(methane->profile, 0u);
    EXPECT_EQ(db.LookupSmiles("CC"), nullptr);
    EXPECT_EQ(db.clusters.size(), 2u);
}

TEST_F(NameDatabaseTest, LoaderThreadReadsEveryIndexFileOnce) {
    writeIndex("1.ovindex", {{"Water", "O", "w", "3-21G", 0, 18.0, -75.6, 1}});
    writeIndex("2.ovindex", {{"Methane", "C", "m", "6-31G*", 0, 16.0, -40.2, 1}});
    writeBytes("readme.txt", "not an index");
    writeBytes("w.oventry", "");
    CNameDatabase db;
    ASSERT_EQ(db.LoadStandardNames(folder, 0), 0);
    for (int i = 0; i < 500 && !db.loaded; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(db.loaded, 1);
    EXPECT_EQ(db.BusyState(), kDBIdle);
    EXPECT_EQ(db.clusters.size(), 2u);
    EXPECT_EQ(db.m_directoryArray.size(), 1u);
}

TEST_F(NameDatabaseTest, FolderWithoutIndexFiles) {
    writeBytes("w.oventry", "");
    writeBytes("notes.txt", "");
    CNameDatabase db;
    EXPECT_EQ(db.LoadStandardNames(folder, 0), -38);
    EXPECT_EQ(db.LoadStandardNames(folder, 1), -128);  // no location dialog installed: a cancel
    EXPECT_EQ(db.LoadStandardNames(folder + "/missing", 0), -38);
    EXPECT_TRUE(db.m_directoryArray.empty());
}

// The location dialog, as the loader sees it: giving up is -128 with
// nothing loaded; a chosen folder (the database path) is loaded; the
// setting not to ask again makes it -38 without asking.
TEST_F(NameDatabaseTest, LocationDialogChoosesAnotherFolderOrGivesUp) {
    writeBytes("notes.txt", "");
    const std::string chosen = folder + "/chosen";
    ASSERT_EQ(mkdir(chosen.c_str(), 0755), 0);
    const std::string empty = folder;
    writeIndex("chosen/1.ovindex", {{"Water", "O", "w", "3-21G", 0, 18.0, -75.6, 1}});
    static int asked = 0;
    static std::string answer;
    asked = 0;
    gNameDatabaseLocator = [](CNameDatabase* database) {
        ++asked;
        if (answer.empty()) return 0;  // dialogResult stays -128: given up
        std::free(Mpreferences.StdNamesDatabasePath);
        Mpreferences.StdNamesDatabasePath = strdup(answer.c_str());
        database->dialogResult = 0;
        return 0;
    };
    const int32_t nag = Mpreferences.AlertNagFlags;
    Mpreferences.AlertNagFlags = 0;
    {
        CNameDatabase db;
        answer.clear();
        EXPECT_EQ(db.LoadStandardNames(empty, 1), -128);
        EXPECT_EQ(asked, 1);
        EXPECT_TRUE(db.m_directoryArray.empty());
        answer = chosen;
        ASSERT_EQ(db.LoadStandardNames(empty, 1), 0);
        for (int i = 0; i < 500 && !db.loaded; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(db.clusters.size(), 1u);
        EXPECT_EQ(db.m_directoryArray, std::vector<std::string>{chosen});
    }
    Mpreferences.AlertNagFlags = 1;
    {
        CNameDatabase db;
        asked = 0;
        EXPECT_EQ(db.LoadStandardNames(empty, 1), -38);
        EXPECT_EQ(asked, 0);
    }
    Mpreferences.AlertNagFlags = nag;
    gNameDatabaseLocator = nullptr;
    unlink((chosen + "/1.ovindex").c_str());
    rmdir(chosen.c_str());
}

TEST_F(NameDatabaseTest, DestroyingWhileLoadingWaitsForTheLoader) {
    std::vector<Record> many;
    static std::vector<std::string> names;
    names.clear();
    for (int i = 0; i < 20000; ++i) names.push_back(std::string(static_cast<size_t>(i % 50 + 1), 'C') + std::to_string(i));
    for (int i = 0; i < 20000; ++i) many.push_back({"Chain", names[static_cast<size_t>(i)].c_str(), "c", "3-21G", 0, 1.0, -1.0, 1});
    writeIndex("big.ovindex", many);
    auto* db = new CNameDatabase();
    ASSERT_EQ(db->LoadStandardNames(folder, 0), 0);
    delete db;  // must not free the maps under the loader's feet
    SUCCEED();
}

// The name a database finds for the molecule of a SMILES text, through
// the canonical text the writer gives it ("" when none).
class NameOfSmiles {
  public:
    explicit NameOfSmiles(CNameDatabase& db) : db_(db), pools_(initMolEntityPools()) {
        if (!pools_ || addMolecule(&m_, pools_) != 0 || initMolecule(m_, 1) != 0) ADD_FAILURE() << "no molecule";
    }
    ~NameOfSmiles() {
        if (m_) freeMolecule(m_, pools_);
        freeMolEntityPools(pools_);
    }
    std::string operator()(const char* smiles) {
        if (!m_) return "";
        std::string error;
        int position = 0;
        EXPECT_EQ(reader_.GetFromSmiles(m_, smiles, &error, &position), 0) << smiles;
        CNameCluster* cluster = db_.LookupSmiles(writer_.PutToSmiles(m_));
        return cluster ? text(cluster->name) : "";
    }

  private:
    CNameDatabase& db_;
    MolEntityPools* pools_;
    _Molecule* m_ = nullptr;
    CSmilesReader reader_;
    CSmilesWriter writer_;
};

// An index of the older kind takes its keys' cis/trans marks as values of
// the bond: "c(/F)c/F" is trans there, and is found by trans-1,2-
// difluoroethene through the text the writer gives it now, while cis-1,2-
// difluoroethene, which the key names when read as SMILES defines it, finds
// nothing. An index that says its marks are read as SMILES defines them
// ("c(/Cl)c/Cl" cis) is taken as it is.
TEST_F(NameDatabaseTest, CisTransMarksOfAnIndexAreReadAsItsKindWritesThem) {
    writeIndex("older.ovindex", {{"(E)-1,2-difluoroethene", "c(/F)c/F", "a", "3-21G", 0, 64.0, -274.0, 1}});
    writeIndex("newer.ovindex", {{"(Z)-1,2-dichloroethene", "c(/Cl)c/Cl", "a", "3-21G", 0, 96.9, -994.0, 1}}, true,
               true);
    CNameDatabase db;
    ASSERT_EQ(db.GetFromFile(folder, "older.ovindex"), 0);
    ASSERT_EQ(db.GetFromFile(folder, "newer.ovindex"), 0);
    ASSERT_EQ(db.AddKeysOfCurrentWriter(), 0);
    ASSERT_EQ(db.clusters.size(), 2u);
    EXPECT_TRUE(db.clusters["c(/F)c/F"]->bondValueMarks);
    EXPECT_FALSE(db.clusters["c(/Cl)c/Cl"]->bondValueMarks);
    NameOfSmiles found(db);
    EXPECT_EQ(found("F/C=C/F"), "(E)-1,2-difluoroethene");
    EXPECT_EQ(found("F/C=C\\F"), "");
    EXPECT_EQ(found("C(/F)=C/F"), "");  // cis, as SMILES reads it
    EXPECT_EQ(db.LookupSmiles("c(/F)c/F"), nullptr) << "the older key is looked up no more";
    EXPECT_EQ(db.LookupSmiles("c(/Cl)c/Cl"), db.clusters["c(/Cl)c/Cl"]);
    EXPECT_EQ(db.currentKeys.size(), 1u);
}

// Keys of azides and diazo groups written before their N+'s double bonds
// were written ("[n-][n+]nC") are found through the text the writer gives
// them now ("[n-]=[n+]=nC").
TEST_F(NameDatabaseTest, AzidesAndDiazoGroupsOfOlderKeysAreFound) {
    writeIndex("azides.ovindex", {{"methyl azide", "[n-][n+]nC", "a", "3-21G", 0, 57.1, -256.0, 1},
                                  {"phenyl azide", "[n-][n+]nc1ccccc1", "b", "3-21G", 0, 119.1, -393.0, 1},
                                  {"diazomethane", "[n-][n+]c", "c", "3-21G", 0, 42.0, -147.0, 1}});
    CNameDatabase db;
    ASSERT_EQ(db.GetFromFile(folder, "azides.ovindex"), 0);
    ASSERT_EQ(db.AddKeysOfCurrentWriter(), 0);
    EXPECT_EQ(db.currentKeys.size(), 3u);
    NameOfSmiles found(db);
    EXPECT_EQ(found("CN=[N+]=[N-]"), "methyl azide");
    EXPECT_EQ(found("[N-]=[N+]=Nc1ccccc1"), "phenyl azide");
    EXPECT_EQ(found("C=[N+]=[N-]"), "diazomethane");
}

}  // namespace

namespace {

// The committed database of the application: it loads, and every stored key
// survives the reader, the canonical writer and the stereo filter and finds
// its own cluster again. Its keys of Kekule sulphur rings were written
// before those rings were perceived aromatic ("c1cccS1" for thiophene):
// they are found through the text the writer now gives their structure,
// and their stored profiles still let the fragment search screen them in
// (the new perception only takes bits away: a fused benzene ring no longer
// counts as a lone one).
TEST(CommittedNameDatabase, KeysFindTheirClusters) {
    const std::string folder = std::string(OV_TEST_DATA_DIR) + "/../../../../resources/data/Names.ovdatabase";
    CNameDatabase db;
    ASSERT_EQ(db.GetFromFile(folder, "Names.ovindex"), 0);
    ASSERT_EQ(db.AddKeysOfCurrentWriter(), 0);  // as the loader does after its files
    ASSERT_GT(db.clusters.size(), 50u);
    // Thiophene, thiazole, isothiazole, benzothiophene, luciferin; and 11
    // keys whose cis/trans marks were stored as values of the bond (ring
    // closures of cycloheptene, cyclooctene, the cyclooctadienes, azepine,
    // oxepins and cyclooctatetraene, arginine's =N-H).
    EXPECT_EQ(db.currentKeys.size(), 16u);
    EXPECT_EQ(db.supersededKeys.size(), 16u);
    EXPECT_GT(db.GetNumEntriesforTheory("3-21G"), 50);
    EXPECT_GT(db.GetNumEntriesforTheory("6-31G*"), 40);
    MolEntityPools* pools = initMolEntityPools();
    _Molecule* m = nullptr;
    ASSERT_EQ(addMolecule(&m, pools), 0);
    ASSERT_EQ(initMolecule(m, 1), 0);
    CSmilesReader reader;
    CSmilesWriter writer;
    std::string error;
    int position = 0;
    for (const auto& kv : db.clusters) {
        EXPECT_TRUE(kv.second->bondValueMarks) << "the bundle's index is of the older kind";
        reader.SetBondValueMarks(kv.second->bondValueMarks);
        ASSERT_EQ(reader.GetFromSmiles(m, kv.first, &error, &position), 0) << kv.first;
        const std::string key = writer.PutToSmiles(m);
        EXPECT_EQ(db.LookupSmiles(key), kv.second) << kv.first;
        const uint64_t profile = FragmentProfile(m->main);
        if (CNameDatabase::StereoFilter(key) == kv.first)
            EXPECT_EQ(profile, kv.second->profile) << kv.first;
        else
            EXPECT_EQ(profile & ~kv.second->profile, 0u) << kv.first;
    }
    reader.SetBondValueMarks(false);  // texts as chemists write them from here on
    // Thiophene in every form, and as a structure file gives it, finds the
    // key the older writer stored.
    ASSERT_TRUE(db.clusters.count("c1cccS1"));
    for (const char* text : {"c1ccsc1", "C1=CSC=C1", "S1C=CC=C1", "[H]c1sc([H])c([H])c1[H]"}) {
        ASSERT_EQ(reader.GetFromSmiles(m, text, &error, &position), 0) << text;
        EXPECT_EQ(db.LookupSmiles(writer.PutToSmiles(m)), db.clusters["c1cccS1"]) << text;
    }
    // Molecules with a double bond in a ring of seven or eight, written as
    // SMILES defines the marks, find their keys.
    const struct {
        const char* text;
        const char* stored;
    } rings[] = {{"C\\1=C\\CCCCC1", "c/1c\\CCCCC/1"}, {"C1CC/C=C\\CCC1", "c/1c\\CCCCCC/1"},
                 {"C\\1=C\\C=C/NC=C1", "c/1c\\cc/N\\cc/1"}};
    for (const auto& r : rings) {
        ASSERT_EQ(reader.GetFromSmiles(m, r.text, &error, &position), 0) << r.text;
        ASSERT_TRUE(db.clusters.count(r.stored)) << r.stored;
        EXPECT_EQ(db.LookupSmiles(writer.PutToSmiles(m)), db.clusters[r.stored]) << r.text;
    }
    CNameCluster* water = db.LookupSmiles("O");
    ASSERT_NE(water, nullptr);
    EXPECT_EQ(text(water->name), "Oxidane");  // the IUPAC name of the source
    EXPECT_NEAR(water->weight, 18.015, 0.01);
    freeMolecule(m, pools);
    freeMolEntityPools(pools);
}

}  // namespace
