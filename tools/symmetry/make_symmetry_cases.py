#!/usr/bin/python3
"""Structures with exact point-group symmetry, one or more for every group
code the point-group search can return, for the orientation tests.

Each structure is built as the orbits of a few seed atoms under the
operation matrices of its group (closure of the group's generators), so its
symmetry holds to rounding; pymatgen's PointGroupAnalyzer then names the
group independently. Structures are written in their construction frame;
the tests turn them and reorder their atoms at random.

Writes geometry/tests/data/symmetry_cases.txt in the format of
point_groups.txt:
    molecule <name>|<atoms>|<schoenflies>|<group order>
    <atomic number> <x> <y> <z>
Run by hand with Debian's python3 (python3-pymatgen, python3-rdkit).
"""
import importlib.util
import math
import os
import sys

import numpy as np
from pymatgen.core import Molecule
from pymatgen.symmetry.analyzer import PointGroupAnalyzer

HERE = os.path.dirname(__file__)
OUT = os.path.join(HERE, "..", "..", "geometry", "tests", "data", "symmetry_cases.txt")
spec = importlib.util.spec_from_file_location("pgf", os.path.join(HERE, "make_point_group_fixtures.py"))
pgf = importlib.util.module_from_spec(spec)
spec.loader.exec_module(pgf)

PHI = (1 + 5 ** 0.5) / 2


def rot(axis, angle):
    a = np.asarray(axis, float)
    a = a / np.linalg.norm(a)
    c, s = math.cos(angle), math.sin(angle)
    k = np.array([[0, -a[2], a[1]], [a[2], 0, -a[0]], [-a[1], a[0], 0]])
    return c * np.eye(3) + s * k + (1 - c) * np.outer(a, a)


def mirror(normal):
    n = np.asarray(normal, float)
    n = n / np.linalg.norm(n)
    return np.eye(3) - 2 * np.outer(n, n)


INV = -np.eye(3)
Z = (0, 0, 1)
X = (1, 0, 0)


def closure(generators):
    group = [np.eye(3)]
    i = 0
    while i < len(group):
        for g in generators:
            p = g @ group[i]
            if not any(np.allclose(p, q, atol=1e-9) for q in group):
                group.append(p)
        i += 1
        if len(group) > 200:
            raise ValueError("not a finite group")
    return group


def orbits(group, seeds):
    atoms = []
    for z, p in seeds:
        pts = []
        for g in group:
            q = g @ np.asarray(p, float)
            if not any(np.allclose(q, r, atol=1e-7) for r in pts):
                pts.append(q)
        atoms += [(z,) + tuple(q) for q in pts]
    return atoms


def groups():
    c3 = rot((1, 1, 1), 2 * math.pi / 3)
    t = [rot(Z, math.pi), rot(X, math.pi), c3]
    g = {
        "T": closure(t),
        "Td": closure(t + [mirror((1, -1, 0))]),
        "Th": closure(t + [INV]),
        "Oh": closure([rot(Z, math.pi / 2), rot(X, math.pi / 2), INV]),
        "Ih": closure([rot(Z, math.pi), c3, rot((0, 1, PHI), 2 * math.pi / 5), INV]),
    }
    return g


def cn(n):
    return [rot(Z, 2 * math.pi / n)]


def dn(n):
    return cn(n) + [rot(X, math.pi)]


def s2n(n):
    return [mirror(Z) @ rot(Z, math.pi / n)]


def axial(kind, n):
    gens = {"Cn": cn(n), "Cnv": cn(n) + [mirror((0, 1, 0))], "Cnh": cn(n) + [mirror(Z)], "S2n": s2n(n),
            "Dn": dn(n), "Dnh": dn(n) + [mirror(Z)], "Dnd": dn(n) + [mirror((math.sin(math.pi / (2 * n)), -math.cos(math.pi / (2 * n)), 0))]}
    return closure(gens[kind])


def tetra_dirs():
    return [np.array(v) / math.sqrt(3) for v in [(1, 1, 1), (1, -1, -1), (-1, 1, -1), (-1, -1, 1)]]


def neopentane(twist_degrees):
    g = groups()["T"]
    d = np.array((1, 1, 1)) / math.sqrt(3)
    e = np.array((1, 1, -2)) / math.sqrt(6)
    e = rot(d, math.radians(twist_degrees)) @ e
    c = 1.54 * d
    h = c + 1.09 * (math.cos(math.radians(70.5)) * d + math.sin(math.radians(70.5)) * e)
    return [(6, 0, 0, 0)] + orbits(g, [(6, c), (1, h)])


