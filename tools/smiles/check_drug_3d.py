#!/usr/bin/python3
"""Our 3-D structures of 100 drug-like SMILES beside RDKit's ETKDG + MMFF94.

The texts: the 63 drug-like seeds of seeds.py and the first 37 natural
products, with a few marked bornane cages (camphor, borneol, isoborneol,
fenchone) added after them. Each is converted by smiles_report (our
GetFromSmiles) and by RDKit (AddHs, ETKDGv3 seed 42, MMFFOptimizeMolecule).
tools/smiles/drug_3d_report.txt lists, per text and in total:

  - the largest difference of a bond length from RDKit's (bonds between
    heavy atoms, matched by text order), and the nitro N-O bonds;
  - heavy atoms four or more bonds apart nearer than 2.2 A, and atoms of
    which one is a hydrogen, three or more bonds apart, nearer than 1.6 A
    (RDKit's structures have none);
  - marked stereo centres built against their marks (R/S of our 3-D
    structure by RDKit's perception from our coordinates, against the
    text's), and whether our status said so (code 2048).

    cmake --build --preset default --target smiles_report
    /usr/bin/python3 tools/smiles/check_drug_3d.py
"""
import math
import os
import subprocess
import sys
import tempfile

from rdkit import Chem, RDLogger
from rdkit.Chem import AllChem
from rdkit.Geometry import Point3D

RDLogger.DisableLog("rdApp.*")
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
TOOL = os.environ.get("SMILES_REPORT", os.path.join(ROOT, "build", "CLMacGUI", "formats", "smiles_report"))
REPORT = os.path.join(HERE, "drug_3d_report.txt")
sys.path.insert(0, HERE)
import seeds  # noqa: E402

CAGES = [
    "CC1(C)[C@@H]2CC[C@@]1(C)C(=O)C2",        # (+)-camphor
    "CC1(C)[C@H]2CC[C@]1(C)C(=O)C2",          # (-)-camphor
    "CC1(C)[C@@H]2CC[C@@]1(C)[C@H](O)C2",     # borneol
    "CC1(C)[C@@H]2CC[C@@]1(C)[C@@H](O)C2",    # isoborneol
    "CC1(C)[C@@H]2CC[C@@](C)(C2)C1=O",        # fenchone
]
HEAVY_CLASH = 2.2
HYDROGEN_CLASH = 1.6


def texts():
    drug = [s for s in seeds.DRUG_LIKE.split() if s]
    natural = seeds.NATURAL_PRODUCTS.split()[: 100 - len(drug)]
    return drug + natural + CAGES


def read_ours(path):
    """{text: (status, uncorrected, atoms [(z, x, y, z)], bonds [(i, j, order)])}"""
    out, current = {}, None
    for line in open(path):
        w = line.split()
        if line.startswith("> "):
            current = line[2:].strip()
            out[current] = [0, 0, [], []]
        elif w[0] == "S":
            out[current][0], out[current][1] = int(w[1]), int(w[2])
        elif w[0] == "A":
            out[current][2].append((int(w[1]), float(w[3]), float(w[4]), float(w[5])))
        elif w[0] == "B":
            out[current][3].append((int(w[1]), int(w[2]), int(w[3])))
    return out


def distance(p, q):
    return math.sqrt(sum((a - b) ** 2 for a, b in zip(p, q)))


def bonds_apart(n, bonds):
    """Bond counts between all atom pairs up to 4 (4 meaning four or more)."""
    near = [[] for _ in range(n)]
    for i, j, _ in bonds:
        near[i].append(j)
        near[j].append(i)
    apart = []
    for start in range(n):
        depth = {start: 0}
        frontier = [start]
        for d in range(1, 4):
            nxt = []
            for x in frontier:
                for y in near[x]:
                    if y not in depth:
                        depth[y] = d
                        nxt.append(y)
            frontier = nxt
        apart.append(depth)
    return apart


def rdkit_structure(text):
    mol = Chem.AddHs(Chem.MolFromSmiles(text))
    params = AllChem.ETKDGv3()
    params.randomSeed = 42
    if AllChem.EmbedMolecule(mol, params) != 0:
        return None
    AllChem.MMFFOptimizeMolecule(mol, maxIters=2000)
    return mol


