// The add-plot dialog (document type 'Plot', interface "AddPlot", window
// "Add_Plot"): the X axis of a new plot from the current list's spreadsheet
// columns, and the columns ticked in the Y-axis table as its curves. The
// plot is made with the first tick and shown in the view while the dialog
// is open; OK keeps it, Cancel deletes it. One dialog at a time,
// application-modal. Main thread only.
#pragma once

#include "CLMacGUI/shell/Documents.h"

struct NPlot;

// Controls of the dialog's window.
enum : SInt32 { kAddPlotXAxisMenu = 1000, kAddPlotYAxisTable = 1001, kAddPlotOKButton = 1002 };

OSStatus PlotAddNibInitDocument(_DocInfo* doc, const void* data);
// Opens the dialog and runs it application-modally ('Plot').
OSStatus RunAddPlotDialog();
// Opens the dialog without running its modal loop (the loop's caller runs it).
OSStatus OpenAddPlotDialog();
// The dialog's window, or null while it is closed.
WindowRef GetAddPlotDialogWindow();
// A new plot of the current list whose X axis is the X-axis menu's current
// column; null without a current molecule view or when memory runs out.
NPlot* PlotAddNibAddPlot();
// Activates or deactivates the OK button of an open dialog.
void PlotAddSetOKButton(bool on);
// Whether 'Plot' applies: the current list's sheet has more than one data column.
bool CanAddPlot();
