// Plot-definition text.
#include "CLMacGUI/properties/PlotText.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/documents/SectionFile.h"
#include "CLMacGUI/model/FreeLabel.h"
#include "CLMacGUI/properties/Plot.h"
#include "CLMacGUI/model/Properties.h"

namespace {

// Longest definition line that ReadNPlotDataFromString asks Msgets for; its buffer is one
// character larger.
constexpr int kPlotLineMax = 1024;
constexpr size_t kValueMax = 1000;  // titles longer than this are cut when written

const char* titleOf(const PlotVector& v) { return v.title ? GetOVStringBuffer(v.title) : ""; }

// The first failed append stays in status and turns every later put into a no-op. writePlot can
// therefore emit a whole block without checking, and WriteNPlotDataToString returns that first
// failure.
struct Writer {
    OVString** text;
    int status = 0;
    void put(const std::string& line) {
        if (!status) status = AddToOVString(text, (line + "\n").c_str());
    }
    // The key has its own quotes inside the quotes around the whole line, so key("Quadrant", "4")
    // gives ""Quadrant"=4". splitKeyLine takes this form apart again, so the two must change
    // together.
    void key(const char* k, const std::string& value) {
        put(std::string("\"\"") + k + "\"=" + value.substr(0, kValueMax) + "\"");
    }
    void flag(const char* k) { put(std::string("\"\"") + k + "\"\""); }
};

// At most 63 characters of the formatted number are kept.
std::string fmt(const char* pattern, double v) {
    char b[64];
    std::snprintf(b, sizeof b, pattern, v);
    return b;
}
// Written without a 0x prefix; applyKey reads the colours back with %lx.
std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%x", v);
    return b;
}
std::string integer(int v) { return std::to_string(v); }

// Shared by the X axis and the curves' Y axes. A limit that is unset gets no line, so on reading
// the new axis keeps whatever limit it started with.
void writeAxisTail(Writer& w, const PlotAxis* a) {
    if (!propIsNoValue(a->from)) w.key("From", fmt("%.6f", a->from));
    if (!propIsNoValue(a->to)) w.key("To", fmt("%.6f", a->to));
    w.key("Scale_Type", integer(a->scaleType));
    w.key("Axis_Length", fmt("%f", a->length));
    w.key("Axis_Ticks", integer(a->ticks));
    w.key("Label_Scale", fmt("%f", a->labelScale));
}

// The X axis keys must come before the first BEGIN_CURVE_DEFINITION: Color, From and the other
// axis keys do not name their axis, and the reader applies them to whichever axis is current.
void writePlot(Writer& w, const NPlot* p) {
    const PlotAxis* x = p->xAxis;
    w.put("BEGIN_PLOT_DEFINITION");
    w.key("X_Axis", titleOf(x->data));
    w.key("Color", hex(x->color));
    w.key("Default_Color", hex(x->defaultColor));
    writeAxisTail(w, x);
    // Element 8 stands twice in place of element 11, as stored files have it.
    static const int order[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 8, 12, 13, 14, 15};
    std::string matrix;
    for (int i = 0; i < 16; ++i) matrix += (i ? " " : "") + fmt("%.6f", p->matrix[order[i]]);
    w.key("MATRIX", matrix);
    if (p->filter.count > 0) w.key("Filter", titleOf(p->filter));
    if (p->name) w.key("plot_name", GetOVStringBuffer(p->name));
    // Stored as a quadrant number: 1 in memory becomes 4 and anything else becomes 1. applyKey
    // maps 4 back to 1 and other numbers to 0.
    w.key("Quadrant", integer(p->quadrant == 1 ? 4 : 1));
    for (int i = 0; i < p->curveCount; ++i) {
        const PlotCurve* c = p->curves[i];
        const PlotAxis* y = c->yAxis;
        w.put("BEGIN_CURVE_DEFINITION");
        w.key("Y_Axis", titleOf(y->data));
        w.key("Color", hex(y->color));
        w.key("Default_Color", hex(y->defaultColor));
        // An out-of-range fit is written as "None", which keeps the index inside the name table.
        // The marker below is treated the same way.
        const int fit = c->fit >= 0 && c->fit < kPlotFitCount ? c->fit : 0;
        w.key("Fit", kPlotMarkerFitNames[kPlotMarkerCount + fit]);
        w.key("LineWidth", fmt("%f", c->lineWidth));
        w.key("Label_Orient", integer(c->labelOrient));
        w.key("FullWidthHalfHeight", fmt("%f", c->fullWidthHalfHeight));
        // Flags have no value; the line is present only when the option is on, so absence has to
        // mean the new curve's default.
        if (c->pointLabels) w.flag("PointLabels");
        const int marker = c->marker >= 0 && c->marker < kPlotMarkerCount ? c->marker : 0;
        w.key("Marker_Type", kPlotMarkerFitNames[marker]);
        if (c->sphere) w.flag("Sphere");
        writeAxisTail(w, y);
        w.put("END_CURVE_DEFINITION");
    }
    w.put("END_PLOT_DEFINITION");
}

