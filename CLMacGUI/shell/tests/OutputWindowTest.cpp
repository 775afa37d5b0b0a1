// The output window: which sources a document may name, line ends, and the
// window following a growing output under the virtual clock.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/documents/OmolFile.h"
#include "CLMacGUI/documents/SectionFile.h"
#include "CLMacGUI/documents/WindowsDocument.h"
#include "CLMacGUI/jobs/Submit.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/shell/DocWindows.h"
#include "CLMacGUI/shell/Commands.h"
#include "CLMacGUI/shell/FindDialog.h"
#include "CLMacGUI/shell/MainWindow.h"
#include "CLMacGUI/shell/OutputWindow.h"
#include "CLMacGUI/shell/PrintInfo.h"
#include "CLMacGUI/model/tests/support/PreferencesSandbox.h"
#include "platform/carbon/dialogs/Alerts.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/carbon/printing/tests/support/CupsStandIn.h"
#include "platform/carbon/printing/tests/support/PDFReader.h"
#include "platform/carbon/mlte/MLTE.h"
#include "platform/cf/CFBundle.h"
#include "platform/sound/Sound.h"

namespace fs = std::filesystem;

namespace {

// Checks the output window from its source files up to the printed page. The first tests call the
// path check and the line-end conversion directly; the rest use a fixture that builds a list with
// one molecule, points its document at files in a temporary folder and opens the window on them.
// Those tests change a file or a flag, then either advance the virtual clock and run the event
// loop or refresh the window directly, and compare the text shown. The fixture shares global state
// with the application, such as the main view and the event loop, so its teardown has to undo what
// setup did.
void WriteFile(const fs::path& path, const std::string& text, std::ios::openmode mode = std::ios::trunc) {
    std::ofstream out(path, std::ios::binary | mode);
    out << text;
}

// Takes over the descriptor and closes it. The loop ends at end of file and also on a read error,
// in which case the text read so far is returned.
std::string ReadFd(int fd) {
    std::string text;
    char buffer[256];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(got));
    close(fd);
    return text;
}

struct TempFolder {
    fs::path path;
    TempFolder() {
        // mkdtemp writes the generated name over the X's, so the template must be a writable array
        // and not a string literal.
        char templ[] = "/tmp/ov_output_XXXXXX";
        path = mkdtemp(templ);
    }
    // Removes the whole tree. Symbolic links in it are removed themselves and not followed, so a
    // link into another temporary folder leaves that folder's files alone.
    ~TempFolder() { fs::remove_all(path); }
};

TEST(OutputSource, OnlyTheOwnFolderAndJobFoldersMayBeNamed) {
    TempFolder own, jobs, elsewhere;
    WriteFile(own.path / "output", "own");
    WriteFile(elsewhere.path / "secret", "secret");
    fs::create_directory(own.path / "sub");
    WriteFile(own.path / "sub" / "output", "sub");
    fs::create_directory(jobs.path / "water_Fld.a1b2c3");
    WriteFile(jobs.path / "water_Fld.a1b2c3" / "output", "job");
    fs::create_directory(jobs.path / "other");
    WriteFile(jobs.path / "other" / "output", "other");
    // The link lies directly in the document's own folder and leads to a readable file, so the row
    // naming it can be refused only because it is a link.
    fs::create_symlink(elsewhere.path / "secret", own.path / "link");
    // The name has the same _Fld. part as the accepted job folder, but it is a link to a folder
    // elsewhere. An output file is placed behind it so that the refusal does not come from a
    // missing file.
    fs::create_directory_symlink(elsewhere.path, jobs.path / "x_Fld.link");
    WriteFile(elsewhere.path / "output", "behind a link");
    const std::string o = own.path.string(), j = jobs.path.string();
    // Several refused rows name files that do exist, such as sub/output, other/output and the
    // secret reached through the parent folder. A check that merely tried to open the path would
    // let them through.
    struct Row {
        std::string named;
        const char* text;  // null when refused or missing
    } rows[] = {
        {"output", "own"},
        {o + "/output", "own"},
        {j + "/water_Fld.a1b2c3/output", "job"},
        {"", nullptr},
        {"..", nullptr},
        {"../secret", nullptr},
        {"sub/output", nullptr},
        {o + "/sub/output", nullptr},
        {o + "/../" + elsewhere.path.filename().string() + "/secret", nullptr},
        {elsewhere.path.string() + "/secret", nullptr},
        {j + "/other/output", nullptr},
        {j + "/water_Fld.a1b2c3/../other/output", nullptr},
        {j + "/x_Fld.link/output", nullptr},
        {"link", nullptr},
        {"missing", nullptr},
    };
    for (const Row& row : rows) {
        // The second argument is the document's own folder, the third the folder that holds the
        // job folders. Relative names are tried against the first.
        int fd = OpenOutputSource(row.named, o, j);
        if (row.text) {
            ASSERT_GE(fd, 0) << row.named;
            EXPECT_EQ(ReadFd(fd), row.text) << row.named;
        } else {
            EXPECT_LT(fd, 0) << row.named;
            // Reached with an open descriptor only when the expectation above has failed; it keeps
            // the remaining rows from running with a leaked one.
            if (fd >= 0) close(fd);
        }
    }
}

