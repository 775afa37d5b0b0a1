// The fragment search of the name database: the query prepared on the main
// thread, the scan on a detached thread (on the calling thread when its
// candidates are few and built), and its events ('DBht', 'DBsp', 'DBS!')
// on the main event queue.
#include <chrono>
#include <mutex>

#include "CLMacGUI/model/Chirality.h"
#include "CLMacGUI/documents/CurrentMolecule.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/formats/FragmentMatch.h"
#include "CLMacGUI/formats/NameDatabase.h"
#include "CLMacGUI/formats/SmilesReader.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/StructureText.h"
#include "platform/carbon/events/CarbonEvents.h"

namespace {

constexpr int kUserCanceled = -128;
// Reports come at most once a second.
constexpr auto kReportInterval = std::chrono::milliseconds(1000);

void* DatabaseScan(void* data) {
    static_cast<CNameDatabase*>(data)->ScanTableForMoleculeFragmentThread();
    return nullptr;
}

// Empties a browser molecule and reads the structure text into it.
int reloadFrom(_Molecule* m, const OVString* text) {
    freeMoleculeData(m);
    int status = initMolecule(m, 0);
    if (status) return status;
    int hessian = 0;
    return ReadStructure(text && text->buffer ? text->buffer : "", m->main, &hessian);
}

OSStatus post(EventRef event, OSStatus status) {
    if (status == noErr) status = PostEventToQueue(GetMainEventQueue(), event, kEventPriorityStandard);
    if (event) ReleaseEvent(event);
    return status;
}

}  // namespace

int CNameDatabase::SearchDatabase(_MoleculeList* list, _Molecule* query) {
    if (!list || list->count < 4 || !query || !query->main) return -50;
    _Molecule* display = list->molecules[1];
    _Molecule* work = list->molecules[2];
    _Molecule* prepared = list->molecules[3];
    freeMoleculeData(prepared);
    if (int status = initMolecule(prepared, 0)) return status;
    freeMoleculeData(display);
    if (int status = initMolecule(display, 0)) return status;
    OVString* text = nullptr;
    if (NewOVString(&text) != 0) return -108;
    int status = SaveStructure(&text, query->main, 0);
    if (status == 0) status = reloadFrom(prepared, text);
    if (status != 0) {
        DisposeOVString(&text);
        return status;
    }
    // The match needs the graph, its rings and aromatic bonds; neither
    // chirality nor a SMILES of the copy (nothing reads one).
    verifyFragments(prepared);
    GrowCycles(prepared);
    CSmilesReader perception;
    perception.ForceAromatic(prepared);
    for (int32_t i = 0; i < prepared->main->centreCount; ++i) {
        _Center* c = prepared->main->centres[i];
        if ((c->flags & kCenterFreeValence) && !(c->flags & kCenterSearchMatch)) c->flags &= ~kCenterFreeValence;
    }
    queryMolecule = prepared;
    workMolecule = work;
    status = reloadFrom(display, text);
    DisposeOVString(&text);
    if (status != 0) return status;
    verifyFragments(display);
    checkChirality(display);
    // The browser empties its hit table when this returns 0, before the
    // main thread handles the first hit event of the new request.
    ++requestNumber;
    // The query's values for the scan: its free valences match no atom.
    queryWeight = MolecularWeight(prepared);
    for (int32_t i = 0; i < prepared->main->centreCount; ++i)
        if (prepared->main->centres[i]->flags & kCenterFreeValence) prepared->main->centres[i]->atomicNumber = -1;
    queryProfile = FragmentProfile(prepared->main);
    queryScreen = MakeFragmentScreen(prepared->main, true);
    // A scan with few candidates, all built by earlier searches, takes less
    // than a thread's start: it runs here, its events queued as the
    // thread's would be.
    if (BusyState() == kDBIdle && FewBuiltCandidates()) {
        EnterBusy();
        ScanTableForMoleculeFragmentThread();
        return 0;
    }
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    EnterBusy();
    pthread_mutex_lock(&mutex);
    searching = true;
    pthread_mutex_unlock(&mutex);
    status = pthread_create(&worker, &attributes, DatabaseScan, this);
    pthread_attr_destroy(&attributes);
    if (status != 0) {
        pthread_mutex_lock(&mutex);
        searching = false;
        pthread_mutex_unlock(&mutex);
        LeaveBusy();
        return -status;
    }
    return 0;
}

