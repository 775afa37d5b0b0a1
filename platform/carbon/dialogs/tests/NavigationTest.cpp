// Navigation dialogs: scripted runs of the get-file, put-file and
// choose-folder dialogs, the events heard, the filter over a folder and the
// replies.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/carbon/dialogs/Navigation.h"

namespace {

// Events fills this through the dialog's callBackUD. The start values -1 and kNavUserActionNone
// differ from what the test expects, so an event that never arrives makes it fail.
struct Heard {
  std::vector<NavEventCallbackMessage> messages;
  int popup = -1;
  NavUserAction action = kNavUserActionNone;
};

// Every message is logged in order, but param is read as a NavMenuItemSpec only for
// kNavCBPopupMenuSelect, the one message for which it carries that type.
void Events(NavEventCallbackMessage message, NavCBRecPtr params, void* ud) {
  Heard* h = static_cast<Heard*>(ud);
  h->messages.push_back(message);
  if (message == kNavCBPopupMenuSelect) h->popup = int(static_cast<NavMenuItemSpec*>(params->param)->menuType);
  if (message == kNavCBUserAction) h->action = params->userAction;
}

// An item without an FSRef has no path to test, so it passes, as do folders. The length check
// comes first because size() - 4 would wrap around for a shorter path and compare would throw. For
// a path ending in "/b.dat" the last four characters are ".dat", so it is refused.
Boolean OnlyTxt(const FSRef* item, const NavFileOrFolderInfo* info, void*, NavFilterModes) {
  if (!item) return true;
  if (info->isFolder) return true;
  char path[1024];
  FSRefMakePath(item, reinterpret_cast<UInt8*>(path), sizeof path);
  std::string p(path);
  return p.size() > 4 && p.compare(p.size() - 4, 4, ".txt") == 0;
}

// The folder lives as long as this object, so it must outlast the dialog runs and the FSRefs that
// refer to it.
struct Scratch {
  std::string path;
  Scratch() {
    // mkdtemp overwrites the X's in place, so the pattern has to be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/ov_nav_test.XXXXXX";
    path = mkdtemp(pattern);
    std::ofstream(path + "/a.txt") << "a";
    std::ofstream(path + "/b.dat") << "b";
    std::filesystem::create_directory(path + "/sub");
  }
  ~Scratch() { std::filesystem::remove_all(path); }
};

}  // namespace

TEST(Navigation, GetFileHearsPopupActionAndFilters) {
  OVClearNavDialogs();
  Scratch s;
  NavDialogCreationOptions options;
  ASSERT_EQ(NavGetDefaultDialogCreationOptions(&options), noErr);
  EXPECT_EQ(options.modality, kWindowModalityAppModal);
  CFStringRef texts[] = {CFSTR("One"), CFSTR("Two")};
  // The array is created here and so owned by the test, which releases it only after the dialog is
  // disposed.
  options.popupExtension = CFArrayCreate(nullptr, reinterpret_cast<const void**>(texts), 2, &kCFTypeArrayCallBacks);
  options.clientName = CFSTR("OrvantaModel");
  Heard heard;
  NavDialogRef dialog = nullptr;
  ASSERT_EQ(NavCreateGetFileDialog(&options, nullptr, Events, nullptr, OnlyTxt, &heard, &dialog), noErr);
  OVNavAnswer answer;
  // Index 1 is "Two"; it comes back to the event procedure as menuType.
  answer.popupItem = 1;
  answer.folder = s.path;
  answer.chosen = {s.path + "/a.txt"};
  answer.action = kNavUserActionOpen;
  OVScriptNavAnswer(answer);
  ASSERT_EQ(NavDialogRun(dialog), noErr);
  EXPECT_EQ(heard.popup, 1);
  EXPECT_EQ(heard.action, kNavUserActionOpen);
  EXPECT_EQ(heard.messages.front(), kNavCBStart);
  EXPECT_EQ(heard.messages.back(), kNavCBTerminate);
  NavReplyRecord reply;
  ASSERT_EQ(NavDialogGetReply(dialog, &reply), noErr);
  long count = 0;
  AECountItems(&reply.selection, &count);
  EXPECT_EQ(count, 1);
  NavDisposeReply(&reply);
  NavDialogDispose(dialog);
  CFRelease(options.popupExtension);
  auto shown = OVShownNavDialogs();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].clientName, "OrvantaModel");
  EXPECT_EQ(shown[0].popup, (std::vector<std::string>{"One", "Two"}));
  // OnlyTxt drops b.dat, while sub passes as a folder.
  EXPECT_EQ(shown[0].shown, (std::vector<std::string>{"a.txt", "sub"}));
}

TEST(Navigation, UnansweredDialogsCancelAndChooseFolderShowsFolders) {
  OVClearNavDialogs();
  Scratch s;
  NavDialogCreationOptions options;
  NavGetDefaultDialogCreationOptions(&options);
  NavDialogRef dialog = nullptr;
  ASSERT_EQ(NavCreatePutFileDialog(&options, 'Olst', 'OvPr', nullptr, nullptr, &dialog), noErr);
  // With no answer queued the run cancels and writes a line to standard error; capturing it keeps
  // the test output quiet.
  testing::internal::CaptureStderr();
  NavDialogRun(dialog);
  testing::internal::GetCapturedStderr();
  NavReplyRecord reply;
  EXPECT_EQ(NavDialogGetReply(dialog, &reply), userCanceledErr);
  NavDialogDispose(dialog);

  // No filter is given, so the dialog kind alone hides a.txt and b.dat.
  ASSERT_EQ(NavCreateChooseFolderDialog(&options, nullptr, nullptr, nullptr, &dialog), noErr);
  OVNavAnswer answer;
  answer.folder = s.path;
  answer.chosen = {s.path + "/sub"};
  answer.action = kNavUserActionChoose;
  OVScriptNavAnswer(answer);
  NavDialogRun(dialog);
  // The cancelled put-file run may be recorded too, so the latest record is the one to check.
  EXPECT_EQ(OVShownNavDialogs().back().shown, (std::vector<std::string>{"sub"}));
  ASSERT_EQ(NavDialogGetReply(dialog, &reply), noErr);
  FSRef ref;
  AEKeyword keyword;
  DescType type;
  Size size;
  // Descriptor lists count from 1.
  ASSERT_EQ(AEGetNthPtr(&reply.selection, 1, typeFSRef, &keyword, &type, &ref, sizeof ref, &size), noErr);
  char path[1024];
  FSRefMakePath(&ref, reinterpret_cast<UInt8*>(path), sizeof path);
  EXPECT_EQ(std::string(path), s.path + "/sub");
  NavDisposeReply(&reply);
  NavDialogDispose(dialog);
}
