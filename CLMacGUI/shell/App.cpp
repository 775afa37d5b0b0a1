// Start-up, the required Apple events, custom events and the orderly quit.
#include "CLMacGUI/shell/App.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "CLMacGUI/MacGLX/OpenGL/GLXPick.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/documents/FileType.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "CLMacGUI/formats/windows/DBBrowser.h"
#include "CLMacGUI/formats/windows/DBOptions.h"
#include "CLMacGUI/formats/NameDatabase.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/shell/StandardNamesDB.h"
#include "CLMacGUI/MonitorWindow/JobStatusWindow.h"
#include "CLMacGUI/jobs/CalcApply.h"
#include "CLMacGUI/jobs/JobRun.h"
#include "CLMacGUI/jobs/Submit.h"
#include "CLMacGUI/jobs/Xaction.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/properties/Vibration.h"
#include "CLMacGUI/properties/windows/PropertiesPalette.h"
#include "CLMacGUI/properties/windows/SpectraPalette.h"
#include "CLMacGUI/shell/Alerts.h"
#include "platform/carbon/qd/QDCanvas.h"
#include "CLMacGUI/shell/Animator.h"
#include "CLMacGUI/shell/AppHooks.h"
#include "CLMacGUI/documents/AppFolders.h"
#include "CLMacGUI/shell/ColorWell.h"
#include "CLMacGUI/shell/Commands.h"
#include "CLMacGUI/shell/DocWindows.h"
#include "CLMacGUI/shell/FragmentCopy.h"
#include "CLMacGUI/shell/Documents.h"
#include "CLMacGUI/shell/KeyFilters.h"
#include "CLMacGUI/shell/MainWindow.h"
#include "CLMacGUI/shell/Modes.h"
#include "CLMacGUI/model/Preferences.h"
#include "CLMacGUI/shell/StatusBar.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "CLMacGUI/sheet/Spreadsheet.h"
#include "mechanics/forcefield/MmffParamFile.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/carbon/mlte/MLTE.h"
#include "platform/cf/CFPreferences.h"
#include "platform/carbon/menus/Menus.h"
#include "platform/carbon/ui/Nib.h"
#include "platform/carbon/windows/MouseTracking.h"
#include "platform/system/Processes.h"
#include "platform/system/SystemInfo.h"

// Starts the program, dispatches its events and takes it down again. OrvantaModelMain parses the
// arguments, sets up handlers, preferences and globals in a fixed order, posts one Apple event
// that opens the main window or the given files, and then runs the event loop. Background work
// reports back through custom events, which AppCustomEventHandler passes to their owners. Quit
// requests, TERM and INT among them, meet in DoAEQuitApplication, which closes the documents,
// disposes the windows, releases the globals and ends the loop; the main function then undoes the
// rest. gQuitUnderway keeps a second quit from starting inside the first.
int32_t gSystemVersion = 0;
Boolean gInBackground = false;
Boolean gTryingToQuit = false;
float NaNvalue = 0;

