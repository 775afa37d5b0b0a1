#!/usr/bin/python3
"""Bonds, bond orders and charges perceived from coordinates alone: our XYZ
reader and Open Babel's on the same 152 drug-like structures.

make: the first 152 structures of rdkit-data's NCI/first_5K.smi that are
one piece of 8 to 40 heavy atoms of H, B, C, N, O, F, Si, P, S, Cl, Br, I,
embedded with hydrogens (ETKDGv3, seed 7) and MMFF94-optimised, written
with their Kekule bonds and charges to
CLMacGUI/formats/tests/data/xyz_perception.sdf (the test reads it: each
record's coordinates through our XYZ reader, compared with the record).

compare (the default): our perception (xyz_perception, which reads each
record's elements and coordinates as an XYZ file and writes what it
perceived as SD) and Open Babel's (pybel, XYZ) against the record, as
RDKit's canonical SMILES without stereo of the sanitised molecules; writes
tools/formats/xyz_perception_report.txt.

    /usr/bin/python3 tools/formats/xyz_perception.py make
    cmake --build --preset default --target xyz_perception
    /usr/bin/python3 tools/formats/xyz_perception.py
"""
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
SET = os.path.join(ROOT, "CLMacGUI", "formats", "tests", "data", "xyz_perception.sdf")
TOOL = os.path.join(ROOT, "build", "CLMacGUI", "formats", "xyz_perception")
REPORT = os.path.join(ROOT, "tools", "formats", "xyz_perception_report.txt")
ELEMENTS = {1, 5, 6, 7, 8, 9, 14, 15, 16, 17, 35, 53}
WANTED = 152


def make():
    writer = Chem.SDWriter(SET)
    writer.SetKekulize(True)
    made = 0
    for line in open(SOURCE):
        parts = line.split()
        mol = Chem.MolFromSmiles(parts[0]) if parts else None
        if mol is None or len(Chem.GetMolFrags(mol)) != 1 or not 8 <= mol.GetNumAtoms() <= 40:
            continue
        if any(a.GetAtomicNum() not in ELEMENTS for a in mol.GetAtoms()):
            continue
        mol = Chem.AddHs(mol)
        params = AllChem.ETKDGv3()
        params.randomSeed = 7
        if AllChem.EmbedMolecule(mol, params) != 0:
            continue
        if AllChem.MMFFHasAllMoleculeParams(mol):
            AllChem.MMFFOptimizeMolecule(mol, maxIters=2000)
        mol.SetProp("_Name", parts[1] if len(parts) > 1 else "nci%d" % made)
        writer.write(mol)
        made += 1
        if made == WANTED:
            break
    writer.close()
    print(made, "structures written to", SET)


def without_hydrogens(mol):
    params = Chem.RemoveHsParameters()
    params.removeDefiningBondStereo = True  # the =N-H of an imine too
    return Chem.RemoveHs(mol, params)


def canonical(mol):
    if mol is None:
        return None
    try:
        Chem.SanitizeMol(mol)
        return Chem.MolToSmiles(without_hydrogens(mol), isomericSmiles=False)
    except Exception:  # a perception RDKit cannot sanitise is wrong
        return None


def xyz_text(mol):
    conf = mol.GetConformer()
    lines = ["%d" % mol.GetNumAtoms(), mol.GetProp("_Name")]
    for a in mol.GetAtoms():
        p = conf.GetAtomPosition(a.GetIdx())
        lines.append("%s %.6f %.6f %.6f" % (a.GetSymbol(), p.x, p.y, p.z))
    return "\n".join(lines) + "\n"


def compare():
    refs = [m for m in Chem.SDMolSupplier(SET, removeHs=False)]
    out = os.path.join(tempfile.mkdtemp(prefix="ov_xyz_perception."), "ours.sdf")
    subprocess.run([TOOL, SET, out], check=True)
    ours = [m for m in Chem.SDMolSupplier(out, sanitize=False, removeHs=False)]
    ours_right = babel_right = 0
    lines = []
    for k, ref in enumerate(refs):
        want = Chem.MolToSmiles(without_hydrogens(ref), isomericSmiles=False)
        mine = canonical(ours[k]) if k < len(ours) else None
        babel = pybel.readstring("xyz", xyz_text(ref))
        theirs = canonical(Chem.MolFromMolBlock(babel.write("sdf"), sanitize=False, removeHs=False))
        ours_right += mine == want
        babel_right += theirs == want
        if mine != want:
            lines.append("  %-45s ours %s%s" % (want, mine, "" if theirs == want else "  (Open Babel %s)" % theirs))
    head = ["Bonds perceived from XYZ coordinates (tools/formats/xyz_perception.py; RDKit %s, Open Babel %s)"
            % (Chem.rdBase.rdkitVersion, openbabel.OBReleaseVersion()), "",
            "right molecule (RDKit's canonical SMILES without stereo): ours %d of %d, Open Babel %d of %d"
            % (ours_right, len(refs), babel_right, len(refs)), "", "ours wrong:"]
    with open(REPORT, "w") as f:
        f.write("\n".join(head + (lines or ["  none"])) + "\n")
    print("\n".join(head[:3]))


if __name__ == "__main__":
    make() if sys.argv[1:] == ["make"] else compare()
