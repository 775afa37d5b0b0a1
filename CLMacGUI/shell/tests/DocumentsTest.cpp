/*
 * Drives the opening, saving, closing and naming of documents against real files in a throwaway
 * folder, with alerts and file dialogs answered in advance. The Text functions form a small
 * document type whose data is a std::string, and the fixture installs them for 'Olst' and 'Ostp',
 * so a test can compare the string in memory with the bytes on disk. Answers must be queued before
 * the call that asks, and what was shown is read back afterwards. The document list, the init
 * procs, TMPDIR and gFailWrites are shared by the process, so the fixture sets them up before a
 * test and puts them back or resets them around it.
 */
#include "platform/carbon/dialogs/Navigation.h"
#include "CLMacGUI/shell/Documents.h"
#include "CLMacGUI/documents/AppFolders.h"
#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/model/Molecule.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// A list document whose content is its file's text: enough to drive the
// generic open, save and close paths.
int gFailWrites = 0;

// Clears the string first, so reading into a document that already has text replaces it. Each
// piece is appended with its counted length, so zero bytes in a file survive.
OSStatus TextRead(_DocInfo* doc) {
    auto* text = static_cast<std::string*>(doc->data);
    text->clear();
    char buffer[256];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, doc->stream)) > 0) text->append(buffer, n);
    return noErr;
}

// The failure flag is tested before the stream is touched, which is why a refused write leaves the
// old file whole. Otherwise the file is cut to nothing before writing, so a shorter text leaves no
// tail of a longer one: "new" over "older" would otherwise read "newer". ftruncate does not move
// the position, hence the seek as well.
OSStatus TextWrite(_DocInfo* doc) {
    if (gFailWrites) return -34;
    auto* text = static_cast<std::string*>(doc->data);
    if (std::fseek(doc->stream, 0, SEEK_SET) != 0 || ftruncate(fileno(doc->stream), 0) != 0) return ioErr;
    return std::fwrite(text->data(), 1, text->size(), doc->stream) == text->size() ? noErr : ioErr;
}

// Deletes data as a std::string, so whatever a test puts there in its place must be taken out
// again before the document is disposed.
OSStatus TextDispose(_DocInfo* doc) {
    delete static_cast<std::string*>(doc->data);
    doc->data = nullptr;
    return noErr;
}

// A writer made for a save shares the saved document's text (data).
OSStatus TextInit(_DocInfo* doc, const void* data) {
    // Three cases: data passed in is shared, not copied; with none passed, a string the document
    // already has is kept; only a document with neither gets a new empty one.
    if (data)
        doc->data = const_cast<void*>(data);
    else if (!doc->data)
        doc->data = new std::string;
    doc->read = TextRead;
    doc->write = TextWrite;
    doc->dispose = TextDispose;
    doc->createFiles = Create_OpenFileFSRef;
    return noErr;
}

// Gives NewEHUPP a function to wrap; the tests here only check that a handler comes back.
OSStatus Handler(EventHandlerCallRef, EventRef, void*) { return noErr; }

// The status of the conversion is not passed on, so the file or folder has to exist before the
// call; the tests create it first.
FSRef Ref(const std::string& path) {
    FSRef ref {};
    FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr);
    return ref;
}

