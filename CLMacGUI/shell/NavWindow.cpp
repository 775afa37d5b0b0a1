// The navigation dialogs' window; see NavWindow.h.
#include "CLMacGUI/shell/NavWindow.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CLMacGUI/shell/NavDialogs.h"
#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/controls/DataBrowser.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/carbon/ui/Nib.h"
#include "platform/carbon/windows/MacWindows.h"
#include "platform/carbon/windows/OVInput.h"
#include "platform/cf/CFInternal.h"

namespace {

// The ids must match those of the nib "NavWindow". Control looks them up in the dialog's own
// window, so kNewFolderName, which sits in the separate "NewFolder" window, has to be fetched with
// GetControlByRefID on that window. The ids of the path line, the list and the name field also
// travel to Keys as its refCon, where 0 stands for the window, so no control may take id 0.
enum : SInt32 {
    kMessageText = 1010,
    kPathField = 1001,
    kList = 1002,
    kPopup = 1003,
    kPopupLabel = 1011,
    kNameField = 1004,
    kActionButton = 1005,
    kNewFolderButton = 1007,
    kNewFolderName = 1101,
};
constexpr DataBrowserPropertyID kNameColumn = 'NNam';
constexpr DataBrowserPropertyID kKindColumn = 'NKnd';

// The folder shown when the last dialog was answered or cancelled, or one set from outside. It may
// have vanished since, so NavWindowStartFolder tests it before use.
std::string gStartFolder;

// One row of the list. GoTo sets folder and package so that at most one of them holds: a package
// has folder false and is answered like a file, not gone into. A plain file has both false, and
// the ".." row counts as a folder.
struct Entry {
    std::string name;
    bool folder;   // a folder to go into
    bool package;  // a folder that is a document (list package, molecule directory)
    bool up;       // the ".." row
};

// The dialog on screen.
struct NavWindow {
    NavDialogRef dialog = nullptr;
    // Borrowed from the caller of PresentNavWindow, which stays blocked in the modal loop while
    // this is in use.
    const OVNavRecord* record = nullptr;
    WindowRef window = nullptr;
    std::string folder;
    // Ids start at 1 because 0 is kDataBrowserNoItem. GoTo rebuilds the vector, so an Entry
    // pointer taken before a GoTo must not be used after it.
    std::vector<Entry> entries;  // item id k is entries[k - 1]
    OVNavAnswer answer;
    // Set by Finish. It tells a loop ended by an answer, cancelling included, from one that
    // stopped for another reason.
    bool done = false;
};
// Points at a local of PresentNavWindow and is null while no dialog is up. The callbacks test it
// first; helpers such as Control, IsPackage and GoTo use it unchecked and may run only while it is
// set.
NavWindow* gNav = nullptr;

// The root is a special case so that "/" and "tmp" give "/tmp" and not "//tmp".
std::string Joined(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// "/a/b" gives "/a"; "/a", where the slash is at 0, gives "/", and so does a path without a slash.
std::string Parent(const std::string& folder) {
    const size_t slash = folder.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : folder.substr(0, slash);
}

bool IsFolder(const std::string& path) {
    struct stat st;
    // stat follows links, so a link to a folder counts as a folder.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A path as a person types it: "~" or "~/..." from the home folder, "/..."
// as it stands, anything else relative to the folder shown.
std::string TypedPath(const std::string& typed, const std::string& shown) {
    // "~" and "~/..." are the forms that expand. "~name" falls through and is taken as an ordinary
    // name in the folder shown.
    if (typed == "~" || typed.compare(0, 2, "~/") == 0) {
        const char* home = getenv("HOME");
        const std::string base = home && *home ? home : "/";
        // "~" and "~/" are at most two characters long and mean the home folder itself. With the
        // home folder /home/u, "~/x" drops its first two characters and becomes "/home/u/x".
        return typed.size() <= 2 ? base : Joined(base == "/" ? "" : base, typed.substr(2));
    }
    if (!typed.empty() && typed[0] == '/') return typed;
    // An empty text yields the shown folder with a slash at the end, which realpath in GoTo turns
    // back into the same folder.
    return Joined(shown, typed);
}

std::string Quoted(const std::string& s) { return "\xE2\x80\x9C" + s + "\xE2\x80\x9D"; }

void SayNoSuchFolder(const std::string& typed) {
    const std::string message = "The folder " + Quoted(typed) + " does not exist.";
    NewCenteredAlert(kAlertNoteAlert, message.c_str(), "Type the path of an existing folder, or choose one from the list.",
                     "OK", nullptr, nullptr, 0, 0);
}

ControlRef Control(SInt32 id) { return GetControlByRefID(gNav->window, id); }

// A missing control, a failed read and an empty field all give "", so callers cannot tell them
// apart. The string obtained from the control is released here.
std::string FieldText(SInt32 id) {
    ControlRef field = Control(id);
    CFStringRef text = nullptr;
    if (!field || GetControlData(field, kControlEditTextPart, kControlEditTextCFStringTag, sizeof text, &text,
                                 nullptr) != noErr || !text)
        return "";
    std::string s = OVCFStringUTF8(text);
    CFRelease(text);
    return s;
}

void SetFieldText(SInt32 id, const std::string& s) {
    ControlRef field = Control(id);
    if (!field) return;
    // This gives null when the bytes are not valid UTF-8, which a file name may hold; hence the
    // test before CFRelease.
    CFStringRef text = CFStringCreateWithCString(nullptr, s.c_str(), kCFStringEncodingUTF8);
    SetControlData(field, kControlEditTextPart, kControlEditTextCFStringTag, sizeof text, &text);
    if (text) CFRelease(text);
    Draw1Control(field);
}

// A get-file dialog that shows packages takes marked folders as items.
bool IsPackage(const std::string& path) {
    return gNav->record->kind == kOVNavGetFile && (gNav->record->optionFlags & kNavSupportPackages) &&
           NavFolderMarks(path.c_str()) != 0;
}

// Id 0 and ids past the end give null. The pointer holds until the next GoTo.
const Entry* EntryOf(DataBrowserItemID item) {
    return item >= 1 && item <= gNav->entries.size() ? &gNav->entries[item - 1] : nullptr;
}

std::vector<DataBrowserItemID> Selected() {
    std::vector<DataBrowserItemID> items;
    if (ControlRef list = Control(kList))
        GetDataBrowserItems(list, kDataBrowserNoItem, false, kDataBrowserItemIsSelected, &items);
    return items;
}

// Shows a folder's entries; false (and nothing changes) when it cannot be read.
bool GoTo(const std::string& wanted) {
    char real[PATH_MAX];
    // Every test comes before the first change, which is what lets a caller keep the old view on
    // failure. Listing needs read permission and entering needs search permission. realpath makes
    // the folder absolute and removes links and "..", so the ".." row of "/a/b", joined as
    // "/a/b/..", leads to "/a".
    if (!realpath(wanted.c_str(), real) || !IsFolder(real) || access(real, R_OK | X_OK) != 0) return false;
    gNav->folder = real;
    gNav->entries.clear();
    // The root has no enclosing folder, so it gets no ".." row. Elsewhere that row comes first and
    // has id 1.
    if (gNav->folder != "/") gNav->entries.push_back({"..", true, false, true});
    for (const OVNavItem& item : OVNavListFolder(gNav->dialog, gNav->folder)) {
        // The mark is worked out here once per listing; ItemData, Accept and Notification then
        // rely on the stored flags.
        const bool package = item.folder && IsPackage(Joined(gNav->folder, item.name));
        gNav->entries.push_back({item.name, item.folder && !package, package, false});
    }
    ControlRef list = Control(kList);
    if (list) {
        // The same ids, from 1 up, are used again for the new folder, so the old rows must go
        // before the new ones are added.
        RemoveDataBrowserItems(list, kDataBrowserNoItem, 0, nullptr, 0);
        std::vector<DataBrowserItemID> ids;
        for (size_t k = 1; k <= gNav->entries.size(); ++k) ids.push_back(k);
        AddDataBrowserItems(list, kDataBrowserNoItem, UInt32(ids.size()), ids.data(), 0);
        SetDataBrowserScrollPosition(list, 0, 0);
        Draw1Control(list);
    }
    // The path line gets the resolved path, which may differ from what was typed.
    SetFieldText(kPathField, gNav->folder);
    return true;
}

// Ends the dialog with an answer. Callers must fill in chosen or saveName beforehand. The window
// is left alone here, since this runs inside its event handlers; PresentNavWindow disposes of it
// once the loop has returned.
void Finish(NavUserAction action) {
    gNav->answer.action = action;
    gNav->answer.folder = gNav->folder;
    gNav->done = true;
    QuitAppModalLoopForWindow(gNav->window);
}

// A save dialog without kNavDontConfirmReplacement asks before replacing.
bool MayReplace(const std::string& name) {
    // lstat does not follow links, so a link whose target is missing still counts as an existing
    // item and is asked about.
    struct stat st;
    if ((gNav->record->optionFlags & kNavDontConfirmReplacement) ||
        lstat(Joined(gNav->folder, name).c_str(), &st) != 0)
        return true;
    const std::string question = "\xE2\x80\x9C" + name + "\xE2\x80\x9D already exists. Do you want to replace it?";
    const bool yes = NewCenteredAlert(kAlertCautionAlert, question.c_str(),
                                      "A file with the same name already exists in this folder. Replacing it will "
                                      "overwrite its current contents.",
                                      "Replace", "Cancel", nullptr, 0, 0) == kAlertResultDefault;
    // A quit nobody may refuse (TERM) never replaces a file for the user.
    return yes && !OVForcedQuit();
}

// A save's name field may hold a path: the folder part must exist; the
// dialog shows that folder and answers with the last part as the name.
void AcceptSaveName(const std::string& typed) {
    // With "/home/u" shown, "sub/x.mol" splits into "sub" and "x.mol" and the folder becomes
    // "/home/u/sub". "/x.mol" has its slash at 0, so its folder part is "/" and not an empty text.
    // "~" has no slash but still means a folder, with an empty name.
    const size_t slash = typed.rfind('/');
    const bool folderTyped = slash != std::string::npos || typed == "~";
    std::string name = typed;
    if (folderTyped) {
        const std::string folderPart = typed == "~" ? typed : slash == 0 ? "/" : typed.substr(0, slash);
        name = typed == "~" ? "" : typed.substr(slash + 1);
        const std::string folder = TypedPath(folderPart, gNav->folder);
        if (!IsFolder(folder)) {
            SayNoSuchFolder(folderPart);
            return;
        }
        GoTo(folder);
        SetFieldText(kNameField, name);
        if (name.empty()) return;  // only a folder typed: it is shown now
    }
    // "." and ".." name folders, not a file to save. By now the name holds no slash, since any
    // folder part was cut off above.
    if (name.empty() || name == "." || name == "..") {
        OVringbell();
        return;
    }
    if (!MayReplace(name)) return;
    // The name must be in the answer before Finish ends the loop.
    gNav->answer.saveName = name;
    Finish(kNavUserActionSaveAs);
}

// A name typed in an open or choose-folder dialog: a folder is gone into
// (or chosen), an item is answered, a missing one is said to be missing.
void AcceptTypedItem(const std::string& typed) {
    const OVNavKind kind = gNav->record->kind;
    const std::string path = TypedPath(typed, gNav->folder);
    // A package falls through to be answered as a document, and in a choose-folder dialog a folder
    // falls through to be the choice itself.
    if (IsFolder(path) && !IsPackage(path) && kind != kOVNavChooseFolder) {
        // The name is cleared once the folder is shown, so that the next Return does not look for
        // the same text inside it. If the folder cannot be shown, the text stays.
        if (GoTo(path)) SetFieldText(kNameField, "");
        return;
    }
    if (access(path.c_str(), F_OK) != 0) {
        const std::string message = Quoted(typed) + " does not exist.";
        NewCenteredAlert(kAlertNoteAlert, message.c_str(), "Check the name, or choose an item from the list.", "OK",
                         nullptr, nullptr, 0, 0);
        return;
    }
    if (kind == kOVNavChooseFolder && !IsFolder(path)) {
        OVringbell();
        return;
    }
    // The path is answered as joined, without resolving links or "..": "../b" typed in "/a/c" is
    // answered as "/a/c/../b".
    gNav->answer.chosen = {path};
    Finish(kind == kOVNavChooseFolder ? kNavUserActionChoose : kNavUserActionOpen);
}

// The action button, or Return: a typed name wins over the rows chosen;
// otherwise go into a folder chosen alone, else answer with the rows.
void Accept() {
    const OVNavKind kind = gNav->record->kind;
    std::vector<DataBrowserItemID> items = Selected();
    // Set when exactly one known row is selected. It points into the entries, so it is of no use
    // once GoTo has run.
    const Entry* single = items.size() == 1 ? EntryOf(items[0]) : nullptr;
    const std::string typed = FieldText(kNameField);
    if (kind == kOVNavPutFile) {
        // Saving goes into a selected folder here only while the name field is empty; otherwise
        // the name is taken and the selected row has no say.
        if (single && single->folder && typed.empty()) {
            GoTo(Joined(gNav->folder, single->name));
            return;
        }
        if (typed.empty()) {
            OVringbell();
            return;
        }
        AcceptSaveName(typed);
        return;
    }
    if (!typed.empty()) {
        AcceptTypedItem(typed);
        return;
    }
    // In a choose-folder dialog a selected folder is the answer, not a place to go, except "..",
    // which still goes up.
    if (single && single->folder && (kind != kOVNavChooseFolder || single->up)) {
        GoTo(Joined(gNav->folder, single->name));
        return;
    }
    std::vector<std::string> chosen;
    for (DataBrowserItemID item : items) {
        const Entry* e = EntryOf(item);
        // With "..", a folder and the file "a" all selected in an open dialog, only "a" is
        // answered: the ".." row is dropped here and the folder on the next line.
        if (!e || e->up) continue;
        if (kind == kOVNavGetFile && e->folder) continue;  // folders are gone into, not opened
        chosen.push_back(Joined(gNav->folder, e->name));
    }
    // With nothing selected, the folder being shown is itself the choice.
    if (chosen.empty() && kind == kOVNavChooseFolder) chosen.push_back(gNav->folder);
    if (chosen.empty()) {
        OVringbell();
        return;
    }
    gNav->answer.chosen = chosen;
    Finish(kind == kOVNavChooseFolder ? kNavUserActionChoose : kNavUserActionOpen);
}

// Return in the path line: the folder typed there, or a word why not.
void GoToTypedFolder() {
    const std::string typed = FieldText(kPathField);
    const std::string path = TypedPath(typed, gNav->folder);
    if (GoTo(path)) return;
    // GoTo gives just one failure for several causes, so the path is tested again to choose the
    // message: an existing folder means it may not be read, anything else that it is not there.
    if (IsFolder(path)) {
        const std::string message = "The folder " + Quoted(typed) + " cannot be opened.";
        NewCenteredAlert(kAlertNoteAlert, message.c_str(), "You do not have permission to see its contents.", "OK",
                         nullptr, nullptr, 0, 0);
    } else {
        SayNoSuchFolder(typed);
    }
    // A failed GoTo leaves the typed text in the line, so the folder really shown is put back.
    SetFieldText(kPathField, gNav->folder);
}

void GoUp() {
    if (gNav->folder != "/") GoTo(Parent(gNav->folder));
}

// ----------------------------------------------------------- new folder

struct NewFolderAsk {
    WindowRef window;
    UInt32 answer;  // 'ok  ' or 'not!'
};

OSStatus NewFolderCommand(EventHandlerCallRef, EventRef event, void* refCon) {
    NewFolderAsk* ask = static_cast<NewFolderAsk*>(refCon);
    HICommand command;
    if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr,
                          &command) != noErr ||
        (command.commandID != 'ok  ' && command.commandID != 'not!'))
        return eventNotHandledErr;
    ask->answer = command.commandID;
    QuitAppModalLoopForWindow(ask->window);
    return noErr;
}

// Asks for the new folder's name; "" when the person cancelled.
std::string AskNewFolderName() {
    IBNibRef nib = nullptr;
    // Starting with 'not!' makes a loop that ends without either button count as cancelled.
    NewFolderAsk ask = {nullptr, 'not!'};
    if (CreateNibReference(CFSTR("NavWindow"), &nib) != noErr) return "";
    CreateWindowFromNib(nib, CFSTR("NewFolder"), &ask.window);
    DisposeNibReference(nib);
    if (!ask.window) return "";
    EventTypeSpec command = {kEventClassCommand, kEventCommandProcess};
    InstallWindowEventHandler(ask.window, NewFolderCommand, 1, &command, &ask, nullptr);
    RepositionWindow(ask.window, gNav->window, kWindowCenterOnParentWindow);
    ShowWindow(ask.window);
    SelectWindow(ask.window);
    SetUserFocusWindow(ask.window);
    ControlRef field = GetControlByRefID(ask.window, kNewFolderName);
    SetKeyboardFocus(ask.window, field, kControlFocusNextPart);
    TextBoxControlSelectAll(field);
    RunAppModalLoopForWindow(ask.window);
    std::string name;
    CFStringRef text = nullptr;
    // The text is read before DisposeWindow, because the field goes away with its window.
    if (ask.answer == 'ok  ' && GetControlData(field, kControlEditTextPart, kControlEditTextCFStringTag, sizeof text,
                                               &text, nullptr) == noErr && text) {
        name = OVCFStringUTF8(text);
        CFRelease(text);
    }
    DisposeWindow(ask.window);
    // The parent dialog is still in its own modal loop and needs the keyboard back.
    SelectWindow(gNav->window);
    SetUserFocusWindow(gNav->window);
    return name;
}

// The New Folder button: makes the folder named in the folder shown and
// goes into it.
void NewFolder() {
    const std::string name = AskNewFolderName();
    // Cancelling and confirming an empty name look the same here, and both do nothing.
    if (name.empty()) return;
    std::string problem;
    // The name is checked first, so mkdir runs just for a single path component. When mkdir fails,
    // errno is read at once, before another call can change it. The mode 0777 is still narrowed by
    // the process's umask.
    if (name.find('/') != std::string::npos || name == "." || name == "..")
        problem = "A folder name cannot contain \"/\" or be \".\" or \"..\".";
    else if (mkdir(Joined(gNav->folder, name).c_str(), 0777) != 0)
        problem = errno == EEXIST ? "An item of that name already exists in this folder." : strerror(errno);
    if (!problem.empty()) {
        const std::string message = "The folder " + Quoted(name) + " could not be made.";
        NewCenteredAlert(kAlertNoteAlert, message.c_str(), problem.c_str(), "OK", nullptr, nullptr, 0, 0);
        return;
    }
    GoTo(Joined(gNav->folder, name));
}

// ----------------------------------------------------------- the list

OSStatus ItemData(ControlRef, DataBrowserItemID item, DataBrowserPropertyID property, DataBrowserItemDataRef data,
                  Boolean setValue) {
    const Entry* e = gNav ? EntryOf(item) : nullptr;
    // The list is read-only, so a request to set a value is refused, as is one for an id without
    // an entry.
    if (setValue || !e) return errDataBrowserPropertyNotSupported;
    auto text = [&](const std::string& s) {
        CFStringRef t = CFStringCreateWithCString(nullptr, s.c_str(), kCFStringEncodingUTF8);
        SetDataBrowserItemDataText(data, t);
        if (t) CFRelease(t);
        return noErr;
    };
    switch (property) {
    // The slash is added for display only; the entry keeps the bare name that paths are built
    // from. "data" is shown as "data/", while ".." stays as it is, and so does a package, whose
    // folder flag is false.
    case kNameColumn: return text(e->folder && !e->up ? e->name + "/" : e->name);
    case kKindColumn: return text(e->up ? "Enclosing folder" : e->folder ? "Folder" : e->package ? "Document" : "File");
    case kDataBrowserItemIsSelectableProperty:
        // A choose-folder dialog lists folders only; a save dialog's files
        // give their name.
        return SetDataBrowserItemDataBooleanValue(data, true);
    default: return errDataBrowserPropertyNotSupported;
    }
}

// Name takes the keys with its text selected, so that a name or path typed
// at once replaces it.
void FocusName() {
    ControlRef name = Control(kNameField);
    if (!name) return;
    SetKeyboardFocus(gNav->window, name, kControlFocusNextPart);
    TextBoxControlSelectAll(name);
}

void Notification(ControlRef, DataBrowserItemID item, DataBrowserItemNotification message) {
    if (!gNav) return;
    const Entry* e = EntryOf(item);
    if (message == kDataBrowserItemDoubleClicked && e) {
        if (e->folder) {
            // The click gave the list the keys: a name typed next is for Name.
            if (GoTo(Joined(gNav->folder, e->name))) FocusName();
        } else {
            // Assigning replaces the earlier selection, so Accept sees this row alone even if
            // several were selected before.
            SetDataBrowserSelectedItems(Control(kList), 1, &item, kDataBrowserItemsAssign);
            Accept();
        }
        return;
    }
    // The whole selection is read again, because the item passed in does not tell how many rows
    // are selected now.
    if (message == kDataBrowserSelectionSetChanged) {
        std::vector<DataBrowserItemID> items = Selected();
        const Entry* single = items.size() == 1 ? EntryOf(items[0]) : nullptr;
        // The name field follows a file chosen alone (a save keeps its own
        // name unless a file is chosen).
        if (single && !single->folder) SetFieldText(kNameField, single->name);
        else if (gNav->record->kind != kOVNavPutFile) SetFieldText(kNameField, "");
    }
}

// ----------------------------------------------------------- events

OSStatus Command(EventHandlerCallRef, EventRef event, void*) {
    HICommand command;
    if (!gNav || GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr,
                                   &command) != noErr)
        return eventNotHandledErr;
    switch (command.commandID) {
    case 'ok  ': Accept(); return noErr;
    case 'not!': Finish(kNavUserActionCancel); return noErr;
    case 'NFld': NewFolder(); return noErr;
    case 'Nkin': {
        ControlRef popup = Control(kPopup);
        // The control counts from 1 and the record's popup from 0, so value 3 is index 2. Without
        // a popup the index is -1 and nothing happens.
        const int index = popup ? int(GetControl32BitValue(popup)) - 1 : -1;
        if (index >= 0 && index != OVNavPopupSelection(gNav->dialog)) {
            // The choice must be made before GoTo, since the listing asks for entries through the
            // same dialog.
            OVNavPickPopup(gNav->dialog, index);
            GoTo(gNav->folder);  // the filter may show other entries now
        }
        return noErr;
    }
    default: return eventNotHandledErr;
    }
}

