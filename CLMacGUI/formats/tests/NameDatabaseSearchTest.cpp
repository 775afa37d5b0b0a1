// The fragment search thread over the committed database: hits, events and
// cancel.
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/formats/NameDatabase.h"
#include "CLMacGUI/formats/SmilesReader.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/documents/tests/ListFixture.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "platform/carbon/events/CarbonEvents.h"
#include "platform/carbon/events/OVEventHarness.h"

namespace {

struct Seen {
    UInt32 kind;
    UInt32 request;
    SInt32 record;
    UInt32 first;
    UInt32 count;
    OSStatus status;
};
std::vector<Seen> gSeen;

OSStatus collect(EventHandlerCallRef, EventRef event, void*) {
    Seen s{GetEventKind(event), 0, 0, 0, 0, 0};
    GetEventParameter(event, kEventParamRequestNumber, typeUInt32, nullptr, sizeof s.request, nullptr, &s.request);
    GetEventParameter(event, kEventParamRecord, typeSInt32, nullptr, sizeof s.record, nullptr, &s.record);
    GetEventParameter(event, kEventParamHitStart, typeUInt32, nullptr, sizeof s.first, nullptr, &s.first);
    GetEventParameter(event, kEventParamHitCount, typeUInt32, nullptr, sizeof s.count, nullptr, &s.count);
    GetEventParameter(event, kEventParamStatus, kTypeOSStatus, nullptr, sizeof s.status, nullptr, &s.status);
    gSeen.push_back(s);
    return noErr;
}

class NameDatabaseSearchTest : public ListFixture {
  protected:
    void SetUp() override {
        ListFixture::SetUp();
        for (int i = 0; i < 4; ++i) ASSERT_NE(CreateMoleculeForList(list, pools), nullptr);
        ASSERT_EQ(addMolecule(&query, pools), 0);
        ASSERT_EQ(initMolecule(query, 1), 0);
        const std::string folder = std::string(OV_TEST_DATA_DIR) + "/../../../../resources/data/Names.ovdatabase";
        ASSERT_EQ(db.GetFromFile(folder, "Names.ovindex"), 0);
        EventTypeSpec types[] = {{kEventClassOrvanta, kEventDBHitFound},
                                 {kEventClassOrvanta, kEventDBBumpSearchProgress},
                                 {kEventClassOrvanta, kEventDBFinishedSearching}};
        ASSERT_EQ(InstallApplicationEventHandler(NewEventHandlerUPP(collect), 3, types, nullptr, &handler), noErr);
        gSeen.clear();
    }
    void TearDown() override {
        db.EndSearch();  // a search that outlived its wait reads the query
        RemoveEventHandler(handler);
        freeMolecule(query, pools);
        ListFixture::TearDown();
    }
    // The query from SMILES; hydrogens become any-atom points.
    void makeQuery(const std::string& smiles, bool anyAtoms) {
        CSmilesReader reader;
        std::string error;
        int position = 0;
        ASSERT_EQ(reader.GetFromSmiles(query, smiles, &error, &position), 0);
        for (int i = 0; anyAtoms && i < query->main->centreCount; ++i)
            if (query->main->centres[i]->atomicNumber == 1)
                query->main->centres[i]->flags |= kCenterFreeValence | kCenterSearchMatch;
    }
    // Runs the loop until 'DBS!' arrived.
    void waitForEnd() {
        // Long enough for the sanitize build on a loaded machine.
        for (int i = 0; i < 30000; ++i) {
            OVRunEventLoopIterations(10);
            if (!gSeen.empty() && gSeen.back().kind == kEventDBFinishedSearching) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        FAIL() << "no end of search";
    }
    std::vector<std::string> hitKeys() {
        std::vector<std::string> keys;
        for (CNameCluster* c : db.hits) keys.push_back(c->smiles);
        return keys;
    }
    CNameDatabase db;
    _Molecule* query = nullptr;
    EventHandlerRef handler = nullptr;
};

TEST_F(NameDatabaseSearchTest, RingQueryFindsItsStructures) {
    makeQuery("C=C", true);  // any C=C with two substituents or hydrogens at each end
    ASSERT_EQ(db.SearchDatabase(list, query), 0);
    waitForEnd();
    ASSERT_GE(gSeen.size(), 2u);
    const Seen& end = gSeen.back();
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.record, static_cast<SInt32>(db.clusters.size()));
    // The hit events cover the hit list from 0 without gaps.
    UInt32 next = 0;
    for (const Seen& s : gSeen)
        if (s.kind == kEventDBHitFound) {
            EXPECT_EQ(s.first, next);
            next += s.count;
        }
    EXPECT_EQ(next, db.hits.size());
    std::vector<std::string> keys = hitKeys();
    for (const char* k : {"cc", "ccC", "C/cc/C"}) EXPECT_NE(std::find(keys.begin(), keys.end(), k), keys.end()) << k;
    for (const char* k : {"C#C", "CC", "O"}) EXPECT_EQ(std::find(keys.begin(), keys.end(), k), keys.end()) << k;
    EXPECT_EQ(db.BusyState(), kDBIdle);
}

// Three fragments give the hit sets RDKit finds with the same queries
// (tools/namedb/make_search_hits.py), over the structures without aromatic
// bonds (RDKit matched the Kekule forms of the source files).
TEST_F(NameDatabaseSearchTest, HitSetsAgreeWithRDKit) {
    std::map<std::string, std::vector<int>> expected;
    std::ifstream in(std::string(OV_TEST_DATA_DIR) + "/namedb_search_hits.txt");
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        size_t tab = line.find('\t');
        std::istringstream bits(line.substr(tab + 1));
        std::vector<int> hits(3);
        bits >> hits[0] >> hits[1] >> hits[2];
        expected[line.substr(0, tab)] = hits;
    }
    ASSERT_GE(expected.size(), 560u);  // 568 files, one name used twice
    // Clusters compared: named in the list, built without aromatic bonds.
    std::set<CNameCluster*> compared;
    CSmilesReader reader;
    MolEntityPools* scratchPools = initMolEntityPools();
    _Molecule* built = nullptr;
    ASSERT_EQ(addMolecule(&built, scratchPools), 0);
    for (auto& kv : db.clusters) {
        char name[256] = "";
        CFStringGetCString(kv.second->name, name, sizeof name, kCFStringEncodingUTF8);
        std::string error;
        int position = 0;
        if (!expected.count(name) || reader.GetFromSmiles(built, kv.first, &error, &position) != 0) continue;
        bool aromatic = false;
        for (int i = 0; i < built->main->linkCount; ++i) aromatic = aromatic || built->main->links[i]->order == 5;
        if (!aromatic) compared.insert(kv.second);
    }
    freeMolecule(built, scratchPools);
    freeMolEntityPools(scratchPools);
    ASSERT_GT(compared.size(), 40u);
    struct Query {
        const char* smiles;
        int freeValences;  // how many of its hydrogens stand for any atom
    } queries[] = {{"C=C", 4}, {"O", 1}, {"C=O", 2}};
    for (int q = 0; q < 3; ++q) {
        gSeen.clear();
        CSmilesReader r;
        std::string error;
        int position = 0;
        ASSERT_EQ(r.GetFromSmiles(query, queries[q].smiles, &error, &position), 0);
        int marked = 0;
        for (int i = 0; i < query->main->centreCount && marked < queries[q].freeValences; ++i)
            if (query->main->centres[i]->atomicNumber == 1) {
                query->main->centres[i]->flags |= kCenterFreeValence | kCenterSearchMatch;
                ++marked;
            }
        ASSERT_EQ(db.SearchDatabase(list, query), 0);
        waitForEnd();
        std::set<CNameCluster*> hits(db.hits.begin(), db.hits.end());
        for (CNameCluster* c : compared) {
            char name[256] = "";
            CFStringGetCString(c->name, name, sizeof name, kCFStringEncodingUTF8);
            EXPECT_EQ(hits.count(c) ? 1 : 0, expected[name][static_cast<size_t>(q)])
                << queries[q].smiles << " in " << name << " " << c->smiles;
        }
    }
}