namespace {

struct RequiredEvent {
    AEEventClass cls;
    AEEventID id;
    AEEventHandlerProcPtr handler;
    AEEventHandlerUPP upp;  // made on first install
};
// The order of the entries does not matter. InitRequiredAppleEvents fills in each handler's UPP on
// its first run and reuses it if called again.
RequiredEvent gRequired[4] = {
    {kCoreEventClass, kAEOpenApplication, DoAEOpenApplication, nullptr},
    {kCoreEventClass, kAEOpenDocuments, DoAEOpenDocuments, nullptr},
    {kCoreEventClass, kAEPrintDocuments, DoAEPrintDocuments, nullptr},
    {kCoreEventClass, kAEQuitApplication, DoAEQuitApplication, nullptr},
};

// A kind missing from this list never reaches AppCustomEventHandler, even with a case of its own
// there. The length 12 is repeated in InstallGlobalCarbonEventHandlers and has to change with it.
const EventKind kCustomKinds[12] = {'JSup', 'SSub', 'SubL', 'OVrp', 'mVib', 'DBL!',
                                    'DBht', 'DBS!', 'DBsp', 'DBrp', 'DBR!', 'NFrn'};


// ------------------------------------------------------------- signals

int gSignalPipe[2] = {-1, -1};
OVFDWatchRef gSignalWatch = nullptr;
struct sigaction gOldTerm, gOldInt;

// Runs in signal context, where little may be called, so it leaves the Apple event to
// signalReadable, which the event loop calls when the byte arrives. errno is put back because the
// interrupted code may be about to read it.
void onQuitSignal(int) {
    int saved = errno;
    // Loops that do not serve the pipe (a drag, a tracked gesture) end too.
    OVSetForcedQuit();
    char byte = 'q';
    if (write(gSignalPipe[1], &byte, 1) < 0) {
        // The pipe is full: a quit is already waiting.
    }
    errno = saved;
}

// TERM and INT quit in order and cannot be refused: modal loops (an alert
// nobody answers) end, prompts take their defaults, and the quit itself
// runs from the application's own loop once they have.
void signalReadable(int fd, short, void*) {
    char buffer[16];
    // Empties the pipe, so several signals that arrived together make one quit event. The loop
    // ends because the pipe is non-blocking: a read from the empty pipe returns -1 instead of
    // waiting.
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
    OVSetForcedQuit();
    AppleEvent quit;
    if (AECreateAppleEvent(kCoreEventClass, kAEQuitApplication, nullptr, kAutoGenerateReturnID, kAnyTransactionID,
                           &quit) != noErr)
        return;
    OVPostAppleEvent(&quit);
    AEDisposeDesc(&quit);
}

void usage(FILE* out) { std::fprintf(out, "usage: OrvantaModel [--snapshot file.png] [file ...]\n"); }

}  // namespace

// ============================================================== start-up


OSStatus InitMenuBar() {
    IBNibRef nib = nullptr;
    OSStatus status = CreateNibReference(CFSTR("MainMenu"), &nib);
    if (status != noErr) return status;
    status = SetMenuBarFromNib(nib, CFSTR("MainMenu"));
    // The nib reference is needed just to build the menu bar and is given back whether or not that
    // worked. The contextual menus are set up in both cases too; a nib that cannot be opened
    // returns before them.
    DisposeNibReference(nib);
    InitContextualMenus();
    return status;
}

void InstallGlobalCarbonEventHandlers() {
    EventTypeSpec closed = {kEventClassWindow, kEventWindowClosed};
    InstallApplicationEventHandler(WindowFreeWindow, 1, &closed, nullptr, nullptr);
    EventTypeSpec command = {kEventClassCommand, kEventCommandProcess};
    InstallApplicationEventHandler(OrvantaCommandHandler, 1, &command, nullptr, nullptr);
    // The menu items' states, for a window in front that sets none of its
    // own (the database browser): without it they kept the interface
    // file's, every item on whether it could act or not.
    EventTypeSpec status = {kEventClassCommand, kEventCommandUpdateStatus};
    InstallApplicationEventHandler(HandleCommandUpdateStatus, 1, &status, nullptr, nullptr);
    EventTypeSpec custom[12];
    for (int i = 0; i < 12; ++i) custom[i] = EventTypeSpec {kEventClassOrvanta, kCustomKinds[i]};
    InstallApplicationEventHandler(AppCustomEventHandler, 12, custom, nullptr, nullptr);
}

OSStatus Initialize(short masterBlocks) {
    InitCursor();
    TXNInitTextension(nullptr, 0, 0);  // the text engine of the output window
    ColorCubeRegisterClass();          // interface files may hold colour wells
    (void)masterBlocks;  // no master pointers to pre-allocate here
    // EventAvail looks at the queue without removing anything, so events that are already waiting
    // are still there for the main loop.
    for (int i = 0; i < 3; ++i) {
        EventRecord ignored;
        EventAvail(0xFFFF, &ignored);
    }
    gInBackground = false;
    gSystemVersion = GetGestaltResult(gestaltSystemVersion);
    // The version is packed as hexadecimal digits: 10.3.0 is 0x1030, and 10.2.8 is 0x1028, which
    // is refused. 0x102F is the last value below 0x1030.
    if (gSystemVersion <= 0x102F) {
        NewCenteredAlert(kAlertNoteAlert, "\"OrvantaModel\" requires MacOS 10.3.0 or greater.", nullptr, nullptr,
                         nullptr, nullptr, 8, 0);
        ExitToShell();
    }
    OSStatus menus = InitMenuBar();
    // A failed menu bar is reported on stderr and start-up goes on, with the event handlers
    // installed all the same.
    if (menus != noErr) std::fprintf(stderr, "OrvantaModel: the menu bar could not be read (%d)\n", int(menus));
    InstallGlobalCarbonEventHandlers();
    // The help book is the page Resources/help/MainIndex.htm ('Help').
    return noErr;
}

