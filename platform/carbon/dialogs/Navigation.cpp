// Navigation Services dialogs answered by a script, the presenter or a cancel.
#include "platform/carbon/dialogs/Navigation.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>

#include "platform/carbon/events/OVEventHarness.h"

// Runs file dialogs as a record plus callbacks to the application, with the choice coming from a
// script queue, the presenter or a cancel. The three create functions share Create, which copies
// the options as UTF-8. NavDialogRun sends the start event, obtains an answer, applies its popup
// choice, filters the chosen folder, and sends the action and terminate events; NavDialogGetReply
// then turns the stored answer into file references. The presenter lists folders and changes the
// popup through OVNavListFolder and OVNavPickPopup while the run is in progress. The queue, the
// shown list and the presenter are shared by the whole process.
struct OpaqueNavDialogRef {
  OVNavRecord record;
  NavEventUPP eventProc = nullptr;
  NavObjectFilterUPP filterProc = nullptr;
  void* callBackUD = nullptr;
  int popupSelected = -1;
  NavUserAction action = kNavUserActionNone;
  bool ran = false;
};

namespace {

std::deque<OVNavAnswer> gAnswers;
std::vector<OVNavRecord> gShown;
OVNavPresenter gPresenter = nullptr;

std::string Text(CFStringRef s) {
  if (!s) return "";
  const char* p = CFStringGetCStringPtr(s, kCFStringEncodingUTF8);
  if (p) return p;
  // The direct pointer may be null even for a valid string, so the text is converted here. The
  // length counts UTF-16 units, which need at most 3 bytes each in UTF-8; 5 units get 21 bytes,
  // terminator included.
  std::vector<char> buffer(4 * size_t(CFStringGetLength(s)) + 1);
  return CFStringGetCString(s, buffer.data(), CFIndex(buffer.size()), kCFStringEncodingUTF8) ? buffer.data() : "";
}

OSStatus Create(OVNavKind kind, const NavDialogCreationOptions* options, NavEventUPP eventProc,
                NavObjectFilterUPP filterProc, void* callBackUD, NavDialogRef* out) {
  if (!options || !out) return paramErr;
  auto* d = new (std::nothrow) OpaqueNavDialogRef;
  if (!d) return memFullErr;
  OVNavRecord& r = d->record;
  r.kind = kind;
  r.clientName = Text(options->clientName);
  r.title = Text(options->windowTitle);
  r.message = Text(options->message);
  r.saveFileName = Text(options->saveFileName);
  r.optionFlags = options->optionFlags;
  r.modality = options->modality;
  r.fileType = r.fileCreator = 0;
  r.popupSelected = -1;
  // Entries keep the array's order, since a popup item is later identified by its index in this
  // list.
  if (options->popupExtension)
    for (CFIndex i = 0; i < CFArrayGetCount(options->popupExtension); ++i)
      r.popup.push_back(Text(static_cast<CFStringRef>(CFArrayGetValueAtIndex(options->popupExtension, i))));
  d->eventProc = eventProc;
  d->filterProc = filterProc;
  d->callBackUD = callBackUD;
  *out = d;
  return noErr;
}

void Send(NavDialogRef d, NavEventCallbackMessage message, void* param, NavUserAction action) {
  if (!d->eventProc) return;
  // The record lives on the stack and is valid only during the call. Its context is the dialog
  // itself, which lets the callback use NavCustomControl on it.
  NavCBRec rec{};
  rec.context = d;
  rec.param = param;
  rec.userAction = action;
  d->eventProc(message, &rec, d->callBackUD);
}

bool Shows(NavDialogRef d, const std::string& path, bool isFolder) {
  NavFileOrFolderInfo info{0, Boolean(isFolder)};
  FSRef ref;
  const bool made = FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr) == noErr;
  // The filter still gets a call when no file reference could be made, with a null item; it has to
  // cope with that.
  bool show = d->filterProc ? d->filterProc(made ? &ref : nullptr, &info, d->callBackUD, kNavFilteringBrowserList)
                            : true;
  // Applied after the filter, so the application's filter sees files too but cannot bring them
  // into a folder chooser.
  if (d->record.kind == kOVNavChooseFolder && !isFolder) show = false;
  return show;
}

