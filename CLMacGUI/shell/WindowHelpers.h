// Window, control and menu helpers that every window of the application
// uses: rectangles and window utilities, controls addressed by a numeric
// reference id ({'OvPr', id}), clicks and keys routed to controls, cursor
// tracking regions over controls, edit-text fields read as strings and
// numbers, window positions kept in the preferences, and popup menus built
// from tilde lists or from vectors of CFStrings.
//
// A tilde list is a zero-terminated string of items, each followed by '~'
// ("MMFF~MMFFaq~AM1~PM3~" holds four items); text after the last '~' is no
// item for the menu builders and findStringChoice.
#pragma once

#include <string>
#include <vector>

#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/controls/DataBrowser.h"
#include "platform/carbon/menus/Menus.h"
#include "platform/carbon/windows/MacWindows.h"
#include "platform/carbon/windows/MouseTracking.h"

struct OVString;

// Signature of every control id and window or control property of the
// application.
constexpr OSType kOvPrSignature = 'OvPr';

// ------------------------------------------------------------ windows

// Both corners from the current port's local to global coordinates.
void LocalToGlobalRect(Rect* r);
// The window's content in global coordinates; empty for a null window.
void GetWindowContentRect(Rect* out, WindowRef window);
void GetWindowStructureRect(Rect* out, WindowRef window);
// Moves inner (size kept) to outer.top + (outer height - inner height) x
// vRatio, outer.left + (outer width - inner width) x hRatio (16.16 fixed
// ratios, products truncated); returns the new left.
short PositionRectInRect(Rect outer, Rect* inner, Fixed hRatio, Fixed vRatio);
short CenterRectInRect(Rect outer, Rect* inner);
// Hides, then disposes the window.
void DisposeAnyWindow(WindowRef window);
// The Gestalt response, 0 when Gestalt fails.
SInt32 GetGestaltResult(OSType selector);
// For each item, last to first, whose command character is the
// hierarchical marker, loads the menu named by its mark, inserts it in the
// hierarchical list and scans it the same way.
void InsertHierMenus(MenuRef menu);
// A length-prefixed string turned into a zero-terminated one in place.
char* p2c(unsigned char* s);

// Stores the window's content rectangle under the key made of the type's
// four characters (an array of four 16-bit numbers: top, left, bottom,
// right) and synchronizes; an all-zero rectangle stores nothing.
void WriteWindowPosPrefs(OSType typeCode, WindowRef window);
// True, and rect filled, when the key holds at least four numbers.
Boolean ReadWindowPosPrefs(OSType typeCode, Rect* rect);

// ------------------------------------------------------------ controls

ControlRef GetControlByRefID(WindowRef window, SInt32 id);
void SetControlRefID(ControlRef control, SInt32 id);
// Finds the control under a click (content coordinates), gives an
// inactive-focus edit field the keyboard focus and tracks the click.
// Reports the control (null when none) and its value (-1 when none);
// returns the part hit, 0 for none or an inactive control.
ControlPartCode CtlMouseClick(WindowRef window, Point local, UInt32 modifiers, ControlRef* control, SInt32* value);
// Sends a key event to the window's focused control: Tab advances the
// focus and returns 0; other keys return the part HandleControlKey reports.
ControlPartCode CtlKeyClick(WindowRef window, EventRef keyEvent, ControlRef* control, SInt32* value);
void GetViewBoundsRelativeToWindowContent(Rect* out, HIViewRef view, WindowRef window);
// The control's cursor region ({'OvPr', id}, kept as its ('OvPr', 'CMou')
// property), made or reshaped to the control's bounds.
OSStatus MakeControlCursorRgn(WindowRef window, ControlRef control, SInt32 id, void* refCon,
                              MouseTrackingRef* region);
