// The Y-axis table: a data browser with one row per spreadsheet column title
// of a list and a check box per row; a ticked row is a curve of the plot the
// table edits. Paired with an X-axis popup menu: the X column cannot be
// ticked, a ticked column cannot be chosen as X. The first tick makes the
// plot (through the add-plot dialog), the last untick deletes it. Used by
// the add-plot dialog and the properties palette's plot pane.
#pragma once

#include <string>
#include <vector>

#include "platform/carbon/controls/DataBrowser.h"

struct NPlot;
struct PlotCurve;
struct _MoleculeView;

// One row; the row's item ID is the record itself.
struct PlotYAxisRow {
    int32_t enabled;    // 0: the row is the X axis
    std::string title;
    uint32_t encoding;  // the list's text encoding
    PlotCurve* curve;   // the curve of the current plot showing the column, or null
};

void PlotYAxisDBTableSetup(ControlRef table);
void PlotYAxisDBTableSetCurrentPlot(ControlRef table, NPlot* plot);
NPlot* PlotYAxisDBTableGetCurrentPlot(ControlRef table);
void PlotYAxisDBTableSetPairedXAxisMenu(ControlRef table, ControlRef menu);
ControlRef PlotYAxisDBTableGetPairedXAxisMenu(ControlRef table);
// Removes every row and clears the current plot.
void PlotYAxisDBTableClear(ControlRef table);
// One row per title, ticked where the plot has a curve of that title
// (case ignored; that title is then disabled in the paired menu).
void PlotYAxisDBTableAddRows(ControlRef table, const std::vector<std::string>& titles, NPlot* plot,
                             uint32_t encoding);
// Disables the rows of the title (case ignored) and enables all others.
void PlotYAxisDBTableDisableChoice(ControlRef table, const std::string& title);
// The menu's current item becomes the X axis: of the rows, and of the plot
// when there is one.
void PlotYAxisDBTableChangeXAxis(ControlRef table, ControlRef menu, NPlot* plot, _MoleculeView* view);
// Adds or removes the row's curve (making or deleting the plot).
void PlotYAxisDBTableToggleRow(ControlRef table, PlotYAxisRow* row);
