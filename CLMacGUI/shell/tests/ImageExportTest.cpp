// High-resolution pictures of a view: tiles, crop, background, files and
// the clipboard.
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <jpeglib.h>

#include <gtest/gtest.h>

#include "CLMacGUI/MacGLX/OpenGL/GLXBatch.h"
#include "CLMacGUI/MacGLX/OpenGL/tests/ViewScene.h"
#include "CLMacGUI/builder/ModelKitLibrary.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/model/VectorMath.h"
#include "CLMacGUI/properties/Plot.h"
#include "CLMacGUI/shell/FragmentCopy.h"
#include "CLMacGUI/shell/ImageExport.h"
#include "CLMacGUI/surfaces/Surfaces.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/carbon/scrap/Scrap.h"
#include "platform/cf/CFBundle.h"
#include "platform/quicktime/GraphicsExport.h"
#include "platform/quicktime/tests/support/GoldenImage.h"

namespace {

const std::string kData = std::string(OV_SOURCE_DIR) + "/CLMacGUI/MacGLX/OpenGL/tests/data";

struct ExportScene : ::testing::Test {
    ViewScene scene;
    void SetUp() override {
        OVSetMainBundlePath(OV_BUNDLE_DIR);  // interface resources are read once, from the staged bundle
        ASSERT_EQ(scene.open(400, 300), 0);
        ASSERT_TRUE(scene.load(kData + "/dipeptide.mol3d", 3));
        OVSetKeyModifiers(0);
    }
    void TearDown() override {
        FreeLibraryList(&gModelKitLibrary);
        scene.close();
    }
    static Rect Bounds(GWorldPtr w) {
        Rect b;
        GetPortBounds(w, &b);
        return b;
    }
    static const uint8_t* Px(GWorldPtr w, int x, int y) {
        PixMapHandle pm = GetGWorldPixMap(w);
        return reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm)) + size_t(y) * size_t(GetPixRowBytes(pm)) +
               size_t(x) * 4;
    }
};

TEST_F(ExportScene, MarqueeAtFactorFourGivesTheTiledImageOfTheWholeView) {
    scene.glx->antsOn = 1;
    scene.glx->antsRect = {0, 0, 300, 400};
    GWorldPtr big = nullptr;
    ASSERT_EQ(RenderHiResImage(scene.glx, 4, &big, 0), noErr);
    ASSERT_NE(big, nullptr);
    Rect b = Bounds(big);
    EXPECT_EQ(b.right, 1600);
    EXPECT_EQ(b.bottom, 1200);
    // The sixteen tiles join into one picture: shrunk back by 4 it matches
    // a direct render of the view on the same white background.
    Rect small = {0, 0, 300, 400};
    GWorldPtr reduced = nullptr;
    ASSERT_EQ(NewGWorld(&reduced, 32, &small, nullptr, nullptr, 0), noErr);
    CopyBits(GetPortBitMapForCopyBits(big), GetPortBitMapForCopyBits(reduced), &b, &small, srcCopy, nullptr);
    GWorldPtr direct = nullptr;
    scene.glx->antsOn = 1;
    scene.glx->antsRect = {0, 0, 300, 400};
    ASSERT_EQ(RenderHiResImage(scene.glx, 1, &direct, 0), noErr);
    double difference = 0;
    int molecule = 0;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x)
            for (int c = 0; c < 3; ++c) {
                difference += std::abs(Px(reduced, x, y)[c] - Px(direct, x, y)[c]);
                if (c == 0 && Px(direct, x, y)[0] < 200) ++molecule;
            }
    EXPECT_GT(molecule, 500) << "the molecule is in the picture";
    EXPECT_LT(difference / (300 * 400 * 3), 6.0) << "mean channel difference";
    EXPECT_EQ(Px(big, 0, 0)[0], 255) << "white background";
    EXPECT_EQ(Px(big, 1599, 1199)[1], 255);
    DisposeGWorld(big);
    DisposeGWorld(reduced);
    DisposeGWorld(direct);
}

