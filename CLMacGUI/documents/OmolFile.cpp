// Single-file molecule documents; see OmolFile.h.
#include "CLMacGUI/documents/OmolFile.h"

#include "CLMacGUI/documents/InputSections.h"
#include "CLMacGUI/documents/WindowsDocument.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "CLMacGUI/model/FileReadProgress.h"
#include "CLMacGUI/model/Hydrogens.h"
#include "CLMacGUI/model/Residues.h"
#include "CLMacGUI/documents/CmdList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/documents/FileHelpers.h"
#include "CLMacGUI/documents/MolState.h"
#include "CLMacGUI/documents/MoleculeDirectory.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/documents/Archive.h"
#include "CLMacGUI/documents/SafeWrite.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/documents/IoHooks.h"
#include "CLMacGUI/model/StructureText.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/documents/CurrentMolecule.h"
#include "CLMacGUI/documents/PropArchiveReader.h"
#include "CLMacGUI/model/Propin.h"
#include "CLMacGUI/model/InputText.h"
#include "CLMacGUI/documents/Reports.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/documents/CellFiles.h"
#include "CLMacGUI/documents/TextHelpers.h"

int gAskedRepairMolQuestion = 0;

namespace {

constexpr int kNotOpenErr = -38;

// An owned OVString released at scope end.
struct TextHolder {
    OVString* text = nullptr;
    ~TextHolder() { DisposeOVString(&text); }
    const char* c_str() const { return text && text->buffer ? text->buffer : ""; }
    int32_t size() const { return GetOVStringLen(text); }
};

bool HasText(const OVString* text) { return text && GetOVStringLen(text) > 0; }

int WriteAll(FILE* out, const char* data, size_t size) {
    if (size && fwrite(data, 1, size, out) != size) return kDocWriteInterrupted;
    return 0;
}

// A section's text written from a cached body (which ends with its end
// line): the begin line, then the body. Records offset and length.
int WriteCachedSection(FILE* out, int index, const OVString* body, HeaderSectionRec* row) {
    off_t at = ftello(out);
    const char* begin = GetSectionKeyword(index, 1);
    if (int s = WriteAll(out, begin, strlen(begin))) return s;
    if (int s = WriteAll(out, "\n", 1)) return s;
    if (int s = WriteAll(out, body->buffer, size_t(body->length))) return s;
    row->offset = int32_t(at);
    row->length = int32_t(ftello(out) - at);
    return 0;
}

// The body of section index of previous into the molecule's cache, unless
// cached already. Absent is no error.
int CacheFromPrevious(_Molecule* molecule, FILE* previous, int index) {
    if (HasText(molecule->cachedSections[index]) || !previous) return 0;
    HeaderSectionRec* rows = molecule->sections->rows;
    if (rows[index].length <= 0) return 0;
    char* body = nullptr;
    int status = MakeSectionBufPOSIX(previous, rows, index, &body);
    if (status == kDocNoData) return 0;
    if (status) return status;
    status = SetOVString(&molecule->cachedSections[index], body);
    free(body);
    return status;
}

// Sections 8 and 9 built from the molecule, cached without their begin
// lines as the writer wants them; none without entities.
int CacheSurfaceSections(_Molecule* molecule, FILE* previous, int keep) {
    for (int index : {kSectionIsoData, kSectionIsoEntity}) DisposeOVString(&molecule->cachedSections[index]);
    OVString* data = nullptr;
    OVString* entities = nullptr;
    int s = NewOVString(&data);
    if (!s) s = NewOVString(&entities);
    auto write = OVGetIoHooks().writeSurfaceSections;
    if (!s && write) s = write(molecule, previous, keep, &data, &entities);
    auto body = [](OVString* text) {
        const char* all = text ? GetOVStringBuffer(text) : nullptr;
        const char* eol = all ? std::strchr(all, '\n') : nullptr;
        return eol ? eol + 1 : "";
    };
    if (!s && *body(data)) s = SetOVString(&molecule->cachedSections[kSectionIsoData], body(data));
    if (!s && *body(entities)) s = SetOVString(&molecule->cachedSections[kSectionIsoEntity], body(entities));
    DisposeOVString(&data);
    DisposeOVString(&entities);
    return s;
}

// The input section: keywords, title, charge and multiplicity, structure.
int ComposeInputSection(_Molecule* molecule, const char* keywords, OVString** text) {
    if (int s = AddToOVString(text, "BEGININPUT\n")) return s;
    if (int s = BuftoContinuatedOVString(keywords, 79, text)) return s;
    if (int s = AddLineToOVString(text, molecule->name ? molecule->name : "")) return s;
    char line[64];
    snprintf(line, sizeof line, "%d %d\n", molecule->calc.charge, molecule->calc.multiplicity);
    if (int s = AddToOVString(text, line)) return s;
    return SaveStructure(text, molecule->main, 1);
}

// The input file of the molecule directory the molecule came from.
std::string DirectoryInputPath(_Molecule* molecule) {
    char path[PATH_MAX];
    if (!molecule->doc || !molecule->doc->file ||
        FSRefMakePath(molecule->doc->file, reinterpret_cast<UInt8*>(path), sizeof path) != noErr)
        return std::string();
    return path;
}

// A section of a Windows-version molecule read from its storage into the
// cache, unless cached already; a section the document lacks is no error.
int CacheWindowsSection(_Molecule* molecule, int index) {
    if (HasText(molecule->cachedSections[index]) || !molecule->storage || !molecule->storage->path ||
        !molecule->doc || !molecule->doc->file)
        return 0;
    int s = PCStructuredStorageMakeSectionString(molecule->doc->file, molecule->storage->path, index,
                                                 &molecule->cachedSections[index]);
    return s == kPCNoStream ? 0 : s;
}

// A section file of the directory into the cache, with its end line; a
// missing or empty file leaves the cache as it is.
int CacheDirectorySection(_Molecule* molecule, const std::string& input, int index) {
    if (input.empty() || HasText(molecule->cachedSections[index])) return 0;
    char* text = nullptr;
    int s = MakeORVANTASectionBuffer(input.c_str(), index, &text);
    if (s == -43 || s == kDocNoData) return 0;
    if (s) return s;
    std::string body = text;
    free(text);
    if (!body.empty() && body.back() != '\n') body += '\n';
    body += std::string(GetSectionKeyword(index, 0)) + "\n";
    return SetOVString(&molecule->cachedSections[index], body.c_str());
}

// A result section of the directory the molecule was opened from into the
// cache with its end line, unless cached already; none is no error.
int CacheOwnDirectoryResult(_Molecule* molecule, int index) {
    if (HasText(molecule->cachedSections[index])) return 0;
    char* text = nullptr;
    int s = OwnDirectoryResultText(molecule, index, &text);
    if (s || !text) return s;
    std::string body = text;
    free(text);
    if (!body.empty() && body.back() != '\n') body += '\n';
    body += std::string(GetSectionKeyword(index, 0)) + "\n";
    return SetOVString(&molecule->cachedSections[index], body.c_str());
}

}  // namespace

