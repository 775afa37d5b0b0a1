// Section files: molecule documents are text in twelve sections, each from
// a line holding its begin keyword ("BEGININPUT") to a line holding its end
// keyword ("ENDINPUT"). The single-file document keeps them behind a
// 256-byte header record giving each section's byte offset and length:
//
//   OFFSET SIZE  HEADER RECORD
//        0  255  for the 12 rows in index order "%s%ld~%ld~" (key, offset,
//                length), concatenated, left-justified and blank-padded
//                ("%-255.255s"); an absent section is "KEY=0~0~"
//      255    1  newline
//
// A section's extent (offset, length) covers its begin line, body lines and
// end line, each ending in a newline. Also here: the table of document
// result codes 400-427 that every reader of this subsystem reports through.
#pragma once

#include <cstdint>
#include <cstdio>

#include "CLMacGUI/model/DocumentRecords.h"

constexpr int kHeaderRecordSize = 256;
constexpr int kSectionLineSize = 1024;       // text lines are read with this buffer
constexpr int32_t kSectionBlockSize = 1048575;  // whole-file reads and copies go in such blocks

// Document result codes.
enum : int {
    kDocNoData = 400, kDocNoHeaderKeyword = 401, kDocKeywordMismatch = 402, kDocBadOffset = 403,
    kDocEndOfData = 404, kDocBadHeader = 405, kDocRequiredKeyMissing = 406, kDocNegativeSize = 407,
    kDocSizeMissing = 408, kDocSizeZero = 409, kDocOffsetMissing = 410, kDocBadBufferSize = 411,
    kDocInvalidData = 412, kDocFileTooSmall = 413, kDocWriteInterrupted = 414, kDocNullBuffer = 415,
    kDocOutOfMemory = 416, kDocSearchKeyTooLarge = 417, kDocSearchKeyNotFound = 418,
    kDocDiskWriteFailed = 419, kDocCannotOpenFolder = 421, kDocNotPlainFile = 422,
    kDocNoUniqueName = 423, kDocCompoundHeaderCorrupt = 424, kDocNoPrivileges = 425,
    kDocBlankMessage = 426, kDocHeaderTooLong = 427
};

struct FileIOErrRec {
    int32_t code;
    const char* message;
};
// The result codes and their messages, ending with a row of code 0.
extern const FileIOErrRec sFileIOErrs[];
const char* GetFileIOErrMessage(int32_t code);  // null when the code has no row


int ParseHeaderRecordPOSIX(FILE* file, HeaderSectionRec table[kSectionCount]);
int WriteHeaderRecordPOSIX(FILE* file, const HeaderSectionRec table[kSectionCount]);
// The 256 bytes and a NUL into buffer (>= 257 bytes). 0, or 427 when the
// rows do not fit into 255 characters (nothing is then written by
// WriteHeaderRecordPOSIX, rather than a header that loses sections).
int WriteHeaderRecToBuf(char* buffer, const HeaderSectionRec table[kSectionCount]);
int FileHasHeaderRecordKeyword(FILE* file, int index, int* present);

int StartOfSectionPOSIX(FILE* file, int index, int32_t offset);
int EndOfSectionPOSIX(FILE* file, char* line, int max, int index);
int MakeSectionBufPOSIX(FILE* file, const HeaderSectionRec table[kSectionCount], int index, char** buffer);
int MakeSectionFilePOSIX(FILE* document, FILE* out, int index);
// Compacts a single-file document: the sections are written in index order
// into a temporary file in the document's folder, which then replaces the
// document (rename); the caller's stream is moved onto the new file with
// its advisory lock. A failure leaves the document as it was.
int RewriteFilePOSIX(FILE* file, HeaderSectionRec table[kSectionCount]);
int CopyChunkPOSIX(FILE* src, FILE* dst, int64_t offset, int64_t size);
int CopyChunkPOSIXToUnixTerms(FILE* src, FILE* dst, int64_t offset, int64_t size);

// Reading section texts in memory; cursor walks a NUL-terminated text.
// Msgets stores at most max characters and a NUL: give it the buffer's
// size minus one.
int Msgets(const char** cursor, char* line, int max);
int MSEndOfSection(const char** cursor, const char* end, char* line, int max, int index);
