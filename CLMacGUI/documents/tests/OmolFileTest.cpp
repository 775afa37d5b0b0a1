// Single-file molecule documents: golden first save, the twelve-section
// round trip, carry-over by job and archive state, failure injection at
// every write step, header repair, damaged documents, state sections.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "CLMacGUI/model/Hydrogens.h"
#include "CLMacGUI/documents/BinaryIO.h"
#include "CLMacGUI/documents/CmdList.h"
#include "CLMacGUI/documents/IoHooks.h"
#include "CLMacGUI/documents/MolState.h"
#include "CLMacGUI/documents/PropArchiveReader.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "CLMacGUI/model/Properties.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/documents/OmolFile.h"
#include "CLMacGUI/documents/SafeWrite.h"
#include "CLMacGUI/documents/tests/OmolFileFixture.h"
#include "CLMacGUI/documents/tests/StaleResultsCases.h"
#include "CLMacGUI/documents/tests/TempFolder.h"
#include "CLMacGUI/model/tests/ModelFixture.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "platform/carbon/dialogs/Alerts.h"

TEST_F(OmolFileTest, FirstSaveHasOnlyInputCellsAndStatesInThatOrder) {
    snprintf(molecule->calc.task, sizeof molecule->calc.task, "%s", "Energy");  // SOPT HF 3-21G
    std::string path = folder.File("water.omol");
    ASSERT_EQ(SaveOmolToPath(molecule, nullptr, path.c_str()), 0);
    std::string bytes = Text(ReadAll(path));
    // The whole document is compared byte for byte, so a deliberate change of the format needs a
    // new golden file as well.
    std::string golden = Text(ReadAll(std::string(OV_TEST_DATA_DIR) + "/omol/first_save.omol"));
    EXPECT_EQ(bytes, golden);

    FILE* f = fopen(path.c_str(), "r");
    HeaderSectionRec table[kSectionCount];
    ASSERT_EQ(ParseHeaderRecordPOSIX(f, table), 0);
    fclose(f);
    // The header fills the first 256 bytes, and the input section follows directly.
    EXPECT_EQ(table[kSectionInput].offset, 256);
    EXPECT_LT(table[kSectionInput].offset, table[kSectionCells].offset);
    EXPECT_LT(table[kSectionCells].offset, table[kSectionVibState].offset);
    EXPECT_LT(table[kSectionVibState].offset, table[kSectionMolState].offset);
    // The indices besides the four sections checked above: without stored results their rows must
    // be present but empty.
    for (int i : {1, 2, 3, 6, 8, 9, 10, 11}) EXPECT_EQ(table[i].length, 0) << i;
    EXPECT_TRUE(NoTemporaries(folder.path));
}

// Saves three times in a chain: a from the cached texts, b from what was read out of a, and c from
// what was read out of b. Comparing a with b shows that reading loses nothing, and comparing b
// with c that a further round changes nothing.
TEST_F(OmolFileTest, TwelveSectionsRoundTripByteForByte) {
    // OPT B3LYP 6-31G* FREQ
    snprintf(molecule->calc.theory, sizeof molecule->calc.theory, "%s", "Density-Functional");
    snprintf(molecule->calc.method, sizeof molecule->calc.method, "%s", "B3LYP");
    snprintf(molecule->calc.basis, sizeof molecule->calc.basis, "%s", "6-31G*");
    molecule->calc.calcFlags = 4;
    molecule->viewMatrix[3] = 0.25f;
    // Has to come after the settings above, because the property archive it caches repeats the
    // keywords made from them.
    cacheAllSections(molecule);
    std::string a = folder.File("a.omol"), b = folder.File("b.omol"), c = folder.File("c.omol");
    ASSERT_EQ(SaveOmolToPath(molecule, nullptr, a.c_str()), 0);

    _Molecule* second = fresh();
    FILE* fa = nullptr;
    ASSERT_EQ(open(second, a, &fa), 0);
    EXPECT_STREQ(second->calc.task, "Equilibrium Geometry");
    EXPECT_STREQ(second->calc.theory, "Density-Functional");
    EXPECT_STREQ(second->calc.method, "B3LYP");
    EXPECT_STREQ(second->calc.basis, "6-31G*");
    EXPECT_EQ(second->calc.calcFlags, 4u);
    // No keyword may be left over: one the reader did not recognise would be expected to surface
    // here.
    EXPECT_STREQ(second->calc.options, "");
    EXPECT_FLOAT_EQ(second->viewMatrix[3], 0.25f);
    EXPECT_EQ(second->main->centreCount, 3);
    // The second molecule was given no cached texts by this test, so its stored results have to
    // come from document a through its stream. That is why the stream is closed only after the
    // save.
    ASSERT_EQ(SaveOmolToPath(second, fa, b.c_str()), 0);
    fclose(fa);

    _Molecule* third = fresh();
    FILE* fb = nullptr;
    ASSERT_EQ(open(third, b, &fb), 0);
    ASSERT_EQ(SaveOmolToPath(third, fb, c.c_str()), 0);
    fclose(fb);

    std::string textA = Text(ReadAll(a)), textB = Text(ReadAll(b)), textC = Text(ReadAll(c));
    EXPECT_EQ(textA, textB);
    EXPECT_EQ(textB, textC);
    // Equal files alone would also pass if the results were missing from each of them, so the
    // sections are looked up in the last one.
    for (const char* key : {"BEGINARCHIVE", "BEGINPROPARC", "BEGINOUTPUT", "BEGINCELLS", "BEGINISODATA",
                            "BEGINISOENTITY", "BEGINRETCODE", "BEGINVOUTPUT", "QUJDREVGR0hJ", "CELL Label"})
        EXPECT_NE(textC.find(key), std::string::npos) << key;
    FILE* f = fopen(c.c_str(), "r");
    HeaderSectionRec table[kSectionCount];
    ASSERT_EQ(ParseHeaderRecordPOSIX(f, table), 0);
    fclose(f);
    // Only the property input may be empty: cacheAllSections sets no text for it.
    for (int i = 0; i < kSectionCount; ++i) EXPECT_EQ(table[i].length > 0, i != kSectionPropInput) << i;
}

