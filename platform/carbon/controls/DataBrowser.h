// The data browser in list view: the table control of the file dialogs,
// palettes and browsers (rows of items, columns of properties, a header that
// sorts, check boxes, disclosure of container rows, selection, scrolling).
//
// [x] CreateDataBrowserControl (list view), its callbacks (item data,
//     compare, notification) and the item-data accessors
// [x] list-view columns: text, check box and icon-and-text (drawn as text)
//     columns with titles, widths, a disclosure column
// [x] items: add, remove, update, count, enumerate by state; containers
//     opened and closed (the owner adds the children when told
//     kDataBrowserContainerOpened), sorting by a column in either order
// [x] selection with its flags (only one, never empty, Cmd toggles),
//     Shift extends, Ctrl and Cmd toggle; the notifications a person's
//     clicks and keys send: selected, deselected, selection set changed,
//     double-clicked, container opened and closed, sorted
// [x] scrolling: position, reveal, the wheel, a vertical scroll bar
// [x] help tags of cells: the help-content callback is asked for the cell
//     under a resting pointer (MacHelp.h)
// [x] keys: arrows, Home, End, Page Up/Down, Left/Right close and open a
//     container, type-select by the first letters of the first text column
// Differences from the Mac behaviour:
// - Item identifiers are pointer-sized (owners store record pointers in them).
// - GetDataBrowserItems fills a vector in place of a Handle.
// - No column view, no in-place editing, no drag of rows, no column moving or
//   resizing by the user; the header sorts, the scroll bar pages and drags.
// - Every row has the same height.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/windows/MacHelp.h"

typedef uintptr_t DataBrowserItemID;
typedef UInt32 DataBrowserPropertyID;
typedef OSType DataBrowserPropertyType;
typedef UInt32 DataBrowserItemState;
typedef UInt32 DataBrowserItemNotification;
typedef UInt32 DataBrowserSetOption;
typedef UInt32 DataBrowserSelectionFlags;
typedef UInt16 DataBrowserSortOrder;
typedef UInt32 DataBrowserTableViewColumnIndex;
typedef UInt32 DataBrowserPropertyFlags;
typedef OSType DataBrowserViewStyle;
typedef SInt16 ThemeButtonValue;
struct OpaqueDataBrowserItemDataRef;
typedef OpaqueDataBrowserItemDataRef* DataBrowserItemDataRef;

constexpr DataBrowserItemID kDataBrowserNoItem = 0;  // also the root container

enum : OSType {
  kControlKindDataBrowser = 'datb',
  kDataBrowserListView = 'lstv',
  kDataBrowserTextType = 'text',
  kDataBrowserCheckboxType = 'chbx',
  kDataBrowserIconAndTextType = 'ticn',
};

// Properties every item answers besides its columns.
enum : DataBrowserPropertyID {
  kDataBrowserItemNoProperty = 0,
  kDataBrowserItemIsActiveProperty = 1,
  kDataBrowserItemIsSelectableProperty = 2,
  kDataBrowserItemIsEditableProperty = 3,
  kDataBrowserItemIsContainerProperty = 4,
  kDataBrowserContainerIsOpenableProperty = 5,
};

enum : DataBrowserItemState {
  kDataBrowserItemAnyState = 0xFFFFFFFFu,
  kDataBrowserItemNoState = 0,
  kDataBrowserItemIsSelected = 1u << 0,
  kDataBrowserContainerIsOpen = 1u << 1,
};

enum : DataBrowserItemNotification {
  kDataBrowserItemAdded = 1,
  kDataBrowserItemRemoved = 2,
  kDataBrowserItemSelected = 5,
  kDataBrowserItemDeselected = 6,
  kDataBrowserItemDoubleClicked = 7,
  kDataBrowserContainerOpened = 8,
  kDataBrowserContainerClosing = 9,
  kDataBrowserContainerClosed = 10,
  kDataBrowserContainerSorting = 11,
  kDataBrowserContainerSorted = 12,
  kDataBrowserSelectionSetChanged = 14,
};

enum : DataBrowserSetOption {
  kDataBrowserItemsAdd = 0,
  kDataBrowserItemsAssign = 1,
  kDataBrowserItemsToggle = 2,
  kDataBrowserItemsRemove = 3,
};

enum : DataBrowserSelectionFlags {
  kDataBrowserSelectOnlyOne = 1u << 0,
  kDataBrowserNeverEmptySelectionSet = 1u << 4,
  kDataBrowserCmdTogglesSelection = 1u << 5,
};

enum : DataBrowserSortOrder { kDataBrowserOrderIncreasing = 1, kDataBrowserOrderDecreasing = 2 };

