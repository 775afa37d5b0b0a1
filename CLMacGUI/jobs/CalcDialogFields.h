// Controls both Calculations dialogs have: the charge and multiplicity
// fields with their little arrows, check boxes and popups addressed by
// number, and the closing of a modal dialog.
#pragma once

#include <string>

#include "platform/carbon/events/CarbonEvents.h"
#include "platform/carbon/windows/MacWindows.h"

struct CalcSetup;
struct _DocInfo;

namespace calcfields {

bool Checked(WindowRef window, SInt32 id);
void SetChecked(WindowRef window, SInt32 id, bool on);
void SetVisible(WindowRef window, SInt32 id, bool on);
std::string Text(WindowRef window, SInt32 id);
void SetText(WindowRef window, SInt32 id, const std::string& text);
// The chosen item's text.
std::string ChosenText(WindowRef window, SInt32 id);
// The popup shows the list with the text chosen (item 1 when absent).
void ShowPopup(WindowRef window, SInt32 id, const std::string& list, const char* chosen);

// The little arrows rest at 50 so that a click's direction shows in their value.
void ResetArrows(WindowRef window, SInt32 id);
// The charge and multiplicity fields of the set-up, with the key filter.
void ShowChargeAndMultiplicity(WindowRef window, SInt32 chargeId, SInt32 multiplicityId, const CalcSetup& setup);
// One step of a field by its arrows' last click (charge or multiplicity).
void StepField(WindowRef window, SInt32 fieldId, SInt32 arrowsId, bool charge);

// Ends the dialog's modal loop and closes it.
void CloseModalDialog(WindowRef window);
// Centres the dialog on the screen, gives it the user focus and installs
// its command handler.
OSStatus PresentDialog(_DocInfo* doc, WindowRef window, EventHandlerProcPtr commands);
// The closed callback of the dialogs: the record goes, and its dispose
// callback clears the dialog's state.
OSStatus DisposeOnClose(_DocInfo* doc, WindowRef window);

// A raw key event's key code, modifiers and character.
struct RawKey {
    UInt32 code = 0, modifiers = 0;
    char character = 0;
};
RawKey ReadRawKey(EventRef event);

}  // namespace calcfields