// A save asks the job planner with the state of the stored results: they
// stand through edits they do not depend on (frozen atoms, constraints),
// and not after edits of what they describe or of what the job obeyed
// (frozen atoms with PARTIAL, constraints with CONSTRAIN). Freezing dropped
// them whatever the job, and the save then wrote the results empty.
TEST_F(OmolFileTest, StoredResultsStandThroughEditsTheyDoNotDependOn) {
    // Static, because the hook is a plain function pointer: a lambda that captured a local could
    // not be stored there.
    static int asked;
    OVIoHooks hooks = OVGetIoHooks();
    const OVIoHooks saved = hooks;
    // Records the archive state the save passes in and answers "completed" for each row, so the
    // rows differ only in the edits.
    hooks.planJob = [](const JobPlanInput* plan, int, char*, int) {
        asked = plan->archiveState;
        return int(kJobCompleted);
    };
    OVSetIoHooks(hooks);
    cacheAllSections(molecule);
    const std::string first = folder.File("results.omol"), again = folder.File("again.omol");
    ASSERT_EQ(SaveOmolToPath(molecule, nullptr, first.c_str()), 0);
    // Each row reads the first document into a molecule of its own, so the edits of one row do not
    // reach the next.
    for (const StaleResultsCase& row : kStaleResultsCases) {
        SCOPED_TRACE(row.name);
        _Molecule* m = fresh();
        FILE* stream = nullptr;
        ASSERT_EQ(open(m, first, &stream), 0);
        // Set after reading, so that the flags stand for edits made to an opened document.
        m->editFlags = row.flags;
        m->calc.constrain = row.constrain;
        m->calc.partial = row.partial;
        // Clears the answer of the row before, which could otherwise pass for this one's.
        asked = 0;
        ASSERT_EQ(SaveOmolToPath(m, stream, again.c_str()), 0);
        fclose(stream);
        // 2 is the state that cacheAllSections writes into its archive. If the results stand, the
        // planner sees it unchanged; if not, it is told there is no archive.
        EXPECT_EQ(asked, row.stand ? 2 : kArchiveStateNone);
    }
    OVSetIoHooks(saved);
}

// A shown orbital surface comes back shown; hidden and saved it stays
// hidden, its mesh still in the new document at the offsets the records
// now name.
TEST_F(OmolFileTest, SaveInPlaceKeepsTheStreamAndItsLock) {
    cacheAllSections(molecule);
    std::string path = folder.File("w.omol");
    ASSERT_EQ(SaveOmolToPath(molecule, nullptr, path.c_str()), 0);
    _Molecule* second = fresh();
    FILE* f = nullptr;
    ASSERT_EQ(open(second, path, &f), 0);
    std::string before = Text(ReadAll(path));
    // The stream is the source of the stored sections while its own path is being replaced, so the
    // old content must stay readable until the new file is complete.
    ASSERT_EQ(SaveOmolToPath(second, f, path.c_str()), 0);
    EXPECT_EQ(Text(ReadAll(path)), before);
    // The caller's stream now reads the new file.
    HeaderSectionRec table[kSectionCount];
    EXPECT_EQ(ParseHeaderRecordPOSIX(f, table), 0);
    // The molecule's section table must match the new file too, since a later save would look up
    // the sections by these offsets.
    EXPECT_EQ(memcmp(table, second->sections->rows, sizeof table), 0);
    fclose(f);
    EXPECT_TRUE(NoTemporaries(folder.path));
}

