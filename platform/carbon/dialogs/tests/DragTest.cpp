#include "platform/carbon/dialogs/Drag.h"

#include <gtest/gtest.h>

#include <string>

namespace {

int gSends = 0;

OSErr SendText(FlavorType type, void*, DragItemRef item, DragRef drag) {
  ++gSends;
  const char text[] = "=Distance(C1,C2)";
  return SetDragItemFlavorData(drag, item, type, text, sizeof text, 0);
}

std::string gReceived;
OSErr Receive(DragRef drag, const Rect&) {
  DragItemRef item = 0;
  GetDragItemReferenceNumber(drag, 1, &item);
  char buffer[64] = "";
  Size size = sizeof buffer;
  OSErr err = GetFlavorData(drag, item, 'COL ', buffer, &size, 0);
  gReceived = err == noErr ? std::string(buffer) : "";
  return err;
}

TEST(Drag, PromisedFlavorIsSuppliedWhenAsked) {
  DragRef drag = nullptr;
  ASSERT_EQ(NewDrag(&drag), noErr);
  EXPECT_EQ(AddDragItemFlavor(drag, 1, 'COL ', nullptr, 0, 0), noErr);
  EXPECT_EQ(AddDragItemFlavor(drag, 1, 'COL ', nullptr, 0, 0), duplicateFlavorErr);
  Size size = 0;
  EXPECT_EQ(GetFlavorDataSize(drag, 1, 'COL ', &size), cantGetFlavorErr) << "no sender yet";
  SetDragSendProc(drag, SendText, nullptr);
  gSends = 0;
  EXPECT_EQ(GetFlavorDataSize(drag, 1, 'COL ', &size), noErr);
  EXPECT_EQ(size, Size(17));
  EXPECT_EQ(gSends, 1);
  EXPECT_EQ(GetFlavorDataSize(drag, 1, 'TEXT', &size), badDragFlavorErr);
  EXPECT_EQ(GetFlavorDataSize(drag, 2, 'COL ', &size), badDragFlavorErr);
  UInt16 count = 0;
  CountDragItems(drag, &count);
  EXPECT_EQ(count, 1);
  DragItemRef item = 0;
  EXPECT_EQ(GetDragItemReferenceNumber(drag, 2, &item), badDragItemErr);
  EXPECT_EQ(DisposeDrag(drag), noErr);
  EXPECT_EQ(DisposeDrag(drag), badDragRefErr);
}

TEST(Drag, TrackedByTheInstalledReceiver) {
  DragRef drag = nullptr;
  NewDrag(&drag);
  AddDragItemFlavor(drag, 7, 'COL ', nullptr, 0, 0);
  SetDragSendProc(drag, SendText, nullptr);
  Rect outline = {10, 10, 30, 200};
  OVSetDragReceiver(nullptr);
  EXPECT_EQ(TrackDrag(drag, nullptr, &outline), dragNotAcceptedErr);
  OVSetDragReceiver(Receive);
  EXPECT_EQ(TrackDrag(drag, nullptr, &outline), noErr);
  EXPECT_EQ(gReceived, "=Distance(C1,C2)");
  OVSetDragReceiver(nullptr);
  DisposeDrag(drag);
}

}  // namespace