// Return, Enter and Escape wherever the focus is; Backspace goes up from
// the list; Return in the path line goes to the folder typed.
OSStatus Keys(EventHandlerCallRef next, EventRef event, void* refCon) {
    UInt32 keyCode = 0, modifiers = 0;
    GetEventParameter(event, kEventParamKeyCode, typeUInt32, nullptr, sizeof keyCode, nullptr, &keyCode);
    GetEventParameter(event, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof modifiers, nullptr, &modifiers);
    const SInt32 from = SInt32(reinterpret_cast<intptr_t>(refCon));
    // Key presses with Command held are passed on untouched, so that shortcuts keep working.
    if (!gNav || (modifiers & cmdKey)) return CallNextEventHandler(next, event);
    switch (keyCode) {
    case kOVKeyCodeEscape: Finish(kNavUserActionCancel); return noErr;
    case kOVKeyCodeReturn:
    case kOVKeyCodeEnter:
        if (from == kPathField) {
            GoToTypedFolder();
        } else {
            Accept();
        }
        return noErr;
    case kOVKeyCodeDelete:
        // Outside the list Backspace must reach the text field, where it deletes a character.
        if (from != kList) break;
        GoUp();
        return noErr;
    default: break;
    }
    return CallNextEventHandler(next, event);
}

