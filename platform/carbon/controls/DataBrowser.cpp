// The data browser in list view: items in a tree of containers, columns,
// selection, sorting and scrolling; the presenter draws what
// OVGetDataBrowserLayout describes, and clicks and keys come back through
// OVDataBrowserClick and OVDataBrowserKey.
#include "platform/carbon/controls/DataBrowser.h"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <set>
#include <string>
#include <unordered_map>

#include "platform/carbon/controls/ControlsInternal.h"
#include "platform/carbon/windows/OVInput.h"
#include "platform/cf/CFInternal.h"

namespace {

// Doubles as the height of each arrow in ClickScrollBar, so a vertical bar has a square at either
// end and the track between them.
constexpr SInt16 kScrollBarWidth = 15;
constexpr int kIndent = 14;  // per level, and the disclosure triangle's width

// One item of the tree, kept in OVDataBrowserState::nodes under its ID. Cell contents aren't
// stored here: text, check boxes and the container flag are asked of the owner whenever they are
// needed.
struct Node {
  // The container the item was added to. RemoveDataBrowserItems compares it with the container it
  // is given, so a grandchild can't be removed through the wrong level.
  DataBrowserItemID parent = kDataBrowserNoItem;
  std::vector<DataBrowserItemID> children;  // in the order shown
  bool open = false;
  bool selected = false;
};

// A column is identified by desc.propertyID, which AddDataBrowserListViewColumn keeps unique. The
// vector order of columns is their order from left to right.
struct Column {
  DataBrowserPropertyDesc desc;
  std::string title;
  UInt16 width;
};

}  // namespace

// Everything one data browser control remembers. The tree links items by ID in both directions
// (parent and children), so a change must keep both sides in step. The list of rows isn't stored:
// Rows works it out from the tree each time, and scrollTop is a pixel offset into that list.
struct OVDataBrowserState {
  DataBrowserCallbacks callbacks = {kDataBrowserLatestCallbacks, nullptr, nullptr, nullptr, nullptr};
  std::vector<Column> columns;
  // The property of the column that shows the triangles and the indent; 0 while none has been
  // chosen or after that column was removed.
  DataBrowserPropertyID disclosure = 0;
  std::unordered_map<DataBrowserItemID, Node> nodes;  // the root (kDataBrowserNoItem) included
  // Must stay above zero, because scrolling and the layout divide by it;
  // SetDataBrowserTableViewRowHeight refuses 0.
  UInt16 rowHeight = 18;
  UInt16 headerHeight = 18;
  bool verticalBar = true;
  DataBrowserSelectionFlags flags = 0;
  // 0 means unsorted: SortChildren then leaves the children in the order they were added or last
  // sorted.
  DataBrowserPropertyID sortProperty = 0;
  DataBrowserSortOrder order = kDataBrowserOrderIncreasing;
  // Pixels from the top of the first row. ScrollTo is what writes it, rounded to whole rows and
  // limited to the content at that moment.
  UInt32 scrollTop = 0;
  DataBrowserItemID anchor = kDataBrowserNoItem;  // where Shift extends from
  DataBrowserItemID cursor = kDataBrowserNoItem;  // the row the keys move from (the last one chosen)
  std::string typed;                               // type-select prefix
  std::chrono::steady_clock::time_point typedAt;
};

// Carries one property between the browser and the owner's itemDataCallback. The browser makes it
// as a local variable around the call, so an owner must not keep the reference after its callback
// returns. The has... flags tell a value that was set from a default, which is how a reader knows
// that the owner answered.
struct OpaqueDataBrowserItemDataRef {
  DataBrowserPropertyID property = 0;
  std::string text;
  bool hasText = false;
  ThemeButtonValue button = kThemeButtonOff;
  bool hasButton = false;
  Boolean boolean = false;
  bool hasBoolean = false;
  SInt32 value = 0;
  bool hasValue = false;
};

// Puts the root in the map at once. Functions that take a container look it up in nodes, so
// kDataBrowserNoItem must be found there even while the browser is empty.
OVDataBrowserState* OVNewDataBrowserState() {
  auto* state = new OVDataBrowserState();
  state->nodes[kDataBrowserNoItem] = Node();
  return state;
}
void OVDisposeDataBrowserState(OVDataBrowserState* state) { delete state; }

