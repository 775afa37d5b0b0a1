// Molecule and list directories; see MoleculeDirectory.h.
#include "CLMacGUI/documents/MoleculeDirectory.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "CLMacGUI/documents/CmdList.h"
#include "CLMacGUI/documents/Reports.h"
#include "CLMacGUI/model/InputText.h"
#include "CLMacGUI/documents/JobFolder.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/documents/OmolFile.h"
#include "CLMacGUI/documents/SafeWrite.h"
#include "CLMacGUI/documents/SectionFile.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/StructureText.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/documents/CellFiles.h"
#include "CLMacGUI/documents/IoHooks.h"
#include "CLMacGUI/model/ModelHooks.h"

namespace {

// Indexed by section number, so the order must follow the kSection constants. The graphics section
// has no single file of its own: it is spread over "info" and the request files, and
// MakeORVANTASectionFilename answers with the folder for it.
const char* const kSectionFiles[kSectionCount] = {"input", "archive", "proparc", "propin", "molstate", "vibstate",
                                                  "output", "cell", "", "info", "retcode", "voutput"};

// This request and the entity below describe the same surface in two notations, so a change of
// type, property, value or resolution belongs in both.
const char kDefaultSurfaceRequest[] = "surface=VDW property=potential(charges) value=0.000 resolution=high";
const char kDefaultSurfaceEntity[] =
    "TYPE=VDW~PROP=potential(charges)~ISOVAL=0.000~DMODE=3~REZ=high~PVAL=-40.0@40.0~DISP=0~SWAP=0~";

// A section text without its end line (directory files carry none).
std::string WithoutEndLine(const std::string& text, int index) {
    const char* end = GetSectionKeyword(index, 0);
    // The search runs from the back, so the same word earlier in the body does not cut the text
    // short. The cut is then moved to the start of that line: for "a\nEND\n" with the keyword END,
    // "a\n" is left. Whatever follows the end line goes too.
    size_t at = text.rfind(end);
    if (at == std::string::npos) return text;
    size_t lineStart = at;
    while (lineStart > 0 && text[lineStart - 1] != '\n' && text[lineStart - 1] != '\r') --lineStart;
    return text.substr(0, lineStart);
}

// One file of a folder. A file that cannot be made (-38) fails like a
// write that breaks off (kDocWriteInterrupted): a folder without one of its
// files must not pass for a whole molecule or list.
int WriteFolderFile(const std::string& path, const std::string& text) {
    int s = SafeWriteBytes(path.c_str(), text.data(), text.size());
    // -38 stays apart from the other failures because ReportUnwrittenFile words its alert by it.
    return s == 0 || s == -38 ? s : kDocWriteInterrupted;
}

// One section file; nothing for an empty text.
int WriteSectionFile(const std::string& folder, int index, const std::string& text, const char* prefix = "") {
    // The text is tested before the prefix is added, so no file is made that holds the prefix
    // alone.
    if (text.empty()) return 0;
    return WriteFolderFile(folder + "/" + kSectionFiles[index], std::string(prefix) + text);
}

// The alert of a folder left unfinished at one of its files: a molecule
// folder at a section file, a list folder at its sheet. kind is "molecule"
// or "list", what is "section" or "sheet".
void ReportUnwrittenFile(const std::string& folder, const char* kind, const char* what, const char* file,
                         int status) {
    // With no slash in folder, rfind gives npos, and adding 1 wraps to 0, so the whole string
    // becomes the name.
    const std::string name = folder.substr(folder.rfind('/') + 1);
    const std::string message = std::string("The ") + kind + " folder \"" + name + "\" could not be saved.";
    const std::string why = std::string("Its ") + what + " file \"" + file + "\" " +
                            (status == -38 ? "could not be made" : "could not be written") + ": the folder holds no whole " +
                            kind + " and is not marked as one.";
    OVModelAlert(kAlertStopAlert, message.c_str(), why.c_str(), nullptr, nullptr, nullptr, 8);
}

// The input file's text: keywords, title, charge and multiplicity, the
// short structure text.
int ComposeDirectoryInput(_Molecule* molecule, const char* keywords, std::string* out) {
    OVString* text = nullptr;
    // From here each step runs only while s is 0, so the first failure falls through to the
    // disposal at the end, and out is changed only when the whole text was built.
    int s = BuftoContinuatedOVString(keywords, 79, &text);
    if (!s) s = AddLineToOVString(&text, molecule->name ? molecule->name : "");
    char line[64];
    snprintf(line, sizeof line, "%d %d\n", molecule->calc.charge, molecule->calc.multiplicity);
    if (!s) s = AddToOVString(&text, line);
    if (!s) s = SaveStructure(&text, molecule->main, 0);
    if (!s) *out = GetOVStringBuffer(text);
    DisposeOVString(&text);
    return s;
}

// "info" and "gr_request.<n>" from section 8: the cached text, else the
// previous document's section.
int SpoolGraphics(_Molecule* molecule, FILE* previous, const std::string& folder) {
    OVString* cached = molecule->cachedSections[kSectionIsoData];
    HeaderSectionRec table[kSectionCount];
    initKeywordArrayPOSIX(table);
    if (cached && GetOVStringLen(cached) > 0) {
        // SpoolInfoAndGrRequestFiles reads from a file by way of a section table, so the cached
        // text goes into a scratch file and the table gets one row covering it from offset 0. The
        // begin line is put in front, and the row's length counts it. Closing the scratch file
        // also deletes it.
        FILE* scratch = tmpfile();
        if (!scratch) return -38;
        std::string text = std::string("BEGINISODATA\n") + GetOVStringBuffer(cached);
        int s = fwrite(text.data(), 1, text.size(), scratch) == text.size() ? 0 : -36;
        table[kSectionIsoData].offset = 0;
        table[kSectionIsoData].length = int32_t(text.size());
        if (!s) s = SpoolInfoAndGrRequestFiles(scratch, folder.c_str(), table);
        fclose(scratch);
        return s;
    }
    if (!previous || molecule->sections->rows[kSectionIsoData].length <= 24) return 0;
    return SpoolInfoAndGrRequestFiles(previous, folder.c_str(), molecule->sections->rows);
}

int MakeFolder(const std::string& path) {
    // A folder that exists already is reused with whatever it holds; other failures come back as
    // the negated errno.
    if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return -errno;
    struct stat info;
    // lstat does not follow links, so a symbolic link of this name, even one to a folder, is
    // refused with -48, as is a plain file.
    if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return -48;
    return 0;
}

}  // namespace

