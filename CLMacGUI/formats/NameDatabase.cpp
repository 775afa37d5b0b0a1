// The name database model: clusters and entries, the stereo filter, the
// theory list, lookups, name matching and the busy state.
#include "CLMacGUI/formats/NameDatabase.h"

#include <cstdlib>
#include <cstring>

#include "CLMacGUI/formats/SmilesWriter.h"
#include "CLMacGUI/formats/StringUtils.h"
#include "platform/carbon/events/CarbonEvents.h"
#include "platform/cf/CFBase.h"

namespace {

// `read` is the spelling to match and `stored` is the one that replaces it. The three rows that
// begin with U fold the unrestricted spelling into the same theory as the plain one.
struct TheoryRow {
    const char* read;
    const char* stored;
};
const TheoryRow kTheories[] = {
    {"3-21G", "3-21G"},         {"6-31G*", "6-31G*"},     {"B3LYP/6-31G*", "B3LYP/6-31G*"},
    {"EDF1/6-31G*", "EDF1/6-31G*"}, {"MP2/6-31G*", "MP2/6-31G*"}, {"UB3LYP/6-31G*", "B3LYP/6-31G*"},
    {"UHF/3-21G", "3-21G"},     {"UHF/6-31G*", "6-31G*"},
};

// A null name or query never matches here, so callers test for the match-everything case first
// with emptyQuery.
bool containsIgnoringCase(CFStringRef name, CFStringRef query) {
    if (!name || !query) return false;
    return CFStringFind(name, query, kCFCompareCaseInsensitive).location != kCFNotFound;
}

bool emptyQuery(CFStringRef query) { return !query || CFStringGetLength(query) == 0; }

// The seam's lookup: the name of the cluster stored under the SMILES.
char* seamLookup(NameDatabaseSeam* seam, const char* smiles, void** cluster) {
    // Only the attached database is ever published (PublishLoadedNameDatabase),
    // and it is withdrawn before it is disposed.
    CNameDatabase* database = seam ? static_cast<CNameDatabase*>(seam->owner) : nullptr;
    *cluster = nullptr;
    // `*cluster` is already null at this point, so each early return leaves the caller with no
    // cluster and no text.
    if (!database || !smiles) return nullptr;
    CNameCluster* found = database->LookupSmiles(smiles);
    if (!found || !found->name) return nullptr;
    *cluster = found;
    // The length counts UTF-16 units, and one unit can take several bytes in UTF-8. The buffer is
    // therefore sized for the worst case, plus one byte for the terminating zero.
    CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(found->name), kCFStringEncodingUTF8) + 1;
    char* text = static_cast<char*>(std::malloc(static_cast<size_t>(size)));
    // A failed conversion gives an empty string, not null, since the cluster was still found. The
    // buffer comes from malloc and passes to the caller.
    if (text && !CFStringGetCString(found->name, text, size, kCFStringEncodingUTF8)) text[0] = 0;
    return text;
}

}  // namespace

// ================================================================ entries and clusters

CNameEntry::CNameEntry(CFStringRef name_, CNameCluster* cluster_, uint32_t fileIndex_, const std::string& theory_,
                       uint32_t offset_, double energy_, uint32_t folderIndex_)
    : name(name_), theory(theory_), offset(offset_), energy(energy_), cluster(cluster_), fileIndex(fileIndex_),
      folderIndex(folderIndex_) {
    if (name) CFRetain(name);
}

CNameEntry::~CNameEntry() {
    if (name) CFRelease(name);
}

// Borrowed from the entry or its cluster, and null when neither has a name. `cluster` is a plain
// back pointer, so an entry must not be used after its cluster is deleted.
CFStringRef CNameEntry::GetCompoundName() const { return name ? name : cluster->name; }
std::string CNameEntry::GetSMILESString() const { return cluster->smiles; }
double CNameEntry::GetWeight() const { return cluster->weight; }

CNameCluster::CNameCluster(const std::string& smiles_, CFStringRef name_, uint32_t fileIndex,
                           const std::string& theory, uint32_t offset, double weight_, double energy,
                           uint64_t profile_, uint32_t folderIndex)
    : name(name_), smiles(smiles_), weight(weight_), profile(profile_) {
    if (name) CFRetain(name);
    // The entry gets a null name so that it falls back to the cluster's. It keeps `this`, which
    // stays valid because clusters cannot be copied.
    entries.push_back(new CNameEntry(nullptr, this, fileIndex, theory, offset, energy, folderIndex));
}

CNameCluster::~CNameCluster() {
    for (CNameEntry* e : entries) delete e;
    if (name) CFRelease(name);
}

// Theories sort by byte order, so "3-21G" comes before "6-31G*", and within one theory the lowest
// energy comes first. Equal pairs give false both ways, as std::sort requires.
bool SortEntriesByTheoryAndEnergy(const CNameEntry* a, const CNameEntry* b) {
    if (a->theory != b->theory) return a->theory < b->theory;
    return a->energy < b->energy;
}

// ================================================================ the database

CNameDatabase::CNameDatabase() {
    pthread_mutex_init(&mutex, nullptr);
    pthread_cond_init(&condition, nullptr);
    hits.reserve(5000);
    seam.lookupSmiles = seamLookup;
    seam.owner = this;
}