def our_labels(text, atoms):
    """RDKit's R/S of the text's marked centres, perceived from our coordinates."""
    mol = Chem.AddHs(Chem.MolFromSmiles(text))
    if mol.GetNumAtoms() != len(atoms):
        return None
    conf = Chem.Conformer(mol.GetNumAtoms())
    for k, a in enumerate(atoms):
        conf.SetAtomPosition(k, Point3D(a[1], a[2], a[3]))
    mol.RemoveAllConformers()
    mol.AddConformer(conf)
    Chem.AssignStereochemistryFrom3D(mol)
    return dict(Chem.FindMolChiralCenters(mol, includeUnassigned=False, useLegacyImplementation=False))


def main():
    inputs = texts()
    work = tempfile.mkdtemp(prefix="ov_drug3d.")
    listing = os.path.join(work, "in.smi")
    with open(listing, "w") as f:
        f.write("\n".join(inputs) + "\n")
    subprocess.run([TOOL, "3d", listing, os.path.join(work, "out.txt")], check=True)
    ours = read_ours(os.path.join(work, "out.txt"))
    lines, worst_all = [], []
    heavy_clashes = hydrogen_clashes = wrong_silent = wrong_reported = 0
    for text in inputs:
        status, uncorrected, atoms, bonds = ours[text]
        ref = rdkit_structure(text)
        note = []
        worst = 0.0
        if ref is not None:
            conf = ref.GetConformer()
            for i, j, order in bonds:
                if atoms[i][0] == 1 or atoms[j][0] == 1:
                    continue
                ours_len = distance(atoms[i][1:], atoms[j][1:])
                theirs = (conf.GetAtomPosition(i) - conf.GetAtomPosition(j)).Length()
                worst = max(worst, abs(ours_len - theirs))
                if {atoms[i][0], atoms[j][0]} == {7, 8} and ref.GetAtomWithIdx(i).GetFormalCharge() != 0 or \
                        {atoms[i][0], atoms[j][0]} == {7, 8} and ref.GetAtomWithIdx(j).GetFormalCharge() != 0:
                    note.append("N-O %.3f (RDKit %.3f)" % (ours_len, theirs))
        worst_all.append(worst)
        apart = bonds_apart(len(atoms), bonds)
        heavy = hydrogen = 0
        for i in range(len(atoms)):
            for j in range(i + 1, len(atoms)):
                d = apart[i].get(j, 4)
                r = distance(atoms[i][1:], atoms[j][1:])
                if atoms[i][0] > 1 and atoms[j][0] > 1 and d >= 4 and r < HEAVY_CLASH:
                    heavy += 1
                elif (atoms[i][0] == 1 or atoms[j][0] == 1) and d >= 3 and r < HYDROGEN_CLASH:
                    hydrogen += 1
        heavy_clashes += heavy > 0
        hydrogen_clashes += hydrogen > 0
        if heavy:
            note.append("%d heavy-atom clashes" % heavy)
        if hydrogen:
            note.append("%d hydrogen clashes" % hydrogen)
        if "@" in text:
            wanted = dict(Chem.FindMolChiralCenters(Chem.MolFromSmiles(text), includeUnassigned=False,
                                                    useLegacyImplementation=False))
            built = our_labels(text, atoms) or {}
            wrong = [k for k, v in wanted.items() if built.get(k) != v]
            if wrong:
                if status == 2048:
                    wrong_reported += 1
                    note.append("%d centres against their marks, reported (status 2048)" % len(wrong))
                else:
                    wrong_silent += 1
                    note.append("%d centres against their marks, status %d" % (len(wrong), status))
        lines.append("%-60s worst bond %.3f%s" % (text[:60], worst, ("  " + "; ".join(note)) if note else ""))
    head = ["Our 3-D structures of %d drug-like texts beside RDKit's ETKDG + MMFF94 "
            "(tools/smiles/check_drug_3d.py, RDKit %s)" % (len(inputs), Chem.rdBase.rdkitVersion), "",
            "largest bond difference: median %.3f, worst %.3f" % (sorted(worst_all)[len(worst_all) // 2], max(worst_all)),
            "structures with heavy-atom clashes (4+ bonds apart, < %.1f A): %d" % (HEAVY_CLASH, heavy_clashes),
            "structures with hydrogen clashes (3+ bonds apart, < %.1f A): %d" % (HYDROGEN_CLASH, hydrogen_clashes),
            "marked centres built against their marks: %d reported by the status, %d not" % (wrong_reported, wrong_silent),
            ""]
    with open(REPORT, "w") as f:
        f.write("\n".join(head + lines) + "\n")
    print("\n".join(head))


if __name__ == "__main__":
    main()
