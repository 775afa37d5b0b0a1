#!/usr/bin/python3
"""Fixtures of the 3-D view's tests (CLMacGUI/MacGLX/OpenGL/tests/data).

Run by hand from the repository root:  /usr/bin/python3 tools/view/make_fixtures.py
Needs python3-rdkit and python3-numpy (Debian packages).

Writes
  dipeptide.mol3d  alanyl-alanine embedded with ETKDG (seed 42), hydrogens
                   included; "atom Z x y z" and "bond i j order" lines (atoms
                   numbered from 0, aromatic bonds order 5).
  ring.mol3d       a benzene ring embedded the same way, whose six ring bonds
                   carry the orders 0 to 5 in turn (hydrogens left out).
  ../bench/data/protein.mol3d  the 6c83 protein (rdkit-data) with hydrogens
                   added, 9,776 atoms, for the view's benchmark.
  sphere.surf, lobes.surf  marching-cubes surfaces of a sphere (one part)
                   and of a p orbital's two lobes (two parts), as strips.
  backbone.mol3d   the backbone of residues 127-190 of 6c83 (rdkit-data) with
                   its peptide records and HELIX/SHEET codes.
  slice.slc        a plane slice of an analytic field with a NaN hole.
  transforms.txt   cases of the molecule transform: the inputs and the product
                   of the ten steps computed with numpy (column vectors,
                   matrices printed column-major like OpenGL's).
"""
import math
import os

import numpy as np
from rdkit import Chem
from rdkit.Chem import AllChem

OUT = os.path.join("CLMacGUI", "MacGLX", "OpenGL", "tests", "data")


def embed(smiles, add_hs=True):
    mol = Chem.MolFromSmiles(smiles)
    if add_hs:
        mol = Chem.AddHs(mol)
    params = AllChem.ETKDGv3()
    params.randomSeed = 42
    assert AllChem.EmbedMolecule(mol, params) == 0
    return mol


def order_of(bond):
    if bond.GetIsAromatic():
        return 5
    return {Chem.BondType.SINGLE: 1, Chem.BondType.DOUBLE: 2, Chem.BondType.TRIPLE: 3}[bond.GetBondType()]


def write_mol(path, mol, orders=None):
    conf = mol.GetConformer()
    centre = np.mean([list(conf.GetAtomPosition(i)) for i in range(mol.GetNumAtoms())], axis=0)
    with open(path, "w") as f:
        f.write("# made by tools/view/make_fixtures.py\n")
        for atom in mol.GetAtoms():
            p = np.array(list(conf.GetAtomPosition(atom.GetIdx()))) - centre
            f.write("atom %d %.4f %.4f %.4f\n" % (atom.GetAtomicNum(), p[0], p[1], p[2]))
        for k, bond in enumerate(mol.GetBonds()):
            order = orders[k] if orders else order_of(bond)
            f.write("bond %d %d %d\n" % (bond.GetBeginAtomIdx(), bond.GetEndAtomIdx(), order))


def translate(x, y, z):
    m = np.identity(4)
    m[:3, 3] = [x, y, z]
    return m


def scale(s):
    m = np.identity(4)
    m[0, 0] = m[1, 1] = m[2, 2] = s
    return m


def rotate_y(degrees):
    r = math.radians(degrees)
    m = np.identity(4)
    m[0, 0], m[0, 2], m[2, 0], m[2, 2] = math.cos(r), math.sin(r), -math.sin(r), math.cos(r)
    return m


def rotation(axis, degrees):
    axis = np.array(axis, float) / np.linalg.norm(axis)
    r = math.radians(degrees)
    x, y, z = axis
    c, s, t = math.cos(r), math.sin(r), 1 - math.cos(r)
    m = np.identity(4)
    m[:3, :3] = [[t * x * x + c, t * x * y - s * z, t * x * z + s * y],
                 [t * x * y + s * z, t * y * y + c, t * y * z - s * x],
                 [t * x * z - s * y, t * y * z + s * x, t * z * z + c]]
    return m


def flat(m):
    return " ".join("%.9g" % v for v in m.T.reshape(16))


