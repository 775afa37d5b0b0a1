// Command-list parameters and the carry-over table; see CmdList.h.
#include "CLMacGUI/documents/CmdList.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CLMacGUI/documents/InputSections.h"
#include "CLMacGUI/model/InputText.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/documents/TextHelpers.h"
#include "CLMacGUI/model/CalcSetup.h"
#include "CLMacGUI/model/Keywords.h"
#include "CLMacGUI/documents/IoHooks.h"
#include "CLMacGUI/documents/ListPackage.h"
#include "CLMacGUI/documents/MoleculeDirectory.h"
#include "CLMacGUI/documents/OmolFile.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/StructureText.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/model/Propin.h"
#include "CLMacGUI/model/Properties.h"

namespace {

// The molecule's surface requests with their status words (IoHooks.h); 0
// and no text without the surfaces.
int SurfaceRequestsText(_Molecule* molecule, OVString** text) {
    auto requests = OVGetIoHooks().surfaceRequests;
    return requests ? requests(molecule, text) : 0;
}

// Next line of a NUL-terminated text; false at its end.
bool NextLine(const char** cursor, char* line, int size) {
    if (!*cursor || !**cursor) return false;
    Msgets(cursor, line, size - 1);
    // A line longer than the buffer: skip the rest of it.
    if (int(strlen(line)) == size - 1) {
        // Drops the tail of an overlong line together with its line end, be it CR, LF or both, so
        // the next call starts on a new line and not in the middle of this one.
        const char* p = *cursor;
        while (*p && *p != '\n' && *p != '\r') ++p;
        if (*p == '\r') ++p;
        if (*p == '\n') ++p;
        *cursor = p;
    }
    return true;
}

// Reads a four-character field at a zero-based column. Columns past the end of the line count as
// blanks, so a short line gives 0 and is not overread.
int Column(const char* line, int from) {
    char field[5] = {0};
    size_t n = strlen(line);
    for (int i = 0; i < 4; ++i) field[i] = size_t(from + i) < n ? line[from + i] : ' ';
    return atoi(field);
}

// Words of a line split at blanks and tabs, at most max of them.
int SplitWords(const char* line, std::string* words, int max) {
    // The result counts all words, also those beyond max that are not stored. A caller can thus
    // tell a line of exactly max words from a longer one.
    int count = 0;
    const char* p = line;
    while (*p) {
        while (*p == ' ' || *p == '\t') ++p;
        if (!*p) break;
        const char* start = p;
        while (*p && *p != ' ' && *p != '\t') ++p;
        if (count < max) words[count] = std::string(start, size_t(p - start));
        ++count;
    }
    return count;
}

// Leaves a blank after each token; ParseProparcForCmdList trims the last one when a record is
// done.
int AppendToken(OVString** text, const char* token) {
    if (int status = AddToOVString(text, token)) return status;
    return AddToOVString(text, " ");
}

}  // namespace

// Outputs are filled as far as the text allows: refusal and keywords are handed over even when the
// read fails. Keywords and property text are appended to what the caller's strings hold, and
// counts are added to, so the caller must clear them first.
int ParseInputForCmdList(const char* body, OVString** keywords, OVString** propin, int32_t* counts, int* charge,
                         int* multiplicity, std::string* refusal) {
    if (!body) return kDocNullBuffer;
    const size_t length = strlen(body);
    InputText input;
    const int read = ReadInputText(body, length, &input);
    if (refusal) *refusal = input.refusal;
    if (keywords && !input.keywords.empty())
        if (int status = AddToOVString(keywords, input.keywords.c_str())) return status;
    if (read) return kDocEndOfData;
    // A charge that was not read leaves the caller's defaults in place.
    if (input.chargeRead) {
        if (charge) *charge = input.charge;
        if (multiplicity) *multiplicity = input.multiplicity;
    }
    std::string line;
    for (size_t at = input.structureAt; counts && NextInputLine(body, length, &at, &line) &&
                                        line.find("ENDCART") == std::string::npos;) {
        int z;
        double x, y, w;
        // A centre line is one with an atomic number and three more numbers: "8 0.0 0.0 0.1" adds
        // one to counts[8]. Other lines are passed over, and the range check keeps the index
        // within 1 to 102.
        if (sscanf(line.c_str(), "%d %lf %lf %lf", &z, &x, &y, &w) == 4 && z >= 1 && z <= 102) counts[z]++;
    }
    if (!input.hasPropertyBlock) return 0;
    if (propin) {
        std::string block = input.propertyBlock;
        if (!block.empty()) block.pop_back();  // the last line's LF
        // A line feed parts the block from property text that is already there.
        if (*propin && GetOVStringLen(*propin) > 0)
            if (int status = AddToOVString(propin, "\n")) return status;
        if (int status = AddToOVString(propin, block.c_str())) return status;
    }
    // An unfinished block is still handed over in propin, but the result tells the caller that its
    // end is missing.
    return input.propertyBlockEnded ? 0 : kDocEndOfData;
}

