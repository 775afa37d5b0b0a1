// Reading windows, controls and menus from JSON interface descriptions.
#include "platform/carbon/ui/Nib.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/carbon/controls/ControlsInternal.h"
#include "platform/carbon/controls/DataBrowser.h"
#include "platform/carbon/windows/Appearance.h"
#include "platform/carbon/windows/MacHelp.h"
#include "platform/cf/CFInternal.h"

using nlohmann::json;

// Keeps the whole parsed document alive. Find hands out pointers into doc, so the reference must
// not be disposed while something is being built from it.
struct OpaqueIBNibRef {
  std::string path;  // the description file, for messages
  json doc;
};

// ---------------------------------------------------------------- errors

namespace {
// Thrown inside the loader; turned into paramErr with a message naming the
// file and the item.
struct BadDescription {
  std::string where;
  std::string what;
};
}  // namespace

// Returns paramErr in every case, so that a catch block can print the message and return the error
// in one statement.
static OSStatus Report(const std::string& file, const BadDescription& bad) {
  fprintf(stderr, "interface description %s: %s: %s\n", file.c_str(), bad.where.c_str(), bad.what.c_str());
  return paramErr;
}

// Packs four bytes with the first one highest, which matches constants such as 'ok  ': the text
// "ok  " gives 0x6F6B2020. The length is counted in UTF-8 bytes, so an accented letter counts as
// two. The UInt8 casts keep a byte above 127 from spreading its sign over the higher bits.
static FourCharCode Code(const json& j, const std::string& where) {
  if (!j.is_string() || j.get<std::string>().size() != 4) throw BadDescription{where, "not a four-character code"};
  std::string s = j.get<std::string>();
  return (FourCharCode(UInt8(s[0])) << 24) | (FourCharCode(UInt8(s[1])) << 16) | (FourCharCode(UInt8(s[2])) << 8) |
         FourCharCode(UInt8(s[3]));
}

// A missing key gives the fallback, but a key of the wrong type throws, so a typing mistake is not
// hidden by the default. The value is read as 64 bits first: 3000000000 is refused as out of range
// where a direct read into SInt32 would wrap.
static SInt32 Int(const json& j, const char* key, SInt32 fallback, const std::string& where) {
  if (!j.contains(key)) return fallback;
  if (!j[key].is_number_integer()) throw BadDescription{where + "/" + key, "not an integer"};
  long long v = j[key].get<long long>();
  if (v < INT32_MIN || v > INT32_MAX) throw BadDescription{where + "/" + key, "out of range"};
  return SInt32(v);
}

static bool Bool(const json& j, const char* key, bool fallback, const std::string& where) {
  if (!j.contains(key)) return fallback;
  if (!j[key].is_boolean()) throw BadDescription{where + "/" + key, "not true or false"};
  return j[key].get<bool>();
}

static std::string Text(const json& j, const char* key, const std::string& where) {
  if (!j.contains(key)) return std::string();
  if (!j[key].is_string()) throw BadDescription{where + "/" + key, "not a text"};
  return j[key].get<std::string>();
}

// The list has the order of Rect's own fields: [10, 20, 30, 120] is 20 high and 100 wide. Bounds
// have no default, so leaving them out throws. An empty rectangle (bottom equal to top, or right
// equal to left) is accepted.
static Rect Bounds(const json& j, const std::string& where) {
  if (!j.contains("bounds") || !j["bounds"].is_array() || j["bounds"].size() != 4)
    throw BadDescription{where + "/bounds", "needs [top, left, bottom, right]"};
  SInt16 v[4];
  for (int k = 0; k < 4; ++k) {
    const json& n = j["bounds"][size_t(k)];
    if (!n.is_number_integer() || n.get<long long>() < -32768 || n.get<long long>() > 32767)
      throw BadDescription{where + "/bounds", "coordinates are 16-bit integers"};
    v[k] = SInt16(n.get<long long>());
  }
  if (v[2] < v[0] || v[3] < v[1]) throw BadDescription{where + "/bounds", "bottom or right before top or left"};
  return Rect{v[0], v[1], v[2], v[3]};
}

struct Holder {  // releases a CF object at the end of a scope
  CFTypeRef ref;
  ~Holder() { CFRelease(ref); }
};

// ---------------------------------------------------------------- menus

static MenuRef MakeMenu(const json& j, const std::string& where);

