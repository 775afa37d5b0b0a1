#!/usr/bin/python3
"""Reference fixtures for the sphere-union tests of property/volume.

Run by hand from the repository root:  /usr/bin/python3 tools/volume/make_fixtures.py
Needs the Debian packages freesasa (library and header), libjson-c-dev,
libxml2-dev, python3-rdkit, python3-numpy and python3-scipy. Writes
property/volume/tests/data/:

  clusters.txt       small clusters of 3 to 6 spheres. Per sphere: the exposed
                     area by exact slice integration (Lee-Richards with the
                     slice integral done by adaptive quadrature, arcs exact)
                     and the owned volume (the sphere cut by the planes of
                     intersection with its neighbours) by quasi-Monte Carlo
                     with 2^24 Sobol points; the total volume by quadrature
                     of the exact area of each slice.
  mol_<name>.txt.gz  molecules of 12 to 4,875 atoms: per atom x, y, z, radius
                     and freesasa's Lee-Richards areas at 2,000 slices per
                     atom, probe 0 and probe 1.4; the van der Waals volume by
                     counting grid points at two spacings.
  degenerate.txt     sphere sets whose circles meet in single points (four
                     circles through one point, tangent circles, meeting
                     points on the slicing axis), in the format of
                     clusters.txt, with exact-slice areas and volume; owned
                     volumes are not given (written as 0).
  exact_<name>.txt   C60 (the ideal cage, and relaxed with MMFF94) and
                     remoxipride (a bromine
                     compound of 45 atoms), from RDKit: coordinates at full
                     precision, radii, and the union volume at probe 0 and
                     1.4 by exact slices.
  dense_box.txt      20,000 spheres at random in a 40 A box (up to about 360
                     neighbours each; the generator is the LCG of the test):
                     freesasa's total accessible area at 2,000 slices.

Radii by element (Angstrom): H 1.20, C 1.70, N 1.55, O 1.52, F 1.47,
P 1.80, S 1.80, Cl 1.75, Br 1.85, I 1.98, any other 1.80.
"""
import gzip
import math
import os
import subprocess
import sys
import tempfile

import numpy as np
from scipy import integrate
from scipy.stats import qmc

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUT = os.path.join(ROOT, "property", "volume", "tests", "data")
HERE = os.path.dirname(os.path.abspath(__file__))

RADII = {"H": 1.20, "C": 1.70, "N": 1.55, "O": 1.52, "F": 1.47, "P": 1.80, "S": 1.80,
         "CL": 1.75, "BR": 1.85, "I": 1.98}


def radius_of(element):
    return RADII.get(element.upper(), 1.80)


# ---------------------------------------------------------------- freesasa

_FSA = None


def freesasa_areas(xyz, r, probe, slices):
    global _FSA
    if _FSA is None:
        _FSA = os.path.join(tempfile.mkdtemp(), "freesasa_areas")
        subprocess.check_call(["gcc", "-O2", "-o", _FSA, os.path.join(HERE, "freesasa_areas.c"),
                               "-lfreesasa", "-ljson-c", "-lxml2", "-lm"])
    text = "%d %.6f %d\n" % (len(r), probe, slices)
    text += "".join("%.6f %.6f %.6f %.6f\n" % (p[0], p[1], p[2], q) for p, q in zip(xyz, r))
    out = subprocess.run([_FSA], input=text.encode(), capture_output=True, check=True).stdout
    return [float(v) for v in out.split()]


# ---------------------------------------------------------------- exact slices

def exposed_arcs(i, circles):
    """Angular intervals of circle i (cx, cy, rho) outside every other circle."""
    cx, cy, ri = circles[i]
    covered = []
    for j, (x, y, rj) in enumerate(circles):
        if j == i:
            continue
        d = math.hypot(x - cx, y - cy)
        if d >= ri + rj:
            continue
        if d <= rj - ri:
            return []                      # circle i inside circle j
        if d <= ri - rj:
            continue                       # j inside i: covers none of i's rim
        a = math.atan2(y - cy, x - cx)
        w = math.acos(max(-1.0, min(1.0, (ri * ri + d * d - rj * rj) / (2 * ri * d))))
        covered.append((a - w, a + w))
    return _complement(covered)