// Returns kDocEndOfData for fewer than three lines. The name buffers must hold 64 bytes each and
// are left unchanged when the archive does not name the file.
int ParseArchiveForCmdList(const char* body, int charge, int multiplicity, int* archiveState, char* wfnName,
                           char* hessian) {
    if (!body) return kDocNullBuffer;
    const char* cursor = body;
    char line[kSectionLineSize];
    for (int i = 0; i < 3; ++i)
        if (!NextLine(&cursor, line, sizeof line)) return kDocEndOfData;
    // After the loop, line holds the third line: charge in columns 16 to 19, multiplicity in 20 to
    // 23, state in 28 to 31, counted from 0. An archive for another charge or multiplicity is
    // reported as having no state.
    int state = Column(line, 28);
    if (Column(line, 16) != charge || Column(line, 20) != multiplicity) state = kArchiveStateNone;
    if (archiveState) *archiveState = state;
    int found = 0;
    // At most two lines naming a file are considered. One without a second word uses up its turn
    // all the same.
    while (found < 2 && NextLine(&cursor, line, sizeof line)) {
        char first[64], second[64];
        bool isHessian = strstr(line, "HESSIAN") != nullptr;
        bool isWave = !isHessian && strstr(line, "WAVEFUNC") != nullptr;
        if (!isHessian && !isWave) continue;
        ++found;
        if (sscanf(line, "%63s %63s", first, second) != 2) continue;
        char* out = isHessian ? hessian : wfnName;
        if (out) snprintf(out, 64, "%s", second);
    }
    return 0;
}

// Scans for PROP STRING records, collects the tokens of the two keyword records and notes the
// marker. A null target is still parsed, so that the cursor moves past its values. The three flags
// are written even when an append fails.
int ParseProparcForCmdList(const char* body, OVString** initialKeywords, OVString** propKeywords, int* hasRecords,
                           int* hasInitial, int* hasMarker) {
    int records = 0, initial = 0, marker = 0;
    int status = 0;
    if (body) {
        const char* cursor = body;
        char line[kSectionLineSize];
        while (!status && NextLine(&cursor, line, sizeof line)) {
            // Any line at all counts as a record, whether or not it is one of the kinds handled
            // below.
            records = 1;
            std::string words[6];
            int count = SplitWords(line, words, 6);
            if (count < 3 || words[0] != "PROP" || words[1] != "STRING") continue;
            OVString** target = nullptr;
            bool isInitial = false;
            if (words[2] == "MAC_PRO_MARKER") {
                marker = 1;
                continue;
            } else if (words[2] == "INITIAL_KEYWORDS") {
                initial = 1;
                isInitial = true;
                target = initialKeywords;
            } else if (words[2] == "PROP_KEYWORDS") {
                target = propKeywords;
            } else {
                continue;
            }
            // A missing, unreadable or negative count becomes 0, and then no values are taken.
            long n = count > 3 ? strtol(words[3].c_str(), nullptr, 10) : 0;
            if (n < 0) n = 0;
            char token[kSectionLineSize];
            // Five words, as in PROP STRING INITIAL_KEYWORDS 2 BEGIN, mean that the values follow
            // one per line, which is the layout MakeProparcInitKeywordsBuffer writes. In the other
            // layout a separate line comes first and the values may share lines.
            if (count == 5) {
                for (long i = 0; i < n && !status && NextLine(&cursor, line, sizeof line); ++i) {
                    if (strstr(line, "ENDPROPARC")) break;  // the section ends first
                    token[0] = '\0';
                    const char* p = line;
                    while (*p == ' ' || *p == '\t') ++p;
                    NDParseString(p, token, sizeof token);
                    if (target && token[0]) status = AppendToken(target, token);
                }
            } else {
                if (!NextLine(&cursor, line, sizeof line)) break;
                // Without BEGIN on the line after the heading the initial keywords count as
                // absent, so the flag is taken back and callers fall back on the input's keywords.
                if (!strstr(line, "BEGIN") && isInitial) {
                    initial = 0;
                    continue;
                }
                // Counts tokens across lines, since one line may hold several; a heading with 5
                // may be met by a line of three and a line of two.
                long taken = 0;
                while (taken < n && !status && NextLine(&cursor, line, sizeof line)) {
                    if (strstr(line, "ENDPROPARC")) break;
                    const char* p = line;
                    while (*p && taken < n && !status) {
                        if (*p == ' ' || *p == '\t') {
                            ++p;
                            continue;
                        }
                        const char* before = p;
                        int kind = parseString(&p, token, sizeof token);
                        // If parseString finds no token or does not move, one character is skipped
                        // by hand; otherwise this loop would not end.
                        if (kind == kTokenNone || p == before) {
                            ++p;  // a character that starts no token
                            continue;
                        }
                        ++taken;
                        // A token starting with BIGMOLECULE counts towards n but is not copied.
                        // Leaving it out of the count would make the loop read one token too many.
                        if (target && strncmp(token, "BIGMOLECULE", 11) != 0) status = AppendToken(target, token);
                    }
                }
            }
            if (target && *target) TrimOVString(*target);
        }
    }
    if (hasRecords) *hasRecords = records;
    if (hasInitial) *hasInitial = initial;
    if (hasMarker) *hasMarker = marker;
    return status;
}

