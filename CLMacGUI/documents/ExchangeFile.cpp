// Exchange files: framing, progress, writer and reader; see ExchangeFile.h.
//
// Body layouts (offsets from the start of the body, big-endian):
//   0 molecule info  model(4) hydrogens(4) labels(4) rotation(16 floats)
//                    list name(text)                         77 + n bytes
//   1, 8 comment     text
//   3 frame          number(4, from 1) atoms n(4) surfaces with positive
//                    strips(4) view matrix(16 floats) name(text), then
//                    its sub-records (the length covers them)
//   4 atoms          n x {atomic number(4) geometry(4) x y z(3 doubles)}
//   5 bonds          m(4), m x {atom index(4) atom index(4) order(4)}
//   6 labels         n texts, cut to 1023 bytes
//   7 charges        n x {ESP, Mulliken, natural (3 floats)}; a missing
//                    charge is the float with bits 0x7FF00000
//   9 theory         energy(8) second energy or marker(8) text "<theory
//                    word> <method> <basis>" (below 201 bytes)
//   10 dipole        x y z (3 doubles)
//   15 user energy   value (double)
//   18 (2) freqs     N(4), N texts "%.0f %s[ (imaginary)]", M = N x n (4),
//                    M x 3 floats
//   19 archive       text
//   21 free valences K(4), K atom numbers from 1
//   11 surface       1(4) info text, display mode(4) displayed(4)
//                    property shown(4) surface word(4) 0(4) range(2 floats)
//   12, 13 mesh      s(4) s strip lengths(4 each) v(4) v x 6 floats
//   14 properties    k(4) k floats
#include "CLMacGUI/documents/ExchangeFile.h"
#include "CLMacGUI/model/Undo.h"

#include <strings.h>

#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CLMacGUI/model/FileReadProgress.h"
#include "CLMacGUI/model/MoleculeCentres.h"
#include "CLMacGUI/model/EntityPools.h"
#include "CLMacGUI/documents/BinaryIO.h"
#include "CLMacGUI/documents/ByteOrder.h"
#include "CLMacGUI/documents/CurrentMolecule.h"
#include "CLMacGUI/documents/ListOpening.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/documents/SafeWrite.h"
#include "CLMacGUI/documents/Archive.h"
#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/documents/PropArchiveReader.h"
#include "CLMacGUI/model/Properties.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/model/Preferences.h"
#include "CLMacGUI/documents/IoHooks.h"
#include "kx/KXTokens.h"
#include "platform/carbon/events/CarbonEvents.h"


namespace {

// Writes a molecule list as a stream of tagged records and reads such a stream back. A record is
// magic, id, length and body; the length is patched in after the body, which lets a frame's length
// cover the sub-records inside it. The reader walks the records with GetNextRecID, which finds the
// next magic after damage, and ReadFrame collects one frame in a FrameState before making its
// bonds. FileState carries what the frames share until FinishList completes the list. The document
// callbacks at the end choose the path and start a save.
constexpr int kIOErr = -36;
constexpr uint32_t kDocTypeExchange = kExchangeFileType;
constexpr size_t kLabelMax = 1023;       // bytes of an atom label written
constexpr size_t kTheoryTextMax = 200;   // bytes of the theory text written
// Magic, id and length take 12 bytes; number, atom count and surface count 12, the matrix 64 and
// an empty name 1. ReadFrame uses the sum to bound a frame number.
constexpr int64_t kMinFrameBytes = 89;   // header 12 + frame fields 77

void NoteAlert(const char* message, short sound) {
    OVModelAlert(kAlertNoteAlert, message, nullptr, nullptr, nullptr, nullptr, sound);
}

// The marker's bits form a NaN, which never equals itself under ==, so the bits are compared. Any
// other NaN counts as no value too.
bool IsNoValueFloat(float f) {
    uint32_t bits;
    memcpy(&bits, &f, 4);
    return bits == kXchgNoValueFloatBits || std::isnan(f);
}

using Out = ExchangeOut;
using Cursor = ExchangeCursor;

// Gives 0 when the position is unknown or past the end, so that only an empty body can pass a
// length check against it.
int64_t BytesLeft(FILE* file, int64_t size) {
    int64_t here = ftello(file);
    return here < 0 || here > size ? 0 : size - here;
}

// Reads a record's length and body. -97 for a length that is negative or
// runs past the end of the file (nothing is read then) or a short read.
int ReadBody(FILE* file, int64_t size, int32_t* length, std::vector<uint8_t>* body) {
    if (PfreadInt(file, length) != 4) return kXchgLength;
    // Checked before the resize, so a damaged length cannot ask for more memory than the file has
    // bytes left.
    if (*length < 0 || *length > BytesLeft(file, size)) return kXchgLength;
    body->resize(size_t(*length));
    if (*length > 0 && fread(body->data(), 1, size_t(*length), file) != size_t(*length)) return kXchgLength;
    return 0;
}

// ------------------------------------------------------------ names

}  // namespace

