#!/usr/bin/python3
"""Coordinates of the 40 structure-profile templates of the model kit
library ("DB Profile Mom").

Every template is given below as its atoms (element symbol, geometry code,
"*" for an open atom, in insertion order) and bonds (a-b single, a=b double,
a#b triple, a:b aromatic; atoms counted from 1). Templates 0 (methyl) and 21
(phenyl) keep their fixed coordinates. The others are embedded by RDKit
(ETKDG, seed 42) and relaxed with MMFF94, then moved into template 0's
frame: the first open atom at the origin, its neighbour on +z and, when
there is one, the next atom bonded to that neighbour in the xz plane
(x > 0). The nitro group's two aromatic N-O bonds are embedded as N(+)=O and
N-O(-) and written back as aromatic.

Run: /usr/bin/python3 tools/builder/make_db_profile_templates.py
Writes CLMacGUI/formats/DBProfileTemplates.inc.
"""
import os

import numpy as np
from rdkit import Chem
from rdkit.Chem import AllChem

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SYMBOLS = {"H": 1, "C": 6, "N": 7, "O": 8, "F": 9, "S": 16}
TEMPLATES = [
    ('methyl', 'H1* C4 H1 H1 H1', '1-2 2-3 2-4 2-5'),
    ('ethyl', 'C4 H1* C4 H1 H1 H1 H1 H1', '1-2 1-3 3-4 3-5 3-6 1-7 1-8'),
    ('ethane-1,2-diyl (one open hydrogen on each carbon)', 'C4 H1* C4 H1* H1 H1 H1 H1', '1-2 1-3 3-4 3-5 3-6 1-7 1-8'),
    ('isopropyl', 'C4 H1* C4 C4 H1 H1 H1 H1 H1 H1 H1', '1-2 1-3 1-4 3-5 3-6 3-7 4-8 4-9 4-10 1-11'),
    ('propane-1,3-diyl (open hydrogens on the two end carbons)', 'C4 H1 C4 C4 H1* H1 H1 H1* H1 H1 H1', '1-2 1-3 1-4 3-5 3-6 3-7 4-8 4-9 4-10 1-11'),
    ('tert-butyl', 'C4 H1* C4 C4 C4 H1 H1 H1 H1 H1 H1 H1 H1 H1', '1-2 1-3 1-4 1-5 5-6 5-7 5-8 3-9 3-10 3-11 4-12 4-13 4-14'),
    ('isobutyl', 'C4 H1 C4 C4 C4 H1* H1 H1 H1 H1 H1 H1 H1 H1', '1-2 1-3 1-4 1-5 5-6 5-7 5-8 3-9 3-10 3-11 4-12 4-13 4-14'),
    ('neopentyl', 'C4 H1* C4 C4 C4 C4 H1 H1 H1 H1 H1 H1 H1 H1 H1 H1 H1', '1-2 1-3 3-4 3-5 3-6 4-7 4-8 4-9 5-10 5-11 5-12 1-13 1-14 6-15 6-16 6-17'),
    ('trifluoromethyl', 'C4 H1* F1 F1 F1', '1-2 1-3 1-4 1-5'),
    ('amino', 'N4 H1* H1 H1', '1-2 1-3 1-4'),
    ('dimethylamino', 'N4 H1* C4 C4 H1 H1 H1 H1 H1 H1', '1-2 1-3 1-4 3-5 3-6 3-7 4-8 4-9 4-10'),
    ('hydroxyl', 'O4 H1* H1', '1-2 1-3'),
    ('methoxy', 'O4 H1* C4 H1 H1 H1', '1-2 1-3 3-4 3-5 3-6'),
    ('ethoxy', 'O4 H1* C4 C4 H1 H1 H1 H1 H1', '1-2 1-3 3-4 4-5 4-6 3-7 3-8 4-9'),
    ('carboxylic acid', 'H1* C3 O3 O4 H1', '1-2 2=3 2-4 4-5'),
    ('ester link, open on carbon and oxygen', 'H1* C3 O3 O4 H1*', '1-2 2=3 2-4 4-5'),
    ('methyl ester', 'H1* C3 O3 O4 C4 H1 H1 H1', '1-2 2=3 2-4 4-5 5-6 5-7 5-8'),
    ('primary amide', 'H1* C3 O3 N3 H1 H1', '1-2 2=3 2-4 4-5 4-6'),
    ('amide, open on carbon and on both nitrogen hydrogens', 'H1* C3 O3 N3 H1* H1*', '1-2 2=3 2-4 4-5 4-6'),
    ('N,N-dimethylamide', 'H1* C3 O3 N3 C4 C4 H1 H1 H1 H1 H1 H1', '1-2 2=3 2-4 4-5 4-6 5-7 5-8 6-9 6-10 6-11 5-12'),
    ('nitrile', 'H1* C2 N2', '1-2 2#3'),
    ('phenyl (atoms labelled "C1" to "C6" and "H1" to "H6")', 'C3 C3 C3 C3 C3 C3 H1* H1 H1 H1 H1 H1', '1:4 4:5 2:5 2:6 3:6 1:3 4-7 3-8 6-9 2-10 5-11 1-12'),
    ('benzene ring, all six hydrogens open', 'C3 C3 C3 C3 C3 C3 H1* H1* H1* H1* H1* H1*', '1:4 4:5 2:5 2:6 3:6 1:3 4-7 3-8 6-9 2-10 5-11 1-12'),
    ('cyclohexyl', 'C4 C4 C4 C4 C4 C4 H1* H1 H1 H1 H1 H1 H1 H1 H1 H1 H1 H1', '1-5 1-6 2-4 2-6 3-5 3-4 6-7 6-8 1-9 1-10 2-11 2-12 4-13 3-14 3-15 5-16 5-17 4-18'),
    ('cyclohexane ring, all twelve hydrogens open', 'C4 C4 C4 C4 C4 C4 H1* H1* H1* H1* H1* H1* H1* H1* H1* H1* H1* H1*', '1-5 1-6 2-4 2-6 3-5 3-4 6-7 6-8 1-9 1-10 2-11 2-12 4-13 3-14 3-15 5-16 5-17 4-18'),
    ('cyclopropyl', 'C4 C4 C4 H1* H1 H1 H1 H1 H1', '1-2 1-3 2-4 2-3 3-5 3-6 1-7 1-8 2-9'),
    ('cyclopropane ring, all six hydrogens open', 'C4 C4 C4 H1* H1* H1* H1* H1* H1*', '1-2 1-3 2-4 2-3 3-5 3-6 1-7 1-8 2-9'),
    ('cyclopentyl', 'H1* C4 C4 C4 C4 C4 H1 H1 H1 H1 H1 H1 H1 H1 H1', '1-2 2-3 2-6 3-4 4-5 5-6 2-7 6-8 5-9 4-10 4-11 3-12 3-13 6-14 5-15'),
    ('cyclopentane ring, all ten hydrogens open', 'H1* C4 C4 C4 C4 C4 H1* H1* H1* H1* H1* H1* H1* H1* H1*', '1-2 2-3 2-6 3-4 4-5 5-6 2-7 6-8 5-9 4-10 4-11 3-12 3-13 6-14 5-15'),
    ('nitro (both nitrogen-oxygen bonds of order 5)', 'H1* N3 O3 O3', '1-2 2:3 2:4'),
    ('sulfonic acid', 'H1* S4 O3 O3 O4 H1', '1-2 2=3 2=4 2-5 5-6'),
    ('benzyl', 'C4 H1* C3 C3 C3 C3 C3 C3 H1 H1 H1 H1 H1 H1 H1', '1-2 3:6 6:7 4:7 4:8 5:8 3:5 1-3 5-9 8-10 4-11 7-12 6-13 1-14 1-15'),
    ('allyl', 'C4 H1* C3 C3 H1 H1 H1 H1 H1', '1-2 1-3 3=4 4-5 4-6 3-7 1-8 1-9'),
    ('butane-1,4-diyl', 'C4 H1* C4 C4 C4 H1* H1 H1 H1 H1 H1 H1 H1 H1', '1-2 1-3 3-4 5-6 4-5 5-7 5-8 4-9 4-10 3-11 3-12 1-13 1-14'),
    ('pentane-1,5-diyl', 'C4 H1* C4 C4 C4 C4 H1* H1 H1 H1 H1 H1 H1 H1 H1 H1 H1', '1-2 1-3 3-4 4-5 6-7 5-6 6-8 6-9 5-10 5-11 4-12 4-13 3-14 3-15 1-16 1-17'),
    ('hexane-1,6-diyl', 'C4 H1* C4 C4 C4 C4 C4 H1* H1 H1 H1 H1 H1 H1 H1 H1 H1 H1 H1 H1', '1-2 1-3 3-4 4-5 5-6 7-8 6-7 7-9 7-10 6-11 6-12 5-13 5-14 4-15 4-16 3-17 3-18 1-19 1-20'),
    ('ether bridge, open on both carbons', 'O4 C4 H1* C4 H1* H1 H1 H1 H1', '2-3 1-2 4-5 1-4 2-6 4-7 4-8 2-9'),
    ('thioether bridge, open on both carbons', 'S4 C4 H1* C4 H1* H1 H1 H1 H1', '2-3 1-2 4-5 1-4 2-6 4-7 4-8 2-9'),
    ('sulfone, open on both sides', 'H1* S4 O3 O3 H1*', '1-2 2=3 2=4 2-5'),
    ('sulfoxide, open on both sides', 'H1* S4 O3 H1*', '1-2 2=3 2-4'),
]

