// File dialogs: the open dialog's kinds, texts and filters, the kind
// remembered between runs, the save dialog's decisions on a name in use,
// the append dialog and the choose-folder dialog, each run scripted.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CLMacGUI/documents/ListPackage.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/shell/NavDialogs.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/documents/tests/TempFolder.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/shell/Documents.h"
#include "CLMacGUI/model/Preferences.h"
#include "platform/carbon/dialogs/Alerts.h"
#include "platform/cf/CFBundle.h"

namespace fs = std::filesystem;

namespace {

// kOlst and kOLST differ only in the case of three letters but are separate kinds: the first shows
// folders marked 4, the second folders marked 2. Mixing them up still compiles.
constexpr uint32_t kOlst = 0x4F6C7374, kOani = 0x4F616E69, kOmol = 0x4F6D6F6C, kOINP = 0x4F494E50,
                   kOLST = 0x4F4C5354, kTEXT = 0x54455854, kOstp = 0x4F737470;

// Replaces whatever the file held. The temporary stream is closed at the end of the statement, so
// the text can be read by the next line. The parent folder has to exist already, which is why the
// tests create directories first.
void Touch(const std::string& path, const char* text = "x\n") { std::ofstream(path) << text; }

}  // namespace

class NavDialogsTest : public testing::Test {
  protected:
    // Preferences, scripted dialogs and shown alerts outlive a single test, so each one starts by
    // clearing them. The open kind in particular would otherwise be the one an earlier test chose.
    // The bundle path is set because the kinds and texts are read from there.
    void SetUp() override {
        OVSetMainBundlePath(OV_BUNDLE_DIR);
        PrefsForgetAll();
        OVClearNavDialogs();
        OVClearAlerts();
        RegisterListDocumentTypes();
    }
    // Google Test builds a new fixture object for every test, so no test sees the files of
    // another.
    TempFolder folder;
};

// Kinds are counted from 0 and the separator takes a place of its own, so index 5 is the separator
// and "All TEXT files" is 8. Index 9 is one past the end and gives code 0.
TEST_F(NavDialogsTest, KindsAndTextsComeFromTheBundle) {
    EXPECT_EQ(NavDialogText("clientName"), "OrvantaModel");
    EXPECT_EQ(NavOpenKindCode(0), kOlst);
    EXPECT_EQ(NavOpenKindText(3), "ORVANTA Exchange");
    EXPECT_EQ(NavOpenKindCode(5), kNavSeparatorKind);
    EXPECT_EQ(NavOpenKindText(8), "All TEXT files");
    EXPECT_EQ(NavOpenKindCode(9), 0u);
    EXPECT_EQ(NavOpenKindIndex(kOani), 3);
}

TEST_F(NavDialogsTest, FileFilter) {
    // The contents matter for these two files alone: both are named .txt, and the list kind has to
    // tell them apart by the "multiple=" line. The other names in the table are not created, so
    // they are judged by name and type.
    Touch(folder.File("multi.txt"), "multiple=3\nrest\n");
    Touch(folder.File("plain.txt"), "just text\n");
    struct Case {
        uint32_t kind;
        // Zero stands for a file without a type. "noext" has nothing in its name to match and is
        // shown only because its type equals the kind.
        uint32_t type;
        const char* name;
        bool shown;
    };
    const Case cases[] = {
        {kOani, 0, "a.oxf", true},          {kOani, 0, "a.OXF", false},
        {kOani, 0, "a.oxf.bak", false},     {kOani, kOani, "noext", true},  // its type decides
        {kOstp, 0, "set.ocol", true},       {kOmol, 0, "x.omol", true},
        {kOmol, 0, "x.oxf", false},         {kOINP, 0, "input", true},
        {kOINP, 0, "input2", false},        {kOLST, 0, "_orvantadir", true},
        {kOlst, 0, "multi.txt", true},      {kOlst, 0, "plain.txt", false},
        {kTEXT, 0, "plain.txt", true},      {kNavSeparatorKind, 0, "plain.txt", false},
    };
    // The table also fixes how names match: the extension must be in lower case and at the very
    // end, and "input" must be the whole name, so "input2" is hidden.
    for (const Case& c : cases)
        EXPECT_EQ(NavShowsFile(c.kind, c.type, folder.File(c.name).c_str()), c.shown) << c.name;
}

