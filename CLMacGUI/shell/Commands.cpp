// The command dispatcher and the menu status handler.
#include "CLMacGUI/shell/Commands.h"
#include "CLMacGUI/shell/CommandTable.h"
#include "CLMacGUI/shell/Animator.h"
#include "CLMacGUI/shell/ListCommands.h"
#include "CLMacGUI/shell/FragmentCopy.h"
#include "CLMacGUI/shell/ViewFocus.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "CLMacGUI/builder/ListAlignment.h"
#include "CLMacGUI/model/Chirality.h"
#include "CLMacGUI/builder/ModelKit.h"
#include "CLMacGUI/builder/ReactionSearch.h"
#include "CLMacGUI/MonitorWindow/MonitorWindow.h"
#include "CLMacGUI/jobs/CalcDialog.h"
#include "CLMacGUI/jobs/CompactCalcDialog.h"
#include "CLMacGUI/jobs/GraphicsRun.h"
#include "CLMacGUI/jobs/JobRun.h"
#include "CLMacGUI/jobs/Xaction.h"
#include "CLMacGUI/jobs/SubmitOptionsDialog.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/shell/NavDialogs.h"
#include "CLMacGUI/shell/StandardNamesDB.h"
#include "CLMacGUI/mechanics/Minimizer.h"
#include "CLMacGUI/formats/windows/DBBrowser.h"
#include "CLMacGUI/formats/windows/RetrieveByName.h"
#include "CLMacGUI/shell/ExportFile.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/Tautomers.h"
#include "CLMacGUI/shell/Constraints.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/properties/windows/PropertiesPalette.h"
#include "CLMacGUI/properties/windows/AddPlotDialog.h"
#include "CLMacGUI/properties/windows/RegressionPalette.h"
#include "CLMacGUI/properties/windows/SpectraPalette.h"
#include "CLMacGUI/sheet/ColumnTitles.h"
#include "CLMacGUI/sheet/Sheet.h"
#include "CLMacGUI/sheet/Spreadsheet.h"
#include "CLMacGUI/sheet/windows/SheetWindow.h"
#include "CLMacGUI/shell/AboutWindow.h"
#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/shell/ColorPalette.h"
#include "CLMacGUI/shell/DisplayModel.h"
#include "CLMacGUI/shell/DocWindows.h"
#include "CLMacGUI/shell/Documents.h"
#include "CLMacGUI/shell/MainWindow.h"
#include "CLMacGUI/shell/FindDialog.h"
#include "CLMacGUI/shell/LabelPalette.h"
#include "CLMacGUI/shell/MovieCapture.h"
#include "CLMacGUI/shell/OutputWindow.h"
#include "CLMacGUI/shell/PeriodicTable.h"
#include "CLMacGUI/shell/PrefPalette.h"
#include "CLMacGUI/shell/PrintInfo.h"
#include "CLMacGUI/shell/Modes.h"
#include "CLMacGUI/shell/StatusBar.h"
#include "CLMacGUI/shell/UndoCommand.h"
#include "CLMacGUI/surfaces/windows/SurfacePalette.h"
#include "CLMacGUI/shell/WindowMenu.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXPickStack.h"
#include "CLMacGUI/shell/GLXHIView.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/carbon/menus/Menus.h"
#include "platform/carbon/windows/MacWindows.h"
#include "platform/cf/CFBundle.h"
#include "platform/cf/CFURL.h"
#include "platform/system/Processes.h"

