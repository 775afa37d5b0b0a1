// The surface add dialog; see SurfaceAddDialog.h.
#include "CLMacGUI/surfaces/windows/SurfaceAddDialog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/shell/Commands.h"
#include "CLMacGUI/shell/DocWindows.h"
#include "CLMacGUI/shell/Documents.h"
#include "CLMacGUI/shell/KeyFilters.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "CLMacGUI/surfaces/Surfaces.h"
#include "CLMacGUI/surfaces/windows/ControlText.h"
#include "CLMacGUI/surfaces/windows/SurfacePalette.h"
#include "CLMacGUI/surfaces/windows/SurfaceRun.h"
#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/events/CarbonEvents.h"

// Runs the dialog in which a surface, volume or slice is requested for the current molecule. Setup
// fills the popups from tilde-separated lists and disables what the molecule's results cannot
// give. Each command from a control goes to a handler that compares the popup with the item last
// handled and adjusts the controls depending on it. OK validates the fields, turns the controls
// into a SurfaceRequestChoice and adds it to one molecule or the whole list. All of this shares
// one state record, whose window is null while no dialog is open.
const char kSurfaceKinds[] = "density~density (bond)~HOMO-~HOMO~LUMO~LUMO+~SOMO~potential~ionization~spin~Slice~";