// The item is appended first and then completed through the index k that the append returns. A
// throw halfway leaves a partly set item in m, which MakeMenu releases together with the menu.
static void AddItem(MenuRef m, const json& item, const std::string& where) {
  if (item.is_string() && item.get<std::string>() == "-") {
    AppendMenuItemTextWithCFString(m, CFSTR("-"), kMenuItemAttrSeparator | kMenuItemAttrDisabled, 0, nullptr);
    return;
  }
  if (!item.is_object()) throw BadDescription{where, "an item is an object or \"-\""};
  CFStringRef text = OVCFStringCreate(Text(item, "text", where));
  // Held by the scope because the command, key, modifiers and submenu below can all throw before
  // the end of the function.
  Holder h{text};
  MenuCommand command = item.contains("command") ? Code(item["command"], where + "/command") : 0;
  MenuItemIndex k = 0;
  AppendMenuItemTextWithCFString(m, text, 0, command, &k);
  std::string key = Text(item, "key", where);
  if (key.size() > 1) throw BadDescription{where + "/key", "one character"};
  if (!key.empty()) SetItemCmd(m, k, CharParameter(key[0]));
  // An empty list still sets the modifiers to 0, while a missing key leaves the item as the append
  // made it.
  if (item.contains("modifiers")) {
    UInt8 mods = 0;
    for (const json& name : item["modifiers"]) {
      std::string n = name.is_string() ? name.get<std::string>() : "";
      if (n == "shift") mods |= kMenuShiftModifier;
      else if (n == "option") mods |= kMenuOptionModifier;
      else if (n == "control") mods |= kMenuControlModifier;
      else if (n == "noCommand") mods |= kMenuNoCommandModifier;
      else throw BadDescription{where + "/modifiers", "unknown modifier"};
    }
    SetMenuItemModifiers(m, k, mods);
  }
  if (Bool(item, "checked", false, where)) CheckMenuItem(m, k, true);
  if (!Bool(item, "enabled", true, where)) DisableMenuItem(m, k);
  if (item.contains("submenu")) {
    // Submenus come from MakeMenu, which calls AddItem again, so menus nest as deep as the
    // description does. The path grows along the way, as in /menus/Main/items/2/submenu/items/0,
    // and an error message can name the exact item. The reference from MakeMenu is given up once
    // the submenu is attached.
    MenuRef sub = MakeMenu(item["submenu"], where + "/submenu");
    SetMenuItemHierarchicalMenu(m, k, sub);
    ReleaseMenu(sub);
  }
}

// Builds a menu with its items and submenus from one JSON object. The caller gets a reference and
// must release it. Menus, menu bars, popups and MENU resources all come through here, so a key
// added to AddItem works in each of them.
static MenuRef MakeMenu(const json& j, const std::string& where) {
  if (!j.is_object()) throw BadDescription{where, "a menu is an object"};
  MenuRef m = nullptr;
  CreateNewMenu(MenuID(Int(j, "id", 0, where)), Bool(j, "autoDisable", false, where) ? MenuAttributes(kMenuAttrAutoDisable) : MenuAttributes(0), &m);
  CFStringRef title = OVCFStringCreate(Text(j, "title", where));
  SetMenuTitleWithCFString(m, title);
  CFRelease(title);
  if (j.contains("items")) {
    if (!j["items"].is_array()) {
      ReleaseMenu(m);
      throw BadDescription{where + "/items", "a list"};
    }
    // Items already added belong to a menu the caller never receives, so it is released here
    // before the error goes on.
    try {
      for (size_t k = 0; k < j["items"].size(); ++k)
        AddItem(m, j["items"][k], where + "/items/" + std::to_string(k));
    } catch (...) {
      ReleaseMenu(m);
      throw;
    }
  }
  return m;
}

// ---------------------------------------------------------------- controls

struct KindName {
  const char* name;
  OSType kind;
};
// The words that "kind" may hold. MakeControl takes 0 to mean that no row matched, so a row must
// not have a kind of 0.
static const KindName kKinds[] = {
    {"push", kControlKindPushButton},        {"bevel", kControlKindBevelButton},
    {"checkbox", kControlKindCheckBox},      {"radioGroup", kControlKindRadioGroup},
    {"radio", kControlKindRadioButton},      {"popup", kControlKindPopupButton},
    {"staticText", kControlKindStaticText},  {"editText", kControlKindEditUnicodeText},
    {"littleArrows", kControlKindLittleArrows}, {"slider", kControlKindSlider},
    {"progress", kControlKindProgressBar},   {"tabs", kControlKindTabs},
    {"groupBox", kControlKindGroupBox},      {"userPane", kControlKindUserPane},
    {"imageWell", kControlKindImageWell},    {"scrollBar", kControlKindScrollBar},
    {"separator", kControlKindSeparator},    {"searchField", kControlKindSearchField},
    {"imageView", kControlKindImageView},    {"dataBrowser", kControlKindDataBrowser},
};

