// The preferences palette.
#include "CLMacGUI/shell/PrefPalette.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/builder/ModelKit.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/shell/NavDialogs.h"
#include "CLMacGUI/formats/NameDatabase.h"
#include "CLMacGUI/shell/StandardNamesDB.h"
#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/shell/Commands.h"
#include "CLMacGUI/shell/DocWindows.h"
#include "CLMacGUI/shell/MainWindow.h"
#include "CLMacGUI/shell/Modes.h"
#include "CLMacGUI/model/Preferences.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "platform/carbon/controls/Controls.h"

namespace {

// Control ids of the palette's interface file.
enum : SInt32 {
    kTab = 4600, kPane0 = 4610, kPane1 = 4640, kProjection = 4611, kRotation = 4612, kPaletteDirection = 4613,
    kAnimSpeed = 4615, kClipResolution = 4701, kShowConstraints = 4642, kShowFrozens = 4643, kShowBondOrder = 4646,
    kShowPoints = 4644, kShowPlanes = 4645, kExpert = 4635, kFocus = 4710, kDatabasePath = 4620, kElement = 4630,
    kDefaultRadius = 4631, kRadius = 4632, kConcurrentJobs = 4650, kJobMemory = 4651, kJobDisk = 4652
};

// The state of the one palette and the snapshot that Cancel returns to. A null window means that
// no palette is open.
struct PaletteState {
    WindowRef window;
    ControlRef panes[2];
    int32_t visiblePane;
    Preferences savedPrefs;
    // A plain structure copy: the database path in it is the same pointer as in Mpreferences, not
    // a second string, so it may be outdated once a new folder has been chosen.
    MPreferences savedMPrefs;
    double savedRadii[kVdWTableSize];
    int32_t element;  // the radius section's element, carbon at first
} gPal = {};

// Does nothing without a window or when the interface file lacks the control, so callers need not
// check either.
void SetText(SInt32 id, const char* text) {
    if (!gPal.window) return;
    if (ControlRef c = GetControlByRefID(gPal.window, id)) {
        CFStringRef s = CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
        ControlKind kind = {0, 0};
        GetControlKind(c, &kind);
        // Buttons show their text as a title, while the other controls addressed here take it as
        // edit text, so the kind picks the call.
        if (kind.kind == kControlKindBevelButton || kind.kind == kControlKindPushButton)
            SetControlTitleWithCFString(c, s);
        else
            SetControlData(c, 0, kControlEditTextCFStringTag, sizeof s, &s);
        CFRelease(s);
    }
}

void ShowRadius() {
    char text[32];
    // The range check keeps atomLUT from being read outside its rows; an element out of range
    // shows no name.
    SetText(kElement, gPal.element >= 0 && gPal.element < kAtomLUTRows ? atomLUT[gPal.element].name : "");
    snprintf(text, sizeof text, "%.4f", GetVDWDefault(gPal.element));
    SetText(kDefaultRadius, text);
    snprintf(text, sizeof text, "%.4f", GetVDW(gPal.element));
    SetText(kRadius, text);
}

void ShowDatabasePath() {
    const char* path = Mpreferences.StdNamesDatabasePath;
    struct stat st;
    // Shows the folder only while it exists and can be read. The stored path is left alone, so it
    // shows again once the folder is back.
    SetText(kDatabasePath, path && stat(path, &st) == 0 && access(path, R_OK) == 0 ? path : "");
}

void SetValue(SInt32 id, SInt32 value) {
    if (ControlRef c = GetControlByRefID(gPal.window, id)) SetControl32BitValue(c, value);
}

// A missing control reads as 0, the same as a control whose value is 0.
SInt32 ValueOf(ControlRef c) { return c ? GetControl32BitValue(c) : 0; }

// The chosen item's text of a popup, as a decimal number.
int32_t PopupNumber(ControlRef popup) {
    // The setting is the number written in the item, not its position: an item reading "512 MB"
    // gives 512, since strtol stops at the first character that is no digit. Text without a
    // leading number gives 0, as does a missing menu.
    MenuRef menu = GetControlPopupMenuHandle(popup);
    CFStringRef text = nullptr;
    if (!menu || CopyMenuItemTextAsCFString(menu, MenuItemIndex(GetControl32BitValue(popup)), &text) != noErr)
        return 0;
    char buffer[32] = "";
    CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingUTF8);
    CFRelease(text);
    return int32_t(strtol(buffer, nullptr, 10));
}

