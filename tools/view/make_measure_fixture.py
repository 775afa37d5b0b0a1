#!/usr/bin/python3
"""Writes CLMacGUI/MacGLX/OpenGL/tests/data/measure.mol3d: an embedded
molecule (RDKit ETKDG, fixed seed) as "atom Z x y z" and "bond i j order"
lines, followed by the distances, angles and dihedrals RDKit's
rdMolTransforms measures on it ("dist i j value", "angle i j k value",
"dihedral i j k l value"), and the distance of an atom from the plane of
three others ("planedist a b c atom value"). Run with Debian's python3-rdkit:
    /usr/bin/python3 tools/view/make_measure_fixture.py
"""
import os

import numpy as np
from rdkit import Chem
from rdkit.Chem import AllChem, rdMolTransforms as T

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "CLMacGUI", "MacGLX", "OpenGL", "tests", "data", "measure.mol3d")

mol = Chem.AddHs(Chem.MolFromSmiles("OCC(N)C(=O)OC"))
params = AllChem.ETKDGv3()
params.randomSeed = 23
AllChem.EmbedMolecule(mol, params)
Chem.Kekulize(mol, clearAromaticFlags=True)
conf = mol.GetConformer()
lines = ["# serine-like methyl ester, RDKit ETKDGv3 seed 23; measures by rdMolTransforms"]
for a in mol.GetAtoms():
    p = conf.GetAtomPosition(a.GetIdx())
    lines.append("atom %d %.6f %.6f %.6f" % (a.GetAtomicNum(), p.x, p.y, p.z))
for b in mol.GetBonds():
    order = {Chem.BondType.SINGLE: 1, Chem.BondType.DOUBLE: 2, Chem.BondType.TRIPLE: 3}[b.GetBondType()]
    lines.append("bond %d %d %d" % (b.GetBeginAtomIdx(), b.GetEndAtomIdx(), order))
heavy = [a.GetIdx() for a in mol.GetAtoms() if a.GetAtomicNum() > 1]
for i, j in [(0, 1), (1, 2), (0, 6), (3, 7), (4, 5)]:
    lines.append("dist %d %d %.6f" % (i, j, T.GetBondLength(conf, i, j)))
for i, j, k in [(0, 1, 2), (1, 2, 3), (2, 4, 5), (0, 2, 6)]:
    lines.append("angle %d %d %d %.6f" % (i, j, k, T.GetAngleDeg(conf, i, j, k)))
for i, j, k, l in [(0, 1, 2, 3), (0, 1, 2, 4), (2, 4, 6, 7), (3, 2, 4, 5)]:
    lines.append("dihedral %d %d %d %d %.6f" % (i, j, k, l, T.GetDihedralDeg(conf, i, j, k, l)))
pos = np.array(conf.GetPositions())
for a, b, c, atom in [(1, 2, 4, 0), (2, 4, 5, 7)]:
    n = np.cross(pos[b] - pos[a], pos[c] - pos[a])
    n /= np.linalg.norm(n)
    centre = (pos[a] + pos[b] + pos[c]) / 3
    lines.append("planedist %d %d %d %d %.6f" % (a, b, c, atom, abs(np.dot(pos[atom] - centre, n))))
with open(OUT, "w") as f:
    f.write("\n".join(lines) + "\n")
print("wrote", OUT)
