// Controls and HIViews: the retained model of every control of a window.
//
// [x] CreateXxxControl for push and bevel buttons, check boxes, radio groups
//     and buttons, popup buttons, static and edit text, little arrows,
//     sliders, progress bars, tabs, group boxes, user panes, image wells,
//     scroll bars, separators, search fields, image views (a canvas, owned);
//     OVCreateControl by kind
// [x] ControlID lookup (GetControlByID, HIViewFindByID), embedding and the
//     root control, show/hide, activate, enable, hilite, 32-bit value/min/max
// [x] control data by part and tag: 'text' (Mac Roman), 'cfst', 'sele',
//     'fltr' (key filter), 'mhan' (popup menu), 'font', 'than' (edit text
//     marker), and any other tag kept as bytes
// [x] control properties by creator and tag, command ids, reference values
// [x] keyboard focus, Tab order (AdvanceKeyboardFocus, ReverseKeyboardFocus)
// [x] HandleControlClick and HandleControlKey act as the real controls do
// [x] one-line and multi-line edit fields: arrows, Home, End (Shift extends
//     the selection), a click places the caret and a drag selects, Cut,
//     Copy, Paste and Select All by their keys and menu commands
// [ ] drawing: the presenter draws the model (docs/notes/platform.md)
// Differences from the Mac behaviour:
// - Bounds are always window-content coordinates (the Mac's compositing
//   windows use parent-relative ones in some calls); HIViewGetFrame and
//   HIViewSetFrame convert to and from the parent's coordinates.
// - A click is complete when it is handed over: the mouse is taken as
//   released where it went down; scroll bars call their action procedure
//   once with the part hit. A slider takes the value under the mouse and
//   then follows a drag (the tracked mouse, TrackMouseLocationWithOptions)
//   until the release, calling its action procedure at each new value; an
//   edit field selects from the press to where a drag goes.
// - A popup's menu is answered by the menu script in tests (Menus.h) or by
//   the presenter.
// - Each control has its own event target whose parent is its window's; the
//   embedding hierarchy is not part of the event chain.
#pragma once

#include <string>

#include "platform/carbon/events/CarbonEvents.h"
#include "platform/carbon/qd/QDCanvas.h"
#include "platform/carbon/qd/QDThemeText.h"
#include "platform/cf/CFString.h"

struct ControlKind {
  OSType signature;  // kControlKindSignatureApple, or 'OvPr' for our own views
  OSType kind;
};

enum : OSType {
  kControlKindSignatureApple = 'appl',
  kControlKindPushButton = 'push',
  kControlKindBevelButton = 'bevl',
  kControlKindCheckBox = 'cbox',
  kControlKindRadioGroup = 'rgrp',
  kControlKindRadioButton = 'rdio',
  kControlKindPopupButton = 'popb',
  kControlKindStaticText = 'stxt',
  kControlKindEditUnicodeText = 'eutx',
  kControlKindLittleArrows = 'larr',
  kControlKindSlider = 'sldr',
  kControlKindProgressBar = 'prgb',
  kControlKindTabs = 'tabs',
  kControlKindGroupBox = 'grpb',
  kControlKindUserPane = 'upan',
  kControlKindImageWell = 'well',
  kControlKindScrollBar = 'sbar',
  kControlKindSeparator = 'sepa',
  kControlKindSearchField = 'srfd',
  kControlKindImageView = 'imag',
  kControlKindRoot = 'root',
  kControlKindHIView = 'hivw',  // a view of a registered HIObject subclass
};

// Part codes.
constexpr ControlPartCode kControlNoPart = 0;
constexpr ControlPartCode kControlIndicatorPart = 129;
constexpr ControlPartCode kControlMenuPart = 2;
constexpr ControlPartCode kControlButtonPart = 10;
constexpr ControlPartCode kControlCheckBoxPart = 11;
constexpr ControlPartCode kControlRadioButtonPart = 12;
constexpr ControlPartCode kControlUpButtonPart = 20;
constexpr ControlPartCode kControlDownButtonPart = 21;
constexpr ControlPartCode kControlPageUpPart = 22;
constexpr ControlPartCode kControlPageDownPart = 23;
constexpr ControlPartCode kControlEditTextPart = 5;
constexpr ControlPartCode kControlTabContentRectPart = 0;
constexpr ControlPartCode kControlImageWellPart = 26;
constexpr ControlPartCode kControlFocusNoPart = 0;
constexpr ControlPartCode kControlFocusNextPart = -1;
constexpr ControlPartCode kControlFocusPrevPart = -2;
constexpr ControlPartCode kControlEntireControl = 0;
constexpr ControlPartCode kHIViewFocusNoPart = 0;

