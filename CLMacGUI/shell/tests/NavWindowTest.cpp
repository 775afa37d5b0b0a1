// The navigation dialogs' window driven as a person drives it (keys and
// clicks through OVInput while its modal loop runs): going into folders
// and up, type-select, several files with Shift, the kind popup changing
// what the filter shows, the save dialog's name and its replace question,
// choosing a folder, and Escape cancelling.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "CLMacGUI/shell/NavWindow.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/controls/DataBrowser.h"
#include "platform/carbon/dialogs/Alerts.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/carbon/menus/Menus.h"
#include "platform/carbon/windows/MacWindows.h"
#include "platform/carbon/windows/OVInput.h"
#include "platform/cf/CFBundle.h"

namespace {

namespace fs = std::filesystem;

// What the person does, one step per turn of the dialog's loop.
std::vector<std::function<void(WindowRef)>> gSteps;
// The index of the next step in gSteps. Run and SetUp set it back to 0, and PlayStep moves it on.
size_t gNext = 0;

// Called by a repeating timer while the dialog's modal loop runs, and plays one step each time.
// Without a modal window it returns and uses up no step, so the steps wait for the dialog. A step
// gets whichever window is modal at that moment, which may be a question on top of the dialog.
void PlayStep(EventLoopTimerRef timer, void*) {
    WindowRef dialog = OVCurrentModalWindow();
    if (!dialog) return;
    if (gNext >= gSteps.size()) {
        // Nothing more to do: whatever is left up is abandoned.
        RemoveEventLoopTimer(timer);
        // A dialog still up when the steps are used up ends as a Cancel instead of hanging the
        // test. Several tests count on this, such as the save into a missing folder, which expects
        // kNavUserActionCancel.
        OVPressKey(kOVKeyCodeEscape, 27, 0);
        return;
    }
    // The index moves on before the step's body runs, so if PlayStep is entered again during a
    // step, it goes on to the next one and does not repeat this one.
    gSteps[gNext++](dialog);
}

void Key(UInt16 code, UInt16 ch, UInt32 modifiers = 0) { OVPressKey(code, ch, modifiers); }
// The key code is 0 whatever the letter, so type-select has to go by the character.
void Letter(char c) { OVPressKey(0, UInt16(c), 0); }
void Type(const char* text) {
    CFStringRef t = CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
    OVTypeText(t);
    CFRelease(t);
}
// A click on row k of the list (0 is "..") or on a control of the dialog.
void ClickRow(WindowRef w, int k, UInt32 modifiers = 0, UInt32 clicks = 1) {
    // Rows are 18 pixels apart and the 9 aims at the middle of one: row 0 is at 93 and row 2 at
    // 129. A Point holds the vertical coordinate first, so 60 is the horizontal one. The sum
    // follows the window's layout and has to change with it.
    Point p = {SInt16(66 + 18 + k * 18 + 9), 60};
    OVClickWindow(w, p, modifiers, kEventMouseButtonPrimary, clicks);
}
// The list takes the keys, as a click in it gives them.
void FocusList(WindowRef w) { SetKeyboardFocus(w, GetControlByRefID(w, 1002), kControlFocusNextPart); }
// Clicks the middle of a control found by its ID. The tests use 1001 for the path line, 1002 for
// the list, 1003 for the kind popup, 1004 for the name field, 1005 for the default button, 1006
// for Cancel and 1007 for New Folder.
void ClickControl(WindowRef w, SInt32 id) {
    ControlRef c = GetControlByRefID(w, id);
    Rect b;
    GetControlBounds(c, &b);
    OVClickWindow(w, Point{SInt16((b.top + b.bottom) / 2), SInt16((b.left + b.right) / 2)}, 0,
                  kEventMouseButtonPrimary, 1);
}
std::string FieldText(WindowRef w, SInt32 id) {
    CFStringRef text = nullptr;
    // The control hands back a string that the caller owns, hence the release below. If there is
    // no text the buffer stays empty and the result is "".
    GetControlData(GetControlByRefID(w, id), kControlEditTextPart, kControlEditTextCFStringTag, sizeof text, &text,
                   nullptr);
    char buffer[1024] = "";
    if (text) {
        CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingUTF8);
        CFRelease(text);
    }
    return buffer;
}