TEST_F(ExportScene, WithoutAMarqueeThePictureIsCroppedToTheDrawnContent) {
    GWorldPtr image = nullptr;
    ASSERT_EQ(RenderHiResImage(scene.glx, 2, &image, 0), noErr);
    Rect b = Bounds(image);
    EXPECT_LT(b.right, 800);
    EXPECT_LT(b.bottom, 600);
    EXPECT_EQ(b.right % 2, 0) << "the crop is scaled by the factor";
    // Two pixels of margin: the border is background, something drawn is inside.
    EXPECT_EQ(Px(image, 0, 0)[0], 255);
    bool drawn = false;
    for (int y = 0; y < b.bottom && !drawn; ++y)
        for (int x = 0; x < b.right && !drawn; ++x) drawn = Px(image, x, y)[0] < 200;
    EXPECT_TRUE(drawn);
    DisposeGWorld(image);
}

TEST_F(ExportScene, TheOptionKeyKeepsTheViewsBackground) {
    scene.glx->antsOn = 1;
    scene.glx->antsRect = {0, 0, 30, 40};
    OVSetKeyModifiers(optionKey);
    GWorldPtr image = nullptr;
    ASSERT_EQ(RenderHiResImage(scene.glx, 1, &image, 0), noErr);
    OVSetKeyModifiers(0);
    EXPECT_EQ(Px(image, 1, 1)[0], uint8_t(scene.glx->backgroundRed * 255 + 0.5f));
    EXPECT_NE(Px(image, 1, 1)[0], 255);
    DisposeGWorld(image);
}

TEST_F(ExportScene, NoCurrentMoleculeViewGivesNoPicture) {
    _MoleculeView* current = scene.glx->current;
    scene.glx->current = nullptr;
    GWorldPtr image = reinterpret_cast<GWorldPtr>(1);
    EXPECT_EQ(RenderHiResImage(scene.glx, 4, &image, 0), noErr);
    EXPECT_EQ(image, nullptr);
    scene.glx->current = current;
}

// Plots keep display data of the context that drew them last: a render in
// the off-screen view must make them reload.
TEST_F(ExportScene, ARenderMarksThePlotsOfTheViewsListsForReloading) {
    _MoleculeList* list = nullptr;
    ASSERT_EQ(addMoleculeList(&list, nullptr, scene.pools), 0);
    NPlot* plot = PlotAdd(list);
    ASSERT_NE(plot, nullptr);
    plot->dirty = 0;
    scene.glx->antsOn = 1;
    scene.glx->antsRect = {0, 0, 30, 40};
    GWorldPtr image = nullptr;
    ASSERT_EQ(RenderHiResImage(scene.glx, 1, &image, 0), noErr);
    EXPECT_EQ(plot->dirty, 1);
    DisposeGWorld(image);
    disposeMoleculeList(list, scene.pools);
}

// Reads a PNG's size; false when it is not one.
bool PngSize(const std::string& path, int* w, int* h) {
    OVTestImage image;
    if (!OVReadPNGFile(path, &image)) return false;
    *w = image.width;
    *h = image.height;
    return true;
}

bool JpegSize(const std::string& path, int* w, int* h) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    bool ok = jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK;
    *w = int(cinfo.image_width);
    *h = int(cinfo.image_height);
    jpeg_destroy_decompress(&cinfo);
    fclose(f);
    return ok;
}

// The frame of a PICT file's picture (after the 512-byte header): big-endian
// top, left, bottom, right at offsets 2 to 9.
bool PictFrame(const std::string& path, int* w, int* h) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    uint8_t head[522];
    bool ok = fread(head, 1, sizeof head, f) == sizeof head;
    fclose(f);
    if (!ok) return false;
    auto be = [&](int o) { return int16_t(head[512 + o] << 8 | head[513 + o]); };
    *h = be(6) - be(2);
    *w = be(8) - be(4);
    return true;
}