namespace {

// These match the shiftKey and optionKey bits of Carbon's key modifiers and are tested against
// GetCurrentEventKeyModifiers.
constexpr UInt32 kShiftKey = 0x0200;
constexpr UInt32 kOptionKey = 0x0800;

// The freeze and constraint cases of DoShellCommand ask this themselves, because a button or key
// can send a code without its menu item having been enabled.
bool writable(const _DocInfo* doc) { return doc && doc->readOnly == 0; }

void modeSwitch(OSType mode) {
    // Leaves the current mode alone when it is the one asked for, so switchMainMode does not run a
    // second time for it.
    if (GetCurrentMode() != mode) switchMainMode(mode);
}

// Names of the commands that palette buttons and the status bar send
// without a menu item to name them.
struct CommandName {
    UInt32 command;
    const char* name;
};
// CommandItemText reads this after the command's own menu item and before it searches the menu
// bar, so a name here wins over the menu bar's text for a command sent by a button. The escaped
// bytes are the UTF-8 ellipsis.
const CommandName kCommandNames[] = {
    {'new ', "New"},           {'open', "Open\xE2\x80\xA6"}, {'RtrM', "Retrieve Molecule"},
    {'Calc', "Calculations\xE2\x80\xA6"}, {'Stop', "Stop Minimizing"}, {'More', "Continue Minimizing"},
};

bool isSpreadsheetWindow(WindowRef w) {
    // A window without a document is no spreadsheet; the null test has to come before the type is
    // read.
    const _DocInfo* doc = GetWindowDocument(w);
    return doc && doc->type == 'Sprd';
}

// As its close box does: without a window manager this is the way to close it.
OSStatus closeWindow(WindowRef w) {
    // The close is sent to the window as an event, so the window's own handler does the work. Each
    // step runs only if the one before it succeeded, and the event made here is released on either
    // outcome.
    EventRef e = nullptr;
    OSStatus status = CreateEvent(nullptr, kEventClassWindow, kEventWindowClose, 0, kEventAttributeUserEvent, &e);
    if (status == noErr) status = SetEventParameter(e, kEventParamDirectObject, typeWindowRef, sizeof w, &w);
    if (status == noErr) status = SendEventToEventTarget(e, GetWindowEventTarget(w));
    if (e) ReleaseEvent(e);
    // A window that does not handle the event must not return eventNotHandledErr from here:
    // OrvantaCommandHandler would take it to mean the command itself was not handled and pass it
    // to the next handler.
    return status == eventNotHandledErr ? noErr : status;
}

// Closes the list document of the current view after its save question.
OSStatus closeList(const HICommand& command) {
    _DocInfo* doc = ListDocumentOfCurrentView();
    if (!doc) return noErr;
    // Anything but noErr from the save question ends the command before the disposal, and the
    // document stays open.
    OSStatus status = SaveWithAutoPrompt(doc, command.commandID, nullptr);
    if (status != noErr) return status;
    // Disposing the list document releases its molecules and their views;
    // the main view then shows the last view still open.
    status = DisposeDocument(&doc);
    // Runs whatever DisposeDocument returned, so the main view does not stay on a view that may be
    // gone. The disposal's status is still what the caller gets.
    SetToLastView(GetMainGLX());
    switchMainMode('View');
    return status;
}

void setItemEnabled(MenuRef menu, MenuItemIndex item, bool on) {
    if (on)
        EnableMenuItem(menu, item);
    else
        DisableMenuItem(menu, item);
}

void setItemText(MenuRef menu, MenuItemIndex item, const char* text) {
    CFStringRef t = CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
    SetMenuItemTextWithCFString(menu, item, t);
    // The string was created here and is released here; the test is needed because creation can
    // return null and CFRelease must not be given null.
    if (t) CFRelease(t);
}

// The user-focus window prints its own contents (the output window).
bool focusWindowPrintsItself() {
    _DocInfo* doc = GetWindowDocument(GetUserFocusWindow());
    return doc && doc->type == 'Outp';
}

}  // namespace

// Counts the rows that Delete Molecules would take; 0 turns the item off. It serves the enabling
// through rowsToDelete and the item's singular or plural text in decorateItem.
int DeletableRowsInFrontSheet(const ShellContext& c) {
    if (!c.list) return 0;
    WindowRef sheet = SpreadsheetWindowForList(c.list);
    // The sheet must be the frontmost visible floating window. A selection in a sheet behind
    // another palette does not count, so the command cannot remove rows the user is not working
    // on.
    if (!sheet || sheet != GetFrontWindowOfClass(kFloatingWindowClass, true)) return 0;
    SpreadsheetRec* rows = SpreadsheetOfList(c.list);
    // While the list's job runs, the selected molecule rows are counted instead of the deletable
    // ones. The item then stays on, and choosing it reaches the refusal and its note.
    return ListJobRuns(c.listDoc) ? SpreadsheetSelectedMoleculeRows(rows) : SpreadsheetHasDeletableRowSelection(rows);
}

// Finds the window Close should act on, or null when Close should go to the list document. Both
// the 'clos' case and its enabling use it, so they agree on the target.
WindowRef ClosableFocusWindow() {
    WindowRef w = GetUserFocusWindow();
    WindowClass cls = 0;
    // When a palette or toolbar has the focus, the active document window is taken in its place.
    // The spreadsheet is exempt, so a focused sheet is itself the one to close.
    if (w && !isSpreadsheetWindow(w) && GetWindowClass(w, &cls) == noErr &&
        (cls == kFloatingWindowClass || cls == kUtilityWindowClass || cls == kToolbarWindowClass))
        w = ActiveNonFloatingWindow();
    WindowAttributes attributes = 0;
    // The main window is ruled out here: for it, Close means closing the list document, which
    // closeList does after its save question.
    if (!w || w == gMainWindow.window || GetWindowAttributes(w, &attributes) != noErr) return nullptr;
    return (attributes & kWindowCloseBoxAttribute) ? w : nullptr;
}