// A file that cannot be opened gives an empty string, so the tests compare against text that is
// not empty.
std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Gives each test its own folder and the text type in place of the real 'Olst' and 'Ostp' ones.
// oldTmp_, oldOlst_ and oldOstp_ hold what SetUp displaced until TearDown returns it.
class Documents : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/ov_docs_test.XXXXXX";
        // mkdtemp writes the real name over the X's, so the pattern must be a writable array and
        // is copied to dir_ only after the call.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        const char* tmp = getenv("TMPDIR");
        // An unset variable is remembered as an empty string, which TearDown takes as the sign to
        // unset it again.
        oldTmp_ = tmp ? tmp : "";
        setenv("TMPDIR", dir_.c_str(), 1);  // this run's temporary area lives in the test's folder
        // The call returns the proc it replaces, which is what lets TearDown put the earlier one
        // back.
        oldOlst_ = SetDocumentInitProc('Olst', TextInit);
        oldOstp_ = SetDocumentInitProc('Ostp', TextInit);
        OVRegisterFinderTypeForExtension("olst", 'Olst', 'OvMd');
        OVClearAlerts();
        gFailWrites = 0;
    }
    void TearDown() override {
        // Tests may end with documents still open. Disposing one takes it out of the list and
        // moves the others down, so index 0 is taken again and again until the count is zero; a
        // rising index would skip every second one.
        while (CountDocuments() > 0) {
            _DocInfo* d = GetIndDocument(0);
            DisposeDocument(&d);
        }
        SetDocumentInitProc('Olst', oldOlst_);
        SetDocumentInitProc('Ostp', oldOstp_);
        // The temporary area lies inside dir_, so it is released before TMPDIR changes back and
        // before the folder is removed.
        ReleaseAppTempArea();
        if (oldTmp_.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", oldTmp_.c_str(), 1);
        // With an error code passed in, remove_all reports trouble there and does not throw for
        // it, so a leftover file cannot break the teardown.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    // The temporary stream closes at the end of its statement, so the text is on disk when the
    // path is returned. A name may hold a subfolder, but that folder must exist already, as
    // ofstream does not create it.
    std::string file(const char* name, const char* text) {
        std::string path = dir_ + "/" + name;
        std::ofstream(path) << text;
        return path;
    }
    std::string dir_, oldTmp_;
    DocInitProc oldOlst_ = nullptr, oldOstp_ = nullptr;
};

TEST_F(Documents, TypesOfTheTableAnswerNotAvailableUntilBuilt) {
    _DocInfo* doc = nullptr;
    // A type whose subsystem is not built (as the Calculations dialog once was).
    DocInitProc built = SetDocumentInitProc('Calc', nullptr);
    EXPECT_EQ(NewDocument(&doc, 'Calc', nullptr), kDocUnimplementedErr);
    // The real proc goes back straight after the call, before the ASSERT below can leave the test
    // early.
    SetDocumentInitProc('Calc', built);
    auto shown = OVShownAlerts();
    ASSERT_EQ(shown.size(), 1u);
    // The literal is split after \x9C because a hex escape takes as many hex digits as follow, and
    // the "Ca" of "Calculations" would be read as part of it.
    EXPECT_EQ(shown[0].message, "\xE2\x80\x9C" "Calculations\xE2\x80\x9D is not available yet.");
    EXPECT_EQ(shown[0].type, kAlertNoteAlert);
    DisposeDocument(&doc);
    EXPECT_EQ(doc, nullptr);
    // A type is four characters, so the three-letter one is padded with a space. An unknown type
    // answers false here, whereas NewDocument ends the program for it.
    EXPECT_TRUE(IsListDocumentType('xyz '));
    EXPECT_FALSE(IsListDocumentType('Calc'));
    EXPECT_FALSE(IsListDocumentType('zzzz'));
}

TEST_F(Documents, UnknownTypeIsFatal) {
    // The block runs in a child process, so its exit does not end the test run. Exit code 0 is
    // expected although the type is fatal, and the text is matched as a pattern against the
    // child's error output.
    EXPECT_EXIT(
        {
            _DocInfo* doc = nullptr;
            NewDocument(&doc, 'zzzz', nullptr);
        },
        ::testing::ExitedWithCode(0), "No InitDocument method for 'zzzz' type yet.");
}

TEST_F(Documents, DisposeReleasesHandlersAndFiles) {
    _DocInfo* doc = nullptr;
    ASSERT_EQ(NewDocument(&doc, 'Olst', nullptr), noErr);
    EXPECT_NE(NewEHUPP(doc, Handler), nullptr);
    EXPECT_NE(NewEHUPP(doc, Handler), nullptr);
    FSRef ref = Ref(file("a.olst", "x"));
    NewFSRefPtr(&ref, &doc->file);
    NewFSRefPtr(&ref, &doc->file);  // replaces, never leaks
    EXPECT_EQ(CountDocuments(), 1);
    EXPECT_EQ(DisposeDocument(&doc), noErr);
    EXPECT_EQ(CountDocuments(), 0);
    // A null argument, with no document pointer at all, is accepted and counts as success.
    EXPECT_EQ(DisposeDocument(nullptr), noErr);
}

TEST_F(Documents, OpenReadsAndSaveWritesInPlace) {
    std::string path = file("benzene.olst", "c1ccccc1");
    FSRef ref = Ref(path);
    _DocInfo* doc = nullptr;
    ASSERT_EQ(OpenDocument(&doc, &ref), noErr);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(*static_cast<std::string*>(doc->data), "c1ccccc1");
    EXPECT_EQ(doc->readOnly, 0u);
    EXPECT_EQ(doc->stream, nullptr) << "the file is closed after the read";

    *static_cast<std::string*>(doc->data) = "C1CCCCC1";
    doc->dirty = 1;
    ASSERT_EQ(SaveListDocument(doc), noErr);
    EXPECT_EQ(doc->dirty, 0);
    EXPECT_EQ(Slurp(path), "C1CCCCC1");
    // Disposing and opening again proves that the new text comes from the file and not from the
    // string in memory. It also sets doc back to null for the next open.
    DisposeDocument(&doc);
    ASSERT_EQ(OpenDocument(&doc, &ref), noErr);
    EXPECT_EQ(*static_cast<std::string*>(doc->data), "C1CCCCC1");
}

TEST_F(Documents, FileLockedElsewhereOpensReadOnlyInUse) {
    std::string path = file("held.olst", "CCO");
    int held = open(path.c_str(), O_RDWR);
    // An flock lock belongs to one opening of the file, not to the process. A second open within
    // this same test therefore meets the lock just as another program would.
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    FSRef ref = Ref(path);
    _DocInfo* doc = nullptr;
    OVScriptAlertAnswer(kAlertStdAlertOKButton);  // "Open"
    ASSERT_EQ(OpenDocument(&doc, &ref), noErr);
    auto shown = OVShownAlerts();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].message, "The document \"held.olst\" is currently in use.");
    EXPECT_EQ(shown[0].buttons, (std::vector<std::string> {"Open", "Cancel"}));
    EXPECT_EQ(doc->readOnly, kDocReadOnlyInUse);
    EXPECT_EQ(*static_cast<std::string*>(doc->data), "CCO");
    DisposeDocument(&doc);

    OVClearAlerts();
    OVScriptAlertAnswer(kAlertStdAlertCancelButton);
    EXPECT_EQ(OpenDocument(&doc, &ref), userCanceledErr);
    EXPECT_EQ(doc, nullptr);
    // Closing the descriptor gives up the lock, so it has to wait until the second open has been
    // refused.
    close(held);
}

