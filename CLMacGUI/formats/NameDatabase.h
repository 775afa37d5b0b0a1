// The name database: standard compound names keyed by canonical SMILES.
//
// Every distinct structure (its stereo-filtered SMILES, enantiomers share
// one key) is a CNameCluster; each index record read for it is a
// CNameEntry of one level of theory. Only the index files are read at
// start-up (a detached loader thread); an entry's molecule stays in its
// entry file until it is retrieved.
//
// Threads: one worker at a time (loader, fragment search or retrieve)
// runs per database and reports through its busy state (0 idle, 1 running,
// -1 stop requested), guarded by `mutex`. The lists and maps are written
// only by the loader, and the hit list only by the search, each under the
// data lock of the published seam; the name lookups of the main thread
// reach the database only after the loader's 'DBL!' published it, and
// take the same lock. The destructor stops a running worker and waits for
// it.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "CLMacGUI/documents/CurrentMolecule.h"
#include "CLMacGUI/formats/FragmentMatch.h"
#include "platform/cf/CFString.h"

struct _Molecule;
struct _MoleculeList;
struct MolEntityPools;
class CNameCluster;

// Custom events of the database workers, class 'Orvt' (kEventClassOrvanta).
constexpr uint32_t kEventDBFinishedLoading = 'DBL!';
constexpr uint32_t kEventDBHitFound = 'DBht';
constexpr uint32_t kEventDBBumpSearchProgress = 'DBsp';
constexpr uint32_t kEventDBFinishedSearching = 'DBS!';
constexpr uint32_t kEventDBRetrieveProgress = 'DBrp';
constexpr uint32_t kEventDBRetrieveDone = 'DBR!';
// Event parameters. Pointers travel pointer-sized (typeVoidPtr).
constexpr uint32_t kEventParamDatabase = 'DBIn';
constexpr uint32_t kEventParamRequestNumber = 'DsSR';
constexpr uint32_t kEventParamRecord = 'DRec';
constexpr uint32_t kEventParamHitStart = 'DHsi';
constexpr uint32_t kEventParamHitCount = 'DHbk';
constexpr uint32_t kEventParamStatus = 'DsSt';
constexpr uint32_t kEventParamRetrieveRequest = 'DRin';
constexpr uint32_t kTypeOSStatus = 'osst';

// Index-file records.
constexpr uint32_t kOvindexEntry = 0xBD000311;
constexpr uint32_t kOvindexOldIndex = 0xBD000310;
// Written first by indexes whose keys read their cis/trans marks as SMILES
// defines them ('C(/F)=C/F' cis); keys of an index without it (older
// versions' indexes, the bundle's) take the marks as values of the bond.
// Readers that do not know the record skip it.
constexpr uint32_t kOvindexStandardMarks = 0xBD000312;
constexpr uint32_t kOvindexEnd = 0xBDFFFFFF;
constexpr uint32_t kOvindexError = 0xBD000000;

// Busy states.
constexpr int32_t kDBIdle = 0;
constexpr int32_t kDBBusy = 1;
constexpr int32_t kDBStopRequested = -1;
// The destructor's stop: the worker signals and then touches nothing of the
// database, which is being freed.
constexpr int32_t kDBDisposing = -2;
// What a worker found at a check point.
enum DBStop { kDBGoOn = 0, kDBCancel = 1, kDBDispose = 2 };

class CNameEntry {
  public:
    CNameEntry(CFStringRef name, CNameCluster* cluster, uint32_t fileIndex, const std::string& theory, uint32_t offset,
               double energy, uint32_t folderIndex);
    ~CNameEntry();
    CNameEntry(const CNameEntry&) = delete;
    CNameEntry& operator=(const CNameEntry&) = delete;

    // Its own name, else the cluster's (not released by the caller).
    CFStringRef GetCompoundName() const;
    std::string GetSMILESString() const;
    double GetWeight() const;

