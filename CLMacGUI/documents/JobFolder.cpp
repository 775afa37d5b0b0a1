// Job working folders of single-file documents; see JobFolder.h.
#include "CLMacGUI/documents/JobFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "CLMacGUI/documents/BinaryIO.h"
#include "CLMacGUI/documents/FileHelpers.h"
#include "CLMacGUI/documents/InputSections.h"
#include "CLMacGUI/documents/MoleculeDirectory.h"
#include "CLMacGUI/documents/OmolFile.h"
#include "CLMacGUI/documents/SafeWrite.h"
#include "CLMacGUI/model/InputText.h"

namespace {

// Moves sections of a document out to files in a job folder and merges such files back in. The
// public operations on a document first get its header table through Repair, or from their caller,
// and find each section by it. A change to the document runs in a fixed order: BeginRebuild copies
// the kept sections, AppendText adds new ones behind them, and FinishRebuild writes the final
// table and commits. Graphics requests take their own path: SpoolInfoAndGrRequestFiles decodes
// them into an info file and data files, and BundleMacGraphics encodes those into the text that
// BundleMacMol appends.
constexpr int kCannotOpen = 101;
// Returned when a request line has no '~' to set off its data count.
constexpr int kNoTilde = 108;

struct BodyExtent {
    int64_t offset = 0, size = 0;
};

// Gives the text between a section's begin and end lines; the 1 and the 2 count the line feeds of
// those lines. With a row at offset 100 of length 50, a begin text of 10 characters and an end
// text of 8, the body starts at 111 and has 30 bytes. An absent section, or one too short for its
// two lines, counts as empty.
BodyExtent Body(const HeaderSectionRec& row) {
    BodyExtent b;
    int64_t beginLength = int64_t(strlen(row.begin)), endLength = int64_t(strlen(row.end));
    b.offset = int64_t(row.offset) + beginLength + 1;
    b.size = int64_t(row.length) - beginLength - endLength - 2;
    if (row.length <= 0 || b.size < 0) b.size = 0;
    return b;
}

// A folder file written through SafeWrite from a chunk of the document.
int SpoolChunk(FILE* document, const std::string& path, int64_t offset, int64_t size, bool unixTerms) {
    SafeWriteFile out;
    if (SafeWriteBegin(&out, path.c_str()) != 0) {
        printf("Couldn't open %s - Aborting\n", path.c_str());
        return -38;
    }
    // With size 0 the copy is skipped but the commit still runs, so the caller gets an empty file
    // rather than none.
    if (size > 0) {
        int s = unixTerms ? CopyChunkPOSIXToUnixTerms(document, out.stream, offset, size)
                          : CopyChunkPOSIX(document, out.stream, offset, size);
        if (s) return s;
    }
    return SafeWriteCommit(&out, nullptr);
}

// The document rebuilt without the dropped sections, with appended ones.
struct Rebuild {
    SafeWriteFile out;
    // A row's offset points into the old document until its section is copied or appended, then
    // into the new file. Length 0 marks a section that is absent.
    HeaderSectionRec table[kSectionCount];
};

// Works on its own copy of the table, so the caller's rows keep describing the old document.
// Dropped rows are zeroed before copying, which makes the loop below pass over them.
int BeginRebuild(FILE* document, const HeaderSectionRec source[kSectionCount], const bool drop[kSectionCount],
                 Rebuild* r) {
    std::string path = SafeWritePathOfStream(document);
    if (path.empty() || SafeWriteBegin(&r->out, path.c_str()) != 0) return -38;
    memcpy(r->table, source, sizeof r->table);
    for (int i = 0; i < kSectionCount; ++i)
        if (drop[i]) r->table[i].offset = r->table[i].length = 0;
    // This first header only holds the place ahead of the sections; its offsets are still those of
    // the old document. FinishRebuild writes it again once the new ones are known.
    if (int s = WriteHeaderRecordPOSIX(r->out.stream, r->table)) return s;
    for (int i = 0; i < kSectionCount; ++i) {
        if (r->table[i].length == 0) continue;
        // Taken before the copy moves the stream, but stored in the row only afterwards, because
        // the copy still needs the old offset to read from.
        off_t at = ftello(r->out.stream);
        if (int s = CopyChunkPOSIX(document, r->out.stream, r->table[i].offset, r->table[i].length)) return s;
        r->table[i].offset = int32_t(at);
    }
    return 0;
}

// Call this only after the last AppendText: the table written here is the one readers will find
// the sections by. The commit is given the document's stream, unlike those of the folder files,
// since it is the open document that is replaced.
int FinishRebuild(FILE* document, Rebuild* r) {
    if (int s = WriteHeaderRecordPOSIX(r->out.stream, r->table)) return s;
    return SafeWriteCommit(&r->out, document);
}

// Frames the body so that Body finds it again: the row's length covers both marker lines and their
// line feeds. A body that isn't empty must end in a line feed, or the end marker would be glued to
// its last line. The row must have been dropped in BeginRebuild, or the old copy would stay in the
// file with no row pointing to it.
int AppendText(Rebuild* r, int index, const std::string& body) {
    off_t at = ftello(r->out.stream);
    std::string text = std::string(r->table[index].begin) + "\n" + body + r->table[index].end + "\n";
    if (fwrite(text.data(), 1, text.size(), r->out.stream) != text.size()) return kDocWriteInterrupted;
    r->table[index].offset = int32_t(at);
    r->table[index].length = int32_t(text.size());
    return 0;
}

// A directory or other special file of that name counts as not there, so BundleMacMol treats the
// section as having no result file.
bool FileReadable(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), R_OK) == 0;
}

