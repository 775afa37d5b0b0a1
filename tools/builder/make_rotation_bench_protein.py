#!/usr/bin/python3
"""A 10,000-atom protein for the bond-rotation benchmark, and RDKit's time
for the same rotation.

The protein is RDKit's peptide of the twenty amino acids repeated 32 times
(Chem.MolFromSequence, hydrogens added: 10,000 atoms and more). Coordinates
are random in a 60 A box (seed 5): the graph walk and the rotation cost do
not depend on them. The rotated bond is the N-CA bond of residue 320 (phi),
given as the four atoms C(319)-N-CA-C of its dihedral.

RDKit's time is the median of 200 calls of rdMolTransforms.SetDihedralDeg
on that dihedral (which walks the moving side and turns it, like the
builder's side list and rotation), in nanoseconds.

Run: /usr/bin/python3 tools/builder/make_rotation_bench_protein.py
Writes CLMacGUI/builder/bench/data/protein_10k.txt.
"""
import os
import statistics
import time

import numpy as np
from rdkit import Chem
from rdkit.Chem import rdMolTransforms
from rdkit.Geometry import Point3D

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def peptide():
    """The peptide with its random coordinates and the four atoms of the
    rotated dihedral."""
    mol = Chem.AddHs(Chem.MolFromSequence("ACDEFGHIKLMNPQRSTVWY" * 32))
    n = mol.GetNumAtoms()
    rng = np.random.default_rng(5)
    xyz = rng.uniform(0, 60, size=(n, 3))
    conf = Chem.Conformer(n)
    for i, p in enumerate(xyz):
        conf.SetAtomPosition(i, Point3D(*p))
    mol.AddConformer(conf, assignId=True)
    # Backbone atoms of residue 320 and its neighbour.
    residue = {}
    for a in mol.GetAtoms():
        info = a.GetPDBResidueInfo()
        if info is None:
            continue
        residue[(info.GetResidueNumber(), info.GetName().strip())] = a.GetIdx()
    atoms = residue[(319, "C")], residue[(320, "N")], residue[(320, "CA")], residue[(320, "C")]
    return mol, xyz, atoms


def set_dihedral_ns(mol, atoms):
    """Median of 200 SetDihedralDeg calls on the dihedral, nanoseconds."""
    conf = mol.GetConformer()
    times = []
    for i in range(200):
        start = time.perf_counter_ns()
        rdMolTransforms.SetDihedralDeg(conf, *atoms, -60.0 + (i % 2) * 10)
        times.append(time.perf_counter_ns() - start)
    return statistics.median(times)


def main():
    mol, xyz, atoms = peptide()
    n = mol.GetNumAtoms()
    c_prev, nn, ca, c = atoms
    lines = [f"rdkit_set_dihedral_ns {set_dihedral_ns(mol, atoms):.0f}",
             f"dihedral {c_prev} {nn} {ca} {c}",
             f"atoms {n}"]
    for a, p in zip(mol.GetAtoms(), xyz):
        lines.append(f"{a.GetAtomicNum()} {p[0]:.3f} {p[1]:.3f} {p[2]:.3f}")
    bonds = [f"{b.GetBeginAtomIdx()} {b.GetEndAtomIdx()} {int(b.GetBondTypeAsDouble())}" for b in mol.GetBonds()]
    lines.append(f"bonds {len(bonds)}")
    lines += bonds
    with open(os.path.join(ROOT, "CLMacGUI/builder/bench/data/protein_10k.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
