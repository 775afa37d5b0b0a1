#!/usr/bin/python3
"""Formal charges read from Open Babel's mol2 files (N.4, O.co2 and the
bonds around them) by our reader, beside Open Babel's own reading.

The files: Open Babel's mol2 copies of the first 200 structures of
rdkit-data's NCI/first_5K.smi that carry a formal charge and are one
piece (nitro groups, ammonium, pyridinium and iminium ions, carboxylates,
N-oxides), drawn in 2-D by RDKit with their hydrogens.

make: writes the copies to CLMacGUI/formats/tests/data/sybyl/
openbabel_charged.mol2.gz (one after the other) and RDKit's charges to
openbabel_charged.txt beside it ("<record> <TAB> <atom index>:<charge>
...", atoms in file order), which the Sybyl tests read.

compare (the default): reads all 200 copies with our reader (foreign_to_sd)
and with Open Babel, and counts against RDKit's reading of the record: the
formal charge of every atom, and whether RDKit sanitises the SD record we
write of what we read; writes tools/formats/mol2_charges_report.txt.

    /usr/bin/python3 tools/formats/mol2_charges.py make
    cmake --build --preset default --target foreign_to_sd
    /usr/bin/python3 tools/formats/mol2_charges.py
"""
import gzip
import os
import subprocess
import sys
import tempfile

from openbabel import openbabel, pybel
from rdkit import Chem, RDLogger
from rdkit.Chem import AllChem

RDLogger.DisableLog("rdApp.*")
openbabel.obErrorLog.SetOutputLevel(0)
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SOURCE = "/usr/share/RDKit/Data/NCI/first_5K.smi"
WANTED = 200
DATA = os.path.join(ROOT, "CLMacGUI", "formats", "tests", "data", "sybyl")
TOOL = os.path.join(ROOT, "build", "CLMacGUI", "formats", "foreign_to_sd")
REPORT = os.path.join(ROOT, "tools", "formats", "mol2_charges_report.txt")


def records():
    """(name, RDKit molecule with hydrogens, Open Babel's mol2 text) per structure."""
    out = []
    for line in open(SOURCE):
        parts = line.split()
        mol = Chem.MolFromSmiles(parts[0]) if parts else None
        if mol is None or len(Chem.GetMolFrags(mol)) != 1 or not any(a.GetFormalCharge() for a in mol.GetAtoms()):
            continue
        mol = Chem.AddHs(mol)
        AllChem.Compute2DCoords(mol)
        mol2 = pybel.readstring("sdf", Chem.MolToMolBlock(mol)).write("mol2")
        out.append((parts[1] if len(parts) > 1 else "nci%d" % len(out), mol, mol2))
        if len(out) == WANTED:
            break
    return out


def charges(mol):
    return [a.GetFormalCharge() for a in mol.GetAtoms()]


def make():
    picked = records()
    with gzip.open(os.path.join(DATA, "openbabel_charged.mol2.gz"), "wt") as f:
        f.write("".join(mol2 for _, _, mol2 in picked))
    with open(os.path.join(DATA, "openbabel_charged.txt"), "w") as f:
        f.write("# RDKit %s formal charges of Open Babel %s's mol2 copies "
                "(tools/formats/mol2_charges.py)\n" % (Chem.rdBase.rdkitVersion, openbabel.OBReleaseVersion()))
        for name, mol, _ in picked:
            f.write("%s\t%s\n" % (name, " ".join("%d:%d" % (i, q) for i, q in enumerate(charges(mol)) if q)))
    print(len(picked), "structures")


def compare():
    work = tempfile.mkdtemp(prefix="ov_mol2_charges.")
    entries = records()
    paths = []
    for name, _, mol2 in entries:
        paths.append(os.path.join(work, name + ".mol2"))
        with open(paths[-1], "w") as f:
            f.write(mol2)
    out = os.path.join(work, "ours.sdf")
    subprocess.run([TOOL, "mol2", out] + paths, check=True)
    ours = list(Chem.SDMolSupplier(out, sanitize=False, removeHs=False))
    ours_right = ours_clean = babel_right = 0
    notes = []
    for (name, mol, mol2), mine in zip(entries, ours):
        want = charges(mol)
        got = charges(mine) if mine is not None else None
        clean = mine is not None and Chem.SanitizeMol(Chem.Mol(mine), catchErrors=True) == Chem.SanitizeFlags.SANITIZE_NONE
        babel = pybel.readstring("mol2", mol2).OBMol
        theirs = [babel.GetAtom(i + 1).GetFormalCharge() for i in range(babel.NumAtoms())]
        ours_right += got == want
        ours_clean += clean
        babel_right += theirs == want
        if got != want or not clean:
            notes.append("  %s: charges %s, RDKit %s" % (name, "right" if got == want else "wrong",
                                                          "sanitises it" if clean else "does not sanitise it"))
    head = ["Formal charges of Open Babel's mol2 copies of 200 charged NCI structures (tools/formats/mol2_charges.py; RDKit %s, "
            "Open Babel %s)" % (Chem.rdBase.rdkitVersion, openbabel.OBReleaseVersion()), "",
            "every atom's charge as RDKit reads the record: ours %d of %d, Open Babel %d of %d"
            % (ours_right, len(entries), babel_right, len(entries)),
            "our SD write of our reading sanitised by RDKit: %d of %d" % (ours_clean, len(entries)), "",
            "differences:"]
    with open(REPORT, "w") as f:
        f.write("\n".join(head + (notes or ["  none"])) + "\n")
    print("\n".join(head[:4]))


if __name__ == "__main__":
    make() if sys.argv[1:] == ["make"] else compare()
