#!/bin/sh
# Makes the structure files that the file-type detection tests read:
# MDL V2000 and V3000 molfiles (RDKit), and mol2, PDB, XYZ and SMILES files
# (Open Babel) of the same molecule. Needs Debian's python3-rdkit and
# openbabel; the results are committed, the tests never run these tools.
set -eu
out="$(dirname "$0")/../../CLMacGUI/documents/tests/data/filetype"
mkdir -p "$out"
smiles='CC(=O)Oc1ccccc1C(=O)O'
/usr/bin/python3 - "$out" "$smiles" <<'PY'
import sys
from rdkit import Chem
from rdkit.Chem import AllChem
out, smiles = sys.argv[1], sys.argv[2]
m = Chem.AddHs(Chem.MolFromSmiles(smiles))
AllChem.EmbedMolecule(m, randomSeed=7)
m.SetProp("_Name", "aspirin")
open(f"{out}/aspirin_v2000.MOL", "w").write(Chem.MolToMolBlock(m))
open(f"{out}/aspirin_v3000.mol", "w").write(Chem.MolToMolBlock(m, forceV3000=True))
w = Chem.SDWriter(f"{out}/aspirin_rdkit.sdf"); w.write(m); w.close()
PY
obabel "$out/aspirin_v2000.MOL" -imol -omol2 -O "$out/aspirin.mol2" 2>/dev/null
obabel "$out/aspirin_v2000.MOL" -imol -opdb -O "$out/aspirin.pdb" 2>/dev/null
obabel "$out/aspirin_v2000.MOL" -imol -oxyz -O "$out/aspirin.xyz" 2>/dev/null
obabel -:"$smiles aspirin" -osmi -O "$out/aspirin.smiles" 2>/dev/null
# Content-only copies: no extension tells their kind.
cp "$out/aspirin.mol2" "$out/aspirin_mol2_noext"
cp "$out/aspirin.pdb" "$out/aspirin_pdb_noext"
cp "$out/aspirin.xyz" "$out/aspirin_xyz_noext"