// Folders and ".txt" files, or every file while popup entry 1 is chosen.
int gPopup = 0;
Boolean TextFilter(const FSRef* item, const NavFileOrFolderInfo* info, void*, NavFilterModes) {
    // Folders pass whatever the popup says, or there would be no way to go into them.
    if (!item || info->isFolder || gPopup == 1) return true;
    char path[1024];
    FSRefMakePath(item, reinterpret_cast<UInt8*>(path), sizeof path);
    const std::string p = path;
    // The comparison is exact, so only names ending in lower-case ".txt" pass; delta.dat stays
    // hidden until the popup changes gPopup.
    return p.size() > 4 && p.compare(p.size() - 4, 4, ".txt") == 0;
}
void Events(NavEventCallbackMessage message, NavCBRecPtr params, void*) {
    // The chosen entry's menuType is kept as the popup state. "Everything", the second entry, is
    // expected to give 1, the value TextFilter looks for.
    if (message == kNavCBPopupMenuSelect) gPopup = int(static_cast<NavMenuItemSpec*>(params->param)->menuType);
}

class NavWindowTest : public ::testing::Test {
 protected:
    void SetUp() override {
        OVSetMainBundlePath(OV_BUNDLE_DIR);
        char pattern[] = "/tmp/ov_navwindow.XXXXXX";
        dir_ = mkdtemp(pattern);
        fs::create_directory(dir_ + "/alpha");
        fs::create_directory(dir_ + "/alpha/inner");
        // With the text filter the rows are "..", alpha, beta.txt and Gamma.txt, numbered 0 to 3.
        // The ClickRow calls below rely on these numbers, so a new folder or .txt file here can
        // shift them.
        for (const char* name : {"beta.txt", "Gamma.txt", "delta.dat", "alpha/one.txt"})
            std::ofstream(dir_ + "/" + name) << "x\n";
        NavWindowSetStartFolder(dir_);
        // Puts the real window in place to answer the dialogs. TearDown takes it out again, so
        // that it is not left installed for other tests.
        OVSetNavPresenter(PresentNavWindow);
        OVClearNavDialogs();
        OVClearAlerts();
        gSteps.clear();
        gNext = 0;
        gPopup = 0;
    }
    void TearDown() override {
        OVSetNavPresenter(nullptr);
        NavWindowSetStartFolder("");
        fs::remove_all(dir_);
    }
    // Runs a dialog of the kind with the steps; its record.
    OVNavRecord Run(OVNavKind kind, std::vector<std::function<void(WindowRef)>> steps, const char* saveName = "",
                    NavDialogOptionFlags extra = 0) {
        // PlayStep can reach only the globals, so the steps go there and the index starts over
        // before the timer exists.
        gSteps = std::move(steps);
        gNext = 0;
        NavDialogCreationOptions options;
        NavGetDefaultDialogCreationOptions(&options);
        // Extra flags are added to the defaults and replace none of them.
        options.optionFlags |= extra;
        CFStringRef popup[] = {CFSTR("Text"), CFSTR("Everything")};
        CFArrayRef entries = CFArrayCreate(nullptr, reinterpret_cast<const void**>(popup), 2, &kCFTypeArrayCallBacks);
        // Only the open dialog gets the popup. The array is made for every kind and released at
        // the end either way.
        if (kind == kOVNavGetFile) options.popupExtension = entries;
        options.saveFileName = CFStringCreateWithCString(nullptr, saveName, kCFStringEncodingUTF8);
        NavDialogRef dialog = nullptr;
        if (kind == kOVNavGetFile)
            NavCreateGetFileDialog(&options, nullptr, Events, nullptr, TextFilter, nullptr, &dialog);
        else if (kind == kOVNavPutFile)
            NavCreatePutFileDialog(&options, 'TEXT', 'OvPr', Events, nullptr, &dialog);
        else
            NavCreateChooseFolderDialog(&options, Events, nullptr, nullptr, &dialog);
        EventLoopTimerRef timer = nullptr;
        // NavDialogRun does not return until the dialog is closed, so the timer that plays the
        // person's part has to be installed before it.
        InstallEventLoopTimer(GetMainEventLoop(), 0.01, 0.01, PlayStep, nullptr, &timer);
        NavDialogRun(dialog);
        // A dialog often closes before PlayStep finds the steps used up, and then the timer is
        // still running. Left in place, it would press Escape in the next dialog.
        RemoveEventLoopTimer(timer);
        NavDialogDispose(dialog);
        CFRelease(entries);
        CFRelease(options.saveFileName);
        EXPECT_EQ(OVCurrentModalWindow(), nullptr) << "the dialog's window is gone";
        // The newest record is the dialog just run, returned as a copy that stays valid when the
        // records are cleared.
        return OVShownNavDialogs().back();
    }
    std::string dir_;
};