// Popup items: a tilde list ("MMFF~AM1~") or a list of texts and items.
static MenuRef PopupMenu(const json& items, const std::string& where) {
  // Static, so that each popup gets an ID of its own: 8000, then 8001 and so on for the life of
  // the process. The number is used up even when the items are then refused.
  static MenuID nextID = 8000;  // menus of popups described in interface files
  json menu = {{"id", nextID++}, {"items", json::array()}};
  if (items.is_string()) {
    // A tilde ends an item and does not merely separate two: "MMFF~AM1~" gives MMFF and AM1, so
    // the last item needs its tilde too. Two tildes in a row give an item with an empty text.
    std::string list = items.get<std::string>(), item;
    for (char c : list) {
      if (c == '~') {
        menu["items"].push_back(json{{"text", item}});
        item.clear();
      } else {
        item.push_back(c);
      }
    }
  } else if (items.is_array()) {
    // Plain texts are wrapped as {"text": ...}, the form AddItem expects. "-" is passed through as
    // it is, since AddItem takes that bare string for a separator, and objects keep their
    // commands, keys and submenus.
    for (const json& it : items) menu["items"].push_back(it.is_string() && it != "-" ? json{{"text", it}} : it);
  } else {
    throw BadDescription{where, "items are a tilde list or a list"};
  }
  return MakeMenu(menu, where);
}

// A data browser's columns ({"property": "CNam", "title": "Name", "width":
// 120, "type": "text" or "checkbox", "sortable": true}), its disclosure
// column, row and header heights and "selection": "single" or "multiple".
static void ConfigureDataBrowser(ControlRef c, const json& j, const std::string& where) {
  if (j.contains("columns")) {
    if (!j["columns"].is_array()) throw BadDescription{where + "/columns", "a list"};
    for (size_t k = 0; k < j["columns"].size(); ++k) {
      const json& col = j["columns"][k];
      const std::string at = where + "/columns/" + std::to_string(k);
      const std::string type = Text(col, "type", at);
      DataBrowserListViewColumnDesc d = {};
      // A column without a property yields a JSON null here, which Code refuses, so the error
      // names the column's property.
      d.propertyDesc.propertyID = Code(col.value("property", json()), at + "/property");
      // A column that gives no type is a text column; the check on the next line refuses other
      // words.
      d.propertyDesc.propertyType = type == "checkbox" ? kDataBrowserCheckboxType : kDataBrowserTextType;
      if (!type.empty() && type != "checkbox" && type != "text") throw BadDescription{at + "/type", "text or checkbox"};
      if (Bool(col, "sortable", false, at)) d.propertyDesc.propertyFlags |= kDataBrowserListViewSortableColumn;
      d.headerBtnDesc.minimumWidth = UInt16(Int(col, "width", 80, at));
      // Minimum and maximum are the same, which fixes the column at the described width, or at 80
      // when none is given.
      d.headerBtnDesc.maximumWidth = d.headerBtnDesc.minimumWidth;
      CFStringRef title = OVCFStringCreate(Text(col, "title", at));
      d.headerBtnDesc.titleString = title;
      d.headerBtnDesc.initialOrder = kDataBrowserOrderIncreasing;
      AddDataBrowserListViewColumn(c, &d, kDataBrowserListViewAppendColumn);
      CFRelease(title);
    }
  }
  // Comes after the columns, because it names one of them by its property code.
  if (j.contains("disclosure"))
    SetDataBrowserListViewDisclosureColumn(c, Code(j["disclosure"], where + "/disclosure"), true);
  if (j.contains("rowHeight")) SetDataBrowserTableViewRowHeight(c, UInt16(Int(j, "rowHeight", 18, where)));
  if (j.contains("header")) SetDataBrowserListViewHeaderBtnHeight(c, UInt16(Int(j, "header", 18, where)));
  // "multiple" and a missing key both leave the control's selection flags untouched; "single" is
  // the one word that changes them.
  const std::string selection = Text(j, "selection", where);
  if (selection == "single") SetDataBrowserSelectionFlags(c, kDataBrowserSelectOnlyOne);
  else if (!selection.empty() && selection != "multiple")
    throw BadDescription{where + "/selection", "single or multiple"};
}