// Splits a quoted line into key and value; false when the line is not quoted.
bool splitKeyLine(const char* line, std::string* key, std::string* value) {
    while (*line == ' ' || *line == '\t') ++line;
    if (*line != '"') return false;
    size_t end = std::strlen(line);
    while (end > 1 && (line[end - 1] == ' ' || line[end - 1] == '\t' || line[end - 1] == '\n')) --end;
    // A lone quote would serve as both opening and closing quote, so at least two characters are
    // required.
    if (end < 2 || line[end - 1] != '"') return false;
    const std::string inner(line + 1, end - 2);
    size_t p = 0;
    // Two key forms are accepted once the outer quotes are gone: "Fit"=Cubic with a quoted key,
    // and Fit =Cubic, where the key runs to the equals sign and loses its trailing blanks.
    if (!inner.empty() && inner[0] == '"') {
        const size_t close = inner.find('"', 1);
        if (close == std::string::npos) return false;
        *key = inner.substr(1, close - 1);
        p = close + 1;
    } else {
        p = inner.find('=');
        // Without an equals sign the whole text is the key and the value stays empty, as for a
        // flag.
        if (p == std::string::npos) p = inner.size();
        *key = inner.substr(0, p);
        while (!key->empty() && key->back() == ' ') key->pop_back();
    }
    // The search starts after the key, and only the first equals sign separates. ""Y_Axis"=a=b"
    // gives the key Y_Axis and the value a=b, so titles may contain equals signs.
    const size_t equals = inner.find('=', p);
    *value = equals == std::string::npos ? "" : inner.substr(equals + 1);
    return true;
}

// Searches only one part of the shared table, since "None" stands in both the marker and the fit
// names. An unknown name gives -1 and the caller keeps the current setting.
int nameIndex(const std::string& value, int first, int count) {
    for (int i = 0; i < count; ++i)
        if (strcasecmp(value.c_str(), kPlotMarkerFitNames[first + i]) == 0) return i;
    return -1;
}

