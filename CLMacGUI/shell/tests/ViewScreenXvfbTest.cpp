// The views on a screen (label xvfb: each test starts its own Xvfb).
//   - In this process, with the screen presenter up: a window view drawing
//     through the desktop's OpenGL (llvmpipe here) picks the same atoms as
//     a window view on OSMesa for a table of clicks, and draws the same
//     frame.
//   - The staged program on the screen draws the view's region as its
//     --snapshot does.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "CLMacGUI/MacGLX/OpenGL/GLXPick.h"
#include "CLMacGUI/MacGLX/OpenGL/bench/FrameBenchScene.h"
#include "CLMacGUI/MacGLX/OpenGL/tests/ViewScene.h"
#include "CLMacGUI/documents/OmolFile.h"
#include "platform/agl/AGLNative.h"
#include "platform/presenter/sdl/ScreenGL.h"
#include "platform/presenter/sdl/ScreenPresenter.h"
#include "platform/presenter/sdl/tests/support/OwnXvfb.h"
#include "platform/quicktime/tests/support/GoldenImage.h"

namespace {

namespace fs = std::filesystem;
const std::string kData = std::string(OV_SOURCE_DIR) + "/CLMacGUI/MacGLX/OpenGL/tests/data";

// Pixels (RGB) of two top-first RGBA images of one size that differ by more
// than 12 in a channel.
int DifferingPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int bad = 0;
    for (size_t k = 0; k + 3 < a.size() && k + 3 < b.size(); k += 4) {
        int worst = 0;
        for (int i = 0; i < 3; ++i) worst = std::max(worst, std::abs(int(a[k + i]) - int(b[k + i])));
        bad += worst > 12;
    }
    return bad;
}

// A frame of a scene as top-first RGBA: the window port of an OSMesa view,
// read back from the frame buffer of a native one.
std::vector<uint8_t> Frame(ViewScene& scene) {
    const int w = scene.glx->width, h = scene.glx->height;
    scene.draw();
    std::vector<uint8_t> out(size_t(w) * h * 4);
    if (OVAGLPortHasNativeContext(GetWindowPort(scene.window))) {
        aglSetCurrentContext(scene.glx->aglContext);
        std::vector<uint8_t> bottomUp(out.size());
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
        for (int y = 0; y < h; ++y)
            std::copy_n(&bottomUp[size_t(h - 1 - y) * w * 4], size_t(w) * 4, &out[size_t(y) * w * 4]);
        return out;
    }
    int32_t rowBytes = 0;
    const uint8_t* p = scene.pixels(&rowBytes);
    for (int y = 0; y < h; ++y) std::copy_n(p + size_t(y) * rowBytes, size_t(w) * 4, &out[size_t(y) * w * 4]);
    return out;
}

TEST(ViewOnScreen, NativeViewPicksAndDrawsAsOSMesa) {
    OVOwnXvfb xvfb;
    ASSERT_TRUE(xvfb.Start());
    setenv("DISPLAY", xvfb.display.c_str(), 1);
    unsetenv("OV_VIEW_GL");
    ASSERT_EQ(OVStartScreenPresenter(), 0);
    if (!OVScreenGLActive()) {
        OVStopScreenPresenter();
        GTEST_SKIP() << "the desktop's OpenGL is not reachable here";
    }
    // One view on the desktop's OpenGL, one on OSMesa (made while the back
    // end is set aside), with the same scene.
    ViewScene native, mesa;
    ASSERT_EQ(native.openInWindow(200, 150), 0);
    const OVAGLNativeBackEnd* backEnd = OVAGLNativeBackEndInstalled();
    OVAGLSetNativeBackEnd(nullptr);
    ASSERT_EQ(mesa.openInWindow(200, 150), 0);
    OVAGLSetNativeBackEnd(backEnd);
    EXPECT_TRUE(OVAGLPortHasNativeContext(GetWindowPort(native.window)));
    EXPECT_FALSE(OVAGLPortHasNativeContext(GetWindowPort(mesa.window)));
    for (ViewScene* scene : {&native, &mesa}) {
        AddFrameBenchMolecule(scene->molecule, 150);
        scene->setModel(3);
        scene->glx->scale = 0.7f;
    }
    EXPECT_LE(DifferingPixels(Frame(native), Frame(mesa)), 200 * 150 / 100);
    // A table of clicks: the same atom (by its index), bond or miss.
    auto index = [](const ViewScene& scene, const PickResult& r) -> long {
        if (r.status != kPickHit) return -1;
        const _Structure* s = scene.molecule->main;
        for (int32_t i = 0; i < s->centreCount; ++i)
            if (uintptr_t(s->centres[i]) == r.entity) return i;
        for (int32_t i = 0; i < s->linkCount; ++i)
            if (uintptr_t(s->links[i]) == r.entity) return 100000 + i;
        return -2;
    };
    int hits = 0;
    for (int16_t v = 10; v < 150; v += 14)
        for (int16_t h = 10; h < 200; h += 14) {
            const PickResult a = *pickMolecule(native.view, Point{v, h}, 0);
            const long atNative = index(native, a);
            const PickResult b = *pickMolecule(mesa.view, Point{v, h}, 0);
            EXPECT_EQ(atNative, index(mesa, b)) << "click at " << h << ", " << v;
            hits += atNative >= 0;
        }
    EXPECT_GT(hits, 10);
    native.close();
    mesa.close();
    OVStopScreenPresenter();
}

