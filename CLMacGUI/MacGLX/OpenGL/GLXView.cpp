// The view record, colours, material and property tables, the marquee,
// orientGlobal and OVmap (see GLXView.h).
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "CLMacGUI/MacGLX/OpenGL/SceneLayout.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/VectorMath.h"
#include "CLMacGUI/model/Preferences.h"
#include "platform/carbon/controls/Controls.h"

// Holds the views from the front with no gaps: newGLX fills the first empty slot, FreeGLX closes
// the gap it leaves, and GetMainGLX stops at the first null.
_glx* gGLXArray[kMaxGLXViews] = {};
// Both tables are filled together, so one index gives a property colour here and its luminance in
// the second table.
PropertyLUTEntry pLUT[kPropertyLUTSize];
PropertyLUTEntry pLUTbr[kPropertyLUTSize];

// ================================================================= record

_glx* newGLX() {
    // The record starts as zeros, so its pointers are null and its list slots empty until clearGLX
    // or initGLX sets the defaults.
    auto* glx = static_cast<_glx*>(std::calloc(1, sizeof(_glx)));
    if (!glx) return nullptr;
    // When all slots are taken the view is still returned, but unlisted, so GetMainGLX cannot find
    // it.
    for (_glx*& slot : gGLXArray)
        if (!slot) {
            slot = glx;
            break;
        }
    return glx;
}

void FreeGLX(_glx** glx) {
    if (!glx || !*glx) return;
    for (int i = 0; i < kMaxGLXViews; ++i)
        if (gGLXArray[i] == *glx) {
            // Later views move down one place, which keeps the list free of gaps for the lookup
            // that stops at the first null.
            for (int j = i; j + 1 < kMaxGLXViews; ++j) gGLXArray[j] = gGLXArray[j + 1];
            gGLXArray[kMaxGLXViews - 1] = nullptr;
            break;
        }
    // The view owns its name records, so they go before the record that points to them.
    std::free((*glx)->names.records);
    std::free(*glx);
    *glx = nullptr;
}

// The defaults that clearing and resetting share.
static void setViewDefaults(_glx* glx) {
    glx->eye = 2;
    glx->orthographic = preferences.projection == 1;
    // An orthographic view has no eye distance; the preference is still kept in frontDistance for
    // either projection.
    glx->eyeDistance = glx->orthographic ? 0 : preferences.fdistance;
    glx->transX = glx->transY = glx->transZ = 0;
    glx->scale = kDefaultViewScale;
    // Depth runs half of initScale to each side of zero, the same measure AdjustGLX uses for the
    // shorter side of the view.
    glx->zNear = -0.5f * initScale;
    glx->zFar = 0.5f * initScale;
    glx->stereo = 0;
    glx->swapOnDraw = 1;
    glx->redrawLevel = 2;
    glx->fieldOfView = static_cast<float>(preferences.fieldviewy);
    glx->frontDistance = preferences.fdistance;
    glx->ballSpokeRatio = preferences.ballspokeratio;
    glx->tubeRadius = preferences.tuberadius;
    glx->wireWidth = preferences.wirewidth;
    glx->meshWidth = preferences.meshwidth;
    glx->lastMouse.v = glx->lastMouse.h = -1;
    glx->lightFace = GL_FRONT;
    glx->resolution = 1;
}

void clearGLX(WindowRef window, _glx* glx) {
    if (!glx) return;
    // Keep the view's listing and its name table across the zero fill.
    GLXNameTable names = glx->names;
    int32_t isMain = glx->isMain;
    std::memset(glx, 0, sizeof *glx);
    glx->names = names;
    // The saved table keeps its allocated buffer but starts empty, so names can be added again
    // without a new allocation.
    glx->names.count = 0;
    glx->isMain = isMain;
    // Has to follow the zero fill, which would wipe the defaults. The window and stipple pattern
    // are set last for the same reason.
    setViewDefaults(glx);
    glx->window = window;
    glx->stipplePattern = 8;
}