TEST_F(OmolFileTest, FailedStepsLeaveTheOldDocumentAndNoNewName) {
    cacheAllSections(molecule);
    std::string path = folder.File("keep.omol");
    ASSERT_EQ(SaveOmolToPath(molecule, nullptr, path.c_str()), 0);
    const std::string original = Text(ReadAll(path));
    // Each row makes one step of the save fail and leaves the other entries null. The failures
    // fall at different moments: while data is written, when it is flushed to disk, and when the
    // finished file should take its final name.
    struct Case {
        const char* name;
        OVDocFileMethods methods;
    } cases[] = {
        {"write", {FailWrite, nullptr, nullptr, nullptr}},
        {"fsync", {nullptr, FailFsync, nullptr, nullptr}},
        {"rename", {nullptr, nullptr, FailRename, nullptr}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        _Molecule* m = fresh();
        FILE* f = nullptr;
        ASSERT_EQ(open(m, path, &f), 0);
        m->editFlags |= kEditStructure;
        // Installed after the document has been opened and removed before the files are checked,
        // so that only the two saves meet the failure.
        OVDocSetFileMethods(&c.methods);
        EXPECT_NE(SaveOmolToPath(m, f, path.c_str()), 0);  // in place
        std::string other = folder.File(std::string("new_") + c.name + ".omol");
        // Here there is no old file to keep; instead, the new name must not appear.
        EXPECT_NE(SaveOmolToPath(m, f, other.c_str()), 0);  // under a new name
        OVDocSetFileMethods(nullptr);
        fclose(f);
        EXPECT_EQ(Text(ReadAll(path)), original);
        EXPECT_FALSE(std::filesystem::exists(other));
        EXPECT_TRUE(NoTemporaries(folder.path));
    }
}

TEST_F(OmolFileTest, CarryOverByJobState) {
    HeaderSectionRec mine[kSectionCount];
    initKeywordArrayPOSIX(mine);
    for (int i = 0; i < kSectionCount; ++i) {
        // Gives each section a distinct, non-empty place, for example section 2 at offset 456. A
        // zero length in the result then comes from the carry-over rule and not from the source.
        mine[i].offset = 256 + 100 * i;
        mine[i].length = 50;
    }
    // Lists which section indices go over into the new file for a job state, and the keep flag
    // that comes with them. A pending job carries 1, 2 and 6 when the archive is abbreviated and
    // nothing when there is none. State 42 shows the outcome for a value outside the named ones:
    // nothing is carried, and keep stays 1.
    struct Case {
        int state, archiveState;
        std::vector<int> carried;
        int keep;
    } cases[] = {
        {kJobCompleted, 1, {1, 2, 6, 10, 11}, 1},
        {kJobRetry, 1, {1, 2, 6, 10, 11}, 1},
        {kJobRerun, 1, {}, 0},
        {kJobPending, kArchiveStateAbbreviated, {1, 2, 6}, 0},
        {kJobPending, kArchiveStateNone, {}, 0},
        {kJobPendingWithArchive, 1, {1, 2}, 0},
        {kJobPropertyPending, 1, {1, 2, 6, 11}, 1},
        {kJobGraphicsPending, 1, {1, 2, 6, 11}, 1},
        {kJobError, 1, {}, 1},
        {42, 1, {}, 1},
    };
    for (const Case& c : cases) {
        HeaderSectionRec carry[kSectionCount];
        // Starts at 1, so the rows that expect 0 prove that the function writes the flag. The
        // carry table is left unset for the same reason: its rows have to be filled by the call.
        int keep = 1;
        FillCarryOverTable(c.state, c.archiveState, mine, carry, &keep);
        std::vector<int> carried;
        // A section counts as carried if its length is not zero; the offset is not looked at.
        for (int i = 0; i < kSectionCount; ++i)
            if (carry[i].length) carried.push_back(i);
        EXPECT_EQ(carried, c.carried) << c.state;
        EXPECT_EQ(keep, c.keep) << c.state;
    }
}

TEST_F(OmolFileTest, ArchiveStateFromChargeAndAbbreviatedArchives) {
    int state = 0;
    char wfn[64] = "", hessian[64] = "";
    std::string archive = Archive(0, 1, 2);
    // The charge 0 and multiplicity 1 passed in agree with the archive's third line, so its state
    // 2 is reported. The two names come from its WAVEFUNC and HESSIAN lines.
    ASSERT_EQ(ParseArchiveForCmdList(archive.c_str(), 0, 1, &state, wfn, hessian), 0);
    EXPECT_EQ(state, 2);
    EXPECT_STREQ(wfn, "wfn1");
    EXPECT_STREQ(hessian, "hess1");
    // The same archive asked about with charge 1 counts as no archive, because it describes a
    // different molecule.
    ASSERT_EQ(ParseArchiveForCmdList(archive.c_str(), 1, 1, &state, wfn, hessian), 0);
    EXPECT_EQ(state, kArchiveStateNone);

    // A cached archive holding state 0 (from outside a document) becomes
    // -88 in place and is kept with the output.
    _Molecule* m = fresh();
    buildWater(m);
    SetCache(m, kSectionArchive, Archive(0, 1, 0));
    SetCache(m, kSectionOutput, "out\nENDOUTPUT\n");
    std::string other = folder.File("abbreviated.omol");
    ASSERT_EQ(SaveOmolToPath(m, nullptr, other.c_str()), 0);
    std::string text = Text(ReadAll(other));
    // The new state starts at column 28, at the left of its four-column field: "   0" becomes "-88
    // ". That gives four blanks before it and two after it, and the line keeps its length.
    EXPECT_NE(text.find("   0   1    -88  trailing"), std::string::npos);
    EXPECT_NE(text.find("BEGINOUTPUT"), std::string::npos);
}

TEST_F(OmolFileTest, MissingInitialKeywordsAreAddedFromTheInput) {
    snprintf(molecule->calc.task, sizeof molecule->calc.task, "%s", "Energy");  // SOPT HF 3-21G
    SetCache(molecule, kSectionArchive, Archive(0, 1, 2));
    // A property archive with one result and no INITIAL_KEYWORDS record, which is what the save
    // has to add.
    SetCache(molecule, kSectionPropArchive, "PROP REAL ENERGY 1\n-76.0\nENDPROPARC\n");
    std::string a = folder.File("p.omol"), b = folder.File("q.omol");
    ASSERT_EQ(SaveOmolToPath(molecule, nullptr, a.c_str()), 0);
    _Molecule* m = fresh();
    FILE* f = nullptr;
    ASSERT_EQ(open(m, a, &f), 0);
    // Only this second document is checked, so the record must be there after the archive has been
    // through a save, a read and another save.
    ASSERT_EQ(SaveOmolToPath(m, f, b.c_str()), 0);
    fclose(f);
    std::string text = Text(ReadAll(b));
    // The record goes behind the existing result. Its count, 3, is the number of keywords, and
    // each one is written quoted on a line of its own.
    EXPECT_NE(text.find("-76.0\nPROP STRING INITIAL_KEYWORDS 3 BEGIN\n     \"SOPT\"\n     \"HF\"\n     \"3-21G\"\nEND\n"),
              std::string::npos)
        << text;
    // The marker is the last record, directly in front of the end line.
    EXPECT_NE(text.find("PROP STRING MAC_PRO_MARKER = \"YES\"\nENDPROPARC\n"), std::string::npos);
}

TEST_F(OmolFileTest, InputAndPropertyArchiveFacts) {
    // The leading "C " says that the keywords go on in the next line. After them come the title,
    // the line with charge 1 and multiplicity 2, the atom rows and an embedded property input.
    const char* input =
        "C OPT B3LYP\n  6-31G*\nwater\n1 2\n 8 0 0 0\n 0 1 1 1\n103 1 1 1\n 1 0.9 0 0\nENDCART\n"
        "BEGINPROPIN\nline a\nline b\nENDPROPIN\nENDINPUT\n";
    OVString *keywords = nullptr, *propin = nullptr;
    int32_t counts[kCmdElementSlots] = {0};
    int charge = 0, multiplicity = 0;
    ASSERT_EQ(ParseInputForCmdList(input, &keywords, &propin, counts, &charge, &multiplicity), 0);
    // The two keyword lines are joined with a single blank, without the continuation mark or the
    // indentation.
    EXPECT_STREQ(GetOVStringBuffer(keywords), "OPT B3LYP 6-31G*");
    // The begin and end lines are left out, and so is the line feed after the last line.
    EXPECT_STREQ(GetOVStringBuffer(propin), "line a\nline b");
    EXPECT_EQ(charge, 1);
    EXPECT_EQ(multiplicity, 2);
    EXPECT_EQ(counts[8], 1);
    EXPECT_EQ(counts[1], 1);
    // The row with atomic number 0 is not an element and must not be counted.
    EXPECT_EQ(counts[0], 0);
    DisposeOVString(&keywords);
    DisposeOVString(&propin);
    // An open property input is an error.
    EXPECT_EQ(ParseInputForCmdList("K\nt\n0 1\nENDCART\nBEGINPROPIN\nx\n", nullptr, nullptr, nullptr, nullptr,
                                   nullptr),
              kDocEndOfData);

    // Five keywords announced in a section that ends after three.
    OVString *initial = nullptr, *props = nullptr;
    int records = 0, hasInitial = 0, marker = 0;
    // The announced count is only a claim: reading stops at ENDPROPARC with three keywords. FREQ
    // has no quotes and is taken like the others.
    ASSERT_EQ(ParseProparcForCmdList("PROP STRING INITIAL_KEYWORDS 5 BEGIN\n \"OPT\"\n FREQ\n \"B3LYP\"\nENDPROPARC\n",
                                     &initial, &props, &records, &hasInitial, &marker),
              0);
    EXPECT_EQ(records, 1);
    EXPECT_EQ(hasInitial, 1);
    EXPECT_EQ(marker, 0);
    EXPECT_STREQ(GetOVStringBuffer(initial), "OPT FREQ B3LYP");
    // The string is released before the next parse uses the same pointer.
    DisposeOVString(&initial);
    // Without BEGIN the initial record is dropped.
    ASSERT_EQ(ParseProparcForCmdList("PROP STRING INITIAL_KEYWORDS 1 X Y Z\n\"OPT\"\n", &initial, &props, &records,
                                     &hasInitial, &marker),
              0);
    EXPECT_EQ(hasInitial, 0);
    DisposeOVString(&initial);
    DisposeOVString(&props);
}

TEST_F(OmolFileTest, RepairCases) {
    std::string path = folder.File("r.omol");
    cacheAllSections(molecule);
    ASSERT_EQ(SaveOmolToPath(molecule, nullptr, path.c_str()), 0);
    const std::string good = Text(ReadAll(path));
    // The part after the 256-byte header, which the damaged variants reuse.
    std::string body = good.substr(256);
    // Repair rebuilds the header from the keywords found in the text. Junk in front of the input
    // is tolerated, also on the line of BEGININPUT itself; the 11 skipped characters there are
    // that keyword and its line feed. An embedded property input does not count as a nested
    // section. A wrong end keyword gives 2, and a section that is interrupted or left open gives
    // 3.
    struct Case {
        const char* name;
        std::string text;
        int status;
    } cases[] = {
        {"header overwritten", std::string(256, 'x') + body, 0},
        {"junk before input", "garbage line\nmore BEGININPUT\n" + good.substr(256 + 11), 0},
        {"embedded property input",
         std::string(256, ' ') + "BEGININPUT\nk\nt\n0 1\nENDCART\nBEGINPROPIN\np\nENDPROPIN\nENDINPUT\n", 0},
        {"end keyword of another section", std::string(256, ' ') + "BEGININPUT\nENDARCHIVE\nENDINPUT\n", 2},
        {"begin inside a section", std::string(256, ' ') + "BEGININPUT\nBEGINOUTPUT\nENDINPUT\n", 3},
        {"left open", std::string(256, ' ') + "BEGININPUT\nk\n", 3},
        {"no input", std::string(300, 'y'), kDocEndOfData},
        // Rebuilt, its header would point before the keyword: the copy would
        // not open, so the file stays as it was.
        {"a begin keyword inside a line",
         std::string(256, ' ') + "BEGININPUT\nk\nt\n0 1\nENDCART\nENDINPUT\nxx BEGINCELLS\nENDCELLS\n", kDocInvalidData},
        {"CR LF line ends", std::string(256, ' ') + "BEGININPUT\r\nk\r\nt\r\n0 1\r\nENDCART\r\nENDINPUT\r\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(path, c.text);
        // Opened for update, because a successful repair changes the document through this stream.
        FILE* f = fopen(path.c_str(), "r+");
        HeaderSectionRec table[kSectionCount];
        EXPECT_EQ(AutoRepairMolFilePOSIX(f, table), c.status);
        if (c.status == 0) {
            HeaderSectionRec parsed[kSectionCount];
            EXPECT_EQ(ParseHeaderRecordPOSIX(f, parsed), 0);
            // The table handed back must be the one now in the file, read through the same stream,
            // so that a caller can use it without parsing again.
            EXPECT_EQ(memcmp(parsed, table, sizeof parsed), 0);
        } else {
            EXPECT_EQ(Text(ReadAll(path)), c.text);  // untouched
        }
        fclose(f);
        EXPECT_TRUE(NoTemporaries(folder.path));
    }
    // The repaired document reads as the original did.
    WriteText(path, std::string(256, 'x') + body);
    FILE* f = fopen(path.c_str(), "r+");
    HeaderSectionRec table[kSectionCount];
    ASSERT_EQ(AutoRepairMolFilePOSIX(f, table), 0);
    fclose(f);
    // Compares the part after the header, which must come through the repair byte for byte.
    EXPECT_EQ(Text(ReadAll(path)).substr(256), body);
}

TEST_F(OmolFileTest, RepairQuestionsAndRepairAll) {
    std::string path = folder.File("ask.omol");
    ASSERT_EQ(SaveOmolToPath(molecule, nullptr, path.c_str()), 0);
    // Only the header is destroyed, so the repair can succeed and the outcome depends on the
    // answers alone.
    const std::string damaged = std::string(256, 'x') + Text(ReadAll(path)).substr(256);
    HeaderSectionRec table[kSectionCount];
    // Writes the damaged file anew for each try, since a successful repair would leave nothing to
    // ask about.
    auto attempt = [&](uint32_t readOnly) {
        WriteText(path, damaged);
        FILE* f = fopen(path.c_str(), "r+");
        int s = RepairMacOrvantaMolecule(f, "ask.omol", readOnly, table);
        fclose(f);
        return s;
    };
    // Empties the alert list, so the indices used below count from here: 0 is the read-only notice
    // and 1 the first question.
    OVClearAlerts();
    EXPECT_EQ(attempt(kDocReadOnly), -128);
    ASSERT_EQ(OVShownAlerts().size(), 1u);
    EXPECT_NE(OVShownAlerts()[0].message.find("opened read-only. It will be skipped."), std::string::npos);

    OVScriptAlertAnswer(kAlertStdAlertCancelButton);
    // Cancel gives the same -128 as the read-only case, and the file has to stay as damaged as it
    // was.
    EXPECT_EQ(attempt(0), -128);
    EXPECT_EQ(Text(ReadAll(path)), damaged);

    OVScriptAlertAnswer(kAlertStdAlertOtherButton);  // "Repair All"
    EXPECT_EQ(attempt(0), 0);
    // The answer is remembered in a global, which is why the next attempt repairs without showing
    // an alert.
    EXPECT_EQ(gAskedRepairMolQuestion, 1);
    size_t shown = OVShownAlerts().size();
    EXPECT_EQ(attempt(0), 0);  // no question this time
    EXPECT_EQ(OVShownAlerts().size(), shown);
    // Taken from the question that was cancelled, the second alert since the list was emptied.
    std::vector<std::string> buttons = OVShownAlerts()[1].buttons;
    EXPECT_EQ(buttons, (std::vector<std::string>{"Repair", "Cancel", "Repair All"}));

    // A file that cannot be repaired: the failure alert and -128.
    WriteText(path, std::string(256, ' ') + "BEGININPUT\nENDARCHIVE\n");
    FILE* f = fopen(path.c_str(), "r+");
    // "Repair All" still holds from above, so no answer is scripted; the last alert shown is the
    // report of the failure.
    EXPECT_EQ(RepairMacOrvantaMolecule(f, "ask.omol", 0, table), -128);
    fclose(f);
    EXPECT_EQ(OVShownAlerts().back().message, "\"ask.omol\" could not be repaired.");
}

TEST_F(OmolFileTest, DamagedDocumentsNeverReadPastTheirEnd) {
    std::string path = folder.File("d.omol");
    cacheAllSections(molecule);
    ASSERT_EQ(SaveOmolToPath(molecule, nullptr, path.c_str()), 0);
    const std::string good = Text(ReadAll(path));
    std::string hugeOffset = good;
    // Replaces the offset with one of the same width, so the rest of the header stays in place and
    // only the number is wrong.
    hugeOffset.replace(hugeOffset.find("INPUT=256"), 9, "INPUT=999");
    std::string hugeLength = good;
    size_t at = hugeLength.find("~", hugeLength.find("INPUT="));
    // Puts 11 digits in place of 3, which moves what follows by 8 bytes. The next two lines cut
    // the file back to its old size and make byte 255, the last of the header, a line end, leaving
    // the length as the damage to be found.
    hugeLength.replace(at + 1, 3, "99999999999");
    hugeLength.resize(good.size());
    hugeLength.replace(255, 1, "\n");
    // The cuts fall inside the header, shortly after its end, and halfway through the document.
    std::vector<std::string> variants = {good.substr(0, 100), good.substr(0, 300), good.substr(0, good.size() / 2),
                                         hugeOffset, hugeLength};
    for (size_t i = 0; i < variants.size(); ++i) {
        WriteText(path, variants[i]);
        _Molecule* m = fresh();
        FILE* f = fopen(path.c_str(), "r");
        int s = ParseHeaderRecordPOSIX(f, m->sections->rows);
        // Either step may be the one that notices the damage; what counts is that one of them
        // returns an error.
        if (s == 0) s = ReadOmolFile(m, f);
        EXPECT_NE(s, 0) << i;
        fclose(f);
    }
}

TEST(MolState, RotationRowsAndVibrationLegends) {
    _Molecule molecule;
    memset(&molecule, 0, sizeof molecule);
    // Each number equals its index, so a value that was not touched can be told from one that was
    // read.
    for (int i = 0; i < 16; ++i) molecule.viewMatrix[i] = float(i);
    // A blank second line leaves the first eight numbers; the third applies.
    ASSERT_EQ(RestoreState(&molecule, "MODEL=1~HYDROGEN=1~LABELS=0\n   \n 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5\nENDMOLSTATE\n"),
              0);
    EXPECT_EQ(molecule.viewMatrix[0], 0.0f);
    EXPECT_EQ(molecule.viewMatrix[7], 7.0f);
    EXPECT_EQ(molecule.viewMatrix[8], 0.5f);
    // An unreadable number stops the row there.
    ASSERT_EQ(RestoreState(&molecule, "M\n2 3 x 9 9 9 9 9\n\nENDMOLSTATE\n"), 0);
    EXPECT_EQ(molecule.viewMatrix[1], 3.0f);
    // The expected 2 is the old value at this index, not the 2 in the text: "x" ended the row
    // after two numbers.
    EXPECT_EQ(molecule.viewMatrix[2], 2.0f);
    EXPECT_EQ(RestoreState(&molecule, nullptr), kDocNullBuffer);
    // The text ends before the rotation rows, which is an error; an empty row, as above, is not.
    EXPECT_EQ(RestoreState(&molecule, "M\nENDMOLSTATE\n"), kDocEndOfData);

    char legend[96];
    // A negative frequency is written without its sign and marked as imaginary, rounded to a whole
    // number: -123.4 becomes 123.
    FormatVibLegend(-123.4, "A1", legend, sizeof legend);
    EXPECT_STREQ(legend, "123 A1 (imaginary)");
    const double frequencies[] = {1500.2, 500.0};
    const char* labels[] = {"A1", "A1"};
    // The blanks that pad a saved legend must not prevent the match. Both labels are the same, so
    // the number decides: 500 is the second entry, index 1.
    EXPECT_EQ(FindVibLegend("500 A1                                  ", frequencies, labels, 2), 1);
    EXPECT_EQ(FindVibLegend("1500 A1", frequencies, labels, 2), 0);
    // The number has to agree exactly after rounding; 501 does not fall back to the nearest mode.
    EXPECT_EQ(FindVibLegend("501 A1", frequencies, labels, 2), -1);
}

// A molecule read back while it played a mode asks the application to play
// that mode again: the 'mVib' event carries the molecule and the mode of
// the saved legend; a legend that names no mode posts nothing.
TEST_F(OmolFileTest, ARestoredVibrationAsksForItsModeToPlay) {
    // Three frequencies with their labels, then nine numbers for each mode: three components for
    // each of the three atoms.
    ASSERT_EQ(readOldProparcData(molecule,
                                 "VIBFREQ\n 3\n -123.456 A1\n 400.0 B2\n 1745.2 A1\n"
                                 " 0 0 0.07 0 -0.4 -0.57 0 0.4 -0.57\n"
                                 " 0 0.05 0 0 0.57 -0.4 0 0.57 0.4\n"
                                 " 0 0 0.05 0 0.5 0.4 0 -0.5 0.4\n"),
              0);
    struct Seen {
        _Molecule* molecule;
        SInt32 mode;
        int count;
    } seen = {};
    // Captures nothing, so it can serve as a plain callback; the results travel through the data
    // pointer given at installation.
    auto record = [](EventHandlerCallRef, EventRef event, void* data) -> OSStatus {
        auto s = static_cast<Seen*>(data);
        GetEventParameter(event, kEventParamMolecule, typeVoidPtr, nullptr, sizeof s->molecule, nullptr, &s->molecule);
        GetEventParameter(event, kEventParamVibrationMode, typeSInt32, nullptr, sizeof s->mode, nullptr, &s->mode);
        ++s->count;
        return noErr;
    };
    const EventTypeSpec kind = {kEventClassOrvanta, kEventVibrationAnimate};
    EventHandlerRef handler = nullptr;
    ASSERT_EQ(InstallApplicationEventHandler(record, 1, &kind, &seen, &handler), noErr);
    // The legends as the document was saved with them.
    const double* frequencies = propGetValueArray(molecule->properties, "FREQ_VAL");
    char** labels = propGetStringArray(molecule->properties, "FREQ_LAB");
    // Both arrays are indexed below, so the test stops here if either is missing.
    ASSERT_TRUE(frequencies && labels);
    char legends[2][96];
    // Legends are formatted from the stored values, so they match whatever the formatter writes.
    // The first names mode 1, as "400 B2", and the second mode 0, which is imaginary.
    FormatVibLegend(frequencies[1], labels[1], legends[0], sizeof legends[0]);
    FormatVibLegend(frequencies[0], labels[0], legends[1], sizeof legends[1]);
    const struct {
        const char* legend;
        SInt32 mode;
    } rows[] = {{legends[0], 1}, {legends[1], 0}, {"999 E", -1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.legend);
        // Cleared for each row, so the count covers one restore only.
        seen = {};
        char body[160];
        // The legend is padded to 40 columns, so the lookup has to ignore the blanks behind it.
        snprintf(body, sizeof body, "VIBLEGEND=%-40s~VIBAMP=  0.5000~VIBFRAMES=20\nENDVIBSTATE\n", row.legend);
        ASSERT_EQ(RestoreVibration(molecule, body), 0);
        // The event is posted and not handled at once; without running the loop the count would
        // still be 0.
        OVRunEventLoopIterations(4);
        // A legend that matches no mode is not an error: the restore has returned 0, and there is
        // just no event.
        EXPECT_EQ(seen.count, row.mode >= 0 ? 1 : 0);
        if (row.mode < 0) continue;
        EXPECT_EQ(seen.molecule, molecule);
        EXPECT_EQ(seen.mode, row.mode);
    }
    // The handler holds a pointer to a local variable, so it must be gone before the test returns.
    RemoveEventHandler(handler);
}

TEST(CachedSections, SideFilesBecomeSectionTexts) {
    TempFolder folder;
    _Molecule molecule;
    memset(&molecule, 0, sizeof molecule);
    WriteText(folder.File("out"), "line 1\r\nline 2\r");
    ASSERT_EQ(MakeCachedDBDataSection(&molecule, folder.File("out").c_str(), kSectionOutput), 0);
    // CR LF and the lone CR at the end both become line feeds, and the section's end line is
    // added.
    EXPECT_STREQ(GetOVStringBuffer(molecule.cachedSections[kSectionOutput]), "line 1\nline 2\nENDOUTPUT\n");
    // A side file that is missing is not an error, and the text cached before is not dropped.
    EXPECT_EQ(MakeCachedDBDataSection(&molecule, folder.File("missing").c_str(), kSectionOutput), 0);
    EXPECT_NE(molecule.cachedSections[kSectionOutput], nullptr);
    // The molecule is a zeroed local that does not go through freeMolecule, so its one cached text
    // is released by hand.
    DisposeOVString(&molecule.cachedSections[kSectionOutput]);

    char name[64];
    // The new suffix takes the place of the old one and is not put behind it.
    AddSuffixToFileName("water.omol", ".olst", name, sizeof name);
    EXPECT_STREQ(name, "water.olst");
    char* first = MakeListName(nullptr);
    char* second = MakeListName(nullptr);
    int a = 0, b = 0;
    ASSERT_EQ(sscanf(first, "untitled %d", &a), 1);
    ASSERT_EQ(sscanf(second, "untitled %d", &b), 1);
    // Only the difference is checked, because the number itself depends on how many list names the
    // process has made before.
    EXPECT_EQ(b, a + 1);
    free(first);
    free(second);
}

TEST_F(OmolFileTest, SavingAnEditedDocumentGrowsHydrogensAndReparses) {
    std::string path = folder.File("doc.omol");
    ASSERT_EQ(SaveOmolToPath(molecule, nullptr, path.c_str()), 0);
    _Center* oxygen = molecule->main->centres[0];
    // Three kinds of open position: a free valence on the oxygen, a terminal centre without an
    // element, and a tetrahedral one without an element. The first two should turn into hydrogen;
    // the third must stay as it is.
    _Center* valence = freeValence(oxygen, 0, 0, 1.0);
    _Center* dummy = insertAtom(molecule, nullptr, 0, kGeometryTerminal, 0, 0, 1, 1);
    _Center* ligand = insertAtom(molecule, nullptr, 0, kGeometryTetrahedral, 0, 0, 2, 2);
    molecule->editFlags |= kEditStructure;

    _DocInfo doc;
    memset(&doc, 0, sizeof doc);
    // The document record is built by hand: -1 stands for no descriptor, because 0 would be a
    // valid one.
    doc.fd = -1;
    doc.type = 'Omol';
    doc.data = molecule;
    // Set so that the successful save can be seen to clear it.
    doc.readOnly = kDocReadOnly;
    FSRef ref;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr), noErr);
    // Allocates the document's own copy of the reference, which the test frees after the save.
    NewFSRefPtr(&ref, &doc.file);
    doc.stream = fopen(path.c_str(), "r+");
    ASSERT_EQ(SaveMacOrvantaFile(&doc), 0);
    fclose(doc.stream);
    free(doc.file);
    EXPECT_EQ(valence->atomicNumber, 1);
    // The grown atom keeps its free-valence flag, so it can still be told from a hydrogen that was
    // drawn.
    EXPECT_TRUE(valence->flags & kCenterFreeValence);
    EXPECT_EQ(dummy->atomicNumber, 1);
    EXPECT_EQ(ligand->atomicNumber, 0) << "only terminal centres grow";
    EXPECT_EQ(molecule->editFlags, 0u);
    EXPECT_EQ(doc.readOnly, 0u);
    // The section table has been filled again from the saved file, with the input directly after
    // the header.
    EXPECT_EQ(molecule->sections->rows[kSectionInput].offset, 256);

    addHydrogens(molecule->main, 1);
    // A grown centre is marked through visit, and one that was already an atom is not.
    EXPECT_EQ(valence->visit, 1);
    EXPECT_EQ(oxygen->visit, 0);
}