namespace {

// Property lists: what the popup shows, and what each item means.
const char kPropsShown[] = "none~|HOMO-|~|HOMO|~|LUMO|~|LUMO+|~|SOMO|~potential~ionization~spin~";
// Matches the shown list item by item, because one popup value indexes both: item 3 shows |HOMO|
// and means HOMO.
const char kPropsMeaning[] = "none~HOMO-~HOMO~LUMO~LUMO+~SOMO~potential~ionization~spin~";
// A spin surface is not offered spin as its own property.
const char kSpinPropsShown[] = "none~|HOMO-|~|HOMO|~|LUMO|~|LUMO+|~|SOMO|~potential~ionization~";
const char kSpinPropsMeaning[] = "none~HOMO-~HOMO~LUMO~LUMO+~SOMO~potential~ionization~";
// Leaves out the potential itself, so later items move up: ionization is item 7 here and 8 in the
// other two surface lists.
const char kPotentialPropsShown[] = "none~|HOMO-|~|HOMO|~|LUMO|~|LUMO+|~|SOMO|~ionization~spin~";
const char kPotentialPropsMeaning[] = "none~HOMO-~HOMO~LUMO~LUMO+~SOMO~ionization~spin~";
// A slice always needs a property, so there is no "none"; the names carry no bars, and the list
// serves both as shown text and as meaning.
const char kSliceProps[] = "HOMO-~HOMO~LUMO~LUMO+~SOMO~potential~ionization~spin~density~";
// Isovalue choices.
const char kIsoDefault[] = "default~custom~";
// The order matters: updateIsovalue selects item 2 for the bond density.
const char kIsoDensity[] = "size~bond~custom~";
const char kIsoPotential[] = " -20~ -10~ -5~custom~";

constexpr double kDefaultIsovalue = 0.002;
constexpr short kAlertSound = 8;

struct AddDialogState {
    WindowRef window;
    SInt32 kindItem, propertyItem, isoItem;  // the popups' items as last handled
    int kindOffset, propertyOffset;          // 1..999
    double isovalue;
    // These three point at the constant lists above, so comparing pointers is enough to tell
    // whether a popup needs another list.
    const char* propsShown;
    const char* propsMeaning;
    const char* isoChoices;
    UInt32 lastCommand;
    bool openShell;
    bool orbitals;  // the molecule's result holds orbitals
    bool results;   // the molecule has a calculation's results at all
    _Molecule* molecule;  // the molecule the dialog was opened for
};
AddDialogState gAdd = {};

// Gives null when no dialog is open or the control is missing. The helpers below then do nothing
// or return 0, so callers need no check of their own.
ControlRef control(SInt32 id) { return gAdd.window ? GetControlByRefID(gAdd.window, id) : nullptr; }
SInt32 valueOf(SInt32 id) {
    ControlRef c = control(id);
    return c ? GetControl32BitValue(c) : 0;
}
void setValue(SInt32 id, SInt32 value) {
    if (ControlRef c = control(id)) SetControl32BitValue(c, value);
}
void setVisible(SInt32 id, bool visible) {
    if (ControlRef c = control(id)) SetControlVisibility(c, visible, true);
}
void setActive(SInt32 id, bool active) {
    if (ControlRef c = control(id)) active ? ActivateControl(c) : DeactivateControl(c);
}
bool isActive(SInt32 id) {
    ControlRef c = control(id);
    return c && IsControlActive(c);
}
void setText(SInt32 id, const char* text) { SetControlUTF8Text(control(id), text); }
std::string textOf(SInt32 id) {
    OVString* text = nullptr;
    std::string out;
    if (ControlRef c = control(id); c && TextBoxToOVString(c, &text) == noErr && GetOVStringBuffer(text))
        out = GetOVStringBuffer(text);
    DisposeOVString(&text);
    return out;
}
void focus(SInt32 id) {
    if (ControlRef c = control(id)) SetKeyboardFocus(gAdd.window, c, kControlEditTextPart);
}

std::string item(const char* list, SInt32 index) {
    // Items count from 1, as popup values do. Index 0, which valueOf gives for a missing control,
    // yields an empty string.
    char out[256] = "";
    return index > 0 && getStringChoice(list, out, int(index)) ? std::string(out) : std::string();
}
bool has(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }
// Only HOMO- and LUMO+ end in a sign; the offset is the number that follows it, as in LUMO+2.
bool withOffset(const std::string& text) { return !text.empty() && (text.back() == '+' || text.back() == '-'); }
// The two letters occur in HOMO, LUMO and SOMO, with or without a sign, and in no other kind.
bool isMOKind(const std::string& kind) { return has(kind, "MO"); }
std::string kindText() { return item(kSurfaceKinds, valueOf(kSfadKindPopup)); }
std::string propertyText() { return item(gAdd.propsMeaning, valueOf(kSfadPropertyPopup)); }

// Shows the offset field beside a popup whose item takes an offset, and
// hides it for the others.
void adjustOffsetGroup(SInt32 group, SInt32 field, const std::string& before, const std::string& after) {
    // Going from HOMO- to LUMO+ changes nothing here: the field stays visible and keeps its
    // number.
    if (withOffset(before) == withOffset(after)) return;
    setVisible(group, withOffset(after));
    if (withOffset(after)) {
        focus(field);
    } else if (ControlRef c = control(field); c) {
        // A hidden field must not go on receiving keys, so the focus is cleared if it was there.
        ControlRef focused = nullptr;
        GetKeyboardFocus(gAdd.window, &focused);
        if (focused == c) ClearKeyboardFocus(gAdd.window);
    }
}

// The spin choice is shown for orbitals of an open-shell molecule.
void adjustSpinGroup(const std::string& chosen) {
    // SOMO is matched by neither name and so shows no spin choice.
    setVisible(kSfadSpinGroup, gAdd.openShell && (has(chosen, "HOMO") || has(chosen, "LUMO")));
}

// Items a molecule's result cannot give are disabled: spin items without
// unpaired electrons, everything made from orbitals without orbitals.
bool needsUnpairedElectrons(const std::string& text) { return has(text, "SOMO") || text == "spin"; }
// The tests run from the broadest lack to the narrowest. A closed shell with orbitals loses only
// SOMO and spin; a result without orbitals keeps just none, potential and Slice, even for an open
// shell.
bool itemAvailable(const std::string& text) {
    if (!gAdd.results) return false;
    if (!gAdd.openShell && needsUnpairedElectrons(text)) return false;
    if (gAdd.orbitals) return true;
    return text == "none" || has(text, "potential") || text == "Slice";
}
// The first item of a list that the molecule's result can give (1 when
// none can).
SInt32 firstAvailableItem(const char* list) {
    // With results but no orbitals the kinds list gives 8, the potential, because the seven items
    // before it all need orbitals.
    const SInt32 count = SInt32(countTildeStringItems(list));
    for (SInt32 i = 1; i <= count; ++i)
        if (itemAvailable(item(list, i))) return i;
    return 1;
}

void adjustMenus() {
    for (SInt32 id : {kSfadKindPopup, kSfadPropertyPopup}) {
        ControlRef popup = control(id);
        MenuRef menu = popup ? GetControlPopupMenuHandle(popup) : nullptr;
        if (!menu) continue;
        const char* list = id == kSfadKindPopup ? kSurfaceKinds : gAdd.propsShown;
        for (MenuItemIndex i = 1; i <= CountMenuItems(menu); ++i) {
            std::string text = item(list, i);
            // Property items are shown with bars but judged by their plain names: |HOMO| becomes
            // HOMO.
            if (text.size() > 2 && text.front() == '|') text = text.substr(1, text.size() - 2);
            itemAvailable(text) ? EnableMenuItem(menu, i) : DisableMenuItem(menu, i);
        }
    }
}

// Refills a popup and selects its first item. The maximum has to follow the new item count, and
// the new items need their command so that a choice reaches SurfaceAddCommand. The caller records
// the new item in the state itself.
void rebuildPopup(SInt32 id, const char* list, UInt32 command) {
    ControlRef popup = control(id);
    if (!popup) return;
    MakeMenuFromString(GetControlPopupMenuHandle(popup), list);
    SetControl32BitMaximum(popup, countTildeStringItems(list));
    SetCtlMenuCmdIDs(popup, command);
    SetControl32BitValue(popup, 1);
    Draw1Control(popup);
}

void updateIsovalueControls() {
    const bool on = valueOf(kSfadFixedIsovalueBox) != 0;
    setActive(kSfadIsovalueField, on);
    setActive(kSfadIsovaluePopup, on);
    if (on) {
        focus(kSfadIsovalueField);
    } else {
        // Takes the focus away only if the isovalue field has it; an offset field being typed in
        // is left alone.
        ControlRef focused = nullptr;
        GetKeyboardFocus(gAdd.window, &focused);
        if (focused && focused == control(kSfadIsovalueField)) ClearKeyboardFocus(gAdd.window);
    }
}

// The isovalue that the kind and the isovalue choice give.
void updateIsovalue() {
    // Without a fixed isovalue there is nothing to fill in.
    if (!valueOf(kSfadFixedIsovalueBox)) return;
    const std::string choice = item(gAdd.isoChoices, valueOf(kSfadIsovaluePopup));
    // Keeps what the user typed.
    if (choice == "custom") return;
    const std::string kind = kindText();
    // Has to be tested before the general density case, which its name would match too. The popup
    // is moved to "bond" so that it agrees with the 0.08 shown.
    if (kind == "density (bond)") {
        gAdd.isovalue = 0.08;
        setValue(kSfadIsovaluePopup, 2);
    } else if (has(kind, "density")) {
        if (choice == "size") gAdd.isovalue = 0.002;
        if (choice == "bond") gAdd.isovalue = 0.08;
    } else if (kind == "spin") {
        if (choice == "default") gAdd.isovalue = 0.002;
    } else if (kind == "potential") {
        // The choice text is itself the number: " -20" gives -20, as atof skips the leading blank.
        gAdd.isovalue = std::atof(choice.c_str());
    } else if (isMOKind(kind)) {
        if (choice == "default") gAdd.isovalue = 0.032;
    } else {
        return;  // ionization keeps its value
    }
    char text[32];
    // Three decimals, padded to six characters: 0.08 is written as " 0.080".
    std::snprintf(text, sizeof text, "%6.3f", gAdd.isovalue);
    setText(kSfadIsovalueField, text);
    focus(kSfadIsovalueField);
}

// Brings the rest of the dialog in line with a newly chosen kind: offset field, spin choice,
// property list, isovalue list and enabled items. It works from the difference to the last handled
// item, so code that sets the popup itself must call it afterwards.
void kindChanged() {
    const SInt32 chosen = valueOf(kSfadKindPopup);
    if (chosen == gAdd.kindItem) return;
    const std::string before = item(kSurfaceKinds, gAdd.kindItem), kind = item(kSurfaceKinds, chosen);
    gAdd.kindItem = chosen;
    adjustOffsetGroup(kSfadKindOffsetGroup, kSfadKindOffsetField, before, kind);
    adjustSpinGroup(kind);
    const char* shown = kPropsShown;
    const char* meaning = kPropsMeaning;
    const char* iso = has(kind, "density") ? kIsoDensity : kIsoDefault;
    const bool slice = has(kind, "Slice");
    if (kind == "spin") {
        shown = kSpinPropsShown;
        meaning = kSpinPropsMeaning;
    } else if (kind == "potential") {
        shown = kPotentialPropsShown;
        meaning = kPotentialPropsMeaning;
        iso = kIsoPotential;
    } else if (slice) {
        shown = meaning = kSliceProps;
        // A slice has no isovalue, so the box is cleared as well as disabled; a tick left behind
        // would still be read into the choice.
        setValue(kSfadFixedIsovalueBox, 0);
        updateIsovalueControls();
        setActive(kSfadFixedIsovalueBox, false);
    }
    if (meaning != gAdd.propsMeaning || isMOKind(kind)) {
        // Must be read before the lists are exchanged, since the popup's number means something
        // else in the new list.
        const std::string previous = propertyText();
        gAdd.propsShown = shown;
        gAdd.propsMeaning = meaning;
        rebuildPopup(kSfadPropertyPopup, shown, 'Prop');
        // The property chosen stays chosen where the new list has it (a
        // slice of the orbital whose absolute value was chosen for a
        // surface), so what is added is what the dialog showed as picked;
        // else the first item.
        const int kept = previous.empty() ? -1 : findStringChoice(meaning, previous.c_str());
        // Changing from a density surface with |HOMO| to a slice moves item 3 to item 2. "none" is
        // missing from the slice list and falls back to item 1, HOMO-, which is why the offset
        // field is adjusted next.
        gAdd.propertyItem = kept > 0 ? kept : 1;
        setValue(kSfadPropertyPopup, gAdd.propertyItem);
        adjustOffsetGroup(kSfadPropertyOffsetGroup, kSfadPropertyOffsetField, previous,
                          item(meaning, gAdd.propertyItem));
    }
    // An orbital surface takes no property. The disabled popup keeps its value, so validation and
    // the choice ask whether it is active before they use it.
    setActive(kSfadPropertyPopup, !isMOKind(kind));
    if (!slice) {
        setActive(kSfadFixedIsovalueBox, true);
        // When the list is the same, the isovalue choice stands; going from density to density
        // (bond) does not rebuild it.
        if (iso != gAdd.isoChoices) {
            gAdd.isoChoices = iso;
            rebuildPopup(kSfadIsovaluePopup, iso, 'IsoV');
            gAdd.isoItem = 1;
        }
        updateIsovalue();
    }
    // Comes last, because a rebuilt menu needs its items enabled or disabled anew.
    adjustMenus();
}

void propertyChanged() {
    const SInt32 chosen = valueOf(kSfadPropertyPopup);
    if (chosen == gAdd.propertyItem) return;
    const std::string before = item(gAdd.propsMeaning, gAdd.propertyItem), after = item(gAdd.propsMeaning, chosen);
    gAdd.propertyItem = chosen;
    adjustOffsetGroup(kSfadPropertyOffsetGroup, kSfadPropertyOffsetField, before, after);
    // Here the property decides on the spin choice: a density mapped with the HOMO of an open
    // shell needs it too.
    adjustSpinGroup(after);
}

std::string moleculeName(const _Molecule* m) {
    // The byte escapes are curly quotation marks in UTF-8. A missing molecule, or a missing or
    // empty name, reads as Untitled.
    return std::string("\xE2\x80\x9C") + (m && m->name && *m->name ? m->name : "Untitled") + "\xE2\x80\x9D";
}

// Says what the molecule's results lack for the item (a kind or a
// property the dialog offers).
void sayWhatIsMissing(const _Molecule* m, const std::string& itemText) {
    const std::string name = moleculeName(m);
    std::string message, explanation;
    // The branches follow the order of itemAvailable, so the reason given is the one that disabled
    // the item. The first branch does not use the item's text.
    if (!MoleculeHasResults(m)) {
        message = name + " has no calculation results to make surfaces from.";
        explanation = "Surfaces, volumes and slices are computed from the results of a quantum calculation. Set one "
                      "up with Setup > Calculations\xE2\x80\xA6, submit it, and add surfaces when its job has ended.";
    } else if (needsUnpairedElectrons(itemText) && !MoleculeIsOpenShell(m)) {
        message = "The " + itemText + " needs unpaired electrons.";
        explanation = name + " is calculated as a closed shell (multiplicity 1, restricted SCF): it has no singly "
                             "occupied orbital and no spin density.";
    } else {
        message = "The " + itemText + " needs the molecule's orbitals.";
        explanation = "The results of " + name + " hold no orbitals, only what its atomic charges give (the "
                      "electrostatic potential). A quantum calculation that keeps its wavefunction gives the "
                      "density, the orbitals and the rest.";
    }
    NewCenteredAlert(kAlertNoteAlert, message.c_str(), explanation.c_str(), nullptr, nullptr, nullptr, 0, 0);
}

// An offset field holds a whole number 1..999; otherwise the previous
// offset comes back and the dialog says why.
bool validOffset(SInt32 field, int* offset) {
    const std::string text = textOf(field);
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // The whole text must be the number: "12" passes, while "3x", "0" and "1000" are refused. The
    // stored offset changes only on success, so it still holds the value to put back.
    if (!text.empty() && end && *end == '\0' && value >= 1 && value <= 999) {
        *offset = int(value);
        return true;
    }
    char previous[16];
    std::snprintf(previous, sizeof previous, "%d", *offset);
    setText(field, previous);
    NewCenteredAlert(kAlertNoteAlert, "You may only enter values in the range |1-999|.", nullptr, nullptr, nullptr,
                     nullptr, kAlertSound, 0);
    return false;
}

// What the molecule's results give now.
void readResults(const _Molecule* m) {
    gAdd.openShell = MoleculeIsOpenShell(m) != 0;
    gAdd.orbitals = MoleculeHasOrbitals(m) != 0;
    gAdd.results = MoleculeHasResults(m) != 0;
}

// Checks in the order of the request: availability, offsets, then isovalue. The first failure
// shows one alert and returns false, which leaves the dialog open. Accepted numbers are stored in
// the state, where SurfaceAddDialogChoice picks them up.
bool validate() {
    // Results can be dropped while the dialog is open (an edit).
    readResults(gAdd.molecule);
    for (const std::string& chosen : {kindText(), isActive(kSfadPropertyPopup) ? propertyText() : std::string()})
        if (!chosen.empty() && !itemAvailable(chosen)) {
            sayWhatIsMissing(gAdd.molecule, chosen);
            return false;
        }
    if (withOffset(kindText()) && !validOffset(kSfadKindOffsetField, &gAdd.kindOffset)) return false;
    if (isActive(kSfadPropertyPopup) && withOffset(propertyText()) &&
        !validOffset(kSfadPropertyOffsetField, &gAdd.propertyOffset))
        return false;
    if (valueOf(kSfadFixedIsovalueBox)) {
        std::string text = textOf(kSfadIsovalueField);
        if (text.size() > 24) text.resize(24);
        const double value = std::atof(text.c_str());
        const std::string kind = kindText();
        // Only density and orbital kinds refuse a negative value; a potential surface at -10 is an
        // ordinary request.
        if (value < 0 && (has(kind, "density") || isMOKind(kind))) {
            NewCenteredAlert(kAlertNoteAlert, "Isovalues for this surface must be positive.", nullptr, nullptr,
                             nullptr, nullptr, kAlertSound, 0);
            char previous[32];
            std::snprintf(previous, sizeof previous, "%6.3f", gAdd.isovalue);
            setText(kSfadIsovalueField, previous);
            return false;
        }
        // The typed text is what counts, whatever the isovalue popup shows.
        gAdd.isovalue = value;
    }
    return true;
}

_MoleculeView* currentView() {
    _MoleculeView* view = GetCurrentMoleculeView();
    return view && view->molecule ? view : nullptr;
}

// Adds the request to the molecules it applies to and starts the graphics
// engine on each of them that has results; a molecule of the list without
// any keeps the request pending for its next calculation.
void addSurface(const SurfaceRequestChoice& choice, bool all) {
    // Works from the current view, not from the dialog's state, so it can run after the window is
    // gone.
    _MoleculeView* view = currentView();
    if (!view) return;
    const std::string keywords = SurfaceRequestKeywords(choice);
    if (keywords.empty()) return;
    const std::vector<std::string> infos = SurfaceRequestInfos(choice);
    _MoleculeList* list = view->list;
    // The list remembers whether requests apply to all its molecules. The flag is flipped only
    // when the box differs from it, so an unchanged setting does not mark the document as changed.
    if (list && ((list->globalFlags & kListGlobalSurf) != 0) != all) {
        list->globalFlags ^= kListGlobalSurf;
        if (_DocInfo* doc = ListDocumentOfCurrentView()) doc->dirty = 1;
    }
    std::vector<_Molecule*> targets;
    if (all && list)
        targets.assign(list->molecules, list->molecules + list->count);
    else
        targets.push_back(view->molecule);
    for (_Molecule* m : targets) {
        _IsoEntity* e = makeSurfaceEntry(m, keywords.c_str(), infos);
        // No entity is made when the molecule already has the same request; it then gets neither a
        // palette row nor a new engine run.
        if (!e) continue;
        // Only the molecule on view gets its row added here.
        if (m == view->molecule) SurfPaletteAddRow(m, e);
        if (MoleculeHasResults(m)) StartSurfaceGraphics(m);
    }
}

// Ends the dialog; after OK the surface is added once the window is gone.
void closeDialog(UInt32 command) {
    gAdd.lastCommand = command;
    WindowRef window = gAdd.window;
    if (!window) return;
    // The window can also be open without a modal loop, through OpenSurfaceAddDialog, so the loop
    // is ended only if it belongs to this window.
    if (OVCurrentModalWindow() == window) QuitAppModalLoopForWindow(window);
    // The choice and the box must be read while the window is still set; afterwards every control
    // reads as 0.
    const SurfaceRequestChoice choice = SurfaceAddDialogChoice();
    const bool all = valueOf(kSfadApplyToAllBox) != 0;
    gAdd.window = nullptr;
    DisposeDocumentWindow(window);
    if (command == 'ok  ') addSurface(choice, all);
}

OSStatus SurfaceAddCommand(EventHandlerCallRef, EventRef event, void*) {
    HICommand command;
    if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command) !=
        noErr)
        return eventNotHandledErr;
    switch (command.commandID) {
    case 'Surf': kindChanged(); return noErr;
    case 'Prop': propertyChanged(); return noErr;
    case 'IsoV':
        // Records the item, then shares the work of the fixed-isovalue box below.
        gAdd.isoItem = valueOf(kSfadIsovaluePopup);
        [[fallthrough]];
    case 'FIso':
        updateIsovalueControls();
        updateIsovalue();
        return noErr;
    // The two spin boxes act as a pair: choosing one clears the other.
    case 'Salp': setValue(kSfadBetaBox, 0); return noErr;
    case 'Sbta': setValue(kSfadAlphaBox, 0); return noErr;
    case 'KOfA': case 'POfA': {
        const bool kind = command.commandID == 'KOfA';
        int& offset = kind ? gAdd.kindOffset : gAdd.propertyOffset;
        // The arrows' value replaces the offset and is written into the field, since validation
        // reads the field.
        offset = int(valueOf(kind ? kSfadKindOffsetArrows : kSfadPropertyOffsetArrows));
        char text[16];
        std::snprintf(text, sizeof text, "%d", offset);
        setText(kind ? kSfadKindOffsetField : kSfadPropertyOffsetField, text);
        focus(kind ? kSfadKindOffsetField : kSfadPropertyOffsetField);
        return noErr;
    }
    case 'ok  ':
        // A refused request still counts as handled, and the dialog stays open for correction.
        if (!validate()) return noErr;
        // With the Option key the request is added and the dialog stays open for another.
        if (GetCurrentEventKeyModifiers() & optionKey) {
            addSurface(SurfaceAddDialogChoice(), valueOf(kSfadApplyToAllBox) != 0);
            return noErr;
        }
        closeDialog('ok  ');
        return noErr;
    case 'not!': closeDialog('not!'); return noErr;
    default: return eventNotHandledErr;
    }
}

