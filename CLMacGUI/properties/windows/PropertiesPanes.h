// The panes of the properties palette: their add functions (set-up, see
// PropertyPaneAddProc), and the edits they make that others call too.
#pragma once

#include <cstdint>

#include "CLMacGUI/properties/windows/PropertiesPalette.h"

OSStatus AddMolPane(WindowRef window, PropertyPaneRec* pane);
OSStatus AddAtomPane(WindowRef window, PropertyPaneRec* pane);
OSStatus AddBondPane(WindowRef window, PropertyPaneRec* pane);
OSStatus AddConstPane(WindowRef window, PropertyPaneRec* pane);
OSStatus AddResPane(WindowRef window, PropertyPaneRec* pane);