// The list's document comes first, even if the molecule has a document of its own. That own
// document is used only for a view outside a list and only if its type is a list type; in other
// cases there is no list document.
_DocInfo* ListDocumentOfCurrentView() {
    _MoleculeView* view = GetCurrentMoleculeView();
    _Molecule* molecule = view ? view->molecule : nullptr;
    if (view && view->list) return view->list->document;
    // A molecule outside any list whose own document is a list-type one.
    if (molecule && molecule->doc && IsListDocumentType(molecule->doc->type)) return molecule->doc;
    return nullptr;
}

// Tries four sources in turn: the text of the menu item that sent the command, the names table, an
// item with the same code in the menu bar, and finally the code itself. The result is therefore a
// usable name even for a command without an item.
std::string CommandItemText(const HICommand& command) {
    if (command.menu.menuRef && command.menu.menuItemIndex) {
        CFStringRef text = nullptr;
        if (CopyMenuItemTextAsCFString(command.menu.menuRef, command.menu.menuItemIndex, &text) == noErr && text) {
            char buffer[256] = "";
            CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingUTF8);
            CFRelease(text);
            // An empty text does not count as a name, and the search goes on to the next source.
            if (buffer[0]) return buffer;
        }
    }
    for (const CommandName& n : kCommandNames)
        if (n.command == command.commandID) return n.name;
    // A code of a menu item is found in the menu bar.
    for (MenuRef menu : OVMenuBarMenus()) {
        MenuRef found = nullptr;
        MenuItemIndex item = 0;
        if (GetIndMenuItemWithCommandID(menu, command.commandID, 1, &found, &item) == noErr) {
            // The copy is given the menu item just found and sent through this function again, so
            // its text is read by the branch at the top. The caller's command stays as it was.
            HICommand named = command;
            named.menu.menuRef = found;
            named.menu.menuItemIndex = item;
            return CommandItemText(named);
        }
    }
    char code[5];
    // Takes the code apart from its highest byte down: 'save' is 0x73617665, and shifts of 24, 16,
    // 8 and 0 give s, a, v and e. The fifth byte ends the string.
    for (int i = 0; i < 4; ++i) code[i] = char(command.commandID >> (24 - 8 * i));
    code[4] = 0;
    return code;
}

// What to say when the desktop's opener ends without showing a file.
struct DesktopOpening {
    std::string message;  // the alert's message
    std::string path;     // the file it could not show
};

static void SayNotOpened(const std::string& message, const std::string& path, const char* why) {
    const std::string explanation = std::string(why) + " The file is " + path + "; open it yourself to read it.";
    // The explanation carries the file's full path, so the user can still reach the file when the
    // desktop cannot show it.
    NewCenteredAlert(kAlertNoteAlert, message.c_str(), explanation.c_str(), nullptr, nullptr, nullptr, 6, 0);
}

// The openers still running, by process id. Kept here rather than given
// to the process watch: an opener may outlive the program (a quit right
// after Help), and its watch is then dropped at exit without calling back.
static std::map<pid_t, DesktopOpening>& RunningOpeners() {
    // Made on first use and shared by OpenWithDesktop, which adds entries, and DesktopOpenerEnded,
    // which removes them.
    static std::map<pid_t, DesktopOpening> openers;
    return openers;
}

static void DesktopOpenerEnded(pid_t pid, int waitStatus, void*) {
    auto found = RunningOpeners().find(pid);
    if (found == RunningOpeners().end()) return;
    // Copied before the erase, which destroys the entry that found points to. Erasing first also
    // means a process id the system uses again later finds no old entry.
    const DesktopOpening opening = found->second;
    RunningOpeners().erase(found);
    // Only a normal exit with status 0 counts as success. An opener ended by a signal fails the
    // first test and leads to the alert, as does one that exits with another status.
    if (WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0) return;
    // The opener's end is noticed wherever the loop runs: the alert is
    // modal work, which waits until no other loop holds the program.
    OVRunModalWork(
        [](void* data) {
            // The alert may run after this function has returned, so it gets a heap copy of the
            // message and path. This callback takes ownership and frees the copy when it ends; the
            // function passed last is the other way to free it, and the two must not both run for
            // one copy.
            std::unique_ptr<DesktopOpening> failed(static_cast<DesktopOpening*>(data));
            SayNotOpened(failed->message, failed->path,
                         "The desktop's opener (xdg-open) found no program to show it.");
        },
        new DesktopOpening(opening), [](void* data) { delete static_cast<DesktopOpening*>(data); });
}

