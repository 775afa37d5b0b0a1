#!/usr/bin/python3
"""Bonds, bond orders and charges perceived from coordinates alone: our XYZ
reader and Open Babel's on the same 152 drug-like structures.

make: the first 152 structures of rdkit-data's NCI/first_5K.smi that are
one piece of 8 to 40 heavy atoms of H, B, C, N, O, F, Si, P, S, Cl, Br, I,
embedded with hydrogens (ETKDGv3, seed 7) and MMFF94-optimised, written
with their Kekule bonds and charges to
CLMacGUI/formats/tests/data/xyz_perception.sdf (the test reads it: each
record's coordinates through our XYZ reader, compared with the record).

make-charged: the dye cations and zwitterions of CHARGED, embedded and
optimised the same way, each written as one record per resonance form
that RDKit finds (ResonanceMolSupplier: the charge on another nitrogen,
the other Kekule form), all with the structure's name and coordinates, to
CLMacGUI/formats/tests/data/xyz_charged.sdf (the test takes a perception
matching any record of the name as right).

compare (the default): our perception (xyz_perception, which reads each
record's elements and coordinates as an XYZ file and writes what it
perceived as SD) and Open Babel's (pybel, XYZ) against the record, as
RDKit's canonical SMILES without stereo of the sanitised molecules; writes
tools/formats/xyz_perception_report.txt.

    /usr/bin/python3 tools/formats/xyz_perception.py make
    /usr/bin/python3 tools/formats/xyz_perception.py make-charged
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
CHARGED_SET = os.path.join(ROOT, "CLMacGUI", "formats", "tests", "data", "xyz_charged.sdf")
# Dye cations (their charge spread over nitrogens and rings) and zwitterions.
CHARGED = [
    ("crystal_violet", "CN(C)c1ccc(cc1)C(=C1C=CC(C=C1)=[N+](C)C)c1ccc(cc1)N(C)C"),
    ("malachite_green", "CN(C)c1ccc(cc1)C(=C1C=CC(C=C1)=[N+](C)C)c1ccccc1"),
    ("methylene_blue", "CN(C)c1ccc2nc3ccc(=[N+](C)C)cc-3sc2c1"),
    ("rhodamine_b", "CCN(CC)c1ccc2c(c1)oc1cc(=[N+](CC)CC)ccc-1c2-c1ccccc1C(=O)O"),
    ("thioflavin_t", "Cc1ccc2c(c1)sc(-c1ccc(N(C)C)cc1)[n+]2C"),
    ("indocarbocyanine", "C[N+]1=C(C=CC=C2N(C)c3ccccc3C2(C)C)C(C)(C)c2ccccc21"),
    ("acridine_orange_h", "CN(C)c1ccc2cc3ccc(N(C)C)cc3[nH+]c2c1"),
    ("pyronin_y", "CN(C)c1ccc2cc3ccc(=[N+](C)C)cc-3oc2c1"),
    ("ethidium", "CC[n+]1c(-c2ccccc2)c2cc(N)ccc2c2ccc(N)cc21"),
    ("glycine_zwitterion", "[NH3+]CC(=O)[O-]"),
    ("betaine", "C[N+](C)(C)CC(=O)[O-]"),
    ("taurine_zwitterion", "[NH3+]CCS(=O)(=O)[O-]"),
    ("phenylalanine_zwitterion", "[NH3+]C(Cc1ccccc1)C(=O)[O-]"),
    ("histidine_zwitterion", "[NH3+]C(Cc1c[nH]cn1)C(=O)[O-]"),
    ("trigonelline", "C[n+]1cccc(C(=O)[O-])c1"),
    ("sulfobetaine", "C[N+](C)(C)CCCS(=O)(=O)[O-]"),
    ("pyridinium_phenolate", "[O-]c1ccc(-[n+]2ccccc2)cc1"),
    ("phosphocholine", "C[N+](C)(C)CCOP(=O)([O-])O"),
]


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


def embedded(smiles, name):
    mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
    params = AllChem.ETKDGv3()
    params.randomSeed = 7
    if AllChem.EmbedMolecule(mol, params) != 0:
        return None
    if AllChem.MMFFHasAllMoleculeParams(mol):
        AllChem.MMFFOptimizeMolecule(mol, maxIters=2000)
    mol.SetProp("_Name", name)
    return mol


def resonance_forms(mol):
    forms = [mol]
    seen = {Chem.MolToSmiles(mol)}
    for form in Chem.ResonanceMolSupplier(mol):
        text = Chem.MolToSmiles(form)
        if text not in seen:
            seen.add(text)
            form.SetProp("_Name", mol.GetProp("_Name"))
            forms.append(form)
    return forms


def make_charged():
    writer = Chem.SDWriter(CHARGED_SET)
    writer.SetKekulize(True)
    records = 0
    for name, smiles in CHARGED:
        mol = embedded(smiles, name)
        for form in resonance_forms(mol):
            writer.write(form)
            records += 1
    writer.close()
    print(len(CHARGED), "structures,", records, "records written to", CHARGED_SET)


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


def compare_set(path):
    """(ours right, Open Babel right, structures, lines of ours wrong); a
    structure's records share a name and any of them is right."""
    refs = [m for m in Chem.SDMolSupplier(path, removeHs=False)]
    out = os.path.join(tempfile.mkdtemp(prefix="ov_xyz_perception."), "ours.sdf")
    subprocess.run([TOOL, path, out], check=True)
    ours = [m for m in Chem.SDMolSupplier(out, sanitize=False, removeHs=False)]
    groups = {}
    for k, ref in enumerate(refs):
        groups.setdefault(ref.GetProp("_Name"), []).append(k)
    ours_right = babel_right = 0
    lines = []
    for name, members in groups.items():
        wants = {Chem.MolToSmiles(without_hydrogens(refs[k]), isomericSmiles=False) for k in members}
        first = members[0]
        mine = canonical(ours[first]) if first < len(ours) else None
        babel = pybel.readstring("xyz", xyz_text(refs[first]))
        theirs = canonical(Chem.MolFromMolBlock(babel.write("sdf"), sanitize=False, removeHs=False))
        ours_right += mine in wants
        babel_right += theirs in wants
        if mine not in wants:
            want = sorted(wants)[0]
            lines.append("  %-45s ours %s%s" % (want, mine, "" if theirs in wants else "  (Open Babel %s)" % theirs))
    return ours_right, babel_right, len(groups), lines


def compare():
    head = ["Bonds perceived from XYZ coordinates (tools/formats/xyz_perception.py; RDKit %s, Open Babel %s)"
            % (Chem.rdBase.rdkitVersion, openbabel.OBReleaseVersion())]
    body = []
    for title, path in (("NCI structures", SET), ("dye cations and zwitterions", CHARGED_SET)):
        ours_right, babel_right, count, lines = compare_set(path)
        head.append("%s, right molecule (RDKit's canonical SMILES without stereo, any resonance form): "
                    "ours %d of %d, Open Babel %d of %d" % (title, ours_right, count, babel_right, count))
        body += ["", "%s, ours wrong:" % title] + (lines or ["  none"])
    with open(REPORT, "w") as f:
        f.write("\n".join(head + body) + "\n")
    print("\n".join(head))


if __name__ == "__main__":
    if sys.argv[1:] == ["make"]:
        make()
    elif sys.argv[1:] == ["make-charged"]:
        make_charged()
    else:
        compare()