TEST_F(ExportScene, FilesReadBackAtTheirSizes) {
    scene.glx->antsOn = 1;
    scene.glx->antsRect = {0, 0, 300, 400};
    Mpreferences.clipresolution = 2;
    char folder[] = "/tmp/ov-export-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string dir = folder;
    struct Row {
        OSType format;
        int reduce;
        const char* name;
        bool (*read)(const std::string&, int*, int*);
        int w, h;
    } rows[] = {
        {kQTFileTypePNG, 0, "a.png", PngSize, 800, 600},
        {kQTFileTypeJPEG, 0, "a.jpg", JpegSize, 800, 600},
        {kQTFileTypePicture, 0, "a.pict", PictFrame, 800, 600},
        {kQTFileTypePNG, 1, "small.png", PngSize, 400, 300},
    };
    for (const Row& r : rows) {
        std::string path = dir + "/" + r.name;
        ASSERT_EQ(ImageToFile(scene.glx, r.format, path.c_str(), r.reduce), noErr) << r.name;
        int w = 0, h = 0;
        ASSERT_TRUE(r.read(path, &w, &h)) << r.name;
        EXPECT_EQ(w, r.w) << r.name;
        EXPECT_EQ(h, r.h) << r.name;
        unlink(path.c_str());
    }
    rmdir(folder);
    Mpreferences.clipresolution = 4;
}

TEST_F(ExportScene, CopyPutsAPictOnTheScrap) {
    scene.glx->antsOn = 1;
    scene.glx->antsRect = {10, 20, 40, 60};
    Mpreferences.clipresolution = 4;
    std::string display = getenv("DISPLAY") ? getenv("DISPLAY") : "";
    unsetenv("DISPLAY");  // the desktop clipboard has its own test under xvfb
    ASSERT_EQ(ImageToClipboard(scene.glx, OVFourCC('c', 'o', 'p', 'y'), 0), noErr);
    if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
    ScrapRef scrap = nullptr;
    GetCurrentScrap(&scrap);
    Size size = 0;
    ASSERT_EQ(GetScrapFlavorSize(scrap, kScrapFlavorTypePicture, &size), noErr);
    std::vector<uint8_t> pict(size_t(size), 0);
    ASSERT_EQ(GetScrapFlavorData(scrap, kScrapFlavorTypePicture, &size, pict.data()), noErr);
    ASSERT_GT(size, 10);
    auto be = [&](int o) { return int(int16_t(pict[size_t(o)] << 8 | pict[size_t(o) + 1])); };
    EXPECT_EQ(be(8) - be(4), 160) << "the marquee's 40 pixels times 4";
    EXPECT_EQ(be(6) - be(2), 120);
}

// With nothing picked the whole molecule goes to the model kit's newest
// clipboard slot; cut then empties the view's molecule as one undoable edit.
TEST_F(ExportScene, CopyAndCutTakeTheWholeMoleculeWhenNothingIsPicked) {
    std::string display = getenv("DISPLAY") ? getenv("DISPLAY") : "";
    unsetenv("DISPLAY");
    int atoms = scene.molecule->main->centreCount;
    ASSERT_GT(atoms, 0);
    ASSERT_EQ(ImageToClipboard(scene.glx, OVFourCC('c', 'o', 'p', 'y'), 0), noErr);
    ASSERT_NE(gModelKitLibrary, nullptr);
    EXPECT_EQ(gModelKitLibrary->molecules[0]->main->centreCount, atoms);
    EXPECT_EQ(scene.molecule->main->centreCount, atoms);
    // The molecule goes with its picture: structure text to paste, SMILES
    // for other programs.
    ScrapRef scrap = nullptr;
    ASSERT_EQ(GetCurrentScrap(&scrap), noErr);
    UInt32 count = 3;
    ScrapFlavorInfo flavors[3] = {};
    ASSERT_EQ(GetScrapFlavorInfoList(scrap, &count, flavors), noErr);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(flavors[0].flavorType, kScrapFlavorTypePicture);
    EXPECT_EQ(flavors[1].flavorType, kScrapFlavorTypeMolecule);
    EXPECT_EQ(flavors[2].flavorType, kScrapFlavorTypeText);
    EXPECT_NE(ScrapMoleculeText().find("ENDCART"), std::string::npos);
    ASSERT_EQ(ImageToClipboard(scene.glx, OVFourCC('c', 'u', 't', ' '), 0), noErr);
    if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
    EXPECT_EQ(gModelKitLibrary->molecules[0]->main->centreCount, atoms);
    EXPECT_EQ(gModelKitLibrary->molecules[1]->main->centreCount, atoms) << "the earlier copy stays in the next slot";
    EXPECT_EQ(scene.molecule->main->centreCount, 0);
    EXPECT_STREQ(GetUndoMenuState()->title, "Undo Cut");
}

