// The surface pane; see SurfacePane.h.
#include "CLMacGUI/MacGLX/OpenGL/SurfacePicks.h"
#include "CLMacGUI/surfaces/windows/SurfacePane.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/shell/Commands.h"
#include "CLMacGUI/shell/Documents.h"
#include "CLMacGUI/shell/KeyFilters.h"
#include "CLMacGUI/shell/Modes.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "CLMacGUI/surfaces/SurfaceChanges.h"
#include "CLMacGUI/surfaces/Surfaces.h"
#include "CLMacGUI/surfaces/windows/ControlText.h"
#include "CLMacGUI/surfaces/windows/KeyChar.h"
#include "CLMacGUI/surfaces/windows/SurfacePalette.h"
#include "platform/carbon/controls/Controls.h"

namespace {

// The one surface pane of the program, shared by all functions below. A null window means no pane
// is set up; AddSurfPane sets window and view together, and SurfPaneDispose clears them. The pane
// keeps no entity of its own: the picked one is looked up again through current() on each fill,
// command or key.
struct PaneState {
    WindowRef window;
    ControlRef view;
    bool filling;  // the pane is being filled: focus changes are its own
};
PaneState gPane = {};

constexpr short kAlertSound = 8;

// Null when there is no pane or the window lacks the control. The small helpers that test this
// result simply do nothing then, so callers need not check first.
ControlRef control(SInt32 id) { return gPane.window ? GetControlByRefID(gPane.window, id) : nullptr; }

void setText(SInt32 id, const std::string& text) { SetControlUTF8Text(control(id), text); }
void setTitle(SInt32 id, const std::string& text) {
    ControlRef c = control(id);
    if (!c) return;
    CFStringRef s = CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
    SetControlTitleWithCFString(c, s);
    CFRelease(s);
    Draw1Control(c);
}
void show(SInt32 id, bool shown) {
    if (ControlRef c = control(id)) SetControlVisibility(c, shown, true);
}
void enable(SInt32 id, bool on) {
    if (ControlRef c = control(id)) on ? EnableControl(c) : DisableControl(c);
}
SInt32 valueOf(SInt32 id) {
    ControlRef c = control(id);
    return c ? GetControl32BitValue(c) : 0;
}
void setValue(SInt32 id, SInt32 value) {
    if (ControlRef c = control(id)) SetControl32BitValue(c, value);
}
// The test for a non-null focus matters: with nothing focused and a missing control, both sides
// would be null and compare equal.
bool focused(SInt32 id) {
    ControlRef focus = nullptr;
    return gPane.window && GetKeyboardFocus(gPane.window, &focus) == noErr && focus && focus == control(id);
}
void dropFocusFrom(SInt32 id) {
    if (focused(id)) ClearKeyboardFocus(gPane.window);
}
// The number typed in a field, or 0 when the control is missing or the result is infinite or not a
// number, so callers get a finite value.
double number(SInt32 id) {
    double value = 0;
    if (ControlRef c = control(id)) TextBoxToDouble(c, &value);
    return std::isfinite(value) ? value : 0;
}

// An absent keyword and an empty value both give an empty string; pass present when the difference
// matters. A null entity counts as having no keywords.
std::string keyValue(const _IsoEntity* e, const char* key, bool* present = nullptr) {
    char value[kIsoValueMax + 1];
    const bool found = e && GetIEKeywordValue(e->keywords, value, sizeof value, key);
    if (present) *present = found;
    return found ? std::string(value) : std::string();
}

bool isSurface(const _IsoEntity* e) { return e->kind == kIsoEntityFixed || e->kind == kIsoEntityAdjustable; }

// The mesh of the first host, or null while there is none. The host's kind is tested before the
// cast because the data pointer itself doesn't tell a mesh from a slice.
const sur* meshOf(const _IsoEntity* e) {
    return e->hostCount > 0 && e->hosts[0] && e->hosts[0]->kind == kIsoHostSurface
               ? static_cast<const sur*>(e->hosts[0]->data)
               : nullptr;
}
const SliceRec* sliceOf(const _IsoEntity* e) {
    return e->hostCount > 0 && e->hosts[0] && e->hosts[0]->kind == kIsoHostSlice
               ? static_cast<const SliceRec*>(e->hosts[0]->data)
               : nullptr;
}

// "|HOMO|" for an orbital of a surface, "potential" for the charges'.
std::string propertyName(const _IsoEntity* e) {
    std::string property = keyValue(e, "PROP=");
    if (isSurface(e)) {
        std::vector<char> text(property.begin(), property.end());
        // MakePropertyAbsolute edits the text in place, so the buffer gets room for two bars and
        // the closing zero: "HOMO" takes 4 + 3 = 7 bytes, just what "|HOMO|" needs.
        text.resize(property.size() + 3, '\0');
        MakePropertyAbsolute(text.data());
        property = text.data();
    }
    if (strcasecmp(property.c_str(), "elpot_elcharge") == 0) property = "potential";
    return property;
}

// A missing "PROP=" and the value "none" in any letter case both mean no property.
bool hasProperty(const _IsoEntity* e) {
    bool present = false;
    const std::string property = keyValue(e, "PROP=", &present);
    return present && strcasecmp(property.c_str(), "none") != 0;
}

struct Current {
    _MoleculeView* view;
    _Molecule* molecule;
    _IsoEntity* entity;
};

// View and molecule are either both set or both null. The entity can be null on its own, when
// nothing that counts as an entity is picked, so callers test it before use.
Current current() {
    _MoleculeView* view = GetCurrentMoleculeView();
    if (!view || !view->molecule) return {nullptr, nullptr, nullptr};
    return {view, view->molecule, GetPickedIsoEntity(view->pickKind, view->pickedObject)};
}

_MoleculeList* listOf(const _Molecule* m) { return m && m->view ? m->view->list : nullptr; }

// Switches the range fields and the reset button together. A field being switched off also gives
// up the keyboard focus, or typing would still be aimed at it.
void enableRange(bool on) {
    for (SInt32 id : {kSurfPaneRangeArea, kSurfPaneRangeMin, kSurfPaneRangeMax}) enable(id, on);
    if (!on) {
        dropFocusFrom(kSurfPaneRangeMin);
        dropFocusFrom(kSurfPaneRangeMax);
        enable(kSurfPaneRangeReset, false);
    } else {
        enable(kSurfPaneRangeReset, true);
    }
}

void showPropTitle(const _IsoEntity* e) { setTitle(kSurfPanePropertyBox, SurfPanePropTitle(e)); }

void showPropRange(_Molecule* m, _IsoEntity* e) {
    float lo = 0, hi = 0;
    // A range stored with the entity wins; only without one is the combined range worked out.
    if (!GetIEPropRange(e, &lo, &hi)) SurfCombinedPropRange(m, e, &lo, &hi);
    if (e->pdisp >= 0 && hasProperty(e)) {
        enable(kSurfPaneRangeArea, true);
        enable(kSurfPanePropertyBox, true);
    } else {
        setValue(kSurfPanePropertyBox, 0);
        setText(kSurfPaneRangeMin, " ");
        setText(kSurfPaneRangeMax, " ");
        enable(kSurfPaneRangeArea, false);
        enable(kSurfPanePropertyBox, false);
    }
    // pdisp has three cases: 1 ticks the box and opens the range fields, 0 still shows the numbers
    // but leaves box unticked and fields disabled, and a negative value means there is no map, so
    // the texts stay blanked.
    if (e->pdisp >= 0) {
        char minText[16] = "", maxText[16] = "";
        correctPotentials(&lo, &hi, minText, maxText);
        setText(kSurfPaneRangeMin, minText);
        setText(kSurfPaneRangeMax, maxText);
        setValue(kSurfPanePropertyBox, e->pdisp == 1 ? 1 : 0);
        enableRange(e->pdisp == 1);
    }
}

// The state without a picked entity. The isovalue place goes back to label and fixed text, with
// the edit field hidden, and the focus is cleared before the fields are hidden or disabled.
void clearPane() {
    for (SInt32 id : {kSurfPaneArea, kSurfPaneVolume, kSurfPaneIsoText, kSurfPaneValue}) setText(id, " ");
    if (gPane.window) ClearKeyboardFocus(gPane.window);
    show(kSurfPaneIsoField, false);
    show(kSurfPaneIsoLabel, true);
    show(kSurfPaneIsoText, true);
    setValue(kSurfPaneApplyToAll, 0);
    setText(kSurfPaneRangeMin, " ");
    setText(kSurfPaneRangeMax, " ");
    enableRange(false);
    enable(kSurfPanePropertyBox, false);
    show(kSurfPaneSliceStylePopup, false);
    show(kSurfPaneStylePopup, false);
    enable(kSurfPaneStylePopup, false);
    enable(kSurfPaneSwap, false);
}

void fillSurface(_Molecule* m, _IsoEntity* e) {
    show(kSurfPaneSliceStylePopup, false);
    show(kSurfPaneStylePopup, true);
    enable(kSurfPaneStylePopup, true);
    // A display mode without a menu item gives 0, and the popup then falls back to item 3.
    setValue(kSurfPaneStylePopup, SurfaceStyleValue(e->dmode) ? SurfaceStyleValue(e->dmode) : 3);
    enable(kSurfPaneAreaLabel, true);
    enable(kSurfPaneVolumeLabel, true);
    // Both start at 0, so a measure that fails without writing them shows as "0.00".
    double area = 0, volume = 0;
    SurfEntityMeasure(m, e, &area, &volume);
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", area);
    setText(kSurfPaneArea, text);
    std::snprintf(text, sizeof text, "%.2f", volume);
    setText(kSurfPaneVolume, text);
    enable(kSurfPaneIsoArea, true);
    // Fetched after the measure, which may read the mesh of a hidden surface and give it back. It
    // can be null here, hence the tests on s below.
    const sur* s = meshOf(e);
    if (keyValue(e, "ISOVAL=") == "adjustable") {
        // The field takes the fixed value's place beside the label.
        show(kSurfPaneIsoLabel, true);
        enable(kSurfPaneIsoLabel, true);
        show(kSurfPaneIsoText, false);
        // Keep this format the same as in isovalueEdited, which compares the field's text with the
        // value printed again; a different one would make an untouched field look edited.
        std::snprintf(text, sizeof text, "%6.3f", s ? double(s->isovalue) : 0.0);
        setText(kSurfPaneIsoField, text);
        show(kSurfPaneIsoField, true);
        enable(kSurfPaneIsoField, true);
    } else {
        // Giving up the focus here calls SurfPaneIsoFocusHandler, which ignores it because the
        // pane is being filled.
        dropFocusFrom(kSurfPaneIsoField);
        enable(kSurfPaneIsoField, false);
        show(kSurfPaneIsoField, false);
        setText(kSurfPaneIsoText, keyValue(e, "ISOVAL="));
        show(kSurfPaneIsoLabel, true);
        show(kSurfPaneIsoText, true);
        enable(kSurfPaneIsoLabel, true);
        enable(kSurfPaneIsoText, true);
    }
    // Swapping needs strips in both sets: counts of 120 and 0 leave the button disabled, as does a
    // surface without a mesh.
    enable(kSurfPaneSwap, s && s->stripCounts[0] != 0 && s->stripCounts[1] != 0);
    show(kSurfPaneSwap, true);
}

// Slices have no area, volume, isovalue or swap: the numbers are blanked, the labels stay visible
// but disabled, and the swap button is hidden.
void fillSlice(_IsoEntity* e) {
    show(kSurfPaneStylePopup, false);
    show(kSurfPaneSliceStylePopup, true);
    enable(kSurfPaneSliceStylePopup, true);
    const SliceRec* slice = sliceOf(e);
    // The loaded slice's own mode comes first, the entity's only while no slice data are there. A
    // mode without a menu item leaves the popup as it was.
    if (int v = SliceStyleValue(slice ? slice->dmode : e->dmode)) setValue(kSurfPaneSliceStylePopup, v);
    setText(kSurfPaneArea, " ");
    setText(kSurfPaneVolume, " ");
    enable(kSurfPaneAreaLabel, false);
    enable(kSurfPaneVolumeLabel, false);
    dropFocusFrom(kSurfPaneIsoField);
    enable(kSurfPaneIsoField, false);
    show(kSurfPaneIsoField, false);
    setText(kSurfPaneIsoText, " ");
    show(kSurfPaneIsoLabel, true);
    show(kSurfPaneIsoText, true);
    for (SInt32 id : {kSurfPaneIsoArea, kSurfPaneIsoLabel, kSurfPaneIsoText}) enable(id, false);
    enable(kSurfPaneSwap, false);
    show(kSurfPaneSwap, false);
}

// A value computed elsewhere (a moved slice) in the value field.
void showValue(float value) {
    // The blank stays for a value that isn't finite; callers pass NaN to say there is nothing to
    // show.
    char text[64] = " ";
    if (std::isfinite(value)) std::snprintf(text, sizeof text, "%.4f", value);
    setText(kSurfPaneValue, text);
}

void redraw(_Molecule* m) {
    if (m && m->view && m->view->glx) InvalGLXView(m->view->glx);
}

OSStatus SurfPaneIsoFocusHandler(EventHandlerCallRef, EventRef event, void*);

}  // namespace

