// The main window and the main tools palette.
#include "CLMacGUI/shell/MainWindow.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/formats/NameDatabase.h"
#include "CLMacGUI/formats/windows/LocateStdNames.h"
#include "CLMacGUI/shell/StandardNamesDB.h"
#include "CLMacGUI/mechanics/Minimizer.h"
#include "CLMacGUI/shell/GLXHIView.h"
#include "CLMacGUI/shell/GLXMainView.h"
#include "CLMacGUI/shell/GLXPickMenus.h"
#include "CLMacGUI/properties/windows/PropertiesPalette.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/builder/BuilderAdd.h"
#include "CLMacGUI/builder/FragmentTables.h"
#include "CLMacGUI/builder/ModelKit.h"
#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/jobs/GraphicsRun.h"
#include "CLMacGUI/jobs/JobRun.h"
#include "CLMacGUI/jobs/Xaction.h"
#include "CLMacGUI/shell/App.h"
#include "CLMacGUI/shell/ImageExport.h"
#include "CLMacGUI/shell/MovieCapture.h"
#include "CLMacGUI/shell/CommandTable.h"
#include "CLMacGUI/shell/Commands.h"
#include "CLMacGUI/shell/DocWindows.h"
#include "CLMacGUI/shell/Modes.h"
#include "CLMacGUI/model/Preferences.h"
#include "CLMacGUI/shell/Animator.h"
#include "CLMacGUI/shell/ListCommands.h"
#include "CLMacGUI/shell/StatusBar.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "platform/cf/CFBundle.h"
#include "platform/cf/CFURL.h"
#include "platform/quicktime/GraphicsImport.h"

// Builds the main window around its 3-D view and status bar, answers its mouse, text, resize and
// menu events, and runs the tools palette. MainWindowSetup installs the handlers first and then
// creates the status bar, print record and view, undoing the earlier steps when a later one fails.
// The handlers find the window and view through gMainWindow, whose null fields mean that there is
// none. The palette keeps its own state in gPalette; its layout, pressed button and enabled tools
// are refreshed separately from the preferences, the current mode and the current molecule.
MainWindowRec gMainWindow = {nullptr, nullptr};

namespace {

// The window property under which MakeMainViewTrackingRegion keeps its region between calls.
constexpr OSType kTrackingRegionTag = 'MwGL';

// A null window means the palette is closed. The buttons are a cache filled by MainPaletteButton
// and are valid only for that window.
struct PaletteRec {
    WindowRef window;
    ControlRef buttons[kPaletteButtonCount];
};
PaletteRec gPalette = {nullptr, {}};

// Carries the news of a discarded recording from the bounds changes of a resize to its end, where
// the alert is shown once.
bool resizeAbortedCapture = false;

// The main window's close box quits: the menu bar lives in this window here.
OSStatus MainWindowCloseBox(EventHandlerCallRef, EventRef, void*) {
    // The window is not closed here: the quit event starts the normal quitting, and noErr marks
    // the close event as handled, so the standard handler does not close the window on its own.
    AppleEvent quit;
    if (AECreateAppleEvent(kCoreEventClass, kAEQuitApplication, nullptr, kAutoGenerateReturnID, kAnyTransactionID,
                           &quit) == noErr) {
        OVSendAppleEvent(&quit, nullptr);
        AEDisposeDesc(&quit);
    }
    return noErr;
}

// The main view: the window's port less the status area at the bottom.
Rect mainViewBounds(WindowRef window) {
    Rect area;
    GetWindowPortBounds(window, &area);
    // A window shorter than the status area gets an empty view instead of a bottom edge above the
    // top one.
    area.bottom = short(std::max<int>(area.top, area.bottom - kStatusAreaHeight));
    return area;
}

// Typed text that no control takes goes to the main view.
OSStatus MainWindowTextInput(EventHandlerCallRef, EventRef event, void*) {
    _glx* view = gMainWindow.view;
    // Without a view or a text procedure the event is reported as unhandled, so that it can travel
    // on.
    return view && view->textInputProc ? view->textInputProc(event, view) : eventNotHandledErr;
}

// A molecule without a document counts as writable; no molecule at all does not.
bool moleculeWritable(const _Molecule* molecule) {
    return molecule && (!molecule->doc || molecule->doc->readOnly == 0);
}

// userData is what the handler receives as its last argument, and callers differ in it: the
// command handler expects the window, the status update handler the document.
OSStatus install(_DocInfo* doc, WindowRef window, EventHandlerProcPtr proc, std::initializer_list<EventTypeSpec> types,
                 void* userData) {
    EventHandlerUPP upp = NewEHUPP(doc, proc);
    if (!upp) return memFullErr;
    std::vector<EventTypeSpec> list(types);
    return InstallWindowEventHandler(window, upp, UInt32(list.size()), list.data(), userData, nullptr);
}

// The palette's pictures (Resources/images/palette/<button id>.png), read
// once for the run; a button whose picture is missing shows its title.
GWorldPtr PalettePicture(int index) {
    static GWorldPtr pictures[kPaletteButtonCount] = {};
    // Kept apart from the pictures because a null picture alone cannot tell "not read yet" from
    // "missing"; a missing file is looked up only once.
    static bool tried[kPaletteButtonCount] = {};
    if (index < 0 || index >= kPaletteButtonCount) return nullptr;
    if (!tried[index]) {
        tried[index] = true;
        CFStringRef name = CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%d"), int(kPaletteFirstButtonID + index));
        CFURLRef url = CFBundleCopyResourceURL(CFBundleGetMainBundle(), name, CFSTR("png"), CFSTR("images/palette"));
        char path[4096];
        if (url && CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<UInt8*>(path), sizeof path))
            OVNewGWorldFromPNGFile(path, &pictures[index]);
        // The URL is null when the resource is missing, and CFRelease must not be given null.
        if (url) CFRelease(url);
        CFRelease(name);
    }
    return pictures[index];
}

}  // namespace

