// Print info records, sheets and the print loop over the Printing Manager.
#include "CLMacGUI/shell/PrintInfo.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "CLMacGUI/shell/Alerts.h"
#include "platform/cf/CFBundle.h"

int32_t gMaxDPI = 0;

namespace {

constexpr OSType kCreator = OVFourCC('O', 'v', 'P', 'r');

void ReleaseSession(PrintInfo* info) {
    if (info->printSettings) PMRelease(info->printSettings);
    info->printSettings = nullptr;
    if (info->session) PMRelease(info->session);
    info->session = nullptr;
}

}  // namespace

OSStatus CreatePrintInfoForWindow(WindowRef window, PrintDrawPageProc drawPage, PMSheetDoneUPP pageSetupDone,
                                  PMSheetDoneUPP printDialogDone) {
    auto* info = static_cast<PrintInfo*>(calloc(1, sizeof(PrintInfo)));
    if (!info) return memFullErr;
    info->window = window;
    info->drawPage = drawPage;
    info->pageSetupDone = pageSetupDone;
    info->printDialogDone = printDialogDone;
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
    if (accepted)
        DoPrintLoop(info);
    else
        ReleaseSession(info);
}

OSStatus MaxPrintResolution(PMPrintSession session, PMPageFormat pageFormat) {
    gMaxDPI = 0;
    PMPrinter printer = nullptr;
    OSStatus status = PMSessionGetCurrentPrinter(session, &printer);
    UInt32 count = 0;
    if (status == noErr) status = PMPrinterGetPrinterResolutionCount(printer, &count);
    PMResolution best = {0, 0};
    for (UInt32 i = 1; status == noErr && i <= count; ++i) {
        PMResolution r;
        status = PMPrinterGetIndexedPrinterResolution(printer, i, &r);
        if (status == noErr && r.hRes == r.vRes && r.hRes > best.hRes) {
            best = r;
            gMaxDPI = int32_t(r.hRes);
        }
    }
    if (status == noErr && best.hRes > 0) status = PMSetResolution(pageFormat, &best);
    return status;
}

UInt32 PagesInDoc(PrintInfo* info) {
    if (info && info->session && info->pageFormat) {
        MaxPrintResolution(info->session, info->pageFormat);
        PMRect paper, page;
        PMGetAdjustedPaperRect(info->pageFormat, &paper);
        PMGetAdjustedPageRect(info->pageFormat, &page);
    }
    return 1;
}

OSStatus DoPrintLoop(PrintInfo* info) {
    if (!info || !info->session || !info->printSettings) return paramErr;
    UInt32 pages = PagesInDoc(info);
    UInt32 first = 1, last = pages;
    OSStatus status = PMGetFirstPage(info->printSettings, &first);
    if (status == noErr) status = PMGetLastPage(info->printSettings, &last);
    if (status == noErr) {
        if (last > pages) last = pages;
        status = PMSetFirstPage(info->printSettings, first, false);
    }
    if (status == noErr) status = PMSetLastPage(info->printSettings, last, false);
    if (status == noErr) status = PMSessionBeginDocument(info->session, info->printSettings, info->pageFormat);
    if (status == noErr) {
        for (UInt32 page = first; page <= last && status == noErr; ++page) {
            status = PMSessionBeginPage(info->session, info->pageFormat, nullptr);
            if (status != noErr) break;
            void* context = nullptr;
            status = PMSessionGetGraphicsContext(info->session, kPMGraphicsContextQuickDraw, &context);
            if (status == noErr) {
                CGrafPtr savedPort;
                GDHandle savedDevice;
                GetGWorld(&savedPort, &savedDevice);
                SetGWorld(static_cast<GWorldPtr>(context), nullptr);
                status = info->drawPage ? info->drawPage(info, page) : OSStatus(noErr);
                SetGWorld(savedPort, savedDevice);
            }
            OSStatus end = PMSessionEndPage(info->session);
            if (status == noErr) status = end;
        }
        OSStatus end = PMSessionEndDocument(info->session);
        if (status == noErr) status = end;
    }
    if (status == noErr) status = PMSessionError(info->session);
    if (status != noErr) PostPrintingError(status);
    ReleaseSession(info);
    return status;
}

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
    if (!format || !CFStringGetCString(format, pattern, sizeof pattern, kCFStringEncodingASCII))
        snprintf(pattern, sizeof pattern, "Printing failed (error %%d).");
    if (format) CFRelease(format);
    // The table's text is ours, but it is still a format: allow exactly one
    // %d and nothing else that printf would read.
    int conversions = 0;
    bool safe = true;
    for (const char* p = pattern; *p; ++p)
        if (*p == '%') {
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

Rect PlacePrintedImage(int imageWidth, int imageHeight, int portWidth, int portHeight) {
    double w = imageWidth, h = imageHeight;
    if (w > portWidth || h > portHeight) {
        double scale = std::min(portWidth / w, portHeight / h);
        w = w * scale;
        h = h * scale;
    }
    int left = int((portWidth - w) / 2), top = int((portHeight - h) / 2);
    return Rect{int16_t(top), int16_t(left), int16_t(top + int(h + 0.5)), int16_t(left + int(w + 0.5))};
}