// Overwrites the state field of the third line in place, the same columns 28 to 31 that
// ParseArchiveForCmdList reads. The text keeps its length, so recorded section lengths still hold.
// Fewer than two line ends give kDocEndOfData.
int ResetAbbreviatedArchiveFlag(char* body) {
    if (!body) return kDocNullBuffer;
    char* p = body;
    for (int i = 0; i < 2; ++i) {
        p = strpbrk(p, "\r\n");
        if (!p) return kDocEndOfData;
        // CR LF is one line end; counting it as two would put the change on the wrong line.
        if (*p == '\r' && p[1] == '\n') ++p;
        ++p;
    }
    size_t lineLength = strcspn(p, "\r\n");
    // Only within the line: a short third line is left as it is.
    if (lineLength >= 32) memcpy(p + 28, "-88 ", 4);
    return 0;
}

// Turns a keywords line into a PROPARC record and puts it ahead of the existing text. "A B" gives
// the heading with count 2, the lines "A" and "B" in quotes, END and the marker record. Null or
// blank keywords leave the target as it is.
int MakeProparcInitKeywordsBuffer(OVString** target, const char* keywords) {
    if (!target) return kDocNullBuffer;
    if (!keywords || !*keywords) return 0;
    std::string text;
    int n = 0;
    const char* p = keywords;
    while (*p) {
        while (*p == ' ' || *p == '\t') ++p;
        if (!*p) break;
        const char* start = p;
        while (*p && *p != ' ' && *p != '\t') ++p;
        text += "     \"" + std::string(start, size_t(p - start)) + "\"\n";
        ++n;
    }
    if (n == 0) return 0;
    char head[64];
    // The heading is made last because it carries the number of words, known once the loop is
    // done.
    snprintf(head, sizeof head, "PROP STRING INITIAL_KEYWORDS %d BEGIN\n", n);
    text = head + text + "END\nPROP STRING MAC_PRO_MARKER = \"YES\"\n";
    return AddCharsToBeginningOfOVString(target, text.data(), int32_t(text.size()));
}

// Copies from the molecule's table the rows that outlive a job in the given state; the other rows
// keep their initial values. keepGraphics is cleared for the states that drop the graphics but not
// set otherwise, so the caller must start it at 1.
void FillCarryOverTable(int jobState, int archiveState, const HeaderSectionRec molecule[kSectionCount],
                        HeaderSectionRec carry[kSectionCount], int* keepGraphics) {
    initKeywordArrayPOSIX(carry);
    // Each list ends with -1, which the copying loop below relies on to stop.
    static const int kCompleted[] = {1, 2, 6, 10, 11, -1};
    static const int kAbbreviated[] = {1, 2, 6, -1};
    static const int kWithArchive[] = {1, 2, -1};
    static const int kProperty[] = {1, 2, 6, 11, -1};
    static const int kNone[] = {-1};
    const int* rows = kNone;
    bool keep = true;
    switch (jobState) {
    case kJobCompleted:
    case kJobRetry: rows = kCompleted; break;
    case kJobRerun:
    case kJobPending:
        // Before a rerun, earlier results are carried only when the archive is an abbreviated one;
        // otherwise nothing is.
        rows = archiveState == kArchiveStateAbbreviated ? kAbbreviated : kNone;
        keep = false;
        break;
    case kJobPendingWithArchive:
        rows = kWithArchive;
        keep = false;
        break;
    case kJobPropertyPending:
    case kJobGraphicsPending: rows = kProperty; break;
    // Other states, an error among them, carry no rows but leave the graphics flag alone.
    default: break;
    }
    for (const int* r = rows; *r >= 0; ++r) carry[*r] = molecule[*r];
    if (keepGraphics && !keep) *keepGraphics = 0;
}

