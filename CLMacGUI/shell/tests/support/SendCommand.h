// Sends a command-process event for commandID to a window, as a button of
// the window does; the status of the window's handlers.
#pragma once

#include "platform/carbon/events/CarbonEvents.h"
#include "platform/carbon/windows/MacWindows.h"

inline OSStatus SendCommandToWindow(WindowRef window, UInt32 commandID) {
    HICommand command = {};
    command.commandID = commandID;
    EventRef e = nullptr;
    CreateEvent(nullptr, kEventClassCommand, kEventCommandProcess, 0, 0, &e);
    SetEventParameter(e, kEventParamDirectObject, typeHICommand, sizeof command, &command);
    OSStatus status = SendEventToEventTarget(e, GetWindowEventTarget(window));
    ReleaseEvent(e);
    return status;
}
