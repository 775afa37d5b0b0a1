// Name-database entry files (.oventry): the precomputed molecules of the
// name database, rebuilt into a molecule of a list.
//
// An entry file is a sequence of card records (either byte order). From the
// entry's offset:
//   0xBD0002D0 content block   integer expanded size, integer compressed
//                              size n, n bytes of zlib data (RFC 1950)
//   0xBD0002C0                 the next entry begins: no content here
//   0xBDFFFFFF                 end of data
//   anything else              skipped
// The expanded content is again card records in sections:
//   0xBD0001B0 molecule      name 0xBD0000C0, view 0xBD000150 ... 0xBD0002A0
//   0xBD0001D0 geometry      the structure records ... 0xBD0002A0
//   0xBD0001E0 calculation   0xBD0000B0 ... 0xBD0002A0
//   0xBD0001F0 cell rules    (not read)
//   0xBD000200 named text    0xBD0001C0 name, 0xBD0001A0 body
//   0xBD000201, 0xBD0002C0, 0xBDFFFFFF end the entry
// References (kind 0x01) name atoms by their position among the atom and
// ligand-point records read so far.
#pragma once

#include <cstdint>
#include <cstdio>

struct CardRec;
struct MemFileRec;
struct _Molecule;

// The expanded content is capped: at most the stated size, at most 1032
// times the compressed size (zlib's best ratio) and at most 64 MiB.
constexpr int64_t kEntryExpandLimit = 64ll << 20;
constexpr int kEntryBadBlock = 412;  // a content block that does not expand

// Rebuilds the molecule (a member of a list) from the entry at offset in
// directory/fileBase.oventry: its data are freed, its name given back and
// it is made anew from the entry. fileBase must be a single path component.
// 0; -50 for a refused base name or a molecule outside a list; -43 when the
// file cannot be opened; else the reading's result (what was read stays).
int OVEntryFileToOmol(const char* directory, const char* fileBase, int64_t offset, _Molecule* molecule);
// The reading alone, for a molecule of no list (a worker's own): the
// entry's name is not given to it. Same results, without -50 for the list.
int OVEntryFileRead(const char* directory, const char* fileBase, int64_t offset, _Molecule* molecule);

// The entry's records from the file's position: the first content block is
// expanded and read. 0, or the first error of the expansion or content.
int PCStorageGetFromStream(_Molecule* molecule, CardRec* card, FILE* file);
// Expands the block of the card (a 0xBD0002D0 record) into a new buffer
// (*buffer, free() it) and points memFile at it. 0; -108 without memory;
// 412 when the block is not a zlib stream that expands within the limits.
int PCStorageExpandToMemFile(CardRec* card, MemFileRec* memFile, uint8_t** buffer);
int PCStorageGetFromUncompressedMem(_Molecule* molecule, CardRec* card, MemFileRec* memFile);
int OVEntryReadMolecule(_Molecule* molecule, CardRec* card, MemFileRec* memFile);
int OVEntryReadGeometry(_Molecule* molecule, CardRec* card, MemFileRec* memFile);
int OVEntryReadCalcSettings(_Molecule* molecule, CardRec* card, MemFileRec* memFile);
int OVEntryReadCellRules();

// ------------------------------------------------------------ token lists

struct TokenList {
    char** tokens;  // owned copies
    int32_t count;
    int32_t capacity;
    int32_t cursor;
};
TokenList* NewTokenList();
// Appends a copy (the list is made when missing; grows to count + 10).
void TokenListAddToken(TokenList** list, const char* token);
void DisposeTokenList(TokenList** list);
// From the token after the cursor on, the first whose first character is a
// line feed (the cursor stays on it); null when none remains.
const char* GetNextTokenValue(TokenList* list);
// The token k places after the cursor, or null.
const char* PreviewFutureTokenValue(const TokenList* list, int32_t k);
// Index of the first token equal to text without regard to case, or -1.
int32_t TokenListFindTokenOffset(const TokenList* list, const char* text);
