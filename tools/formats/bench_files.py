#!/usr/bin/python3
"""File reading beside the programs a chemist would otherwise use, in one
run, each on the same core (taskset -c CORE, default 2), CPU times of
ROUNDS (default 3) rounds taken in turn (interleaved), their best and
their median:

  exchange file of 1,000 frames of 999 atoms, read into a list
      ours: exchange_bench BM_ExchangeRead
      RDKit: unsanitised SDMolSupplier over the same frames as SD
  Windows-version document of 500 molecules (10 MB of section text),
  exported and imported
      ours: exchange_bench BM_WindowsExportImport
      libgsf: gsf createole + gsf list of the same streams (libgsf-bin)
  the 9,902-record SD file of tools/formats/mdl_bench_data.py
      ours: mdl_bench BM_SDCodec (records into molecules) and
            BM_SDWholeRead (the whole read: names, radii, labels,
            fragments, the name lookup of every molecule)
      RDKit: SDMolSupplier sanitised and unsanitised; Open Babel: pybel.
      The peers' plain loops drop each molecule as they go, while our read
      keeps the whole list; the "kept" rows keep theirs too (list(...)),
      as a chemist's script that works on the molecules afterwards does.

and prints each best and median time and our time over the peer's (both
peer variants), best over best and median over median.

OV_BENCH_BUILD names another build folder of ours (default build-bench);
OV_BENCH_BASE a second one, whose whole SD read is timed in the same rounds
("SD whole read base"), so that a change is measured interleaved with what
it replaced.

    cmake --preset bench && cmake --build build-bench --target exchange_bench mdl_bench
    /usr/bin/python3 tools/formats/mdl_bench_data.py      # once: the SD file
    /usr/bin/python3 tools/formats/bench_files.py [CORE] [ROUNDS] [ONLY]

ONLY keeps the rows whose name begins with it ("SD": the SD file alone);
the load average is printed before every round.
"""
import json
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

from rdkit import Chem, RDLogger

RDLogger.DisableLog("rdApp.*")
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
BENCH = os.path.join(ROOT, os.environ.get("OV_BENCH_BUILD", "build-bench"), "CLMacGUI")
SD = os.environ.get("OV_BENCH_SD", "/tmp/ov_bench/sd_10000.sdf")
sys.path.insert(0, os.path.join(ROOT, "tools", "exchange"))
from bench_rdkit import chain  # noqa: E402


def ours(program, name, core, bench=BENCH):
    """CPU seconds of one benchmark of one of our programs."""
    out = subprocess.run(["taskset", "-c", core, os.path.join(bench, program), "--benchmark_filter=^%s" % name,
                          "--benchmark_format=json"], check=True, capture_output=True, text=True,
                         env=dict(os.environ, OPENBLAS_NUM_THREADS="1", OV_BENCH_SD=SD)).stdout
    result = json.loads(out)["benchmarks"][0]
    scale = {"ms": 1e-3, "us": 1e-6, "ns": 1e-9, "s": 1.0}[result["time_unit"]]
    return result["cpu_time"] * scale


def children_cpu(run):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    run()
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def in_process_cpu(run):
    start = time.process_time()
    run()
    return time.process_time() - start


KEPT = {
    "rdkit": "from rdkit import Chem, RDLogger\nRDLogger.DisableLog('rdApp.*')\n"
             "read = lambda: [m for m in Chem.SDMolSupplier(SD, sanitize=True, removeHs=False) if m]\n",
    "openbabel": "from openbabel import pybel\nread = lambda: list(pybel.readfile('sdf', SD))\n",
}


def kept_cpu(peer, core):
    """CPU seconds of a peer's read that keeps every molecule it made, in a
    fresh process on the core as ours runs (a heap grown by an earlier
    round would spare it the first touch of its memory); the molecules are
    dropped only after the clock stops, as ours are."""
    code = ("import sys, time\nSD = sys.argv[1]\n" + KEPT[peer] +
            "start = time.process_time()\nkept = read()\nprint(time.process_time() - start)\n")
    out = subprocess.run(["taskset", "-c", core, sys.executable, "-c", code, SD], check=True,
                         capture_output=True, text=True).stdout
    return float(out.split()[-1])


def chains_sd(folder):
    path = os.path.join(folder, "chains.sdf")
    writer = Chem.SDWriter(path)
    one = chain(1000)
    for i in range(1000):
        one.SetProp("_Name", "chain%d" % i)
        writer.write(one)
    writer.close()
    return path


