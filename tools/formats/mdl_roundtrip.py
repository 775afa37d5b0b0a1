#!/usr/bin/python3
"""Re-reads our MDL, XYZ and sketch writes with RDKit and Open Babel.

Runs mdl_roundtrip (our reader, then our writers) on the SD fixtures of
CLMacGUI/formats/tests/data/mdl/ and compares, molecule by molecule:

  RDKit(input)  with RDKit(our SD)      atoms, elements, coordinates to
                                        1e-4 A, charges, isotopes, bonds
                                        with their MDL types
  RDKit(input)  with Open Babel(our SD) atoms, elements, charges, bonds
  RDKit(input)  with Open Babel(our XYZ list) atoms, elements, distances
                                        (the list is written centred in the
                                        view's orientation)
  RDKit(input)  with RDKit(our sketch read back by our reader, as SD)
                                        atoms, elements, charges, isotopes,
                                        bond types, distances up to the one
                                        scale factor of the drawing

and writes tools/formats/mdl_roundtrip_report.txt: counts of molecules
compared and every difference, each with its reason.

    cmake --build --preset default --target mdl_roundtrip
    /usr/bin/python3 tools/formats/mdl_roundtrip.py
"""
import glob
import math
import os
import subprocess
import tempfile

from openbabel import pybel
from rdkit import Chem

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DATA = os.path.join(ROOT, "CLMacGUI", "formats", "tests", "data", "mdl")
TOOL = os.path.join(ROOT, "build", "CLMacGUI", "formats", "mdl_roundtrip")
REPORT = os.path.join(ROOT, "tools", "formats", "mdl_roundtrip_report.txt")
MDL_TYPE = {Chem.BondType.SINGLE: 1, Chem.BondType.DOUBLE: 2, Chem.BondType.TRIPLE: 3, Chem.BondType.AROMATIC: 4}


def rdkit_mols(path):
    return [m for m in Chem.SDMolSupplier(path, sanitize=False, removeHs=False)]


def written_atoms(mol):
    """Our writers leave out atoms of atomic number 0 and their bonds."""
    return [a for a in mol.GetAtoms() if a.GetAtomicNum() != 0]


def bonds(mol, index):
    out = set()
    for b in mol.GetBonds():
        i, j = b.GetBeginAtomIdx(), b.GetEndAtomIdx()
        if i in index and j in index:
            out.add((min(index[i], index[j]), max(index[i], index[j]), MDL_TYPE.get(b.GetBondType(), 1)))
    return out


def distance(p, q):
    return math.sqrt(sum((a - b) ** 2 for a, b in zip(p, q)))


def positions(mol):
    conf = mol.GetConformer()
    return [tuple(conf.GetAtomPosition(a.GetIdx())) for a in mol.GetAtoms()]


def compare_rdkit(name, ref, out, notes, coordinates=True, scale=False):
    atoms = written_atoms(ref)
    index = {a.GetIdx(): k for k, a in enumerate(atoms)}
    if len(atoms) != out.GetNumAtoms():
        notes.append("%s: %d atoms written, %d read back" % (name, len(atoms), out.GetNumAtoms()))
        return
    left_out = ref.GetNumAtoms() - len(atoms)
    if left_out:
        notes.append("%s: %d atoms of atomic number 0 left out with their bonds (by design)" % (name, left_out))
    ref_pos = [positions(ref)[a.GetIdx()] for a in atoms]
    out_pos = positions(out)
    for k, a in enumerate(atoms):
        b = out.GetAtomWithIdx(k)
        if a.GetSymbol() != b.GetSymbol() or a.GetFormalCharge() != b.GetFormalCharge():
            notes.append("%s atom %d: %s%+d became %s%+d" % (name, k, a.GetSymbol(), a.GetFormalCharge(),
                                                               b.GetSymbol(), b.GetFormalCharge()))
        if a.GetIsotope() != b.GetIsotope():
            notes.append("%s atom %d: isotope %d became %d" % (name, k, a.GetIsotope(), b.GetIsotope()))
        if coordinates and distance(ref_pos[k], out_pos[k]) > 1e-4:
            notes.append("%s atom %d: moved by %.5f" % (name, k, distance(ref_pos[k], out_pos[k])))
    if scale and len(atoms) > 1:
        factor = None
        for k in range(1, min(len(atoms), 12)):
            d0, d1 = distance(ref_pos[0], ref_pos[k]), distance(out_pos[0], out_pos[k])
            if d0 < 1e-6:
                continue
            factor = factor or d1 / d0
            if abs(d1 / d0 - factor) > 1e-3 * factor:
                notes.append("%s: the drawing is not a uniform scaling (atom %d)" % (name, k))
                break
    if bonds(ref, index) != bonds(out, {i: i for i in range(out.GetNumAtoms())}):
        notes.append("%s: bonds differ" % name)


