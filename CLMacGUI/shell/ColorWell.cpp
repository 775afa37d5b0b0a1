// The colour well class and the palette's slider mapping.
#include "CLMacGUI/shell/ColorWell.h"

#include <cstring>

#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/hiview/HIView.h"

namespace {

// Implements the colour well as a subclass of HIView, with WellHandler serving all its events.
// Each view owns one Well, made on construction, passed back as the handler's data and deleted on
// destruction. Its colour comes in through the control data tag or by a dropped colour, but only a
// drop or the space bar sends the control's command. GetColorFromDrag reads the dragged colour for
// the handler and keeps its last answer. The two functions at the end convert between colour bytes
// and slider percentages.
#define kColorCubeClassID CFSTR("com.orvanta.OrvantaModel.ColorCube")

// One well's data, reached through the handler's data argument or HIObjectDynamicCast. The colour
// is exactly 6 bytes, the size used for both the control data and the drag flavour.
struct Well {
    HIViewRef view;
    RGBColor colour;  // three 16-bit components
    bool accept;      // the drag now over the well carries a colour
};

// The last drag asked about and its answer.
struct DragAnswer {
    DragRef drag = nullptr;
    bool found = false;
    RGBColor colour = {0, 0, 0};
} gLastDrag;

void Redraw(Well* w) { HIViewSetNeedsDisplay(w->view, true); }

void SendColourChanged(Well* w) {
    HICommand command = {kHICommandFromControl, 0, {}};
    // A control without a command leaves the ID at 0, and then nothing is sent.
    GetControlCommandID(w->view, &command.commandID);
    if (command.commandID) ProcessHICommand(&command);
}

// The HIObject events are dealt with first, because during construction there is no Well yet and
// data must not be used as one.
OSStatus WellHandler(EventHandlerCallRef, EventRef e, void* data) {
    EventClass cls = GetEventClass(e);
    EventKind kind = GetEventKind(e);
    if (cls == kEventClassHIObject) {
        if (kind == kEventHIObjectConstruct) {
            auto* w = new Well{nullptr, {0, 0, 0}, false};
            // The instance parameter works both ways: it comes in holding the new object, which
            // the Well keeps as its view, and goes out holding the Well, which later events then
            // receive as data.
            GetEventParameter(e, kEventParamHIObjectInstance, typeHIObjectRef, nullptr, sizeof w->view, nullptr,
                              &w->view);
            SetEventParameter(e, kEventParamHIObjectInstance, typeVoidPtr, sizeof w, &w);
            return noErr;
        }
        if (kind == kEventHIObjectDestruct) delete static_cast<Well*>(data);
        // Initialisation is reported as not handled, so that the default processing still takes
        // place.
        return kind == kEventHIObjectInitialize ? eventNotHandledErr : noErr;
    }
    auto* w = static_cast<Well*>(data);
    if (cls == kEventClassTextInput && kind == kEventTextInputUnicodeForKeyEvent) {
        UniChar text[2] = {0, 0};
        UInt32 size = 0;
        GetEventParameter(e, kEventParamTextInputSendText, typeUnicodeText, nullptr, sizeof text, &size, text);
        // Empty input and anything that does not start with a space is passed on, so other keys
        // stay available to the rest of the window.
        if (size < sizeof(UniChar) || text[0] != ' ') return eventNotHandledErr;
        SendColourChanged(w);  // the space bar acts as a click on the well
        return noErr;
    }
    if (cls != kEventClassControl) return eventNotHandledErr;
    HIRect frame;
    HIViewGetBounds(w->view, &frame);
    // Starts at 0, 0 because drawing and part regions use the view's own coordinates.
    const Rect bounds = {0, 0, int16_t(frame.size.height), int16_t(frame.size.width)};
    switch (kind) {
    case kEventControlDraw: {
        CGrafPtr canvas = nullptr;
        GetEventParameter(e, kEventParamGrafPort, typeGrafPtr, nullptr, sizeof canvas, nullptr, &canvas);
        if (!canvas) return paramErr;
        CGrafPtr saved;
        GDHandle device;
        // The current port and device are saved and restored around the drawing, since the event
        // supplies its own port. The frame is drawn after the fill, or the colour would cover it.
        GetGWorld(&saved, &device);
        SetGWorld(canvas, nullptr);
        RGBForeColor(&w->colour);
        PaintRect(&bounds);
        RGBColor black = {0, 0, 0};
        RGBForeColor(&black);
        FrameRect(&bounds);
        SetGWorld(saved, device);
        return noErr;
    }
    case kEventControlGetPartRegion: {
        ControlPartCode part = 0;
        GetEventParameter(e, kEventParamControlPart, typeControlPartCode, nullptr, sizeof part, nullptr, &part);
        Rect r = bounds;
        if (part == kColorCubeInnerPart) {
            // The inner part leaves 5 pixels on each side: a well of 40 by 40 answers {5, 5, 35,
            // 35}. The other accepted parts answer the full bounds.
            r = {int16_t(bounds.top + 5), int16_t(bounds.left + 5), int16_t(bounds.bottom - 5),
                 int16_t(bounds.right - 5)};
        } else if (part != -1 && part != -2 && part != kColorCubeClickPart) {
            return errInvalidPartCode;
        }
        SetEventParameter(e, kEventParamControlRegion, typeQDRectangle, sizeof r, &r);
        return noErr;
    }
    case kEventControlGetData:
    case kEventControlSetData: {
        OSType tag = OVControlDataTag(e);
        // The kind can only be read. Trying to set it goes on to the colour tag test and is
        // reported as not handled.
        if (tag == kColorCubeKindTag && kind == kEventControlGetData) {
            OSType k[2] = {kColorCubeKind, kColorCubeKind};  // signature and kind
            return OVAnswerControlData(e, k, sizeof k, nullptr);
        }
        if (tag != kColorCubeColorTag) return eventNotHandledErr;
        bool changed = false;
        OSStatus st = OVAnswerControlData(e, &w->colour, 6, &changed);
        // Setting the colour this way redraws but sends no command, so a command handler that sets
        // the well does not trigger itself.
        if (changed) Redraw(w);
        return st;
    }
    case kEventControlDragEnter:
    case kEventControlDragLeave:
    case kEventControlDragReceive: {
        DragRef drag = nullptr;
        GetEventParameter(e, kEventParamDragRef, typeDragRef, nullptr, sizeof drag, nullptr, &drag);
        RGBColor colour;
        // Asked again for each of the three drag events, at little cost, because GetColorFromDrag
        // remembers the answer for the same drag.
        bool has = drag && GetColorFromDrag(drag, &colour);
        if (kind == kEventControlDragEnter) {
            w->accept = has;
            if (has) Redraw(w);
            return has ? noErr : dragNotAcceptedErr;
        }
        if (kind == kEventControlDragLeave) {
            if (w->accept) Redraw(w);
            w->accept = false;
            return noErr;
        }
        // Lowered before the test below, so a refused drop does not leave the flag set either.
        w->accept = false;
        if (!has) return dragNotAcceptedErr;
        w->colour = colour;
        Redraw(w);
        // Sent after the colour is stored, so whoever handles the command can read the new colour
        // with ColorCubeGetColor.
        SendColourChanged(w);
        return noErr;
    }
    default: return eventNotHandledErr;
    }
}

// The handler receives only the events listed here, so a new case in WellHandler needs an entry as
// well.
const EventTypeSpec kWellEvents[] = {
    {kEventClassHIObject, kEventHIObjectConstruct},     {kEventClassHIObject, kEventHIObjectInitialize},
    {kEventClassHIObject, kEventHIObjectDestruct},      {kEventClassControl, kEventControlDraw},
    {kEventClassControl, kEventControlGetPartRegion},   {kEventClassControl, kEventControlGetData},
    {kEventClassControl, kEventControlSetData},         {kEventClassControl, kEventControlDragEnter},
    {kEventClassControl, kEventControlDragLeave},       {kEventClassControl, kEventControlDragReceive},
    {kEventClassTextInput, kEventTextInputUnicodeForKeyEvent},
};

}  // namespace

