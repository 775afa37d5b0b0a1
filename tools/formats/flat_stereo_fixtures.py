#!/usr/bin/python3
"""Flat molfiles without the "2D" mark, as PubChem writes them, for the
test of stereo read from wedges when every z is 0.

    /usr/bin/python3 tools/formats/flat_stereo_fixtures.py

Takes L-alanine and the distinct structures with '@' marks of the SMILES
reference list (CLMacGUI/formats/tests/data/smiles_reference.txt; one
piece, at most 30 heavy atoms, plain SMILES) up to 24, draws each in
2-D with RDKit (Compute2DCoords, wedges from WedgeMolBonds), writes the
molfile with its program line's dimension columns blank and every z 0 into
CLMacGUI/formats/tests/data/mdl/flat_stereo.sdf, and RDKit's CIP labels of
the text (legacy perception of RDKit 2022.09, by atom index) into
CLMacGUI/formats/tests/data/mdl/flat_stereo_labels.txt:

    <record name> <TAB> <index>:<R|S> ...
"""
import os

from rdkit import Chem
from rdkit.Chem import AllChem

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DATA = os.path.join(ROOT, "CLMacGUI", "formats", "tests", "data", "mdl")
SOURCE = os.path.join(ROOT, "CLMacGUI", "formats", "tests", "data", "smiles_reference.txt")
WANTED = 24


def flat_block(mol):
    AllChem.Compute2DCoords(mol)
    Chem.WedgeMolBonds(mol, mol.GetConformer())
    lines = Chem.MolToMolBlock(mol, includeStereo=True, kekulize=True).split("\n")
    # The program line's columns 20-21 ("2D") left blank, as PubChem's
    # files and many exports have them; z is 0 already.
    lines[1] = lines[1][:20].ljust(20) + "  " + lines[1][22:]
    return "\n".join(lines)


def main():
    chosen = [("L-alanine", "C[C@@H](C(=O)O)N")]
    seen = {Chem.MolToSmiles(Chem.MolFromSmiles(chosen[0][1]))}
    for line in open(SOURCE):
        smiles = line.split("\t")[0].strip()
        if line.startswith("#") or "@" not in smiles or any(c in smiles for c in ";{~!"):
            continue
        mol = Chem.MolFromSmiles(smiles)
        if mol is None or len(Chem.GetMolFrags(mol)) != 1 or mol.GetNumAtoms() > 30:
            continue
        key = Chem.MolToSmiles(mol)
        if key in seen or not Chem.FindMolChiralCenters(mol, useLegacyImplementation=True):
            continue
        seen.add(key)
        chosen.append(("ref%d" % len(chosen), smiles))
        if len(chosen) == WANTED:
            break
    blocks, labels = [], []
    for name, smiles in chosen:
        mol = Chem.MolFromSmiles(smiles)
        mol.SetProp("_Name", name)
        centres = Chem.FindMolChiralCenters(mol, includeUnassigned=False, useLegacyImplementation=True)
        blocks.append(flat_block(mol) + "$$$$\n")
        labels.append("%s\t%s" % (name, " ".join("%d:%s" % c for c in centres)))
    with open(os.path.join(DATA, "flat_stereo.sdf"), "w") as f:
        f.write("".join(blocks))
    with open(os.path.join(DATA, "flat_stereo_labels.txt"), "w") as f:
        f.write("# RDKit %s CIP labels (tools/formats/flat_stereo_fixtures.py)\n" % Chem.rdBase.rdkitVersion)
        f.write("\n".join(labels) + "\n")
    print(len(blocks), "records")


if __name__ == "__main__":
    main()
