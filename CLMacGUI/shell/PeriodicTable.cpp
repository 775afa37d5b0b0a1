// The periodic-table layout, level element sets and cell drawing.
#include "CLMacGUI/shell/PeriodicTable.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/shell/Commands.h"
#include "CLMacGUI/shell/DocWindows.h"
#include "CLMacGUI/shell/MainWindow.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "kx/KXRuntime.h"
#include "platform/carbon/hiview/HIView.h"
#include "platform/carbon/menus/Menus.h"
#include "platform/carbon/qd/QDFonts.h"
#include "platform/carbon/qd/QDThemeText.h"
#include "platform/cf/CFBundle.h"

namespace {

// The index is the atomic number (26 is "Fe"), and row 0 stands for no element. MakeTable copies
// these strings by index, so inserting or dropping one entry would shift the symbol of every later
// element.
const char* const kSymbols[kElementLUTRows] = {
    "?",  "H",  "He", "Li", "Be", "B",  "C",  "N",  "O",  "F",  "Ne", "Na", "Mg", "Al", "Si", "P",  "S",  "Cl",
    "Ar", "K",  "Ca", "Sc", "Ti", "V",  "Cr", "Mn", "Fe", "Co", "Ni", "Cu", "Zn", "Ga", "Ge", "As", "Se", "Br",
    "Kr", "Rb", "Sr", "Y",  "Zr", "Nb", "Mo", "Tc", "Ru", "Rh", "Pd", "Ag", "Cd", "In", "Sn", "Sb", "Te", "I",
    "Xe", "Cs", "Ba", "La", "Ce", "Pr", "Nd", "Pm", "Sm", "Eu", "Gd", "Tb", "Dy", "Ho", "Er", "Tm", "Yb", "Lu",
    "Hf", "Ta", "W",  "Re", "Os", "Ir", "Pt", "Au", "Hg", "Tl", "Pb", "Bi", "Po", "At", "Rn", "Fr", "Ra", "Ac",
    "Th", "Pa", "U",  "Np", "Pu", "Am", "Cm", "Bk", "Cf", "Es", "Fm", "Md", "No", "Lr"};

// Group (1 to 18) and period of an element; f-block elements give group 0
// and their index along the f row (0 to 13) in *f.
void Place(int z, int* group, int* period, int* f) {
    *f = -1;
    // starts[p] is the first element of period p + 1, because the array counts from 0 and periods
    // from 1.
    static const int starts[8] = {1, 3, 11, 19, 37, 55, 87, 119};  // first element of periods 1 to 7
    // The loop moves on while z reaches the next period's first element: z = 26 passes 3, 11 and
    // 19 and stops before 37, so p ends at 4.
    int p = 1;
    while (p < 7 && z >= starts[p]) ++p;
    *period = p;
    // For z = 26, k is 7 and the group 8. In periods 2 and 3 the step from k = 1 to k = 2 skips
    // groups 3 to 12, so boron (k = 2) lands in 13. In periods 6 and 7, k = 3 to 16 are the
    // fourteen f-block elements, and hafnium (k = 17) resumes the main rows in group 4.
    int k = z - starts[p - 1];  // position within the period
    if (p == 1) {
        *group = z == 1 ? 1 : 18;
    } else if (p <= 3) {
        *group = k < 2 ? k + 1 : k + 11;
    } else if (p <= 5) {
        *group = k + 1;
    } else if (k < 3) {  // Cs Ba La, Fr Ra Ac
        *group = k + 1;
    } else if (k < 17) {  // Ce..Lu, Th..Lr
        *group = 0;
        *f = k - 3;
    } else {
        *group = k - 13;
    }
}

// A linear search is enough here: the lists hold at most twelve numbers and are searched only
// while the table is built.
bool In(int z, std::initializer_list<int> list) { return std::find(list.begin(), list.end(), z) != list.end(); }

std::array<ElementCell, kElementLUTRows> MakeTable() {
    // Value initialisation zeroes every row, which is what leaves row 0 with an empty rectangle.
    std::array<ElementCell, kElementLUTRows> t{};
    for (int z = 0; z < kElementLUTRows; ++z) {
        ElementCell& c = t[size_t(z)];
        snprintf(c.symbol, sizeof c.symbol, "%s", kSymbols[z]);
        // This flag decides what the popup menu lets the user hit, and it stands in for the level
        // flags wherever no level array is given.
        c.available = In(z, {87, 88, 89}) ? 0 : 1;
        // Grey is the colour of whatever no branch below claims, such as hydrogen, carbon and the
        // halogens.
        float r = 0.666f, g = 0.666f, b = 0.666f;
        if (z == 0) {
            r = g = b = 1.0f;
        } else if (In(z, {3, 4, 11, 12, 19, 20, 37, 38, 55, 56, 87, 88})) {
            r = 1.0f, g = 1.0f, b = 0.2f;
        } else if (In(z, {2, 10, 18, 36, 54, 86})) {
            r = 1.0f, g = 0.6f, b = 0.0f;
        } else if ((z >= 21 && z <= 30) || (z >= 39 && z <= 48) || z == 57 || (z >= 72 && z <= 80) || z == 89) {
            // 57 and 89 take the colour of the transition metals, in line with Place, which keeps
            // them in group 3 of the main grid and starts the f rows at 58 and 90.
            r = 0.0f, g = 0.733f, b = 0.0f;
        } else if (z >= 58 && z <= 71) {
            r = 0.8f, g = 0.0f, b = 1.0f;
        } else if (z >= 90 && z <= 103) {
            r = 0.0f, g = 0.4f, b = 1.0f;
        }
        // Both colour triples are written together so that they stay equal in every row.
        c.red = c.red2 = r;
        c.green = c.green2 = g;
        c.blue = c.blue2 = b;
        // Row 0 must stop here: Place expects z of at least 1 and would put 0 in period 1, group
        // 18, on top of helium.
        if (z == 0) continue;
        int group, period, f;
        Place(z, &group, &period, &f);
        // Iron, group 8 of period 4, gets x = 10 + 140 = 150 and y = 10 + 60 = 70. Cerium, f = 0
        // of period 6, gets x = 70 and y = 160.
        int x = f >= 0 ? 70 + 20 * f : 10 + 20 * (group - 1);
        int y = f >= 0 ? (period == 6 ? 160 : 180) : 10 + 20 * (period - 1);
        // The stored rectangle is the 20-point cell inset by 2 on every side, so iron is kept as
        // left 152, top 72, right 168, bottom 88. MakeGrids and PerTableCellRect subtract the 2
        // again and must change along with it.
        c.left = int16_t(x + 2);
        c.top = int16_t(y + 2);
        c.right = int16_t(x + 18);
        c.bottom = int16_t(y + 18);
    }
    return t;
}

// Objects of one source file are initialised in the order of their definitions, so the table has
// to stay above kGrids, which is computed from it.
const std::array<ElementCell, kElementLUTRows> kTable = MakeTable();

// The two grids of the popup menu, built from the cell positions.
struct MenuGrids {
    // Indexed by period - 1 and group - 1; the value is the atomic number, or 0 where the table
    // has a gap.
    int main[7][18];
    // Indexed by f row and by the same 20-point columns as the main grid, not by the position
    // along the row: cerium at x = 70 is in column 3 and lutetium at x = 330 in column 16.
    int fblock[2][18];
};
// Inverts the layout: each cell's corner is divided back into a row and a column, so hit testing
// needs no second copy of the placement rules.
MenuGrids MakeGrids() {
    // Zeroed first, because 0 is what marks a gap for the hit test.
    MenuGrids g{};
    for (int z = 1; z < kElementLUTRows; ++z) {
        int x = kTable[size_t(z)].left - 2, y = kTable[size_t(z)].top - 2;
        int col = (x - 10) / 20;
        // The lowest main row starts at y = 130 and the f rows at 160 and 180, so this one
        // comparison tells the two grids apart.
        if (y >= 160)
            g.fblock[(y - 160) / 20][col] = z;
        else
            g.main[(y - 10) / 20][col] = z;
    }
    return g;
}
const MenuGrids kGrids = MakeGrids();

// Blends a colour component from 0 to 1 over a byte. The clamp comes before the 0.5 is added, so
// the largest sum is 255.5, which truncates to 255 instead of overflowing the byte. For example
// 0.6 over 255 at alpha 0.5 is 76.5 + 127.5 = 204.
uint8_t Mix(float over, uint8_t under, float alpha) {
    return uint8_t(std::clamp(over * 255.0f * alpha + under * (1 - alpha), 0.0f, 255.0f) + 0.5f);
}

}  // namespace

