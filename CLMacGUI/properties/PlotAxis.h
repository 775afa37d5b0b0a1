// The data of a plot axis: PlotVector, the values behind an axis or a
// filter, and PlotAxis, one axis with its colours, limits, linear or
// logarithmic map onto the drawn axis, and tick labels.
//
// Missing values are the unset marker (positive infinity, upper word
// 0x7FF00000) or any NaN; on a logarithmic axis values <= 0 count as
// missing too. Packed colours: red in the lowest byte, alpha in the highest.
#pragma once

#include <cstdint>

struct _glx;
struct _MoleculeList;
struct GLXTextureText;
struct OVString;

struct PlotVector {
    OVString* title;               // owned: column title, property name, "Molecule" or empty
    GLXTextureText* titleTexture;  // owned
    double defaultValue;           // answered outside the values: 1.0 after init and release
    double* values;                // owned, count doubles
    int32_t count;
    GLXTextureText** pointLabels;  // owned, count entries (null allowed); null until asked for
};

void PlotVectorInit(PlotVector* vector);
// Releases the values and the title.
void PlotVectorDispose(PlotVector* vector);
// Releases the old values and allocates n; count becomes n only on success.
double* PlotVectorDataNew(PlotVector* vector, int n);
// Frees values, point labels and title texture; count 0, default 1.0.
void PlotVectorDataDispose(PlotVector* vector);
void PlotVectorAddPointLabels(PlotVector* vector);
void PlotVectorDisposePointLabels(PlotVector* vector);
double GetPlotVectorDataValue(const PlotVector* vector, int index);
// Smallest and largest value that is set; 0 and 1 when none is.
void GetPlotVectorRange(const PlotVector* vector, double* minimum, double* maximum);
// The same over the values a logarithmic axis can show (above 0).
void GetPlotVectorPositiveRange(const PlotVector* vector, double* minimum, double* maximum);
// Fills the values for the vector's title from the list: row numbers for an
// empty title or "Molecule", the values of a spreadsheet column (unset where
// a row has none), or a numeric property of the current molecule.
void PlotVectorLoadData(PlotVector* vector, _MoleculeList* list);
// A filter: unset values become 1.0 (the row is drawn).
void PlotVectorFilterLoadData(PlotVector* vector, _MoleculeList* list);
// Errors: absolute values; zeros and unset values become the smallest
// nonzero error (all 1.0 when there is none).
void PlotVectorErrorLoadData(PlotVector* vector, _MoleculeList* list);
// The axis title as the plot shows it: the computed properties a spectrum
// plots in words with their units ("FREQ_VAL": "Frequency (cm-1)"), any
// other title as it is. The stored title stays the property's name.
const char* PlotVectorShownTitle(const char* title);

constexpr int kPlotStandardColorCount = 6;
extern const uint32_t kPlotStandardColors[kPlotStandardColorCount];

struct PlotAxis {
    double length;            // drawn length in plot units; 2.0
    uint32_t color;           // packed; also the colour of the axis's curve
    uint32_t defaultColor;    // packed, given at creation
    uint32_t savedColor;      // packed; what the colour palette's Cancel restores (set when it opens and by OK)
    int32_t colorIndex;       // 0-5 among the standard colours; -1 none of them
    double dataMin;           // limits chosen from the data (unset until chosen)
    double dataMax;
    double from;              // user's limits; unset: dataMin / dataMax apply
    double to;
    int32_t labelDigits;      // significant digits of numeric labels; 4
    int32_t labelOrient;      // text orientation code 0-8; 3
    int32_t ticks;            // ticks and numeric labels; 4
    double labelScale;        // text size; 0.055
    int32_t scaleType;        // 0 linear, 1 logarithmic (base 10)
    double mapScale;          // value -> mapScale * value + mapOffset
    double mapOffset;
    PlotVector data;          // the values; its title is the axis title
    PlotVector error;         // error values of a Y axis
    GLXTextureText** tickLabels;  // owned
    int32_t tickLabelCount;
};

// Index of the first free standard colour (0 when all are taken), taken.
int PlotGetNextColorHint(uint32_t* hints);
// Frees the axis's standard colour in a plot's hints.
void PlotClearColorHint(uint32_t* hints, const PlotAxis* axis);

// A new axis with the defaults and, with a hint set, the next free colour.
PlotAxis* PlotAxisNew(uint32_t* colorHints);
void PlotAxisInit(PlotAxis* axis, uint32_t* colorHints);
// Releases the vectors, the colour hint (in the plot's hints) and labels.
void PlotAxisDispose(uint32_t* plotColorHints, PlotAxis* axis);
void PlotAxisLoadColors(PlotAxis* axis, int index);
void PlotAxisReserveStandardColor(uint32_t* plotColorHints, PlotAxis* axis);

// Chooses dataMin, dataMax and the map from the data.
void PlotAxisSetLimits(PlotAxis* axis);
double GetPlotAxisFrom(const PlotAxis* axis);
double GetPlotAxisTo(const PlotAxis* axis);
double PlotAxisMapValue(const PlotAxis* axis, double value);
void PlotAxisTransform(const PlotAxis* axis, int count, const double* in, double* out);
// Tick count used for layout and labels: at least 2.
int PlotAxisTickCount(const PlotAxis* axis);

// Text of numeric tick label i (0 .. ticks-1) into text ("%.*g").
void PlotAxisNumericLabelText(const PlotAxis* axis, int i, char* text, int size);
// An empty tick-label array of count entries / releasing every tick label.
void PlotAxisAddLabels(PlotAxis* axis, int count);
void PlotAxisRemoveLabels(PlotAxis* axis);
GLXTextureText* GetPlotAxisLabel(const PlotAxis* axis, int index);
