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

#include <vector>

// The commands that reach the application's handlers while it lives: what
// a window's handlers passed on.
struct CommandsPassedOn {
    std::vector<UInt32> codes;
    EventHandlerRef handler = nullptr;
    CommandsPassedOn() {
        const EventTypeSpec spec = {kEventClassCommand, kEventCommandProcess};
        InstallApplicationEventHandler(NewEventHandlerUPP(Heard), 1, &spec, this, &handler);
    }
    ~CommandsPassedOn() { RemoveEventHandler(handler); }
    static OSStatus Heard(EventHandlerCallRef, EventRef event, void* self) {
        HICommand command = {};
        GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command);
        static_cast<CommandsPassedOn*>(self)->codes.push_back(command.commandID);
        return eventNotHandledErr;
    }
};