// Control data tags.
enum : ResType {
  kControlEditTextTextTag = 'text',
  kControlEditTextCFStringTag = 'cfst',
  kControlEditTextSelectionTag = 'sele',
  kControlEditTextKeyFilterTag = 'fltr',
  kControlKeyFilterTag = 'fltr',
  kControlEditTextTEHandleTag = 'than',
  kControlEditTextPasswordTag = 'pass',
  kControlEditTextLockedTag = 'lock',
  kControlStaticTextTextTag = 'text',
  kControlStaticTextCFStringTag = 'cfst',
  kControlStaticTextIsMultilineTag = 'stim',
  kControlStaticTextTruncTag = 'trun',
  kControlPopupButtonMenuHandleTag = 'mhan',
  kControlPopupButtonMenuRefTag = 'mhan',
  kControlFontStyleTag = 'font',
  kControlProgressBarIndeterminateTag = 'inde',
  kControlProgressBarAnimatingTag = 'anim',
  kControlTabInfoTag = 'tabi',
  kControlTabEnabledFlagTag = 'enab',
  kControlBevelButtonContentTag = 'cont',
  kControlImageWellContentTag = 'cont',
  kControlBevelButtonMenuRefTag = 'bmnu',
  kControlBevelButtonMenuValueTag = 'mval',
};

struct ControlEditTextSelectionRec {
  SInt16 selStart;  // UTF-16 units from the start of the text
  SInt16 selEnd;
};

// Font style of a control (kControlFontStyleTag); the presenter maps the
// font ids to its fonts: 0 system, -1 small system, -2 small bold system,
// -3 views font, 1 application.
struct ControlFontStyleRec {
  SInt16 flags;  // kControlUse... bits saying which fields apply
  SInt16 font;
  SInt16 size;
  SInt16 style;  // bit 0 bold, 1 italic, 2 underline
  SInt16 mode;
  SInt16 just;   // teFlushDefault 0, teCenter 1, teFlushRight -1, teFlushLeft -2
  UInt16 foreColor[3];  // red, green, blue (0-65535)
  UInt16 backColor[3];
};
enum : SInt16 {
  kControlUseFontMask = 0x0001,
  kControlUseFaceMask = 0x0002,
  kControlUseSizeMask = 0x0004,
  kControlUseForeColorMask = 0x0008,
  kControlUseBackColorMask = 0x0010,
  kControlUseModeMask = 0x0020,
  kControlUseJustMask = 0x0040,
  kControlFontBigSystemFont = -1,
  kControlFontSmallSystemFont = -1,
  kControlFontSmallBoldSystemFont = -2,
  kControlFontViewSystemFont = -3,
};  // justifications: teFlushDefault, teCenter, ... of QDThemeText.h

typedef SInt16 ControlKeyFilterResult;
enum : ControlKeyFilterResult { kControlKeyFilterBlockKey = 0, kControlKeyFilterPassKey = 1 };
typedef ControlKeyFilterResult (*ControlKeyFilterProcPtr)(ControlRef control, SInt16* keyCode, SInt16* charCode,
                                                           EventModifiers* modifiers);
typedef ControlKeyFilterProcPtr ControlKeyFilterUPP;
inline ControlKeyFilterUPP NewControlKeyFilterUPP(ControlKeyFilterProcPtr p) { return p; }
inline void DisposeControlKeyFilterUPP(ControlKeyFilterUPP) {}

