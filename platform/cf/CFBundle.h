// CFBundle: the staged bundle tree the programs run from.
//
// [x] main bundle = the folder above the running program's folder
//     (bundle/bin/OrvantaModel, bundle/SharedSupport/ov_graphics), or the
//     folder named by OV_BUNDLE_DIR, or one set by OVSetMainBundlePath
// [x] bundle, Resources, SharedSupport, Frameworks and executable URLs
// [x] resource lookup by name, type and sub-folder
// [x] Info values from Resources/Info.json; bundle identifier
// [x] CFBundleCopyLocalizedString from Resources/<table>.json (one table
//     of one language: the application's strings)
// [ ] several localisations, plug-in bundles
// Differences from the Mac behaviour:
// - The Info dictionary is a JSON file, Resources/Info.json, not a plist.
#pragma once

#include "platform/cf/CFDictionary.h"
#include "platform/cf/CFURL.h"

typedef struct __CFBundle* CFBundleRef;

CFBundleRef CFBundleGetMainBundle();
CFStringRef CFBundleGetIdentifier(CFBundleRef bundle);
CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle);
// The Info value (owned by the bundle) or NULL.
CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key);
CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle);
CFURLRef CFBundleCopyResourcesDirectoryURL(CFBundleRef bundle);
CFURLRef CFBundleCopySharedSupportURL(CFBundleRef bundle);
CFURLRef CFBundleCopyPrivateFrameworksURL(CFBundleRef bundle);
CFURLRef CFBundleCopyExecutableURL(CFBundleRef bundle);
// Resources/[subDir/]name[.type] when it exists, else NULL.
CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef name, CFStringRef type, CFStringRef subDir);

// The text for `key` in the strings table `tableName` (null: "Localizable"),
// the file Resources/<tableName>.json holding one JSON object of strings.
// A missing key gives `value` when it is non-empty, else the key, as on the
// Mac. The caller releases the result.
CFStringRef CFBundleCopyLocalizedString(CFBundleRef bundle, CFStringRef key, CFStringRef value, CFStringRef tableName);

// Makes path the main bundle's root (tests, tools). NULL goes back to the
// automatic choice.
void OVSetMainBundlePath(const char* path);