// Applies the description to a control that already exists, is embedded and has its children. Most
// settings are touched just when their key is present, so a missing key keeps what the control was
// created with. The order of the steps counts: the menu and range come before the value, the
// command before the default button test, and the visible and enabled states at the end.
static void Configure(ControlRef c, const json& j, const std::string& where) {
  ControlID id = {j.contains("signature") ? Code(j["signature"], where + "/signature") : OSType('OvPr'),
                  Int(j, "id", 0, where)};
  SetControlID(c, &id);
  if (j.contains("command")) SetControlCommandID(c, Code(j["command"], where + "/command"));
  if (j.contains("items")) {
    // The popup menu is attached before min, max and value are applied, so those keys act on a
    // control that already has its items.
    MenuRef m = PopupMenu(j["items"], where + "/items");
    SetControlPopupMenuHandle(c, m);
    ReleaseMenu(m);
  }
  // The range goes in before the value, so that the value meets the described range and not the
  // one the control was created with.
  if (j.contains("min")) SetControl32BitMinimum(c, Int(j, "min", 0, where));
  if (j.contains("max")) SetControl32BitMaximum(c, Int(j, "max", 0, where));
  if (j.contains("value")) SetControl32BitValue(c, Int(j, "value", 0, where));
  if (j.contains("viewSize")) SetControlViewSize(c, Int(j, "viewSize", 0, where));
  // A step of 0 or less is raised to 1, so the control's arrows cannot stand still or run
  // backwards.
  if (j.contains("increment")) c->increment = std::max<SInt32>(1, Int(j, "increment", 1, where));
  if (j.contains("text")) {
    CFStringRef s = OVCFStringCreate(Text(j, "text", where));
    SetControlData(c, 0, kControlEditTextCFStringTag, sizeof s, &s);
    CFRelease(s);
  }
  if (j.contains("multiline")) {
    Boolean flag = Bool(j, "multiline", false, where);
    SetControlData(c, 0, kControlStaticTextIsMultilineTag, sizeof flag, &flag);
  }
  if (j.contains("password")) {
    Boolean flag = Bool(j, "password", false, where);
    SetControlData(c, 0, kControlEditTextPasswordTag, sizeof flag, &flag);
  }
  if (j.contains("font")) {
    const json& f = j["font"];
    ControlFontStyleRec style = {};
    // The flags tell which fields of the style count. The font number is marked as set whenever
    // "font" is present, with 0 as its default; size, style, just and color are marked just when
    // given.
    style.flags = kControlUseFontMask;
    style.font = SInt16(Int(f, "font", 0, where + "/font"));
    if (f.contains("size")) style.flags |= kControlUseSizeMask, style.size = SInt16(Int(f, "size", 0, where));
    if (f.contains("style")) style.flags |= kControlUseFaceMask, style.style = SInt16(Int(f, "style", 0, where));
    if (f.contains("just")) style.flags |= kControlUseJustMask, style.just = SInt16(Int(f, "just", 0, where));
    if (f.contains("color")) {
      style.flags |= kControlUseForeColorMask;
      // Takes at most three channels of 16 bits each, so [65535, 0, 0] is full red. A short list
      // leaves the remaining channels at 0, as the record was zeroed, and an entry that is not an
      // integer counts as 0.
      for (size_t k = 0; k < 3 && k < f["color"].size(); ++k)
        style.foreColor[k] = UInt16(f["color"][k].is_number_integer() ? f["color"][k].get<int>() : 0);
    }
    SetControlFontStyle(c, &style);
  }
  if (c->kind.kind == kControlKindDataBrowser) ConfigureDataBrowser(c, j, where);
  if (j.contains("help")) {
    CFStringRef text = OVCFStringCreate(Text(j, "help", where));
    // The short and the expanded help carry the same text, so expanding the help tag shows nothing
    // more.
    HMHelpContentRec help = {kMacHelpVersion, {0, 0, 0, 0}, kHMDefaultSide,
                             {{kHMCFStringContent, text}, {kHMCFStringContent, text}}};
    HMSetControlHelpContent(c, &help);
    CFRelease(text);
  }
  if (c->kind.kind == kControlKindPushButton) {
    // A dialog's OK button is its default button and its Cancel button
    // its cancel button, unless the description says otherwise.
    WindowClass cls = 0;
    GetWindowClass(c->window, &cls);
    const bool dialog = cls == kAlertWindowClass || cls == kMovableAlertWindowClass || cls == kModalWindowClass ||
                        cls == kMovableModalWindowClass;
    // Reads the command stored on the control earlier in this function. In a modal window a push
    // button with the command "ok  " becomes the default button unless "default" is false. A sheet
    // is not among the dialog classes above, so its button needs "default": true.
    if (Bool(j, "default", dialog && c->commandID == 'ok  ', where)) SetWindowDefaultButton(c->window, c);
    if (Bool(j, "cancel", dialog && c->commandID == 'not!', where)) SetWindowCancelButton(c->window, c);
  }
  // These three keys can just switch something off: writing true is the same as leaving the key
  // out.
  if (!Bool(j, "visible", true, where)) HideControl(c);
  if (!Bool(j, "enabled", true, where)) DisableControl(c);
  if (!Bool(j, "active", true, where)) DeactivateControl(c);
}

