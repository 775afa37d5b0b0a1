#!/usr/bin/python3
"""Noisy copies of symmetric structures and the least-squares symmetrised
structure each of them has, for the tests of the larger-group search.

For each case a clean structure of geometry/tests/data/symmetry_cases.txt
gets every atom moved 0.02 to 0.05 angstrom in a random direction. Its group
operations come from pymatgen's PointGroupAnalyzer (on the clean structure),
each with the atom map it makes there. The least-squares projection onto the
group is then found independently of our code: the mean over the group of
the images, in a frame turned by R, with R minimised by scipy (rotation
vector, from several starts). The file records the largest and the root-
mean-square atom move of that projection.

"subgroup" cases are made exactly symmetric under a subgroup first (the mean
over the subgroup's images in the clean frame): the strict group of such a
structure is that subgroup, and a search for a larger group must offer a
group of larger order (benzene C2v, C60 C3v, ferrocene Cs).

Each structure is then turned and moved at random and its atoms shuffled.
Writes geometry/tests/data/symmetrising_cases.txt:
    molecule <name>|<atoms>|<final group>|<order>|<largest move>|<rms move>|<strict group>
    <atomic number> <x> <y> <z>
Run by hand with Debian's python3 (python3-pymatgen, python3-scipy).
"""
import importlib.util
import math
import os
import sys

import numpy as np
from pymatgen.core import Molecule
from pymatgen.symmetry.analyzer import PointGroupAnalyzer
from scipy.optimize import minimize
from scipy.spatial.transform import Rotation

HERE = os.path.dirname(__file__)
DATA = os.path.join(HERE, "..", "..", "geometry", "tests", "data")
SOURCE = os.path.join(DATA, "symmetry_cases.txt")
OUT = os.path.join(DATA, "symmetrising_cases.txt")
spec = importlib.util.spec_from_file_location("msc", os.path.join(HERE, "make_symmetry_cases.py"))
msc = importlib.util.module_from_spec(spec)
spec.loader.exec_module(msc)

# name in the file, clean structure, final group, subgroup to start from
# (None: the noisy copy itself)
CASES = [
    ("noisy ammonia", "NH3", "C3v", None),
    ("noisy benzene", "benzene", "D6h", None),
    ("noisy staggered ferrocene", "ferrocene staggered", "D5d", None),
    ("noisy C60", "C60", "Ih", None),
    ("noisy cubane", "cubane", "Oh", None),
    ("noisy dodecahedrane", "dodecahedrane", "Ih", None),
    ("benzene made C2v", "benzene", "D6h", "C2v"),
    ("C60 made C3v", "C60", "Ih", "C3v"),
    ("staggered ferrocene made Cs", "ferrocene staggered", "D5d", "Cs"),
]


def read_structures():
    out, name, left = {}, None, 0
    with open(SOURCE) as f:
        for line in f:
            if line.startswith("molecule "):
                fields = line[9:].strip().split("|")
                name, left = fields[0], int(fields[1])
                out[name] = ([], [])
            elif left > 0:
                z, x, y, w = line.split()
                out[name][0].append(int(z))
                out[name][1].append((float(x), float(y), float(w)))
                left -= 1
    return {k: (v[0], np.array(v[1])) for k, v in out.items()}


def operations(species, xyz):
    """Rotation matrices of the clean structure's group with their atom maps."""
    xyz = xyz - xyz.mean(axis=0)  # the elements pass through the centroid
    analyzer = PointGroupAnalyzer(Molecule(species, xyz), tolerance=0.01)
    ops = []
    for op in analyzer.get_symmetry_operations():
        m = op.rotation_matrix
        moved = xyz @ m.T
        perm = []
        for a, p in enumerate(moved):
            d = np.linalg.norm(xyz - p, axis=1)
            b = int(np.argmin(d))
            assert d[b] < 1e-6 and species[b] == species[a]
            perm.append(b)
        if not any(np.allclose(m, q, atol=1e-9) for q, _ in ops):
            ops.append((m, np.array(perm)))
    return analyzer.sch_symbol, ops


def mean_over(ops, x):
    """(1/|G|) sum_g g^T x_perm_g(a): the structure with the group nearest x."""
    total = np.zeros_like(x)
    for m, perm in ops:
        total += x[perm] @ m  # row a: m^T x_perm(a)
    return total / len(ops)


def lsq_projection(ops, x):
    """Nearest structure to x (centred) with the group turned by any R."""
    def project(v):
        r = Rotation.from_rotvec(v).as_matrix()
        y = mean_over(ops, x @ r)  # mean over the group of R^T x
        return y @ r.T

    def cost(v):
        return float(np.sum((project(v) - x) ** 2))

    best = None
    for start in [np.zeros(3)] + [np.random.default_rng(k).normal(scale=0.02, size=3) for k in range(6)]:
        res = minimize(cost, start, method="Nelder-Mead", options={"xatol": 1e-12, "fatol": 1e-16, "maxiter": 20000})
        if best is None or res.fun < best.fun:
            best = res
    return project(best.x)


def subgroup(ops, symbol):
    """A subgroup of the given kind, closed under products."""
    def kinds(group):
        mirrors = sum(1 for g in group if np.isclose(np.linalg.det(g), -1) and np.isclose(np.trace(g), 1))
        return len(group), mirrors

    mats = [m for m, _ in ops]
    want = {"Cs": (2, 1), "C2v": (4, 2), "C3v": (6, 3)}[symbol]
    for i, a in enumerate(mats):
        for b in mats[i:]:
            group = msc.closure([a, b])
            if kinds(group) == want and (symbol != "C2v" or any(np.isclose(np.trace(g), -1) for g in group)):
                return [(m, p) for m, p in ops if any(np.allclose(m, g, atol=1e-8) for g in group)]
    raise ValueError("no subgroup " + symbol)


def main():
    structures = read_structures()
    rng = np.random.default_rng(70)
    lines = []
    for name, source, final, start in CASES:
        species, clean = structures[source]
        clean = clean - clean.mean(axis=0)
        symbol, ops = operations(species, clean)
        assert symbol == final, (source, symbol)
        n = len(species)
        directions = rng.normal(size=(n, 3))
        directions /= np.linalg.norm(directions, axis=1)[:, None]
        noisy = clean + directions * rng.uniform(0.02, 0.05, size=(n, 1))
        if start is not None:
            noisy = mean_over(subgroup(ops, start), noisy - noisy.mean(axis=0))
        centred = noisy - noisy.mean(axis=0)
        projected = lsq_projection(ops, centred)
        moves = np.linalg.norm(projected - centred, axis=1)
        largest, rms = moves.max(), math.sqrt(np.mean(moves ** 2))
        # A random frame and atom order.
        turn = Rotation.random(random_state=int(rng.integers(1 << 30))).as_matrix()
        shift = rng.normal(scale=3.0, size=3)
        order = rng.permutation(n)
        placed = (noisy @ turn.T + shift)[order]
        kinds = [species[i] for i in order]
        lines.append("molecule %s|%d|%s|%d|%.6f|%.6f|%s" %
                     (name, n, final, len(ops), largest, rms, start or "C1"))
        for z, p in zip(kinds, placed):
            lines.append("%d %.10f %.10f %.10f" % (z, p[0], p[1], p[2]))
        print("%-30s %-4s largest %.4f rms %.4f" % (name, final, largest, rms), file=sys.stderr)
    with open(OUT, "w") as f:
        f.write("# Noisy copies of symmetric structures and the atom moves of their least-squares\n")
        f.write("# projection onto the group. Made by tools/symmetry/make_symmetrising_cases.py; do not edit.\n")
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
