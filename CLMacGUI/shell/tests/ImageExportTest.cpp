// High-resolution pictures of a view: tiles, crop, background, files and
// the clipboard.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include <gtest/gtest.h>

#include "CLMacGUI/MacGLX/OpenGL/tests/ViewScene.h"
#include "CLMacGUI/builder/ModelKitLibrary.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/properties/Plot.h"
#include "CLMacGUI/shell/ImageExport.h"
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
    ASSERT_EQ(ImageToClipboard(scene.glx, OVFourCC('c', 'u', 't', ' '), 0), noErr);
    if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
    EXPECT_EQ(gModelKitLibrary->molecules[0]->main->centreCount, atoms);
    EXPECT_EQ(gModelKitLibrary->molecules[1]->main->centreCount, atoms) << "the earlier copy stays in the next slot";
    EXPECT_EQ(scene.molecule->main->centreCount, 0);
    EXPECT_STREQ(GetUndoMenuState()->title, "Undo Cut");
}

}  // namespace