// ===========================================================================
// Pictures of a view with surfaces, against the window's own frame

// The orbital fixture's two lobes (along z, one in front of the origin, one
// behind it) around a hydrogen molecule along x, whose dipole lies along x,
// in a window's view: its context has a depth buffer, as on screen. The
// view's odd size keeps its tiles from lining up with the 4-pixel period of
// the translucent stipple.
struct SurfaceExport : ::testing::Test {
    static constexpr int kWidth = 221, kHeight = 163;
    ViewScene scene;
    _IsoEntity* lobes = nullptr;

    void SetUp() override {
        OVSetMainBundlePath(OV_BUNDLE_DIR);
        ASSERT_EQ(scene.openInWindow(kWidth, kHeight), 0);
        getColors();
        loadPropertyLUT();
        ASSERT_TRUE(scene.load(std::string(OV_SOURCE_DIR) + "/CLMacGUI/shell/tests/data/hydrogen.mol3d", 3));
        ASSERT_NE(scene.molecule->surfaces, nullptr);
        lobes = addSurface(kData + "/lobes.surf", 3);
        ASSERT_NE(lobes, nullptr);
        _Molecule* m = scene.molecule;
        m->archive.dipolePresent = 1;
        m->archive.showDipole = 1;
        m->archive.dipole[0] = 1.5;
        // The rotation that takes the arrow's z onto x (column order).
        Ident(m->archive.dipoleOrientation);
        float* turn = m->archive.dipoleOrientation;
        turn[0] = 0, turn[2] = -1, turn[8] = 1, turn[10] = 0;
        Ident(scene.view->record->rotation);
        scene.glx->displayFlags = kGLXSurfaces | kGLXDipole;
        scene.glx->scale = 2.0f;
        scene.settle();
        OVSetKeyModifiers(0);
    }
    void TearDown() override {
        OVSetKeyModifiers(0);
        scene.close();
    }