TEST_F(Documents, ReadOnlyFileOpensWithoutAsking) {
    std::string path = file("locked.olst", "N");
    chmod(path.c_str(), 0444);
    FSRef ref = Ref(path);
    _DocInfo* doc = nullptr;
    ASSERT_EQ(OpenDocument(&doc, &ref), noErr);
    // A file without write permission opens silently and is marked kDocReadOnly, while one locked
    // elsewhere asks first and is marked kDocReadOnlyInUse.
    EXPECT_TRUE(OVShownAlerts().empty());
    EXPECT_EQ(doc->readOnly, kDocReadOnly);
    // Save of a read-only document goes to Save As; cancelled there, it
    // changes nothing.
    doc->dirty = 1;
    // An answer left at its defaults acts as Cancel, as the status expected from the save shows.
    OVScriptNavAnswer(OVNavAnswer{});
    EXPECT_EQ(SaveListDocument(doc), userCanceledErr);
    ASSERT_FALSE(OVShownNavDialogs().empty());
    EXPECT_EQ(OVShownNavDialogs().back().kind, kOVNavPutFile);
    EXPECT_EQ(OVShownNavDialogs().back().saveFileName, "locked.olst");
    EXPECT_EQ(doc->dirty, 1);
    EXPECT_EQ(Slurp(path), "N");
}

TEST_F(Documents, UnrecognisedFileIsReportedAndSkipped) {
    FSRef ref = Ref(file("notes.txt", "hello"));
    _DocInfo* doc = nullptr;
    // The user has already been told by the alert, so the result is the same as for Cancel, and no
    // half-made document stays in the list.
    EXPECT_EQ(OpenDocument(&doc, &ref), userCanceledErr);
    auto shown = OVShownAlerts();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].message, "\"notes.txt\" wasn't in a format recognized by OrvantaModel.");
    EXPECT_EQ(shown[0].explanation, "This document will be skipped.");
    EXPECT_EQ(CountDocuments(), 0);
}