// For a slice, type "plane" with similar 2 and property "HOMO" gives "plane[2] : HOMO"; with
// similar 0 the bracket is left out. For a surface, "density" at "0.002" gives "Fixed (0.002)
// density", and "vdw" without an isovalue gives "Fixed van der Waals". A null entity gives an
// empty text.
std::string SurfPaneLabelText(const _IsoEntity* e) {
    if (!e) return "";
    const std::string type = keyValue(e, "TYPE=");
    if (e->kind == kIsoEntitySlice) {
        char head[kIsoValueMax + 32];
        if (e->similar)
            std::snprintf(head, sizeof head, "%s[%d] : ", type.c_str(), e->similar);
        else
            std::snprintf(head, sizeof head, "%s : ", type.c_str());
        return head + keyValue(e, "PROP=");
    }
    bool present = false;
    const std::string iso = keyValue(e, "ISOVAL=", &present);
    std::string text = !present ? "Fixed " : iso == "adjustable" ? "Adjustable " : "Fixed (" + iso + ") ";
    text += strcasecmp(type.c_str(), "vdw") == 0 ? "van der Waals" : type;
    if (hasProperty(e)) text += " [with " + propertyName(e) + " map]";
    return text;
}

// Names the property under the same condition by which showPropRange enables the box, so title and
// box agree.
std::string SurfPanePropTitle(const _IsoEntity* e) {
    if (e && e->pdisp >= 0 && hasProperty(e)) return " Property: " + propertyName(e);
    return " Property";
}

