// Retrieving name-database entries into a molecule list: a detached thread
// builds each entry's molecule in pools of its own and reports it with
// 'DBrp'; the main thread moves it into the destination list and finishes
// on 'DBR!'.
#include "CLMacGUI/formats/NameDatabaseRetrieve.h"

#include <new>
#include <unordered_set>

#include "CLMacGUI/documents/EntryFile.h"
#include "CLMacGUI/model/CalcSetup.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/StructureText.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "platform/carbon/events/CarbonEvents.h"
#include "platform/cf/CFString.h"

namespace {

void* DatabaseRetrieve(void* data) {
    RunDatabaseRetrieve(static_cast<DatabaseRetrieveRequest*>(data));
    return nullptr;
}

std::string utf8(CFStringRef s) {
    if (!s) return "";
    char buffer[1024] = "";  // at most 1023 bytes of the name
    CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8);
    return buffer;
}

OSStatus post(UInt32 kind, DatabaseRetrieveRequest* request, SInt32 record, bool done) {
    EventRef event = nullptr;
    OSStatus status =
        CreateEvent(nullptr, kEventClassOrvanta, kind, GetCurrentEventTime(), kEventAttributeUserEvent, &event);
    OSStatus zero = 0;
    if (status == noErr)
        status = SetEventParameter(event, kEventParamRetrieveRequest, typeVoidPtr, sizeof request, &request);
    if (status == noErr && done) status = SetEventParameter(event, kEventParamStatus, kTypeOSStatus, sizeof zero, &zero);
    if (status == noErr) status = SetEventParameter(event, kEventParamRecord, typeSInt32, sizeof record, &record);
    if (status == noErr) status = PostEventToQueue(GetMainEventQueue(), event, kEventPriorityStandard);
    if (event) ReleaseEvent(event);
    return status;
}

}  // namespace

namespace {

// The requests made and not yet finished (main thread), for a closing list
// to be forgotten by those retrieving into it.
std::unordered_set<DatabaseRetrieveRequest*>& LiveRequests() {
    static std::unordered_set<DatabaseRetrieveRequest*> requests;
    return requests;
}

}  // namespace

DatabaseRetrieveRequest::DatabaseRetrieveRequest() { LiveRequests().insert(this); }

DatabaseRetrieveRequest::~DatabaseRetrieveRequest() {
    LiveRequests().erase(this);
    for (_Molecule* m : built)
        if (m) freeMolecule(m, pools);
    if (pools) freeMolEntityPools(pools);
}

DatabaseEntryLocation DatabaseEntryLocate(const CNameDatabase* database, const CNameEntry* entry) {
    DatabaseEntryLocation where;
    if (!database || !entry || entry->folderIndex >= database->m_directoryArray.size() ||
        entry->fileIndex >= database->entryFiles.size())
        return where;
    where.directory = database->m_directoryArray[entry->folderIndex];
    where.fileBase = database->entryFiles[entry->fileIndex];
    const std::string suffix = ".oventry";
    if (where.fileBase.size() > suffix.size() &&
        where.fileBase.compare(where.fileBase.size() - suffix.size(), suffix.size(), suffix) == 0)
        where.fileBase.resize(where.fileBase.size() - suffix.size());
    where.offset = entry->offset;
    where.known = true;
    return where;
}

int OVEntryToOmol(const DatabaseEntryLocation& where, _Molecule* molecule) {
    if (!molecule) return -50;
    if (!where.known) return -43;
    if (molecule->view && molecule->view->list)
        return OVEntryFileToOmol(where.directory.c_str(), where.fileBase.c_str(), where.offset, molecule);
    return OVEntryFileRead(where.directory.c_str(), where.fileBase.c_str(), where.offset, molecule);
}

int OVEntryToOmol(CNameDatabase* database, CNameEntry* entry, _Molecule* molecule) {
    return OVEntryToOmol(DatabaseEntryLocate(database, entry), molecule);
}

void DatabaseRetrieveBuildOmolFromHit(_Molecule* molecule, CNameDatabase* database, CNameEntry* entry,
                                      int expertMode) {
    // An entry whose file is missing or damaged still comes back, named
    // but empty.
    if (int status = OVEntryToOmol(DatabaseEntryLocate(database, entry), molecule))
        OVModelLog("retrieve: the entry of %s could not be read (%d)\n", entry->GetSMILESString().c_str(), status);
    molecule->nameDB.cluster = entry->cluster;
    std::string smiles = entry->GetSMILESString();
    std::string name = utf8(entry->GetCompoundName());
    SetOVString(&molecule->nameDB.names[0], smiles.c_str());
    SetOVString(&molecule->nameDB.names[1], name.c_str());
    std::string display = expertMode ? name + " {" + smiles + "}" : name;
    SetOVString(&molecule->nameDB.names[2], display.c_str());
    if (molecule->main && molecule->main->centreCount > 0) molecule->main->changed = 1;
}