void CNameDatabase::EndSearch() {
    pthread_mutex_lock(&mutex);
    while (searching) {
        if (busy == kDBBusy) busy = kDBStopRequested;
        pthread_cond_wait(&condition, &mutex);
    }
    queryMolecule = nullptr;
    workMolecule = nullptr;
    pthread_mutex_unlock(&mutex);
}

void CNameDatabase::ScanTableForMoleculeFragmentThread() {
    pthread_mutex_lock(&mutex);
    uint32_t request = requestNumber;
    if (busy == kDBIdle) busy = kDBBusy;
    pthread_mutex_unlock(&mutex);
    _Molecule* query = queryMolecule;
    auto lastReport = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> hold(seam.lock);
        hits.clear();
    }
    CFragmentMatcher matcher;
    int32_t status = 0;
    int32_t position = 0;
    uint32_t reported = 0, block = 0;
    // The clusters in a flat list: walking the map's nodes cost more than
    // screening most of them.
    PrepareSearchEntries();
    const int32_t count = int32_t(searchEntries.size());
    for (; position < count && status == 0; ++position) {
        CNameCluster* cluster = searchEntries[size_t(position)].cluster;
        // Clusters passed over by weight or profile cost next to nothing:
        // the clock and the stop request are looked at every 32 of them.
        const bool candidate = Candidate(cluster);
        if (!candidate && (position & 31) != 31) continue;
        if (candidate) {
            const SearchEntry* entry = SearchEntryAt(size_t(position), cluster, &status);
            if (entry && entry->structure && ScreenPasses(entry->screen, queryScreen) &&
                matcher.MatchSegment(entry->structure->main, query->main)) {
                std::lock_guard<std::mutex> hold(seam.lock);
                hits.push_back(cluster);
                ++block;
            }
        }
        auto now = std::chrono::steady_clock::now();
        if (now - lastReport > kReportInterval) {
            lastReport = now;
            if (block > 0) {
                SendDBHitFoundEvent(request, position, reported, block);
                reported += block;
                block = 0;
            } else {
                SendDBBumpSearchProgressEvent(request, position);
            }
        }
        DBStop stop = StopRequested();
        if (stop == kDBDispose) return;  // the database is being freed: touch nothing
        if (stop == kDBCancel) status = kUserCanceled;
    }
    if (block > 0) SendDBHitFoundEvent(request, position, reported, block);
    else SendDBBumpSearchProgressEvent(request, position);
    pthread_mutex_lock(&mutex);
    // The query is read no more: EndSearch may go on.
    searching = false;
    if (busy == kDBDisposing) {
        busy = kDBIdle;
        pthread_cond_broadcast(&condition);
        pthread_mutex_unlock(&mutex);
        return;
    }
    busy = kDBIdle;
    pthread_cond_broadcast(&condition);
    pthread_mutex_unlock(&mutex);
    int posted = SendDBFinishedSearchingEvent(position, status);
    OVModelLog("Finished search Event returned %d\n", posted);
}

bool CNameDatabase::Candidate(const CNameCluster* cluster) const {
    return queryWeight <= cluster->weight + 0.001 && (queryProfile & cluster->profile) == queryProfile;
}

bool CNameDatabase::FewBuiltCandidates() {
    constexpr int kMostInline = 256;
    PrepareSearchEntries();
    int count = 0;
    for (const SearchEntry& entry : searchEntries) {
        if (!Candidate(entry.cluster)) continue;
        if (!entry.built) return false;
        if (entry.structure && ScreenPasses(entry.screen, queryScreen) && ++count > kMostInline) return false;
    }
    return true;
}