// Tells whether name can stand as a single component below a parent folder. The savers check it
// before they join it to a path, so that a molecule or list name cannot lead to another folder.
bool IsSafeComponentName(const char* name) {
    if (!name || !*name) return false;
    size_t n = strlen(name);
    // The longest name accepted has 254 bytes.
    if (n >= 255 || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return false;
    for (size_t i = 0; i < n; ++i) {
        // As unsigned values the bytes of non-ASCII characters are 128 and above; as signed ones
        // they could be negative and fail the test for control characters.
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c == '/' || c < 32 || c == 127) return false;
    }
    return true;
}

const char* ORVANTASectionFileName(int index) {
    return index >= 0 && index < kSectionCount ? kSectionFiles[index] : nullptr;
}

// Sections are siblings of the input file: for "/a/water/input" the archive section gives
// "/a/water/archive". The graphics section gives the folder itself with its slash, "/a/water/". A
// path without a slash has no folder to work from and returns -37.
int MakeORVANTASectionFilename(const char* inputPath, int index, std::string* path) {
    if (index < 0 || index >= kSectionCount || !path) return -50;
    if (!inputPath) return -37;
    std::string input(inputPath);
    size_t slash = input.rfind('/');
    if (slash == std::string::npos) return -37;
    *path = input.substr(0, slash) + "/" + kSectionFiles[index];
    if (index == kSectionIsoData) *path = input.substr(0, slash + 1);
    return 0;
}

// Reads a whole section file into memory that the caller must release with free. On failure the
// buffer is null. The codes tell a missing file (-43) from an empty one (kDocNoData), and callers
// treat the two differently from a failed read.
int MakeORVANTASectionBuffer(const char* inputPath, int index, char** buffer) {
    if (!buffer) return -50;
    *buffer = nullptr;
    std::string path;
    if (int s = MakeORVANTASectionFilename(inputPath, index, &path)) return s;
    FILE* file = fopen(path.c_str(), "r");
    if (!file) return -43;
    struct stat info;
    // The check is made on the open file, since a folder can be opened for reading too; the
    // graphics section's path is one, and ends here with -43.
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
        fclose(file);
        return -43;
    }
    if (info.st_size == 0) {
        fclose(file);
        return kDocNoData;
    }
    char* text = static_cast<char*>(malloc(size_t(info.st_size) + 21));
    if (!text) {
        fclose(file);
        return -108;
    }
    size_t got = fread(text, 1, size_t(info.st_size), file);
    fclose(file);
    if (got != size_t(info.st_size)) {
        free(text);
        return kDocFileTooSmall;
    }
    // The spare bytes are cleared so that the text ends in nulls and can be used as a C string.
    memset(text + got, 0, 21);
    *buffer = text;
    return 0;
}

