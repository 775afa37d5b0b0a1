// Print info records, sheets and the print loop over the Printing Manager.
#include "CLMacGUI/shell/PrintInfo.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "CLMacGUI/shell/Alerts.h"
#include "platform/cf/CFBundle.h"

// Each window carries one heap record, stored as a window property, that holds its page format
// and, while a sheet or a print run is active, a print session and print settings. Page setup and
// printing both open a session, check or create the page format and show a sheet. On success the
// session stays in the record until the sheet's done procedure runs, which looks the record up
// again by window. Accepting the print sheet starts the page loop; every failure goes through one
// alert routine that stays silent on cancel. The page format outlives the sessions.
int32_t gMaxDPI = 0;

namespace {

constexpr OSType kCreator = OVFourCC('O', 'v', 'P', 'r');

// Clears each pointer after its release, so a second call does nothing. The page format is left
// alone on purpose: it keeps the page setup for the next sheet and goes only with the record.
void ReleaseSession(PrintInfo* info) {
    if (info->printSettings) PMRelease(info->printSettings);
    info->printSettings = nullptr;
    if (info->session) PMRelease(info->session);
    info->session = nullptr;
}

// Page callback of OVPrintPages, with the record as its refCon. A record without a drawPage
// procedure counts as a page drawn without error.
OSStatus DrawInfoPage(void* refCon, UInt32 page) {
    auto* info = static_cast<PrintInfo*>(refCon);
    return info->drawPage ? info->drawPage(info, page) : OSStatus(noErr);
}

}  // namespace

OSStatus CreatePrintInfoForWindow(WindowRef window, PrintDrawPageProc drawPage, PMSheetDoneUPP pageSetupDone,
                                  PMSheetDoneUPP printDialogDone) {
    // Zeroed memory matters: null session, settings and format are how the other functions tell
    // that nothing is held yet.
    auto* info = static_cast<PrintInfo*>(calloc(1, sizeof(PrintInfo)));
    if (!info) return memFullErr;
    info->window = window;
    info->drawPage = drawPage;
    info->pageSetupDone = pageSetupDone;
    info->printDialogDone = printDialogDone;
    // The property holds the pointer, not the record, so every lookup reaches the same memory. If
    // it cannot be stored, the record is freed here and the error returned.
    OSStatus status = SetWindowProperty(window, kCreator, kPrintInfoTag, sizeof info, &info);
    if (status != noErr) free(info);
    return status;
}

PrintInfo* GetPrintInfo(WindowRef window) {
    PrintInfo* info = nullptr;
    if (!window || GetWindowProperty(window, kCreator, kPrintInfoTag, sizeof info, nullptr, &info) != noErr)
        return nullptr;
    return info;
}

OSStatus DisposePrintInfoForWindow(WindowRef window) {
    PrintInfo* info = GetPrintInfo(window);
    if (!info) return paramErr;
    ReleaseSession(info);
    if (info->pageFormat) PMRelease(info->pageFormat);
    free(info);
    return RemoveWindowProperty(window, kCreator, kPrintInfoTag);
}

// Leaves a new session in info->session only on success; the caller must end it with
// ReleaseSession. An existing page format is validated against the session, otherwise a new one
// gets the session's defaults.
OSStatus SetupPageFormatForPrinting(PrintInfo* info) {
    if (!info) return paramErr;
    PMPrintSession session = nullptr;
    OSStatus status = PMCreateSession(&session);
    bool madeFormat = false;
    if (status == noErr) {
        if (info->pageFormat) {
            status = PMSessionValidatePageFormat(session, info->pageFormat, nullptr);
        } else {
            status = PMCreatePageFormat(&info->pageFormat);
            if (status == noErr && !info->pageFormat) status = kPMGeneralError;
            madeFormat = status == noErr;
            if (status == noErr) status = PMSessionDefaultPageFormat(session, info->pageFormat);
        }
    }
    if (status != noErr) {
        // Only a format made in this call is dropped. One that was there before stays, even when
        // its validation failed.
        if (madeFormat) {
            PMRelease(info->pageFormat);
            info->pageFormat = nullptr;
        }
        PMRelease(session);
        return status;
    }
    info->session = session;
    return noErr;
}

// On success the session is still held on return, since the sheet needs it; PageSetupDoneProc
// releases it. A window without a record is reported as memFullErr.
OSStatus DoPageSetup(WindowRef window) {
    PrintInfo* info = GetPrintInfo(window);
    OSStatus status = info ? SetupPageFormatForPrinting(info) : OSStatus(memFullErr);
    if (status == noErr) status = PMSessionUseSheets(info->session, window, info->pageSetupDone);
    Boolean accepted = false;
    if (status == noErr) status = PMSessionPageSetupDialog(info->session, info->pageFormat, &accepted);
    if (status != noErr) {
        if (info) ReleaseSession(info);
        PostPrintingError(status);
    }
    return status;
}

void PageSetupDoneProc(PMPrintSession, WindowRef window, Boolean) {
    if (PrintInfo* info = GetPrintInfo(window)) ReleaseSession(info);
}

