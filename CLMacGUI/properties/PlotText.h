// The plot-definition text of a list's sheet data: one block a plot,
//   BEGIN_PLOT_DEFINITION
//   ""X_Axis"=<title>"  ""Color"=<hex>"  ... ""MATRIX"=<16 numbers>" ...
//   BEGIN_CURVE_DEFINITION ... END_CURVE_DEFINITION   (one a curve)
//   END_PLOT_DEFINITION
// Limits, maps, textures and point names are derived and not stored.
#pragma once

struct _MoleculeList;
struct OVString;

// Appends one block per plot of the list, in list order. 0 or the append's status.
int WriteNPlotDataToString(_MoleculeList* list, OVString** text);
// Makes one plot from the block after a BEGIN_PLOT_DEFINITION line; the
// cursor moves past the lines read. 0 or the line reader's status.
int ReadNPlotDataFromString(_MoleculeList* list, const char** cursor);