OSStatus AddSurfPane(WindowRef window) {
    // Cleared first, so that a null window, or one without the pane's view, leaves no pane from an
    // earlier window in force.
    gPane = {};
    if (!window) return noErr;
    ControlRef view = GetControlByRefID(window, kSurfPaneView);
    if (!view) return -50;
    gPane.window = window;
    gPane.view = view;
    // From here on values computed elsewhere reach the value field; SurfPaneDispose takes the hook
    // back.
    gSurfaceValueShown = showValue;
    // Return reaches a field as its raw key; a text input event carries it
    // when no one took the raw key.
    const EventTypeSpec keys[] = {{kEventClassKeyboard, kEventRawKeyDown},
                                  {kEventClassTextInput, kEventTextInputUnicodeForKeyEvent}};
    // The three fields share one key handler, which tells them apart by the keyboard focus.
    for (SInt32 id : {kSurfPaneRangeMin, kSurfPaneRangeMax, kSurfPaneIsoField}) {
        ControlRef c = control(id);
        if (!c) continue;
        InstallControlEventHandler(c, SurfPaneKeyHandler, 2, keys, nullptr, nullptr);
        ControlKeyFilterUPP filter = gFloatCharFilter;
        if (filter) SetControlData(c, kControlEditTextPart, kControlEditTextKeyFilterTag, sizeof filter, &filter);
        ManageControlAreaCursor(window, c, id, nullptr, id != kSurfPaneIsoField);
    }
    if (ControlRef value = control(kSurfPaneValue)) {
        ControlFontStyleRec style = {};
        style.flags = kControlUseJustMask;
        // 1 centres the text; the flag above makes this the only part of the style record that is
        // used.
        style.just = 1;
        SetControlFontStyle(value, &style);
    }
    if (ControlRef iso = control(kSurfPaneIsoField)) {
        // Only the isovalue field watches its focus. A typed range is taken by Return or Enter
        // alone, not by leaving its field.
        const EventTypeSpec focus = {kEventClassControl, kEventControlSetFocusPart};
        InstallControlEventHandler(iso, SurfPaneIsoFocusHandler, 1, &focus, nullptr, nullptr);
    }
    show(kSurfPaneIsoField, false);
    // The pane starts hidden; fillPane shows it once there is an entity to describe.
    SetControlVisibility(view, false, false);
    return noErr;
}

