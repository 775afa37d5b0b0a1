// The plots of a Windows-version document (/Charts/Plots): one curve record
// per curve of every plot, then one plot record per flat plot.
//
//   0xBD000120 curve  text (Y title; ignored), text Y title, text data text
//                     (ignored), double from, double to, short fit, short
//                     line width, short marker, short point labels, short
//                     sphere, integer 0, axis block, style block, short label
//                     orientation - 1, double full width at half height,
//                     short scale type
//   0xBD000130 plot   text (the plot's name), text X title, text filter,
//                     double from, double to, 16 doubles matrix, short n,
//                     n references of kind 0x31 to curves, integer 0,
//                     integer quadrant, axis block, style block, integer
//                     grid, short scale type
//   axis block        double to, double from, double length, double label
//                     scale, integer digits, integer ticks, text title
//   style block       unsigned colour, unsigned default colour, unsigned 0,
//                     text, text, double
// Titles: a missing title or "Molecule" is written empty; an empty title
// reads as "Molecule".
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CLMacGUI/documents/CSSFile.h"
#include "CLMacGUI/documents/CStream.h"
#include "CLMacGUI/documents/Card.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/documents/WindowsDocument.h"
#include "CLMacGUI/model/FreeLabel.h"
#include "CLMacGUI/properties/Plot.h"
#include "CLMacGUI/properties/PlotAxis.h"
#include "CLMacGUI/properties/PlotCurve.h"
#include "CLMacGUI/properties/WindowsPlots.h"
#include "CLMacGUI/sheet/Spreadsheet.h"

namespace {

constexpr uint32_t kCurveRecord = 0xBD000120;
constexpr uint32_t kPlotRecord = 0xBD000130;
constexpr uint32_t kEndRecord = 0xBD0002A0;
constexpr uint8_t kCurveReference = 0x31;

// The counterpart of TitleIn: "Molecule" goes out as an empty text and comes back as "Molecule",
// so the default title survives a round trip.
std::string TitleOut(const OVString* title) {
    std::string t = title && title->buffer ? title->buffer : "";
    return t == "Molecule" ? std::string() : t;
}

// Takes the card's next text, converted from the Windows to the Mac character set, and frees both
// C strings. A failed read gives an empty string, and a failed conversion keeps the unconverted
// text. Callers also use it just to step past a field they ignore.
std::string Text(CardRec* card) {
    char* text = nullptr;
    if (CardGetString(card, &text) != 0) return "";
    std::string out = text ? text : "";
    free(text);
    char* mac = WinToMacText(out.c_str());
    if (mac) out = mac;
    free(mac);
    return out;
}

void TitleIn(PlotVector* vector, const std::string& text) {
    SetOVString(&vector->title, text.empty() ? "Molecule" : text.c_str());
}

// The reverse conversion of Text. When it yields nothing, the text is written unconverted so that
// the field is still present and the ones after it keep their places.
void PutText(CCard& card, const std::string& text) {
    char* win = MacToWinText(text.c_str());
    card.PutText(win ? win : text.c_str());
    free(win);
}

// Writes the axis block and the style block in one go. The order must match GetAxisBlocks field by
// field, as nothing in the record names its fields. The range goes out upper end first here, while
// the curve and plot records themselves put the lower end first.
void PutAxisBlocks(CCard& card, const PlotAxis* axis) {
    card.PutDouble(GetPlotAxisTo(axis));
    card.PutDouble(GetPlotAxisFrom(axis));
    card.PutDouble(axis->length);
    card.PutDouble(axis->labelScale);
    card.PutInteger(axis->labelDigits);
    card.PutInteger(axis->ticks);
    PutText(card, TitleOut(axis->data.title));
    card.PutUnsignedLong(axis->color);
    card.PutUnsignedLong(axis->defaultColor);
    card.PutUnsignedLong(0);
    card.PutText("");
    card.PutText("");
    card.PutDouble(0);
}

// The axis block and style block into an axis; false when the block ended.
bool GetAxisBlocks(CardRec* card, PlotAxis* axis) {
    double to = 0, from = 0, length = 0, scale = 0;
    int32_t digits = 0, ticks = 0;
    // Only the range decides whether the block is there. Nothing has been stored in the axis yet
    // at this point, so on false it keeps the values it had.
    if (CardGetDouble(card, &to) || CardGetDouble(card, &from)) return false;
    CardGetDouble(card, &length);
    CardGetDouble(card, &scale);
    CardGetInteger(card, &digits);
    CardGetInteger(card, &ticks);
    axis->to = to;
    axis->from = from;
    axis->length = length;
    axis->labelDigits = digits;
    axis->ticks = ticks;
    TitleIn(&axis->data, Text(card));
    uint32_t colour = 0, fallback = 0, zero = 0;
    // The card reads signed integers and colours are unsigned. The cast keeps the bits, so
    // 0xFF000000 arrives unchanged although it is negative as a signed number.
    CardGetInteger(card, reinterpret_cast<int32_t*>(&colour));
    CardGetInteger(card, reinterpret_cast<int32_t*>(&fallback));
    CardGetInteger(card, reinterpret_cast<int32_t*>(&zero));
    axis->color = colour;
    axis->defaultColor = fallback;
    char* skip = nullptr;
    CardGetString(card, &skip);
    free(skip);
    // Reset after the free, so that a second read that fails without setting the pointer cannot
    // lead to freeing the same text twice.
    skip = nullptr;
    CardGetString(card, &skip);
    free(skip);
    double number;
    CardGetDouble(card, &number);
    return true;
}

}  // namespace