// Turns a name from a file into one a list can hold. Control characters, DEL and slashes become
// underscores one for one, so "a/b" gives "a_b"; an empty name stays empty, which the callers take
// as no name.
std::string ExchangeSafeName(const std::string& raw) {
    std::string name;
    for (unsigned char c : raw) name += (c < 0x20 || c == 0x7f || c == '/') ? '_' : char(c);
    // The cut must not split a UTF-8 character. If a three-byte character sits at 253 to 255, byte
    // 254 is a continuation byte, the cut steps back to the lead byte at 253, and 253 bytes
    // remain.
    if (name.size() > 254) {
        size_t cut = 254;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    if (name == "." || name == "..") name = "_";
    return name;
}

// ================================================================ framing

int WriteRecKeyIDLen(FILE* file, int32_t id, int64_t* offset, int32_t* bytes) {
    if (!file) return kXchgHeaderWrite;
    if (PfwriteInt(file, int32_t(kExchangeMagic)) != 4 || PfwriteInt(file, id) != 4) return kXchgHeaderWrite;
    // The position of the length field, handed back so that WriteRecordLength can replace the zero
    // written here once the body is out.
    int64_t at = ftello(file);
    if (at < 0 || PfwriteInt(file, 0) != 4) return kXchgHeaderWrite;
    if (offset) *offset = at;
    if (bytes) *bytes = 12;
    return 0;
}

// Fills in the zero left by WriteRecKeyIDLen. The file must stand exactly at the end of the body:
// with the length field at 16 and a body of 77 bytes that is 16 + 4 + 77 = 97. At any other
// position nothing is patched and kXchgLength is returned.
int WriteRecordLength(FILE* file, int32_t length, int64_t offset) {
    if (!file) return kIOErr;
    int64_t here = ftello(file);
    if (here < 0 || here != offset + 4 + int64_t(length)) return kXchgLength;
    if (fseeko(file, offset, SEEK_SET) != 0) return kIOErr;
    int status = PfwriteInt(file, length) == 4 ? 0 : kIOErr;
    // Returns to the end even after a failed patch, because the next record is appended from
    // there.
    if (fseeko(file, 0, SEEK_END) != 0 && status == 0) status = kIOErr;
    return status;
}

// Expects the file on the length field, with magic and id already read, as GetNextRecID leaves it.
int SkipRecord(FILE* file) {
    int32_t length;
    if (!file || PfreadInt(file, &length) != 4 || length < 0) return kXchgLength;
    return fseeko(file, length, SEEK_CUR) == 0 ? 0 : kXchgLength;
}

// Returns the id of the next record and leaves the file on its length field, or -1 when no further
// record is found. Bytes that are not a record are searched for the next magic, so one damaged
// body does not end the file.
int GetNextRecID(FILE* file) {
    if (!file) return -1;
    static const char kMagicBytes[] = {char(0xFE), char(0xED), char(0xFA), char(0xCE), 0};
    // A negative id would read as the end: it is passed over like garbage.
    for (;;) {
        uint32_t magic;
        if (PfreadUInt(file, &magic) != 4) return -1;
        // Three bytes back puts the search one byte after the failed read, so a magic that begins
        // inside those four bytes is still found.
        if (magic != kExchangeMagic &&
            (fseeko(file, -3, SEEK_CUR) != 0 || PstrfileFromCurrent(file, kMagicBytes) != 0))
            return -1;
        int32_t id;
        if (PfreadInt(file, &id) != 4) return -1;
        if (id >= 0) return id;
        // The bytes of a negative id may themselves be a magic, where a header was cut short. In
        // FE ED FA CE FE ED FA CE the second group is read as an id first; stepping back lets it
        // be read as the magic it is.
        if (fseeko(file, -4, SEEK_CUR) != 0) return -1;
    }
}

// Eight bytes are the magic and the id, so the next GetNextRecID returns the same record. This
// holds only while the length has not been read yet.
int UnreadRecID(FILE* file) { return file && fseeko(file, -8, SEEK_CUR) == 0 ? 0 : kIOErr; }

// Measured by seeking to the end; the old position is restored, so it can be called in the middle
// of reading.
int64_t ExchangeFileSize(FILE* file) {
    int64_t here = file ? ftello(file) : -1;
    if (here < 0 || fseeko(file, 0, SEEK_END) != 0) return -1;
    int64_t size = ftello(file);
    fseeko(file, here, SEEK_SET);
    return size;
}

// ================================================================= writer

int ExchangeResultsValid(const _Molecule* m) {
    if (!m) return 0;
    // Molecules of other documents can be written in this format as well; they are judged by
    // compDataInvalid instead of by their edits alone.
    if (m->docType != kDocTypeExchange) return !compDataInvalid(m);
    // The one rule of stale results, as every document's save asks it.
    return !editsInvalidateResults(m);
}

namespace {

// The results of a molecule still belong to its structure. Molecules read
// from exchange files keep theirs until they are edited, so a collection
// saved again does not lose its charges, energies and dipoles.
bool ComputedValid(const _Molecule* m) { return ExchangeResultsValid(m) != 0; }
// Charges and the dipole need this stricter test, computed energies only ComputedValid. An edit
// flagged kEditProperties therefore withholds the former even where the energies are still
// written.
bool PropertiesValid(const _Molecule* m) { return ComputedValid(m) && !(m->editFlags & kEditProperties); }

// One sub-record: header, body, length.
}  // namespace

// Copied bit for bit, because the pattern is a NaN and IsNoValueFloat looks for exactly these
// bits.
float ExchangeNoValueFloat() {
    float f;
    uint32_t bits = kXchgNoValueFloatBits;
    memcpy(&f, &bits, 4);
    return f;
}

// For a body that is complete in memory. A frame, whose body contains further records, calls the
// two framing methods itself.
int WriteExchangeRecord(FILE* file, int32_t id, const ExchangeOut& body) {
    int64_t offset;
    int status = WriteRecKeyIDLen(file, id, &offset, nullptr);
    if (status) return status;
    if (!body.bytes.empty() && fwrite(body.bytes.data(), 1, body.bytes.size(), file) != body.bytes.size())
        return kXchgLength;
    return WriteRecordLength(file, int32_t(body.bytes.size()), offset);
}

namespace {

// ReadTheory splits its text at blanks, so a theory name must become a single word. The words have
// to agree with kLevels there; a theory outside these four gives an empty word.
const char* TheoryWord(const char* theory) {
    if (strcmp(theory, "Density-Functional") == 0) return "DensityFunctional";
    if (strcmp(theory, "Semi-Empirical") == 0) return "SemiEmpirical";
    if (strcmp(theory, "Molecular Mechanics") == 0) return "Mechanics";
    if (strcmp(theory, "Hartree-Fock") == 0) return "AbInitio";
    return "";
}

// User-defined energies sit in the same chain as computed ones and are told apart only by this
// part of their method.
bool IsUserEnergy(const _Energy* e) { return strstr(e->method, "user-defined") != nullptr; }

// Sub-records of one frame; *atoms tells whether the atom record was written.
int WriteFrameRecords(FILE* file, _Molecule* m, bool* atoms) {
    _Structure* main = m->main;
    const int32_t n = main->centreCount;
    Out body;
    // An atom takes 32 bytes, two integers and three doubles, which is the size ReadAtoms insists
    // on.
    body.bytes.reserve(size_t(n) * 32);
    for (int32_t i = 0; i < n; ++i) {
        const _Center* c = main->centres[i];
        body.i32(c->atomicNumber);
        body.i32(c->geometry);
        body.f64(c->x);
        body.f64(c->y);
        body.f64(c->z);
    }
    *atoms = WriteExchangeRecord(file, kXRAtoms, body) == 0;

    // Each serial is overwritten with the atom's position, counted from 0, so that the bond record
    // can name atoms by their place in the atom record.
    for (int32_t i = 0; i < n; ++i) main->centres[i]->serial = i;
    body = Out();
    body.i32(main->linkCount);
    for (int32_t i = 0; i < main->linkCount; ++i) {
        const _Link* l = main->links[i];
        body.i32(l->a->serial);
        body.i32(l->b->serial);
        body.i32(l->order);
    }
    if (int status = WriteExchangeRecord(file, kXRBonds, body)) return status;

    body = Out();
    const bool properties = PropertiesValid(m);
    for (int32_t i = 0; i < n; ++i)
        for (int kind = 0; kind < 3; ++kind) {
            // Stale or absent charges go out as the no-value float rather than being left out, so
            // the record keeps its fixed 12 bytes per atom.
            const PropRec* charge = main->centres[i]->chargeProps[kind];
            body.f32(properties && charge && charge->values ? float(charge->values[0]) : ExchangeNoValueFloat());
        }
    if (int status = WriteExchangeRecord(file, kXRCharges, body)) return status;

    body = Out();
    for (int32_t i = 0; i < n; ++i) body.text(main->centres[i]->label, kLabelMax);
    if (int status = WriteExchangeRecord(file, kXRLabels, body)) return status;

    // Theory and energies: the computed energies (user-defined ones travel
    // in their own record).
    if (m->energies && ComputedValid(m)) {
        const _Energy* first = nullptr;
        const _Energy* second = nullptr;
        // Takes the first two computed energies in chain order; later ones are not written.
        for (const _Energy* e = m->energies; e && !second; e = e->next) {
            if (IsUserEnergy(e)) continue;
            if (!first) first = e;
            else second = e;
        }
        if (first) {
            body = Out();
            body.f64(first->energy);
            // The second slot is filled in either case, because the text must begin at byte 16.
            if (second) body.f64(second->energy);
            else body.bits64(kXchgNoSecondEnergyBits);
            std::string text = std::string(TheoryWord(m->calc.theory)) + " " + m->calc.method + " " + m->calc.basis;
            body.text(text.c_str(), kTheoryTextMax);
            if (int status = WriteExchangeRecord(file, kXRTheory, body)) return status;
        }
    }
    // Only the first user-defined energy is written, and it does not depend on ComputedValid.
    for (const _Energy* e = m->energies; e; e = e->next)
        if (IsUserEnergy(e)) {
            body = Out();
            body.f64(e->energy);
            if (int status = WriteExchangeRecord(file, kXRUserEnergy, body)) return status;
            break;
        }
    if (m->archive.dipolePresent && properties) {
        body = Out();
        for (double v : m->archive.dipole) body.f64(v);
        if (int status = WriteExchangeRecord(file, kXRDipole, body)) return status;
    }
    const int32_t modes = m->vibration.modeCount;
    // The record holds labels and displacement vectors together, so modes without vectors are left
    // out entirely.
    if (m->vibration.present && modes > 0 && m->vibration.vectors) {
        body = Out();
        body.i32(modes);
        for (int32_t i = 0; i < modes; ++i) {
            // The property tables count rows from 1, so mode i is in row i + 1. A mode without a
            // value is written as 0.
            const double* value = propGetValue(m->properties, "FREQ_VAL", i + 1, 1);
            const char* label = propGetString(m->properties, "FREQ_LAB", i + 1, 1);
            const double f = value ? *value : 0.0;
            // Labels are kept padded by a blank on each side; the file has the word.
            std::string word = label ? label : "";
            // For a label that is empty or all blanks the search gives npos and everything is
            // erased; the next line then erases from npos + 1, which is 0, and that is allowed on
            // an empty string.
            word.erase(0, word.find_first_not_of(' '));
            word.erase(word.find_last_not_of(' ') + 1);
            char text[256];
            // The sign travels as a word: -412.3 with label A1 becomes "412 A1 (imaginary)", which
            // ReadFrequencies turns back into -412. The decimals are lost.
            snprintf(text, sizeof text, f < 0 ? "%.0f %s (imaginary)" : "%.0f %s", std::fabs(f), word.c_str());
            body.text(text);
        }
        // One vector of three floats for each mode and atom: 3 modes of 3 atoms give a count of 9
        // and 27 floats.
        const int64_t vectors = int64_t(modes) * n;
        body.i32(int32_t(vectors));
        for (int64_t i = 0; i < vectors * 3; ++i) body.f32(m->vibration.vectors[i]);
        if (int status = WriteExchangeRecord(file, kXRFrequencies, body)) return status;
    }
    // Surface records come last in a frame; with no hook set, the frame simply ends here.
    auto write = OVGetIoHooks().writeExchangeSurfaces;
    return write ? write(file, m) : 0;
}

int WriteFrames(FILE* file, _MoleculeList* list, bool* anyAtoms) {
    if (!list->document) return kXchgMissing;
    int32_t number = 0;
    FileReadProgress progress("Writing", "Exchange File", list->name, list->count);
    for (int32_t index = 0; index < list->count; ++index) {
        _Molecule* m = list->molecules[index];
        // Molecules without atoms are left out before the number is raised, so frame numbers have
        // no gaps. In a list of three whose second is empty, the third becomes frame 2.
        if (!m || !m->main || m->main->centreCount == 0) continue;
        progress.Step("Writing", m->name, index);
        int64_t offset;
        int status = WriteRecKeyIDLen(file, kXRFrame, &offset, nullptr);
        if (status) return status;
        Out fields;
        fields.i32(++number);
        fields.i32(m->main->centreCount);
        auto count = OVGetIoHooks().countExchangeMeshes;
        fields.i32(count ? count(m) : 0);
        for (float v : m->viewMatrix) fields.f32(v);
        fields.text(m->name);
        if (fwrite(fields.bytes.data(), 1, fields.bytes.size(), file) != fields.bytes.size()) return kXchgLength;
        bool atoms = false;
        status = WriteFrameRecords(file, m, &atoms);
        if (atoms) *anyAtoms = true;
        if (status) return status;
        int64_t end = ftello(file);
        // The length is taken from the file position because it spans the frame's fields and all
        // its sub-records; the 4 is the length field itself. A frame too long for the 32-bit field
        // is refused.
        if (end < 0 || end - offset - 4 > INT32_MAX) return kXchgLength;
        if ((status = WriteRecordLength(file, int32_t(end - offset - 4), offset))) return status;
    }
    return 0;
}

}  // namespace

// Writes type, version, molecule info, an empty comment and then the frames. The stream must be
// seekable, since each record's length is patched after its body.
int WriteExchangeStream(FILE* file, _MoleculeList* list) {
    if (!file) return -38;
    if (!list) return kXchgMissing;
    if (PfwriteInt(file, int32_t(kExchangeFileType)) != 4) {
        NoteAlert("Unable to write Orvanta Exchange file type.", 8);
        return kIOErr;
    }
    if (PfwriteInt(file, kExchangeVersion) != 4) {
        NoteAlert("Unable to write version of Orvanta Exchange file.", 8);
        return kIOErr;
    }
    static const char kNoData[] = "Unable to find required molecule data to write a valid Orvanta Exchange file.";
    if (list->count == 0 || !list->molecules[0]) {
        NoteAlert(kNoData, 8);
        return kXchgNoData;
    }
    const _Molecule* first = list->molecules[0];
    Out info;
    info.i32(first->main ? first->main->model : 0);
    info.i32(first->main ? first->main->hydrogens : 0);
    info.i32(first->main ? first->main->labels : 0);
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The file has room for one set of display settings and one rotation, so those of the first
    // molecule stand for the whole list; without a view record the rotation is the identity.
    const float* rotation = first->view && first->view->record ? first->view->record->rotation : kIdentity;
    for (int i = 0; i < 16; ++i) info.f32(rotation[i]);
    info.text(list->name);
    if (int status = WriteExchangeRecord(file, kXRMoleculeInfo, info)) {
        NoteAlert("Error while writing molecule info in Orvanta Exchange file.", 8);
        return status;
    }
    Out comment;
    comment.text("");
    if (int status = WriteExchangeRecord(file, kXRComment, comment)) {
        NoteAlert("Error while writing comment info in Orvanta Exchange file.", 8);
        return status;
    }
    bool anyAtoms = false;
    int status = WriteFrames(file, list, &anyAtoms);
    // Also reached when the list has molecules but none with atoms; both cases are reported as
    // kXchgNoData.
    if (status || !anyAtoms) {
        NoteAlert(kNoData, 8);
        return kXchgNoData;
    }
    // Brings out write errors still held in the stream's buffer while the caller can still abort
    // the file.
    return fflush(file) == 0 ? 0 : kIOErr;
}

// The output is committed only after the stream was written whole; an error on the way aborts it.
int SaveExchangeFile(_MoleculeList* list, const char* path) {
    if (!list || !path) return kXchgMissing;
    SafeWriteFile out;
    int status = SafeWriteBegin(&out, path);
    if (status) return status;
    status = WriteExchangeStream(out.stream, list);
    if (status) {
        SafeWriteAbort(&out);
        return status;
    }
    return SafeWriteCommit(&out, nullptr);
}

// ================================================================= reader

namespace {

// Display settings of the last molecule info read (reader-wide, as the
// format has it: a file without one takes the previous file's).
int32_t gReadModel = 0, gReadHydrogens = 0, gReadLabels = 0;

// What the records of one file share. The rotation starts as the identity and is replaced by the
// molecule info record; namesRead is indexed like the list, not by the order of the frames.
struct FileState {
    FILE* file = nullptr;
    int64_t size = 0;
    _MoleculeList* list = nullptr;
    float rotation[16] = {};
    bool anyGeometry = false;
    bool anySurfaceMesh = false;   // a frame read a displayed surface and a record 12
    std::vector<std::string> namesRead;  // as in the file, per molecule
};

// What one frame gathers. Bonds wait here as plain numbers until its sub-records are read.
// waitingMesh is set by a surface header and cleared by the next mesh or value record, which is
// how a header that follows another too early is noticed.
struct FrameState {
    _Molecule* m = nullptr;
    int32_t n = 0;
    bool geometry = false;
    bool freeValenceRecord = false;
    bool waitingMesh = false;
    void* lastSurface = nullptr;  // the surface record of the last header read
    bool mesh12 = false;
    bool displayedSurface = false;
    std::vector<int32_t> bonds;  // index, index, order per bond
};

// The document type makes ExchangeResultsValid judge the molecule by its edits. A list without
// pools of its own uses the main ones.
_Molecule* NewExchangeMolecule(_MoleculeList* list) {
    _Molecule* m = CreateMoleculeForList(list, list->pools ? list->pools : GetMainMEPPtr());
    if (m) m->docType = kDocTypeExchange;
    return m;
}

// Gives the molecule its name from the file; a name already in the list
// takes the next free label of that name and reports a damaged file.
int NameFrameMolecule(FileState& st, _Molecule* m, const std::string& raw) {
    int index = GetListIndexForMolecule(st.list, m);
    if (index >= 0) {
        // The name is kept as the file has it, before cleaning and renaming, because
        // NeedsDefaultNames compares the original names. Places of molecules not yet named are
        // filled with empty strings.
        if (st.namesRead.size() < size_t(index) + 1) st.namesRead.resize(size_t(index) + 1);
        st.namesRead[size_t(index)] = raw;
    }
    const std::string name = ExchangeSafeName(raw);
    // A frame without a name is no damage; FinishList names molecules that still have none.
    if (name.empty()) return 0;
    int status = MoleculeSetName(m, st.list, name.c_str());
    if (status != -48) return status == 0 ? 0 : kXchgDamaged;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        char* fresh = LabelGetNextFreeString(&st.list->labels, name.c_str());
        if (!fresh) return kXchgNoMemory;
        status = MoleculeSetName(m, st.list, fresh);
        free(fresh);
        if (status != -48) break;
    }
    // Reported as damage even when a free name was found: two frames called water both load, the
    // second under another name, and the file still counts as damaged.
    return kXchgDamaged;
}

// Fields are taken in order while bytes remain. The display settings go to reader-wide variables,
// so one that is absent keeps the value of the file read before.
int ReadMoleculeInfo(FileState& st) {
    int32_t length;
    std::vector<uint8_t> body;
    if (int status = ReadBody(st.file, st.size, &length, &body)) return status;
    Cursor c{body.data(), body.size()};
    int64_t left = length;
    if (left > 4 && c.i32(&gReadModel)) left -= 4;
    if (left > 4 && c.i32(&gReadHydrogens)) left -= 4;
    if (left > 4 && c.i32(&gReadLabels)) left -= 4;
    if (left > 0) {
        // If any bytes follow the settings, the rotation must be complete, 16 floats or 64 bytes.
        for (float& v : st.rotation)
            if (!c.f32(&v)) return kXchgLength;
        left -= 64;
    }
    std::string name;
    c.text(&name, 126);
    MoleculeListCopyName(st.list, name.c_str());
    // Bytes after the name are reported as damage, but what was read stays in effect.
    return c.left > 0 ? kXchgDamaged : 0;
}

// The text is read and dropped. Unlike SkipRecord, ReadBody also checks the length against the
// file size.
int ReadComment(FileState& st) {
    int32_t length;
    std::vector<uint8_t> body;
    return ReadBody(st.file, st.size, &length, &body);
}

// Reads the mode texts and then the vectors. The old vibration is freed first and present stays 0
// until the vectors are in, so a record that breaks off leaves the vibration marked absent.
int ReadFrequencies(FileState& st, _Molecule* m) {
    int32_t length;
    std::vector<uint8_t> body;
    if (int status = ReadBody(st.file, st.size, &length, &body)) return status;
    if (length <= 3) return kXchgLength;
    Cursor c{body.data(), body.size()};
    int32_t modes = 0;
    c.i32(&modes);
    if (modes <= 0) return 0;
    if (size_t(modes) > c.left) return kXchgLength;  // a text is at least one byte
    freeVibration(m);
    m->vibration.present = 0;
    m->vibration.modeCount = modes;
    char** labels = static_cast<char**>(calloc(size_t(modes), sizeof(char*)));
    if (!labels) {
        NoteAlert("An error occurred while trying to reserve memory for the vibration mode labels.", 6);
        return -108;
    }
    double* values = static_cast<double*>(malloc(size_t(modes) * sizeof(double)));
    if (!values) {
        free(labels);
        NoteAlert("An error occurred while trying to reserve memory for the vibration freq values.", 6);
        return -108;
    }
    int status = 0;
    for (int32_t i = 0; i < modes; ++i) {
        std::string text;
        // A text that cannot be read is only noted, so the loop still gives every mode a label and
        // a value before the tables are declared.
        if (!c.text(&text, 198)) status = kXchgLength;
        double value = 0;
        char word[64] = "", extra[64] = "";
        // Three fields mean that a word follows the label, which marks the mode as imaginary: "412
        // A1 (imaginary)" gives -412, "1600 A1" has two fields and stays positive. The label gets
        // back the blank on each side that the writer removed.
        int fields = sscanf(text.c_str(), "%lf %63s %63s", &value, word, extra);
        std::string label = std::string(" ") + word + " ";
        labels[i] = strdup(label.c_str());
        values[i] = fields >= 3 ? -value : value;
    }
    // Both arrays are handed to the properties here and are not freed in this method, not even on
    // the error returns below.
    propDeclareString(&m->properties, "FREQ_LAB", modes, 1, labels);
    propDeclareValue(&m->properties, "FREQ_VAL", modes, 1, values);
    int32_t vectors;
    const int32_t atoms = m->main ? m->main->centreCount : 0;
    // The count must equal modes times the atoms present, and each vector needs 12 bytes. Dividing
    // the bytes left avoids multiplying a count that came from the file.
    if (status || !c.i32(&vectors) || vectors != int64_t(modes) * atoms || size_t(vectors) > c.left / 12)
        return kXchgLength;
    // The extra byte keeps the request above zero when there are no atoms; malloc(0) may return
    // null, which would look like a lack of memory.
    float* data = static_cast<float*>(malloc(size_t(vectors) * 3 * sizeof(float) + 1));
    if (!data) return -108;
    for (int64_t i = 0; i < int64_t(vectors) * 3; ++i) c.f32(&data[i]);
    m->vibration.vectors = data;
    m->vibration.present = 1;
    return 0;
}

// Fills the blank atoms that ReadFrame has inserted and makes none itself. A value out of range is
// replaced and reported, yet the geometry counts as read, so a damaged molecule still appears.
int ReadAtoms(FileState&, FrameState& fr, const std::vector<uint8_t>& body) {
    _Structure* main = fr.m->main;
    if (body.size() != size_t(fr.n) * 32) return kXchgLength;
    Cursor c{body.data(), body.size()};
    int status = 0;
    for (int32_t i = 0; i < fr.n && i < main->centreCount; ++i) {
        _Center* atom = main->centres[i];
        int32_t z = 0, geometry = 0;
        c.i32(&z);
        c.i32(&geometry);
        c.f64(&atom->x);
        c.f64(&atom->y);
        c.f64(&atom->z);
        // The number indexes the element tables further down, so it is brought into range before
        // it is used.
        if (z < 0 || z >= kAtomLUTRows) {
            z = 0;
            status = kXchgDamaged;
        }
        atom->atomicNumber = z;
        // Geometry codes are the builder's 0-7 and 50; others are damage.
        if ((geometry < kGeometryNone || geometry > kGeometryLigandPoint) && geometry != kGeometryRaised) {
            geometry = kGeometryNone;
            status = kXchgDamaged;
        }
        atom->geometry = geometry;
        atom->serial = i;
        atom->isotope = gAtomIsotopes[z][0];
        atom->vdwRadius = z == 0 ? 0.5f : float(GetVDW(z));
        // Each charge property is deleted together with the atom's pointer to it, so no pointer to
        // a deleted one remains. Charges read before the atoms would be lost here.
        for (int kind = 0; kind < 3; ++kind) {
            propDelete(&atom->properties, kChargePropNames[kind]);
            atom->chargeProps[kind] = nullptr;
        }
        // Covers atomic numbers 21 to 29, 39 to 47 and 57 to 79: iron (26) sets the flag, zinc
        // (30) does not.
        if ((z >= 21 && z <= 29) || (z >= 39 && z <= 47) || (z >= 57 && z <= 79)) fr.m->transitionMetal = 1;
    }
    centerFragment(main, main->centre);
    fr.geometry = true;
    return status;
}

// Replaces all three charges of every atom. A no-value float removes the charge instead of storing
// a zero, so an unknown charge stays unknown.
int ReadCharges(FrameState& fr, const std::vector<uint8_t>& body) {
    if (body.size() != size_t(fr.n) * 12) return kXchgLength;
    Cursor c{body.data(), body.size()};
    for (int32_t i = 0; i < fr.n; ++i) {
        _Center* atom = fr.m->main->centres[i];
        for (int kind = 0; kind < 3; ++kind) {
            float v;
            c.f32(&v);
            if (IsNoValueFloat(v)) {
                propDelete(&atom->properties, kChargePropNames[kind]);
                atom->chargeProps[kind] = nullptr;
            } else {
                addChargeProperty(atom, v, kind);
            }
        }
    }
    return 0;
}

int ReadTheory(_Molecule* m, const std::vector<uint8_t>& body) {
    if (body.size() <= 15) return kXchgLength;
    Cursor c{body.data(), body.size()};
    freeEnergy(m);
    double first, second;
    c.f64(&first);
    c.f64(&second);
    _Energy* e = NewEnergy(m);
    if (!e) return -108;
    e->energy = first;
    // A second value within 1e-9 of zero counts as absent. So does a NaN, for which both
    // comparisons are false.
    if (second < -1e-9 || second > 1e-9) {
        _Energy* e2 = NewEnergy(m);
        if (!e2) return -108;
        e2->energy = second;
    }
    std::string text;
    c.text(&text, body.size());
    char word[64] = "", method[64] = "", basis[64] = "";
    // The widths leave room for the terminator in the 64-byte arrays; words that the text lacks
    // stay empty.
    sscanf(text.c_str(), "%63s %63s %63s", word, method, basis);
    struct Level {
        const char* word;
        const char* theory;
        const char* method;
        const char* basis;
    };
    static const Level kLevels[] = {
        {"DensityFunctional", "Density-Functional", "B3LYP", "6-31G*"},
        {"SemiEmpirical", "Semi-Empirical", "AM1", ""},
        {"Mechanics", "Molecular Mechanics", "MMFF", ""},
        {"AbInitio", "Hartree-Fock", "Hartree-Fock", "3-21G"},
    };
    // The semi-empirical row stands unless one of the table's words is found in the text's first
    // word.
    const Level* level = &kLevels[1];
    for (const Level& l : kLevels)
        if (strstr(word, l.word)) {
            level = &l;
            break;
        }
    // The calculation setup takes the table's method and basis for the theory, not the file's.
    // Those of the file only go into the energies' labels below, so a density-functional record
    // with another functional still sets B3LYP here.
    snprintf(m->calc.theory, sizeof m->calc.theory, "%s", level->theory);
    snprintf(m->calc.method, sizeof m->calc.method, "%s", level->method);
    snprintf(m->calc.basis, sizeof m->calc.basis, "%s", level->basis);
    char pretty[kPrettyLevelMax + 1] = "";
    prettyprintmethod_(method, basis, pretty, 0, 0, 0);
    for (_Energy* r = m->energies; r; r = r->next) SetupEnergyUnits(m->calc.theory, basis, pretty, r);
    return 0;
}

// A surface header: the surfaces make its record and entity; its meshes
// follow as records 12-14.
int ReadSurfaceHeader(FrameState& fr, const std::vector<uint8_t>& body) {
    // The previous header has not yet been followed by a mesh or value record, so another header
    // is out of order.
    if (fr.waitingMesh) return kXchgOrder;
    auto read = OVGetIoHooks().readExchangeSurface;
    if (!read) return 0;  // carried by no one: its meshes are passed over
    void* surface = nullptr;
    bool displayed = false;
    int status = read(fr.m, body.data(), body.size(), &surface, &displayed);
    // Kept even if the read reported an error, so that the mesh records that follow still find the
    // surface they belong to.
    if (surface) {
        fr.lastSurface = surface;
        fr.waitingMesh = true;
    }
    if (displayed) fr.displayedSurface = true;
    return status;
}

// Marks the listed atoms as free valences. The numbers count from 1 here, while bonds count from
// 0; a bad number is reported and the remaining ones are still handled.
int ReadFreeValences(FrameState& fr, const std::vector<uint8_t>& body) {
    Cursor c{body.data(), body.size()};
    int32_t count;
    if (body.size() <= 3 || !c.i32(&count) || count < 0 || body.size() != 4 + size_t(count) * 4)
        return kXchgLength;
    int status = 0;
    for (int32_t i = 0; i < count; ++i) {
        int32_t number = 0;
        c.i32(&number);
        if (number < 1 || number > fr.m->main->centreCount) {
            status = kXchgBadAtomIndex;
            continue;
        }
        _Center* atom = fr.m->main->centres[number - 1];
        // An atom that is not an empty valence is passed over without an error.
        if (CenterIsEmptyValence(atom)) atom->flags |= kCenterFreeValence;
    }
    return status;
}

// Called after the sub-records are read, so the bond record may stand before or after the atom
// record. Bonds with bad ends are skipped and reported while the others are made.
int ConnectBonds(FrameState& fr) {
    _Molecule* m = fr.m;
    _Structure* main = m->main;
    int status = 0;
    for (size_t i = 0; i + 2 < fr.bonds.size(); i += 3) {
        int32_t a = fr.bonds[i], b = fr.bonds[i + 1], order = fr.bonds[i + 2];
        if (a < 0 || b < 0 || a >= main->centreCount || b >= main->centreCount || a == b) {
            status = kXchgBadAtomIndex;
            continue;
        }
        _Center* ca = main->centres[a];
        _Center* cb = main->centres[b];
        // A bond listed twice is made once, with the order given first.
        if (isBonded(ca, cb)) continue;
        // An order outside 0 to 7 becomes 1.
        _Link* link = insertLink(m, ca, cb, order < 0 || order > 7 ? 1 : order);
        if (!link) return -1;
        // The serial is the bond's place in the record: each bond takes three numbers, so i = 6 is
        // bond 2. Skipped bonds leave gaps.
        link->serial = int32_t(i / 3);
    }
    orientLinks(main);
    return status;
}

// Reads one frame's fields and then its sub-records. The end of the frame is found by the ids, not
// by the length read first: an id up to kXRFrame belongs to the top level.
int ReadFrame(FileState& st) {
    int32_t length = 0, number = 0, atoms = 0, surfaces = 0;
    FILE* f = st.file;
    if (PfreadInt(f, &length) != 4 || PfreadInt(f, &number) != 4 || PfreadInt(f, &atoms) != 4)
        return kXchgLength;
    if (number <= 0 || atoms < 0) return kXchgBadAtomIndex;
    const int64_t left = BytesLeft(f, st.size);
    // Both counts are held against the bytes left before anything is made. With 890 bytes left and
    // an empty list, 890 / 89 + 1 = 11 is the highest frame number accepted.
    if (int64_t(atoms) * 32 > left || int64_t(number) - st.list->count > left / kMinFrameBytes + 1)
        return kXchgLength;
    // Frames may come in any order; molecules are made up to this number, and those before it stay
    // empty until their own frame is read.
    while (st.list->count < number)
        if (!NewExchangeMolecule(st.list)) return -108;
    FrameState fr;
    fr.m = st.list->molecules[number - 1];
    fr.n = atoms;
    // A second frame of one number: the damaged frame is passed over (its
    // sub-records are skipped at the top level).
    if (!fr.m->main || fr.m->main->centreCount > 0) return kXchgDamaged;
    if (PfreadInt(f, &surfaces) != 4 || PfreadFloatCount(f, fr.m->viewMatrix, 16) != 64) return kXchgLength;
    char name[1024];
    PfgetNullTermString(f, name, sizeof name);
    int result = NameFrameMolecule(st, fr.m, name);
    // All atoms are inserted blank at once, so that the sub-records can address them by position.
    for (int32_t i = 0; i < atoms; ++i)
        if (!insertAtom(fr.m, nullptr, 0, 0, 0, 0, 0, 0)) return -108;

    for (;;) {
        int id = GetNextRecID(f);
        if (id < 0) break;
        // The header is put back for the loop in ReadExchangeFile, which handles top-level
        // records.
        if (id <= kXRFrame) {
            UnreadRecID(f);
            break;
        }
        int status = 0;
        // Only failures of ids from atoms to user energy reach the frame's result; frequencies,
        // archive and free valences can fail without changing it.
        bool counts = id >= kXRAtoms && id <= kXRUserEnergy;
        if (id == kXRPositiveMesh || id == kXRNegativeMesh || id == kXRPropertyValues) {
            // Magic and id have been read, so the record began eight bytes back.
            int64_t magicAt = ftello(f) - 8;
            int32_t size;
            if (PfreadInt(f, &size) != 4 || size < 0 || size > BytesLeft(f, st.size)) {
                status = kXchgLength;
            } else {
                int32_t count = 0;
                // Only the count is read now and the rest of the body is stepped over. The first
                // record after a header passes its position to the hook; later ones pass -1.
                if (size >= 4) PfreadInt(f, &count), fseeko(f, size - 4, SEEK_CUR);
                if (fr.lastSurface) {
                    if (id == kXRPositiveMesh) fr.mesh12 = true;
                    if (auto mesh = OVGetIoHooks().exchangeMesh)
                        mesh(fr.lastSurface, id, count, fr.waitingMesh ? magicAt : -1);
                }
                fr.waitingMesh = false;
            }
        } else if (id == kXRArchive) {
            int32_t size;
            std::vector<uint8_t> body;
            if ((status = ReadBody(f, st.size, &size, &body)) == 0 && size > 0) {
                // The body need not end in a zero, so it is copied into a string, cut at the first
                // zero byte if there is one.
                std::string text(reinterpret_cast<const char*>(body.data()), strnlen(reinterpret_cast<const char*>(body.data()), body.size()));
                status = readArchive(fr.m, text.c_str(), nullptr, 0);
            }
        } else if (id == kXRFrequencies) {
            status = ReadFrequencies(st, fr.m);
        } else if (id == kXRFrameComment) {
            status = ReadComment(st);
        } else if ((id >= kXRAtoms && id <= kXRUserEnergy) || id == kXRFreeValences) {
            int32_t size;
            std::vector<uint8_t> body;
            status = ReadBody(f, st.size, &size, &body);
            if (status == 0) {
                switch (id) {
                case kXRAtoms: status = ReadAtoms(st, fr, body); break;
                case kXRBonds: {
                    Cursor c{body.data(), body.size()};
                    int32_t count;
                    if (body.size() <= 3 || !c.i32(&count) || count < 0 || body.size() != 4 + size_t(count) * 12) {
                        status = kXchgLength;
                        break;
                    }
                    for (int64_t i = 0; i < int64_t(count) * 3; ++i) {
                        int32_t v;
                        c.i32(&v);
                        fr.bonds.push_back(v);
                    }
                    break;
                }
                case kXRLabels:
                case kXRCharges:
                    // ReadAtoms deletes the charges of the atoms it fills, so a charge record that
                    // came first would lose its values; labels keep to the same order.
                    if (!fr.geometry) {
                        NoteAlert(id == kXRLabels ? "Must read Geometry before reading labels."
                                                  : "Must read Geometry before reading charges.",
                                  8);
                        status = kXchgOrder;
                    } else if (id == kXRCharges) {
                        status = ReadCharges(fr, body);
                    } else {
                        Cursor c{body.data(), body.size()};
                        // Fewer labels than atoms is no error, and an empty label leaves the
                        // atom's label as it was.
                        for (int32_t i = 0; i < fr.n && c.left > 0; ++i) {
                            std::string label;
                            c.text(&label, kLabelMax);
                            if (!label.empty()) SetCenterLabel(fr.m, fr.m->main->centres[i], label.c_str());
                        }
                    }
                    break;
                case kXRTheory: status = ReadTheory(fr.m, body); break;
                case kXRDipole: {
                    // Three doubles take 24 bytes. A longer body gives its dipole and is reported
                    // as damaged; a shorter one leaves the dipole unchanged without an error.
                    if (body.size() > 23) {
                        Cursor c{body.data(), body.size()};
                        for (double& v : fr.m->archive.dipole) c.f64(&v);
                        fr.m->archive.dipolePresent = 1;
                        PropLoadDipoleOrientMatrix(fr.m);
                        if (body.size() > 24) status = kXchgDamaged;
                    }
                    break;
                }
                case kXRSurfaceHeader: status = ReadSurfaceHeader(fr, body); break;
                case kXRUserEnergy: {
                    if (body.size() <= 7) {
                        status = kXchgLength;
                        break;
                    }
                    Cursor c{body.data(), body.size()};
                    _Energy* e = NewEnergy(fr.m);
                    if (!e) {
                        status = -108;
                        break;
                    }
                    c.f64(&e->energy);
                    SetupEnergyUnits("user-defined", "user-defined", nullptr, e);
                    break;
                }
                case kXRFreeValences:
                    fr.freeValenceRecord = true;
                    status = ReadFreeValences(fr, body);
                    break;
                default: break;  // 8 is read above; 12-14 above
                }
            }
        } else {
            SkipRecord(f);
        }
        // The first failure is kept and reading goes on, so one bad sub-record does not cost the
        // frame the others.
        if (counts && status && !result) result = status;
    }
    // A frame without an atom record gets no bonds and does not count as geometry for the file.
    if (fr.geometry) {
        st.anyGeometry = true;
        int status = ConnectBonds(fr);
        if (status) result = status;
        // Without a free-valence record every empty valence is taken as free; with one, only the
        // atoms it lists are marked.
        if (!fr.freeValenceRecord)
            for (int32_t i = 0; i < fr.m->main->centreCount; ++i)
                if (CenterIsEmptyValence(fr.m->main->centres[i])) fr.m->main->centres[i]->flags |= kCenterFreeValence;
        fillLabels(fr.m->main);
    }
    // Meshes are loaded at the end of the file only if some frame had both a displayed surface and
    // a positive mesh.
    if (fr.displayedSurface && fr.mesh12) st.anySurfaceMesh = true;
    return result;
}

bool BeginsNoCase(const char* text, const char* prefix) {
    return text && strncasecmp(text, prefix, strlen(prefix)) == 0;
}

// Decides from the names in the file whether the list is renamed. "M001" and "M002" are: none
// begins with "Molecule " and each holds a digit. Two frames both named "ethane" are as well,
// being equal. "ethane" and "propane" keep their names.
bool NeedsDefaultNames(const FileState& st) {
    const _MoleculeList* list = st.list;
    bool noneMolecule = true, allNumbered = true, allEqual = list->count > 1;
    for (int32_t i = 0; i < list->count; ++i) {
        const std::string raw = size_t(i) < st.namesRead.size() ? st.namesRead[size_t(i)] : std::string();
        if (BeginsNoCase(raw.c_str(), "Molecule ")) noneMolecule = false;
        // An empty name, or one that begins with a byte from 0x80 up, does not speak against
        // renaming even without a digit.
        if (!raw.empty() && static_cast<unsigned char>(raw[0]) < 0x80 &&
            raw.find_first_of("0123456789") == std::string::npos)
            allNumbered = false;
        if (i > 0 && raw != (st.namesRead.empty() ? std::string() : st.namesRead[0])) allEqual = false;
    }
    return (noneMolecule && allNumbered) || allEqual;
}

// Runs once after the records are read. The display settings and the rotation belong to the whole
// file, so they are applied to every molecule here; naming comes next and the molecule properties
// last.
int FinishList(FileState& st) {
    _MoleculeList* list = st.list;
    for (int32_t i = 0; i < list->count; ++i) {
        _Molecule* m = list->molecules[i];
        if (!m || !m->main) continue;
        _Structure* main = m->main;
        main->model = gReadModel;
        main->hydrogens = gReadHydrogens;
        main->labels = gReadLabels;
        main->displayFlags = 0;
        main->hBondDisplay = 0;
        for (int32_t a = 0; a < main->centreCount; ++a) {
            _Center* c = main->centres[a];
            c->model = -1;
            // The label bit follows the file's setting, the new-atom bit is added and the other
            // flags, free valences among them, are kept.
            c->flags = (c->flags & ~kCenterLabelShown) | (gReadLabels ? kCenterLabelShown : 0) | kCenterNew;
        }
        loadVDWRadius(main);
        main->changed = 1;
        float radius = 0;
        boundFragment(main, &radius);
        // Leaves a margin of 2 percent round the atoms: a radius of 5 becomes 5.1.
        main->radius = 1.02 * radius;
        if (m->view && m->view->record) {
            m->view->record->radius = float(main->radius);
            memcpy(m->view->record->rotation, st.rotation, sizeof st.rotation);
        }
        if (list->document && list->document->file && m->doc) NewFSRefPtr(list->document->file, &m->doc->file);
    }
    if (NeedsDefaultNames(st)) {
        for (int32_t i = 0; i < list->count; ++i) {
            char* fresh = LabelGetNextFreeString(&list->labels, "Molecule ");
            if (fresh) MoleculeSetName(list->molecules[i], list, fresh);
            free(fresh);
        }
    }
    // Catches molecules whose frame had no name, or whose number was skipped by the frames.
    for (int32_t i = 0; i < list->count; ++i) {
        _Molecule* m = list->molecules[i];
        if (m->name) continue;
        char* fresh = LabelGetNextFreeString(&list->labels, "M");
        if (fresh) MoleculeSetName(m, list, fresh);
        free(fresh);
    }
    // The list's popup, the slider's maximum and the status area follow the
    // members through the list's news.
    for (int32_t i = 0; i < list->count; ++i) SetMainMoleculeProperties(list->molecules[i], Mpreferences.ExpertMode);
    return 0;
}

}  // namespace

