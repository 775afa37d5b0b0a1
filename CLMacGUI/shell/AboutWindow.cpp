// The About window.
#include "CLMacGUI/shell/AboutWindow.h"

#include <climits>

#include "CLMacGUI/shell/DocWindows.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "platform/carbon/controls/Controls.h"
#include "platform/cf/CFBundle.h"
#include "platform/cf/CFURL.h"
#include "platform/quicktime/GraphicsImport.h"

namespace {

// Shows one modal window with a picture, a version line and an OK button. OpenAboutBox builds it
// from the nib; AboutWindowSetup records it in gAboutWindow, fills it through LoadAboutImage and
// installs the command handler. ShowAboutBox then runs the modal loop until AboutWindowCommand
// gets 'ok  ', ends the loop and disposes the window. gAboutWindow ties these steps together: it
// is null whenever no About window is open.
WindowRef gAboutWindow = nullptr;

// The bundle's "CFBundleVersion" as "v<version>"; empty without one.
CFStringRef CopyVersionText() {
    CFTypeRef value = CFBundleGetValueForInfoDictionaryKey(CFBundleGetMainBundle(), CFSTR("CFBundleVersion"));
    // The null test must precede CFGetTypeID, which needs a real object. Both returns hand over a
    // new reference, so the caller releases the result exactly once.
    if (!value || CFGetTypeID(value) != CFStringGetTypeID()) return CFStringCreateCopy(nullptr, CFSTR(""));
    return CFStringCreateWithFormat(nullptr, nullptr, CFSTR("v%@"), static_cast<CFStringRef>(value));
}

bool AboutImagePath(char* path, size_t size) {
    CFURLRef url = CFBundleCopyResourceURL(CFBundleGetMainBundle(), CFSTR("About"), CFSTR("png"), nullptr);
    if (!url) return false;
    // Fails if the path does not fit in size bytes; the result is held in ok so that the URL is
    // released either way.
    bool ok = CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<UInt8*>(path), CFIndex(size));
    CFRelease(url);
    return ok;
}

void Place(WindowRef window, SInt32 id, Rect bounds) {
    if (ControlRef c = GetControlByRefID(window, id)) SetControlBounds(c, &bounds);
}

OSStatus AboutWindowCommand(EventHandlerCallRef, EventRef event, void*) {
    HICommand command;
    // Other commands are passed on as not handled, so handlers further along still see them.
    if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command) !=
            noErr ||
        command.commandID != 'ok  ')
        return eventNotHandledErr;
    // The global is cleared before disposal, so the local copy is what the remaining steps use.
    WindowRef window = gAboutWindow;
    gAboutWindow = nullptr;
    // A window opened by OpenAboutBox alone has no modal loop to quit.
    OSStatus status = OVCurrentModalWindow() == window ? QuitAppModalLoopForWindow(window) : OSStatus(noErr);
    DisposeDocumentWindow(window);
    return status;
}

OSStatus AboutWindowSetup(_DocInfo* doc, WindowRef window) {
    gAboutWindow = window;
    SetUserFocusWindow(window);
    CFStringRef version = CopyVersionText();
    LoadAboutImage(window, version);
    CFRelease(version);
    SetWindowTitleWithCFString(window, CFSTR("About OrvantaModel"));
    EventTypeSpec command = {kEventClassCommand, kEventCommandProcess};
    OSStatus status = InstallWindowEventHandler(window, NewEHUPP(doc, AboutWindowCommand), 1, &command, doc, nullptr);
    if (status == noErr) status = InstallDialogKeys(window, 'ok  ', 'ok  ');
    return status;
}

OSStatus AboutWindowDispose(_DocInfo* doc, WindowRef) {
    gAboutWindow = nullptr;
    return DisposeDocument(&doc);
}

}  // namespace

void LoadAboutImage(WindowRef window, CFStringRef version) {
    char path[PATH_MAX];
    GWorldPtr picture = nullptr;
    if (!AboutImagePath(path, sizeof path) || OVNewGWorldFromPNGFile(path, &picture) != noErr) return;
    ControlRef view = GetControlByRefID(window, kAboutImageView);
    if (!view || HIImageViewSetImage(view, picture) != noErr) {
        // The view did not take the picture, so it is freed here.
        DisposeGWorld(picture);
        return;
    }
    // The picture is shown at its own size; the window ends where it ends.
    Rect frame, size;
    GetControlBounds(view, &frame);
    GetPortBounds(picture, &size);
    // With frame.left 10 and a picture spanning 0 to 400, right becomes 410, which is also the
    // window's width.
    frame.right = int16_t(frame.left + size.right - size.left);
    frame.bottom = int16_t(frame.top + size.bottom - size.top);
    SetControlBounds(view, &frame);
    SizeWindow(window, frame.right, frame.bottom, true);
    ControlRef text = GetControlByRefID(window, kAboutVersionText);
    if (!text) return;
    // On the line of the picture's subtitle, at its right: clear of the name.
    Place(window, kAboutVersionText, Rect{80, 300, 98, 380});
    Place(window, kAboutOKButton, Rect{165, 330, 185, 379});
    ControlFontStyleRec style = {};
    // Only the style fields named in flags take effect.
    style.flags = kControlUseSizeMask | kControlUseFaceMask | kControlUseJustMask;
    style.size = 14;
    style.style = 1;  // bold
    style.just = -1;  // flush right
    SetControlFontStyle(text, &style);
    // The tag takes the CFStringRef itself, hence the address and size of the reference.
    SetControlData(text, 0, kControlStaticTextCFStringTag, sizeof version, &version);
}

OSStatus AboutBoxInitDocument(_DocInfo* doc, const void*) {
    doc->setUp = AboutWindowSetup;
    doc->closed = AboutWindowDispose;
    return noErr;
}

WindowRef OpenAboutBox() {
    if (gAboutWindow) return gAboutWindow;
    WindowRef window = nullptr;
    if (NewDocumentNibWindow('ABOT', &window, true, nullptr, CFSTR("About"), CFSTR("About")) != noErr) return nullptr;
    // Returns what AboutWindowSetup recorded, not the local.
    return gAboutWindow;
}

OSStatus ShowAboutBox() {
    WindowRef window = OpenAboutBox();
    return window ? RunAppModalLoopForWindow(window) : OSStatus(paramErr);
}