// The names of the folder's items that the filter lets through, sorted.
std::vector<std::string> Filtered(NavDialogRef d, const std::string& folder) {
  std::vector<std::string> shown;
  DIR* dir = folder.empty() ? nullptr : opendir(folder.c_str());
  if (!dir) return shown;
  while (dirent* e = readdir(dir)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    const std::string path = folder + "/" + e->d_name;
    struct stat st;
    // stat follows symbolic links: a link to a folder counts as a folder, and a dangling link is
    // left out.
    if (stat(path.c_str(), &st) != 0) continue;
    if (Shows(d, path, S_ISDIR(st.st_mode))) shown.push_back(e->d_name);
  }
  closedir(dir);
  std::sort(shown.begin(), shown.end());
  return shown;
}

void SelectPopup(NavDialogRef d, int index) {
  // An index outside the popup, such as -1 for no choice, changes nothing and sends no event.
  if (index < 0 || index >= int(d->record.popup.size())) return;
  // Stored before the event, so a callback that asks for the selection already gets the new index.
  d->popupSelected = index;
  NavMenuItemSpec spec{};
  spec.menuType = OSType(index);
  const std::string& text = d->record.popup[size_t(index)];
  // The name is a Pascal string, a length byte followed by the text: "AIFF" becomes 4 and four
  // bytes. The length byte can hold no more than 255, so longer text is cut.
  spec.menuItemName[0] = UInt8(std::min<size_t>(text.size(), 255));
  memcpy(spec.menuItemName + 1, text.data(), spec.menuItemName[0]);
  Send(d, kNavCBPopupMenuSelect, &spec, kNavUserActionNone);
}

}  // namespace

OSStatus NavGetDefaultDialogCreationOptions(NavDialogCreationOptions* options) {
  if (!options) return paramErr;
  *options = NavDialogCreationOptions{};
  options->optionFlags = kNavDefaultNavDlogOptions;
  options->modality = kWindowModalityAppModal;
  return noErr;
}

OSStatus NavCreateGetFileDialog(const NavDialogCreationOptions* options, void*, NavEventUPP eventProc, void*,
                                NavObjectFilterUPP filterProc, void* callBackUD, NavDialogRef* outDialog) {
  return Create(kOVNavGetFile, options, eventProc, filterProc, callBackUD, outDialog);
}

OSStatus NavCreatePutFileDialog(const NavDialogCreationOptions* options, OSType fileType, OSType fileCreator,
                                NavEventUPP eventProc, void* callBackUD, NavDialogRef* outDialog) {
  OSStatus status = Create(kOVNavPutFile, options, eventProc, nullptr, callBackUD, outDialog);
  // The pointer is set only on success, so the type and creator must not be written after a
  // failure.
  if (status == noErr) {
    (*outDialog)->record.fileType = fileType;
    (*outDialog)->record.fileCreator = fileCreator;
  }
  return status;
}

OSStatus NavCreateChooseFolderDialog(const NavDialogCreationOptions* options, NavEventUPP eventProc,
                                     NavObjectFilterUPP filterProc, void* callBackUD, NavDialogRef* outDialog) {
  return Create(kOVNavChooseFolder, options, eventProc, filterProc, callBackUD, outDialog);
}

