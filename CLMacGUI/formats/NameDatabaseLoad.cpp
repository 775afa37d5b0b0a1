// Loading the name database: the start-up timer, the folder check and the
// loader thread that reads the index files (.ovindex) into clusters.
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "CLMacGUI/documents/Card.h"
#include "CLMacGUI/formats/NameDatabase.h"
#include "CLMacGUI/formats/SmilesReader.h"
#include "CLMacGUI/formats/SmilesWriter.h"
#include "CLMacGUI/model/EntityPools.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "CLMacGUI/model/Preferences.h"
#include "platform/carbon/events/CarbonEvents.h"
#include "platform/cf/CFBase.h"
#include "platform/cf/CFBundle.h"
#include "platform/cf/CFURL.h"

namespace {

constexpr int kFolderNotFound = -38;
constexpr int kUserCanceled = -128;
// GetFromFile's result when the destructor stopped the loader.
constexpr int kDisposed = -129;

bool hasIndexName(const char* name) { return std::strstr(name, ".ovindex") != nullptr; }
bool hasEntryName(const char* name) { return std::strstr(name, ".oventry") != nullptr; }

// The folder's entry names, sorted, so that loading does not depend on the
// file system's order; false when it cannot be opened.
bool folderNames(const std::string& folder, std::vector<std::string>* names) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    while (dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        names->push_back(entry->d_name);
    }
    closedir(dir);
    std::sort(names->begin(), names->end());
    return true;
}

// An entry file is named by one path component, never a path.
bool safeEntryFileName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
           name.find("..") == std::string::npos;
}

void* LoadDatabase(void* data) {
    static_cast<CNameDatabase*>(data)->ReadOvindexFiles();
    return nullptr;
}

}  // namespace

NameDatabaseLocator gNameDatabaseLocator = nullptr;

int CNameDatabase::LoadStandardNames(std::string folder, int ask) {
    for (;;) {
        dialogResult = 0;
        OVModelLog("searching %s for ovindex files\n", folder.c_str());
        std::vector<std::string> names;
        folderNames(folder, &names);
        bool found = std::any_of(names.begin(), names.end(), [](const std::string& n) { return hasIndexName(n.c_str()); });
        if (found) break;
        if ((Mpreferences.AlertNagFlags & 1) || !ask) return kFolderNotFound;
        // The location dialog chooses another folder (the database path)
        // or gives up; without one installed, asking is giving up.
        dialogResult = kUserCanceled;
        if (NameDatabaseLocator locate = gNameDatabaseLocator) {
            if (int status = locate(this)) return status;
        }
        if (dialogResult != 0) return dialogResult;
        folder = Mpreferences.StdNamesDatabasePath ? Mpreferences.StdNamesDatabasePath : "";
    }
    m_directoryArray.push_back(folder);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    // The worker is busy from here, so a destructor that runs before the
    // thread is scheduled still waits for it.
    EnterBusy();
    int status = pthread_create(&worker, &attributes, LoadDatabase, this);
    pthread_attr_destroy(&attributes);
    if (status != 0) LeaveBusy();
    return status == 0 ? 0 : -status;
}

void CNameDatabase::ReadOvindexFiles() {
    OVModelLog("Started loading Ovindex files\n");
    // LoadStandardNames made the state busy before the thread started; a
    // stop requested since then stays recorded.
    pthread_mutex_lock(&mutex);
    if (busy == kDBIdle) busy = kDBBusy;
    pthread_mutex_unlock(&mutex);
    OVModelLog("ReadOvindexFiles: m_directoryArray.size() is %d\n", static_cast<int>(m_directoryArray.size()));
    int result = 0;
    // result first: after a disposal the database must not be read again.
    for (size_t f = 0; result == 0 && f < m_directoryArray.size(); ++f) {
        std::string folder = m_directoryArray[f];
        std::vector<std::string> names;
        if (!folderNames(folder, &names)) continue;
        OVModelLog("ReadOvindexFiles: opened %s\n", folder.c_str());
        for (const std::string& name : names) {
            if (result != 0) break;
            if (hasIndexName(name.c_str())) {
                OVModelLog("ReadOvindexFiles: found .ovindex, passing %s to GetFromFile\n", name.c_str());
                result = GetFromFile(folder, name);
            } else if (!hasEntryName(name.c_str())) {
                OVModelLog("ReadOvindexFiles: discarded %s\n", name.c_str());
            }
        }
    }
    if (result == 0) result = AddKeysOfCurrentWriter();
    if (result == kDisposed) return;  // the database is being freed
    pthread_mutex_lock(&mutex);
    if (busy == kDBStopRequested || busy == kDBDisposing) {
        // Stopped after the last record: no event, nothing touched again.
        busy = kDBIdle;
        pthread_cond_signal(&condition);
        pthread_mutex_unlock(&mutex);
        return;
    }
    pthread_mutex_unlock(&mutex);
    // Marked loaded and told before the worker lets go: once it is idle the
    // database may be freed at once.
    if (result == 0) {
        loaded = 1;
        int status = SendDBFinishedLoadingEvent();
        OVModelLog("Finished loading Event returned %d\n", status);
    }
    LeaveBusy();
}