    // Reads a surface file ("v part x y z nx ny nz colour", "strip part n")
    // into a record shown by a new entity of the molecule.
    _IsoEntity* addSurface(const std::string& path, int dmode) {
        std::ifstream in(path);
        if (!in) return nullptr;
        std::vector<float> vertices[2];
        std::vector<int32_t> strips[2];
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream f(line);
            std::string kind;
            int part = 0;
            if (!(f >> kind >> part) || part < 0 || part > 1) continue;
            if (kind == "v") {
                float v[6];
                for (float& x : v) f >> x;
                vertices[part].insert(vertices[part].end(), v, v + 6);
            } else if (kind == "strip") {
                int length = 0;
                f >> length;
                strips[part].push_back(length);
            }
        }
        auto copy = [](const auto& values) {
            using T = typename std::decay_t<decltype(values)>::value_type;
            T* out = static_cast<T*>(std::malloc(sizeof(T) * std::max<size_t>(1, values.size())));
            std::memcpy(out, values.data(), sizeof(T) * values.size());
            return out;
        };
        auto* surface = static_cast<sur*>(std::calloc(1, sizeof(sur)));
        surface->vertices = copy(vertices[0]);
        surface->negVertices = copy(vertices[1]);
        for (int part = 0; part < 2; ++part) {
            surface->vertexCounts[part] = int32_t(vertices[part].size() / 6);
            surface->stripSizes[part] = copy(strips[part]);
            surface->stripCounts[part] = int32_t(strips[part].size());
        }
        surface->touchesBox = 1;
        surface->next = scene.molecule->surfaces->surfaces;
        scene.molecule->surfaces->surfaces = surface;
        auto* entity = static_cast<_IsoEntity*>(std::calloc(1, sizeof(_IsoEntity)));
        entity->kind = 2;
        entity->disp = 1;
        entity->dmode = dmode;
        entity->hosts = static_cast<IsoHost**>(std::calloc(1, sizeof(IsoHost*)));
        entity->hosts[0] = static_cast<IsoHost*>(std::calloc(1, sizeof(IsoHost)));
        entity->hosts[0]->kind = kIsoHostSurface;
        entity->hosts[0]->data = surface;
        entity->hostCount = 1;
        entity->next = scene.molecule->isoEntities;
        scene.molecule->isoEntities = entity;
        return entity;
    }

    // The whole view at `factor`.
    GWorldPtr Render(int factor) {
        scene.glx->antsOn = 1;
        scene.glx->antsRect = {0, 0, kHeight, kWidth};
        GWorldPtr image = nullptr;
        EXPECT_EQ(RenderHiResImage(scene.glx, factor, &image, 0), noErr);
        scene.glx->antsOn = 0;  // the window's frame shows no marquee
        return image;
    }

    // Where a point of the molecule lands in the view (pixels, y down).
    void Project(const double point[3], double* x, double* y) {
        GLdouble modelView[16], projection[16], wx = 0, wy = 0, wz = 0;
        GLint viewport[4];
        scene.matrices(modelView, projection, viewport);
        gluProject(point[0], point[1], point[2], modelView, projection, viewport, &wx, &wy, &wz);
        *x = wx;
        *y = kHeight - wy;
    }

    static bool Arrow(const uint8_t* p) { return p[0] > 120 && p[1] > 120 && p[2] < 80; }

    // Pixels of the dipole's colours within `radius` of (x, y).
    static int ArrowPixelsNear(GWorldPtr image, double x, double y, int radius) {
        Rect b = ExportScene::Bounds(image);
        int n = 0;
        for (int v = int(y) - radius; v <= int(y) + radius; ++v)
            for (int h = int(x) - radius; h <= int(x) + radius; ++h)
                if (v >= 0 && h >= 0 && v < b.bottom && h < b.right && Arrow(ExportScene::Px(image, h, v))) ++n;
        return n;
    }
};

// How far the change between neighbouring columns at one column departs
// from the same change one stipple period (4 columns) to either side, for
// the column where that is largest, against the image's mean change between
// neighbouring columns. A tile seam through a translucent surface is a line
// where the pattern restarts: 1.5 to 5 in the pictures below; edges of
// atoms and lobes stay under 1. `across` measures rows instead of columns.
double SeamStrength(GWorldPtr image, bool across, int* where) {
    Rect b = ExportScene::Bounds(image);
    const int lines = across ? b.bottom : b.right, length = across ? b.right : b.bottom;
    std::vector<double> change(size_t(std::max(lines - 1, 0)), 0);
    for (int i = 0; i + 1 < lines; ++i) {
        double sum = 0;
        for (int j = 0; j < length; ++j) {
            const uint8_t* a = across ? ExportScene::Px(image, j, i) : ExportScene::Px(image, i, j);
            const uint8_t* c = across ? ExportScene::Px(image, j, i + 1) : ExportScene::Px(image, i + 1, j);
            for (int k = 0; k < 3; ++k) sum += std::abs(a[k] - c[k]);
        }
        change[size_t(i)] = sum / length;
    }
    double mean = 0, worst = 0;
    for (double c : change) mean += c;
    mean /= std::max<size_t>(1, change.size());
    for (size_t i = 4; i + 4 < change.size(); ++i) {
        const double departure = std::fabs(change[i] - (change[i - 4] + change[i + 4]) / 2);
        if (departure > worst) worst = departure, *where = int(i);
    }
    return mean > 0 ? worst / mean : 0;
}