// Builds a control and everything inside it from the top down: create, embed in the parent, make
// the children, then configure the control itself. A null parent means a control placed directly
// in the window. The return value is for GetNewControl; the calls for children and window controls
// ignore it, since the window holds them.
static ControlRef MakeControl(WindowRef w, ControlRef parent, const json& j, const std::string& where) {
  if (!j.is_object()) throw BadDescription{where, "a control is an object"};
  std::string kindName = Text(j, "kind", where);
  OSType kind = 0;
  for (const KindName& k : kKinds)
    if (kindName == k.name) kind = k.kind;
  if (!kind) throw BadDescription{where + "/kind", "unknown control kind \"" + kindName + "\""};
  Rect r = Bounds(j, where);
  CFStringRef title = OVCFStringCreate(Text(j, "title", where));
  Holder h{title};
  ControlRef c = nullptr;
  if (kind == kControlKindTabs) {
    // The tab entries borrow the strings in names, so these are released after the control has
    // been created and not before. A tab that is not a text gets an empty name instead of an
    // error.
    std::vector<CFStringRef> names;
    std::vector<ControlTabEntry> tabs;
    if (j.contains("tabs"))
      for (const json& t : j["tabs"]) names.push_back(OVCFStringCreate(t.is_string() ? t.get<std::string>() : ""));
    for (CFStringRef n : names) tabs.push_back({nullptr, n, true});
    CreateTabsControl(w, &r, 0, 0, UInt16(tabs.size()), tabs.data(), &c);
    for (CFStringRef n : names) CFRelease(n);
  } else if (kind == kControlKindStaticText || kind == kControlKindEditUnicodeText || kind == kControlKindSearchField) {
    OVCreateControl(w, &r, kind, nullptr, &c);
    SetControlTitleWithCFString(c, title);
  } else {
    OVCreateControl(w, &r, kind, title, &c);
  }
  if (parent) EmbedControl(c, parent);
  try {
    if (j.contains("children")) {  // first, so a radio group's value can name a child
      if (!j["children"].is_array()) throw BadDescription{where + "/children", "a list"};
      for (size_t k = 0; k < j["children"].size(); ++k)
        MakeControl(w, c, j["children"][k], where + "/children/" + std::to_string(k));
    }
    Configure(c, j, where);
  } catch (...) {
    // When a child fails, it disposes itself and throws on. Each enclosing control then does the
    // same on the way out, so no part of the tree stays behind in the window.
    DisposeControl(c);
    throw;
  }
  return c;
}

// ---------------------------------------------------------------- windows

