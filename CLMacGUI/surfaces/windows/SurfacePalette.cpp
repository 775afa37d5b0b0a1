// The surface palette; see SurfacePalette.h.
#include "CLMacGUI/MacGLX/OpenGL/SurfacePicks.h"
#include "CLMacGUI/surfaces/windows/SurfacePalette.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "CLMacGUI/MacGLX/OpenGL/GLXPickStack.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/documents/ExchangeFile.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/documents/OmolFile.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/properties/windows/PropertiesPalette.h"
#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/shell/Commands.h"
#include "CLMacGUI/shell/DocWindows.h"
#include "CLMacGUI/shell/Documents.h"
#include "CLMacGUI/shell/MainWindow.h"
#include "CLMacGUI/shell/Modes.h"
#include "CLMacGUI/model/Preferences.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "CLMacGUI/surfaces/SurfaceChanges.h"
#include "CLMacGUI/surfaces/Surfaces.h"
#include "CLMacGUI/surfaces/windows/KeyChar.h"
#include "CLMacGUI/surfaces/windows/SurfaceAddDialog.h"
#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/events/CarbonEvents.h"

namespace {

// The molecule's surface-change edit flag.
constexpr uint32_t kEditSurfaceChange = 0x20000000;
// Width left free for the table's vertical scroll bar when the columns are shared out.
constexpr int kScrollBarWidth = 15;
constexpr SInt32 kDeleteButton = 1002;

// What the one palette window works on. All fields are null while no palette is set up, and most
// functions below test window or table first and then do nothing.
struct PaletteState {
    WindowRef window;
    _Molecule* molecule;  // the molecule listed; null when none
    ControlRef table;
};
// Shared by the table callbacks, the window handlers and the exported functions. paletteSetup
// fills it; paletteDispose and paletteClosed reset it.
PaletteState gPalette = {};

// The value stored under a key in the entity's keywords. The key is passed with its equals sign,
// as in "PROP=", and an absent key gives an empty string, which shows as a blank cell.
std::string keyValue(const _IsoEntity* e, const char* key) {
    char value[kIsoValueMax + 1];
    return GetIEKeywordValue(e->keywords, value, sizeof value, key) ? std::string(value) : std::string();
}

// An item id is the address of its heap-allocated row, so it is valid until the table removes the
// item and notification deletes the row.
SurfPaletteRow* rowOf(DataBrowserItemID item) { return reinterpret_cast<SurfPaletteRow*>(item); }

// A row speaks for its entity only while the entity is still one of the
// listed molecule's: a molecule emptied in place (reverted, read again,
// retrieved into) frees its surfaces before the palette is refilled.
bool rowLive(const SurfPaletteRow* row) {
    // The row's molecule is matched against the listed one before it is followed, and the entity
    // pointer is only compared, so a row whose entity has been freed can be tested here.
    if (!row || !row->molecule || row->molecule != gPalette.molecule) return false;
    for (const _IsoEntity* e = row->molecule->isoEntities; e; e = e->next)
        if (e == row->entity) return true;
    return false;
}

_MoleculeView* currentView() {
    _MoleculeView* view = GetCurrentMoleculeView();
    return view && view->molecule ? view : nullptr;
}

bool hasHostData(const _IsoEntity* e) { return e && e->hostCount > 0 && e->hosts[0] && e->hosts[0]->data; }

// Both marks are needed: the flag says what kind of edit the molecule had, and dirty marks its
// document as changed. A molecule without a document gets the flag alone.
void markSurfaceChange(_Molecule* m) {
    m->editFlags |= kEditSurfaceChange;
    if (m->doc) m->doc->dirty = 1;
}

// The ids are copied out, so callers can go on to change the selection or remove items while they
// walk the result.
std::vector<DataBrowserItemID> selectedRows(ControlRef table) {
    std::vector<DataBrowserItemID> items;
    GetDataBrowserItems(table, kDataBrowserNoItem, false, kDataBrowserItemIsSelected, &items);
    return items;
}

// Loads an entity's data from wherever the molecule's document keeps them.
int loadEntity(_Molecule* m, _IsoEntity* e) {
    // The first test that matches decides, so the order matters: the molecule's own type goes
    // before the document's, and DisplayProEntity takes whatever is left. Callers treat 0 as
    // success.
    if (m->docType == kDocTypeDirectory || m->docType == 'PCss') return DisplayORVANTASurface(m, e);
    if (m->docType == kExchangeFileType || (m->doc && m->doc->type == 'Oani')) return DisplayExchangeSurface(m, e);
    if (m->surfaces->dataElsewhere && !m->surfaces->workFolder) return DisplayPlusSurface(m, m->doc, e);
    return DisplayProEntity(m, e);
}

// The style a display mode reads as.
std::string styleText(const _IsoEntity* e) {
    if (e->kind == kIsoEntitySlice) {
        static const char* const names[] = {"Solid", "Transparent", "Contours"};
        // Style values count from 1, and 0 means no known style: 2 gives names[1], "Transparent",
        // while 0 gives an empty cell. The surface names below work the same way.
        const int v = SliceStyleValue(e->dmode);
        return v ? names[v - 1] : "";
    }
    static const char* const names[] = {"Dots", "Mesh", "Solid", "Transparent"};
    const int v = SurfaceStyleValue(e->dmode);
    return v ? names[v - 1] : "";
}

// The row of the entity picked in the molecule's view becomes the only
// selected row.
void selectPickedRow(_Molecule* m) {
    if (!gPalette.table || !m->view) return;
    // The lookup starts from the pick and goes to the row, so a pick that belongs to no surface
    // leaves the selection as it was.
    const _IsoEntity* picked = GetPickedIsoEntity(m->view->pickKind, m->view->pickedObject);
    if (!picked) return;
    std::vector<DataBrowserItemID> items;
    GetDataBrowserItems(gPalette.table, kDataBrowserNoItem, false, kDataBrowserItemAnyState, &items);
    for (DataBrowserItemID item : items)
        if (rowOf(item)->entity == picked) {
            // Assign replaces the whole selection instead of adding to it.
            SetDataBrowserSelectedItems(gPalette.table, 1, &item, kDataBrowserItemsAssign);
            RevealDataBrowserItem(gPalette.table, item, kSurfColumnType, 0);
        }
}


// A shown entity becomes the view's pick (its mesh or slice).
void pickEntity(_Molecule* m, _IsoEntity* e) {
    _glx* glx = m->view ? m->view->glx : nullptr;
    if (!glx || !e->hostCount || !e->hosts[0]->data) return;
    int32_t kind = 0x1000;
    // Host data is read as a sur only after slices have been ruled out, since a slice's host holds
    // another type.
    if (e->kind == kIsoEntitySlice) kind = kElemSlice;
    else if (static_cast<const sur*>(e->hosts[0]->data)->stripCounts[1] > 0) kind = kElemSurfacePlus;
    const element picked{kind, reinterpret_cast<uintptr_t>(e->hosts[0]->data), 0, nullptr};
    setMVPick(m->view, &picked);
    // The pick goes to the view and onto the pick stack. SurfPaletteToggleEntity empties that
    // stack beforehand, so the surface just shown is not added to older picks.
    pushPickStack(glx, &picked);
}

// Appends one row per entity without clearing the table first, so SurfPaletteForceReload removes
// the old rows before calling this.
void addRows(_Molecule* m) {
    if (!gPalette.table || !m) return;
    std::vector<DataBrowserItemID> items;
    for (_IsoEntity* e = m->isoEntities; e; e = e->next) {
        SurfPaletteRow* row = new (std::nothrow) SurfPaletteRow{m, e, "", "", "", "", "", ""};
        // An entity whose row could not be allocated is left out. rowsMatchEntities then fails at
        // the next refresh, which leads to a full reload.
        if (!row) continue;
        SurfPaletteFillRow(row);
        items.push_back(reinterpret_cast<DataBrowserItemID>(row));
    }
    if (!items.empty())
        AddDataBrowserItems(gPalette.table, kDataBrowserNoItem, UInt32(items.size()), items.data(), kSurfColumnStatus);
    // Set even when the molecule has no entities, so an empty table still counts as showing this
    // molecule.
    gPalette.molecule = m;
}

// The rows list exactly the molecule's entities.
bool rowsMatchEntities(const _Molecule* m, const std::vector<DataBrowserItemID>& items) {
    // Entities are compared by address and never read through the rows. The count catches leftover
    // rows: with 3 entities and 4 rows each entity is found, but 3 differs from 4 and the answer
    // is false.
    size_t count = 0;
    for (const _IsoEntity* e = m->isoEntities; e; e = e->next) {
        const bool listed = std::any_of(items.begin(), items.end(),
                                        [e](DataBrowserItemID item) { return rowOf(item)->entity == e; });
        if (!listed) return false;
        ++count;
    }
    return count == items.size();
}

// A count of 0 with a null list stands for all items. Each removal comes back through
// notification, which deletes the row, so the rows must not be freed here as well.
void removeAllRows() {
    if (gPalette.table) RemoveDataBrowserItems(gPalette.table, kDataBrowserNoItem, 0, nullptr, 0);
}

// Serves the table's reads and its writes. Only the check box can be written; the text columns
// come from strings cached in the row, so drawing them does not touch the entity.
OSStatus itemData(ControlRef table, DataBrowserItemID item, DataBrowserPropertyID property,
                  DataBrowserItemDataRef data, Boolean setValue) {
    SurfPaletteRow* row = rowOf(item);
    if (!row) return errDataBrowserItemNotFound;
    if (property == kSurfColumnShown) {
        // A stale row refuses the click, while a read succeeds without setting a value.
        if (!rowLive(row)) return setValue ? errDataBrowserPropertyNotSupported : noErr;
        if (!setValue) return SetDataBrowserItemDataButtonValue(data, row->entity->disp == 1 ? kThemeButtonOn : kThemeButtonOff);
        // A negative disp marks an entity that cannot be switched, so the click is answered with a
        // beep and the box keeps its state.
        if (row->entity->disp < 0) {
            OVringbell();
            return errDataBrowserPropertyNotSupported;
        }
        SurfPaletteToggleEntity(row->molecule, row->entity);
        // Clicking a check box does not by itself choose the row, so the toggled row is made the
        // only selected one here.
        SetDataBrowserSelectedItems(table, 1, &item, kDataBrowserItemsAssign);
        SurfPaletteFillRow(row);
        return noErr;
    }
    if (setValue) return errDataBrowserPropertyNotSupported;
    const std::string* text = nullptr;
    switch (property) {
    case kSurfColumnType: text = &row->type; break;
    case kSurfColumnProperty: text = &row->property; break;
    case kSurfColumnStatus: text = &row->status; break;
    case kSurfColumnIsovalue: text = &row->isovalue; break;
    case kSurfColumnResolution: text = &row->resolution; break;
    case kSurfColumnStyle: text = &row->style; break;
    default: return errDataBrowserPropertyNotSupported;
    }
    CFStringRef s = CFStringCreateWithCString(nullptr, text->c_str(), kCFStringEncodingUTF8);
    OSStatus status = SetDataBrowserItemDataText(data, s);
    CFRelease(s);
    return status;
}

// Answers whether the first row sorts strictly before the second. Text columns ignore case,
// isovalues compare as numbers, and any other property falls back to the item ids so that the
// order stays definite.
Boolean compareRows(ControlRef, DataBrowserItemID one, DataBrowserItemID two, DataBrowserPropertyID property) {
    const SurfPaletteRow* a = rowOf(one);
    const SurfPaletteRow* b = rowOf(two);
    switch (property) {
    case kSurfColumnType: return strcasecmp(a->type.c_str(), b->type.c_str()) < 0;
    case kSurfColumnProperty: return strcasecmp(a->property.c_str(), b->property.c_str()) < 0;
    case kSurfColumnStatus: return strcasecmp(a->status.c_str(), b->status.c_str()) < 0;
    case kSurfColumnIsovalue: return SurfPaletteIsovalueLess(a->isovalue, b->isovalue);
    case kSurfColumnResolution: return strcasecmp(a->resolution.c_str(), b->resolution.c_str()) < 0;
    case kSurfColumnStyle: return strcasecmp(a->style.c_str(), b->style.c_str()) < 0;
    default: return one < two;
    }
}

// A row chosen alone becomes its molecule view's pick (its first mesh or
// slice), so Surface Properties shows that surface, as a click on it in
// the view does.
void showChosenRow(ControlRef table) {
    std::vector<DataBrowserItemID> chosen;
    GetDataBrowserItems(table, kDataBrowserNoItem, false, kDataBrowserItemIsSelected, &chosen);
    // With several rows chosen, or none, no single surface is meant and the view's pick is left
    // alone.
    const SurfPaletteRow* row = chosen.size() == 1 ? rowOf(chosen[0]) : nullptr;
    const _IsoEntity* e = row ? row->entity : nullptr;
    _MoleculeView* view = row && row->molecule ? row->molecule->view : nullptr;
    if (!e || !view || e->hostCount < 1 || !e->hosts[0] || !e->hosts[0]->data) return;
    const IsoHost* host = e->hosts[0];
    const int32_t kind =
        host->kind == kIsoHostSurface ? kElemSurface : host->kind == kIsoHostSlice ? kElemSlice : 0;
    // Hosts that are neither surface nor slice give kind 0 and stop here, as does a molecule whose
    // view is not the current one, because the properties pane follows the current view.
    if (!kind || view != GetCurrentMoleculeView()) return;
    const element picked{kind, reinterpret_cast<uintptr_t>(host->data), 0, nullptr};
    setMVPick(view, &picked);
    HandleSwapPropPaneEvent(row->molecule, kind);
}

// Delete is on while a row is chosen: it deletes the chosen rows.
void enableDelete() {
    ControlRef button = gPalette.window ? GetControlByRefID(gPalette.window, kDeleteButton) : nullptr;
    if (!button) return;
    if (gPalette.table && !selectedRows(gPalette.table).empty())
        ActivateControl(button);
    else
        DeactivateControl(button);
}

// Takes the table's messages. The removal message is the one place where rows are deleted, so
// whoever removes items must not use their ids afterwards.
void notification(ControlRef table, DataBrowserItemID item, DataBrowserItemNotification message) {
    if (message == kDataBrowserSelectionSetChanged) enableDelete();
    if (message == kDataBrowserItemRemoved) delete rowOf(item);
    if (message == kDataBrowserItemDoubleClicked) SurfPaletteDBTableToggleSelectedItems(table);
    if (message == kDataBrowserItemSelected) showChosenRow(table);
}

// A text cell shows its text as its tag; the rest of the table has none.
void helpContent(ControlRef table, DataBrowserItemID item, DataBrowserPropertyID property, HMContentRequest request,
                 HMContentProvidedType* provided, HMHelpContentPtr content) {
    CellTextHelpContent(table, item, property, request, provided, content);
    // Plain "not provided" would let the search for a tag go on to the enclosing controls; this
    // answer ends it at the table. Requests other than supplying content pass through unchanged.
    if (request == kHMSupplyContent && provided && *provided != kHMContentProvided)
        *provided = kHMContentNotProvidedDontPropagate;
}

// Runs before any row is added, because the table gets its cell contents, its sort order and the
// freeing of its rows from these callbacks.
void setUpTable(ControlRef table) {
    DataBrowserCallbacks callbacks;
    InitDataBrowserCallbacks(&callbacks);
    callbacks.itemDataCallback = NewDataBrowserItemDataUPP(itemData);
    callbacks.itemCompareCallback = NewDataBrowserItemCompareUPP(compareRows);
    callbacks.itemNotificationCallback = NewDataBrowserItemNotificationUPP(notification);
    callbacks.itemHelpContentCallback = NewDataBrowserItemHelpContentUPP(helpContent);
    SetDataBrowserCallbacks(table, &callbacks);
    SetDataBrowserSortProperty(table, kSurfColumnStatus);
    SurfPaletteDBTableDistributeColumns(table);
}

void setApplyToAllBox() {
    ControlRef box = gPalette.window ? GetControlByRefID(gPalette.window, kSurfPaletteApplyToAll) : nullptr;
    _MoleculeList* list = gPalette.molecule && gPalette.molecule->view ? gPalette.molecule->view->list : nullptr;
    // The box mirrors the list's flag, and is off when the molecule has no view or its view has no
    // list.
    if (box) SetControl32BitValue(box, list && (list->globalFlags & kListGlobalSurf) ? 1 : 0);
}

void applyToAll() {
    ControlRef box = GetControlByRefID(gPalette.window, kSurfPaletteApplyToAll);
    _MoleculeList* list = gPalette.molecule && gPalette.molecule->view ? gPalette.molecule->view->list : nullptr;
    if (!box || !list) return;
    const bool on = GetControl32BitValue(box) != 0;
    // Stops when box and flag already agree, so the document is not marked changed for nothing.
    // Past this point they differ, which is why the exclusive-or below sets the flag to the box's
    // state.
    if (on == ((list->globalFlags & kListGlobalSurf) != 0)) return;
    if (_DocInfo* doc = ListDocumentOfCurrentView()) doc->dirty = 1;
    list->globalFlags ^= kListGlobalSurf;
    ShareListSlices(list, gPalette.molecule, on);
}

OSStatus paletteCommand(EventHandlerCallRef, EventRef event, void*) {
    // The close event is offered to the main window's handling first; any answer but "not handled"
    // is final.
    const OSStatus shunted = ShuntMainWindowCloseEvent(event);
    if (shunted != eventNotHandledErr) return shunted;
    HICommand command;
    if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command) !=
        noErr)
        return eventNotHandledErr;
    switch (command.commandID) {
    case 'sAdd': RunSurfaceAddDialog(); return noErr;
    case 'sDel': SurfPaletteDBTableDeleteRows(gPalette.table); return noErr;
    case 'sGbl': applyToAll(); return noErr;
    default: return eventNotHandledErr;
    }
}

