// Navigation Services: the get-file, put-file and choose-folder dialogs as
// a model that a test scripts and the presenter answers.
//
// [x] NavGetDefaultDialogCreationOptions, NavCreateGetFileDialog,
//     NavCreatePutFileDialog, NavCreateChooseFolderDialog, NavDialogRun,
//     NavDialogGetReply, NavDisposeReply, NavDialogDispose,
//     NavDialogGetUserAction, NavDialogGetSaveFileName,
//     NavCustomControl (kNavCtlSelectCustomType, kNavCtlGetSelection)
// [x] the event procedure hears start, the popup choice, the user action
//     and the end; the filter decides each item of the folder shown
// [x] every dialog run is recorded: kind, options, the popup's texts, the
//     items the filter let through, the answer
// [x] a presenter browses folders through the dialog's filter and picks
//     popup entries while the dialog is up (OVNavListFolder, OVNavPickPopup)
// [ ] previews, type lists, translation, sheets, the "Recent" menus
// Differences from the Mac behaviour:
// - A run is one decision: the person may pick a popup entry, then chooses
//   items (open, choose) or a folder and a name (save), or cancels.
// - The filter receives the item's FSRef (null for an item that is not in
//   the file system) and whether it is a folder, not an AEDesc.
// - The modality is recorded; every dialog runs to its end before
//   NavDialogRun returns (application-modal).
// - With neither a script nor a presenter the dialog is cancelled, with a
//   line on standard error; so is every dialog while the application is
//   made to quit (OVForcedQuit).
#pragma once

#include <string>
#include <vector>

#include "platform/carbon/appleevents/AppleEvents.h"
#include "platform/carbon/events/CarbonTypes.h"
#include "platform/cf/CFArray.h"
#include "platform/cf/CFString.h"
#include "platform/files/Files.h"

typedef struct OpaqueNavDialogRef* NavDialogRef;

typedef UInt32 NavDialogOptionFlags;
enum : NavDialogOptionFlags {
  kNavNoTypePopup = 0x00000001,
  kNavDontAutoTranslate = 0x00000002,
  kNavDontAddTranslateItems = 0x00000004,
  kNavAllFilesInPopup = 0x00000010,
  kNavAllowStationery = 0x00000020,
  kNavAllowPreviews = 0x00000040,
  kNavAllowMultipleFiles = 0x00000080,
  kNavAllowInvisibleFiles = 0x00000100,
  kNavDontResolveAliases = 0x00000200,
  kNavSelectDefaultLocation = 0x00000400,
  kNavSelectAllReadableItem = 0x00000800,
  kNavSupportPackages = 0x00001000,
  kNavAllowOpenPackages = 0x00002000,
  kNavDontAddRecents = 0x00004000,
  kNavDontUseCustomFrame = 0x00008000,
  kNavDontConfirmReplacement = 0x00010000,
  kNavPreserveSaveFileExtension = 0x00020000,
  kNavDefaultNavDlogOptions = 0x000000E4,
};

typedef UInt32 WindowModality;
enum : WindowModality {
  kWindowModalityNone = 0,
  kWindowModalitySystemModal = 1,
  kWindowModalityAppModal = 2,
  kWindowModalityWindowModal = 3,
};

struct NavDialogCreationOptions {
  UInt16 version;
  NavDialogOptionFlags optionFlags;
  CFStringRef clientName;         // not owned
  CFStringRef windowTitle;
  CFStringRef actionButtonLabel;
  CFStringRef cancelButtonLabel;
  CFStringRef saveFileName;       // default name of a put-file dialog
  CFStringRef message;
  UInt32 preferenceKey;
  CFArrayRef popupExtension;      // CFStrings: the custom popup's entries
  WindowModality modality;
  WindowRef parentWindow;
};

typedef UInt32 NavEventCallbackMessage;
enum : NavEventCallbackMessage {
  kNavCBEvent = 0,
  kNavCBStart = 2,
  kNavCBTerminate = 3,
  kNavCBPopupMenuSelect = 8,
  kNavCBAccept = 9,
  kNavCBCancel = 10,
  kNavCBUserAction = 12,
};

typedef UInt32 NavUserAction;
enum : NavUserAction {
  kNavUserActionNone = 0,
  kNavUserActionCancel = 1,
  kNavUserActionOpen = 2,
  kNavUserActionSaveAs = 3,
  kNavUserActionChoose = 4,
};

// The popup entry chosen: menuType is its index in popupExtension.
struct NavMenuItemSpec {
  UInt16 version;
  OSType menuCreator;
  OSType menuType;
  Str255 menuItemName;
};

struct NavCBRec {
  UInt16 version;
  NavDialogRef context;
  WindowRef window;
  void* param;                // kNavCBPopupMenuSelect: the NavMenuItemSpec
  NavUserAction userAction;   // kNavCBUserAction
};
typedef NavCBRec* NavCBRecPtr;

struct NavFileOrFolderInfo {
  UInt16 version;
  Boolean isFolder;
};
typedef UInt32 NavFilterModes;
constexpr NavFilterModes kNavFilteringBrowserList = 0;

typedef void (*NavEventProcPtr)(NavEventCallbackMessage message, NavCBRecPtr params, void* callBackUD);
typedef NavEventProcPtr NavEventUPP;
typedef Boolean (*NavObjectFilterProcPtr)(const FSRef* item, const NavFileOrFolderInfo* info, void* callBackUD,
                                          NavFilterModes mode);
