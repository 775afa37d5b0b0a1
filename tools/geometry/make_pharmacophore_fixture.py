#!/usr/bin/python3
"""A ligand and a pharmacophore of four features for the alignment task of
ov_mechanics.

Paracetamol is embedded by RDKit (ETKDG, seed 7) and optimised with MMFF94;
its Kekule structure with hydrogens is the ligand. The pharmacophore holds
four of its features, placed by RDKit's BaseFeatures.fdef where it has them
(aromatic ring centroid, carbonyl acceptor, phenol donor) and the acetyl
carbons' mean, all moved by a known rigid motion (50 degrees about
(1, 2, 3), then (2.0, -1.0, 3.0)): the ligand as given fits it exactly after
that motion.

Writes outside/ov_mechanics/tests/data/align_paracetamol.input, an
ov_mechanics input: keywords, title, charge, atoms to ENDCART, BONDS, and the
PHARMACOPHORE block (code group x y z radius weight priority).
Run: /usr/bin/python3 tools/geometry/make_pharmacophore_fixture.py
"""
import math
import os

import numpy as np
from rdkit import Chem, RDConfig, RDLogger
from rdkit.Chem import AllChem, ChemicalFeatures

RDLogger.DisableLog("rdApp.*")
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "outside", "ov_mechanics", "tests", "data", "align_paracetamol.input")


def rotation(axis, degrees):
    a = np.asarray(axis, float) / np.linalg.norm(axis)
    c, s = math.cos(math.radians(degrees)), math.sin(math.radians(degrees))
    k = np.array([[0, -a[2], a[1]], [a[2], 0, -a[0]], [-a[1], a[0], 0]])
    return c * np.eye(3) + s * k + (1 - c) * np.outer(a, a)


def main():
    mol = Chem.AddHs(Chem.MolFromSmiles("CC(=O)Nc1ccc(O)cc1"))
    AllChem.EmbedMolecule(mol, randomSeed=7)
    AllChem.MMFFOptimizeMolecule(mol)
    xyz = mol.GetConformer().GetPositions()
    factory = ChemicalFeatures.BuildFeatureFactory(os.path.join(RDConfig.RDDataDir, "BaseFeatures.fdef"))
    features = factory.GetFeaturesForMol(mol)

    def feature(family, atom):
        for f in features:
            if f.GetFamily() == family and atom in f.GetAtomIds():
                p = f.GetPos()
                return np.array([p.x, p.y, p.z])
        raise ValueError(family)

    carbonyl_o, phenol_o, ring_atom = 2, 8, 4
    centres = [  # code, radius, weight, priority (1 MUST_FIT)
        ("HPHOBE_ring", feature("Aromatic", ring_atom), 1.0, 1.0, 1),
        ("HBA_center", feature("Acceptor", carbonyl_o), 0.8, 1.0, 0),
        ("HB_center", feature("Donor", phenol_o), 0.8, 1.0, 0),
        ("HPHOBE", (xyz[0] + xyz[1]) / 2, 1.0, 1.0, 0),
    ]
    turn, shift = rotation((1, 2, 3), 50.0), np.array([2.0, -1.0, 3.0])
    Chem.Kekulize(mol, clearAromaticFlags=True)
    lines = ["MMFF94 NOOPT ALIGNPHARM=1", "paracetamol onto a pharmacophore of its own features, moved", "0 1"]
    for atom, p in zip(mol.GetAtoms(), xyz):
        lines.append("%d %.6f %.6f %.6f" % (atom.GetAtomicNum(), p[0], p[1], p[2]))
    lines.append("ENDCART")
    lines.append("BONDS")
    for b in mol.GetBonds():
        lines.append("%d %d %d" % (b.GetBeginAtomIdx() + 1, b.GetEndAtomIdx() + 1, int(b.GetBondTypeAsDouble())))
    lines.append("ENDBONDS")
    lines.append("PHARMACOPHORE")
    for group, (code, p, radius, weight, priority) in enumerate(centres):
        q = turn @ p + shift
        lines.append("%s %d %.6f %.6f %.6f %.2f %.2f %d" % (code, group, q[0], q[1], q[2], radius, weight, priority))
    lines.append("ENDPHARMACOPHORE")
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    with open(OUT, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