// Adds the plots of the stream to the list. Curve records come first and are collected in file
// order; a plot record then names its curves by their position in that order and takes them over.
// Returns 0 also when there is nothing to read.
int ReadPCPlots(CSSFile& file, _MoleculeList* list) {
    char* buffer = nullptr;
    int32_t length = 0;
    // A document without this stream, or with an empty one, simply has no plots. WritePCPlots
    // itself leaves an empty stream for a sheet that has a regression but no plots.
    if (ReadPCStream(file, "/Charts/Plots", &buffer, &length) != 0 || length == 0) {
        free(buffer);
        return 0;
    }
    // The three pointers are the start, the start again as reading position, and the end. They
    // point into buffer, which must therefore stay allocated until the loop is done.
    MemFileRec memory{reinterpret_cast<const uint8_t*>(buffer), reinterpret_cast<const uint8_t*>(buffer),
                      reinterpret_cast<const uint8_t*>(buffer) + length};
    CardRec* card = NewCard();
    std::vector<PlotCurve*> curves;
    // Runs parallel to curves; an entry turns true once a plot owns that curve.
    std::vector<bool> taken;
    // Curves are made before the plot they belong to exists, so their colour and marker hints are
    // kept here instead of in a plot.
    uint32_t colourHints = 0, markerHints = 0;
    uint32_t id = 0;
    while (card && CardReadMemFile(card, &memory, &id) && id != kCardInvalid && id != kCardEndOfData &&
           id != kEndRecord) {
        if (id == kCurveRecord) {
            PlotAxis* axis = PlotAxisNew(&colourHints);
            PlotCurve* curve = axis ? PlotCurveNew(axis, &markerHints) : nullptr;
            if (!curve) {
                if (axis) {
                    // An axis whose curve could not be made has no owner, so it is released here.
                    PlotAxisDispose(&colourHints, axis);
                    free(axis);
                }
                continue;
            }
            Text(card);
            TitleIn(&axis->data, Text(card));
            Text(card);
            // This range counts when the axis block is missing; otherwise GetAxisBlocks sets it
            // again from the block.
            CardGetDouble(card, &axis->from);
            CardGetDouble(card, &axis->to);
            int16_t fit = 0, width = 0, marker = 0, labels = 0, sphere = 0, orient = 0, scale = 0;
            CardGetShort(card, &fit);
            CardGetShort(card, &width);
            CardGetShort(card, &marker);
            CardGetShort(card, &labels);
            CardGetShort(card, &sphere);
            curve->fit = fit;
            curve->lineWidth = float(width);
            curve->marker = marker;
            curve->pointLabels = labels;
            curve->sphere = sphere;
            int32_t zero = 0;
            if (CardGetInteger(card, &zero) == 0 && GetAxisBlocks(card, axis)) {
                // Undoes the -1 of the writer: orientation 4 is stored as 3 and read back as 4.
                if (CardGetShort(card, &orient) == 0) curve->labelOrient = orient + 1;
                CardGetDouble(card, &curve->fullWidthHalfHeight);
                if (CardGetShort(card, &scale) == 0) axis->scaleType = scale;
            }
            // The curve is kept even if its axis block ended early, so that the positions used by
            // the plot records still fit.
            curves.push_back(curve);
            taken.push_back(false);
        } else if (id == kPlotRecord) {
            NPlot* plot = PlotAdd(list);
            if (!plot) continue;
            const std::string name = Text(card);
            // The name is set only if it can be reserved among the list's labels. WritePCPlots
            // stores the X title in this field, so several plots may bring the same name.
            if (!name.empty() && reserveLabel(&list->labels, name.c_str())) SetOVString(&plot->name, name.c_str());
            TitleIn(&plot->xAxis->data, Text(card));
            TitleIn(&plot->filter, Text(card));
            CardGetDouble(card, &plot->xAxis->from);
            CardGetDouble(card, &plot->xAxis->to);
            for (double& v : plot->matrix) CardGetDouble(card, &v);
            int16_t count = 0;
            CardGetShort(card, &count);
            for (int i = 0; i < count; ++i) {
                uint8_t kind = 0;
                int32_t index = 0;
                if (CardGetReference(card, &kind, &index) != 0) break;
                // A curve can have only one owning plot. With references 0, 0, 1 the second 0 is
                // passed over and curves 0 and 1 are taken; references of another kind or out of
                // range are passed over too.
                if (kind != kCurveReference || index < 0 || size_t(index) >= curves.size() || taken[size_t(index)])
                    continue;
                // A curve the plot does not accept stays untaken and is freed at the end.
                if (PlotAssociateCurve(plot, curves[size_t(index)])) taken[size_t(index)] = true;
            }
            int32_t zero = 0;
            // A record that ends early still leaves its plot in the list, with the fields read so
            // far.
            if (CardGetInteger(card, &zero) != 0) continue;
            CardGetInteger(card, &plot->quadrant);
            if (!GetAxisBlocks(card, plot->xAxis)) continue;
            CardGetInteger(card, &plot->showGrid);
            int16_t scale = 0;
            if (CardGetShort(card, &scale) == 0) plot->xAxis->scaleType = scale;
        }
    }
    // Curves no plot took are not kept.
    for (size_t i = 0; i < curves.size(); ++i)
        if (!taken[i]) {
            // Taken curves now belong to plots of the list and must not be touched here.
            PlotCurveDispose(&colourHints, curves[i]);
            free(curves[i]);
        }
    DisposeCard(&card);
    free(buffer);
    return 0;
}

