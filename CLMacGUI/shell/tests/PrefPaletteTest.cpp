// The preferences palette: controls set from the settings, changes applied
// at once, Cancel restoring, the folder filter of the database choice.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/shell/PrefPalette.h"
#include "CLMacGUI/model/Preferences.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "CLMacGUI/model/tests/support/PreferencesSandbox.h"
#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/cf/CFBundle.h"
#include "platform/carbon/dialogs/Navigation.h"
#include "platform/carbon/dialogs/Alerts.h"
#include "platform/cf/CFPreferences.h"

namespace fs = std::filesystem;

namespace {

struct PrefPaletteTest : ::testing::Test {
    // The settings and the radii are globals that tests change, so each test starts from the
    // defaults, with an empty event loop and no modifier key down.
    void SetUp() override {
        OVSetMainBundlePath(OV_BUNDLE_DIR);
        OVEventLoopReset();
        SetMainPreferenceDefaults();
        initVDW();
        OVSetKeyModifiers(0);
    }
    void TearDown() override {
        // 'not!' is Cancel: it closes a palette that a test left open and puts back the settings
        // it saved. The check comes first because the command is sent to the palette's window.
        if (GetPrefPaletteWindow()) Send('not!');
        OVSetKeyModifiers(0);
    }
    // Controls are looked up afresh on each call, because a palette that closes takes its controls
    // with it.
    static ControlRef Control(SInt32 id) { return GetControlByRefID(GetPrefPaletteWindow(), id); }
    // The command a control sends after the user changed it to `value`.
    static OSStatus Set(SInt32 id, SInt32 value, UInt32 commandID) {
        // Changing the value alone applies no setting; the palette acts on the command that
        // follows. An unknown control gives paramErr and sends nothing.
        ControlRef c = Control(id);
        if (!c) return paramErr;
        SetControl32BitValue(c, value);
        HICommand command = {kHICommandFromControl, commandID, {}};
        return SendCommandTo(command);
    }
    static OSStatus Send(UInt32 commandID) {
        HICommand command = {0, commandID, {}};
        return SendCommandTo(command);
    }
    static OSStatus SendCommandTo(const HICommand& command) {
        EventRef e = nullptr;
        CreateEvent(nullptr, kEventClassCommand, kEventCommandProcess, 0, 0, &e);
        SetEventParameter(e, kEventParamDirectObject, typeHICommand, sizeof command, &command);
        // 'ok  ' and 'not!' close the window while the event is being handled, so the status is
        // kept in a local and nothing touches the window afterwards. The event belongs to this
        // function and is released here.
        OSStatus st = SendEventToEventTarget(e, GetWindowEventTarget(GetPrefPaletteWindow()));
        ReleaseEvent(e);
        return st;
    }
};

// The speed control runs backwards, as 1500 minus the delay: a setting of 500 shows as 1000, and
// moving the control to 1250 stores 250. The projection menu counts its items from 1, so
// projection 1 shows as item 2.
TEST_F(PrefPaletteTest, ControlsFollowTheSettingsAndChangesApplyAtOnce) {
    Mpreferences.AnimSpeedMillsecs = 500;
    preferences.projection = 1;
    ShowPrefPalette();
    ASSERT_NE(GetPrefPaletteWindow(), nullptr);
    EXPECT_EQ(GetControl32BitValue(Control(4615)), 1000);
    EXPECT_EQ(GetControl32BitValue(Control(4611)), 2);
    EXPECT_FALSE(IsControlVisible(Control(4642))) << "constraints follow the modes";
    Rect points, pane;
    GetControlBounds(Control(4644), &points);
    GetControlBounds(Control(4610), &pane);
    EXPECT_EQ(points.left, pane.left + 5) << "5 pixels into its pane";
    EXPECT_FALSE(IsControlVisible(Control(4635))) << "expert mode off, option key up";
    EXPECT_FALSE(IsControlVisible(Control(4640))) << "the second pane starts hidden";
    Set(4615, 1250, 'PSpd');
    EXPECT_EQ(Mpreferences.AnimSpeedMillsecs, 250);
    Set(4701, 2, 'PIqt');
    EXPECT_EQ(Mpreferences.clipresolution, 2);
    Set(4651, 4, 'PMem');
    EXPECT_EQ(Mpreferences.JobMaxMemoryMB, 2048) << "the item's text as a number";
    // Control 4600 chooses the pane: value 2 shows the second one and hides the first, so the two
    // visibility checks swap against those above.
    Set(4600, 2, 'PrfT');
    EXPECT_TRUE(IsControlVisible(Control(4640)));
    EXPECT_FALSE(IsControlVisible(Control(4610)));
    EXPECT_EQ(Send('ok  '), noErr);
    EXPECT_EQ(GetPrefPaletteWindow(), nullptr);
}

// OK with a preferences file that cannot be written says so; the settings
// stay in effect.
int RefuseRename(const char*, const char*) {
    // Returning -1 with errno set is how rename reports a failure, here a full disk.
    errno = ENOSPC;
    return -1;
}

TEST_F(PrefPaletteTest, OkSaysWhenThePreferencesCannotBeWritten) {
    ShowPrefPalette();
    Set(4615, 1250, 'PSpd');
    // Earlier alerts are dropped so that the count of one below can come only from this OK.
    OVClearAlerts();
    OVPreferencesIO refusing{};
    refusing.rename = RefuseRename;
    const OVPreferencesIO saved = OVSetPreferencesIO(refusing);
    EXPECT_EQ(Send('ok  '), noErr);
    // The working functions go back before the checks: a failing ASSERT leaves the test at once
    // and would otherwise leave every later save refused.
    OVSetPreferencesIO(saved);
    EXPECT_EQ(GetPrefPaletteWindow(), nullptr);
    EXPECT_EQ(Mpreferences.AnimSpeedMillsecs, 250) << "the setting applies";
    const std::vector<OVAlertRecord> shown = OVShownAlerts();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].message, "Your preferences could not be saved.");
}