int Repair(FILE* document, HeaderSectionRec table[kSectionCount]) { return AutoRepairMolFilePOSIX(document, table); }

}  // namespace

int CreateWorkingDir(const char* base, char* out, size_t size) {
    if (!base || !out || !size) return -50;
    std::string name = std::string(base) + "_Fld";
    // For base "job" the tries are "job_Fld", "job_Fld1", "job_Fld2" and so on up to
    // "job_Fld1000".
    for (int n = 0; n <= 1000; ++n) {
        std::string candidate = n ? name + std::to_string(n) : name;
        // mkdir both tests and claims the name in one step, so two jobs starting together can't
        // end up with the same folder.
        if (mkdir(candidate.c_str(), 0755) == 0) {
            snprintf(out, size, "%s", candidate.c_str());
            return 0;
        }
        // Only a taken name is worth another try; a missing parent or a refused permission would
        // fail for every number alike.
        if (errno != EEXIST) return -errno;
    }
    printf("Found more than %d %s%s directories- Aborting\n", 1002, base, "_Fld");
    return 105;
}

// Writes the folder files first and rebuilds the document last, so an error while spooling returns
// with the document's output text still in place. The input section is not written here;
// MakeInputFile does that.
int UnbundleMacMol(FILE* document, const char* folder) {
    if (!document || !folder) return -50;
    HeaderSectionRec table[kSectionCount];
    if (int s = Repair(document, table)) {
        printf("UnbundleMacMol:err %d when auto-repairing %s - Aborting\n", s, SafeWritePathOfStream(document).c_str());
        return s;
    }
    std::string base(folder);
    for (int index : {kSectionOutput, kSectionVerboseOutput}) {
        BodyExtent b = Body(table[index]);
        if (b.size > 0) {
            char first = 0;
            if (fseeko(document, b.offset, SEEK_SET) == 0) first = char(fgetc(document));
            // Otherwise the old reference line would be spooled as if it were output text; size 0
            // makes an empty file instead.
            if (first == '@') b.size = 0;  // a reference to an earlier folder
        }
        int s = SpoolChunk(document, base + "/" + ORVANTASectionFileName(index), b.offset, b.size, true);
        if (s) {
            printf("UnbundleMacMol:CopyChunkPOSIXToUnixTerms returned %d unbundling output - Aborting\n", s);
            return s;
        }
    }
    for (int index : {kSectionArchive, kSectionPropArchive, kSectionCells}) {
        // Unlike the two output files above, which are made even when empty, these exist in the
        // folder only if the document has the section.
        if (table[index].length <= 0) continue;
        BodyExtent b = Body(table[index]);
        // The cell file takes the section whole, begin and end lines included, where the others
        // get the body alone.
        if (index == kSectionCells) {
            b.offset = table[index].offset;
            b.size = table[index].length;
        }
        const char* name = ORVANTASectionFileName(index);
        if (int s = SpoolChunk(document, base + "/" + name, b.offset, b.size, true)) {
            printf("UnbundleMacMol:CopyChunkPOSIXToUnixTerms returned %d unbundling %s- Aborting\n", s, name);
            return s;
        }
    }
    // Both output sections are dropped so that the appended one-line references take their rows.
    // For the folder "/tmp/job_Fld" the first reads "@/tmp/job_Fld/output".
    bool drop[kSectionCount] = {};
    drop[kSectionOutput] = drop[kSectionVerboseOutput] = true;
    Rebuild r;
    int s = BeginRebuild(document, table, drop, &r);
    if (!s) s = AppendText(&r, kSectionOutput, "@" + base + "/output\n");
    if (!s) s = AppendText(&r, kSectionVerboseOutput, "@" + base + "/voutput\n");
    if (!s) s = FinishRebuild(document, &r);
    if (s) printf("UnbundleMacMol:RewriteFilePOSIX returned %d- Aborting\n", s);
    return s;
}