// Translucent lobes: the stipple pattern runs on through the tiles' joins.
TEST_F(SurfaceExport, TilesJoinWithoutSeamsAtEveryFactor) {
    lobes->dmode = 0x40000003;
    for (int factor : {2, 3, 4}) {
        GWorldPtr image = Render(factor);
        ASSERT_NE(image, nullptr);
        Rect b = ExportScene::Bounds(image);
        ASSERT_EQ(b.right, kWidth * factor);
        int column = -1, row = -1;
        const double columns = SeamStrength(image, false, &column), rows = SeamStrength(image, true, &row);
        EXPECT_LT(columns, 1.25) << "factor " << factor << ": a seam at column " << column;
        EXPECT_LT(rows, 1.25) << "factor " << factor << ": a seam at row " << row;
        DisposeGWorld(image);
    }
}

// With the option key (the view's background) a picture at factor 1 is the
// window's frame: the lobe in front hides the one behind, translucent lobes
// keep the screen's stipple. (Pictures keep full detail: so does the frame
// here.)
TEST_F(SurfaceExport, AtFactorOneThePictureIsTheWindowsFrame) {
    GLXSetLevelOfDetail(false);
    for (int dmode : {3, 0x40000003}) {
        lobes->dmode = dmode;
        scene.draw();
        int32_t rowBytes = 0;
        const uint8_t* frame = scene.pixels(&rowBytes);
        OVSetKeyModifiers(optionKey);
        GWorldPtr image = Render(1);
        OVSetKeyModifiers(0);
        ASSERT_NE(image, nullptr);
        double difference = 0;
        int unlike = 0, lobe = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const uint8_t* s = frame + size_t(y) * size_t(rowBytes) + size_t(x) * 4;
                const uint8_t* p = ExportScene::Px(image, x, y);
                int most = 0;
                for (int k = 0; k < 3; ++k) {
                    difference += std::abs(s[k] - p[k]);
                    most = std::max(most, std::abs(s[k] - p[k]));
                }
                if (most > 48) ++unlike;
                if (s[2] > s[0] + 40) ++lobe;
            }
        EXPECT_GT(lobe, 1000) << dmode << ": the blue lobe is in front in the frame";
        EXPECT_LT(difference / (kWidth * kHeight * 3), 0.5) << dmode << ": mean channel difference";
        EXPECT_LT(unlike, kWidth * kHeight / 200) << dmode << ": pixels unlike the frame";
        DisposeGWorld(image);
    }
    GLXSetLevelOfDetail(true);
}

// The dipole's head lies between the lobes, behind the front one: hidden in
// the window and in pictures at every factor; its tail end beyond the lobes
// is drawn in both.
TEST_F(SurfaceExport, TheDipoleIsHiddenBehindTheLobeInFront) {
    const double head[3] = {0.15, 0, 0}, tail[3] = {2.0, 0, 0};
    double hx, hy, tx, ty;
    Project(head, &hx, &hy);
    Project(tail, &tx, &ty);
    ASSERT_GT(hx, 0);
    ASSERT_LT(tx, kWidth);
    for (int factor : {1, 3}) {
        GWorldPtr image = Render(factor);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(ArrowPixelsNear(image, hx * factor, hy * factor, 4 * factor), 0) << "factor " << factor;
        EXPECT_GT(ArrowPixelsNear(image, tx * factor, ty * factor, 4 * factor), 2 * factor) << "factor " << factor;
        DisposeGWorld(image);
    }
    // Without the lobes the head shows: the test sees the arrow where it is.
    lobes->disp = 0;
    GWorldPtr bare = Render(1);
    ASSERT_NE(bare, nullptr);
    EXPECT_GT(ArrowPixelsNear(bare, hx, hy, 4), 4);
    DisposeGWorld(bare);
}

}  // namespace