OSStatus NavDialogRun(NavDialogRef d) {
  if (!d) return paramErr;
  // Sent before an answer is sought, because the callback may choose a popup item or a starting
  // location here, and the presenter reads both from the record.
  Send(d, kNavCBStart, nullptr, kNavUserActionNone);
  OVNavRecord& r = d->record;
  OVNavAnswer answer;
  if (OVForcedQuit()) {
    // Nobody answers while the application is made to quit.
    fprintf(stderr, "navigation dialog \"%s\" cancelled (quitting)\n", r.title.c_str());
  } else if (!gAnswers.empty()) {
    answer = gAnswers.front();
    gAnswers.pop_front();
  } else if (gPresenter) {
    r.popupSelected = d->popupSelected;
    answer = gPresenter(d, r);
  } else {
    fprintf(stderr, "navigation dialog \"%s\" cancelled (no presenter)\n", r.title.c_str());
  }
  // Comes before the filtering below, since the application's filter may depend on the popup item
  // its callback has just been told of.
  SelectPopup(d, answer.popupItem);
  r.shown = Filtered(d, answer.folder);
  r.popupSelected = d->popupSelected;
  r.answer = answer;
  // The action and the ran flag are set before the events below, so a callback can already ask for
  // the action and the reply from inside them.
  d->action = answer.action;
  d->ran = true;
  // This copy is taken before the closing events; what their callbacks change in the dialog does
  // not show in it.
  gShown.push_back(r);
  // An answer with no action is reported as a cancel, just as NavDialogGetReply treats it.
  if (answer.action == kNavUserActionCancel || answer.action == kNavUserActionNone)
    Send(d, kNavCBCancel, nullptr, kNavUserActionCancel);
  else
    Send(d, kNavCBUserAction, nullptr, answer.action);
  // The dialog is not touched after this call, so a callback that disposes of it here leaves no
  // dangling use in this function.
  Send(d, kNavCBTerminate, nullptr, answer.action);
  return noErr;
}

NavUserAction NavDialogGetUserAction(NavDialogRef d) { return d ? d->action : kNavUserActionNone; }

OSStatus NavDialogGetReply(NavDialogRef d, NavReplyRecord* reply) {
  if (!d || !reply) return paramErr;
  *reply = NavReplyRecord{};
  // Done before the early return, so that a reply for a cancelled dialog can still be passed to
  // NavDisposeReply.
  AEInitializeDescInline(&reply->selection);
  if (!d->ran || d->action == kNavUserActionCancel || d->action == kNavUserActionNone) return userCanceledErr;
  OSStatus status = AECreateList(nullptr, 0, false, &reply->selection);
  if (status != noErr) return status;
  const OVNavAnswer& a = d->record.answer;
  std::vector<std::string> items = a.chosen;
  // A save replies with the folder alone; the file need not exist yet, and its name travels
  // separately in saveFileName.
  if (d->record.kind == kOVNavPutFile) items = {a.folder};
  for (const std::string& path : items) {
    FSRef ref;
    // A path that cannot be resolved is skipped, so the list may be shorter than the choice, or
    // empty, while the record is still marked valid.
    if (FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr) != noErr) continue;
    // Index 0 appends to the list, which keeps the order of the choice.
    AEPutPtr(&reply->selection, 0, typeFSRef, &ref, sizeof ref);
  }
  if (d->record.kind == kOVNavPutFile) {
    // The reply owns this string until NavDisposeReply releases it.
    reply->saveFileName = CFStringCreateWithCString(nullptr, a.saveName.c_str(), kCFStringEncodingUTF8);
    struct stat st;
    // Tells whether something already has that name: folder "/Music" and name "a.aif" test
    // "/Music/a.aif".
    reply->replacing = stat((a.folder + "/" + a.saveName).c_str(), &st) == 0;
  }
  reply->validRecord = true;
  return noErr;
}

OSStatus NavDisposeReply(NavReplyRecord* reply) {
  if (!reply) return paramErr;
  AEDisposeDesc(&reply->selection);
  if (reply->saveFileName) CFRelease(reply->saveFileName);
  // Cleared so that disposing the same reply twice does not release the string twice.
  reply->saveFileName = nullptr;
  reply->validRecord = false;
  return noErr;
}

