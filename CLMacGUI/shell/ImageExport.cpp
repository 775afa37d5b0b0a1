// High-resolution pictures of a view and where they go.
#include "CLMacGUI/shell/ImageExport.h"

#include <GL/gl.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "CLMacGUI/shell/GLXPickModes.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXPickStack.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/builder/ModelKit.h"
#include "CLMacGUI/builder/ModelKitLibrary.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/properties/Plot.h"
#include "CLMacGUI/shell/FragmentCopy.h"
#include "CLMacGUI/shell/MainWindow.h"
#include "CLMacGUI/model/Preferences.h"
#include "platform/agl/AGL.h"
#include "platform/carbon/events/CarbonEvents.h"
#include "platform/carbon/scrap/Scrap.h"
#include "platform/quicktime/GraphicsExport.h"

namespace {

// The default picture background: opaque white.
const ColorEntry kWhiteBackground = {0xFFFFFFFFu, 0xFFFFFFFFu, " ", " ", 0};

// Every molecule shown in the view's pools.
template <typename Fn>
void ForEachMolecule(_glx* glx, Fn fn) {
    MolEntityPools* pools = glx ? glx->pools : nullptr;
    // Without a view or pools the loop is skipped, so callers need not test for either; empty view
    // slots and views without a molecule are passed over too.
    if (!pools) return;
    for (int32_t i = 0; i < pools->viewCount; ++i)
        if (pools->views[i] && pools->views[i]->molecule) fn(pools->views[i]->molecule);
}

// Display lists and plots are rebuilt in whichever context draws next.
void FlagChanged(_glx* glx) {
    ForEachMolecule(glx, [](_Molecule* m) {
        if (m->main) m->main->changed = 1;
    });
    MolEntityPools* pools = glx ? glx->pools : nullptr;
    for (int32_t i = 0; pools && i < pools->listCount; ++i) PlotSetDirtyForList(pools->lists[i]);
}

// Copies rows of RGBA pixels read from OpenGL (bottom row first).
void CopyFlipped(const uint8_t* gl, int width, int height, const Rect& from, GWorldPtr to, int toLeft, int toTop) {
    PixMapHandle pm = GetGWorldPixMap(to);
    auto* base = reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm));
    // Rows of the GWorld may be padded, so the destination steps by its own row size, while the
    // OpenGL rows are exactly width x 4 bytes long.
    size_t rowBytes = size_t(GetPixRowBytes(pm));
    for (int y = from.top; y < from.bottom; ++y) {
        // Row y counted from the top is OpenGL row height - 1 - y: in a tile 100 rows high, row 0
        // is read from row 99.
        const uint8_t* src = gl + (size_t(height - 1 - y) * size_t(width) + size_t(from.left)) * 4;
        uint8_t* dst = base + size_t(toTop + y - from.top) * rowBytes + size_t(toLeft) * 4;
        memcpy(dst, src, size_t(from.right - from.left) * 4);
        // The alpha byte read from OpenGL is whatever the drawing left there; the picture must be
        // opaque, so it is overwritten with 255.
        for (int x = 0; x < from.right - from.left; ++x) dst[x * 4 + 3] = 255;
    }
}

// The polygon stipple of translucent pieces is anchored to the window, 32
// pixels square, repeating every 4 pixels. A tile that starts on a multiple
// of the pattern continues it from its neighbour, as one window would; any
// other start shifts it there and draws a seam through the surfaces. So a
// tile's side is the largest such multiple that fits the view.
int TileSide(int viewSide) {
    constexpr int kStippleSide = 32, kStipplePeriod = 4;
    // A side of 500 gives 15 x 32 = 480; a side of 30 is below the full square and gives 7 x 4 =
    // 28. A side below 4 is used as it is. The result never exceeds the view's side, which the
    // pixel buffer of RenderHiResImage relies on.
    if (viewSide >= kStippleSide) return viewSide / kStippleSide * kStippleSide;
    if (viewSide >= kStipplePeriod) return viewSide / kStipplePeriod * kStipplePeriod;
    return viewSide;
}

}  // namespace