TEST(OutputText, CarriageReturnsBecomeSingleBreaks) {
    struct Row {
        const char* pieces[2];
        const char* shown;
    } rows[] = {
        {{"a\r\nb\r\n", ""}, "a\nb\n"},
        {{"a\rb\r", ""}, "a\nb\n"},
        {{"a\r", "\nb"}, "a\nb"},         // a CR LF pair split between two reads
        {{"a\n", "\nb"}, "a\n\nb"},       // a blank line stays
        {{"a\r\r\n", "c"}, "a\n\nc"},
    };
    for (const Row& row : rows) {
        // Carries the state from one piece to the next, so it is set once per row. For "a\r" then
        // "\nb", the first piece already gives "a\n" and leaves the flag set; the second then
        // drops its leading line feed and adds only "b".
        bool pendingCR = false;
        std::string shown;
        for (const char* piece : row.pieces) {
            std::string bytes = piece;
            // The conversion works in place and returns the new length, which can be smaller than
            // the old one. An empty piece is passed as null with length zero.
            size_t n = NormalizeOutputLineEnds(bytes.empty() ? nullptr : &bytes[0], bytes.size(), &pendingCR);
            shown += bytes.substr(0, n);
        }
        EXPECT_EQ(shown, row.shown) << row.pieces[0] << "|" << row.pieces[1];
    }
}

