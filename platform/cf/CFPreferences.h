// CFPreferences: typed per-domain settings, one file per domain.
//
// [x] CFPreferencesCopyAppValue, CFPreferencesSetAppValue (NULL removes)
// [x] CFPreferencesGetAppIntegerValue, CFPreferencesGetAppBooleanValue
// [x] CFPreferencesAppSynchronize: writes this process's changes and reads
//     the other processes' ones
// [x] CFPreferencesCopyValue/SetValue/Synchronize (user and host ignored)
// [x] CFPreferencesCopyKeyList
// Storage: $XDG_CONFIG_HOME/orvanta/<domain>.json (XDG_CONFIG_HOME defaults to
// ~/.config), folder mode 0700, file mode 0600, written to a temporary file in
// the same folder, flushed and renamed over the old one. Each value keeps its
// type: {"sint16": 3}, {"float64": 2.0}, {"string": "x"}, {"bool": true},
// {"data": "<hex>"}, {"array": [...]}, {"dict": {...}}.
// Differences from the Mac behaviour:
// - No background synchronisation: changes reach the file only through a
//   synchronize call, and other processes' changes are seen after one.
// - Values of types other than property-list types are ignored on set.
#pragma once

#include "platform/cf/CFArray.h"
#include "platform/cf/CFString.h"

extern const CFStringRef kCFPreferencesCurrentApplication;
extern const CFStringRef kCFPreferencesAnyApplication;
extern const CFStringRef kCFPreferencesCurrentUser;
extern const CFStringRef kCFPreferencesAnyUser;
extern const CFStringRef kCFPreferencesCurrentHost;
extern const CFStringRef kCFPreferencesAnyHost;

// The domain of the van der Waals radii, shared by the application and
// ov_graphics; its name as a C string for callers that keep domain names.
extern const CFStringRef kOVVanDerWaalsRadiiDomain;
extern const char kOVVanDerWaalsRadiiDomainName[];

CFTypeRef CFPreferencesCopyAppValue(CFStringRef key, CFStringRef applicationID);
void CFPreferencesSetAppValue(CFStringRef key, CFTypeRef value, CFStringRef applicationID);
CFIndex CFPreferencesGetAppIntegerValue(CFStringRef key, CFStringRef applicationID,
                                        Boolean* keyExistsAndHasValidFormat);
Boolean CFPreferencesGetAppBooleanValue(CFStringRef key, CFStringRef applicationID,
                                        Boolean* keyExistsAndHasValidFormat);
Boolean CFPreferencesAppSynchronize(CFStringRef applicationID);
CFTypeRef CFPreferencesCopyValue(CFStringRef key, CFStringRef applicationID, CFStringRef user, CFStringRef host);
void CFPreferencesSetValue(CFStringRef key, CFTypeRef value, CFStringRef applicationID, CFStringRef user,
                           CFStringRef host);
Boolean CFPreferencesSynchronize(CFStringRef applicationID, CFStringRef user, CFStringRef host);
CFArrayRef CFPreferencesCopyKeyList(CFStringRef applicationID, CFStringRef user, CFStringRef host);

// The system calls beneath the atomic write; a test swaps one to make it
// fail. NULL entries mean the real calls. Returns the previous table.
struct OVPreferencesIO {
  int (*rename)(const char* from, const char* to);
  int (*fsync)(int fd);
};
OVPreferencesIO OVSetPreferencesIO(const OVPreferencesIO& io);

// Drops every domain read so far, so the next call reads the files again
// (tests that change XDG_CONFIG_HOME).
void OVPreferencesResetCache();
// The file a domain is kept in; empty when the domain name is not a single
// file-name component.
std::string OVPreferencesFilePath(CFStringRef applicationID);
