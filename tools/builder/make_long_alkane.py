#!/usr/bin/python3
"""A long alkane with its hydrogens (C40H82) for the screen test of a long
reaction search: its minimisation holds the main thread for a few seconds
(about 4 s in a release build), long enough to ping the program meanwhile,
short enough for a test. Embedded by RDKit with a fixed seed.

Run: /usr/bin/python3 tools/builder/make_long_alkane.py
Writes CLMacGUI/builder/tests/data/tetracontane.sdf.
"""
import os

from rdkit import Chem
from rdkit.Chem import AllChem

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def main():
    molecule = Chem.AddHs(Chem.MolFromSmiles("C" * 40))
    if AllChem.EmbedMolecule(molecule, randomSeed=7) != 0:
        raise SystemExit("embedding failed")
    molecule.SetProp("_Name", "tetracontane")
    path = os.path.join(ROOT, "CLMacGUI", "builder", "tests", "data", "tetracontane.sdf")
    Chem.MolToMolFile(molecule, path)


if __name__ == "__main__":
    main()