TEST_F(Documents, DisplayNamesAndFreeNames) {
    // The table covers the naming rules. Some extensions are dropped in either letter case (b.MOL2
    // gives b) while .sdf stays; only the last one goes (d.tar.xyz gives d.tar); a name that is
    // nothing but an extension stays whole. A file called listoutput or input takes its folder's
    // name, less the extension, but input.omol is not such a file and gives input.
    struct Case {
        const char* file;
        const char* name;
    } cases[] = {{"a.sdf", "a.sdf"}, {"b.MOL2", "b"}, {"c.omol", "c"}, {"d.tar.xyz", "d.tar"}, {".olst", ".olst"},
                   {"e.olst/listoutput", "e"}, {"f/LISTOUTPUT", "f"}, {"g h/input", "g h"}, {"i/input.omol", "input"}};
    for (const char* sub : {"/e.olst", "/f", "/g h", "/i"}) std::filesystem::create_directories(dir_ + sub);
    for (const Case& c : cases) {
        FSRef ref = Ref(file(c.file, ""));
        char* name = nullptr;
        ASSERT_EQ(ComposeDisplayNameFromFSRef(&ref, &name), noErr) << c.file;
        EXPECT_STREQ(name, c.name) << c.file;
        // The name comes back as an allocated C string that the caller has to free.
        std::free(name);
    }
    file("list.olst", "");
    file("list_0.olst", "");
    FSRef folder = Ref(dir_);
    char out[256];
    // Here fnfErr is the good result: no file has the name in out, so it is free to use. With
    // list.olst and list_0.olst taken the answer is list_1.olst, while "other" needs no number.
    EXPECT_EQ(AlterDupLongName(&folder, "list", ".olst", out), fnfErr);
    EXPECT_STREQ(out, "list_1.olst");
    EXPECT_EQ(AlterDupLongName(&folder, "other", ".olst", out), fnfErr);
    EXPECT_STREQ(out, "other.olst");
}

// The question about a document already open, or held elsewhere, names it
// as the person knows it: a list package by its folder, not by the file
// inside ("The document "listoutput" is currently in use").
TEST_F(Documents, ADocumentInUseIsNamedAsItsOwnerKnowsIt) {
    // The code picks the wording: -49 and -48 give the in-use sentence and -61 the read-only one.
    // The folder keeps its extension here (kept.olst), unlike in a display name, where
    // e.olst/listoutput is shortened to e.
    struct Case {
        const char* file;
        OSStatus why;
        const char* message;
    } cases[] = {{"held.olst", -49, "The document \"held.olst\" is currently in use."},
                 {"kept.olst/listoutput", -48, "The document \"kept.olst\" is currently in use."},
                 {"dir/input", -48, "The document \"dir\" is currently in use."},
                 {"locked.sdf", -61, "\"locked.sdf\" is read-only."}};
    for (const char* sub : {"/kept.olst", "/dir"}) fs::create_directories(dir_ + sub);
    for (const Case& c : cases) {
        OVClearAlerts();
        OVScriptAlertAnswer(kAlertStdAlertCancelButton);
        FSRef ref = Ref(file(c.file, ""));
        EXPECT_EQ(ReadOnlyDialog(c.why, &ref), userCanceledErr) << c.file;
        ASSERT_EQ(OVShownAlerts().size(), 1u) << c.file;
        EXPECT_EQ(OVShownAlerts()[0].message, c.message);
    }
}

