#!/usr/bin/python3
"""Frames per second of the 3-D view while a drag rotates the molecule, the
staged OrvantaModel against PyMOL, measured as a user sees them.

Run from the repository root after a build (the bundle under build/bundle or
the --bundle given; PyMOL from the system's package, used for measuring only):
    /usr/bin/python3 tools/view/bench_vs_peer.py [--rounds 3] [--seconds 4]
        [--molecules caffeine,1ubq,1d3z,protein] [--styles wire,ball,space,ribbons]
        [--cores 4-7 --lp-threads 4]

Both programs run one after the other on one Xvfb of the script's own
(1280x1024, 24-bit; Mesa's software OpenGL, llvmpipe), each with a view
area of 800 x 540 under a 22-pixel menu strip, on the same molecules:
caffeine (resources/samples), 1ubq, the first model of 1d3z (1,231 atoms)
and the 9,776-atom protein of the view benchmarks (written as a Tripos
file for both programs). Styles: wire (PyMOL lines), ball and spoke
(PyMOL sticks of radius 0.1 with spheres scaled to 0.25), space filling
(PyMOL spheres) and ribbons (atoms hidden; PyMOL cartoon; not for caffeine
nor the 9,776-atom protein, whose file holds one residue).

A measure: the left button goes down in the view, a second X connection
moves the pointer through XTEST 4 pixels every 4 ms back and forth (a
steady drag that rotates about the vertical), and for `--seconds` the
script grabs the middle 240 x 180 pixels of the view at most a thousand
times a second; a frame counts when they differ from the last grab, so
only frames that reached the screen count. Beside the rate: the main
thread's processor time per counted frame (from /proc). Rounds interleave
the two programs on each molecule and style, each round with the other
first; the load average is recorded beside every figure. The table gives
the medians of the rounds.

With --cores both programs run pinned to those processors (taskset), and
with --lp-threads both use that many rasteriser threads of llvmpipe
(LP_NUM_THREADS), so neither gains from cores the other may not use; the
server stays unpinned.

Our program starts with preferences of the run's own; its questions on
opening a file are answered as a user comparing the two would: missing
bonds added, missing hydrogens not, notes dismissed.
"""
import argparse
import ctypes
import ctypes.util
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
VIEW_W, VIEW_H = 800, 540
MENU_STRIP = 22
GRAB_W, GRAB_H = 240, 180

# ============================================================ X through ctypes

X11 = ctypes.CDLL(ctypes.util.find_library("X11"))
XTST = ctypes.CDLL(ctypes.util.find_library("Xtst"))
X11.XInitThreads()
X11.XOpenDisplay.restype = ctypes.c_void_p
X11.XOpenDisplay.argtypes = [ctypes.c_char_p]
X11.XDefaultRootWindow.restype = ctypes.c_ulong
X11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
X11.XGetImage.restype = ctypes.c_void_p
X11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                          ctypes.c_ulong, ctypes.c_int]
X11.XFree.argtypes = [ctypes.c_void_p]
X11.XFlush.argtypes = [ctypes.c_void_p]
X11.XCloseDisplay.argtypes = [ctypes.c_void_p]
XTST.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
XTST.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
ALL_PLANES = 0xFFFFFFFF
Z_PIXMAP = 2


class XImage(ctypes.Structure):
    # The head of Xlib's XImage, up to the pixel data's row length.
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int)]


class Screen:
    """One connection to the display; grabs and fakes input."""

    def __init__(self, display):
        self.d = X11.XOpenDisplay(display.encode())
        if not self.d:
            raise RuntimeError("no connection to " + display)
        self.root = X11.XDefaultRootWindow(self.d)

    def close(self):
        X11.XCloseDisplay(self.d)

    def grab(self, x, y, w=GRAB_W, h=GRAB_H):
        p = X11.XGetImage(self.d, self.root, x, y, w, h, ALL_PLANES, Z_PIXMAP)
        if not p:
            return b""
        image = XImage.from_address(p)
        pixels = ctypes.string_at(image.data, image.bytes_per_line * h)
        # What XDestroyImage does for an image XGetImage made.
        X11.XFree(image.data)
        X11.XFree(p)
        return pixels

    def move(self, x, y):
        XTST.XTestFakeMotionEvent(self.d, -1, x, y, 0)
        X11.XFlush(self.d)

    def button(self, press):
        XTST.XTestFakeButtonEvent(self.d, 1, 1 if press else 0, 0)
        X11.XFlush(self.d)


# ============================================================ the server and tools


def start_xvfb():
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                             "-ac"], pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            raise RuntimeError("Xvfb did not start")
        number += chunk
    os.close(read)
    return xvfb, ":" + number.decode().strip()