CNameDatabase::~CNameDatabase() {
    if (loadTimer) RemoveEventLoopTimer(static_cast<EventLoopTimerRef>(loadTimer));
    pthread_mutex_lock(&mutex);
    // A pending stop request is overwritten too, so the worker's next check yields kDBDispose and
    // not kDBCancel. The loop tests the state again after each wake-up, because a condition wait
    // may return without a signal.
    while (busy != kDBIdle) {
        busy = kDBDisposing;
        pthread_cond_wait(&condition, &mutex);
    }
    pthread_mutex_unlock(&mutex);
    // Freeing starts only once no worker is busy. Deleting through `clusters` alone is enough:
    // `currentKeys` points at the same objects, and each cluster deletes its own entries.
    for (auto& kv : clusters) delete kv.second;
    FreeSearchStructures();
    pthread_cond_destroy(&condition);
    pthread_mutex_destroy(&mutex);
}

std::string CNameDatabase::StereoFilter(std::string smiles) { return WithFirstMarkAnticlockwise(smiles); }

// The match is exact and case-sensitive. "UHF/6-31G*" is accepted and becomes "6-31G*", while a
// text not in the table is refused and left unchanged.
int CNameDatabase::VerifyDataByTheoryString(std::string& theory) {
    for (const TheoryRow& row : kTheories)
        if (theory == row.read) {
            theory = row.stored;
            return 1;
        }
    return 0;
}

CNameCluster* CNameDatabase::LookupSmiles(std::string smiles) {
    std::string key = StereoFilter(smiles);
    if (key.empty()) return nullptr;
    auto it = clusters.find(key);
    // A stored key that is not superseded wins over an equal second key. A superseded one falls
    // through, because the same text may also be the second key of another cluster.
    if (it != clusters.end() && !supersededKeys.count(key)) return it->second;
    auto current = currentKeys.find(key);
    return current == currentKeys.end() ? nullptr : current->second;
}

// No capacity is passed, so `out` needs room for every entry of the theory. Results follow the
// SMILES keys' order, then each cluster's reading order.
int CNameDatabase::AddChemNameMatchesToEntryArray(CNameEntry** out, CFStringRef query, const std::string& theory) {
    int written = 0;
    bool all = emptyQuery(query);
    for (auto& kv : clusters) {
        bool firstUnnamedSeen = false;
        for (CNameEntry* e : kv.second->entries) {
            if (e->theory != theory) continue;
            if (e->name) {
                if (all || containsIgnoringCase(e->name, query)) out[written++] = e;
                continue;
            }
            // Unnamed entries share the cluster's name, so one per cluster stands for them all.
            // With an empty query, entries unnamed, named, unnamed of this theory give two
            // results, not three.
            if (firstUnnamedSeen) continue;
            firstUnnamedSeen = true;
            if (all || containsIgnoringCase(kv.second->name, query)) out[written++] = e;
        }
    }
    return written;
}

// Walks the theory's own list instead of all clusters. Unlike AddChemNameMatchesToEntryArray it
// does not merge a cluster's unnamed entries, so `out` may need as many places as
// GetNumEntriesforTheory returns.
int CNameDatabase::FastAddChemNameMatchesToEntryArray(CNameEntry** out, CFStringRef query,
                                                      const std::string& theory) {
    auto it = theories.find(theory);
    if (it == theories.end()) return 0;
    int written = 0;
    bool all = emptyQuery(query);
    for (CNameEntry* e : it->second)
        if (all || containsIgnoringCase(e->GetCompoundName(), query)) out[written++] = e;
    return written;
}

void CNameDatabase::TheoryVector(std::vector<CFStringRef>& out) {
    for (auto& kv : theories)
        out.push_back(CFStringCreateWithCString(nullptr, kv.first.c_str(), kCFStringEncodingWindowsLatin1));
}

int CNameDatabase::GetNumEntriesforTheory(const std::string& theory) {
    // Uses find because operator[] would add an empty list for an unknown theory, which
    // TheoryVector would then report.
    auto it = theories.find(theory);
    return it == theories.end() ? 0 : static_cast<int>(it->second.size());
}

// ================================================================ busy state

int32_t CNameDatabase::BusyState() {
    pthread_mutex_lock(&mutex);
    int32_t state = busy;
    pthread_mutex_unlock(&mutex);
    return state;
}

void CNameDatabase::RequestStop() {
    pthread_mutex_lock(&mutex);
    // Only a running state changes, so a disposal under way is never lowered to a plain stop
    // request.
    if (busy == kDBBusy) busy = kDBStopRequested;
    pthread_mutex_unlock(&mutex);
}

void CNameDatabase::EnterBusy() {
    pthread_mutex_lock(&mutex);
    busy = kDBBusy;
    pthread_mutex_unlock(&mutex);
}

DBStop CNameDatabase::StopRequested() {
    pthread_mutex_lock(&mutex);
    DBStop stop = busy == kDBStopRequested ? kDBCancel : (busy == kDBDisposing ? kDBDispose : kDBGoOn);
    if (stop != kDBGoOn) {
        // Going idle here consumes the request and lets the destructor's wait end, so a worker
        // that stops at this point has no need of LeaveBusy.
        busy = kDBIdle;
        pthread_cond_signal(&condition);
    }
    // The unlock is the worker's last touch of a database being disposed.
    pthread_mutex_unlock(&mutex);
    return stop;
}

void CNameDatabase::LeaveBusy() {
    pthread_mutex_lock(&mutex);
    // The old state must be tested before it is overwritten. Signalling first is fine, since a
    // waiter cannot resume until the mutex is released, and by then it sees kDBIdle.
    if (busy == kDBStopRequested || busy == kDBDisposing) pthread_cond_signal(&condition);
    busy = kDBIdle;
    pthread_mutex_unlock(&mutex);
}