// ============================================================ main window

OSStatus MainWindowInitDocument(_DocInfo* doc, const void*) {
    doc->setUp = MainWindowSetup;
    doc->closed = MainWindowClosed;
    return noErr;
}

// Each handler is installed only if the ones before it succeeded. From the moment the window is
// recorded in gMainWindow, every failing step clears it again and releases what the steps before
// it had made, so a new failing step needs the same treatment.
OSStatus MainWindowSetup(_DocInfo* doc, WindowRef window) {
    OSStatus status = install(doc, window, MainWindowMouseTracking,
                              {{kEventClassMouse, kEventMouseEntered}, {kEventClassMouse, kEventMouseExited}}, window);
    if (status == noErr)
        status = install(doc, window, MainWindowTextInput, {{kEventClassTextInput, kEventTextInputUnicodeForKeyEvent}},
                         window);
    if (status == noErr)
        status = install(doc, window, HandleCommandUpdateStatus, {{kEventClassCommand, kEventCommandUpdateStatus}}, doc);
    if (status == noErr)
        status = install(doc, window, MainWindowCommandHandler, {{kEventClassCommand, kEventCommandProcess}}, window);
    if (status == noErr)
        status = install(doc, window, MainWindowContentClick, {{kEventClassWindow, kEventWindowClickContentRgn}}, doc);
    if (status == noErr)
        status = install(doc, window, MainWindowMinWindowSize, {{kEventClassWindow, kEventWindowGetMinimumSize}}, doc);
    if (status == noErr)
        status = install(doc, window, MainWindowBoundsChanged,
                         {{kEventClassWindow, kEventWindowBoundsChanged},
                          {kEventClassWindow, kEventWindowResizeStarted},
                          {kEventClassWindow, kEventWindowResizeCompleted}},
                         doc);
    if (status == noErr)
        status = install(doc, window, MainWindowCloseBox, {{kEventClassWindow, kEventWindowClose}}, window);
    if (status != noErr) return status;
    // Recorded before the status bar, print record and view are made, so it is already set while
    // they are being built.
    gMainWindow.window = window;
    status = LoadStatusBarControls(doc, window);
    if (status != noErr) {
        gMainWindow.window = nullptr;
        return status;
    }
    status = CreatePrintInfoForWindow(window, MainWindowPrintProc, PageSetupDoneProc, PrintDialogDoneProc);
    if (status != noErr) {
        gMainWindow.window = nullptr;
        UnloadStatusBarControls();
        return status;
    }
    getColors();
    setFragments();
    loadPropertyLUT();
    const Rect viewBounds = mainViewBounds(window);
    HIViewRef mainView = nullptr;
    status = GLXHIViewCreate(window, &viewBounds, &mainView, GLXHIViewMainInitialize);
    gMainWindow.view = status == noErr ? GLXHIViewGetGLX(mainView) : nullptr;
    // The view can be missing although the create call succeeded; that case is returned as
    // memFullErr, so setup does not report success without a view.
    if (!gMainWindow.view) {
        gMainWindow.window = nullptr;
        UnloadStatusBarControls();
        DisposePrintInfoForWindow(window);
        return status != noErr ? status : memFullErr;
    }
    ScheduleWindowAnimator(window);
    MakeMainViewTrackingRegion(window);
    // The model kit is made once, hidden; the add mode shows it.
    WindowRef kit = nullptr;
    NewDocumentNibWindow('FRAG', &kit, false, nullptr, CFSTR("ModelKit"), CFSTR("ModelKit"));
    // The locator is in place before the database is started on the next line.
    gNameDatabaseLocator = RunLocateStdNamesDialog;
    StartDatabase();
    // No molecule is shown yet, so the window gets its default title.
    SetOrvantaMainWindowName(nullptr);
    return noErr;
}

