#!/usr/bin/python3
"""Fixtures of the MDL reader tests, made from rdkit-data's SD files.

Copies cdk2.sdf whole and the first ten records of three other SD files of
rdkit-data into CLMacGUI/formats/tests/data/mdl/, writes V3000 copies of the
first five cdk2 records with RDKit, and records what RDKit reads from each
(unsanitised, hydrogens kept) in rdkit_readings.txt:

    file NAME
    mol ATOMS BONDS
    atom INDEX SYMBOL X Y Z CHARGE ISOTOPE     (ISOTOPE 0: not given)
    end MOLECULES

It also writes cdk2_5.xyz, the first five cdk2 records as an XYZ list by
Open Babel, for the XYZ reader's test.

Run by hand: /usr/bin/python3 tools/formats/mdl_rdkit_fixtures.py
Needs the Debian packages rdkit-data, python3-rdkit and openbabel.
"""
import os
import subprocess

from rdkit import Chem

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUT = os.path.join(ROOT, "CLMacGUI", "formats", "tests", "data", "mdl")
SHARE = "/usr/share/RDKit"
SOURCES = [
    ("cdk2.sdf", "Contrib/Fastcluster/testdata/cdk2.sdf", None),
    ("egfr_10.sdf", "Contrib/PBF/testData/egfr.sdf", 10),
    ("pubchem_10.sdf", "Projects/DbCLI/testData/pubchem.200.sdf", 10),
    ("nci_10.sdf", "Data/NCI/first_200.props.sdf", 10),
]


def first_records(path, count):
    """The text of the first count records (all when count is None)."""
    out, records = [], 0
    with open(path, encoding="latin-1") as f:
        for line in f:
            out.append(line)
            if line.startswith("$$$$"):
                records += 1
                if count is not None and records == count:
                    break
    return "".join(out)


def readings(name):
    lines = ["file %s" % name]
    supplier = Chem.SDMolSupplier(os.path.join(OUT, name), sanitize=False, removeHs=False)
    count = 0
    for mol in supplier:
        assert mol is not None, name
        count += 1
        conf = mol.GetConformer()
        lines.append("mol %d %d" % (mol.GetNumAtoms(), mol.GetNumBonds()))
        for atom in mol.GetAtoms():
            p = conf.GetAtomPosition(atom.GetIdx())
            lines.append("atom %d %s %.4f %.4f %.4f %d %d" % (atom.GetIdx(), atom.GetSymbol(), p.x, p.y, p.z,
                                                             atom.GetFormalCharge(), atom.GetIsotope()))
    lines.append("end %d" % count)
    return lines


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, source, count in SOURCES:
        with open(os.path.join(OUT, name), "w", encoding="latin-1") as f:
            f.write(first_records(os.path.join(SHARE, source), count))
    # V3000 copies written by RDKit.
    writer = Chem.SDWriter(os.path.join(OUT, "cdk2_v3000.sdf"))
    writer.SetForceV3000(True)
    for i, mol in enumerate(Chem.SDMolSupplier(os.path.join(OUT, "cdk2.sdf"), sanitize=False, removeHs=False)):
        if i == 5:
            break
        writer.write(mol)
    writer.close()
    subprocess.run(["obabel", os.path.join(OUT, "cdk2.sdf"), "-l", "5", "-O", os.path.join(OUT, "cdk2_5.xyz")],
                   check=True, capture_output=True)
    report = []
    for name in [s[0] for s in SOURCES] + ["cdk2_v3000.sdf"]:
        report += readings(name)
    with open(os.path.join(OUT, "rdkit_readings.txt"), "w") as f:
        f.write("\n".join(report) + "\n")


if __name__ == "__main__":
    main()
