// Texts of the surface windows' controls: an edit or static text field set
// from UTF-8 and redrawn.
#pragma once

#include <string>

#include "platform/carbon/controls/Controls.h"

inline void SetControlUTF8Text(ControlRef c, const std::string& text) {
    if (!c) return;
    CFStringRef s = CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
    SetControlData(c, 0, kControlEditTextCFStringTag, sizeof s, &s);
    CFRelease(s);
    Draw1Control(c);
}
