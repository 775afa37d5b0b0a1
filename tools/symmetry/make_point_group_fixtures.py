#!/usr/bin/python3
"""Idealised molecules for the point-group tests, each confirmed by an
independent point-group analyser (pymatgen's PointGroupAnalyzer).

Writes geometry/tests/data/point_groups.txt:
    molecule <name> <atoms> <schoenflies> <group order>
    <atomic number> <x> <y> <z>      (one line per atom, angstrom)
Some molecules are turned and moved at random (fixed seed), so that the
search has to find the frame itself.

Run by hand with Debian's python3 (python3-pymatgen, python3-rdkit).
"""
import itertools
import math
import os
import sys

import numpy as np
from pymatgen.core import Molecule
from pymatgen.symmetry.analyzer import PointGroupAnalyzer

OUT = os.path.join(os.path.dirname(__file__), "..", "..", "geometry", "tests", "data", "point_groups.txt")
rng = np.random.default_rng(20261212)


def ring(z, radius, count, height, phase=0.0):
    return [(z, radius * math.cos(phase + 2 * math.pi * k / count),
             radius * math.sin(phase + 2 * math.pi * k / count), height) for k in range(count)]


def rz(v, angle):
    c, s = math.cos(angle), math.sin(angle)
    return (c * v[0] - s * v[1], s * v[0] + c * v[1], v[2])


def orbit(z, seed, ops):
    pts = []
    for op in ops:
        p = tuple(op(seed))
        if not any(np.allclose(p, q[1:]) for q in pts):
            pts.append((z,) + p)
    return pts


def rotations_of_cube():
    mats = []
    for perm in itertools.permutations(range(3)):
        for signs in itertools.product((1, -1), repeat=3):
            m = np.zeros((3, 3))
            for i, p in enumerate(perm):
                m[i, p] = signs[i]
            if round(np.linalg.det(m)) == 1:
                mats.append(m)
    return mats


def c60():
    phi = (1 + 5 ** 0.5) / 2
    base = [(0, 1, 3 * phi), (1, 2 + phi, 2 * phi), (phi, 2, 2 * phi + 1)]
    pts = set()
    for b in base:
        for signs in itertools.product((1, -1), repeat=3):
            v = tuple(s * c for s, c in zip(signs, b))
            for k in range(3):
                pts.add(tuple(round(v[(i + k) % 3] * 0.7, 10) for i in range(3)))
    return [(6,) + p for p in sorted(pts)]


def drug_like():
    from rdkit import Chem
    from rdkit.Chem import AllChem
    mol = Chem.AddHs(Chem.MolFromSmiles("CC(C)Cc1ccc(cc1)[C@@H](C)C(=O)O"))
    AllChem.EmbedMolecule(mol, randomSeed=7)
    AllChem.MMFFOptimizeMolecule(mol)
    conf = mol.GetConformer()
    return [(a.GetAtomicNum(),) + tuple(conf.GetAtomPosition(a.GetIdx())) for a in mol.GetAtoms()]


