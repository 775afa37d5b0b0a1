// Plot vectors and plot axes: values, limits, maps and tick labels.
#include "CLMacGUI/properties/PlotAxis.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include <string>
#include <vector>

#include "CLMacGUI/properties/TextTexture.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/Properties.h"
#include "CLMacGUI/sheet/Cells.h"
#include "CLMacGUI/sheet/Formula.h"
#include "CLMacGUI/sheet/Sheet.h"

// Loads the numbers behind an axis, filter or set of errors, works out the limits and the linear
// or base-10 map that place them on the drawn axis, and keeps their labels and colours. Loading
// goes by a vector's title and replaces whatever the vector held. PlotAxisSetLimits then reads the
// data and stores the limits and the map, on which PlotAxisMapValue and the label text depend, so
// new data, user limits or scale type need that call again. Colours in use are bits in a mask
// passed in by the caller.
const uint32_t kPlotStandardColors[kPlotStandardColorCount] = {0xff8888ff, 0xff88ff88, 0xffff8888,
                                                               0xff88ffff, 0xffff88ff, 0xffffff88};

namespace {

// Smallest and largest set value (above 0 only when positiveOnly); false
// when there is none.
bool valueRange(const PlotVector* vector, bool positiveOnly, double* minimum, double* maximum) {
    // A null vector or one without values skips the loop, so the caller gets false with 0 and 1, a
    // usable range.
    bool found = false;
    double lo = 0, hi = 0;
    for (int i = 0; vector && vector->values && i < vector->count; ++i) {
        const double v = vector->values[i];
        if (propIsNoValue(v) || (positiveOnly && !(v > 0))) continue;
        if (!found || v < lo) lo = v;
        if (!found || v > hi) hi = v;
        found = true;
    }
    *minimum = found ? lo : 0.0;
    *maximum = found ? hi : 1.0;
    return found;
}

const char* titleOf(const PlotVector* vector) {
    return vector->title ? GetOVStringBuffer(vector->title) : "";
}

_Molecule* currentMolecule(_MoleculeList* list) {
    if (!list || list->current < 0 || list->current >= list->count) return nullptr;
    return list->molecules[list->current];
}

}  // namespace

// ------------------------------------------------------------ vectors

void PlotVectorInit(PlotVector* vector) {
    std::memset(vector, 0, sizeof *vector);
    vector->defaultValue = 1.0;
}

void PlotVectorDispose(PlotVector* vector) {
    if (!vector) return;
    PlotVectorDataDispose(vector);
    DisposeOVString(&vector->title);
}

double* PlotVectorDataNew(PlotVector* vector, int n) {
    // The old values go before n is looked at, so a negative n or a failed allocation still leaves
    // an empty vector with count 0.
    PlotVectorDataDispose(vector);
    if (n < 0) return nullptr;
    // Room for one double is taken when n is 0, since malloc(0) may answer null and the caller
    // would read that as a failure.
    vector->values = static_cast<double*>(std::malloc(static_cast<size_t>(n > 0 ? n : 1) * sizeof(double)));
    if (vector->values) vector->count = n;
    return vector->values;
}

void PlotVectorDataDispose(PlotVector* vector) {
    if (!vector) return;
    // The labels go first: their loop runs to count, which is reset below.
    PlotVectorDisposePointLabels(vector);
    std::free(vector->values);
    vector->values = nullptr;
    GLXTextureTextDispose(&vector->titleTexture);
    vector->count = 0;
    vector->defaultValue = 1.0;
}

void PlotVectorAddPointLabels(PlotVector* vector) {
    PlotVectorDisposePointLabels(vector);
    if (vector->count > 0)
        vector->pointLabels =
            static_cast<GLXTextureText**>(std::calloc(static_cast<size_t>(vector->count), sizeof(GLXTextureText*)));
}

void PlotVectorDisposePointLabels(PlotVector* vector) {
    if (!vector || !vector->pointLabels) return;
    for (int i = 0; i < vector->count; ++i) GLXTextureTextDispose(&vector->pointLabels[i]);
    std::free(vector->pointLabels);
    vector->pointLabels = nullptr;
}

double GetPlotVectorDataValue(const PlotVector* vector, int index) {
    if (!vector->values || index < 0 || index >= vector->count) return vector->defaultValue;
    return vector->values[index];
}

void GetPlotVectorRange(const PlotVector* vector, double* minimum, double* maximum) {
    valueRange(vector, false, minimum, maximum);
}