ControlRef SurfPaneView() { return gPane.view; }

namespace {

void fillPane(_Molecule* m) {
    const Current c = current();
    // The pick belongs to the current view, so a molecule other than that view's clears the pane
    // instead of showing a foreign entity.
    _IsoEntity* e = m && m == c.molecule ? c.entity : nullptr;
    if (!e) {
        clearPane();
        return;
    }
    SetWindowTitleWithCFString(gPane.window, CFSTR("Surface Properties"));
    setText(kSurfPaneNameField, SurfPaneLabelText(e));
    _MoleculeList* list = listOf(m);
    setValue(kSurfPaneApplyToAll, list && (list->globalFlags & kListGlobalSurf) ? 1 : 0);
    if (isSurface(e))
        fillSurface(m, e);
    else if (e->kind == kIsoEntitySlice)
        fillSlice(e);
    showPropTitle(e);
    showPropRange(m, e);
    SetControlVisibility(gPane.view, true, true);
    show(kSurfPaneRangeArea, true);
    show(kSurfPanePropertyBox, true);
    SurfPaneShowEvaluateValue();
    // The locks for read-only documents must come last, because the fills above enable these same
    // controls.
    if (m->doc && m->doc->readOnly)
        for (SInt32 id : {kSurfPaneRangeMin, kSurfPaneRangeMax, kSurfPaneRangeReset, kSurfPaneIsoField,
                          kSurfPaneStylePopup, kSurfPaneSwap})
            enable(id, false);
    // The list has a document of its own, so this lock is independent of the molecule's.
    if (_DocInfo* listDoc = ListDocumentOfCurrentView(); listDoc && listDoc->readOnly)
        enable(kSurfPaneApplyToAll, false);
}

}  // namespace