HeaderSectionRec* MoleculeSectionTable(_Molecule* molecule) {
    if (!molecule) return nullptr;
    if (!molecule->sections) {
        molecule->sections = static_cast<DocSectionTable*>(calloc(1, sizeof(DocSectionTable)));
        if (!molecule->sections) return nullptr;
        initKeywordArrayPOSIX(molecule->sections->rows);
    }
    return molecule->sections->rows;
}

int WriteOmolFile(FILE* previous, FILE* out, _Molecule* molecule) {
    if (!out || !molecule || !molecule->main) return -50;
    HeaderSectionRec* rows = MoleculeSectionTable(molecule);
    if (!rows) return -108;
    OVString** cache = molecule->cachedSections;

    // 1-2. Keywords, job state and the carry-over table.
    TextHolder keywords, initialRecord;
    HeaderSectionRec carry[kSectionCount];
    int keepGraphics = 1;
    if (int s = BuildSectionTableFromCmdList(molecule, previous, &keywords.text, &keepGraphics, &initialRecord.text,
                                             carry))
        return s;

    // Cells travel as read for a molecule whose cells were never read into
    // its cell list.
    if (previous && molecule->docType == kDocTypeMolecule)
        if (int s = CacheFromPrevious(molecule, previous, kSectionCells)) return s;
    // Surface data and displayed surfaces: built from the molecule's
    // entities and records, their data taken from where they lie now; a
    // molecule without entities carries what it was read with, so sections
    // this program could not read are never lost.
    if (molecule->surfaces && molecule->isoEntities) {
        if (int s = CacheSurfaceSections(molecule, previous, keepGraphics)) return s;
    } else if (previous && molecule->docType == kDocTypeMolecule) {
        for (int index : {kSectionIsoData, kSectionIsoEntity})
            if (int s = CacheFromPrevious(molecule, previous, index)) return s;
    }

    // 3. A property archive without the initial keywords gets them.
    if (molecule->docType == kDocTypeMolecule && previous && HasText(initialRecord.text)) {
        int s = CacheFromPrevious(molecule, previous, kSectionPropArchive);
        if (s == 0 && HasText(cache[kSectionPropArchive])) {
            OVString** proparc = &cache[kSectionPropArchive];
            TruncateOVStringBeforeToken(*proparc, "ENDPROPARC");
            s = AddToOVString(proparc, initialRecord.c_str());
            if (!s) s = AddToOVString(proparc, "ENDPROPARC\n");
            if (!s) s = OVStringConvertLineTerminators(proparc);
            if (s) return s;
            carry[kSectionPropArchive].length = GetOVStringLen(*proparc);
        }
    }

    // 4. Output kept beside an older document.
    if (molecule->docType == kDocTypeMolecule && previous) {
        int present = 0;
        if (FileHasHeaderRecordKeyword(previous, kSectionOutput, &present) == 0 && !present) {
            std::string side = SafeWritePathOfStream(previous);
            if (!side.empty()) {
                side += " output";
                if (int s = MakeCachedDBDataSection(molecule, side.c_str(), kSectionOutput)) return s;
                if (HasText(cache[kSectionOutput])) carry[kSectionOutput].length = GetOVStringLen(cache[kSectionOutput]);
            }
        }
    } else if (molecule->docType == kDocTypeDirectory) {
        std::string input = DirectoryInputPath(molecule);
        for (int index : {kSectionOutput, kSectionVerboseOutput}) {
            if (int s = CacheDirectorySection(molecule, input, index)) return s;
            if (HasText(cache[index])) carry[index].length = GetOVStringLen(cache[index]);
        }
    } else if (molecule->docType == kDocTypeWindows) {
        for (int index : {kSectionOutput, kSectionVerboseOutput}) {
            if (int s = CacheWindowsSection(molecule, index)) return s;
            if (HasText(cache[index])) carry[index].length = GetOVStringLen(cache[index]);
        }
    }
    // A molecule directory's own results that the job state carries.
    if (molecule->docType == kDocTypeDirectory && !previous)
        for (int i = 0; i < kSectionCount; ++i)
            if (carry[i].length > 0)
                if (int s = CacheOwnDirectoryResult(molecule, i)) return s;
    // Cached texts of carried sections replace the stored ones.
    for (int i = 0; i < kSectionCount; ++i)
        if (carry[i].length > 0 && HasText(cache[i])) carry[i].length = GetOVStringLen(cache[i]);

    // 5. The new document text: header, input, cells, vibration and
    // molecule state, displayed surfaces.
    HeaderSectionRec fresh[kSectionCount];
    initKeywordArrayPOSIX(fresh);
    TextHolder text;
    int s = SetOVString(&text.text, "");
    if (!s) {
        char header[kHeaderRecordSize + 1];
        s = WriteHeaderRecToBuf(header, fresh);
        if (!s) s = AddCharsToOVString(&text.text, header, kHeaderRecordSize);
    }
    auto record = [&](int index, int32_t from) {
        fresh[index].offset = from;
        fresh[index].length = text.size() - from;
    };
    int32_t at = text.size();
    if (!s) s = ComposeInputSection(molecule, keywords.c_str(), &text.text);
    if (!s) record(kSectionInput, at);
    at = text.size();
    if (!s) {
        if (molecule->cells) {
            s = AddToOVString(&text.text, "BEGINCELLS\n");
            if (!s) s = WriteCells(molecule, &text.text);
            if (!s) s = AddToOVString(&text.text, "ENDCELLS\n");
        } else if (HasText(cache[kSectionCells])) {
            s = AddToOVString(&text.text, "BEGINCELLS\n");
            if (!s) s = AddToOVString(&text.text, cache[kSectionCells]->buffer);
        } else {
            s = AddToOVString(&text.text, "BEGINCELLS\nENDCELLS\n");
        }
    }
    if (!s) record(kSectionCells, at);
    at = text.size();
    if (!s) s = SaveVibState(molecule, &text.text);
    if (!s) record(kSectionVibState, at);
    at = text.size();
    if (!s) s = SaveMolState(molecule, &text.text);
    if (!s) record(kSectionMolState, at);
    if (!s && HasText(cache[kSectionIsoEntity])) {
        at = text.size();
        s = AddToOVString(&text.text, "BEGINISOENTITY\n");
        if (!s) s = AddToOVString(&text.text, cache[kSectionIsoEntity]->buffer);
        if (!s) record(kSectionIsoEntity, at);
    }
    if (s) return s;

    // 6. Out it goes.
    if (fseeko(out, 0, SEEK_SET) != 0) return kDocWriteInterrupted;
    if ((s = WriteAll(out, text.text->buffer, size_t(text.size())))) return s;

    // 7. Surface and grid data, while they still fit the molecule (built
    // sections say pending without data otherwise).
    if ((keepGraphics || (molecule->surfaces && molecule->isoEntities)) && HasText(cache[kSectionIsoData]))
        if ((s = WriteCachedSection(out, kSectionIsoData, cache[kSectionIsoData], &fresh[kSectionIsoData]))) return s;

    // 8. The carried results.
    for (int i = 0; i < kSectionCount; ++i) {
        if (carry[i].length <= 0) continue;
        if (HasText(cache[i])) {
            if ((s = WriteCachedSection(out, i, cache[i], &fresh[i]))) return s;
            continue;
        }
        if (!previous) continue;
        off_t from = ftello(out);
        if ((s = CopyChunkPOSIX(previous, out, carry[i].offset, carry[i].length))) return s;
        fresh[i].offset = int32_t(from);
        fresh[i].length = carry[i].length;
    }

    // 9. The header of the new layout.
    if ((s = WriteHeaderRecordPOSIX(out, fresh))) return s;
    if (fflush(out) != 0) return kDocWriteInterrupted;
    fseeko(out, 0, SEEK_END);

    // 10. The molecule now describes the new document; its cache is spent.
    memcpy(rows, fresh, sizeof fresh);
    freeMoleculeCachedDBData(cache);
    return 0;
}