    CFStringRef name;  // retained, or null: the cluster's name
    std::string theory;
    uint32_t offset;
    double energy;
    CNameCluster* cluster;
    uint32_t fileIndex;
    uint32_t folderIndex;
};

class CNameCluster {
  public:
    // Makes the first entry (without a name of its own).
    CNameCluster(const std::string& smiles, CFStringRef name, uint32_t fileIndex, const std::string& theory,
                 uint32_t offset, double weight, double energy, uint64_t profile, uint32_t folderIndex);
    ~CNameCluster();
    CNameCluster(const CNameCluster&) = delete;
    CNameCluster& operator=(const CNameCluster&) = delete;

    CFStringRef name;  // retained
    std::string smiles;
    std::vector<CNameEntry*> entries;  // owned, in reading order
    double weight;
    uint64_t profile;
    // The key came from an index without kOvindexStandardMarks: its
    // cis/trans marks are values of the bond (CSmilesReader::SetBondValueMarks).
    bool bondValueMarks = false;
};

// What the fragment search keeps of one cluster: its structure and the
// atom signatures that screen it (FragmentMatch.h).
struct SearchEntry {
    CNameCluster* cluster = nullptr;  // the cluster at this position of `clusters`
    _Molecule* structure = nullptr;
    FragmentScreen screen;
    bool built = false;  // the structure and its screen were made
};

class CNameDatabase {
  public:
    CNameDatabase();
    // Stops a running worker and waits for it, then frees everything.
    ~CNameDatabase();
    CNameDatabase(const CNameDatabase&) = delete;
    CNameDatabase& operator=(const CNameDatabase&) = delete;

    CNameCluster* LookupSmiles(std::string smiles);
    static std::string StereoFilter(std::string smiles);
    // 1 accepted (the text possibly replaced by the stored form), 0 refused.
    static int VerifyDataByTheoryString(std::string& theory);
    int AddChemNameMatchesToEntryArray(CNameEntry** out, CFStringRef query, const std::string& theory);
    int FastAddChemNameMatchesToEntryArray(CNameEntry** out, CFStringRef query, const std::string& theory);
    // Appends one new Windows Latin-1 string per theory, in key order; the
    // caller releases them.
    void TheoryVector(std::vector<CFStringRef>& out);
    int GetNumEntriesforTheory(const std::string& theory);

    // --- loading (NameDatabaseLoad.cpp)
    // Checks the folder for an index file (asking for another when `ask`),
    // records it and starts the loader. 0, -38 (none and not asking),
    // -128 (cancelled), or a thread error.
    int LoadStandardNames(std::string folder, int ask);
    void ReadOvindexFiles();
    // One index file; 0, or -128 after a stop request.
    int GetFromFile(std::string folder, std::string file);
    // The records of an open index file (path only for the log).
    int ReadIndexStream(FILE* in, uint32_t folderIndex, const std::string& path);
    int SendDBFinishedLoadingEvent();
    // Keys that older writers made of rings the writer now perceives as
    // aromatic (a Kekule thiophene: "c1cccS1", now "c1cc:[S]:c1"), and keys
    // whose cis/trans marks are values of the bond (a mark on a bond
    // written after its double-bond atom: "c/1c\CCCCC/1"), get the text
    // the writer gives their structure as a second key (currentKeys), so
    // that lookups of such molecules still find them; the stored key is
    // then no longer looked up (supersededKeys): read as SMILES defines
    // it, it may name another isomer. Run by the loader after the index
    // files, while it is still busy: 0, or -128 / the disposal code after
    // a stop request.
    int AddKeysOfCurrentWriter();

