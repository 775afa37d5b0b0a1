// Controls both Calculations dialogs have: the charge and multiplicity
// fields with their little arrows, check boxes and popups addressed by
// number, and the closing of a modal dialog.
#pragma once

#include <string>

#include "platform/carbon/windows/MacWindows.h"

struct CalcSetup;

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

}  // namespace calcfields
