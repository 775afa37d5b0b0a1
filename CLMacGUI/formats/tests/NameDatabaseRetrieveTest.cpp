// Retrieving entries: the thread's events, the molecules moved into the
// list on the main thread, names in expert mode.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "CLMacGUI/documents/OVString.h"
#include "CLMacGUI/formats/NameDatabaseRetrieve.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/properties/tests/ListFixture.h"
#include "CLMacGUI/shell/App.h"
#include "platform/carbon/events/CarbonEvents.h"
#include "platform/carbon/events/OVEventHarness.h"

namespace {

_MoleculeList* gList = nullptr;
std::vector<_Molecule*> gTaken;
int gDone = -1;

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
        RemoveEventHandler(handler);
        ListFixture::TearDown();
    }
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
    if (water->entries.size() > 1) selection.push_back(water->entries[1]);
    ASSERT_EQ(DatabaseRetrieveStart(&db, selection, list, 0, 1), 0);
    waitForEnd();
    EXPECT_EQ(gDone, static_cast<int>(selection.size()));
    ASSERT_EQ(gTaken.size(), selection.size());
    ASSERT_NE(gTaken[0], nullptr);
    EXPECT_STREQ(gTaken[0]->name, "Oxidane");
    EXPECT_STREQ(GetOVStringBuffer(gTaken[0]->nameDB.names[2]), "Oxidane {O}");
    EXPECT_EQ(gTaken[0]->nameDB.cluster, water);
    EXPECT_EQ(list->count, static_cast<int>(selection.size()));
    EXPECT_EQ(db.BusyState(), kDBIdle);
}

TEST_F(NameDatabaseRetrieveTest, EmptySelectionStartsNothing) {
    EXPECT_EQ(DatabaseRetrieveStart(&db, {}, list, 0, 0), 0);
    EXPECT_EQ(db.BusyState(), kDBIdle);
    EXPECT_EQ(list->count, 0);
}

}  // namespace