// A list with one molecule whose document lies in a temporary folder.
class OutputWindowTest : public testing::Test {
  protected:
    // The order matters: the pools must exist before the view record refers to them, and the list
    // document before the list and its molecule. The molecule's view is made current last, since
    // OpenOutputWindow takes no argument to say which molecule is meant.
    void SetUp() override {
        OVSetMainBundlePath(OV_BUNDLE_DIR);
        RegisterListDocumentTypes();
        OVEventUseVirtualClock(true);
        pools = initMolEntityPools();
        glx.pools = pools;
        glx.isMain = 1;
        gGLXArray[0] = &glx;
        ASSERT_EQ(NewDocument(&listDoc, 'Olst', nullptr), noErr);
        ASSERT_EQ(addMoleculeList(&list, listDoc, pools), 0);
        MoleculeListCopyName(list, "runs");
        molecule = NewListMolecule(list, pools, nullptr);
        ASSERT_NE(molecule, nullptr);
        MoleculeSetName(molecule, list, "water");
        setCurrentMoleculeView(molecule->view);
    }
    // Closes the window while its list still exists, then disposes the document, and frees the
    // pools only after that. One test disposes the list document itself, hence the check. The
    // event loop is reset before the virtual clock is switched off, so no timer of this test
    // reaches the next.
    void TearDown() override {
        CloseListOutputWindow(list);
        if (listDoc) DisposeDocument(&listDoc);
        freeMolEntityPools(pools);
        gGLXArray[0] = nullptr;
        OVEventLoopReset();
        OVEventUseVirtualClock(false);
    }
    void SetDocument(_DocInfo* doc, const fs::path& path) {
        FSRef ref;
        // FSPathMakeRef fails for a path that does not exist, so callers write the file before
        // they call this.
        ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr), noErr);
        NewFSRefPtr(&ref, &doc->file);
    }
    // The molecule as a molecule directory of the temporary folder.
    void AsDirectory() {
        molecule->docType = kDocTypeDirectory;
        WriteFile(folder.path / "input", "OPT\n");
        // The document is the input file; the tests put the output and the other sources beside it
        // in the same folder.
        SetDocument(molecule->doc, folder.path / "input");
    }
    WindowRef Open() {
        EXPECT_EQ(OpenOutputWindow(), noErr);
        WindowRef window = GetListOutputWindow(list);
        // A few turns of the loop let the events that opening has queued be handled before a test
        // looks at the window.
        OVRunEventLoopIterations(3);
        return window;
    }
    // The text object is looked up through a window property. If the property is missing the
    // pointer stays null, and the marker text returned makes the comparison fail readably instead
    // of crashing.
    std::string Shown(WindowRef window) {
        TXNObject text = nullptr;
        GetWindowProperty(window, 'OvPr', kTextObjectTag, sizeof text, nullptr, &text);
        return text ? OVTXNCopyText(text) : "<no text object>";
    }
    std::string Title(WindowRef window) {
        CFStringRef title = nullptr;
        CopyWindowTitleAsCFString(window, &title);
        char text[256] = "";
        // The title is a copy owned by the caller, so it is released here; the comma keeps the
        // release under the same null check as the conversion.
        if (title) CFStringGetCString(title, text, sizeof text, kCFStringEncodingUTF8), CFRelease(title);
        return text;
    }
    // A single-file document whose OUTPUT section holds body (or none).
    void AsOmol(const char* body) {
        molecule->docType = 'Omol';
        HeaderSectionRec table[kSectionCount];
        // Fills in the begin and end markers of each section, which the lambda below needs to
        // frame the text.
        initKeywordArrayPOSIX(table);
        std::string text;
        auto section = [&](int index, const std::string& inner) {
            // The end marker follows the body directly, so a body that is not empty has to end
            // with its own line break for the marker to start a line.
            std::string s = std::string(table[index].begin) + "\n" + inner + table[index].end + "\n";
            // Offsets count from the start of the file, where the header record comes first. The
            // first section thus starts at kHeaderRecordSize and the second at that plus the first
            // one's length. The offset must be taken before the section is appended to the text.
            table[index].offset = int32_t(kHeaderRecordSize + text.size());
            table[index].length = int32_t(s.size());
            text += s;
        };
        section(kSectionInput, "OPT\nwater\n0 1\n");
        section(kSectionArchive, "");
        // Without a body no section is written and its table entry stays as initialized, which
        // differs from a section that is present but empty.
        if (body) section(kSectionOutput, body);
        char header[kHeaderRecordSize + 1];
        ASSERT_EQ(WriteHeaderRecToBuf(header, table), 0);
        // Exactly kHeaderRecordSize bytes of the buffer go to the file. Its one extra byte must
        // stay out, or each offset in the table would be off by one.
        WriteFile(folder.path / "water.omol", std::string(header, kHeaderRecordSize) + text);
        SetDocument(molecule->doc, folder.path / "water.omol");
    }

    TempFolder folder;
    // gGLXArray[0] points at this member while a test runs, so TearDown clears that entry before
    // the fixture is destroyed.
    _glx glx{};
    MolEntityPools* pools = nullptr;
    _DocInfo* listDoc = nullptr;
    _MoleculeList* list = nullptr;
    _Molecule* molecule = nullptr;
};