enum : DataBrowserPropertyFlags {
  kDataBrowserDefaultPropertyFlags = 0,
  kDataBrowserPropertyIsMutable = 1u << 3,
  kDataBrowserListViewSortableColumn = 1u << 18,
};

enum : ThemeButtonValue { kThemeButtonOff = 0, kThemeButtonOn = 1, kThemeButtonMixed = 2 };

enum : OSStatus {
  errDataBrowserNotConfigured = -4970,
  errDataBrowserItemNotFound = -4971,
  errDataBrowserItemNotAdded = -4975,
  errDataBrowserPropertyNotFound = -4972,
  errDataBrowserInvalidPropertyPart = -4973,
  errDataBrowserInvalidPropertyData = -4974,
  errDataBrowserPropertyNotSupported = -4979,
};

// Asked for a value (setValue false: answer through the accessors below) or
// told of a change a person made (setValue true: a check box clicked; read
// the new value with the Get accessors; an error refuses it).
typedef OSStatus (*DataBrowserItemDataProcPtr)(ControlRef browser, DataBrowserItemID item,
                                               DataBrowserPropertyID property, DataBrowserItemDataRef itemData,
                                               Boolean setValue);
// True when itemOne sorts before itemTwo by the property.
typedef Boolean (*DataBrowserItemCompareProcPtr)(ControlRef browser, DataBrowserItemID itemOne,
                                                  DataBrowserItemID itemTwo, DataBrowserPropertyID sortProperty);
typedef void (*DataBrowserItemNotificationProcPtr)(ControlRef browser, DataBrowserItemID item,
                                                   DataBrowserItemNotification message);
// Asked for the help tag of a cell (kHMSupplyContent: fill the minimum
// content, the maximum too if wanted, and say whether it was provided), and
// told when the tag no longer needs what it supplied (kHMDisposeContent).
typedef void (*DataBrowserItemHelpContentProcPtr)(ControlRef browser, DataBrowserItemID item,
                                                  DataBrowserPropertyID property, HMContentRequest request,
                                                  HMContentProvidedType* provided, HMHelpContentPtr content);
typedef DataBrowserItemDataProcPtr DataBrowserItemDataUPP;
typedef DataBrowserItemCompareProcPtr DataBrowserItemCompareUPP;
typedef DataBrowserItemNotificationProcPtr DataBrowserItemNotificationUPP;
inline DataBrowserItemDataUPP NewDataBrowserItemDataUPP(DataBrowserItemDataProcPtr p) { return p; }
inline DataBrowserItemCompareUPP NewDataBrowserItemCompareUPP(DataBrowserItemCompareProcPtr p) { return p; }
inline DataBrowserItemNotificationUPP NewDataBrowserItemNotificationUPP(DataBrowserItemNotificationProcPtr p) {
  return p;
}
typedef DataBrowserItemHelpContentProcPtr DataBrowserItemHelpContentUPP;
inline DataBrowserItemHelpContentUPP NewDataBrowserItemHelpContentUPP(DataBrowserItemHelpContentProcPtr p) {
  return p;
}
inline void DisposeDataBrowserItemDataUPP(DataBrowserItemDataUPP) {}
inline void DisposeDataBrowserItemCompareUPP(DataBrowserItemCompareUPP) {}
inline void DisposeDataBrowserItemNotificationUPP(DataBrowserItemNotificationUPP) {}

constexpr UInt32 kDataBrowserLatestCallbacks = 0;
struct DataBrowserCallbacks {
  UInt32 version;  // kDataBrowserLatestCallbacks
  DataBrowserItemDataUPP itemDataCallback;
  DataBrowserItemCompareUPP itemCompareCallback;
  DataBrowserItemNotificationUPP itemNotificationCallback;
  DataBrowserItemHelpContentUPP itemHelpContentCallback;
};

struct DataBrowserPropertyDesc {
  DataBrowserPropertyID propertyID;
  DataBrowserPropertyType propertyType;
  DataBrowserPropertyFlags propertyFlags;
};
constexpr UInt32 kDataBrowserListViewLatestHeaderDesc = 0;
struct DataBrowserListViewHeaderDesc {
  UInt32 version;
  UInt16 minimumWidth;  // the column's width (the maximum is ignored)
  UInt16 maximumWidth;
  SInt16 titleOffset;
  CFStringRef titleString;  // retained by the browser
  DataBrowserSortOrder initialOrder;
  ControlFontStyleRec btnFontStyle;
  SInt16 btnContentInfo[2];
};
struct DataBrowserListViewColumnDesc {
  DataBrowserPropertyDesc propertyDesc;
  DataBrowserListViewHeaderDesc headerBtnDesc;
};
constexpr DataBrowserTableViewColumnIndex kDataBrowserListViewAppendColumn = 0xFFFFFFFFu;