int CNameDatabase::GetFromFile(std::string folder, std::string file) {
    auto at = std::find(m_directoryArray.begin(), m_directoryArray.end(), folder);
    uint32_t folderIndex = static_cast<uint32_t>(at - m_directoryArray.begin());
    if (at == m_directoryArray.end()) m_directoryArray.push_back(folder);
    std::string path = folder + "/" + file;
    OVModelLog("GetFromFile: attempting to open %s as a ovindex file\n", path.c_str());
    FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) {
        OVModelLog("GetFromFile: Opening %s as a 'rb' ovindex failed (Perm problems ? DB dir needs to be r-x)\n",
                   path.c_str());
        return 0;
    }
    OVModelLog("processing %s\n", path.c_str());
    int result = ReadIndexStream(in, folderIndex, path);
    std::fclose(in);
    return result;
}

int CNameDatabase::ReadIndexStream(FILE* in, uint32_t folderIndex, const std::string& path) {
    std::string previousFile;
    uint32_t slot = 0;
    int entries = 0, duplicates = 0, old = 0, others = 0, result = 0;
    bool standardMarks = false;
    CCard card;
    uint32_t id = 0;
    while (result == 0) {
        if (!card.Read(in, &id)) break;  // a damaged header ends the file
        bool check = false;
        if (id == kOvindexEnd) {
            OVModelLog("GetFromFile: REC_EOF marker read\n");
            break;
        }
        if (id == kOvindexError) {
            OVModelLog("GetFromFile: breaking on REC_ERROR\n");
            break;
        }
        if (id == kOvindexStandardMarks) {
            standardMarks = true;
            continue;
        }
        if (id == kOvindexOldIndex) {
            if (old++ == 0) OVModelLog("GetFrom File: old REC_INDEX record(s) found\n");
            check = true;
        } else if (id != kOvindexEntry) {
            OVModelLog("GetFromFile: unknown record marker %#x read\n", id);
            ++others;
            check = true;
        } else {
            CFStringRef name = nullptr;
            std::string smiles, entryFile, theory;
            uint32_t offset = 0;
            double weight = 0.0, energy = 0.0;
            uint64_t profile = 0;
            card.GetCFString(&name, kCFStringEncodingWindowsLatin1);
            card.GetString(smiles);
            card.GetString(entryFile);
            card.GetString(theory);
            size_t offsetValue = 0;
            card.GetSizeT(&offsetValue);
            offset = static_cast<uint32_t>(offsetValue);
            card.GetDouble(&weight);
            card.GetDouble(&energy);
            card.GetUInteger64(&profile);
            ++entries;
            if (!safeEntryFileName(entryFile)) {
                OVModelLog("GetFromFile: entry file name %s is not a plain file name; record skipped\n", entryFile.c_str());
                if (name) CFRelease(name);
                continue;
            }
            if (entryFile != previousFile || entryFiles.empty()) {
                std::lock_guard<std::mutex> hold(seam.lock);
                entryFiles.push_back(entryFile);
                slot = static_cast<uint32_t>(entryFiles.size() - 1);
                previousFile = entryFile;
            }
            if (!VerifyDataByTheoryString(theory)) {
                if (name) CFRelease(name);
                continue;
            }
            smiles = StereoFilter(smiles);
            std::lock_guard<std::mutex> hold(seam.lock);
            CNameEntry* entry = nullptr;
            auto found = clusters.find(smiles);
            if (found == clusters.end()) {
                CNameCluster* cluster =
                    new CNameCluster(smiles, name, slot, theory, offset, weight, energy, profile, folderIndex);
                cluster->bondValueMarks = !standardMarks;
                clusters[smiles] = cluster;
                entry = cluster->entries[0];
            } else {
                CNameCluster* cluster = found->second;
                bool sameName = name && cluster->name &&
                                CFStringCompare(name, cluster->name, kCFCompareCaseInsensitive) == kCFCompareEqualTo;
                if (sameName || (!name && !cluster->name)) {
                    bool duplicate = false;
                    for (const CNameEntry* e : cluster->entries)
                        if (e->theory == theory && e->energy == energy) duplicate = true;
                    if (duplicate) {
                        char text[1024] = "";
                        if (name) CFStringGetCString(name, text, sizeof text, kCFStringEncodingWindowsLatin1);
                        OVModelLog("%s (DISCARD) completely duplicate entry record for %s (E:%f,T:%s) discarded\n",
                                   smiles.c_str(), text, energy, theory.c_str());
                        ++duplicates;
                        if (name) CFRelease(name);
                        continue;
                    }
                    entry = new CNameEntry(nullptr, cluster, slot, theory, offset, energy, folderIndex);
                } else {
                    entry = new CNameEntry(name, cluster, slot, theory, offset, energy, folderIndex);
                }
                cluster->entries.push_back(entry);
            }
            if (name) CFRelease(name);
            theories[theory].push_back(entry);
            check = true;
        }
        if (check) {
            DBStop stop = StopRequested();
            if (stop == kDBDispose) return kDisposed;  // touch nothing more
            if (stop == kDBCancel) result = kUserCanceled;
        }
    }
    entryRecordCount += static_cast<uint32_t>(entries);
    if (entries == 0)
        OVModelLog("GetFromFile: 0 records read from %s, %d others found (maybe an incompatible index format?)\n",
                   path.c_str(), others);
    OVModelLog("Statistics for this file: %d entries read, %d discarded dups, %d others\n", entries, duplicates,
               others + old);
    return result;
}