OSStatus MainWindowClosed(_DocInfo* doc, WindowRef window) {
    // Outside of quitting nothing is torn down: the window's state, status bar and view stay in
    // use.
    if (!gTryingToQuit) return noErr;
    DisposeStandardNamesDB();
    // With the window cleared first, SetOrvantaMainWindowName and ClearMainWindowKeyboardFocus do
    // nothing during the rest of the teardown.
    gMainWindow.window = nullptr;
    UnloadStatusBarControls();
    // Needs the view, so it has to come before gMainWindow.view is cleared.
    AbortQTCapture(gMainWindow.view);  // a recording ends with its window
    // The view and its pools go with the window.
    gMainWindow.view = nullptr;
    DisposePrintInfoForWindow(window);
    return DisposeDocument(&doc);
}

// The region is made once and stored as a window property; later calls, after each completed
// resize, find it there and only change its area.
OSStatus MakeMainViewTrackingRegion(WindowRef window) {
    Rect area;
    GetWindowPortBounds(window, &area);
    area.bottom = short(area.bottom - kStatusAreaHeight);
    MouseTrackingRef region = nullptr;
    UInt32 actual = 0;
    OSStatus status;
    // A missing property and a stored null both lead to a new region.
    if (GetWindowProperty(window, kOvPrSignature, kTrackingRegionTag, sizeof region, &actual, &region) != noErr ||
        !region) {
        // The id 0 is what MainWindowMouseTracking recognises as the 3-D view.
        MouseTrackingRegionID id = {kOvPrSignature, 0};
        status = CreateMouseTrackingRegion(window, &area, kMouseTrackingOptionsLocalClip, id, nullptr, nullptr, &region);
        if (status == noErr) status = SetWindowProperty(window, kOvPrSignature, kTrackingRegionTag, sizeof region, &region);
    } else {
        status = ChangeMouseTrackingRegion(region, &area);
    }
    if (status == noErr) status = SetMouseTrackingRegionEnabled(region, true);
    return status;
}