void setUpOffset(SInt32 field, SInt32 arrows, UInt32 command) {
    if (ControlRef c = control(field)) {
        ControlKeyFilterUPP filter = gPosIntsFilter;
        if (filter) SetControlData(c, kControlEditTextPart, kControlEditTextKeyFilterTag, sizeof filter, &filter);
        ManageControlAreaCursor(gAdd.window, c, field, nullptr, true);
    }
    setText(field, "1");
    if (ControlRef a = control(arrows)) {
        // The arrows cover 1 to 10; larger offsets, up to 999, are typed.
        SetControl32BitMinimum(a, 1);
        SetControl32BitMaximum(a, 10);
        SetControl32BitValue(a, 1);
        SetControlCommandID(a, command);
    }
}

OSStatus SurfaceAddSetup(_DocInfo* doc, WindowRef window) {
    // Clears everything left from an earlier dialog. If there is no current molecule the window
    // stays null, and OpenSurfaceAddDialog reports that no dialog was opened.
    gAdd = {};
    gAdd.kindOffset = gAdd.propertyOffset = 1;
    gAdd.isovalue = kDefaultIsovalue;
    _MoleculeView* view = currentView();
    if (!view) return noErr;
    gAdd.window = window;
    gAdd.molecule = view->molecule;
    // Has to precede adjustMenus and firstAvailableItem, which judge items by these flags.
    readResults(view->molecule);
    gAdd.propsShown = kPropsShown;
    gAdd.propsMeaning = kPropsMeaning;
    gAdd.isoChoices = kIsoDensity;
    rebuildPopup(kSfadKindPopup, kSurfaceKinds, 'Surf');
    rebuildPopup(kSfadPropertyPopup, kPropsShown, 'Prop');
    rebuildPopup(kSfadIsovaluePopup, kIsoDensity, 'IsoV');
    // Agrees with the first item that rebuildPopup selected, so the change handlers compare
    // against the right start.
    gAdd.kindItem = gAdd.propertyItem = gAdd.isoItem = 1;
    // Item 2 is Medium. The popup is visible only if Option is held while the dialog opens, but
    // its value is used either way.
    setValue(kSfadResolutionPopup, 2);
    setVisible(kSfadResolutionPopup, (GetCurrentEventKeyModifiers() & optionKey) != 0);
    setUpOffset(kSfadKindOffsetField, kSfadKindOffsetArrows, 'KOfA');
    setUpOffset(kSfadPropertyOffsetField, kSfadPropertyOffsetArrows, 'POfA');
    setVisible(kSfadKindOffsetGroup, false);
    setVisible(kSfadPropertyOffsetGroup, false);
    setVisible(kSfadSpinGroup, false);
    setValue(kSfadAlphaBox, 1);
    if (ControlRef c = control(kSfadIsovalueField)) {
        ControlKeyFilterUPP filter = gFloatCharFilter;
        if (filter) SetControlData(c, kControlEditTextPart, kControlEditTextKeyFilterTag, sizeof filter, &filter);
        ManageControlAreaCursor(window, c, kSfadIsovalueField, nullptr, true);
    }
    setText(kSfadIsovalueField, "0.002");
    setValue(kSfadApplyToAllBox, view->list && (view->list->globalFlags & kListGlobalSurf) ? 1 : 0);
    updateIsovalueControls();
    adjustMenus();
    // Without orbitals the first kind the result can give is chosen.
    if (!gAdd.orbitals) {
        // The recorded kind is still item 1, so kindChanged sees the move and rebuilds the
        // property and isovalue lists for it.
        setValue(kSfadKindPopup, firstAvailableItem(kSurfaceKinds));
        kindChanged();
    }
    SetUserFocusWindow(window);
    EventTypeSpec command = {kEventClassCommand, kEventCommandProcess};
    return InstallWindowEventHandler(window, NewEHUPP(doc, SurfaceAddCommand), 1, &command, doc, nullptr);
}