void GetPlotVectorPositiveRange(const PlotVector* vector, double* minimum, double* maximum) {
    valueRange(vector, true, minimum, maximum);
}

// The title is tried as a row-number name, then as a spreadsheet column, then as a property of the
// current molecule. A column therefore hides a property of the same name. When nothing matches,
// the vector stays empty with default 1.0.
void PlotVectorLoadData(PlotVector* vector, _MoleculeList* list) {
    PlotVectorDataDispose(vector);
    const char* title = titleOf(vector);
    const int n = list ? list->count : 0;
    if (!*title || strcasecmp(title, "Molecule") == 0) {
        if (double* values = PlotVectorDataNew(vector, n))
            for (int i = 0; i < n; ++i) values[i] = i + 1;
        return;
    }
    // A column of the list's spreadsheet: each molecule row's value, unset
    // where the cell has no rule or no value.
    if (const int column = titleGetIndexByName(list, title); column > 0 && n > 0) {
        if (double* values = PlotVectorDataNew(vector, n)) {
            for (int i = 0; i < n; ++i) {
                // Set first, so that a cell without a rule and a formulaParse result other than 0
                // both leave the row unset.
                values[i] = kPropNoValue;
                const Point cell = {static_cast<int16_t>(i + 1), static_cast<int16_t>(column)};
                const char* rule = GetRule(list, cell);
                if (!rule) continue;
                const std::string copy = rule;
                std::string text;
                if (formulaParse(list, cell, title, copy.c_str(), &text) == 0) values[i] = formulaStrtod(text.c_str(), nullptr);
            }
        }
        return;
    }
    _Molecule* molecule = currentMolecule(list);
    if (!molecule) return;
    int rows = 0, cols = 0, kind = 0;
    propGetAttrs(molecule->properties, title, &rows, &cols, &kind);
    const double* source = propGetValueArray(molecule->properties, title);
    if (kind != kPropKindNumeric || !source) return;
    // Multiplied in 64 bits so that a large rows by cols cannot overflow before it is compared
    // with INT32_MAX, the limit of count.
    const int64_t total = static_cast<int64_t>(rows) * cols;
    if (total <= 0 || total > INT32_MAX) return;
    if (double* values = PlotVectorDataNew(vector, static_cast<int>(total))) {
        std::memcpy(values, source, static_cast<size_t>(total) * sizeof(double));
        // Has to follow PlotVectorDataNew, which resets the default to 1.0; indexes past the
        // property's values now read as unset, not as 1.
        vector->defaultValue = kPropNoValue;
    }
}

void PlotVectorFilterLoadData(PlotVector* vector, _MoleculeList* list) {
    PlotVectorDataDispose(vector);
    // PlotVectorLoadData would turn an empty title into row numbers; here it means no filter, and
    // the default of 1.0 answers for the rows.
    if (!*titleOf(vector)) return;
    PlotVectorLoadData(vector, list);
    for (int i = 0; i < vector->count; ++i)
        if (propIsNoValue(vector->values[i])) vector->values[i] = 1.0;
}

void PlotVectorErrorLoadData(PlotVector* vector, _MoleculeList* list) {
    PlotVectorDataDispose(vector);
    if (!*titleOf(vector)) return;
    PlotVectorLoadData(vector, list);
    double smallest = 0;
    // The first pass takes magnitudes and finds the smallest nonzero one. Errors -0.5, 0, unset
    // and 2 become 0.5, 0, 0 and 2, and the second pass makes them 0.5, 0.5, 0.5 and 2, so a
    // weight of 1 / error² has no zero to divide by.
    for (int i = 0; i < vector->count; ++i) {
        double& v = vector->values[i];
        v = propIsNoValue(v) ? 0.0 : std::fabs(v);
        if (v != 0 && (smallest == 0 || v < smallest)) smallest = v;
    }
    if (smallest > 0) vector->defaultValue = smallest;
    for (int i = 0; i < vector->count; ++i)
        if (smallest == 0) vector->values[i] = 1.0;
        else if (vector->values[i] == 0) vector->values[i] = smallest;
}

// ------------------------------------------------------------ colours

int PlotGetNextColorHint(uint32_t* hints) {
    for (int i = 0; i < kPlotStandardColorCount; ++i)
        if (!(*hints & (1u << i))) {
            *hints |= 1u << i;
            return i;
        }
    return 0;
}

