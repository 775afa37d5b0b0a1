// What a molecule keeps of the document it came from: the table of the
// sections' keywords and extents (a molecule document is text in twelve
// sections, each from a line holding its begin keyword ("BEGININPUT") to a
// line holding its end keyword ("ENDINPUT")), and the place of a molecule
// read from a compound document. Reading and writing them is the
// documents' (SectionFile.h, WindowsDocument.h).
#pragma once

#include <cstdint>

constexpr int kSectionCount = 12;

// Section indexes.
enum : int {
    kSectionInput = 0, kSectionArchive, kSectionPropArchive, kSectionPropInput, kSectionMolState,
    kSectionVibState, kSectionOutput, kSectionCells, kSectionIsoData, kSectionIsoEntity,
    kSectionRetCode, kSectionVerboseOutput
};

struct HeaderSectionRec {
    char key[16];      // header key ending in "=", e.g. "INPUT="
    char begin[16];    // begin keyword, e.g. "BEGININPUT"
    char end[16];      // end keyword, e.g. "ENDINPUT"
    int32_t offset;    // byte position of the begin line; 0 when absent
    int32_t length;    // bytes from offset through the end line's newline; 0 when absent
    int32_t required;  // 1 for sections 0 and 1
};

// The section table a molecule keeps for the document it was read from or
// last saved to.
struct DocSectionTable {
    HeaderSectionRec rows[kSectionCount];
};

// The twelve keyword rows, offsets and lengths 0.
extern const HeaderSectionRec kSectionKeywordTable[kSectionCount];
// Fills the table with the twelve keyword rows.
void initKeywordArrayPOSIX(HeaderSectionRec table[kSectionCount]);
const char* GetSectionKeyword(int index, int begin);

// The compound-document place of a molecule read from such a document.
struct PCStructuredStorage {
    char* path;        // owned: "/Molecules/M0003"
};
void DisposePCStructuredStorage(PCStructuredStorage** storage);
