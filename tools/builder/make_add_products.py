#!/usr/bin/python3
"""Expected products of the builder's add tests, made with RDKit.

Each product is a SMILES with every hydrogen made explicit (Chem.AddHs);
the builder's free valences count as hydrogens. Written as atomic numbers
and bonds (first-second:order, 5 aromatic as the builder's ring templates) so that the tests need no
molfile reader.

Run: /usr/bin/python3 tools/builder/make_add_products.py
Writes CLMacGUI/builder/tests/data/add_products.txt.
"""
import os

from rdkit import Chem

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
PRODUCTS = [
    ("ethane", "CC"),                  # tetrahedral carbon on a methane valence
    ("cyclohexane", "C1CCCCC1"),       # cyclohexyl ring placed at a point
    ("acetamide", "CC(N)=O"),          # amide entry 3 (attached at C) on methane
    ("n_methylformamide", "CNC=O"),    # amide entry 4 (attached at N) on methane
    ("hydrogen_cyanide", "C#N"),       # "N.1" on the triple valence of "C.1"
    ("toluene", "Cc1ccccc1"),          # phenyl on methane
    ("ethylene", "C=C"),               # "C.2" on the double valence of "C.2"
    ("methanol", "CO"),                # "O.3" replacing a carbon of ethane
]


def main():
    lines = []
    for name, smiles in PRODUCTS:
        mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
        lines.append(f"product {name} {Chem.MolToSmiles(Chem.RemoveHs(mol))}")
        lines.append("atoms " + " ".join(str(a.GetAtomicNum()) for a in mol.GetAtoms()))
        lines.append("bonds " + " ".join(
            f"{b.GetBeginAtomIdx()}-{b.GetEndAtomIdx()}:{5 if b.GetIsAromatic() else int(b.GetBondTypeAsDouble())}" for b in mol.GetBonds()))
    path = os.path.join(ROOT, "CLMacGUI/builder/tests/data/add_products.txt")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