// Points into kTable's own storage, which lives for the whole run, so callers neither copy nor
// free it.
const ElementCell* const elementLUT = kTable.data();

// Adds flags and clears none, so calls for several files build the union of their elements. The
// caller supplies the zeroed array, and the return value does not tell a missing file from a read
// one.
int fillSETable(const char* name, int32_t* flags) {
    // A slash is refused because the name becomes the last part of a path; with one it could lead
    // out of the params folder.
    if (!name || !flags || strchr(name, '/')) return 0;
    CFURLRef shared = CFBundleCopySharedSupportURL(CFBundleGetMainBundle());
    UInt8 folder[4096] = "";
    bool ok = shared && CFURLGetFileSystemRepresentation(shared, true, folder, sizeof folder);
    // The URL comes from a Copy function and is released on every path, before the result is
    // tested; the main bundle comes from a Get function and is not ours to release.
    if (shared) CFRelease(shared);
    if (!ok) return 0;
    std::string path = std::string(reinterpret_cast<char*>(folder)) + "/params/params." + name;
    FILE* f = fopen(path.c_str(), "r");
    if (!f) return 0;
    char line[132];
    while (gFGETS(line, sizeof line, f)) {
        char word[16], number[16];
        // The widths of 15 leave room for the terminating NUL in the 16-byte buffers. Lines with
        // fewer than two words, or with another keyword first, are passed over.
        if (sscanf(line, "%15s %15s", word, number) != 2 || strcmp(word, "atnum") != 0) continue;
        char* end = nullptr;
        long n = strtol(number, &end, 10);
        // The whole word must be a number, so "6" counts and "6x" does not. The range check keeps
        // the write inside the array and means that a file cannot mark element 103.
        if (*end == '\0' && n >= 1 && n <= 102) flags[n] = 1;
    }
    fclose(f);
    return 0;
}