// The document's file of a directory molecule is its input file, and the section files are found
// from that path. An empty result means that the molecule is no directory document or that its
// path could not be had.
std::string MoleculeDirectoryInput(const _Molecule* molecule) {
    char path[4096];
    if (!molecule || molecule->docType != kDocTypeDirectory || !molecule->doc || !molecule->doc->file ||
        FSRefMakePath(molecule->doc->file, reinterpret_cast<UInt8*>(path), sizeof path) != noErr)
        return std::string();
    return path;
}

// Returns 0 with a null body when there is nothing to carry along: results that no longer fit the
// molecule, no directory of its own, or a file that is missing or empty. Callers must therefore
// test body as well as the status. The caller frees it.
int OwnDirectoryResultText(_Molecule* molecule, int index, char** body) {
    if (!body) return -50;
    *body = nullptr;
    if (!molecule) return -50;
    switch (index) {
    case kSectionPropArchive:
        // The property archive has to pass both tests, its own and, by falling through, the one
        // for computed data that the other results share.
        if (propDataInvalid(molecule)) return 0;
        [[fallthrough]];
    case kSectionArchive:
    case kSectionOutput:
    case kSectionRetCode:
    case kSectionVerboseOutput:
        if (compDataInvalid(molecule)) return 0;
        break;
    default: return -50;
    }
    const std::string input = MoleculeDirectoryInput(molecule);
    if (input.empty()) return 0;
    int s = MakeORVANTASectionBuffer(input.c_str(), index, body);
    return s == -43 || s == kDocNoData ? 0 : s;
}

std::string ORVANTAMarkerText(bool list) {
    const char* stars = "*************************************************************************\n";
    const char* bang = "*                                !!!!!                                  *\n";
    std::string text = std::string(stars) + bang +
                       "*   This file must be present for orvanta to recognize this directory   *\n";
    text += list ? "*   as the parent directory of multiple sub-molecules.                  *\n"
                 : "*   as containing valid orvanta input and output data.                  *\n";
    return text + bang + stars;
}

// The marker is what makes a folder count as a molecule or list, so the savers write it last, once
// the other files are in place.
int WriteORVANTAMarker(const char* folder, bool list) {
    if (!folder) return -50;
    std::string text = ORVANTAMarkerText(list);
    std::string path = std::string(folder) + (list ? "/_orvantadir" : "/_orvanta");
    return SafeWriteBytes(path.c_str(), text.data(), text.size());
}

// Looks for a marker by name only, ignoring case, and does not tell a molecule from a list. The
// answer is in isOurs; a return of 0 just means that the folder could be read.
int DirIsORVANTAMolOrList(const char* folder, int* isOurs) {
    if (!folder || !isOurs) return -50;
    *isOurs = 0;
    DIR* dir = opendir(folder);
    if (!dir) return -43;
    while (struct dirent* entry = readdir(dir)) {
        if (strcasecmp(entry->d_name, "_orvanta") == 0 || strcasecmp(entry->d_name, "_orvantadir") == 0) {
            *isOurs = 1;
            break;
        }
    }
    closedir(dir);
    return 0;
}