// Each folder is given one trait at a time, so every mark can be traced to its cause: a file
// "input" gives 1, "_orvantadir" gives 2, and the signs of a list give 4.
TEST_F(NavDialogsTest, FolderMarksAndWhereTheyShow) {
    fs::create_directories(folder.File("mol"));
    Touch(folder.File("mol/input"));
    fs::create_directories(folder.File("dir"));
    Touch(folder.File("dir/_orvantadir"));
    // This folder stays empty, so its name alone has to give the mark, and in upper case.
    fs::create_directories(folder.File("Set.OLST"));
    fs::create_directories(folder.File("old"));
    // A file named like its own folder is another sign of a list, with no extension on the folder
    // and no special text in the file.
    Touch(folder.File("old/old"));
    fs::create_directories(folder.File("sheetonly"));
    // Here the folder's name says nothing; the mark comes from the file "sheet" that starts with a
    // MULTIPLE line.
    Touch(folder.File("sheetonly/sheet"), "MULTIPLE=2\n");
    fs::create_directories(folder.File("plain"));
    EXPECT_EQ(NavFolderMarks(folder.File("mol").c_str()), 1);
    EXPECT_EQ(NavFolderMarks(folder.File("dir").c_str()), 2);
    EXPECT_EQ(NavFolderMarks(folder.File("Set.OLST").c_str()), 4);
    EXPECT_EQ(NavFolderMarks(folder.File("old").c_str()), 4);
    EXPECT_EQ(NavFolderMarks(folder.File("sheetonly").c_str()), 4);
    EXPECT_EQ(NavFolderMarks(folder.File("plain").c_str()), 0);
    // A molecule directory: hidden for molecules, shown for input.
    EXPECT_FALSE(NavShowsFolder(kOmol, 1));
    EXPECT_TRUE(NavShowsFolder(kOINP, 1));
    EXPECT_TRUE(NavShowsFolder(kOINP, 2));
    EXPECT_TRUE(NavShowsFolder(kOLST, 2));
    EXPECT_FALSE(NavShowsFolder(kOLST, 1));
    EXPECT_TRUE(NavShowsFolder(kOlst, 4));
    EXPECT_FALSE(NavShowsFolder(kOani, 4));
    // A new user's every-file kind lists the program's own documents with the rest.
    for (int marks : {1, 2, 4}) EXPECT_TRUE(NavShowsFolder(kTEXT, marks)) << marks;
    // A folder without marks is shown for every kind listed, since it may lead to files of that
    // kind further down.
    for (uint32_t kind : {kOlst, kOani, kOmol, kOINP, kOLST, kTEXT}) EXPECT_TRUE(NavShowsFolder(kind, 0));
    // With true as the first argument the item is shown even though its code is 0. With false the
    // code decides, and only kOmol is tried as one that passes.
    EXPECT_TRUE(NavAppendShows(true, 0));
    EXPECT_TRUE(NavAppendShows(false, kOmol));
    EXPECT_FALSE(NavAppendShows(false, 0));
}

