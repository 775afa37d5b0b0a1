#!/usr/bin/python3
"""Reference results of the builder's distance, angle and dihedral settings.

Input molecules are embedded by RDKit (ETKDG, seed 7, hydrogens explicit).
A small numpy model of the builder's rules computes what must move and
where it ends:
  - atoms bonded or in one fragment: the side of the moved atom across the
    last bond (breadth-first, never crossing the fixed atom); reaching the
    fixed atom, or the first atom lying on that side, makes the value
    dependent (result -1, nothing moves);
  - atoms in separate fragments, and points: whole fragments (a point's
    fragments are its anchors');
  - distance: every moving atom shifts by (value - d) u; a negative value
    mirrors the moved side through the plane through the moved atom;
  - angle: a right-handed turn about unit(a x b) through the vertex by the
    value less the current angle;
  - dihedral: a right-handed turn about the axis second->third by the value
    less the current dihedral (the bond variant turns through the second
    atom, the others through the third entity).
Points sit at the centroid of their anchors.

Run: /usr/bin/python3 tools/builder/make_set_geometry_cases.py
Writes CLMacGUI/builder/tests/data/set_geometry_cases.txt.
"""
import math
import os
from collections import deque

import numpy as np
from rdkit import Chem
from rdkit.Chem import AllChem

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def embed(smiles):
    mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
    params = AllChem.ETKDGv3()
    params.randomSeed = 7
    AllChem.EmbedMolecule(mol, params)
    z = [a.GetAtomicNum() for a in mol.GetAtoms()]
    xyz = np.array(mol.GetConformer().GetPositions(), dtype=float)
    bonds = [(b.GetBeginAtomIdx(), b.GetEndAtomIdx(), int(b.GetBondTypeAsDouble())) for b in mol.GetBonds()]
    return z, xyz, bonds


def combine(*parts, shift=6.0):
    z, xyz, bonds = [], [], []
    for k, (pz, pxyz, pb) in enumerate(parts):
        base = len(z)
        z += pz
        xyz.append(pxyz + np.array([shift * k, 0.5 * k, -0.3 * k]))
        bonds += [(a + base, b + base, o) for a, b, o in pb]
    return z, np.vstack(xyz), bonds


class Model:
    def __init__(self, z, xyz, bonds, points):
        self.z, self.xyz, self.bonds, self.points = z, xyz.copy(), bonds, points
        self.nb = [[] for _ in z]
        for a, b, _ in bonds:
            self.nb[a].append(b)
            self.nb[b].append(a)

    def fragment(self, a):
        seen, todo = {a}, deque([a])
        while todo:
            c = todo.popleft()
            for n in self.nb[c]:
                if n not in seen:
                    seen.add(n)
                    todo.append(n)
        return seen

    def side(self, s, r):
        """Atoms reached from s without using r; None when r is reached."""
        seen, todo = {s}, deque([s])
        while todo:
            c = todo.popleft()
            for n in self.nb[c]:
                if c == s and n == r:
                    continue
                if n == r:
                    return None
                if n not in seen:
                    seen.add(n)
                    todo.append(n)
        return seen

    def point(self, k):
        return self.xyz[list(self.points[k])].mean(axis=0)

    def pos(self, e):
        kind, i = e
        return self.xyz[i].copy() if kind == "A" else self.point(i)

    def frag_of(self, e):
        kind, i = e
        if kind == "A":
            return self.fragment(i)
        out = set()
        for a in self.points[i]:
            out |= self.fragment(a)
        return out


def rotate(points, origin, axis, radians):
    u = axis / np.linalg.norm(axis)
    c, s = math.cos(radians), math.sin(radians)
    k = 1 - c
    r = np.array([[c + u[0] * u[0] * k, u[0] * u[1] * k - u[2] * s, u[0] * u[2] * k + u[1] * s],
                  [u[1] * u[0] * k + u[2] * s, c + u[1] * u[1] * k, u[1] * u[2] * k - u[0] * s],
                  [u[2] * u[0] * k - u[1] * s, u[2] * u[1] * k + u[0] * s, c + u[2] * u[2] * k]])
    return (points - origin) @ r.T + origin


