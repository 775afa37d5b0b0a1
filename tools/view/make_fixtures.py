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
    return mol.GetNumAtoms()


if __name__ == "__main__":
    main()
    bench = os.path.join("CLMacGUI", "MacGLX", "OpenGL", "bench", "data")
    os.makedirs(bench, exist_ok=True)
    write_protein(os.path.join(bench, "protein.mol3d"))