// The four fragments of the speed comparison (tools/namedb/fragment_queries.py)
// give, over every named structure, the hit sets RDKit finds with the same
// queries on its aromatic forms (tools/namedb/make_fragment_hits.py), but
// for the structures whose rings the two perceive differently: RDKit takes
// lactam and pyranone rings (uracils, xanthines, chromenones) as aromatic,
// so their amide bonds are aromatic and a benzene ring fused to them has no
// ring atom with a single bond left; our structures keep those rings
// Kekule (their exocyclic C=O), and we find them. Thiophene and thiazole
// rings, Kekule in the stored keys, are aromatic here as in RDKit.
TEST_F(NameDatabaseSearchTest, BenchmarkFragmentsFindWhatRDKitFinds) {
    std::map<std::string, std::vector<int>> expected;
    std::set<std::string> twice;
    std::ifstream in(std::string(OV_TEST_DATA_DIR) + "/namedb_fragment_hits.txt");
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        const size_t tab = line.find('\t');
        std::istringstream bits(line.substr(tab + 1));
        std::vector<int> hits(4);
        for (int& h : hits) bits >> h;
        const std::string name = line.substr(0, tab);
        if (expected.count(name) && expected[name] != hits) twice.insert(name);
        expected[name] = hits;
    }
    ASSERT_GE(expected.size(), 560u);
    struct Query {
        const char* label;
        const char* smiles;
        std::set<int> freeOn;  // elements whose hydrogens stand for any atom
        size_t least;          // hits among the compared structures, at least
    } queries[] = {{"benzene", "c1ccccc1", {6}, 90},
                   {"acid", "OC=O", {6}, 60},
                   {"amide", "NC=O", {6, 7}, 15},
                   {"steroid", "C1CCC2C(C1)CCC1C2CCC2CCCC12", {6}, 1}};
    const std::set<std::string> known = {
        "amide: 1,3,7-Trimethylpurine-2,6-dione",
        "amide: 1H-Pyrimidine-2,4-dione",
        "amide: 2-Amino-3,7-dihydropurin-6-one",
        "amide: 4-Amino-3H-pyrimidin-2-one",
        "amide: 5-Methyl-1H-pyrimidine-2,4-dione",
        "amide: 7,9-Dihydro-3H-purine-2,6,8-trione",
        "amide: 8-Benzyl-6-(4-hydroxyphenyl)-2-[(4-hydroxyphenyl)methyl]-7H-imidazo[1,2-a]pyrazin-3-one",
        "benzene: Chromen-2-one",
        "benzene: Chromen-4-one"};
    std::set<std::string> differences;
    for (const Query& query_ : queries) {
        gSeen.clear();
        makeQuery(query_.smiles, false);
        for (int i = 0; i < query->main->centreCount; ++i) {
            _Center* c = query->main->centres[i];
            if (c->atomicNumber != 1 || c->linkCount != 1) continue;
            const _Center* heavy = c->links[0]->a == c ? c->links[0]->b : c->links[0]->a;
            if (query_.freeOn.count(heavy->atomicNumber)) c->flags |= kCenterFreeValence | kCenterSearchMatch;
        }
        ASSERT_EQ(db.SearchDatabase(list, query), 0);
        waitForEnd();
        std::set<CNameCluster*> hits(db.hits.begin(), db.hits.end());
        const size_t q = size_t(&query_ - queries);
        size_t compared = 0, found = 0;
        for (auto& kv : db.clusters) {
            char name[256] = "";
            CFStringGetCString(kv.second->name, name, sizeof name, kCFStringEncodingUTF8);
            if (!expected.count(name) || twice.count(name)) continue;
            ++compared;
            found += size_t(expected[name][q]);
            const int ours = hits.count(kv.second) ? 1 : 0;
            if (ours != expected[name][q]) differences.insert(std::string(query_.label) + ": " + name);
        }
        EXPECT_GT(compared, 540u);
        EXPECT_GE(found, query_.least) << query_.label;
    }
    EXPECT_EQ(differences, known);
}