// Hands a file to the desktop's opener (xdg-open, Debian xdg-utils),
// started without a shell and reaped by the event loop; when the opener
// fails (no browser or viewer), the alert `failure` names the file. fnfErr
// when the opener is missing; the start status otherwise.
static OSStatus OpenWithDesktop(const std::string& path, const char* failure) {
    std::string opener;
    // fnfErr is set apart from the start errors below because callers word their alert by it: a
    // missing program can be installed, while a failed start cannot be cured that way.
    if (!OVFindProgram("xdg-open", &opener)) return fnfErr;
    // The path is one argument of its own and no shell reads it, so blanks or quotes in it need no
    // escaping. The null ends the list.
    const char* argv[] = {opener.c_str(), path.c_str(), nullptr};
    pid_t pid = 0;
    OSStatus status = OVSpawnProcess(opener.c_str(), argv, nullptr, nullptr, &pid, nullptr);
    if (status != noErr) return status;
    // Entered before the watch is set, so that the entry is there when DesktopOpenerEnded looks up
    // the process id.
    RunningOpeners()[pid] = DesktopOpening{failure, path};
    // Without a watch nothing would remove the entry later, so it is dropped now. The opener has
    // been started all the same and the function still reports success; only a later failure goes
    // unannounced.
    if (OVWatchProcessExit(pid, DesktopOpenerEnded, nullptr, nullptr) != noErr) RunningOpeners().erase(pid);
    return status;
}

// The path of a file in the bundle's Resources folder; false when it is not there.
static bool ResourcePath(const char* name, std::string* path) {
    // A Copy function of Core Foundation hands over a reference, which is released below once the
    // folder's path has been read out of it.
    CFURLRef resources = CFBundleCopyResourcesDirectoryURL(CFBundleGetMainBundle());
    UInt8 folder[4096] = "";
    bool found = resources && CFURLGetFileSystemRepresentation(resources, true, folder, sizeof folder);
    if (resources) CFRelease(resources);
    *path = std::string(reinterpret_cast<char*>(folder)) + "/" + name;
    // A file that exists but cannot be read counts as missing. The path is written in either case,
    // so callers must go by the result and not by whether the string is empty.
    return found && access(path->c_str(), R_OK) == 0;
}

OSStatus OpenHelpPage() {
    std::string page;
    // Checked before the opener is started, so a missing page gets its own advice instead of an
    // error from the desktop.
    if (!ResourcePath("help/MainIndex.htm", &page)) {
        NewCenteredAlert(kAlertNoteAlert, "The OrvantaModel help pages are missing.",
                         "Reinstalling OrvantaModel puts them back.", nullptr, nullptr, nullptr, 6, 0);
        return fnfErr;
    }
    const char* message = "OrvantaModel can't open its help pages.";
    // The page is known to be readable by now, so fnfErr speaks of the opener and not of the page.
    // An opener that starts and then fails is reported later, by DesktopOpenerEnded.
    OSStatus status = OpenWithDesktop(page, message);
    if (status == fnfErr)
        SayNotOpened(message, page, "Opening them needs the desktop's xdg-open program (Debian package xdg-utils).");
    else if (status != noErr)
        SayNotOpened(message, page, "The desktop's opener (xdg-open) could not be started.");
    return status;
}

OSStatus ShowPDFDocument(const char* fileName) {
    // Only a bare file name is taken. A slash could lead out of the Resources folder, so such a
    // name is turned down along with null and empty ones.
    if (!fileName || !*fileName || strchr(fileName, '/')) return bdNamErr;
    std::string path;
    // This is the same code OpenWithDesktop gives for a missing opener. A caller that wants to
    // tell the two apart has to look for the file again, as the 'rNot' case does.
    if (!ResourcePath(fileName, &path)) return fnfErr;
    return OpenWithDesktop(path, "OrvantaModel can't show its release notes.");
}