// Sections whose file is found are dropped and appended anew from it; the others are copied over
// as they are. Folder files are removed only after the commit, so a failure before it leaves the
// results in the folder.
int BundleMacMol(FILE* document, const char* folder, int keepFolder, int includeInput) {
    if (!document || !folder) return -50;
    HeaderSectionRec table[kSectionCount];
    if (int s = Repair(document, table)) return s;
    struct Merge {
        int index;
        const char* file;
    } const order[] = {{kSectionInput, "input"},   {kSectionArchive, "archive"}, {kSectionPropArchive, "proparc"},
                       {kSectionIsoData, "info"},  {kSectionRetCode, "ret_code"}, {kSectionOutput, "output"},
                       {kSectionVerboseOutput, "voutput"}};
    std::string base(folder);
    bool drop[kSectionCount] = {};
    std::vector<Merge> found;
    for (const Merge& m : order) {
        // Without includeInput the document's own input section is kept, even if the folder has an
        // input file.
        if (m.index == kSectionInput && !includeInput) continue;
        std::string path = base + "/" + m.file;
        if (FileReadable(path)) {
            found.push_back(m);
            drop[m.index] = true;
        } else if (m.index == kSectionOutput || m.index == kSectionVerboseOutput) {
            // With no file to replace it, the section may hold just the reference to this folder,
            // which would point nowhere once the folder is deleted, so it goes too.
            drop[m.index] = true;
        }
    }
    Rebuild r;
    // A failure here is carried in s: the loop and FinishRebuild are both skipped, and the code is
    // returned further down.
    int s = BeginRebuild(document, table, drop, &r);
    std::string consumed;
    for (size_t k = 0; k < found.size() && !s; ++k) {
        const Merge& m = found[k];
        std::string path = base + "/" + m.file;
        std::string body;
        if (m.index == kSectionIsoData) {
            // BundleMacGraphics writes to a stream while AppendText wants a string, so the text
            // passes through a temporary file. Its position after writing gives the size, which
            // must be read before the rewind.
            FILE* scratch = tmpfile();
            if (!scratch) {
                s = -38;
                break;
            }
            s = BundleMacGraphics(scratch, path.c_str(), folder, &consumed);
            int64_t size = ftello(scratch);
            if (!s) {
                body.resize(size_t(size));
                rewind(scratch);
                if (size && fread(&body[0], 1, size_t(size), scratch) != size_t(size)) s = -36;
            }
            fclose(scratch);
        } else {
            FILE* in = fopen(path.c_str(), "r");
            if (!in) {
                printf("Couldn't open %s - Aborting\n", path.c_str());
                s = kCannotOpen;
                break;
            }
            char buffer[65536];
            size_t n;
            while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) body.append(buffer, n);
            if (ferror(in)) {
                fprintf(stderr, "BundleMacMol: CopyChunkPOSIX returned %d transferring %s\n", -36, path.c_str());
                s = -36;
            }
            fclose(in);
            // The end line always starts a line of its own.
            if (!body.empty() && body.back() != '\n') body += '\n';
        }
        if (!s) s = AppendText(&r, m.index, body);
    }
    if (!s) s = FinishRebuild(document, &r);
    if (s) return s;
    // The data files go only now that the document holds their data.
    for (size_t at = 0; at < consumed.size();) {
        // The list has one name per line. For "gr_request.1\ngr_request.2\n" the first find gives
        // 12, the name is the 12 characters before it, and the next search starts at 13.
        size_t end = consumed.find('\n', at);
        std::string name = consumed.substr(at, end - at);
        unlinkat(AT_FDCWD, (base + "/" + name).c_str(), 0);
        at = end == std::string::npos ? consumed.size() : end + 1;
    }
    if (!keepFolder) {
        // An error from here doesn't undo the merge: the document is already committed when the
        // folder is removed.
        if (int d = deletePOSIXDirectory(folder)) {
            fprintf(stderr, "BundleMacMol: deletePOSIXDirectory(%s) returned %d\n", folder, d);
            return d;
        }
    }
    return 0;
}