// Must run after InstallDocumentHandlers, since the later installation for the same event is the
// one that counts. It stops at the first failure, and the entries before it stay installed.
OSErr InitRequiredAppleEvents() {
    for (RequiredEvent& e : gRequired) {
        if (!e.upp) e.upp = NewAEEventHandlerUPP(e.handler);
        OSErr err = AEInstallEventHandler(e.cls, e.id, e.upp, nullptr, false);
        if (err != noErr) {
            NewCenteredAlert(kAlertStopAlert, "OrvantaModel couldn't set up the standard AE Handlers.", nullptr,
                             nullptr, nullptr, nullptr, 7, 0);
            return err;
        }
    }
    return noErr;
}

OSStatus CheckDisplayDepth() {
    GDHandle device = GetMainDevice();
    // Eight bits or more will do. Otherwise HasDepth names a display mode with 8 bits, or gives 0
    // when the device has none.
    if (OVDeviceDepth(device) > 7) return noErr;
    const short mode = HasDepth(device, 8, 0, 1);
    if (mode == 0) {
        NewCenteredAlert(kAlertNoteAlert, "Sorry, OrvantaModel requires a display that can handle at least 256 colors/grays.",
                         nullptr, nullptr, nullptr, nullptr, 6, 0);
        return userCanceledErr;
    }
    const int answer =
        NewCenteredAlert(kAlertNoteAlert, "OrvantaModel requires a display mode of at least 256 colors/grays. Change this display now?",
                         nullptr, "Change", "QuitOrvantaModel", nullptr, 1, 0);
    // Any answer but the default counts as a refusal, including the 0 of an alert that could not
    // be made. The caller leaves the program on userCanceledErr, as it does when SetDepth fails.
    return answer == kAlertResultDefault ? SetDepth(device, mode, 0, 1) : userCanceledErr;
}

// Runs after getMainPreferences: the Option key overrides a preference that has been read already,
// and the sounds are set up from the result. The image path is the one step whose failure is
// returned.
OSStatus InitGlobals() {
    char image[4096];
    OSStatus status = GetImagePath(image, sizeof image);
    if (status != noErr) return status;
    std::string exec = std::string(image) + "/../SharedSupport/";
    // The last argument 0 keeps a value that the environment already has, so ORVA_EXEC can be set
    // from outside.
    setenv("ORVA_EXEC", exec.c_str(), 0);
    // Only the folders of runs that have ended go; a run still going keeps its own.
    CleanAppTempArea();
    FSRef area;  // this run's folder, locked for the whole run
    GetAppTempArea(&area);
    InitKeyFilters();
    gTryingToQuit = false;
    // A float with all exponent bits set and a non-zero fraction is not a number. The bits are
    // copied in with memcpy, so no arithmetic is needed to make one.
    uint32_t nanBits = 0x7FF00000;
    std::memcpy(&NaNvalue, &nanBits, sizeof NaNvalue);
    // The Undo item refers to nothing yet.
    ChangeUndoMenu("Can't Undo", kUndoNothing, 0);
    InitSpreadsheetRegistry();
    // Has to come before InitSounds, which turns the custom sounds on from ExpertMode.
    if (GetCurrentEventKeyModifiers() & 0x0800) Mpreferences.ExpertMode = 1;  // Option: this run only
    InitSounds(Mpreferences.ExpertMode != 0);
    initVDW();
    InitModeState();
    for (_glx*& view : gGLXArray) view = nullptr;
    return noErr;
}

// Called by the quit handler after the windows are disposed. The database path is set to null once
// freed, so nothing is left pointing at released memory.
void ReleaseGlobals() {
    ReleaseSpreadsheetRegistry();
    GLXReleasePickBuffer();
    ReleaseScrapStructure();
    deleteJobRec(nullptr);
    freeFmercks();
    std::free(Mpreferences.StdNamesDatabasePath);
    Mpreferences.StdNamesDatabasePath = nullptr;
    ReleaseAppTempArea();
}

// ========================================================= Apple events

