// The colour palette: picking up an object's colour, the sliders and preset
// buttons, applying a change to the views, and saving or restoring.
#include "CLMacGUI/shell/ColorPalette.h"

#include <cstdio>
#include <cstring>

#include "CLMacGUI/MacGLX/OpenGL/GLXPickStack.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/model/Residues.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/properties/Plot.h"
#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/shell/ColorWell.h"
#include "CLMacGUI/shell/Commands.h"
#include "CLMacGUI/shell/DocWindows.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "CLMacGUI/surfaces/Surfaces.h"
#include "platform/agl/AGL.h"
#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/qd/QDCanvas.h"
#include "platform/carbon/ui/Nib.h"

namespace {

// Edits one colour word in place through the pointer gPal.edited, which points into the colour
// settings, the element table or a plot axis. pickupColor chooses that word from a view's picked
// object, and ShowColor then copies it to the sliders, texts and swatch. Buttons and sliders write
// the word, after which ApplyPaletteColor pushes it to the views. SaveColors and RestoreColors end
// a session by keeping or undoing the changes. All of it shares the single gPal, which
// ColorPaletteWindowSetup must reset and give a window before the handlers run.
constexpr uint32_t kRGBBits = 0x00FFFFFF;
const Rect kSwatch = {68, 221, 139, 291};  // window coordinates

// The one palette's whole state. The pointers are borrowed: a view, list or plot can go away while
// the palette is open, so edited, backgroundView and listDoc are each checked against the live
// objects before a change is applied through them.
struct PaletteState {
    WindowRef window;
    uint32_t* edited;          // the colour word being edited; null none
    uint32_t defaultColor;     // the default button's value
    uint32_t startColor;       // the value when picked up
    int32_t pickedKind;        // 0 for a background
    _glx* backgroundView;      // whose background is edited, or null
    _DocInfo* listDoc;         // the list whose plot colour is edited, or null
    // Set by the preset buttons and sliders, cleared by SaveColors and RestoreColors. While it is
    // set, Close asks before letting the window go.
    bool changed;
    // Filled by snprintf, so a long object name is cut to 95 characters and stays terminated.
    char label[96];
} gPal = {};

// ------------------------------------------------------------ the controls

void SetStaticText(SInt32 id, const char* text) {
    // Does nothing without a window or when the control is not found, so pickupColor may run with
    // no palette open.
    ControlRef c = gPal.window ? GetControlByRefID(gPal.window, id) : nullptr;
    if (!c) return;
    CFStringRef s = CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
    SetControlData(c, 0, kControlStaticTextCFStringTag, sizeof s, &s);
    CFRelease(s);
    // Draws at once instead of waiting for an update event, so the percentage keeps up while a
    // slider is being dragged.
    Draw1Control(c);
}

// The index in both arrays is the channel number, and 8 times the channel is its shift in the
// colour word: red is the low byte, then green, then blue. Reordering one array alone would mix up
// the channels.
const SInt32 kSliders[3] = {kColorPaletteRed, kColorPaletteGreen, kColorPaletteBlue};
const SInt32 kSliderTexts[3] = {kColorPaletteRedText, kColorPaletteGreenText, kColorPaletteBlueText};

void ShowPercent(int channel, int percent) {
    char text[16];
    snprintf(text, sizeof text, "%3d%%", percent);
    SetStaticText(kSliderTexts[channel], text);
}

// The swatch is painted straight into the window's port and is no control, so DrawContent has to
// call this again after drawing the controls. The caller's port is put back at the end.
void DrawSwatch() {
    if (!gPal.window || !gPal.edited) return;
    GrafPtr saved = nullptr;
    GetPort(&saved);
    SetPort(GetWindowPort(gPal.window));
    auto inset = [](Rect r, int16_t by) { return Rect{int16_t(r.top + by), int16_t(r.left + by), int16_t(r.bottom - by), int16_t(r.right - by)}; };
    Rect r = kSwatch;
    RGBColor black = {0, 0, 0};
    RGBForeColor(&black);
    FrameRect(&r);
    // Two black frames surround the fill. From kSwatch the second frame is {70, 223, 137, 289},
    // and one more pixel inwards leaves {71, 224, 136, 288} for the colour, 64 wide and 65 high.
    r = inset(r, 2);
    FrameRect(&r);
    r = inset(r, 1);
    RGBColor colour;
    unpackToRGBColor(*gPal.edited, &colour);
    RGBForeColor(&colour);
    PaintRect(&r);
    SetPort(saved);
    OVInvalidateWindow(gPal.window);
}

// Sliders, their texts and the swatch follow the edited colour.
void ShowColor() {
    if (!gPal.edited) return;
    for (int channel = 0; channel < 3; ++channel) {
        // The percentage is only a rounded view of the byte; the word itself is not changed here.
        // A byte of 127 shows as 50%, yet stays 127 until its slider is moved.
        int percent = ColorComponentToPercent(int((*gPal.edited >> (8 * channel)) & 0xFF));
        if (ControlRef c = gPal.window ? GetControlByRefID(gPal.window, kSliders[channel]) : nullptr)
            SetControl32BitValue(c, percent);
        ShowPercent(channel, percent);
    }
    DrawSwatch();
}

// ------------------------------------------------------------ applying

// Every axis of every plot of the main view's lists; redraw marks the plots.
void ForEachPlotAxis(void (*fn)(PlotAxis*), bool redraw) {
    // Takes a plain function pointer, so the lambdas passed in cannot capture. Null lists and null
    // axes are skipped, and without a main view's pools nothing is visited.
    MolEntityPools* pools = GetMainMEPPtr();
    if (!pools) return;
    for (int32_t l = 0; l < pools->listCount; ++l) {
        _MoleculeList* list = pools->lists[l];
        for (int32_t p = 0; list && p < list->plotCount; ++p) {
            NPlot* plot = list->plots[p];
            if (plot->xAxis) fn(plot->xAxis);
            for (int32_t c = 0; c < plot->curveCount; ++c)
                if (plot->curves[c]->yAxis) fn(plot->curves[c]->yAxis);
            if (redraw) plot->dirty = 1;
        }
    }
}

// The edited colour may belong to a plot that was deleted since it was
// picked up: then nothing is edited any more.
bool EditedColorLive() {
    if (!gPal.edited) return false;
    if (gPal.pickedKind != kElemPlotAxes && gPal.pickedKind != kElemPlotCurve && gPal.pickedKind != kElemPlotCurve2)
        return true;
    // Statics carry the arguments because the lambda below has to convert to a function pointer.
    // Both are set again on each call, so no result is left over from the last one.
    static const uint32_t* wanted;
    static bool found;
    wanted = gPal.edited;
    found = false;
    // Compares addresses and never reads through the edited pointer, which may already dangle.
    // Only a match with an axis that is still reachable proves it usable.
    ForEachPlotAxis([](PlotAxis* a) { found = found || &a->color == wanted; }, false);
    if (!found) gPal.edited = nullptr;
    return found;
}

// Undoes plot colours since the last CommitPlotColors. Plot axes keep their saved value beside the
// live one, so this needs no preferences.
void RevertPlotColors() {
    ForEachPlotAxis([](PlotAxis* a) { a->color = a->savedColor; }, true);
}

// Makes the present colours the ones RevertPlotColors returns to. It runs when the palette opens
// and at each save.
void CommitPlotColors() {
    ForEachPlotAxis([](PlotAxis* a) { a->savedColor = a->color; }, true);
}

// The view whose background is edited, while it is still a live view.
_glx* BackgroundView() {
    // The array is filled from the front, and the first null ends it. The stored pointer is only
    // compared, not followed, until a live view matches it.
    for (int i = 0; i < kMaxGLXViews && gGLXArray[i]; ++i)
        if (gGLXArray[i] == gPal.backgroundView) return gPal.backgroundView;
    return nullptr;
}

void ApplyPaletteColor() {
    // A background belongs to one view, so only that view is updated. Other colours are shared, so
    // the branch below visits every view.
    if (gPal.backgroundView) {
        _glx* glx = BackgroundView();
        if (!glx) return;  // the view went away since its background was picked up
        for (int i = 0; i < kBackgroundColors && glx->background; ++i) {
            // The palette edits the settings entry, not the view. The entry is found by the name
            // of the view's present background and handed to the view again, so that it takes up
            // the new value.
            const ColorEntry* entry = &colorSettings.entries[kColorFirstBackground + i];
            if (strcmp(entry->name, glx->background->name) == 0) SetGLXBackgroundColor(glx, entry);
        }
        InvalGLXView(glx);
    } else {
        for (int i = 0; i < kMaxGLXViews && gGLXArray[i]; ++i) {
            _glx* glx = gGLXArray[i];
            // The material table is rebuilt inside the view's own context, so that context must be
            // current first. A view without a context, or whose context cannot be made current, is
            // only invalidated.
            if (glx->aglContext && aglSetCurrentContext(glx->aglContext)) {
                DeleteOpenGLMaterialLUT(glx);
                loadOpenGLMaterialLUT(glx);
            }
            InvalGLXView(glx);
        }
    }
    if (gPal.listDoc && gPal.pickedKind == kElemPlotCurve)
        for (int i = 0; i < CountDocuments(); ++i)
            if (GetIndDocument(i) == gPal.listDoc) gPal.listDoc->dirty = 1;  // only while the list is open
}

// ------------------------------------------------------------ picking up

void Edit(uint32_t* colour, uint32_t defaultColor, const char* format, const char* name) {
    // Only records what is edited. The label is formatted now, so the name need not outlive the
    // call; the controls change when pickupColor calls ShowColor.
    gPal.edited = colour;
    gPal.defaultColor = defaultColor;
    snprintf(gPal.label, sizeof gPal.label, format, name);
}

void EditEntry(ColorEntry* entry, const char* format = "%s Color") {
    Edit(&entry->color, entry->defaultColor, format, entry->name);
}

// The view's background; an object kind without a colour of its own says
// so with the bell.
void EditBackground(_MoleculeView* view, int32_t kind) {
    // Falls back to the main view when the given view is null or has no glx. With neither, the
    // bell rings and the word edited before stays in place.
    _glx* glx = view && view->glx ? view->glx : GetMainGLX();
    if (!glx) {
        OVringbell();
        return;
    }
    gPal.backgroundView = glx;
    // A view without a background is treated as having the first one, and the first entry is also
    // kept when no name matches, so entry is never null.
    const ColorEntry* background = glx->background ? glx->background : &colorSettings.entries[kColorFirstBackground];
    ColorEntry* entry = &colorSettings.entries[kColorFirstBackground];
    for (int i = 0; i < kBackgroundColors; ++i)
        if (strcmp(colorSettings.entries[kColorFirstBackground + i].name, background->name) == 0)
            entry = &colorSettings.entries[kColorFirstBackground + i];
    EditEntry(entry, "%s Background Color");
    // A kind other than 0 means something was picked that has no colour here. The background is
    // still loaded for editing, but the label names the kind in hex: kind 26 gives "Unexpected
    // Entity [1a]".
    if (kind != 0) {
        snprintf(gPal.label, sizeof gPal.label, "Unexpected Entity [%lx]", static_cast<unsigned long>(kind));
        OVringbell();
    }
}

void EditPlotAxis(PlotAxis* axis, const char* format, const char* name, _MoleculeList* list) {
    if (!axis) return;
    // The axis's saved colour serves as the default, so the default button returns a plot to its
    // last committed colour, not to a fixed one.
    Edit(&axis->color, axis->savedColor, format, name);
    gPal.listDoc = list ? list->document : nullptr;
}

// The list whose plot holds the curve, or null.
_MoleculeList* ListOfCurve(const PlotCurve* curve) {
    // Searches by address through every plot of the main view's lists. Null lists are passed over.
    MolEntityPools* pools = GetMainMEPPtr();
    for (int32_t l = 0; pools && l < pools->listCount; ++l)
        for (int32_t p = 0; pools->lists[l] && p < pools->lists[l]->plotCount; ++p) {
            const NPlot* plot = pools->lists[l]->plots[p];
            for (int32_t c = 0; c < plot->curveCount; ++c)
                if (plot->curves[c] == curve) return pools->lists[l];
        }
    return nullptr;
}

void PickUpPlot(int32_t kind, void* object) {
    if (kind == kElemPlotAxes) {
        // The kind decides what the untyped pointer is: axes are picked as the plot itself, both
        // curve kinds as a PlotCurve. A wrong kind would make these casts read the wrong
        // structure.
        auto* plot = static_cast<NPlot*>(object);
        EditPlotAxis(plot->xAxis, "%s Color", plot->name ? GetOVStringBuffer(plot->name) : "", plot->list);
        return;
    }
    auto* curve = static_cast<PlotCurve*>(object);
    // A curve has no colour word of its own here; its y axis holds it. The axis title, or an empty
    // string when there is none, supplies the name in the label.
    PlotAxis* axis = curve->yAxis;
    const char* name = axis && axis->data.title ? GetOVStringBuffer(axis->data.title) : "";
    EditPlotAxis(axis, "%s [Curve] Color", name, ListOfCurve(curve));
}

// Returns false for a residue that is neither nucleotide nor peptide, or has no record, and
// pickupColor then falls back to the background.
bool PickUpResidue(const _resRec* residue) {
    if (residue->kind == kResidueNucleotide && residue->record) {
        int base = static_cast<const _NucleotideRec*>(residue->record)->base;
        // An index outside the table uses the group's first entry: a base of -1 edits
        // kColorFirstNucleotide itself.
        EditEntry(&colorSettings.entries[kColorFirstNucleotide + (base >= 0 && base < kNucleotideColors ? base : 0)]);
        return true;
    }
    if (residue->kind == kResiduePeptide && residue->record) {
        int acid = static_cast<const _pepRec*>(residue->record)->aminoAcid;
        EditEntry(&colorSettings.entries[kColorFirstPeptide + (acid >= 0 && acid < kAminoAcidColors ? acid : 0)]);
        return true;
    }
    return false;
}

}  // namespace

