// The command dispatcher and the menu status handler.
#include "CLMacGUI/shell/Commands.h"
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
#include "CLMacGUI/jobs/JobRun.h"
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

constexpr UInt32 kShiftKey = 0x0200;
constexpr UInt32 kOptionKey = 0x0800;

// What the handlers read of the current moment.
struct Context {
    _MoleculeView* view;
    _Molecule* molecule;
    _Structure* main;
    int atoms;
    _DocInfo* listDoc;
    _DocInfo* molDoc;
    _MoleculeList* list;
};

Context currentContext() {
    Context c {};
    c.view = GetCurrentMoleculeView();
    c.molecule = c.view ? c.view->molecule : nullptr;
    c.main = c.molecule ? c.molecule->main : nullptr;
    c.atoms = c.main ? c.main->centreCount : 0;
    c.molDoc = c.molecule ? c.molecule->doc : nullptr;
    c.listDoc = ListDocumentOfCurrentView();
    c.list = c.view ? c.view->list : nullptr;
    return c;
}

bool writable(const _DocInfo* doc) { return doc && doc->readOnly == 0; }

// Delete Molecule(s) acts on the rows selected in the current list's
// spreadsheet while that sheet is the front floating window and the list
// may be written: how many of them may go (0: the item is disabled).
int deletableRowsInFrontSheet(const Context& c) {
    if (!c.list || !writable(c.listDoc)) return 0;
    WindowRef sheet = SpreadsheetWindowForList(c.list);
    if (!sheet || sheet != GetFrontWindowOfClass(kFloatingWindowClass, true)) return 0;
    return SpreadsheetHasDeletableRowSelection(SpreadsheetOfList(c.list));
}

void modeSwitch(OSType mode) {
    if (GetCurrentMode() != mode) switchMainMode(mode);
}

// Names of the commands that palette buttons and the status bar send
// without a menu item to name them.
struct CommandName {
    UInt32 command;
    const char* name;
};
const CommandName kCommandNames[] = {
    {'new ', "New"},           {'open', "Open\xE2\x80\xA6"}, {'RtrM', "Retrieve Molecule"},
    {'Calc', "Calculations\xE2\x80\xA6"}, {'Stop', "Stop Minimizing"}, {'More', "Continue Minimizing"},
};

bool isSpreadsheetWindow(WindowRef w) {
    const _DocInfo* doc = GetWindowDocument(w);
    return doc && doc->type == 'Sprd';
}

// The window Close acts on when it is not the main window's list: the
// front window of the user's focus (the output window, a dialog, a list's
// spreadsheet, which floats but closes on its own), when it has a close
// box. A palette closes by its close box only: while one has the keys (a
// click in one of its fields), Close acts on the front document window
// under it.
WindowRef closableFocusWindow() {
    WindowRef w = GetUserFocusWindow();
    WindowClass cls = 0;
    if (w && !isSpreadsheetWindow(w) && GetWindowClass(w, &cls) == noErr &&
        (cls == kFloatingWindowClass || cls == kUtilityWindowClass || cls == kToolbarWindowClass))
        w = ActiveNonFloatingWindow();
    WindowAttributes attributes = 0;
    if (!w || w == gMainWindow.window || GetWindowAttributes(w, &attributes) != noErr) return nullptr;
    return (attributes & kWindowCloseBoxAttribute) ? w : nullptr;
}

// As its close box does: without a window manager this is the way to close it.
OSStatus closeWindow(WindowRef w) {
    EventRef e = nullptr;
    OSStatus status = CreateEvent(nullptr, kEventClassWindow, kEventWindowClose, 0, kEventAttributeUserEvent, &e);
    if (status == noErr) status = SetEventParameter(e, kEventParamDirectObject, typeWindowRef, sizeof w, &w);
    if (status == noErr) status = SendEventToEventTarget(e, GetWindowEventTarget(w));
    if (e) ReleaseEvent(e);
    return status == eventNotHandledErr ? noErr : status;
}