namespace {

// Whether a stored key may hold a ring that older writers kept Kekule and
// the writer now takes as aromatic: a ring sulphur, a ring anion, a
// sulphonium (CSmiles::GivesLonePairToRing).
bool mayHoldOlderKekuleRing(const std::string& key) {
    return key.find('S') != std::string::npos || key.find("-]") != std::string::npos;
}

// Whether a stored key marks the hydrogen of a C=NH: older writers wrote
// it as "[H]" with a cis/trans mark that the built geometry decided; the
// writer now writes such a hydrogen implicit and unmarked.
bool marksImineHydrogen(const std::string& key) {
    return key.find("/[H]") != std::string::npos || key.find("\\[H]") != std::string::npos;
}

// Whether a stored key holds an azide or a diazo group with its double
// bonds unwritten ("[n-][n+]nC"): the writer now writes the two double
// bonds of its N+ ("[n-]=[n+]=nC").
bool leavesCumulatedBondsUnwritten(const std::string& key) {
    return key.find("[n-][n+]") != std::string::npos || key.find("[n+][n-]") != std::string::npos;
}

// Whether the writer may now write a stored key otherwise: a ring that
// older writers kept Kekule, cis/trans marks stored as values of the bond,
// a marked C=NH hydrogen, or an azide's or diazo group's unwritten bonds.
bool mayBeWrittenOtherwise(const std::string& key, const CNameCluster* cluster) {
    return mayHoldOlderKekuleRing(key) || marksImineHydrogen(key) || leavesCumulatedBondsUnwritten(key) ||
           (cluster->bondValueMarks && key.find_first_of("/\\") != std::string::npos);
}

}  // namespace

int CNameDatabase::AddKeysOfCurrentWriter() {
    MolEntityPools* pools = initMolEntityPools();
    _Molecule* structure = nullptr;
    if (!pools || addMolecule(&structure, pools) != 0 || initMolecule(structure, 1) != 0) {
        freeMolEntityPools(pools);
        return 0;  // the stored keys alone are still found
    }
    // The graph alone decides the key's text here: the stereo correction
    // uses the builder's R/S library, which belongs to the main thread.
    CSmilesReader reader;
    reader.SetStereoCorrection(false);
    CSmilesWriter writer;
    std::map<std::string, CNameCluster*> found;
    std::set<std::string> superseded;
    int result = 0;
    for (const auto& [key, cluster] : clusters) {
        if (!mayBeWrittenOtherwise(key, cluster)) continue;
        const DBStop stop = StopRequested();
        if (stop != kDBGoOn) {
            result = stop == kDBDispose ? kDisposed : kUserCanceled;
            break;
        }
        std::string error;
        int where = 0;
        reader.SetBondValueMarks(cluster->bondValueMarks);
        const int status = reader.GetFromSmiles(structure, key, &error, &where);
        if (status != 0 && status != kSmilesStereoNotBuilt && status != kSmilesConfigurationNotKept) continue;
        const std::string current = StereoFilter(writer.PutToSmiles(structure));
        if (current.empty() || current == key || clusters.count(current)) continue;
        found.emplace(current, cluster);
        superseded.insert(key);
    }
    freeMolecule(structure, pools);
    freeMolEntityPools(pools);
    if (result != 0) return result;  // after a disposal nothing is touched
    std::lock_guard<std::mutex> hold(seam.lock);
    currentKeys.insert(found.begin(), found.end());
    supersededKeys.insert(superseded.begin(), superseded.end());
    return 0;
}

int CNameDatabase::SendDBFinishedLoadingEvent() {
    EventRef event = nullptr;
    OSStatus status =
        CreateEvent(nullptr, kEventClassOrvanta, kEventDBFinishedLoading, GetCurrentEventTime(), kEventAttributeUserEvent, &event);
    CNameDatabase* self = this;
    if (status == noErr) status = SetEventParameter(event, kEventParamDatabase, typeVoidPtr, sizeof self, &self);
    if (status == noErr) status = PostEventToQueue(GetMainEventQueue(), event, kEventPriorityStandard);
    if (event) ReleaseEvent(event);
    return status;
}