// The window closed otherwise (its close box): as Cancel.
OSStatus SurfaceAddClosed(_DocInfo* doc, WindowRef) {
    gAdd.window = nullptr;
    return DisposeDocument(&doc);
}

}  // namespace

OSStatus SurfaceAddDialogNibInitDocument(_DocInfo* doc, const void*) {
    doc->setUp = SurfaceAddSetup;
    doc->closed = SurfaceAddClosed;
    return noErr;
}

WindowRef OpenSurfaceAddDialog() {
    // One dialog at a time: a second call returns the open one.
    if (gAdd.window) return gAdd.window;
    _MoleculeView* view = currentView();
    if (!view) return nullptr;
    // Nothing can be computed without results: say so rather than offer it.
    if (!MoleculeHasResults(view->molecule)) {
        sayWhatIsMissing(view->molecule, "");
        return nullptr;
    }
    WindowRef window = nullptr;
    if (NewDocumentNibWindow('Sfad', &window, true, nullptr, CFSTR("Surface_Add"), CFSTR("SurfaceAdd")) != noErr)
        return nullptr;
    // Setup stores the window in the state only if it found a molecule, so the state's value is
    // returned rather than the local one.
    return gAdd.window;
}

OSStatus RunSurfaceAddDialog() {
    WindowRef window = OpenSurfaceAddDialog();
    // When no dialog opens there is no loop to run, and that is not an error.
    return window ? RunAppModalLoopForWindow(window) : OSStatus(noErr);
}