// Closes the list document of the current view after its save question.
OSStatus closeList(const HICommand& command) {
    _DocInfo* doc = ListDocumentOfCurrentView();
    if (!doc) return noErr;
    OSStatus status = SaveWithAutoPrompt(doc, command.commandID, nullptr);
    if (status != noErr) return status;
    // Disposing the list document releases its molecules and their views;
    // the main view then shows the last view still open.
    status = DisposeDocument(&doc);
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
    if (t) CFRelease(t);
}

// The focus flag: the user-focus window has no keyboard focus, or its focus
// is the main view.
bool viewHasFocus() {
    WindowRef window = GetUserFocusWindow();
    if (!window) return true;
    ControlRef focus = nullptr;
    GetKeyboardFocus(window, &focus);
    return focus == nullptr || HIObjectIsOfClass(reinterpret_cast<HIObjectRef>(focus), kGLXHIViewClassID);
}

// The user-focus window prints its own contents (the output window).
bool focusWindowPrintsItself() {
    _DocInfo* doc = GetWindowDocument(GetUserFocusWindow());
    return doc && doc->type == 'Outp';
}

}  // namespace

_DocInfo* ListDocumentOfCurrentView() {
    _MoleculeView* view = GetCurrentMoleculeView();
    _Molecule* molecule = view ? view->molecule : nullptr;
    if (view && view->list) return view->list->document;
    // A molecule outside any list whose own document is a list-type one.
    if (molecule && molecule->doc && IsListDocumentType(molecule->doc->type)) return molecule->doc;
    return nullptr;
}

std::string CommandItemText(const HICommand& command) {
    if (command.menu.menuRef && command.menu.menuItemIndex) {
        CFStringRef text = nullptr;
        if (CopyMenuItemTextAsCFString(command.menu.menuRef, command.menu.menuItemIndex, &text) == noErr && text) {
            char buffer[256] = "";
            CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingUTF8);
            CFRelease(text);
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
            HICommand named = command;
            named.menu.menuRef = found;
            named.menu.menuItemIndex = item;
            return CommandItemText(named);
        }
    }
    char code[5];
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
    NewCenteredAlert(kAlertNoteAlert, message.c_str(), explanation.c_str(), nullptr, nullptr, nullptr, 6, 0);
}

// The openers still running, by process id. Kept here rather than given
// to the process watch: an opener may outlive the program (a quit right
// after Help), and its watch is then dropped at exit without calling back.
static std::map<pid_t, DesktopOpening>& RunningOpeners() {
    static std::map<pid_t, DesktopOpening> openers;
    return openers;
}

