// The database options dialog: the theory check boxes and the retrieve
// destination, copied from the options when it opens and back when OK
// closes it.
#include "CLMacGUI/formats/windows/DBOptions.h"

#include "CLMacGUI/jobs/CalcDialogFields.h"
#include "CLMacGUI/shell/DocWindows.h"
#include "CLMacGUI/shell/Documents.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "platform/carbon/controls/Controls.h"

namespace {

constexpr OSType kDBOptionsDocType = 'DBop';
constexpr SInt32 kFirstTheoryBox = 1000, kLastTheoryBox = 1005;
constexpr SInt32 kNewDocumentRadio = 1010, kCurrentDocumentRadio = 1011;

// Set while the dialog is open and null otherwise. It gives control() its window and keeps
// RunDBOptionsDialog from opening a second dialog.
WindowRef gWindow = nullptr;

ControlRef control(SInt32 id) { return gWindow ? GetControlByRefID(gWindow, id) : nullptr; }

// Collects titles and values from the window itself, so the theories offered are those the nib's
// boxes name. An id without a control is passed over.
std::vector<DBOptionsBox> readBoxes() {
    std::vector<DBOptionsBox> boxes;
    for (SInt32 id = kFirstTheoryBox; id <= kLastTheoryBox; ++id) {
        ControlRef box = control(id);
        if (!box) continue;
        CFStringRef title = nullptr;
        char text[50] = "";
        if (CopyControlTitleAsCFString(box, &title) == noErr && title) {
            CFStringGetCString(title, text, sizeof text, kCFStringEncodingWindowsLatin1);
            CFRelease(title);
        }
        boxes.push_back({text, GetControl32BitValue(box)});
    }
    return boxes;
}

void setValue(SInt32 id, SInt32 value) {
    if (ControlRef c = control(id)) SetControl32BitValue(c, value);
}

void load() {
    std::vector<DBOptionsBox> boxes = readBoxes();
    DBOptions& options = DBCurrentOptions();
    DBOptionsLoadBoxes(options, boxes);
    SInt32 id = kFirstTheoryBox;
    // Stored values can be any integer; anything but zero shows as a checked box.
    for (const DBOptionsBox& box : boxes) setValue(id++, box.value ? 1 : 0);
    setValue(kNewDocumentRadio, options.retrieveDestination == 0);
    setValue(kCurrentDocumentRadio, options.retrieveDestination == 1);
}

// Commands not dealt with here return eventNotHandledErr, so that other handlers can still receive
// them.
OSStatus command(EventHandlerCallRef, EventRef event, void*) {
    HICommand hi;
    if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof hi, nullptr, &hi) != noErr)
        return eventNotHandledErr;
    switch (hi.commandID) {
    // The two radio buttons act as one group.
    case 'RtCr': setValue(kNewDocumentRadio, 0); return noErr;
    case 'RtNw': setValue(kCurrentDocumentRadio, 0); return noErr;
    case 'ok  ': {
        ControlRef newDocument = control(kNewDocumentRadio);
        DBOptions& options = DBCurrentOptions();
        // The controls must be read before the dialog closes, since control() finds nothing once
        // gWindow is cleared. The options in use change first and are then written to the
        // preferences.
        DBOptionsStoreBoxes(options, readBoxes(), newDocument && GetControl32BitValue(newDocument) != 0);
        DBOptionsStore(options);
        calcfields::CloseModalDialog(gWindow);
        return noErr;
    }
    // Closes without reading the boxes or writing the preferences.
    case 'not!':
        calcfields::CloseModalDialog(gWindow);
        return noErr;
    default: return eventNotHandledErr;
    }
}

OSStatus setUp(_DocInfo* doc, WindowRef window) {
    // This has to precede load(), which reaches the controls through gWindow.
    gWindow = window;
    load();
    RepositionWindow(window, nullptr, kWindowCenterOnMainScreen);
    SetUserFocusWindow(window);
    EventTypeSpec spec = {kEventClassCommand, kEventCommandProcess};
    return InstallWindowEventHandler(window, NewEHUPP(doc, command), 1, &spec, doc, nullptr);
}

OSStatus closed(_DocInfo* doc, WindowRef) {
    // Cleared before the document is disposed of, so that control() returns null from here on and
    // the dialog can be opened again.
    gWindow = nullptr;
    return DisposeDocument(&doc);
}

}  // namespace

// Registers the two hooks that tie gWindow to the window's life: setUp fills it and closed clears
// it.
OSStatus DBOptionsDialogNibInitDocument(_DocInfo* doc, const void*) {
    doc->setUp = setUp;
    doc->closed = closed;
    return noErr;
}

OSStatus RunDBOptionsDialog() {
    // A dialog that is already open counts as success, and no second modal loop is started.
    if (gWindow) return noErr;
    WindowRef window = nullptr;
    OSStatus status = NewDocumentNibWindow(kDBOptionsDocType, &window, true, nullptr, CFSTR("DBBrowser"),
                                           CFSTR("DBBrowser_options"));
    if (status != noErr) return status;
    // gWindow is filled by setUp during window creation. If it is still null there is no window to
    // run, and paramErr is returned instead of entering the loop.
    return gWindow ? RunAppModalLoopForWindow(gWindow) : OSStatus(paramErr);
}