int ReadOmolFile(_Molecule* molecule, FILE* file) {
    if (!molecule || !file || !molecule->main) return -50;
    HeaderSectionRec* rows = MoleculeSectionTable(molecule);
    if (!rows) return -108;
    char* body = nullptr;
    if (int s = MakeSectionBufPOSIX(file, rows, kSectionInput, &body)) return s;
    int first = 0;
    {
        TextHolder keywords;
        ParseInputForCmdList(body, &keywords.text, nullptr, nullptr, nullptr, nullptr);
        TakeKeywordsLine(molecule, keywords.c_str());
    }
    // A structure that cannot be read is reported, never an empty success.
    // The property input is one text: the input's own block, then the
    // PROPIN section where the document has one.
    std::string propertySection;
    if (rows[kSectionPropInput].length > 0) {
        const int s = ReadWholeSection(file, rows, kSectionPropInput, &propertySection);
        if (s && s != kDocNoData) {
            free(body);
            return s;
        }
    }
    const char* section = rows[kSectionPropInput].length > 0 ? propertySection.c_str() : nullptr;
    first = readInput(molecule, body, section);
    if (first == kStructBadLine || first == kStructEndOfText) {
        // Named by the file and what is missing: never opened one way and
        // run another.
        const std::string why = UnreadableInput(body, strlen(body), section, section ? strlen(section) : 0);
        if (!why.empty()) {
            char path[PATH_MAX] = "";
            std::string name = SafeWritePathOfStream(file);
            if (molecule->doc && molecule->doc->file &&
                FSRefMakePath(molecule->doc->file, reinterpret_cast<UInt8*>(path), sizeof path) == noErr)
                name = path;
            first = AlertUnreadableDocument(name.substr(name.rfind('/') + 1).c_str(), why);
        }
    }
    free(body);
    if (!first) {
        // Kept damaged (-128) is the user's choice, no failure.
        int s = loadArchive(molecule, file);
        if (s && s != -128) first = s;
        rows = MoleculeSectionTable(molecule);  // a discarded archive renews the table
        if (!rows) return -108;
    }

    if (rows[kSectionRetCode].length > 0) {
        body = nullptr;
        int s = MakeSectionBufPOSIX(file, rows, kSectionRetCode, &body);
        if (s == 0) s = GetJobRetCode(molecule, body);
        free(body);
        if (s == kDocNoData || s == kDocEndOfData) s = 0;
        if (s && !first) first = s;
    }
    // Surfaces: the records of the surface data, then the displayed
    // entities, those shown when saved loaded and shown again; a document
    // without surface data may keep its surfaces in the detached graphics
    // file beside it. The sections themselves are carried on save.
    if (molecule->surfaces) {
        auto read = OVGetIoHooks().readSurfaceSections;
        int s = read ? read(molecule, file) : 0;
        if (s && !first) first = s;
    }
    if (rows[kSectionCells].length > 0) {
        FreeCellTree(&molecule->cells);
        const int s = ReadMolCells(molecule, file);
        if (s && !first) first = s;
    }

    // The property archive (before the vibration state, which finds its
    // mode among the archive's).
    if (rows[kSectionPropArchive].length > 0) {
        body = nullptr;
        int s = MakeSectionBufPOSIX(file, rows, kSectionPropArchive, &body);
        if (s == 0) s = loadPropArchiveText(molecule, body, false);
        free(body);
        if (s == kDocNoData || s == kDocEndOfData) s = 0;
        if (s && !first) first = s;
    }

    // The stored settings through the job planner: results they would
    // recompute are dropped from memory (the document keeps them).
    if (!first) {
        int state = kJobCompleted;
        std::vector<char> commands(16384);
        if (RunCmdList(molecule, &molecule->calc, &state, commands.data(), int(commands.size())) == 0 &&
            state != kJobCompleted) {
            OVModelLog("ReadOmolFile: RunCmdList for %s returned %d, cmdBuffer follows:\n%s\n",
                       molecule->name ? molecule->name : "", state, commands.data());
            if (state == kJobPending || state == kJobPendingWithArchive) {
                InvalidateArchiveData(molecule);
                InvalidatePropertyData(molecule);
            } else if (state == kJobPropertyPending) {
                InvalidatePropertyData(molecule);
            }
        }
    }

    for (int index : {kSectionMolState, kSectionVibState}) {
        if (rows[index].length <= 0) continue;
        body = nullptr;
        int s = MakeSectionBufPOSIX(file, rows, index, &body);
        if (s == 0) s = index == kSectionMolState ? RestoreState(molecule, body) : RestoreVibration(molecule, body);
        free(body);
        if (s == kDocNoData) s = 0;
        if (s && !first) first = s;
    }
    return first;
}