// Sets one field from one key line. Key names ignore case, unknown keys are skipped, and a number
// that cannot be read leaves its field as it was. The axis and curve may be null, in which case
// their keys have no effect.
void applyKey(NPlot* plot, PlotAxis* axis, PlotCurve* curve, const std::string& keyText, const std::string& value) {
    const char* k = keyText.c_str();
    const char* v = value.c_str();
    auto is = [&](const char* name) { return strcasecmp(k, name) == 0; };
    if (is("POSITION")) {
        double x, y, z;
        // Two numbers are enough; a third is accepted but not used.
        if (std::sscanf(v, "%lf,%lf,%lf", &x, &y, &z) >= 2) {
            plot->matrix[12] = x;
            plot->matrix[13] = y;
        }
    } else if (is("MATRIX")) {
        // Must match the order in writePlot. The twelfth number goes to element 8 again, and
        // element 11 keeps the value it had.
        static const int order[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 8, 12, 13, 14, 15};
        double m[16];
        const char* p = v;
        int n = 0;
        for (; n < 16; ++n) {
            char* end = nullptr;
            m[n] = std::strtod(p, &end);
            if (end == p) break;
            p = end;
        }
        // The matrix is replaced only when all 16 numbers were read, so a short line cannot leave
        // it half changed.
        if (n == 16)
            for (int i = 0; i < 16; ++i) plot->matrix[order[i]] = m[i];
    } else if (is("FILTER")) {
        AddToOVString(&plot->filter.title, v);
    } else if (is("QUADRANT")) {
        int q;
        if (std::sscanf(v, "%d", &q) == 1) plot->quadrant = q == 4 ? 1 : 0;
    } else if (is("PLOT_NAME")) {
        if (!plot->list) return;
        // The current name goes back to the list's labels before the new one is reserved, so the
        // plot holds one name at a time.
        if (plot->name) releaseLabel(&plot->list->labels, GetOVStringBuffer(plot->name));
        reserveLabel(&plot->list->labels, v);
        SetOVString(&plot->name, v);
    } else if (is("X_AXIS")) {
        if (plot->xAxis) SetOVString(&plot->xAxis->data.title, v);
    } else if (is("Y_AXIS")) {
        if (curve && curve->yAxis) SetOVString(&curve->yAxis->data.title, v);
    } else if (axis && is("COLOR")) {
        unsigned long c;
        if (std::sscanf(v, "%lx", &c) == 1) {
            axis->color = static_cast<uint32_t>(c & 0xffffffffUL);
            // Records the colour in the plot's hints as well, which the axis colours of this plot
            // share.
            PlotAxisReserveStandardColor(&plot->colorHints, axis);
        }
    } else if (axis && is("DEFAULT_COLOR")) {
        unsigned long c;
        if (std::sscanf(v, "%lx", &c) == 1) axis->defaultColor = static_cast<uint32_t>(c & 0xffffffffUL);
    } else if (axis && is("FROM")) {
        std::sscanf(v, "%lf", &axis->from);
    } else if (axis && is("TO")) {
        std::sscanf(v, "%lf", &axis->to);
    } else if (axis && is("SCALE_TYPE")) {
        std::sscanf(v, "%d", &axis->scaleType);
    } else if (axis && is("AXIS_LENGTH")) {
        std::sscanf(v, "%lf", &axis->length);
    } else if (axis && is("AXIS_TICKS")) {
        // An axis keeps at least two ticks: a stored 0 or 1 becomes 2.
        if (std::sscanf(v, "%d", &axis->ticks) == 1 && axis->ticks < 2) axis->ticks = 2;
    } else if (axis && is("LABEL_SCALE")) {
        std::sscanf(v, "%lf", &axis->labelScale);
    } else if (curve && is("MARKER")) {
        // A plain Marker key selects type 1, "Square"; Marker_Type names the type explicitly.
        curve->marker = 1;
    } else if (curve && is("POINTLABELS")) {
        curve->pointLabels = 1;
    } else if (curve && is("SPHERE")) {
        curve->sphere = 1;
    } else if (curve && is("LINEWIDTH")) {
        std::sscanf(v, "%f", &curve->lineWidth);
    } else if (curve && is("LABEL_ORIENT")) {
        std::sscanf(v, "%d", &curve->labelOrient);
    } else if (curve && is("MARKER_TYPE")) {
        const int i = nameIndex(value, 0, kPlotMarkerCount);
        if (i >= 0) curve->marker = i;
    } else if (curve && is("FIT")) {
        const int i = nameIndex(value, kPlotMarkerCount, kPlotFitCount);
        if (i >= 0) curve->fit = i;
    } else if (curve && is("FullWidthHalfHeight")) {
        std::sscanf(v, "%lf", &curve->fullWidthHalfHeight);
    }
}

}  // namespace

int WriteNPlotDataToString(_MoleculeList* list, OVString** text) {
    if (!list || !text) return -50;
    Writer w{text};
    // Plots without an X axis are skipped, because writePlot reads it unconditionally.
    for (int i = 0; i < list->plotCount && !w.status; ++i)
        if (list->plots[i]->xAxis) writePlot(w, list->plots[i]);
    return w.status;
}

// When no plot can be made, the lines are still read up to END_PLOT_DEFINITION, so the cursor ends
// behind the block and the caller can go on with the text that follows.
int ReadNPlotDataFromString(_MoleculeList* list, const char** cursor) {
    if (!cursor || !*cursor) return -50;
    NPlot* plot = PlotAdd(list);
    // Axis keys go to the X axis until the first curve begins.
    PlotAxis* axis = plot ? plot->xAxis : nullptr;
    PlotCurve* curve = nullptr;
    char line[kPlotLineMax + 1];
    int status = 0;
    while (**cursor && (status = Msgets(cursor, line, kPlotLineMax)) == 0) {
        if (strncasecmp(line, "END_PLOT_DEFINITION", 19) == 0) break;
        if (!plot) continue;
        if (strncasecmp(line, "END_CURVE_DEFINITION", 20) == 0) {
            // After a curve ends no axis is current, so axis keys between curves are ignored and
            // cannot alter the X axis or the finished curve.
            axis = nullptr;
            curve = nullptr;
        } else if (strncasecmp(line, "BEGIN_CURVE_DEFINITION", 22) == 0) {
            axis = PlotAxisNew(&plot->colorHints);
            curve = axis ? PlotAddCurve(plot, axis) : nullptr;
            // Without a curve nothing else owns the new axis, so its colour hint and memory are
            // released here. The null axis then makes the rest of this curve's keys drop out.
            if (!curve) {
                PlotAxisDispose(&plot->colorHints, axis);
                std::free(axis);
                axis = nullptr;
            } else {
                // Sphere is written only when set, so the curve has to start without it.
                curve->sphere = 0;
            }
        } else {
            std::string key, value;
            if (splitKeyLine(line, &key, &value)) applyKey(plot, axis, curve, key, value);
        }
    }
    return status;
}