void PlotClearColorHint(uint32_t* hints, const PlotAxis* axis) {
    if (hints && axis && axis->colorIndex >= 0 && axis->colorIndex < kPlotStandardColorCount)
        *hints &= ~(1u << axis->colorIndex);
}

void PlotAxisLoadColors(PlotAxis* axis, int index) {
    index = std::abs(index % kPlotStandardColorCount);
    axis->color = axis->defaultColor = axis->savedColor = kPlotStandardColors[index];
    axis->colorIndex = index;
}

void PlotAxisReserveStandardColor(uint32_t* plotColorHints, PlotAxis* axis) {
    axis->colorIndex = -1;
    for (int i = 0; i < kPlotStandardColorCount; ++i)
        if (kPlotStandardColors[i] == axis->color) {
            if (plotColorHints) *plotColorHints |= 1u << i;
            axis->colorIndex = i;
            return;
        }
}

// ------------------------------------------------------------ axes

void PlotAxisInit(PlotAxis* axis, uint32_t* colorHints) {
    std::memset(axis, 0, sizeof *axis);
    axis->length = 2.0;
    axis->labelOrient = 3;
    axis->ticks = 4;
    axis->labelScale = 0.055;
    axis->labelDigits = 4;
    // Unset user limits make GetPlotAxisFrom and GetPlotAxisTo fall back to the data's limits; the
    // zeros left by memset would count as limits of 0.
    axis->from = axis->to = axis->dataMin = axis->dataMax = kPropNoValue;
    PlotVectorInit(&axis->data);
    PlotVectorInit(&axis->error);
    if (colorHints) PlotAxisLoadColors(axis, PlotGetNextColorHint(colorHints));
}

PlotAxis* PlotAxisNew(uint32_t* colorHints) {
    PlotAxis* axis = static_cast<PlotAxis*>(std::malloc(sizeof(PlotAxis)));
    if (axis) PlotAxisInit(axis, colorHints);
    return axis;
}

void PlotAxisDispose(uint32_t* plotColorHints, PlotAxis* axis) {
    if (!axis) return;
    PlotVectorDispose(&axis->data);
    PlotVectorDispose(&axis->error);
    PlotClearColorHint(plotColorHints, axis);
    PlotAxisRemoveLabels(axis);
}

double GetPlotAxisFrom(const PlotAxis* axis) {
    return propIsNoValue(axis->from) ? axis->dataMin : axis->from;
}

double GetPlotAxisTo(const PlotAxis* axis) {
    return propIsNoValue(axis->to) ? axis->dataMax : axis->to;
}

int PlotAxisTickCount(const PlotAxis* axis) { return axis->ticks < 2 ? 2 : axis->ticks; }

void PlotAxisSetLimits(PlotAxis* axis) {
    const bool logarithmic = axis->scaleType == 1;
    double mn, mx;
    // On a logarithmic axis only values above 0 can be shown.
    const bool any = valueRange(&axis->data, logarithmic, &mn, &mx);
    const double r = mx != 0 ? (mx - mn) / mx : mx - mn;
    double lo, hi;
    if (std::fabs(r) < 1e-6) {
        if (std::fabs(mx) < 1e-100) {
            lo = -1;
            hi = 1;
        } else {
            // Data at one value get a span based on its power of ten: 250 gives d = 100 and limits
            // 200 to 300. An exact multiple such as 200 floors and ceils to itself, so d is
            // applied on both sides, giving 100 to 300.
            const double d = std::pow(10.0, std::floor(std::log10(std::fabs(mx))));
            lo = std::floor(mn / d) * d;
            hi = std::ceil(mx / d) * d;
            if (lo == hi) {
                lo -= d;
                hi += d;
            }
        }
    } else {
        // Limits go outward to a multiple of a tenth of the spread's power of ten: 12 to 187
        // spreads over 175, d is 10, and the limits become 10 and 190.
        const double d = std::pow(10.0, std::floor(std::log10(mx - mn)) - 1);
        lo = std::floor(mn / d) * d;
        hi = std::ceil(mx / d) * d;
    }
    axis->dataMin = lo;
    axis->dataMax = hi;
    double f = GetPlotAxisFrom(axis), t = GetPlotAxisTo(axis);
    if (logarithmic) {
        if (any) {
            // Whole decades: the lower limit rounds down, the upper to the nearest one, so 3 and
            // 500 give 1 and 1000.
            axis->dataMin = std::pow(10.0, std::floor(std::log10(std::fabs(mn))));
            axis->dataMax = std::pow(10.0, std::floor(std::log10(std::fabs(mx)) + 0.5));
        } else {
            axis->dataMin = 1;
            axis->dataMax = 10;
        }
        // Read again because dataMin and dataMax have just changed; the values taken before this
        // branch came from the linear limits.
        f = GetPlotAxisFrom(axis);
        t = GetPlotAxisTo(axis);
        // A limit the user set at or below 0 cannot be shown: the data's applies.
        f = std::log10(f > 0 ? f : axis->dataMin);
        t = std::log10(t > 0 ? t : axis->dataMax);
    }
    // Equal limits would divide by zero. They occur when the user sets both alike, or when
    // logarithmic data all at 2 give 1 and 1; the map then just shifts, putting that limit at 0.
    if (t == f) {
        axis->mapScale = 1;
        axis->mapOffset = -f;
    } else {
        // The 0.05 leaves a margin of 0.025 at each end. For length 2 and limits 10 to 190 the
        // scale is 1.95 / 180 and the offset about -1.083, so 10 lands at -0.975 and 190 at 0.975.
        axis->mapScale = (axis->length - 0.05) / (t - f);
        axis->mapOffset = -axis->mapScale * (t + f) / 2;
    }
}