TEST_F(NavDialogsTest, OpenDialogRemembersTheKind) {
    Touch(folder.File("a.oxf"));
    // The expected lists name a.oxf and a.OXF as two files, so the temporary folder has to be on a
    // case-sensitive file system.
    Touch(folder.File("a.OXF"));
    Touch(folder.File("notes.txt"));
    fs::create_directories(folder.File("mol"));
    Touch(folder.File("mol/input"));
    // A new user's first look shows every file, structure files and the
    // program's own documents among them.
    Touch(folder.File("water.sdf"));
    Touch(folder.File("crambin.pdb"));
    // With the preferences forgotten there is no stored kind, and the fallback is the kind that
    // shows every file.
    EXPECT_EQ(NavCurrentOpenKind(), kTEXT);
    OVNavAnswer first;
    first.folder = folder.path;
    OVScriptNavAnswer(first);
    DisplayNavGetFile();
    EXPECT_EQ(OVShownNavDialogs().back().popupSelected, 8);
    EXPECT_EQ(OVShownNavDialogs().back().shown,
              (std::vector<std::string>{"a.OXF", "a.oxf", "crambin.pdb", "mol", "notes.txt", "water.sdf"}));
    // Dropping the first record lets the next check find exactly one dialog, the one run below.
    OVClearNavDialogs();
    OVNavAnswer exchange;
    // Popup items are counted like the kinds, from 0 with the separator included, so 3 selects
    // kOani.
    exchange.popupItem = 3;
    exchange.folder = folder.path;
    OVScriptNavAnswer(exchange);
    EXPECT_EQ(DisplayNavGetFile(), -128) << "a look at the kind, then Cancel";
    // The kind is remembered when it is picked, so cancelling the dialog does not bring back the
    // old one.
    EXPECT_EQ(NavCurrentOpenKind(), kOani);
    // This is a copy of the records so far. Dialogs run later do not appear in it, so it is
    // fetched again further down.
    auto shown = OVShownNavDialogs();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].clientName, "OrvantaModel");
    EXPECT_EQ(shown[0].modality, kWindowModalityAppModal);
    EXPECT_EQ(shown[0].popup.size(), 9u);
    // Besides the files of other kinds, the folder "mol" is missing too: its "input" file marks it
    // as a molecule directory, which this kind does not list.
    EXPECT_EQ(shown[0].shown, (std::vector<std::string>{"a.oxf"}));

    // "All TEXT files", remembered for the next run, which starts with it.
    OVNavAnswer text;
    text.popupItem = 8;
    text.folder = folder.path;
    OVScriptNavAnswer(text);
    DisplayNavGetFile();
    EXPECT_EQ(NavCurrentOpenKind(), kTEXT);
    // No popup item is set in this answer, so the selection found in the record can only come from
    // the remembered kind.
    OVNavAnswer look;
    look.folder = folder.path;
    OVScriptNavAnswer(look);
    DisplayNavGetFile();
    shown = OVShownNavDialogs();
    EXPECT_EQ(shown.back().popupSelected, 8);
    // Every file, the molecule directory too.
    EXPECT_EQ(shown.back().shown,
              (std::vector<std::string>{"a.OXF", "a.oxf", "crambin.pdb", "mol", "notes.txt", "water.sdf"}));
    int32_t stored = 0;
    GetMainPrefNum(&stored, "OpenTypePref", kPrefInt32);
    // The preference is stored as a signed number, so it is cast back before it is compared with
    // the unsigned kind code.
    EXPECT_EQ(uint32_t(stored), kTEXT);
}

