// The job status window.
#include "CLMacGUI/MonitorWindow/JobStatusWindow.h"

#include <algorithm>
#include <deque>
#include <memory>

#include "CLMacGUI/jobs/CalcDialogFields.h"
#include "CLMacGUI/jobs/JobRun.h"
#include "CLMacGUI/jobs/Xaction.h"
#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/shell/App.h"
#include "CLMacGUI/shell/DocWindows.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "platform/carbon/appleevents/AppleEvents.h"
#include "platform/carbon/controls/ControlFonts.h"
#include "platform/carbon/qd/QDTextBox.h"

namespace {

WindowRef gWindow = nullptr;
ListEndWords gShown;                // the words of the open window
std::deque<ListEndWords> gWaiting;  // words that came while others were up, oldest first

constexpr short kWideText = 500;

void setText(SInt32 id, const std::string& text) {
    if (ControlRef c = GetControlByRefID(gWindow, id))
        SetControlData(c, 0, kControlEditTextTextTag, Size(text.size()), text.data());
}

// The texts into the controls and the window sized around them.
// Each message shown and each dismissal go to the transaction log, so the
// order of a job's start and end words in the one window can be traced.
void showWords(const ListEndWords& words) {
    gShown = words;
    log_msg("Job status shown: %s\n", words.message.c_str());
    ControlRef message = GetControlByRefID(gWindow, kJobStatusMessage);
    ControlRef explanation = GetControlByRefID(gWindow, kJobStatusExplanation);
    ControlRef ok = GetControlByRefID(gWindow, kJobStatusOK);
    if (!message || !explanation || !ok) return;
    Rect m;
    GetControlBounds(message, &m);
    const JobStatusLayout layout = JobStatusLayoutFor(OVControlFontSpec(message), OVControlFontSpec(explanation),
                                                      short(m.right - m.left), words.message, words.explanation);
    Rect mb = {m.top, m.left, short(m.top + layout.messageHeight), short(m.left + layout.textWidth)};
    SetControlBounds(message, &mb);
    Rect eb = {short(mb.bottom + 8), m.left, short(mb.bottom + 8 + layout.explanationHeight),
               short(m.left + layout.textWidth)};
    SetControlBounds(explanation, &eb);
    SetControlVisibility(explanation, !words.explanation.empty(), false);
    Rect ob = {short(eb.bottom + 10), short(eb.right - 72), short(eb.bottom + 30), eb.right};
    SetControlBounds(ok, &ob);
    setText(kJobStatusMessage, words.message);
    setText(kJobStatusExplanation, words.explanation);
    SizeWindow(gWindow, layout.windowWidth, std::max<short>(layout.windowHeight, short(ob.bottom + 12)), true);
    if (words.sound) OVCustomNoise(words.sound);
}

// The words shown have been read: the next waiting ones take their place,
// or the window closes when none wait.
void dismissWords() {
    log_msg("Job status dismissed\n");
    if (gWaiting.empty()) {
        calcfields::CloseModalDialog(gWindow);
        return;
    }
    const ListEndWords next = gWaiting.front();
    gWaiting.pop_front();
    showWords(next);
}

OSStatus StatusCommand(EventHandlerCallRef, EventRef event, void*) {
    HICommand command;
    if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command) !=
            noErr ||
        command.commandID != 'ok  ')
        return eventNotHandledErr;
    dismissWords();
    return noErr;
}

constexpr UInt32 kKeyCodeQ = 12;

OSStatus StatusKey(EventHandlerCallRef, EventRef event, void*) {
    const calcfields::RawKey key = calcfields::ReadRawKey(event);
    const bool command = key.modifiers & cmdKey;
    // The menus are held while the window is up, so Command-Q comes here:
    // the quit is asked (it waits, as modal work, until the window has
    // shown every waiting word and closed) and the words are dismissed.
    const bool quit = command && (key.code == kKeyCodeQ || key.character == 'q' || key.character == 'Q');
    if (key.code == 36 || key.character == 13 || key.character == 3 || (command && key.character == '.') || quit) {
        if (quit) OVSendQuitAppleEvent();
        if (ControlRef ok = GetControlByRefID(gWindow, kJobStatusOK)) AppButtonPress(ok);
        dismissWords();
        return noErr;
    }
    return eventNotHandledErr;
}