double PlotAxisMapValue(const PlotAxis* axis, double value) {
    if (axis->scaleType == 1) {
        if (!(value > 0)) return std::nan("");  // missing on a logarithmic axis
        value = std::log10(value);
    }
    return axis->mapScale * value + axis->mapOffset;
}

void PlotAxisTransform(const PlotAxis* axis, int count, const double* in, double* out) {
    for (int i = 0; i < count; ++i) out[i] = PlotAxisMapValue(axis, in[i]);
}

// ------------------------------------------------------------ labels

void PlotAxisNumericLabelText(const PlotAxis* axis, int i, char* text, int size) {
    const int ticks = PlotAxisTickCount(axis);
    const bool logarithmic = axis->scaleType == 1;
    double f = GetPlotAxisFrom(axis), t = GetPlotAxisTo(axis);
    // The last label takes the upper limit itself, free of rounding from the division. Limits 10
    // and 190 with four ticks give 10, 70, 130 and 190; limits 1 and 1000 on a logarithmic axis
    // are divided in log10 and give 1, 10, 100 and 1000.
    double value = t;
    if (i < ticks - 1) {
        if (logarithmic) {
            f = std::log10(f);
            t = std::log10(t);
        }
        value = f + i * (t - f) / (ticks - 1);
        if (logarithmic) value = std::pow(10.0, value);
    }
    std::snprintf(text, static_cast<size_t>(size), "%.*g", axis->labelDigits, value);
}

void PlotAxisAddLabels(PlotAxis* axis, int count) {
    PlotAxisRemoveLabels(axis);
    if (count <= 0) return;
    axis->tickLabels = static_cast<GLXTextureText**>(std::calloc(static_cast<size_t>(count), sizeof(GLXTextureText*)));
    if (axis->tickLabels) axis->tickLabelCount = count;
}

void PlotAxisRemoveLabels(PlotAxis* axis) {
    for (int i = 0; i < axis->tickLabelCount; ++i) GLXTextureTextDispose(&axis->tickLabels[i]);
    std::free(axis->tickLabels);
    axis->tickLabels = nullptr;
    axis->tickLabelCount = 0;
}

GLXTextureText* GetPlotAxisLabel(const PlotAxis* axis, int index) {
    if (index < 0 || index >= axis->tickLabelCount) return nullptr;
    return axis->tickLabels[index];
}


// The result is either a constant or the caller's own pointer, so it must not be freed and may
// last no longer than title does. Names match without regard to case.
const char* PlotVectorShownTitle(const char* title) {
    static const struct {
        const char* property;
        const char* shown;
    } kWords[] = {{"FREQ_VAL", "Frequency (cm-1)"},
                  {"IR_INTENS", "IR intensity (km/mol)"},
                  {"UVVIS_WAVELENGTH", "Wavelength (nm)"},
                  {"UVVIS_INTENSITY", "Oscillator strength"},
                  {"NMR_SHIFTS_1", "1H shift (ppm)"},
                  {"NMR_SHIFTS_6", "13C shift (ppm)"}};
    if (!title) return "";
    for (const auto& w : kWords)
        if (strcasecmp(title, w.property) == 0) return w.shown;
    return title;
}