// Checks two separate decisions: what to ask about a name before saving, and whether an existing
// target may be overwritten at all. The second depends on locks and on the document that is
// saving.
TEST_F(NavDialogsTest, SaveTargets) {
    Touch(folder.File("file.omol"));
    fs::create_directories(folder.File("Own.olst"));
    Touch(folder.File("Own.olst/listoutput"), "MULTIPLE=1\n");
    fs::create_directories(folder.File("Other.olst"));
    Touch(folder.File("Other.olst/listoutput"), "MULTIPLE=1\n");
    fs::create_directories(folder.File("foreign"));
    Touch(folder.File("foreign/photo.jpg"));
    fs::create_directories(folder.File("mol"));
    Touch(folder.File("mol/_orvanta"));
    // Own.olst and Other.olst look alike on disk. Only this path, passed as the document's own
    // package, makes one kNavSaveAskOwn and the other kNavSaveAskTree.
    const std::string own = folder.File("Own.olst");
    struct Case {
        const char* name;
        NavSaveDecision decision;
    };
    const Case cases[] = {
        {"new.olst", kNavSaveGo},          {"file.omol", kNavSaveAskFile},
        {"foreign", kNavSaveFolderInUse},  {"Own.olst", kNavSaveAskOwn},
        {"Other.olst", kNavSaveAskTree},   {"mol", kNavSaveAskTree},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NavClassifySaveTarget(folder.File(c.name).c_str(), own.c_str()), c.decision) << c.name;

    // A package whose list file someone holds locked cannot be overwritten.
    EXPECT_EQ(NavTargetCannotBeOverwritten(folder.File("Other.olst").c_str(), nullptr), 0);
    int fd = open(folder.File("Other.olst/listoutput").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    // flock locks belong to the open file description: take it in a child.
    pid_t child = fork();
    // The child leaves with _exit, which skips the exit handlers and buffered output it inherited
    // from the test program. The answer is 0 or 1 and travels back as the exit status.
    if (child == 0) _exit(NavTargetCannotBeOverwritten(folder.File("Other.olst").c_str(), nullptr));
    int wstatus = 0;
    // The wait has to come before the close: the lock must still be held while the child asks.
    waitpid(child, &wstatus, 0);
    EXPECT_EQ(WEXITSTATUS(wstatus), 1);
    // The child has ended and its inherited descriptor is gone, so this closes the last one and
    // releases the lock.
    close(fd);
    // A target that does not exist also counts as one that cannot be overwritten, so a 1 does not
    // prove that something is there.
    EXPECT_EQ(NavTargetCannotBeOverwritten(folder.File("missing").c_str(), nullptr), 1);

    // Its own package the document may replace, unless it is in use
    // elsewhere (it was asked and then saved without its molecules).
    _DocInfo* doc = nullptr;
    ASSERT_EQ(NewDocument(&doc, 'Olst', nullptr), noErr);
    // The document's file is the list file inside the package, not the package folder. The check
    // has to see that the folder it is given is the one holding that file.
    FSRef listFile;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(folder.File("Own.olst/listoutput").c_str()), &listFile,
                            nullptr),
              noErr);
    NewFSRefPtr(&listFile, &doc->file);
    EXPECT_EQ(NavTargetCannotBeOverwritten(own.c_str(), doc), 0);
    // Nothing but this field changes between the two calls, so it alone turns the answer from 0 to
    // 1. The path of the list file inside gives the same answer as the package.
    doc->readOnly = kDocReadOnlyInUse;
    EXPECT_EQ(NavTargetCannotBeOverwritten(own.c_str(), doc), 1);
    EXPECT_EQ(NavTargetCannotBeOverwritten(folder.File("Own.olst/listoutput").c_str(), doc), 1);
    DisposeDocument(&doc);
}

