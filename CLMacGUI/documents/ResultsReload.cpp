// Computed results read again after a structure undo; see ResultsReload.h.
#include "CLMacGUI/documents/ResultsReload.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CLMacGUI/documents/Archive.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/documents/IoHooks.h"
#include "CLMacGUI/documents/MoleculeDirectory.h"
#include "CLMacGUI/documents/OmolFile.h"
#include "CLMacGUI/documents/PropArchiveReader.h"
#include "CLMacGUI/documents/SectionFile.h"
#include "CLMacGUI/documents/WindowsDocument.h"
#include "CLMacGUI/model/DocumentRecords.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/OVString.h"

namespace {

// The document's file, open for reading for the span of one reload. The
// document's own stream is used while it has one open.
struct DocumentFile {
    explicit DocumentFile(_Molecule* molecule) {
        _DocInfo* doc = molecule->doc;
        if (!doc || !doc->file) return;
        char where[PATH_MAX];
        if (FSRefMakePath(doc->file, reinterpret_cast<UInt8*>(where), sizeof where) != noErr) return;
        path = where;
        if (molecule->docType != kDocTypeMolecule) return;
        if (doc->stream) {
            stream = doc->stream;
        } else {
            stream = std::fopen(where, "r");
            owned = stream != nullptr;
        }
    }
    ~DocumentFile() {
        if (owned) std::fclose(stream);
    }
    DocumentFile(const DocumentFile&) = delete;
    DocumentFile& operator=(const DocumentFile&) = delete;
    std::string path;         // the document's file or folder; empty without one
    std::FILE* stream = nullptr;  // a single-file document's, open
    bool owned = false;
};

// The text of section index: cached, from the compound document's
// stream, or from the document's file. *text stays null (status 0) when
// no source has the section.
int sectionText(_Molecule* molecule, DocumentFile& file, int index, char** text) {
    *text = nullptr;
    if (OVString* cached = molecule->cachedSections[index]; cached && GetOVStringLen(cached) > 0) {
        *text = strdup(GetOVStringBuffer(cached));
        return *text ? 0 : -108;
    }
    int status = 0;
    if (molecule->docType == kDocTypeWindows) {
        if (!molecule->doc || !molecule->doc->file || !molecule->storage || !molecule->storage->path) return 0;
        OVString* body = nullptr;
        status = PCStructuredStorageMakeSectionString(molecule->doc->file, molecule->storage->path, index, &body);
        if (status == 0 && body) *text = strdup(GetOVStringBuffer(body));
        DisposeOVString(&body);
        if (status == kPCNoStream) return 0;
    } else if (molecule->docType == kDocTypeDirectory && !file.path.empty()) {
        status = MakeORVANTASectionBuffer(file.path.c_str(), index, text);
        if (status == -43) return 0;
    } else if (file.stream) {
        HeaderSectionRec* rows = MoleculeSectionTable(molecule);
        if (!rows) return -108;
        // The undo emptied the molecule's section table: it is read again.
        if ((status = ParseHeaderRecordPOSIX(file.stream, rows))) return status;
        if (rows[index].length <= 0) return 0;
        status = MakeSectionBufPOSIX(file.stream, rows, index, text);
    }
    if (status) {
        std::free(*text);
        *text = nullptr;
    }
    return status == kDocNoData || status == kDocEndOfData ? 0 : status;
}

int reloadArchive(_Molecule* molecule, DocumentFile& file) {
    char* text = nullptr;
    int status = sectionText(molecule, file, kSectionArchive, &text);
    if (status == 0 && text) {
        OVString* before = nullptr;
        status = readArchive(molecule, text, &before, 0);
        DisposeOVString(&before);
        if (status == -128) status = 0;  // a damaged archive the user kept
    }
    std::free(text);
    // The surface records find their data in the document's file again.
    auto offsets = OVGetIoHooks().reloadSurfaceOffsets;
    if (offsets && file.stream && molecule->surfaces && molecule->sections &&
        molecule->sections->rows[kSectionIsoData].length > 0) {
        const int s = offsets(molecule, file.stream);
        if (!status) status = s;
    }
    return status;
}

int reloadProperties(_Molecule* molecule, DocumentFile& file) {
    char* text = nullptr;
    int status = sectionText(molecule, file, kSectionPropArchive, &text);
    if (status == 0 && text) status = loadPropArchiveText(molecule, text, false);
    std::free(text);
    return status;
}

}  // namespace

int ReloadValidResults(_Molecule* molecule, int archive, int properties) {
    if (!molecule || !molecule->main || (!archive && !properties)) return 0;
    DocumentFile file(molecule);
    int status = archive ? reloadArchive(molecule, file) : 0;
    if (properties) {
        const int s = reloadProperties(molecule, file);
        if (!status) status = s;
    }
    return status;
}
