// The font a control draws its text in, for sizing its box (QDTextBox.h).
#pragma once

#include "platform/carbon/controls/Controls.h"

// The font of a control's text as its font style record asks (the system
// font without one): the font edit fields, static texts and their boxes'
// sizes are measured in.
OVFontSpec OVControlFontSpec(ControlRef c);
