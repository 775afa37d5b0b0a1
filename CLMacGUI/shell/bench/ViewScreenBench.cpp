// The main view on a real X server: the staged program, on an Xvfb of the
// run's own, shows a scene in ball and spoke (the first argument: 0 the
// 1,000-atom scene of view_frame_bench, 1 the 9,776-atom protein) on one of
// its two paths (the second argument: 0 the views draw through the
// window's OpenGL, 1 off screen with OSMesa, as OV_VIEW_GL=offscreen asks);
// input goes in through XTEST as a desktop's would, and a frame counts as
// presented when the screen's pixels under the view change.
//   - latency of a click (a pick that marks or unmarks an atom) and of one
//     drag step (a rotation), from the input event to the changed screen;
//   - frames per second while drag-rotating with a steady stream of
//     pointer motion, against the headless frame rate of the same scene
//     in a window view measured in the same run;
//   - the program's processor time while it sits idle.
// Skipped when Xvfb or the program cannot start.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "CLMacGUI/MacGLX/OpenGL/bench/FrameBenchScene.h"
#include "CLMacGUI/MacGLX/OpenGL/tests/ViewScene.h"
#include "CLMacGUI/documents/OmolFile.h"
#include "CLMacGUI/model/VectorMath.h"
#include "platform/cf/CFPreferences.h"
#include "platform/presenter/sdl/tests/support/OwnXvfb.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The main window's view: 800 x 540 under the 22-pixel menu strip.
constexpr int kViewWidth = 800, kViewHeight = 540;

std::string gFolder;

const bool kPrivatePreferences = [] {
    static char folder[] = "/tmp/ov_view_screen_bench.XXXXXX";
    if (mkdtemp(folder)) {
        gFolder = folder;
        setenv("XDG_CONFIG_HOME", (gFolder + "/config").c_str(), 1);
    }
    OVPreferencesResetCache();
    return true;
}();

const std::string kProtein = std::string(OV_SOURCE_DIR) + "/CLMacGUI/MacGLX/OpenGL/bench/data/protein.mol3d";

// Adds scene `which` (0 the 1,000 atoms, 1 the protein) to a view scene in
// ball and spoke at the scale view_frame_bench draws it.
bool AddScene(ViewScene& scene, int which) {
    if (which == 1) {
        if (!scene.load(kProtein, 3)) return false;
        scene.glx->scale = 0.25f;
        return true;
    }
    AddFrameBenchMolecule(scene.molecule);
    scene.setModel(3);
    scene.glx->scale = 0.7f;
    return true;
}

// The scene as a molecule document.
bool WriteScene(const std::string& path, int which) {
    ViewScene scene;
    if (scene.open(64, 64) != 0 || !AddScene(scene, which)) return false;
    free(scene.molecule->name);
    scene.molecule->name = strdup("bench");
    const bool ok = SaveOmolToPath(scene.molecule, nullptr, path.c_str()) == 0;
    scene.close();
    return ok;
}

// The program on its own display, driven through XTEST.
struct ScreenProgram {
    int scene = 0;    // AddScene's number
    bool offscreen = false;  // OV_VIEW_GL=offscreen
    OVOwnXvfb xvfb;
    pid_t program = -1;
    Display* display = nullptr;
    int left = 0, top = 0;  // the view's top-left corner on the screen
    std::string error;

    ~ScreenProgram() { Stop(); }

    std::string Tool(const std::string& command) const {
        const std::string line = "DISPLAY=" + xvfb.display + " timeout 60 " + command + " 2>/dev/null";
        FILE* p = popen(line.c_str(), "r");
        if (!p) return std::string();
        std::string out;
        char buffer[1024];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        pclose(p);
        return out;
    }
    unsigned long Window(const std::string& pattern) const {
        return std::strtoul(Tool("xdotool search --sync --onlyvisible --name '" + pattern + "' | head -1").c_str(),
                            nullptr, 10);
    }
    void Geometry(unsigned long window, int* x, int* y) const {
        const std::string out = Tool("xdotool getwindowgeometry --shell " + std::to_string(window));
        const size_t px = out.find("X="), py = out.find("Y=");
        *x = px == std::string::npos ? 0 : std::atoi(out.c_str() + px + 2);
        *y = py == std::string::npos ? 0 : std::atoi(out.c_str() + py + 2);
    }