int SaveOmolToPath(_Molecule* molecule, FILE* previous, const char* path) {
    if (!molecule || !path) return -50;
    std::string previousPath = SafeWritePathOfStream(previous);
    SafeWriteFile temp;
    if (SafeWriteBegin(&temp, path) != 0) return kNotOpenErr;
    int s = WriteOmolFile(previous, temp.stream, molecule);
    if (s) return s;
    // Saved in place: the document's stream and lock move to the new file.
    if ((s = SafeWriteCommit(&temp, previousPath == temp.target ? previous : nullptr))) return s;
    // The surface records' data now lie in the new file, at its offsets.
    if (molecule->surfaces && molecule->sections && molecule->sections->rows[kSectionIsoData].offset > 0) {
        FILE* saved = fopen(path, "rb");
        if (!saved) return kNotOpenErr;
        auto reload = OVGetIoHooks().reloadSurfaceOffsets;
        s = reload ? reload(molecule, saved) : 0;
        fclose(saved);
        if (!s) molecule->surfaces->dataElsewhere = 0;
    }
    return s;
}

int SaveOmolAsOwnDocument(_Molecule* molecule, FILE* previous, const char* path) {
    if (!molecule) return -50;
    // A molecule directory's own results are read by the writer, which
    // carries them by the job state (WriteOmolFile); cached here, they would
    // be taken for an abbreviated archive from elsewhere.
    if (molecule->docType == kDocTypeWindows && !compDataInvalid(molecule)) {
        if (int s = CacheWindowsSection(molecule, kSectionArchive)) return s;
        if (!propDataInvalid(molecule))
            if (int s = CacheWindowsSection(molecule, kSectionPropArchive)) return s;
    }
    int s = SaveOmolToPath(molecule, previous, path);
    if (s) return s;
    molecule->docType = kDocTypeMolecule;
    molecule->editFlags = 0;
    ForgetMoleculeUndo(molecule);
    return 0;
}