void initGLX(_glx* glx) {
    if (!glx) return;
    // Resets a view in use and, unlike clearGLX, leaves the other fields standing, among them the
    // window, its rectangle and the material lists.
    clearPickStack(glx);
    // Stopping the marquee can redraw at once, so it happens before the view's state is reset.
    KillAnts(glx);
    glx->current = nullptr;
    setViewDefaults(glx);
    glx->buildFlag = 0;
    glx->pickRect = Rect {};
    glx->pickPoint = Point {};
    glx->picking = 0;
    glx->pickHits = 0;
    glx->pickMask = 0;
    glx->stippleMode = 0;
}

int AdjustGLX(_glx* glx) {
    // Takes right and bottom as the size, so the rectangle is expected to start at 0, 0.
    glx->width = glx->rect.right;
    glx->height = glx->rect.bottom;
    glx->aspect = glx->width > 0 ? static_cast<float>(glx->height) / static_cast<float>(glx->width) : 1.0f;
    const float s = initScale;
    // The shorter side spans initScale and the longer one grows in proportion, so shapes are not
    // stretched. At 800 by 400 the aspect is 0.5 and the horizontal range runs from -s to s, the
    // vertical from -s/2 to s/2; at 400 by 800 the two ranges change places.
    if (glx->aspect < 1) {
        glx->orthoLeft = -0.5f * s / glx->aspect;
        glx->orthoRight = 0.5f * s / glx->aspect;
        glx->orthoBottom = -0.5f * s;
        glx->orthoTop = 0.5f * s;
    } else {
        glx->orthoLeft = -0.5f * s;
        glx->orthoRight = 0.5f * s;
        glx->orthoBottom = -0.5f * s * glx->aspect;
        glx->orthoTop = 0.5f * s * glx->aspect;
    }
    glx->pixelSize = glx->height > 0 ? static_cast<float>(kPixelSizeFactor / glx->height) : 0;
    // glViewport acts on the current context, so it is called just when that context is this
    // view's own; otherwise another view's viewport would change.
    if (glx->aglContext && aglGetCurrentContext() == glx->aglContext) glViewport(0, 0, glx->width, glx->height);
    return 0;
}

uint32_t SetGLXBackgroundColor(_glx* glx, const ColorEntry* entry) {
    // Keeps the pointer as well as the channel values, so the entry must outlive its use as the
    // background.
    glx->background = entry;
    uint8_t r, g, b, a;
    unpackColor(entry->color, &r, &g, &b, &a);
    glx->backgroundRed = r / 255.0f;
    glx->backgroundGreen = g / 255.0f;
    glx->backgroundBlue = b / 255.0f;
    return entry->color;
}

_glx* GetWindowGLX(WindowRef window) {
    if (!window) return nullptr;
    // The property holds the whole pointer.
    _glx* glx = nullptr;
    UInt32 size = 0;
    // The size is checked too, so a property of another length is not taken for a pointer.
    if (GetWindowProperty(window, 'OvPr', 'cGLX', sizeof glx, &size, &glx) != noErr || size != sizeof glx)
        return nullptr;
    return glx;
}

_glx* GetMainGLX() {
    // The view layer does not know the main window: the shell marks the view
    // it made there (isMain).
    for (_glx* glx : gGLXArray) {
        // The list has no gaps, so the first null is its end.
        if (!glx) break;
        if (glx->isMain) return glx;
    }
    return nullptr;
}

// ================================================================ colours

uint32_t packColor(int red, int green, int blue, int alpha) {
    // Red takes the lowest byte and alpha the highest: opaque red is 0xFF0000FF. A channel outside
    // 0 to 255 keeps its low eight bits and is not clamped.
    return static_cast<uint32_t>(red & 0xff) | static_cast<uint32_t>(green & 0xff) << 8 |
           static_cast<uint32_t>(blue & 0xff) << 16 | static_cast<uint32_t>(alpha & 0xff) << 24;
}

void unpackColor(uint32_t packed, uint8_t* red, uint8_t* green, uint8_t* blue, uint8_t* alpha) {
    *red = packed & 0xff;
    *green = (packed >> 8) & 0xff;
    *blue = (packed >> 16) & 0xff;
    *alpha = (packed >> 24) & 0xff;
}

void unpackToRGBColor(uint32_t packed, RGBColor* rgb) {
    uint8_t r, g, b, a;
    unpackColor(packed, &r, &g, &b, &a);
    // Widens a byte to the 16-bit Carbon range by a shift of eight bits, so 255 becomes 65280 and
    // not 65535.
    rgb->red = static_cast<uint16_t>(r * 256);
    rgb->green = static_cast<uint16_t>(g * 256);
    rgb->blue = static_cast<uint16_t>(b * 256);
}