namespace {

// The gate for the public calls: a null, disposed or other kind of control gives null, which they
// turn into paramErr, false or no action. Code that runs after an owner callback calls it again,
// since the callback may have disposed of the control.
OVDataBrowserState* State(ControlRef c) {
  return c && OVIsLiveControl(c) && c->kind.kind == kControlKindDataBrowser ? c->browser : nullptr;
}

void Changed(ControlRef c) {
  c->needsDisplay = true;
  OVInvalidateWindow(c->window);
}

// Looks up the state for each message, so when one callback disposes of the control, the messages
// still queued by the caller are dropped.
void Notify(ControlRef c, DataBrowserItemID item, DataBrowserItemNotification message) {
  OVDataBrowserState* s = State(c);
  if (s && s->callbacks.itemNotificationCallback) s->callbacks.itemNotificationCallback(c, item, message);
}

// Asks the owner for one property of an item; false when it answers an error.
bool Ask(ControlRef c, DataBrowserItemID item, DataBrowserPropertyID property, OpaqueDataBrowserItemDataRef* data) {
  // The final false in the callback asks for a value; ClickCheckBox passes true to hand one over.
  // An owner may answer noErr without setting anything, so callers also test the has... flag they
  // need.
  OVDataBrowserState* s = State(c);
  if (!s || !s->callbacks.itemDataCallback) return false;
  data->property = property;
  return s->callbacks.itemDataCallback(c, item, property, data, false) == noErr;
}

// The fallback covers both an error and an answer without a Boolean. Containers fall back to
// false, active and selectable to true, so an owner that knows nothing of these properties gets a
// flat list of rows that can be chosen.
bool AskBoolean(ControlRef c, DataBrowserItemID item, DataBrowserPropertyID property, bool fallback) {
  OpaqueDataBrowserItemDataRef data;
  if (!Ask(c, item, property, &data) || !data.hasBoolean) return fallback;
  return data.boolean != 0;
}

bool IsContainer(ControlRef c, DataBrowserItemID item) {
  return AskBoolean(c, item, kDataBrowserItemIsContainerProperty, false);
}

// The first text column: what type-select and the default sort read.
DataBrowserPropertyID FirstTextColumn(const OVDataBrowserState& s) {
  // Any type other than a check box counts as text here. With no such column the answer is 0.
  for (const Column& column : s.columns)
    if (column.desc.propertyType != kDataBrowserCheckboxType) return column.desc.propertyID;
  return 0;
}

// Empty when the owner gives no text. Such items sort before the others in increasing order and
// match no typed prefix.
std::string CellText(ControlRef c, DataBrowserItemID item, DataBrowserPropertyID property) {
  std::string text;
  OVDataBrowserCellText(c, item, property, &text);
  return text;
}

// Works byte by byte on UTF-8. The cast to unsigned char is needed because std::tolower is
// undefined for negative values other than EOF.
std::string Lower(std::string text) {
  for (char& ch : text) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}

// Sorts one container's children (and, with deep, every open container
// below it) by the sort property, stably.
void SortChildren(ControlRef c, DataBrowserItemID container, bool deep) {
  OVDataBrowserState* s = State(c);
  if (!s || !s->sortProperty) return;
  auto found = s->nodes.find(container);
  if (found == s->nodes.end()) return;
  std::vector<DataBrowserItemID>& children = found->second.children;
  const DataBrowserPropertyID property = s->sortProperty;
  // Decreasing order swaps the two arguments instead of negating the result. Equal items then
  // compare false both ways, as std::stable_sort requires, and keep their relative order: "b",
  // "a", "B" becomes "b", "B", "a".
  const bool decreasing = s->order == kDataBrowserOrderDecreasing;
  if (s->callbacks.itemCompareCallback) {
    DataBrowserItemCompareUPP compare = s->callbacks.itemCompareCallback;
    std::stable_sort(children.begin(), children.end(), [&](DataBrowserItemID a, DataBrowserItemID b) {
      return decreasing ? compare(c, b, a, property) != 0 : compare(c, a, b, property) != 0;
    });
  } else {
    // Reads each text once before sorting, so the owner is asked n times rather than on every
    // comparison. The keys are lower case, which makes the order ignore the case of ASCII letters.
    std::unordered_map<DataBrowserItemID, std::string> keys;
    for (DataBrowserItemID item : children) keys[item] = Lower(CellText(c, item, property));
    std::stable_sort(children.begin(), children.end(), [&](DataBrowserItemID a, DataBrowserItemID b) {
      return decreasing ? keys[b] < keys[a] : keys[a] < keys[b];
    });
  }
  if (!deep) return;
  // Walks a copy of the list because the recursion calls the owner. Closed containers are passed
  // over; OpenDataBrowserContainer sorts them when they open.
  for (DataBrowserItemID item : std::vector<DataBrowserItemID>(children)) {
    auto node = s->nodes.find(item);
    if (node != s->nodes.end() && node->second.open) SortChildren(c, item, true);
  }
}

// The rows shown, top to bottom: every item of the root and of each open
// container below it.
void Flatten(const OVDataBrowserState& s, DataBrowserItemID container, int depth,
             std::vector<std::pair<DataBrowserItemID, int>>* out) {
  // Visits a parent before its children, so a row's index times the row height is its pixel
  // offset. With root items 1 and 2, where 1 is open and holds 5, the result is (1, 0), (5, 1),
  // (2, 0). Children of a closed container are left out.
  auto found = s.nodes.find(container);
  if (found == s.nodes.end()) return;
  for (DataBrowserItemID item : found->second.children) {
    out->push_back({item, depth});
    auto node = s.nodes.find(item);
    if (node != s.nodes.end() && node->second.open) Flatten(s, item, depth + 1, out);
  }
}

std::vector<std::pair<DataBrowserItemID, int>> Rows(const OVDataBrowserState& s) {
  std::vector<std::pair<DataBrowserItemID, int>> rows;
  Flatten(s, kDataBrowserNoItem, 0, &rows);
  return rows;
}

// The control's bounds cut into header, rows and scroll bar, in the same coordinates as the
// bounds. total is the height of all rows in pixels, shown or not; an empty bar means that
// everything fits or that the bar is turned off.
struct Areas {
  Rect header, rows, bar;
  UInt32 total;
};

// Needs the current row count, because the bar takes its width from the rows only when they don't
// fit. With bounds 118 high and 200 wide, an 18 pixel header leaves 100 for the rows; ten rows of
// 18 need 180, so the bar covers 185 to 200 and the rows end at 185. The header keeps the full
// width.
Areas Measure(ControlRef c, const OVDataBrowserState& s, size_t rowCount) {
  Areas a;
  const Rect& b = c->bounds;
  a.header = {b.top, b.left, SInt16(std::min<int>(b.bottom, b.top + s.headerHeight)), b.right};
  if (!s.headerHeight) a.header = {b.top, b.left, b.top, b.left};
  a.rows = {a.header.bottom > a.header.top ? a.header.bottom : b.top, b.left, b.bottom, b.right};
  a.total = UInt32(rowCount) * s.rowHeight;
  a.bar = {0, 0, 0, 0};
  if (s.verticalBar && a.total > UInt32(std::max(0, a.rows.bottom - a.rows.top))) {
    a.bar = {a.rows.top, SInt16(std::max<int>(b.left, b.right - kScrollBarWidth)), a.rows.bottom, b.right};
    a.rows.right = a.bar.left;
  }
  return a;
}

// Scroll positions are whole rows, so every row drawn is drawn whole.
UInt32 MaxScroll(const Areas& a, UInt16 rowHeight) {
  // Rounds the hidden height up to a whole row so that the last row can be shown complete. With
  // 180 pixels of rows, 100 visible and 18 per row, 80 are hidden and the limit is 90: rows 5 to 9
  // then take 90 of the 100 pixels.
  const UInt32 visible = UInt32(std::max(0, a.rows.bottom - a.rows.top));
  if (a.total <= visible) return 0;
  return (a.total - visible + rowHeight - 1) / rowHeight * rowHeight;
}

// Rounds up to a row boundary, then limits the result: 20 with rows of 18 becomes 36. Negative
// input becomes 0, so callers can subtract without checking. Calling it with the present scrollTop
// pulls the view back after rows have gone, and nothing is redrawn if the position stays the same.
void ScrollTo(ControlRef c, OVDataBrowserState* s, long top) {
  const Areas a = Measure(c, *s, Rows(*s).size());
  top = top < 0 ? 0 : (top + s->rowHeight - 1) / s->rowHeight * s->rowHeight;
  const UInt32 clamped = UInt32(std::clamp<long>(top, 0, long(MaxScroll(a, s->rowHeight))));
  if (clamped == s->scrollTop) return;
  s->scrollTop = clamped;
  Changed(c);
}

// Applies a new selection set, telling the owner what changed.
void Select(ControlRef c, const std::set<DataBrowserItemID>& chosen) {
  // All flags are changed before the first message goes out, so an owner that reads the selection
  // from its callback sees the final set. Going from {1, 2} to {2, 3} sends Deselected for 1,
  // Selected for 3, then one SelectionSetChanged for the root. An unchanged set sends nothing.
  OVDataBrowserState* s = State(c);
  if (!s) return;
  std::vector<DataBrowserItemID> off, on;
  for (auto& [item, node] : s->nodes) {
    if (item == kDataBrowserNoItem) continue;
    const bool want = chosen.count(item) > 0;
    if (node.selected == want) continue;
    node.selected = want;
    (want ? on : off).push_back(item);
  }
  if (off.empty() && on.empty()) return;
  Changed(c);
  for (DataBrowserItemID item : off) Notify(c, item, kDataBrowserItemDeselected);
  for (DataBrowserItemID item : on) Notify(c, item, kDataBrowserItemSelected);
  Notify(c, kDataBrowserNoItem, kDataBrowserSelectionSetChanged);
}

// The set is ordered by item ID, not by position on the screen.
std::set<DataBrowserItemID> Selected(const OVDataBrowserState& s) {
  std::set<DataBrowserItemID> out;
  for (const auto& [item, node] : s.nodes)
    if (item != kDataBrowserNoItem && node.selected) out.insert(item);
  return out;
}

// Asks the owner about both properties; an inactive item can't be chosen even if it is selectable.
// Only choices by click or key go through this test, not SetDataBrowserSelectedItems.
bool Selectable(ControlRef c, DataBrowserItemID item) {
  return AskBoolean(c, item, kDataBrowserItemIsSelectableProperty, true) &&
         AskBoolean(c, item, kDataBrowserItemIsActiveProperty, true);
}

// Scrolls as little as needed: up until the row is first, or down until it is the last whole one.
// Row 9 with rows of 18 and 100 visible pixels asks for 162 + 18 - 100 = 80, which ScrollTo rounds
// up to 90. An item that isn't among the rows, such as one in a closed container, changes nothing.
void Reveal(ControlRef c, OVDataBrowserState* s, DataBrowserItemID item) {
  const auto rows = Rows(*s);
  for (size_t k = 0; k < rows.size(); ++k) {
    if (rows[k].first != item) continue;
    const Areas a = Measure(c, *s, rows.size());
    const long top = long(k) * s->rowHeight, height = std::max(0, a.rows.bottom - a.rows.top);
    if (top < long(s->scrollTop)) ScrollTo(c, s, top);
    else if (top + s->rowHeight > long(s->scrollTop) + height) ScrollTo(c, s, top + s->rowHeight - height);
    return;
  }
}

// A person chose a row with a click or a key: Shift extends from the anchor,
// Cmd (or a click where clicks toggle) toggles, otherwise the row alone. An
// arrow key moves the choice: it never toggles.
void ChooseRow(ControlRef c, OVDataBrowserState* s, DataBrowserItemID item, EventModifiers modifiers,
               bool byKey = false) {
  // An item that can't be selected leaves the selection, anchor and cursor as they were.
  if (!Selectable(c, item)) return;
  const bool onlyOne = s->flags & kDataBrowserSelectOnlyOne;
  std::set<DataBrowserItemID> chosen = Selected(*s);
  // The anchor stays put in this branch, so repeated Shift choices turn around the same row: with
  // the anchor on row 2, Shift on row 5 selects 2 to 5, and Shift on row 1 then selects 1 to 2.
  // The range replaces the earlier selection and leaves out rows that can't be selected. If the
  // anchor isn't among the rows shown, the selection stays as it was.
  if (!onlyOne && (modifiers & shiftKey) && s->anchor && s->nodes.count(s->anchor)) {
    const auto rows = Rows(*s);
    long from = -1, to = -1;
    for (size_t k = 0; k < rows.size(); ++k) {
      if (rows[k].first == s->anchor) from = long(k);
      if (rows[k].first == item) to = long(k);
    }
    if (from >= 0 && to >= 0) {
      chosen.clear();
      for (long k = std::min(from, to); k <= std::max(from, to); ++k)
        if (Selectable(c, rows[size_t(k)].first)) chosen.insert(rows[size_t(k)].first);
    }
  } else if (!onlyOne && !byKey && ((modifiers & cmdKey) || (s->flags & kDataBrowserCmdTogglesSelection))) {
    if (chosen.count(item)) {
      // With kDataBrowserNeverEmptySelectionSet, toggling the one remaining selected item keeps it
      // selected.
      if (chosen.size() > 1 || !(s->flags & kDataBrowserNeverEmptySelectionSet)) chosen.erase(item);
    } else {
      chosen.insert(item);
    }
    s->anchor = item;
  } else {
    chosen = {item};
    s->anchor = item;
  }
  // Moves on every choice, including Shift ones, so the arrow keys go on from the far end of a
  // range while the anchor holds the near end.
  s->cursor = item;
  Select(c, chosen);
  Reveal(c, s, item);
}

void SetOpen(ControlRef c, DataBrowserItemID item, bool open) {
  if (open) OpenDataBrowserContainer(c, item);
  else CloseDataBrowserContainer(c, item);
}

// Takes an item and all below it out of the map, children first: item 1 with children 2 and 3
// appends 2, 3, 1 to removed. The caller must unlink the item from its parent's children, and
// sends the messages afterwards, when the tree is consistent again. Clearing anchor and cursor
// keeps them from naming an item that is gone. An unknown ID is ignored.
void RemoveTree(OVDataBrowserState* s, DataBrowserItemID item, std::vector<DataBrowserItemID>* removed) {
  auto found = s->nodes.find(item);
  if (found == s->nodes.end()) return;
  std::vector<DataBrowserItemID> children = found->second.children;
  for (DataBrowserItemID child : children) RemoveTree(s, child, removed);
  if (s->anchor == item) s->anchor = kDataBrowserNoItem;
  if (s->cursor == item) s->cursor = kDataBrowserNoItem;
  s->nodes.erase(item);
  removed->push_back(item);
}

}  // namespace