typedef void (*ControlActionProcPtr)(ControlRef control, ControlPartCode part);
typedef ControlActionProcPtr ControlActionUPP;
inline ControlActionUPP NewControlActionUPP(ControlActionProcPtr p) { return p; }
inline void DisposeControlActionUPP(ControlActionUPP) {}
#define kControlActionProcAuto ((ControlActionUPP)-1)

typedef void* SRefCon;

// Tab entries for CreateTabsControl.
struct ControlTabEntry {
  void* icon;
  CFStringRef name;
  Boolean enabled;
};

// ---------------------------------------------------------------- creation

// Makes a control of any kind, embedded in the window's root control (the
// loader of interface descriptions uses it). title may be NULL.
OSStatus OVCreateControl(WindowRef window, const Rect* bounds, OSType kind, CFStringRef title, ControlRef* out);

OSStatus CreateRootControl(WindowRef window, ControlRef* out);
OSStatus GetRootControl(WindowRef window, ControlRef* out);
OSStatus CreatePushButtonControl(WindowRef w, const Rect* b, CFStringRef title, ControlRef* out);
OSStatus CreateBevelButtonControl(WindowRef w, const Rect* b, CFStringRef title, SInt16 thickness, SInt16 behavior,
                                  const void* content, SInt16 menuID, SInt16 menuBehavior, SInt16 menuPlacement,
                                  ControlRef* out);
OSStatus CreateCheckBoxControl(WindowRef w, const Rect* b, CFStringRef title, SInt32 initialValue, Boolean autoToggle,
                               ControlRef* out);
OSStatus CreateRadioGroupControl(WindowRef w, const Rect* b, ControlRef* out);
OSStatus CreateRadioButtonControl(WindowRef w, const Rect* b, CFStringRef title, SInt32 initialValue,
                                  Boolean autoToggle, ControlRef* out);
OSStatus CreatePopupButtonControl(WindowRef w, const Rect* b, CFStringRef title, SInt16 menuID, Boolean variableWidth,
                                  SInt16 titleWidth, SInt16 titleJust, UInt32 titleStyle, ControlRef* out);
OSStatus CreateStaticTextControl(WindowRef w, const Rect* b, CFStringRef text, const ControlFontStyleRec* style,
                                 ControlRef* out);
OSStatus CreateEditUnicodeTextControl(WindowRef w, const Rect* b, CFStringRef text, Boolean isPassword,
                                      const ControlFontStyleRec* style, ControlRef* out);
OSStatus CreateLittleArrowsControl(WindowRef w, const Rect* b, SInt32 value, SInt32 minimum, SInt32 maximum,
                                   SInt32 increment, ControlRef* out);
OSStatus CreateSliderControl(WindowRef w, const Rect* b, SInt32 value, SInt32 minimum, SInt32 maximum,
                             UInt16 orientation, UInt16 numTickMarks, Boolean liveTracking, ControlActionUPP action,
                             ControlRef* out);
OSStatus CreateProgressBarControl(WindowRef w, const Rect* b, SInt32 value, SInt32 minimum, SInt32 maximum,
                                  Boolean indeterminate, ControlRef* out);
OSStatus CreateTabsControl(WindowRef w, const Rect* b, UInt16 size, UInt16 direction, UInt16 numTabs,
                           const ControlTabEntry* tabs, ControlRef* out);
OSStatus CreateGroupBoxControl(WindowRef w, const Rect* b, CFStringRef title, Boolean primary, ControlRef* out);
OSStatus CreateUserPaneControl(WindowRef w, const Rect* b, UInt32 features, ControlRef* out);
OSStatus CreateImageWellControl(WindowRef w, const Rect* b, const void* content, ControlRef* out);
OSStatus CreateScrollBarControl(WindowRef w, const Rect* b, SInt32 value, SInt32 minimum, SInt32 maximum,
                                SInt32 viewSize, Boolean liveTracking, ControlActionUPP action, ControlRef* out);
OSStatus CreateSeparatorControl(WindowRef w, const Rect* b, ControlRef* out);
OSStatus HISearchFieldCreate(const HIRect* bounds, OptionBits attributes, MenuRef searchMenu,
                             CFStringRef descriptiveText, HIViewRef* out);