void unpackNearColor(uint32_t colour, uint32_t background, uint8_t* red, uint8_t* green, uint8_t* blue,
                     uint8_t* alpha) {
    uint8_t r, g, b, a, br, bg, bb, ba;
    unpackColor(colour, &r, &g, &b, &a);
    unpackColor(background, &br, &bg, &bb, &ba);
    // Sums the channel differences to judge whether the colour stands out from the background. A
    // grey of 10, 10, 10 on black gives 30, which is not above 63, so 32, 32, 32 is used instead.
    // The colour's own alpha is dropped and the result is opaque.
    int distance = std::abs(r - br) + std::abs(g - bg) + std::abs(b - bb);
    if (distance > 63) {
        *red = r, *green = g, *blue = b;
    } else {
        *red = static_cast<uint8_t>(br + 32);
        *green = static_cast<uint8_t>(bg + 32);
        *blue = static_cast<uint8_t>(bb + 32);
    }
    *alpha = 255;
}

static float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

void hsv2rgb(float hue, float saturation, float value, float* red, float* green, float* blue) {
    hue = hue < 0 ? 0 : (hue > 360 ? 360 : hue);
    saturation = clamp01(saturation);
    value = clamp01(value);
    if (saturation == 0) {
        *red = *green = *blue = value;
    } else if (hue < 360) {
        // Splits the hue into sectors of 60 degrees and a fraction within one. Hue 90 at full
        // saturation and value gives h = 1.5, sector 1 and f = 0.5, so q = 0.5 and the colour is
        // (0.5, 1, 0).
        float h = hue / 60;
        int sector = static_cast<int>(h);
        float f = h - static_cast<float>(sector);
        // p is the lowest channel of the sector, q falls as the hue moves through it, and t rises.
        float v = value, p = v * (1 - saturation), q = v * (1 - saturation * f), t = v * (1 - saturation * (1 - f));
        switch (sector) {
        case 0: *red = v, *green = t, *blue = p; break;
        case 1: *red = q, *green = v, *blue = p; break;
        case 2: *red = p, *green = v, *blue = t; break;
        case 3: *red = p, *green = q, *blue = v; break;
        case 4: *red = t, *green = p, *blue = v; break;
        default: *red = v, *green = p, *blue = q; break;
        }
    }
    *red = clamp01(*red);
    *green = clamp01(*green);
    *blue = clamp01(*blue);
}

// ============================================================== materials

// Compiles a colour under a material record into the list.
static void compileMaterial(GLuint list, float r, float g, float b, const float* record, float alpha) {
    // Ambient, diffuse and emission scale the colour by the record's factors. Specular takes its
    // factor alone, so highlights stay grey whatever the colour. The settings are compiled for
    // both faces, and running the list later replaces them all at once.
    const float ambient[4] = {r * record[kMatAmbient], g * record[kMatAmbient], b * record[kMatAmbient], alpha};
    const float diffuse[4] = {r * record[kMatDiffuse], g * record[kMatDiffuse], b * record[kMatDiffuse], alpha};
    const float specular[4] = {record[kMatSpecular], record[kMatSpecular], record[kMatSpecular], alpha};
    const float emission[4] = {r * record[kMatEmission], g * record[kMatEmission], b * record[kMatEmission], alpha};
    glNewList(list, GL_COMPILE);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, emission);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, record[kMatShininess]);
    glEndList();
}

// A new list (deleting the slot's previous one) of a colour under a record.
static void makeMaterial(GLuint* slot, float r, float g, float b, const float* record) {
    // Deleting first lets a slot be rebuilt without leaking its list. Zero means an empty slot, so
    // slots must start as zero.
    if (*slot) glDeleteLists(*slot, 1);
    *slot = glGenLists(1);
    compileMaterial(*slot, r, g, b, record, record[kMatAlpha]);
}

static void makeEntryMaterial(GLuint* slot, int colourIndex, int record) {
    uint8_t r, g, b, a;
    // Colours and material records are separate tables, so several colours can share one record,
    // as the residue materials do.
    unpackColor(colorSettings.entries[colourIndex].color, &r, &g, &b, &a);
    makeMaterial(slot, r / 255.0f, g / 255.0f, b / 255.0f, colorSettings.materials[record]);
}

