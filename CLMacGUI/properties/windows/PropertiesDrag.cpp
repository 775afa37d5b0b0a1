// Value captions of the properties palette that drag a column formula onto
// a spreadsheet, and the cursors of the palette's captions and fields.
#include <algorithm>
#include <array>
#include <string>

#include "CLMacGUI/properties/windows/PropertiesPalette.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "platform/carbon/dialogs/Drag.h"
#include "platform/carbon/windows/MouseTracking.h"

namespace {

constexpr FlavorType kFormulaFlavor = 'COL ';
// Only drops within the program take the formula.
constexpr FlavorFlags kFlavorSenderOnly = 1;
constexpr size_t kLabelBytes = 256, kFormulaBytes = 1024;

// The caption and the column it offers; "$" stands for the picked item's
// label.
struct DragCaption {
    SInt32 id;
    const char* formula;
};
constexpr DragCaption kDragCaptions[] = {
    {571, "\"Electrostatic($)\"=@ELECTROSTATIC($)"},            // atom: electrostatic charge
    {600, "\"Length($)\"=@LENGTH($)"},                          // bond length
    {650, "\"Constraint($)\"=@CONSTRAINT($)"},                  // constraint value
    {658, "\"Constraint($)\"=@CONSTRAINT($)"},                  // NOE bound
    {500, "\"E (kcal/mol)\"=@ENERGY*@HART2KCAL"},               // molecule: energy
    {503, "\"Eaq (kcal/mol)\"=(@ENERGYAQ+@ENERGY)*@HART2KCAL"},  // aqueous energy
    {506, "\"E HOMO\"=@HOMO*@HART2EV"},
    {509, "\"E LUMO\"=@LUMO*@HART2EV"},
    {529, "\"Dipole (debye)\"=@DIPOLE"},
    {518, "\"Mol Wt(amu)\"=@WEIGHT"},
    {521, "\"CPK Area(sq \xC3\x85)\"=@CPKAREA"},
    {524, "\"CPK Volume(sq \xC3\x85)\"=@CPKVOLUME"},
    {740, "\"Surface Area($)\"=@SAREA($)"},                     // surface
    {750, "\"Surface Volume($)\"=@SVOLUME($)"},
};

// One draggable caption (kept as the control's ('OvPr', 'DDiP') property
// and its cursor region's reference value).
struct DraggableDataRec {
    bool enabled;
    ControlRef control;
    const char* formula;
};
std::array<DraggableDataRec, std::size(kDragCaptions)> gDraggables = {};

DraggableDataRec* draggableOf(ControlRef control) {
    DraggableDataRec* record = nullptr;
    UInt32 actual = 0;
    if (!control || GetControlProperty(control, kOvPrSignature, 'DDiP', sizeof record, &actual, &record) != noErr)
        return nullptr;
    return record;
}

// A press on a caption drags once the mouse moves; a click without motion
// does nothing.
OSStatus DraggableDataControlEventHandler(EventHandlerCallRef, EventRef event, void* data) {
    auto control = static_cast<ControlRef>(data);
    const DraggableDataRec* record = draggableOf(control);
    if (!record || !record->enabled) return noErr;
    Point where = {0, 0};
    GetEventParameter(event, kEventParamMouseLocation, typeQDPoint, nullptr, sizeof where, nullptr, &where);
    if (!WaitMouseMoved(where)) return noErr;
    SetThemeCursor(kThemeClosedHandCursor);
    const OSStatus status = DoPropDrag(event, GetControlOwner(control), control);
    SetThemeCursor(kThemeArrowCursor);
    return status;
}

bool isEditText(ControlRef control) {
    ControlKind kind = {0, 0};
    return GetControlKind(control, &kind) == noErr && kind.kind == kControlKindEditUnicodeText;
}

// Every edit field with an id gets a cursor region of that id.
void makeFieldRegions(WindowRef window, ControlRef parent) {
    UInt16 count = 0;
    CountSubControls(parent, &count);
    for (UInt16 k = 1; k <= count; ++k) {
        ControlRef child = nullptr;
        if (GetIndexedSubControl(parent, k, &child) != noErr || !child) continue;
        ControlID id = {0, 0};
        if (isEditText(child) && GetControlID(child, &id) == noErr && id.signature == kOvPrSignature && id.id)
            ManageControlAreaCursor(window, child, id.id, nullptr, true);
        makeFieldRegions(window, child);
    }
}

// The cursor over a region of the palette: the open hand over a caption
// that drags, the I-beam over a field that takes keys, else the arrow.
// Regions of the panes not shown are passed over (the panes lie on top of
// each other).
ThemeCursor cursorOver(WindowRef window, MouseTrackingRef region) {
    MouseTrackingRegionID id = {0, 0};
    void* refCon = nullptr;
    GetMouseTrackingRegionID(region, &id);
    GetMouseTrackingRegionRefCon(region, &refCon);
    if (auto* record = static_cast<DraggableDataRec*>(refCon))
        return record->enabled && IsControlVisible(record->control) ? kThemeOpenHandCursor : kThemeArrowCursor;
    ControlRef field = GetControlByRefID(window, id.id);
    return field && IsControlVisible(field) && IsControlActive(field) && isEditText(field) ? kThemeIBeamCursor
                                                                                          : kThemeArrowCursor;
}

bool regionShown(WindowRef window, MouseTrackingRef region) {
    MouseTrackingRegionID id = {0, 0};
    GetMouseTrackingRegionID(region, &id);
    return id.signature == kOvPrSignature && IsControlVisible(GetControlByRefID(window, id.id));
}

}  // namespace