// Every step runs only while status is noErr, so the first failure skips the rest and reaches the
// single cleanup below.
OSStatus DoPrint(WindowRef window) {
    PrintInfo* info = GetPrintInfo(window);
    OSStatus status = info ? SetupPageFormatForPrinting(info) : OSStatus(memFullErr);
    // Without lp or a printer there is nothing to print on: say so before
    // any dialog.
    PMPrinter printer = nullptr;
    if (status == noErr) status = PMSessionGetCurrentPrinter(info->session, &printer);
    if (status == noErr) status = PMCreatePrintSettings(&info->printSettings);
    if (status == noErr) {
        CFStringRef title = nullptr;
        CopyWindowTitleAsCFString(window, &title);
        status = PMSetJobNameCFString(info->printSettings, title ? title : CFSTR("OrvantaModel"));
        if (title) CFRelease(title);
    }
    if (status == noErr) status = PMSessionDefaultPrintSettings(info->session, info->printSettings);
    // PagesInDoc needs the session and page format set above, and also refreshes gMaxDPI.
    if (status == noErr) status = PMSetPageRange(info->printSettings, 1, PagesInDoc(info));
    if (status == noErr) status = PMSessionUseSheets(info->session, window, info->printDialogDone);
    Boolean accepted = false;
    if (status == noErr) status = PMSessionPrintDialog(info->session, info->printSettings, info->pageFormat, &accepted);
    if (status != noErr) {
        if (info) ReleaseSession(info);
        PostPrintingError(status);
    }
    return status;
}

void PrintDialogDoneProc(PMPrintSession, WindowRef window, Boolean accepted) {
    PrintInfo* info = GetPrintInfo(window);
    if (!info) return;
    // DoPrintLoop releases the session itself, so only the declined case does it here.
    if (accepted)
        DoPrintLoop(info);
    else
        ReleaseSession(info);
}

OSStatus MaxPrintResolution(PMPrintSession session, PMPageFormat pageFormat) {
    PMResolution best = {0, 0};
    OSStatus status = OVSetBestSquareResolution(session, pageFormat, &best);
    // Assigned whatever the status, so after a failure that leaves best untouched gMaxDPI becomes
    // 0.
    gMaxDPI = int32_t(best.hRes);
    return status;
}

// The count is fixed at one page, even for a null record. With a session and a format the call
// also has a side effect: it updates gMaxDPI.
UInt32 PagesInDoc(PrintInfo* info) {
    if (info && info->session && info->pageFormat) {
        MaxPrintResolution(info->session, info->pageFormat);
        PMRect paper, page;
        PMGetAdjustedPaperRect(info->pageFormat, &paper);
        PMGetAdjustedPageRect(info->pageFormat, &page);
    }
    return 1;
}

// Once past the argument check, the session and settings are released whether or not printing
// worked, so a further run needs a new DoPrint.
OSStatus DoPrintLoop(PrintInfo* info) {
    if (!info || !info->session || !info->printSettings) return paramErr;
    OSStatus status = OVPrintPages(info->session, info->printSettings, info->pageFormat, PagesInDoc(info),
                                   DrawInfoPage, info);
    if (status != noErr) PostPrintingError(status);
    ReleaseSession(info);
    return status;
}

// Returns 0 in every case, so callers keep their own status. No error and a user's cancel show
// nothing; a missing default printer gets its own note instead of an error number.
OSStatus PostPrintingError(OSStatus status) {
    if (status == noErr || status == kPMCancel) return 0;
    if (status == kPMNoDefaultPrinter) {
        NewCenteredAlert(kAlertNoteAlert, "No printer is available.",
                         "Printing needs the CUPS program lp (Debian package cups-client) and a printer set up in "
                         "CUPS. Nothing was printed.",
                         nullptr, nullptr, nullptr, 0, 0);
        return 0;
    }
    // The bundle's text; the built-in one when the table lacks it.
    CFStringRef format = CFBundleCopyLocalizedString(CFBundleGetMainBundle(), CFSTR("Error format"),
                                                     CFSTR("Printing failed (error %d)."), nullptr);
    char pattern[256] = "";
    // Text that is missing, too long for the buffer or not plain ASCII falls back to the built-in
    // pattern; the doubled percent sign leaves a %d for the later snprintf.
    if (!format || !CFStringGetCString(format, pattern, sizeof pattern, kCFStringEncodingASCII))
        snprintf(pattern, sizeof pattern, "Printing failed (error %%d).");
    if (format) CFRelease(format);
    // The table's text is ours, but it is still a format: allow exactly one
    // %d and nothing else that printf would read.
    int conversions = 0;
    bool safe = true;
    for (const char* p = pattern; *p; ++p)
        if (*p == '%') {
            // Skips both characters of an escaped percent sign, so "100%% (%d)" counts one
            // conversion. A second %d, a form such as %5d or a lone % at the end falls to the last
            // branch. A pattern without any %d passes too, and snprintf then ignores the number.
            if (p[1] == '%') {
                ++p;
            } else if (p[1] == 'd' && ++conversions == 1) {
                ++p;
            } else {
                safe = false;
            }
        }
    if (!safe) snprintf(pattern, sizeof pattern, "Printing failed (error %%d).");
    char text[256];
    snprintf(text, sizeof text, pattern, int(status));
    NewCenteredAlert(kAlertStopAlert, text, nullptr, nullptr, nullptr, nullptr, 0, 0);
    return 0;
}

// Centres the image in the port, shrinking it in proportion when it is too large but never
// enlarging it. For 800 by 600 in 400 by 400 the scale is min(0.5, 0.667) = 0.5, giving 400 by 300
// at left 0, top 50, so the result is top 50, left 0, bottom 350, right 400.
Rect PlacePrintedImage(int imageWidth, int imageHeight, int portWidth, int portHeight) {
    double w = imageWidth, h = imageHeight;
    if (w > portWidth || h > portHeight) {
        double scale = std::min(portWidth / w, portHeight / h);
        w = w * scale;
        h = h * scale;
    }
    int left = int((portWidth - w) / 2), top = int((portHeight - h) / 2);
    // Rect takes top, left, bottom, right. The size is rounded to the nearest pixel, while the
    // offsets were cut to whole pixels.
    return Rect{int16_t(top), int16_t(left), int16_t(top + int(h + 0.5)), int16_t(left + int(w + 0.5))};
}