int SaveMacOrvantaFile(_DocInfo* document) {
    if (!document) return -50;
    _Molecule* molecule = static_cast<_Molecule*>(document->data);
    if (!molecule || !molecule->main) return -1;
    if (molecule->view && molecule->view->list && !validMolecule(molecule)) return -1;
    if (molecule->editFlags & (kEditStructure | kEditConstraints | kEditFrozen)) {
        addHydrogens(molecule->main, 0);
        noBondRotate(molecule);
    }
    const FSRef* saveRef = document->openFile ? document->openFile : document->file;
    if (!saveRef) return kDocNilRefErr;
    char target[PATH_MAX], current[PATH_MAX] = "";
    if (FSRefMakePath(saveRef, reinterpret_cast<UInt8*>(target), sizeof target) != noErr) return kDocNilRefErr;
    if (document->file)
        FSRefMakePath(document->file, reinterpret_cast<UInt8*>(current), sizeof current);

    FILE* source = nullptr;
    bool ownSource = false;
    if (molecule->docType == kDocTypeMolecule && current[0]) {
        if (strcmp(current, target) != 0) {
            source = fopen(current, "r");
            if (!source) return kNotOpenErr;
            ownSource = true;
        } else {
            source = document->stream;
            if (!source) {
                source = fopen(current, "r");
                ownSource = source != nullptr;
            }
        }
    }
    int s = SaveOmolAsOwnDocument(molecule, source, target);
    if (ownSource) fclose(source);
    if (s) return s;

    NewFSRefPtr(saveRef, &document->file);
    FILE* reopened = fopen(target, "r");
    if (!reopened) return kNotOpenErr;
    s = ParseHeaderRecordPOSIX(reopened, molecule->sections->rows);
    fclose(reopened);
    if (s == 0) document->readOnly = 0;
    // The saved state shows in the titles (no longer read-only) and the view.
    SetMoleculeWindowName(molecule);
    MoleculeUpdateNameAliases(molecule);
    OVModelDrawAgain(molecule);
    return s;
}