// Id 0 installs the handler on the window itself, which catches keys that none of the controls has
// handled.
void InstallKeys(SInt32 id) {
    ControlRef c = id ? Control(id) : nullptr;
    EventTypeSpec key = {kEventClassKeyboard, kEventRawKeyDown};
    EventTargetRef target = c ? GetControlEventTarget(c) : GetWindowEventTarget(gNav->window);
    InstallEventHandler(target, Keys, 1, &key, reinterpret_cast<void*>(intptr_t(id)), nullptr);
}

// ----------------------------------------------------------- set-up

const char* ActionTitle(OVNavKind kind) {
    switch (kind) {
    case kOVNavPutFile: return "Save";
    case kOVNavChooseFolder: return "Choose";
    default: return "Open";
    }
}

std::string WindowTitle(const OVNavRecord& r) {
    if (!r.title.empty()) return r.title;
    switch (r.kind) {
    case kOVNavPutFile: return "Save As";
    case kOVNavChooseFolder: return "Choose a Folder";
    default: return "Open";
    }
}

void SetTitle(ControlRef c, const std::string& s) {
    CFStringRef t = CFStringCreateWithCString(nullptr, s.c_str(), kCFStringEncodingUTF8);
    SetControlTitleWithCFString(c, t);
    if (t) CFRelease(t);
}