// Fills the list from the file. After type and version the records may come in any order; a
// failing record raises an alert and its status is kept, while reading goes on with the next one.
int ReadExchangeFile(FILE* file, _MoleculeList* list) {
    if (!file || !list) return kXchgMissing;
    FileState st;
    st.file = file;
    st.size = ExchangeFileSize(file);
    st.list = list;
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    memcpy(st.rotation, kIdentity, sizeof kIdentity);
    if (st.size < 0 || fseeko(file, 0, SEEK_SET) != 0) return kIOErr;
    uint32_t type;
    int32_t version;
    if (PfreadUInt(file, &type) != 4) {
        NoteAlert("Unable to read type information in Orvanta Exchange file", 8);
        return kIOErr;
    }
    if (PfreadInt(file, &version) != 4) {
        NoteAlert("Unable to read version of Orvanta Exchange file", 8);
        return kIOErr;
    }
    if (version != kExchangeVersion) {
        NoteAlert("This version of OrvantaModel cannot read this version of the Orvanta Exchange file.", 8);
        return kXchgWrongVersion;
    }
    FileReadProgress progress("Reading", "Exchange File", list->name, st.size);
    progress.AllowStop();
    static const char* const kFailures[] = {
        "Error while reading molecule info in Orvanta Exchange file.",
        "Error while reading comment info in Orvanta Exchange file.",
        "Error while reading vibration record info in Orvanta Exchange file.",
        "Error while reading frame record info in Orvanta Exchange file.",
    };
    int result = 0, last = 0;
    // Stopped by the user: the records read so far make the list.
    while (!progress.Stopped()) {
        progress.Step(nullptr, nullptr, ftello(file));
        int id = GetNextRecID(file);
        if (id < 0) break;
        int status = 0;
        switch (id) {
        case kXRMoleculeInfo: status = ReadMoleculeInfo(st); break;
        case kXRComment: status = ReadComment(st); break;
        case kXRVibrations: {
            // This record has no frame number, so it goes to the first molecule, which is made
            // here if no frame came before.
            _Molecule* first = list->count > 0 ? list->molecules[0] : NewExchangeMolecule(list);
            status = first ? ReadFrequencies(st, first) : -108;
            break;
        }
        case kXRFrame: status = ReadFrame(st); break;
        default: SkipRecord(file); break;
        }
        // The messages are indexed by id and exist for 0 to 3 only, hence the test before the
        // lookup.
        if (status && id <= kXRFrame) NoteAlert(kFailures[id], 8);
        last = status;
        // The first failure becomes the result; later ones do not replace it.
        if (status && !result) result = status;
        if (status == kXchgNoGeometry) break;
    }
    // Stopped before any molecule: nothing to show, nothing wrong.
    if (progress.Stopped() && !st.anyGeometry) return -128;
    // A file with errors is still completed as long as one frame had atoms, so the caller may get
    // a usable list together with a nonzero result.
    if (st.anyGeometry) {
        int status = FinishList(st);
        if (!result) result = status;
    } else if (!result && !last) {
        NoteAlert("Unable to find required data in Orvanta Exchange file.", 8);
        return kXchgNoGeometry;
    }
    // Reading the frames only noted the meshes, so the file is gone through again here, now that
    // the molecules are complete.
    if (st.anySurfaceMesh) {
        // A mesh that fails hides its surface; the file is reported damaged.
        for (int32_t i = 0; i < list->count; ++i) {
            _Molecule* m = list->molecules[i];
            auto load = OVGetIoHooks().loadExchangeSurfaces;
            if (!load || !m->surfaces || !m->surfaces->surfaces) continue;
            int status = load(file, m);
            if (status && !result) result = status;
            if (status == kXchgNoGeometry) break;
        }
    } else {
        for (int32_t i = 0; i < list->count; ++i) {
            encompassingSphere(list->molecules[i]);
            OVModelFitView(list->molecules[i]);
        }
    }
    return result;
}