int PlanJobState(const JobPlanInput* input) {
    // The command text is thrown away here; the buffer is there because the planner writes the
    // text along with finding the state.
    std::vector<char> commands(65536);
    return PlanJobCommands(input, commands.data(), int(commands.size()));
}

int PlanJobCommands(const JobPlanInput* input, char* commandText, int commandSize) {
    // The text is emptied first, so the returns below that do not reach the planner leave an empty
    // string and no stale commands.
    if (commandText && commandSize > 0) commandText[0] = '\0';
    if (!input) return kJobError;
    // Stored results whose keywords are not known (no INITIAL_KEYWORDS and
    // no property records) are kept as they are: nothing still valid is
    // dropped on a guess.
    const bool results = input->archiveState != kArchiveStateNone && input->archiveState != kArchiveStateAbbreviated;
    // A mismatch of charge or multiplicity overrides this shortcut and lets the planner decide.
    if (results && !input->archiveMismatch && (!input->oldKeywords || !*input->oldKeywords))
        return kJobCompleted;
    // Without a planner installed, the job counts as completed and its results are kept.
    auto plan = OVGetIoHooks().planJob;
    return plan ? plan(input, 0, commandText, commandSize) : kJobCompleted;
}

// Counts are indexed by atomic number, so water gives counts[1] = 2 and counts[8] = 1. Numbers
// outside 1 to 102 are left out, and a missing molecule or structure gives all zeros.
void CountElements(const _Molecule* molecule, int32_t counts[kCmdElementSlots]) {
    memset(counts, 0, sizeof(int32_t) * kCmdElementSlots);
    for (int i = 0; molecule && molecule->main && i < molecule->main->centreCount; ++i) {
        const int z = molecule->main->centres[i]->atomicNumber;
        if (z >= 1 && z <= 102) ++counts[z];
    }
}

int ComposeKeywordsLine(const _Molecule* molecule, OVString** line) {
    if (!molecule || !line) return -50;
    return ComposeORVANTAKeywordsLine(&molecule->calc, line);
}

void TakeKeywordsLine(_Molecule* molecule, const char* keywords) {
    if (!molecule || !keywords) return;
    // The translator takes a writable text, so it works on a copy and the caller's keywords stay
    // unchanged.
    std::string text(keywords);
    XlateORVANTAKeywordsLine(molecule, &text[0], nullptr);
}