// ---------------------------------------------------------------- creation and set-up

OSStatus CreateDataBrowserControl(WindowRef window, const Rect* bounds, DataBrowserViewStyle style, ControlRef* out) {
  // List view is the one style supported; any other is refused before a control is made.
  if (style != kDataBrowserListView) return paramErr;
  OSStatus st = OVCreateControl(window, bounds, kControlKindDataBrowser, nullptr, out);
  return st;
}

OSStatus InitDataBrowserCallbacks(DataBrowserCallbacks* callbacks) {
  if (!callbacks) return paramErr;
  *callbacks = {kDataBrowserLatestCallbacks, nullptr, nullptr, nullptr, nullptr};
  return noErr;
}

OSStatus SetDataBrowserCallbacks(ControlRef c, const DataBrowserCallbacks* callbacks) {
  OVDataBrowserState* s = State(c);
  if (!s || !callbacks) return paramErr;
  // Replaces the whole table, so a null member turns that callback off. Without itemDataCallback
  // every cell is empty and no item counts as a container.
  s->callbacks = *callbacks;
  Changed(c);
  return noErr;
}

OSStatus AddDataBrowserListViewColumn(ControlRef c, const DataBrowserListViewColumnDesc* column,
                                      DataBrowserTableViewColumnIndex position) {
  OVDataBrowserState* s = State(c);
  if (!s || !column) return paramErr;
  // Two columns with the same property are refused, because later lookups by property stop at the
  // first match.
  for (const Column& existing : s->columns)
    if (existing.desc.propertyID == column->propertyDesc.propertyID) return errDataBrowserInvalidPropertyData;
  // The column starts at its minimum width, but at least 8 pixels.
  // SetDataBrowserTableViewNamedColumnWidth doesn't apply that floor.
  Column added = {column->propertyDesc, OVCFStringUTF8(column->headerBtnDesc.titleString),
                  std::max<UInt16>(column->headerBtnDesc.minimumWidth, 8)};
  // A position past the end appends the column.
  const size_t at = std::min<size_t>(position, s->columns.size());
  s->columns.insert(s->columns.begin() + long(at), added);
  Changed(c);
  return noErr;
}

