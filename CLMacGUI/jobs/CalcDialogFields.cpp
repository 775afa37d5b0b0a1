// Controls shared by the Calculations dialogs.
#include "CLMacGUI/jobs/CalcDialogFields.h"

#include <algorithm>
#include <cstdint>

#include "CLMacGUI/jobs/CalcApply.h"
#include "CLMacGUI/model/CalcSetup.h"
#include "CLMacGUI/shell/DocWindows.h"
#include "CLMacGUI/shell/KeyFilters.h"
#include "CLMacGUI/shell/WindowHelpers.h"

namespace calcfields {

// Reads and writes dialog controls by number, and opens, steps and closes the modal dialogs that
// hold them. The control helpers look the number up in the window first; when it is absent,
// readers return false or empty text and setters do nothing. The fields themselves hold the charge
// and multiplicity: a step goes from the arrows' value and the field's text to a number, and back
// to text. PresentDialog and CloseModalDialog frame a dialog's life.
bool Checked(WindowRef window, SInt32 id) {
    ControlRef c = GetControlByRefID(window, id);
    return c && GetControl32BitValue(c) != 0;
}

void SetChecked(WindowRef window, SInt32 id, bool on) {
    if (ControlRef c = GetControlByRefID(window, id)) SetControl32BitValue(c, on ? 1 : 0);
}

void SetVisible(WindowRef window, SInt32 id, bool on) {
    if (ControlRef c = GetControlByRefID(window, id)) SetControlVisibility(c, on, true);
}

std::string Text(WindowRef window, SInt32 id) {
    ControlRef c = GetControlByRefID(window, id);
    return c ? OVControlText(c) : std::string();
}

void SetText(WindowRef window, SInt32 id, const std::string& text) {
    if (ControlRef c = GetControlByRefID(window, id)) {
        // The byte length goes with the text, so no terminator is needed. Setting the data does
        // not repaint the field, hence the draw after it.
        SetControlData(c, 0, kControlEditTextTextTag, Size(text.size()), text.data());
        Draw1Control(c);
    }
}

std::string ChosenText(WindowRef window, SInt32 id) {
    ControlRef popup = GetControlByRefID(window, id);
    char out[256] = "";
    if (popup) GetTextFromPopupMenuChoice(popup, GetControl32BitValue(popup), out);
    return out;
}

void ShowPopup(WindowRef window, SInt32 id, const std::string& list, const char* chosen) {
    ControlRef popup = GetControlByRefID(window, id);
    if (!popup) return;
    MakeCtlMenuFromString(popup, list.c_str());
    // Item numbers refer to the new list, so the menu must be rebuilt before the value is set.
    const int item = findStringChoice(list.c_str(), chosen);
    SetControl32BitValue(popup, item > 0 ? item : 1);
}

void ResetArrows(WindowRef window, SInt32 id) {
    if (ControlRef arrows = GetControlByRefID(window, id)) SetControl32BitValue(arrows, 50);
}

void ShowChargeAndMultiplicity(WindowRef window, SInt32 chargeId, SInt32 multiplicityId, const CalcSetup& setup) {
    ControlKeyFilterUPP filter = AppMultChargeBox;
    for (SInt32 id : {chargeId, multiplicityId})
        if (ControlRef field = GetControlByRefID(window, id))
            SetControlData(field, kControlEditTextPart, kControlEditTextKeyFilterTag, sizeof filter, &filter);
    char text[32];
    ChargeFieldText(setup.charge, text, sizeof text);
    SetText(window, chargeId, text);
    MultiplicityFieldText(setup.multiplicity, text, sizeof text);
    SetText(window, multiplicityId, text);
}

void StepField(WindowRef window, SInt32 fieldId, SInt32 arrowsId, bool charge) {
    ControlRef arrows = GetControlByRefID(window, arrowsId);
    if (!arrows) return;
    // The distance from rest is the step: 51 gives +1 and 49 gives -1. The arrows go back to 50 at
    // once, or the next click would add to this one.
    const int delta = GetControl32BitValue(arrows) - 50;
    ResetArrows(window, arrowsId);
    const std::string now = Text(window, fieldId);
    char text[32];
    // The sum is made in 64 bits and then clamped, so a field already at INT32_MAX stays there on
    // a step up instead of wrapping to a negative number.
    const long long value = (charge ? ChargeFromText(now.c_str()) : MultiplicityFromText(now.c_str())) + (long long)delta;
    const int stepped = int(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
    if (charge) ChargeFieldText(stepped, text, sizeof text);
    else MultiplicityFieldText(stepped, text, sizeof text);
    SetText(window, fieldId, text);
}

void CloseModalDialog(WindowRef window) {
    if (!window) return;
    // The loop must end before its window is disposed of, and it is ended here only when this
    // window is the modal one.
    if (OVCurrentModalWindow() == window) QuitAppModalLoopForWindow(window);
    DisposeDocumentWindow(window);
}

OSStatus PresentDialog(_DocInfo* doc, WindowRef window, EventHandlerProcPtr commands) {
    RepositionWindow(window, nullptr, kWindowCenterOnMainScreen);
    SetUserFocusWindow(window);
    EventTypeSpec command = {kEventClassCommand, kEventCommandProcess};
    // The record is the handler's user data. When the installation fails, the error is returned
    // and the window stays open for the caller to deal with.
    return InstallWindowEventHandler(window, NewEHUPP(doc, commands), 1, &command, doc, nullptr);
}

// The address passed is that of this parameter, so the caller's own pointer is not cleared and
// must not be used afterwards.
OSStatus DisposeOnClose(_DocInfo* doc, WindowRef) { return DisposeDocument(&doc); }

RawKey ReadRawKey(EventRef event) {
    RawKey key;
    // The results are not checked: RawKey starts zeroed, so a parameter the event does not carry
    // reads as 0.
    GetEventParameter(event, kEventParamKeyCode, typeUInt32, nullptr, sizeof key.code, nullptr, &key.code);
    GetEventParameter(event, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof key.modifiers, nullptr,
                      &key.modifiers);
    GetEventParameter(event, kEventParamKeyMacCharCodes, typeChar, nullptr, sizeof key.character, nullptr,
                      &key.character);
    return key;
}

}  // namespace calcfields