def write_transforms(path):
    cases = [
        # eyeDistance, eye, scale, trans, record t, record s, R, centre, M
        (36.0, 2, 1.0, (0, 0, 0), (0, 0, 0), 1.0, rotation((1, 0, 0), 0), (0, 0, 0), translate(0, 0, 0)),
        (36.0, 1, 1.5, (0.5, -1, 2), (1, 2, 3), 0.8, rotation((1, 2, 3), 40), (0.3, -0.2, 1.1), translate(0.1, 0, 0)),
        (20.0, 3, 0.7, (-2, 0.5, 0), (0, -1, 0.5), 1.3, rotation((0, 1, 1), -75), (2, 1, -1), rotation((1, 0, 0), 30)),
    ]
    with open(path, "w") as f:
        f.write("# made by tools/view/make_fixtures.py: eyeDistance eye scale tx ty tz | rt(3) rs | R(16) |"
                " centre(3) | M(16) | expected(16), matrices column-major\n")
        for eye_distance, eye, s, t, rt, rs, r, c, m in cases:
            product = translate(0, 0, -eye_distance)
            if eye == 1:
                product = product @ rotate_y(-3)
            if eye == 3:
                product = product @ rotate_y(3)
            product = (product @ scale(s) @ translate(*t) @ translate(*rt) @ scale(rs) @ r @
                       translate(-c[0], -c[1], -c[2]) @ m)
            f.write("%g %d %g %g %g %g | %g %g %g %g | %s | %g %g %g | %s | %s\n" % (
                eye_distance, eye, s, t[0], t[1], t[2], rt[0], rt[1], rt[2], rs, flat(r), c[0], c[1], c[2],
                flat(m), flat(product)))


def write_surface(path, parts):
    """Marching-cubes surfaces as strips of one triangle each: "v part x y z
    nx ny nz colour" lines, then "strip part 3" lines, one per triangle."""
    from skimage import measure
    with open(path, "w") as f:
        f.write("# made by tools/view/make_fixtures.py with skimage.measure.marching_cubes\n")
        strips = []
        for part, (grid, level) in enumerate(parts):
            n = grid.shape[0]
            verts, faces, normals, _ = measure.marching_cubes(grid, level, spacing=(3.0 / (n - 1),) * 3)
            verts = verts - 1.5
            for face in faces:
                for k in face:
                    x, y, z = verts[k]
                    nx, ny, nz = -normals[k]
                    colour = int(max(0, min(255, (x + 1.5) / 3.0 * 255)))
                    f.write("v %d %.3f %.3f %.3f %.3f %.3f %.3f %d\n" % (part, x, y, z, nx, ny, nz, colour))
                strips.append(part)
        for part in strips:
            f.write("strip %d 3\n" % part)


def write_slice(path):
    """A 24 x 18 plane sampled with sin(2 pi x) cos(2 pi y) over [-1, 1]^2, with a
    hole of NaN values where x^2 + y^2 < 0.1: "p x y z value colour" lines."""
    xs = np.linspace(-1, 1, 24)
    ys = np.linspace(-1, 1, 18)
    with open(path, "w") as f:
        f.write("# made by tools/view/make_fixtures.py; samples 24 rows 18\n")
        for y in ys:
            for x in xs:
                value = math.sin(2 * math.pi * x / 2) * math.cos(2 * math.pi * y / 2)
                if x * x + y * y < 0.1:
                    f.write("p %.4f %.4f 0 nan 0\n" % (x, y))
                else:
                    colour = int((value + 1) / 2 * 255)
                    f.write("p %.4f %.4f 0 %.5f %d\n" % (x, y, value, colour))


AMINO_ROWS = ["", "GLY", "ALA", "VAL", "LEU", "ILE", "SER", "THR", "CYS", "MET", "PHE", "TYR", "TRP", "ASP",
              "ASN", "GLU", "GLN", "ARG", "HIS", "LYS", "PRO"]


def write_backbone(path, first=127, last=190):
    """Backbone of residues first..last of chain A of 6c83 (rdkit-data): N, CA,
    C, O of each residue, the peptide bonds, a free valence on the last C, and
    one "res n ca o c amino secondary chain" line a residue (atom indices;
    amino the row of the peptide colours, secondary 0 none, 1 helix, 2 sheet,
    from the file's HELIX and SHEET records; chain 1 for A)."""
    pdb = "/usr/share/RDKit/Contrib/CalcLigRMSD/data/6c83.pdb"
    helix, sheet, atoms = set(), set(), {}
    for line in open(pdb):
        if line.startswith("HELIX") and line[19] == "A":
            helix.update(range(int(line[21:25]), int(line[33:37]) + 1))
        elif line.startswith("SHEET") and line[21] == "A":
            sheet.update(range(int(line[22:26]), int(line[33:37]) + 1))
        elif line.startswith("ATOM") and line[21] == "A":
            number, name = int(line[22:26]), line[12:16].strip()
            if first <= number <= last and name in ("N", "CA", "C", "O"):
                atoms[(number, name)] = (line[17:20], [float(line[30:38]), float(line[38:46]), float(line[46:54])])
    positions = np.array([p for _, p in atoms.values()])
    centre = positions.mean(axis=0)
    index, lines, bonds, residues = {}, [], [], []
    for (number, name), (_, p) in atoms.items():
        index[(number, name)] = len(lines)
        z = {"N": 7, "C": 6, "CA": 6, "O": 8}[name]
        q = np.array(p) - centre
        lines.append("atom %d %.3f %.3f %.3f" % (z, q[0], q[1], q[2]))
    for number in range(first, last + 1):
        n, ca, c, o = (index[(number, k)] for k in ("N", "CA", "C", "O"))
        bonds += [(n, ca, 1), (ca, c, 1), (c, o, 2)]
        if number < last:
            bonds.append((c, index[(number + 1, "N")], 1))
        resname = atoms[(number, "CA")][0]
        secondary = 1 if number in helix else 2 if number in sheet else 0
        residues.append("res %d %d %d %d %d %d 1" % (n, ca, o, c, AMINO_ROWS.index(resname), secondary))
    # A free valence on the last carbon, 1 unit along CA -> C.
    c = np.array(atoms[(last, "C")][1]) - centre
    ca = np.array(atoms[(last, "CA")][1]) - centre
    h = c + (c - ca) / np.linalg.norm(c - ca)
    lines.append("atom 1 %.3f %.3f %.3f" % (h[0], h[1], h[2]))
    bonds.append((index[(last, "C")], len(lines) - 1, 1))
    with open(path, "w") as f:
        f.write("# made by tools/view/make_fixtures.py from 6c83.pdb, residues %d-%d of chain A\n" % (first, last))
        f.write("\n".join(lines) + "\n")
        for a, b, order in bonds:
            f.write("bond %d %d %d\n" % (a, b, order))
        f.write("fv %d\n" % (len(lines) - 1))
        f.write("\n".join(residues) + "\n")