OSStatus RemoveDataBrowserTableViewColumn(ControlRef c, DataBrowserPropertyID property) {
  OVDataBrowserState* s = State(c);
  if (!s) return paramErr;
  auto it = std::find_if(s->columns.begin(), s->columns.end(),
                         [&](const Column& column) { return column.desc.propertyID == property; });
  if (it == s->columns.end()) return errDataBrowserPropertyNotFound;
  s->columns.erase(it);
  // The triangles go with their column; another one must be named before items show them again.
  if (s->disclosure == property) s->disclosure = 0;
  Changed(c);
  return noErr;
}

OSStatus GetDataBrowserTableViewColumnCount(ControlRef c, UInt32* count) {
  OVDataBrowserState* s = State(c);
  if (!s || !count) return paramErr;
  *count = UInt32(s->columns.size());
  return noErr;
}

OSStatus SetDataBrowserTableViewNamedColumnWidth(ControlRef c, DataBrowserPropertyID property, UInt16 width) {
  OVDataBrowserState* s = State(c);
  if (!s) return paramErr;
  for (Column& column : s->columns)
    if (column.desc.propertyID == property) {
      column.width = width;
      Changed(c);
      return noErr;
    }
  return errDataBrowserPropertyNotFound;
}

OSStatus GetDataBrowserTableViewNamedColumnWidth(ControlRef c, DataBrowserPropertyID property, UInt16* width) {
  OVDataBrowserState* s = State(c);
  if (!s || !width) return paramErr;
  for (const Column& column : s->columns)
    if (column.desc.propertyID == property) {
      *width = column.width;
      return noErr;
    }
  return errDataBrowserPropertyNotFound;
}

OSStatus SetDataBrowserListViewDisclosureColumn(ControlRef c, DataBrowserPropertyID property, Boolean) {
  OVDataBrowserState* s = State(c);
  if (!s) return paramErr;
  s->disclosure = property;
  Changed(c);
  return noErr;
}

OSStatus SetDataBrowserTableViewRowHeight(ControlRef c, UInt16 height) {
  OVDataBrowserState* s = State(c);
  if (!s || height == 0) return paramErr;
  s->rowHeight = height;
  Changed(c);
  return noErr;
}

OSStatus GetDataBrowserTableViewRowHeight(ControlRef c, UInt16* height) {
  OVDataBrowserState* s = State(c);
  if (!s || !height) return paramErr;
  *height = s->rowHeight;
  return noErr;
}

OSStatus SetDataBrowserListViewHeaderBtnHeight(ControlRef c, UInt16 height) {
  OVDataBrowserState* s = State(c);
  if (!s) return paramErr;
  // 0 is allowed and removes the header: Measure then gives it an empty rectangle and starts the
  // rows at the top of the control.
  s->headerHeight = height;
  Changed(c);
  return noErr;
}

OSStatus SetDataBrowserHasScrollBars(ControlRef c, Boolean, Boolean vertical) {
  OVDataBrowserState* s = State(c);
  if (!s) return paramErr;
  // The horizontal setting is ignored, as there is no sideways scrolling. Even when turned on, the
  // vertical bar appears only while the rows don't fit.
  s->verticalBar = vertical != 0;
  Changed(c);
  return noErr;
}

OSStatus SetDataBrowserSelectionFlags(ControlRef c, DataBrowserSelectionFlags flags) {
  OVDataBrowserState* s = State(c);
  if (!s) return paramErr;
  // Takes effect with the next choice; the present selection isn't trimmed to suit the new flags.
  s->flags = flags;
  return noErr;
}

OSStatus GetDataBrowserSelectionFlags(ControlRef c, DataBrowserSelectionFlags* flags) {
  OVDataBrowserState* s = State(c);
  if (!s || !flags) return paramErr;
  *flags = s->flags;
  return noErr;
}

// ---------------------------------------------------------------- items

OSStatus AddDataBrowserItems(ControlRef c, DataBrowserItemID container, UInt32 numItems,
                             const DataBrowserItemID* items, DataBrowserPropertyID) {
  OVDataBrowserState* s = State(c);
  if (!s || (numItems && !items)) return paramErr;
  auto parent = s->nodes.find(container);
  if (parent == s->nodes.end()) return errDataBrowserItemNotFound;
  // Checks the list against the tree before adding anything, so an ID that is already there leaves
  // the tree unchanged. IDs are unique across the whole browser, not just within one container.
  for (UInt32 k = 0; k < numItems; ++k)
    if (items[k] == kDataBrowserNoItem || s->nodes.count(items[k])) return errDataBrowserItemNotAdded;
  for (UInt32 k = 0; k < numItems; ++k) {
    Node node;
    node.parent = container;
    s->nodes[items[k]] = node;
    // Looks the container up again rather than using the iterator from above: inserting into an
    // unordered_map may rehash it and make iterators invalid.
    s->nodes[container].children.push_back(items[k]);
  }
  // New items go in at the end and are then sorted into place; without a sort property they keep
  // the order given.
  SortChildren(c, container, false);
  Changed(c);
  for (UInt32 k = 0; k < numItems; ++k) Notify(c, items[k], kDataBrowserItemAdded);
  return noErr;
}

OSStatus RemoveDataBrowserItems(ControlRef c, DataBrowserItemID container, UInt32 numItems,
                                const DataBrowserItemID* items, DataBrowserPropertyID) {
  OVDataBrowserState* s = State(c);
  if (!s || (numItems && !items)) return paramErr;
  auto parent = s->nodes.find(container);
  if (parent == s->nodes.end()) return errDataBrowserItemNotFound;
  // A count of 0 means all children of the container. They are copied because the loop below takes
  // entries out of the very list they come from.
  std::vector<DataBrowserItemID> targets =
      numItems ? std::vector<DataBrowserItemID>(items, items + numItems) : parent->second.children;
  // The first pass only checks, so an unknown item or one from another container fails the call
  // with nothing removed.
  for (DataBrowserItemID item : targets) {
    auto node = s->nodes.find(item);
    if (item == kDataBrowserNoItem || node == s->nodes.end() || node->second.parent != container)
      return errDataBrowserItemNotFound;
  }
  const bool hadSelection = !Selected(*s).empty();
  std::vector<DataBrowserItemID> removed;
  for (DataBrowserItemID item : targets) {
    std::vector<DataBrowserItemID>& siblings = s->nodes[container].children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), item), siblings.end());
    RemoveTree(s, item, &removed);
  }
  // Fewer rows may leave the view past the end. With 100 visible pixels and scrollTop 90, going
  // from ten rows of 18 to five makes the limit 0, and the view returns to the top.
  ScrollTo(c, s, long(s->scrollTop));
  Changed(c);
  // Sent once the tree is complete again, descendants before their parent. Removed items get no
  // Deselected message; a selection that has become empty is reported once for the root below.
  for (DataBrowserItemID item : removed) Notify(c, item, kDataBrowserItemRemoved);
  if (hadSelection && Selected(*s).empty()) Notify(c, kDataBrowserNoItem, kDataBrowserSelectionSetChanged);
  return noErr;
}