# Fixed coordinates of templates 0 and 21, in insertion order.
FIXED = {
    0: [(0, 0, -0.006), (0, 0, 1.09), (-0.51665957, -0.894880224, 1.455333099),
        (1.033318515, 0, 1.455333883), (-0.51665957, 0.894880224, 1.455333099)],
    21: [(0, 0, 1.075606), (0, 0, 3.847967), (0, -1.200468, 1.768697), (0, 1.200467, 1.768696),
         (0, 1.200468, 3.154877), (0, -1.200467, 3.154877), (0, 2.149630812, 1.220695947),
         (0, -2.149631812, 1.220696947), (0, -2.149630371, 3.702877817), (0, 0, 4.943967),
         (0, 2.149631812, 3.702877053), (0, 0, -0.020394)],
}
PHENYL_LABELS = ["C1", "C2", "C3", "C4", "C5", "C6", "H4", "H3", "H6", "H2", "H5", "H1"]


def parse(atoms, bonds):
    out_atoms = []
    for a in atoms.split():
        is_open = a.endswith("*")
        a = a.rstrip("*")
        out_atoms.append((SYMBOLS[a[:-1]], int(a[-1]), is_open))
    out_bonds = []
    for b in bonds.split():
        for sep, order in (("-", 1), ("=", 2), ("#", 3), (":", 5)):
            if sep in b:
                x, y = b.split(sep)
                out_bonds.append((int(x) - 1, int(y) - 1, order))
                break
    return out_atoms, out_bonds