OSStatus DoShellCommand(const HICommand& command) {
    // Taken before the command runs and not renewed. Cases that change the current view therefore
    // call GetCurrentMoleculeView again before they update the status bar.
    ShellContext c = CurrentShellContext();
    UInt32 modifiers = GetCurrentEventKeyModifiers();
    UInt32 code = command.commandID;
    // A change of a molecule or list whose job runs is refused here, for
    // every command the table says changes one, before anything moves.
    if (RefuseCommandWhileJobRuns(code)) return noErr;
    // Nothing here asks whether the command's item is enabled, since buttons and keys send codes
    // too; many cases therefore repeat the null checks and limits of their table rows. noErr ends
    // the event here even when a case found nothing to do.
    switch (code) {
    // For these commands the code is also the mode, so it is passed straight on.
    case 'View': case 'Dist': case 'Angl': case 'Dihd': case 'Dfpl': case 'Mbnd': case 'Bbnd': case 'Dele':
    case 'Frez': case 'Taut': case 'Acnf': case 'Algn': case 'Reac':
        modeSwitch(code);
        return noErr;
    case 'Dfpt':
        modeSwitch((modifiers & kShiftKey) ? 'Dflg' : 'Dfpt');
        return noErr;
    case 'Addf':
        // The first use enters the add mode; once there, the same command shows the kit. This is
        // why its item can stay on while the mode is already current.
        if (GetCurrentMode() == 'Addf') ShowModelKit();
        else switchMainMode('Addf');
        return noErr;
    case 'SrDB':
        // As with Add Fragment, a second use within the mode opens the window that goes with it.
        if (GetCurrentMode() == 'SrDB') return ShowDBBrowser();
        switchMainMode('SrDB');
        return noErr;
    case 'Mnmz':
        // Works as a switch: the command that starts a minimization also cancels one that is
        // running.
        if (isMinimizerRunning())
            cancelMinimizer();
        else
            switchMainMode('Mnmz');
        return noErr;
    case 'Wire': case 'Blwr': case 'Tube': case 'Blsp': case 'Spfl': case 'Hide':
        // ModelStyleCommand maps a style index to its code. Trying the indices 0 to 5 turns the
        // code back into an index, and decorateItem uses the same mapping for the check mark.
        if (c.view)
            for (int32_t m = 0; m < 6; ++m)
                if (ModelStyleCommand(m) == code) ChangeMolModel(c.view, m);
        return noErr;
    case 'Hydr': case 'HBnd': case 'sLab': case 'Ribn': case 'Gmod':
        if (c.view) ChangeMolModelCheckCmd(c.view, code);
        return noErr;
    case 'Cntr':
        if (c.view) MoleculeViewCenterModel(c.view);
        return noErr;
    case 'Tsch':
        if (c.molecule) reactionSearch(c.molecule);
        return noErr;
    case 'aLst':
        if (c.list) AlignMoleculeList(c.list);
        return noErr;
    case 'Dfld':
        if (c.molecule) GetDefaultFolds(c.molecule);
        InvalGLXView(GetMainGLX());
        return noErr;
    case 'clos':
        // A window that can be closed takes precedence; the list document is closed only when
        // there is none. 'cLst' goes to the list directly.
        if (WindowRef w = ClosableFocusWindow()) return closeWindow(w);
        return closeList(command);
    case 'cLst': return closeList(command);
    case 'save': return c.listDoc ? SaveListDocument(c.listDoc) : noErr;
    case 'svas': return c.listDoc ? SaveListDocumentAs(c.listDoc) : noErr;
    case 'new ': {
        CloseAuxPalettes();
        _DocInfo* doc = nullptr;
        OSStatus status = MenuNewListDocument(&doc, nullptr);
        // On failure the mode stays as it was; the auxiliary palettes have already been closed.
        if (status != noErr) return status;
        StatusBarSetMoleculeView(GetCurrentMoleculeView());
        switchMainMode('Addf');
        return noErr;
    }
    case 'Nmol':
        // The add mode is entered only if a molecule was really added. That makes it the current
        // one, so the status bar is given the view fetched now and not c.view.
        if (c.view && MenuAddNewListMolecule(c.list)) {
            StatusBarSetMoleculeView(GetCurrentMoleculeView());
            switchMainMode('Addf');
        }
        return noErr;
    case 'Cupl':
        ToggleCoupled(c.list);
        return noErr;
    case 'Fwd ': case 'Back':
        if (c.list && c.list->animate <= 0) {
            int32_t next = c.list->current + (code == 'Fwd ' ? 1 : -1);
            // With count 3 and current 0, Back gives -1 and is dropped, and Forward gives 1. The
            // molecule must also have a view. The limits are those of stepTarget, which enables
            // the items.
            if (next >= 0 && next < c.list->count && c.list->molecules[next]->view) {
                _MoleculeView* view = c.list->molecules[next]->view;
                // A view that has no drawing view yet takes the one of the view being left, before
                // it becomes current.
                if (!view->glx) view->glx = c.view->glx;
                setCurrentMoleculeView(view);
                StatusBarSetMoleculeView(view);
            }
        }
        if (c.list) SetNumericalEditState(0);
        return noErr;
    case 'Play':
        if (!c.list) return noErr;
        c.list->animate = 1;
        // Playback starts toward the side with molecules left: in a list of 5 at index 4 it runs
        // backward, at index 0 to 3 forward.
        c.list->direction = c.list->current == c.list->count - 1 ? -1 : 1;
        SetPlayPauseState(1);
        ResetGLXPickState(GetMainGLX());
        // The animator is woken last, after the list's animate and direction fields are set and
        // the pick state is reset.
        WakeWindowAnimator(GetMainGLX());
        return noErr;
    case 'Paus':
        if (!c.list) return noErr;
        c.list->animate = 0;
        SetPlayPauseState(0);
        InvalGLXView(GetMainGLX());
        return noErr;
    case 'Sing': case 'Mult':
        // The control is changed only if ToggleMultiple returned 0, so after a failure it still
        // matches what the list shows.
        if (c.list && ToggleMultiple(c.list) == 0) SetMultipleState(code == 'Sing' ? 1 : 0, c.molecule);
        return noErr;
    case 'Help': return OpenHelpPage();
    case 'rNot': {
        const OSStatus status = ShowPDFDocument("ReleaseNotes.pdf");
        std::string notes;
        if (status == noErr) return status;
        // ShowPDFDocument gives fnfErr both for a missing file and for a missing opener. Looking
        // the file up again separates them: if it is there, the alert concerns the opener and can
        // name the path.
        if (!ResourcePath("ReleaseNotes.pdf", &notes))
            NewCenteredAlert(kAlertNoteAlert, "OrvantaModel can't show its release notes.",
                             "They are missing from the program's folder; reinstalling OrvantaModel puts them back.",
                             nullptr, nullptr, nullptr, 6, 0);
        else
            SayNotOpened("OrvantaModel can't show its release notes.", notes,
                         status == fnfErr ? "Showing them needs the desktop's xdg-open program (Debian package "
                                            "xdg-utils)."
                                          : "The desktop's opener (xdg-open) could not be started.");
        return status;
    }
    case 'pref':
        ShowPrefPalette();
        return noErr;
    case 'pTab':
        PerTableShowPalette();
        return noErr;
    case 'undo': {
        // A kept state that no longer reads back is reported; the molecule
        // then holds what was read and the undo slot stays.
        int status = DoUndo();
        if (status) ErrAlert("The last change could not be undone.", "Undo", status);
        // Both refreshes run after a failed undo too, since the molecule may have changed by then.
        updatePropPalette();
        InvalGLXView(GetMainGLX());
        return noErr;
    }
    case 'Tfwd': case 'Tbak':
        if (c.molecule) {
            if (code == 'Tfwd')
                TautomerNext(c.molecule);
            else
                TautomerPrev(c.molecule);
            InvalGLXView(GetMainGLX());
        }
        return noErr;
    case 'Tlst':
        // Building the list can change the current view, so the status bar gets the view fetched
        // afterwards. A failure returns before either refresh.
        if (c.molecule && c.atoms > 0) {
            int status = MakeListFromAllTautomerCandidates(c.molecule);
            if (status != noErr) return status;
            StatusBarSetMoleculeView(GetCurrentMoleculeView());
            InvalGLXView(GetMainGLX());
        }
        return noErr;
    case 'Frz ': case 'FrzH': case 'Thaw': case 'ThwH':
        // A molecule whose document is read-only for a reason other than its job is not caught by
        // the refusal above, so the check is made here, where the command ends without a change. A
        // molecule without a document may be changed.
        if (c.molecule && (!c.molDoc || writable(c.molDoc))) {
            SetMolFreezeState(c.molecule, code);
            InitInfoMessage(GetCurModeIndex());
            InvalGLXView(GetMainGLX());
        }
        return noErr;
    // The export formats share one route, and ExportFile tells them apart by the code. 'Spnt' has
    // a table row but is not among them, so it would fall through to the default.
    case 'JPEG': case 'PNGf': case 'PICT': case 'MooV':
    case 'PCss': case 'OINP': case 'OLST': case 'Oani': case 'Ostp': case 'Smil': case 'Stab': case 'Sybl':
    case 'Syb2': case 'Macr': case 'devi': case 'pdb ': case 'sdf ': case 'skc ': case 'tgf ': case 'xyz ':
    case 'tgz ':
        return ExportFile(code);
    case 'page':
        if (gMainWindow.window) DoPageSetup(gMainWindow.window);
        return noErr;
    case 'prnt':
        if (gMainWindow.window) DoPrint(gMainWindow.window);
        return noErr;
    case 'Stop':
        if (isMinimizerRunning()) cancelMinimizer();
        return noErr;
    // More than two atoms is the row's minimum of 3, and the idle test repeats minimizerIdle.
    // Unlike 'Mnmz', this command does not cancel a running minimization.
    case 'More':
        // Minimizes again from where the structure stands; the Minimize
        // mode refuses a molecule whose job runs.
        if (c.atoms > 2 && !isMinimizerRunning()) switchMainMode('Mnmz');
        return noErr;
    case 'Outp': return OpenOutputWindow();
    case kWindowMenuMain: case kWindowMenuWindow: case kWindowMenuList: case kWindowMenuTools:
        return DoWindowMenuCommand(command);
    case 'abou': return ShowAboutBox();
    case 'Colr':
        modeSwitch('View');
        ShowColorPalette();
        return noErr;
    case 'Labl':
        ShowLabelPaletteNib();
        return noErr;
    case 'Calc': return RunCalcDialog();
    case 'Scal': return RunCompactCalcDialog();
    case 'Jmon': return ShowMonitor();
    case 'SubO': return RunSubmitOptionsDialog();
    // With the option key held the options dialog opens and nothing is submitted by this case. A
    // document without a list ends quietly.
    case 'Subm':
        // The option key asks for the engine build first.
        if (GetCurrentEventKeyModifiers() & optionKey) return RunSubmitOptionsDialog();
        if (c.list) SubmitList(c.list);
        return noErr;
    case 'Surf':
        ShowSurfacePalette();
        return noErr;
    case 'Prop': return ShowPropPalette();
    case '!Con':
        if (c.molecule && (!c.molDoc || writable(c.molDoc))) {
            // The geometry has to be saved before AddConstraint touches the molecule, or Undo
            // would have the changed state to return to. GeometryChange then names the undo step,
            // and only if a constraint was added.
            saveUndoGeometry(c.molecule);
            if (AddConstraint(GetMainGLX(), c.molecule)) {
                EnableConstrainButton(true);
                GeometryChange(c.molecule, "Undo Add Constraint");
            }
            updatePropPalette();
            InvalGLXView(GetMainGLX());
        }
        return noErr;
    case 'Con ':
        if (c.molecule && (!c.molDoc || writable(c.molDoc))) {
            DeleteConstraint(GetMainGLX(), c.molecule);
            SetNumericalEditState(2);
            updatePropPalette();
            InvalGLXView(GetMainGLX());
        }
        return noErr;
    case 'quit':
        // The orderly quit: the quit event closes every document with its
        // save question, then the program ends.
        OVSendQuitAppleEvent();
        return noErr;
    case 'open': {
        modeSwitch('View');
        const int status = DisplayNavGetFile();
        StatusBarSetMoleculeView(GetCurrentMoleculeView());
        MainPaletteEnableTools();
        // -128 is Carbon's code for a dialog the user cancelled. That is no error for the command,
        // so it becomes noErr. The status bar and tools are refreshed after a cancel as well.
        return status == -128 ? OSStatus(noErr) : OSStatus(status);
    }
    case 'Amol': {
        if (!c.list) return noErr;
        const int status = DisplayNavAppendMol(c.list);
        StatusBarSetMoleculeView(GetCurrentMoleculeView());
        InvalGLXView(GetMainGLX());
        // A cancelled dialog counts as success here too; other statuses go back to the caller.
        return status == -128 ? OSStatus(noErr) : OSStatus(status);
    }
    case 'Sprd': return ShowSpreadsheet(GetCurrentMoleculeView());
    case 'Dmol': return SpreadsheetDeleteSelectedMolecules(c.list);
    case 'Spct': case 'Vibr': return ShowSpectraPalette();
    case 'Plot': return RunAddPlotDialog();
    case 'Rgrs': return ShowRegPalette();
    case 'DBsh': return StatusBarShowMiniDBBrowser(c.molecule);
    case 'Rtrv':
        modeSwitch('View');
        return RunRetrieveByName();
    case 'RtrM':
        modeSwitch('View');
        // However the retrieval ends, the command returns noErr. Two of the statuses only ring the
        // bell, and other failures go to the log with their number.
        switch (int status = OrvantaModelDatabaseRetrieveButton()) {
        case 0: break;
        case -50: case -54: OVringbell(); break;
        default: log_msg("Retrieve Molecule: the graphics run did not start (%d)\n", status); break;
        }
        return noErr;
    // The one result that OrvantaCommandHandler passes on, so a code unknown here can still reach
    // another handler.
    default: return eventNotHandledErr;
    }
}