OSErr DoAEOpenApplication(const AppleEvent*, AppleEvent*, SRefCon) {
    OSStatus status =
        NewDocumentNibWindow('GEOM', nullptr, true, nullptr, CFSTR("MainWindow"), CFSTR("Geometry"));
    // Without the main window there is no point in a palette, so the first failure ends the start.
    // View mode is entered when both windows exist.
    if (status != noErr) return OSErr(status);
    status = NewDocumentNibWindow('mplt', nullptr, true, nullptr, CFSTR("MainPalette"), CFSTR("MainPalette"));
    if (status == noErr) switchMainMode('View');
    return OSErr(status);
}

OSErr DoAEOpenDocuments(const AppleEvent* event, AppleEvent* reply, SRefCon refCon) {
    // A document event can be the first event of the run, as when files are named on the command
    // line, so the windows are made here if they are not there yet.
    if (!gMainWindow.window) {
        OSErr err = DoAEOpenApplication(event, reply, refCon);
        if (err != noErr) return err;
    }
    // The documents' handler opens every file into lists, reporting the first
    // that fails by name.
    OSErr err = NewOpenDocEventHandler(event, reply, 0);
    // Whatever opened is shown with its list controls.
    StatusBarSetMoleculeView(GetCurrentMoleculeView());
    MainPaletteEnableTools();
    return err;
}

OSErr DoAEPrintDocuments(const AppleEvent*, AppleEvent*, SRefCon) { return noErr; }

namespace {
// A quit that asks its save questions, or waits to ask them: a further quit
// asked meanwhile (Quit chosen again, the desktop closing the main window
// while a save question waits) joins it rather than asking them again.
bool gQuitUnderway = false;
void quitWhenFree(void*) {
    // Cleared before the call, or DoAEQuitApplication would take this for a second quit, return at
    // its first test and never quit.
    gQuitUnderway = false;
    DoAEQuitApplication(nullptr, nullptr, nullptr);
}
// The postponed quit will not run, so the flag is cleared; left set, it would make every later
// quit but a forced one return at once.
void quitDropped(void*) { gQuitUnderway = false; }
}  // namespace

OSErr DoAEQuitApplication(const AppleEvent*, AppleEvent*, SRefCon) {
    // A forced quit passes this test and the next, so it goes ahead even while an ordinary quit
    // waits for an answer.
    if (gQuitUnderway && !OVForcedQuit()) return noErr;
    // A quit asked while a dialog, an alert or a menu holds the program (the
    // main window's close box under a modal dialog) asks its questions and
    // disposes the windows once that loop has ended; a forced quit has
    // ended every loop already.
    if (!OVForcedQuit() && OVModalWorkWaits()) {
        gQuitUnderway = true;
        OVRunModalWork(quitWhenFree, nullptr, quitDropped);
        return noErr;
    }
    // Set around CloseAllDocuments because its save questions run event loops of their own, in
    // which another quit event can arrive.
    gQuitUnderway = true;
    OSStatus status = CloseAllDocuments();
    gQuitUnderway = false;
    // A non-zero status abandons the quit here, with gTryingToQuit still false and the windows and
    // globals untouched.
    if (status != noErr) return OSErr(status);
    gTryingToQuit = true;
    DisposeAllWindows();
    ReleaseGlobals();
    log_msg("exiting in main DoAEQuitApplication handler\n");
    // Makes RunApplicationEventLoop return in OrvantaModelMain, which then does the last of the
    // clearing up.
    QuitApplicationEventLoop();
    return noErr;
}