OSStatus paletteWindowEvent(EventHandlerCallRef next, EventRef event, void*) {
    if (GetEventKind(event) == kEventWindowGetMinimumSize) {
        Point size = {134, 400};  // height, width
        return SetEventParameter(event, kEventParamDimensions, typeQDPoint, sizeof size, &size);
    }
    if (GetEventKind(event) == kEventWindowBoundsChanged) {
        // Starts at 0 so that a missing parameter reads as no size change. A plain move of the
        // window does not lay out the columns again.
        UInt32 attributes = 0;
        GetEventParameter(event, kEventParamAttributes, typeUInt32, nullptr, sizeof attributes, nullptr, &attributes);
        if (attributes & kWindowBoundsChangeSizeChanged) SurfPaletteDBTableDistributeColumns(gPalette.table);
    }
    return CallNextEventHandler(next, event);
}

// Return toggles the selected rows.
OSStatus paletteKey(EventHandlerCallRef, EventRef event, void*) {
    if (SurfKeyChar(event) != 13) return eventNotHandledErr;
    SurfPaletteDBTableToggleSelectedItems(gPalette.table);
    return noErr;
}

// Runs when the palette's document is set up. The order counts: window and table go into gPalette
// first, then the table gets its callbacks, and only then are rows loaded, since
// SurfPaletteForceReload does nothing without a window.
OSStatus paletteSetup(_DocInfo* doc, WindowRef window) {
    _MoleculeView* view = currentView();
    // Without a molecule view gPalette stays as it was, which is why ShowSurfacePalette tests the
    // window again after making it.
    if (!view) return noErr;
    gPalette = {};
    gPalette.window = window;
    // The window holds both tables and shows one. Holding Option while opening gives the expert
    // table for this window without changing the preference.
    const bool expert = (GetCurrentEventKeyModifiers() & optionKey) || Mpreferences.ExpertMode;
    ControlRef plain = GetControlByRefID(window, kSurfPaletteTable);
    ControlRef full = GetControlByRefID(window, kSurfPaletteExpertTable);
    gPalette.table = expert ? full : plain;
    if (ControlRef other = expert ? plain : full) SetControlVisibility(other, false, false);
    if (gPalette.table) {
        SetControlVisibility(gPalette.table, true, false);
        setUpTable(gPalette.table);
    }
    SetUserFocusWindow(window);
    EventTypeSpec command = {kEventClassCommand, kEventCommandProcess};
    const EventTypeSpec windowEvents[] = {{kEventClassWindow, kEventWindowBoundsChanged},
                                          {kEventClassWindow, kEventWindowGetMinimumSize}};
    EventTypeSpec key = {kEventClassTextInput, kEventTextInputUnicodeForKeyEvent};
    // Each handler is installed only if the one before succeeded. The first error is returned, but
    // the rows are loaded all the same.
    OSStatus status = InstallWindowEventHandler(window, NewEHUPP(doc, paletteCommand), 1, &command, doc, nullptr);
    if (!status) status = InstallWindowEventHandler(window, NewEHUPP(doc, paletteWindowEvent), 2, windowEvents, doc, nullptr);
    if (!status && gPalette.table)
        status = InstallControlEventHandler(gPalette.table, NewEHUPP(doc, paletteKey), 1, &key, doc, nullptr);
    SurfPaletteForceReload(view->molecule);
    enableDelete();
    if (gPalette.table) SetKeyboardFocus(window, gPalette.table, kControlFocusNextPart);
    return status;
}