// The array counts as filled from the front: the first null slot ends the walk, so a view behind a
// gap would not be reached.
template <typename Fn>
void ForEachView(Fn fn) {
    for (int i = 0; i < kMaxGLXViews && gGLXArray[i]; ++i) fn(gGLXArray[i]);
}

// Here a null slot is skipped and the walk goes on, unlike in ForEachView. A view without pools
// has nothing to visit.
template <typename Fn>
void ForEachMoleculeOf(_glx* glx, Fn fn) {
    MolEntityPools* pools = glx->pools;
    if (!pools) return;
    for (int32_t i = 0; i < pools->viewCount; ++i)
        if (pools->views[i] && pools->views[i]->molecule) fn(pools->views[i]->molecule);
}

void ClosePalette() {
    WindowRef window = gPal.window;
    // The record is cleared before the window is disposed of, so code that runs during the
    // disposal finds no palette.
    gPal.window = nullptr;
    DisposeDocumentWindow(window);
}

// Undoes the changes that the command handler has already put into effect: the settings are copied
// back first, and what depends on them is refreshed after that.
void RestoreSettings() {
    preferences = gPal.savedPrefs;
    // Both comparisons must precede the assignment of the snapshot, after which old and new would
    // be equal.
    bool direction = Mpreferences.MainPaletteDirection != gPal.savedMPrefs.MainPaletteDirection;
    const bool modalRow = Mpreferences.ModelModalButtons != gPal.savedMPrefs.ModelModalButtons;
    // Choosing a folder frees the previous path string, so the pointer in the snapshot may be
    // dangling. The live pointer is kept aside here and put back after the copy.
    char* databasePath = Mpreferences.StdNamesDatabasePath;
    Mpreferences = gPal.savedMPrefs;
    WindowRef kit = nullptr;
    if (modalRow && IsModelKitVisible(&kit)) ShowModelKitModalButtons(kit, Mpreferences.ModelModalButtons != 0, true);
    Mpreferences.StdNamesDatabasePath = databasePath;  // a chosen folder stays chosen
    if (direction) AdjustMainPalette();
    ApplyProjectionToViews();
    // The radii live in a table of their own, outside both preference structures, so they are
    // restored one by one before the views reload them.
    for (int z = 0; z < kVdWTableSize; ++z) SetVDW(z, gPal.savedRadii[z]);
    ReloadRadiiInViews();
}

}  // namespace

// ================================================================ views

void ApplyProjectionToViews() {
    // An orthographic view gets an eye distance of 0, a perspective one the preferred distance.
    // These are stored before setNearAndFar is called, which is handed the same view.
    ForEachView([](_glx* glx) {
        glx->orthographic = preferences.projection;
        glx->eyeDistance = preferences.projection ? 0.0f : preferences.fdistance;
        if (glx->current && glx->current->molecule) setNearAndFar(glx->current->molecule, glx);
        InvalGLXView(glx);
    });
}

// The flags themselves are globals that the caller has already set; marking each molecule as
// changed and invalidating the views makes them show.
void ApplyDisplayFlagsToViews() {
    ForEachView([](_glx* glx) {
        ForEachMoleculeOf(glx, [](_Molecule* m) {
            if (m->main) m->main->changed = 1;
        });
        InvalGLXView(glx);
    });
    // The main view's display mode is set again for the current mode, after all views have been
    // marked.
    if (_glx* main = GetMainGLX()) GLXSetModelDisplayModeForMode(main, BM.mode);
}