// Leaving a region restores the arrow. On entering, the region's id picks the cursor: 0 for the
// view, 1130 for the status bar's drag area and 1131 for its number field.
OSStatus MainWindowMouseTracking(EventHandlerCallRef, EventRef event, void*) {
    if (GetEventKind(event) == kEventMouseExited) {
        SetThemeCursor(kThemeArrowCursor);
        return noErr;
    }
    MouseTrackingRef region = nullptr;
    GetEventParameter(event, kEventParamMouseTrackingRef, typeMouseTrackingRef, nullptr, sizeof region, nullptr,
                      &region);
    // Starting at -1 keeps an event without a region from being taken for the view, whose id is 0;
    // it ends with the plain arrow.
    MouseTrackingRegionID id = {0, -1};
    if (region) GetMouseTrackingRegionID(region, &id);
    ThemeCursor cursor = kThemeArrowCursor;
    // This branch returns at once, since the SetThemeCursor call at the end would replace the
    // cursor the view has just chosen.
    if (id.id == 0) {
        // The view chooses its cursor from the mode and the modifiers.
        GLXHIViewMainSetDragCursor(GetCurrentEventKeyModifiers(), true);
        return noErr;
    } else if (id.id == 1130) {
        void* refCon = nullptr;
        GetMouseTrackingRegionRefCon(region, &refCon);
        if (StatusBarDragEnabled()) cursor = kThemeOpenHandCursor;
        (void)refCon;
    } else if (id.id == 1131) {
        int32_t state = GetNumericalEditState();
        // The text cursor appears only in edit states 1 and 2; in others the field keeps the
        // arrow.
        if (state == 1 || state == 2) cursor = kThemeIBeamCursor;
    }
    SetThemeCursor(cursor);
    return noErr;
}

OSStatus MainWindowContentClick(EventHandlerCallRef next, EventRef event, void*) {
    WindowRef window = nullptr;
    GetEventParameter(event, kEventParamDirectObject, typeWindowRef, nullptr, sizeof window, nullptr, &window);
    // The preset makes an event without a button parameter count as a primary click.
    EventMouseButton button = 1;
    GetEventParameter(event, kEventParamMouseButton, typeMouseButton, nullptr, sizeof button, nullptr, &button);
    // Primary clicks go on to the standard handling; the other buttons are sent straight to
    // CtlMouseClick below.
    if (button == 1) return CallNextEventHandler(next, event);
    Point where = {0, 0};
    GetEventParameter(event, kEventParamMouseLocation, typeQDPoint, nullptr, sizeof where, nullptr, &where);
    UInt32 modifiers = 0;
    GetEventParameter(event, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof modifiers, nullptr, &modifiers);
    // The event gives the location in screen coordinates, while the click call is handed local
    // ones.
    GlobalToLocal(&where);
    CtlMouseClick(window, where, modifiers, nullptr, nullptr);
    return noErr;
}

// During a resize the view and the status controls follow each change of size, while the recording
// alert and the tracking region wait until the resize is complete.
OSStatus MainWindowBoundsChanged(EventHandlerCallRef, EventRef event, void*) {
    WindowRef window = nullptr;
    GetEventParameter(event, kEventParamDirectObject, typeWindowRef, nullptr, sizeof window, nullptr, &window);
    switch (GetEventKind(event)) {
    case kEventWindowBoundsChanged: {
        UInt32 attributes = 0;
        GetEventParameter(event, kEventParamAttributes, typeUInt32, nullptr, sizeof attributes, nullptr, &attributes);
        // A window that only moved needs no new layout and does not end a recording.
        if (gMainWindow.view && (attributes & kWindowBoundsChangeSizeChanged)) {
            // A recording keeps one frame size: a resize ends it.
            if (AbortQTCapture(gMainWindow.view)) resizeAbortedCapture = true;
            const Rect viewBounds = mainViewBounds(window);
            if (gMainWindow.view->hiView) SetControlBounds(gMainWindow.view->hiView, &viewBounds);
            ResizeGeomStatusControls(window);
        }
        break;
    }
    case kEventWindowResizeCompleted:
        if (resizeAbortedCapture) {
            NewCenteredAlert(kAlertNoteAlert, "Your QuickTime Movie recording in progress was discarded.",
                             "The window must remain the same size while recording a movie.", nullptr, nullptr, nullptr,
                             9, 0);
            // Cleared after the alert, so that the next resize does not repeat it.
            resizeAbortedCapture = false;
        }
        MakeMainViewTrackingRegion(window);
        break;
    default: break;
    }
    return noErr;
}

namespace {

// The window has no keyboard focus, or its focus is the 3-D view.
bool keysGoToView(WindowRef window) {
    // With a null window the focus stays null, which counts as the view having the keys.
    ControlRef focus = nullptr;
    if (window) GetKeyboardFocus(window, &focus);
    return focus == nullptr || HIObjectIsOfClass(reinterpret_cast<HIObjectRef>(focus), kGLXHIViewClassID);
}

}  // namespace