TEST_F(OutputWindowTest, GrowingOutputAppendsOnlyTheNewBytes) {
    AsDirectory();
    WriteFile(folder.path / "output", "SCF 1\r\n");
    WindowRef window = Open();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(Title(window), "Output for \"water\"");
    EXPECT_EQ(Shown(window), "SCF 1\n");
    // Rewrite the shown bytes in place: a refresh that read from the start
    // again would show the change.
    WriteFile(folder.path / "output", "XXX 1\r\nSCF 2\r", std::ios::in | std::ios::out);
    // Moves the virtual clock far enough for the refresh timer to fire in the loop turns that
    // follow. The first seven bytes on disk, "SCF 1\r\n", have been read already, so only "SCF
    // 2\r" is taken up and the XXX stays unseen.
    OVEventAdvanceClock(10);
    OVRunEventLoopIterations(3);
    EXPECT_EQ(Shown(window), "SCF 1\nSCF 2\n");
    // The line feed at the start completes the pair whose carriage return was already shown as a
    // break, so it must not add an empty line.
    WriteFile(folder.path / "output", "\nDone\n", std::ios::app);
    OVEventAdvanceClock(10);
    OVRunEventLoopIterations(3);
    EXPECT_EQ(Shown(window), "SCF 1\nSCF 2\nDone\n") << "the CR LF split between refreshes is one break";
    // Opening again refreshes the same window.
    EXPECT_EQ(OpenOutputWindow(), noErr);
    EXPECT_EQ(GetListOutputWindow(list), window);
}

TEST_F(OutputWindowTest, EditedStructureShowsTheModifiedMessageUntilUndone) {
    AsDirectory();
    WriteFile(folder.path / "output", "energy -76.0\n");
    WindowRef window = Open();
    molecule->editFlags |= kEditStructure;
    // Refreshes directly, without the clock: the file is unchanged here, and only the edit flag
    // makes the message replace the text.
    OutputWinRefresh(window);
    EXPECT_EQ(Shown(window), kOutputModified);
    molecule->editFlags &= ~kEditStructure;
    // Choosing the molecule's output again loads it afresh, which brings the text back once the
    // flag is cleared.
    ASSERT_EQ(OutputWinSetChoice(window, 'Mout'), noErr);
    EXPECT_EQ(Shown(window), "energy -76.0\n");
    EXPECT_EQ(OutputWinSetChoice(window, 'Aout'), noErr);
    EXPECT_EQ(Title(window), "Computational Archive for \"water\"");
    EXPECT_EQ(Shown(window), kOutputNotAvailable) << "no archive file";
    // A command that names no source is refused with an error instead of changing the choice
    // silently.
    EXPECT_EQ(OutputWinSetChoice(window, 'Osep'), paramErr);
}

// While the list's job runs and nothing of it is written yet, the window
// says the job runs, not that there is no output; what the job writes then
// takes the word's place.
TEST_F(OutputWindowTest, AJobThatRunsIsSaidUntilItWrites) {
    AsDirectory();
    // The file is empty but has to exist, because SetDocument needs a real file to refer to.
    WriteFile(folder.path / "listoutput", "");
    SetDocument(listDoc, folder.path / "listoutput");
    // The job record is tied to the list document; its presence alone decides between the two
    // messages that an empty output can give.
    JobRec* job = NewJobRec(-1, (folder.path / "listoutput").c_str(), "runs", listDoc);
    WindowRef window = Open();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(Shown(window), kOutputJobRunning);
    WriteFile(folder.path / "output", "SCF 1\n");
    OutputWinRefresh(window);
    EXPECT_EQ(Shown(window), "SCF 1\n");
    // Switches from the molecule's output, which now has text, to the list's own, which is still
    // empty while the job record exists.
    ASSERT_EQ(OutputWinSetChoice(window, 'Lout'), noErr);
    EXPECT_EQ(Shown(window), kOutputJobRunning) << "the list's output is not written yet";
    // The list's file is as empty as before, so the changed message below comes from the missing
    // job record alone.
    deleteJobRec(job);
    ASSERT_EQ(OutputWinSetChoice(window, 'Lout'), noErr);
    EXPECT_EQ(Shown(window), kOutputNotAvailable) << "no job: no output";
}