// Works out which stored sections survive a save. It composes the job as it now stands, gathers
// what the stored results were made with, lets the planner compare the two, and copies the
// surviving rows into table. The stored side comes from the molecule directory, the cached texts
// or the previous file, as docType and previous decide.
int BuildSectionTableFromCmdList(_Molecule* molecule, FILE* previous, OVString** keywordsLine, int* keepGraphics,
                                 OVString** initialRecord, HeaderSectionRec table[kSectionCount]) {
    if (!molecule || !molecule->sections || !table) return -50;
    initKeywordArrayPOSIX(table);
    if (keepGraphics) *keepGraphics = 1;
    int archiveState = kArchiveStateNone;
    int mismatch = 0;
    char hessian[64] = "", wfnName[64] = "";
    OVString* initial = nullptr;
    OVString* propKeywords = nullptr;
    // keywordsLine must not be null, as ComposeKeywordsLine refuses that with -50. Leaving at this
    // point is simple because nothing else has been allocated yet.
    int status = ComposeKeywordsLine(molecule, keywordsLine);
    if (status) return status;
    // The planner also weighs the property input and the surface requests.
    OVString* propin = nullptr;
    OVString* surfaces = nullptr;
    // A text that cannot be composed is dropped, and the planning goes on without it.
    if (composePropin(molecule, &molecule->calc, &propin)) DisposeOVString(&propin);
    if (SurfaceRequestsText(molecule, &surfaces)) DisposeOVString(&surfaces);
    int32_t counts[kCmdElementSlots];
    CountElements(molecule, counts);
    const int charge = molecule->calc.charge, multiplicity = molecule->calc.multiplicity;
    int readStatus = 0;
    // Sets the state only when the archive parses. No state in a readable archive, which is also
    // the answer for a different charge or multiplicity, is passed on to the planner as a
    // mismatch.
    auto parseArchive = [&](const char* body) {
        int state = kArchiveStateNone;
        int s = ParseArchiveForCmdList(body, charge, multiplicity, &state, wfnName, hessian);
        if (s == 0) {
            archiveState = state;
            if (state == kArchiveStateNone) mismatch = 1;
        }
        return s;
    };
    OVString* cachedArchive = molecule->cachedSections[kSectionArchive];
    if (!previous && molecule->docType == kDocTypeDirectory && !(cachedArchive && GetOVStringLen(cachedArchive) > 0)) {
        // The molecule directory's own results: its archive is the engine's
        // whole archive, whose state stands as written (only an archive that
        // came from elsewhere, such as the name database, is abbreviated),
        // and the result files it holds count as present sections.
        HeaderSectionRec* rows = molecule->sections->rows;
        // The archive must come before the property archive, whose handling tests the archive
        // state found here.
        for (int index : {kSectionArchive, kSectionPropArchive, kSectionOutput, kSectionRetCode, kSectionVerboseOutput}) {
            OVString* cached = molecule->cachedSections[index];
            const bool hasCache = cached && GetOVStringLen(cached) > 0;
            char* body = nullptr;
            const int s = OwnDirectoryResultText(molecule, index, &body);
            // Without a cached text the row describes the file in the directory: offset 0 and its
            // whole length, or length 0 when there is no text. A cached text gets its length
            // further down.
            if (!hasCache) {
                rows[index].offset = 0;
                rows[index].length = body ? int32_t(strlen(body)) : 0;
            }
            // A text that does not parse leaves the state unknown; it never
            // fails the save.
            const char* text = hasCache ? GetOVStringBuffer(cached) : body;
            if (text && index == kSectionArchive) parseArchive(text);
            if (text && index == kSectionPropArchive) {
                int hasRecords = 0, hasInitial = 0, hasMarker = 0;
                // Records made without the keywords known are kept as they are.
                if (ParseProparcForCmdList(text, &initial, &propKeywords, &hasRecords, &hasInitial, &hasMarker) == 0 &&
                    hasRecords && !hasInitial && archiveState == kJobError)
                    archiveState = 0;
            }
            free(body);
            // The first read error is kept for the result, but the remaining sections are still
            // looked at.
            if (s && !readStatus) readStatus = s;
        }
    } else if (!previous) {
        // A Windows-version document stores the engine's whole archive, so
        // its state stands as written, as a molecule directory's does.
        const bool wholeArchive = molecule->docType == kDocTypeWindows;
        OVString* archive = molecule->cachedSections[kSectionArchive];
        if (archive && GetOVStringLen(archive) > 0) {
            readStatus = parseArchive(GetOVStringBuffer(archive));
            // A finished archive from elsewhere is marked as abbreviated both in its cached text
            // and in the local state. The two must change together, since the text is what a later
            // read will go by.
            if (readStatus == 0 && archiveState == 0 && !wholeArchive) {
                ResetAbbreviatedArchiveFlag(GetOVStringBuffer(archive));
                archiveState = kArchiveStateAbbreviated;
            }
        }
        OVString* proparc = molecule->cachedSections[kSectionPropArchive];
        if (!readStatus && !propDataInvalid(molecule) && proparc && GetOVStringLen(proparc) > 0)
            readStatus = ParseProparcForCmdList(GetOVStringBuffer(proparc), &initial, &propKeywords, nullptr,
                                                nullptr, nullptr);
    } else if (molecule->docType == kDocTypeMolecule) {
        HeaderSectionRec* rows = molecule->sections->rows;
        // This refills the molecule's own rows from the previous file, and the tests and the
        // carry-over below read those rows.
        if (int s = ParseHeaderRecordPOSIX(previous, rows)) return s;
        char* body = nullptr;
        if (rows[kSectionArchive].length > 0) {
            // A cached archive replaces the stored one on write; parse that.
            OVString* cached = molecule->cachedSections[kSectionArchive];
            if (cached && GetOVStringLen(cached) > 0) {
                readStatus = parseArchive(GetOVStringBuffer(cached));
            } else if ((readStatus = MakeSectionBufPOSIX(previous, rows, kSectionArchive, &body)) == 0) {
                readStatus = parseArchive(body);
            }
            free(body);
            // Reset because the next block uses and frees the same pointer, also when it takes a
            // cached text and reads nothing from the file.
            body = nullptr;
        }
        if (!readStatus && rows[kSectionPropArchive].length > 0) {
            int hasRecords = 0, hasInitial = 0, hasMarker = 0;
            OVString* cached = molecule->cachedSections[kSectionPropArchive];
            const char* text = nullptr;
            if (cached && GetOVStringLen(cached) > 0) {
                text = GetOVStringBuffer(cached);
            } else if ((readStatus = MakeSectionBufPOSIX(previous, rows, kSectionPropArchive, &body)) == 0) {
                text = body;
            }
            if (text)
                readStatus = ParseProparcForCmdList(text, &initial, &propKeywords, &hasRecords, &hasInitial,
                                                    &hasMarker);
            free(body);
            if (!readStatus && hasRecords && !hasInitial) {
                // Records without their initial keywords were made for the keywords in the
                // previous input, so these are used instead. initialRecord, when wanted, receives
                // them as a PROPARC record for the caller to store.
                readStatus = GetInputFileKeywords(molecule, previous, &initial);
                if (!readStatus && initialRecord)
                    readStatus = MakeProparcInitKeywordsBuffer(initialRecord, GetOVStringBuffer(initial));
                if (archiveState == kJobError) archiveState = 0;
            }
        }
    }
    // Stored results stand unless an edit changed what they describe.
    if (editsInvalidateResults(molecule)) {
        // With the old keywords, names and state gone, PlanJobCommands cannot take its shortcut
        // that keeps the results. The strings are emptied here and disposed of at the end.
        if (initial) ClearOVString(initial);
        if (propKeywords) ClearOVString(propKeywords);
        archiveState = kArchiveStateNone;
        hessian[0] = wfnName[0] = '\0';
    }
    // A cached text counts as a present section.
    for (int i = 0; i < kSectionCount; ++i) {
        // Needed before the rows are copied: a section that exists only as cached text would
        // otherwise have length 0 in the carry-over table.
        OVString* cached = molecule->cachedSections[i];
        if (molecule->sections->rows[i].length == 0 && cached && GetOVStringLen(cached) > 0)
            molecule->sections->rows[i].length = GetOVStringLen(cached);
    }
    // A missing text stays null for the planner, unlike an empty one.
    auto text = [](OVString* t) -> const char* { return t ? GetOVStringBuffer(t) : nullptr; };
    // The plan borrows all these texts, so they are disposed of only after the planner has run.
    JobPlanInput plan = {keywordsLine && *keywordsLine ? GetOVStringBuffer(*keywordsLine) : "",
                         archiveState,
                         mismatch,
                         molecule->editFlags,
                         text(initial),
                         text(propin),
                         text(propKeywords),
                         text(surfaces),
                         hessian,
                         wfnName,
                         counts,
                         charge,
                         multiplicity};
    int jobState = PlanJobState(&plan);
    FillCarryOverTable(jobState, archiveState, molecule->sections->rows, table, keepGraphics);
    DisposeOVString(&initial);
    DisposeOVString(&propKeywords);
    DisposeOVString(&propin);
    DisposeOVString(&surfaces);
    // Having no stored data is not an error for a save. For other read errors the table has been
    // filled all the same.
    return readStatus == kDocNoData ? 0 : readStatus;
}

