// Sheet files of molecule lists; see SheetFile.h.
#include "CLMacGUI/documents/SheetFile.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CLMacGUI/model/EntityPools.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/documents/MolState.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/documents/SafeWrite.h"
#include "CLMacGUI/documents/SectionFile.h"
#include "CLMacGUI/documents/TextHelpers.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/VectorMath.h"
#include "CLMacGUI/documents/IoHooks.h"

namespace {

// Turns a molecule list into keyword text and back. Composing puts the display switches, sheet
// state, shown names and encoding first, then hands over to WriteSheetData for cells, plots, order
// and positions. Reading is one loop that picks a branch by the start of the line; a block reader
// receives the same line cursor and moves it past its block, so the loop resumes after the end
// line. Molecules are matched by name, so the list must hold its molecules before the text is
// read. ENCODING has to come before the cell blocks, which are converted as they are read.
const char* OnOff(bool on) { return on ? "ON" : "OFF"; }

// A null name gives an empty pair of quotes. The name a"b comes out as "a\"b". The escaped form is
// cut at 1023 bytes by the buffer.
std::string Quoted(const char* name) {
    char escaped[1024];
    MakeEscapedQuotedString(name ? name : "", escaped, sizeof escaped);
    return std::string("\"") + escaped + "\"";
}

// The text between the first quote and its closing (unescaped) quote.
bool QuotedName(const char* line, std::string* name) {
    const char* p = strchr(line, '"');
    if (!p) return false;
    char out[kSectionLineSize];
    // parseString takes a token exactly at the cursor, which is why p was first moved to the
    // quote. An unclosed quote gives another kind, and then name keeps its old value.
    if (parseString(&p, out, sizeof out) != kTokenQuoted) return false;
    *name = out;
    return true;
}

// Null when the molecule has no view or the view has no record. The writer then puts zeros, and
// the reader drops the stored position.
float* Translation(_Molecule* m) {
    return m->view && m->view->record ? m->view->record->translation : nullptr;
}

// The text's lines, each whole however long (the writer does not limit
// the ROWHEIGHTS and COLWIDTHS lines); ended by LF, CR or CR LF.
struct Lines {
    const char* cursor;
    const char* end;
    // Owns the copy that line points into, so a pointer taken from line is good until the
    // following next().
    std::string whole;
    const char* line = "";
    Lines(const char* text, size_t length) : cursor(text), end(text + length) {}
    bool next() {
        // A NUL ends the text as well as the end pointer does.
        if (cursor >= end || !*cursor) return false;
        const char* stop = cursor;
        while (stop < end && *stop && *stop != '\r' && *stop != '\n') ++stop;
        whole.assign(cursor, stop);
        // CR and a following LF are taken together as one line end, so "a\r\n\r\nb" gives "a", an
        // empty line and "b", not extra empty lines.
        if (stop < end && *stop == '\r') ++stop;
        if (stop < end && *stop == '\n') ++stop;
        cursor = stop;
        line = whole.c_str();
        return true;
    }
};

// Compares just the start of the line, ignoring case. ENDSELECTED therefore does not match
// SELECTED, while a short keyword also matches longer words that begin with it.
bool Key(const char* line, const char* keyword) { return strncasecmp(line, keyword, strlen(keyword)) == 0; }

bool YesOn(const char* value) { return strncasecmp(value, "YES", 3) == 0 || strncasecmp(value, "ON", 2) == 0; }

// The name, when there is one, stands in its own quotes inside the quotes of the line: name Sum
// with rule =A gives ""Sum"=A", and the rule alone gives "=A". Returns the first nonzero status
// and stops there.
int AppendCells(OVString** text, const ListCells& cells) {
    for (int32_t i = 0; i < cells.count; ++i) {
        std::string line = "\"";
        if (cells.cells[i].name) line += std::string("\"") + cells.cells[i].name + "\"";
        if (cells.cells[i].rule) line += cells.cells[i].rule;
        line += "\"\n";
        if (int s = AddToOVString(text, line.c_str())) return s;
    }
    return 0;
}

// Undoes AppendCells. For ""Sum"=A" the first and last quotes of the line are stripped, leaving
// "Sum"=A; the quote pair at its start gives the name Sum and the remainder =A is the rule.
// Reading stops at endKeyword or at the end of the text.
void ReadCellBlock(Lines* lines, ListCells* cells, const char* endKeyword, uint32_t encoding) {
    while (lines->next()) {
        if (Key(lines->line, endKeyword)) return;
        std::string line = lines->line;
        // Older files declare Mac Roman (encoding 0).
        if (encoding != kEncodingUTF8) {
            // The converted copy is allocated and must be freed here. When the conversion gives
            // null, the bytes are used as they stand.
            if (char* converted = OVUnicodeConvertBetweenEncodings(line.c_str(), encoding, kOVEncodingUTF8)) {
                line.assign(converted, strnlen(converted, kSectionLineSize));
                free(converted);
            }
        }
        size_t first = line.find('"'), last = line.rfind('"');
        // A line with fewer than two quotes is no cell and is skipped. An empty pair passes (first
        // 0, last 1) and adds a cell with empty name and rule, which keeps the places of the cells
        // after it.
        if (first == std::string::npos || last <= first) continue;
        std::string inner = line.substr(first + 1, last - first - 1);
        std::string name, rule = inner;
        if (!inner.empty() && inner[0] == '"') {
            size_t close = inner.find('"', 1);
            // Without a second quote there is no name, and the whole inner text stays the rule.
            if (close != std::string::npos) {
                name = inner.substr(1, close - 1);
                rule = inner.substr(close + 1);
            }
        }
        AddListCell(cells, name.c_str(), rule.c_str());
    }
}

// Copies a whole block (its lines up to and including endKeyword) into
// the list's carried text.
void CarryBlock(Lines* lines, _MoleculeList* list, const char* endKeyword) {
    // The opening line was already taken by the caller's loop and is still in lines->line, so it
    // is added first. WriteSheetData can then put the block back complete.
    AddLineToOVString(&list->carriedSheetBlocks, lines->line);
    while (lines->next()) {
        AddLineToOVString(&list->carriedSheetBlocks, lines->line);
        if (Key(lines->line, endKeyword)) return;
    }
}

void ReadSheetState(Lines* lines, _MoleculeList* list) {
    // Bounds and geometry are cleared before reading, so a list that is read into again keeps no
    // sizes from its earlier state.
    memset(list->sheetBounds, 0, sizeof list->sheetBounds);
    list->sheetVisible = 0;
    if (list->cellGeometry) {
        free(list->cellGeometry->rowHeights);
        free(list->cellGeometry->columnWidths);
    } else {
        list->cellGeometry = static_cast<CellGeometryRec*>(calloc(1, sizeof(CellGeometryRec)));
    }
    // The old arrays were freed above, so their pointers must be nulled before a size line or a
    // later free uses them. If the record could not be allocated, size lines are passed over.
    if (list->cellGeometry) *list->cellGeometry = CellGeometryRec{0, 0, nullptr, nullptr};
    while (lines->next()) {
        const char* line = lines->line;
        if (Key(line, "ENDSHEETSTATE")) return;
        if (Key(line, "STRUCTREC")) {
            char word[32];
            int t, l, b, r;
            // The bounds are taken together or not at all: fewer than four numbers leave them
            // zero. The first field swallows the keyword.
            if (sscanf(line, "%31s %d %d %d %d", word, &t, &l, &b, &r) == 5) {
                list->sheetBounds[0] = int16_t(t);
                list->sheetBounds[1] = int16_t(l);
                list->sheetBounds[2] = int16_t(b);
                list->sheetBounds[3] = int16_t(r);
            }
        } else if ((Key(line, "COLWIDTHS") || Key(line, "ROWHEIGHTS")) && list->cellGeometry) {
            bool columns = Key(line, "COLWIDTHS");
            // Skips the keyword itself, 9 letters for COLWIDTHS and 10 for ROWHEIGHTS.
            const char* p = line + (columns ? 9 : 10);
            char* end = nullptr;
            long count = strtol(p, &end, 10);
            // The count is bounded by the numbers the line can hold.
            if (end == p || count < 0 || count > long(strlen(line))) continue;
            // The extra element makes a count of 0 still give an array, and zero filling covers a
            // line with too few numbers: "COLWIDTHS 3 60 70" gives 60, 70, 0 with columnCount 3.
            int32_t* values = static_cast<int32_t*>(calloc(size_t(count) + 1, sizeof(int32_t)));
            if (!values) continue;
            p = end;
            for (long i = 0; i < count; ++i) {
                long v = strtol(p, &end, 10);
                if (end == p) break;
                values[i] = int32_t(v);
                p = end;
            }
            if (columns) {
                // A repeated size line replaces the earlier array, which is freed first.
                free(list->cellGeometry->columnWidths);
                list->cellGeometry->columnWidths = values;
                list->cellGeometry->columnCount = int32_t(count);
            } else {
                free(list->cellGeometry->rowHeights);
                list->cellGeometry->rowHeights = values;
                list->cellGeometry->rowCount = int32_t(count);
            }
        }
    }
}

// Marks the named molecules as shown; the last one found becomes the current one. Names the list
// does not hold are skipped. This relies on MULTIPLE having been read already, since the switch
// decides how the names are displayed.
void ReadSheetSelection(Lines* lines, _MoleculeList* list) {
    int found = 0;
    while (lines->next()) {
        if (Key(lines->line, "ENDSELECTED")) return;
        std::string name;
        if (!QuotedName(lines->line, &name)) continue;
        _Molecule* m = FindListMolecule(list, name.c_str());
        if (!m) continue;
        if (m->view) m->view->shown = 1;
        list->current = GetListIndexForMolecule(list, m);
        if (list->multiple) m->multipleDisplay = 1;
        // With multiple off, the first name just sets shown. The second turns multiple on and the
        // loop below marks both; from the third on, the test above marks the molecule directly.
        if (++found >= 2 && !list->multiple) {
            // Two selected molecules are shown together: every shown one joins.
            list->animate = 0;
            list->multiple = 1;
            for (int32_t i = 0; i < list->count; ++i)
                if (list->molecules[i]->view && list->molecules[i]->view->shown) list->molecules[i]->multipleDisplay = 1;
        }
    }
}

// Builds the new order beside the old array, which stays unchanged until the end so that the
// indices found remain valid. With A, B, C, D in the list and D, B in the text the result is D, B,
// A, C, and a current index of 2 (C) becomes 3.
void ReadSheetMoleculeOrdering(Lines* lines, _MoleculeList* list) {
    std::vector<_Molecule*> order;
    std::vector<char> placed(size_t(list->count), 0);
    int32_t newCurrent = -1;
    while (lines->next()) {
        if (Key(lines->line, "END_MOLECULE_ORDERING")) break;
        std::string name;
        if (!QuotedName(lines->line, &name)) continue;
        _Molecule* m = FindListMolecule(list, name.c_str());
        int32_t index = m ? GetListIndexForMolecule(list, m) : -1;
        // Unknown and repeated names are dropped. A molecule entered twice would push another one
        // out of the list.
        if (index < 0 || placed[size_t(index)]) continue;
        placed[size_t(index)] = 1;
        // The size before push_back is the place the molecule is about to take.
        if (index == list->current && newCurrent < 0) newCurrent = int32_t(order.size());
        order.push_back(m);
    }
    // Molecules the text does not name follow the named ones in their old order. Together the two
    // loops place each molecule once, so order has exactly count entries for the copy below.
    for (int32_t i = 0; i < list->count; ++i)
        if (!placed[size_t(i)]) {
            if (i == list->current && newCurrent < 0) newCurrent = int32_t(order.size());
            order.push_back(list->molecules[i]);
        }
    for (int32_t i = 0; i < list->count; ++i) list->molecules[i] = order[size_t(i)];
    // A negative current, meaning no current molecule, is left as it was.
    if (list->current >= 0) list->current = newCurrent;
    RebuildListNameIndex(list);
}

void ReadSheetMolPositions(Lines* lines, _MoleculeList* list) {
    while (lines->next()) {
        // The shorter keyword matches the END_MOL_POSITIONS line that WriteSheetData writes.
        if (Key(lines->line, "END_MOL_POS")) break;
        std::string name;
        if (!QuotedName(lines->line, &name)) continue;
        _Molecule* m = FindListMolecule(list, name.c_str());
        // The position and rotation lines are consumed even when the molecule is unknown;
        // otherwise they would be taken for names and the reading would fall out of step.
        if (!lines->next()) break;
        float t[3] = {0, 0, 0};
        sscanf(lines->line, "%f %f %f", &t[0], &t[1], &t[2]);
        if (!lines->next()) break;
        float r[16];
        // Filled beforehand so that a short rotation line leaves its remaining elements at these
        // values, as a short position line leaves zeros.
        Ident(r);
        sscanf(lines->line, "%f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f", &r[0], &r[1], &r[2], &r[3], &r[4],
               &r[5], &r[6], &r[7], &r[8], &r[9], &r[10], &r[11], &r[12], &r[13], &r[14], &r[15]);
        if (!m) continue;
        if (float* translation = Translation(m)) memcpy(translation, t, sizeof t);
        memcpy(MoleculeRotation(m), r, sizeof r);
    }
    // The view takes in the molecules where they now stand.
    if (auto fit = OVGetIoHooks().fitScene; fit && list->count > 0) fit(list->molecules[0]);
}

}  // namespace