WindowRef SurfaceAddDialogWindow() { return gAdd.window; }

void SurfaceAddDialogMoleculeChanged(_Molecule* molecule) {
    // Changes to molecules other than the dialog's own are ignored.
    if (!gAdd.window || !molecule || molecule != gAdd.molecule) return;
    // The fresh flags must be in place before the menus and the chosen items are judged again.
    readResults(molecule);
    adjustMenus();
    adjustSpinGroup(kindText());
    if (!itemAvailable(kindText())) {
        setValue(kSfadKindPopup, firstAvailableItem(kSurfaceKinds));
        kindChanged();
    }
    // Checked after the kind, because a change of kind can exchange the property list or disable
    // its popup.
    if (isActive(kSfadPropertyPopup) && !itemAvailable(propertyText())) {
        setValue(kSfadPropertyPopup, firstAvailableItem(gAdd.propsMeaning));
        propertyChanged();
    }
}

// Reads the popups and boxes directly, but takes offsets and isovalue from the state, where
// validate stores them after checking. It therefore has to be called while the window is open.
SurfaceRequestChoice SurfaceAddDialogChoice() {
    SurfaceRequestChoice c;
    c.kind = kindText();
    // Stays empty for an orbital kind, whose popup is disabled.
    if (isActive(kSfadPropertyPopup)) c.property = propertyText();
    c.kindOffset = gAdd.kindOffset;
    c.propertyOffset = gAdd.propertyOffset;
    c.fixedIsovalue = valueOf(kSfadFixedIsovalueBox) != 0;
    c.isovalue = gAdd.isovalue;
    c.resolution = item("Low~Medium~High~", valueOf(kSfadResolutionPopup));
    if (c.resolution.empty()) c.resolution = "Medium";
    c.openShell = gAdd.openShell;
    // Read from the alpha box alone, as the two boxes exclude each other.
    c.beta = valueOf(kSfadAlphaBox) == 0;
    return c;
}