def gsf_tree(folder):
    """The streams of WindowsExportImport as files, for gsf createole."""
    tree = os.path.join(folder, "tree")
    os.makedirs(os.path.join(tree, "Molecules"))
    os.makedirs(os.path.join(tree, "Sheet"))
    for name, size in (("Document", 16), ("Sheet/Labels", 25), ("Sheet/Titles", 38)):
        with open(os.path.join(tree, name), "wb") as f:
            f.write(bytes(size))
    block = 10 * 1024 * 1024 // 500
    for i in range(500):
        d = os.path.join(tree, "Molecules", "M%04d" % i)
        os.makedirs(d)
        for name, size in (("Molecule", 170), ("Geometry", 1300), ("Calculations", 48), ("Input", 900),
                           ("Output", block)):
            with open(os.path.join(d, name), "wb") as f:
                f.write(os.urandom(size))
    return tree


def main():
    core = sys.argv[1] if len(sys.argv) > 1 else "2"
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    os.sched_setaffinity(0, {int(core)})
    folder = tempfile.mkdtemp(prefix="ov_bench_files.")
    chains = chains_sd(folder)
    tree = gsf_tree(folder)
    ole = os.path.join(folder, "list.orvanta")
    from openbabel import pybel

    def gsf():
        subprocess.run(["gsf", "createole", ole, "Document", "Molecules", "Sheet"], cwd=tree, check=True,
                       capture_output=True)
        subprocess.run(["gsf", "list", ole], check=True, capture_output=True)
        os.remove(ole)

    runs = {
        "exchange ours": lambda: ours("documents/exchange_bench", "BM_ExchangeRead", core),
        "exchange RDKit unsanitised": lambda: in_process_cpu(
            lambda: sum(1 for m in Chem.SDMolSupplier(chains, sanitize=False, removeHs=False) if m)),
        "windows ours": lambda: ours("documents/exchange_bench", "BM_WindowsExportImport", core),
        "windows libgsf": lambda: children_cpu(gsf),
    }
    if os.path.exists(SD):
        runs.update({
            "SD codec ours": lambda: ours("formats/mdl_bench", "BM_SDCodec", core),
            "SD whole read ours": lambda: ours("formats/mdl_bench", "BM_SDWholeRead", core),
            "SD RDKit sanitised": lambda: in_process_cpu(
                lambda: sum(1 for m in Chem.SDMolSupplier(SD, sanitize=True, removeHs=False) if m)),
            "SD RDKit unsanitised": lambda: in_process_cpu(
                lambda: sum(1 for m in Chem.SDMolSupplier(SD, sanitize=False, removeHs=False) if m)),
            "SD Open Babel": lambda: in_process_cpu(lambda: sum(1 for _ in pybel.readfile("sdf", SD))),
            "SD RDKit sanitised kept": lambda: kept_cpu("rdkit", core),
            "SD Open Babel kept": lambda: kept_cpu("openbabel", core),
        })
        if os.environ.get("OV_BENCH_BASE"):
            base = os.path.join(os.environ["OV_BENCH_BASE"], "CLMacGUI")
            runs["SD whole read base"] = lambda: ours("formats/mdl_bench", "BM_SDWholeRead", core, base)
    if len(sys.argv) > 3:
        runs = {name: run for name, run in runs.items() if name.startswith(sys.argv[3])}
    times = {}
    for round_ in range(rounds):
        print("round %d, load %.1f" % (round_ + 1, os.getloadavg()[0]), flush=True)
        for name, run in runs.items():
            times.setdefault(name, []).append(run())
    best = {name: min(t) for name, t in times.items()}
    median = {name: statistics.median(t) for name, t in times.items()}
    print("load %.1f at the end" % os.getloadavg()[0])
    for name in times:
        print("%-28s best %8.3f s, median %8.3f s CPU" % (name, best[name], median[name]))
    print()
    pairs = [("exchange ours", "exchange RDKit unsanitised"), ("windows ours", "windows libgsf"),
             ("SD codec ours", "SD RDKit unsanitised"), ("SD whole read ours", "SD RDKit sanitised"),
             ("SD whole read ours", "SD Open Babel"), ("SD whole read ours", "SD RDKit sanitised kept"),
             ("SD whole read ours", "SD Open Babel kept"), ("SD whole read base", "SD RDKit sanitised"),
             ("SD whole read base", "SD RDKit sanitised kept"), ("SD whole read ours", "SD whole read base")]
    for a, b in pairs:
        if a in best and b in best:
            print("%-20s / %-28s best %5.2f, median %5.2f" % (a, b, best[a] / best[b], median[a] / median[b]))


if __name__ == "__main__":
    main()