// s carries the first failure through the whole chain, and later steps are skipped once it is
// nonzero. Text already appended stays in place, so the caller must not use it after a nonzero
// status.
int WriteSheetData(_MoleculeList* list, OVString** text) {
    if (!list || !text) return -50;
    // Lets an open sheet put its present cells into the list before they are written.
    if (auto store = OVGetIoHooks().storeList) store(list);
    int s = AddToOVString(text, "BEGIN_COLUMN_TITLES\n");
    if (!s) s = AppendCells(text, list->columnCells);
    if (!s) s = AddToOVString(text, "END_COLUMN_TITLES\nBEGIN_CALC_LABELS\n");
    if (!s) s = AppendCells(text, list->customRowCells);
    if (!s) s = AddToOVString(text, "END_CALC_LABELS\nBEGIN_CALC_RULES\nEND_CALC_RULES\n");
    if (!s && OVGetIoHooks().writeSheetPlots) s = OVGetIoHooks().writeSheetPlots(list, text);
    // Blocks that ReadListSheetText carried along unread go back out as they came in.
    if (!s && list->carriedSheetBlocks) s = AddToOVString(text, GetOVStringBuffer(list->carriedSheetBlocks));
    if (!s) s = AddToOVString(text, "BEGIN_MOLECULE_ORDERING\n");
    for (int32_t i = 0; !s && i < list->count; ++i)
        s = AddLineToOVString(text, Quoted(list->molecules[i]->name).c_str());
    if (!s) s = AddToOVString(text, "END_MOLECULE_ORDERING\nBEGIN_MOL_POSITIONS\n");
    for (int32_t i = 0; !s && i < list->count; ++i) {
        _Molecule* m = list->molecules[i];
        s = AddLineToOVString(text, Quoted(m->name).c_str());
        const float zero[3] = {0, 0, 0};
        // A molecule without a view record is written at the origin, so it still has its three
        // lines.
        const float* t = Translation(m) ? Translation(m) : zero;
        char line[512];
        snprintf(line, sizeof line, "%12.8f %12.8f %12.8f\n", double(t[0]), double(t[1]), double(t[2]));
        if (!s) s = AddToOVString(text, line);
        const float* r = MoleculeRotation(m);
        int n = 0;
        for (int k = 0; k < 16; ++k) n += snprintf(line + n, sizeof line - size_t(n), k ? " %12.8f" : "%12.8f", double(r[k]));
        // This row has no newline of its own, unlike the position row above, hence the call that
        // adds a line.
        if (!s) s = AddLineToOVString(text, line);
    }
    if (!s) s = AddToOVString(text, "END_MOL_POSITIONS\n");
    return s;
}