// ================================================================ interface

void pickupColor(_MoleculeView* view) {
    // Cleared first because ApplyPaletteColor branches on backgroundView. A leftover view from an
    // earlier pick would make an atom's new colour go to a background update only.
    gPal.backgroundView = nullptr;
    gPal.listDoc = nullptr;
    const int32_t kind = view ? view->pickKind : 0;
    void* object = view ? view->pickedObject : nullptr;
    gPal.pickedKind = kind;
    bool done = object != nullptr;
    // Without an object the kind is taken as 0, which ends in the default case and so in
    // EditBackground.
    switch (object ? kind : 0) {
    case kElemAtom: {
        int z = static_cast<_Center*>(object)->atomicNumber;
        // Atomic numbers outside the table share row 0.
        EditEntry(&atomLUT[z >= 0 && z < kAtomLUTRows ? z : 0]);
        break;
    }
    case kElemBond: EditEntry(&colorSettings.entries[kColorSpoke]); break;
    case kElemSurface: {
        const _IsoEntity* entity = static_cast<sur*>(object)->owner;
        // Only a surface whose owner has pdisp of 0 or less has the plain surface colour. With
        // pdisp 1, for instance, the pick goes on to EditBackground, which rings the bell.
        done = entity && entity->pdisp <= 0;
        if (done) EditEntry(&colorSettings.entries[kColorSurface]);
        break;
    }
    case kElemSurfacePlus: EditEntry(&colorSettings.entries[kColorPositiveMO]); break;
    case kElemSurfaceMinus: EditEntry(&colorSettings.entries[kColorNegativeMO]); break;
    case kElemSlice: EditEntry(&colorSettings.entries[kColorPlane], "%s Background Color"); break;
    case kElemPlotAxes: case kElemPlotCurve: case kElemPlotCurve2: PickUpPlot(kind, object); break;
    case kElemResidue: done = PickUpResidue(static_cast<_resRec*>(object)); break;
    case kElemHBond:
        EditEntry(&colorSettings.entries[kColorHBond]);
        snprintf(gPal.label, sizeof gPal.label, "Hydrogen Bond Color");
        break;
    default: done = false; break;
    }
    if (!done) EditBackground(view, kind);
    // Taken after the word is chosen and before any control can alter it, so the start button can
    // bring this value back.
    gPal.startColor = gPal.edited ? *gPal.edited : 0;
    SetStaticText(kColorPaletteLabel, gPal.label);
    ShowColor();
}