void DisposeControl(ControlRef c);
// Image views show a picture scaled to their bounds. The picture is an RGBA
// canvas (in place of the Mac's CGImage): the view takes it over and
// disposes it with itself, or when another picture replaces it. A null
// picture shows nothing.
OSStatus HIImageViewCreate(GWorldPtr image, HIViewRef* out);
OSStatus HIImageViewSetImage(HIViewRef view, GWorldPtr image);
GWorldPtr OVImageViewGetImage(HIViewRef view);  // still the view's

// ---------------------------------------------------------------- identity, tree

OSStatus SetControlID(ControlRef c, const ControlID* id);
OSStatus GetControlID(ControlRef c, ControlID* id);
// errUnknownControl when the window has no control with that id.
OSStatus GetControlByID(WindowRef window, const ControlID* id, ControlRef* out);
OSStatus HIViewFindByID(HIViewRef start, HIViewID id, HIViewRef* out);
OSStatus GetControlKind(ControlRef c, ControlKind* out);
WindowRef GetControlOwner(ControlRef c);
#define HIViewGetWindow(c) GetControlOwner(c)
OSStatus EmbedControl(ControlRef c, ControlRef container);
OSStatus GetSuperControl(ControlRef c, ControlRef* out);
OSStatus CountSubControls(ControlRef c, UInt16* count);
OSStatus GetIndexedSubControl(ControlRef c, UInt16 index, ControlRef* out);  // index from 1
HIViewRef HIViewGetSuperview(HIViewRef v);
OSStatus HIViewAddSubview(HIViewRef parent, HIViewRef child);
OSStatus HIViewRemoveFromSuperview(HIViewRef v);
EventTargetRef GetControlEventTarget(ControlRef c);

// ---------------------------------------------------------------- state

void ShowControl(ControlRef c);
void HideControl(ControlRef c);
OSStatus SetControlVisibility(ControlRef c, Boolean visible, Boolean draw);
// True when the control and all its embedders are visible.
Boolean IsControlVisible(ControlRef c);
OSStatus HIViewSetVisible(HIViewRef v, Boolean visible);
Boolean HIViewIsVisible(HIViewRef v);
OSStatus ActivateControl(ControlRef c);
OSStatus DeactivateControl(ControlRef c);
Boolean IsControlActive(ControlRef c);
OSStatus EnableControl(ControlRef c);
OSStatus DisableControl(ControlRef c);
Boolean IsControlEnabled(ControlRef c);
void HiliteControl(ControlRef c, ControlPartCode part);
ControlPartCode GetControlHilite(ControlRef c);

void SetControl32BitValue(ControlRef c, SInt32 value);
SInt32 GetControl32BitValue(ControlRef c);
void SetControl32BitMinimum(ControlRef c, SInt32 value);
SInt32 GetControl32BitMinimum(ControlRef c);
void SetControl32BitMaximum(ControlRef c, SInt32 value);
SInt32 GetControl32BitMaximum(ControlRef c);
void SetControlValue(ControlRef c, SInt16 value);
SInt16 GetControlValue(ControlRef c);
void SetControlMaximum(ControlRef c, SInt16 value);
SInt16 GetControlMaximum(ControlRef c);
void SetControlViewSize(ControlRef c, SInt32 viewSize);
SInt32 GetControlViewSize(ControlRef c);

OSStatus SetControlTitleWithCFString(ControlRef c, CFStringRef title);
OSStatus CopyControlTitleAsCFString(ControlRef c, CFStringRef* out);
void SetControlTitle(ControlRef c, ConstStringPtr title);  // Mac Roman Pascal string
void GetControlTitle(ControlRef c, Str255 title);

Rect* GetControlBounds(ControlRef c, Rect* out);
void SetControlBounds(ControlRef c, const Rect* bounds);
void MoveControl(ControlRef c, SInt16 h, SInt16 v);
void SizeControl(ControlRef c, SInt16 w, SInt16 h);
// Frame in the parent's coordinates; bounds with origin 0.
OSStatus HIViewGetFrame(HIViewRef v, HIRect* out);
OSStatus HIViewSetFrame(HIViewRef v, const HIRect* frame);
OSStatus HIViewGetBounds(HIViewRef v, HIRect* out);