OSStatus paletteDispose(_DocInfo*) {
    // Must come before the reset: removeAllRows finds the table through gPalette, and the rows
    // would leak once that pointer was gone. A second call finds no table and does nothing.
    removeAllRows();
    gPalette = {};
    return noErr;
}

OSStatus paletteClosed(_DocInfo* doc, WindowRef) {
    removeAllRows();
    gPalette = {};
    return DisposeDocument(&doc);
}

}  // namespace

// Rebuilds the row's cached texts from the entity, which must still exist. It does not redraw, so
// callers that want the change seen ask the table to update the item.
void SurfPaletteFillRow(SurfPaletteRow* row) {
    const _IsoEntity* e = row->entity;
    row->type = keyValue(e, "TYPE=");
    if (strcasecmp(row->type.c_str(), "vdw") == 0) row->type = "van der Waals";
    std::string property = keyValue(e, "PROP=");
    if (e->kind == kIsoEntityFixed || e->kind == kIsoEntityAdjustable) {
        // MakePropertyAbsolute edits the text in place, so it gets a buffer three bytes longer
        // than the name: 7 characters get 10 bytes, enough for two more characters and the
        // terminator.
        std::vector<char> text(property.begin(), property.end());
        text.resize(property.size() + 3, '\0');
        MakePropertyAbsolute(text.data());
        property = text.data();
    }
    if (strcasecmp(property.c_str(), "elpot_elcharge") == 0) property = "potential(charges)";
    row->property = property;
    const int status = e->hostCount > 0 && e->hosts[0] ? e->hosts[0]->status : 0;
    // The first host speaks for the entity. No host, or a status outside 0 to 3, shows the word
    // for 0.
    row->status = SurfaceStatusWord(status >= 0 && status <= 3 ? status : 0);
    row->isovalue = keyValue(e, "ISOVAL=");
    row->resolution = keyValue(e, "REZ=");
    row->style = styleText(e);
}