// The caller changes the radius table first; each molecule then loads its radii anew, since a new
// table entry alone does not redraw a view.
void ReloadRadiiInViews() {
    ForEachView([](_glx* glx) {
        ForEachMoleculeOf(glx, [](_Molecule* m) {
            if (m->main) loadVDWRadius(m->main);
        });
        InvalGLXView(glx);
    });
}

// ============================================================== palette

OSStatus PrefPaletteInitDocument(_DocInfo* doc, const void*) {
    doc->setUp = PrefPaletteWindowSetup;
    doc->closed = PrefPaletteWindowClosed;
    return noErr;
}

WindowRef GetPrefPaletteWindow() { return gPal.window; }

void ShowPrefPalette() {
    WindowRef window = gPal.window;
    // An open palette is brought forward and keeps its snapshot, so Cancel still returns to the
    // state at its first opening.
    if (window) {
        SelectWindow(window);
    } else if (NewDocumentNibWindow('Pref', &window, true, nullptr, CFSTR("PrefPalette"), CFSTR("PrefPalette")) !=
               noErr) {
        return;
    }
    SetUserFocusWindow(window);
    ControlRef focus = nullptr;
    // The first field is focused only when nothing has the focus, so showing the palette again
    // does not take the user out of a field.
    if (GetKeyboardFocus(window, &focus) != noErr || !focus)
        if (ControlRef c = GetControlByRefID(window, kFocus)) SetKeyboardFocus(window, c, kControlFocusNextPart);
}

// Takes the snapshot before the user can change anything, fills the controls, then installs the
// command handlers. The whole record is reset first, so nothing remains from an earlier palette.
OSStatus PrefPaletteWindowSetup(_DocInfo* doc, WindowRef window) {
    gPal = PaletteState{};
    gPal.window = window;
    gPal.element = 6;
    gPal.savedPrefs = preferences;
    gPal.savedMPrefs = Mpreferences;
    OSStatus status = noErr;
    gPal.panes[0] = GetControlByRefID(window, kPane0);
    gPal.panes[1] = GetControlByRefID(window, kPane1);
    if (!gPal.panes[0] || !gPal.panes[1]) {
        // The error is remembered rather than returned at once: the radius section is still filled
        // and the handlers are still installed.
        status = paramErr;  // a pane is missing: the controls keep their interface-file values
    } else {
        SetValue(kTab, 1);
        // These controls count their choices from 1 and the preferences from 0, so 1 is added here
        // and taken off again in the command handler.
        SetValue(kProjection, preferences.projection + 1);
        SetValue(kRotation, preferences.globalRotate + 1);
        SetValue(kPaletteDirection, Mpreferences.MainPaletteDirection + 1);
        // The slider runs against the delay, so that a higher position is faster: a delay of 300
        // milliseconds stands at 1200. The command handler applies the same subtraction to get
        // back.
        SetValue(kAnimSpeed, SInt32(1500 - Mpreferences.AnimSpeedMillsecs));
        SetValue(kClipResolution, Mpreferences.clipresolution);
        SetValue(kShowConstraints, Mpreferences.ShowConstraints);
        SetValue(kShowFrozens, Mpreferences.ShowFrozens);
        SetValue(kShowBondOrder, Mpreferences.ShowBondOrder);
        SetValue(kShowPoints, Mpreferences.ShowPoints);
        SetValue(kShowPlanes, Mpreferences.ShowPlanes);
        SetValue(kExpert, Mpreferences.ExpertMode);
        // Constraints, frozen atoms and bond orders are set from the modes;
        // points and planes move into their place, 5 pixels into the pane.
        for (SInt32 id : {kShowConstraints, kShowFrozens, kShowBondOrder})
            if (ControlRef c = GetControlByRefID(window, id)) HideControl(c);
        Rect pane = {0, 0, 0, 0};
        if (gPal.panes[0]) GetControlBounds(gPal.panes[0], &pane);
        for (SInt32 id : {kShowPoints, kShowPlanes})
            if (ControlRef c = GetControlByRefID(window, id)) {
                Rect r;
                GetControlBounds(c, &r);
                // The width and the vertical place are kept. With the pane's left edge at 20, a
                // control from 200 to 320 moves to 25 to 145.
                Rect moved = {r.top, int16_t(pane.left + 5), r.bottom, int16_t(pane.left + 5 + r.right - r.left)};
                SetControlBounds(c, &moved);
            }
        // The expert control appears when the mode is on or when Option is held while the palette
        // opens, so a user who has turned it on can turn it off again.
        if (ControlRef expert = GetControlByRefID(window, kExpert))
            if (Mpreferences.ExpertMode || (GetCurrentEventKeyModifiers() & optionKey)) ShowControl(expert);
        HideControl(gPal.panes[1]);
        ShowControl(gPal.panes[0]);
        // Must agree with the tab value 1 set above, because the tab command hides the pane
        // recorded here.
        gPal.visiblePane = 0;
    }
    ShowDatabasePath();
    for (int z = 0; z < kVdWTableSize; ++z) gPal.savedRadii[z] = GetVDW(z);
    ShowRadius();
    EventTypeSpec update = {kEventClassCommand, kEventCommandUpdateStatus};
    EventTypeSpec process = {kEventClassCommand, kEventCommandProcess};
    OSStatus installed =
        InstallWindowEventHandler(window, NewEHUPP(doc, HandleCommandUpdateStatus), 1, &update, doc, nullptr);
    if (installed == noErr)
        installed = InstallWindowEventHandler(window, NewEHUPP(doc, PrefPaletteCommandHandler), 1, &process, doc,
                                              nullptr);
    // A failed handler installation outranks a missing pane, since without the handlers the
    // palette cannot respond.
    return installed != noErr ? installed : status;
}