// Clearing the slots after freeing them lets a later call run over the same table again, since
// free ignores null.
void FreeLevelElements(LevelTable* table) {
    if (!table) return;
    for (int32_t*& slot : table->levels) {
        free(slot);
        slot = nullptr;
    }
}

// The table must be zeroed or filled by an earlier call, because the old slots are freed first.
// Slots 0, 1, 2 and 4 stay null, and for those the drawing falls back to the available flags.
void LoadLevelElements(LevelTable* table) {
    if (!table) return;
    FreeLevelElements(table);
    // The caller owns the result. The flags start at zero and the range is inclusive, so make(1,
    // 0) sets nothing and yields an empty set to be filled from files.
    auto make = [](int first, int last) {
        auto* flags = static_cast<int32_t*>(calloc(kElementLUTRows, sizeof(int32_t)));
        if (flags)
            for (int z = first; z <= last; ++z) flags[z] = 1;
        return flags;
    };
    // When neither parameter file can be read the slot still holds an array of zeros, which is not
    // the same as null: every element is then drawn as unsupported.
    table->levels[3] = make(1, 0);
    if (table->levels[3]) {
        fillSETable("PM3", table->levels[3]);
        fillSETable("PM3D", table->levels[3]);
    }
    table->levels[5] = make(1, 54);
    table->levels[6] = make(1, 36);
}

// The point (155, 75) gives column 7 and row 3, which holds 26, iron. A gap in the grid holds 0
// and falls out at the end together with the unavailable elements.
int PerTableMenuHitTest(int x, int y) {
    // The range is tested before the division because integer division rounds toward zero: x = 0
    // would give column 0 and hit the first cell from outside the table.
    if (x < 10 || x > 369) return 0;
    int col = (x - 10) / 20, z = 0;
    if (y >= 10 && y <= 149)
        z = kGrids.main[(y - 10) / 20][col];
    else if (y >= 160 && y <= 199)
        z = kGrids.fblock[(y - 160) / 20][col];
    // z > 0 is tested first so that a gap does not take the flag of row 0.
    return z > 0 && kTable[size_t(z)].available ? z : 0;
}

// Rebuilds the full square from the stored inset corner: iron's 152 and 72 become left 150, top
// 70, right 170, bottom 90. The right and bottom edges lie just outside the cell.
Rect PerTableCellRect(int element) {
    if (element < 1 || element >= kElementLUTRows) return Rect{0, 0, 0, 0};
    const ElementCell& c = kTable[size_t(element)];
    return Rect{int16_t(c.top - 2), int16_t(c.left - 2), int16_t(c.top + 18), int16_t(c.left + 18)};
}