// A first search builds its candidates on the thread; the same search
// again finds them built and few, runs on the calling thread (idle when it
// returns) and must find the same hits in the same order, its events
// covering them as the thread's do.
TEST_F(NameDatabaseSearchTest, RepeatedSearchOnTheCallerFindsTheSameHits) {
    const std::string folder = std::string(OV_TEST_DATA_DIR) + "/../../../../resources/data/Names.ovdatabase";
    for (const char* smiles : {"c1ccccc1", "OC=O", "NC=O", "C1CCC2C(C1)CCC1C2CCC2CCCC12"}) {
        CNameDatabase fresh;
        ASSERT_EQ(fresh.GetFromFile(folder, "Names.ovindex"), 0);
        makeQuery(smiles, true);
        std::vector<std::vector<CNameCluster*>> found;
        for (int run = 0; run < 2; ++run) {
            gSeen.clear();
            ASSERT_EQ(fresh.SearchDatabase(list, query), 0) << smiles;
            if (run == 1) {
                EXPECT_EQ(fresh.BusyState(), kDBIdle) << smiles;
            }
            waitForEnd();
            EXPECT_EQ(gSeen.back().status, 0) << smiles;
            EXPECT_EQ(gSeen.back().record, static_cast<SInt32>(fresh.clusters.size())) << smiles;
            UInt32 next = 0;
            for (const Seen& s : gSeen)
                if (s.kind == kEventDBHitFound) {
                    EXPECT_EQ(s.first, next) << smiles;
                    next += s.count;
                }
            EXPECT_EQ(next, fresh.hits.size()) << smiles;
            found.push_back(fresh.hits);
        }
        EXPECT_FALSE(found[0].empty()) << smiles;
        EXPECT_EQ(found[0], found[1]) << smiles;
    }
}

