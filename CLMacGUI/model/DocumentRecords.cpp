// The keyword rows of a molecule document's sections and the compound-
// document place (see DocumentRecords.h).
#include "CLMacGUI/model/DocumentRecords.h"

#include <cstdlib>
#include <cstring>

// Holds the fixed table of section keywords, hands out copies or single entries of it, and frees
// the storage record of a compound document. Callers that need their own table fill it with
// initKeywordArrayPOSIX; GetSectionKeyword reads the constant one directly.
const HeaderSectionRec kSectionKeywordTable[kSectionCount] = {
    {"INPUT=", "BEGININPUT", "ENDINPUT", 0, 0, 1},
    {"ARCHIVE=", "BEGINARCHIVE", "ENDARCHIVE", 0, 0, 1},
    {"PROPARC=", "BEGINPROPARC", "ENDPROPARC", 0, 0, 0},
    {"PROPIN=", "BEGINPROPIN", "ENDPROPIN", 0, 0, 0},
    {"MOLSTATE=", "BEGINMOLSTATE", "ENDMOLSTATE", 0, 0, 0},
    {"VIBSTATE=", "BEGINVIBSTATE", "ENDVIBSTATE", 0, 0, 0},
    {"OUTPUT=", "BEGINOUTPUT", "ENDOUTPUT", 0, 0, 0},
    {"CELLS=", "BEGINCELLS", "ENDCELLS", 0, 0, 0},
    {"ISOD=", "BEGINISODATA", "ENDISODATA", 0, 0, 0},
    {"ISOE=", "BEGINISOENTITY", "ENDISOENTITY", 0, 0, 0},
    {"RETCODE=", "BEGINRETCODE", "ENDRETCODE", 0, 0, 0},
    {"VOUT=", "BEGINVOUTPUT", "ENDVOUTPUT", 0, 0, 0},
};

void initKeywordArrayPOSIX(HeaderSectionRec table[kSectionCount]) {
    // The copy is shallow: the caller's array must hold kSectionCount rows.
    std::memcpy(table, kSectionKeywordTable, sizeof kSectionKeywordTable);
}

const char* GetSectionKeyword(int index, int begin) {
    // An index outside the table gives null, so callers must check before using the text.
    if (index < 0 || index >= kSectionCount) return nullptr;
    return begin ? kSectionKeywordTable[index].begin : kSectionKeywordTable[index].end;
}

void DisposePCStructuredStorage(PCStructuredStorage** storage) {
    if (!storage || !*storage) return;
    // The path is freed first because it is reached through the record. Clearing the caller's
    // pointer afterwards makes a second call do nothing.
    std::free((*storage)->path);
    std::free(*storage);
    *storage = nullptr;
}
