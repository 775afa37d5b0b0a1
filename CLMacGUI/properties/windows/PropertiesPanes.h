// The panes of the properties palette: their add functions (set-up, see
// PropertyPaneAddProc), and the edits they make that others call too.
#pragma once

#include <cstdint>

#include "CLMacGUI/properties/windows/PropertiesPalette.h"

struct NPlot;
struct PlotAxis;

OSStatus AddMolPane(WindowRef window, PropertyPaneRec* pane);
OSStatus AddAtomPane(WindowRef window, PropertyPaneRec* pane);
OSStatus AddPointPane(WindowRef window, PropertyPaneRec* pane);
OSStatus AddBondPane(WindowRef window, PropertyPaneRec* pane);
OSStatus AddConstPane(WindowRef window, PropertyPaneRec* pane);
OSStatus AddPlanePane(WindowRef window, PropertyPaneRec* pane);
OSStatus AddSurfacePane(WindowRef window, PropertyPaneRec* pane);
OSStatus AddPlotPane(WindowRef window, PropertyPaneRec* pane);
OSStatus AddCurvePane(WindowRef window, PropertyPaneRec* pane);
OSStatus AddResPane(WindowRef window, PropertyPaneRec* pane);
OSStatus AddSelectedItemsPane(WindowRef window, PropertyPaneRec* pane);

// The shown range of a plot axis in a pair of fields ("%.8g" each; blanks
// without an axis).
void PlotPropSetRangeBox(const PlotAxis* axis, ControlRef fromBox, ControlRef toBox);
// Both fields become the axis's shown range (eight significant digits; a
// text that is not a number counts as 0) and are shown again; the status of
// reading the To field.
OSStatus PlotPropHandleRangeKeystroke(PlotAxis* axis, ControlRef fromBox, ControlRef toBox);
// The shown range back to the limits the data choose, kept as the axis's own.
void PlotAxisResetRange(PlotAxis* axis);
// A plot edit: the list's document changed, the plot reloads before its
// next drawing, the view redraws.
void PlotPropMarkChanged(NPlot* plot, _MoleculeView* view);
// Empties the plot pane's Y-axis table (the list's columns changed); the
// next fill rebuilds it.
void PlotPropInvalidateYAxisTable();