// Writes the fills and frames straight into the canvas memory and uses the text calls for the
// symbols. Each cell is finished in the order fill, frame, symbol, so the later parts lie on top.
void PerTableDrawCells(GWorldPtr canvas, const int32_t* level, const Rect& area, int highlighted) {
    if (!canvas) return;
    PixMapHandle pm = GetGWorldPixMap(canvas);
    auto* base = reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm));
    size_t rowBytes = size_t(GetPixRowBytes(pm));
    Rect bounds;
    GetPortBounds(canvas, &bounds);
    // Maps a point to its four bytes, or to null outside the port, and every direct write goes
    // through it. The arithmetic assumes 4 bytes a pixel and subtracts the bounds' origin, since
    // the port need not start at 0.
    auto pixel = [&](int x, int y) -> uint8_t* {
        if (x < bounds.left || x >= bounds.right || y < bounds.top || y >= bounds.bottom) return nullptr;
        return base + size_t(y - bounds.top) * rowBytes + size_t(x - bounds.left) * 4;
    };
    OVFontSpec font = OVThemeFontSpec(kThemeSmallSystemFont);
    OVFontMetrics m{};
    OVGetFontMetrics(font, &m);
    for (int z = 1; z < kElementLUTRows; ++z) {
        Rect cell = PerTableCellRect(z);
        // The edges are half open, so a cell that merely touches the area is skipped. A cell that
        // meets it is filled and framed whole; only its symbol is clipped to the area.
        if (cell.right <= area.left || cell.left >= area.right || cell.bottom <= area.top || cell.top >= area.bottom)
            continue;
        const ElementCell& c = kTable[size_t(z)];
        // A level array replaces the available flags completely: an element marked unavailable
        // still counts as supported when the level flags it.
        bool supported = level ? level[z] != 0 : c.available != 0;
        float alpha = supported ? 1.0f : 0.5f;
        for (int y = cell.top; y < cell.bottom; ++y)
            for (int x = cell.left; x < cell.right; ++x)
                if (uint8_t* p = pixel(x, y)) {
                    // The blend reads the pixel already there, so at alpha 0.5 the background of
                    // the canvas shows through the cell.
                    p[0] = Mix(c.red, p[0], alpha), p[1] = Mix(c.green, p[1], alpha), p[2] = Mix(c.blue, p[2], alpha);
                    p[3] = 255;
                }
        // Frame: white two pixels wide inset by one for the highlighted cell,
        // else black one pixel wide.
        int inset = z == highlighted ? 1 : 0, width = z == highlighted ? 2 : 1;
        // The frame is written unblended, so it is as strong on an unsupported cell as on a
        // supported one.
        uint8_t shade = z == highlighted ? 255 : 0;
        // Each pass draws one ring. Iron's cell spans x 150 to 169: the plain frame lies on 150
        // and 169, the highlighted one on 151 and 168, then on 152 and 167.
        for (int w = 0; w < width; ++w) {
            int l = cell.left + inset + w, t = cell.top + inset + w, r = cell.right - 1 - inset - w,
                b = cell.bottom - 1 - inset - w;
            for (int x = l; x <= r; ++x)
                for (int y : {t, b})
                    if (uint8_t* p = pixel(x, y)) p[0] = p[1] = p[2] = shade;
            for (int y = t; y <= b; ++y)
                for (int x : {l, r})
                    if (uint8_t* p = pixel(x, y)) p[0] = p[1] = p[2] = shade;
        }
        // The symbol, black at the cell's alpha: drawn in the mix of black and
        // the cell colour.
        const uint8_t ink[4] = {Mix(0, uint8_t(c.red * 255), alpha), Mix(0, uint8_t(c.green * 255), alpha),
                                Mix(0, uint8_t(c.blue * 255), alpha), 255};
        std::vector<uint32_t> text = OVDecodeUTF8(c.symbol);
        int width2 = OVMeasureText(font, c.symbol);
        int h = cell.left + (20 - width2) / 2;
        // Glyphs are placed by their baseline. With an ascent of 9 and a descent of 3, the
        // 12-point line leaves 4 above it, and the baseline falls 4 + 9 = 13 below the cell's top.
        int v = cell.top + (20 - (m.ascent + m.descent)) / 2 + m.ascent;
        // The intersection of cell and area, so that a wide symbol cannot run into a neighbouring
        // cell or out of the area to be drawn.
        Rect clip = {std::max(cell.top, area.top), std::max(cell.left, area.left), std::min(cell.bottom, area.bottom),
                     std::min(cell.right, area.right)};
        CGrafPtr saved;
        GDHandle device;
        // The current port is global state: it is saved before the canvas is made current and put
        // back after the text, so the caller goes on drawing where it was.
        GetGWorld(&saved, &device);
        SetGWorld(canvas, nullptr);
        OVDrawGlyphRun(font, text, h, v, ink, clip);
        SetGWorld(saved, device);
    }
}

// ===========================================================================
// The popup menu's content view