// Writes a fresh keyword line, then the input from its title on, with the property input gathered
// into one block. The file is committed only when all of it was written.
int MakeInputFile(FILE* document, const char* path, const char* keywordsLine) {
    if (!document || !path) return -50;
    HeaderSectionRec table[kSectionCount];
    if (int s = Repair(document, table)) return s;
    SafeWriteFile out;
    if (SafeWriteBegin(&out, path) != 0) {
        printf("Couldn't open %s - Aborting\n", path);
        return kCannotOpen;
    }
    fprintf(out.stream, "%s\n", InputKeywordLine(keywordsLine ? keywordsLine : "").c_str());
    std::string body, section, sectionBlock, sectionRefusal, sectionAfter;
    if (table[kSectionInput].length > 0) {
        BodyExtent b = Body(table[kSectionInput]);
        body.assign(size_t(b.size), '\0');
        if (fseeko(document, b.offset, SEEK_SET) != 0 || fread(&body[0], 1, body.size(), document) != body.size())
            return -36;
    }
    const bool hasSection = table[kSectionPropInput].length > 0;
    if (hasSection && ReadWholeSection(document, table, kSectionPropInput, &section) != 0) return -36;
    // A missing section counts as closed, so that it doesn't keep the input's own block from
    // getting its end line.
    const bool sectionClosed =
        !hasSection || ReadPropertySection(section.data(), section.size(), &sectionBlock, &sectionRefusal, &sectionAfter);
    // The input after its keyword lines, which the line above replaces, as
    // every route reads them (ReadInputText); every line ends in LF, as the
    // steps' programs read lines. The job's one property input (its own
    // block, then a PROPIN section's lines) stands in one block where the
    // input's block stood, or last; what a job refuses in either (a block
    // not closed, words after its end) stays for the step to refuse too.
    InputText input;
    ReadInputText(body.data(), body.size(), &input);
    std::string text;
    const bool closed = (!input.hasPropertyBlock || input.propertyBlockEnded) && sectionClosed;
    // The text that followed either block's end is added only when both are closed. If one is
    // open, the joined block is left without its end line as well.
    const std::string blockText = "BEGINPROPIN\n" + JoinedPropertyInput(input.propertyBlock, sectionBlock) +
                                  (closed ? "ENDPROPIN\n" + input.blockEndRest + sectionAfter : "");
    // Starting at the title leaves out the old keyword lines. A titleAt of 0 copies nothing from
    // the input.
    size_t at = input.titleAt;
    for (std::string line; at > 0 && at < body.size();) {
        if (input.hasPropertyBlock && at == input.blockAt) {
            text += blockText;
            // Jumps over the block as it stood in the input, since blockText already contains its
            // lines; copying on from blockAt would give them twice.
            at = input.blockEnd;
        } else if (NextInputLine(body.data(), body.size(), &at, &line)) {
            text += line + "\n";
        }
    }
    // Without a block in the input there was no place to put the section's lines, so they follow
    // the last line. With neither, blockText goes unused.
    if (!input.hasPropertyBlock && hasSection) text += blockText;
    if (fwrite(text.data(), 1, text.size(), out.stream) != text.size()) return -36;
    return SafeWriteCommit(&out, nullptr);
}

int UnbundleMacGraphics(FILE* document, const char* folder) {
    if (!document || !folder) return -50;
    HeaderSectionRec table[kSectionCount];
    if (int s = Repair(document, table)) return s;
    // No info file is made in this case, so a later BundleMacMol that finds none in the folder
    // keeps the section as it is.
    if (table[kSectionIsoData].length <= 24) return 0;
    return SpoolInfoAndGrRequestFiles(document, folder, table);
}