TEST_F(Documents, ClosingADirtyListAsks) {
    std::string path = file("dirty.olst", "old");
    FSRef ref = Ref(path);
    _DocInfo* doc = nullptr;
    ASSERT_EQ(OpenDocument(&doc, &ref), noErr);
    *static_cast<std::string*>(doc->data) = "new";
    doc->dirty = 1;

    // Cancel keeps the list and its changes.
    OVScriptAlertAnswer(kAlertStdAlertCancelButton);
    EXPECT_EQ(SaveWithAutoPrompt(doc, 'clos', nullptr), userCanceledErr);
    auto shown = OVShownAlerts();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].type, kAlertCautionAlert);
    EXPECT_EQ(shown[0].message, "Do you want to save the changes to \xE2\x80\x9C" "dirty\xE2\x80\x9D?");
    // The scripted answers below follow this order of buttons: OK is Save, Cancel is Cancel, and
    // Other is Don't Save.
    EXPECT_EQ(shown[0].buttons, (std::vector<std::string> {"Save", "Cancel", "Don't Save"}));
    ASSERT_FALSE(shown[0].soundsBefore.empty());
    EXPECT_EQ(doc->dirty, 1);

    // A failed write keeps it dirty and stops the close; the file is intact.
    gFailWrites = 1;
    OVScriptAlertAnswer(kAlertStdAlertOKButton);
    // A failed save is reported as a cancel and not with the writer's own error, so a caller that
    // stops closing on Cancel stops here too.
    EXPECT_EQ(SaveWithAutoPrompt(doc, 'clos', nullptr), userCanceledErr);
    EXPECT_EQ(doc->dirty, 1);
    EXPECT_EQ(Slurp(path), "old");
    gFailWrites = 0;

    // Save writes and lets it close.
    OVScriptAlertAnswer(kAlertStdAlertOKButton);
    EXPECT_EQ(SaveWithAutoPrompt(doc, 'clos', nullptr), noErr);
    EXPECT_EQ(doc->dirty, 0);
    EXPECT_EQ(Slurp(path), "new");

    // Don't Save lets it close and leaves the file.
    *static_cast<std::string*>(doc->data) = "newer";
    doc->dirty = 1;
    OVScriptAlertAnswer(kAlertStdAlertOtherButton);
    EXPECT_EQ(SaveWithAutoPrompt(doc, 'quit', nullptr), noErr);
    // Don't Save clears the dirty mark although memory holds "newer" and the file "new"; the next
    // call therefore finds a clean list and has nothing to ask.
    EXPECT_EQ(doc->dirty, 0);
    EXPECT_EQ(Slurp(path), "new");

    // Nothing to ask for a clean list, nor for Save As.
    OVClearAlerts();
    EXPECT_EQ(SaveWithAutoPrompt(doc, 'quit', nullptr), noErr);
    doc->dirty = 1;
    EXPECT_EQ(SaveWithAutoPrompt(doc, 'svas', nullptr), noErr);
    EXPECT_TRUE(OVShownAlerts().empty());
}

TEST_F(Documents, CloseAllStopsAtTheFirstRefusal) {
    FSRef a = Ref(file("a.olst", "A")), b = Ref(file("b.olst", "B"));
    _DocInfo *first = nullptr, *second = nullptr, *window = nullptr;
    ASSERT_EQ(OpenDocument(&first, &a), noErr);
    ASSERT_EQ(OpenDocument(&second, &b), noErr);
    NewDocument(&window, 'Plot', nullptr);  // not a list: left for the windows' own close
    first->dirty = second->dirty = 1;
    OVScriptAlertAnswer(kAlertStdAlertCancelButton);
    // One answer is enough: the list opened last is asked about first, and its refusal ends the
    // run before the other is reached.
    EXPECT_EQ(CloseAllDocuments(), userCanceledErr);
    auto shown = OVShownAlerts();
    ASSERT_EQ(shown.size(), 1u);  // the question, for the last list first
    EXPECT_NE(shown[0].message.find("\xE2\x80\x9C" "b\xE2\x80\x9D"), std::string::npos) << "the last list first";
    EXPECT_EQ(CountDocuments(), 3);

    // Two dirty lists will ask in turn, so two answers are queued before the call.
    OVScriptAlertAnswer(kAlertStdAlertOtherButton);
    OVScriptAlertAnswer(kAlertStdAlertOtherButton);
    EXPECT_EQ(CloseAllDocuments(), noErr);
    // The 'Plot' document is the one that remains; TearDown disposes it. The pointers first and
    // second must not be used after this.
    EXPECT_EQ(CountDocuments(), 1);
}