def main():
    os.makedirs(OUT, exist_ok=True)
    write_mol(os.path.join(OUT, "dipeptide.mol3d"), embed("C[C@H](N)C(=O)N[C@@H](C)C(=O)O"))
    benzene = embed("c1ccccc1", add_hs=False)
    write_mol(os.path.join(OUT, "ring.mol3d"), benzene, orders=[0, 1, 2, 3, 4, 5])
    write_transforms(os.path.join(OUT, "transforms.txt"))
    g = np.linspace(-1.5, 1.5, 9)
    x, y, z = np.meshgrid(g, g, g, indexing="ij")
    write_surface(os.path.join(OUT, "sphere.surf"), [(x * x + y * y + z * z, 1.0)])
    lobes = z * np.exp(-(x * x + y * y + z * z))
    write_surface(os.path.join(OUT, "lobes.surf"), [(lobes, 0.12), (-lobes, 0.12)])
    write_slice(os.path.join(OUT, "slice.slc"))
    write_backbone(os.path.join(OUT, "backbone.mol3d"))


def write_protein(path):
    """The 6c83 protein with hydrogens added (addCoords), for the benchmark."""
    pdb = "/usr/share/RDKit/Contrib/CalcLigRMSD/data/6c83.pdb"
    # The file does not sanitize (one oxygen is read with valence 3): read it
    # as it is and give every atom its implicit hydrogens, 9,776 atoms in all.
    mol = Chem.MolFromPDBFile(pdb, removeHs=False, sanitize=False)
    mol.UpdatePropertyCache(strict=False)
    mol = Chem.AddHs(mol, addCoords=True)
    conf = mol.GetConformer()
    with open(path, "w") as f:
        f.write("# made by tools/view/make_fixtures.py from 6c83.pdb with hydrogens added\n")
        for atom in mol.GetAtoms():
            p = conf.GetAtomPosition(atom.GetIdx())
            f.write("atom %d %.2f %.2f %.2f\n" % (atom.GetAtomicNum(), p.x, p.y, p.z))
        for bond in mol.GetBonds():
            f.write("bond %d %d %d\n" % (bond.GetBeginAtomIdx(), bond.GetEndAtomIdx(), order_of(bond)))
        # Peptide records from the residue information, with the file's
        # HELIX and SHEET codes (chain A).
        helix, sheet = set(), set()
        for line in open(pdb):
            if line.startswith("HELIX") and line[19] == "A":
                helix.update(range(int(line[21:25]), int(line[33:37]) + 1))
            elif line.startswith("SHEET") and line[21] == "A":
                sheet.update(range(int(line[22:26]), int(line[33:37]) + 1))
        residues = {}
        for atom in mol.GetAtoms():
            info = atom.GetPDBResidueInfo()
            if info is None or info.GetChainId() != "A" or info.GetIsHeteroAtom():
                continue
            key = info.GetResidueNumber()
            residues.setdefault(key, {"name": info.GetResidueName()})[info.GetName().strip()] = atom.GetIdx()
        for number in sorted(residues):
            r = residues[number]
            if not all(k in r for k in ("N", "CA", "C", "O")) or r["name"] not in AMINO_ROWS:
                continue
            secondary = 1 if number in helix else 2 if number in sheet else 0
            f.write("res %d %d %d %d %d %d 1\n" % (r["N"], r["CA"], r["O"], r["C"], AMINO_ROWS.index(r["name"]),
                                                    secondary))
    return mol.GetNumAtoms()


if __name__ == "__main__":
    main()
    bench = os.path.join("CLMacGUI", "MacGLX", "OpenGL", "bench", "data")
    os.makedirs(bench, exist_ok=True)
    write_protein(os.path.join(bench, "protein.mol3d"))
