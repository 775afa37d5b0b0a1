#!/usr/bin/python3
"""Formamide and its MMFF94 and MMFF94s single-point energies (RDKit), for
the test that two words of one force field run that field and the level the
set-up shows. Writes CLMacGUI/jobs/tests/data/formamide.sdf and
level_pair_references.txt; the energies are of the geometry as written (four
decimals), read back from the file."""
import os

from rdkit import Chem
from rdkit.Chem import AllChem
from rdkit.Chem import rdForceFieldHelpers as ff

here = os.path.dirname(os.path.abspath(__file__))
data = os.path.join(here, "..", "..", "CLMacGUI", "jobs", "tests", "data")

mol = Chem.AddHs(Chem.MolFromSmiles("NC=O"))
AllChem.EmbedMolecule(mol, randomSeed=7)
mol.SetProp("_Name", "formamide")
sdf = os.path.join(data, "formamide.sdf")
with open(sdf, "w") as out:
    out.write(Chem.MolToMolBlock(mol) + "$$$$\n")
read = Chem.MolFromMolFile(sdf, removeHs=False)
lines = ["# variant|energy (kcal/mol): RDKit MMFF single points of formamide.sdf (make_level_pair_references.py)"]
for variant in ("MMFF94", "MMFF94s"):
    props = ff.MMFFGetMoleculeProperties(read, mmffVariant=variant)
    energy = ff.MMFFGetMoleculeForceField(read, props).CalcEnergy()
    lines.append("%s|%.6f" % (variant, energy))
with open(os.path.join(data, "level_pair_references.txt"), "w") as out:
    out.write("\n".join(lines) + "\n")
print("\n".join(lines))