    bool Start() {
        if (!xvfb.Start()) return (error = "Xvfb did not start"), false;
        const std::string document = gFolder + "/scene" + std::to_string(scene) + ".omol";
        if (!WriteScene(document, scene)) return (error = "the scene document could not be written"), false;
        program = fork();
        if (program == 0) {
            const std::string env[] = {"DISPLAY=" + xvfb.display, "TMPDIR=" + gFolder,
                                       "XDG_CONFIG_HOME=" + gFolder + "/program", "SDL_AUDIODRIVER=dummy",
                                       std::string("OV_VIEW_GL=") + (offscreen ? "offscreen" : "window")};
            for (const std::string& e : env) putenv(strdup(e.c_str()));
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            const std::string path = std::string(OV_BUNDLE_DIR) + "/bin/OrvantaModel";
            execl(path.c_str(), path.c_str(), document.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // The renderer note comes first; Return answers it.
        if (const unsigned long note = Window("video hardware")) {
            int x, y;
            Geometry(note, &x, &y);
            Tool("xdotool mousemove " + std::to_string(x + 20) + " " + std::to_string(y + 20) + " key Return");
        }
        const unsigned long main = OVMainWindowId(xvfb.display, 60);
        if (!main) return (error = "no main window"), false;
        Tool("xdotool windowfocus --sync " + std::to_string(main));
        int x, y;
        Geometry(main, &x, &y);
        left = x, top = y + 22;
        display = XOpenDisplay(xvfb.display.c_str());
        if (!display) return (error = "no connection"), false;
        int event, errorBase, major, minor;
        if (!XTestQueryExtension(display, &event, &errorBase, &major, &minor))
            return (error = "no XTEST"), false;
        return Settle(5000);
    }
    void Stop() {
        if (display) XCloseDisplay(display);
        display = nullptr;
        if (program > 0) {
            kill(program, SIGKILL);
            waitpid(program, nullptr, 0);
            program = -1;
        }
        xvfb.Stop();
    }

    // The pixels of the view's middle (where picks and rotation show).
    std::vector<char> Grab(Display* d = nullptr) const {
        d = d ? d : display;
        const int w = 240, h = 180;
        XImage* image = XGetImage(d, DefaultRootWindow(d), left + (kViewWidth - w) / 2, top + (kViewHeight - h) / 2,
                                  w, h, AllPlanes, ZPixmap);
        std::vector<char> pixels;
        if (image) {
            pixels.assign(image->data, image->data + size_t(image->bytes_per_line) * h);
            XDestroyImage(image);
        }
        return pixels;
    }
    // Seconds until the view's pixels differ from `before`; negative after
    // the timeout (milliseconds).
    double WaitForChange(const std::vector<char>& before, Clock::time_point from, int timeout) const {
        while (Clock::now() - from < std::chrono::milliseconds(timeout))
            if (Grab() != before) return std::chrono::duration<double>(Clock::now() - from).count();
        return -1;
    }
    // True once two grabs 60 ms apart agree (the program has drawn all it
    // had to draw).
    bool Settle(int timeout) const {
        const auto end = Clock::now() + std::chrono::milliseconds(timeout);
        std::vector<char> last = Grab();
        while (Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            std::vector<char> now = Grab();
            if (now == last) return true;
            last.swap(now);
        }
        return false;
    }
    void MoveTo(int x, int y, Display* d = nullptr) const {
        d = d ? d : display;
        XTestFakeMotionEvent(d, -1, left + x, top + y, CurrentTime);
        XFlush(d);
    }
    void Button(bool press) const {
        XTestFakeButtonEvent(display, 1, press ? True : False, CurrentTime);
        XFlush(display);
    }
};

ScreenProgram* gScreen = nullptr;

// The program is started once for each scene and path (the benchmark's two
// arguments), one at a time.
ScreenProgram* Screen(benchmark::State& state) {
    const int scene = int(state.range(0));
    const bool offscreen = state.range(1) != 0;
    if (gScreen && (gScreen->scene != scene || gScreen->offscreen != offscreen)) {
        delete gScreen;
        gScreen = nullptr;
    }
    if (!gScreen) {
        gScreen = new ScreenProgram;
        gScreen->scene = scene;
        gScreen->offscreen = offscreen;
        if (!gScreen->Start()) gScreen->Stop();
    }
    if (!gScreen->display) {
        state.SkipWithError(gScreen->error.c_str());
        return nullptr;
    }
    return gScreen;
}

// Clicks in View mode, one picking an atom near the view's centre (the
// first point on a spiral whose click changes the picture), the next one
// on empty space in the view's corner, which clears the pick.
void BM_ScreenClickToFrame(benchmark::State& state) {
    ScreenProgram* s = Screen(state);
    if (!s) return;
    bool found = false;
    int atomX = 0, atomY = 0;
    for (int k = 0; k < 40 && !found; ++k) {
        const double angle = k * 0.9, radius = 4.0 * k;
        atomX = kViewWidth / 2 + int(radius * std::cos(angle));
        atomY = kViewHeight / 2 + int(radius * std::sin(angle));
        s->MoveTo(atomX, atomY);
        s->Settle(2000);
        const std::vector<char> before = s->Grab();
        s->Button(true);
        s->Button(false);
        found = s->WaitForChange(before, Clock::now(), 1500) >= 0;
        s->Settle(2000);
    }
    if (!found) {
        state.SkipWithError("no click near the centre picks an atom");
        return;
    }
    int missed = 0;
    bool onAtom = true;  // the search left the atom picked
    for (auto _ : state) {
        onAtom = !onAtom;
        s->MoveTo(onAtom ? atomX : 6, onAtom ? atomY : 6);
        // Past the double-click time: every click is a single one.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        const std::vector<char> before = s->Grab();
        const Clock::time_point sent = Clock::now();
        s->Button(true);
        s->Button(false);
        const double seconds = s->WaitForChange(before, sent, 3000);
        if (seconds < 0) ++missed;
        state.SetIterationTime(seconds < 0 ? 3.0 : seconds);
        s->Settle(2000);
    }
    state.counters["missed"] = missed;
}
BENCHMARK(BM_ScreenClickToFrame)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// One 4-pixel drag step (a rotation by 0.04 radian) to its frame.
void BM_ScreenDragStepToFrame(benchmark::State& state) {
    ScreenProgram* s = Screen(state);
    if (!s) return;
    int x = 200;
    const int y = kViewHeight / 2 + 100;
    s->MoveTo(x, y);
    s->Settle(2000);
    s->Button(true);
    for (int k = 0; k < 5; ++k) s->MoveTo(x += 4, y);  // past the drag threshold
    s->Settle(2000);
    int missed = 0;
    for (auto _ : state) {
        const std::vector<char> before = s->Grab();
        const Clock::time_point sent = Clock::now();
        s->MoveTo(x += 4, y);
        const double seconds = s->WaitForChange(before, sent, 3000);
        if (seconds < 0) ++missed;
        state.SetIterationTime(seconds < 0 ? 3.0 : seconds);
        s->Settle(2000);
    }
    s->Button(false);
    s->Settle(2000);
    state.counters["missed"] = missed;
}
BENCHMARK(BM_ScreenDragStepToFrame)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// Frames per second while the pointer drags steadily (a step every 4 ms,
// back and forth), against headless frames of the same scene and size.
void BM_ScreenDragFrameRate(benchmark::State& state) {
    ScreenProgram* s = Screen(state);
    if (!s) return;
    // The headless rate: the same scene in a window view of the view's
    // size, turned between frames as a drag does.
    double headless = 0;
    {
        ViewScene scene;
        if (scene.openInWindow(kViewWidth, kViewHeight) != 0 || !AddScene(scene, s->scene)) {
            state.SkipWithError("no headless view");
            return;
        }
        scene.glx->redrawLevel = 2;
        scene.draw();
        const Clock::time_point start = Clock::now();
        int frames = 0;
        float turn[16], product[16];
        V_RotateAxis4(turn, 0.04f, 'y');
        while (Clock::now() - start < std::chrono::seconds(3)) {
            V_MultMat4(scene.view->record->rotation, turn, product);
            std::memcpy(scene.view->record->rotation, product, sizeof product);
            scene.draw();
            ++frames;
        }
        headless = frames / std::chrono::duration<double>(Clock::now() - start).count();
        scene.close();
    }
    Display* mover = XOpenDisplay(s->xvfb.display.c_str());
    if (!mover) {
        state.SkipWithError("no second connection");
        return;
    }
    const int y = kViewHeight / 2 + 100;
    s->MoveTo(200, y);
    s->Settle(2000);
    s->Button(true);
    double fps = 0;
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::thread motion([&] {
            int x = 200, step = 4;
            while (!stop) {
                x += step;
                if (x > 600 || x < 200) step = -step;
                XTestFakeMotionEvent(mover, -1, s->left + x, s->top + y, CurrentTime);
                XFlush(mover);
                std::this_thread::sleep_for(std::chrono::milliseconds(4));
            }
        });
        std::vector<char> last = s->Grab();
        int frames = 0;
        const Clock::time_point start = Clock::now();
        while (Clock::now() - start < std::chrono::seconds(4)) {
            std::vector<char> now = s->Grab();
            if (now != last) ++frames, last.swap(now);
            // The server also serves the program's frames: look a thousand
            // times a second, no more.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        stop = true;
        motion.join();
        fps = frames / seconds;
        state.SetIterationTime(seconds);
    }
    s->Button(false);
    XCloseDisplay(mover);
    state.counters["screen_fps"] = fps;
    state.counters["headless_fps"] = headless;
    state.counters["ratio"] = headless > 0 ? fps / headless : 0;
}
BENCHMARK(BM_ScreenDragFrameRate)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

// The program's processor time over five seconds of sitting idle with the
// scene shown (user and system, from /proc), as a share of one core.
void BM_ScreenIdle(benchmark::State& state) {
    ScreenProgram* s = Screen(state);
    if (!s) return;
    s->Settle(3000);
    auto ticks = [s] {
        std::ifstream in("/proc/" + std::to_string(s->program) + "/stat");
        std::string field;
        long long total = 0;
        for (int k = 1; k <= 15 && in >> field; ++k)
            if (k == 14 || k == 15) total += std::atoll(field.c_str());
        return total;
    };
    double share = 0;
    for (auto _ : state) {
        const long long before = ticks();
        const Clock::time_point start = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        share = double(ticks() - before) / double(sysconf(_SC_CLK_TCK)) / seconds;
        state.SetIterationTime(seconds);
    }
    state.counters["cpu_percent"] = 100 * share;
}
BENCHMARK(BM_ScreenIdle)->ArgsProduct({{0}, {0, 1}})->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete gScreen;
    std::error_code ignored;
    if (!gFolder.empty()) fs::remove_all(gFolder, ignored);
    return 0;
}