static void DesktopOpenerEnded(pid_t pid, int waitStatus, void*) {
    auto found = RunningOpeners().find(pid);
    if (found == RunningOpeners().end()) return;
    const DesktopOpening opening = found->second;
    RunningOpeners().erase(found);
    if (WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0) return;
    // The opener's end is noticed wherever the loop runs: the alert is
    // modal work, which waits until no other loop holds the program.
    OVRunModalWork(
        [](void* data) {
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
    if (!OVFindProgram("xdg-open", &opener)) return fnfErr;
    const char* argv[] = {opener.c_str(), path.c_str(), nullptr};
    pid_t pid = 0;
    OSStatus status = OVSpawnProcess(opener.c_str(), argv, nullptr, nullptr, &pid, nullptr);
    if (status != noErr) return status;
    RunningOpeners()[pid] = DesktopOpening{failure, path};
    if (OVWatchProcessExit(pid, DesktopOpenerEnded, nullptr, nullptr) != noErr) RunningOpeners().erase(pid);
    return status;
}

// The path of a file in the bundle's Resources folder; false when it is not there.
static bool ResourcePath(const char* name, std::string* path) {
    CFURLRef resources = CFBundleCopyResourcesDirectoryURL(CFBundleGetMainBundle());
    UInt8 folder[4096] = "";
    bool found = resources && CFURLGetFileSystemRepresentation(resources, true, folder, sizeof folder);
    if (resources) CFRelease(resources);
    *path = std::string(reinterpret_cast<char*>(folder)) + "/" + name;
    return found && access(path->c_str(), R_OK) == 0;
}

OSStatus OpenHelpPage() {
    std::string page;
    if (!ResourcePath("help/MainIndex.htm", &page)) {
        NewCenteredAlert(kAlertNoteAlert, "The OrvantaModel help pages are missing.",
                         "Reinstalling OrvantaModel puts them back.", nullptr, nullptr, nullptr, 6, 0);
        return fnfErr;
    }
    const char* message = "OrvantaModel can't open its help pages.";
    OSStatus status = OpenWithDesktop(page, message);
    if (status == fnfErr)
        SayNotOpened(message, page, "Opening them needs the desktop's xdg-open program (Debian package xdg-utils).");
    else if (status != noErr)
        SayNotOpened(message, page, "The desktop's opener (xdg-open) could not be started.");
    return status;
}

OSStatus ShowPDFDocument(const char* fileName) {
    if (!fileName || !*fileName || strchr(fileName, '/')) return bdNamErr;
    std::string path;
    if (!ResourcePath(fileName, &path)) return fnfErr;
    return OpenWithDesktop(path, "OrvantaModel can't show its release notes.");
}

OSStatus DoShellCommand(const HICommand& command) {
    Context c = currentContext();
    UInt32 modifiers = GetCurrentEventKeyModifiers();
    UInt32 code = command.commandID;
    switch (code) {
    case 'View': case 'Dist': case 'Angl': case 'Dihd': case 'Dfpl': case 'Mbnd': case 'Bbnd': case 'Dele':
    case 'Frez': case 'Taut': case 'Acnf': case 'Algn': case 'Reac':
        modeSwitch(code);
        return noErr;
    case 'Dfpt':
        modeSwitch((modifiers & kShiftKey) ? 'Dflg' : 'Dfpt');
        return noErr;
    case 'Addf':
        if (GetCurrentMode() == 'Addf') ShowModelKit();
        else switchMainMode('Addf');
        return noErr;
    case 'SrDB':
        if (GetCurrentMode() == 'SrDB') return ShowDBBrowser();
        switchMainMode('SrDB');
        return noErr;
    case 'Mnmz':
        if (isMinimizerRunning())
            cancelMinimizer();
        else
            switchMainMode('Mnmz');
        return noErr;
    case 'Wire': case 'Blwr': case 'Tube': case 'Blsp': case 'Spfl': case 'Hide':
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
        if (c.list && !RefuseWhileListJobRuns(c.listDoc, kJobRefusesEdit)) AlignMoleculeList(c.list);
        return noErr;
    case 'Dfld':
        if (c.molecule && !RefuseEditWhileJobRuns(c.molecule)) GetDefaultFolds(c.molecule);
        InvalGLXView(GetMainGLX());
        return noErr;
    case 'clos':
        if (WindowRef w = closableFocusWindow()) return closeWindow(w);
        return closeList(command);
    case 'cLst': return closeList(command);
    case 'save': return c.listDoc ? SaveListDocument(c.listDoc) : noErr;
    case 'svas': return c.listDoc ? SaveListDocumentAs(c.listDoc) : noErr;
    case 'new ': {
        CloseAuxPalettes();
        _DocInfo* doc = nullptr;
        OSStatus status = MenuNewListDocument(&doc, nullptr);
        if (status != noErr) return status;
        StatusBarSetMoleculeView(GetCurrentMoleculeView());
        switchMainMode('Addf');
        return noErr;
    }
    case 'Nmol':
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
            if (next >= 0 && next < c.list->count && c.list->molecules[next]->view) {
                _MoleculeView* view = c.list->molecules[next]->view;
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
        c.list->direction = c.list->current == c.list->count - 1 ? -1 : 1;
        SetPlayPauseState(1);
        ResetGLXPickState(GetMainGLX());
        WakeWindowAnimator(GetMainGLX());
        return noErr;
    case 'Paus':
        if (!c.list) return noErr;
        c.list->animate = 0;
        SetPlayPauseState(0);
        InvalGLXView(GetMainGLX());
        return noErr;
    case 'Sing': case 'Mult':
        if (c.list && ToggleMultiple(c.list) == 0) SetMultipleState(code == 'Sing' ? 1 : 0, c.molecule);
        return noErr;
    case 'Help': return OpenHelpPage();
    case 'rNot': {
        const OSStatus status = ShowPDFDocument("ReleaseNotes.pdf");
        std::string notes;
        if (status == noErr) return status;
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
        updatePropPalette();
        InvalGLXView(GetMainGLX());
        return noErr;
    }
    case 'Tfwd': case 'Tbak':
        if (c.molecule && !RefuseEditWhileJobRuns(c.molecule)) {
            if (code == 'Tfwd')
                TautomerNext(c.molecule);
            else
                TautomerPrev(c.molecule);
            InvalGLXView(GetMainGLX());
        }
        return noErr;
    case 'Tlst':
        if (c.molecule && c.atoms > 0) {
            int status = MakeListFromAllTautomerCandidates(c.molecule);
            if (status != noErr) return status;
            StatusBarSetMoleculeView(GetCurrentMoleculeView());
            InvalGLXView(GetMainGLX());
        }
        return noErr;
    case 'Frz ': case 'FrzH': case 'Thaw': case 'ThwH':
        if (c.molecule && !RefuseEditWhileJobRuns(c.molecule) && (!c.molDoc || writable(c.molDoc))) {
            SetMolFreezeState(c.molecule, code);
            InitInfoMessage(GetCurModeIndex());
            InvalGLXView(GetMainGLX());
        }
        return noErr;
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
    case 'Subm':
        // The option key asks for the engine build first.
        if (GetCurrentEventKeyModifiers() & optionKey) return RunSubmitOptionsDialog();
        if (Context c = currentContext(); c.list) SubmitList(c.list);
        return noErr;
    case 'Surf':
        ShowSurfacePalette();
        return noErr;
    case 'Prop': return ShowPropPalette();
    case '!Con':
        if (c.molecule && !RefuseEditWhileJobRuns(c.molecule) && (!c.molDoc || writable(c.molDoc))) {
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
        if (c.molecule && !RefuseEditWhileJobRuns(c.molecule) && (!c.molDoc || writable(c.molDoc))) {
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
        return status == -128 ? OSStatus(noErr) : OSStatus(status);
    }
    case 'Amol': {
        if (!c.list) return noErr;
        const int status = DisplayNavAppendMol(c.list);
        StatusBarSetMoleculeView(GetCurrentMoleculeView());
        InvalGLXView(GetMainGLX());
        return status == -128 ? OSStatus(noErr) : OSStatus(status);
    }
    case 'Sprd': return ShowSpreadsheet(GetCurrentMoleculeView());
    case 'Dmol': return SpreadsheetDeleteSelectedMolecules(currentContext().list);
    case 'Spct': case 'Vibr': return ShowSpectraPalette();
    case 'Plot': return RunAddPlotDialog();
    case 'Rgrs': return ShowRegPalette();
    case 'DBsh': return StatusBarShowMiniDBBrowser(currentContext().molecule);
    case 'Rtrv':
        modeSwitch('View');
        return RunRetrieveByName();
    default: return eventNotHandledErr;
    }
}

OSStatus OrvantaCommandHandler(EventHandlerCallRef next, EventRef event, void*) {
    HICommand command;
    OSStatus status =
        GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command);
    if (status != noErr) return status;
    // The output window prints its own text and passes 'page' and 'prnt'
    // on; the main window's picture must not be printed after it.
    if ((command.commandID == 'page' || command.commandID == 'prnt') && focusWindowPrintsItself()) return noErr;
    status = DoShellCommand(command);
    return status == eventNotHandledErr ? CallNextEventHandler(next, event) : status;
}

OSStatus HandleCommandUpdateStatus(EventHandlerCallRef, EventRef event, void*) {
    HICommand command;
    if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command) !=
            noErr ||
        !(command.attributes & kHICommandFromMenu) || !command.menu.menuRef)
        return eventNotHandledErr;
    UInt32 menuContext = 0;
    GetEventParameter(event, kEventParamMenuContext, typeUInt32, nullptr, sizeof menuContext, nullptr, &menuContext);
    const bool keyMatching = (menuContext & kMenuContextKeyMatching) != 0;
    MenuRef menu = command.menu.menuRef;
    MenuItemIndex item = command.menu.menuItemIndex;
    Context c = currentContext();
    const bool view = c.view != nullptr;
    const bool molWritable = writable(c.molDoc) || (c.molecule && !c.molDoc);
    const bool anyVisible = AnyStructurePotentiallyVisible();
    const bool listHasAtoms = c.listDoc && (ListOfDocument(c.listDoc) ? !ListHasNoStructure(c.listDoc) : c.atoms > 0);
    UInt32 modifiers = GetCurrentEventKeyModifiers();
    auto check = [&](bool on) {
        if (!keyMatching) SetItemMark(menu, item, on ? checkMark : noMark);
    };
    UInt32 code = command.commandID;
    switch (code) {
    case 'Colr': case 'Jmon': case 'abou': case 'open': case 'pref':
        setItemEnabled(menu, item, true);
        break;
    case kWindowMenuMain:
        // The menu's other items are made afresh before it shows.
        UpdateWindowMenu(menu);
        setItemEnabled(menu, item, gMainWindow.window != nullptr);
        break;
    // Each item is on where its command acts: the Calculations dialogs set
    // up a molecule of a list, the output and the sheet are a list's, the
    // palettes show a molecule's labels, properties and surfaces, and View
    // leaves another mode or turns a molecule shown.
    case 'Calc': case 'Scal': setItemEnabled(menu, item, c.list && c.molecule); break;
    case 'Outp': case 'Sprd': setItemEnabled(menu, item, c.list != nullptr); break;
    case 'Labl': case 'Prop': case 'Surf': setItemEnabled(menu, item, c.molecule != nullptr); break;
    case 'View': setItemEnabled(menu, item, c.molecule || GetCurrentMode() != 'View'); break;
    case 'new ': setItemEnabled(menu, item, !view || c.atoms > 0); break;
    case 'clos': setItemEnabled(menu, item, closableFocusWindow() != nullptr || c.listDoc != nullptr); break;
    case 'Amol': case 'Nmol': case 'svas':
        setItemEnabled(menu, item, listHasAtoms);
        break;
    case 'save': setItemEnabled(menu, item, listHasAtoms); break;
    case 'Subm': setItemEnabled(menu, item, listHasAtoms && writable(c.listDoc)); break;
    case 'Dmol': {
        const int rows = deletableRowsInFrontSheet(c);
        if (rows > 0) setItemText(menu, item, rows == 1 ? "Delete Molecule" : "Delete Molecules");
        setItemEnabled(menu, item, rows > 0);
        break;
    }
    case 'Dist': case 'Dfpt':
        if (code == 'Dfpt') setItemText(menu, item, (modifiers & kShiftKey) ? "Define Ligand" : "Define Point");
        setItemEnabled(menu, item, c.atoms > 1);
        break;
    case 'Angl': case 'Dfpl': setItemEnabled(menu, item, c.atoms > 2); break;
    case 'Dihd': setItemEnabled(menu, item, c.atoms > 3); break;
    case 'Dele': case 'Frez': setItemEnabled(menu, item, c.atoms > 1 && molWritable); break;
    case 'Acnf': case 'Bbnd': case 'Mbnd': case 'Mnmz': case 'Reac':
        setItemEnabled(menu, item, c.atoms > 2 && molWritable);
        break;
    case 'Stop': setItemEnabled(menu, item, isMinimizerRunning() != nullptr); break;
    case 'More': setItemEnabled(menu, item, c.atoms > 2 && molWritable && !isMinimizerRunning()); break;
    case 'Addf': setItemEnabled(menu, item, view && molWritable); break;
    case 'Algn': setItemEnabled(menu, item, c.list && c.list->count > 1); break;
    case 'Taut': setItemEnabled(menu, item, c.molecule && c.molecule->tautomers.count > 0); break;
    case 'SrDB': case 'DBsh': case 'Rtrv': setItemEnabled(menu, item, GetStandardNamesDB() != nullptr); break;
    case 'Spct': case 'Vibr': setItemEnabled(menu, item, MoleculeHasSpectra(c.molecule)); break;
    case 'Plot': setItemEnabled(menu, item, CanAddPlot()); break;
    case 'Rgrs': setItemEnabled(menu, item, c.list && SpreadsheetCountDataColumns(c.list) > 2); break;
    case 'Cntr': case 'page': case 'prnt': setItemEnabled(menu, item, anyVisible); break;
    case 'copy': case 'sall':
        if (!viewHasFocus()) return noErr;
        setItemEnabled(menu, item, anyVisible);
        break;
    case 'clea': case 'cut ':
        if (!viewHasFocus()) return noErr;
        setItemEnabled(menu, item, GetCurrentMode() == 'Addf' && anyVisible && c.molDoc && writable(c.molDoc));
        break;
    case 'past':
        if (!viewHasFocus()) return noErr;
        setItemEnabled(menu, item, c.list && writable(c.listDoc) && ClipboardHoldsMolecule());
        break;
    case 'Fnd?':
        setItemEnabled(menu, item, FindDialogCanFind());
        break;
    case 'FndN':
        setItemEnabled(menu, item, FindDialogCanFindNext(GetUserFocusWindow()));
        break;
    case 'undo': {
        // The item reads what the undo slot holds; "Can't Undo" is disabled.
        const UndoMenuState* undo = GetUndoMenuState();
        setItemText(menu, item, undo->title);
        setItemEnabled(menu, item, undo->target != kUndoNothing);
        break;
    }
    case 'Wire': case 'Blwr': case 'Tube': case 'Blsp': case 'Spfl': case 'Hide':
        setItemEnabled(menu, item, view);
        check(view && c.main && ModelStyleCommand(c.main->model) == code);
        break;
    case 'Gmod':
        setItemEnabled(menu, item, view);
        check(view && c.list && (c.list->globalFlags & kListGlobalModel));
        break;
    case 'Cupl': {
        bool several = c.list && c.list->count > 1;
        setItemEnabled(menu, item, several);
        check(several && c.list->coupled);
        break;
    }
    case 'Hydr':
        setItemEnabled(menu, item, view);
        if (view && c.main) check(c.main->hydrogens != 0);
        break;
    case 'HBnd':
        setItemEnabled(menu, item, view);
        if (view && c.main) check(c.main->hBondDisplay != 0);
        break;
    case 'sLab':
        setItemEnabled(menu, item, c.atoms > 0);
        check(c.atoms > 0 && c.main->labels != 0);
        break;
    case 'Ribn':
        setItemEnabled(menu, item, c.molecule && c.molecule->residueCount > 1);
        check(c.molecule && c.molecule->residueCount > 1 && c.main && (c.main->ribbonWord & 0x1));
        break;
    case 'MooV':
        if (IsCapturing(GetMainGLX()))
            setItemText(menu, item, "End QuickTime Recording\xE2\x80\xA6");
        else
            setItemText(menu, item, c.atoms > 0 ? "Start QuickTime Recording" : "QuickTime Recording\xE2\x80\xA6");
        setItemEnabled(menu, item, c.atoms > 0);
        break;
    case 'xyz ':
        setItemText(menu, item, (modifiers & kOptionKey) ? "XYZ (JMol)\xE2\x80\xA6" : "XYZ\xE2\x80\xA6");
        setItemEnabled(menu, item, c.atoms > 0);
        break;
    case 'JPEG': case 'PNGf': case 'PICT': case 'PCss': case 'OINP': case 'OLST': case 'Oani': case 'Ostp':
    case 'Smil': case 'Spnt': case 'Stab': case 'Sybl': case 'Syb2': case 'Macr': case 'devi': case 'pdb ':
    case 'skc ': case 'tgf ': case 'tgz ':
        setItemEnabled(menu, item, c.atoms > 0);
        break;
    default: return eventNotHandledErr;
    }
    return noErr;
}