OSStatus UpdateDataBrowserItems(ControlRef c, DataBrowserItemID container, UInt32, const DataBrowserItemID*,
                                DataBrowserPropertyID, DataBrowserPropertyID) {
  OVDataBrowserState* s = State(c);
  if (!s) return paramErr;
  if (!s->nodes.count(container)) return errDataBrowserItemNotFound;
  // The item list and the properties are ignored: cell contents aren't cached, so a redraw asks
  // for them anew, and a deep sort puts changed items in their place.
  SortChildren(c, container, true);
  Changed(c);
  return noErr;
}

namespace {
void Collect(const OVDataBrowserState& s, DataBrowserItemID container, bool recurse, DataBrowserItemState state,
             std::vector<DataBrowserItemID>* out) {
  auto found = s.nodes.find(container);
  if (found == s.nodes.end()) return;
  for (DataBrowserItemID item : found->second.children) {
    const Node& node = s.nodes.at(item);
    // Builds the item's state bits and wants all requested ones present: asking for selected and
    // open together skips an item that is only selected. The recursion goes on below items that
    // don't match, and into closed containers too.
    const DataBrowserItemState has = (node.selected ? kDataBrowserItemIsSelected : 0u) |
                                     (node.open ? kDataBrowserContainerIsOpen : 0u);
    if (state == kDataBrowserItemAnyState || (has & state) == state) out->push_back(item);
    if (recurse) Collect(s, item, true, state, out);
  }
}
}  // namespace

OSStatus GetDataBrowserItems(ControlRef c, DataBrowserItemID container, Boolean recurse, DataBrowserItemState state,
                             std::vector<DataBrowserItemID>* items) {
  OVDataBrowserState* s = State(c);
  if (!s || !items) return paramErr;
  if (!s->nodes.count(container)) return errDataBrowserItemNotFound;
  items->clear();
  Collect(*s, container, recurse != 0, state, items);
  return noErr;
}

OSStatus GetDataBrowserItemCount(ControlRef c, DataBrowserItemID container, Boolean recurse,
                                 DataBrowserItemState state, UInt32* count) {
  std::vector<DataBrowserItemID> items;
  OSStatus st = GetDataBrowserItems(c, container, recurse, state, &items);
  if (st == noErr && count) *count = UInt32(items.size());
  return count ? st : paramErr;
}

OSStatus GetDataBrowserItemState(ControlRef c, DataBrowserItemID item, DataBrowserItemState* state) {
  OVDataBrowserState* s = State(c);
  if (!s || !state) return paramErr;
  auto found = s->nodes.find(item);
  if (item == kDataBrowserNoItem || found == s->nodes.end()) return errDataBrowserItemNotFound;
  *state = (found->second.selected ? kDataBrowserItemIsSelected : 0u) |
           (found->second.open ? kDataBrowserContainerIsOpen : 0u);
  return noErr;
}

Boolean IsDataBrowserItemSelected(ControlRef c, DataBrowserItemID item) {
  DataBrowserItemState state = 0;
  return GetDataBrowserItemState(c, item, &state) == noErr && (state & kDataBrowserItemIsSelected);
}

OSStatus SetDataBrowserSelectedItems(ControlRef c, UInt32 numItems, const DataBrowserItemID* items,
                                     DataBrowserSetOption operation) {
  OVDataBrowserState* s = State(c);
  if (!s || (numItems && !items)) return paramErr;
  // Assign starts from nothing, so with a count of 0 it clears the selection; the other operations
  // start from what is selected now.
  std::set<DataBrowserItemID> chosen = operation == kDataBrowserItemsAssign ? std::set<DataBrowserItemID>()
                                                                            : Selected(*s);
  for (UInt32 k = 0; k < numItems; ++k) {
    // Unknown IDs and the root are skipped without an error.
    if (!s->nodes.count(items[k]) || items[k] == kDataBrowserNoItem) continue;
    switch (operation) {
      case kDataBrowserItemsAdd: case kDataBrowserItemsAssign: chosen.insert(items[k]); break;
      case kDataBrowserItemsToggle:
        // erase returns 0 when the item wasn't in the set, and then it is inserted.
        if (!chosen.erase(items[k])) chosen.insert(items[k]);
        break;
      case kDataBrowserItemsRemove: chosen.erase(items[k]); break;
      default: return paramErr;
    }
  }
  if ((s->flags & kDataBrowserSelectOnlyOne) && chosen.size() > 1) {
    const DataBrowserItemID keep = items[numItems - 1];
    chosen = chosen.count(keep) ? std::set<DataBrowserItemID>{keep}
                                : std::set<DataBrowserItemID>{*chosen.begin()};
  }
  if (numItems) s->anchor = s->cursor = items[numItems - 1];
  Select(c, chosen);
  return noErr;
}

OSStatus OpenDataBrowserContainer(ControlRef c, DataBrowserItemID container) {
  OVDataBrowserState* s = State(c);
  if (!s) return paramErr;
  auto found = s->nodes.find(container);
  if (container == kDataBrowserNoItem || found == s->nodes.end()) return errDataBrowserItemNotFound;
  // Opening an open container, or an item the owner doesn't call a container, succeeds without a
  // message. The root can't be opened or closed; its children are shown regardless.
  if (found->second.open || !IsContainer(c, container)) return noErr;
  // Set before the message, so that children added by the callback count as rows at once and a
  // nested call to open the same container returns early.
  found->second.open = true;
  Notify(c, container, kDataBrowserContainerOpened);  // the owner adds the children now
  // Needed for children that were there already: deep sorts skip closed containers, so the order
  // may have changed meanwhile. The iterator from above is not used again, since adding items can
  // invalidate it.
  SortChildren(c, container, false);
  Changed(c);
  return noErr;
}

OSStatus CloseDataBrowserContainer(ControlRef c, DataBrowserItemID container) {
  OVDataBrowserState* s = State(c);
  if (!s) return paramErr;
  auto found = s->nodes.find(container);
  if (container == kDataBrowserNoItem || found == s->nodes.end()) return errDataBrowserItemNotFound;
  if (!found->second.open) return noErr;
  // Sent while the children are still there, so the owner can read them for the last time. The
  // order is Closing, Removed for each descendant, Closed, then the selection message if the
  // closing emptied the selection.
  Notify(c, container, kDataBrowserContainerClosing);
  // The children go with the closing (the owner adds them again on opening).
  const bool hadSelection = !Selected(*s).empty();
  std::vector<DataBrowserItemID> removed;
  for (DataBrowserItemID child : std::vector<DataBrowserItemID>(s->nodes[container].children))
    RemoveTree(s, child, &removed);
  s->nodes[container].children.clear();
  s->nodes[container].open = false;
  ScrollTo(c, s, long(s->scrollTop));
  Changed(c);
  for (DataBrowserItemID item : removed) Notify(c, item, kDataBrowserItemRemoved);
  Notify(c, container, kDataBrowserContainerClosed);
  if (hadSelection && Selected(*s).empty()) Notify(c, kDataBrowserNoItem, kDataBrowserSelectionSetChanged);
  return noErr;
}

// ---------------------------------------------------------------- sorting, scrolling

OSStatus SetDataBrowserSortProperty(ControlRef c, DataBrowserPropertyID property) {
  OVDataBrowserState* s = State(c);
  if (!s) return paramErr;
  s->sortProperty = property;
  // Sorts the root and the open containers at once. The order is kept from before, and property 0
  // stops sorting without bringing an earlier order back.
  SortChildren(c, kDataBrowserNoItem, true);
  Changed(c);
  return noErr;
}