def _complement(covered):
    two_pi = 2 * math.pi
    pieces = []
    for lo, hi in covered:
        length = hi - lo
        lo %= two_pi
        if lo + length <= two_pi:
            pieces.append((lo, lo + length))
        else:
            pieces.append((lo, two_pi))
            pieces.append((0.0, lo + length - two_pi))
    pieces.sort()
    free, at = [], 0.0
    for lo, hi in pieces:
        if lo > at:
            free.append((at, lo))
        at = max(at, hi)
    if at < two_pi:
        free.append((at, two_pi))
    return free


def slice_circles(spheres, z):
    out, owner = [], []
    for k, (x, y, zc, r) in enumerate(spheres):
        h = z - zc
        if abs(h) < r:
            out.append((x, y, math.sqrt(r * r - h * h)))
            owner.append(k)
    return out, owner


def slice_area(spheres, z):
    circles, _ = slice_circles(spheres, z)
    area = 0.0
    for i, (cx, cy, rho) in enumerate(circles):
        for t1, t2 in exposed_arcs(i, circles):
            # Green: area = closed integral of x dy along the union's boundary.
            area += cx * rho * (math.sin(t2) - math.sin(t1)) + \
                0.5 * rho * rho * (t2 - t1 + 0.5 * (math.sin(2 * t2) - math.sin(2 * t1)))
    return area


def exposed_angle(spheres, k, z):
    circles, owner = slice_circles(spheres, z)
    if k not in owner:
        return 0.0
    i = owner.index(k)
    return sum(t2 - t1 for t1, t2 in exposed_arcs(i, circles))


def breakpoints(spheres):
    pts = set()
    for x, y, z, r in spheres:
        pts.add(z - r)
        pts.add(z + r)
    return sorted(pts)


def quad_over(f, pts):
    total = 0.0
    for a, b in zip(pts[:-1], pts[1:]):
        if b - a > 1e-12:
            total += integrate.quad(f, a, b, epsabs=1e-11, epsrel=1e-11, limit=400)[0]
    return total


def cluster_reference(spheres):
    pts = breakpoints(spheres)
    volume = quad_over(lambda z: slice_area(spheres, z), pts)
    areas = []
    for k, (x, y, zc, r) in enumerate(spheres):
        kpts = [p for p in pts if zc - r <= p <= zc + r]
        areas.append(r * quad_over(lambda z: exposed_angle(spheres, k, z), kpts))
    return volume, areas


def owned_volumes_qmc(spheres, m=24):
    """Owned volume of each sphere: points of the union go to the sphere of
    least power distance |p - c|^2 - r^2, which is the side of the planes
    of intersection the point lies on."""
    s = np.array(spheres)
    lo = (s[:, :3] - s[:, 3:4]).min(axis=0)
    hi = (s[:, :3] + s[:, 3:4]).max(axis=0)
    box = float(np.prod(hi - lo))
    counts = np.zeros(len(spheres))
    sampler = qmc.Sobol(d=3, scramble=True, seed=7)
    total = 0
    for _ in range(2 ** (m - 20)):
        p = lo + sampler.random(2 ** 20) * (hi - lo)
        total += len(p)
        d2 = ((p[:, None, :] - s[None, :, :3]) ** 2).sum(axis=2)
        power = d2 - s[None, :, 3] ** 2
        inside = (d2 <= s[None, :, 3] ** 2).any(axis=1)
        owner = power.argmin(axis=1)
        counts += np.bincount(owner[inside], minlength=len(spheres))
    return list(counts / total * box)


