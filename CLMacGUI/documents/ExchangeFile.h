// Exchange files (.oxf, type 'Oani'): a whole molecule list as one binary
// file, every molecule a frame with its atoms, bonds, labels, charges,
// energies, dipole, vibrations and displayed surfaces.
//
// Every number is big-endian (int32, IEEE float and double); texts end with
// one zero byte; nothing is padded.
//
//   OFFSET SIZE MEANING
//   0      4    'Oani'
//   4      4    version, 1
//   8      ...  records up to the end of the file
//
// Record: magic 0xFEEDFACE (4), id (4), length of the body (4), body.
// Top level: 0 molecule info, 1 comment, 2 vibrations (read only), 3 frame.
// Inside a frame's body, after its own fields: 4 atoms, 5 bonds, 7 charges,
// 6 labels, then 9 theory and energies, 15 user-defined energy, 10 dipole,
// 18 frequencies when present, then per displayed surface 11 header and
// 12, 13, 14 (positive mesh, negative mesh, property values). Readers also
// take 8 (comment), 19 (archive) and 21 (free-valence atoms) and skip every
// other id by its length. The body layouts are given beside their writers
// and readers in ExchangeFile.cpp.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "CLMacGUI/documents/ByteOrder.h"

struct _DocInfo;
struct _IsoEntity;
struct _Molecule;
struct _MoleculeList;
struct sur;

constexpr uint32_t kExchangeFileType = 0x4f616e69;  // 'Oani'
constexpr uint32_t kExchangeMagic = 0xFEEDFACE;
constexpr int32_t kExchangeVersion = 1;

enum ExchangeRecordId : int32_t {
    kXRMoleculeInfo = 0,
    kXRComment = 1,
    kXRVibrations = 2,
    kXRFrame = 3,
    kXRAtoms = 4,
    kXRBonds = 5,
    kXRLabels = 6,
    kXRCharges = 7,
    kXRFrameComment = 8,
    kXRTheory = 9,
    kXRDipole = 10,
    kXRSurfaceHeader = 11,
    kXRPositiveMesh = 12,
    kXRNegativeMesh = 13,
    kXRPropertyValues = 14,
    kXRUserEnergy = 15,
    kXRFrequencies = 18,
    kXRArchive = 19,
    kXRFreeValences = 21,
};

// Result codes of the exchange file.
constexpr int kXchgWrongVersion = -91;
constexpr int kXchgBadAtomIndex = -92;   // atom number or bond index outside the frame, frame number <= 0
constexpr int kXchgMissing = -93;        // no file, list, document or molecule
constexpr int kXchgOrder = -94;          // labels or charges before atoms, a header waiting for its mesh
constexpr int kXchgNoMemory = -96;
constexpr int kXchgLength = -97;         // length mismatch, short read or write, impossible count
constexpr int kXchgNoData = -98;         // nothing worth writing
constexpr int kXchgDamaged = -99;        // a record longer than its fields, a name taken twice
constexpr int kXchgNoGeometry = -100;    // no frame with atoms; also the end of the file inside a mesh
constexpr int kXchgHeaderWrite = 414;    // a record header could not be written

// Bits of the no-value float (a missing charge) and of the second energy
// of a molecule with one energy (a NaN, never taken for an energy).
constexpr uint32_t kXchgNoValueFloatBits = 0x7FF00000u;
constexpr uint64_t kXchgNoSecondEnergyBits = 0x7FF0000000000001ull;

// ------------------------------------------------------------ framing

// Writes magic, id and a zero length; *offset receives the position of the
// length field and *bytes 12. 414 when a write fails or the position
// cannot be told.
int WriteRecKeyIDLen(FILE* file, int32_t id, int64_t* offset, int32_t* bytes);
// Patches the length at offset after checking that the file stands at
// offset + 4 + length (else -97); -36 when the length cannot be written.
int WriteRecordLength(FILE* file, int32_t length, int64_t offset);
// At a length field: reads it and seeks over the body; -97 when the length
// cannot be read or is negative.
int SkipRecord(FILE* file);
// The next record id: reads the magic (when the four bytes are not the
// magic, searches forward for it from three bytes back), then the id.
// -1 when no magic or id can be read.
int GetNextRecID(FILE* file);
// Steps back over magic and id.
int UnreadRecID(FILE* file);
// The size of an open file (its position unchanged), or -1.
int64_t ExchangeFileSize(FILE* file);


// ------------------------------------------------------------ writer