OSStatus GetDataBrowserSortProperty(ControlRef c, DataBrowserPropertyID* property) {
  OVDataBrowserState* s = State(c);
  if (!s || !property) return paramErr;
  *property = s->sortProperty;
  return noErr;
}

OSStatus SetDataBrowserSortOrder(ControlRef c, DataBrowserSortOrder order) {
  OVDataBrowserState* s = State(c);
  if (!s || (order != kDataBrowserOrderIncreasing && order != kDataBrowserOrderDecreasing)) return paramErr;
  s->order = order;
  SortChildren(c, kDataBrowserNoItem, true);
  Changed(c);
  return noErr;
}

OSStatus GetDataBrowserSortOrder(ControlRef c, DataBrowserSortOrder* order) {
  OVDataBrowserState* s = State(c);
  if (!s || !order) return paramErr;
  *order = s->order;
  return noErr;
}

OSStatus SortDataBrowserContainer(ControlRef c, DataBrowserItemID container, Boolean sortChildren) {
  OVDataBrowserState* s = State(c);
  if (!s) return paramErr;
  if (!s->nodes.count(container)) return errDataBrowserItemNotFound;
  SortChildren(c, container, sortChildren != 0);
  Changed(c);
  return noErr;
}

OSStatus SetDataBrowserScrollPosition(ControlRef c, UInt32 top, UInt32) {
  OVDataBrowserState* s = State(c);
  if (!s) return paramErr;
  // The position need not fall on a row: ScrollTo rounds it up and limits it, so reading it back
  // may give another number. The horizontal part is ignored and reads as 0.
  ScrollTo(c, s, long(top));
  return noErr;
}

OSStatus GetDataBrowserScrollPosition(ControlRef c, UInt32* top, UInt32* left) {
  OVDataBrowserState* s = State(c);
  if (!s) return paramErr;
  if (top) *top = s->scrollTop;
  if (left) *left = 0;
  return noErr;
}

OSStatus RevealDataBrowserItem(ControlRef c, DataBrowserItemID item, DataBrowserPropertyID, UInt8) {
  OVDataBrowserState* s = State(c);
  if (!s) return paramErr;
  if (!s->nodes.count(item) || item == kDataBrowserNoItem) return errDataBrowserItemNotFound;
  // Containers above the item aren't opened; an item hidden in a closed one gives noErr and no
  // scrolling.
  Reveal(c, s, item);
  return noErr;
}

// ---------------------------------------------------------------- item data

OSStatus SetDataBrowserItemDataText(DataBrowserItemDataRef d, CFStringRef text) {
  if (!d) return paramErr;
  d->text = OVCFStringUTF8(text);
  d->hasText = true;
  return noErr;
}

OSStatus GetDataBrowserItemDataText(DataBrowserItemDataRef d, CFStringRef* text) {
  if (!d || !text) return paramErr;
  if (!d->hasText) return errDataBrowserInvalidPropertyData;
  *text = CFStringCreateWithCString(nullptr, d->text.c_str(), kCFStringEncodingUTF8);
  return noErr;
}

OSStatus SetDataBrowserItemDataButtonValue(DataBrowserItemDataRef d, ThemeButtonValue value) {
  if (!d) return paramErr;
  d->button = value;
  d->hasButton = true;
  return noErr;
}

// Owners use the getters when itemDataCallback is called to set a value, as for a click in a check
// box, where this gives the new state. A value that was never set gives
// errDataBrowserInvalidPropertyData.
OSStatus GetDataBrowserItemDataButtonValue(DataBrowserItemDataRef d, ThemeButtonValue* value) {
  if (!d || !value) return paramErr;
  if (!d->hasButton) return errDataBrowserInvalidPropertyData;
  *value = d->button;
  return noErr;
}

OSStatus SetDataBrowserItemDataBooleanValue(DataBrowserItemDataRef d, Boolean value) {
  if (!d) return paramErr;
  d->boolean = value;
  d->hasBoolean = true;
  return noErr;
}

OSStatus GetDataBrowserItemDataBooleanValue(DataBrowserItemDataRef d, Boolean* value) {
  if (!d || !value) return paramErr;
  if (!d->hasBoolean) return errDataBrowserInvalidPropertyData;
  *value = d->boolean;
  return noErr;
}

OSStatus SetDataBrowserItemDataValue(DataBrowserItemDataRef d, SInt32 value) {
  if (!d) return paramErr;
  d->value = value;
  d->hasValue = true;
  return noErr;
}

OSStatus GetDataBrowserItemDataValue(DataBrowserItemDataRef d, SInt32* value) {
  if (!d || !value) return paramErr;
  if (!d->hasValue) return errDataBrowserInvalidPropertyData;
  *value = d->value;
  return noErr;
}

OSStatus GetDataBrowserItemDataProperty(DataBrowserItemDataRef d, DataBrowserPropertyID* property) {
  if (!d || !property) return paramErr;
  *property = d->property;
  return noErr;
}

// ---------------------------------------------------------------- for the presenter and tests

bool OVGetDataBrowserLayout(ControlRef c, OVDataBrowserLayout* layout) {
  // Takes a picture of the browser that later calls can work from: clicks, header hits and help
  // tags are all tested against it, so they agree with what was drawn.
  OVDataBrowserState* s = State(c);
  if (!s || !layout) return false;
  const auto rows = Rows(*s);
  const Areas a = Measure(c, *s, rows.size());
  layout->header = a.header;
  layout->rows = a.rows;
  layout->scrollBar = a.bar;
  layout->rowHeight = s->rowHeight;
  layout->sortProperty = s->sortProperty;
  layout->sortOrder = s->order;
  layout->totalHeight = a.total;
  // Limited again because the bounds or heights may have changed since scrollTop was stored. The
  // stored value isn't touched.
  layout->scrollTop = std::min(s->scrollTop, MaxScroll(a, s->rowHeight));
  layout->columns.clear();
  int left = a.rows.left;
  for (size_t k = 0; k < s->columns.size(); ++k) {
    const Column& column = s->columns[k];
    int right = left + column.width;
    if (k + 1 == s->columns.size()) right = std::max<int>(right, a.rows.right);  // the last one fills
    // Right edges stop at 32767, the largest value a SInt16 holds. The last member marks the
    // column that shows the triangles.
    layout->columns.push_back({column.desc.propertyID, column.desc.propertyType, column.title, SInt16(left),
                               SInt16(std::min<int>(right, 32767)), column.desc.propertyID == s->disclosure});
    left = right;
  }
  layout->visible.clear();
  // Starts with the row at the scroll position: scrollTop 90 with rows of 18 gives row 5.
  const long first = long(layout->scrollTop) / s->rowHeight;
  for (long k = std::max(0L, first); k < long(rows.size()); ++k) {
    const long top = a.rows.top + k * s->rowHeight - long(layout->scrollTop);
    // The list ends before the first row that would cross the lower edge. Since IsContainer is
    // asked below this point, the owner is questioned just for rows that are shown.
    if (top + s->rowHeight > a.rows.bottom) break;
    const Node& node = s->nodes.at(rows[size_t(k)].first);
    layout->visible.push_back({rows[size_t(k)].first, rows[size_t(k)].second, node.selected,
                               IsContainer(c, rows[size_t(k)].first), node.open, SInt16(top)});
  }
  return true;
}