OSStatus JobStatusWindowSetup(_DocInfo* doc, WindowRef window) {
    gWindow = window;
    showWords(*static_cast<const ListEndWords*>(doc->data));
    doc->data = nullptr;
    RepositionWindow(window, nullptr, kWindowAlertPositionOnMainScreen);
    SetUserFocusWindow(window);
    EventTypeSpec command = {kEventClassCommand, kEventCommandProcess};
    EventTypeSpec key = {kEventClassKeyboard, kEventRawKeyDown};
    OSStatus status = InstallWindowEventHandler(window, NewEHUPP(doc, StatusCommand), 1, &command, doc, nullptr);
    if (status == noErr) status = InstallWindowEventHandler(window, NewEHUPP(doc, StatusKey), 1, &key, doc, nullptr);
    return status;
}

OSStatus JobStatusDispose(_DocInfo*) {
    gWindow = nullptr;
    gWaiting.clear();
    return noErr;
}

}  // namespace

OSStatus JobStatusInitDocument(_DocInfo* doc, const void* data) {
    doc->setUp = JobStatusWindowSetup;
    doc->closed = calcfields::DisposeOnClose;
    doc->dispose = JobStatusDispose;
    doc->data = const_cast<void*>(data);
    return noErr;
}

OSStatus NewJobStatusDialogEvent(const ListEndWords& words) {
    log_msg("NewJobStatusDialogEvent: posting kEventDisplayJobStatus event\n");
    EventRef event = nullptr;
    auto* copy = new ListEndWords(words);
    OSStatus status = CreateEvent(nullptr, kEventClassOrvanta, 'JSup', 0, kEventAttributeUserEvent, &event);
    if (status == noErr) status = SetEventParameter(event, 'JbPt', 'magn', sizeof copy, &copy);
    if (status == noErr) status = PostEventToQueue(GetMainEventQueue(), event, kEventPriorityStandard);
    if (event) ReleaseEvent(event);
    if (status != noErr) delete copy;
    return status;
}

// The words are job news: they wait while another loop holds the program
// (a popup, an alert, a dialog) and go to this window while it is up.
OSStatus HandleJobStatusEvent(EventRef event) {
    ListEndWords* words = nullptr;
    OSStatus status = GetEventParameter(event, 'JbPt', 'magn', nullptr, sizeof words, nullptr, &words);
    if (status != noErr || !words) return status;
    RunAsJobNews(
        [](void* data) {
            std::unique_ptr<ListEndWords> owned(static_cast<ListEndWords*>(data));
            ShowJobStatusWords(*owned);
        },
        words, [](void* data) { delete static_cast<ListEndWords*>(data); });
    return noErr;
}

void ShowJobStatusWords(const ListEndWords& words) {
    if (gWindow) {
        // The words shown are not read yet: these come after them.
        log_msg("Job status waiting: %s\n", words.message.c_str());
        gWaiting.push_back(words);
        SelectWindow(gWindow);
        return;
    }
    WindowRef window = nullptr;
    if (NewDocumentNibWindow('Jsts', &window, true, &words, CFSTR("JobStatus"), CFSTR("JobStatus")) != noErr ||
        !gWindow)
        return;
    RunAppModalLoopForWindow(gWindow);
}

int ChangeJobStatusMessage(const ListEndWords& words) {
    if (!gWindow) {
        log_msg("ChangeJobStatusMessage:sJobStatusWindow was NIL\n");
        return 0;
    }
    showWords(words);
    SelectWindow(gWindow);
    return 1;
}

WindowRef IsJobStatusWindowVisible() { return gWindow; }

JobStatusLayout JobStatusLayoutFor(const OVFontSpec& messageFont, const OVFontSpec& explanationFont,
                                   short controlWidth, const std::string& message, const std::string& explanation) {
    auto height = [](const OVFontSpec& font, const std::string& text, short width) {
        return short(OVWrappedTextHeight(font, text, width));
    };
    JobStatusLayout l = {};
    l.textWidth = controlWidth;
    l.messageHeight = height(messageFont, message, controlWidth);
    if (l.messageHeight > 32) {
        l.textWidth = kWideText;
        l.messageHeight = height(messageFont, message, kWideText);
    }
    l.explanationHeight = height(explanationFont, explanation, l.textWidth);
    if (l.explanationHeight > 26 && l.textWidth < kWideText) {
        l.textWidth = kWideText;
        l.messageHeight = height(messageFont, message, kWideText);
        l.explanationHeight = height(explanationFont, explanation, kWideText);
    }
    if (explanation.empty()) l.explanationHeight = 16;
    l.windowWidth = short(l.textWidth + 24 + 64);  // the picture's column on the left
    l.windowHeight = short(l.messageHeight + l.explanationHeight + 58);
    return l;
}