bool SurfPaletteIsovalueLess(const std::string& a, const std::string& b) {
    // Comparing numbers puts "9" before "10", where text order would reverse them. An empty or
    // unreadable value counts as 0.
    return std::atof(a.c_str()) < std::atof(b.c_str());
}

OSStatus SurfacePaletteInitDocument(_DocInfo* doc, const void*) {
    doc->setUp = paletteSetup;
    doc->dispose = paletteDispose;
    doc->closed = paletteClosed;
    return noErr;
}

void SurfPaletteMoleculeChanged(_Molecule* m) {
    if (!m || m != gPalette.molecule) return;
    // The refresh comes first, so that a newly added entity already has a row when the picked one
    // is looked up.
    SwapSurfacePalette(m);
    selectPickedRow(m);
}

void ShowSurfacePalette() {
    if (!gPalette.window) {
        WindowRef window = nullptr;
        // The new window reaches gPalette through paletteSetup, not through this local variable.
        NewDocumentNibWindow('Surf', &window, true, nullptr, CFSTR("SurfPalette"), CFSTR("SurfPalette"));
    } else if (_MoleculeView* view = currentView()) {
        SwapSurfacePalette(view->molecule);
    }
    if (gPalette.window) {
        setApplyToAllBox();
        SelectWindow(gPalette.window);
    }
}