void loadOpenGLMaterialLUT(_glx* glx) {
    // Needs the view's OpenGL context to be current, since lists belong to a context. This slot,
    // like the spoke, element and arrow ones, is assigned without deleting an older list, so
    // DeleteOpenGLMaterialLUT has to run before a second load.
    glx->materialDefault = glGenLists(1);
    glNewList(glx->materialDefault, GL_COMPILE);
    {
        const float ambient[4] = {0.05f, 0.05f, 0, 1}, diffuse[4] = {0.6f, 0.6f, 0, 1},
                    specular[4] = {0.3f, 0.3f, 0.3f, 1};
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
        glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 60);
    }
    glEndList();

    glx->materialSpoke = glGenLists(1);
    glNewList(glx->materialSpoke, GL_COMPILE);
    {
        uint8_t r, g, b, a;
        unpackColor(colorSettings.entries[kColorSpoke].color, &r, &g, &b, &a);
        // The colour goes into the ambient term and diffuse is black, so apart from highlights the
        // spoke's shade does not depend on its angle to the light.
        const float ambient[4] = {r / 255.0f, g / 255.0f, b / 255.0f, 1}, diffuse[4] = {0, 0, 0, 1},
                    specular[4] = {0.94f, 0.94f, 0.94f, 1};
        glMaterialfv(GL_FRONT, GL_AMBIENT, ambient);
        glMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
        glMaterialfv(GL_FRONT, GL_SPECULAR, specular);
        glMaterialf(GL_FRONT, GL_SHININESS, 10);
    }
    glEndList();

    const auto& m = colorSettings.materials;
    makeEntryMaterial(&glx->materialNegativeMO, kColorNegativeMO, kMaterialNegativeLobe);
    // The alternate lobes have fixed colours but share the records of the standard ones, so a
    // changed lobe finish shows in both.
    makeMaterial(&glx->materialNegativeMOAlt, 1, 1, 0, m[kMaterialNegativeLobe]);
    makeEntryMaterial(&glx->materialPositiveMO, kColorPositiveMO, kMaterialPositiveLobe);
    makeMaterial(&glx->materialPositiveMOAlt, 0.4f, 0.4f, 0, m[kMaterialPositiveLobe]);
    makeEntryMaterial(&glx->materialSurface, kColorSurface, kMaterialSurface);
    makeEntryMaterial(&glx->materialTransition, kColorTransition, kMaterialTransition);
    makeEntryMaterial(&glx->materialSearch, kColorSearch, kMaterialSearch);
    makeEntryMaterial(&glx->materialRibbon, kColorRibbon, kMaterialResidue);
    makeEntryMaterial(&glx->materialValence, kColorValence, kMaterialResidue);
    for (int i = 0; i < kNucleotideColors; ++i)
        makeEntryMaterial(&glx->materialNucleotide[i], kColorFirstNucleotide + i, kMaterialResidue);
    for (int i = 0; i < kAminoAcidColors; ++i)
        makeEntryMaterial(&glx->materialPeptide[i], kColorFirstPeptide + i, kMaterialResidue);
    for (int i = 0; i < kSecondaryColors; ++i)
        makeEntryMaterial(&glx->materialSecondary[i], kColorFirstSecondary + i, kMaterialResidue);
    for (int i = 0; i < kChainColors; ++i)
        makeEntryMaterial(&glx->materialChain[i], kColorFirstChain + i, kMaterialResidue);

    // Element lists: one contiguous range indexed by atomic number, opaque.
    const float* element = m[kMaterialElement];
    // One call reserves the whole range, so an element's list is simply this base plus its atomic
    // number; carbon is base + 6.
    glx->elementMaterialBase = glGenLists(kAtomLUTRows);
    for (int z = 0; z < kAtomLUTRows; ++z) {
        uint8_t r, g, b, a;
        unpackColor(atomLUT[z].color, &r, &g, &b, &a);
        // Passes alpha 1 in place of the record's own alpha, which is what keeps atoms opaque.
        compileMaterial(glx->elementMaterialBase + static_cast<GLuint>(z), r / 255.0f, g / 255.0f, b / 255.0f,
                        element, 1);
    }
    glx->materialArrow = glGenLists(1);
    compileMaterial(glx->materialArrow, 1, 0, 0, element, 1);
}