struct NameValue {
  const char* name;
  UInt32 value;
};
static const NameValue kClasses[] = {
    {"alert", kAlertWindowClass},       {"movableAlert", kMovableAlertWindowClass},
    {"modal", kModalWindowClass},       {"movableModal", kMovableModalWindowClass},
    {"floating", kFloatingWindowClass}, {"document", kDocumentWindowClass},
    {"utility", kUtilityWindowClass},   {"help", kHelpWindowClass},
    {"sheet", kSheetWindowClass},       {"toolbar", kToolbarWindowClass},
    {"plain", kPlainWindowClass},       {"overlay", kOverlayWindowClass},
};
// Some names stand for one bit and some, like standardDocument, for a group of bits. WindowFrame
// joins them with OR, so a group and one of its own members can be listed together.
static const NameValue kAttributes[] = {
    {"close", kWindowCloseBoxAttribute},
    {"fullZoom", kWindowFullZoomAttribute},
    {"collapse", kWindowCollapseBoxAttribute},
    {"resizable", kWindowResizableAttribute},
    {"sideTitlebar", kWindowSideTitlebarAttribute},
    {"noUpdates", kWindowNoUpdatesAttribute},
    {"noActivates", kWindowNoActivatesAttribute},
    {"compositing", kWindowCompositingAttribute},
    {"hideOnSuspend", kWindowHideOnSuspendAttribute},
    {"standardHandler", kWindowStandardHandlerAttribute},
    {"inWindowMenu", kWindowInWindowMenuAttribute},
    {"liveResize", kWindowLiveResizeAttribute},
    {"standardDocument", kWindowStandardDocumentAttributes},
    {"standardFloating", kWindowStandardFloatingAttributes},
};

static void WindowFrame(const json& j, const std::string& where, Rect* bounds, WindowClass* cls,
                        WindowAttributes* attrs) {
  // Reads the parts that describe a window without making one, which lets OVGetWindowResource
  // share these checks with MakeWindow. Bounds and class are required and attributes are optional.
  // The outputs are filled step by step, so after a throw they may be half set and must not be
  // used.
  if (!j.is_object()) throw BadDescription{where, "a window is an object"};
  *bounds = Bounds(j, where);
  std::string c = Text(j, "class", where);
  *cls = 0;
  for (const NameValue& nv : kClasses)
    if (c == nv.name) *cls = nv.value;
  if (!*cls) throw BadDescription{where + "/class", "unknown window class \"" + c + "\""};
  *attrs = 0;
  if (j.contains("attributes")) {
    for (const json& a : j["attributes"]) {
      std::string n = a.is_string() ? a.get<std::string>() : "";
      UInt32 value = 0;
      // An unknown name, or an entry that is not a text, leaves value at 0 and is refused below.
      for (const NameValue& nv : kAttributes)
        if (n == nv.name) value = nv.value;
      if (!value) throw BadDescription{where + "/attributes", "unknown attribute \"" + n + "\""};
      *attrs |= value;
    }
  }
}

// The frame is checked before the window is created, so a bad class or rectangle leaves nothing to
// clean up. Once the window exists, a failing control disposes the window before the error goes
// on. The caller owns the window returned.
static WindowRef MakeWindow(const json& j, const std::string& where) {
  Rect bounds;
  WindowClass cls;
  WindowAttributes attrs;
  WindowFrame(j, where, &bounds, &cls, &attrs);
  WindowRef w = nullptr;
  CreateNewWindow(cls, attrs, &bounds, &w);
  CFStringRef title = OVCFStringCreate(Text(j, "title", where));
  SetWindowTitleWithCFString(w, title);
  CFRelease(title);
  try {
    if (j.contains("controls")) {
      if (!j["controls"].is_array()) throw BadDescription{where + "/controls", "a list"};
      for (size_t k = 0; k < j["controls"].size(); ++k)
        MakeControl(w, nullptr, j["controls"][k], where + "/controls/" + std::to_string(k));
    }
  } catch (...) {
    DisposeWindow(w);
    throw;
  }
  return w;
}

// ---------------------------------------------------------------- nib references

static bool ReadJSON(const std::string& path, json* out) {
  // Parsing runs with exceptions off: malformed text gives a discarded value, which is reported as
  // false just like a file that cannot be opened.
  std::ifstream in(path);
  if (!in) return false;
  *out = json::parse(in, nullptr, false);
  return !out->is_discarded();
}