// Closing the window neither restores nor writes the settings; both belong to the Cancel and OK
// commands.
OSStatus PrefPaletteWindowClosed(_DocInfo* doc, WindowRef) {
    gPal.window = nullptr;
    return DisposeDocument(&doc);
}

// Each control acts at once on the live preferences, and the views follow where they are affected.
// OK therefore only writes the files, and Cancel has to restore the snapshot.
OSStatus PrefPaletteCommandHandler(EventHandlerCallRef, EventRef event, void*) {
    OSStatus shunted = ShuntMainWindowCloseEvent(event);
    if (shunted != eventNotHandledErr) return shunted;
    HICommand command;
    if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command) !=
        noErr)
        return eventNotHandledErr;
    auto value = [](SInt32 id) { return ValueOf(GetControlByRefID(gPal.window, id)); };
    auto control = [](SInt32 id) { return GetControlByRefID(gPal.window, id); };
    switch (command.commandID) {
    case 'PrfT': {
        int32_t pane = value(kTab) - 1;
        // Choosing the visible tab again changes nothing. The range test keeps the index inside
        // the two panes, and both must exist because one is hidden and the other shown.
        if (pane == gPal.visiblePane || pane < 0 || pane > 1 || !gPal.panes[0] || !gPal.panes[1]) break;
        HideControl(gPal.panes[gPal.visiblePane]);
        ShowControl(gPal.panes[pane]);
        gPal.visiblePane = pane;
        break;
    }
    case 'Pviw':
        preferences.projection = value(kProjection) - 1;
        ApplyProjectionToViews();
        break;
    case 'PGrt': preferences.globalRotate = value(kRotation) - 1; break;
    case 'Ptol':
        Mpreferences.MainPaletteDirection = value(kPaletteDirection) - 1;
        AdjustMainPalette();
        break;
    case 'PSpd': Mpreferences.AnimSpeedMillsecs = 1500 - value(kAnimSpeed); break;
    case 'PIqt': Mpreferences.clipresolution = value(kClipResolution); break;
    case 'Pcon': Mpreferences.ShowConstraints = value(kShowConstraints); ApplyDisplayFlagsToViews(); break;
    case 'Pfrz': Mpreferences.ShowFrozens = value(kShowFrozens); ApplyDisplayFlagsToViews(); break;
    case 'Pbnd': Mpreferences.ShowBondOrder = value(kShowBondOrder); ApplyDisplayFlagsToViews(); break;
    case 'Ppnt': Mpreferences.ShowPoints = value(kShowPoints); ApplyDisplayFlagsToViews(); break;
    case 'Ppln': Mpreferences.ShowPlanes = value(kShowPlanes); ApplyDisplayFlagsToViews(); break;
    case 'Pexp': Mpreferences.ExpertMode = value(kExpert); break;
    case 'PJMx':
        // A change of the quota calls an empty hook: nothing else follows it.
        if (control(kConcurrentJobs)) Mpreferences.concListQuota = value(kConcurrentJobs);
        break;
    case 'PMem':
        // Without the control the stored limit is kept instead of being overwritten with 0.
        if (control(kJobMemory)) Mpreferences.JobMaxMemoryMB = PopupNumber(control(kJobMemory));
        break;
    case 'PDsk':
        if (control(kJobDisk)) Mpreferences.JobMaxDiskGB = PopupNumber(control(kJobDisk));
        break;
    case 'PCdb':
        if (PrefPaletteChooseDatabase() != noErr) {
            SetText(kDatabasePath, "");
            break;
        }
        // The new path is shown only when the replacement reports 0, so a folder whose database
        // was not taken over does not look accepted.
        if (ReplaceStandardNamesDB(Mpreferences.StdNamesDatabasePath ? Mpreferences.StdNamesDatabasePath : "") == 0)
            ShowDatabasePath();
        else
            SetText(kDatabasePath, "");
        break;
    case 'Rvdw':
    case 'Rvll':
        // The two commands share the loop: 'Rvll' resets every entry, 'Rvdw' only the element
        // shown in the radius section.
        for (int z = 0; z < kVdWTableSize; ++z)
            if (command.commandID == 'Rvll' || z == gPal.element) SetVDW(z, GetVDWDefault(z));
        ShowRadius();
        ReloadRadiiInViews();
        break;
    case 'not!':
        // Restoring comes before closing, and noErr ends the command here. The commands that only
        // change a setting return eventNotHandledErr and so travel on to other handlers.
        RestoreSettings();
        ClosePalette();
        return noErr;
    case 'ok  ': {
        // Both writes run before either result is looked at, so a failure of the first does not
        // keep the radii from being written.
        const int main = WriteMainPreferences();
        const int radii = WriteVDWPrefs();
        ClosePalette();
        // The settings stay in effect; the user hears that they were not kept.
        if (main || radii)
            NewCenteredAlert(kAlertCautionAlert, "Your preferences could not be saved.",
                             "The preferences file could not be written: the settings apply only until OrvantaModel "
                             "quits.",
                             nullptr, nullptr, nullptr, 8, 0);
        return noErr;
    }
    default: break;
    }
    return eventNotHandledErr;
}