void DeleteOpenGLMaterialLUT(_glx* glx) {
    GLuint* singles[] = {&glx->materialDefault,     &glx->materialSpoke,         &glx->materialSurface,
                         &glx->materialNegativeMO,  &glx->materialPositiveMO,    &glx->materialTransition,
                         &glx->materialNegativeMOAlt, &glx->materialPositiveMOAlt, &glx->materialArrow,
                         &glx->materialValence,     &glx->materialRibbon,        &glx->materialSearch};
    // Slots return to zero once deleted, so a second call does nothing and makeMaterial sees them
    // as empty. Needs the same current context as the load.
    for (GLuint* list : singles) {
        if (*list) glDeleteLists(*list, 1);
        *list = 0;
    }
    // The element lists were reserved as one range, so they are deleted as one with the same
    // count.
    if (glx->elementMaterialBase) glDeleteLists(glx->elementMaterialBase, kAtomLUTRows);
    glx->elementMaterialBase = 0;
    auto deleteAll = [](GLuint* lists, int count) {
        for (int i = 0; i < count; ++i) {
            if (lists[i]) glDeleteLists(lists[i], 1);
            lists[i] = 0;
        }
    };
    deleteAll(glx->materialNucleotide, kNucleotideColors);
    deleteAll(glx->materialPeptide, kAminoAcidColors);
    deleteAll(glx->materialSecondary, kSecondaryColors);
    deleteAll(glx->materialChain, kChainColors);
}

// One entry of both tables from a colour (0 to 1 channels).
static void setPropertyEntry(int i, float r, float g, float b) {
    // The surface material's factors are built into the tables, so loadPropertyLUT must run again
    // after they change.
    const float d = colorSettings.materials[kMaterialSurface][kMatDiffuse];
    const float a = colorSettings.materials[kMaterialSurface][kMatAlpha];
    // The bytes are cut off, not rounded, while the float copies keep full precision; the two
    // forms may differ slightly.
    int R = static_cast<int>(r * 255 * d), G = static_cast<int>(g * 255 * d), B = static_cast<int>(b * 255 * d);
    int A = static_cast<int>(a * 255);
    PropertyLUTEntry& c = pLUT[i];
    c.packed = packColor(R, G, B, A);
    c.rgba[0] = r * d, c.rgba[1] = g * d, c.rgba[2] = b * d, c.rgba[3] = a;
    std::memcpy(c.rgbaCopy, c.rgba, sizeof c.rgba);
    PropertyLUTEntry& l = pLUTbr[i];
    // Weighs the channels by how bright they look. With a diffuse factor of 1, pure red gives 0.3
    // * 255 = 76.5, cut to 76. Blue stays 0, so the brightness shows as shades of yellow.
    int luminance = static_cast<int>(0.3 * R + 0.59 * G + 0.11 * B);
    l.packed = packColor(luminance, luminance, 0, A);
    float lf = 0.3f * r * d + 0.59f * g * d + 0.11f * b * d;
    l.rgba[0] = l.rgba[1] = lf, l.rgba[2] = 0, l.rgba[3] = a;
    std::memcpy(l.rgbaCopy, l.rgba, sizeof l.rgba);
}

void loadPropertyLUT() {
    for (int i = 0; i < 256; ++i) {
        float r = 0, g = 0, b = 0;
        // Spreads the indices over hues 0 to 240, since 255 * 0.9411765 is about 240: low values
        // are red, the middle green and the highest blue. The range stops short of 360, so both
        // ends do not come out red.
        hsv2rgb(static_cast<float>(i) * 0.9411765f, 1, 1, &r, &g, &b);
        setPropertyEntry(i, r, g, b);
    }
    uint8_t r, g, b, a;
    unpackColor(colorSettings.entries[kColorPlane].color, &r, &g, &b, &a);
    // Entry 256 lies just past the hue range and holds the plane colour, so the tables need at
    // least 257 entries.
    setPropertyEntry(256, r / 255.0f, g / 255.0f, b / 255.0f);
}

// ================================================================ bitmaps

