#!/usr/bin/python3
"""Times the point-group label of two versions of the search side by side.

Builds geometry/bench/PointGroupBench.cpp (as it is in the working tree, with
the working tree's fixtures) twice: once against the point-group sources of
an old commit and once against those of the working tree (or of a second
commit), then runs the two programs in turns on one core and prints the
lowest CPU time of each benchmark with the ratio new / old.

    tools/geometry/compare_point_group_commits.py [--old e7befa93] [--new WORKTREE]
        [--rounds 5] [--core 3] [--filter REGEX]

e7befa93 is the last commit whose search worked on the principal frame
alone, before candidate axes were taken from the atoms.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
LIBRARY = ["geometry/PointGroupSearch.cpp", "geometry/SymmetryOperations.cpp", "geometry/Symmetrize.cpp",
           "geometry/AtomMatch.cpp", "geometry/BestRotation.cpp", "kx/KXOutput.cpp", "kx/MMNumDof.cpp"]
DRIVER = ["geometry/bench/PointGroupBench.cpp", "geometry/tests/MoleculeFixtures.cpp",
          "geometry/tests/MoleculeFixtures.h"]
FLAGS = ["-O3", "-DNDEBUG", "-std=c++17"]


def export(commit, into):
    """The geometry/ and kx/ folders of a commit (None: the working tree)."""
    os.makedirs(into)
    if commit is None:
        for folder in ("geometry", "kx"):
            shutil.copytree(os.path.join(ROOT, folder), os.path.join(into, folder))
        return
    archive = subprocess.run(["git", "-C", ROOT, "archive", commit, "geometry", "kx"], check=True,
                             capture_output=True).stdout
    subprocess.run(["tar", "-x", "-C", into], input=archive, check=True)


def build(commit, work, name):
    tree = os.path.join(work, name)
    export(commit, tree)
    for path in DRIVER:  # the same driver and fixtures for both
        os.makedirs(os.path.dirname(os.path.join(tree, path)), exist_ok=True)
        shutil.copy(os.path.join(ROOT, path), os.path.join(tree, path))
    sources = [p for p in LIBRARY + DRIVER if p.endswith(".cpp") and os.path.exists(os.path.join(tree, p))]
    program = os.path.join(work, name + "_bench")
    data = os.path.join(ROOT, "geometry", "tests", "data")
    subprocess.run(["g++", *FLAGS, "-I", tree, '-DOV_TEST_DATA_DIR="%s"' % data, *sources, "-o", program,
                    "-lbenchmark", "-lpthread"], cwd=tree, check=True)
    return program


def run(program, core, pattern):
    command = [program, "--benchmark_format=json", "--benchmark_filter=" + pattern]
    if core is not None:
        command = ["taskset", "-c", str(core)] + command
    out = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    times = {}
    for b in json.loads(out)["benchmarks"]:
        key = b["name"] + ((" " + b["label"]) if b.get("label") else "")
        scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3}[b["time_unit"]]
        times[key] = b["cpu_time"] * scale  # microseconds
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--old", default="e7befa93")
    parser.add_argument("--new", default=None, help="a commit; the working tree when not given")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--core", type=int, default=None, help="run both programs on this core (taskset)")
    parser.add_argument("--filter", default="PointGroupLabel")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="pointgroup-")
    try:
        old = build(args.old, work, "old")
        new = build(args.new, work, "new")
        best = {"old": {}, "new": {}}
        for _ in range(args.rounds):
            for side, program in (("old", old), ("new", new)):
                for key, t in run(program, args.core, args.filter).items():
                    best[side][key] = min(t, best[side].get(key, float("inf")))
        print("old %s, new %s; lowest CPU time of %d rounds, microseconds" %
              (args.old, args.new or "working tree", args.rounds))
        print("%-48s %12s %12s %8s" % ("benchmark", "old", "new", "new/old"))
        for key, t_old in best["old"].items():
            t_new = best["new"].get(key)
            if t_new is None:
                continue
            print("%-48s %12.2f %12.2f %8.2f" % (key, t_old, t_new, t_new / t_old))
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    sys.exit(main())
