// The main window (document type 'GEOM'): the main view over the 60-pixel
// status area; and the main tools palette ('mplt'): 14 bevel buttons
// {'OvPr', 11000 + index} that enter the interaction modes.
#pragma once

#include "CLMacGUI/shell/Documents.h"

struct _glx;
struct _Molecule;

// The main window record.
struct MainWindowRec {
    WindowRef window;  // null until MainWindowSetup runs and after it closed at quit
    _glx* view;        // the main view record, owned while the window lives
};
extern MainWindowRec gMainWindow;

constexpr int kPaletteButtonCount = 14;
constexpr SInt32 kPaletteFirstButtonID = 11000;

OSStatus MainWindowInitDocument(_DocInfo* doc, const void* data);
OSStatus MainWindowSetup(_DocInfo* doc, WindowRef window);
OSStatus MainWindowClosed(_DocInfo* doc, WindowRef window);
OSStatus MainWindowCommandHandler(EventHandlerCallRef next, EventRef event, void* window);
OSStatus MainWindowContentClick(EventHandlerCallRef next, EventRef event, void* doc);
OSStatus MainWindowBoundsChanged(EventHandlerCallRef next, EventRef event, void* doc);
OSStatus MainWindowMouseTracking(EventHandlerCallRef next, EventRef event, void* window);
OSStatus MakeMainViewTrackingRegion(WindowRef window);
// Command-W in a floating palette closes the main window's current list:
// eventNotHandledErr for any other command or window.
OSStatus ShuntMainWindowCloseEvent(EventRef commandEvent);
// Clears the main window's keyboard focus (a mode change does).
void ClearMainWindowKeyboardFocus();
// The main window's title: the molecule's name, or "OrvantaModel".
void SetOrvantaMainWindowName(_Molecule* molecule);

OSStatus MainPaletteInitDocument(_DocInfo* doc, const void* data);
OSStatus MainPaletteWindowSetup(_DocInfo* doc, WindowRef palette);
OSStatus MainPaletteClosed(_DocInfo* doc, WindowRef palette);
void LayoutMainPalette(WindowRef palette);
WindowRef IsMainToolsPaletteVisible();
void ToggleMainPaletteButtons(int index);
void MainPaletteToggleRetrieveButton(Boolean on);
void MainPaletteEnableTools();
void AdjustMainPalette();
// Shows the palette again, made anew when its close box disposed it; its
// button follows the current mode.
OSStatus ShowMainToolsPalette();
ControlRef MainPaletteButton(int index);
