#!/usr/bin/python3
"""Writes mechanics/driver/tests/data/fingerprint_cip.txt: molecules with
stereocentres, each with its enantiomer in the same atom order, embedded in
3-D by RDKit (2022.09, python3-rdkit) with fixed seeds, and RDKit's CIP
label of every centre. The isomer-fingerprint test checks that a centre's
code changes between the two exactly when its CIP label does.

Layout, per molecule:
  M <name> <atoms>
  A <Z> <x> <y> <z> <cip: R, S or ->
  B <a> <b> <order>          (1-based, order 1-3)
  E                          (end of molecule)
Run: /usr/bin/python3 tools/mechanics/make_fingerprint_fixture.py
"""
import os

from rdkit import Chem
from rdkit.Chem import AllChem

PAIRS = [
    ("alanine", "C[C@H](N)C(=O)O", "C[C@@H](N)C(=O)O"),
    ("CHFClBr", "F[C@H](Cl)Br", "F[C@@H](Cl)Br"),
    ("2-butanol", "C[C@H](O)CC", "C[C@@H](O)CC"),
    ("threonine", "C[C@@H](O)[C@H](N)C(=O)O", "C[C@H](O)[C@@H](N)C(=O)O"),
    ("threonine-epimer", "C[C@@H](O)[C@H](N)C(=O)O", "C[C@@H](O)[C@@H](N)C(=O)O"),
]


def block(name, smiles, seed):
    mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
    AllChem.EmbedMolecule(mol, randomSeed=seed)
    AllChem.MMFFOptimizeMolecule(mol)
    Chem.AssignStereochemistryFrom3D(mol)
    conf = mol.GetConformer()
    lines = ["M %s %d" % (name, mol.GetNumAtoms())]
    for a in mol.GetAtoms():
        p = conf.GetAtomPosition(a.GetIdx())
        cip = a.GetProp("_CIPCode") if a.HasProp("_CIPCode") else "-"
        lines.append("A %d %.6f %.6f %.6f %s" % (a.GetAtomicNum(), p.x, p.y, p.z, cip))
    for b in mol.GetBonds():
        order = int(b.GetBondTypeAsDouble())
        lines.append("B %d %d %d" % (b.GetBeginAtomIdx() + 1, b.GetEndAtomIdx() + 1, order))
    lines.append("E")
    return lines


def main():
    out = []
    for name, first, second in PAIRS:
        out += block(name + ":a", first, 7)
        out += block(name + ":b", second, 7)
    path = os.path.join(os.path.dirname(__file__), "..", "..", "mechanics", "driver", "tests", "data",
                        "fingerprint_cip.txt")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