// ---------------------------------------------------------------- creation and set-up

OSStatus CreateDataBrowserControl(WindowRef window, const Rect* bounds, DataBrowserViewStyle style, ControlRef* out);
OSStatus InitDataBrowserCallbacks(DataBrowserCallbacks* callbacks);
OSStatus SetDataBrowserCallbacks(ControlRef browser, const DataBrowserCallbacks* callbacks);
OSStatus AddDataBrowserListViewColumn(ControlRef browser, const DataBrowserListViewColumnDesc* column,
                                      DataBrowserTableViewColumnIndex position);
OSStatus RemoveDataBrowserTableViewColumn(ControlRef browser, DataBrowserPropertyID column);
OSStatus GetDataBrowserTableViewColumnCount(ControlRef browser, UInt32* count);
OSStatus SetDataBrowserTableViewNamedColumnWidth(ControlRef browser, DataBrowserPropertyID column, UInt16 width);
OSStatus GetDataBrowserTableViewNamedColumnWidth(ControlRef browser, DataBrowserPropertyID column, UInt16* width);
// The column that shows the disclosure triangles of container rows.
OSStatus SetDataBrowserListViewDisclosureColumn(ControlRef browser, DataBrowserPropertyID column,
                                                Boolean expandableRows);
OSStatus SetDataBrowserTableViewRowHeight(ControlRef browser, UInt16 height);
OSStatus GetDataBrowserTableViewRowHeight(ControlRef browser, UInt16* height);
// 0 hides the header.
OSStatus SetDataBrowserListViewHeaderBtnHeight(ControlRef browser, UInt16 height);
OSStatus SetDataBrowserHasScrollBars(ControlRef browser, Boolean horizontal, Boolean vertical);
OSStatus SetDataBrowserSelectionFlags(ControlRef browser, DataBrowserSelectionFlags flags);
OSStatus GetDataBrowserSelectionFlags(ControlRef browser, DataBrowserSelectionFlags* flags);

// ---------------------------------------------------------------- items

// Adds items (non-zero identifiers, each once) to a container: the root
// (kDataBrowserNoItem) or an open container row. Sorted by the sort
// property when the browser has one.
OSStatus AddDataBrowserItems(ControlRef browser, DataBrowserItemID container, UInt32 numItems,
                             const DataBrowserItemID* items, DataBrowserPropertyID preSortProperty);
// Removes items and their children; numItems 0 removes every item of the
// container.
OSStatus RemoveDataBrowserItems(ControlRef browser, DataBrowserItemID container, UInt32 numItems,
                                const DataBrowserItemID* items, DataBrowserPropertyID preSortProperty);
// The values of these items changed (numItems 0: every item): redraw, and
// sort again.
OSStatus UpdateDataBrowserItems(ControlRef browser, DataBrowserItemID container, UInt32 numItems,
                                const DataBrowserItemID* items, DataBrowserPropertyID preSortProperty,
                                DataBrowserPropertyID propertyID);
// Items of a container (and, with recurse, of its open descendants) whose
// state has every bit of `state` (kDataBrowserItemAnyState for all), in the
// order shown.
OSStatus GetDataBrowserItems(ControlRef browser, DataBrowserItemID container, Boolean recurse,
                             DataBrowserItemState state, std::vector<DataBrowserItemID>* items);
OSStatus GetDataBrowserItemCount(ControlRef browser, DataBrowserItemID container, Boolean recurse,
                                 DataBrowserItemState state, UInt32* count);
OSStatus GetDataBrowserItemState(ControlRef browser, DataBrowserItemID item, DataBrowserItemState* state);
Boolean IsDataBrowserItemSelected(ControlRef browser, DataBrowserItemID item);
OSStatus SetDataBrowserSelectedItems(ControlRef browser, UInt32 numItems, const DataBrowserItemID* items,
                                     DataBrowserSetOption operation);
OSStatus OpenDataBrowserContainer(ControlRef browser, DataBrowserItemID container);
OSStatus CloseDataBrowserContainer(ControlRef browser, DataBrowserItemID container);

// ---------------------------------------------------------------- sorting, scrolling