// An OUTPUT section that starts with @ names a file to show in its place, and only a plain name in
// the document's folder is accepted. With no section at all, the file called after the document
// with " output" added is used.
TEST_F(OutputWindowTest, SingleFileDocumentSectionsAndReferences) {
    WriteFile(folder.path / "water.out", "from the job\n");
    WriteFile(folder.path / "water.omol output", "beside the document\n");
    struct Row {
        const char* body;  // the OUTPUT section's body; null for none
        const char* shown;
    } rows[] = {
        {"line 1\nline 2\n", "line 1\nline 2\n"},
        {"@water.out\n", "from the job\n"},
        {"@../water.out\n", kOutputNotAvailable},
        {"@sub/water.out\n", kOutputNotAvailable},
        {"@/etc/passwd\n", kOutputNotAvailable},
        {nullptr, "beside the document\n"},
    };
    for (const Row& row : rows) {
        AsOmol(row.body);
        // The first row opens the window and the later rows reuse it, so each of them also shows
        // that nothing of the previous source is left.
        WindowRef window = GetListOutputWindow(list) ? GetListOutputWindow(list) : Open();
        // AsOmol has just rewritten the file under the same name; making the choice again forces
        // the new content to be read.
        ASSERT_EQ(OutputWinSetChoice(window, 'Mout'), noErr);
        EXPECT_EQ(Shown(window), row.shown) << (row.body ? row.body : "(no section)");
    }
}

TEST_F(OutputWindowTest, CompoundDocumentOutputIsReadOnce) {
    const fs::path theirs = fs::path(OV_TEST_DATA_DIR) / "../../../documents/tests/data/windoc/theirs.orvanta";
    const fs::path copy = folder.path / "theirs.orvanta";
    // The test deletes the document later, so it works on a copy and leaves the test data
    // untouched.
    fs::copy_file(theirs, copy);
    molecule->docType = kDocTypeWindows;
    molecule->storage = static_cast<PCStructuredStorage*>(calloc(1, sizeof(PCStructuredStorage)));
    // Names the molecule's storage inside the compound file. The record comes from calloc, so its
    // other fields are zero.
    molecule->storage->path = strdup("/Molecules/M0000");
    SetDocument(molecule->doc, copy);
    WindowRef window = Open();
    EXPECT_EQ(Shown(window), "first line\nsecond line\n");
    fs::remove(copy);  // a second read would now fail and show the message
    OVEventAdvanceClock(10);
    OVRunEventLoopIterations(3);
    EXPECT_EQ(Shown(window), "first line\nsecond line\n");
}

TEST_F(OutputWindowTest, FindNextWrapsWithABeep) {
    AsDirectory();
    WriteFile(folder.path / "output", "Total Energy\ntotal energy\n");
    WindowRef window = Open();
    SetUserFocusWindow(window);
    FindSetSearchText(CFSTR("TOTAL ENERGY"));
    OVClearSoundLog();
    // The start offset after a hit is the end of the match. The text has matches at 0 and 13, each
    // 12 long, so the offsets are 12 and 25. The third search finds nothing further and resets the
    // offset to 0, still returning noErr, and the fourth finds the first match again. The
    // differing capitals show that case is ignored.
    for (int32_t expected : {0, 13, -1, 0}) {
        ASSERT_TRUE(FindDialogCanFindNext(window));
        EXPECT_EQ(FindDialogFindNext(), noErr);
        EXPECT_EQ(gFindContext.startOffset, expected < 0 ? 0 : expected + 12);
    }
    // Four searches give a single sound, the one for the search that ran off the end.
    EXPECT_EQ(OVSoundLog().size(), 1u);
    // The find context is global and would otherwise still refer to this window and its document
    // after the test has torn them down.
    gFindContext.target = nullptr;
    gFindContext.targetDoc = nullptr;
}

// A main window that prints (white pages) and the application's command
// handler, as the running application has them: a 'page' or 'prnt' that
// the output window passes on reaches them.
struct PrintingMainWindow {
    // Initialized before the constructor's body runs, so it holds the earlier window by the time
    // the global is replaced.
    WindowRef saved = gMainWindow.window;
    WindowRef window = nullptr;
    EventHandlerRef appHandler = nullptr;
    PrintingMainWindow() {
        Rect bounds = {40, 40, 340, 440};
        EXPECT_EQ(CreateNewWindow(kDocumentWindowClass, 0, &bounds, &window), noErr);
        EXPECT_EQ(CreatePrintInfoForWindow(window, nullptr, PageSetupDoneProc, PrintDialogDoneProc), noErr);
        gMainWindow.window = window;
        EventTypeSpec command = {kEventClassCommand, kEventCommandProcess};
        InstallApplicationEventHandler(NewEventHandlerUPP(OrvantaCommandHandler), 1, &command, nullptr, &appHandler);
    }
    // Removes the handler first, so that no command can reach a window being taken down, then
    // restores the global before the window it named is disposed.
    ~PrintingMainWindow() {
        RemoveEventHandler(appHandler);
        gMainWindow.window = saved;
        DisposePrintInfoForWindow(window);
        DisposeWindow(window);
    }
};