// Finds <name>.json in the bundle's ui folder and parses it in full at once, so later lookups do
// not go back to the disk. A file that is not found and a file that is not a JSON object give
// different errors, and just the second prints a message.
OSStatus CreateNibReferenceWithCFBundle(CFBundleRef bundle, CFStringRef nibName, IBNibRef* out) {
  if (!bundle || !nibName || !out) return paramErr;
  *out = nullptr;
  const std::string& name = OVCFStringUTF8(nibName);
  // The name must be a plain file name: an empty one, one with a slash or one starting with a dot
  // is refused, so "../Main" never reaches the bundle lookup.
  if (name.empty() || name.find('/') != std::string::npos || name[0] == '.') return kIBCarbonRuntimeCantFindNibFile;
  CFURLRef url = CFBundleCopyResourceURL(bundle, nibName, CFSTR("json"), CFSTR("ui"));
  if (!url) return kIBCarbonRuntimeCantFindNibFile;
  UInt8 path[4096];
  bool ok = CFURLGetFileSystemRepresentation(url, true, path, sizeof path);
  CFRelease(url);
  if (!ok) return kIBCarbonRuntimeCantFindNibFile;
  auto* nib = new OpaqueIBNibRef();
  nib->path = reinterpret_cast<char*>(path);
  if (!ReadJSON(nib->path, &nib->doc) || !nib->doc.is_object()) {
    OSStatus st = Report(nib->path, BadDescription{"/", "not a JSON object"});
    delete nib;
    return st;
  }
  *out = nib;
  return noErr;
}

OSStatus CreateNibReference(CFStringRef nibName, IBNibRef* out) {
  return CreateNibReferenceWithCFBundle(CFBundleGetMainBundle(), nibName, out);
}

// A null reference is accepted, since delete ignores null.
void DisposeNibReference(IBNibRef nib) { delete nib; }

// Looks up one named entry in a section such as "windows" or "menus". The pointer goes into the
// nib's own document, so it lasts as long as the nib. A missing section, a section that is not an
// object and an unknown name all give null, which the callers report as an object not found.
static const json* Find(IBNibRef nib, const char* section, CFStringRef name) {
  if (!nib || !name || !nib->doc.contains(section) || !nib->doc[section].is_object()) return nullptr;
  auto it = nib->doc[section].find(OVCFStringUTF8(name));
  return it == nib->doc[section].end() ? nullptr : &*it;
}

// An unknown name gives kIBCarbonRuntimeCantFindObject, while a faulty description prints its path
// and gives paramErr. In both cases *out stays null, because it is assigned after MakeWindow has
// succeeded.
OSStatus CreateWindowFromNib(IBNibRef nib, CFStringRef name, WindowRef* out) {
  if (!nib || !out) return paramErr;
  *out = nullptr;
  const json* j = Find(nib, "windows", name);
  if (!j) return kIBCarbonRuntimeCantFindObject;
  try {
    *out = MakeWindow(*j, "/windows/" + OVCFStringUTF8(name));
  } catch (const BadDescription& bad) {
    return Report(nib->path, bad);
  }
  return noErr;
}

OSStatus CreateMenuFromNib(IBNibRef nib, CFStringRef name, MenuRef* out) {
  if (!nib || !out) return paramErr;
  *out = nullptr;
  const json* j = Find(nib, "menus", name);
  if (!j) return kIBCarbonRuntimeCantFindObject;
  try {
    *out = MakeMenu(*j, "/menus/" + OVCFStringUTF8(name));
  } catch (const BadDescription& bad) {
    return Report(nib->path, bad);
  }
  return noErr;
}

// A menu bar is itself a menu: the root gets one item per described menu, with that menu's title
// and the menu as its submenu. The Handle returned is really the root MenuRef under a cast. It can
// be cast back, as SetMenuBarFromNib does, but must not be dereferenced as a Handle.
OSStatus CreateMenuBarFromNib(IBNibRef nib, CFStringRef name, Handle* outMenuBar) {
  if (!nib || !outMenuBar) return paramErr;
  *outMenuBar = nullptr;
  const json* j = Find(nib, "menubars", name);
  if (!j) return kIBCarbonRuntimeCantFindObject;
  std::string where = "/menubars/" + OVCFStringUTF8(name);
  if (!j->is_array()) return Report(nib->path, BadDescription{where, "a menu bar is a list of menus"});
  MenuRef root = nullptr;
  CreateNewMenu(0, 0, &root);
  try {
    for (size_t k = 0; k < j->size(); ++k) {
      MenuRef m = MakeMenu((*j)[k], where + "/" + std::to_string(k));
      MenuItemIndex item;
      CFStringRef title;
      // The root's item needs a title of its own, so it is copied from the menu just made.
      CopyMenuTitleAsCFString(m, &title);
      AppendMenuItemTextWithCFString(root, title, 0, 0, &item);
      CFRelease(title);
      SetMenuItemHierarchicalMenu(root, item, m);
      ReleaseMenu(m);
    }
  } catch (const BadDescription& bad) {
    // Releases the root with the menus attached so far; the one that failed was released inside
    // MakeMenu.
    ReleaseMenu(root);
    return Report(nib->path, bad);
  }
  *outMenuBar = reinterpret_cast<Handle>(root);
  return noErr;
}

