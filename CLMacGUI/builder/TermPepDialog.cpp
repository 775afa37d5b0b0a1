// The 'Tpep' dialog: the end groups of a peptide termination, chosen in two
// popups, applied by OK (or Return and Enter), dropped by Cancel (or
// Command-period).
#include <cstdint>
#include <cstring>

#include "CLMacGUI/builder/ModelKit.h"
#include "CLMacGUI/builder/Terminations.h"
#include "CLMacGUI/shell/DocWindows.h"
#include "CLMacGUI/shell/Documents.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/ui/Nib.h"
#include "platform/carbon/windows/Appearance.h"
#include "platform/carbon/windows/OVInput.h"

namespace {

// Lets the user choose the two end groups of a peptide termination in a modal window whose
// controls are created in code. OpenTerminatePeptideDialog opens the window and runs the modal
// loop, and the setup function builds the controls and installs the click, key and draw handlers.
// Accepting reads both popups, passes the values to TerminateFragment and closes the window, while
// cancelling just closes it. The handlers find their controls through one global record, which is
// cleared at setup and again on closing, so only one such dialog can be open at a time.
constexpr SInt16 kTermPepWindow = 160;
constexpr SInt32 kCTerminusPopup = 3900, kNTerminusPopup = 3910, kOKButton = 3920, kCancelButton = 3921;
constexpr UInt16 kPeriodKeyCode = 47;
constexpr UInt16 kEnterCharCode = 3;

// Cleared with memset, so it must stay a plain struct without members that need construction.
struct TermPepDialog {
    WindowRef window;
    ControlRef root;
    ControlRef controls[4];
};
TermPepDialog gDialog;

// Each control carries its resource number as its reference value.
SInt32 referenceOf(ControlRef c) { return static_cast<SInt32>(reinterpret_cast<intptr_t>(GetControlReference(c))); }

ControlRef dialogControl(SInt32 id) {
    // Searches by reference value and not by position, so the order of the array doesn't matter.
    // Gives null before the control is made and after the dialog has closed.
    for (ControlRef c : gDialog.controls)
        if (c && referenceOf(c) == id) return c;
    return nullptr;
}

void endDialog(WindowRef window) {
    // The loop returns only after the calling handler has finished, and by then the window is
    // gone. Code after the modal loop must therefore not use the window.
    QuitAppModalLoopForWindow(window);
    DisposeWindow(window);
}

void accept(WindowRef window) {
    // The popups are read before endDialog, because the controls go away with the window. A
    // missing popup counts as value 0.
    const ControlRef c = dialogControl(kCTerminusPopup), n = dialogControl(kNTerminusPopup);
    TerminateFragment(c ? GetControl32BitValue(c) : 0, n ? GetControl32BitValue(n) : 0);
    endDialog(window);
}

OSStatus TermPepDialogClick(EventHandlerCallRef, EventRef event, void*) {
    WindowRef window = nullptr;
    GetEventParameter(event, kEventParamDirectObject, typeWindowRef, nullptr, sizeof window, nullptr, &window);
    Point where = {0, 0};
    GetEventParameter(event, kEventParamMouseLocation, typeQDPoint, nullptr, sizeof where, nullptr, &where);
    UInt32 modifiers = 0;
    GetEventParameter(event, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof modifiers, nullptr, &modifiers);
    // The event gives the mouse in global coordinates, so it is converted before the controls are
    // tested for a hit.
    GlobalToLocal(&where);
    ControlRef control = nullptr;
    CtlMouseClick(window, where, modifiers, &control, nullptr);
    if (!control) return noErr;
    switch (referenceOf(control)) {
    case kOKButton: accept(window); break;
    case kCancelButton: endDialog(window); break;
    // A click on a popup needs no action here: the control keeps its value until accept reads it.
    default: break;
    }
    return noErr;
}

OSStatus TermPepDialogKey(EventHandlerCallRef, EventRef event, void* data) {
    // The window comes from the handler's data, so the key handler must be installed with the
    // window as data, unlike the other two.
    auto* window = static_cast<WindowRef>(data);
    UInt32 keyCode = 0, modifiers = 0;
    char character = 0;
    GetEventParameter(event, kEventParamKeyCode, typeUInt32, nullptr, sizeof keyCode, nullptr, &keyCode);
    GetEventParameter(event, kEventParamKeyMacCharCodes, typeChar, nullptr, sizeof character, nullptr, &character);
    GetEventParameter(event, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof modifiers, nullptr, &modifiers);
    // Return is recognised by its key code and Enter by its character code; both work like the OK
    // button.
    if (keyCode == kOVKeyCodeReturn || character == kEnterCharCode) {
        accept(window);
    } else if ((modifiers & cmdKey) && keyCode == kPeriodKeyCode) {
        // The button press has to come before endDialog, which disposes the window together with
        // its controls.
        if (ControlRef cancel = dialogControl(kCancelButton)) AppButtonPress(cancel);
        endDialog(window);
    } else {
        CtlKeyClick(window, event, nullptr, nullptr);
    }
    return noErr;
}

OSStatus TermPepDialogDraw(EventHandlerCallRef, EventRef, void*) {
    // Drawing the root also draws the controls embedded in it.
    if (gDialog.root) Draw1Control(gDialog.root);
    return noErr;
}

OSStatus install(_DocInfo* doc, WindowRef window, EventHandlerProcPtr proc, UInt32 eventClass, UInt32 kind,
                 void* data) {
    // The handler pointer is made against the document, while data is what the handler later
    // receives as its last argument.
    EventHandlerUPP upp = NewEHUPP(doc, proc);
    if (!upp) return memFullErr;
    const EventTypeSpec type = {eventClass, kind};
    return InstallWindowEventHandler(window, upp, 1, &type, data, nullptr);
}

}  // namespace