int ClipResolutionFactor() {
    int factor = int(Mpreferences.clipresolution);
    // A preference outside 1 to 16 is replaced by 4 rather than clamped to the nearest limit.
    return factor >= 1 && factor <= 16 ? factor : 4;
}

// Works in two passes on an off-screen twin of the view: one at the view's own size to find the
// drawn content (skipped when a marquee gives the crop), then one tile by tile at factor times
// that size, of which only the parts inside the crop are copied into the image.
OSStatus RenderHiResImage(_glx* glx, int factor, GWorldPtr* world, int buildFlag) {
    // Cleared before the first return, because a missing view gives noErr without an image;
    // callers therefore test the image as well as the status.
    if (world) *world = nullptr;
    if (!glx || !glx->current || !world) return noErr;
    if (factor < 1) factor = 1;
    // The molecules are about to be drawn in another OpenGL context, where the display lists built
    // for the window cannot be counted on.
    FlagChanged(glx);
    _glx* off = nullptr;
    Rect rect = glx->rect;
    // With a depth buffer, as the window's view draws: the surfaces hide the
    // annotations and atoms behind them.
    OSStatus status = SetupOpenGL(nullptr, &off, &rect, kGLXOffscreenDepthView);
    if (status != noErr) return status;
    // The camera and display settings are copied so that the twin shows the same scene from the
    // same place; AdjustGLX comes after them.
    off->redrawProc = glx->redrawProc ? glx->redrawProc : OGLDrawModel;
    off->orthoLeft = glx->orthoLeft, off->orthoRight = glx->orthoRight;
    off->orthoTop = glx->orthoTop, off->orthoBottom = glx->orthoBottom;
    off->orthographic = glx->orthographic;
    off->zNear = glx->zNear, off->zFar = glx->zFar;
    off->eye = glx->eye;
    off->scale = glx->scale;
    off->transX = glx->transX, off->transY = glx->transY, off->transZ = glx->transZ;
    off->eyeDistance = glx->eyeDistance;
    off->renderProcs = glx->renderProcs;
    off->displayFlags = glx->displayFlags;
    bool option = (GetCurrentEventKeyModifiers() & optionKey) != 0;
    SetGLXBackgroundColor(off, option && glx->background ? glx->background : &kWhiteBackground);
    AdjustGLX(off);
    // From here the view's molecules are lent to the off-screen view. There must be no return
    // before they are handed back below, which is why a failure only sets the status.
    MolEntityPools* pools = glx->pools;
    _MoleculeView* current = glx->current;
    SwapMolEntityGLXs(pools, off);
    off->current = current;
    off->pools = pools;
    // Must precede the tiling set-up, which takes zNear and zFar from the off-screen view.
    if (current->molecule) setNearAndFar(current->molecule, off);
    off->buildFlag = int8_t(buildFlag);

    const int width = off->width, height = off->height;
    Rect crop;
    if (glx->antsOn) {
        crop = glx->antsRect;
    } else {
        off->redrawProc(off);
        // The drawing has to be finished before its pixels are searched for the edges of the
        // content.
        glFinish();
        Rect edges = {0, 0, 0, 0};
        FindBitmapEdges(off->offscreenWorld, &rect, &edges);
        // Two pixels of margin are kept around the content, limited to the view. Content from 50
        // to 150 gives a crop from 48 to 152, which at factor 4 becomes 192 to 608, an image side
        // of 416.
        crop.top = int16_t(std::max(0, edges.top - 2));
        crop.left = int16_t(std::max(0, edges.left - 2));
        crop.bottom = int16_t(std::min(height, edges.bottom + 2));
        crop.right = int16_t(std::min(width, edges.right + 2));
    }
    // The marks are taken off before the final drawing and are not put back here; callers rebuild
    // them from the pick stack. Anything that depends on the marks must be done before this
    // function is called.
    ForEachMolecule(glx, [](_Molecule* m) { clearAllMarked(m); });

    Rect scaled = {int16_t(crop.top * factor), int16_t(crop.left * factor), int16_t(crop.bottom * factor),
                   int16_t(crop.right * factor)};
    // Set only now, since the pass that looks for the edges had to draw at the view's own size.
    off->resolution = factor;
    off->redrawProc = OGLDrawModelTiled;
    GWorldPtr image = nullptr;
    Rect imageBounds = {0, 0, int16_t(scaled.bottom - scaled.top), int16_t(scaled.right - scaled.left)};
    GLXTile* tile = GLXTileNew();
    std::vector<uint8_t> pixels;
    // An empty crop, from a marquee without area for instance, ends here with the same status as a
    // lack of memory.
    if (!tile || imageBounds.bottom <= 0 || imageBounds.right <= 0 ||
        NewGWorld(&image, 32, &imageBounds, nullptr, nullptr, 0) != noErr) {
        status = memFullErr;
    } else {
        // One buffer of the view's size serves each tile in turn, as no tile is larger than the
        // view.
        pixels.resize(size_t(width) * size_t(height) * 4);
        // The drawing procedure for tiles is only given the view, so it has to find the tiling
        // state there.
        off->tile = tile;
        GLXTileSize(tile, TileSide(width), TileSide(height));
        GLXTileImageSize(tile, factor * width, factor * height);
        GLXTileRowOrder(tile, 1);
        // The tiles together must cover the same projection as the view, so the kind of projection
        // follows the view's and the bounds are those of the whole picture, not of one tile.
        if (glx->orthographic)
            GLXTileOrtho(tile, glx->orthoLeft, glx->orthoRight, glx->orthoBottom, glx->orthoTop, off->zNear,
                         off->zFar);
        else
            GLXTilePerspective(tile, off->fieldOfView, double(width) / height, off->zNear, off->zFar);
        int more = 1;
        while (more) {
            GLXTileBegin(tile);
            off->redrawProc(off);
            glReadPixels(0, 0, tile->CurrentTileWidth, tile->CurrentTileHeight, GL_RGBA, GL_UNSIGNED_BYTE,
                         pixels.data());
            // Taken before GLXTileEnd closes the tile, so that they describe the pixels just read.
            int tw = tile->CurrentTileWidth, th = tile->CurrentTileHeight;
            Rect r;
            more = GLXTileEnd(tile, &r);
            // The overlap of the tile and the crop, relative to the tile.
            Rect o = {std::max(r.top, scaled.top), std::max(r.left, scaled.left), std::min(r.bottom, scaled.bottom),
                      std::min(r.right, scaled.right)};
            if (o.top < o.bottom && o.left < o.right) {
                // The same overlap is expressed twice: relative to the tile for reading and
                // relative to the crop for writing. With scaled.left 40, a tile from 0 to 480 is
                // read from column 40 and written at column 0; the next one, starting at 480, is
                // read from column 0 and written at column 440.
                Rect inTile = {int16_t(o.top - r.top), int16_t(o.left - r.left), int16_t(o.bottom - r.top),
                               int16_t(o.right - r.left)};
                CopyFlipped(pixels.data(), tw, th, inTile, image, o.left - scaled.left, o.top - scaled.top);
            }
        }
    }
    GLXTileFree(&tile);
    // The tiling state has just been freed, so the view must not keep pointing at it.
    off->tile = nullptr;
    // Hands the molecules back to the window's view, on success and failure alike.
    SwapMolEntityGLXs(pools, glx);
    glx->current = current;
    glx->pools = pools;
    // The twin lets go of the borrowed molecule view and pools before it is torn down, as they
    // still belong to the window's view.
    off->current = nullptr;
    off->pools = nullptr;
    // The GWorld is noted first because the off-screen view is not to be used after its teardown.
    GWorldPtr offWorld = off->offscreenWorld;
    TeardownGLXViewGLX(off);
    DisposeGWorld(offWorld);
    if (glx->aglContext) aglSetCurrentContext(glx->aglContext);
    if (status != noErr) {
        DisposeGWorld(image);
        return status;
    }
    *world = image;
    return noErr;
}