// Picks the cheapest way to bring the palette in line with a molecule: null closes the window,
// another molecule or a changed set of entities reloads the rows, and otherwise the existing rows
// are refilled in place, which keeps the selection.
void SwapSurfacePalette(_Molecule* m) {
    if (!gPalette.window) return;
    if (!m) {
        // Copied first, because disposing of the window can reset gPalette on the way.
        WindowRef window = gPalette.window;
        gPalette.molecule = nullptr;
        DisposeDocumentWindow(window);
        return;
    }
    if (m != gPalette.molecule) return SurfPaletteForceReload(m);
    std::vector<DataBrowserItemID> items;
    GetDataBrowserItems(gPalette.table, kDataBrowserNoItem, false, kDataBrowserItemAnyState, &items);
    // Rows of entities that went away (a delete, a reload) are never read.
    if (!rowsMatchEntities(m, items)) return SurfPaletteForceReload(m);
    for (DataBrowserItemID item : items) SurfPaletteFillRow(rowOf(item));
    UpdateDataBrowserItems(gPalette.table, kDataBrowserNoItem, UInt32(items.size()), items.data(), 0, 0);
}

// Throws the rows away and builds new ones, so the selection is lost. Null is passed on to
// SwapSurfacePalette, which closes the window.
void SurfPaletteForceReload(_Molecule* m) {
    if (!gPalette.window) return;
    if (!m) return SwapSurfacePalette(nullptr);
    removeAllRows();
    addRows(m);
    setApplyToAllBox();
}