TEST_F(NavDialogsTest, SaveDialogRefusesAForeignFolderAndAsksAgain) {
    // The list typed as "foreign" is saved as the package "foreign.olst":
    // a folder of that name that is not one of ours is refused.
    fs::create_directories(folder.File("foreign.olst"));
    // One file that is not the program's own makes the folder foreign in spite of its .olst name.
    // It is also what would be lost if the save went ahead.
    Touch(folder.File("foreign.olst/photo.jpg"));
    _DocInfo* doc = nullptr;
    ASSERT_EQ(NewDocument(&doc, 'Olst', nullptr), noErr);
    // Answers are used up in the order they are scripted, one for each run of the dialog. The
    // refusal puts the dialog up again, so a second answer has to be waiting.
    OVNavAnswer first;
    first.folder = folder.path;
    first.saveName = "foreign";
    first.action = kNavUserActionSaveAs;
    OVScriptNavAnswer(first);
    OVNavAnswer second;  // cancels
    OVScriptNavAnswer(second);
    HFSUniStr255 name;
    CStringToHFSName("untitled", &name);
    EXPECT_EQ(DisplayNavPutFile(doc, &name, 'Olst', 'svas'), -128);
    auto runs = OVShownNavDialogs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].saveFileName, "untitled");
    EXPECT_EQ(runs[0].fileCreator, 'OvPr');
    ASSERT_EQ(OVShownAlerts().size(), 1u);
    // The literal is split because a hex escape takes in every hex digit that follows it, and the
    // "f" of "foreign" is one.
    EXPECT_EQ(OVShownAlerts()[0].message, "The name \xE2\x80\x9C" "foreign.olst\xE2\x80\x9D is already in use by a folder.");
    // Neither the refused name nor the cancelled second run may leave a pending operation on the
    // document.
    EXPECT_EQ(doc->operation, 0u);
    EXPECT_TRUE(fs::exists(folder.File("foreign.olst/photo.jpg")));  // nothing deleted
    DisposeDocument(&doc);
}

TEST_F(NavDialogsTest, SaveDialogReplaceQuestionCancelKeepsTheFile) {
    // The text differs from Touch's default, so reading "old" at the end shows that the file was
    // left alone and not written anew.
    Touch(folder.File("kept.olst"), "old");
    _DocInfo* doc = nullptr;
    ASSERT_EQ(NewDocument(&doc, 'Olst', nullptr), noErr);
    OVNavAnswer first;
    first.folder = folder.path;
    first.saveName = "kept.olst";
    first.action = kNavUserActionSaveAs;
    OVScriptNavAnswer(first);
    // Cancel in the replace question leads back to the save dialog. This default answer cancels
    // that second run, which is where the -128 comes from.
    OVScriptNavAnswer(OVNavAnswer{});
    OVScriptAlertAnswer(kAlertStdAlertCancelButton);
    EXPECT_EQ(DisplayNavPutFile(doc, nullptr, 'Olst', 'svas'), -128);
    ASSERT_EQ(OVShownAlerts().size(), 1u);
    // Stops the test here if there are fewer than two buttons, since both are indexed next.
    ASSERT_GE(OVShownAlerts()[0].buttons.size(), 2u);
    EXPECT_EQ(OVShownAlerts()[0].buttons[0], "OK");
    EXPECT_EQ(OVShownAlerts()[0].buttons[1], "Cancel");
    std::ifstream in(folder.File("kept.olst"));
    std::string text;
    in >> text;
    EXPECT_EQ(text, "old");
    DisposeDocument(&doc);
}