def dihedral(p, q, r, s):
    def unit(v):
        return v / np.linalg.norm(v)
    a, b = unit(p - q), unit(r - q)
    na = unit(np.cross(a, b))
    c, d = unit(q - r), unit(s - r)
    nb = unit(np.cross(c, d))
    m = np.cross(na, nb)
    angle = math.atan2(np.linalg.norm(m), np.dot(na, nb))
    if np.linalg.norm(m) > 0:
        m = unit(m)
    return angle if np.dot(b, m) >= 0 else -angle


def set_distance(mdl, e1, e2, value):
    p1, p2 = mdl.pos(e1), mdl.pos(e2)
    mirror = value < 0
    if e1[0] == "A" and e2[0] == "A":
        a1, a2 = e1[1], e2[1]
        if a2 in mdl.fragment(a1):
            moving = mdl.side(a2, a1)
            if moving is None:
                return -1
        else:
            moving = mdl.fragment(a2)
    elif e1[0] == "A":
        moving = mdl.frag_of(e2)
        if e1[1] in moving:
            return -1
    elif e2[0] == "A":
        moving = mdl.fragment(e2[1])
        if moving & mdl.frag_of(e1):
            return -1
        mirror = False
    else:
        moving = mdl.frag_of(e2)
        if moving & mdl.frag_of(e1):
            return -1
    u = (p2 - p1) / np.linalg.norm(p2 - p1)
    d = np.linalg.norm(p2 - p1)
    g = np.dot(u, p2)
    idx = sorted(moving)
    pts = mdl.xyz[idx]
    s = pts @ u
    flip = 2 * (s - g) if mirror else np.zeros(len(idx))
    mdl.xyz[idx] = pts + (value - d) * u - np.outer(flip, u)
    return 0


def set_angle(mdl, e1, e2, e3, value, axis):
    if e1[0] == e2[0] == e3[0] == "A":
        moving = mdl.side(e3[1], e2[1])
        if moving is None or e1[1] in moving:
            return -1, axis
    else:
        moving = mdl.frag_of(e3)
        fixed = set()
        for k, e in ((0, e1), (1, e2)):
            if e[0] == "P":
                fixed |= mdl.frag_of(e)
            elif e3[0] == "P" or (k == 0 and e2[0] == "P"):
                fixed |= mdl.fragment(e[1])
        if moving & fixed:
            return -1, axis
    first, vertex, third = mdl.pos(e1), mdl.pos(e2), mdl.pos(e3)
    a, b = first - vertex, third - vertex
    theta = math.acos(max(-1.0, min(1.0, np.dot(a, b) / np.linalg.norm(a) / np.linalg.norm(b))))
    n = np.cross(a, b)
    if axis is None:
        axis = n / np.linalg.norm(n)
    current = theta if np.dot(axis, n) >= 0 else -theta
    idx = sorted(moving)
    mdl.xyz[idx] = rotate(mdl.xyz[idx], vertex, axis, math.radians(value) - current)
    return 0, axis


def set_dihedral(mdl, e1, e2, e3, e4, value):
    p = [mdl.pos(e) for e in (e1, e2, e3, e4)]
    axis = p[2] - p[1]
    origin = p[2]
    if e4[0] == "P":
        raise ValueError("point-only dihedrals are checked by hand")
    if e1[0] == "P":
        moving = mdl.fragment(e4[1])
    elif e2[0] == "A" and e3[0] == "A" and e3[1] in mdl.nb[e2[1]]:
        moving = mdl.side(e3[1], e2[1])
        if moving is None or e1[1] in moving:
            return -1
        origin = p[1]
    else:
        if e4[1] in mdl.fragment(e1[1]):
            return -1
        moving = mdl.fragment(e4[1])
    turn = value - math.degrees(dihedral(*p))
    idx = sorted(moving)
    mdl.xyz[idx] = rotate(mdl.xyz[idx], origin, axis, math.radians(turn))
    return 0


def parse(e):
    return (e[0], int(e[1:]))


