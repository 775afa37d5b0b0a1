// The character of a key as the surface windows' key handlers see it: from
// the keyboard event a text-input event carries, or from a keyboard event.
#pragma once

#include "platform/carbon/events/CarbonEvents.h"

inline char SurfKeyChar(EventRef event) {
    char character = 0;
    EventRef raw = nullptr;
    if (GetEventParameter(event, kEventParamTextInputSendKeyboardEvent, typeEventRef, nullptr, sizeof raw, nullptr,
                          &raw) == noErr &&
        raw)
        event = raw;
    GetEventParameter(event, kEventParamKeyMacCharCodes, typeChar, nullptr, sizeof character, nullptr, &character);
    return character;
}