int ComposeListSheetText(_MoleculeList* list, OVString** text) {
    if (!list || !text) return -50;
    char line[256];
    snprintf(line, sizeof line, "MULTIPLE=%s\nANIMATE=%s\nGLOBALCALC=%s\nGLOBALSURF=%s\nGLOBALMODEL=%s\n",
             OnOff(list->multiple), OnOff(list->animate), OnOff(list->globalFlags & kListGlobalCalc),
             OnOff(list->globalFlags & kListGlobalSurf), OnOff(list->globalFlags & kListGlobalModel));
    int s = AddToOVString(text, line);
    // An open sheet holds the current columns, rows and geometry.
    if (auto store = OVGetIoHooks().storeList) store(list);
    // Prepared after the storeList call, because that call may change the bounds.
    snprintf(line, sizeof line, "BEGINSHEETSTATE\nSTRUCTREC %d %d %d %d\n", list->sheetBounds[0],
             list->sheetBounds[1], list->sheetBounds[2], list->sheetBounds[3]);
    if (!s) s = AddToOVString(text, line);
    CellGeometryRec* g = list->cellGeometry;
    // The two size lines are written as a pair: with rows but no columns the second one reads
    // "COLWIDTHS 0". They are built as strings because their length grows with the sheet and would
    // not fit the fixed buffer.
    if (!s && g && (g->rowCount > 0 || g->columnCount > 0)) {
        std::string rows = "ROWHEIGHTS " + std::to_string(g->rowCount) + " ";
        for (int32_t i = 0; i < g->rowCount; ++i) rows += std::to_string(g->rowHeights[i]) + " ";
        std::string columns = "COLWIDTHS " + std::to_string(g->columnCount) + " ";
        for (int32_t i = 0; i < g->columnCount; ++i) columns += std::to_string(g->columnWidths[i]) + " ";
        s = AddLineToOVString(text, rows.c_str());
        if (!s) s = AddLineToOVString(text, columns.c_str());
    }
    // DECOUPLE is the inverse of the field: coupled 1 is written as NO, and the reader negates it
    // again.
    snprintf(line, sizeof line, "VISIBLE=%s\nENDSHEETSTATE\nDECOUPLE=%s\nSELECTED\n", list->sheetVisible ? "YES" : "NO",
             list->coupled ? "NO" : "YES");
    if (!s) s = AddToOVString(text, line);
    for (int32_t i = 0; !s && i < list->count; ++i) {
        _Molecule* m = list->molecules[i];
        if (m->view && m->view->shown) s = AddLineToOVString(text, Quoted(m->name).c_str());
    }
    // Written ahead of the cell blocks, since the reader converts those with the encoding known at
    // that point.
    snprintf(line, sizeof line, "ENDSELECTED\nENCODING=%x\n", list->encoding);
    if (!s) s = AddToOVString(text, line);
    if (!s) s = WriteSheetData(list, text);
    return s;
}