OSStatus OrvantaCommandHandler(EventHandlerCallRef next, EventRef event, void*) {
    HICommand command;
    OSStatus status =
        GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command);
    // An event without a readable command has nothing to dispatch, and the error goes back before
    // command is looked at.
    if (status != noErr) return status;
    // The output window prints its own text and passes 'page' and 'prnt'
    // on; the main window's picture must not be printed after it.
    if ((command.commandID == 'page' || command.commandID == 'prnt') && focusWindowPrintsItself()) return noErr;
    status = DoShellCommand(command);
    // A status other than eventNotHandledErr, errors included, is returned as it is and no further
    // handler sees the command.
    return status == eventNotHandledErr ? CallNextEventHandler(next, event) : status;
}

namespace {

// What the enabling leaves to each item: retitled items and check marks.
// A key-equivalent search leaves the marks alone.
void decorateItem(const HICommand& command, const ShellContext& c, bool on, bool keyMatching) {
    MenuRef menu = command.menu.menuRef;
    MenuItemIndex item = command.menu.menuItemIndex;
    const UInt32 modifiers = GetCurrentEventKeyModifiers();
    // Every check mark below goes through this, so the key-equivalent search needs to be
    // considered in one place. Texts are set in both cases.
    auto check = [&](bool marked) {
        if (!keyMatching) SetItemMark(menu, item, marked ? checkMark : noMark);
    };
    const UInt32 code = command.commandID;
    switch (code) {
    case kWindowMenuMain:
        // The menu's other items are made afresh before it shows.
        UpdateWindowMenu(menu);
        break;
    case 'Dmol':
        // The text changes only while the item is on; an item that is off keeps its last wording.
        // A count of 1 gives the singular.
        if (on) setItemText(menu, item, DeletableRowsInFrontSheet(c) == 1 ? "Delete Molecule" : "Delete Molecules");
        break;
    case 'Dfpt': setItemText(menu, item, (modifiers & kShiftKey) ? "Define Ligand" : "Define Point"); break;
    case 'undo': setItemText(menu, item, GetUndoMenuState()->title); break;
    case 'Wire': case 'Blwr': case 'Tube': case 'Blsp': case 'Spfl': case 'Hide':
        check(on && c.main && ModelStyleCommand(c.main->model) == code);
        break;
    case 'Gmod': check(on && c.list && (c.list->globalFlags & kListGlobalModel)); break;
    // c.list is read without a null test because on vouches for it: the row needs several
    // molecules, and that need fails without a list. If the row loses that need, this line needs a
    // test of its own.
    case 'Cupl': check(on && c.list->coupled); break;
    case 'Hydr':
        // When the item is off, the mark is left as it was instead of being cleared, unlike the
        // style items above. The same holds for 'HBnd'.
        if (on && c.main) check(c.main->hydrogens != 0);
        break;
    case 'HBnd':
        if (on && c.main) check(c.main->hBondDisplay != 0);
        break;
    // Here on stands for a structure: the row asks for at least one atom, and the context counts 0
    // atoms when c.main is null.
    case 'sLab': check(on && c.main->labels != 0); break;
    case 'Ribn': check(on && c.main && (c.main->ribbonWord & 0x1)); break;
    case 'MooV':
        // One item starts and ends a recording, so its text follows the state of the main view.
        // With no atoms the text is the general one.
        if (IsCapturing(GetMainGLX()))
            setItemText(menu, item, "End QuickTime Recording\xE2\x80\xA6");
        else
            setItemText(menu, item, c.atoms > 0 ? "Start QuickTime Recording" : "QuickTime Recording\xE2\x80\xA6");
        break;
    case 'xyz ':
        setItemText(menu, item, (modifiers & kOptionKey) ? "XYZ (JMol)\xE2\x80\xA6" : "XYZ\xE2\x80\xA6");
        break;
    default: break;
    }
}

}  // namespace