// A list saved as "target" is written to the package "target.olst": an
// existing one is asked about under that name (Cancel keeps it whole), and
// replaced it holds only what was saved, none of the old package's
// members. (The typed name was looked up as given, found free, and the
// save went into the old package beside its molecules.)
TEST_F(NavDialogsTest, SaveAsAListNamedWithoutItsExtensionAsksBeforeReplacingThePackage) {
    fs::create_directories(folder.File("target.olst"));
    Touch(folder.File("target.olst/listoutput"), "MULTIPLE=1\n");
    // This member belongs to the old package only. Its presence afterwards tells whether the
    // package was kept whole or replaced.
    Touch(folder.File("target.olst/furan.omol"));
    MolEntityPools* pools = initMolEntityPools();
    _DocInfo* doc = nullptr;
    ASSERT_EQ(NewDocument(&doc, 'Olst', nullptr), noErr);
    _MoleculeList* list = nullptr;
    ASSERT_EQ(addMoleculeList(&list, doc, pools), 0);
    OVNavAnswer typed;
    typed.folder = folder.path;
    typed.saveName = "target";
    typed.action = kNavUserActionSaveAs;
    const std::string question = "An item named \xE2\x80\x9Ctarget.olst\xE2\x80\x9D already exists in this location. "
                                 "Do you want to replace it with the one you are saving?";
    struct Case {
        const char* name;
        DialogItemIndex answer;
        int status;
        bool oldMemberKept;
    };
    // The order counts: the second case removes the old member, so the one that expects to keep it
    // has to run first. Both work on the same package and document.
    const Case cases[] = {
        {"Cancel keeps the package", kAlertStdAlertCancelButton, -128, true},
        {"OK replaces it", kAlertStdAlertOKButton, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OVClearAlerts();
        OVScriptNavAnswer(typed);
        // A cancelled question puts the dialog up a second time, and that run needs its own
        // answer. In the OK case there is no second run, and an extra answer would stay in the
        // queue.
        if (c.status != 0) OVScriptNavAnswer(OVNavAnswer{});  // asked again: cancelled
        OVScriptAlertAnswer(c.answer);
        EXPECT_EQ(DisplayNavPutFile(doc, nullptr, 'Olst', 'svas'), c.status);
        ASSERT_EQ(OVShownAlerts().size(), 1u);
        EXPECT_EQ(OVShownAlerts()[0].message, question);
        EXPECT_EQ(fs::exists(folder.File("target.olst/furan.omol")), c.oldMemberKept);
        // This holds in both cases, for different reasons: after Cancel it is the old list file,
        // after OK the one just saved.
        EXPECT_TRUE(fs::exists(folder.File("target.olst/listoutput")));
    }
    EXPECT_FALSE(fs::exists(folder.File("target"))) << "nothing beside the package";
    DisposeDocument(&doc);
    // The list was made with these pools, so they are freed only after its document is gone.
    freeMolEntityPools(pools);
}

// Append takes every file that can be read, in order, and names each of
// the others and why in one alert afterwards.
TEST_F(NavDialogsTest, AppendTakesEveryReadableFileAndNamesTheOthers) {
    MolEntityPools* pools = initMolEntityPools();
    const std::string good = folder.File("good.omol");
    fs::copy_file(std::string(OV_TEST_DATA_DIR) + "/water_freq.omol", good);
    Touch(folder.File("garbage.omol"), "no molecule document at all\n");
    // Gives each case an empty list of its own, so that count is the number appended by that case.
    // The checks are EXPECT because ASSERT returns without a value and cannot be used in a lambda
    // that returns one.
    auto newList = [&](_DocInfo** doc) {
        EXPECT_EQ(NewDocument(doc, 'Olst', nullptr), noErr);
        _MoleculeList* list = nullptr;
        EXPECT_EQ(addMoleculeList(&list, *doc, pools), 0);
        MoleculeListCopyName(list, "Set");
        return list;
    };
    struct Case {
        std::vector<std::string> files;
        int appended;
        std::string message;      // "" for no alert
        std::string explanation;  // its start
    };
    const Case cases[] = {
        {{"garbage.omol", "good.omol"}, 1, "1 of the 2 files could not be appended to the list \"Set\".",
         "garbage.omol: "},
        {{"good.omol", "missing.omol"}, 1, "1 of the 2 files could not be appended to the list \"Set\".",
         "missing.omol: The file is missing."},
        {{"missing.omol", "garbage.omol"}, 0, "None of the files could be appended to the list \"Set\".",
         "missing.omol: The file is missing.\ngarbage.omol: "},
        {{"good.omol"}, 1, "", ""},
    };
    for (const Case& c : cases) {
        // Names the first and last file of the case in any failure; for a case of one file they
        // are the same.
        SCOPED_TRACE(c.files.front() + ", " + c.files.back());
        _DocInfo* doc = nullptr;
        _MoleculeList* list = newList(&doc);
        // The files as the dialog hands them over; a missing one went away
        // after it was chosen.
        NavReplyRecord reply{};
        ASSERT_EQ(AECreateList(nullptr, 0, false, &reply.selection), noErr);
        for (const std::string& f : c.files) {
            // A file reference can be made only for something that exists, so the "missing" file
            // is created here and removed once the list is filled.
            if (f == "missing.omol") Touch(folder.File(f));
            FSRef ref;
            ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(folder.File(f).c_str()), &ref, nullptr), noErr);
            // Index 0 adds the item at the end, so the selection keeps the order of c.files, which
            // the explanation's lines must follow.
            ASSERT_EQ(AEPutPtr(&reply.selection, 0, typeFSRef, &ref, sizeof ref), noErr);
        }
        reply.validRecord = true;
        // In the cases that do not use this file there is nothing to remove, and the call just
        // returns false.
        fs::remove(folder.File("missing.omol"));
        OVClearAlerts();
        const int status = AppendMolUserAction(&reply, list);
        // The status is 0 only when every file was taken. One failure among two gives an error
        // even though the other file has been added, so the status alone does not say that the
        // list is unchanged.
        EXPECT_EQ(status == 0, c.message.empty()) << status;
        EXPECT_EQ(list->count, c.appended);
        const std::vector<OVAlertRecord> shown = OVShownAlerts();
        if (c.message.empty()) {
            EXPECT_TRUE(shown.empty());
        } else {
            ASSERT_EQ(shown.size(), 1u) << "one alert for every file";
            EXPECT_EQ(shown[0].message, c.message);
            // rfind with position 0 can match only at the start, so this asks whether the text
            // begins with the expected explanation.
            EXPECT_EQ(shown[0].explanation.rfind(c.explanation, 0), 0u) << shown[0].explanation;
            std::istringstream lines(shown[0].explanation);
            size_t count = 0;
            for (std::string line; std::getline(lines, line); ++count)
                EXPECT_GT(line.size(), line.find(": ") + 2) << "each line says why: " << line;
            // With two files of which one was appended, exactly one line is expected; with none
            // appended, two.
            EXPECT_EQ(count, c.files.size() - size_t(c.appended)) << "a line for each file not appended";
        }
        DisposeDocument(&doc);
    }

    // The dialog that hands the files over.
    _DocInfo* doc = nullptr;
    _MoleculeList* list = newList(&doc);
    OVNavAnswer answer;
    answer.folder = folder.path;
    // One readable file chosen in the dialog has to end up in the list, which ties the dialog to
    // the append step tested directly above.
    answer.chosen = {good};
    answer.action = kNavUserActionOpen;
    OVClearNavDialogs();
    OVScriptNavAnswer(answer);
    EXPECT_EQ(DisplayNavAppendMol(list), 0);
    auto runs = OVShownNavDialogs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].title, "Append Molecules to list \xE2\x80\x9CSet\xE2\x80\x9D");
    EXPECT_EQ(runs[0].message, "Please select the molecule(s) to be added to this list.");
    EXPECT_EQ(list->count, 1);
    DisposeDocument(&doc);
    freeMolEntityPools(pools);
}

TEST_F(NavDialogsTest, ChooseFolder) {
    fs::create_directories(folder.File("Jobs"));
    // A plain file beside the folder, there to be left out: the record must list "Jobs" alone.
    Touch(folder.File("file"));
    OVNavAnswer answer;
    answer.folder = folder.path;
    answer.chosen = {folder.File("Jobs")};
    answer.action = kNavUserActionChoose;
    OVScriptNavAnswer(answer);
    std::string chosen;
    EXPECT_EQ(DisplayNavChooseFolder("Choose a folder", &chosen), 0);
    EXPECT_EQ(chosen, folder.File("Jobs"));
    EXPECT_EQ(OVShownNavDialogs().back().shown, (std::vector<std::string>{"Jobs"}));
    // A default answer cancels, and the caller gets -128 just as from the open and save dialogs.
    OVScriptNavAnswer(OVNavAnswer{});
    EXPECT_EQ(DisplayNavChooseFolder("Choose a folder", &chosen), -128);
}