// eventNotHandledErr passes a command on to the next handler, while noErr ends it here even when
// nothing was done. Commands that change the molecule first ask RefuseCommandWhileJobRuns and stop
// if it refuses.
OSStatus MainWindowCommandHandler(EventHandlerCallRef, EventRef event, void* window) {
    HICommand command;
    if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command) !=
        noErr)
        return eventNotHandledErr;
    switch (command.commandID) {
    case 'new ':
    case 'open':
    case 'page':
    case 'prnt': return DoShellCommand(command);
    case 'clos':
    case 'cLst':
    case 'save':
    case 'svas':
    // These need a list document behind the current view; without one they are passed on.
    case 'Amol': return ListDocumentOfCurrentView() ? DoShellCommand(command) : eventNotHandledErr;
    case 'Nmol':
        // With no current molecule view the command is swallowed, not passed on.
        if (GetCurrentMoleculeView()) DoShellCommand(command);
        return noErr;
    case 'Stop':
        // Only a running minimizer takes Stop; otherwise another handler may have it.
        if (!isMinimizerRunning()) return eventNotHandledErr;
        cancelMinimizer();
        return noErr;
    case 'copy':
    case 'cut ':
        // Cut removes the picked atoms: refused, as every change, while
        // the molecule's job runs.
        if (RefuseCommandWhileJobRuns(command.commandID)) return noErr;
        if (gMainWindow.view) ImageToClipboard(gMainWindow.view, command.commandID, GetCurrentEventKeyModifiers());
        return noErr;
    case 'past': {
        // A copied molecule joins the current list; a text field with the
        // keys pastes its own way.
        _MoleculeView* view = GetCurrentMoleculeView();
        // Returning unhandled lets a focused text field receive the paste, and covers a view that
        // belongs to no list.
        if (!view || !view->list || !keysGoToView(static_cast<WindowRef>(window))) return eventNotHandledErr;
        if (RefuseCommandWhileJobRuns(command.commandID)) return noErr;
        // A null result means that nothing was pasted, which the bell reports; the command counts
        // as handled either way.
        if (_Molecule* pasted = MenuPasteMolecule(view->list)) {
            StatusBarSetMoleculeView(GetCurrentMoleculeView());
            SetOrvantaMainWindowName(pasted);
            if (gMainWindow.view) InvalGLXView(gMainWindow.view);
        } else {
            OVringbell();
        }
        return noErr;
    }
    case 'clea': {
        // The builder's Clear: the molecule starts afresh in the add mode.
        _MoleculeView* view = GetCurrentMoleculeView();
        if (!IsAddMode() || !view || !view->molecule) return eventNotHandledErr;
        if (RefuseCommandWhileJobRuns(command.commandID)) return noErr;
        DoBuilderClear(view->molecule);
        if (gMainWindow.view) InvalGLXView(gMainWindow.view);
        return noErr;
    }
    case 'sall': {
        // Select All picks every atom of the current molecule while the
        // keys go to the view; the application's handler still sees it.
        _MoleculeView* view = GetCurrentMoleculeView();
        if (view && view->molecule && gMainWindow.view && keysGoToView(static_cast<WindowRef>(window))) {
            SelectSegment(gMainWindow.view, view->molecule->main);
            setVisiblePropPane(view->molecule, 1);
        }
        return eventNotHandledErr;
    }
    default: return eventNotHandledErr;
    }
}

// Called from a palette's own command handler: a Close given while the main window is the active
// non-floating one goes to the shell as the main window's Close. Any other command comes back as
// eventNotHandledErr, which tells the caller to go on with it.
OSStatus ShuntMainWindowCloseEvent(EventRef commandEvent) {
    HICommand command;
    if (GetEventParameter(commandEvent, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr,
                          &command) != noErr ||
        command.commandID != 'clos' || !gMainWindow.window || ActiveNonFloatingWindow() != gMainWindow.window)
        return eventNotHandledErr;
    // With no molecule shown there is nothing to close, and noErr keeps the palette from acting on
    // the command.
    if (!GetCurrentMoleculeView()) return noErr;
    return DoShellCommand(command);
}

