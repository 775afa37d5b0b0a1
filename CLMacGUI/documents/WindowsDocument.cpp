// Documents of the Windows version: import, section access and export;
// see WindowsDocument.h.
#include "CLMacGUI/documents/WindowsDocument.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CLMacGUI/documents/IoHooks.h"
#include "CLMacGUI/model/FileReadProgress.h"
#include "CLMacGUI/model/EntityPools.h"
#include "CLMacGUI/documents/CSSFile.h"
#include "CLMacGUI/documents/CellFiles.h"
#include "CLMacGUI/documents/CmdList.h"
#include "CLMacGUI/documents/CStream.h"
#include "CLMacGUI/documents/Card.h"
#include "CLMacGUI/documents/CurrentMolecule.h"
#include "CLMacGUI/documents/ExchangeFile.h"
#include "CLMacGUI/documents/MoleculeDirectory.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/documents/OmolFile.h"
#include "CLMacGUI/documents/PCGeometry.h"
#include "CLMacGUI/documents/SafeWrite.h"
#include "CLMacGUI/documents/SectionFile.h"
#include "CLMacGUI/documents/Archive.h"
#include "CLMacGUI/model/CalcSetup.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/StructureText.h"
#include "CLMacGUI/documents/PropArchiveReader.h"
#include "CLMacGUI/model/Properties.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/model/Preferences.h"

