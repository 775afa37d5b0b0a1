// Document windows: a document's window made from its 'WIND' resource or
// from a window of an interface file, tied to the record through the
// window property ('OvPr', 'dPtr'), placed where the last window of its
// type was closed, cascaded against an open one of the type and kept on
// screen; at close the type's closed callback runs and the position is
// saved.
#pragma once

#include "CLMacGUI/shell/Documents.h"
#include "platform/cf/CFString.h"

// Window property holding the window's `_DocInfo*` (pointer-sized).
constexpr OSType kDocPtrTag = 'dPtr';

// The document of a window, or null for a window that is no document's.
_DocInfo* GetWindowDocument(WindowRef window);

OSStatus NewWindowForDocument(_DocInfo* doc, WindowRef* window, Boolean show);
OSStatus NewNibWindowForDocument(_DocInfo* doc, WindowRef* window, Boolean show, CFStringRef nibName,
                                 CFStringRef windowName);
OSStatus NewDocumentWindow(OSType type, WindowRef* window, Boolean show);
OSStatus NewDocumentNibWindow(OSType type, WindowRef* window, Boolean show, const void* data, CFStringRef nibName,
                              CFStringRef windowName);
// Opens a document and, when its type has a resource window, shows it. A
// null doc means the caller does not want the record back.
OSStatus OpenDocumentWindow(_DocInfo** doc, const FSRef* ref);
// The front window (in window-list order) of a document of the type.
WindowRef GetFrontWindowOfDocType(OSType type);
void DisposeAllWindows();
// Closes a document window from code: the window goes, then its record
// (once, also when the application's close handler runs).
void DisposeDocumentWindow(WindowRef window);
// Application handler of {'wind', kEventWindowClosed}.
OSStatus WindowFreeWindow(EventHandlerCallRef, EventRef event, void*);
// Moves and shrinks the window's structure into the available screen area.
OSStatus WindowCorrectPosition(WindowRef window);
// A window standing above the main window comes down off its title bar,
// where the screen shows the menu strip (a place saved elsewhere, such as
// a reopened list's sheet, hid the menus); it keeps its size unless the
// screen's bottom takes some of it. Nothing for the main window itself.
OSStatus WindowKeepOffMenuStrip(WindowRef window);
// Disposes the visible auxiliary palettes (properties, surfaces, periodic
// table, regression, spreadsheet add-item).
void CloseAuxPalettes();