namespace {

// The dialog's object filter: PrefNavChooseFilterProc on the item's path.
Boolean ChooseDatabaseFilter(const FSRef* item, const NavFileOrFolderInfo*, void*, NavFilterModes) {
    char path[4096];
    // An item whose path cannot be formed is refused like one that does not qualify.
    if (!item || FSRefMakePath(item, reinterpret_cast<UInt8*>(path), sizeof path) != noErr) return false;
    return PrefNavChooseFilterProc(path);
}

}  // namespace

// Runs while the dialog is open and stores the choice itself. The last argument is the address of
// the bool in PrefPaletteChooseDatabase that records whether any item was taken.
void PrefNavChooseEventProc(NavEventCallbackMessage message, NavCBRecPtr params, void* chosen) {
    if (message != kNavCBUserAction || !params) return;
    NavReplyRecord reply;
    // Other user actions, such as Cancel, leave the stored path as it is.
    if (NavDialogGetReply(params->context, &reply) == noErr && reply.validRecord &&
        NavDialogGetUserAction(params->context) == kNavUserActionChoose) {
        long count = 0;
        AECountItems(&reply.selection, &count);
        // Apple event lists count from 1, so the last index is count itself.
        for (long i = 1; i <= count; ++i) {
            FSRef ref;
            AEKeyword keyword = 0;
            DescType type = 0;
            Size size = 0;
            char path[4096];
            if (AEGetNthPtr(&reply.selection, i, typeFSRef, &keyword, &type, &ref, sizeof ref, &size) != noErr ||
                FSRefMakePath(&ref, reinterpret_cast<UInt8*>(path), sizeof path) != noErr)
                continue;
            // A scripted answer is not filtered by a list: an item the
            // dialog would not show is not taken either.
            if (!PrefNavChooseFilterProc(path)) continue;
            // The copy is made before the old string is freed, so running out of memory leaves the
            // previous path in place.
            char* copy = strdup(path);
            if (!copy) continue;
            free(Mpreferences.StdNamesDatabasePath);
            Mpreferences.StdNamesDatabasePath = copy;  // the last item wins
            if (chosen) *static_cast<bool*>(chosen) = true;
        }
    }
    NavDisposeReply(&reply);
}