def embed(atoms, bonds, nitro):
    m = Chem.RWMol()
    for z, _, _ in atoms:
        a = Chem.Atom(z)
        a.SetNoImplicit(True)
        m.AddAtom(a)
    for i, (a, b, order) in enumerate(bonds):
        if nitro and order == 5:
            # N(+)=O and N-O(-) for the embedding.
            first = [x for x in bonds if x[2] == 5][0]
            if (a, b, order) == first:
                m.AddBond(a, b, Chem.BondType.DOUBLE)
            else:
                m.AddBond(a, b, Chem.BondType.SINGLE)
                m.GetAtomWithIdx(b).SetFormalCharge(-1)
                m.GetAtomWithIdx(a).SetFormalCharge(1)
        else:
            m.AddBond(a, b, {1: Chem.BondType.SINGLE, 2: Chem.BondType.DOUBLE, 3: Chem.BondType.TRIPLE,
                             5: Chem.BondType.AROMATIC}[order])
            if order == 5:
                m.GetBondBetweenAtoms(a, b).SetIsAromatic(True)
                m.GetAtomWithIdx(a).SetIsAromatic(True)
                m.GetAtomWithIdx(b).SetIsAromatic(True)
    mol = m.GetMol()
    Chem.SanitizeMol(mol)
    params = AllChem.ETKDGv3()
    params.randomSeed = 42
    if AllChem.EmbedMolecule(mol, params) != 0:
        raise SystemExit("embedding failed")
    AllChem.MMFFOptimizeMolecule(mol, maxIters=2000)
    return np.array(mol.GetConformer().GetPositions())