// Each row of the table is a complete dialog: its steps, the action that must end it and the files
// it must return. The paths are relative to the test folder and are completed in the loop below.
TEST_F(NavWindowTest, KeysAndClicksChooseFiles) {
    const auto returnKey = [](WindowRef) { Key(kOVKeyCodeReturn, 13); };
    struct Case {
        const char* what;
        std::vector<std::function<void(WindowRef)>> steps;
        NavUserAction action;
        std::vector<std::string> chosen;  // relative to the folder
    } cases[] = {
        {"a path typed as the dialog opens goes to the name field", {[](WindowRef) { Type("alpha/one.txt"); },
          returnKey},
         kNavUserActionOpen, {"alpha/one.txt"}},
        {"type-select in the list and Return open a file", {FocusList, [](WindowRef) { Letter('g'); }, returnKey},
         kNavUserActionOpen, {"Gamma.txt"}},
        {"Return goes into a folder, Backspace goes up",
         {FocusList, [](WindowRef) { Letter('a'); }, returnKey, [](WindowRef) { Key(kOVKeyCodeDelete, 8); },
          [](WindowRef w) { ClickRow(w, 2); }, returnKey},
         kNavUserActionOpen, {"beta.txt"}},
        {"a double-click goes into a folder, the \"..\" row back",
         {[](WindowRef w) { ClickRow(w, 1, 0, 2); }, [](WindowRef w) { ClickRow(w, 0, 0, 2); },
          [](WindowRef w) { ClickRow(w, 1, 0, 2); }, [](WindowRef w) { ClickRow(w, 2, 0, 2); }},
         kNavUserActionOpen, {"alpha/one.txt"}},
        {"Shift extends the choice to several files",
         {[](WindowRef w) { ClickRow(w, 2); }, [](WindowRef w) { ClickRow(w, 3, shiftKey); },
          [](WindowRef w) { ClickControl(w, 1005); }},
         kNavUserActionOpen, {"beta.txt", "Gamma.txt"}},
        {"a path typed in the name field and Return", {[](WindowRef w) {
              // The focus is set explicitly, so this case does not depend on where the keys go
              // when the dialog opens, unlike the first case in the table.
              SetKeyboardFocus(w, GetControlByRefID(w, 1004), kControlFocusNextPart);
              Type("alpha/one.txt");
          }, returnKey},
         kNavUserActionOpen, {"alpha/one.txt"}},
        {"a name typed over a chosen folder wins over the row",
         {[](WindowRef w) { ClickRow(w, 1); },
          [](WindowRef w) {
              // Row 1 is the folder alpha. If the chosen row won, Return would go into alpha
              // instead of opening the typed file.
              SetKeyboardFocus(w, GetControlByRefID(w, 1004), kControlFocusNextPart);
              Type("Gamma.txt");
          },
          returnKey},
         kNavUserActionOpen, {"Gamma.txt"}},
        {"a path from the home folder", {[](WindowRef w) {
              // The loop below points HOME at the test folder, so "~/beta.txt" must come back as
              // beta.txt in that folder.
              SetKeyboardFocus(w, GetControlByRefID(w, 1004), kControlFocusNextPart);
              Type("~/beta.txt");
          }, returnKey},
         kNavUserActionOpen, {"beta.txt"}},
        {"Down moves a choice of one file", {[](WindowRef w) { ClickRow(w, 2); },
          [](WindowRef) { Key(kOVKeyCodeDownArrow, 31); }, returnKey},
         kNavUserActionOpen, {"Gamma.txt"}},
        {"Shift-Down extends it", {[](WindowRef w) { ClickRow(w, 2); },
          [](WindowRef) { Key(kOVKeyCodeDownArrow, 31, shiftKey); }, returnKey},
         kNavUserActionOpen, {"beta.txt", "Gamma.txt"}},
        {"Escape cancels", {[](WindowRef) { Key(kOVKeyCodeEscape, 27); }}, kNavUserActionCancel, {}},
        {"Cancel cancels", {[](WindowRef w) { ClickControl(w, 1006); }}, kNavUserActionCancel, {}},
    };
    const char* home = getenv("HOME");
    const std::string savedHome = home ? home : "";
    setenv("HOME", dir_.c_str(), 1);
    for (const Case& c : cases) {
        // Some cases end inside alpha. Setting the folder again lets every case begin at the top,
        // where the row numbers hold.
        NavWindowSetStartFolder(dir_);
        const OVNavRecord r = Run(kOVNavGetFile, c.steps);
        std::vector<std::string> expected;
        for (const std::string& name : c.chosen) expected.push_back(dir_ + "/" + name);
        EXPECT_EQ(r.answer.action, c.action) << c.what;
        EXPECT_EQ(r.answer.chosen, expected) << c.what;
    }
    setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(NavWindowTest, AFolderTypedInWhereIsShownOrSaidToBeMissing) {
    const auto where = [](const char* path) {
        // Builds a step from a path. The pointer is captured by value and refers to a string
        // literal, so it is still good when the timer plays the step after this lambda has
        // returned.
        return [path](WindowRef w) {
            ControlRef field = GetControlByRefID(w, 1001);
            SetKeyboardFocus(w, field, kControlFocusNextPart);
            // The line already shows the current folder. Selecting all of it makes the typed path
            // replace that text and not add to it.
            TextBoxControlSelectAll(field);
            Type(path);
            Key(kOVKeyCodeReturn, 13);
        };
    };
    std::string shown;
    // Reads the path line while the window is still up, as the control is gone once Run returns.
    // With no step after it, the dialog is then closed by Escape.
    const auto look = [&](WindowRef w) { shown = FieldText(w, 1001); };
    // A path relative to the folder shown.
    OVNavRecord r = Run(kOVNavGetFile, {where("alpha/inner"), look});
    EXPECT_EQ(shown, dir_ + "/alpha/inner");
    EXPECT_TRUE(OVShownAlerts().empty());
    // A folder that does not exist: said so, and the path line shows the
    // folder still listed.
    NavWindowSetStartFolder(dir_);
    // The step after Return still finds the dialog there, so the alert for a missing folder does
    // not close it.
    r = Run(kOVNavGetFile, {where("nowhere"), look});
    ASSERT_EQ(OVShownAlerts().size(), 1u);
    EXPECT_EQ(OVShownAlerts()[0].message, "The folder \xE2\x80\x9Cnowhere\xE2\x80\x9D does not exist.");
    EXPECT_EQ(shown, dir_);
}

TEST_F(NavWindowTest, SaveTakesAPathTypedAsTheName) {
    // Types without setting the focus first: in a save dialog the offered name is already
    // selected, so the text replaces "untitled.txt".
    const auto name = [](const char* typed) {
        return [typed](WindowRef) {
            Type(typed);
            Key(kOVKeyCodeReturn, 13);
        };
    };
    OVNavRecord r = Run(kOVNavPutFile, {name("alpha/inner/fresh.txt")}, "untitled.txt");
    EXPECT_EQ(r.answer.action, kNavUserActionSaveAs);
    // The typed path is split at its last slash: the part before it is joined to the folder shown,
    // and the rest becomes the name.
    EXPECT_EQ(r.answer.folder, dir_ + "/alpha/inner");
    EXPECT_EQ(r.answer.saveName, "fresh.txt");
    // A missing folder is named in an alert; the dialog stays up.
    NavWindowSetStartFolder(dir_);
    r = Run(kOVNavPutFile, {name("missing/fresh.txt")}, "untitled.txt");
    // The Cancel comes from PlayStep's Escape after the last step, which shows that the dialog was
    // still up after the alert.
    EXPECT_EQ(r.answer.action, kNavUserActionCancel);
    ASSERT_EQ(OVShownAlerts().size(), 1u);
    EXPECT_EQ(OVShownAlerts()[0].message, "The folder \xE2\x80\x9Cmissing\xE2\x80\x9D does not exist.");
}

TEST_F(NavWindowTest, NewFolderMakesTheFolderAndGoesIntoIt) {
    const auto newFolder = [](WindowRef w) { ClickControl(w, 1007); };
    // The name asked for replaces the offered one; Return presses Create.
    OVNavRecord r = Run(kOVNavPutFile, {newFolder, [](WindowRef) { Type("results"); },
                                        [](WindowRef) { Key(kOVKeyCodeReturn, 13); },
                                        [](WindowRef) { Key(kOVKeyCodeReturn, 13); }},
                        "water.txt");
    // Two Returns were needed: the first made the folder, the second pressed Save. The offered
    // name has to survive the question in between, so water.txt is saved inside the new folder.
    EXPECT_TRUE(fs::is_directory(dir_ + "/results"));
    EXPECT_EQ(r.answer.action, kNavUserActionSaveAs);
    EXPECT_EQ(r.answer.folder, dir_ + "/results");
    EXPECT_EQ(r.answer.saveName, "water.txt");
    // Escape in the name question makes nothing; a name in use is said so.
    NavWindowSetStartFolder(dir_);
    // The first question is dismissed and the second is given the name of an existing folder. Only
    // the second may show an alert, so exactly one is expected.
    r = Run(kOVNavGetFile, {newFolder, [](WindowRef) { Key(kOVKeyCodeEscape, 27); }, newFolder,
                            [](WindowRef) { Type("alpha"); }, [](WindowRef) { Key(kOVKeyCodeReturn, 13); }});
    // "untitled folder" is the name the question offers, so it is what would exist if Escape had
    // created something.
    EXPECT_FALSE(fs::exists(dir_ + "/untitled folder"));
    ASSERT_EQ(OVShownAlerts().size(), 1u);
    EXPECT_EQ(OVShownAlerts()[0].message, "The folder \xE2\x80\x9C" "alpha\xE2\x80\x9D could not be made.");
}

TEST_F(NavWindowTest, ThePopupChangesWhatTheListShows) {
    std::vector<std::string> shown;
    // Records how many rows the list has at the moment the step runs. It appears before and after
    // the popup click, so the two counts show the effect of the new kind.
    auto rows = [&](WindowRef w) {
        std::vector<DataBrowserItemID> items;
        GetDataBrowserItems(GetControlByRefID(w, 1002), kDataBrowserNoItem, false, kDataBrowserItemAnyState, &items);
        shown.push_back(std::to_string(items.size()));
    };
    // The answer has to be queued before the dialog runs, because the click on the popup asks for
    // it at once. Menu items count from 1, so 2 is the second entry, while gPopup becomes 1.
    OVScriptMenuAnswer(2);  // "Everything"
    const OVNavRecord r = Run(kOVNavGetFile, {rows, [](WindowRef w) { ClickControl(w, 1003); }, rows, FocusList,
                                              [](WindowRef) { Letter('d'); }, [](WindowRef) { Key(kOVKeyCodeReturn, 13); }});
    // "..", alpha, beta.txt, Gamma.txt; then delta.dat too.
    EXPECT_EQ(shown, (std::vector<std::string>{"4", "5"}));
    EXPECT_EQ(gPopup, 1);
    // delta.dat can be chosen by typing "d" only after the popup has let it into the list, so this
    // also shows that the new rows can be used.
    EXPECT_EQ(r.answer.chosen, (std::vector<std::string>{dir_ + "/delta.dat"}));
}

TEST_F(NavWindowTest, SaveTakesTheNameAndAsksBeforeReplacing) {
    // Filled by the first step while the field still holds the default name; the next step types
    // over it.
    std::string offered;
    // The default name is offered, chosen: typing replaces it.
    OVNavRecord r = Run(kOVNavPutFile, {[&](WindowRef w) { offered = FieldText(w, 1004); },
                                        [](WindowRef) { Type("fresh.txt"); },
                                        [](WindowRef) { Key(kOVKeyCodeReturn, 13); }},
                        "untitled.txt");
    EXPECT_EQ(offered, "untitled.txt");
    EXPECT_EQ(r.answer.action, kNavUserActionSaveAs);
    EXPECT_EQ(r.answer.saveName, "fresh.txt");
    EXPECT_EQ(r.answer.folder, dir_);

    // An existing name: the replace question; Cancel keeps the dialog up,
    // Replace answers.
    OVScriptAlertAnswer(kAlertStdAlertCancelButton);
    // The answers are used in order: the first Return meets Cancel, the second OK. The second
    // Return types nothing new, so the name must still be in the field after the cancelled
    // question.
    OVScriptAlertAnswer(kAlertStdAlertOKButton);
    r = Run(kOVNavPutFile, {[](WindowRef) { Type("beta.txt"); }, [](WindowRef) { Key(kOVKeyCodeReturn, 13); },
                            [](WindowRef) { Key(kOVKeyCodeReturn, 13); }});
    EXPECT_EQ(r.answer.action, kNavUserActionSaveAs);
    EXPECT_EQ(r.answer.saveName, "beta.txt");
    std::vector<OVAlertRecord> alerts = OVShownAlerts();
    ASSERT_EQ(alerts.size(), 2u);
    // Split after the quotation mark because the "b" of "beta" would otherwise be read as part of
    // the hex escape.
    EXPECT_EQ(alerts[0].message, "\xE2\x80\x9C" "beta.txt\xE2\x80\x9D already exists. Do you want to replace it?");

    // A dialog whose owner checks replacement itself does not ask.
    OVClearAlerts();
    // No alert answer is scripted, since no question may come up; a single Return has to finish
    // the dialog.
    r = Run(kOVNavPutFile, {[](WindowRef) { Type("beta.txt"); }, [](WindowRef) { Key(kOVKeyCodeReturn, 13); }}, "",
            kNavDontConfirmReplacement);
    EXPECT_EQ(r.answer.saveName, "beta.txt");
    EXPECT_TRUE(OVShownAlerts().empty());
}

// A double-click into a folder gives the list the keys for a moment: the
// name typed next is still the name saved.
TEST_F(NavWindowTest, ANameTypedAfterADoubleClickIntoAFolderIsTheNameSaved) {
    // Row 1 is alpha. The keys are typed with no focus step in between, so the dialog itself has
    // to bring them back to the name field, and "untitled.txt" has to be replaced.
    const OVNavRecord r = Run(kOVNavPutFile, {[](WindowRef w) { ClickRow(w, 1, 0, 2); },
                                              [](WindowRef) { Type("fresh.txt"); },
                                              [](WindowRef) { Key(kOVKeyCodeReturn, 13); }},
                              "untitled.txt");
    EXPECT_EQ(r.answer.action, kNavUserActionSaveAs);
    EXPECT_EQ(r.answer.saveName, "fresh.txt");
    EXPECT_EQ(r.answer.folder, dir_ + "/alpha");
}

TEST_F(NavWindowTest, ChooseFolderTakesTheFolderChosenOrTheOneShown) {
    // With no row chosen, Return answers with the folder being shown. The second run chooses alpha
    // in the list first and gets that instead.
    OVNavRecord r = Run(kOVNavChooseFolder, {[](WindowRef) { Key(kOVKeyCodeReturn, 13); }});
    EXPECT_EQ(r.answer.action, kNavUserActionChoose);
    EXPECT_EQ(r.answer.chosen, (std::vector<std::string>{dir_}));
    NavWindowSetStartFolder(dir_);
    r = Run(kOVNavChooseFolder, {FocusList, [](WindowRef) { Letter('a'); }, [](WindowRef w) { ClickControl(w, 1005); }});
    EXPECT_EQ(r.answer.chosen, (std::vector<std::string>{dir_ + "/alpha"}));
}

TEST_F(NavWindowTest, AForcedQuitCancelsWithoutShowingTheDialog) {
    // Set before Run, so the dialog finds the quit already pending when it starts. No steps are
    // given, since no window is meant to appear.
    OVSetForcedQuit();
    const OVNavRecord r = Run(kOVNavGetFile, {});
    // Done before the check, so the pending quit is cleared whether or not the check passes and
    // cannot cancel the dialogs of later tests.
    OVEventLoopReset();  // clears the forced quit
    EXPECT_EQ(r.answer.action, kNavUserActionCancel);
}

}  // namespace