def structures():
    g = groups()
    m = {}
    m["C60"] = pgf.c60()
    dod = []
    for s in [(1, 1, 1)]:
        for sx in (1, -1):
            for sy in (1, -1):
                for sz in (1, -1):
                    dod.append((sx, sy, sz))
    for a in (1, -1):
        for b in (1, -1):
            for v in [(0, a / PHI, b * PHI), (a / PHI, b * PHI, 0), (b * PHI, 0, a / PHI)]:
                dod.append(v)
    scale = 1.54 / (2 / PHI)
    m["dodecahedrane"] = [(6,) + tuple(scale * np.array(v)) for v in dod] + \
        [(1,) + tuple((scale * np.linalg.norm(v) + 1.09) * np.array(v) / np.linalg.norm(v)) for v in dod]
    m["hexanitrocobaltate"] = [(27, 0, 0, 0)] + orbits(g["Th"], [(7, (0, 0, 1.95)), (8, (1.08, 0, 2.55))])
    a = 0.78
    b = a + 1.09 / math.sqrt(3)
    m["cubane"] = orbits(g["Oh"], [(6, (a, a, a)), (1, (b, b, b))])
    m["SF6"] = [(16, 0, 0, 0)] + orbits(g["Oh"], [(9, (0, 0, 1.56))])
    m["CH4"] = [(6, 0, 0, 0)] + [(1,) + tuple(1.09 * d) for d in tetra_dirs()]
    m["neopentane staggered"] = neopentane(0.0)
    m["neopentane twisted"] = neopentane(17.0)
    m["chiral octahedral"] = pgf.molecules()["chiral octahedral"]
    m["allene"] = pgf.molecules()["allene"]
    m["cyclooctatetraene tub"] = orbits(axial("Dnd", 2), [(6, (1.52, 0.62, 0.42)), (1, (2.45, 1.05, 0.55))])
    m["ethane twisted"] = [(6, 0, 0, 0.765), (6, 0, 0, -0.765)] + pgf.ring(1, 1.02, 3, 1.16) + \
        pgf.ring(1, 1.02, 3, -1.16, math.radians(20))
    m["crown S8"] = [(16, 1.7 * math.cos(k * math.pi / 4), 1.7 * math.sin(k * math.pi / 4), 0.45 * (-1) ** k)
                     for k in range(8)]
    mol = pgf.molecules()
    for name in ["ferrocene eclipsed", "ferrocene staggered", "H2O", "NH3", "benzene", "ethane staggered",
                 "ethane eclipsed", "D3 chelate", "trans-N2H2", "H2O2", "HOCl", "inversion only", "C3 propeller",
                 "C3h boric acid", "CO2", "HCN", "drug-like"]:
        m[name] = mol[name]
    m["dibenzenechromium eclipsed"] = [(24, 0, 0, 0)] + pgf.ring(6, 1.42, 6, 1.61) + pgf.ring(6, 1.42, 6, -1.61) + \
        pgf.ring(1, 2.49, 6, 1.64) + pgf.ring(1, 2.49, 6, -1.64)
    m["dibenzenechromium staggered"] = [(24, 0, 0, 0)] + pgf.ring(6, 1.42, 6, 1.61) + \
        pgf.ring(6, 1.42, 6, -1.61, math.pi / 6) + pgf.ring(1, 2.49, 6, 1.64) + pgf.ring(1, 2.49, 6, -1.64, math.pi / 6)
    # C(OH)4 with S4 symmetry: oxygens on tetrahedral directions.
    m["C(OH)4 S4"] = [(6, 0, 0, 0)] + orbits(axial("S2n", 2), [(8, 1.43 * tetra_dirs()[0]), (1, (1.55, 0.25, 1.25))])
    m["S6 cluster"] = [(14, 0, 0, 0)] + orbits(axial("S2n", 3), [(6, (1.5, 0.2, 0.3)), (1, (2.1, 0.9, 0.8))])
    m["naphthalene"] = orbits(axial("Dnh", 2), [(6, (0, 0.71, 0)), (6, (1.24, 1.40, 0)), (6, (2.43, 0.70, 0)),
                                                (1, (1.24, 2.49, 0)), (1, (3.37, 1.25, 0))])
    m["naphthalene"] = [(z, x, y, 0.0) for z, x, y, _ in m["naphthalene"]]
    m["D2 twisted"] = orbits(axial("Dn", 2), [(6, (0, 0, 0.74)), (6, (0.9, 0.4, 1.5)), (1, (1.8, 0.7, 1.2))])
    m["C4v pyramid"] = [(35, 0, 0, 0), (9, 0, 0, 1.7)] + orbits(axial("Cnv", 4), [(9, (1.78, 0, -0.3))])
    m["C5v half sandwich"] = [(81, 0, 0, 2.4)] + pgf.ring(6, 1.2, 5, 0) + pgf.ring(1, 2.27, 5, -0.05)
    m["C4h cluster"] = [(6, 0, 0, 0)] + orbits(axial("Cnh", 4), [(6, (1.4, 0.4, 0)), (1, (2.0, 1.3, 0.0)),
                                                               (9, (1.1, -0.6, 1.2))])
    m["C5 propeller"] = [(26, 0, 0, 0.3)] + orbits(axial("Cn", 5), [(6, (1.6, 0.3, 0.2)), (1, (2.3, 0.9, 0.7))])
    m["D5 twisted"] = orbits(axial("Dn", 5), [(6, (1.2, 0.1, 1.1)), (1, (2.2, 0.6, 1.3))])
    m["annulene D10h"] = pgf.ring(6, 2.25, 10, 0) + pgf.ring(1, 3.33, 10, 0)
    m["ring D20h"] = pgf.ring(6, 4.5, 20, 0) + pgf.ring(1, 5.58, 20, 0)
    m["cyclooctatetraene dianion"] = pgf.ring(6, 1.85, 8, 0) + pgf.ring(1, 2.94, 8, 0)
    m["Cs fragment"] = [(6, 0.1, 0.2, 0), (8, 1.3, 0.4, 0), (1, -0.5, -0.2, 0.9), (1, -0.5, -0.2, -0.9),
                        (17, -0.2, 1.9, 0)]
    return m


