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
write of what we read; then the other way: the 200 records as SD files
read by our SD reader and written by our mol2 writer (sybyl_roundtrip),
those files read back by Open Babel and by RDKit, every atom's formal
charge counted the same way; writes tools/formats/mol2_charges_report.txt.

make-written: a few charged groups (GROUPS: carboxylates, ammonium, nitro,
N-oxides, sulfonates, phosphates, azides, diazo groups, sulfonium) as
RDKit's SD records with hydrogens, written to
CLMacGUI/formats/tests/data/sybyl/written_charges.sdf, are written by our
mol2 writer and read back by Open Babel and by RDKit (no atom may come
back a radical); where both read every charge as RDKit reads the record
(from the UNITY_ATOM_ATTR record our writer adds), our type texts of
the charged atoms and the charges go to written_charges.txt beside it
("<SMILES> <TAB> <index>:<type> ... <TAB> <index>:<charge> ..."), which the
Sybyl tests hold our writer and reader to; a group either reader gets
wrong is named and left out.

    /usr/bin/python3 tools/formats/mol2_charges.py make
    cmake --build --preset default --target foreign_to_sd sybyl_roundtrip
    /usr/bin/python3 tools/formats/mol2_charges.py
    /usr/bin/python3 tools/formats/mol2_charges.py make-written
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
WRITER = os.path.join(ROOT, "build", "CLMacGUI", "formats", "sybyl_roundtrip")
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
    written = written_back(entries, work)
    head = ["Formal charges of Open Babel's mol2 copies of 200 charged NCI structures (tools/formats/mol2_charges.py; RDKit %s, "
            "Open Babel %s)" % (Chem.rdBase.rdkitVersion, openbabel.OBReleaseVersion()), "",
            "every atom's charge as RDKit reads the record: ours %d of %d, Open Babel %d of %d"
            % (ours_right, len(entries), babel_right, len(entries)),
            "our SD write of our reading sanitised by RDKit: %d of %d" % (ours_clean, len(entries)), "",
            "differences:"]
    back = ["", "Our mol2 writes of the same 200 records (our SD reader, then our mol2 writer) read back:",
            "the record's molecule (RDKit's canonical SMILES, no stereo): Open Babel %d of %d, RDKit %d of %d"
            % (written[0], len(entries), written[1], len(entries)), "", "differences:"]
    with open(REPORT, "w") as f:
        f.write("\n".join(head + (notes or ["  none"]) + back + (written[2] or ["  none"])) + "\n")
    print("\n".join(head[:4] + back[:3]))


def same_molecule(text, mol):
    """(Open Babel, RDKit): whether each reads the mol2 text as the molecule
    of the record, by RDKit's canonical SMILES without stereo (charges and
    bonds; which of a carboxylate's two oxygens carries the charge is the
    reader's choice, and the flat drawings' stereo is none of the file's),
    with no atom a radical."""
    def key(m):
        return Chem.MolToSmiles(Chem.RemoveHs(m), isomericSmiles=False)
    want = key(mol)
    babel_mol = pybel.readstring("mol2", text).OBMol
    babel_radical = any(a.GetSpinMultiplicity() for a in openbabel.OBMolAtomIter(babel_mol))
    babel = Chem.MolFromSmiles(pybel.Molecule(babel_mol).write("smi").split()[0])
    read = Chem.MolFromMol2Block(text, removeHs=False)
    read_radical = read is not None and any(a.GetNumRadicalElectrons() for a in read.GetAtoms())
    return (babel is not None and not babel_radical and key(babel) == want,
            read is not None and not read_radical and key(read) == want)