namespace {

#define kPerTableMenuClassID CFSTR("com.orvanta.OrvantaModel.PeriodicTableMenu")

// The draw event of the menu content and of the table view: the cells into
// the event's canvas.
OSStatus DrawCellsForEvent(EventRef e, const int32_t* level, int highlighted) {
    // Stays null when the event carries no port, which the test below turns into an error.
    CGrafPtr canvas = nullptr;
    GetEventParameter(e, kEventParamGrafPort, typeGrafPtr, nullptr, sizeof canvas, nullptr, &canvas);
    if (!canvas) return paramErr;
    Rect area;
    // The area is the whole port, so every draw event repaints all the cells the canvas can show.
    GetPortBounds(canvas, &area);
    PerTableDrawCells(canvas, level, area, highlighted);
    return noErr;
}
constexpr UInt32 kMenuContentFeatures = 0x2000000;

// One record for each content view, allocated when the object is constructed and deleted when it
// is destructed. The toolbox hands it back to the handler as its data pointer.
struct MenuContent {
    HIViewRef view;
    UInt32 features;  // the base features plus kMenuContentFeatures
};

OSStatus PerTableMenuContentHandler(EventHandlerCallRef next, EventRef e, void* data) {
    EventClass cls = GetEventClass(e);
    EventKind kind = GetEventKind(e);
    // Construction comes first because no record exists yet and data cannot be used. The new
    // record goes back in the same parameter, now as a plain pointer, and later events carry it.
    if (cls == kEventClassHIObject && kind == kEventHIObjectConstruct) {
        auto* c = new MenuContent{nullptr, 0};
        GetEventParameter(e, kEventParamHIObjectInstance, typeHIObjectRef, nullptr, sizeof c->view, nullptr, &c->view);
        SetEventParameter(e, kEventParamHIObjectInstance, typeVoidPtr, sizeof c, &c);
        return noErr;
    }
    auto* c = static_cast<MenuContent*>(data);
    // Event kinds are numbered separately within each event class, so a control event may share
    // its number with an object event. The class tests in the first two cases let such an event
    // break out to the second switch.
    switch (kind) {
    case kEventHIObjectInitialize:
        if (cls != kEventClassHIObject) break;
        {
            // The base class initialises itself first. Its answer that it did not handle the event
            // is no failure; any other error ends the construction.
            OSStatus st = CallNextEventHandler(next, e);
            if (st != noErr && st != eventNotHandledErr) return st;
            c->features |= kMenuContentFeatures;
            return noErr;
        }
    case kEventHIObjectDestruct:
        if (cls != kEventClassHIObject) break;
        delete c;
        return noErr;
    default: break;
    }
    if (cls != kEventClassControl) return eventNotHandledErr;
    switch (kind) {
    case kEventControlGetOptimalBounds: {
        // The last column ends at x = 370 and the last f row at y = 200, so this size leaves the
        // same 10-point margin that precedes the first cell.
        Rect bounds = {0, 0, 210, 380};
        SetEventParameter(e, kEventParamControlOptimalBounds, typeQDRectangle, sizeof bounds, &bounds);
        return noErr;
    }
    case kEventControlHitTest: {
        HIPoint where = {};
        GetEventParameter(e, kEventParamMouseLocation, typeHIPoint, nullptr, sizeof where, nullptr, &where);
        // The part code is the atomic number, which is also the menu item's number; that identity
        // links hit testing, highlighting and the chosen item.
        ControlPartCode part = ControlPartCode(PerTableMenuHitTest(int(where.x), int(where.y)));
        SetEventParameter(e, kEventParamControlPart, typeControlPartCode, sizeof part, &part);
        return noErr;
    }
    case kEventControlGetPartRegion: {
        ControlPartCode part = 0;
        GetEventParameter(e, kEventParamControlPart, typeControlPartCode, nullptr, sizeof part, nullptr, &part);
        // Zero and the negative codes, which name parts such as the structure and the content, are
        // left to the base menu view.
        if (part <= 0) return eventNotHandledErr;
        Rect cell = PerTableCellRect(part);
        SetEventParameter(e, kEventParamControlRegion, typeQDRectangle, sizeof cell, &cell);
        return noErr;
    }
    // The highlighted part is again an atomic number, and without a level array the available
    // flags decide the shading.
    case kEventControlDraw: return DrawCellsForEvent(e, nullptr, GetControlHilite(c->view));
    default: return eventNotHandledErr;  // scrolling information and the rest
    }
}

// The toolbox delivers only the events listed here, so a new case in the handler needs an entry
// too.
const EventTypeSpec kMenuContentEvents[] = {
    {kEventClassHIObject, kEventHIObjectConstruct},   {kEventClassHIObject, kEventHIObjectInitialize},
    {kEventClassHIObject, kEventHIObjectDestruct},    {kEventClassControl, kEventControlGetOptimalBounds},
    {kEventClassControl, kEventControlHitTest},       {kEventClassControl, kEventControlGetPartRegion},
    {kEventClassControl, kEventControlDraw},
};

// Stays null until a creation has succeeded completely, so a failed attempt is repeated by the
// next call.
MenuRef gPerTableMenu = nullptr;

}  // namespace