OSStatus ColorCubeRegisterClass() {
    static bool registered = false;
    if (registered) return noErr;
    OSStatus st = HIObjectRegisterSubclass(kColorCubeClassID, kHIViewClassID, 0, WellHandler,
                                           sizeof kWellEvents / sizeof kWellEvents[0], kWellEvents, nullptr, nullptr);
    // Remembered only on success, so a failed registration is tried again at the next call.
    registered = st == noErr;
    return st;
}

OSStatus ColorCubeCreate(HIViewRef* view) {
    if (!view) return paramErr;
    // Registers on demand, so a well can be made even if nothing has registered the class before.
    // After any failure the object stays null, and so does the caller's view.
    OSStatus st = ColorCubeRegisterClass();
    HIObjectRef object = nullptr;
    if (st == noErr) st = HIObjectCreate(kColorCubeClassID, nullptr, &object);
    *view = reinterpret_cast<HIViewRef>(object);
    return st;
}

// Goes through the class's own set-data event, which redraws the well if the colour is reported as
// changed.
OSStatus ColorCubeSetColor(HIViewRef view, const RGBColor& colour) {
    return SetControlData(view, 0, kColorCubeColorTag, 6, &colour);
}

OSStatus ColorCubeGetColor(HIViewRef view, RGBColor* colour) {
    return GetControlData(view, 0, kColorCubeColorTag, 6, colour, nullptr);
}