// False means that the owner failed or gave no text, and *text is then left alone. A null text
// merely asks whether there is any.
bool OVDataBrowserCellText(ControlRef c, DataBrowserItemID item, DataBrowserPropertyID property, std::string* text) {
  OpaqueDataBrowserItemDataRef data;
  if (!Ask(c, item, property, &data) || !data.hasText) return false;
  if (text) *text = data.text;
  return true;
}

bool OVDataBrowserCellButton(ControlRef c, DataBrowserItemID item, DataBrowserPropertyID property,
                             ThemeButtonValue* value) {
  OpaqueDataBrowserItemDataRef data;
  if (!Ask(c, item, property, &data) || !data.hasButton) return false;
  if (value) *value = data.button;
  return true;
}

bool OVDataBrowserItemActive(ControlRef c, DataBrowserItemID item) {
  return AskBoolean(c, item, kDataBrowserItemIsActiveProperty, true);
}

namespace {

// Right and bottom edges are outside, so a point on the border between two areas belongs to one of
// them.
bool Inside(const Rect& r, Point p) { return p.h >= r.left && p.h < r.right && p.v >= r.top && p.v < r.bottom; }

// A click in the vertical scroll bar: arrows step a row, the track pages
// towards the click.
void ClickScrollBar(ControlRef c, OVDataBrowserState* s, const OVDataBrowserLayout& l, Point p) {
  // A page is the visible height less one row, so that paging loses none. With 100 pixels and rows
  // of 18 it is 82: from 0, ScrollTo rounds down-paging to 90, and the five rows shown before are
  // followed by row 5.
  const long page = std::max(1, l.rows.bottom - l.rows.top - s->rowHeight);
  if (p.v < l.scrollBar.top + kScrollBarWidth) ScrollTo(c, s, long(s->scrollTop) - s->rowHeight);
  else if (p.v >= l.scrollBar.bottom - kScrollBarWidth) ScrollTo(c, s, long(s->scrollTop) + s->rowHeight);
  else {
    const double track = std::max(1, l.scrollBar.bottom - l.scrollBar.top - 2 * kScrollBarWidth);
    // Compares the click with the top of the thumb, both as fractions: the click within the track
    // between the arrows, the thumb as scrollTop over the total height. scrollTop 90 of 180 is
    // 0.5, so a click at 0.3 pages up and one at 0.7 pages down.
    const double at = (p.v - l.scrollBar.top - kScrollBarWidth) / track;
    const double thumb = double(s->scrollTop) / std::max<UInt32>(1, l.totalHeight);
    ScrollTo(c, s, at < thumb ? long(s->scrollTop) - page : long(s->scrollTop) + page);
  }
}

void ClickHeader(ControlRef c, OVDataBrowserState* s, const OVDataBrowserLayout& l, Point p) {
  for (size_t k = 0; k < l.columns.size(); ++k) {
    if (p.h < l.columns[k].left || p.h >= l.columns[k].right) continue;
    // Uses the layout's index in the state's columns, which holds because the layout was made from
    // them for this same click. Columns without the sortable flag ignore clicks.
    if (!(s->columns[k].desc.propertyFlags & kDataBrowserListViewSortableColumn)) return;
    Notify(c, kDataBrowserNoItem, kDataBrowserContainerSorting);
    // A second click on the sorted column turns the order round; a click on another column sorts
    // by it in the present order. The owner hears Sorting before the change and Sorted after it.
    if (s->sortProperty == l.columns[k].property)
      s->order = s->order == kDataBrowserOrderIncreasing ? kDataBrowserOrderDecreasing : kDataBrowserOrderIncreasing;
    s->sortProperty = l.columns[k].property;
    SortChildren(c, kDataBrowserNoItem, true);
    Changed(c);
    Notify(c, kDataBrowserNoItem, kDataBrowserContainerSorted);
    return;
  }
}

// A check box cell: the owner is told the new value and may refuse it.
bool ClickCheckBox(ControlRef c, OVDataBrowserState* s, DataBrowserItemID item, DataBrowserPropertyID property) {
  ThemeButtonValue value = kThemeButtonOff;
  // No button value from the owner means that this isn't a working check box for the item;
  // OVDataBrowserClick then treats the click as one on the row.
  if (!OVDataBrowserCellButton(c, item, property, &value) || !s->callbacks.itemDataCallback) return false;
  OpaqueDataBrowserItemDataRef data;
  data.property = property;
  // Any state other than on, a mixed one included, becomes on.
  data.button = value == kThemeButtonOn ? kThemeButtonOff : kThemeButtonOn;
  data.hasButton = true;
  // The result is ignored: the redraw asks for the value again, so a refused change shows the old
  // state.
  s->callbacks.itemDataCallback(c, item, property, &data, true);
  // The callback may have disposed of the control.
  if (OVIsLiveControl(c)) Changed(c);
  return true;
}

}  // namespace

HMContentProvidedType OVDataBrowserCellHelpTag(ControlRef c, Point p, std::string* text) {
  if (text) text->clear();
  OVDataBrowserState* s = State(c);
  OVDataBrowserLayout l;
  if (!s || !s->callbacks.itemHelpContentCallback || !OVGetDataBrowserLayout(c, &l) || !Inside(l.rows, p))
    return kHMContentNotProvided;
  const OVDataBrowserRow* row = nullptr;
  for (const OVDataBrowserRow& r : l.visible)
    if (p.v >= r.top && p.v < r.top + l.rowHeight) row = &r;
  const OVDataBrowserColumn* column = nullptr;
  for (const OVDataBrowserColumn& k : l.columns)
    if (p.h >= k.left && p.h < k.right) column = &k;
  if (!row || !column) return kHMContentNotProvided;
  const DataBrowserItemID item = row->item;
  const DataBrowserPropertyID property = column->property;
  // Kept in a local so that supply and dispose go to the same function, even if the owner replaces
  // its callbacks in between.
  DataBrowserItemHelpContentUPP help = s->callbacks.itemHelpContentCallback;
  HMHelpContentRec content = {kMacHelpVersion, {0, 0, 0, 0}, kHMDefaultSide, {}};
  // Marks each slot as empty first, so a slot the owner doesn't fill isn't read as a string.
  for (HMHelpContent& slot : content.content) slot = {kHMNoContent, nullptr};
  HMContentProvidedType provided = kHMContentNotProvided;
  help(c, item, property, kHMSupplyContent, &provided, &content);
  // Any answer other than provided is passed on unchanged, and there is then nothing to dispose
  // of.
  if (provided != kHMContentProvided) return provided;
  const HMHelpContent& shown = content.content[kHMMinimumContentIndex];
  std::string tag;
  if (shown.contentType == kHMCFStringContent && shown.tagCFString) tag = OVCFStringUTF8(shown.tagCFString);
  // The text is copied: the owner may let go of what it supplied.
  if (OVIsLiveControl(c)) help(c, item, property, kHMDisposeContent, &provided, &content);
  if (tag.empty()) return kHMContentNotProvided;
  if (text) *text = tag;
  return kHMContentProvided;
}

