// The printing dialogs' window; see PrintSheet.h.
#include "CLMacGUI/shell/PrintSheet.h"

#include <string>
#include <vector>

#include "CLMacGUI/shell/WindowHelpers.h"
#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/carbon/ui/Nib.h"
#include "platform/carbon/windows/MacWindows.h"

namespace {

// Runs the page setup or print dialog as an application-modal window and reports whether OK ended
// it. PresentPrintSheet keeps the dialog's state in a local Sheet and points gSheet at it,
// makeWindow builds and fills the window, and the command handler writes the answer through gSheet
// and ends the modal loop. The control helpers also go through gSheet, so they work only while a
// dialog is up. Page setup choices are written back to the format after OK, while the print dialog
// only displays its job.
enum : SInt32 {
    kTitleLine = 1010,
    kPaperPopup = 1001,
    kOrientationPopup = 1002,
    kPrinterLine = 1003,
    kPagesLine = 1004,
};

// The record kind that selects page setup; every other kind is handled as the print dialog.
constexpr OSType kPageSetup = OVFourCC('p', 'a', 'g', 'e');

// The dialog on screen.
struct Sheet {
    WindowRef window = nullptr;
    // Starting as the cancel command means a loop that ends without a button press counts as
    // cancelled.
    UInt32 answer = 'not!';  // the command that ended it
};
// Points at a local of PresentPrintSheet, so it must be null again before that function returns.
// Non-null also marks a dialog as already running.
Sheet* gSheet = nullptr;

ControlRef control(SInt32 id) { return gSheet && gSheet->window ? GetControlByRefID(gSheet->window, id) : nullptr; }

void setText(SInt32 id, const std::string& text) {
    ControlRef c = control(id);
    if (!c) return;
    CFStringRef t = CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
    // The control data is the string reference itself, hence the address and size of the
    // reference.
    SetControlData(c, 0, kControlStaticTextCFStringTag, sizeof t, &t);
    if (t) CFRelease(t);
}

// Accepts only the OK and cancel commands; others return eventNotHandledErr so that further
// handlers can have them.
OSStatus command(EventHandlerCallRef, EventRef event, void*) {
    HICommand hi;
    if (!gSheet || GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof hi, nullptr, &hi) !=
                       noErr ||
        (hi.commandID != 'ok  ' && hi.commandID != 'not!'))
        return eventNotHandledErr;
    gSheet->answer = hi.commandID;
    QuitAppModalLoopForWindow(gSheet->window);
    return noErr;
}

// The format's paper and orientation, as the popups offer them.
void showPageFormat(PMPageFormat format) {
    const std::vector<std::string> papers = OVPaperNames();
    const std::string chosen = OVGetPageFormatPaper(format);
    if (ControlRef popup = control(kPaperPopup)) {
        CFStringVector texts;
        // Popup values count from 1, so papers[2] is value 3. A paper that is not in the list
        // leaves value 1.
        SInt32 value = 1;
        for (size_t i = 0; i < papers.size(); ++i) {
            texts.push_back(CFStringCreateWithCString(nullptr, papers[i].c_str(), kCFStringEncodingUTF8));
            if (papers[i] == chosen) value = SInt32(i + 1);
        }
        MakeCtlMenuFromCFStringVector(popup, texts);
        for (CFStringRef t : texts)
            if (t) CFRelease(t);
        // The maximum goes first because a control limits its value to its current range.
        SetControl32BitMaximum(popup, SInt32(papers.size()));
        SetControl32BitValue(popup, value);
    }
    PMOrientation orientation = kPMPortrait;
    PMGetOrientation(format, &orientation);
    if (ControlRef popup = control(kOrientationPopup)) SetControl32BitValue(popup, orientation == kPMLandscape ? 2 : 1);
}

// What the person chose, given to the format.
void takePageFormat(PMPageFormat format) {
    const std::vector<std::string> papers = OVPaperNames();
    // A missing popup gives 0, which fails the range check below and leaves the paper as it was.
    const SInt32 paper = control(kPaperPopup) ? GetControl32BitValue(control(kPaperPopup)) : 0;
    if (paper >= 1 && size_t(paper) <= papers.size()) OVSetPageFormatPaper(format, papers[size_t(paper) - 1]);
    const SInt32 orientation = control(kOrientationPopup) ? GetControl32BitValue(control(kOrientationPopup)) : 1;
    PMSetOrientation(format, orientation == 2 ? kPMLandscape : kPMPortrait, false);
}

void showPrintJob(const OVPrintDialogRecord& r) {
    const std::string job = OVPrintSettingsJobName(r.settings);
    setText(kTitleLine, job.empty() ? std::string("Print") : "Print \xE2\x80\x9C" + job + "\xE2\x80\x9D");
    const std::string printer = OVCurrentPrinterName(r.session);
    setText(kPrinterLine, "Printer: " + (printer.empty() ? std::string("none") : printer));
    // Equal numbers give the single-page text; 1 and 3 give "Pages 1 to 3".
    UInt32 first = 1, last = 1;
    PMGetFirstPage(r.settings, &first);
    PMGetLastPage(r.settings, &last);
    setText(kPagesLine, first == last ? "Page " + std::to_string(first) + ": the picture of the view"
                                      : "Pages " + std::to_string(first) + " to " + std::to_string(last));
}

// On false the window may still have been created; the caller disposes of it.
bool makeWindow(const OVPrintDialogRecord& r) {
    IBNibRef nib = nullptr;
    if (CreateNibReference(CFSTR("PrintSheet"), &nib) != noErr) return false;
    // Stored straight into gSheet because the show functions below find their controls through it.
    const OSStatus made =
        CreateWindowFromNib(nib, r.kind == kPageSetup ? CFSTR("PageSetup") : CFSTR("Print"), &gSheet->window);
    DisposeNibReference(nib);
    if (made != noErr || !gSheet->window) return false;
    if (r.kind == kPageSetup)
        showPageFormat(r.format);
    else
        showPrintJob(r);
    EventTypeSpec spec = {kEventClassCommand, kEventCommandProcess};
    InstallWindowEventHandler(gSheet->window, command, 1, &spec, nullptr, nullptr);
    if (r.window)
        RepositionWindow(gSheet->window, r.window, kWindowCenterOnParentWindow);
    else
        RepositionWindow(gSheet->window, nullptr, kWindowCenterOnMainScreen);
    return true;
}

}  // namespace

bool PresentPrintSheet(const OVPrintDialogRecord& record) {
    if (gSheet || OVForcedQuit()) return false;  // one at a time; nobody answers while quitting
    if (record.kind == kPageSetup ? !record.format : !record.settings) return false;
    Sheet sheet;
    gSheet = &sheet;
    if (!makeWindow(record)) {
        if (sheet.window) DisposeWindow(sheet.window);
        gSheet = nullptr;
        return false;
    }
    // Taken before the dialog claims the focus, so it can be handed back at the end.
    WindowRef focus = GetUserFocusWindow();
    ShowWindow(sheet.window);
    SelectWindow(sheet.window);
    SetUserFocusWindow(sheet.window);
    RunAppModalLoopForWindow(sheet.window);
    const bool accepted = sheet.answer == 'ok  ';
    // Must come before DisposeWindow, since the choices are read from the window's controls.
    if (accepted && record.kind == kPageSetup) takePageFormat(record.format);
    DisposeWindow(sheet.window);
    gSheet = nullptr;
    if (focus) SetUserFocusWindow(focus);
    return accepted;
}

void InstallPrintSheetPresenter() { OVSetPrintDialogPresenter(PresentPrintSheet); }