// ===========================================================================
// Where the picture goes

namespace {

// The pointer leads into the GWorld's own pixels, top row first, and is good only as long as the
// GWorld exists.
const uint8_t* Pixels(GWorldPtr world, size_t* rowBytes, int* width, int* height) {
    PixMapHandle pm = GetGWorldPixMap(world);
    Rect b;
    GetPortBounds(world, &b);
    *rowBytes = size_t(GetPixRowBytes(pm));
    *width = b.right - b.left;
    *height = b.bottom - b.top;
    return reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm));
}

// The picture on the scrap as 'PICT' at factor x 72 dpi; *png receives it
// as PNG for the desktop clipboard (empty when it could not be encoded).
OSStatus PictureToScrap(GWorldPtr image, int factor, std::vector<uint8_t>* png) {
    size_t rowBytes = 0;
    int width = 0, height = 0;
    const uint8_t* rgba = Pixels(image, &rowBytes, &width, &height);
    std::vector<uint8_t> pict;
    // Encoded before the scrap is cleared, so a failure here leaves the previous contents of the
    // scrap in place. At factor 4 the resolution is 288 dpi, which keeps the picture at the view's
    // size when it is placed.
    OSStatus status = OVEncodePICT(rgba, width, height, rowBytes, OVFixed(72 * factor), OVFixed(72 * factor), &pict);
    if (status == noErr) status = ClearCurrentScrap();
    ScrapRef scrap = nullptr;
    // The scrap reference is fetched after the clearing, since clearing makes earlier references
    // invalid.
    if (status == noErr) status = GetCurrentScrap(&scrap);
    // A picture on the scrap has no file header: it starts with its size.
    constexpr size_t kFileHeader = 512;
    if (status == noErr)
        status = PutScrapFlavor(scrap, kScrapFlavorTypePicture, kScrapFlavorMaskNone, Size(pict.size() - kFileHeader),
                                pict.data() + kFileHeader);
    // A failed PNG does not fail the copy: the list is emptied and the status stays that of the
    // scrap.
    if (status == noErr && OVEncodePNG(rgba, width, height, rowBytes, png) != noErr) png->clear();
    return status;
}

}  // namespace