// Events of another class or an unlisted kind go on to the next handler; most cases unpack the
// parameters and leave the work to the module that owns it.
OSStatus AppCustomEventHandler(EventHandlerCallRef next, EventRef event, void*) {
    if (GetEventClass(event) != kEventClassOrvanta) return CallNextEventHandler(next, event);
    switch (GetEventKind(event)) {
    case 'NFrn': {
        ProcessSerialNumber psn = {0, kCurrentProcess};
        return SetFrontProcess(&psn);
    }
    case 'DBL!': {
        CNameDatabase* database = nullptr;
        GetEventParameter(event, kEventParamDatabase, typeVoidPtr, nullptr, sizeof database, nullptr, &database);
        PublishLoadedNameDatabase(database);
        MainPaletteToggleRetrieveButton(true);
        // A molecule opened before the names were there is named now.
        if (_MoleculeView* view = GetCurrentMoleculeView(); view && view->molecule)
            OVModelChanged(view->molecule, kModelChangedStructure);
        if (Mpreferences.StdNamesDatabasePath)
            SetMainPrefString(Mpreferences.StdNamesDatabasePath, "StdNamesDatabasePath");
        int32_t flags = 0;
        GetMainPrefNum(&flags, "AlertNagFlags", kPrefInt32);
        // Clears the lowest bit and keeps the others, so stored flags of 5 become 4. The result
        // goes both to the stored preferences and to the copy in memory, which would otherwise
        // disagree until the next start.
        flags &= ~1;
        SetMainPrefNum(&flags, "AlertNagFlags", kPrefInt32);
        Mpreferences.AlertNagFlags = flags;
        return SyncMainPrefs();
    }
    case 'SubL': return HandleSubmitListEvent(event);
    case 'SSub': return HandleStartSubmitEvent(event);
    case 'JSup': return HandleJobStatusEvent(event);
    case kEventSwapPropPane: {
        int32_t kinds = 0;
        _Molecule* molecule = nullptr;
        GetEventParameter(event, kEventParamPickKinds, typeSInt32, nullptr, sizeof kinds, nullptr, &kinds);
        GetEventParameter(event, kEventParamMolecule, typeVoidPtr, nullptr, sizeof molecule, nullptr, &molecule);
        return HandleSwapPropPaneEvent(molecule, kinds);
    }
    case kEventVibrationAnimate: {
        _Molecule* molecule = nullptr;
        SInt32 mode = -1;
        // Both parameters are required. If either is missing the event is dropped with noErr, not
        // treated as a failure.
        if (GetEventParameter(event, kEventParamMolecule, typeVoidPtr, nullptr, sizeof molecule, nullptr, &molecule) !=
                noErr ||
            GetEventParameter(event, kEventParamVibrationMode, typeSInt32, nullptr, sizeof mode, nullptr, &mode) !=
                noErr)
            return noErr;
        // The molecule may have gone with its document since the event was posted.
        if (!molecule || !validMolecule(molecule)) return noErr;
        // The timer may be asleep, so it is woken, but just when the vibration was turned on and
        // has frames to play.
        if (VibrationTurnMolAnimationOn(molecule, mode) == 0 && molecule->vibration.frames) WakeWindowAnimator(nullptr);
        SwapSpectraPalette(molecule);
        return noErr;
    }
    case 'DBht': case 'DBsp': case 'DBS!': case 'DBrp': case 'DBR!': return DBBrowserHandleSearchEvents(next, event);
    default: return CallNextEventHandler(next, event);
    }
}

// Asks for the program to come to the front by way of the event queue: the event is handled later
// by the 'NFrn' case of AppCustomEventHandler, not during this call. That case does not read the
// 'Ndum' parameter.
OSStatus SendBringToFrontEvent() {
    EventRef event = nullptr;
    OSStatus status = CreateEvent(nullptr, kEventClassOrvanta, 'NFrn', 0, kEventAttributeUserEvent, &event);
    UInt32 one = 1;
    if (status == noErr) status = SetEventParameter(event, 'Ndum', typeUInt32, sizeof one, &one);
    if (status == noErr) status = PostEventToQueue(GetMainEventQueue(), event, kEventPriorityStandard);
    // The reference made by CreateEvent is released on every path, also when setting the parameter
    // or posting failed.
    if (event) ReleaseEvent(event);
    return status;
}

// ================================================================ signals

OSStatus InstallQuitSignals() {
    if (gSignalPipe[0] >= 0) return noErr;
    // The pipe and its watch come before the signal handlers, so a signal that arrives right after
    // sigaction finds a pipe to write to. O_CLOEXEC keeps child processes from inheriting it.
    if (pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return OSStatus(-errno);
    gSignalWatch = OVEventLoopAddFD(gSignalPipe[0], POLLIN, signalReadable, nullptr);
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, &gOldTerm);
    sigaction(SIGINT, &action, &gOldInt);
    return noErr;
}