OSStatus SetDataBrowserSortProperty(ControlRef browser, DataBrowserPropertyID property);
OSStatus GetDataBrowserSortProperty(ControlRef browser, DataBrowserPropertyID* property);
OSStatus SetDataBrowserSortOrder(ControlRef browser, DataBrowserSortOrder order);
OSStatus GetDataBrowserSortOrder(ControlRef browser, DataBrowserSortOrder* order);
OSStatus SortDataBrowserContainer(ControlRef browser, DataBrowserItemID container, Boolean sortChildren);
// Scroll position in pixels from the top of the rows (left is kept at 0).
OSStatus SetDataBrowserScrollPosition(ControlRef browser, UInt32 top, UInt32 left);
OSStatus GetDataBrowserScrollPosition(ControlRef browser, UInt32* top, UInt32* left);
// Scrolls the least that shows the item's row.
OSStatus RevealDataBrowserItem(ControlRef browser, DataBrowserItemID item, DataBrowserPropertyID property,
                               UInt8 options);

// ---------------------------------------------------------------- item data

OSStatus SetDataBrowserItemDataText(DataBrowserItemDataRef itemData, CFStringRef text);
OSStatus GetDataBrowserItemDataText(DataBrowserItemDataRef itemData, CFStringRef* text);  // caller releases
OSStatus SetDataBrowserItemDataButtonValue(DataBrowserItemDataRef itemData, ThemeButtonValue value);
OSStatus GetDataBrowserItemDataButtonValue(DataBrowserItemDataRef itemData, ThemeButtonValue* value);
OSStatus SetDataBrowserItemDataBooleanValue(DataBrowserItemDataRef itemData, Boolean value);
OSStatus GetDataBrowserItemDataBooleanValue(DataBrowserItemDataRef itemData, Boolean* value);
OSStatus SetDataBrowserItemDataValue(DataBrowserItemDataRef itemData, SInt32 value);
OSStatus GetDataBrowserItemDataValue(DataBrowserItemDataRef itemData, SInt32* value);
OSStatus GetDataBrowserItemDataProperty(DataBrowserItemDataRef itemData, DataBrowserPropertyID* property);

// ---------------------------------------------------------------- for the presenter and tests

// One column as laid out: property, kind, title and its left and right
// edges in window-content coordinates.
struct OVDataBrowserColumn {
  DataBrowserPropertyID property;
  DataBrowserPropertyType type;
  std::string title;
  SInt16 left, right;
  bool disclosure;  // shows the disclosure triangles
};
// One visible row: its item, depth below the root (0 for top level), state,
// whether it is a container, and its top edge.
struct OVDataBrowserRow {
  DataBrowserItemID item;
  int depth;
  bool selected, container, open;
  SInt16 top;
};
// Everything the presenter draws, in window-content coordinates: the header
// (empty when hidden), the area of the rows, the scroll bar (empty when the
// rows fit), the columns and the rows that intersect the row area.
struct OVDataBrowserLayout {
  Rect header, rows, scrollBar;
  UInt16 rowHeight;
  DataBrowserPropertyID sortProperty;
  DataBrowserSortOrder sortOrder;
  std::vector<OVDataBrowserColumn> columns;
  std::vector<OVDataBrowserRow> visible;
  UInt32 totalHeight, scrollTop;  // pixels
};
bool OVGetDataBrowserLayout(ControlRef browser, OVDataBrowserLayout* layout);
// The text a cell shows (the item-data callback asked), and a check box's
// value; false when the owner answers nothing for it.
bool OVDataBrowserCellText(ControlRef browser, DataBrowserItemID item, DataBrowserPropertyID property,
                           std::string* text);
bool OVDataBrowserCellButton(ControlRef browser, DataBrowserItemID item, DataBrowserPropertyID property,
                             ThemeButtonValue* value);
// Whether the item is active (drawn dimmed when not).
bool OVDataBrowserItemActive(ControlRef browser, DataBrowserItemID item);
// The help tag of the cell at `where` (window-content coordinates): the
// text the help-content callback supplies as the minimum content.
// kHMContentNotProvided outside the cells, for a browser without the
// callback and for a cell the owner has no tag for;
// kHMContentNotProvidedDontPropagate when the owner says so.
HMContentProvidedType OVDataBrowserCellHelpTag(ControlRef browser, Point where, std::string* text);

// Input, called by the control's standard handler (the presenter's clicks
// and keys arrive through OVClickWindow and OVPressKey).
ControlPartCode OVDataBrowserClick(ControlRef browser, Point where, EventModifiers modifiers, UInt32 clickCount);
ControlPartCode OVDataBrowserKey(ControlRef browser, SInt16 keyCode, SInt16 charCode, EventModifiers modifiers);
// The wheel scrolls one row per unit of delta (kWheelDeltaPerNotch a notch).
void OVDataBrowserWheel(ControlRef browser, SInt32 delta);

// Private to the controls module: the browser's record and its disposal.
struct OVDataBrowserState;
OVDataBrowserState* OVNewDataBrowserState();
void OVDisposeDataBrowserState(OVDataBrowserState* state);
