#!/usr/bin/python3
"""Van der Waals areas of small molecules from freesasa at probe 0.

Writes CLMacGUI/surfaces/tests/data/vdw_reference.txt: per molecule a line
"molecule <name> <atoms> <area>" and its atoms as "<Z> x y z". Structures are
embedded by RDKit (python3-rdkit, fixed seed); the radii are the
application's default van der Waals radii (H 1.2, C 1.92, N 1.55, O 1.52),
handed to freesasa (Debian package freesasa) through the occupancy column
with Lee-Richards at 2,000 slices. The probe is 1e-6 A: the command line
refuses a probe of exactly 0.

Run with Debian's python3:  /usr/bin/python3 tools/surfaces/make_vdw_reference.py
"""
import os
import re
import subprocess
import tempfile

from rdkit import Chem
from rdkit.Chem import AllChem

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "CLMacGUI", "surfaces", "tests", "data", "vdw_reference.txt")
RADII = {1: 1.2, 6: 1.92, 7: 1.55, 8: 1.52}
MOLECULES = [("ethanol", "CCO"), ("pyridine", "c1ccncc1"), ("glycine", "NCC(=O)O")]


def freesasa_area(atoms):
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, "m.pdb")
        with open(path, "w") as pdb:
            for i, (z, x, y, zc) in enumerate(atoms, 1):
                symbol = Chem.GetPeriodicTable().GetElementSymbol(z)
                pdb.write("HETATM%5d %-4s MOL A   1    %8.3f%8.3f%8.3f%6.2f  0.00          %2s\n"
                          % (i, symbol + str(i), x, y, zc, RADII[z], symbol))
            pdb.write("END\n")
        out = subprocess.run(["freesasa", "--lee-richards", "--resolution=2000", "--probe-radius=0.000001",
                              "--radius-from-occupancy", "--hetatm", "--hydrogen", "--format=json", path],
                             check=True, capture_output=True, text=True).stdout
    return float(re.search(r'"total":([0-9.eE+-]+)', out).group(1))


def main():
    lines = []
    for name, smiles in MOLECULES:
        mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
        AllChem.EmbedMolecule(mol, randomSeed=7)
        conf = mol.GetConformer()
        # Coordinates rounded as the PDB file gives them to freesasa.
        atoms = [(a.GetAtomicNum(), *(round(v, 3) for v in conf.GetAtomPosition(a.GetIdx())))
                 for a in mol.GetAtoms()]
        lines.append(f"molecule {name} {len(atoms)} {freesasa_area(atoms):.6f}")
        lines += [f"{z} {x:.3f} {y:.3f} {zc:.3f}" for z, x, y, zc in atoms]
    with open(OUT, "w") as out:
        out.write("# freesasa areas at probe 0 (tools/surfaces/make_vdw_reference.py)\n")
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