OSStatus PerTableMenuCreate(int16_t menuID, OpaqueMenuRef** menu) {
    if (!menu) return paramErr;
    static bool registered = false;
    // A class identifier can be registered once in a process. The flag is set only after success
    // and separately from the menu, so a failed menu creation does not lead to a second
    // registration.
    if (!registered) {
        OSStatus st = HIObjectRegisterSubclass(kPerTableMenuClassID, kHIMenuViewClassID, 0, PerTableMenuContentHandler,
                                               sizeof kMenuContentEvents / sizeof kMenuContentEvents[0],
                                               kMenuContentEvents, nullptr, nullptr);
        if (st != noErr) return st;
        registered = true;
    }
    if (!gPerTableMenu) {
        MenuDefSpec def = {kMenuDefClassID, {kPerTableMenuClassID, nullptr}};
        MenuRef m = nullptr;
        OSStatus st = CreateCustomMenu(&def, menuID, 0, &m);
        if (st != noErr) return st;
        // The items exist for their numbers, since the content view draws the cells itself.
        // Appending one for each element makes item n stand for element n.
        for (int z = 1; z < kElementLUTRows; ++z) AppendMenuItemTextWithCFString(m, CFSTR(""), 0, 0, nullptr);
        gPerTableMenu = m;
    }
    *menu = gPerTableMenu;
    return noErr;
}

// ===========================================================================
// The table view

namespace {

#define kPerTableViewClassID CFSTR("com.orvanta.OrvantaModel.PeriodicTableView")

struct TableView {
    HIViewRef view;
    const int32_t* level;  // not owned: a slot of the palette's level table, or null
};

// All object events are answered before the record is used, since at construction data does not
// point to one. The remaining events rely on the view stored then.
OSStatus TableViewHandler(EventHandlerCallRef, EventRef e, void* data) {
    EventClass cls = GetEventClass(e);
    EventKind kind = GetEventKind(e);
    if (cls == kEventClassHIObject) {
        if (kind == kEventHIObjectConstruct) {
            auto* t = new TableView{nullptr, nullptr};
            GetEventParameter(e, kEventParamHIObjectInstance, typeHIObjectRef, nullptr, sizeof t->view, nullptr,
                              &t->view);
            SetEventParameter(e, kEventParamHIObjectInstance, typeVoidPtr, sizeof t, &t);
            return noErr;
        }
        if (kind == kEventHIObjectDestruct) delete static_cast<TableView*>(data);
        // Initialisation is reported as not handled because this class adds nothing to it;
        // construction has already returned above, and destruction ends with noErr.
        return kind == kEventHIObjectInitialize ? eventNotHandledErr : noErr;
    }
    auto* t = static_cast<TableView*>(data);
    HIRect frame;
    HIViewGetBounds(t->view, &frame);
    switch (kind) {
    case kEventControlDraw: return DrawCellsForEvent(e, t->level, 0);
    case kEventControlHitTest: {
        HIPoint where = {};
        GetEventParameter(e, kEventParamMouseLocation, typeHIPoint, nullptr, sizeof where, nullptr, &where);
        // The whole table is a single part: 1 inside the frame and 0 outside. Unlike the popup
        // menu, this view does not tell elements apart.
        ControlPartCode part = where.x >= 0 && where.y >= 0 && where.x < frame.size.width && where.y < frame.size.height;
        SetEventParameter(e, kEventParamControlPart, typeControlPartCode, sizeof part, &part);
        return noErr;
    }
    case kEventControlGetPartRegion: {
        ControlPartCode part = 0;
        GetEventParameter(e, kEventParamControlPart, typeControlPartCode, nullptr, sizeof part, nullptr, &part);
        // -1 and -2 are the structure and the content of a control; both get the full bounds.
        if (part != -1 && part != -2) return noErr;  // no region, no error
        Rect bounds = {0, 0, int16_t(frame.size.height), int16_t(frame.size.width)};
        SetEventParameter(e, kEventParamControlRegion, typeQDRectangle, sizeof bounds, &bounds);
        return noErr;
    }
    case kEventControlGetData:
    case kEventControlSetData:
        // The level array travels as a pointer-sized value; the caller redraws.
        if (OVControlDataTag(e) != kPerTableLevelTag) return eventNotHandledErr;
        // One call serves reading and writing, working directly on the record's pointer. The array
        // itself stays with its owner and has to outlive its use by the view.
        return OVAnswerControlData(e, &t->level, sizeof t->level, nullptr);
    default: return eventNotHandledErr;
    }
}

const EventTypeSpec kTableViewEvents[] = {
    {kEventClassHIObject, kEventHIObjectConstruct}, {kEventClassHIObject, kEventHIObjectInitialize},
    {kEventClassHIObject, kEventHIObjectDestruct},  {kEventClassControl, kEventControlDraw},
    {kEventClassControl, kEventControlHitTest},     {kEventClassControl, kEventControlGetPartRegion},
    {kEventClassControl, kEventControlGetData},     {kEventClassControl, kEventControlSetData},
};

}  // namespace