def frame(xyz, atoms, bonds):
    first = [i for i, a in enumerate(atoms) if a[2]][0]
    nb = [[] for _ in atoms]
    for a, b, _ in bonds:
        nb[a].append(b)
        nb[b].append(a)
    anchor = nb[first][0]
    p = xyz - xyz[first]
    ez = p[anchor] / np.linalg.norm(p[anchor])
    others = [j for j in nb[anchor] if j != first]
    ref = p[others[0]] if others else np.array([1.0, 0.0, 0.0])
    ex = ref - np.dot(ref, ez) * ez
    if np.linalg.norm(ex) < 1e-6:
        ex = np.cross(ez, [0, 1, 0]) if abs(ez[1]) < 0.9 else np.cross(ez, [1, 0, 0])
    ex /= np.linalg.norm(ex)
    ey = np.cross(ez, ex)
    return np.stack([p @ ex, p @ ey, p @ ez], axis=1)


def main():
    lines = ["// Generated by tools/builder/make_db_profile_templates.py; do not edit.",
             "// The 40 structure-profile templates, in profile-bit order:",
             "// {atomic number, geometry code, open, x, y, z} and {first, second, order}",
             "// (atoms counted from 0).", ""]
    atom_rows, bond_rows, counts = [], [], []
    for k, (name, atoms_text, bonds_text) in enumerate(TEMPLATES):
        atoms, bonds = parse(atoms_text, bonds_text)
        if k in FIXED:
            xyz = np.array(FIXED[k], dtype=float)
        else:
            xyz = frame(embed(atoms, bonds, k == 29), atoms, bonds)
        atom_rows.append(f"    // {k} {name}")
        for (z, g, is_open), p in zip(atoms, xyz):
            # Fixed templates keep all their digits; generated ones six.
            digits = 9 if k in FIXED else 6
            x, y, zz = (round(float(v), digits) + 0.0 for v in p)
            atom_rows.append(f"    {{{z}, {g}, {int(is_open)}, {x:.{digits}f}, {y:.{digits}f}, {zz:.{digits}f}}},")
        bond_rows.append(f"    // {k}")
        bond_rows.append("    " + " ".join(f"{{{a}, {b}, {o}}}," for a, b, o in bonds))
        counts.append(f"{{{len(atoms)}, {len(bonds)}}}")
    lines.append("static const ProfileAtom kProfileAtoms[] = {")
    lines += atom_rows
    lines.append("};")
    lines.append("static const ProfileBond kProfileBonds[] = {")
    lines += bond_rows
    lines.append("};")
    lines.append("// Atoms and bonds of each template.")
    lines.append("static const int kProfileCounts[][2] = {")
    for i in range(0, len(counts), 8):
        lines.append("    " + ", ".join(counts[i:i + 8]) + ",")
    lines.append("};")
    lines.append("// Labels of template 21's atoms, in insertion order.")
    lines.append("static const char* const kPhenylLabels[] = {" + ", ".join(f'"{s}"' for s in PHENYL_LABELS) + "};")
    with open(os.path.join(ROOT, "CLMacGUI/formats/DBProfileTemplates.inc"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