void SetUpPopup(const OVNavRecord& r) {
    ControlRef popup = Control(kPopup);
    if (!popup) return;
    if (r.popup.empty()) {
        HideControl(popup);
        if (ControlRef label = Control(kPopupLabel)) HideControl(label);
        return;
    }
    CFStringVector texts;
    // Each popup text yields one menu row, separators included, so that row k stays index k - 1 of
    // the record. Leaving a row out would shift every choice after it.
    for (const std::string& s : r.popup)
        texts.push_back(CFStringCreateWithCString(nullptr, s == "-" ? "SEPARATOR" : s.c_str(), kCFStringEncodingUTF8));
    MakeCtlMenuFromCFStringVector(popup, texts);
    for (CFStringRef t : texts)
        if (t) CFRelease(t);
    // The maximum goes first because a control limits its value to its range. A selected index of
    // 2 becomes value 3, and a negative one, meaning no choice, becomes 1.
    SetControl32BitMaximum(popup, SInt32(r.popup.size()));
    SetControl32BitValue(popup, r.popupSelected >= 0 ? r.popupSelected + 1 : 1);
    if (r.kind != kOVNavGetFile)
        if (ControlRef label = Control(kPopupLabel)) SetTitle(label, "Format:");
}

// gNav must already be set, since Control works through its window. The window is stored there as
// soon as it is made, so after a false the caller still has to dispose of one that exists.
bool MakeWindow(const OVNavRecord& r) {
    IBNibRef nib = nullptr;
    if (CreateNibReference(CFSTR("NavWindow"), &nib) != noErr) return false;
    const OSStatus made = CreateWindowFromNib(nib, CFSTR("NavDialog"), &gNav->window);
    DisposeNibReference(nib);
    if (made != noErr || !gNav->window) return false;
    CFStringRef title = CFStringCreateWithCString(nullptr, WindowTitle(r).c_str(), kCFStringEncodingUTF8);
    SetWindowTitleWithCFString(gNav->window, title);
    if (title) CFRelease(title);
    if (ControlRef message = Control(kMessageText)) {
        // Without a window manager nobody draws the title: the line above
        // the list says what the dialog is for.
        const std::string line = r.message.empty() ? WindowTitle(r) : r.message;
        CFStringRef text = CFStringCreateWithCString(nullptr, line.c_str(), kCFStringEncodingUTF8);
        SetControlData(message, 0, kControlStaticTextCFStringTag, sizeof text, &text);
        if (text) CFRelease(text);
    }
    if (ControlRef action = Control(kActionButton)) SetTitle(action, ActionTitle(r.kind));
    SetUpPopup(r);
    if (ControlRef list = Control(kList)) {
        DataBrowserCallbacks callbacks;
        InitDataBrowserCallbacks(&callbacks);
        // The callbacks are in place before the first GoTo adds rows, so the list can ask for
        // their texts as soon as it draws them.
        callbacks.itemDataCallback = ItemData;
        callbacks.itemNotificationCallback = Notification;
        SetDataBrowserCallbacks(list, &callbacks);
        // Only an open dialog whose flags allow it takes several rows; save and choose-folder
        // dialogs are held to one.
        const bool several = r.kind == kOVNavGetFile && (r.optionFlags & kNavAllowMultipleFiles);
        SetDataBrowserSelectionFlags(list, several ? kDataBrowserCmdTogglesSelection : kDataBrowserSelectOnlyOne);
    }
    EventTypeSpec command = {kEventClassCommand, kEventCommandProcess};
    InstallWindowEventHandler(gNav->window, Command, 1, &command, nullptr, nullptr);
    for (SInt32 id : {SInt32(kPathField), SInt32(kList), SInt32(kNameField), SInt32(0)}) InstallKeys(id);
    RepositionWindow(gNav->window, nullptr, kWindowCenterOnMainScreen);
    return true;
}

}  // namespace