OSStatus PerTableViewRegister() {
    static bool registered = false;
    if (registered) return noErr;
    OSStatus st = HIObjectRegisterSubclass(kPerTableViewClassID, kHIViewClassID, 0, TableViewHandler,
                                           sizeof kTableViewEvents / sizeof kTableViewEvents[0], kTableViewEvents,
                                           nullptr, nullptr);
    // The flag follows the result, so a failed registration is tried again by the next call.
    registered = st == noErr;
    return st;
}

OSStatus PerTableViewCreate(HIViewRef* view) {
    if (!view) return paramErr;
    // Registering here as well means that a caller needs no particular order of calls; once the
    // class is known this returns at once.
    OSStatus st = PerTableViewRegister();
    HIObjectRef object = nullptr;
    if (st == noErr) st = HIObjectCreate(kPerTableViewClassID, nullptr, &object);
    *view = reinterpret_cast<HIViewRef>(object);
    return st;
}

OSStatus PerTableViewSetLevel(HIViewRef view, const int32_t* level) {
    // The address of the pointer is passed with the pointer's size, so the view receives the
    // pointer and not the flags. Nothing is redrawn, so the caller has to invalidate the view.
    return SetControlData(view, 0, kPerTableLevelTag, sizeof level, &level);
}

// ===========================================================================
// The palette

namespace {

constexpr SInt32 kLevelMenuID = 1000, kTableViewID = 1001;

// There is one palette at a time, and an all-zero record means that there is none. It owns the
// level arrays to which the table view points.
struct PaletteRec {
    WindowRef window;
    ControlRef levelMenu;
    HIViewRef table;
    LevelTable levels;
} gTablePalette = {};

// The menu's value is the slot index. Values outside 0 to 6 and empty slots both give null, which
// makes the view use the available flags.
const int32_t* LevelOfItem(SInt32 item) {
    return item >= 0 && item < kLevelSlots ? gTablePalette.levels.levels[item] : nullptr;
}

OSStatus PerTablePaletteCommand(EventHandlerCallRef, EventRef event, void*) {
    OSStatus shunted = ShuntMainWindowCloseEvent(event);
    if (shunted != eventNotHandledErr) return shunted;
    HICommand command;
    if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command) ==
            noErr &&
        command.commandID == OVFourCC('P', 'T', 'l', 'v') && gTablePalette.table) {
        PerTableViewSetLevel(gTablePalette.table, LevelOfItem(GetControl32BitValue(gTablePalette.levelMenu)));
        // Setting the level does not repaint, so the view is marked here. The command is still
        // reported as not handled, which lets other handlers see it.
        HIViewSetNeedsDisplay(gTablePalette.table, true);
    }
    return eventNotHandledErr;
}

OSStatus PerTablePaletteWindowSetup(_DocInfo* doc, WindowRef window) {
    SetUserFocusWindow(window);
    gTablePalette.window = window;
    gTablePalette.levelMenu = GetControlByRefID(window, kLevelMenuID);
    // The table takes the place and id of its placeholder in the interface file.
    if (ControlRef placeholder = GetControlByRefID(window, kTableViewID)) {
        HIViewRef view = nullptr;
        // When the view cannot be made the placeholder stays and the table remains null, which the
        // later steps and the command handler check for.
        if (PerTableViewCreate(&view) == noErr) {
            Rect bounds;
            // The bounds are read before the placeholder is disposed of, and the new view takes
            // over the id after that, so two controls do not share it.
            GetControlBounds(placeholder, &bounds);
            ControlRef root = nullptr;
            GetRootControl(window, &root);
            DisposeControl(placeholder);
            EmbedControl(view, root);
            SetControlBounds(view, &bounds);
            ControlID id = {OVFourCC('O', 'v', 'P', 'r'), kTableViewID};
            SetControlID(view, &id);
            gTablePalette.table = view;
        }
    }
    // The arrays must exist before the menu's current item is looked up, or the view would start
    // with a null level.
    LoadLevelElements(&gTablePalette.levels);
    if (gTablePalette.table && gTablePalette.levelMenu)
        PerTableViewSetLevel(gTablePalette.table, LevelOfItem(GetControl32BitValue(gTablePalette.levelMenu)));
    EventTypeSpec update = {kEventClassCommand, kEventCommandUpdateStatus};
    EventTypeSpec process = {kEventClassCommand, kEventCommandProcess};
    OSStatus st = InstallWindowEventHandler(window, NewEHUPP(doc, HandleCommandUpdateStatus), 1, &update, doc, nullptr);
    if (st == noErr)
        st = InstallWindowEventHandler(window, NewEHUPP(doc, PerTablePaletteCommand), 1, &process, doc, nullptr);
    return st;
}

