#!/usr/bin/python3
"""Superposition and bond rotation side by side with RDKit, in one run.

  superposition  geometry/bench's BM_AlignConformerPair (alignCoordsC mode 1
                 on the 30 conformer pairs of make_alignment_fixtures.py)
                 against rdMolAlign.AlignMol on the same pairs
                 (time_alignmol.py), microseconds per pair
  bond rotation  CLMacGUI/builder/bench's BM_SideListAndRotation (side list
                 and one rotation about a mid-chain phi bond of the
                 10,371-atom peptide) against rdMolTransforms.SetDihedralDeg
                 on the same dihedral of the same peptide (median of 200)

Needs the bench preset built (geometry_align_bench, builder_bench). The
programs run in turns, --rounds times, each on --core when given; the
lowest time of each is printed with the ratio ours / RDKit.

    /usr/bin/python3 tools/geometry/compare_with_rdkit.py [--build build-bench] [--rounds 5] [--core 3]
"""
import argparse
import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tools", "builder"))


def pinned(command, core):
    return (["taskset", "-c", str(core)] if core is not None else []) + command


def bench_us(program, pattern, core, per_item=1):
    out = subprocess.run(pinned([program, "--benchmark_format=json", "--benchmark_filter=" + pattern], core),
                         check=True, capture_output=True, text=True).stdout
    b = json.loads(out)["benchmarks"][0]
    scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3}[b["time_unit"]]
    return b["cpu_time"] * scale / per_item


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build-bench"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--core", type=int, default=None)
    args = parser.parse_args()
    if args.core is not None:
        os.sched_setaffinity(0, {args.core})
    align = os.path.join(args.build, "geometry", "geometry_align_bench")
    rotate = os.path.join(args.build, "CLMacGUI", "builder", "builder_bench")
    from make_rotation_bench_protein import peptide, set_dihedral_ns
    from time_alignmol import alignment_pairs, alignmol_us
    pairs = alignment_pairs()
    mol, _, atoms = peptide()
    best = {"fit": [], "alignmol": [], "rotation": [], "setdihedral": []}
    for _ in range(args.rounds):
        best["alignmol"].append(alignmol_us(pairs, clock=time.process_time))
        best["fit"].append(bench_us(align, "BM_AlignConformerPair", args.core, len(pairs)))
        best["setdihedral"].append(set_dihedral_ns(mol, atoms) / 1000.0)
        best["rotation"].append(bench_us(rotate, "BM_SideListAndRotation", args.core))
    fit, alignmol = min(best["fit"]), min(best["alignmol"])
    rotation, setdihedral = min(best["rotation"]), min(best["setdihedral"])
    print("lowest of %d rounds%s" % (args.rounds, " on core %d" % args.core if args.core is not None else ""))
    print("%-40s %10s %10s %8s" % ("", "ours us", "RDKit us", "ratio"))
    print("%-40s %10.2f %10.2f %8.2f" % ("one fit (alignCoordsC 1 vs AlignMol)", fit, alignmol, fit / alignmol))
    print("%-40s %10.1f %10.1f %8.2f" % ("bond rotation, 10,371 atoms", rotation, setdihedral, rotation / setdihedral))


if __name__ == "__main__":
    main()