def main():
    ethane = embed("CC")
    butane = embed("CCCC")
    branched = embed("CC(C)CC")
    cyclohexane = embed("C1CCCCC1")
    pair = combine(embed("CC"), embed("CCC"))
    cases = [
        # name, molecule, points, op, entities, values
        ("ethane_cc_2", ethane, [], "distance", "A0 A1", [2.0]),
        ("ethane_cc_negative", ethane, [], "distance", "A0 A1", [-1.5]),
        ("butane_ch_1.2", butane, [], "distance", "A1 A7", [1.2]),
        ("butane_unbonded_pair", butane, [], "distance", "A1 A6", [1.2]),
        ("branched_c1c3", branched, [], "distance", "A1 A3", [1.7]),
        ("ring_bond", cyclohexane, [], "distance", "A0 A1", [1.6]),
        ("two_molecules", pair, [], "distance", "A1 A8", [4.0]),
        ("two_molecules_negative", pair, [], "distance", "A1 A8", [-3.0]),
        ("atom_point", pair, [[8, 9, 10]], "distance", "A0 P0", [5.0]),
        ("point_atom", pair, [[0, 1]], "distance", "P0 A9", [4.5]),
        ("point_point", pair, [[0, 1], [8, 9]], "distance", "P0 P1", [-4.0]),
        ("point_point_dependent", pair, [[0, 1], [1, 9]], "distance", "P0 P1", [3.0]),
        ("butane_hcc_120", butane, [], "angle", "A4 A0 A1", [120.0]),
        ("butane_ccc_past", butane, [], "angle", "A0 A1 A2", [200.0, 210.0]),
        ("branched_ccc", branched, [], "angle", "A2 A1 A3", [100.0]),
        ("branched_first_on_side", branched, [], "angle", "A4 A1 A3", [100.0]),
        ("ring_angle", cyclohexane, [], "angle", "A0 A1 A2", [100.0]),
        ("angle_atom_atom_point", pair, [[8, 9, 10]], "angle", "A0 A1 P0", [90.0]),
        ("angle_point_atom_atom", pair, [[0, 1]], "angle", "P0 A2 A9", [75.0]),
        ("butane_dihedral_60", butane, [], "dihedral", "A0 A1 A2 A3", [60.0]),
        ("branched_dihedral", branched, [], "dihedral", "A0 A1 A3 A4", [-75.0]),
        ("ring_dihedral", cyclohexane, [], "dihedral", "A0 A1 A2 A3", [10.0]),
        ("dihedral_fragments", pair, [], "dihedral", "A0 A1 A8 A9", [45.0]),
        ("dihedral_same_fragment", pair, [], "dihedral", "A0 A1 A8 A2", [45.0]),
        ("dihedral_point_first", pair, [[0, 1]], "dihedral", "P0 A1 A8 A9", [-120.0]),
    ]
    out = []
    for name, (z, xyz, bonds), points, op, entities, values in cases:
        mdl = Model(z, xyz, bonds, points)
        es = [parse(e) for e in entities.split()]
        results = []
        axis = None
        for v in values:
            if op == "distance":
                results.append(set_distance(mdl, *es, v))
            elif op == "angle":
                r, axis = set_angle(mdl, *es, v, axis)
                results.append(r)
            else:
                results.append(set_dihedral(mdl, *es, v))
        out.append(f"case {name} {op} {entities}")
        out.append("values " + " ".join(repr(v) for v in values))
        out.append("results " + " ".join(str(r) for r in results))
        out.append(f"atoms {len(z)}")
        for zz, p in zip(z, xyz):
            out.append(f"{zz} {p[0]!r} {p[1]!r} {p[2]!r}")
        out.append("bonds " + " ".join(f"{a}-{b}:{o}" for a, b, o in bonds))
        for pt in points:
            out.append("point " + " ".join(str(a) for a in pt))
        out.append("expected")
        for p in mdl.xyz:
            out.append(f"{p[0]!r} {p[1]!r} {p[2]!r}")
        out.append("end")
    with open(os.path.join(ROOT, "CLMacGUI/builder/tests/data/set_geometry_cases.txt"), "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