// Reads records made of a line "request~count" followed by count bytes of encoded data. Each
// record adds two lines to info, the request and its data file name, which is the pairing
// BundleMacGraphics reads back. The table must describe this document as it is now, since the
// section is found by its offset.
int SpoolInfoAndGrRequestFiles(FILE* document, const char* folder, const HeaderSectionRec table[kSectionCount]) {
    if (!document || !folder) return -50;
    const HeaderSectionRec& row = table[kSectionIsoData];
    int64_t end = int64_t(row.offset) + row.length;
    std::string base(folder);
    SafeWriteFile info;
    if (SafeWriteBegin(&info, (base + "/info").c_str()) != 0) return kCannotOpen;
    if (fseeko(document, row.offset, SEEK_SET) != 0) return -36;
    char line[kSectionLineSize];
    if (!fgets(line, sizeof line, document)) return -39;  // the begin line
    // n counts requests, not data files: if the second of three has no data, the files are
    // gr_request.1 and gr_request.3, yet info names all three.
    for (int n = 1;; ++n) {
        if (ftello(document) >= end || !fgets(line, sizeof line, document)) break;
        if (strstr(line, "ENDISODATA")) break;
        // The last '~' is the separator, so a request may contain others: "a~b~164" gives the
        // request "a~b" and 164 bytes of data.
        char* tilde = strrchr(line, '~');
        if (!tilde) return kNoTilde;
        *tilde = '\0';
        long long count = strtoll(tilde + 1, nullptr, 10);
        fprintf(info.stream, "%s\ngr_request.%d\n", line, n);
        if (count <= 0) continue;
        // The announced data must lie inside the section.
        if (count > end - ftello(document)) return kDocBadOffset;
        SafeWriteFile data;
        std::string path = base + "/gr_request." + std::to_string(n);
        if (SafeWriteBegin(&data, path.c_str()) != 0) return kCannotOpen;
        // The last argument selects the direction: 0 decodes here, and BundleMacGraphics passes 1
        // to encode. The next fgets relies on the stream standing just behind the count bytes.
        if (int s = SpoolB64DataPOSIX(document, count, data.stream, 0)) return s;
        if (int s = SafeWriteCommit(&data, nullptr)) return s;
    }
    // Info is committed after the data files, so once it is in place the files it names for
    // requests with data are there too.
    return SafeWriteCommit(&info, nullptr);
}

int BundleMacGraphics(FILE* out, const char* infoPath, const char* folder, std::string* consumed) {
    if (!out || !infoPath || !folder) return -50;
    FILE* info = fopen(infoPath, "r");
    if (!info) return kCannotOpen;
    int dir = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        fclose(info);
        return -errno;
    }
    int s = 0;
    char request[kSectionLineSize], name[kSectionLineSize];
    // Lines are taken in pairs, a request and its file name; a last request without a name line
    // ends the loop and is not written.
    while (!s && fgets(request, sizeof request, info) && fgets(name, sizeof name, info)) {
        request[strcspn(request, "\r\n")] = '\0';
        name[strcspn(name, "\r\n")] = '\0';
        // Data names are single components opened inside the folder, never
        // followed through links.
        int fd = IsSafeComponentName(name) ? openat(dir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1;
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            if (fd >= 0) close(fd);
            // A request whose data can't be opened is kept with a count of 0, which
            // SpoolInfoAndGrRequestFiles reads as a request without data. Its name isn't added to
            // consumed, so the caller doesn't remove that file by name.
            fprintf(out, "%s~0\n", request);
            continue;
        }
        FILE* data = fdopen(fd, "r");
        if (!data) {
            // Needed only when fdopen fails; after it succeeds the descriptor belongs to the
            // stream, and fclose closes it.
            close(fd);
            s = -38;
            break;
        }
        if (st.st_size > 0) {
            // The encoded length has to stand in the line before the data, so the data are encoded
            // into a temporary file first and measured there.
            FILE* encoded = tmpfile();
            if (!encoded) s = -38;
            if (!s) s = SpoolB64DataPOSIX(data, st.st_size, encoded, 1);
            if (!s) {
                long length = ftell(encoded);
                fprintf(out, "%s~%ld\n", request, length);
                rewind(encoded);
                s = CopyChunkPOSIX(encoded, out, 0, length);
            }
            if (encoded) fclose(encoded);
        }
        fclose(data);
        // Listed only after its data were copied without error, as the caller deletes what is
        // named here.
        if (!s && consumed) *consumed += std::string(name) + "\n";
    }
    close(dir);
    fclose(info);
    return s;
}