// Reads a saved document's job parameters. The numbers are reset here but the strings are not, and
// keywords and propin are appended to, so the caller must pass a zeroed structure. A section that
// is missing or does not parse is no error; the result is 0 once the header has been read.
int GetCmdListParams(FILE* document, CmdListParams* params) {
    if (!params) return -50;
    HeaderSectionRec table[kSectionCount];
    if (int status = ParseHeaderRecordPOSIX(document, table)) return status;
    params->hessian[0] = params->wfnName[0] = '\0';
    params->inputRefusal.clear();
    params->multiplicity = 1;
    params->charge = 0;
    params->archiveState = kArchiveStateNone;
    memset(params->counts, 0, sizeof params->counts);
    // Gives false for an absent or unreadable section, which makes each section below optional.
    // The buffer is copied and freed at once.
    auto body = [&](int index, std::string* out) {
        char* text = nullptr;
        if (table[index].length <= 0 || MakeSectionBufPOSIX(document, table, index, &text) != 0) return false;
        *out = text;
        free(text);
        return true;
    };
    std::string text;
    // The input comes first because the archive is checked against the charge and multiplicity
    // read here.
    if (body(kSectionInput, &text))
        ParseInputForCmdList(text.c_str(), &params->keywords, &params->propin, params->counts, &params->charge,
                             &params->multiplicity, &params->inputRefusal);
    if (body(kSectionArchive, &text))
        ParseArchiveForCmdList(text.c_str(), params->charge, params->multiplicity, &params->archiveState,
                               params->wfnName, params->hessian);
    if (body(kSectionPropArchive, &text)) {
        int hasRecords = 0, hasInitial = 0, hasMarker = 0;
        SetOVString(&params->propKeywords, "");
        ParseProparcForCmdList(text.c_str(), &params->initialKeywords, &params->propKeywords, &hasRecords,
                               &hasInitial, &hasMarker);
        if (hasRecords) {
            // Without recorded initial keywords, the present keywords of the input are taken to be
            // those the results were made with.
            if (!hasInitial) SetOVString(&params->initialKeywords, GetOVStringBuffer(params->keywords));
            // Besides missing initial keywords, the marker record also turns an error state into 0
            // here, whereas BuildSectionTableFromCmdList looks at the missing keywords alone.
            if ((hasMarker || !hasInitial) && params->archiveState == kJobError) params->archiveState = 0;
        }
    }
    if (ReadWholeSection(document, table, kSectionPropInput, &text) == 0) {
        // A PROPIN section of its own: read with the input's block as the
        // job's one property input, as the document reader reads it.
        std::string block, refusal;
        ReadPropertySection(text.data(), text.size(), &block, &refusal);
        // The refusal met first, in the input, is kept in favour of this one.
        if (params->inputRefusal.empty()) params->inputRefusal = refusal;
        // The input's block was stored without its last line feed, so one is put back before
        // joining; the joined text loses its last line feed again.
        const char* own = params->propin ? GetOVStringBuffer(params->propin) : nullptr;
        std::string joined = JoinedPropertyInput(own && *own ? std::string(own) + "\n" : "", block);
        if (!joined.empty() && joined.back() == '\n') joined.pop_back();
        SetOVString(&params->propin, joined.c_str());
    }
    if (body(kSectionIsoData, &text)) {
        const char* cursor = text.c_str();
        const char* end = cursor + text.size();
        while (cursor < end) {
            const char* lineEnd = static_cast<const char*>(memchr(cursor, '\n', size_t(end - cursor)));
            if (!lineEnd) lineEnd = end;
            std::string line(cursor, size_t(lineEnd - cursor));
            cursor = lineEnd < end ? lineEnd + 1 : end;
            if (line.find("ENDISODATA") != std::string::npos) break;
            // Each entry is a line of description, a tilde and a byte count, followed by that many
            // bytes of data. For "density~120" the text "density" is listed and 120 bytes are
            // skipped. The last tilde is the one that counts, so the description may contain
            // others.
            size_t tilde = line.rfind('~');
            if (tilde == std::string::npos) continue;
            AddLineToOVString(&params->isoInfo, line.substr(0, tilde).c_str());
            long bytes = strtol(line.c_str() + tilde + 1, nullptr, 10);
            // A count larger than the remaining text is cut to it, which keeps the cursor from
            // passing the end.
            if (bytes > 0) cursor += std::min<long>(bytes, long(end - cursor));
        }
    }
    return 0;
}