// Empties the palette but leaves its window open. With no listed molecule, rowLive refuses every
// row until another molecule is loaded.
void SurfPaletteMoleculeGone(_Molecule* m) {
    if (!gPalette.window || !m || m != gPalette.molecule) return;
    removeAllRows();
    gPalette.molecule = nullptr;
}

WindowRef IsSurfacePaletteVisible() {
    return gPalette.window && IsWindowVisible(gPalette.window) ? gPalette.window : nullptr;
}

// Adds a single row without a reload, so the selection survives. A hidden palette is skipped; its
// rows then no longer match the entities, and the next SwapSurfacePalette reloads them. The
// molecule should be the listed one, as rowLive refuses rows of any other.
void SurfPaletteAddRow(_Molecule* m, _IsoEntity* e) {
    if (!IsSurfacePaletteVisible() || !gPalette.table || !e) return;
    SurfPaletteRow* row = new (std::nothrow) SurfPaletteRow{m, e, "", "", "", "", "", ""};
    if (!row) return;
    SurfPaletteFillRow(row);
    DataBrowserItemID item = reinterpret_cast<DataBrowserItemID>(row);
    AddDataBrowserItems(gPalette.table, kDataBrowserNoItem, 1, &item, kSurfColumnStatus);
}

ControlRef SurfPaletteTable() { return gPalette.table; }
_Molecule* SurfPaletteMolecule() { return gPalette.molecule; }