CLUSTERS = {
    "tetrahedron": [(0, 0, 0, 1.5), (2.2, 0, 0, 1.5), (1.1, 1.9053, 0, 1.5), (1.1, 0.6351, 1.7963, 1.5)],
    "big_and_three_small": [(0, 0, 0, 2.0), (2.3, 0, 0, 1.0), (0, 2.2, 0.3, 1.1), (0.9, 0.9, 1.8, 1.2)],
    "five_mixed": [(0.1, 0.2, -0.1, 1.7), (1.6, 0.3, 0.4, 1.52), (0.9, 1.5, -0.6, 1.2), (-0.8, 1.2, 0.9, 1.55),
                   (0.7, -0.4, 1.5, 1.2)],
    "octahedron": [(1.6, 0, 0, 1.4), (-1.6, 0, 0, 1.4), (0, 1.6, 0, 1.4), (0, -1.6, 0, 1.4), (0, 0, 1.6, 1.4),
                   (0, 0, -1.6, 1.4)],
    "covered_centre": [(0, 0, 0, 1.0), (1.1, 0, 0, 1.5), (-1.1, 0, 0, 1.5), (0, 1.1, 0, 1.5), (0, -1.1, 0, 1.5),
                       (0, 0, 1.1, 1.5)],
    "six_with_nested": [(0, 0, 0, 1.8), (0.4, 0.3, 0.2, 0.9), (2.4, 0.2, 0.1, 1.5), (-1.2, 1.9, 0.0, 1.6),
                        (0.5, -1.5, 1.6, 1.3), (1.1, 1.0, -1.9, 1.4)],
}


def rigid(spheres, seed):
    """The spheres after a random rotation and translation."""
    rng = np.random.default_rng(seed)
    q = rng.normal(size=4)
    q /= np.linalg.norm(q)
    a, b, c, d = q
    rot = np.array([[a * a + b * b - c * c - d * d, 2 * (b * c - a * d), 2 * (b * d + a * c)],
                    [2 * (b * c + a * d), a * a - b * b + c * c - d * d, 2 * (c * d - a * b)],
                    [2 * (b * d - a * c), 2 * (c * d + a * b), a * a - b * b - c * c + d * d]])
    shift = rng.uniform(-3, 3, size=3)
    out = []
    for x, y, z, r in spheres:
        p = rot @ np.array([x, y, z]) + shift
        out.append((float(p[0]), float(p[1]), float(p[2]), r))
    return out


def tetrahedral(r):
    k = r / math.sqrt(3.0)
    return [(k, k, k, r), (k, -k, -k, r), (-k, k, -k, r), (-k, -k, k, r)]


def hexagon_through_axis_point(r):
    # Six equal spheres whose surfaces all pass through (0, 0, 0.8).
    rho = math.sqrt(r * r - 0.64)
    return [(rho * math.cos(math.pi * k / 3), rho * math.sin(math.pi * k / 3), 0.0, r) for k in range(6)]


DEGENERATE = {
    # Four circles through one point on every sphere (the common point of
    # all four surfaces, at the origin and after a rigid motion).
    "four_through_a_point": tetrahedral(1.5),
    "four_through_a_point_moved": rigid(tetrahedral(1.5), 11),
    # A square of four equal spheres through its centre: opposite spheres
    # touch there, adjacent ones cross through it.
    "square_through_the_centre": [(1.4, 0, 0, 1.4), (-1.4, 0, 0, 1.4), (0, 1.4, 0, 1.4), (0, -1.4, 0, 1.4)],
    # Six circles through one point on the slicing axis.
    "hexagon_through_an_axis_point": hexagon_through_axis_point(1.7),
    "hexagon_through_an_axis_point_moved": rigid(hexagon_through_axis_point(1.7), 12),
    # A 3 x 3 x 3 cubic lattice: on the middle sphere the planes of a face
    # neighbour, an edge neighbour and the next face neighbour share a line,
    # so three circles pass through each of its two points.
    "cubic_lattice": [(float(i), float(j), float(k), 0.8) for i in range(3) for j in range(3) for k in range(3)],
    # Two small caps on a large sphere that touch at one point, one of them
    # crossed by a third cap through that point.
    "tangent_caps_and_a_third": [(0, 0, 0, 2.0),
                                 (2.0 * math.cos(math.acos(0.875)), 2.0 * math.sin(math.acos(0.875)), 0.0, 1.0),
                                 (2.0 * math.cos(math.acos(0.875)), -2.0 * math.sin(math.acos(0.875)), 0.0, 1.0),
                                 (2.6, 0.0, 0.5, math.sqrt(0.61))],
}