OSStatus HandleCommandUpdateStatus(EventHandlerCallRef, EventRef event, void*) {
    HICommand command;
    // Only a command that comes with a menu item is handled, because the enabling and marks below
    // are applied to that item. Commands from other controls are left to other handlers.
    if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command) !=
            noErr ||
        !(command.attributes & kHICommandFromMenu) || !command.menu.menuRef)
        return eventNotHandledErr;
    const ShellCommand* row = FindShellCommand(command.commandID);
    // A command without a table row is not touched, so its item keeps the state given to it
    // elsewhere.
    if (!row) return eventNotHandledErr;
    UInt32 menuContext = 0;
    // The status is not checked: if the event has no menu context, the value stays 0 and the check
    // marks are updated as for a menu about to show.
    GetEventParameter(event, kEventParamMenuContext, typeUInt32, nullptr, sizeof menuContext, nullptr, &menuContext);
    // One snapshot serves both the enabling and the decoration, so on and the pointers
    // decorateItem reads describe the same moment.
    const ShellContext c = CurrentShellContext();
    const bool on = ShellCommandActs(*row, c);
    setItemEnabled(command.menu.menuRef, command.menu.menuItemIndex, on);
    decorateItem(command, c, on, (menuContext & kMenuContextKeyMatching) != 0);
    return noErr;
}