int FindBitmapEdges(GWorldPtr world, const Rect* rect, Rect* edges) {
    *edges = Rect {};
    PixMapHandle pm = GetGWorldPixMap(world);
    if (!pm) return 0;
    const int depth = GetPixDepth(pm);
    // Pixels are compared as whole bytes, so depths below 8 bits, where pixels share a byte, are
    // turned down. The result is 0 in either case; the caller learns from the empty edges that
    // nothing was found.
    if (depth != 32 && depth != 16 && depth != 8) return 0;
    const int bytes = depth / 8;
    const uint8_t* base = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm));
    const int32_t rowBytes = GetPixRowBytes(pm);
    const int rows = rect->bottom - rect->top, columns = rect->right - rect->left;
    if (!base || rows <= 0 || columns <= 0) return 0;
    // The first pixel of the buffer serves as the background, so the picture must not reach that
    // corner.
    auto differs = [&](int row, int column) {
        return std::memcmp(base + static_cast<size_t>(row) * rowBytes + static_cast<size_t>(column) * bytes, base,
                           bytes) != 0;
    };
    auto rowDiffers = [&](int row) {
        for (int c = 0; c < columns; ++c)
            if (differs(row, c)) return true;
        return false;
    };
    int first = -1, last = -1;
    for (int r = 0; r < rows && first < 0; ++r)
        if (rowDiffers(r)) first = r;
    // A picture of one colour leaves the edges empty.
    if (first < 0) return 0;
    // Scans up from the bottom and stops at the first differing row, so the rows between the two
    // finds need no test here.
    for (int r = rows - 1; r >= first && last < 0; --r)
        if (rowDiffers(r)) last = r;
    // Starts from the opposite extremes, so the first differing pixel sets the left edge. Rows
    // outside first to last hold background alone and are left out.
    int left = columns, right = 0;
    for (int r = first; r <= last; ++r)
        for (int c = 0; c < columns; ++c)
            if (differs(r, c)) {
                if (c < left) left = c;
                if (c > right) right = c;
            }
    edges->top = static_cast<int16_t>(rect->top + first);
    edges->bottom = static_cast<int16_t>(rect->top + 1 + last);
    edges->left = static_cast<int16_t>(left);
    edges->right = static_cast<int16_t>(right);
    return 0;
}

// ================================================================ marquee

void SketchAntsRect(_glx* glx) {
    if (glx && glx->redrawProc) glx->redrawProc(glx);
}

OSStatus ScheduleAnts(_glx* glx) {
    EventLoopTimerRef timer = nullptr;
    // Fires at once and then every tenth of a second. The timer carries the bare view pointer, so
    // KillAnts must run before the view is freed.
    OSStatus status = InstallEventLoopTimer(GetMainEventLoop(), 0, 0.1, NewEventLoopTimerUPP(MarchTheAnts), glx,
                                            &timer);
    if (status == noErr) glx->antsTimer = timer;
    return status;
}

void KillAnts(_glx* glx) {
    if (!glx) return;
    if (glx->antsTimer) {
        // The timer goes before the redraw, so no further step paints over the cleared view.
        // Without a timer, a marquee that is merely on is still erased by the redraw below.
        RemoveEventLoopTimer(glx->antsTimer);
        glx->antsTimer = nullptr;
        glx->antsOn = 0;
        glx->redrawLevel = 2;
        if (glx->redrawProc) glx->redrawProc(glx);
    } else if (glx->antsOn) {
        glx->antsOn = 0;
        if (glx->redrawProc) glx->redrawProc(glx);
    }
}

void MarchTheAnts(EventLoopTimerRef, void* data) {
    auto* glx = static_cast<_glx*>(data);
    // QuickDraw paints the marquee here, so a view marked as using OpenGL, or one without a
    // window, is left alone.
    if (!glx || glx->usesOpenGL == 1 || !glx->window) return;
    // The phase runs through 0 to 6, so seven patterns take turns; the step from 6 to 7 wraps at
    // the next call.
    if (glx->antsPhase > 6) glx->antsPhase = 0;
    GrafPtr saved = nullptr;
    GetPort(&saved);
    SetPort(GetWindowPort(glx->window));
    PenPat(&gAntsPatterns[glx->antsPhase]);
    FrameRect(&glx->antsRect);
    PenNormal();
    // The port belongs to the whole application, so the caller's one is put back after drawing.
    SetPort(saved);
    ++glx->antsPhase;
}

