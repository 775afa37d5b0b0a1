/*
 * Drives Apple events through their whole path: build an event, give it to the installed handler,
 * and read its parameters back. OdocFor builds an open-documents event, and OpenDocs is the
 * handler that unpacks it and leaves what it saw in gOpened and gMissed for the test to check. One
 * test sends the event directly and another queues it and runs the event loop. Both install the
 * handler first and remove it at the end, because the registration outlives a single event. The
 * remaining tests cover error codes, attributes and parameters stored as plain bytes.
 */
#include "platform/carbon/appleevents/AppleEvents.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/files/Files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Shared by the handler and the tests. OpenDocs appends to it, so a test clears it before sending
// or old paths would count as new ones.
std::vector<std::string> gOpened;
bool gMissed = false;

// Reads the direct object as FSRefs, then checks that nothing was missed.
OSErr OpenDocs(const AppleEvent* event, AppleEvent*, SRefCon) {
  AEDescList list;
  OSErr err = AEGetParamDesc(event, keyDirectObject, typeAEList, &list);
  if (err != noErr) return err;
  long count = 0;
  AECountItems(&list, &count);
  // List items are numbered from 1, so the loop runs through count itself.
  for (long i = 1; i <= count; ++i) {
    FSRef ref;
    Size actual = 0;
    if (AEGetNthPtr(&list, i, typeFSRef, nullptr, nullptr, &ref, sizeof ref, &actual) == noErr)
      gOpened.push_back(OVFSRefPath(&ref));
  }
  AEDisposeDesc(&list);
  DescType missed = 0;
  // The lookup fails with errAEDescNotFound when nothing is left unread, so that error is the good
  // outcome here and anything else counts as missed.
  gMissed = AEGetAttributePtr(event, keyMissedKeywordAttr, typeWildCard, nullptr, &missed, sizeof missed, nullptr) !=
            errAEDescNotFound;
  return gMissed ? OSErr(errAEParamMissed) : OSErr(noErr);
}

// Builds an 'odoc' event whose direct object lists the paths in the given order. The caller owns
// the result and must dispose of it.
AppleEvent OdocFor(const std::vector<std::string>& paths) {
  AppleEvent event;
  EXPECT_EQ(AECreateAppleEvent(kCoreEventClass, kAEOpenDocuments, nullptr, kAutoGenerateReturnID, kAnyTransactionID,
                               &event),
            noErr);
  AEDescList list;
  AECreateList(nullptr, 0, false, &list);
  for (const std::string& p : paths) {
    FSRef ref;
    FSPathMakeRef(reinterpret_cast<const UInt8*>(p.c_str()), &ref, nullptr);
    EXPECT_EQ(AEPutPtr(&list, 0, typeFSRef, &ref, sizeof ref), noErr);
  }
  AEPutParamDesc(&event, keyDirectObject, &list);
  // The list can go at once, since the event still delivers its files after this.
  AEDisposeDesc(&list);
  return event;
}

TEST(AppleEvents, OdocCarriesItsFilesAndNothingIsMissed) {
  gOpened.clear();
  ASSERT_EQ(AEInstallEventHandler(kCoreEventClass, kAEOpenDocuments, OpenDocs, nullptr, false), noErr);
  AppleEvent event = OdocFor({"/tmp", "/"});
  EXPECT_EQ(OVSendAppleEvent(&event, nullptr), noErr);
  EXPECT_EQ(gOpened, (std::vector<std::string>{"/tmp", "/"}));
  EXPECT_FALSE(gMissed);

  // An extra parameter the handler does not read is reported missed.
  AEDesc extra;
  AECreateList(nullptr, 0, false, &extra);
  // OpenDocs asks for the direct object and nothing else, so this parameter stays unread and the
  // same event now fails.
  AEPutParamDesc(&event, 'xtra', &extra);
  AEDisposeDesc(&extra);
  EXPECT_EQ(OVSendAppleEvent(&event, nullptr), errAEParamMissed);
  AEDisposeDesc(&event);
  AERemoveEventHandler(kCoreEventClass, kAEOpenDocuments, OpenDocs, false);
}