uint32_t* ColorPaletteEditedColor() { return gPal.window ? gPal.edited : nullptr; }
const char* ColorPaletteLabel() { return gPal.label; }
bool ColorPaletteChanged() { return gPal.changed; }

WindowRef IsColorPaletteVisible() {
    // Other code can destroy the window. The whole state is dropped then, so no later call uses a
    // dead window or an old colour pointer.
    if (gPal.window && !OVIsLiveWindow(gPal.window)) gPal = PaletteState{};  // closed from outside
    if (!gPal.window) return nullptr;
    UInt32 latent = 0;
    // A latently visible window, one the system is hiding for the moment, still counts as visible.
    return IsWindowVisible(gPal.window) || IsWindowLatentVisible(gPal.window, &latent) ? gPal.window : nullptr;
}

namespace {

void DisposePalette() {
    // The state is cleared before the window is disposed of, so code that runs during the disposal
    // finds no palette and no edited colour.
    WindowRef window = gPal.window;
    gPal.window = nullptr;
    gPal.edited = nullptr;
    DisposeDocumentWindow(window);
}

// Clearing the flag last keeps Close from asking about changes that were just stored.
void SaveColors() {
    setColors();
    CommitPlotColors();
    gPal.changed = false;
}

// The settings are read back before the views are updated, since ApplyPaletteColor shows whatever
// the tables then hold. Plot axes are reverted on their own, from their saved colours.
void RestoreColors() {
    getColors();
    setColors();
    ApplyPaletteColor();
    RevertPlotColors();
    gPal.changed = false;
}

void SetEdited(uint32_t rgb) {
    if (!EditedColorLive()) return;
    *gPal.edited = (*gPal.edited & ~kRGBBits) | (rgb & kRGBBits);
    ShowColor();
}

void ControlHit(SInt32 id) {
    switch (id) {
    case kColorPaletteStart:
        SetEdited(gPal.startColor);
        gPal.changed = true;
        ApplyPaletteColor();
        break;
    case kColorPaletteDefault: case kColorPaletteWhite: case kColorPaletteBlack:
        gPal.changed = true;
        SetEdited(id == kColorPaletteDefault ? gPal.defaultColor : id == kColorPaletteWhite ? kRGBBits : 0);
        ApplyPaletteColor();
        break;
    // ColorSliderAction has already written the colour while the slider moved, so all that is left
    // is to mark the change and bring the views up to date.
    case kColorPaletteRed: case kColorPaletteGreen: case kColorPaletteBlue:
        gPal.changed = true;
        ApplyPaletteColor();
        break;
    case kColorPaletteCancel:
        RestoreColors();
        DisposePalette();
        break;
    case kColorPaletteOK:
        SaveColors();
        DisposePalette();
        break;
    default: break;
    }
}

void ColorSliderAction(ControlRef slider, ControlPartCode part) {
    // Part 0 means the pointer has left the slider during tracking, so the colour keeps its last
    // value. A plot deleted meanwhile ends the editing here too.
    if (!part || !EditedColorLive()) return;
    for (int channel = 0; channel < 3; ++channel) {
        if (GetControlByRefID(gPal.window, kSliders[channel]) != slider) continue;
        int percent = GetControl32BitValue(slider);
        uint32_t shift = 8 * uint32_t(channel);
        *gPal.edited = (*gPal.edited & ~(0xFFu << shift)) | (uint32_t(PercentToColorComponent(percent)) << shift);
        ShowPercent(channel, percent);
        DrawSwatch();
    }
}

OSStatus ContentClick(EventHandlerCallRef, EventRef event, void*) {
    Point where = {0, 0};
    GetEventParameter(event, kEventParamMouseLocation, typeQDPoint, nullptr, sizeof where, nullptr, &where);
    UInt32 modifiers = 0;
    GetEventParameter(event, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof modifiers, nullptr, &modifiers);
    SetUserFocusWindow(gPal.window);
    Rect content;
    GetWindowBounds(gPal.window, kWindowContentRgn, &content);
    // The event gives a global position, while the control call wants one relative to the content.
    // With the content at top 100 and left 200, a click at v 150, h 230 becomes 50, 30.
    Point local = {int16_t(where.v - content.top), int16_t(where.h - content.left)};
    ControlRef hit = nullptr;
    if (CtlMouseClick(gPal.window, local, modifiers, &hit, nullptr) != kControlNoPart && hit) {
        ControlID id = {0, 0};
        GetControlID(hit, &id);
        // May dispose of the palette, as OK and Cancel do, so neither the window nor the control
        // may be used after this call.
        ControlHit(id.id);
    }
    return noErr;
}

OSStatus KeyDown(EventHandlerCallRef, EventRef event, void*) {
    UInt32 code = 0, modifiers = 0;
    char character = 0;
    GetEventParameter(event, kEventParamKeyCode, typeUInt32, nullptr, sizeof code, nullptr, &code);
    GetEventParameter(event, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof modifiers, nullptr, &modifiers);
    GetEventParameter(event, kEventParamKeyMacCharCodes, typeChar, nullptr, sizeof character, nullptr, &character);
    if (code == 36 || character == 3 || ((modifiers & cmdKey) && code == 47)) {
        // The button must be looked up before DisposePalette clears gPal.window. The two calls
        // after it are the ones ControlHit makes for OK.
        if (ControlRef ok = GetControlByRefID(gPal.window, kColorPaletteOK)) AppButtonPress(ok);
        SaveColors();
        DisposePalette();
        return noErr;
    }
    // Other keys go to the window's controls. The result is ignored and noErr returned, so no key
    // is passed on from here.
    CtlKeyClick(gPal.window, event, nullptr, nullptr);
    return noErr;
}

OSStatus Close(EventHandlerCallRef next, EventRef event, void*) {
    // OK and Cancel clear the flag before they dispose of the window, so only closing with unsaved
    // changes brings up the question.
    if (gPal.changed) {
        int answer = NewCenteredAlert(kAlertNoteAlert, "Save color changes?", nullptr, "Save", "Cancel", "Don't Save",
                                      1, 0);
        // Any result but eventNotHandledErr stops the event, so the standard close does not follow
        // and the palette stays open with its changes.
        if (answer == kAlertResultCancel || answer == 0) return userCanceledErr;
        if (answer == kAlertResultDefault) SaveColors();
        else RestoreColors();
    }
    return CallNextEventHandler(next, event);
}

OSStatus DrawContent(EventHandlerCallRef, EventRef, void*) {
    ControlRef root = nullptr;
    // Drawing the root draws the controls embedded in it. The swatch comes afterwards, so that
    // they cannot cover it.
    if (gPal.window && GetRootControl(gPal.window, &root) == noErr) Draw1Control(root);
    DrawSwatch();
    return noErr;
}

// The controls from their resources, embedded as the palette lays them out.
OSStatus CreateColorPaletteControls(WindowRef window, ControlRef root) {
    struct Placement {
        SInt32 id;
        SInt32 container;  // 0: the root
    } const placements[] = {
        {4500, 0}, {4501, 0}, {4502, 0}, {4503, 0}, {4504, 4503}, {4505, 4504}, {4506, 4504}, {4507, 4504},
        {4508, 4504}, {4515, 4503}, {4516, 4503}, {4517, 4503}, {4510, 4503}, {4511, 4503}, {4512, 4503},
        {4520, 4503}, {4521, 4503}, {4522, 4503}, {4530, 0}, {4531, 0},
    };
    // Order matters: a container is looked up by its reference, so it must be made before what it
    // holds, as 4503 comes before 4504, and 4504 before 4505 to 4508. Each number is both the
    // resource ID and the control reference.
    for (const Placement& p : placements) {
        ControlRef c = GetNewControl(int16_t(p.id), window);
        // One missing resource ends the set-up with resNotFound, before any event handler is
        // installed.
        if (!c) return resNotFound;
        SetControlRefID(c, p.id);
        EmbedControl(c, p.container ? GetControlByRefID(window, p.container) : root);
    }
    for (SInt32 id : kSliders) SetControlAction(GetControlByRefID(window, id), ColorSliderAction);
    return noErr;
}

OSStatus ColorPaletteWindowSetup(_DocInfo* doc, WindowRef window) {
    // Clears what an earlier palette left. The window is set right after, since the control
    // lookups and drawing further down go through gPal.window.
    gPal = PaletteState{};
    gPal.window = window;
    SetWindowTitleWithCFString(window, CFSTR("Colors"));
    ControlRef root = nullptr;
    // Uses the root the window already has and makes one only if there is none.
    if (GetRootControl(window, &root) != noErr) CreateRootControl(window, &root);
    if (OSStatus s = CreateColorPaletteControls(window, root)) return s;
    struct Handler {
        EventHandlerProcPtr proc;
        EventTypeSpec spec;
    } const handlers[] = {
        {ContentClick, {kEventClassWindow, kEventWindowClickContentRgn}},
        {KeyDown, {kEventClassKeyboard, kEventRawKeyDown}},
        {Close, {kEventClassWindow, kEventWindowClose}},
        {DrawContent, {kEventClassWindow, kEventWindowDrawContent}},
        {HandleCommandUpdateStatus, {kEventClassCommand, kEventCommandUpdateStatus}},
    };
    for (const Handler& h : handlers)
        if (OSStatus s = InstallWindowEventHandler(window, NewEHUPP(doc, h.proc), 1, &h.spec, doc, nullptr)) return s;
    // Cancel reverts plot colours to what they were now.
    CommitPlotColors();
    // Comes after the commit because EditPlotAxis takes the saved colour as its default, so the
    // default button gives a plot the colour it had on opening.
    pickupColor(GetCurrentMoleculeView());
    return noErr;
}

// The document's closed callback. It clears the window and edited colour, so a close that did not
// come through DisposePalette leaves no stale pointers in them.
OSStatus ColorPaletteDispose(_DocInfo* doc, WindowRef) {
    gPal.window = nullptr;
    gPal.edited = nullptr;
    return DisposeDocument(&doc);
}

}  // namespace

// Makes no window; it only records the callbacks and window settings. The controls are built when
// setUp is called with the finished window.
OSStatus ColorPaletteInitDocument(_DocInfo* doc, const void*) {
    doc->setUp = ColorPaletteWindowSetup;
    doc->closed = ColorPaletteDispose;
    doc->windowResID = kColorPaletteWindowID;
    doc->windowClass = kFloatingWindowClass;
    doc->windowAttributes = kWindowCloseBoxAttribute | kWindowCollapseBoxAttribute | kWindowStandardHandlerAttribute;
    return noErr;
}

OSStatus ShowColorPalette() {
    // The state holds one palette, so a live window is brought forward instead of opening a
    // second. If the window has died, a new one is opened and its set-up resets the state.
    if (gPal.window && OVIsLiveWindow(gPal.window)) {
        BringToFront(gPal.window);
        return noErr;
    }
    WindowRef window = nullptr;
    return NewDocumentWindow('Colr', &window, true);
}