// Writes the input, the cells, the graphics and the carried results in turn, and the marker at the
// end. Once s is set the remaining steps are skipped, so a folder that failed part way gets no
// marker from this call.
int SaveORVANTAMol(_Molecule* molecule, FILE* previous, const char* name, const char* parentFolder) {
    if (!molecule || !molecule->main || !parentFolder) return -50;
    if (!IsSafeComponentName(name)) return -37;
    std::string folder = std::string(parentFolder) + "/" + name;
    if (int s = MakeFolder(folder)) return s;
    // Only a molecule document has sections to copy from its file. For a directory the file is its
    // plain input text, and its results come from OwnDirectoryResultText instead.
    if (molecule->docType != kDocTypeMolecule) previous = nullptr;

    OVString *keywords = nullptr, *initialRecord = nullptr;
    HeaderSectionRec carry[kSectionCount];
    int keepGraphics = 1;
    int s = BuildSectionTableFromCmdList(molecule, previous, &keywords, &keepGraphics, &initialRecord, carry);
    // The section whose file failed, for the alert.
    int failed = -1;
    // Notes which section failed on its way to returning the status. As later steps wait for s to
    // be 0, the index stays that of the first failure.
    auto writeSection = [&](int index, const std::string& text) {
        const int status = WriteSectionFile(folder, index, text);
        if (status) failed = index;
        return status;
    };
    std::string input;
    if (!s) s = ComposeDirectoryInput(molecule, GetOVStringBuffer(keywords) ? GetOVStringBuffer(keywords) : "", &input);
    if (!s) s = writeSection(kSectionInput, input);
    // The cell list when the molecule has one; cells never read travel as read.
    OVString* cells = molecule->cachedSections[kSectionCells];
    if (!s && molecule->cells) {
        OVString* lines = nullptr;
        s = AddToOVString(&lines, "BEGIN_CELL_DEFINITIONS\n");
        if (!s) s = WriteCells(molecule, &lines);
        if (!s) s = AddToOVString(&lines, "END_CELL_DEFINITIONS\n");
        if (!s) s = writeSection(kSectionCells, GetOVStringBuffer(lines));
        DisposeOVString(&lines);
    } else if (!s && cells && GetOVStringLen(cells) > 0) {
        s = writeSection(kSectionCells, WithoutEndLine(GetOVStringBuffer(cells), kSectionCells));
    }
    // The graphics requests and their data files: every request of the
    // molecule's surfaces, with the data it has while they still fit the
    // molecule; without the surfaces' reader, the stored section as it is.
    if (!s) {
        if (auto write = OVGetIoHooks().writeDirectoryGraphics)
            s = write(molecule, previous, keepGraphics, folder.c_str());
        else if (keepGraphics && !(molecule->editFlags & kEditSurfaces))
            s = SpoolGraphics(molecule, previous, folder);
    }
    for (int i = 0; i < kSectionCount && !s; ++i) {
        // A positive length in carry marks a section that goes along. Its text comes from the
        // first source at hand: the cached text, then the previous document, then the molecule's
        // own directory.
        if (carry[i].length <= 0) continue;
        std::string text;
        OVString* cached = molecule->cachedSections[i];
        if (cached && GetOVStringLen(cached) > 0) {
            text = GetOVStringBuffer(cached);
        } else if (previous) {
            char* body = nullptr;
            s = MakeSectionBufPOSIX(previous, carry, i, &body);
            // A section without data is no failure: its text stays empty and WriteSectionFile
            // makes no file for it.
            if (s == kDocNoData) s = 0;
            if (body) text = body;
            free(body);
        } else if (molecule->docType == kDocTypeDirectory) {
            // A directory saved under a new name takes its own results along.
            char* body = nullptr;
            s = OwnDirectoryResultText(molecule, i, &body);
            if (body) text = body;
            free(body);
        }
        text = WithoutEndLine(text, i);
        // The initial record is added after the end line has been cut off; added earlier, it would
        // stand behind that line and be cut off with it.
        if (!s && i == kSectionPropArchive && initialRecord) text += GetOVStringBuffer(initialRecord);
        if (!s) s = writeSection(i, text);
    }
    DisposeOVString(&keywords);
    DisposeOVString(&initialRecord);
    // Only section files written through writeSection raise this alert; a failure in composing the
    // input or in the graphics step is left to the returned status.
    if (failed >= 0) ReportUnwrittenFile(folder, "molecule", "section", kSectionFiles[failed], s);
    if (!s) s = WriteORVANTAMarker(folder.c_str(), false);
    return s;
}

int SaveORVANTAList(_Molecule* const* members, int count, const char* sheetText, const char* name,
                    const char* parentFolder) {
    if (!parentFolder || (count > 0 && !members)) return -50;
    if (!IsSafeComponentName(name)) return -37;
    std::string folder = std::string(parentFolder) + "/" + name;
    if (int s = MakeFolder(folder)) return s;
    // The sheet holds the list's cells, plots and layout: a folder without
    // it must not pass for the whole list.
    if (sheetText && *sheetText) {
        // The sheet goes first, so a failure here stops the save before any member folder is made.
        if (int s = WriteFolderFile(folder + "/sheet", sheetText)) {
            ReportUnwrittenFile(folder, "list", "sheet", "sheet", s);
            return s;
        }
    }
    for (int i = 0; i < count; ++i) {
        _Molecule* m = members[i];
        // The member's own document supplies the results it carries.
        FILE* previous = nullptr;
        char path[4096];
        // A member whose file cannot be found or opened is saved with previous null, from what it
        // holds in memory and, for a directory, from its own result files.
        if (m->doc && m->doc->file && FSRefMakePath(m->doc->file, reinterpret_cast<UInt8*>(path), sizeof path) == noErr)
            previous = fopen(path, "r");
        int s = SaveORVANTAMol(m, previous, m->name, folder.c_str());
        if (previous) fclose(previous);
        // The first member that fails ends the save without the list's marker; members already
        // written keep their folders and markers.
        if (s) return s;
    }
    return WriteORVANTAMarker(folder.c_str(), true);
}