// ============================================================== documents

namespace {

// Targets named by the create-files callback, written by the write callback.
std::vector<std::pair<_DocInfo*, std::string>>& Targets() {
    // Keyed by document; a path waits here between NameSaveTarget and the write callback. Built on
    // first use.
    static std::vector<std::pair<_DocInfo*, std::string>> targets;
    return targets;
}

}  // namespace

// Hands out a path once: the entry is erased as it is returned, so a later save does not reuse an
// old choice. The path is copied first because erasing destroys the string it comes from. Empty
// when none was named.
std::string TakeSaveTarget(_DocInfo* doc) {
    auto& t = Targets();
    for (auto it = t.begin(); it != t.end(); ++it)
        if (it->first == doc) {
            std::string path = it->second;
            t.erase(it);
            return path;
        }
    return "";
}

// Remembers folder and leaf name as one path for the coming write; nothing is created on disk
// here. A name that is not a single path component gives -37.
int32_t NameSaveTarget(_DocInfo* doc, const FSRef* folder, HFSUniStr255* name) {
    char path[4096];
    if (!doc || !folder || !name || FSRefMakePath(folder, reinterpret_cast<UInt8*>(path), sizeof path) != noErr)
        return -50;
    char leaf[1024] = "";
    if (HFSNameToCString(leaf, sizeof leaf, name) != 0 || !leaf[0] || strchr(leaf, '/') || strcmp(leaf, ".") == 0 ||
        strcmp(leaf, "..") == 0)
        return -37;
    // Drops a target named earlier, so that a document has at most one.
    TakeSaveTarget(doc);
    Targets().emplace_back(doc, std::string(path) + "/" + leaf);
    return noErr;
}