void ClearMainWindowKeyboardFocus() {
    if (gMainWindow.window) ClearKeyboardFocus(gMainWindow.window);
}

void SetOrvantaMainWindowName(_Molecule* molecule) {
    if (!gMainWindow.window) return;
    // The name is copied so that both branches give a reference owned here, and one release at the
    // end fits either.
    CFStringRef title = molecule && molecule->nameString ? CFStringCreateCopy(nullptr, molecule->nameString)
                                                   : CFStringCreateWithCString(nullptr, "OrvantaModel",
                                                                               kCFStringEncodingUTF8);
    // While recording, a molecule named "benzene" gives the title "benzene [recording QuickTime
    // Movie]".
    if (title && IsCapturing(gMainWindow.view)) {
        CFStringRef recording = CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%@ [recording QuickTime Movie]"), title);
        // The plain title is released only after the longer one has been made from it.
        CFRelease(title);
        title = recording;
    }
    SetWindowTitleWithCFString(gMainWindow.window, title);
    if (title) CFRelease(title);
}

// ================================================================ palette

OSStatus MainPaletteInitDocument(_DocInfo* doc, const void*) {
    doc->setUp = MainPaletteWindowSetup;
    doc->closed = MainPaletteClosed;
    return noErr;
}

OSStatus MainPaletteWindowSetup(_DocInfo* doc, WindowRef palette) {
    gPalette.window = palette;
    OSStatus status =
        install(doc, palette, HandleCommandUpdateStatus, {{kEventClassCommand, kEventCommandUpdateStatus}}, doc);
    // References cached from an earlier palette window would be stale. They must be gone before
    // MainPaletteEnableTools and ToggleMainPaletteButtons fetch buttons through the cache.
    std::memset(gPalette.buttons, 0, sizeof gPalette.buttons);
    for (int i = 0; i < kPaletteButtonCount; ++i) {
        GWorldPtr picture = PalettePicture(i);
        ControlRef button = GetControlByRefID(palette, kPaletteFirstButtonID + i);
        // The control is given the picture's reference, not its pixels. PalettePicture keeps its
        // pictures for the whole run, so they outlive any one palette window.
        if (picture && button) SetControlData(button, 0, kControlBevelButtonContentTag, sizeof picture, &picture);
    }
    LayoutMainPalette(palette);
    MainPaletteEnableTools();
    // A starting choice only; ShowMainToolsPalette presses the current mode's button once the
    // window is made.
    ToggleMainPaletteButtons(4);
    return status;
}

OSStatus MainPaletteClosed(_DocInfo* doc, WindowRef) {
    gPalette = PaletteRec {nullptr, {}};
    return DisposeDocument(&doc);
}

// Looks a button up on first use and remembers it. A button that was not found stays null and is
// looked up again next time; a bad index or a closed palette gives null.
ControlRef MainPaletteButton(int index) {
    if (index < 0 || index >= kPaletteButtonCount || !gPalette.window) return nullptr;
    if (!gPalette.buttons[index]) gPalette.buttons[index] = GetControlByRefID(gPalette.window, kPaletteFirstButtonID + index);
    return gPalette.buttons[index];
}

void LayoutMainPalette(WindowRef palette) {
    if (!palette) return;
    char direction[kMainPrefStringSize];
    GetMainPrefString(direction, "horiz", "MainPaletteDirection");
    // Anything but "vert", in upper or lower case, gives the horizontal layout.
    bool vertical = strcasecmp(direction, "vert") == 0;
    // Both sizes hold two by seven cells of 36 pixels, since 7 * 36 = 252 and 2 * 36 = 72.
    SizeWindow(palette, vertical ? 72 : 252, vertical ? 252 : 72, true);
    for (int i = 0; i < kPaletteButtonCount; ++i) {
        ControlRef button = GetControlByRefID(palette, kPaletteFirstButtonID + i);
        if (!button) continue;
        // Buttons fill the short side first. Index 5 lies in row 1, column 2 when horizontal, a
        // cell with top 36 and left 72; when vertical it lies in row 2, column 1, with top 72 and
        // left 36.
        int row = vertical ? i / 2 : i % 2, column = vertical ? i % 2 : i / 2;
        Rect cell = {short(36 * row), short(36 * column), short(36 * row + 36), short(36 * column + 36)};
        SetControlBounds(button, &cell);
    }
    if (ControlRef retrieve = GetControlByRefID(palette, kPaletteFirstButtonID + 1)) {
        // The retrieve button follows the names database (loaded or not).
        if (StandardNamesDBLoaded()) ActivateControl(retrieve);
        else DeactivateControl(retrieve);
    }
}