def molecules():
    phi = (1 + 5 ** 0.5) / 2
    m = {}
    m["single atom"] = [(2, 1.0, 2.0, 3.0)]
    m["N2"] = [(7, 0, 0, 0.55), (7, 0, 0, -0.55)]
    m["CO"] = [(6, 0, 0, 0), (8, 0, 0, 1.13)]
    m["H2O"] = [(8, 0, 0, 0.1173), (1, 0, 0.7572, -0.4692), (1, 0, -0.7572, -0.4692)]
    m["NH3"] = [(7, 0, 0, 0.1)] + ring(1, 0.94, 3, -0.27)
    m["benzene"] = ring(6, 1.39, 6, 0) + ring(1, 2.47, 6, 0)
    m["ethane staggered"] = [(6, 0, 0, 0.765), (6, 0, 0, -0.765)] + ring(1, 1.02, 3, 1.16) + ring(1, 1.02, 3, -1.16, math.pi / 3)
    m["ethane eclipsed"] = [(6, 0, 0, 0.765), (6, 0, 0, -0.765)] + ring(1, 1.02, 3, 1.16) + ring(1, 1.02, 3, -1.16)
    # D3 like a tris-chelate: donor atoms on the C2 axes, a twisted orbit around them.
    d3 = [lambda v, k=k: rz(v, 2 * math.pi * k / 3) for k in range(3)] + \
         [lambda v, k=k: rz((v[0], -v[1], -v[2]), 2 * math.pi * k / 3) for k in range(3)]
    m["D3 chelate"] = [(26, 0, 0, 0)] + orbit(7, (2.0, 0, 0), d3) + orbit(6, (1.1, 0.45, 0.9), d3)
    s = 0.629
    m["CH4"] = [(6, 0, 0, 0), (1, s, s, s), (1, s, -s, -s), (1, -s, s, -s), (1, -s, -s, s)]
    m["SF6"] = [(16, 0, 0, 0)] + [(9,) + tuple(1.56 * v for v in e) for e in
                                  [(1, 0, 0), (-1, 0, 0), (0, 1, 0), (0, -1, 0), (0, 0, 1), (0, 0, -1)]]
    m["allene"] = [(6, 0, 0, 0), (6, 0, 0, 1.31), (6, 0, 0, -1.31), (1, 0.93, 0, 1.87), (1, -0.93, 0, 1.87),
                   (1, 0, 0.93, -1.87), (1, 0, -0.93, -1.87)]
    m["trans-N2H2"] = [(7, 0.62, 0, 0), (7, -0.62, 0, 0), (1, 1.0, 0.95, 0), (1, -1.0, -0.95, 0)]
    m["CO2"] = [(6, 0, 0, 0), (8, 0, 0, 1.16), (8, 0, 0, -1.16)]
    m["HCN"] = [(1, 0, 0, -1.066), (6, 0, 0, 0), (7, 0, 0, 1.156)]
    a, c = 0.87 * math.cos(math.radians(55)), 0.87 * math.sin(math.radians(55))
    m["H2O2"] = [(8, 0, 0.73, 0), (8, 0, -0.73, 0), (1, a, 0.93, c), (1, -a, -0.93, c)]
    m["C60"] = c60()
    m["ferrocene eclipsed"] = [(26, 0, 0, 0)] + ring(6, 1.22, 5, 1.66) + ring(6, 1.22, 5, -1.66) + \
        ring(1, 2.29, 5, 1.70) + ring(1, 2.29, 5, -1.70)
    m["ferrocene staggered"] = [(26, 0, 0, 0)] + ring(6, 1.22, 5, 1.66) + ring(6, 1.22, 5, -1.66, math.pi / 5) + \
        ring(1, 2.29, 5, 1.70) + ring(1, 2.29, 5, -1.70, math.pi / 5)
    m["HOCl"] = [(8, 0, 0, 0), (1, 0.96, 0, 0), (17, -0.35, 1.64, 0)]
    m["inversion only"] = [(6, 1.13, 0.27, 0.41), (6, -1.13, -0.27, -0.41), (1, 1.71, 1.23, -0.52),
                           (1, -1.71, -1.23, 0.52), (9, 0.19, -1.37, 1.58), (9, -0.19, 1.37, -1.58)]
    m["C3 propeller"] = [(5, 0, 0, 0.2)] + orbit(8, (1.36, 0, 0), [lambda v, k=k: rz(v, 2 * math.pi * k / 3) for k in range(3)]) + \
        orbit(1, (1.7, 0.8, 0.35), [lambda v, k=k: rz(v, 2 * math.pi * k / 3) for k in range(3)])
    m["C3h boric acid"] = [(5, 0, 0, 0)] + orbit(8, (1.36, 0, 0), [lambda v, k=k: rz(v, 2 * math.pi * k / 3) for k in range(3)]) + \
        orbit(1, (1.75, 0.88, 0), [lambda v, k=k: rz(v, 2 * math.pi * k / 3) for k in range(3)])
    s4 = [lambda v: v, lambda v: (-v[1], v[0], -v[2]), lambda v: (-v[0], -v[1], v[2]), lambda v: (v[1], -v[0], -v[2])]
    m["S4 cluster"] = [(6, 0, 0, 0)] + orbit(6, (1.0, 0.3, 0.6), s4) + orbit(1, (1.6, 1.1, 0.9), s4)
    th = []
    for v in [(0, 1.0, 1.4)]:
        for signs in itertools.product((1, -1), repeat=3):
            w = tuple(sg * c for sg, c in zip(signs, v))
            for k in range(3):
                th.append((6,) + tuple(w[(i + k) % 3] for i in range(3)))
    m["pyritohedral"] = [(26, 0, 0, 0)] + sorted(set(th))
    # Chiral octahedral like a propeller complex: donors on the C4 axes.
    m["chiral octahedral"] = [(26, 0, 0, 0)] + \
        [(7, 2.0, 0, 0), (7, -2.0, 0, 0), (7, 0, 2.0, 0), (7, 0, -2.0, 0), (7, 0, 0, 2.0), (7, 0, 0, -2.0)] + \
        [(6,) + tuple(r @ np.array([2.4, 0.9, 0.35])) for r in rotations_of_cube()]
    m["drug-like"] = drug_like()
    return m


def random_rotation():
    q = rng.normal(size=4)
    q /= np.linalg.norm(q)
    w, x, y, z = q
    return np.array([[1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)],
                     [2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)],
                     [2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)]])


TURNED = {"H2O", "benzene", "ethane staggered", "CH4", "SF6", "allene", "HCN", "ferrocene staggered",
          "C3 propeller", "S4 cluster", "drug-like", "trans-N2H2", "chiral octahedral"}


def main():
    lines = []
    for name, atoms in molecules().items():
        xyz = np.array([a[1:] for a in atoms], dtype=float)
        if name in TURNED:
            xyz = xyz @ random_rotation().T + rng.normal(scale=2.0, size=3)
        species = [int(a[0]) for a in atoms]
        analyzer = PointGroupAnalyzer(Molecule(species, xyz), tolerance=0.01)
        symbol = analyzer.sch_symbol
        try:
            order = len(analyzer.get_pointgroup()) if "*" not in symbol else 0
        except AttributeError:  # a single atom has no operation list
            order = 0
        lines.append("molecule %s|%d|%s|%d" % (name, len(atoms), symbol, order))
        for z, p in zip(species, xyz):
            lines.append("%d %.10f %.10f %.10f" % (z, p[0], p[1], p[2]))
        print("%-22s %-5s %3d" % (name, symbol, order), file=sys.stderr)
    with open(OUT, "w") as f:
        f.write("# Idealised molecules with the point group of an independent analyser.\n")
        f.write("# Made by tools/symmetry/make_point_group_fixtures.py; do not edit.\n")
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