OSStatus PerTablePaletteDispose(_DocInfo* doc, WindowRef) {
    // The arrays are freed before the record is cleared, because the record holds the only owning
    // pointers to them.
    FreeLevelElements(&gTablePalette.levels);
    gTablePalette = PaletteRec{};
    return DisposeDocument(&doc);
}

}  // namespace

OSStatus PerTablePaletteInitDocument(_DocInfo* doc, const void*) {
    doc->setUp = PerTablePaletteWindowSetup;
    doc->closed = PerTablePaletteDispose;
    // Registering the class here reports a failure before the window set-up has to create a view.
    return PerTableViewRegister();
}

// The palette's window, or null. A window disposed without its closed
// callback (DisposeDocumentWindow) leaves the record: it is forgotten here,
// so the Periodic Table item makes a new palette instead of selecting a
// window that is gone.
static WindowRef livePaletteWindow() {
    if (gTablePalette.window && !OVIsLiveWindow(gTablePalette.window)) {
        FreeLevelElements(&gTablePalette.levels);
        gTablePalette = PaletteRec{};
    }
    return gTablePalette.window;
}

WindowRef IsPerTablePaletteVisible() {
    WindowRef w = livePaletteWindow();
    UInt32 latent = 0;
    // A window that is hidden only for the moment, for instance because the application is hidden,
    // counts as visible too.
    return w && (IsWindowVisible(w) || IsWindowLatentVisible(w, &latent)) ? w : nullptr;
}

const int32_t* PerTablePaletteLevel() {
    const int32_t* level = nullptr;
    // Asks the view itself rather than the menu, so the answer is what is really shown. The
    // pointer is borrowed and ends with the palette's level arrays; without a table it is null.
    if (gTablePalette.table)
        GetControlData(gTablePalette.table, 0, kPerTableLevelTag, sizeof level, &level, nullptr);
    return level;
}

void PerTableSelectLevelForMolecule() {
    if (!gTablePalette.levelMenu) return;
    SInt32 chosen = 0;
    _MoleculeView* view = GetCurrentMoleculeView();
    MenuRef menu = GetControlPopupMenuHandle(gTablePalette.levelMenu);
    if (view && view->molecule && menu) {
        const char* basis = view->molecule->calc.basis;
        // Menu items count from 1, so 0 is free to mean that none was found. The loop ends at the
        // first match.
        for (MenuItemIndex i = 1; i <= CountMenuItems(menu) && !chosen; ++i) {
            CFStringRef text = nullptr;
            char buffer[64] = "";
            if (CopyMenuItemTextAsCFString(menu, i, &text) == noErr) {
                CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingUTF8);
                CFRelease(text);
            }
            // The comparison is exact, case included, so the menu's wording has to agree with the
            // molecule's basis name.
            if (strcmp(buffer, basis) == 0) chosen = i;
        }
    }
    // A control pins its value to its range, so the minimum has to be lowered before 0 can be set.
    if (chosen == 0) SetControl32BitMinimum(gTablePalette.levelMenu, 0);  // no item chosen
    SetControl32BitValue(gTablePalette.levelMenu, chosen);
}

void PerTableShowPalette() {
    // The check also drops the record of a window that is gone, so the window selected below
    // exists.
    if (livePaletteWindow()) {
        PerTableSelectLevelForMolecule();
        SelectWindow(gTablePalette.window);
        return;
    }
    WindowRef window = nullptr;
    // The record is filled by PerTablePaletteWindowSetup, not from the local variable.
    NewDocumentNibWindow('pTab', &window, true, nullptr, CFSTR("PeriodicTable"), CFSTR("PeriodicTable"));
}