std::string PropDragFormula(const char* formulaTemplate, const std::string& label) {
    const std::string name = label.substr(0, kLabelBytes);
    std::string formula;
    for (const char* c = formulaTemplate ? formulaTemplate : ""; *c; ++c) {
        if (*c == '$')
            formula += name;
        else
            formula += *c;
    }
    if (formula.size() >= kFormulaBytes) formula.resize(kFormulaBytes - 1);
    return formula;
}

OSStatus PropPaletteMakeDragSources(WindowRef window) {
    if (!window) return paramErr;
    gDraggables = {};
    static EventHandlerUPP click = NewEventHandlerUPP(DraggableDataControlEventHandler);
    const EventTypeSpec spec = {kEventClassControl, kEventControlClick};
    OSStatus status = noErr;
    for (size_t k = 0; k < std::size(kDragCaptions) && status == noErr; ++k) {
        ControlRef control = GetControlByRefID(window, kDragCaptions[k].id);
        if (!control) continue;
        DraggableDataRec* record = &gDraggables[k];
        *record = DraggableDataRec{true, control, kDragCaptions[k].formula};
        status = SetControlProperty(control, kOvPrSignature, 'DDiP', sizeof record, &record);
        if (status == noErr) status = ManageControlAreaCursor(window, control, kDragCaptions[k].id, record, true);
        if (status == noErr) status = InstallControlEventHandler(control, click, 1, &spec, control, nullptr);
    }
    ControlRef root = nullptr;
    if (status == noErr && GetRootControl(window, &root) == noErr) makeFieldRegions(window, root);
    return status;
}

void PropPaletteForgetDragSources() { gDraggables = {}; }

OSStatus DoPropDrag(EventRef event, WindowRef window, ControlRef control) {
    const DraggableDataRec* record = draggableOf(control);
    std::string label;
    if (!record || !window || !PropPaletteShownLabel(&label)) return paramErr;
    const std::string formula = PropDragFormula(record->formula, label);
    DragRef drag = nullptr;
    OSStatus status = NewDrag(&drag);
    if (status != noErr) return status;
    status = AddDragItemFlavor(drag, 1, kFormulaFlavor, formula.c_str(), Size(formula.size() + 1), kFlavorSenderOnly);
    if (status == noErr) {
        // The outline: the caption's frame in global coordinates, inside the
        // window's content.
        Rect bounds, content;
        GetControlBounds(control, &bounds);
        GetWindowBounds(window, kWindowContentRgn, &content);
        const Rect frame = {short(content.top + bounds.top), short(content.left + bounds.left),
                            short(content.top + bounds.bottom), short(content.left + bounds.right)};
        const Rect outline = {std::max(frame.top, content.top), std::max(frame.left, content.left),
                              std::min(frame.bottom, content.bottom), std::min(frame.right, content.right)};
        EventRecord record{};
        GetEventParameter(event, kEventParamMouseLocation, typeQDPoint, nullptr, sizeof record.where, nullptr,
                          &record.where);
        SetDragTextImage(drag, PropPaneText(control), frame, record.where);
        status = TrackDrag(drag, &record, &outline);
    }
    DisposeDrag(drag);
    return status;
}

OSStatus PropPaletteTrackingHandler(EventHandlerCallRef, EventRef event, void* data) {
    auto window = static_cast<WindowRef>(data);
    MouseTrackingRef region = nullptr;
    GetEventParameter(event, kEventParamMouseTrackingRef, typeMouseTrackingRef, nullptr, sizeof region, nullptr,
                      &region);
    if (!region || !regionShown(window, region)) return noErr;
    SetThemeCursor(GetEventKind(event) == kEventMouseEntered ? cursorOver(window, region) : kThemeArrowCursor);
    return noErr;
}