OSStatus ImageToClipboard(_glx* glx, OSType command, UInt32 modifiers) {
    if (!glx || !glx->current) return noErr;
    FlagChanged(glx);
    _Molecule* molecule = glx->current->molecule;
    int buildFlag = glx->antsOn ? glx->buildFlag : 1;
    // Nothing picked: the whole molecule is copied.
    if (!glx->antsOn && !findTypeOnStack(glx, kElemAtom) && !findTypeOnStack(glx, kElemResidue)) markAll(molecule);
    _Molecule* slot = nullptr;
    OSStatus status = GetAvailableClipboardMol(&slot);
    _Center** atoms = nullptr;
    // The fragment is copied before the picture is rendered, because rendering clears the marks
    // that tell what is selected. The atoms returned are kept for a later cut and freed at the
    // end.
    if (status == noErr) status = CopySelectedFragment(molecule, slot, &atoms, modifiers);
    GWorldPtr image = nullptr;
    if (status == noErr) status = RenderHiResImage(glx, ClipResolutionFactor(), &image, buildFlag);
    std::vector<uint8_t> png;
    if (status == noErr && image) status = PictureToScrap(image, ClipResolutionFactor(), &png);
    // The molecule goes with its picture, to be pasted into a list.
    if (status == noErr && image) status = PutFragmentOnScrap(slot);
    // Other programs get the picture and the molecule in their types;
    // without a desktop clipboard only this program's scrap holds them.
    if (status == noErr && image) {
        std::vector<OVDesktopFlavor> flavors;
        if (!png.empty()) flavors.push_back({"image/png", std::move(png)});
        AddFragmentDesktopFlavors(slot, &flavors);
        OVScrapExportToDesktop(flavors);
    }
    if (image) {
        if (command == OVFourCC('c', 'u', 't', ' ')) {
            // The pick stack is emptied before the atoms go, so that it does not refer to atoms
            // that were removed.
            clearPickStack(glx);
            CutSelectedFragment(molecule, &atoms);
            KillAnts(glx);
            setNearAndFar(molecule, glx);
        } else {
            // Marks follow the pick stack again, so the marks set on a whole molecule for copying
            // disappear when nothing was picked.
            MarkFromPickStack(glx, molecule);
        }
        if (IsModelKitVisible(nullptr)) ModelKitShowNewestClipboard();
        DisposeGWorld(image);
    } else {
        MarkFromPickStack(glx, molecule);  // nothing copied: the selection stays as it was
    }
    std::free(atoms);
    return status;
}

