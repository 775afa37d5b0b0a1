#!/usr/bin/python3
"""PDB files with formal charges in columns 79-80, written by RDKit and by
Open Babel, for the PDB reader's tests.

Each charged molecule (zwitterions, nitro groups, quaternary ammonium,
carboxylates, N-oxides) is embedded with its hydrogens (RDKit, fixed seed)
and written by RDKit (MolToPDBBlock: each bond once in CONECT) and by Open
Babel (from RDKit's molfile: CONECT from both atoms) into
CLMacGUI/formats/tests/data/pdb/charged/NAME_rdkit.pdb and
NAME_obabel.pdb. Both programs read each file back (RDKit sanitised, Open
Babel through pybel); the script checks that both give the molecule's
charges and hydrogens, and writes what they read to charged_readings.txt:

    FILE <TAB> SMILES <TAB> CHARGES <TAB> HYDROGENS

CHARGES: "index:charge" of each charged atom in file order; HYDROGENS:
the hydrogen atoms of the file.

Run by hand: /usr/bin/python3 tools/formats/pdb_charge_fixtures.py
Needs python3-rdkit and python3-openbabel.
"""
import os

from openbabel import pybel
from rdkit import Chem, RDLogger
from rdkit.Chem import AllChem

RDLogger.DisableLog("rdApp.*")
pybel.ob.obErrorLog.SetOutputLevel(0)

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUT = os.path.join(ROOT, "CLMacGUI", "formats", "tests", "data", "pdb", "charged")

MOLECULES = [
    ("nitromethane", "C[N+](=O)[O-]"),
    ("glycine_zwitterion", "[NH3+]CC(=O)[O-]"),
    ("alanine_zwitterion", "C[C@@H]([NH3+])C(=O)[O-]"),
    ("tetramethylammonium", "C[N+](C)(C)C"),
    ("acetate", "CC(=O)[O-]"),
    ("methylammonium", "C[NH3+]"),
    ("pyridine_n_oxide", "[O-][n+]1ccccc1"),
    ("betaine", "C[N+](C)(C)CC(=O)[O-]"),
    ("nitrobenzene", "[O-][N+](=O)c1ccccc1"),
    ("trimethylamine_oxide", "C[N+](C)(C)[O-]"),
]


def charges(mol):
    return " ".join(f"{a.GetIdx()}:{a.GetFormalCharge()}" for a in mol.GetAtoms() if a.GetFormalCharge())


def main():
    os.makedirs(OUT, exist_ok=True)
    rows = []
    for name, smiles in MOLECULES:
        mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
        assert AllChem.EmbedMolecule(mol, randomSeed=11) == 0
        AllChem.MMFFOptimizeMolecule(mol)
        texts = {
            "rdkit": Chem.MolToPDBBlock(mol),
            "obabel": pybel.readstring("mol", Chem.MolToMolBlock(mol)).write("pdb"),
        }
        for tool, text in texts.items():
            file_name = f"{name}_{tool}.pdb"
            with open(os.path.join(OUT, file_name), "w") as out:
                out.write(text)
            read = Chem.MolFromPDBBlock(text, removeHs=False)
            assert read is not None, file_name
            babel = pybel.readstring("pdb", text)
            babel_charges = " ".join(
                f"{a.idx - 1}:{a.formalcharge}" for a in babel.atoms if a.formalcharge
            )
            assert charges(read) == charges(mol) == babel_charges, (file_name, charges(read), babel_charges)
            hydrogens = sum(1 for a in read.GetAtoms() if a.GetAtomicNum() == 1)
            assert hydrogens == sum(1 for a in babel.atoms if a.atomicnum == 1)
            rows.append(f"{file_name}\t{Chem.MolToSmiles(Chem.RemoveHs(read))}\t{charges(read)}\t{hydrogens}")
    with open(os.path.join(OUT, "charged_readings.txt"), "w") as out:
        out.write("# RDKit's and Open Babel's readings (tools/formats/pdb_charge_fixtures.py)\n")
        out.write("# FILE\tSMILES\tCHARGES\tHYDROGENS\n")
        out.write("\n".join(rows) + "\n")
    print("\n".join(rows))


if __name__ == "__main__":
    main()