bool ColorCubeAccepts(HIViewRef view) {
    // The cast yields the Well for a view of this class and null for any other, so asking about a
    // foreign view gives false.
    auto* w = static_cast<Well*>(HIObjectDynamicCast(reinterpret_cast<HIObjectRef>(view), kColorCubeClassID));
    return w && w->accept;
}

bool GetColorFromDrag(DragRef drag, RGBColor* colour) {
    // A null drag never matches the stored answer. The colour is written only when one was found,
    // and the caller may pass null to ask just yes or no.
    if (drag && drag == gLastDrag.drag) {
        if (gLastDrag.found && colour) *colour = gLastDrag.colour;
        return gLastDrag.found;
    }
    DragAnswer answer;
    answer.drag = drag;
    UInt16 count = 0;
    if (CountDragItems(drag, &count) == noErr) {
        // Drag items count from 1. The first usable colour ends the loop.
        for (UInt16 i = 1; i <= count && !answer.found; ++i) {
            DragItemRef item = 0;
            if (GetDragItemReferenceNumber(drag, i, &item) != noErr) break;
            Size size = 0;
            OSErr err = GetFlavorDataSize(drag, item, kColorCubeColorTag, &size);
            if (err == badDragFlavorErr || err == cantGetFlavorErr) continue;  // this item has no colour
            if (err != noErr) break;
            if (size != 6) continue;
            uint8_t bytes[6];
            // The size is tested again because the call reports how many bytes it delivered; a
            // short read must not pass for a colour.
            if (GetFlavorData(drag, item, kColorCubeColorTag, bytes, &size, 0) != noErr || size != 6) break;
            memcpy(&answer.colour, bytes, 6);
            answer.found = true;
        }
    }
    // Kept whether or not a colour was found, so a drag without one is not searched again either.
    gLastDrag = answer;
    if (answer.found && colour) *colour = answer.colour;
    return answer.found;
}

// In integers: 2.55 is not exact in binary, and 50 x 2.55 + 0.5 would fall
// just short of 128.
int ColorComponentToPercent(int component) { return (component * 200 + 255) / 510; }
// Adding 50 before dividing by 100 rounds to the nearest byte: 33% gives 8465 / 100 = 84. From 0
// to 100 a percentage survives the trip to a byte and back, but a byte may not: 85 shows as 33%,
// which gives 84.
int PercentToColorComponent(int percent) { return (percent * 255 + 50) / 100; }