int DatabaseRetrieveStart(CNameDatabase* database, const std::vector<CNameEntry*>& selection,
                          _MoleculeList* destination, int toCurrentDocument, int expertMode) {
    if (!database || !destination) return -50;
    auto* request = new (std::nothrow) DatabaseRetrieveRequest();
    if (!request) return -108;
    request->database = database;
    request->entries = selection;
    request->destination = destination;
    request->toCurrentDocument = toCurrentDocument;
    request->expertMode = expertMode;
    request->pools = initMolEntityPools();
    // Sized before the worker starts: it fills slot i before posting 'DBrp'
    // for i, and the main thread reads that slot only then, so the vectors
    // never move under a reader.
    request->built.assign(selection.size(), nullptr);
    request->locations.assign(selection.size(), DatabaseEntryLocation());
    if (!request->pools) {
        delete request;
        return -108;
    }
    if (selection.empty()) {
        delete request;
        return 0;
    }
    database->EnterBusy();
    pthread_t thread;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    int status = pthread_create(&thread, &attributes, DatabaseRetrieve, request);
    pthread_attr_destroy(&attributes);
    if (status != 0) {
        database->LeaveBusy();
        delete request;
        return -status;
    }
    database->worker = thread;
    return 0;
}

void RunDatabaseRetrieve(DatabaseRetrieveRequest* request) {
    CNameDatabase* database = request->database;
    SInt32 done = 0;
    for (size_t i = 0; i < request->entries.size(); ++i) {
        _Molecule* m = nullptr;
        request->locations[i] = DatabaseEntryLocate(database, request->entries[i]);
        if (addMolecule(&m, request->pools) == 0 && m && initMolecule(m, 1) == 0) {
            DatabaseRetrieveBuildOmolFromHit(m, database, request->entries[i], request->expertMode);
        } else if (m) {
            freeMolecule(m, request->pools);
            m = nullptr;
        }
        request->built[i] = m;
        ++done;
        post(kEventDBRetrieveProgress, request, static_cast<SInt32>(i), false);
        DBStop stop = database->StopRequested();
        if (stop == kDBDispose) {
            // The database is being freed; the request is not part of it and
            // is freed by the main thread on 'DBR!', after the 'DBrp' before.
            post(kEventDBRetrieveDone, request, done, true);
            return;
        }
        if (stop == kDBCancel) break;
    }
    database->LeaveBusy();
    post(kEventDBRetrieveDone, request, done, true);
}

_Molecule* DatabaseRetrieveTakeMolecule(DatabaseRetrieveRequest* request, int index) {
    if (!request || index < 0 || static_cast<size_t>(index) >= request->built.size()) return nullptr;
    _Molecule* built = request->built[static_cast<size_t>(index)];
    if (!built || !request->destination) return nullptr;
    std::string name = GetOVStringBuffer(built->nameDB.names[1]) ? GetOVStringBuffer(built->nameDB.names[1]) : "";
    _Molecule* m = NewListMolecule(request->destination, request->destination->pools, nullptr);
    if (!m) return nullptr;
    if (!name.empty() && MoleculeSetName(m, request->destination, name.c_str()) != 0) {
        // The name is taken in the list: the list's own next free name stays.
    }
    // The whole entry (structure, calculation, archives) is read again into
    // the list's molecule: the worker's molecule lives in other pools.
    // (its location was taken by the worker: the database may be gone).
    const bool read = built->main->centreCount > 0 && static_cast<size_t>(index) < request->locations.size() &&
                      OVEntryToOmol(request->locations[static_cast<size_t>(index)], m) == 0 && m->main &&
                      m->main->centreCount > 0;
    if (read) {
        if (!name.empty()) MoleculeSetName(m, request->destination, name.c_str());
    } else if (built->main->centreCount > 0) {
        OVString* text = nullptr;
        if (NewOVString(&text) == 0 && SaveStructure(&text, built->main, 0) == 0) {
            int hessian = 0;
            ReadStructure(text->buffer, m->main, &hessian);
        }
        DisposeOVString(&text);
        verifyFragments(m);
        // Built from the entry's code alone: no stored charge to keep.
        SetChargeFromFormalCharges(m);
    }
    for (int k = 0; k < 3; ++k)
        SetOVString(&m->nameDB.names[k], GetOVStringBuffer(built->nameDB.names[k]) ? GetOVStringBuffer(built->nameDB.names[k]) : "");
    m->nameDB.cluster = built->nameDB.cluster;
    // Its view fits the molecule, as for a file just read.
    SetScaleForMolecule(m, 1, initScale);
    // The list's popup hears of the new member through the list's news;
    // the view is drawn again when the retrieval finishes.
    return m;
}

void DatabaseRetrieveListGone(const _MoleculeList* list) {
    for (DatabaseRetrieveRequest* request : LiveRequests())
        if (request->destination == list) request->destination = nullptr;
}

void DatabaseRetrieveFinish(DatabaseRetrieveRequest* request) {
    if (!request) return;
    // The popup, its width and the slider follow the members through the
    // list's news; a new document shows its last molecule.
    _MoleculeList* list = request->destination;
    if (list && !request->toCurrentDocument && list->count > 0) {
        list->current = list->count - 1;
        TellListNews(list, kListCurrentChanged);
    }
    delete request;
}
