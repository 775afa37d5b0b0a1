#!/usr/bin/python3
"""Fixtures of the PDB reader tests, and the reference counts of RDKit and
Open Babel.

Copies freesasa's test PDB files (1ubq, 1a0q and the NMR ensembles 1d3z and
2jo4, ten models each) and rdkit-data's Contrib/CalcLigRMSD/data ligand and
small protein files into CLMacGUI/formats/tests/data/pdb/, then records in
pdb_references.txt what the two programs make of each file's first model:

    file NAME
    rdkit ATOMS BONDS        MolFromPDBFile(removeHs=False, sanitize=False):
                             residue templates and proximity bonds
    obabel ATOMS BONDS       pybel, first molecule of the file
    obabel_h ATOMS HYDROGENS the same after "obabel -h" (hydrogens added)

Run by hand: /usr/bin/python3 tools/formats/pdb_fixtures.py
Needs the Debian packages freesasa, rdkit-data, python3-rdkit and
python3-openbabel.
"""
import os
import shutil

from openbabel import pybel
from rdkit import Chem

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUT = os.path.join(ROOT, "CLMacGUI", "formats", "tests", "data", "pdb")
FREESASA = "/usr/share/freesasa/test-data"
LIGANDS = "/usr/share/RDKit/Contrib/CalcLigRMSD/data"
SOURCES = [os.path.join(FREESASA, n) for n in ("1ubq.pdb", "1a0q.pdb", "1d3z.pdb", "2jo4.pdb")] + [
    os.path.join(LIGANDS, n)
    for n in ("1C9_renamed.pdb", "3m11_AKI.pdb", "4uzh_JVE.pdb", "docked_2c6e_AKI_pH74_netcharge1.pdb", "5dpv.pdb")
]

pybel.ob.obErrorLog.SetOutputLevel(0)


def first_model(path):
    """The file up to the end of its first model (the whole file without
    models), so both programs read the same atoms."""
    out = []
    with open(path) as f:
        for line in f:
            out.append(line)
            if line.startswith("ENDMDL"):
                break
    return "".join(out)


def readings(name):
    text = first_model(os.path.join(OUT, name))
    lines = ["file %s" % name]
    mol = Chem.MolFromPDBBlock(text, removeHs=False, sanitize=False)
    lines.append("rdkit %d %d" % (mol.GetNumAtoms(), mol.GetNumBonds()))
    ob = pybel.readstring("pdb", text)
    lines.append("obabel %d %d" % (len(ob.atoms), ob.OBMol.NumBonds()))
    hydrogens_before = sum(1 for a in ob.atoms if a.atomicnum == 1)
    ob.OBMol.AddHydrogens()
    hydrogens_after = sum(1 for a in ob.atoms if a.atomicnum == 1)
    lines.append("obabel_h %d %d" % (len(ob.atoms), hydrogens_after - hydrogens_before))
    return lines


def main():
    os.makedirs(OUT, exist_ok=True)
    lines = []
    for source in SOURCES:
        name = os.path.basename(source)
        shutil.copyfile(source, os.path.join(OUT, name))
        lines += readings(name)
    with open(os.path.join(OUT, "pdb_references.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