void SurfPaneFill(_Molecule* m) {
    // Filling changes texts and focus, which can call back into the pane; a nested call returns at
    // once. The flag also keeps the focus handler from taking the pane's own changes for a person
    // leaving the field.
    if (!gPane.window || gPane.filling) return;
    gPane.filling = true;
    fillPane(m);
    gPane.filling = false;
}

void SurfPaneShowEvaluateValue() {
    if (!gPane.window) return;
    const SurfaceEvalPointRec* point = SurfaceEvalPoint();
    // Without an owner there is no evaluated point, and NaN blanks the field.
    showValue(point->owner ? float(point->value) : std::nanf(""));
}

OSStatus SurfPaneCommand(EventHandlerCallRef, EventRef event, void*) {
    HICommand command;
    if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command) !=
        noErr)
        return eventNotHandledErr;
    return SurfPaneDoCommand(command.commandID);
}

// Acts on the entity picked at this moment. It needs no event, so it can be called with a bare
// command code as well as from SurfPaneCommand.
OSStatus SurfPaneDoCommand(UInt32 code) {
    const Current c = current();
    if (!c.entity) return noErr;  // swallowed without a picked surface
    _Molecule* m = c.molecule;
    _IsoEntity* e = c.entity;
    switch (code) {
    case 'GSrf':
        if (_MoleculeList* list = listOf(m)) {
            // The list's flag is what counts: it is flipped, and the box is then set from it, so
            // the two can't drift apart whatever the click did to the box.
            list->globalFlags ^= kListGlobalSurf;
            setValue(kSurfPaneApplyToAll, (list->globalFlags & kListGlobalSurf) ? 1 : 0);
            ShareListSlices(list, m, (list->globalFlags & kListGlobalSurf) != 0);
            if (_DocInfo* doc = ListDocumentOfCurrentView()) SetListDocDirtyAll(doc);
        }
        return noErr;
    case 'RpRn':
        SurfResetPropRange(m, e);
        showPropRange(m, e);
        return noErr;
    case 'OVrp':
        if (!isSurface(e)) return noErr;
        // This runs before the toggle, so it tests for the opposite of the old state: a map that
        // is off (0) opens the fields. showPropRange below then sets them from the state after the
        // toggle.
        enableRange(e->pdisp != 1);
        HandlePropMapToggle(e);
        ClearEvaluatePoint();
        showPropRange(m, e);
        SurfPaneShowEvaluateValue();
        return noErr;
    case 'SfSt': SurfSetDisplayMode(m, e, int(valueOf(kSurfPaneStylePopup))); return noErr;
    case 'SlSt': SliceSetDisplayMode(m, e, int(valueOf(kSurfPaneSliceStylePopup))); return noErr;
    case 'SwPh': SetSwapPhases(m, e); return noErr;
    default: return eventNotHandledErr;
    }
}