// --------------------------------------------------------------- repair

namespace {

// Whether a document's header parses and every section it names reads.
bool DocumentOpens(FILE* file) {
    if (fflush(file) != 0) return false;
    HeaderSectionRec table[kSectionCount];
    if (ParseHeaderRecordPOSIX(file, table) != 0) return false;
    for (int i = 0; i < kSectionCount; ++i) {
        if (table[i].length <= 0) continue;
        char* body = nullptr;
        const int s = MakeSectionBufPOSIX(file, table, i, &body);
        free(body);
        if (s != 0 && s != kDocNoData) return false;
    }
    return true;
}

// Rebuilds a damaged document into out; the table gets the new layout.
// The progress bar, when there is one, follows the read position.
int RebuildMolFile(FILE* damaged, FILE* out, HeaderSectionRec table[kSectionCount], FileReadProgress* progress) {
    initKeywordArrayPOSIX(table);
    if (int s = WriteHeaderRecordPOSIX(out, table)) return s;
    int64_t position = kHeaderRecordSize;
    if (fseeko(damaged, 0, SEEK_SET) != 0) return -36;
    // Everything before the first BEGININPUT is dropped.
    std::string line;
    bool found = false;
    while (!found) {
        off_t lineStart = ftello(damaged);
        if (!ReadDocumentLine(damaged, &line)) return ferror(damaged) ? -36 : kDocEndOfData;
        const size_t key = line.find("BEGININPUT");
        if (key != std::string::npos) {
            fseeko(damaged, lineStart + off_t(key), SEEK_SET);
            found = true;
        }
    }
    int open = -1;
    for (;;) {
        // Whole lines, however long, written with LF ends; the keywords are
        // matched within them.
        const bool any = ReadDocumentLine(damaged, &line);
        if (ferror(damaged)) return -36;
        if (!any) break;
        if (progress) progress->Step(nullptr, nullptr, ftello(damaged));
        bool handled = false;
        bool write = false;
        int closes = -1;
        for (int i = 0; i < kSectionCount && !handled; ++i) {
            if (line.find(table[i].end) != std::string::npos) {
                if (open == i) {
                    write = true;
                    closes = i;
                    handled = true;
                } else if (open == kSectionInput && i == kSectionPropInput) {
                    write = true;
                    handled = true;
                } else {
                    return 2;
                }
            } else if (line.find(table[i].begin) != std::string::npos) {
                if (open < 0) {
                    table[i].offset = int32_t(position);
                    open = i;
                    write = true;
                    handled = true;
                } else if (open == kSectionInput && i == kSectionPropInput) {
                    write = true;
                    handled = true;
                } else {
                    return 3;
                }
            }
        }
        if (!handled) write = open >= 0;
        if (write) {
            if (fwrite(line.data(), 1, line.size(), out) != line.size()) return kDocWriteInterrupted;
            position += int64_t(line.size());
            if (position > INT32_MAX) return kDocInvalidData;
        }
        if (closes >= 0) {
            table[closes].length = int32_t(position - table[closes].offset);
            open = -1;
        }
    }
    if (open >= 0) return 3;
    return WriteHeaderRecordPOSIX(out, table);
}

int RepairThroughTemp(FILE* file, HeaderSectionRec table[kSectionCount], FileReadProgress* progress = nullptr) {
    std::string path = SafeWritePathOfStream(file);
    if (path.empty()) return kNotOpenErr;
    SafeWriteFile temp;
    if (SafeWriteBegin(&temp, path.c_str()) != 0) return kNotOpenErr;
    HeaderSectionRec rebuilt[kSectionCount];
    if (int s = RebuildMolFile(file, temp.stream, rebuilt, progress)) return s;
    // The damaged file is replaced only by a copy that opens.
    if (fflush(temp.stream) != 0) return kDocWriteInterrupted;
    FILE* written = fopen(temp.temp.c_str(), "r");
    const bool opens = written && DocumentOpens(written);
    if (written) fclose(written);
    if (!opens) return kDocInvalidData;
    if (int s = SafeWriteCommit(&temp, file)) return s;
    memcpy(table, rebuilt, sizeof rebuilt);
    return 0;
}

}  // namespace