// ======================================================== transforms

void orientGlobal(const double* centre, GLXViewRec* transform, const float* q) {
    const float c[3] = {static_cast<float>(centre[0]), static_cast<float>(centre[1]), static_cast<float>(centre[2])};
    float m[16], step[16], product[16];
    std::memcpy(m, transform->rotation, sizeof m);
    // Appends a matrix that acts after those already gathered, so the calls below read in the
    // order a point meets them.
    auto then = [&](const float* next) {
        V_MultMat4(m, next, product);
        std::memcpy(m, product, sizeof m);
    };
    Ident(step);
    step[0] = step[5] = step[10] = transform->scale;
    then(step);
    Ident(step);
    // Moves the centre to the origin, so that q turns about it; the last step moves it back. With
    // centre (1, 0, 0), translation (3, 0, 0) and q a half turn about z, the offset 2 becomes -2
    // and the new translation is (-1, 0, 0).
    step[12] = transform->translation[0] - c[0];
    step[13] = transform->translation[1] - c[1];
    step[14] = transform->translation[2] - c[2];
    then(step);
    then(q);
    Ident(step);
    step[12] = c[0], step[13] = c[1], step[14] = c[2];
    then(step);
    transform->translation[0] = m[12];
    transform->translation[1] = m[13];
    transform->translation[2] = m[14];
    // Reads the scale back from the product, so a scale within q is kept as well. One length
    // stands for all three axes, so the scaling must be uniform.
    const float s = std::sqrt(m[0] * m[0] + m[4] * m[4] + m[8] * m[8]);
    transform->scale = s;
    // Translation and scale have their own fields, so both are taken out of the matrix; left in,
    // the next call would apply them twice. A scale of zero skips the division.
    m[12] = m[13] = m[14] = 0;
    if (s > 0)
        for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10}) m[i] /= s;
    std::memcpy(transform->rotation, m, sizeof m);
}

int OVmap(_glx* glx, float x, float y, float width, float height, float* pointA, float* pointB) {
    float p[16], mv[16], c[16], inverse[16];
    glGetFloatv(GL_PROJECTION_MATRIX, p);
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    // Joins model-view and projection into one matrix; its inverse leads from clip space back to
    // the model. The matrices are read from OpenGL, so the view's context must be current with its
    // transforms loaded. A matrix without an inverse returns 1 and leaves both points unset.
    V_MultMat4(mv, p, c);
    if (invert4(c, inverse) != 0) return 1;
    // Maps pixel centres onto -1 to 1, the first pixel to -1 and the last to 1. With a width of
    // 101, x = 50 gives 0.
    const float xn = 2 * x / (width - 1) - 1, yn = 2 * y / (height - 1) - 1;
    float a[4], b[4];
    if (glx->orthographic) {
        // Depth is linear without perspective, so the two ends of the line of sight are the same x
        // and y at depths 1 and -1.
        const float a0[4] = {xn, yn, 1, 1}, b0[4] = {xn, yn, -1, 1};
        std::memcpy(a, a0, sizeof a);
        std::memcpy(b, b0, sizeof b);
    } else {
        const float k = (p[10] + 1) / (p[10] - 1);
        const float m = p[14] * (k - 1) / (2 * k);
        const float a0[4] = {xn * k * m, yn * k * m, k * m, k * m}, b0[4] = {xn * m, yn * m, -m, m};
        std::memcpy(a, a0, sizeof a);
        std::memcpy(b, b0, sizeof b);
    }
    float out[4];
    V_Trans44(a, inverse, out);
    std::memcpy(pointA, out, 3 * sizeof(float));
    V_Trans44(b, inverse, out);
    std::memcpy(pointB, out, 3 * sizeof(float));
    return 0;
}

// ================================================================ redraw

void InvalGLXView(_glx* glx) {
    if (!glx) return;
    // Draws directly when asked to or when there is no HIView to mark. Otherwise the view is only
    // marked, and the system redraws it later, so several changes can share one redraw.
    if (glx->redrawAtOnce || !glx->hiView) {
        if (glx->redrawProc) glx->redrawProc(glx);
        return;
    }
    HIViewSetNeedsDisplay(glx->hiView, true);
}
