// Retrieving name-database entries into a molecule list. The retrieve
// thread builds each entry's molecule in the request's own pools and posts
// 'DBrp' (its position); the main thread's handler moves it into the
// destination list with DatabaseRetrieveTakeMolecule, and on 'DBR!' (the
// count) ends with DatabaseRetrieveFinish, which frees the request.
#pragma once

#include <string>
#include <vector>

#include "CLMacGUI/formats/NameDatabase.h"

struct MolEntityPools;

// Where an entry's stored molecule is: its entry file (directory and name
// without ".oventry") and offset.
struct DatabaseEntryLocation {
    std::string directory;
    std::string fileBase;
    uint32_t offset = 0;
    bool known = false;  // the database names the file
};
DatabaseEntryLocation DatabaseEntryLocate(const CNameDatabase* database, const CNameEntry* entry);

struct DatabaseRetrieveRequest {
    DatabaseRetrieveRequest();
    ~DatabaseRetrieveRequest();
    DatabaseRetrieveRequest(const DatabaseRetrieveRequest&) = delete;
    DatabaseRetrieveRequest& operator=(const DatabaseRetrieveRequest&) = delete;
    CNameDatabase* database = nullptr;
    std::vector<CNameEntry*> entries;    // the browser's selection, in order
    _MoleculeList* destination = nullptr;  // null once that list closed: the molecules are dropped
    int toCurrentDocument = 0;
    int expertMode = 0;
    MolEntityPools* pools = nullptr;     // the retrieve thread's own
    std::vector<_Molecule*> built;       // one per entry (null when none was or could be made)
    std::vector<DatabaseEntryLocation> locations;  // of the entries, noted by the worker
};

// The database browser sets its controls for a retrieve before it calls.
// 0 (also for an empty selection, which starts nothing), -108 when the
// request cannot be made, or a thread error.
int DatabaseRetrieveStart(CNameDatabase* database, const std::vector<CNameEntry*>& selection,
                          _MoleculeList* destination, int toCurrentDocument, int expertMode);
void RunDatabaseRetrieve(DatabaseRetrieveRequest* request);
// Reads the entry's stored molecule (structure, calculation, archives) from
// its entry file: into a list's molecule through OVEntryFileToOmol (named in
// its list), into a worker's own molecule without a name. 0, -43 when the
// database names no such file, else the entry reader's result.
int OVEntryToOmol(CNameDatabase* database, CNameEntry* entry, _Molecule* molecule);
int OVEntryToOmol(const DatabaseEntryLocation& where, _Molecule* molecule);
// Reads the entry (OVEntryToOmol), then names the molecule after the entry and keeps its cluster and SMILES; the
// display name gains " {SMILES}" in expert mode.
void DatabaseRetrieveBuildOmolFromHit(_Molecule* molecule, CNameDatabase* database, CNameEntry* entry, int expertMode);
// Main thread, on 'DBrp': the molecule of that position as a new member of
// the destination list, or null.
_Molecule* DatabaseRetrieveTakeMolecule(DatabaseRetrieveRequest* request, int index);
// Main thread: the list closes; requests retrieving into it drop what they
// retrieve from now on.
void DatabaseRetrieveListGone(const _MoleculeList* list);
// Main thread, on 'DBR!'.
void DatabaseRetrieveFinish(DatabaseRetrieveRequest* request);