def tool(display, *command, timeout=30):
    env = dict(os.environ, DISPLAY=display)
    try:
        return subprocess.run(command, env=env, capture_output=True, text=True, timeout=timeout).stdout
    except subprocess.TimeoutExpired:
        return ""


def window_origin(display, window):
    out = tool(display, "xdotool", "getwindowgeometry", "--shell", window)
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return int(values.get("X", 0)), int(values.get("Y", 0))


def answer_questions(display):
    """Answers what our program asks on opening a file: bonds that seem to be
    missing are added (PyMOL bonds the same residues), missing hydrogens are
    not (both programs show the atoms of the file); the notes (on a software
    renderer, on what was added) are dismissed. True when a question was answered."""
    questions = "appear to be missing|need hydrogens|modifications have been made|video hardware"
    for window in tool(display, "xdotool", "search", "--onlyvisible", "--name", questions).split():
        name = tool(display, "xdotool", "getwindowname", window)
        x, y = window_origin(display, window)
        if "bonds" in name:
            # "Add Bonds", left of the default button.
            tool(display, "xdotool", "mousemove", str(x + 209), str(y + 121), "click", "1")
        else:
            tool(display, "xdotool", "mousemove", str(x + 20), str(y + 20), "key", "Return")
        return True
    return False


def main_window(display, timeout=60.0):
    """Our main window: the shown window whose WM_WINDOW_ROLE is "main"."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        answer_questions(display)
        for window in tool(display, "xdotool", "search", "--onlyvisible", "--name", ".").split():
            if '"main"' in tool(display, "xprop", "-id", window, "WM_WINDOW_ROLE"):
                return window
        time.sleep(0.2)
    return None


def load_average():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


# ============================================================ molecules


def write_protein_mol2(path):
    """The view benchmarks' protein (atom element x y z / bond a b order) as
    a Tripos file both programs read with its bonds."""
    atoms, bonds = [], []
    symbols = {1: "H", 6: "C", 7: "N", 8: "O", 16: "S", 15: "P"}
    with open(os.path.join(ROOT, "CLMacGUI/MacGLX/OpenGL/bench/data/protein.mol3d")) as f:
        for line in f:
            fields = line.split()
            if fields and fields[0] == "atom":
                atoms.append((symbols.get(int(fields[1]), "C"), fields[2], fields[3], fields[4]))
            elif fields and fields[0] == "bond":
                bonds.append((int(fields[1]), int(fields[2]), int(fields[3])))
    with open(path, "w") as out:
        out.write("@<TRIPOS>MOLECULE\nprotein\n%d %d 0 0 0\nPROTEIN\nNO_CHARGES\n\n" % (len(atoms), len(bonds)))
        out.write("@<TRIPOS>ATOM\n")
        for k, (symbol, x, y, z) in enumerate(atoms, 1):
            out.write("%7d %-4s %10s %10s %10s %-5s 1 MOL 0.0000\n" % (k, symbol + str(k % 1000), x, y, z, symbol))
        out.write("@<TRIPOS>BOND\n")
        for k, (a, b, order) in enumerate(bonds, 1):
            # The fixture counts atoms from 0.
            out.write("%6d %5d %5d %s\n" % (k, a + 1, b + 1, {2: "2", 3: "3"}.get(order, "1")))


def write_first_model(source, path):
    with open(source) as f, open(path, "w") as out:
        for line in f:
            if line.startswith("ENDMDL"):
                break
            if not line.startswith("MODEL"):
                out.write(line)
        out.write("END\n")


def molecule_files(folder):
    files = {"caffeine": os.path.join(ROOT, "resources/samples/caffeine.sdf"),
             "1ubq": os.path.join(ROOT, "CLMacGUI/formats/tests/data/pdb/1ubq.pdb"),
             "1d3z": os.path.join(folder, "1d3z.pdb"),
             "protein": os.path.join(folder, "protein.mol2")}
    write_first_model(os.path.join(ROOT, "CLMacGUI/formats/tests/data/pdb/1d3z.pdb"), files["1d3z"])
    write_protein_mol2(files["protein"])
    return files


# ============================================================ the programs

PEER_STYLES = {
    "wire": "hide everything; show lines",
    "ball": "hide everything; set stick_radius, 0.1; set sphere_scale, 0.25; show sticks; show spheres",
    "space": "hide everything; set sphere_scale, 1.0; show spheres",
    "ribbons": "hide everything; show cartoon",
}
# Our Model menu's key equivalents.
OUR_STYLES = {"wire": "ctrl+1", "ball": "ctrl+4", "space": "ctrl+5", "ribbons": "ctrl+6"}
# Ribbons have no key: after Model > Hidden (ctrl+6) a click on the Model
# menu's title and one on its Ribbons item, relative to the main window.
MODEL_MENU, RIBBONS_ITEM = (115, 9), (136, 244)


# How both programs are launched: a taskset prefix and llvmpipe's thread
# count (set from the command line).
PINNING = {"cores": None, "lp_threads": None}


def pinned(command, env):
    """The command and environment of a measured program under the run's pinning."""
    if PINNING["lp_threads"] is not None:
        env = dict(env, LP_NUM_THREADS=str(PINNING["lp_threads"]))
    if PINNING["cores"]:
        command = ["taskset", "-c", PINNING["cores"]] + command
    return command, env