void RemoveQuitSignals() {
    if (gSignalPipe[0] < 0) return;
    // The old handlers go back first; with the pipe closed first, a signal in between would write
    // to a closed descriptor. The ends return to -1 so that the signals can be installed again.
    sigaction(SIGTERM, &gOldTerm, nullptr);
    sigaction(SIGINT, &gOldInt, nullptr);
    if (gSignalWatch) OVEventLoopRemoveFD(gSignalWatch);
    gSignalWatch = nullptr;
    close(gSignalPipe[0]);
    close(gSignalPipe[1]);
    gSignalPipe[0] = gSignalPipe[1] = -1;
}

// ============================================================ the program

OSStatus PostStartupAppleEvent(int fileCount, const char* const* files) {
    AEDescList list;
    AECreateList(nullptr, 0, false, &list);
    for (int i = 0; i < fileCount; ++i) {
        FSRef ref;
        if (FSPathMakeRef(reinterpret_cast<const UInt8*>(files[i]), &ref, nullptr) == noErr) {
            // Index 0 appends, which keeps the files in the order they were given.
            AEPutPtr(&list, 0, typeFSRef, &ref, sizeof ref);
            continue;
        }
        const char* slash = std::strrchr(files[i], '/');
        char message[1200];
        std::snprintf(message, sizeof message, "\"%s\" couldn't be opened.", slash ? slash + 1 : files[i]);
        NewCenteredAlert(kAlertStopAlert, message, "No file of that name was found.", nullptr, nullptr, nullptr, 6, 0);
    }
    long count = 0;
    AECountItems(&list, &count);
    AppleEvent event;
    // With no file left in the list, because none was named or none was found, the program opens
    // as it does without arguments.
    OSStatus status = AECreateAppleEvent(kCoreEventClass, count ? kAEOpenDocuments : kAEOpenApplication, nullptr,
                                         kAutoGenerateReturnID, kAnyTransactionID, &event);
    if (status == noErr && count) status = AEPutParamDesc(&event, keyDirectObject, &list);
    if (status == noErr) status = OVPostAppleEvent(&event);
    AEDisposeDesc(&event);
    AEDisposeDesc(&list);
    return status;
}

// The arguments are read before anything is set up, so the help text (status 0) and an unknown
// option (status 2) return without opening a window.
int OrvantaModelMain(int argc, char** argv) {
    std::vector<const char*> files;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (options && std::strcmp(arg, "--") == 0) {
            options = false;
        } else if (options && (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0)) {
            usage(stdout);
            return 0;
        } else if (options && arg[0] == '-' && arg[1]) {
            std::fprintf(stderr, "OrvantaModel: unknown option %s\n", arg);
            usage(stderr);
            return 2;
        } else {
            files.push_back(arg);
        }
    }
    OVInstallAppHooks();
    InstallShellDocumentTypes();
    Initialize(500);
    if (CFPreferencesGetAppBooleanValue(CFSTR("FEXactionDebug"), kCFPreferencesCurrentApplication, nullptr))
        FEXactionLog(nullptr);
    // The documents' types first; the shell's 'odoc' handler (which shows the
    // main window, then hands over to the documents' one) replaces theirs.
    InstallDocumentHandlers();
    SetJobStatusPresenter([](const ListEndWords& words) { NewJobStatusDialogEvent(words); });
    InitRequiredAppleEvents();
    if (CheckDisplayDepth() != noErr) return 0;
    AESetInteractionAllowed(kAEInteractWithAll);
    getMainPreferences();
    SubmitOptionsSetDefault();
    DBOptionsDialogLoadDBOptions();
    if (InitGlobals() == noErr) {
        // A non-zero result is logged and start-up goes on; the program runs without its job
        // server socket.
        if (int s = RawMakeTCPServerSocketForCarbonApp(0, &gServerSock))
            log_msg("The job server socket could not be opened (%d)\n", s);
        InstallQuitSignals();
        PostStartupAppleEvent(int(files.size()), files.data());
        // An exception that leaves the loop is logged and not resumed from: the program carries on
        // with the clearing up below and still returns 0.
        try {
            RunApplicationEventLoop();
        } catch (const std::exception& e) {
            log_msg("TRY/CATCH global handler caught %s\n", e.what());
        }
        RemoveQuitSignals();
    }
    ClearMenuBar();
    ReleaseCarbonAppTCPSocket(&gServerSock);
    CloseXactionLog();
    TXNTerminateTextension();
    return 0;
}
