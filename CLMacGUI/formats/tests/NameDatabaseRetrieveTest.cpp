// Retrieving entries: the thread's events, the molecules moved into the
// list on the main thread, names in expert mode.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/formats/NameDatabaseRetrieve.h"
#include "CLMacGUI/formats/SmilesWriter.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/Properties.h"
#include "CLMacGUI/documents/tests/ListFixture.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "platform/carbon/events/CarbonEvents.h"
#include "platform/carbon/events/OVEventHarness.h"

namespace {

// Runs retrievals from the names database into the fixture's molecule list and checks what
// arrives. DatabaseRetrieveStart begins the work and waitForEnd pumps the event loop, which calls
// onRetrieve: a progress event adds one result to gTaken, and the done event sets gDone and
// finishes the request. The tests match gTaken to their selection by index, so the order of
// arrival matters. These globals outlive a test, so SetUp resets them. One test goes round the
// events and reads entries directly with OVEntryToOmol.
_MoleculeList* gList = nullptr;
std::vector<_Molecule*> gTaken;
// -1 means no done event yet. The done event's record is the number of entries asked for, so any
// value from 0 up ends the wait.
int gDone = -1;

// Installed for two event kinds only, so whatever is not progress is the end of the retrieve. The
// record parameter serves both: it says which molecule to take, or how many entries were handled.
OSStatus onRetrieve(EventHandlerCallRef, EventRef event, void*) {
    DatabaseRetrieveRequest* request = nullptr;
    SInt32 record = 0;
    GetEventParameter(event, kEventParamRetrieveRequest, typeVoidPtr, nullptr, sizeof request, nullptr, &request);
    GetEventParameter(event, kEventParamRecord, typeSInt32, nullptr, sizeof record, nullptr, &record);
    if (GetEventKind(event) == kEventDBRetrieveProgress) {
        gTaken.push_back(DatabaseRetrieveTakeMolecule(request, record));
    } else {
        gDone = record;
        DatabaseRetrieveFinish(request);
    }
    return noErr;
}

class NameDatabaseRetrieveTest : public ListFixture {
  protected:
    void SetUp() override {
        ListFixture::SetUp();
        const std::string folder = std::string(OV_TEST_DATA_DIR) + "/../../../../resources/data/Names.ovdatabase";
        ASSERT_EQ(db.GetFromFile(folder, "Names.ovindex"), 0);
        EventTypeSpec types[] = {{kEventClassOrvanta, kEventDBRetrieveProgress},
                                 {kEventClassOrvanta, kEventDBRetrieveDone}};
        ASSERT_EQ(InstallApplicationEventHandler(NewEventHandlerUPP(onRetrieve), 2, types, nullptr, &handler), noErr);
        gTaken.clear();
        gDone = -1;
        gList = list;
    }
    void TearDown() override {
        // The handler goes before the list does, so no late event can reach onRetrieve while the
        // base class tears down.
        RemoveEventHandler(handler);
        ListFixture::TearDown();
    }
    // Gives up after 3000 rounds of 2 ms sleep, at least 6 seconds. A failed ASSERT leaves only
    // this helper, so callers check the size of gTaken before they index it.
    void waitForEnd() {
        for (int i = 0; i < 3000 && gDone < 0; ++i) {
            OVRunEventLoopIterations(10);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_GE(gDone, 0) << "no end of retrieve";
    }
    CNameDatabase db;
    EventHandlerRef handler = nullptr;
};

TEST_F(NameDatabaseRetrieveTest, SelectedEntriesBecomeNamedMolecules) {
    CNameCluster* water = db.LookupSmiles("O");
    CNameCluster* methane = db.LookupSmiles("C");
    ASSERT_TRUE(water && methane);
    ASSERT_GE(water->entries.size(), 1u);
    // A row and its child row of one cluster make two molecules.
    std::vector<CNameEntry*> selection = {water->entries[0], methane->entries[0]};
    // With one water entry the selection has two rows, with more it has three; the counts below
    // follow its size.
    if (water->entries.size() > 1) selection.push_back(water->entries[1]);
    ASSERT_EQ(DatabaseRetrieveStart(&db, selection, list, 0, 1), 0);
    waitForEnd();
    EXPECT_EQ(gDone, static_cast<int>(selection.size()));
    ASSERT_EQ(gTaken.size(), selection.size());
    ASSERT_NE(gTaken[0], nullptr);
    EXPECT_STREQ(gTaken[0]->name, "Oxidane");
    // The last start argument is 1 here: this name carries the SMILES key in braces, while the
    // molecule's own name stays plain.
    EXPECT_STREQ(GetOVStringBuffer(gTaken[0]->nameDB.names[2]), "Oxidane {O}");
    EXPECT_EQ(gTaken[0]->nameDB.cluster, water);
    EXPECT_EQ(list->count, static_cast<int>(selection.size()));
    EXPECT_EQ(db.BusyState(), kDBIdle);
}

// Each retrieved entry is the stored calculation: the optimised structure
// that gives its key back, the calculation's settings, energy and orbital
// archive, and the Mulliken charges on the atoms.
TEST_F(NameDatabaseRetrieveTest, EntriesBringTheirCalculations) {
    const char* keys[] = {"O", "OCC", "c1ccccc1"};
    std::vector<CNameEntry*> selection;
    for (const char* key : keys) {
        CNameCluster* cluster = db.LookupSmiles(key);
        ASSERT_NE(cluster, nullptr) << key;
        // Water's entries go in first, which makes gTaken[0] a water molecule for the oxygen check
        // at the end.
        for (CNameEntry* entry : cluster->entries) selection.push_back(entry);
    }
    ASSERT_EQ(DatabaseRetrieveStart(&db, selection, list, 0, 0), 0);
    waitForEnd();
    ASSERT_EQ(gTaken.size(), selection.size());
    CSmilesWriter writer;
    for (size_t i = 0; i < selection.size(); ++i) {
        _Molecule* m = gTaken[i];
        ASSERT_NE(m, nullptr);
        const std::string key = selection[i]->GetSMILESString();
        ASSERT_GT(m->main->centreCount, 0) << key;
        EXPECT_EQ(writer.PutToSmiles(m), key);
        EXPECT_EQ(m->calc.multiplicity, 1) << key;
        ASSERT_NE(m->cachedSections[1], nullptr) << key;  // the orbital archive
        ASSERT_NE(m->energies, nullptr) << key;
        EXPECT_NEAR(m->energies->energy, selection[i]->energy, 1e-6) << key;
        double total = 0;
        for (int k = 0; k < m->main->centreCount; ++k) {
            const PropRec* q = m->main->centres[k]->chargeProps[kChargeMulliken];
            ASSERT_NE(q, nullptr) << key << " atom " << k;
            total += q->values[0];
        }
        EXPECT_NEAR(total, 0.0, 1e-3) << key;  // neutral molecules
    }
    // The oxygen of water carries the negative charge.
    for (int k = 0; k < gTaken[0]->main->centreCount; ++k) {
        const _Center* c = gTaken[0]->main->centres[k];
        // The charges of water add up to about zero, so -0.3 on the oxygen leaves 0.15 for each of
        // the two hydrogens; the two limits belong together.
        if (c->atomicNumber == 8) EXPECT_LT(c->chargeProps[kChargeMulliken]->values[0], -0.3);
        else EXPECT_GT(c->chargeProps[kChargeMulliken]->values[0], 0.15);
    }
}

// The committed entries are spread over several files: the last entry of
// each file is read from that file and gives its key back.
TEST_F(NameDatabaseRetrieveTest, LastEntryOfEveryFileIsRead) {
    ASSERT_GT(db.entryFiles.size(), 1u);
    std::vector<CNameEntry*> last(db.entryFiles.size(), nullptr);
    for (const auto& kv : db.clusters)
        for (CNameEntry* entry : kv.second->entries) {
            // A reference, so the assignment below fills the vector. With offsets 0, 900 and 400
            // in one file, the entry at 900 stays.
            CNameEntry*& slot = last.at(entry->fileIndex);
            if (!slot || entry->offset > slot->offset) slot = entry;
        }
    MolEntityPools* pools = initMolEntityPools();
    _Molecule* m = nullptr;
    ASSERT_EQ(addMolecule(&m, pools), 0);
    CSmilesWriter writer;
    for (size_t file = 0; file < last.size(); ++file) {
        ASSERT_NE(last[file], nullptr) << db.entryFiles[file];
        // One molecule serves all files; it is emptied and set up again so that no atoms of the
        // previous entry get into the next key.
        freeMoleculeData(m);
        ASSERT_EQ(initMolecule(m, 1), 0);
        ASSERT_EQ(OVEntryToOmol(&db, last[file], m), 0) << db.entryFiles[file];
        EXPECT_EQ(writer.PutToSmiles(m), last[file]->GetSMILESString()) << db.entryFiles[file];
    }
    freeMolecule(m, pools);
    freeMolEntityPools(pools);
}

TEST_F(NameDatabaseRetrieveTest, EmptySelectionStartsNothing) {
    // No waitForEnd here: an empty selection returns success and the database must be idle at
    // once.
    EXPECT_EQ(DatabaseRetrieveStart(&db, {}, list, 0, 0), 0);
    EXPECT_EQ(db.BusyState(), kDBIdle);
    EXPECT_EQ(list->count, 0);
}

}  // namespace

// A list closing while entries are retrieved into it: what arrives after
// is dropped, never put into the closed list.
TEST_F(NameDatabaseRetrieveTest, AClosedDestinationTakesNothingMore) {
    CNameCluster* water = db.LookupSmiles("O");
    CNameCluster* methane = db.LookupSmiles("C");
    ASSERT_TRUE(water && methane);
    const int32_t before = list->count;
    ASSERT_EQ(DatabaseRetrieveStart(&db, {water->entries[0], methane->entries[0]}, list, 0, 1), 0);
    // The event loop has not run since the start, so no molecule has been taken yet, however fast
    // the thread is.
    DatabaseRetrieveListGone(list);
    waitForEnd();
    // Both entries are still reported and counted; only their molecules come back null, and the
    // list keeps its earlier count.
    EXPECT_EQ(gDone, 2);
    EXPECT_EQ(gTaken, (std::vector<_Molecule*>{nullptr, nullptr}));
    EXPECT_EQ(list->count, before);
    EXPECT_EQ(db.BusyState(), kDBIdle);
}