namespace {

// Forgets a target that was never written, so a later document at the same address cannot pick it
// up. The list is not freed, as it belongs to another document.
OSStatus ExchangeDisposeWriter(_DocInfo* doc) {
    TakeSaveTarget(doc);
    return noErr;
}

}  // namespace

// Writes the document's list to the named target or, if there is none, to the path behind the open
// stream. With neither path nor list it returns -38; the target is used up in any case.
int SaveExchangeContainer(_DocInfo* doc) {
    if (!doc) return kXchgMissing;
    _MoleculeList* list = static_cast<_MoleculeList*>(doc->data);
    std::string path = TakeSaveTarget(doc);
    if (path.empty() && doc->stream) path = SafeWritePathOfStream(doc->stream);
    if (path.empty() || !list) return -38;
    int status = SaveExchangeFile(list, path.c_str());
    // After a successful save the document's file reference is made anew from the path, since the
    // target may differ from the file it was opened from.
    if (status == 0) {
        FSRef ref;
        if (FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr) == noErr)
            NewFSRefPtr(&ref, &doc->file);
    }
    // The stream is closed after a failed save too.
    CloseDocInfoPtrFile(doc);
    return status;
}

// Sets up a document in one of two roles. Without data it is an opened exchange file that owns its
// list; with data it only writes the list of another document.
int ExchangeFileInitDocument(_DocInfo* doc, const void* data) {
    if (!doc) return -50;
    if (!data) {
        // An exchange file opened: a list read by the foreign-file reader.
        int status = ForeignFileInitDocument(doc, nullptr);
        // Set after the foreign-file set-up, so that saving uses this format whatever callbacks
        // that left in place.
        doc->createFiles = NameSaveTarget;
        doc->write = SaveExchangeContainer;
        return status;
    }
    // Writing a list of another document as an exchange file.
    doc->data = const_cast<void*>(data);
    doc->createFiles = NameSaveTarget;
    doc->write = SaveExchangeContainer;
    // The list is borrowed, so this callback replaces one that might free it.
    doc->dispose = ExchangeDisposeWriter;
    return 0;
}