// The staged program, started on the test's Xvfb or for a snapshot.
struct Program {
    std::string folder;
    pid_t pid = -1;

    pid_t Start(const std::vector<std::string>& args, const std::string& display) {
        pid = fork();
        if (pid == 0) {
            if (display.empty()) unsetenv("DISPLAY");
            else setenv("DISPLAY", display.c_str(), 1);
            setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
            setenv("TMPDIR", folder.c_str(), 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            std::vector<char*> argv;
            const std::string path = std::string(OV_BUNDLE_DIR) + "/bin/OrvantaModel";
            argv.push_back(const_cast<char*>(path.c_str()));
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(path.c_str(), argv.data());
            _exit(127);
        }
        return pid;
    }
    void Stop() {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ~Program() { Stop(); }
};

std::string Tool(const std::string& display, const std::string& command) {
    const std::string line = "DISPLAY=" + display + " timeout 30 " + command + " 2>/dev/null";
    FILE* p = popen(line.c_str(), "r");
    std::string out;
    char buffer[512];
    size_t n;
    while (p && (n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    if (p) pclose(p);
    return out;
}

TEST(ProgramOnScreen, ViewRegionMatchesTheSnapshot) {
    char pattern[] = "/tmp/ov_view_xvfb.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    // The dipeptide in ball and spoke, as a document.
    const std::string document = folder + "/dipeptide.omol";
    {
        ViewScene scene;
        ASSERT_EQ(scene.open(64, 64), 0);
        ASSERT_TRUE(scene.load(kData + "/dipeptide.mol3d", 3));
        free(scene.molecule->name);
        scene.molecule->name = strdup("dipeptide");
        ASSERT_EQ(SaveOmolToPath(scene.molecule, nullptr, document.c_str()), 0);
        scene.close();
    }
    Program snapshot;
    snapshot.folder = folder;
    const std::string png = folder + "/snapshot.png";
    snapshot.Start({"--snapshot", png, document}, "");
    ASSERT_EQ(OVWaitForProcess(snapshot.pid, 120), 0);
    snapshot.pid = -1;
    OVTestImage expected;
    ASSERT_TRUE(OVReadPNGFile(png, &expected));

    OVOwnXvfb xvfb;
    ASSERT_TRUE(xvfb.Start());
    Program screen;
    screen.folder = folder;
    screen.Start({document}, xvfb.display);
    // The software renderer's note comes first; Return answers it.
    if (!Tool(xvfb.display, "xdotool search --sync --onlyvisible --name 'video hardware'").empty())
        Tool(xvfb.display, "xdotool key Return");
    ASSERT_NE(OVMainWindowId(xvfb.display, 60), 0u);
    // The middle of the main view (800 x 540 under the menu strip at the
    // screen's top left), once two grabs a moment apart agree.
    const int left = 200, top = 22 + 120, width = 400, height = 300;
    Display* d = XOpenDisplay(xvfb.display.c_str());
    ASSERT_NE(d, nullptr);
    std::vector<uint8_t> shown, last;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        XImage* image = XGetImage(d, DefaultRootWindow(d), left, top, width, height, AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        shown.assign(size_t(width) * height * 4, 255);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                uint8_t* q = &shown[(size_t(y) * width + x) * 4];
                q[0] = uint8_t(p >> 16), q[1] = uint8_t(p >> 8), q[2] = uint8_t(p);
            }
        XDestroyImage(image);
        if (shown == last) break;
        last = shown;
    }
    XCloseDisplay(d);
    screen.Stop();
    const std::vector<uint8_t> region = OVCropTestImage(expected, left, top, width, height);
    int drawn = 0;  // pixels other than the background's (the corner's)
    for (size_t k = 0; k + 3 < region.size(); k += 4)
        drawn += std::abs(int(region[k]) - int(region[0])) + std::abs(int(region[k + 1]) - int(region[1])) > 30;
    EXPECT_GT(drawn, 100);  // the molecule is in the region
    EXPECT_LE(DifferingPixels(shown, region), width * height / 100);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

}  // namespace
