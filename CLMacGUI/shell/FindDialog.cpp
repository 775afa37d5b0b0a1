// The search context and the text search of output windows.
#include "CLMacGUI/shell/FindDialog.h"

#include <strings.h>

#include <string>
#include <vector>

#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/shell/DocWindows.h"
#include "CLMacGUI/shell/Preferences.h"
#include "platform/carbon/mlte/MLTE.h"

FindContextRec gFindContext = {};

namespace {

constexpr OSType kCreator = OVFourCC('O', 'v', 'P', 'r');

bool IsSearchable(const _DocInfo* doc) { return doc && (doc->type == 'Outp' || doc->type == 'Sprd'); }

void ReadIgnoreCase() {
    char text[kMainPrefStringSize];
    GetMainPrefString(text, "", "IgnoreCaseForFind");
    if (!text[0]) {
        SetMainPrefString("yes", "IgnoreCaseForFind");
        snprintf(text, sizeof text, "yes");
    }
    gFindContext.ignoreCase = strcasecmp(text, "yes") == 0 ? 1 : 0;
}

}  // namespace

void FindSetSearchText(CFStringRef text) {
    if (gFindContext.searchText) CFRelease(gFindContext.searchText);
    gFindContext.searchText = text ? CFStringCreateCopy(nullptr, text) : nullptr;
    ReadIgnoreCase();
}

bool FindDialogCanFind() { return IsSearchable(GetWindowDocument(GetUserFocusWindow())); }

bool FindDialogCanFindNext(WindowRef window) {
    if (!FindDialogCanFind()) return false;
    if (window != gFindContext.target) {
        gFindContext.row = gFindContext.column = 0;
        gFindContext.startOffset = 0;
        gFindContext.target = window;
    }
    // Read again each time: a closed target's record must not be used.
    gFindContext.targetDoc = GetWindowDocument(window);
    return gFindContext.targetDoc && gFindContext.searchText && gFindContext.status == 0;
}

OSStatus FindDialogFindNext() {
    if (!gFindContext.target || !OVIsLiveWindow(gFindContext.target)) return 0;
    _DocInfo* doc = gFindContext.targetDoc = GetWindowDocument(gFindContext.target);
    if (!doc) return 0;
    if (doc->type == 'Outp') return gFindContext.status = int16_t(OutputWinFind(&gFindContext));
    // TODO(sheet): SpreadsheetFindString for 'Sprd' targets.
    return 0;
}

OSStatus OutputWinFind(FindContextRec* context) {
    if (!context || !context->target || !context->searchText) return paramErr;
    TXNObject text = nullptr;
    if (GetWindowProperty(context->target, kCreator, kTextObjectTag, sizeof text, nullptr, &text) != noErr || !text)
        return paramErr;
    CFIndex length = CFStringGetLength(context->searchText);
    std::vector<UniChar> needle(size_t(length) + 1, 0);  // twice the length plus 2 bytes
    CFStringGetCharacters(context->searchText, CFRangeMake(0, length), needle.data());
    TXNMatchTextRecord match = {needle.data(), SInt32(length * 2), 0};
    TXNOffset start = 0, end = 0;
    OSStatus status = TXNFind(text, &match, kTXNUnicodeTextData, context->ignoreCase ? TXNMatchOptions(kTXNIgnoreCaseMask) : TXNMatchOptions(0),
                              TXNOffset(context->startOffset), kTXNEndOffset, nullptr, 0, &start, &end);
    // A miss answers noErr: it beeps, and the next search starts at the top
    // (find next stays available, so searching wraps around).
    if (status != noErr || start == kTXNUseCurrentSelection) {
        OVringbell();
        context->startOffset = 0;
        return status;
    }
    context->matchStart = int32_t(start);
    context->matchEnd = int32_t(end);
    status = TXNSetSelection(text, start, end);
    TXNShowSelection(text, false);
    context->startOffset = int32_t(end);
    return status;
}