// Makes the region, keeps it following the control's bounds, and enables
// or disables it.
OSStatus ManageControlAreaCursor(WindowRef window, ControlRef control, SInt32 id, void* refCon, Boolean enable);
OSStatus ControlAreaBoundsChanged(EventHandlerCallRef handlerRef, EventRef event, void* control);
// The image of a dragged text: the text drawn in the system font on an
// off-screen canvas as high as `frame` (global) and 2 pixels wider than the
// text, placed over the frame relative to the mouse. Without memory for the
// canvas the drag goes on without an image.
typedef struct OpaqueDragRef* DragRef;
void SetDragTextImage(DragRef drag, const std::string& text, const Rect& frame, Point mouse);
// Shows the button pressed for 7 ticks, then releases it (a timer does;
// the call returns at once).
void AppButtonPress(ControlRef button);
// Return and Enter in the dialog send its default command, Escape its
// cancel command (0: none), wherever its keyboard focus is, so that it
// can be answered without a mouse.
OSStatus InstallDialogKeys(WindowRef dialog, UInt32 defaultCommand, UInt32 cancelCommand);

// Edit-text fields.
OSStatus GetTextControlLength(ControlRef field, Size* length);
OSStatus TextBoxToOVString(ControlRef field, OVString** out);
OSStatus TextBoxToDouble(ControlRef field, double* out);
OSStatus TextBoxControlSelectAll(ControlRef field);

// ------------------------------------------------------------ tilde lists

// Makes the menu hold exactly the list's items, marks cleared. 0.
OSStatus MakeMenuFromString(MenuRef menu, const char* list);
// Rebuilds a popup's menu and keeps its chosen text chosen (else item 1).
OSStatus MakeCtlMenuFromString(ControlRef popup, const char* list);
// The n-th item (from 1; the last may end at the string's end) copied into
// out; null when there are fewer items or an argument is null.
char* getStringChoice(const char* list, char* out, int n);
// Position (from 1) of the first '~'-terminated item equal to text; -1.
int findStringChoice(const char* list, const char* text);
// Copies the item at *cursor into out (at most 256 bytes with the
// terminator) and moves the cursor past its '~'.
void nextTildeString(char** cursor, char* out);
void nextTildeStringNoAdvance(const char* list, char* out);
int countTildeStringItems(const char* list);

// ------------------------------------------------------ CFString vectors

typedef std::vector<CFStringRef> CFStringVector;
// Makes the menu hold exactly the vector's entries; "SEPARATOR" is a
// separator line. Stops at the first error.
OSStatus MakeMenuFromCFStringVector(MenuRef menu, const CFStringVector& vector);
OSStatus MakeCtlMenuFromCFStringVector(ControlRef popup, const CFStringVector& vector);
// Index (from 0) of the first entry equal to s ignoring case; -1.
int FindCFStringInVector(const CFStringVector& vector, CFStringRef s);

// ------------------------------------------------------ popup controls

OSStatus SetCtlMenuCmdIDs(ControlRef popup, UInt32 command);
OSStatus SetCtlMenuCmdIDsFromVector(ControlRef popup, const std::vector<UInt32>& commands);
OSStatus EnableCtlMenuItemByString(ControlRef popup, CFStringRef text, Boolean enable);
OSStatus AddCFStringToPopupControl(CFStringRef text, ControlRef popup);
OSStatus CheckControlMenuItem(ControlRef popup, int item, CharParameter mark);
OSStatus ClearPopupMenuMarks(ControlRef popup);
OSStatus SetPopupControlItemText(ControlRef popup, int item, CFStringRef text);
// The item's text: zero-terminated (out holds 256 bytes), a new CFString,
// or length-prefixed.
OSStatus GetTextFromPopupMenuChoice(ControlRef popup, int item, char* out);
OSStatus GetCFStringFromPopupMenuChoice(ControlRef popup, int item, CFStringRef* out);
OSStatus GetPstrFromPopupMenuChoice(ControlRef popup, int item, Str255 out);

// The help tag of a table cell that shows its own text: on a supply request
// the text the table shows in the cell becomes the tag (minimum and maximum
// content); on a dispose request the text supplied is let go of. A cell
// without text provides nothing.
void CellTextHelpContent(ControlRef browser, DataBrowserItemID item, DataBrowserPropertyID property,
                         HMContentRequest request, HMContentProvidedType* provided, HMHelpContentPtr content);
