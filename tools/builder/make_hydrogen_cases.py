#!/usr/bin/python3
"""Heavy-atom skeletons and RDKit's hydrogens for the hydrogen-growing test.

Molecules: neutral, single-fragment entries of RDKit's NCI sample
(/usr/share/RDKit/Data/NCI/first_5K.smi, Debian rdkit-data) made of C, N,
O, S, F, Cl, Br and I with 3 to 30 heavy atoms and ordinary valences, taken
in file order until 200 embed. Each is embedded with its hydrogens (ETKDG,
seed 11, MMFF94 relaxation), the hydrogens are removed, and RDKit adds them
back on the fixed skeleton (AddHs(addCoords=True)).

Per skeleton the file gives every heavy atom (atomic number, geometry code
from RDKit's hybridisation: SP 2, SP2 3, SP3 4, coordinates), the Kekule
bonds, and per atom RDKit's GetTotalNumHs and the sorted angles (degrees)
between each added hydrogen and each heavy neighbour.

Run: /usr/bin/python3 tools/builder/make_hydrogen_cases.py
Writes CLMacGUI/builder/tests/data/hydrogen_cases.txt.
"""
import math
import os

import numpy as np
from rdkit import Chem
from rdkit.Chem import AllChem

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SOURCE = "/usr/share/RDKit/Data/NCI/first_5K.smi"
ELEMENTS = {6, 7, 8, 9, 16, 17, 35, 53}
# Valences the builder's rules fill (hypervalent S and charged centres are
# left out: there the builder's preferred valences differ from RDKit's).
NORMAL = {6: {4}, 7: {3}, 8: {2}, 9: {1}, 16: {2}, 17: {1}, 35: {1}, 53: {1}}
GEOMETRY = {Chem.HybridizationType.SP: 2, Chem.HybridizationType.SP2: 3, Chem.HybridizationType.SP3: 4}


def usable(mol):
    if mol is None or len(Chem.GetMolFrags(mol)) != 1:
        return False
    if not 3 <= mol.GetNumAtoms() <= 30:
        return False
    for a in mol.GetAtoms():
        if a.GetAtomicNum() not in ELEMENTS or a.GetFormalCharge() != 0 or a.GetNumRadicalElectrons():
            return False
        if a.GetTotalValence() not in NORMAL[a.GetAtomicNum()]:
            return False
        if a.GetHybridization() not in GEOMETRY:
            return False
    return True


def angle(p, q, r):
    a, b = p - q, r - q
    return math.degrees(math.acos(max(-1.0, min(1.0, np.dot(a, b) / np.linalg.norm(a) / np.linalg.norm(b)))))


def main():
    out = []
    taken = 0
    with open(SOURCE) as f:
        for line in f:
            if taken == 200:
                break
            words = line.split()
            if not words:
                continue
            mol = Chem.MolFromSmiles(words[0])
            if not usable(mol):
                continue
            withH = Chem.AddHs(mol)
            params = AllChem.ETKDGv3()
            params.randomSeed = 11
            if AllChem.EmbedMolecule(withH, params) != 0:
                continue
            AllChem.MMFFOptimizeMolecule(withH)
            skeleton = Chem.RemoveHs(withH)
            Chem.Kekulize(skeleton, clearAromaticFlags=False)
            regrown = Chem.AddHs(skeleton, addCoords=True)
            pos = regrown.GetConformer().GetPositions()
            n = skeleton.GetNumAtoms()
            out.append(f"skeleton {taken} {Chem.MolToSmiles(mol)}")
            for a in skeleton.GetAtoms():
                i = a.GetIdx()
                heavy = [nb.GetIdx() for nb in a.GetNeighbors()]
                hs = [nb.GetIdx() for nb in regrown.GetAtomWithIdx(i).GetNeighbors() if nb.GetIdx() >= n]
                angles = sorted(angle(pos[h], pos[i], pos[j]) for h in hs for j in heavy)
                p = pos[i]
                out.append(f"{a.GetAtomicNum()} {GEOMETRY[a.GetHybridization()]} {p[0]!r} {p[1]!r} {p[2]!r} "
                           f"{a.GetTotalNumHs()} " + " ".join(f"{x:.4f}" for x in angles))
            out.append("bonds " + " ".join(
                f"{b.GetBeginAtomIdx()}-{b.GetEndAtomIdx()}:{int(b.GetBondTypeAsDouble())}" for b in skeleton.GetBonds()))
            taken += 1
    if taken < 200:
        raise SystemExit(f"only {taken} skeletons")
    with open(os.path.join(ROOT, "CLMacGUI/builder/tests/data/hydrogen_cases.txt"), "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