int TakeLFLineEnds(FILE** file, uint32_t readOnly, FILE** scratch) {
    if (scratch) *scratch = nullptr;
    if (!file || !*file || !scratch) return -50;
    // The whole text, its line ends made LF.
    std::string text;
    if (fseeko(*file, 0, SEEK_END) != 0) return -36;
    const off_t size = ftello(*file);
    if (size <= 0) return kDocEndOfData;
    text.resize(size_t(size));
    rewind(*file);
    if (fread(&text[0], 1, text.size(), *file) != text.size()) return -36;
    const size_t lf = ToLFLineEnds(&text[0], text.size());
    if (lf == text.size()) return kDocBadHeader;  // its line ends were LF: not what ails it
    text.resize(lf);
    FILE* copy = tmpfile();
    if (!copy) return kNotOpenErr;
    if (fwrite(text.data(), 1, text.size(), copy) != text.size() || !DocumentOpens(copy)) {
        fclose(copy);
        return kDocBadHeader;
    }
    // A document that may be written gets its text back as the program
    // wrote it; a read-only one is read from the copy.
    const std::string path = SafeWritePathOfStream(*file);
    if (!(readOnly & (kDocReadOnly | kDocReadOnlyInUse)) && !path.empty()) {
        fclose(copy);
        SafeWriteFile temp;
        if (SafeWriteBegin(&temp, path.c_str()) != 0) return kNotOpenErr;
        if (int s = WriteAll(temp.stream, text.data(), text.size())) return s;
        return SafeWriteCommit(&temp, *file);
    }
    rewind(copy);
    *scratch = *file = copy;
    return 0;
}