// 1 while the molecule's computed results still belong to its structure.
// Molecules read from exchange files keep theirs until an edit makes them
// stale (editsInvalidateResults: the structure, a vibration frame,
// constraints of a CONSTRAIN job, frozen atoms of a PARTIAL one), so a list
// written again keeps its charges, energies, dipoles and surfaces.
int ExchangeResultsValid(const _Molecule* molecule);

// Writes the list as an exchange file into an open stream (positioned at
// its start). 0; -93 without a list; -36 when type or version cannot be
// written; 414, -97 or -36 from a record; -98 (after its alert) when no
// molecule with atoms was written.
int WriteExchangeStream(FILE* file, _MoleculeList* list);
// The whole file at path through a sibling temporary file, fsync and
// rename: a failure leaves whatever had that name as it was.
int SaveExchangeFile(_MoleculeList* list, const char* path);
// The document's write callback: the list of the document into the file
// the save names (see ExchangeFileInitDocument).
int SaveExchangeContainer(_DocInfo* doc);

// ------------------------------------------------------------ records

// A record body being written, big-endian.
struct ExchangeOut {
    std::vector<uint8_t> bytes;
    void i32(int32_t v) {
        uint8_t b[4];
        OV_Put4BE(b, uint32_t(v));
        bytes.insert(bytes.end(), b, b + 4);
    }
    void f32(float v) {
        uint32_t bits;
        memcpy(&bits, &v, 4);
        i32(int32_t(bits));
    }
    void f64(double v) {
        uint64_t bits;
        memcpy(&bits, &v, 8);
        uint8_t b[8];
        OV_Put8BE(b, bits);
        bytes.insert(bytes.end(), b, b + 8);
    }
    void bits64(uint64_t bits) {
        uint8_t b[8];
        OV_Put8BE(b, bits);
        bytes.insert(bytes.end(), b, b + 8);
    }
    void text(const char* t, size_t max = SIZE_MAX) {
        size_t n = t ? strnlen(t, max) : 0;
        bytes.insert(bytes.end(), t, t + n);
        bytes.push_back(0);
    }
};

// Reads the fields of a body held in memory; every read is bounded by the
// body.
struct ExchangeCursor {
    const uint8_t* p;
    size_t left;
    bool i32(int32_t* v) {
        if (left < 4) return false;
        *v = int32_t(OV_Get4BE(p));
        p += 4;
        left -= 4;
        return true;
    }
    bool f32(float* v) {
        int32_t bits;
        if (!i32(&bits)) return false;
        memcpy(v, &bits, 4);
        return true;
    }
    bool f64(double* v) {
        if (left < 8) return false;
        uint64_t bits = OV_Get8BE(p);
        memcpy(v, &bits, 8);
        p += 8;
        left -= 8;
        return true;
    }
    // A zero-ended text; at most max bytes are kept (the rest up to the zero
    // is passed over). False when the body ends before the zero.
    bool text(std::string* out, size_t max) {
        if (left == 0) {
            out->clear();
            return false;
        }
        const void* end = memchr(p, 0, left);
        size_t n = end ? size_t(static_cast<const uint8_t*>(end) - p) : left;
        out->assign(reinterpret_cast<const char*>(p), n < max ? n : max);
        p += end ? n + 1 : n;
        left -= end ? n + 1 : n;
        return end != nullptr;
    }
};
// One record: header, body, length patched. 0, 414 or -97.
int WriteExchangeRecord(FILE* file, int32_t id, const ExchangeOut& body);
// The float written for a missing value (a NaN of the bits
// kXchgNoValueFloatBits).
float ExchangeNoValueFloat();

// ------------------------------------------------------------ reader

// Fills the list from an exchange file. 0 or the first error; -93 for a
// missing file or list; reading goes on after an error and stops only at
// -100. The list keeps what was read.
int ReadExchangeFile(FILE* file, _MoleculeList* list);

// ------------------------------------------------------------ documents

struct FSRef;
struct HFSUniStr255;
// A name from a file as a molecule or file name: one path component without
// '/' or control characters, below 255 bytes (cut at a character boundary);
// "." and ".." become "_".
std::string ExchangeSafeName(const std::string& raw);
// Create-files callback of the documents written through a temporary file:
// remembers folder/name as the document's target and makes nothing. 0, -50,
// or -37 for a name that is not a single path component.
int32_t NameSaveTarget(_DocInfo* doc, const FSRef* folder, HFSUniStr255* name);
// The target named for the document (forgotten by this call), or "".
std::string TakeSaveTarget(_DocInfo* doc);

// Callbacks of an 'Oani' document: read ReadExchangeFile into the
// document's list, create files only names the target (nothing is made
// until the write succeeds), write SaveExchangeContainer.
int ExchangeFileInitDocument(_DocInfo* doc, const void* data);