// Writes in two passes, all curves and then the plots, because ReadPCPlots can only resolve
// references to curves it has already read.
int WritePCPlots(CSSFile& file, _MoleculeList* list) {
    // A sheet with a regression asks for the charts storage even without plots.
    const SpreadsheetRec* sheet = SpreadsheetOfList(list);
    if (list->plotCount == 0 && !(sheet && sheet->regressionCount > 0)) return kPCDone;
    if (file.CreateStorage("/Charts") != 1) return kPCCannotMake;
    CStream stream;
    if (!stream.fopen("/Charts/Plots", "wb", &file)) return kPCCannotMake;
    CCard card;
    for (int32_t p = 0; p < list->plotCount; ++p) {
        const NPlot* plot = list->plots[p];
        for (int32_t c = 0; c < plot->curveCount; ++c) {
            const PlotCurve* curve = plot->curves[c];
            const PlotAxis* axis = curve->yAxis;
            const std::string title = TitleOut(axis->data.title);
            card.Start(kCurveRecord);
            PutText(card, title);
            PutText(card, title);
            PutText(card, title);
            card.PutDouble(GetPlotAxisFrom(axis));
            card.PutDouble(GetPlotAxisTo(axis));
            card.PutShort(int16_t(curve->fit));
            // The record holds whole line widths, so 1.5 is written as 2.
            card.PutShort(int16_t(std::lround(curve->lineWidth)));
            card.PutShort(int16_t(curve->marker));
            card.PutShort(int16_t(curve->pointLabels));
            card.PutShort(int16_t(curve->sphere));
            card.PutInteger(0);
            PutAxisBlocks(card, axis);
            card.PutShort(int16_t(curve->labelOrient - 1));
            card.PutDouble(curve->fullWidthHalfHeight);
            card.PutShort(int16_t(axis->scaleType));
            card.Write(stream);
        }
    }
    // Position of the current plot's first curve among all the curve records of the first pass.
    int32_t first = 0;
    for (int32_t p = 0; p < list->plotCount; ++p) {
        const NPlot* plot = list->plots[p];
        const int32_t curves = plot->curveCount;
        // Plots in 3D get no plot record. Their curves were written all the same, so on reading no
        // plot refers to them and they are dropped.
        if (!plot->threeD) {
            const std::string xTitle = TitleOut(plot->xAxis->data.title);
            card.Start(kPlotRecord);
            PutText(card, xTitle);
            PutText(card, xTitle);
            PutText(card, TitleOut(plot->filter.title));
            card.PutDouble(GetPlotAxisFrom(plot->xAxis));
            card.PutDouble(GetPlotAxisTo(plot->xAxis));
            for (double v : plot->matrix) card.PutDouble(v);
            card.PutShort(int16_t(curves));
            // The count written just before must equal the number of references, since the reader
            // uses it to find where they end.
            for (int32_t c = 0; c < curves; ++c) card.PutPCReference(kCurveReference, first + c);
            card.PutInteger(0);
            card.PutInteger(plot->quadrant);
            PutAxisBlocks(card, plot->xAxis);
            card.PutInteger(plot->showGrid);
            card.PutShort(int16_t(plot->xAxis->scaleType));
            card.Write(stream);
        }
        // Advances for 3D plots as well, as their curves take up positions too: after a 3D plot
        // with 2 curves, a flat plot with 3 refers to 2, 3 and 4.
        first += curves;
    }
    stream.fclose();
    return kPCDone;
}