// Frees the strings held by the structure; the structure itself remains the caller's.
void DisposeCmdListParams(CmdListParams* params) {
    if (!params) return;
    DisposeOVString(&params->keywords);
    DisposeOVString(&params->initialKeywords);
    DisposeOVString(&params->propin);
    DisposeOVString(&params->propKeywords);
    DisposeOVString(&params->isoInfo);
}

namespace {

// A string property's texts joined with blanks; "" when there is none.
std::string joinedProperty(PropRec* list, const char* name) {
    // The zeros stand when the property does not exist, and the result is then "". Null entries
    // are skipped without leaving a double blank.
    int rows = 0, cols = 0, kind = 0;
    propGetAttrs(list, name, &rows, &cols, &kind);
    char** strings = kind == kPropKindString ? propGetStringArray(list, name) : nullptr;
    std::string out;
    for (int i = 0; strings && i < rows * cols; ++i)
        if (strings[i]) {
            if (!out.empty()) out += ' ';
            out += strings[i];
        }
    return out;
}

}  // namespace

// Plans a job for the molecule in memory. Unlike BuildSectionTableFromCmdList it takes the old
// keywords from the molecule's properties and the state and file names from setup. The outcome
// goes to state; the return value tells only whether the plan could be made, so it is 0 even for a
// planned error.
int RunCmdList(_Molecule* molecule, const CalcSetup* setup, int* state, char* commandText, int commandSize) {
    if (!molecule || !setup) return -50;
    OVString* line = nullptr;
    if (int s = ComposeORVANTAKeywordsLine(setup, &line)) {
        DisposeOVString(&line);
        return s;
    }
    OVString* propin = nullptr;
    OVString* surfaces = nullptr;
    if (composePropin(molecule, setup, &propin)) DisposeOVString(&propin);
    if (SurfaceRequestsText(molecule, &surfaces)) DisposeOVString(&surfaces);
    int32_t counts[kCmdElementSlots];
    CountElements(molecule, counts);
    // These two strings must outlive the plan, which keeps pointers into them. When old is empty,
    // PlanJobCommands treats the keywords as unknown and keeps finished results.
    const std::string old = joinedProperty(molecule->properties, "INITIAL_KEYWORDS");
    const std::string oldProp = joinedProperty(molecule->properties, "PROP_KEYWORDS");
    JobPlanInput plan = {line ? GetOVStringBuffer(line) : "",
                         setup->archiveState,
                         0,
                         molecule->editFlags,
                         old.c_str(),
                         propin ? GetOVStringBuffer(propin) : nullptr,
                         oldProp.empty() ? nullptr : oldProp.c_str(),
                         surfaces ? GetOVStringBuffer(surfaces) : nullptr,
                         setup->hessianName,
                         setup->orbitalSetName,
                         counts,
                         setup->charge,
                         setup->multiplicity};
    const int planned = PlanJobCommands(&plan, commandText, commandSize);
    if (state) *state = planned;
    DisposeOVString(&line);
    DisposeOVString(&propin);
    DisposeOVString(&surfaces);
    return 0;
}