int WriteListSheetFile(_MoleculeList* list, const char* path) {
    OVString* text = nullptr;
    // The file is touched only after the whole text has been composed, and the text is disposed of
    // on success and failure alike.
    int s = ComposeListSheetText(list, &text);
    if (!s) s = SafeWriteBytes(path, GetOVStringBuffer(text), size_t(GetOVStringLen(text)));
    DisposeOVString(&text);
    return s;
}

// Lines that match no branch are ignored, so unknown keywords do no harm and a text without
// keywords still returns 0. The cell blocks are appended to the list's cells; the caller decides
// whether those start out empty.
int ReadListSheetText(_MoleculeList* list, const char* text, int* found) {
    if (!list || !text) return -50;
    if (found) *found = 0;
    // Cell lines are in the encoding the file declares; a file without an
    // ENCODING line is older and Mac Roman. In memory everything is UTF-8.
    uint32_t encoding = kOVEncodingMacRoman;
    Lines lines(text, strlen(text));
    while (lines.next()) {
        const char* line = lines.line;
        // A line without "=" gets an empty value, which YesOn reads as off.
        const char* value = strchr(line, '=') ? strchr(line, '=') + 1 : "";
        if (Key(line, "MULTIPLE=")) {
            list->multiple = YesOn(value);
        } else if (Key(line, "ANIMATE=")) {
            // Animation and multiple display exclude each other, and multiple wins when its line
            // came first, as it does in composed text.
            list->animate = YesOn(value) && !list->multiple;
        } else if (Key(line, "GLOBALCALC=") || Key(line, "GLOBALSURF=") || Key(line, "GLOBALMODEL=")) {
            uint32_t flag = Key(line, "GLOBALCALC=") ? kListGlobalCalc
                            : Key(line, "GLOBALSURF=") ? kListGlobalSurf
                                                       : kListGlobalModel;
            if (YesOn(value)) list->globalFlags |= flag;
            else list->globalFlags &= ~flag;
        } else if (Key(line, "BEGINSHEETSTATE")) {
            ReadSheetState(&lines, list);
        } else if (Key(line, "DECOUPLE=")) {
            list->coupled = !YesOn(value);
        } else if (Key(line, "EYESCALE=")) {
        } else if (Key(line, "SELECTED")) {
            ReadSheetSelection(&lines, list);
        } else if (Key(line, "ENCODING=")) {
            // Hexadecimal, as written by ComposeListSheetText. It affects just the cell blocks
            // that follow.
            encoding = uint32_t(strtoul(value, nullptr, 16));
        } else if (Key(line, "BEGIN_COLUMN_TITLES")) {
            ReadCellBlock(&lines, &list->columnCells, "END_COLUMN_TITLES", encoding);
        } else if (Key(line, "BEGIN_CALC_LABELS")) {
            ReadCellBlock(&lines, &list->customRowCells, "END_CALC_LABELS", encoding);
        } else if (Key(line, "BEGIN_CALC_RULES")) {
            // The contents of this block are passed over; WriteSheetData writes it empty.
            while (lines.next() && !Key(lines.line, "END_CALC_RULES")) {
            }
        } else if (Key(line, "BEGIN_PLOT_DEFINITION")) {
            // The hook gets the address of the cursor, so it can move the shared position past
            // what it has read.
            if (auto read = OVGetIoHooks().readSheetPlot) read(list, &lines.cursor);
            else CarryBlock(&lines, list, "END_PLOT_DEFINITION");
        } else if (Key(line, "BEGIN_MOLECULE_ORDERING")) {
            if (found) *found += 1;
            ReadSheetMoleculeOrdering(&lines, list);
        } else if (Key(line, "BEGIN_REGRESSION")) {
            CarryBlock(&lines, list, "END_REGRESSION");
        } else if (Key(line, "BEGIN_MOL_POSITIONS")) {
            if (found) *found += 2;
            ReadSheetMolPositions(&lines, list);
        }
    }
    // The cells were converted while reading, so the list must no longer carry the encoding of the
    // file.
    list->encoding = kEncodingUTF8;
    return 0;
}

int ReadListSheetFile(_MoleculeList* list, FILE* file, int* found) {
    OVString* text = nullptr;
    int s = OVStringGetFileBuffer(&text, file);
    // The parser works on the buffer of text, so disposal waits until it has returned. A null
    // buffer is read as empty text.
    if (!s) s = ReadListSheetText(list, GetOVStringBuffer(text) ? GetOVStringBuffer(text) : "", found);
    DisposeOVString(&text);
    // A status of -39 is reported as success, whether or not lines were read.
    return s == -39 ? 0 : s;
}