// Second half of showing an entity, called once its data has loaded. The keywords are written
// along with the fields so that both tell the same state; a negative pdisp is left untouched.
void ShowLoadedEntity(_Molecule* m, _IsoEntity* e) {
    if (e->pdisp >= 0) {
        e->pdisp = 1;
        SetIEKeywordValue(e, "PDISP=", "1");
    }
    SetSurfaceOnEnvironment(m, e, IsoEntityMesh(e));
    SetIEKeywordValue(e, "DISP=", "1");
}

// Measures a surface even while it is hidden, by loading its mesh for the moment. Both results are
// set to 0 first, so a false return leaves no old numbers behind.
bool SurfEntityMeasure(_Molecule* m, _IsoEntity* e, double* area, double* volume) {
    *area = *volume = 0;
    if (!m || !hasHostData(e) || e->hosts[0]->kind != kIsoHostSurface) return false;
    sur* mesh = static_cast<sur*>(e->hosts[0]->data);
    // A mesh with vertices in either of its two sets, or an entity that is not hidden, is measured
    // as it stands.
    if (mesh->vertexCounts[0] > 0 || mesh->vertexCounts[1] > 0 || e->disp != 0)
        return SurfEntityAreaVolume(e, area, volume);
    // Hidden: its mesh was given back when it was hidden.
    if (mesh->status != 3 || loadEntity(m, e) != 0) return false;
    const bool measured = SurfEntityAreaVolume(e, area, volume);
    // Gives the mesh back after measuring, so that the entity is left hidden and without its mesh,
    // as it was found.
    freeSurfaceData(mesh, e->kind == kIsoEntityAdjustable);
    return measured;
}

// Switches one entity on or off. Hiding returns early; showing loads the data, marks the molecules
// changed and moves the pick to the new surface.
void SurfPaletteToggleEntity(_Molecule* m, _IsoEntity* e) {
    if (!m || !hasHostData(e)) return;
    if (GetCurrentMode() != 'View') switchMainMode('View');
    if (e->disp != 0) {
        SetSurfaceOffEnvironment(m, e);
        return;
    }
    if (m->view && m->view->glx) clearPickStack(m->view->glx);
    _MoleculeList* list = m->view ? m->view->list : nullptr;
    // The range runs from "from" up to but not including "to". Without a list it stays 0 to 1, so
    // the loop runs once, for the molecule itself.
    int from = 0, to = 1;
    if (list) GetSurfChangeRange(list, &from, &to);
    for (int i = from; i < to; ++i) {
        _Molecule* other = list ? list->molecules[i] : m;
        _IsoEntity* match = other == m ? e : GetSimilarIsoEntity(e, other);
        // A molecule with no counterpart, or one that cannot be shown, is passed over without
        // stopping the others; a failed load below is treated the same way.
        if (!match || match->disp < 0 || !hasHostData(match)) continue;
        if (loadEntity(other, match) != 0) continue;
        ShowLoadedEntity(other, match);
        markSurfaceChange(other);
    }
    ClearEvaluatePoint();
    // Loading may have failed for this entity although others were shown, so it becomes the pick
    // only if it really is on.
    if (e->disp == 1) pickEntity(m, e);
    // The properties palette, when shown, follows the new pick to the surface pane.
    updatePropPalette();
    if (m->view && m->view->glx) InvalGLXView(m->view->glx);
}