const SearchEntry* CNameDatabase::SearchEntryAt(size_t position, const CNameCluster* cluster, int* status) {
    PrepareSearchEntries();
    SearchEntry& entry = searchEntries[position];
    if (entry.built) return &entry;
    if (!searchPools && !(searchPools = initMolEntityPools())) {
        *status = -108;
        return nullptr;
    }
    _Molecule* structure = nullptr;
    if ((*status = addMolecule(&structure, searchPools)) != 0) return nullptr;
    *status = initMolecule(structure, 1);
    // The match needs the graph only; the stereo correction goes through
    // the builder's R/S library, whose scratch memory is process-wide and
    // belongs to the main thread.
    CSmilesReader reader;
    reader.SetStereoCorrection(false);
    reader.SetBondValueMarks(cluster->bondValueMarks);
    std::string error;
    int where = 0;
    if (*status == 0) *status = reader.GetFromSmiles(structure, cluster->smiles, &error, &where);
    if (*status == kSmilesStereoNotBuilt || *status == kSmilesConfigurationNotKept) *status = 0;
    if (*status != 0) {
        freeMolecule(structure, searchPools);
        return nullptr;
    }
    entry.built = true;
    entry.structure = structure;
    entry.screen = MakeFragmentScreen(structure->main, false);
    return &entry;
}

void CNameDatabase::PrepareSearchEntries() {
    if (searchEntries.size() == clusters.size()) return;
    FreeSearchStructures();
    searchEntries.assign(clusters.size(), SearchEntry());
    size_t position = 0;
    for (const auto& kv : clusters) searchEntries[position++].cluster = kv.second;
}

void CNameDatabase::FreeSearchStructures() {
    for (SearchEntry& entry : searchEntries)
        if (entry.structure) freeMolecule(entry.structure, searchPools);
    searchEntries.clear();
    freeMolEntityPools(searchPools);
    searchPools = nullptr;
}

int CNameDatabase::SendDBHitFoundEvent(uint32_t request, int32_t position, uint32_t firstHit, uint32_t hitCount) {
    EventRef event = nullptr;
    OSStatus status = CreateEvent(nullptr, kEventClassOrvanta, kEventDBHitFound, GetCurrentEventTime(),
                                  kEventAttributeUserEvent, &event);
    CNameDatabase* self = this;
    if (status == noErr) status = SetEventParameter(event, kEventParamDatabase, typeVoidPtr, sizeof self, &self);
    if (status == noErr) status = SetEventParameter(event, kEventParamRequestNumber, typeUInt32, sizeof request, &request);
    if (status == noErr) status = SetEventParameter(event, kEventParamRecord, typeSInt32, sizeof position, &position);
    if (status == noErr) status = SetEventParameter(event, kEventParamHitStart, typeUInt32, sizeof firstHit, &firstHit);
    if (status == noErr) status = SetEventParameter(event, kEventParamHitCount, typeUInt32, sizeof hitCount, &hitCount);
    return post(event, status);
}

int CNameDatabase::SendDBBumpSearchProgressEvent(uint32_t request, int32_t position) {
    EventRef event = nullptr;
    OSStatus status = CreateEvent(nullptr, kEventClassOrvanta, kEventDBBumpSearchProgress, GetCurrentEventTime(),
                                  kEventAttributeUserEvent, &event);
    CNameDatabase* self = this;
    if (status == noErr) status = SetEventParameter(event, kEventParamDatabase, typeVoidPtr, sizeof self, &self);
    if (status == noErr) status = SetEventParameter(event, kEventParamRequestNumber, typeUInt32, sizeof request, &request);
    if (status == noErr) status = SetEventParameter(event, kEventParamRecord, typeSInt32, sizeof position, &position);
    return post(event, status);
}

int CNameDatabase::SendDBFinishedSearchingEvent(int32_t examined, int32_t result) {
    EventRef event = nullptr;
    OSStatus status = CreateEvent(nullptr, kEventClassOrvanta, kEventDBFinishedSearching, GetCurrentEventTime(),
                                  kEventAttributeUserEvent, &event);
    CNameDatabase* self = this;
    OSStatus code = result;
    if (status == noErr) status = SetEventParameter(event, kEventParamDatabase, typeVoidPtr, sizeof self, &self);
    if (status == noErr) status = SetEventParameter(event, kEventParamStatus, kTypeOSStatus, sizeof code, &code);
    if (status == noErr) status = SetEventParameter(event, kEventParamRecord, typeSInt32, sizeof examined, &examined);
    return post(event, status);
}