TEST(AppleEvents, PostedEventsArriveThroughTheLoop) {
  gOpened.clear();
  AEInstallEventHandler(kCoreEventClass, kAEOpenDocuments, OpenDocs, nullptr, false);
  AppleEvent event = OdocFor({"/"});
  ASSERT_EQ(OVPostAppleEvent(&event), noErr);
  AEDisposeDesc(&event);  // the queue holds its own copy
  // Posting must not call the handler; the file shows up once the loop has run.
  EXPECT_TRUE(gOpened.empty());
  RunCurrentEventLoop(0.05);
  EXPECT_EQ(gOpened, (std::vector<std::string>{"/"}));
  AERemoveEventHandler(kCoreEventClass, kAEOpenDocuments, OpenDocs, false);
}

TEST(AppleEvents, MissingHandlersAndBadIndexes) {
  AppleEvent event;
  AECreateAppleEvent(kCoreEventClass, kAEPrintDocuments, nullptr, 0, 0, &event);
  // No test installs a handler for 'pdoc', so sending has nobody to call.
  EXPECT_EQ(OVSendAppleEvent(&event, nullptr), errAEEventNotHandled);
  AEDescList list;
  AECreateList(nullptr, 0, false, &list);
  FSRef ref{};
  EXPECT_EQ(AEGetNthPtr(&list, 1, typeFSRef, nullptr, nullptr, &ref, sizeof ref, nullptr), errAEIllegalIndex);
  // Index 0 appends and an existing index replaces; 3 in an empty list is neither.
  EXPECT_EQ(AEPutPtr(&list, 3, typeFSRef, &ref, sizeof ref), errAEIllegalIndex);
  AEDesc got;
  EXPECT_EQ(AEGetParamDesc(&event, keyDirectObject, typeAEList, &got), errAEDescNotFound);
  DescType id = 0;
  EXPECT_EQ(AEGetAttributePtr(&event, keyEventIDAttr, typeType, nullptr, &id, sizeof id, nullptr), noErr);
  EXPECT_EQ(id, DescType(kAEPrintDocuments));
  AEDisposeDesc(&list);
  AEDisposeDesc(&event);

  AEInteractAllowed level = -1;
  EXPECT_EQ(AESetInteractionAllowed(kAEInteractWithAll), noErr);
  AEGetInteractionAllowed(&level);
  EXPECT_EQ(level, kAEInteractWithAll);
  EXPECT_EQ(AESetInteractionAllowed(7), paramErr);
}

}  // namespace

TEST(AppleEvents, PlainParametersByTheirBytes) {
  AppleEvent event;
  ASSERT_EQ(AECreateAppleEvent('Orvt', 'BgTe', nullptr, kAutoGenerateReturnID, kAnyTransactionID, &event), noErr);
  const char name[] = "/w/a.omol";
  const SInt32 result = -7;
  // The size leaves out the closing zero byte, so 9 bytes are stored.
  ASSERT_EQ(AEPutParamPtr(&event, 'Jnam', typeChar, name, Size(sizeof name - 1)), noErr);
  ASSERT_EQ(AEPutParamPtr(&event, 'Jres', typeSInt32, &result, Size(sizeof result)), noErr);
  char text[4] = {0};
  Size actual = 0;
  DescType type = 0;
  // A short buffer gets what fits and the whole size.
  ASSERT_EQ(AEGetParamPtr(&event, 'Jnam', typeChar, &type, text, Size(sizeof text), &actual), noErr);
  EXPECT_EQ(type, DescType(typeChar));
  EXPECT_EQ(actual, Size(sizeof name - 1));
  EXPECT_EQ(std::string(text, sizeof text), "/w/a");
  // 'Jnam' was fetched above, even if cut short, so the first unread parameter is 'Jres'.
  DescType missed = 0;
  EXPECT_EQ(AEGetAttributePtr(&event, keyMissedKeywordAttr, typeType, nullptr, &missed, sizeof missed, nullptr), noErr);
  EXPECT_EQ(missed, DescType('Jres'));
  SInt32 value = 0;
  EXPECT_EQ(AEGetParamPtr(&event, 'Jres', typeChar, nullptr, &value, sizeof value, nullptr), errAECoercionFail);
  ASSERT_EQ(AEGetParamPtr(&event, 'Jres', typeSInt32, nullptr, &value, sizeof value, nullptr), noErr);
  EXPECT_EQ(value, -7);
  EXPECT_EQ(AEGetParamPtr(&event, 'none', typeWildCard, nullptr, &value, sizeof value, nullptr), errAEDescNotFound);
  AEDisposeDesc(&event);
}