CFStringRef NavDialogGetSaveFileName(NavDialogRef d) {
  if (!d || !d->ran) return nullptr;
  static CFStringRef last = nullptr;
  // The one string is shared by all dialogs and owned here. The caller must not release it, and
  // must retain or copy it to keep it beyond the next call.
  if (last) CFRelease(last);
  last = CFStringCreateWithCString(nullptr, d->record.answer.saveName.c_str(), kCFStringEncodingUTF8);
  return last;
}

OSStatus NavCustomControl(NavDialogRef d, NavCustomControlMessage message, void* param) {
  if (!d || !param) return paramErr;
  switch (message) {
  case kNavCtlSelectCustomType: {
    const NavMenuItemSpec* spec = static_cast<const NavMenuItemSpec*>(param);
    // The type is unsigned, so one comparison bounds the index: with 3 entries, 0 to 2 pass. No
    // select event follows, unlike in SelectPopup, so a callback can use this without being called
    // again.
    if (spec->menuType >= d->record.popup.size()) return paramErr;
    d->popupSelected = int(spec->menuType);
    return noErr;
  }
  case kNavCtlGetSelection:
    *static_cast<UInt32*>(param) = UInt32(d->popupSelected);
    return noErr;
  case kNavCtlSetLocation: {
    char path[4096];
    // A failure leaves the earlier location in the record.
    if (FSRefMakePath(static_cast<const FSRef*>(param), reinterpret_cast<UInt8*>(path), sizeof path) != noErr)
      return paramErr;
    d->record.location = path;
    return noErr;
  }
  default: return kNavInvalidCustomControlMessageErr;
  }
}

void NavDialogDispose(NavDialogRef d) { delete d; }

void OVScriptNavAnswer(const OVNavAnswer& answer) { gAnswers.push_back(answer); }
std::vector<OVNavRecord> OVShownNavDialogs() { return gShown; }
void OVClearNavDialogs() {
  gShown.clear();
  gAnswers.clear();
}
void OVSetNavPresenter(OVNavPresenter presenter) { gPresenter = presenter; }
OVNavPresenter OVGetNavPresenter() { return gPresenter; }

std::vector<OVNavItem> OVNavListFolder(NavDialogRef d, const std::string& folder) {
  std::vector<OVNavItem> items;
  DIR* dir = d && !folder.empty() ? opendir(folder.c_str()) : nullptr;
  if (!dir) return items;
  const bool invisible = d->record.optionFlags & kNavAllowInvisibleFiles;
  while (dirent* e = readdir(dir)) {
    // Names starting with a dot need the invisible files option, and the entries for the folder
    // itself and its parent stay out even then.
    if (e->d_name[0] == '.' && (!invisible || !strcmp(e->d_name, ".") || !strcmp(e->d_name, ".."))) continue;
    // The root is handled apart so that its items read "/name" and not "//name".
    const std::string path = folder == "/" ? "/" + std::string(e->d_name) : folder + "/" + e->d_name;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) continue;
    const bool isFolder = S_ISDIR(st.st_mode);
    if (Shows(d, path, isFolder)) items.push_back({e->d_name, isFolder});
  }
  closedir(dir);
  // Folders come first, then names regardless of case. Names equal but for case fall back to byte
  // order, so folder "b" with files "a.txt" and "A.txt" gives b, A.txt, a.txt.
  std::sort(items.begin(), items.end(), [](const OVNavItem& a, const OVNavItem& b) {
    if (a.folder != b.folder) return a.folder;
    const int c = strcasecmp(a.name.c_str(), b.name.c_str());
    return c != 0 ? c < 0 : a.name < b.name;
  });
  return items;
}

void OVNavPickPopup(NavDialogRef d, int index) {
  // Goes through the same path as a scripted choice, so the application hears the select event; a
  // listing made earlier may then no longer match its filter.
  if (d) SelectPopup(d, index);
}

int OVNavPopupSelection(NavDialogRef d) { return d ? d->popupSelected : -1; }