OSStatus TermPepDialogInitDocument(_DocInfo* doc, const void*) {
    doc->windowResID = kTermPepWindow;
    doc->windowClass = kMovableModalWindowClass;
    doc->windowAttributes = kWindowStandardHandlerAttribute;
    // The setup and closed functions are reached through these two hooks, so a new step of either
    // belongs there and not in the function that opens the dialog.
    doc->setUp = TermPepDialogWindowSetup;
    doc->closed = TermPepDialogWindowClosed;
    return noErr;
}

OSStatus TermPepDialogWindowSetup(_DocInfo* doc, WindowRef window) {
    std::memset(&gDialog, 0, sizeof gDialog);
    gDialog.window = window;
    if (OSStatus status = SetThemeWindowBackground(window, kThemeBrushDialogBackgroundActive, true)) return status;
    // Windows with controls may have their root already.
    if (GetRootControl(window, &gDialog.root) != noErr || !gDialog.root)
        if (OSStatus status = CreateRootControl(window, &gDialog.root)) return status;
    const SInt32 ids[4] = {kCTerminusPopup, kNTerminusPopup, kOKButton, kCancelButton};
    for (int k = 0; k < 4; ++k) {
        ControlRef c = GetNewControl(static_cast<SInt16>(ids[k]), window);
        if (!c) return resNotFound;
        // This must be set before anything looks the control up, since both dialogControl and the
        // click handler tell controls apart by it.
        SetControlReference(c, reinterpret_cast<SRefCon>(static_cast<intptr_t>(ids[k])));
        if (OSStatus status = EmbedControl(c, gDialog.root)) return status;
        gDialog.controls[k] = c;
    }
    // Works only after the loop above, which puts the OK button into the record.
    if (OSStatus status = SetWindowDefaultButton(window, dialogControl(kOKButton))) return status;
    if (OSStatus status = SetWindowTitleWithCFString(window, CFSTR("Terminate"))) return status;
    SetUserFocusWindow(window);
    OSStatus status = install(doc, window, TermPepDialogClick, kEventClassWindow, kEventWindowClickContentRgn, nullptr);
    // Each later handler is installed only if the one before succeeded, so the first error is what
    // the setup returns.
    if (!status) status = install(doc, window, TermPepDialogKey, kEventClassKeyboard, kEventRawKeyDown, window);
    if (!status) status = install(doc, window, TermPepDialogDraw, kEventClassWindow, kEventWindowDrawContent, nullptr);
    return status;
}

OSStatus TermPepDialogWindowClosed(_DocInfo* doc, WindowRef) {
    // Done on closing and not in accept, so that the button is released after Cancel as well as
    // after OK.
    ModelKitReleaseTerminateButton();
    std::memset(&gDialog, 0, sizeof gDialog);
    return DisposeDocument(&doc);
}

OSStatus OpenTerminatePeptideDialog() {
    WindowRef window = nullptr;
    if (OSStatus status = NewDocumentWindow('Tpep', &window, true)) return status;
    // The result is the status of the loop and doesn't tell whether the user accepted or
    // cancelled.
    return RunAppModalLoopForWindow(window);
}
