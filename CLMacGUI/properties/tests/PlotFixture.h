// A plot of a list for tests: x against the given Y titles.
#pragma once

#include <initializer_list>

#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/properties/Plot.h"

inline NPlot* AddTitledPlot(_MoleculeList* list, const char* x, std::initializer_list<const char*> ys) {
    NPlot* p = PlotAdd(list);
    SetOVString(&p->xAxis->data.title, x);
    for (const char* y : ys) {
        PlotAxis* axis = PlotAxisNew(&p->colorHints);
        SetOVString(&axis->data.title, y);
        PlotAddCurve(p, axis);
    }
    return p;
}