// Fills a folder that must exist already with an input file, the default surface request and the
// cached archives, and turns the molecule into a directory document on the way. It does not write
// the folder's marker.
int AutogenOrvantaModelSurfaces(_Molecule* molecule, const char* folder) {
    if (!molecule || !molecule->main || !folder) return -50;
    OVString* keywords = nullptr;
    int s = ComposeKeywordsLine(molecule, &keywords);
    std::string input;
    if (!s) s = ComposeDirectoryInput(molecule, GetOVStringBuffer(keywords), &input);
    DisposeOVString(&keywords);
    std::string base(folder);
    if (!s) s = SafeWriteBytes((base + "/input").c_str(), input.data(), input.size());
    if (s) return s;
    // The type changes only once the input file is written, so a failure up to that point leaves
    // the molecule as the kind of document it was.
    molecule->docType = kDocTypeDirectory;
    // Old surfaces are released before the default one is added; the other way round the new
    // request could go with them.
    OVModelReleaseResults(molecule, kReleaseSurfaces);
    // The default surface: its request in the molecule and in "info".
    if (auto add = OVGetIoHooks().addSurfaceRequest) {
        const char* infos[] = {kDefaultSurfaceRequest};
        if ((s = add(molecule, kDefaultSurfaceEntity, infos, 1))) return s;
    }
    // The info file is written even when no addSurfaceRequest hook is installed, so the folder has
    // its request in either case.
    std::string info = std::string(kDefaultSurfaceRequest) + " pending\ngr_request.1\n";
    if ((s = SafeWriteBytes((base + "/info").c_str(), info.data(), info.size()))) return s;
    const char* prefix = "Orvanta Database-Extracted Properties Archive\n \n";
    for (int index : {kSectionArchive, kSectionPropArchive}) {
        OVString* cached = molecule->cachedSections[index];
        // Only archives held in memory are written; one that is not cached gets no file.
        if (!cached || GetOVStringLen(cached) == 0) continue;
        std::string text = WithoutEndLine(GetOVStringBuffer(cached), index);
        if ((s = WriteSectionFile(base, index, text, index == kSectionPropArchive ? prefix : ""))) return s;
    }
    return 0;
}

// Reads the keywords and the structure from the same input text, then marks the molecule as a
// directory document if that succeeded. An input file that is missing or empty returns its code
// before the molecule is touched.
int loadORVANTAInput(_Molecule* molecule, const char* inputPath) {
    char* text = nullptr;
    if (int s = MakeORVANTASectionBuffer(inputPath, kSectionInput, &text)) return s;
    OVString* keywords = nullptr;
    ParseInputForCmdList(text, &keywords, nullptr, nullptr, nullptr, nullptr);
    TakeKeywordsLine(molecule, GetOVStringBuffer(keywords));
    DisposeOVString(&keywords);
    // The property input is one text: the input's own block, then the
    // directory's "propin" file where it has one.
    char* propin = nullptr;
    const int found = MakeORVANTASectionBuffer(inputPath, kSectionPropInput, &propin);
    // A null section tells readInput that there is no separate property text. A missing or empty
    // "propin" ends up here as well, so neither stops the load.
    const char* section = found == 0 ? (propin ? propin : "") : nullptr;
    int s = readInput(molecule, text, section);
    // These two codes mean text that could not be understood. If UnreadableInput finds a reason,
    // the user is told and the alert's result replaces the code; otherwise the code stands. For
    // "/a/water/input" the alert names "water".
    if (s == kStructBadLine || s == kStructEndOfText) {
        const std::string why = UnreadableInput(text, strlen(text), section, section ? strlen(section) : 0);
        // A directory is named after its folder.
        const std::string folder = std::string(inputPath).substr(0, std::string(inputPath).rfind('/'));
        if (!why.empty()) s = AlertUnreadableDocument(folder.substr(folder.rfind('/') + 1).c_str(), why);
    }
    // Freed only now because section points into this buffer and is still read when the alert is
    // composed.
    free(propin);
    free(text);
    // Running out of data is a normal end for an input file, so these codes count as success and
    // the document type is set.
    if (s == kDocNoData || s == kDocEndOfData) s = 0;
    if (!s) molecule->docType = kDocTypeDirectory;
    return s;
}
