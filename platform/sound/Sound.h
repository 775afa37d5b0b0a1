// Sounds: the system beep and the application's alert sounds.
//
// [x] SysBeep
// [x] OVSoundPlayResource: plays the 'snd ' resource of an id from the
//     bundle's Resources/sounds/<id>.wav; resNotFound when there is none, so
//     the caller beeps instead
// [x] every sound asked for is recorded (tests, alerts record what preceded
//     them)
// [ ] audio output: a back end installed by the presenter plays the sounds;
//     without one (headless, no audio device) playing is silent
// Differences from the Mac behaviour:
// - No Sound Manager channels or 'snd ' resources: sounds are files.
#pragma once

#include <vector>

#include "platform/system/MacTypes.h"

void SysBeep(short duration);
OSErr OVSoundPlayResource(SInt16 resourceID);

struct OVSoundRecord {
  SInt16 resourceID;  // 0 for the system beep
  bool played;        // false: the resource was missing (the caller is expected to beep)
};
// Sounds asked for since the last clear, oldest first.
std::vector<OVSoundRecord> OVSoundLog();
void OVClearSoundLog();

// The presenter's audio output: called with the file to play, or NULL for
// the beep. Returns false when no audio device is there (then silence).
typedef bool (*OVSoundBackEnd)(const char* path);
void OVSetSoundBackEnd(OVSoundBackEnd backEnd);
