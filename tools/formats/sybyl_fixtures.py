#!/usr/bin/python3
"""Fixtures of the Sybyl mol2 and MacroModel reader tests, made by Open Babel
from the SD fixtures of the MDL tests (CLMacGUI/formats/tests/data/mdl/).

For the first five records of cdk2.sdf, egfr_10.sdf, pubchem_10.sdf and
nci_10.sdf writes into CLMacGUI/formats/tests/data/sybyl/:

    NAME_K.mol2   Open Babel's mol2 copy of record K (its atom types are
                  Open Babel's Sybyl types, compared with ours by the test)
    NAME_K.mmod   Open Babel's MacroModel copy of record K
    rdkit_readings.txt  what RDKit reads from each record (unsanitised,
                  hydrogens kept):
        file NAME_K
        mol ATOMS BONDS
        atom INDEX ATOMIC_NUMBER X Y Z
        bond FIRST SECOND ORDER        (0-based; order 1, 2, 3 or 4 aromatic)

Run by hand: /usr/bin/python3 tools/formats/sybyl_fixtures.py
Needs the Debian packages python3-rdkit and openbabel.
"""
import os
import subprocess
import tempfile

from rdkit import Chem

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DATA = os.path.join(ROOT, "CLMacGUI", "formats", "tests", "data")
MDL = os.path.join(DATA, "mdl")
OUT = os.path.join(DATA, "sybyl")
SOURCES = ["cdk2.sdf", "egfr_10.sdf", "pubchem_10.sdf", "nci_10.sdf"]
PER_SOURCE = 5
ORDER = {Chem.BondType.SINGLE: 1, Chem.BondType.DOUBLE: 2, Chem.BondType.TRIPLE: 3, Chem.BondType.AROMATIC: 4}


def records(path, count):
    out, record = [], []
    with open(path, encoding="latin-1") as f:
        for line in f:
            record.append(line)
            if line.startswith("$$$$"):
                out.append("".join(record))
                record = []
                if len(out) == count:
                    break
    return out


def obabel(source, fmt, target):
    subprocess.run(["obabel", "-isdf", source, "-o" + fmt, "-O", target], check=True, capture_output=True)


def main():
    os.makedirs(OUT, exist_ok=True)
    lines = []
    with tempfile.TemporaryDirectory() as tmp:
        for source in SOURCES:
            stem = source.split(".")[0]
            for k, text in enumerate(records(os.path.join(MDL, source), PER_SOURCE)):
                name = "%s_%d" % (stem, k)
                sdf = os.path.join(tmp, name + ".sdf")
                with open(sdf, "w", encoding="latin-1") as f:
                    f.write(text)
                obabel(sdf, "mol2", os.path.join(OUT, name + ".mol2"))
                obabel(sdf, "mmod", os.path.join(OUT, name + ".mmod"))
                mol = Chem.MolFromMolBlock(text, sanitize=False, removeHs=False)
                conf = mol.GetConformer()
                lines.append("file %s" % name)
                lines.append("mol %d %d" % (mol.GetNumAtoms(), mol.GetNumBonds()))
                for a in mol.GetAtoms():
                    p = conf.GetAtomPosition(a.GetIdx())
                    lines.append("atom %d %d %.4f %.4f %.4f" % (a.GetIdx(), a.GetAtomicNum(), p.x, p.y, p.z))
                for b in mol.GetBonds():
                    lines.append("bond %d %d %d" % (b.GetBeginAtomIdx(), b.GetEndAtomIdx(), ORDER.get(b.GetBondType(), 1)))
    with open(os.path.join(OUT, "rdkit_readings.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