class Program:
    """A program showing one molecule; `left`, `top` is its view's corner."""

    def __init__(self, display, folder):
        self.display, self.folder = display, folder
        self.process = None
        self.left = self.top = 0

    def ready(self):
        return True

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
            self.process.wait()
        self.process = None


class Ours(Program):
    name = "OrvantaModel"

    def start(self, bundle, path, style):
        env = dict(os.environ, DISPLAY=self.display, TMPDIR=self.folder, SDL_AUDIODRIVER="dummy",
                   XDG_CONFIG_HOME=os.path.join(self.folder, "ours"), OV_VIEW_GL="window")
        command, env = pinned([os.path.join(bundle, "bin/OrvantaModel"), path], env)
        self.process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        main = main_window(self.display)
        if not main:
            raise RuntimeError("our main window did not show")
        tool(self.display, "xdotool", "windowfocus", "--sync", main)
        x, y = window_origin(self.display, main)
        self.origin = (x, y)
        self.left, self.top = x, y + MENU_STRIP
        self.style = style

    def ready(self):
        """Answers any question; once none is left, chooses the style."""
        if answer_questions(self.display):
            return False
        if self.style:
            tool(self.display, "xdotool", "key", OUR_STYLES[self.style])
            if self.style == "ribbons":
                for dx, dy in (MODEL_MENU, RIBBONS_ITEM):
                    time.sleep(0.3)
                    tool(self.display, "xdotool", "mousemove", str(self.origin[0] + dx), str(self.origin[1] + dy),
                         "click", "1")
            self.style = None
            return False
        return True


class Peer(Program):
    name = "PyMOL"

    def start(self, bundle, path, style):
        env = dict(os.environ, DISPLAY=self.display, XDG_RUNTIME_DIR=self.folder,
                   PYMOL_DATA="/usr/share/pymol/data", CHEMPY_DATA="/usr/share/pymol/data/chempy")
        command, env = pinned(["/usr/bin/python3", "-m", "pymol", "-q", "-x", "-i", "-W", str(VIEW_W), "-H",
                               str(VIEW_H), path, "-d", PEER_STYLES[style]], env)
        self.process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        window = tool(self.display, "xdotool", "search", "--sync", "--onlyvisible", "--name", "PyMOL",
                      timeout=60).split()
        if not window:
            raise RuntimeError("PyMOL's window did not show")
        x, y = window_origin(self.display, window[0])
        self.left, self.top = x, y + MENU_STRIP


