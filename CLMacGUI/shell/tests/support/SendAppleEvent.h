// Sends a core Apple event (open application, open documents, quit) to the
// application as the desktop would, with the files it opens; the status of
// its handler.
#pragma once

#include <string>
#include <vector>

#include "platform/carbon/appleevents/AppleEvents.h"
#include "platform/files/Files.h"

inline OSErr SendCoreAppleEvent(AEEventID id, const std::vector<std::string>& files = {}) {
    AppleEvent event;
    AECreateAppleEvent(kCoreEventClass, id, nullptr, kAutoGenerateReturnID, kAnyTransactionID, &event);
    if (!files.empty()) {
        AEDescList list;
        AECreateList(nullptr, 0, false, &list);
        for (const std::string& f : files) {
            FSRef ref;
            FSPathMakeRef(reinterpret_cast<const UInt8*>(f.c_str()), &ref, nullptr);
            AEPutPtr(&list, 0, typeFSRef, &ref, sizeof ref);
        }
        AEPutParamDesc(&event, keyDirectObject, &list);
        AEDisposeDesc(&list);
    }
    const OSErr err = OVSendAppleEvent(&event, nullptr);
    AEDisposeDesc(&event);
    return err;
}

inline OSErr SendCoreAppleEvent(AEEventID id, const std::string& file) {
    return SendCoreAppleEvent(id, file.empty() ? std::vector<std::string>{} : std::vector<std::string>{file});
}