// Returns noErr only after a folder has been stored in Mpreferences by the event procedure; a
// cancelled dialog counts as an error and keeps the earlier path.
OSStatus PrefPaletteChooseDatabase() {
    NavDialogCreationOptions options;
    OSStatus status = NavGetDefaultDialogCreationOptions(&options);
    if (status != noErr) return status;
    options.clientName = CFSTR("OrvantaModel");
    options.windowTitle = CFSTR("Select the Orvanta Database");
    options.message = CFSTR("Select the Orvanta Database");
    options.modality = kWindowModalityAppModal;
    // The dialog holds the address of this local, which works because the dialog is run and
    // disposed of before the function returns.
    bool chosen = false;
    NavDialogRef dialog = nullptr;
    status = NavCreateChooseFolderDialog(&options, PrefNavChooseEventProc, ChooseDatabaseFilter, &chosen, &dialog);
    if (status != noErr) return status;
    status = NavDialogRun(dialog);
    // The action is read before the disposal, since the dialog reference is no longer valid
    // afterwards.
    const NavUserAction action = NavDialogGetUserAction(dialog);
    NavDialogDispose(dialog);
    if (status != noErr) return status;
    if (action == kNavUserActionCancel || action == kNavUserActionNone) return userCanceledErr;
    if (!chosen) {
        OVringbell();  // nothing the dialog accepts was chosen
        return userCanceledErr;
    }
    return noErr;
}

// Accepts plain folders, so that the user can move through them, and a folder with a file
// extension only when it contains an index file.
bool PrefNavChooseFilterProc(const char* path) {
    if (!path || strlen(path) >= 4096) return false;
    struct stat st;
    // stat follows links, so a link to a folder is accepted like the folder itself.
    if (stat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    const char* name = strrchr(path, '/');
    name = name ? name + 1 : path;
    const char* dot = strrchr(name, '.');
    // An extension needs text on both sides of the last dot: "Names.db" has one, ".hidden" and
    // "Names." do not and pass as plain folders.
    bool package = dot && dot != name && dot[1] != '\0';
    if (!package) return true;
    DIR* dir = opendir(path);
    // A folder with an extension that cannot be listed is refused, since its contents cannot be
    // checked.
    if (!dir) return false;
    bool found = false;
    while (struct dirent* e = readdir(dir))
        if (strstr(e->d_name, ".ovindex")) {
            found = true;
            break;
        }
    // Reached whether the loop ran to the end or stopped at a match, so the directory is closed in
    // both cases.
    closedir(dir);
    return found;
}
