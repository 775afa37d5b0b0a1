#!/usr/bin/python3
"""Measures the backbone angles of a chain the peptide builder made, with
RDKit's GetDihedralDeg, as an independent check of the builder's psi and phi.

Reads CLMacGUI/builder/tests/data/helix_chain.txt (written by the builder's
test PeptideBuild.HelixAnglesAgreeWithRdkit with OV_WRITE_GOLDENS=1): lines
"atom Z x y z", "bond I J" and "residue NAME N CA C" (0-based atoms, chain
order). Writes, per residue k (1-based), "psi k NAME value" for
N(k)-CA(k)-C(k)-N(k+1) and "phi k NAME value" for C(k-1)-N(k)-CA(k)-C(k),
leaving out proline's phi, which its ring fixes.

Usage: check_backbone_dihedrals.py < helix_chain.txt > helix_chain_rdkit.txt
"""
import sys

import rdkit
from rdkit import Chem
from rdkit.Chem import rdMolTransforms
from rdkit.Geometry import Point3D


def main():
    mol = Chem.RWMol()
    points, residues = [], []
    for line in sys.stdin:
        words = line.split()
        if not words or words[0].startswith("#"):
            continue
        if words[0] == "atom":
            atom = Chem.Atom(int(words[1]))
            atom.SetNoImplicit(True)
            mol.AddAtom(atom)
            points.append(Point3D(*map(float, words[2:5])))
        elif words[0] == "bond":
            mol.AddBond(int(words[1]), int(words[2]), Chem.BondType.SINGLE)
        elif words[0] == "residue":
            residues.append((words[1], int(words[2]), int(words[3]), int(words[4])))
    conf = Chem.Conformer(mol.GetNumAtoms())
    for i, p in enumerate(points):
        conf.SetAtomPosition(i, p)
    mol.AddConformer(conf)
    out = sys.stdout
    out.write(f"# Measured by tools/residues/check_backbone_dihedrals.py (RDKit {rdkit.__version__})\n")
    for k, (name, n, ca, c) in enumerate(residues):
        if k + 1 < len(residues):
            value = rdMolTransforms.GetDihedralDeg(conf, n, ca, c, residues[k + 1][1])
            out.write(f"psi {k + 1} {name} {value:.4f}\n")
        if k > 0 and name != "PRO":
            value = rdMolTransforms.GetDihedralDeg(conf, residues[k - 1][3], n, ca, c)
            out.write(f"phi {k + 1} {name} {value:.4f}\n")


if __name__ == "__main__":
    main()