WindowRef IsMainToolsPaletteVisible() { return gPalette.window; }

// Presses one button and releases the others. An index outside the palette releases them all, and
// buttons already in the wanted state are not set again.
void ToggleMainPaletteButtons(int index) {
    for (int i = 0; i < kPaletteButtonCount; ++i) {
        ControlRef button = MainPaletteButton(i);
        if (!button) continue;
        SInt32 want = i == index ? 1 : 0;
        if (GetControl32BitValue(button) != want) SetControl32BitValue(button, want);
    }
}

void MainPaletteToggleRetrieveButton(Boolean on) {
    if (ControlRef button = MainPaletteButton(1)) {
        if (on)
            ActivateControl(button);
        else
            DeactivateControl(button);
    }
}

// Enables each tool by what the current molecule allows: enough atoms or bonds and, for 5 to 9, a
// writable molecule. It has to be called again whenever those change. A view without a molecule
// counts as zero atoms and not writable.
void MainPaletteEnableTools() {
    if (!gPalette.window) return;
    _MoleculeView* view = GetCurrentMoleculeView();
    _Molecule* molecule = view ? view->molecule : nullptr;
    const _Structure* main = molecule ? molecule->main : nullptr;
    int atoms = main ? main->centreCount : 0, bonds = main ? main->linkCount : 0;
    bool writable = moleculeWritable(molecule);
    auto enable = [](int index, bool on) {
        if (ControlRef button = MainPaletteButton(index)) {
            if (on)
                EnableControl(button);
            else
                DisableControl(button);
        }
    };
    MainPaletteToggleRetrieveButton(StandardNamesDBLoaded());
    // Enabled first and switched off again below when there is no view, so the branch with a view
    // need not mention it.
    enable(3, true);
    if (!view) {
        for (int i : {3, 5, 6, 7, 8, 9, 10, 11, 12}) enable(i, false);
    } else {
        enable(5, atoms > 1 && writable);
        enable(6, writable);
        enable(7, bonds > 0 && writable);
        enable(8, atoms > 0 && writable);
        enable(9, atoms > 1 && writable);
        // Tools 10, 11 and 12 need at least two, three and four atoms but no write access, so they
        // stay usable in a read-only document.
        enable(10, atoms > 1);
        enable(11, atoms > 2);
        enable(12, atoms > 3);
    }
    EnableModelKitModalButtons();
}

OSStatus ShowMainToolsPalette() {
    if (!gPalette.window) {
        OSStatus status =
            NewDocumentNibWindow('mplt', nullptr, true, nullptr, CFSTR("MainPalette"), CFSTR("MainPalette"));
        if (status != noErr) return status;
        // Replaces the button that MainPaletteWindowSetup pressed with the one of the mode in
        // force.
        ToggleMainPaletteButtons(CurModeToolID());
    }
    // The window is recorded by the palette's setup, not returned to this function, so it is
    // tested again before use.
    if (!gPalette.window) return -1;
    ShowWindow(gPalette.window);
    SelectWindow(gPalette.window);
    return noErr;
}

void AdjustMainPalette() {
    WindowRef palette = gPalette.window;
    if (!palette) return;
    // Hidden while it is resized and its buttons are moved, then shown again with the tools and
    // the pressed button brought up to date.
    HideWindow(palette);
    LayoutMainPalette(palette);
    MainPaletteEnableTools();
    ToggleMainPaletteButtons(CurModeToolID());
    ShowWindow(palette);
}