TEST_F(NameDatabaseSearchTest, HeavyQueryHasNoHits) {
    makeQuery("CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC", false);
    ASSERT_EQ(db.SearchDatabase(list, query), 0);
    waitForEnd();
    EXPECT_TRUE(db.hits.empty());
    EXPECT_EQ(gSeen.back().status, 0);
    EXPECT_EQ(gSeen[gSeen.size() - 2].kind, kEventDBBumpSearchProgress);
}

TEST_F(NameDatabaseSearchTest, CancelEndsWithMinus128) {
    makeQuery("C", true);
    {
        // The thread waits for the data lock before its first cluster.
        std::lock_guard<std::mutex> hold(db.seam.lock);
        ASSERT_EQ(db.SearchDatabase(list, query), 0);
        db.RequestStop();
    }
    waitForEnd();
    EXPECT_EQ(gSeen.back().status, -128);
    EXPECT_EQ(db.BusyState(), kDBIdle);
}

// The browser's list is freed while its search runs (the browser closed):
// EndSearch stops the thread and returns only once it reads the query no
// more; the database then holds none of the list's molecules.
TEST_F(NameDatabaseSearchTest, EndingTheSearchWaitsUntilTheQueryIsReadNoMore) {
    makeQuery("C", true);
    std::atomic<bool> ended{false};
    std::thread closer;
    {
        // The thread waits for the data lock before its first cluster.
        std::lock_guard<std::mutex> hold(db.seam.lock);
        ASSERT_EQ(db.SearchDatabase(list, query), 0);
        ASSERT_NE(db.queryMolecule, nullptr);
        closer = std::thread([&] {
            db.EndSearch();
            ended = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(ended) << "the search still holds the query";
    }
    closer.join();
    EXPECT_TRUE(ended);
    EXPECT_EQ(db.queryMolecule, nullptr);
    EXPECT_EQ(db.workMolecule, nullptr);
    EXPECT_EQ(db.BusyState(), kDBIdle);
    waitForEnd();
    EXPECT_EQ(gSeen.back().status, -128);
    db.EndSearch();  // nothing runs: returns at once
}

TEST_F(NameDatabaseSearchTest, DestroyingWhileSearchingWaits) {
    makeQuery("C", true);
    auto* other = new CNameDatabase();
    const std::string folder = std::string(OV_TEST_DATA_DIR) + "/../../../../resources/data/Names.ovdatabase";
    ASSERT_EQ(other->GetFromFile(folder, "Names.ovindex"), 0);
    ASSERT_EQ(other->SearchDatabase(list, query), 0);
    delete other;
    SUCCEED();
}

}  // namespace
