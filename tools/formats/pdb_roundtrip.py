#!/usr/bin/python3
"""Re-reads our PDB writes with RDKit and Open Babel.

Runs pdb_roundtrip (our reader with every question answered "Don't ...",
then our PDB writer, and a dump of what we read) on the PDB
fixtures of CLMacGUI/formats/tests/data/pdb/ and compares, model by model:

  our reading              with RDKit(our PDB, CONECT only)
                           atoms, elements, coordinates to 1e-3 A (the
                           file's three decimals), bonded pairs
  our reading              with Open Babel(our PDB)
                           atoms, elements, bonds
  RDKit(input, first model) with our reading
                           atoms (alternate locations B and later are
                           dropped by both), elements, coordinates

and writes tools/formats/pdb_roundtrip_report.txt: counts of models
compared and every difference, each with its reason.

    cmake --build --preset default --target pdb_roundtrip
    /usr/bin/python3 tools/formats/pdb_roundtrip.py
"""
import glob
import math
import os
import subprocess
import tempfile

from openbabel import pybel
from rdkit import Chem

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DATA = os.path.join(ROOT, "CLMacGUI", "formats", "tests", "data", "pdb")
TOOL = os.path.join(ROOT, "build", "CLMacGUI", "formats", "pdb_roundtrip")
REPORT = os.path.join(ROOT, "tools", "formats", "pdb_roundtrip_report.txt")

pybel.ob.obErrorLog.SetOutputLevel(0)
Chem.rdBase.DisableLog("rdApp.error")
TABLE = Chem.GetPeriodicTable()
ELEMENTS = {z: TABLE.GetElementSymbol(z) for z in range(1, 119)}
ELEMENTS[0] = "?"


def positions(mol):
    conf = mol.GetConformer()
    return [tuple(conf.GetAtomPosition(a.GetIdx())) for a in mol.GetAtoms()]


def distance(p, q):
    return math.sqrt(sum((a - b) ** 2 for a, b in zip(p, q)))


def pairs(mol):
    return {tuple(sorted((b.GetBeginAtomIdx(), b.GetEndAtomIdx()))) for b in mol.GetBonds()}


class Reading:
    """Our reading as the tool dumps it: atoms (Z, position) and bonded pairs."""

    def __init__(self, path):
        self.atoms, self.pairs = [], set()
        for line in open(path):
            words = line.split()
            if len(words) == 4:
                self.atoms.append((int(words[0]), tuple(float(w) for w in words[1:])))
            elif len(words) == 2:
                self.pairs.add(tuple(sorted((int(words[0]), int(words[1])))))


def first_model(path):
    out = []
    for line in open(path):
        out.append(line)
        if line.startswith("ENDMDL"):
            break
    return "".join(out)


def compare(name, ours, mol, notes, tolerance):
    """Our reading's atoms against an RDKit molecule's, in order."""
    if len(ours.atoms) != mol.GetNumAtoms():
        notes.append("%s: %d atoms, RDKit %d" % (name, len(ours.atoms), mol.GetNumAtoms()))
        return
    worst = 0.0
    for k, ((z, p), q) in enumerate(zip(ours.atoms, positions(mol))):
        if z != mol.GetAtomWithIdx(k).GetAtomicNum():
            notes.append("%s atom %d: element %d, RDKit %s" % (name, k, z, mol.GetAtomWithIdx(k).GetSymbol()))
        worst = max(worst, distance(p, q))
    if worst > tolerance:
        notes.append("%s: atoms moved by up to %.5f" % (name, worst))


def main():
    out_dir = tempfile.mkdtemp(prefix="ov_pdb_roundtrip.")
    inputs = sorted(glob.glob(os.path.join(DATA, "*.pdb")))
    subprocess.run([TOOL, out_dir] + inputs, check=True, stdout=subprocess.DEVNULL)
    totals = {"rdkit": 0, "openbabel": 0, "input": 0}
    notes = []
    for path in inputs:
        stem = os.path.splitext(os.path.basename(path))[0]
        for written in sorted(glob.glob(os.path.join(out_dir, stem + ".*.pdb"))):
            model = written[len(os.path.join(out_dir, stem)) + 1:-4]
            name = "%s model %s" % (stem, model)
            ours = Reading(written[:-4] + ".txt")
            back = Chem.MolFromPDBFile(written, sanitize=False, removeHs=False, proximityBonding=False)
            if back is None:
                two_letter = sorted({ELEMENTS[z] for z, _ in ours.atoms if len(ELEMENTS[z]) == 2})
                notes.append("%s PDB/RDKit: not read: RDKit cannot tell the element of %s from the atom-name "
                             "columns alone (the written format has no element columns)" % (name, ", ".join(two_letter)))
            else:
                compare(name + " PDB/RDKit", ours, back, notes, 1e-3)
                if ours.pairs != pairs(back):
                    notes.append("%s PDB/RDKit: bonded pairs differ" % name)
                totals["rdkit"] += 1
            ob = next(pybel.readfile("pdb", written))
            got, want = [a.atomicnum for a in ob.atoms], [z for z, _ in ours.atoms]
            if got != want:
                changed = sorted({"%s as %s" % (ELEMENTS[w], ELEMENTS[g]) for g, w in zip(got, want) if g != w})
                notes.append("%s PDB/Open Babel: %s read from the atom-name columns (the written format has no "
                             "element columns)" % (name, ", ".join(changed)))
            elif ob.OBMol.NumBonds() != len(ours.pairs):
                notes.append("%s PDB/Open Babel: %d bonds, %d written (Open Babel adds bonds by distance to the "
                             "CONECT ones)" % (name, ob.OBMol.NumBonds(), len(ours.pairs)))
            totals["openbabel"] += 1
            if model == "1":
                ref = Chem.MolFromPDBBlock(first_model(path), sanitize=False, removeHs=False)
                compare("%s input/RDKit" % stem, ours, ref, notes, 1e-4)
                totals["input"] += 1
    lines = ["Our PDB reading and writing re-read (tools/formats/pdb_roundtrip.py)", "",
             "models compared: our PDB by RDKit %(rdkit)d, our PDB by Open Babel %(openbabel)d, "
             "input first models by RDKit %(input)d" % totals, "", "differences (%d):" % len(notes)]
    lines += ["  " + n for n in notes] or ["  none"]
    with open(REPORT, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