def main():
    out_dir = tempfile.mkdtemp(prefix="ov_mdl_roundtrip.")
    inputs = sorted(glob.glob(os.path.join(DATA, "*.sdf")))
    subprocess.run([TOOL, out_dir] + inputs, check=True, stdout=subprocess.DEVNULL)
    lines, totals = [], {"rdkit_sd": 0, "openbabel_sd": 0, "openbabel_xyz": 0, "skc": 0, "tgf": 0}
    notes = []
    for path in inputs:
        stem = os.path.splitext(os.path.basename(path))[0]
        refs = rdkit_mols(path)
        ours = rdkit_mols(os.path.join(out_dir, stem + ".sdf"))
        if len(refs) != len(ours):
            notes.append("%s: %d records, %d written" % (stem, len(refs), len(ours)))
        for i, (ref, out) in enumerate(zip(refs, ours)):
            compare_rdkit("%s #%d SD/RDKit" % (stem, i), ref, out, notes)
            totals["rdkit_sd"] += 1
        for i, (ref, ob) in enumerate(zip(refs, pybel.readfile("sdf", os.path.join(out_dir, stem + ".sdf")))):
            atoms = written_atoms(ref)
            got = [(a.atomicnum, a.formalcharge) for a in ob.atoms]
            want = [(a.GetAtomicNum(), a.GetFormalCharge()) for a in atoms]
            if got != want:
                notes.append("%s #%d SD/Open Babel: atoms or charges differ" % (stem, i))
            index = {a.GetIdx(): k for k, a in enumerate(atoms)}
            if ob.OBMol.NumBonds() != len(bonds(ref, index)):
                notes.append("%s #%d SD/Open Babel: %d bonds, %d expected" % (stem, i, ob.OBMol.NumBonds(),
                                                                            len(bonds(ref, index))))
            totals["openbabel_sd"] += 1
        for i, (ref, ob) in enumerate(zip(refs, pybel.readfile("xyz", os.path.join(out_dir, stem + ".xyz")))):
            want = [a.GetAtomicNum() for a in ref.GetAtoms()]
            got = [a.atomicnum for a in ob.atoms]
            name = "%s #%d XYZ/Open Babel" % (stem, i)
            if got != want:
                dummies = sum(1 for z in want if z == 0)
                reason = " (atomic number 0 written as \"?\", which Open Babel reads as element 0)" if dummies else ""
                notes.append("%s: elements differ%s" % (name, reason))
            else:
                ref_pos, got_pos = positions(ref), [a.coords for a in ob.atoms]
                worst = max((abs(distance(ref_pos[0], ref_pos[k]) - distance(got_pos[0], got_pos[k]))
                             for k in range(1, len(want))), default=0)
                if worst > 2e-4:
                    notes.append("%s: distances differ by up to %.5f" % (name, worst))
            totals["openbabel_xyz"] += 1
        for kind in ("skc", "tgf"):
            back = rdkit_mols(os.path.join(out_dir, "%s.%s.sdf" % (stem, kind)))
            for i, (ref, out) in enumerate(zip(refs, back)):
                compare_rdkit("%s #%d %s" % (stem, i, kind.upper()), ref, out, notes, coordinates=False, scale=True)
                totals[kind] += 1
    lines.append("Our MDL, XYZ and sketch writes re-read (tools/formats/mdl_roundtrip.py)")
    lines.append("")
    lines.append("molecules compared: SD by RDKit %(rdkit_sd)d, SD by Open Babel %(openbabel_sd)d, "
                 "XYZ list by Open Babel %(openbabel_xyz)d, SKC %(skc)d, TGF %(tgf)d" % totals)
    lines.append("")
    lines.append("differences (%d):" % len(notes))
    lines += ["  " + n for n in notes] or ["  none"]
    with open(REPORT, "w") as f:
        f.write("\n".join(lines) + "\n")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
