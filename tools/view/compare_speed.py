#!/usr/bin/python3
"""Frame, pick and screen speed of the 3-D view: an earlier commit against
the working tree, built and measured in one run on this machine.

Run from the repository root:
    /usr/bin/python3 tools/view/compare_speed.py [--base 49d0df63] [--no-screen] [--no-build]

The base commit is checked out with `git worktree add` into
/tmp/ov-speed-<commit> (kept for the next run) and both trees are built with
the bench preset (view_frame_bench, view_screen_bench and the bundle, -j6).
Then view_frame_bench runs for each tree, and view_screen_bench (its own
Xvfb, the staged program driven through XTEST) unless --no-screen. The
table pairs every measure of the base with the new one's off-screen view
(display lists, as pictures are drawn) and window view (batched, as the
views of windows draw); on screen, with the new program's two paths (the
window's OpenGL, and OSMesa as OV_VIEW_GL=offscreen asks). A ratio is
base / new: above 1 the new one is faster (for frames per second, new /
base). Times are milliseconds; `cpu` is the drawing thread's time.
"""
import argparse
import json
import os
import subprocess
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
TARGETS = ["view_frame_bench", "view_screen_bench", "ov_bundle"]
BENCH_DIR = "build-bench/CLMacGUI/MacGLX/OpenGL"


def run(command, cwd, **kw):
    print("+", " ".join(command), file=sys.stderr)
    return subprocess.run(command, cwd=cwd, check=True, **kw)


def build(tree):
    run(["cmake", "--preset", "bench"], tree, stdout=subprocess.DEVNULL)
    run(["cmake", "--build", "build-bench", "-j6", "--target"] + TARGETS, tree, stdout=subprocess.DEVNULL)


def base_tree(commit):
    tree = "/tmp/ov-speed-" + commit
    if not os.path.isdir(tree):
        run(["git", "worktree", "add", "--detach", tree, commit], ROOT)
    return tree


def measure(tree, program, extra=()):
    """Name (arguments kept, run options dropped) -> benchmark record."""
    path = os.path.join(tree, BENCH_DIR, program)
    out = run([path, "--benchmark_format=json"] + list(extra), tree, stdout=subprocess.PIPE,
              stderr=subprocess.DEVNULL).stdout
    records = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("error_occurred"):
            continue
        name = b["name"].split("/min_time")[0].split("/iterations")[0].split("/manual_time")[0]
        name = name.split("/real_time")[0]
        records[name] = b
    return records


def ms(record, key):
    if record is None:
        return None
    unit = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[record.get("time_unit", "ns")]
    return record[key] * unit


def cell(value, digits=1):
    return "-" if value is None else f"{value:.{digits}f}"


def ratio(base, new, higher_is_better=False):
    if base is None or new is None or base == 0 or new == 0:
        return "-"
    return f"{(new / base if higher_is_better else base / new):.2f}x"


def frame_rows(base, new):
    rows = [("1,000 atoms ball-and-spoke frame", "BM_ViewBallAndSpokeFrame", "BM_ViewBallAndSpokeFrame/{}"),
            ("protein wireframe frame", "BM_ViewProteinFrame/0", "BM_ViewProteinFrame/0/{}"),
            ("protein ball-and-spoke frame", "BM_ViewProteinFrame/3", "BM_ViewProteinFrame/3/{}"),
            ("protein ribbons frame", "BM_ViewProteinFrame/6", "BM_ViewProteinFrame/6/{}"),
            ("1,000 atoms click pick", "BM_ViewBallAndSpokePick", "BM_ViewBallAndSpokePick/{}"),
            ("protein click pick", "BM_ViewProteinPick", "BM_ViewProteinPick/{}")]
    print("| view_frame_bench | base real | base cpu | off-screen real | cpu | ratio (cpu) "
          "| window real | cpu | ratio (cpu) |")
    print("|---|---|---|---|---|---|---|---|---|")
    for label, old, pattern in rows:
        b = base.get(old)
        o, w = new.get(pattern.format(0)), new.get(pattern.format(1))
        print(f"| {label} | {cell(ms(b, 'real_time'))} | {cell(ms(b, 'cpu_time'))} "
              f"| {cell(ms(o, 'real_time'))} | {cell(ms(o, 'cpu_time'))} "
              f"| {ratio(ms(b, 'cpu_time'), ms(o, 'cpu_time'))} "
              f"| {cell(ms(w, 'real_time'))} | {cell(ms(w, 'cpu_time'))} "
              f"| {ratio(ms(b, 'cpu_time'), ms(w, 'cpu_time'))} |")


def screen_rows(base, new):
    print("| view_screen_bench | base | new, window's OpenGL | ratio | new, OSMesa | ratio |")
    print("|---|---|---|---|---|---|")
    for scene, scene_label in ((0, "1,000 atoms"), (1, "protein")):
        for label, name, what in (("click to frame, ms", "BM_ScreenClickToFrame", "time"),
                                  ("drag step to frame, ms", "BM_ScreenDragStepToFrame", "time"),
                                  ("drag frames per second", "BM_ScreenDragFrameRate", "screen_fps"),
                                  ("idle processor, %", "BM_ScreenIdle", "cpu_percent")):
            b = base.get(name) if scene == 0 else None
            g, o = new.get(f"{name}/{scene}/0"), new.get(f"{name}/{scene}/1")

            def value(r):
                if r is None:
                    return None
                return ms(r, "real_time") if what == "time" else r.get(what)

            better = what == "screen_fps"
            lower = what == "cpu_percent"
            rb, rg, ro = value(b), value(g), value(o)
            r1 = "-" if lower else ratio(rb, rg, better)
            r2 = "-" if lower else ratio(rb, ro, better)
            print(f"| {scene_label}: {label} | {cell(rb)} | {cell(rg)} | {r1} | {cell(ro)} | {r2} |")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--base", default="49d0df63", help="the commit to compare with (today's main)")
    parser.add_argument("--no-screen", action="store_true", help="leave out view_screen_bench")
    parser.add_argument("--no-build", action="store_true", help="measure what build-bench of each tree holds")
    args = parser.parse_args()
    old = base_tree(args.base)
    if not args.no_build:
        build(old)
        build(ROOT)
    print(f"base {args.base}, new: the working tree of {ROOT}\n")
    frame_rows(measure(old, "view_frame_bench"), measure(ROOT, "view_frame_bench"))
    if not args.no_screen:
        print()
        screen_rows(measure(old, "view_screen_bench"), measure(ROOT, "view_screen_bench"))


if __name__ == "__main__":
    main()