namespace {

// Moves molecule lists in and out of the compound files of the Windows version. Import opens the
// file, reads the list settings, then takes one storage after another under /Molecules through
// record, structure and sections, and finally the sheet cells. Export writes the same streams from
// the list into a temporary file that replaces the target at the end. Reader and writer must agree
// on record ids and on the order of fields in a record, because fields are read by position. Names
// and cell texts are converted between the Windows and Mac encodings on the way.
constexpr uint32_t kDocTypePC = 0x50437373;         // 'PCss'
constexpr uint32_t kListSettings = 0xBD000140;
constexpr uint32_t kNameRecord = 0xBD0000C0;
constexpr uint32_t kViewRecord = 0xBD000150;
constexpr uint32_t kCalcStart = 0xBD0001E0;
constexpr uint32_t kCalcRecord = 0xBD0000B0;
constexpr uint32_t kCellRecord = 0xBD0000A0;
// Margin that ReadPCStream keeps below INT32_MAX.
constexpr int32_t kStreamChunk = 32767;

// Stream names of the twelve sections; sections 4 and 5 have none.
const char* const kSectionStreams[12] = {"Input",  "Archive", "PropertyArchive", "/propin", "",         "",
                                         "Output", "/cell",   "/",               "/info",   "/retcode", "Output2"};

// Gives an empty string for a null reference or one that yields no path; callers test for that
// instead of a status.
std::string PathOf(const FSRef* ref) {
    char path[PATH_MAX];
    if (!ref || FSRefMakePath(ref, reinterpret_cast<UInt8*>(path), sizeof path) != noErr) return "";
    return path;
}

std::string WinToMac(const std::string& text) {
    char* converted = WinToMacText(text.c_str());
    // Without a converted copy the text is passed on unconverted rather than lost.
    std::string out = converted ? converted : text;
    free(converted);
    return out;
}

std::string MacToWin(const char* text) {
    // A null text counts as empty, so names and rules that are not set can be passed directly.
    char* converted = MacToWinText(text ? text : "");
    std::string out = converted ? converted : (text ? text : "");
    free(converted);
    return out;
}

// A stream's card records: a memory file over its bytes.
struct StreamRecords {
    // Owned here and freed by the destructor. memory points into it, so records are readable just
    // as long as this object lives.
    char* buffer = nullptr;
    int32_t length = 0;
    MemFileRec memory{};
    CardRec* card = nullptr;
    int status = 0;
    StreamRecords(CSSFile& file, const std::string& path) {
        // A failed read leaves card null; Next then returns 0 at once, so a loop over the records
        // simply does not run. status tells a missing stream from other failures.
        status = ReadPCStream(file, path, &buffer, &length);
        if (status) return;
        memory.start = memory.cursor = reinterpret_cast<const uint8_t*>(buffer);
        memory.end = memory.start + length;
        card = NewCard();
        if (!card) status = -108;
    }
    ~StreamRecords() {
        DisposeCard(&card);
        free(buffer);
    }
    // The next record's id, or 0 at the end of the data, an invalid record
    // or the end record.
    uint32_t Next() {
        uint32_t id = 0;
        if (!card || !CardReadMemFile(card, &memory, &id)) return 0;
        // Folding the three ids into 0 lets callers loop with while (id = Next()). Records after
        // an end record are not looked at.
        if (id == kCardInvalid || id == kCardEndOfData || id == kPCGeometryEnd) return 0;
        return id;
    }
    // Takes the next text field of the current record. A call whose result is dropped skips a
    // field, which is needed to reach the ones behind it.
    std::string Text(bool convert) {
        char* text = nullptr;
        if (CardGetString(card, &text) != 0) return "";
        std::string out = text ? text : "";
        free(text);
        return convert ? WinToMac(out) : out;
    }
};

// The section text in the single-file form: LF line ends, the END line.
std::string SingleFileForm(const char* text, int section) {
    OVString* s = nullptr;
    SetOVString(&s, text ? text : "");
    OVStringConvertLineTerminators(&s);
    std::string out = s && s->buffer ? s->buffer : "";
    DisposeOVString(&s);
    // The END line must start on a line of its own, so a text without a final newline gets one:
    // "a\r\nb" becomes "a\nb\n" plus the END line.
    if (!out.empty() && out.back() != '\n') out += '\n';
    return out + GetSectionKeyword(section, 0) + "\n";
}

int ReadCells(CSSFile& file, const char* path, ListCells* cells) {
    StreamRecords records(file, path);
    // A stream that is present but empty is no error and leaves the cells alone.
    if (records.status || records.length == 0) return records.status;
    while (uint32_t id = records.Next()) {
        if (id != kCellRecord) continue;
        std::string name = records.Text(true);
        // The middle field is unused, but has to be read so that the next one is the rule. The two
        // integers that WriteCells adds can stay unread, since Next goes on to the following
        // record.
        records.Text(false);
        std::string rule = records.Text(true);
        AddListCell(cells, name.c_str(), rule.c_str());
    }
    return 0;
}

void ReadListSettings(CSSFile& file, _MoleculeList* list) {
    StreamRecords records(file, "/Document");
    if (records.status || records.length == 0) return;
    while (uint32_t id = records.Next()) {
        if (id != kListSettings) continue;
        // The fields are stored in this order, surfaces ahead of calc, as WriteDocument puts them.
        int16_t coupled = 0, surfaces = 0, calc = 0, model = 0;
        CardGetShort(records.card, &coupled);
        CardGetShort(records.card, &surfaces);
        CardGetShort(records.card, &calc);
        // A record that ends after three fields has no model switch; the model then follows
        // coupled.
        if (CardGetShort(records.card, &model) != 0) model = coupled;
        list->coupled = coupled ? 1 : 0;
        // Bit 1 is calc, 2 surfaces and 4 model: calc and model on with surfaces off gives 5.
        // WriteDocument tests the same bits.
        list->globalFlags = (calc ? 1u : 0u) | (surfaces ? 2u : 0u) | (model ? 4u : 0u);
    }
}

// The molecule record of a storage; *molecule the molecule made.
int ReadMoleculeRecord(CSSFile& file, _MoleculeList* list, const std::string& storage, int index,
                       _Molecule** molecule, std::vector<std::pair<std::string, std::string>>* renamed) {
    *molecule = nullptr;
    char fallback[32];
    // Used when no name record gives a name; the first storage becomes Molecule001.
    snprintf(fallback, sizeof fallback, "Molecule%03d", index + 1);
    std::string name = fallback;
    float rotation[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float translation[3] = {0, 0, 0};
    StreamRecords records(file, storage + "/Molecule");
    // A stream that is present but empty makes the caller skip this storage. A stream that is
    // absent does not: the loop below is not entered, and the molecule is made with the fallback
    // name and the default placement.
    if (records.status == 0 && records.length == 0) return kPCEmptyStream;
    while (records.status == 0) {
        uint32_t id = records.Next();
        if (!id) break;
        if (id == kNameRecord) {
            std::string read = records.Text(true);
            if (!read.empty()) name = read;
        } else if (id == kViewRecord) {
            // Elements 12-14 of the rotation are not stored: they read as 0.
            double v = 0;
            // The record holds 16 numbers: rotation elements 0 to 11, the three translations, then
            // element 15.
            for (int k = 0; k < 12; ++k) {
                CardGetDouble(records.card, &v);
                rotation[k] = float(v);
            }
            rotation[12] = rotation[13] = rotation[14] = 0;
            for (float& t : translation) {
                CardGetDouble(records.card, &v);
                t = float(v);
            }
            CardGetDouble(records.card, &v);
            rotation[15] = float(v);
        }
    }
    // The first storage fills the molecule the list already has, if there is one; later ones get a
    // new molecule.
    _Molecule* m = index == 0 && list->count > 0 ? list->molecules[0] : nullptr;
    if (!m) {
        m = CreateMoleculeForList(list, list->pools ? list->pools : GetMainMEPPtr());
        if (!m) return kPCNoMolecule;
        // A new molecule gets its own reference to the list's file, by which its sections can be
        // found later.
        if (list->document && list->document->file && m->doc) NewFSRefPtr(list->document->file, &m->doc->file);
    }
    m->docType = kDocTypePC;
    // A reused molecule may still hold the storage of an earlier document, so that is disposed of
    // before the pointer is replaced.
    DisposePCStructuredStorage(&m->storage);
    m->storage = static_cast<PCStructuredStorage*>(calloc(1, sizeof(PCStructuredStorage)));
    if (m->storage) m->storage->path = strdup(storage.c_str());
    // Names of the Windows version may hold ':' and '/': they are taken
    // out (the list's rules follow, see RenameInRules).
    std::string clean;
    // "A:B/C" becomes "ABC" before ExchangeSafeName makes its own changes.
    for (char c : name)
        if (c != ':' && c != '/') clean += c;
    const std::string safe = ExchangeSafeName(clean);
    // Remembers the name as read with its replacement, so that RenameInRules can adjust the
    // formulas once the cells are loaded.
    if (safe != name && renamed) renamed->emplace_back(name, safe);
    // When nothing is left of the name or the list refuses it, the molecule takes a free label
    // beginning with M.
    if (safe.empty() || MoleculeSetName(m, list, safe.c_str()) != 0) {
        char* fresh = LabelGetNextFreeString(&list->labels, "M");
        if (fresh) MoleculeSetName(m, list, fresh);
        free(fresh);
    }
    // Without a view record the placement read above has nowhere to go and is dropped.
    if (m->view && m->view->record) {
        memcpy(m->view->record->rotation, rotation, sizeof rotation);
        memcpy(m->view->record->translation, translation, sizeof translation);
    }
    *molecule = m;
    // A missing stream was covered by the defaults and counts as success.
    return records.status == kPCNoStream ? 0 : records.status;
}

int ReadCalculations(CSSFile& file, _Molecule* m, const std::string& storage) {
    StreamRecords records(file, storage + "/Calculations");
    if (records.status) return records.status;
    if (records.length == 0) return kPCEmptyStream;
    while (uint32_t id = records.Next()) {
        if (id != kCalcRecord) continue;
        std::string keywords = records.Text(false);
        // Skips the second text, for which WriteMolecule stores a single blank.
        records.Text(false);
        int32_t charge = 0, multiplicity = 1;
        CardGetInteger(records.card, &charge);
        CardGetInteger(records.card, &multiplicity);
        XlateORVANTAKeywordsLine(m, keywords.data(), nullptr);
        // Set after the keywords line has been applied, so the numbers of the record win over
        // whatever that line may have set.
        m->calc.charge = charge;
        m->calc.multiplicity = multiplicity;
    }
    return 0;
}

// Geometry, or the Input stream without it; false when the rest of the
// storage is to be skipped.
bool ReadStructure(CSSFile& file, _Molecule* m, const std::string& storage) {
    char* buffer = nullptr;
    int32_t length = 0;
    int status = ReadPCStream(file, storage + "/Geometry", &buffer, &length);
    if (status == 0 && length > 0) {
        // The cursor starts at the beginning of the buffer, and the end pointer bounds the reading
        // to length bytes.
        MemFileRec memory{reinterpret_cast<const uint8_t*>(buffer), reinterpret_cast<const uint8_t*>(buffer),
                          reinterpret_cast<const uint8_t*>(buffer) + length};
        CardRec* card = NewCard();
        status = card ? ReadGeometryRecords(m, card, &memory, kGeometryOfDocument) : -108;
        DisposeCard(&card);
        free(buffer);
        // Radii, labels, links and hydrogen bonds are derived from the atoms, so they are worked
        // out after the geometry has been read without error. The calculation record is read in
        // that case too.
        if (status == 0) {
            loadVDWRadius(m->main);
            fillLabels(m->main);
            orientLinks(m->main);
            if (m->main->hBondDisplay) AddHydrogenBonds(m);
            ReadCalculations(file, m, storage);
        }
        // True even when the records could not be read: archive and properties are still worth
        // loading.
        return true;
    }
    free(buffer);
    // Input stands in just for an absent Geometry stream. An empty or unreadable one returns true
    // with no structure read.
    if (status != kPCNoStream) return true;
    buffer = nullptr;
    if (ReadPCStream(file, storage + "/Input", &buffer, &length) != 0) return false;
    status = readInput(m, buffer);
    free(buffer);
    // These two results of readInput make the caller pass over the sections and the property
    // set-up; the molecule itself stays in the list.
    if (status == 400 || status == 404) return false;
    loadVDWRadius(m->main);
    fillLabels(m->main);
    return true;
}

void ReadSections(CSSFile& file, _Molecule* m, const std::string& storage) {
    char* buffer = nullptr;
    int32_t length = 0;
    if (ReadPCStream(file, storage + "/Archive", &buffer, &length) == 0) {
        OVString* scratch = nullptr;
        readArchive(m, buffer, &scratch, 0);
        DisposeOVString(&scratch);
        // Kept in the form of a single file, so GetMoleculeSectionText finds it in the cache and
        // need not open the document. The parsing above used the raw buffer.
        SetOVString(&m->cachedSections[kSectionArchive], SingleFileForm(buffer, kSectionArchive).c_str());
    }
    free(buffer);
    buffer = nullptr;
    if (ReadPCStream(file, storage + "/PropertyArchive", &buffer, &length) == 0) {
        const std::string text = SingleFileForm(buffer, kSectionPropArchive);
        // The reader for old data goes first, and parseProperty runs when it returns 0. Both work
        // on the converted text, not on the raw stream.
        if (readOldProparcData(m, text.c_str()) == 0) parseProperty(m, text.c_str());
        if (!m->archive.dipolePresent) CheckForMMDipoleProperty(m);
        resetChargeInfo(m->main);
        SetOVString(&m->cachedSections[kSectionPropArchive], text.c_str());
    }
    free(buffer);
    buffer = nullptr;
    // An empty stream is passed over, since it holds no cell records.
    if (ReadPCStream(file, storage + "/Rules", &buffer, &length) == 0 && length > 0)
        OVCellListReadCards(&m->cells, buffer, size_t(length));
    free(buffer);
    if (auto read = OVGetIoHooks().readPCGraphics) read(m, file, storage);
}

// The rules of the list's cells follow molecules whose names were cleaned.
void RenameInRules(_MoleculeList* list, const std::vector<std::pair<std::string, std::string>>& renamed) {
    // Takes the renames one by one over the list's cells and then the cells of each molecule. With
    // "A/B" renamed to "AB", a rule text x(A/B) becomes x(AB). It must run after the cells are
    // read, or there would be no rules to change.
    for (const auto& [from, to] : renamed) {
        // An empty search text is found at every position, so the replacing loop below would not
        // end.
        if (from.empty()) continue;
        for (ListCells* cells : {&list->customRowCells, &list->columnCells})
            for (int32_t k = 0; k < cells->count; ++k) {
                char*& rule = cells->cells[k].rule;
                if (!rule) continue;
                std::string text = rule;
                // The search goes on behind the inserted name; a new name that contains the old
                // one is thus not replaced again and again.
                for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
                    text.replace(at, from.size(), to);
                // The old rule is freed only when the copy exists, so running out of memory leaves
                // the rule unrenamed but intact.
                if (char* copy = strdup(text.c_str())) {
                    free(rule);
                    rule = copy;
                }
            }
        for (int32_t i = 0; i < list->count; ++i)
            CachedCellReplaceRuleText(list->molecules[i]->cells, from.c_str(), to.c_str());
    }
}

}  // namespace

// Reads a whole stream into an allocated buffer that the caller frees. One zero byte is added
// behind the data and not counted in length, so text streams can be used as C strings. An empty
// stream returns 0 with length 0 and a buffer that is not null; on failure the buffer is null.
int ReadPCStream(CSSFile& file, const std::string& path, char** buffer, int32_t* length) {
    *buffer = nullptr;
    *length = 0;
    CStream stream;
    if (!stream.fopen(path, "rb", &file)) return kPCNoStream;
    std::vector<char> data;
    char chunk[4096];
    for (;;) {
        int32_t got = stream.ReadBinary(chunk, sizeof chunk);
        if (got <= 0) break;
        data.insert(data.end(), chunk, chunk + got);
        // A pass adds at most 4096 bytes, less than the margin, so the size still fits an int32_t
        // when the loop stops here.
        if (data.size() > size_t(INT32_MAX) - kStreamChunk) break;
    }
    stream.fclose();
    char* out = static_cast<char*>(malloc(data.size() + 1));
    if (!out) return -108;
    if (!data.empty()) memcpy(out, data.data(), data.size());
    out[data.size()] = 0;
    *buffer = out;
    *length = int32_t(data.size());
    return 0;
}

int ReadStructuredStoragePath(_MoleculeList* list, const char* path) {
    if (!list || !path) return -50;
    CSSFile file;
    int opened = file.Open(path, "r");
    // Open reports success as 1. Results below -3 are told apart as a damaged header; the others
    // count as a lack of access.
    if (opened != 1) return opened < -3 ? kPCHeaderCorrupted : kPCNoPrivileges;
    std::vector<std::string> storages;
    if (file.StorageList("/Molecules", storages) != 1) {
        file.Close();
        return kPCNoMolecules;
    }
    ReadListSettings(file, list);
    int made = 0;
    std::vector<std::pair<std::string, std::string>> renamed;
    FileReadProgress progress("Opening", "list", list->name, int64_t(storages.size()));
    progress.AllowStop();
    // Stopped by the user: the molecules read so far make the list.
    for (size_t i = 0; i < storages.size() && !progress.Stopped(); ++i) {
        const std::string storage = "/Molecules/" + storages[i];
        _Molecule* m = nullptr;
        // One unreadable molecule does not end the import; the next storage is tried.
        if (ReadMoleculeRecord(file, list, storage, int(i), &m, &renamed) != 0 || !m) continue;
        // Counted before the structure is read, so a molecule without a usable structure still
        // makes the import a success.
        ++made;
        progress.Step("Importing item", m->name, int64_t(i));
        if (!ReadStructure(file, m, storage)) continue;
        ReadSections(file, m, storage);
        SetMainMoleculeProperties(m, Mpreferences.ExpertMode);
    }
    ReadCells(file, "/Sheet/Labels", &list->customRowCells);
    ReadCells(file, "/Sheet/Titles", &list->columnCells);
    if (auto read = OVGetIoHooks().readPCPlots) read(file, list);
    file.Close();
    // Needs the cells read just above and the complete set of renames. It works on memory alone,
    // so the file may be closed already.
    RenameInRules(list, renamed);
    ApplyMultipleDisplayFlags(list);
    // A file whose molecule storage is empty is a valid empty list. It is an error when there were
    // storages but none gave a molecule.
    return made > 0 || storages.empty() ? 0 : kPCNoMolecule;
}

int ReadStructuredStorageFile(_MoleculeList* list, _DocInfo* doc) {
    if (!list || !doc) return -50;
    // The path is worked out while doc is still open, then the document's file is closed before
    // the same file is opened by path.
    const std::string path = PathOf(doc->file ? doc->file : doc->openFile);
    CloseDocInfoPtrFile(doc);
    if (path.empty()) return kPCNoPrivileges;
    return ReadStructuredStoragePath(list, path.c_str());
}

// Opens the document anew for a single section. storagePath has the form kept in the molecule's
// storage record, such as /Molecules/M0000, and the section number picks the stream name. On
// success the caller frees text.
int PCStructuredStorageGetSectionData(const FSRef* ref, const char* storagePath, int section, char** text,
                                      int32_t* length) {
    *text = nullptr;
    *length = 0;
    if (!ref) return kPCNoFile;
    if (section < 0 || section > 11 || !storagePath) return kPCBadSection;
    const std::string path = PathOf(ref);
    CSSFile file;
    if (path.empty() || file.Open(path.c_str(), "r") != 1) return kPCSectionAccess;
    int status = ReadPCStream(file, std::string(storagePath) + "/" + kSectionStreams[section], text, length);
    file.Close();
    return status;
}

int PCStructuredStorageMakeSectionString(const FSRef* ref, const char* storagePath, int section, OVString** text) {
    char* data = nullptr;
    int32_t length = 0;
    int status = PCStructuredStorageGetSectionData(ref, storagePath, section, &data, &length);
    if (status == 0) status = SetOVString(text, SingleFileForm(data, section).c_str());
    // data is null when the section could not be read, and free accepts that.
    free(data);
    return status;
}

// ================================================================= export

int GetMoleculeSectionText(_Molecule* m, int section, OVString** text) {
    // Cleared first, so an invalid section or one without data returns 0 with an empty text, and
    // callers look at the length rather than the status.
    SetOVString(text, "");
    if (!m || section < 0 || section > 11) return 0;
    std::string body;
    const OVString* cached = m->cachedSections[section];
    // The sources are tried in order: the cached text, the section file of a directory document,
    // then the section table of a single file. The first that applies is used, even if it yields
    // nothing.
    if (cached && cached->length > 0) {
        body = cached->buffer;
    } else if (m->docType == kDocTypeDirectory) {
        char* data = nullptr;
        std::string input = m->doc ? PathOf(m->doc->file) : "";
        if (!input.empty() && MakeORVANTASectionBuffer(input.c_str(), section, &data) == 0 && data)
            body = data;
        free(data);
    } else if (m->sections && m->doc && m->doc->file) {
        FILE* f = fopen(PathOf(m->doc->file).c_str(), "rb");
        char* data = nullptr;
        if (f && MakeSectionBufPOSIX(f, m->sections->rows, section, &data) == 0 && data) body = data;
        free(data);
        if (f) fclose(f);
    }
    // The stream holds the text between the BEGIN and END lines.
    const std::string end = GetSectionKeyword(section, 0);
    // The END line is cut only where it starts a line and nothing but line ends follow, so the
    // same word inside the data stays. SingleFileForm adds this line on import, and export takes
    // it off again.
    size_t at = body.rfind(end);
    if (at != std::string::npos && (at == 0 || body[at - 1] == '\n') &&
        body.find_first_not_of("\r\n", at + end.size()) == std::string::npos)
        body.resize(at);
    if (body.empty()) return 0;
    OVString* out = nullptr;
    // The Windows version expects CR LF, whatever the source used.
    int status = OVStringConvertTerminatorsToNewString(body.c_str(), &out, kOVTermCRLF);
    if (status == 0 && out) status = SetOVString(text, out->buffer);
    DisposeOVString(&out);
    return status;
}

namespace {

int WriteTextStream(CSSFile& file, const std::string& path, const char* text, size_t size) {
    CStream stream;
    if (!stream.fopen(path, "wb", &file)) return kPCCannotMake;
    // With size 0 the stream is still created, just left empty.
    if (size) stream.WriteBinary(text, int32_t(size));
    stream.fclose();
    return kPCDone;
}

// The molecule's job description as its calculation set-up plans it, for
// the other version's own runs; left out when nothing is planned.
void WriteCommands(CSSFile& file, const std::string& path, _Molecule* m) {
    std::vector<char> commands(16384);
    int state = 0;
    // A nonzero result or an empty first byte means there is nothing to run, and no stream is
    // made.
    if (RunCmdList(m, &m->calc, &state, commands.data(), int(commands.size())) != 0 || !commands[0]) return;
    // Guarantees a terminator for the conversion even if the buffer was filled to its end.
    commands.back() = 0;
    OVString* text = nullptr;
    if (OVStringConvertTerminatorsToNewString(commands.data(), &text, kOVTermCRLF) == 0 && text)
        WriteTextStream(file, path, text->buffer, size_t(text->length));
    DisposeOVString(&text);
}

void WriteCells(CSSFile& file, const char* path, const ListCells& cells) {
    CStream stream;
    if (!stream.fopen(path, "wb", &file)) return;
    CCard card;
    for (int32_t i = 0; i < cells.count; ++i) {
        // The field order is name, an empty text, rule and two integers, matching what ReadCells
        // takes and skips.
        card.Start(kCellRecord);
        card.PutText(MacToWin(cells.cells[i].name).c_str());
        card.PutText("");
        card.PutText(MacToWin(cells.cells[i].rule).c_str());
        card.PutInteger(-1);
        card.PutInteger(-1);
        card.Write(stream);
    }
    stream.fclose();
}

void WriteMolecule(CSSFile& file, _MoleculeList* list, int index) {
    _Molecule* m = list->molecules[index];
    char storage[32];
    // Index 7 gives /Molecules/M0007; the streams of the molecule are made below this path. A
    // stream that cannot be opened is left out and the others are still written.
    snprintf(storage, sizeof storage, "/Molecules/M%04d", index);
    const std::string base = storage;
    CCard card;
    CStream stream;
    // The records of a stream are gathered and written at once: a small
    // stream then takes its sectors once rather than once per record.
    std::string records;
    if (stream.fopen(base + "/Molecule", "wb", &file)) {
        const std::string name = MacToWin(m->name);
        card.Start(kNameRecord);
        // The name is stored twice; on import the first copy is used.
        card.PutText(name.c_str());
        card.PutText(name.c_str());
        card.PutInteger(index);
        card.Write(records);
        static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        static const float kZero[3] = {0, 0, 0};
        // A molecule without a view record is exported unrotated and at the origin.
        const GLXViewRec* r = m->view ? m->view->record : nullptr;
        const float* rotation = r ? r->rotation : kIdentity;
        const float* translation = r ? r->translation : kZero;
        card.Start(kViewRecord);
        // Elements 12 to 14 are left out, and the importer sets them to 0.
        for (int k = 0; k < 12; ++k) card.PutDouble(rotation[k]);
        for (int k = 0; k < 3; ++k) card.PutDouble(translation[k]);
        card.PutDouble(rotation[15]);
        card.Write(records);
        stream.WriteBinary(records.data(), int32_t(records.size()));
        stream.fclose();
    }
    // The molecule's row of an open sheet holds its cells as they are now.
    if (auto store = OVGetIoHooks().storeCells) store(m);
    OVCellListWriteToSSFile(m->cells, &file, base + "/Rules");
    struct Section {
        int index;
        const char* stream;
        bool properties;
    };
    static const Section kSections[] = {{kSectionOutput, "Output", false},
                                        {kSectionVerboseOutput, "Output2", false},
                                        {kSectionArchive, "Archive", false},
                                        {kSectionPropArchive, "PropertyArchive", true}};
    for (const Section& s : kSections) {
        // Results that no longer belong to the molecule are not exported: the property archive has
        // its own test, the other three sections share one.
        if (s.properties ? propDataInvalid(m) : compDataInvalid(m)) continue;
        OVString* text = nullptr;
        GetMoleculeSectionText(m, s.index, &text);
        if (text && text->length > 0) WriteTextStream(file, base + "/" + s.stream, text->buffer, size_t(text->length));
        DisposeOVString(&text);
    }
    WriteCommands(file, base + "/Commands", m);
    OVString* keywords = nullptr;
    ComposeORVANTAKeywordsLine(&m->calc, &keywords);
    // Copied out because the same line goes into both the Input and the Calculations streams.
    const std::string line = keywords && keywords->buffer ? keywords->buffer : "";
    if (stream.fopen(base + "/Input", "w", &file)) {
        // The text is the keywords line if there is one, the name, charge with multiplicity, then
        // the structure.
        std::string text;
        if (!line.empty()) text += line + "\n";
        text += MacToWin(m->name) + "\n";
        char numbers[64];
        snprintf(numbers, sizeof numbers, "%d %d\n", m->calc.charge, m->calc.multiplicity);
        text += numbers;
        OVString* structure = nullptr;
        if (m->main && SaveStructure(&structure, m->main, 1) == 0 && structure) {
            // Cuts the structure text at its ENDINPUT line, so the stream ends with the structure
            // itself.
            TruncateOVStringBeforeToken(structure, "ENDINPUT");
            text += structure->buffer ? structure->buffer : "";
        }
        DisposeOVString(&structure);
        stream.WriteString(text.c_str());
        stream.fclose();
    }
    if (stream.fopen(base + "/Geometry", "wb", &file)) {
        WritePCGeometry(m, stream);
        stream.fclose();
    }
    if (stream.fopen(base + "/Calculations", "wb", &file)) {
        // The string still holds the records of the Molecule stream, which would otherwise be
        // written again here.
        records.clear();
        card.Start(kCalcStart);
        card.Write(records);
        card.Start(kCalcRecord);
        card.PutText(line.c_str());
        card.PutText(" ");
        card.PutInteger(m->calc.charge);
        card.PutInteger(m->calc.multiplicity);
        card.Write(records);
        // Marks the end for StreamRecords::Next, which turns this id into 0.
        card.Start(kPCGeometryEnd);
        card.Write(records);
        stream.WriteBinary(records.data(), int32_t(records.size()));
        stream.fclose();
    }
    DisposeOVString(&keywords);
    if (auto write = OVGetIoHooks().writePCGraphics) write(m, file, base);
}

// Writes the list settings, the sheet cells and plots, then one storage for each molecule. A
// settings stream or molecule storage that cannot be made ends the export with kPCCannotMake; a
// sheet storage that cannot be made just leaves out the cells.
int WriteDocument(CSSFile& file, _MoleculeList* list) {
    // A long export shows its progress, the molecule being written named.
    FileReadProgress progress("Exporting", "list", list->name, list->count);
    CStream stream;
    if (!stream.fopen("/Document", "wb", &file)) return kPCCannotMake;
    CCard card;
    card.Start(kListSettings);
    // Written as coupled, surfaces, calc, model, the order in which ReadListSettings takes them.
    card.PutShort(int16_t(list->coupled ? 1 : 0));
    card.PutShort(int16_t(list->globalFlags & 2 ? 1 : 0));
    card.PutShort(int16_t(list->globalFlags & 1 ? 1 : 0));
    card.PutShort(int16_t(list->globalFlags & 4 ? 1 : 0));
    card.Write(stream);
    stream.fclose();
    // The parent storage has to exist before WriteMolecule opens streams below it.
    if (file.CreateStorage("/Molecules") != 1) return kPCCannotMake;
    // An open sheet's columns and custom rows first go into the list's cell lists.
    if (auto store = OVGetIoHooks().storeList) store(list);
    if (file.CreateStorage("/Sheet") == 1) {
        WriteCells(file, "/Sheet/Titles", list->columnCells);
        WriteCells(file, "/Sheet/Labels", list->customRowCells);
    }
    if (auto write = OVGetIoHooks().writePCPlots) write(file, list);
    for (int32_t i = 0; i < list->count; ++i) {
        const char* name = list->molecules[i]->name;
        progress.Step("Exporting item", name ? name : "", i);
        WriteMolecule(file, list, int(i));
        // Counts the item as done once it is written; the call above just announced its name.
        progress.Step(nullptr, nullptr, i + 1);
    }
    return kPCDone;
}

}  // namespace

// Builds the file beside the target and swaps it in at the end, so a failed export leaves the
// previous file as it was. SafeWriteBegin is used first just to obtain a free name; the file it
// made is given up again, because CSSFile creates its own.
int PCOrvantaExportPath(const char* path, _MoleculeList* list) {
    if (!path || !list) return -50;
    // A unique sibling name, then the compound file made there afresh.
    SafeWriteFile reserve;
    if (int status = SafeWriteBegin(&reserve, path)) return status;
    struct stat st;
    // An existing target passes on its permission bits; a new file gets 0644.
    const mode_t mode = stat(path, &st) == 0 ? (st.st_mode & 0777) : 0644;
    // Copied before the abort, which ends the use of the reservation.
    const std::string temp = reserve.temp;
    SafeWriteAbort(&reserve);
    CSSFile file;
    if (file.Open(temp.c_str(), "w") != 1) {
        unlink(temp.c_str());
        return kPCCannotMake;
    }
    int status = WriteDocument(file, list);
    // Closed before the file is opened again for the commit, so the compound file is complete by
    // then.
    file.Close();
    SafeWriteFile commit;
    commit.target = path;
    commit.temp = temp;
    // WriteDocument reports success as kPCDone, so the test is against that value and not against
    // 0.
    if (status != kPCDone) {
        SafeWriteAbort(&commit);
        return status;
    }
    // The commit works on an open descriptor, so the finished file is opened again, without
    // O_CREAT. O_NOFOLLOW makes the open fail if the name has become a symbolic link.
    commit.fd = open(temp.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    commit.stream = commit.fd >= 0 ? fdopen(dup(commit.fd), "r+") : nullptr;  // the stream owns the copy
    if (!commit.stream) {
        SafeWriteAbort(&commit);
        return -36;
    }
    // Set while the file still has its temporary name, so the target appears with the right
    // permissions from the start.
    fchmod(commit.fd, mode);
    return SafeWriteCommit(&commit, nullptr);
}

int PCOrvantaExport(const char* name, const FSRef* folder, _MoleculeList* list) {
    const std::string base = PathOf(folder);
    // The name must be a single path component; a slash would lead out of the given folder.
    if (base.empty() || !name || !*name || strchr(name, '/')) return -50;
    return PCOrvantaExportPath((base + "/" + name).c_str(), list);
}