TEST_F(Documents, SaveToCollectionKeepsTheDocumentsType) {
    FSRef ref = Ref(file("keep.olst", "K"));
    _DocInfo* doc = nullptr;
    ASSERT_EQ(OpenDocument(&doc, &ref), noErr);
    FSRef folder = Ref(dir_);
    HFSUniStr255 name {};
    const char* n = "set.ocol";
    // The name is a counted string of 16-bit characters without a terminator, so the length is set
    // by hand. Widening one char at a time is right only because the name is plain ASCII.
    name.length = UInt16(std::strlen(n));
    for (int i = 0; i < name.length; ++i) name.unicode[i] = UniChar(n[i]);
    // Saving as another type goes through a second document that borrows this one's string. The
    // checks below show that its passing neither deletes the string, nor changes the type, nor
    // leaves an extra entry in the list.
    ASSERT_EQ(SaveDocument(doc, &name, &folder, 'Ostp'), noErr);
    EXPECT_EQ(doc->type, OSType('Olst'));
    EXPECT_EQ(Slurp(dir_ + "/set.ocol"), "K");
    EXPECT_EQ(*static_cast<std::string*>(doc->data), "K") << "the shared data survives";
    EXPECT_EQ(CountDocuments(), 1);
}

TEST_F(Documents, CleanupOfAMoleculesJobFiles) {
    _Molecule molecule {};
    _DocInfo* doc = nullptr;
    ASSERT_EQ(NewDocument(&doc, 'Olst', nullptr), noErr);
    // The text is set aside while a molecule on the stack stands in as the data.
    void* own = doc->data;
    doc->data = &molecule;

    // In this run's temporary area, three levels down: the folder goes.
    std::string run = AppTempAreaPath();
    ASSERT_FALSE(run.empty());
    std::string molDir = run + "/list/mol1";
    fs::create_directories(molDir);
    std::ofstream(molDir + "/input") << "x";
    FSRef input = Ref(molDir + "/input");
    // Any value but 0 counts as having had a job; -1 does so without naming a process that could
    // be running.
    molecule.jobPid = -1;
    NewFSRefPtr(&input, &doc->file);
    EXPECT_EQ(CleanupOrvantaModelMolFiles(doc), noErr);
    EXPECT_FALSE(fs::exists(molDir));
    EXPECT_EQ(doc->file, nullptr);

    // Elsewhere it stays.
    std::string outside = dir_ + "/a/b/mol2";
    // This folder also lies under dir_, as the temporary area does through TMPDIR, but outside the
    // area itself, so it must survive.
    fs::create_directories(outside);
    std::ofstream(outside + "/input") << "x";
    FSRef other = Ref(outside + "/input");
    NewFSRefPtr(&other, &doc->file);
    EXPECT_EQ(CleanupOrvantaModelMolFiles(doc), noErr);
    EXPECT_TRUE(fs::exists(outside + "/input"));
    EXPECT_NE(doc->file, nullptr) << "a document saved elsewhere keeps its file";

    // No job: nothing; a process this run did not start: never signalled.
    NewFSRefPtr(&other, &doc->file);
    molecule.jobPid = 0;
    EXPECT_EQ(CleanupOrvantaModelMolFiles(doc), noErr);
    EXPECT_NE(doc->file, nullptr);
    molecule.jobPid = getppid();
    EXPECT_EQ(CleanupOrvantaModelMolFiles(doc), noErr);
    EXPECT_TRUE(fs::exists(outside + "/input"));

    // The string must be back before the dispose, since TextDispose would otherwise delete the
    // stack molecule as if it were a std::string.
    doc->data = own;
    DisposeDocument(&doc);
    ReleaseAppTempArea();
}

TEST_F(Documents, ChmodAccessAndReadOnlyToggle) {
    FSRef ref = Ref(file("toggle.olst", "x"));
    EXPECT_EQ(HaveChmodAccess(&ref), noErr);
    EXPECT_EQ(HaveChmodAccess(nullptr), kDocNilRefErr);
    ASSERT_EQ(SetFileReadOnly(&ref, true), noErr);
    struct stat st;
    stat((dir_ + "/toggle.olst").c_str(), &st);
    // Read-only takes away all three write bits (0222), while turning it off is only required to
    // give the owner's (0200) back. st is a snapshot, so stat is called again after each change.
    EXPECT_EQ(st.st_mode & 0222, 0u);
    ASSERT_EQ(SetFileReadOnly(&ref, false), noErr);
    stat((dir_ + "/toggle.olst").c_str(), &st);
    EXPECT_NE(st.st_mode & 0200, 0u);
}

}  // namespace