// An empty result means there is no objection. A refusal noted while reading the input goes ahead
// of the check of charge and multiplicity.
std::string CmdListChargeRefusal(const CmdListParams* params, const char* moleculeName) {
    if (!params) return "";
    if (!params->inputRefusal.empty()) return params->inputRefusal;
    const char* keywords = params->keywords ? GetOVStringBuffer(params->keywords) : nullptr;
    const char* propin = params->propin ? GetOVStringBuffer(params->propin) : nullptr;
    return JobRefusal(moleculeName, keywords, propin, params->counts, kCmdElementSlots, params->charge,
                      params->multiplicity);
}

std::string SavedJobRefusal(const char* path, const char* moleculeName) {
    FILE* document = path ? fopen(path, "rb") : nullptr;
    if (!document) return "";
    // The braces zero the structure, which GetCmdListParams needs because it appends to the
    // strings it finds there.
    CmdListParams params = {};
    // A document whose header cannot be read gives no refusal, like one that cannot be opened. The
    // text is a copy, so it remains valid after the parameters are disposed of.
    const std::string refusal = GetCmdListParams(document, &params) == 0 ? CmdListChargeRefusal(&params, moleculeName) : "";
    DisposeCmdListParams(&params);
    fclose(document);
    return refusal;
}

// A path to a file is reduced to the folder that holds it: /a/b/list becomes /a/b. A folder, or a
// path that does not exist, is returned as given.
std::string SubmittedListFolder(const char* listPath) {
    std::string folder = listPath ? listPath : "";
    struct stat info;
    if (stat(folder.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) folder = folder.substr(0, folder.rfind('/'));
    return folder;
}

std::string SavedListRefusal(const char* listPath) {
    std::vector<ListMemberItem> members;
    uint64_t bytes = 0;
    // A list that cannot be scanned gives no refusal. Otherwise the members are tried in scan
    // order, and the first refusal found stands for the whole list.
    if (ScanListPackageMembers(SubmittedListFolder(listPath).c_str(), &members, &bytes) != 0) return "";
    for (const ListMemberItem& member : members)
        if (std::string refusal = SavedJobRefusal(member.path.c_str(), member.name.c_str()); !refusal.empty())
            return refusal;
    return "";
}
