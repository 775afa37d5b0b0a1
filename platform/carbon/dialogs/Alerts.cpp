// Standard alerts answered by a script, the presenter or the default button.
#include "platform/carbon/dialogs/Alerts.h"

#include <cstdio>
#include <deque>

#include "platform/carbon/events/OVEventHarness.h"
#include "platform/cf/CFInternal.h"
#include "platform/sound/Sound.h"

// Builds an alert as a heap record, settles its answer and keeps a copy for later inspection.
// CreateStandardAlert turns the CF strings into UTF-8 and lays the buttons out by item number.
// RunStandardAlert gives the alert the sounds logged since the last one, takes the answer from the
// script queue, the presenter or the default, and deletes the dialog. StandardAlert wraps both for
// Pascal strings. The queue, the shown list, the sound mark and the presenter are shared by the
// whole process; a created dialog must be either run or disposed, not both.
struct OpaqueDialogPtr {
  OVAlertRecord record;
  DialogItemIndex defaultItem = kAlertStdAlertOKButton;
};

namespace {
std::deque<DialogItemIndex> gAnswers;
std::vector<OVAlertRecord> gShown;
size_t gSoundsSeen = 0;  // sound-log entries already attributed to an alert
OVAlertPresenter gPresenter = nullptr;
}  // namespace

OSStatus GetStandardAlertDefaultParams(AlertStdCFStringAlertParamRec* p, UInt32 version) {
  if (!p) return paramErr;
  *p = AlertStdCFStringAlertParamRec{version, true, false, kAlertDefaultOKText, nullptr, nullptr,
                                     kAlertStdAlertOKButton, 0, kWindowDefaultPosition, 0};
  return noErr;
}

// A null text gives an empty string, which marks an absent button. The platform text value is the
// pointer -1 and not a string, so it has to be matched before a CF call reads it.
static std::string ButtonText(CFStringRef text, const char* platformText) {
  if (!text) return std::string();
  if (text == kAlertDefaultOKText) return platformText;
  return OVCFStringUTF8(text);
}

OSStatus CreateStandardAlert(AlertType type, CFStringRef error, CFStringRef explanation,
                             const AlertStdCFStringAlertParamRec* params, DialogRef* out) {
  if (!out || !error) return paramErr;
  AlertStdCFStringAlertParamRec p;
  if (params) p = *params;
  else GetStandardAlertDefaultParams(&p, kStdCFStringAlertVersionOne);
  auto* d = new OpaqueDialogPtr();
  d->record.type = type;
  d->record.message = OVCFStringUTF8(error);
  d->record.explanation = OVCFStringUTF8(explanation);
  // Index k holds item k + 1. The loop below drops only trailing empties: OK alone leaves one
  // entry, while OK, no cancel and Don't Save keeps three, so item 3 stays at index 2.
  d->record.buttons = {ButtonText(p.defaultText ? p.defaultText : kAlertDefaultOKText, "OK"),
                       ButtonText(p.cancelText, "Cancel"), ButtonText(p.otherText, "Don't Save")};
  while (!d->record.buttons.empty() && d->record.buttons.back().empty()) d->record.buttons.pop_back();
  d->defaultItem = p.defaultButton > 0 ? p.defaultButton : kAlertStdAlertOKButton;
  d->record.answer = 0;
  *out = d;
  return noErr;
}

static bool IsButton(const OVAlertRecord& r, DialogItemIndex item) {
  return item >= 1 && size_t(item) <= r.buttons.size() && !r.buttons[size_t(item) - 1].empty();
}

OSStatus RunStandardAlert(DialogRef d, void*, DialogItemIndex* outItemHit) {
  if (!d) return paramErr;
  std::vector<OVSoundRecord> sounds = OVSoundLog();
  if (gSoundsSeen > sounds.size()) gSoundsSeen = 0;  // the log was cleared
  for (size_t k = gSoundsSeen; k < sounds.size(); ++k) d->record.soundsBefore.push_back(sounds[k].resourceID);
  // Moved before the alert is answered, so a sound played while the presenter runs counts for the
  // next alert.
  gSoundsSeen = sounds.size();

  DialogItemIndex answer = 0;
  if (OVForcedQuit()) {
    // Nobody waits for an answer while the application is made to quit.
    fprintf(stderr, "alert \"%s\" answered with its default button (quitting)\n", d->record.message.c_str());
  } else if (!gAnswers.empty()) {
    answer = gAnswers.front();
    gAnswers.pop_front();
  } else if (gPresenter) {
    const OVTrackingLoop tracking;  // no modal work starts under the alert
    answer = gPresenter(d->record);
  } else {
    fprintf(stderr, "alert \"%s\" answered with its default button (no presenter)\n", d->record.message.c_str());
  }
  // The 0 left by the quitting and no-presenter paths, an item out of range and an absent button
  // all become the default here. With the buttons OK, empty and Don't Save, a scripted 2 is
  // replaced.
  if (!IsButton(d->record, answer)) answer = d->defaultItem;
  d->record.answer = answer;
  gShown.push_back(d->record);
  if (outItemHit) *outItemHit = answer;
  delete d;
  return noErr;
}

static CFStringRef FromPascal(ConstStringPtr p, CFStringRef platform) {
  if (!p) return nullptr;
  if (p == kAlertDefaultOKPString) return platform;
  return CFStringCreateWithPascalString(nullptr, p, kCFStringEncodingMacRoman);
}

OSErr StandardAlert(AlertType type, ConstStringPtr error, ConstStringPtr explanation,
                    const AlertStdAlertParamRec* params, SInt16* outItemHit) {
  AlertStdCFStringAlertParamRec p;
  GetStandardAlertDefaultParams(&p, kStdCFStringAlertVersionOne);
  if (params) {
    p.defaultText = FromPascal(params->defaultText, kAlertDefaultOKText);
    p.cancelText = FromPascal(params->cancelText, kAlertDefaultCancelText);
    p.otherText = FromPascal(params->otherText, kAlertDefaultOtherText);
    p.defaultButton = params->defaultButton;
    p.cancelButton = params->cancelButton;
  }
  CFStringRef message = FromPascal(error, nullptr);
  CFStringRef detail = FromPascal(explanation, nullptr);
  DialogRef d = nullptr;
  OSStatus st = CreateStandardAlert(type, message ? message : CFSTR(""), detail, &p, &d);
  DialogItemIndex hit = 0;
  if (st == noErr) st = RunStandardAlert(d, nullptr, &hit);
  if (outItemHit) *outItemHit = hit;
  // The platform texts are the pointer -1 and must not reach CFRelease; the three constants share
  // that value, so one comparison covers them.
  for (CFStringRef s : {p.defaultText, p.cancelText, p.otherText, message, detail})
    if (s && s != kAlertDefaultOKText) CFRelease(s);
  return OSErr(st);
}

void DisposeDialog(DialogRef d) { delete d; }

void OVScriptAlertAnswer(DialogItemIndex item) { gAnswers.push_back(item); }
std::vector<OVAlertRecord> OVShownAlerts() { return gShown; }
void OVClearAlerts() {
  gAnswers.clear();
  gShown.clear();
  // Sounds already logged are skipped, so the next alert does not inherit them.
  gSoundsSeen = OVSoundLog().size();
}
void OVSetAlertPresenter(OVAlertPresenter presenter) { gPresenter = presenter; }