def written_back(entries, work):
    """(Open Babel right, RDKit right, notes) for our mol2 writes of the records."""
    sdf = os.path.join(work, "records.sdf")
    with open(sdf, "w") as f:
        for name, mol, _ in entries:
            f.write(Chem.MolToMolBlock(mol) + "$$$$\n")
    out = os.path.join(work, "written")
    os.makedirs(out, exist_ok=True)
    subprocess.run([WRITER, out, sdf], check=True, stdout=subprocess.DEVNULL)
    babel_right = rdkit_right = 0
    notes = []
    for k, (name, mol, _) in enumerate(entries):
        text = open(os.path.join(out, "records_%d.mol2" % k)).read()
        babel, rdkit = same_molecule(text, mol)
        babel_right += babel
        rdkit_right += rdkit
        if not babel or not rdkit:
            smiles = Chem.MolToSmiles(Chem.RemoveHs(mol))
            notes.append("  %s %s: Open Babel %s, RDKit %s" % (name, smiles, "right" if babel else "wrong",
                                                                "right" if rdkit else "wrong"))
    return babel_right, rdkit_right, notes


GROUPS = ["CC(=O)[O-].C[NH3+]", "O=C([O-])C(=O)[O-]", "NCC(=O)O", "[NH3+]CC(=O)[O-]", "O=[N+]([O-])c1ccccc1",
          "CS(=O)(=O)[O-]", "COP(=O)([O-])[O-]", "C[N+](C)(C)[O-]", "C[n+]1ccccc1", "C[N+](C)(C)C",
          "Cc1ccc(S(=O)(=O)[O-])cc1", "COP(=O)(O)[O-]", "O=P([O-])([O-])OCC1OC(O)C(O)C1O", "CN=[N+]=[N-]",
          "[N-]=[N+]=Nc1ccccc1", "[Na+].[N-]=[N+]=[N-]", "C=[N+]=[N-]", "CCOC(=O)C=[N+]=[N-]", "C[S+](C)C",
          "C[S+](C)CCC(N)C(=O)[O-]", "CS(C)=O"]


def make_written():
    work = tempfile.mkdtemp(prefix="ov_mol2_written.")
    sdf = os.path.join(DATA, "written_charges.sdf")
    mols = []
    for smiles in GROUPS:
        mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
        AllChem.Compute2DCoords(mol)
        mol.SetProp("_Name", smiles)
        mols.append(mol)
    with open(sdf, "w") as f:
        for mol in mols:
            f.write(Chem.MolToMolBlock(mol) + "$$$$\n")
    subprocess.run([WRITER, work, sdf], check=True, stdout=subprocess.DEVNULL)
    rows = []
    for k, (smiles, mol) in enumerate(zip(GROUPS, mols)):
        text = open(os.path.join(work, "written_charges_%d.mol2" % k)).read()
        want = charges(mol)
        babel, rdkit = same_molecule(text, mol)
        if not babel or not rdkit:
            print("left out:", smiles, "Open Babel", babel, "RDKit", rdkit)
            continue
        types = {}
        section = None
        for line in text.splitlines():
            if line.startswith("@<TRIPOS>"):
                section = line
            elif section == "@<TRIPOS>ATOM" and line.split():
                fields = line.split()
                types[int(fields[0]) - 1] = fields[5]
        charged = [i for i, q in enumerate(want) if q]
        rows.append("%s\t%s\t%s" % (smiles, " ".join("%d:%s" % (i, types[i]) for i in charged),
                                     " ".join("%d:%d" % (i, want[i]) for i in charged)))
    with open(os.path.join(DATA, "written_charges.txt"), "w") as f:
        f.write("# our mol2 types of the charged atoms, read back right by Open Babel %s and RDKit %s "
                "(tools/formats/mol2_charges.py make-written)\n" % (openbabel.OBReleaseVersion(), Chem.rdBase.rdkitVersion))
        f.write("\n".join(rows) + "\n")
    print(len(rows), "of", len(GROUPS), "groups")


if __name__ == "__main__":
    if sys.argv[1:] == ["make"]:
        make()
    elif sys.argv[1:] == ["make-written"]:
        make_written()
    else:
        compare()