// Cancel returns to the values held when the palette opened, not to the defaults. Carbon is
// therefore set to 1.9 beforehand: 'Rvll' takes it to its default, and Cancel must bring back 1.9.
TEST_F(PrefPaletteTest, CancelRestoresProjectionAndRadii) {
    preferences.projection = 0;
    SetVDW(6, 1.9);
    double nitrogen = GetVDW(7);
    ShowPrefPalette();
    Set(4611, 2, 'Pviw');
    EXPECT_EQ(preferences.projection, 1);
    EXPECT_EQ(Send('Rvll'), eventNotHandledErr) << "other handlers still see it";
    EXPECT_DOUBLE_EQ(GetVDW(6), GetVDWDefault(6));
    EXPECT_EQ(Send('not!'), noErr);
    EXPECT_EQ(preferences.projection, 0);
    EXPECT_DOUBLE_EQ(GetVDW(6), 1.9);
    EXPECT_DOUBLE_EQ(GetVDW(7), nitrogen);
    EXPECT_EQ(GetPrefPaletteWindow(), nullptr);
}

TEST_F(PrefPaletteTest, TheOptionKeyShowsTheExpertBox) {
    // The key goes down before the palette opens and nothing is changed after that. The fixture's
    // teardown releases it.
    OVSetKeyModifiers(optionKey);
    ShowPrefPalette();
    EXPECT_TRUE(IsControlVisible(Control(4635)));
}

// The database folder is chosen in the choose-folder dialog; a package
// without an index is refused, a cancel changes nothing.
TEST(PrefDatabaseFolder, ChosenThroughTheDialog) {
    char pattern[] = "/tmp/ov-prefs-db-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    fs::path root = pattern;
    fs::create_directories(root / "Names");
    fs::create_directories(root / "Empty.ovdb");
    // The current path is put aside and the setting emptied, so the old string survives whatever a
    // new choice does with the one it replaces. The last lines free the test's own path and put
    // this one back.
    char* before = Mpreferences.StdNamesDatabasePath;
    Mpreferences.StdNamesDatabasePath = nullptr;
    OVNavAnswer answer;
    answer.folder = root.string();
    answer.chosen = {(root / "Names").string()};
    answer.action = kNavUserActionChoose;
    OVScriptNavAnswer(answer);
    EXPECT_EQ(PrefPaletteChooseDatabase(), noErr);
    ASSERT_NE(Mpreferences.StdNamesDatabasePath, nullptr);
    EXPECT_EQ(std::string(Mpreferences.StdNamesDatabasePath), (root / "Names").string());
    // The dialog lists folders only, and a package only with its index.
    std::ofstream(root / "notes.txt") << "x";
    fs::create_directories(root / "Other");
    // The record of dialogs is emptied so that the one examined below is the second. By then the
    // folder also holds notes.txt and Empty.ovdb, and neither may be listed.
    OVClearNavDialogs();
    answer.chosen = {(root / "Names").string(), (root / "Other").string()};
    OVScriptNavAnswer(answer);
    EXPECT_EQ(PrefPaletteChooseDatabase(), noErr);
    EXPECT_EQ(std::string(Mpreferences.StdNamesDatabasePath), (root / "Other").string()) << "the last item wins";
    ASSERT_EQ(OVShownNavDialogs().size(), 1u);
    EXPECT_EQ(OVShownNavDialogs()[0].title, "Select the Orvanta Database");
    EXPECT_EQ(OVShownNavDialogs()[0].shown, (std::vector<std::string>{"Names", "Other"}));
    // A scripted answer can name an item that the dialog would not list. The choice still refuses
    // it, and reports it just like a cancel.
    answer.chosen = {(root / "Empty.ovdb").string()};
    OVScriptNavAnswer(answer);
    EXPECT_EQ(PrefPaletteChooseDatabase(), OSStatus(userCanceledErr));
    // An answer left at its initial values stands for a cancelled dialog.
    OVScriptNavAnswer(OVNavAnswer{});
    EXPECT_EQ(PrefPaletteChooseDatabase(), OSStatus(userCanceledErr));
    EXPECT_EQ(std::string(Mpreferences.StdNamesDatabasePath), (root / "Other").string()) << "kept";
    free(Mpreferences.StdNamesDatabasePath);
    Mpreferences.StdNamesDatabasePath = before;
    fs::remove_all(root);
}

// The filter answers for one path at a time. A plain folder needs no index, an .ovdb folder must
// contain names.ovindex, and a file or a path that does not exist is not shown.
TEST(PrefFolderFilter, PackagesShowOnlyWithAnIndex) {
    char pattern[] = "/tmp/ov-prefs-filter-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    fs::path root = pattern;
    fs::create_directories(root / "plain");
    fs::create_directories(root / "Names.ovdb");
    fs::create_directories(root / "Indexed.ovdb");
    std::ofstream(root / "Indexed.ovdb" / "names.ovindex") << "x";
    std::ofstream(root / "file.txt") << "x";
    struct Row {
        const char* name;
        bool shown;
    } rows[] = {{"plain", true}, {"Names.ovdb", false}, {"Indexed.ovdb", true}, {"file.txt", false}, {"gone", false}};
    for (const Row& r : rows) EXPECT_EQ(PrefNavChooseFilterProc((root / r.name).c_str()), r.shown) << r.name;
    fs::remove_all(root);
}

}  // namespace