ControlPartCode OVDataBrowserClick(ControlRef c, Point p, EventModifiers modifiers, UInt32 clickCount) {
  OVDataBrowserState* s = State(c);
  OVDataBrowserLayout l;
  if (!s || !OVGetDataBrowserLayout(c, &l)) return kControlNoPart;
  // Takes the keyboard focus before anything else, so that keys after the click reach this
  // browser.
  if (c->window && c->window->focus != c && OVControlCanFocus(c)) SetKeyboardFocus(c->window, c, kControlFocusNextPart);
  if (Inside(l.scrollBar, p)) {
    ClickScrollBar(c, s, l, p);
    return kControlIndicatorPart;
  }
  if (Inside(l.header, p)) {
    ClickHeader(c, s, l, p);
    return kControlButtonPart;
  }
  if (!Inside(l.rows, p)) return kControlNoPart;
  // Points into the local layout, so the row stays valid even when owner callbacks below change
  // the tree.
  const OVDataBrowserRow* row = nullptr;
  for (const OVDataBrowserRow& r : l.visible)
    if (p.v >= r.top && p.v < r.top + l.rowHeight) row = &r;
  if (!row) {  // below the last row
    // A plain click in the empty space clears the selection; with Shift or Cmd it is kept, so that
    // a missed click doesn't lose it.
    if (!(s->flags & kDataBrowserNeverEmptySelectionSet) && !(modifiers & (shiftKey | cmdKey))) Select(c, {});
    return kControlButtonPart;
  }
  const DataBrowserItemID item = row->item;
  for (const OVDataBrowserColumn& column : l.columns) {
    if (p.h < column.left || p.h >= column.right) continue;
    // Everything from the column's left edge to the end of the triangle opens or closes a
    // container. At depth 1 that is 14 of indent plus 14 for the triangle, so 28 pixels. Such a
    // click doesn't change the choice of row.
    const int indent = column.disclosure ? row->depth * kIndent : 0;
    if (column.disclosure && row->container && p.h < column.left + indent + kIndent) {
      SetOpen(c, item, !row->open);
      return kControlButtonPart;
    }
    if (column.type == kDataBrowserCheckboxType && ClickCheckBox(c, s, item, column.property))
      return kControlCheckBoxPart;
  }
  ChooseRow(c, s, item, modifiers);
  // Choosing the row sent messages, during which the control or the item may have gone, so both
  // are checked before the last one.
  if (clickCount >= 2 && OVIsLiveControl(c) && s->nodes.count(item)) Notify(c, item, kDataBrowserItemDoubleClicked);
  return kControlButtonPart;
}

ControlPartCode OVDataBrowserKey(ControlRef c, SInt16 keyCode, SInt16 charCode, EventModifiers modifiers) {
  OVDataBrowserState* s = State(c);
  if (!s) return kControlNoPart;
  const auto rows = Rows(*s);
  if (rows.empty()) return kControlNoPart;
  // Stays -1 when there is no cursor or its row is hidden. Up then starts from the last row, Down
  // from the first, and Left and Right do nothing.
  long at = -1;
  for (size_t k = 0; k < rows.size(); ++k)
    if (rows[k].first == s->cursor) at = long(k);
  const Areas a = Measure(c, *s, rows.size());
  // One row less than fit, at least 1: 100 pixels with rows of 18 hold 5, so a page moves by 4 and
  // one row stays in view.
  const long page = std::max(1, (a.rows.bottom - a.rows.top) / s->rowHeight - 1);
  // -2 means that no movement key was pressed. -1 can't serve for this, as stepping over rows that
  // can't be chosen may end there.
  long to = -2;
  // Key codes are turned into the matching control characters, so either form of a key leads to
  // the same case.
  switch (keyCode == kOVKeyCodeUpArrow     ? 30
          : keyCode == kOVKeyCodeDownArrow ? 31
          : keyCode == kOVKeyCodeLeftArrow ? 28
          : keyCode == kOVKeyCodeRightArrow ? 29
          : keyCode == kOVKeyCodePageUp    ? 11
          : keyCode == kOVKeyCodePageDown  ? 12
                                           : charCode) {
    case 30: to = at < 0 ? long(rows.size()) - 1 : std::max(0L, at - 1); break;
    case 31: to = at < 0 ? 0 : std::min(long(rows.size()) - 1, at + 1); break;
    case 1: to = 0; break;                          // Home
    case 4: to = long(rows.size()) - 1; break;      // End
    case 11: to = std::max(0L, at - page); break;   // Page Up
    case 12: to = std::min(long(rows.size()) - 1, std::max(0L, at) + page); break;
    case 28: case 29:
      if (at < 0) return kControlNoPart;
      SetOpen(c, rows[size_t(at)].first, charCode == 29 || keyCode == kOVKeyCodeRightArrow);
      return kControlButtonPart;
    default: break;
  }
  if (to == -2) {
    // Type-select: letters typed within a second of each other pick the
    // first row whose first text column starts with them.
    const unsigned char ch = static_cast<unsigned char>(charCode);
    // Control characters, Delete and Cmd combinations aren't typing; kControlNoPart tells the
    // caller that the key wasn't used.
    if (ch < 32 || ch == 127 || (modifiers & cmdKey)) return kControlNoPart;
    const auto now = std::chrono::steady_clock::now();
    // After a pause the prefix starts afresh; within a second "s" and then "a" look for "sa". The
    // search begins at the first row each time, not at the cursor.
    if (now - s->typedAt > std::chrono::seconds(1)) s->typed.clear();
    s->typedAt = now;
    s->typed += char(std::tolower(ch));
    const DataBrowserPropertyID property = FirstTextColumn(*s);
    for (size_t k = 0; k < rows.size() && to == -2; ++k)
      if (Lower(CellText(c, rows[k].first, property)).compare(0, s->typed.size(), s->typed) == 0) to = long(k);
    if (to == -2) return kControlEditTextPart;  // eaten: nothing starts so
    // Shift typed for a capital letter must not extend the selection.
    modifiers = 0;
  }
  // Rows that cannot be chosen are stepped over in the key's direction.
  const long step = to < at ? -1 : 1;
  while (to >= 0 && to < long(rows.size()) && !Selectable(c, rows[size_t(to)].first)) to += step;
  // No row in that direction can be chosen, so the selection stays, but the key counts as used.
  if (to < 0 || to >= long(rows.size())) return kControlButtonPart;
  // Only Shift is passed on, and byKey keeps ChooseRow from toggling even when the flags make
  // clicks toggle.
  ChooseRow(c, s, rows[size_t(to)].first, modifiers & shiftKey, true);
  return kControlButtonPart;
}

void OVDataBrowserWheel(ControlRef c, SInt32 delta) {
  OVDataBrowserState* s = State(c);
  if (!s) return;
  // Positive units scroll towards the top: 2 units at scrollTop 90 with rows of 18 give 54.
  // ScrollTo stops at both ends.
  ScrollTo(c, s, long(s->scrollTop) - long(delta) * s->rowHeight);  // a row per unit
}