void SurfPaletteDBTableToggleSelectedItems(ControlRef table) {
    if (!table) return;
    std::vector<DataBrowserItemID> items = selectedRows(table);
    // Refused rows are counted so that a large selection gives one beep at the end instead of one
    // for each row.
    int refused = 0;
    for (DataBrowserItemID item : items) {
        SurfPaletteRow* row = rowOf(item);
        if (!rowLive(row)) continue;
        if (row->entity->disp < 0)
            ++refused;
        else
            SurfPaletteToggleEntity(row->molecule, row->entity);
        SurfPaletteFillRow(row);
    }
    if (refused) OVringbell();
    if (!items.empty()) UpdateDataBrowserItems(table, kDataBrowserNoItem, UInt32(items.size()), items.data(), 0, kSurfColumnShown);
}

// Deletes the entities behind the selected rows, with their counterparts in the range of list
// molecules that changes apply to, and then the rows themselves.
void SurfPaletteDBTableDeleteRows(ControlRef table) {
    if (!table) return;
    std::vector<DataBrowserItemID> items = selectedRows(table);
    _Molecule* last = nullptr;
    for (DataBrowserItemID item : items) {
        SurfPaletteRow* row = rowOf(item);
        // Tested afresh for each row, since an earlier pass of this loop may already have removed
        // the entity.
        if (!rowLive(row)) continue;
        _Molecule* m = row->molecule;
        _IsoEntity* e = row->entity;
        // A shown surface is taken out of the view before its entity goes away.
        if (e->disp > 0) SetSurfaceOffEnvironment(m, e);
        _MoleculeList* list = m->view ? m->view->list : nullptr;
        int from = 0, to = 1;
        if (list) GetSurfChangeRange(list, &from, &to);
        // Matches are gathered before any is removed, because GetSimilarIsoEntity reads the chosen
        // entity. With it in molecule 0 of 3, removing during the walk would take it away before
        // molecules 1 and 2 were searched.
        std::vector<std::pair<_Molecule*, _IsoEntity*>> doomed;
        for (int i = from; i < to; ++i) {
            _Molecule* other = list ? list->molecules[i] : m;
            if (_IsoEntity* match = other == m ? e : GetSimilarIsoEntity(e, other)) doomed.push_back({other, match});
        }
        for (auto& [other, match] : doomed) {
            RemoveIsoEntity(other, match);
            markSurfaceChange(other);
        }
        last = m;
    }
    if (last && last->view && last->view->glx) InvalGLXView(last->view->glx);
    // Removes every selected item, including those skipped as stale; notification deletes the
    // rows.
    if (!items.empty()) RemoveDataBrowserItems(table, kDataBrowserNoItem, UInt32(items.size()), items.data(), 0);
}

void SurfPaletteDBTableDistributeColumns(ControlRef table) {
    if (!table) return;
    Rect bounds;
    GetControlBounds(table, &bounds);
    const int width = bounds.right - bounds.left - kScrollBarWidth - 30;
    UInt16 resolutionWidth = 0;
    // The width can be read only if the table has a resolution column, so success tells the
    // four-column layout from the three-column one.
    const bool four = GetDataBrowserTableViewNamedColumnWidth(table, kSurfColumnResolution, &resolutionWidth) == noErr;
    // The check box, isovalue and style columns keep their widths.
    UInt16 shown = 0, iso = 0, style = 0;
    GetDataBrowserTableViewNamedColumnWidth(table, kSurfColumnShown, &shown);
    GetDataBrowserTableViewNamedColumnWidth(table, kSurfColumnIsovalue, &iso);
    GetDataBrowserTableViewNamedColumnWidth(table, kSurfColumnStyle, &style);
    // The 30 taken off above is added back here. A 400 wide table with fixed columns of 40, 60 and
    // 70 gives 355 - 170 + 30 = 215. The floor of 0 keeps a narrow table from turning a negative
    // width into a huge UInt16.
    const int w = std::max(0, width - shown - iso - style + 30);
    if (four) {
        const int e = w / 4;
        for (DataBrowserPropertyID p : {kSurfColumnType, kSurfColumnProperty, kSurfColumnStatus})
            SetDataBrowserTableViewNamedColumnWidth(table, p, UInt16(e));
        // The last column takes the remainder so that the widths add up exactly: 215 gives three
        // columns of 53 and one of 56.
        SetDataBrowserTableViewNamedColumnWidth(table, kSurfColumnResolution, UInt16(w - 3 * e));
    } else {
        const int e = w / 3;
        SetDataBrowserTableViewNamedColumnWidth(table, kSurfColumnType, UInt16(e));
        SetDataBrowserTableViewNamedColumnWidth(table, kSurfColumnProperty, UInt16(e));
        // Same rule for three columns: 215 gives 71, 71 and 73.
        SetDataBrowserTableViewNamedColumnWidth(table, kSurfColumnStatus, UInt16(w - 2 * e));
    }
}