    // --- searching (NameDatabaseSearch.cpp)
    // Prepares the query (list molecules 3 and 1; 2 is the work molecule)
    // and starts the search thread, or scans on the calling thread when
    // FewBuiltCandidates (idle again on return, its events queued). 0 or
    // the error of the query's copy.
    int SearchDatabase(_MoleculeList* list, _Molecule* query);
    // The list given to SearchDatabase is about to be freed: a search
    // thread still scanning with its query is stopped and waited for, and
    // the query and work molecules are forgotten. Main thread.
    void EndSearch();
    void ScanTableForMoleculeFragmentThread();
    int SendDBHitFoundEvent(uint32_t request, int32_t position, uint32_t firstHit, uint32_t hitCount);
    int SendDBBumpSearchProgressEvent(uint32_t request, int32_t position);
    int SendDBFinishedSearchingEvent(int32_t examined, int32_t status);

    // --- busy state
    int32_t BusyState();
    // Sets -1 when a worker runs (a request while idle is not recorded).
    void RequestStop();
    // For a worker: 1 -> busy at its start.
    void EnterBusy();
    // For a worker at a check point: a stop request (the state back to 0,
    // the condition signalled), or kDBGoOn. After kDBDispose the worker
    // must not touch the database again.
    DBStop StopRequested();
    // For a worker at its end.
    void LeaveBusy();
    // What the fragment search keeps of the cluster at `position`, built
    // when missing (null when its SMILES cannot be built; *status then
    // says why).
    const SearchEntry* SearchEntryAt(size_t position, const CNameCluster* cluster, int* status);
    // One (empty) search entry per cluster, in the order of `clusters`.
    void PrepareSearchEntries();
    void FreeSearchStructures();
    // Whether the query's weight and profile allow the cluster.
    bool Candidate(const CNameCluster* cluster) const;
    // Whether every candidate's structure was built by an earlier search
    // and at most a few pass the screen (the scan then needs no thread).
    bool FewBuiltCandidates();

    // Guards the maps and lists against the lookups and the browser.
    NameDatabaseSeam seam;

    pthread_mutex_t mutex;
    pthread_cond_t condition;
    int32_t busy = kDBIdle;
    int16_t dialogResult = 0;
    std::vector<CNameCluster*> hits;
    std::atomic<int32_t> loaded{0};
    _Molecule* queryMolecule = nullptr;
    _Molecule* workMolecule = nullptr;
    // A search thread runs (guarded by the mutex): set as it is started,
    // cleared with a broadcast of the condition once it reads the query
    // no more.
    bool searching = false;
    // The clusters' structures as the fragment search matches them, by
    // position in `clusters`, with their screens: each built from its
    // SMILES the first time a search reaches it, then kept (in pools of
    // their own, touched only by the running search) until the database is
    // freed.
    MolEntityPools* searchPools = nullptr;
    std::vector<SearchEntry> searchEntries;
    uint32_t requestNumber = 0;
    pthread_t worker{};
    std::vector<std::string> m_directoryArray;
    std::vector<std::string> entryFiles;
    std::map<std::string, std::vector<CNameEntry*>> theories;
    std::map<std::string, CNameCluster*> clusters;
    // Second keys of clusters whose stored key an older writer made
    // (AddKeysOfCurrentWriter): the same clusters, not owned, looked up
    // by LookupSmiles only.
    std::map<std::string, CNameCluster*> currentKeys;
    // Stored keys that have a second key in currentKeys.
    std::set<std::string> supersededKeys;
    uint32_t entryRecordCount = 0;
    // Query values of the running search, taken on the main thread.
    double queryWeight = 0.0;
    uint64_t queryProfile = 0;
    FragmentScreen queryScreen;
    // The start-up load timer while it has not fired (removed with the
    // database, so it never fires for a freed one).
    void* loadTimer = nullptr;
};

bool SortEntriesByTheoryAndEnergy(const CNameEntry* a, const CNameEntry* b);

// Asks where the database is when a folder holds no index: sets the
// database's dialogResult (0: Mpreferences.StdNamesDatabasePath names the
// chosen folder; -128: the user gave up) and returns 0, or the error of
// running the dialog. The application installs its location dialog here.
using NameDatabaseLocator = int (*)(CNameDatabase* database);
extern NameDatabaseLocator gNameDatabaseLocator;