def drug_likes():
    from rdkit import Chem
    from rdkit.Chem import AllChem
    out = {}
    for name, smiles in [("paracetamol", "CC(=O)Nc1ccc(O)cc1"), ("diphenhydramine", "CN(C)CCOC(c1ccccc1)c1ccccc1"),
                         ("biphenyl acid", "OC(=O)c1ccc(cc1)-c1ccc(F)cc1")]:
        mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
        AllChem.EmbedMolecule(mol, randomSeed=11)
        AllChem.MMFFOptimizeMolecule(mol)
        conf = mol.GetConformer()
        out[name] = [(a.GetAtomicNum(),) + tuple(conf.GetAtomPosition(a.GetIdx())) for a in mol.GetAtoms()]
    return out


# Structures whose group pymatgen does not name at any tolerance we tried:
# the group they were built from is the oracle (every one of its operation
# matrices maps the structure onto itself, checked below).
BUILT_FROM = {"hexanitrocobaltate": "Th", "C(OH)4 S4": "S4"}


def group_order(symbol):
    fixed = {"C1": 1, "Cs": 2, "Ci": 2, "T": 12, "Td": 24, "Th": 24, "O": 24, "Oh": 48, "Ih": 120}
    if symbol in fixed:
        return fixed[symbol]
    if "*" in symbol:
        return 0
    letters = "".join(c for c in symbol if not c.isdigit())
    n = int("".join(c for c in symbol if c.isdigit()))
    return {"C": n, "S": n, "Cv": 2 * n, "Ch": 2 * n, "D": 2 * n, "Dh": 4 * n, "Dd": 4 * n}[letters]


def invariant(xyz, species, ops):
    for g in ops:
        moved = xyz @ g.T
        for z, p in zip(species, moved):
            d = np.linalg.norm(xyz - p, axis=1)
            if not any(d[i] < 1e-7 and species[i] == z for i in range(len(species))):
                return False
    return True


def main():
    built = {"Th": groups()["Th"], "S4": axial("S2n", 2)}
    lines = []
    all_structures = structures()
    all_structures.update(drug_likes())
    for name, atoms in all_structures.items():
        xyz = np.array([a[1:] for a in atoms], dtype=float)
        species = [int(a[0]) for a in atoms]
        analyzer = PointGroupAnalyzer(Molecule(species, xyz), tolerance=0.01)
        symbol = analyzer.sch_symbol
        if name in BUILT_FROM:
            print("%s: pymatgen says %s; built from %s" % (name, symbol, BUILT_FROM[name]), file=sys.stderr)
            symbol = BUILT_FROM[name]
            assert invariant(xyz, species, built[symbol])
        order = group_order(symbol)
        lines.append("molecule %s|%d|%s|%d" % (name, len(atoms), symbol, order))
        for z, p in zip(species, xyz):
            lines.append("%d %.10f %.10f %.10f" % (z, p[0], p[1], p[2]))
        print("%-28s %-5s %3d" % (name, symbol, order), file=sys.stderr)
    with open(OUT, "w") as f:
        f.write("# Structures with exact symmetry, named by an independent analyser.\n")
        f.write("# Made by tools/symmetry/make_symmetry_cases.py; do not edit.\n")
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
