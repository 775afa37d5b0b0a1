// File-type detection, reading by type, the open-documents event; see FileType.h.
#include "CLMacGUI/documents/FileType.h"

#include <strings.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CLMacGUI/documents/InputSections.h"
#include "CLMacGUI/documents/IoHooks.h"
#include "CLMacGUI/documents/CurrentMolecule.h"
#include "CLMacGUI/model/EntityPools.h"
#include "CLMacGUI/documents/MoleculeDirectory.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/documents/OmolFile.h"
#include "CLMacGUI/documents/SafeWrite.h"
#include "CLMacGUI/documents/SectionFile.h"
#include "CLMacGUI/formats/ForeignFile.h"
#include "CLMacGUI/documents/Archive.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/documents/PropArchiveReader.h"
#include "CLMacGUI/model/Propin.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/model/Preferences.h"
#include "CLMacGUI/documents/CellFiles.h"

namespace {

// Decides what kind a file is and loads an open document into its molecule accordingly. Detection
// tries the file's name first and reads its lines only when the name settles nothing. Loading
// hands foreign kinds to their own readers; for other kinds it tries the section header, then text
// marks for a damaged document, a plain input file or PDB, and alerts the user if none fits. The
// tests share one stream and move its position, so each content test rewinds before it reads.
bool StartsWith(const char* line, const char* prefix) { return strncmp(line, prefix, strlen(prefix)) == 0; }

void Upcase(char* text) {
    for (char* p = text; *p; ++p) *p = char(toupper(static_cast<unsigned char>(*p)));
}

// fgets into a 1024-byte buffer, the line end cut.
bool ReadLine(FILE* file, char* line) {
    // A line longer than the buffer arrives in pieces, and callers that count lines count each
    // piece.
    if (!fgets(line, kSectionLineSize, file)) return false;
    line[strcspn(line, "\r\n")] = '\0';
    return true;
}

// Expects upper-cased text and matches substrings. HF or MP2 counts only together with a listed
// basis set, so "HF 3-21G" passes and "HF" alone does not, while a name such as "AM1" is enough by
// itself.
bool LooksLikeKeywords(const char* line) {
    auto has = [&](const char* word) { return strstr(line, word) != nullptr; };
    if (has("HF") || has("MP2"))
        for (const char* basis : {"STO-3G", "3-21G", "6-31G*", "6-31G**", "6-311G**"})
            if (has(basis)) return true;
    if (has("DFT") && has("DN")) return true;
    for (const char* word : {"MNDO", "AM1", "PM3", "SYBYL", "MERCK", "MMFF", "MM2", "MM3", "ALLINGER"})
        if (has(word)) return true;
    return false;
}

std::string BaseName(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Whether any line of the stream (from its start) passes the test.
template <typename Test>
bool AnyLine(FILE* file, Test test) {
    rewind(file);
    char line[kSectionLineSize];
    while (fgets(line, sizeof line, file))
        if (test(line)) return true;
    return false;
}

// Returns -39 after the alert, so ProcessDataFile can pass the result straight back as its status.
int AlertUnrecognisedContent(_DocInfo* document) {
    std::string name = " this molecule";
    char path[PATH_MAX];
    if (document->file && FSRefMakePath(document->file, reinterpret_cast<UInt8*>(path), sizeof path) == noErr)
        name = BaseName(path);
    std::string message = "OrvantaModel could not recognize the contents of \"" + name + "\".";
    OVModelAlert(kAlertNoteAlert, message.c_str(), nullptr, nullptr, nullptr, nullptr, 8);
    return -39;
}

}  // namespace

// The first line can settle the type at once. A keyword match is only provisional: the scan of the
// following lines may replace it with a more definite format, and it is returned only if nothing
// else turns up.
uint32_t FileTypeFromContent(FILE* file) {
    rewind(file);
    char line[kSectionLineSize];
    if (!ReadLine(file, line)) return 0;
    // These two marks are compared without regard to case and before the line is upper-cased.
    if (strncasecmp(line, "Oani", 4) == 0) return kFileTypeExchange;
    if (strncasecmp(line, "Ostp", 4) == 0) return kFileTypeCollection;
    Upcase(line);
    uint32_t type = 0;
    if (StartsWith(line, "INPUT=")) {
        type = kFileTypeMolecule;
    } else if (StartsWith(line, "MULTIPLE=")) {
        type = kFileTypeListPackage;
    } else if (StartsWith(line, "HEADER") || StartsWith(line, "COMPND")) {
        type = kFileTypePDB;
    } else if (strstr(line, "MOL ")) {
        char* end = nullptr;
        long number = strtol(line, &end, 10);
        // The line must begin with a positive number: "  12 MOL X" yields 12 and is accepted,
        // while "MOL X" has no digits to convert and "0 MOL X" gives 0. Both of those go on to the
        // line scan.
        if (end != line && number > 0) type = kFileTypeSybyl;
    } else if (strstr(line, "MACROMODEL")) {
        type = kFileTypeMacroModel;
    } else if (LooksLikeKeywords(line)) {
        type = kFileTypeInput;
    }
    if (type != 0 && type != kFileTypeInput) return type;
    // The line scan: line 1 upper-cased, the others as read.
    int number = 1;
    // The first line is still in the buffer, so the body runs once before the next read. Being
    // upper-cased, that line matches the marks in either case; later lines must have them in
    // capitals.
    do {
        if (strstr(line, "@<TRIPOS>MOLECULE")) return kFileTypeMol2;
        // The version mark counts only on the fourth line, where an MDL molfile has its counts
        // line.
        if (number == 4 && (strstr(line, "V2000") || strstr(line, "V3000"))) return kFileTypeMDL;
        if (StartsWith(line, "HEADER") || StartsWith(line, "CONECT") || StartsWith(line, "HETATM") ||
            StartsWith(line, "ATOM "))
            return kFileTypePDB;
        if (StartsWith(line, "ENDCART")) return kFileTypeInput;
        ++number;
    } while (ReadLine(file, line));
    // Reached at the end of the file with kFileTypeInput from the first line's keywords, or 0.
    return type;
}

int DetermineFileTypeOfPath(uint32_t* type, const char* path) {
    if (!type) return 0;
    *type = 0;
    if (!path) return 0;
    std::string name = BaseName(path);
    size_t dot = name.rfind('.');
    // A name whose only dot comes first, such as ".omol", has no extension.
    std::string extension = dot == std::string::npos || dot == 0 ? "" : name.substr(dot + 1);
    static const struct {
        const char* extension;
        uint32_t type;
    } kExtensions[] = {{"olst", kFileTypeListPackage}, {"omol", kFileTypeMolecule}, {"oxf", kFileTypeExchange},
                       {"skc", kFileTypeSKC},          {"tgf", kFileTypeTGF},       {"sdf", kFileTypeMDL},
                       {"orvanta", kFileTypeWindows},  {"smiles", kFileTypeSmiles}, {"smi", kFileTypeSmiles},
                       {"xyz", kFileTypeXYZ}};
    bool contentOnly = strcasecmp(extension.c_str(), "mol") == 0;
    if (!contentOnly) {
        // A listed extension settles the kind without opening the file, so "a.XYZ" gets its type
        // even when the file cannot be read.
        for (const auto& e : kExtensions)
            if (strcasecmp(extension.c_str(), e.extension) == 0) return *type = e.type, 0;
        if (strcasecmp(name.c_str(), "_orvantadir") == 0) return *type = kFileTypeListDirectory, 0;
        // Something must come before the ending: "joboutput" and "job.output" are text, but a file
        // named just "output" is judged by its content.
        if (name.size() > 6 && strcasecmp(name.c_str() + name.size() - 6, "output") == 0)
            return *type = kFileTypeText, 0;
    }
    FILE* file = fopen(path, "r");
    // A file that cannot be opened leaves the type 0, the same answer as for unknown content.
    if (!file) return 0;
    *type = FileTypeFromContent(file);
    fclose(file);
    return 0;
}

int DetermineFileType(uint32_t* type, const FSRef* fileRef) {
    // Cleared first, so a reference without a path still leaves a defined answer.
    if (type) *type = 0;
    char path[PATH_MAX];
    if (!fileRef || FSRefMakePath(fileRef, reinterpret_cast<UInt8*>(path), sizeof path) != noErr) return 0;
    return DetermineFileTypeOfPath(type, path);
}

// The stream must be open and the document's data must already hold a molecule. The order of the
// attempts matters: the section header is tried before the searches for marks, because a sound
// document may also contain the text they look for.
int ProcessDataFile(_DocInfo* document) {
    if (!document || !document->stream) return -38;
    _Molecule* molecule = static_cast<_Molecule*>(document->data);
    if (!molecule) return -50;
    if (document->type == kFileTypeExchange) return -1;
    // A foreign reader takes over completely; the section table and the closing steps below are
    // not touched on this route.
    if (ForeignReaderFor(document->type)) return ReadForeignFile(document, molecule, document->stream);
    HeaderSectionRec* rows = MoleculeSectionTable(molecule);
    if (!rows) return -108;
    initKeywordArrayPOSIX(rows);
    FILE* file = document->stream;
    switch (document->type) {
    case kFileTypeWindows:
        // A Windows document is read as a whole list by its container.
        return AlertUnrecognisedContent(document);
    default: break;
    }
    int status;
    // A document whose line ends were turned to CR LF or CR reads as the
    // text it was written as, with no repair.
    FILE* scratch = nullptr;
    bool parsed = ParseHeaderRecordPOSIX(file, rows) == 0;
    // The second parse runs on whatever stream TakeLFLineEnds leaves in file. A non-null scratch
    // tells the code below that the text came from a copy.
    if (!parsed && TakeLFLineEnds(&file, document->readOnly, &scratch) == 0)
        parsed = ParseHeaderRecordPOSIX(file, rows) == 0;
    if (parsed) {
        status = ReadOmolFile(molecule, file);
        // Read from a copy: the surface data do not lie in the file at the
        // offsets read, so the surfaces are computed again when asked for.
        if (scratch) {
            OVModelInvalidateSurfaces(molecule);
            fclose(scratch);
        }
    } else if (AnyLine(file, [](const char* l) { return strstr(l, "BEGININPUT") != nullptr; })) {
        char path[PATH_MAX] = "";
        std::string name;
        if (document->file && FSRefMakePath(document->file, reinterpret_cast<UInt8*>(path), sizeof path) == noErr)
            name = BaseName(path);
        // The repair gets the same section table, and the document is read only if the repair
        // succeeds.
        status = RepairMacOrvantaMolecule(file, name.c_str(), document->readOnly, rows);
        if (status == 0) status = ReadOmolFile(molecule, file);
    } else if (AnyLine(file, [](const char* l) { return strstr(l, "ENDCART") != nullptr; })) {
        // Starts the table afresh, dropping any rows the failed header parses may have filled.
        initKeywordArrayPOSIX(rows);
        // The loaders of this branch take a path instead of the open stream.
        std::string path = SafeWritePathOfStream(file);
        status = loadORVANTAInput(molecule, path.c_str());
        if (status == 0) {
            int s = loadORVANTAArchive(molecule, path.c_str());
            if (s != -128) status = s;  // kept damaged is the user's choice
            char* retcode = nullptr;
            // The return code is optional: when its section cannot be read, status stays as it was
            // and loading goes on.
            if (status == 0 && MakeORVANTASectionBuffer(path.c_str(), kSectionRetCode, &retcode) == 0)
                GetJobRetCode(molecule, retcode);
            free(retcode);
        }
        if (status == 0) {
            // The old cell tree is released before the loader builds a new one, and only once the
            // input and archive are in.
            FreeCellTree(&molecule->cells);
            status = loadORVANTACell(molecule, path.c_str());
        }
    } else if (FileTypeFromContent(file) == kFileTypePDB) {
        rewind(file);
        // Through the foreign reader, which names the line of a refusal.
        _MoleculeList* list = molecule->view ? molecule->view->list : nullptr;
        molecule->docType = kFileTypePDB;  // no molecule document's results (its models take it too)
        status = list ? ForeignReaderFor(kFileTypePDB)(document, list, molecule, file) : -50;
    } else {
        // A "MOL " line numbered 0 is no molecule.
        return AlertUnrecognisedContent(document);
    }
    if (status == 0 && molecule->docType == kDocTypeDirectory) {
        // The graphics requests and property archive of the molecule
        // directory (its property input was read with its input).
        const std::string input = SafeWritePathOfStream(file);
        auto graphics = OVGetIoHooks().readDirectoryGraphics;
        // The hook may be unset, in which case the graphics requests are skipped and the property
        // archive is still read.
        if (graphics) status = graphics(molecule, input.c_str());
        if (status == 0) status = loadORVANTAProparc(molecule, input.c_str());
    }
    // These two steps also run after a failed read; only the early returns above skip them.
    SetMainMoleculeProperties(molecule, Mpreferences.ExpertMode);
    SetScaleForMolecule(molecule, 0, initScale);
    return status;
}
