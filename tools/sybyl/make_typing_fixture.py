#!/usr/bin/python3
"""Builds mechanics/forcefield/tests/data/sybyl_openbabel.txt.gz: Open Babel's
Sybyl atom types of the MMFF94 validation suite, which the Sybyl typing
test compares with its own.

Input: MMFF94_dative.mol2 of the suite, by default from ../shared/data/mmff94
beside the repository. Reference: Open Babel 3.1 (Debian openbabel,
python3-openbabel): each molecule is read and written again as mol2, and the
atom types and bond types of that output are kept (its aromatic bonds "ar"
become bond kind 5, "am" 1).

Format (text, gzip):
  M <name> <atoms> <bonds>
  A <element> <x> <y> <z> <Open Babel Sybyl type>
  B <a> <b> <kind>      (1-based atoms; kind 1, 2, 3 or 5)

Usage: make_typing_fixture.py [suite folder] [output]
"""
import gzip
import os
import sys

from openbabel import openbabel as ob

KINDS = {"1": 1, "2": 2, "3": 3, "ar": 5, "am": 1}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(os.path.dirname(here))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "..", "..", "shared", "data", "mmff94")
    out = sys.argv[2] if len(sys.argv) > 2 else os.path.join(
        root, "mechanics", "forcefield", "tests", "data", "sybyl_openbabel.txt.gz")
    conv = ob.OBConversion()
    conv.SetInAndOutFormats("mol2", "mol2")
    mol = ob.OBMol()
    lines = []
    ok = conv.ReadFile(mol, os.path.join(folder, "MMFF94_dative.mol2"))
    while ok:
        text = conv.WriteString(mol)
        section = None
        atoms, bonds = [], []
        for line in text.splitlines():
            if line.startswith("@<TRIPOS>"):
                section = line[9:].strip()
                continue
            parts = line.split()
            if section == "ATOM" and len(parts) >= 6:
                atoms.append((float(parts[2]), float(parts[3]), float(parts[4]), parts[5]))
            elif section == "BOND" and len(parts) >= 4:
                bonds.append((int(parts[1]), int(parts[2]), KINDS.get(parts[3], 1)))
        lines.append("M %s %d %d" % (mol.GetTitle().split()[0] if mol.GetTitle() else "mol", len(atoms), len(bonds)))
        for i, (x, y, z, t) in enumerate(atoms):
            z_num = mol.GetAtom(i + 1).GetAtomicNum()
            lines.append("A %d %.4f %.4f %.4f %s" % (z_num, x, y, z, t))
        for a, b, k in bonds:
            lines.append("B %d %d %d" % (a, b, k))
        mol = ob.OBMol()
        ok = conv.Read(mol)
    with gzip.open(out, "wt") as f:
        f.write("\n".join(lines) + "\n")
    print("molecules:", sum(1 for l in lines if l.startswith("M")))


if __name__ == "__main__":
    main()