int AutoRepairMolFilePOSIX(FILE* file, HeaderSectionRec table[kSectionCount]) {
    if (!file) return kNotOpenErr;
    if (ParseHeaderRecordPOSIX(file, table) == 0) return 0;
    return RepairThroughTemp(file, table);
}

int RepairMacOrvantaMolecule(FILE* file, const char* fileName, uint32_t readOnly,
                             HeaderSectionRec table[kSectionCount]) {
    const char* name = fileName ? fileName : "";
    char message[1024];
    if (readOnly & (kDocReadOnly | kDocReadOnlyInUse)) {
        snprintf(message, sizeof message,
                 "The molecule file \"%s\" needs minor repairs, but has been opened read-only. It will be skipped.",
                 name);
        OVModelAlert(kAlertNoteAlert, message, nullptr, nullptr, nullptr, nullptr, 8);
        return -128;
    }
    if (!gAskedRepairMolQuestion) {
        snprintf(message, sizeof message, "The molecule file \"%s\" needs minor repairs. Repair it now?", name);
        int answer = OVModelAlert(kAlertCautionAlert, message, nullptr, "Repair", "Cancel", "Repair All", 8);
        if (answer == kAlertResultOther) gAskedRepairMolQuestion = 1;
        else if (answer != kAlertResultDefault) return -128;
    }
    {
        struct stat info;
        FileReadProgress progress("Repairing", nullptr, name, fstat(fileno(file), &info) == 0 ? info.st_size : 0);
        progress.Step("Opening item", name, 0);
        if (RepairThroughTemp(file, table, &progress) == 0) return 0;
    }
    snprintf(message, sizeof message, "\"%s\" could not be repaired.", name);
    std::string explanation = "Please send the file to " + SupportAddress() +
                              " with a short description of how the molecule was created.";
    OVModelAlert(kAlertStopAlert, message, explanation.c_str(), nullptr, nullptr, nullptr, 6);
    return -128;
}

// --------------------------------------------------------------- helpers

int MakeCachedDBDataSection(_Molecule* molecule, const char* path, int index) {
    if (!molecule || !path || index < 0 || index >= kSectionCount) return -50;
    FILE* file = fopen(path, "r");
    if (!file) return 0;
    OVString* text = nullptr;
    int s = OVStringGetFileBuffer(&text, file);
    fclose(file);
    if (!s) s = OVStringConvertLineTerminators(&text);
    if (!s) s = AddToOVString(&text, GetSectionKeyword(index, 0));
    if (!s) s = AddToOVString(&text, "\n");
    if (s) {
        DisposeOVString(&text);
        return s;
    }
    DisposeOVString(&molecule->cachedSections[index]);
    molecule->cachedSections[index] = text;
    return 0;
}

void AddSuffixToFileName(const char* fileName, const char* suffix, char* out, size_t size) {
    if (!out || !size) return;
    char base[1024];
    basenamePOSIX(fileName ? fileName : "", base, sizeof base, nullptr, 0);
    snprintf(out, size, "%s%s", base, suffix ? suffix : "");
}

char* MakeListName(const FSRef* fileRef) {
    static int untitled = 0;  // counts for the whole run
    if (fileRef) {
        char* name = nullptr;
        if (ComposeDisplayNameFromFSRef(fileRef, &name) == noErr && name) return name;
        free(name);
    }
    char text[32];
    snprintf(text, sizeof text, "untitled %d", ++untitled);
    return strdup(text);
}
