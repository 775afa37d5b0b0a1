#!/usr/bin/python3
"""RDKit's reading of SD files exported from molecules built with the kit.

The input is CLMacGUI/builder/tests/data/kit_built.sd: the SD export of the
molecules that the builder's test builds with kit clicks (methanol, ethanol,
2-phenylethanol), as the program writes it. For each record RDKit's reading
is written: the record name, its isomeric canonical SMILES (hydrogens
removed) and the mass numbers RDKit gives the atoms ("none" when no atom
carries one). The test compares its own export with the committed records
and checks these readings.

Run: /usr/bin/python3 tools/builder/make_kit_sd_readings.py
Writes CLMacGUI/builder/tests/data/kit_built_rdkit.txt.
"""
import os

from rdkit import Chem

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
DATA = os.path.join(ROOT, "CLMacGUI/builder/tests/data")


def main():
    lines = []
    for mol in Chem.SDMolSupplier(os.path.join(DATA, "kit_built.sd"), removeHs=False):
        if mol is None:
            raise SystemExit("RDKit could not read a record of kit_built.sd")
        isotopes = [f"{a.GetIdx() + 1}:{a.GetIsotope()}" for a in mol.GetAtoms() if a.GetIsotope()]
        smiles = Chem.MolToSmiles(Chem.RemoveHs(mol), isomericSmiles=True)
        lines.append(f"{mol.GetProp('_Name')} {smiles} {' '.join(isotopes) or 'none'}")
    with open(os.path.join(DATA, "kit_built_rdkit.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