std::string NavWindowStartFolder() {
    if (!gStartFolder.empty() && IsFolder(gStartFolder)) return gStartFolder;
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) ? cwd : "/";
}

// The folder is stored unchecked; NavWindowStartFolder falls back to the working directory if it
// is empty or not a folder.
void NavWindowSetStartFolder(const std::string& folder) { gStartFolder = folder; }

// Runs one dialog from start to end and returns when it is answered. The order matters: gNav is
// set before the window is built, the window before GoTo fills its controls, and the first folder
// is listed before the window is shown. From then on the event handlers do the work until Finish
// ends the modal loop.
OVNavAnswer PresentNavWindow(NavDialogRef dialog, const OVNavRecord& record) {
    OVNavAnswer cancelled;
    if (gNav || OVForcedQuit()) return cancelled;  // one at a time; nobody answers while quitting
    NavWindow nav;
    nav.dialog = dialog;
    nav.record = &record;
    gNav = &nav;
    if (!MakeWindow(record)) {
        // MakeWindow can fail after the window was created, so it is disposed of here.
        if (nav.window) DisposeWindow(nav.window);
        gNav = nullptr;
        return cancelled;
    }
    // Tries the record's own location, then the remembered or working folder, then the root, until
    // one can be shown.
    if (record.location.empty() || !GoTo(record.location))
        if (!GoTo(NavWindowStartFolder())) GoTo("/");
    if (record.kind == kOVNavPutFile) SetFieldText(kNameField, record.saveFileName);
    ShowWindow(nav.window);
    SelectWindow(nav.window);
    SetUserFocusWindow(nav.window);
    FocusName();
    RunAppModalLoopForWindow(nav.window);
    if (!nav.done) nav.answer = cancelled;  // the loop ended without an answer (a forced quit)
    // Finish also marks a cancelled dialog as done, so the next one starts where the person had
    // got to even after Cancel.
    if (nav.done) gStartFolder = nav.folder;
    // gNav is cleared after this, so a callback that runs while the window is being torn down
    // still finds a valid state.
    DisposeWindow(nav.window);
    gNav = nullptr;
    return nav.answer;
}

void InstallNavWindowPresenter() { OVSetNavPresenter(PresentNavWindow); }