def write_degenerate():
    return write_cluster_file("degenerate.txt", DEGENERATE, owned=False)


def c60_cage():
    """The ideal C60 cage: 6-5 bonds 1.45 A, 6-6 bonds 1.40 A."""
    phi = (1 + 5 ** 0.5) / 2
    ico = []
    for s1 in (-1, 1):
        for s2 in (-1, 1):
            ico += [(0, s1, phi * s2), (s1, phi * s2, 0), (phi * s2, 0, s1)]
    b5, b6 = 1.45, 1.40
    edge = b6 + 2 * b5
    t, scale = b5 / edge, edge / 2
    return [tuple(scale * (a[i] + t * (b[i] - a[i])) for i in range(3))
            for a in ico for b in ico if abs(math.dist(a, b) - 2) < 1e-9]


def c60_molecule():
    """C60 relaxed with MMFF94 from the ideal cage shaken by up to 0.05 A
    (ETKDG does not embed the cage)."""
    import random
    from rdkit import Chem
    from rdkit.Chem import AllChem
    from rdkit.Geometry import Point3D
    pts = c60_cage()
    m = Chem.RWMol()
    for _ in pts:
        m.AddAtom(Chem.Atom(6))
    for i in range(60):
        for j in range(i + 1, 60):
            d = math.dist(pts[i], pts[j])
            if d < 1.42:
                m.AddBond(i, j, Chem.BondType.DOUBLE)
            elif d < 1.5:
                m.AddBond(i, j, Chem.BondType.SINGLE)
    mol = m.GetMol()
    Chem.SanitizeMol(mol)
    conf = Chem.Conformer(60)
    random.seed(1)
    for i, q in enumerate(pts):
        conf.SetAtomPosition(i, Point3D(*(c + random.uniform(-0.05, 0.05) for c in q)))
    mol.AddConformer(conf)
    AllChem.MMFFOptimizeMolecule(mol, maxIters=5000)
    c = mol.GetConformer()
    return [tuple(c.GetAtomPosition(i)) for i in range(60)]


def union_volume(spheres):
    return quad_over(lambda z: slice_area(spheres, z), breakpoints(spheres))


def write_exact_molecule(name, xyz, radii, source):
    """Coordinates at full precision and the union volume at probe 0 and 1.4
    by exact slices."""
    v0 = union_volume([(p[0], p[1], p[2], q) for p, q in zip(xyz, radii)])
    v14 = union_volume([(p[0], p[1], p[2], q + 1.4) for p, q in zip(xyz, radii)])
    path = os.path.join(OUT, "exact_%s.txt" % name)
    with open(path, "w") as f:
        f.write("# %s: %d atoms, %s; union volume by exact slices at probe 0 and 1.4\n" % (name, len(xyz), source))
        f.write("# per atom: x y z r\n")
        f.write("%s %d %.12f %.12f\n" % (name, len(xyz), v0, v14))
        for p, q in zip(xyz, radii):
            f.write("%.17g %.17g %.17g %.2f\n" % (p[0], p[1], p[2], q))
    print(name, v0, v14, file=sys.stderr)
    return path


def write_exact_molecules():
    write_exact_molecule("c60", c60_molecule(), [1.70] * 60, "relaxed with MMFF94")
    write_exact_molecule("c60_ideal", c60_cage(), [1.70] * 60, "the ideal cage (bonds 1.45 and 1.40 A)")
    # Remoxipride, C16H23BrN2O3: a bromine compound of 45 atoms.
    xyz, r = rdkit_molecule("CCN1CCC[C@H]1CNC(=O)c1c(OC)ccc(Br)c1OC")
    write_exact_molecule("remoxipride", xyz, r, "ETKDG and MMFF94 from CCN1CCC[C@H]1CNC(=O)c1c(OC)ccc(Br)c1OC")