OSStatus ImageToFile(_glx* glx, OSType format, const char* file, int reduce) {
    if (!glx || !glx->current) return noErr;
    if (!file) return paramErr;
    FlagChanged(glx);
    _Molecule* molecule = glx->current->molecule;
    if (!glx->antsOn && !findTypeOnStack(glx, kElemAtom)) markAll(molecule);
    int factor = ClipResolutionFactor();
    GWorldPtr image = nullptr;
    OSStatus status = RenderHiResImage(glx, factor, &image, glx->buildFlag);
    if (status != noErr || !image) {
        MarkFromPickStack(glx, molecule);
        return status;
    }
    GWorldPtr small = nullptr;
    GWorldPtr output = image;
    int resolution = 72 * factor;
    // Integer division drops the remainder: at factor 4 an image of 1203 x 801 becomes 300 x 200
    // at 72 dpi. If the small GWorld cannot be made, the full image is written at its higher
    // resolution instead.
    if (reduce == 1 && factor > 1) {
        Rect b;
        GetPortBounds(image, &b);
        Rect s = {0, 0, int16_t((b.bottom - b.top) / factor), int16_t((b.right - b.left) / factor)};
        if (s.bottom > 0 && s.right > 0 && NewGWorld(&small, 32, &s, nullptr, nullptr, 0) == noErr) {
            CopyBits(GetPortBitMapForCopyBits(image), GetPortBitMapForCopyBits(small), &b, &s, srcCopy, nullptr);
            output = small;
            resolution = 72;
        }
    }
    ComponentInstance exporter = nullptr;
    status = OpenADefaultComponent(GraphicsExporterComponentType, format, &exporter);
    if (status == noErr) status = GraphicsExportSetInputGWorld(exporter, output);
    if (status == noErr) status = GraphicsExportSetOutputFile(exporter, file);
    // Only the PICT export is given a resolution here.
    if (status == noErr && format == kQTFileTypePicture)
        status = GraphicsExportSetResolution(exporter, OVFixed(resolution), OVFixed(resolution));
    unsigned long written = 0;
    if (status == noErr) status = GraphicsExportDoExport(exporter, &written);
    CloseComponent(exporter);
    DisposeGWorld(small);
    DisposeGWorld(image);
    MarkFromPickStack(glx, molecule);
    // What the render rebuilt was made in the off-screen context, which is gone, so the window
    // must build its own again.
    FlagChanged(glx);
    return status;
}

OSStatus ImageToPrinter(_glx* glx) {
    if (!glx || !glx->current) return noErr;
    // A printer of 300 dpi gives factor 4. Below 72 dpi the division gives 0, which
    // RenderHiResImage raises to 1.
    int factor = gMaxDPI > 0 ? gMaxDPI / 72 : 1;
    GWorldPtr image = nullptr;
    OSStatus status = RenderHiResImage(glx, factor, &image, glx->buildFlag);
    if (status == noErr && image) {
        CGrafPtr port = nullptr;
        // The current port is taken to be the page, so the caller must have set it before the
        // call.
        GetPort(&port);
        Rect page, b;
        GetPortBounds(port, &page);
        GetPortBounds(image, &b);
        Rect to = PlacePrintedImage(b.right - b.left, b.bottom - b.top, page.right - page.left,
                                    page.bottom - page.top);
        CopyBits(GetPortBitMapForCopyBits(image), GetPortBitMapForCopyBits(port), &b, &to, srcCopy, nullptr);
        DisposeGWorld(image);
    }
    // Rendering cleared the marks, so they are rebuilt whether or not the picture was made.
    MarkFromPickStack(glx, glx->current->molecule);
    return status;
}

// Both arguments are ignored: each page asked for gets the same picture.
OSStatus MainWindowPrintProc(PrintInfo*, UInt32) { return ImageToPrinter(gMainWindow.view); }