namespace {

// The typed isovalue of the current surface: the surface is made again at
// it (unless it is refused) and the field shows the value in force.
void applyIsovalueField(_Molecule* m, _IsoEntity* e) {
    double x = number(kSurfPaneIsoField);
    std::string type = keyValue(e, "TYPE=");
    // Lower case, so the tests on the type below don't depend on how it was written.
    for (char& ch : type) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    if (x < 0 && type == "density") {
        NewCenteredAlert(kAlertNoteAlert, "Only positive isovalues are allowed.", nullptr, nullptr, nullptr,
                         nullptr, kAlertSound, 0);
        // Filling again replaces the refused number with the isovalue in force.
        SurfPaneFill(m);
        return;
    }
    // For a type containing "mo" the sign is dropped rather than refused: -0.032 is taken as
    // 0.032.
    if (x < 0 && type.find("mo") != std::string::npos) x = -x;
    SurfSetIsovalue(m, e, float(x));
    if (e->pdisp >= 0) {
        // With a map, the range is reset after the surface is made at its new isovalue, and the
        // fields then show the result.
        SurfResetPropRange(m, e);
        showPropRange(m, e);
    }
    // The evaluated point belonged to the surface before the change, so it is dropped and its
    // value blanked.
    ClearEvaluatePoint();
    SurfPaneShowEvaluateValue();
    // The whole pane is filled, since area and volume change with the isovalue too.
    SurfPaneFill(m);
    redraw(m);
}

// The picked surface whose isovalue the field edits: an adjustable surface
// with its mesh.
_IsoEntity* editedSurface(const Current& c) {
    return c.entity && isSurface(c.entity) && meshOf(c.entity) && keyValue(c.entity, "ISOVAL=") == "adjustable"
               ? c.entity
               : nullptr;
}

// The isovalue field holds a value other than the one in force.
bool isovalueEdited(const _IsoEntity* e) {
    char shown[64];
    // The mesh must exist; editedSurface makes sure of that before this is called. Texts are
    // compared, not numbers: an isovalue of 0.00204 shows as "0.002", and the untouched field
    // still matches, while "0.0020" typed over it counts as edited.
    std::snprintf(shown, sizeof shown, "%6.3f", double(meshOf(e)->isovalue));
    ControlRef field = control(kSurfPaneIsoField);
    if (!field) return false;
    std::string typed = OVControlText(field), inForce = shown;
    auto trim = [](std::string& t) {
        // A text of blanks only ends up empty: nothing is found, so the first erase removes
        // everything and the second starts at 0.
        t.erase(0, t.find_first_not_of(' '));
        t.erase(t.find_last_not_of(' ') + 1);
    };
    trim(typed);
    trim(inForce);
    return typed != inForce;
}

// Leaving the isovalue field (Tab, a click elsewhere) takes what was typed
// in it, as Return does.
OSStatus SurfPaneIsoFocusHandler(EventHandlerCallRef, EventRef event, void*) {
    ControlPartCode part = kControlFocusNoPart;
    GetEventParameter(event, kEventParamControlPart, typeControlPartCode, nullptr, sizeof part, nullptr, &part);
    // Only losing the focus matters, which arrives as no part; gaining it is passed on, as are the
    // changes made while filling.
    if (part != kControlFocusNoPart || gPane.filling) return eventNotHandledErr;
    const Current c = current();
    _IsoEntity* e = editedSurface(c);
    // An unchanged value is left alone, so merely tabbing through doesn't make the surface again.
    // After Return the field holds the value in force, so leaving it then applies nothing twice.
    if (e && IsControlVisible(control(kSurfPaneIsoField)) && isovalueEdited(e)) applyIsovalueField(c.molecule, e);
    // Not handled even after applying, so that the focus change itself still goes on to the
    // field's own handling.
    return eventNotHandledErr;
}

}  // namespace