def dense_box():
    """The 20,000 spheres of the test, from the same generator."""
    state = 20261212
    def uniform():
        nonlocal state
        state = (state * 1664525 + 1013904223) % 2 ** 32
        return (state >> 8) / 16777216.0
    radii = (1.2, 1.7, 1.55, 1.52)
    xyz, r = [], []
    for _ in range(20000):
        x = 40.0 * uniform()
        y = 40.0 * uniform()
        z = 40.0 * uniform()
        xyz.append((x, y, z))
        r.append(radii[int(4 * uniform())])
    return xyz, r


def write_dense_box():
    xyz, r = dense_box()
    areas = freesasa_areas(xyz, r, 1.4, 2000)
    path = os.path.join(OUT, "dense_box.txt")
    with open(path, "w") as f:
        f.write("# 20,000 spheres in a 40 A box, probe 1.4: freesasa Lee-Richards total area, 2000 slices\n")
        f.write("dense_box 20000 %.6f\n" % sum(areas))
    print("dense_box", sum(areas), file=sys.stderr)
    return path


def write_cluster_file(name, clusters, owned):
    """Clusters with exact-slice areas and volume, and owned volumes by QMC
    (owned=True, coordinates to 6 decimals) or none (full precision)."""
    path = os.path.join(OUT, name)
    with open(path, "w") as f:
        f.write("# cluster name, sphere count, total volume (exact slices)\n")
        if owned:
            f.write("# then per sphere: x y z r exposed_area(exact slices) owned_volume(QMC 2^24)\n")
        else:
            f.write("# then per sphere: x y z r exposed_area(exact slices) 0\n")
        for cname, spheres in clusters.items():
            volume, areas = cluster_reference(spheres)
            if owned:
                vols = owned_volumes_qmc(spheres)
                f.write("cluster %s %d %.10f\n" % (cname, len(spheres), volume))
                for (x, y, z, r), a, v in zip(spheres, areas, vols):
                    f.write("%.6f %.6f %.6f %.4f %.10f %.8f\n" % (x, y, z, r, a, v))
            else:
                f.write("cluster %s %d %.12f\n" % (cname, len(spheres), volume))
                for (x, y, z, r), a in zip(spheres, areas):
                    f.write("%.17g %.17g %.17g %.17g %.12f 0\n" % (x, y, z, r, a))
            print(cname, volume, file=sys.stderr)
    return path


def write_clusters():
    return write_cluster_file("clusters.txt", CLUSTERS, owned=True)


# ---------------------------------------------------------------- molecules

def rdkit_molecule(smiles):
    from rdkit import Chem
    from rdkit.Chem import AllChem
    mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
    params = AllChem.ETKDGv3()
    params.randomSeed = 42
    AllChem.EmbedMolecule(mol, params)
    AllChem.MMFFOptimizeMolecule(mol)
    conf = mol.GetConformer()
    xyz = [tuple(conf.GetAtomPosition(i)) for i in range(mol.GetNumAtoms())]
    return xyz, [radius_of(a.GetSymbol()) for a in mol.GetAtoms()]


def pdb_molecule(path, model=1):
    xyz, r, current = [], [], 1
    with open(path) as f:
        for line in f:
            if line.startswith("MODEL"):
                current = int(line[10:14])
            if line.startswith("ENDMDL") and current == model:
                break
            if line.startswith("ATOM") and current == model:
                element = line[76:78].strip() or line[12:14].strip()
                xyz.append((float(line[30:38]), float(line[38:46]), float(line[46:54])))
                r.append(radius_of(element))
    return xyz, r