def first_start(display, folder, bundle, path):
    """Our program's first start with the run's preferences shows the note on
    the software renderer once; it is answered here, so that no later start
    has a window over the view."""
    program = Ours(display, folder)
    env = dict(os.environ, DISPLAY=display, TMPDIR=folder, SDL_AUDIODRIVER="dummy",
               XDG_CONFIG_HOME=os.path.join(folder, "ours"), OV_VIEW_GL="window")
    program.process = subprocess.Popen([os.path.join(bundle, "bin/OrvantaModel"), path], env=env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    note = tool(display, "xdotool", "search", "--sync", "--onlyvisible", "--name", "video hardware",
                timeout=30).split()
    if note:
        x, y = window_origin(display, note[0])
        tool(display, "xdotool", "mousemove", str(x + 20), str(y + 20), "key", "Return")
        time.sleep(1)
    program.stop()


def settle(screen, program, timeout=60.0):
    """True once the view's middle shows something (not one colour) and two
    grabs 500 ms apart agree: the molecule is read and drawn."""
    x, y = program.left + (VIEW_W - GRAB_W) // 2, program.top + (VIEW_H - GRAB_H) // 2
    end = time.monotonic() + timeout
    last = screen.grab(x, y)
    while time.monotonic() < end:
        time.sleep(0.5)
        now = screen.grab(x, y)
        if not program.ready():
            last = screen.grab(x, y)
            continue
        if now == last and len(set(now[k:k + 3] for k in range(0, len(now), 4))) > 1:
            return True
        last = now
    return False


def main_thread_seconds(pid):
    """Processor time (user and system) of a process's main thread."""
    with open("/proc/%d/task/%d/stat" % (pid, pid)) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def drag_fps(display, program, seconds):
    """Frames that reached the screen per second during a steady drag, and
    the main thread's processor milliseconds per frame."""
    screen, mover = Screen(display), Screen(display)
    y = program.top + VIEW_H // 2 + 100
    gx, gy = program.left + (VIEW_W - GRAB_W) // 2, program.top + (VIEW_H - GRAB_H) // 2
    if not settle(screen, program):
        raise RuntimeError("the view did not settle")
    screen.move(program.left + 200, y)
    time.sleep(0.2)
    screen.button(True)
    stop = threading.Event()

    def motion():
        x, step = 200, 4
        while not stop.is_set():
            x += step
            if x > 600 or x < 200:
                step = -step
            mover.move(program.left + x, y)
            time.sleep(0.004)

    thread = threading.Thread(target=motion)
    thread.start()
    time.sleep(0.5)  # past the drag threshold and the first frames
    frames = 0
    last = screen.grab(gx, gy)
    cpu = main_thread_seconds(program.process.pid)
    start = time.monotonic()
    while time.monotonic() - start < seconds:
        now = screen.grab(gx, gy)
        if now != last:
            frames += 1
            last = now
        time.sleep(0.001)
    elapsed = time.monotonic() - start
    cpu = main_thread_seconds(program.process.pid) - cpu
    stop.set()
    thread.join()
    screen.button(False)
    screen.close()
    mover.close()
    return frames / elapsed, 1000 * cpu / frames if frames else float("nan")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bundle", default=os.path.join(ROOT, "build/bundle"))
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=4.0)
    parser.add_argument("--molecules", default="caffeine,1ubq,1d3z,protein")
    parser.add_argument("--styles", default="wire,ball,space,ribbons")
    parser.add_argument("--only", choices=["ours", "peer"], help="measure one program only")
    parser.add_argument("--cores", help="processors both programs are pinned to (taskset -c list, e.g. 4-7)")
    parser.add_argument("--lp-threads", type=int, help="llvmpipe's rasteriser threads in both programs")
    args = parser.parse_args()
    PINNING.update(cores=args.cores, lp_threads=args.lp_threads)
    if args.only != "peer" and not os.path.exists(os.path.join(args.bundle, "bin/OrvantaModel")):
        sys.exit("no staged program in " + args.bundle)
    # Stopped from outside, the run still ends its programs and its server.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    folder = tempfile.mkdtemp(prefix="ov_bench_vs_peer.")
    xvfb, display = start_xvfb()
    results = {}  # (molecule, style, program) -> [(fps, load)]
    try:
        files = molecule_files(folder)
        kinds = [k for k in (Ours, Peer) if args.only is None or (k is Ours) == (args.only == "ours")]
        if Ours in kinds:
            first_start(display, folder, args.bundle, files["caffeine"])
        for round_number in range(args.rounds):
            for molecule in args.molecules.split(","):
                for style in args.styles.split(","):
                    if style == "ribbons" and molecule in ("caffeine", "protein"):
                        continue  # no residues to follow (the protein's file has one)
                    # Alternate which program goes first, so neither always
                    # meets the same moment of the machine's load.
                    order = kinds if round_number % 2 == 0 else list(reversed(kinds))
                    for kind in order:
                        program = kind(display, folder)
                        try:
                            program.start(args.bundle, files[molecule], style)
                            load = load_average()
                            fps, cpu = drag_fps(display, program, args.seconds)
                            results.setdefault((molecule, style, kind.name), []).append((fps, load, cpu))
                            print("round %d %-8s %-5s %-12s %6.1f fps  %5.1f ms main-thread CPU a frame  load %.1f" %
                                  (round_number + 1, molecule, style, kind.name, fps, cpu, load), file=sys.stderr)
                        except RuntimeError as e:
                            print("round %d %s %s %s: %s" % (round_number + 1, molecule, style, kind.name, e),
                                  file=sys.stderr)
                        finally:
                            program.stop()
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(folder, ignore_errors=True)

    def median(records, field):
        return statistics.median(r[field] for r in records) if records else None

    def cell(value):
        return "-" if value is None else "%.1f" % value

    print("| molecule | style | OrvantaModel fps | PyMOL fps | ratio | main-thread ms/frame ours | PyMOL | load |")
    print("|---|---|---|---|---|---|---|---|")
    for molecule in args.molecules.split(","):
        for style in args.styles.split(","):
            ours = results.get((molecule, style, Ours.name), [])
            peer = results.get((molecule, style, Peer.name), [])
            a, b = median(ours, 0), median(peer, 0)
            loads = [r[1] for r in ours + peer]
            print("| %s | %s | %s | %s | %s | %s | %s | %s |" % (
                molecule, style, cell(a), cell(b), "%.2fx" % (a / b) if a and b else "-",
                cell(median(ours, 2)), cell(median(peer, 2)),
                "%.1f-%.1f" % (min(loads), max(loads)) if loads else "-"))


if __name__ == "__main__":
    main()