OSStatus SetControlCommandID(ControlRef c, UInt32 command);
OSStatus GetControlCommandID(ControlRef c, UInt32* command);
void SetControlReference(ControlRef c, SRefCon data);
SRefCon GetControlReference(ControlRef c);
void SetControlAction(ControlRef c, ControlActionUPP action);
ControlActionUPP GetControlAction(ControlRef c);
MenuRef GetControlPopupMenuHandle(ControlRef c);
void SetControlPopupMenuHandle(ControlRef c, MenuRef menu);
OSStatus SetControlFontStyle(ControlRef c, const ControlFontStyleRec* style);

OSStatus SetControlData(ControlRef c, ControlPartCode part, ResType tag, Size size, const void* data);
OSStatus GetControlData(ControlRef c, ControlPartCode part, ResType tag, Size bufferSize, void* buffer,
                        Size* actualSize);
OSStatus GetControlDataSize(ControlRef c, ControlPartCode part, ResType tag, Size* size);

OSStatus SetControlProperty(ControlRef c, OSType creator, OSType tag, UInt32 size, const void* data);
OSStatus GetControlProperty(ControlRef c, OSType creator, OSType tag, UInt32 bufferSize, UInt32* actualSize,
                            void* buffer);
OSStatus GetControlPropertySize(ControlRef c, OSType creator, OSType tag, UInt32* size);
OSStatus RemoveControlProperty(ControlRef c, OSType creator, OSType tag);

void Draw1Control(ControlRef c);
OSStatus HIViewSetNeedsDisplay(HIViewRef v, Boolean needsDisplay);
Boolean HIViewGetNeedsDisplay(HIViewRef v);

// ---------------------------------------------------------------- focus, input

OSStatus SetKeyboardFocus(WindowRef window, ControlRef c, ControlPartCode part);
OSStatus GetKeyboardFocus(WindowRef window, ControlRef* out);
OSStatus ClearKeyboardFocus(WindowRef window);
OSStatus AdvanceKeyboardFocus(WindowRef window);
OSStatus ReverseKeyboardFocus(WindowRef window);

// The deepest visible control under the point (window-content coordinates).
ControlRef FindControlUnderMouse(Point where, WindowRef window, ControlPartCode* part);
ControlPartCode TestControl(ControlRef c, Point where);
// Acts on a click at the point as the control does and returns the part hit
// (0 for an inactive or disabled control).
ControlPartCode HandleControlClick(ControlRef c, Point where, EventModifiers modifiers, ControlActionUPP action);
// Acts on a key as the focused control does (key filter, editing); returns
// the part that handled it.
ControlPartCode HandleControlKey(ControlRef c, SInt16 keyCode, SInt16 charCode, EventModifiers modifiers);
// Inserts Unicode text at the selection through the key filter, character by
// character. Used by the text-input event and the presenter.
OSStatus OVControlInsertText(ControlRef c, CFStringRef text);
// What an edit field does with a standard command (kHICommandCut, Copy,
// Paste, SelectAll): noErr when it acted, eventNotHandledErr for other
// commands and other controls. Copies go to the scrap and the desktop
// clipboard; a paste takes another program's copy first, and a password
// field gives nothing away.
OSStatus OVEditTextCommand(ControlRef c, UInt32 command);

// Edit fields draw their text from this far right of their left edge, in
// their font, and place the caret by the widths of the text's prefixes.
constexpr int kOVEditTextInset = 3;
// Width in pixels of the first `units` UTF-16 units of the field's text as
// it shows it (bullets in a password field).
int OVEditTextPrefixWidth(ControlRef c, int units);

// ---------------------------------------------------------------- for the presenter and tests

// Text of a text control as UTF-8 (edit, static, search fields).
std::string OVControlText(ControlRef c);
// Item titles of a tabs control, in order: their number, and one title by
// index from 1 (empty when out of range).
UInt16 OVCountTabs(ControlRef c);
std::string OVTabTitle(ControlRef c, UInt16 index);
