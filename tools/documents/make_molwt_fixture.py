#!/usr/bin/python3
"""Writes RDKit's MolWt of a few molecules with their atomic numbers (all
hydrogens explicit) for the molecular-weight test:
   name MolWt Z1 Z2 ...   (one molecule a line)"""
import pathlib
from rdkit import Chem
from rdkit.Chem import Descriptors

smiles = {"aspirin": "CC(=O)Oc1ccccc1C(=O)O", "caffeine": "Cn1cnc2c1c(=O)n(C)c(=O)n2C",
          "chloroform": "ClC(Cl)Cl", "ferrocene_like": "[Fe]", "taurine": "NCCS(=O)(=O)O",
          "bromobenzene": "Brc1ccccc1", "water": "O"}
out = pathlib.Path(__file__).parents[2] / "CLMacGUI/documents/tests/data/lists/molwt.txt"
with open(out, "w") as f:
    for name, s in smiles.items():
        m = Chem.AddHs(Chem.MolFromSmiles(s))
        zs = " ".join(str(a.GetAtomicNum()) for a in m.GetAtoms())
        f.write("%s %.4f %s\n" % (name, Descriptors.MolWt(m), zs))
print(open(out).read())
