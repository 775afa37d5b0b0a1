// The spine of OrvantaModel: start-up in its fixed order, the four required
// Apple events, the application's custom events of class 'Orvt', the
// orderly quit, and the signals that ask for it.
//
//   Initialize -> InitRequiredAppleEvents -> CheckDisplayDepth
//     -> AESetInteractionAllowed -> getMainPreferences -> InitGlobals
//     -> [TCP server socket] -> 'oapp' or 'odoc' -> RunApplicationEventLoop
//   'quit': CloseAllDocuments (a refusal stops here) -> gTryingToQuit
//     -> DisposeAllWindows -> ReleaseGlobals -> QuitApplicationEventLoop
#pragma once

#include <cstdint>

#include "CLMacGUI/model/ModelHooks.h"
#include "platform/carbon/appleevents/AppleEvents.h"

extern int32_t gSystemVersion;
extern Boolean gInBackground;
extern Boolean gTryingToQuit;
extern float NaNvalue;

// Custom events are of class kEventClassOrvanta ('Orvt', ModelHooks.h).

OSStatus Initialize(short masterBlocks);
OSStatus InitMenuBar();
void InstallGlobalCarbonEventHandlers();
OSErr InitRequiredAppleEvents();
// A display below 8 bits is switched to a deeper mode when the person
// agrees (userCanceledErr when not, or when it has none, after an alert);
// 0 when the display is deep enough.
OSStatus CheckDisplayDepth();
OSStatus InitGlobals();
void ReleaseGlobals();

OSErr DoAEOpenApplication(const AppleEvent* event, AppleEvent* reply, SRefCon refCon);
OSErr DoAEOpenDocuments(const AppleEvent* event, AppleEvent* reply, SRefCon refCon);
OSErr DoAEPrintDocuments(const AppleEvent* event, AppleEvent* reply, SRefCon refCon);
OSErr DoAEQuitApplication(const AppleEvent* event, AppleEvent* reply, SRefCon refCon);
OSStatus AppCustomEventHandler(EventHandlerCallRef next, EventRef event, void* userData);
OSStatus SendBringToFrontEvent();

// SIGTERM and SIGINT become a 'quit' Apple event handled on the main loop.
OSStatus InstallQuitSignals();
void RemoveQuitSignals();

// The start-up event for the command line: 'odoc' with the files that
// exist (each missing one gets an alert naming it), else 'oapp'. Posted to
// the main loop.
OSStatus PostStartupAppleEvent(int fileCount, const char* const* files);

// The whole program: parses the command line, starts up, runs the loop and
// releases. Returns the process status (0; 2 for a bad option).
int OrvantaModelMain(int argc, char** argv);