OSStatus SurfPaneKeyHandler(EventHandlerCallRef, EventRef event, void*) {
    const Current c = current();
    if (!c.entity || !gPane.window) return eventNotHandledErr;
    const sur* s = meshOf(c.entity);
    // A surface without its mesh takes no input here; slices go on, since their property range can
    // be edited.
    if (isSurface(c.entity) && !s) return eventNotHandledErr;
    const char character = SurfKeyChar(event);
    // 13 is Return and 3 is Enter on the keypad. Other keys are passed on, so the field types them
    // as usual.
    if (character != 13 && character != 3) return eventNotHandledErr;
    ControlRef focus = nullptr;
    GetKeyboardFocus(gPane.window, &focus);
    if (!focus) return eventNotHandledErr;
    _Molecule* m = c.molecule;
    _IsoEntity* e = c.entity;
    if (focus == control(kSurfPaneRangeMin) || focus == control(kSurfPaneRangeMax)) {
        // Both ends are read whichever field has the focus, so Return in one also takes what was
        // typed in the other.
        const double lo = number(kSurfPaneRangeMin), hi = number(kSurfPaneRangeMax);
        TextBoxControlSelectAll(focus);
        SurfSetPropRange(m, e, float(lo), float(hi));
        showPropRange(m, e);
        redraw(m);
    } else if (focus == control(kSurfPaneIsoField)) {
        applyIsovalueField(m, e);
        // Selected after applying, because filling the pane writes the field's text anew.
        TextBoxControlSelectAll(focus);
    } else {
        return eventNotHandledErr;
    }
    return noErr;
}

// Forgets the window without closing it. With the hook cleared, values computed later no longer go
// to this pane, and the key handler does nothing without a window.
void SurfPaneDispose() {
    gPane = {};
    gSurfaceValueShown = nullptr;
}