// Sends a command as a menu would, but with no menu item attached, and returns the status of
// whoever handled it.
OSStatus SendCommand(UInt32 commandID) {
    HICommand command = {0, commandID, {}};
    return ProcessHICommand(&command);
}

TEST_F(OutputWindowTest, PrintSendsTheTextAloneToThePrinter) {
    AsDirectory();
    WriteFile(folder.path / "output", "SCF Done:  E(RHF) =  -76.0266327341\n");
    WindowRef window = Open();
    SetUserFocusWindow(window);
    PrintingMainWindow main;
    CupsStandIn cups;
    OVClearAlerts();
    OVPushPrintDialogAnswer(true);
    OVPushPrintDialogAnswer(true);  // taken only by a second, wrong, print dialog
    EXPECT_EQ(SendCommand('prnt'), noErr);
    EXPECT_EQ(OVPrintDialogsShown(), std::vector<OSType>{'prnt'}) << "the main window's picture does not follow";
    // The spool log has the printer, the job title and the file, separated by tabs; the job title
    // is the window's title.
    EXPECT_EQ(cups.Log(), "OvTestPrinter\tOutput for \"water\"\tjob-1.pdf\n");
    std::vector<PDFPageImage> pages;
    std::string why;
    ASSERT_TRUE(ReadPDFPages(ReadFileBytes(cups.spool + "/job-1.pdf"), &pages, &why)) << why;
    ASSERT_EQ(pages.size(), 1u);
    const PDFPageImage& page = pages[0];
    int inked = 0;  // dark pixels in the first line's band at the top left
    // The image holds three bytes per pixel, row by row, and only the first of them is tested. On
    // a page 600 wide, the pixel at x 2, y 1 starts at byte (600 + 2) * 3 = 1806. The main window
    // prints white pages, so dark pixels here must come from the text.
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < page.width / 2; ++x) inked += page.rgb[(size_t(y) * size_t(page.width) + size_t(x)) * 3] < 128;
    EXPECT_GT(inked, 1000);
    // Empties the record of shown dialogs, since the next check compares the whole list.
    OVClearPrintDialogs();
    EXPECT_EQ(SendCommand('page'), noErr);
    EXPECT_EQ(OVPrintDialogsShown(), std::vector<OSType>{'page'});
    EXPECT_TRUE(OVShownAlerts().empty()) << "an unanswered page setup is a cancel: silent";
}

TEST_F(OutputWindowTest, PrintWithoutAPrinterGivesTheNote) {
    AsDirectory();
    WriteFile(folder.path / "output", "energy -76.0\n");
    WindowRef window = Open();
    SetUserFocusWindow(window);
    CupsStandIn cups(false);
    OVClearAlerts();
    SendCommand('prnt');
    EXPECT_TRUE(OVPrintDialogsShown().empty());
    std::vector<OVAlertRecord> alerts = OVShownAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "No printer is available.");
}

TEST_F(OutputWindowTest, ClosingTheListClosesItsWindow) {
    AsDirectory();
    // No output file was written, yet the window opens, so closing does not depend on there being
    // text to show.
    WindowRef window = Open();
    ASSERT_TRUE(OVIsLiveWindow(window));
    // Disposes the list's document and not the window, which has to go along with it. Afterwards
    // the window reference may only be asked whether it is live.
    DisposeDocument(&listDoc);
    EXPECT_FALSE(OVIsLiveWindow(window));
    EXPECT_EQ(OVRunEventLoopIterations(3), 0) << "the refresh timer went with the window";
}

}  // namespace