typedef NavObjectFilterProcPtr NavObjectFilterUPP;
inline NavEventUPP NewNavEventUPP(NavEventProcPtr p) { return p; }
inline void DisposeNavEventUPP(NavEventUPP) {}
inline NavObjectFilterUPP NewNavObjectFilterUPP(NavObjectFilterProcPtr p) { return p; }
inline void DisposeNavObjectFilterUPP(NavObjectFilterUPP) {}

struct NavReplyRecord {
  UInt16 version;
  Boolean validRecord;
  Boolean replacing;           // the name chosen exists in the folder
  Boolean isStationery;
  AEDescList selection;        // typeFSRef items: chosen items, or the save folder
  CFStringRef saveFileName;    // owned by the reply (save dialogs)
};

typedef UInt32 NavCustomControlMessage;
enum : NavCustomControlMessage {
  kNavCtlSetLocation = 3,        // param: the FSRef of the folder to show first
  kNavCtlSelectCustomType = 26,  // param: the NavMenuItemSpec to show as chosen
  kNavCtlGetSelection = 42,      // param: a UInt32 that receives the popup index
};

constexpr OSStatus kNavInvalidSystemConfigErr = -5696;
constexpr OSStatus kNavMissingKindStringErr = -5699;
constexpr OSStatus kNavInvalidCustomControlMessageErr = -5697;

OSStatus NavGetDefaultDialogCreationOptions(NavDialogCreationOptions* options);
OSStatus NavCreateGetFileDialog(const NavDialogCreationOptions* options, void* typeList, NavEventUPP eventProc,
                                void* previewProc, NavObjectFilterUPP filterProc, void* callBackUD,
                                NavDialogRef* outDialog);
OSStatus NavCreatePutFileDialog(const NavDialogCreationOptions* options, OSType fileType, OSType fileCreator,
                                NavEventUPP eventProc, void* callBackUD, NavDialogRef* outDialog);
OSStatus NavCreateChooseFolderDialog(const NavDialogCreationOptions* options, NavEventUPP eventProc,
                                     NavObjectFilterUPP filterProc, void* callBackUD, NavDialogRef* outDialog);
// Runs the dialog to its end (start, popup choice, user action, terminate).
OSStatus NavDialogRun(NavDialogRef dialog);
NavUserAction NavDialogGetUserAction(NavDialogRef dialog);
// A valid reply after an open, save or choose action; userCanceledErr otherwise.
OSStatus NavDialogGetReply(NavDialogRef dialog, NavReplyRecord* reply);
OSStatus NavDisposeReply(NavReplyRecord* reply);
CFStringRef NavDialogGetSaveFileName(NavDialogRef dialog);
OSStatus NavCustomControl(NavDialogRef dialog, NavCustomControlMessage message, void* param);
void NavDialogDispose(NavDialogRef dialog);

// ---------------------------------------------------------------- model

enum OVNavKind { kOVNavGetFile = 1, kOVNavPutFile = 2, kOVNavChooseFolder = 3 };

// What the person does in one run of a dialog.
struct OVNavAnswer {
  int popupItem = -1;               // popup entry picked (index), -1 none
  std::string folder;               // folder looked at; for a save the folder saved in
  std::vector<std::string> chosen;  // paths chosen (open, choose folder)
  std::string saveName;             // name typed (save)
  NavUserAction action = kNavUserActionCancel;
};

// What one run showed and how it was answered.
struct OVNavRecord {
  OVNavKind kind;
  std::string clientName;
  std::string title;
  std::string message;
  std::string saveFileName;          // the default name offered
  NavDialogOptionFlags optionFlags;
  WindowModality modality;
  OSType fileType, fileCreator;      // put-file
  std::vector<std::string> popup;    // the custom popup's texts
  int popupSelected;                 // entry shown as chosen when the answer came
  std::string location;              // folder to show first ("" the presenter's choice)
  std::vector<std::string> shown;    // names in the folder the filter let through, sorted
  OVNavAnswer answer;
};

// Queues the answer of the next dialog run.
void OVScriptNavAnswer(const OVNavAnswer& answer);
std::vector<OVNavRecord> OVShownNavDialogs();
void OVClearNavDialogs();
// The presenter shows the dialog (the record so far) and fills the answer;
// while it runs it may list folders and pick popup entries through the
// dialog (below). An entry picked that way is already heard: the answer's
// popupItem then stays -1.
typedef OVNavAnswer (*OVNavPresenter)(NavDialogRef dialog, const OVNavRecord& record);
void OVSetNavPresenter(OVNavPresenter presenter);
OVNavPresenter OVGetNavPresenter();

// One entry of a folder as the dialog shows it.
struct OVNavItem {
  std::string name;
  bool folder = false;
};
// The entries of a folder that the dialog's filter lets through (a
// choose-folder dialog shows folders only; names starting with a dot only
// with kNavAllowInvisibleFiles): folders first, then files, each by name
// without regard to case. Empty when the folder cannot be read.
std::vector<OVNavItem> OVNavListFolder(NavDialogRef dialog, const std::string& folder);
// The person picks popup entry `index`: the event procedure hears
// kNavCBPopupMenuSelect (the filter may then decide differently).
void OVNavPickPopup(NavDialogRef dialog, int index);
// The entry shown as chosen (-1 none).
int OVNavPopupSelection(NavDialogRef dialog);