def grid_volume(xyz, r, h, offset):
    """Union volume by counting grid points, one z plane at a time."""
    xyz = np.asarray(xyz)
    r = np.asarray(r)
    lo = (xyz - r[:, None]).min(axis=0) - h + offset
    hi = (xyz + r[:, None]).max(axis=0) + h
    nx, ny = int((hi[0] - lo[0]) / h) + 1, int((hi[1] - lo[1]) / h) + 1
    xs = lo[0] + h * np.arange(nx)
    ys = lo[1] + h * np.arange(ny)
    count = 0
    for z in np.arange(lo[2], hi[2], h):
        sel = np.nonzero(np.abs(xyz[:, 2] - z) < r)[0]
        if len(sel) == 0:
            continue
        plane = np.zeros((nx, ny), dtype=bool)
        for k in sel:
            rho2 = r[k] ** 2 - (xyz[k, 2] - z) ** 2
            rho = math.sqrt(rho2)
            i0 = max(int((xyz[k, 0] - rho - lo[0]) / h), 0)
            i1 = min(int((xyz[k, 0] + rho - lo[0]) / h) + 2, nx)
            j0 = max(int((xyz[k, 1] - rho - lo[1]) / h), 0)
            j1 = min(int((xyz[k, 1] + rho - lo[1]) / h) + 2, ny)
            dx = (xs[i0:i1] - xyz[k, 0]) ** 2
            dy = (ys[j0:j1] - xyz[k, 1]) ** 2
            plane[i0:i1, j0:j1] |= (dx[:, None] + dy[None, :]) <= rho2
        count += int(plane.sum())
    return count * h ** 3


MOLECULES = [
    ("benzene", "smiles", "c1ccccc1"),
    ("caffeine", "smiles", "Cn1cnc2c1c(=O)n(C)c(=O)n2C"),
    ("ibuprofen", "smiles", "CC(C)Cc1ccc(cc1)C(C)C(=O)O"),
    ("cholesterol", "smiles", "CC(C)CCCC(C)C1CCC2C1(CCC3C2CC=C4C3(CCC(C4)O)C)C"),
    ("ubiquitin", "pdb", "/usr/share/freesasa/test-data/1ubq.pdb"),
    ("ubiquitin_h", "pdb", "/usr/share/freesasa/test-data/1d3z.pdb"),
    ("protein_3183", "pdb", "/usr/share/freesasa/test-data/1a0q.pdb"),
    ("protein_4875", "pdb", "/usr/share/RDKit/Contrib/CalcLigRMSD/data/6c83.pdb"),
]


def write_molecule(name, kind, source):
    xyz, r = rdkit_molecule(source) if kind == "smiles" else pdb_molecule(source)
    a0 = freesasa_areas(xyz, r, 0.0, 2000)
    a14 = freesasa_areas(xyz, r, 1.4, 2000)
    h1, h2 = (0.05, 0.04) if len(r) < 200 else (0.12, 0.1)
    v1 = grid_volume(xyz, r, h1, 0.0)
    v2 = grid_volume(xyz, r, h2, 0.37 * h2)
    path = os.path.join(OUT, "mol_%s.txt.gz" % name)
    with gzip.open(path, "wt") as f:
        f.write("# %s: %d atoms from %s\n" % (name, len(r), source if kind == "smiles" else os.path.basename(source)))
        f.write("# per atom: x y z r area(probe 0) area(probe 1.4), freesasa Lee-Richards, 2000 slices\n")
        f.write("volume %d %.4f %.4f %.4f %.4f\n" % (len(r), v1, h1, v2, h2))
        for p, q, s0, s1 in zip(xyz, r, a0, a14):
            f.write("%.4f %.4f %.4f %.2f %.6f %.6f\n" % (p[0], p[1], p[2], q, s0, s1))
    print(name, len(r), sum(a0), sum(a14), v1, v2, file=sys.stderr)


def main():
    os.makedirs(OUT, exist_ok=True)
    which = sys.argv[1:] or ["clusters", "degenerate", "exact", "dense_box"] + [m[0] for m in MOLECULES]
    if "clusters" in which:
        write_clusters()
    if "degenerate" in which:
        write_degenerate()
    if "exact" in which:
        write_exact_molecules()
    if "dense_box" in which:
        write_dense_box()
    for name, kind, source in MOLECULES:
        if name in which:
            write_molecule(name, kind, source)


if __name__ == "__main__":
    main()