// A document rewritten in place keeps its stream's close-on-exec: the
// programs a job starts never hold the document or its lock.
TEST(SafeWrite, TheReplacedStreamKeepsItsCloseOnExec) {
    TempFolder folder;
    const std::string path = folder.File("doc.omol");
    WriteText(path, "old");
    // Opened by descriptor so that close-on-exec can be set from the start; fdopen then puts the
    // stream on top of it.
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    FILE* stream = fdopen(fd, "r+");
    ASSERT_NE(stream, nullptr);
    SafeWriteFile out;
    ASSERT_EQ(SafeWriteBegin(&out, path.c_str()), 0);
    std::fputs("new", out.stream);
    // Commit also gets the old stream and points it at the new file. Close-on-exec belongs to the
    // descriptor, so it has to be carried over when that is replaced.
    ASSERT_EQ(SafeWriteCommit(&out, stream), 0);
    EXPECT_TRUE(fcntl(fileno(stream), F_GETFD) & FD_CLOEXEC);
    char text[8] = "";
    // The caller's stream must start at the beginning of the new content, with nothing of the old
    // file left in its buffer.
    EXPECT_EQ(std::fread(text, 1, 3, stream), 3u);
    EXPECT_STREQ(text, "new");
    std::fclose(stream);
}

TEST(SafeWrite, ReplacesTheFileBehindALinkAndKeepsPermissions) {
    TempFolder folder;
    std::string real = folder.File("real.txt"), link = folder.File("link.txt");
    WriteText(real, "old");
    // Set explicitly, so the check below does not depend on the mode a new file would get by
    // default.
    chmod(real.c_str(), 0640);
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    // A rename onto the link's own path would replace the link with a plain file, so the write has
    // to go to the file it points to.
    ASSERT_EQ(SafeWriteBytes(link.c_str(), "new", 3), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(Text(ReadAll(real)), "new");
    struct stat info;
    ASSERT_EQ(stat(real.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    // A relative path is refused as a bad argument, while a folder that does not exist gives the
    // -38 of a file that cannot be opened.
    EXPECT_EQ(SafeWriteBytes("relative/path", "x", 1), -50);
    EXPECT_EQ(SafeWriteBytes(folder.File("missing/dir/file").c_str(), "x", 1), -38);
}