OSStatus SetMenuBarFromNib(IBNibRef nib, CFStringRef name) {
  Handle bar = nullptr;
  OSStatus st = CreateMenuBarFromNib(nib, name, &bar);
  if (st != noErr) return st;
  // Undoes the cast made by CreateMenuBarFromNib. The reference from creation is dropped after the
  // root menu is installed, and root is not used again here.
  MenuRef root = reinterpret_cast<MenuRef>(bar);
  SetRootMenu(root);
  ReleaseMenu(root);
  return noErr;
}

// ---------------------------------------------------------------- resources by id

static const json* Resource(const char* type, SInt16 id, std::string* file) {
  // Read once per file: a program that moves its main bundle (a test does)
  // reads the new bundle's resources.
  static json resources;
  static std::string path;
  static bool loaded = false;
  CFURLRef url = CFBundleCopyResourceURL(CFBundleGetMainBundle(), CFSTR("Resources"), CFSTR("json"), CFSTR("ui"));
  UInt8 buf[4096];
  std::string now;
  if (url && CFURLGetFileSystemRepresentation(url, true, buf, sizeof buf)) now = reinterpret_cast<char*>(buf);
  if (url) CFRelease(url);
  // Reloads when the path differs from the last one, so a file changed on disk under the same path
  // is not noticed. Without a resource file the path is empty and every lookup finds nothing. A
  // file that fails to parse is reported once and not tried again until the path changes.
  if (!loaded || now != path) {
    path = now;
    resources = json();
    if (!path.empty() && !ReadJSON(path, &resources))
      fprintf(stderr, "interface description %s: not JSON\n", path.c_str());
    loaded = true;
  }
  *file = path;
  // JSON keys are texts, so the window with ID 128 is found under "WIND" and then "128". The
  // pointer returned goes into the cached document and is good until a call that finds a different
  // path.
  std::string key = std::to_string(id);
  if (!resources.is_object() || !resources.contains(type) || !resources[type].contains(key)) return nullptr;
  return &resources[type][key];
}

// Gives the description of a WIND entry without opening a window. The title is created last, after
// the frame has passed its checks, and the caller has to release it.
OSStatus OVGetWindowResource(SInt16 id, OVWindowResource* out) {
  if (!out) return paramErr;
  std::string file;
  const json* j = Resource("WIND", id, &file);
  if (!j) return resNotFound;
  try {
    WindowFrame(*j, "/WIND/" + std::to_string(id), &out->bounds, &out->windowClass, &out->attributes);
    out->title = OVCFStringCreate(Text(*j, "title", "/WIND"));
  } catch (const BadDescription& bad) {
    return Report(file, bad);
  }
  return noErr;
}

// The second and third arguments are ignored. A missing entry and a faulty one both return null,
// but the faulty one also prints what is wrong.
WindowRef GetNewCWindow(SInt16 id, void*, WindowRef) {
  std::string file;
  const json* j = Resource("WIND", id, &file);
  if (!j) return nullptr;
  try {
    return MakeWindow(*j, "/WIND/" + std::to_string(id));
  } catch (const BadDescription& bad) {
    Report(file, bad);
    return nullptr;
  }
}

// The control goes directly into the owner window, without a parent control. Its entry may have
// children like one in a window description, since both are built by MakeControl.
ControlRef GetNewControl(SInt16 id, WindowRef owner) {
  std::string file;
  const json* j = Resource("CNTL", id, &file);
  if (!j || !OVIsLiveWindow(owner)) return nullptr;
  try {
    return MakeControl(owner, nullptr, *j, "/CNTL/" + std::to_string(id));
  } catch (const BadDescription& bad) {
    Report(file, bad);
    return nullptr;
  }
}

MenuRef GetMenu(SInt16 id) {
  std::string file;
  const json* j = Resource("MENU", id, &file);
  if (!j) return nullptr;
  try {
    // Works on a copy, because the cached entry must stay as it was read. The ID asked for
    // replaces any "id" in the entry, so GetMenu(130) always builds a menu with the ID 130.
    json withID = *j;
    withID["id"] = id;
    return MakeMenu(withID, "/MENU/" + std::to_string(id));
  } catch (const BadDescription& bad) {
    Report(file, bad);
    return nullptr;
  }
}
