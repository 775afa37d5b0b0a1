#!/usr/bin/python3
"""Fixtures of the 3-D view's tests (CLMacGUI/MacGLX/OpenGL/tests/data).

Run by hand from the repository root:  /usr/bin/python3 tools/view/make_fixtures.py
Needs python3-rdkit and python3-numpy (Debian packages).

Writes
  dipeptide.mol3d  alanyl-alanine embedded with ETKDG (seed 42), hydrogens
                   included; "atom Z x y z" and "bond i j order" lines (atoms
                   numbered from 0, aromatic bonds order 5).
  ring.mol3d       a benzene ring embedded the same way, whose six ring bonds
                   carry the orders 0 to 5 in turn (hydrogens left out).
  transforms.txt   cases of the molecule transform: the inputs and the product
                   of the ten steps computed with numpy (column vectors,
                   matrices printed column-major like OpenGL's).
"""
import math
import os

import numpy as np
from rdkit import Chem
from rdkit.Chem import AllChem

OUT = os.path.join("CLMacGUI", "MacGLX", "OpenGL", "tests", "data")


def embed(smiles, add_hs=True):
    mol = Chem.MolFromSmiles(smiles)
    if add_hs:
        mol = Chem.AddHs(mol)
    params = AllChem.ETKDGv3()
    params.randomSeed = 42
    assert AllChem.EmbedMolecule(mol, params) == 0
    return mol


def order_of(bond):
    if bond.GetIsAromatic():
        return 5
    return {Chem.BondType.SINGLE: 1, Chem.BondType.DOUBLE: 2, Chem.BondType.TRIPLE: 3}[bond.GetBondType()]


def write_mol(path, mol, orders=None):
    conf = mol.GetConformer()
    centre = np.mean([list(conf.GetAtomPosition(i)) for i in range(mol.GetNumAtoms())], axis=0)
    with open(path, "w") as f:
        f.write("# made by tools/view/make_fixtures.py\n")
        for atom in mol.GetAtoms():
            p = np.array(list(conf.GetAtomPosition(atom.GetIdx()))) - centre
            f.write("atom %d %.4f %.4f %.4f\n" % (atom.GetAtomicNum(), p[0], p[1], p[2]))
        for k, bond in enumerate(mol.GetBonds()):
            order = orders[k] if orders else order_of(bond)
            f.write("bond %d %d %d\n" % (bond.GetBeginAtomIdx(), bond.GetEndAtomIdx(), order))


def translate(x, y, z):
    m = np.identity(4)
    m[:3, 3] = [x, y, z]
    return m


def scale(s):
    m = np.identity(4)
    m[0, 0] = m[1, 1] = m[2, 2] = s
    return m


def rotate_y(degrees):
    r = math.radians(degrees)
    m = np.identity(4)
    m[0, 0], m[0, 2], m[2, 0], m[2, 2] = math.cos(r), math.sin(r), -math.sin(r), math.cos(r)
    return m


def rotation(axis, degrees):
    axis = np.array(axis, float) / np.linalg.norm(axis)
    r = math.radians(degrees)
    x, y, z = axis
    c, s, t = math.cos(r), math.sin(r), 1 - math.cos(r)
    m = np.identity(4)
    m[:3, :3] = [[t * x * x + c, t * x * y - s * z, t * x * z + s * y],
                 [t * x * y + s * z, t * y * y + c, t * y * z - s * x],
                 [t * x * z - s * y, t * y * z + s * x, t * z * z + c]]
    return m


def flat(m):
    return " ".join("%.9g" % v for v in m.T.reshape(16))


def write_transforms(path):
    cases = [
        # eyeDistance, eye, scale, trans, record t, record s, R, centre, M
        (36.0, 2, 1.0, (0, 0, 0), (0, 0, 0), 1.0, rotation((1, 0, 0), 0), (0, 0, 0), translate(0, 0, 0)),
        (36.0, 1, 1.5, (0.5, -1, 2), (1, 2, 3), 0.8, rotation((1, 2, 3), 40), (0.3, -0.2, 1.1), translate(0.1, 0, 0)),
        (20.0, 3, 0.7, (-2, 0.5, 0), (0, -1, 0.5), 1.3, rotation((0, 1, 1), -75), (2, 1, -1), rotation((1, 0, 0), 30)),
    ]
    with open(path, "w") as f:
        f.write("# made by tools/view/make_fixtures.py: eyeDistance eye scale tx ty tz | rt(3) rs | R(16) |"
                " centre(3) | M(16) | expected(16), matrices column-major\n")
        for eye_distance, eye, s, t, rt, rs, r, c, m in cases:
            product = translate(0, 0, -eye_distance)
            if eye == 1:
                product = product @ rotate_y(-3)
            if eye == 3:
                product = product @ rotate_y(3)
            product = (product @ scale(s) @ translate(*t) @ translate(*rt) @ scale(rs) @ r @
                       translate(-c[0], -c[1], -c[2]) @ m)
            f.write("%g %d %g %g %g %g | %g %g %g %g | %s | %g %g %g | %s | %s\n" % (
                eye_distance, eye, s, t[0], t[1], t[2], rt[0], rt[1], rt[2], rs, flat(r), c[0], c[1], c[2],
                flat(m), flat(product)))


def main():
    os.makedirs(OUT, exist_ok=True)
    write_mol(os.path.join(OUT, "dipeptide.mol3d"), embed("C[C@H](N)C(=O)N[C@@H](C)C(=O)O"))
    benzene = embed("c1ccccc1", add_hs=False)
    write_mol(os.path.join(OUT, "ring.mol3d"), benzene, orders=[0, 1, 2, 3, 4, 5])
    write_transforms(os.path.join(OUT, "transforms.txt"))


if __name__ == "__main__":
    main()
