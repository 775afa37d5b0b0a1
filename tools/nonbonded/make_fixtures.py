#!/usr/bin/env python3
"""Structures for the non-bonded grid tests and benchmark.

Writes, gzipped, into mechanics/energy/tests/data/:
  spc_water_1.txt.gz  the 216 waters of gromacs-data's spc216.gro (648 atoms)
  spc_water_2.txt.gz  that box replicated 2 x 2 x 2 (5,184 atoms)
  ubiquitin_1d3z.txt.gz  model 1 of freesasa's NMR ubiquitin 1d3z.pdb with
                      its hydrogens (1,231 atoms)
  ubiquitin_water.txt.gz  that ubiquitin centred in a box 7.5 A wider than
                      it on every side, filled with the SPC box tiled; a
                      water is kept when its oxygen lies in the box and
                      none of its atoms is within 2.4 A of a protein atom
                      (about 10,000 atoms; protein first, then waters)

Each file holds only elements, coordinates (angstrom) and bonds; the
parameters come from the force-field set-up of whoever reads it:
  atoms N bonds M box a b c     (box 0 0 0 for a free molecule)
  N lines: element x y z
  M lines: i j                  (0-based atom indices)

Needs: gromacs-data and freesasa (Debian packages).
"""
import gzip
import math
import os
import sys

GRO = "/usr/share/gromacs/top/spc216.gro"
PDB = "/usr/share/freesasa/test-data/1d3z.pdb"
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "mechanics", "energy", "tests", "data")

# Covalent radii (angstrom) for bond perception in the protein.
COVALENT = {"H": 0.31, "C": 0.76, "N": 0.71, "O": 0.66, "S": 1.05}


def write(name, atoms, bonds, box, source):
    path = os.path.join(OUT, name)
    with gzip.open(path, "wt", compresslevel=9) as f:
        f.write("atoms %d bonds %d box %.4f %.4f %.4f\n" % (len(atoms), len(bonds), *box))
        for el, x, y, z in atoms:
            f.write("%s %.3f %.3f %.3f\n" % (el, x, y, z))
        for i, j in bonds:
            f.write("%d %d\n" % (i, j))
    print("%s: %d atoms, %d bonds (from %s)" % (path, len(atoms), len(bonds), source))


def spc216():
    """The 216 SPC waters (element, x, y, z) and the box edges, angstrom."""
    with open(GRO) as f:
        lines = f.read().splitlines()
    count = int(lines[1])
    atoms = []
    for line in lines[2:2 + count]:
        name = line[10:15].strip()
        x, y, z = (float(line[20 + 8 * k:28 + 8 * k]) * 10.0 for k in range(3))
        atoms.append(("O" if name.startswith("O") else "H", x, y, z))
    return atoms, [float(v) * 10.0 for v in lines[2 + count].split()[:3]]


def water_boxes():
    with open(GRO) as f:
        lines = f.read().splitlines()
    count = int(lines[1])
    atoms = []
    for line in lines[2:2 + count]:
        name = line[10:15].strip()
        x, y, z = (float(line[20 + 8 * k:28 + 8 * k]) * 10.0 for k in range(3))
        atoms.append(("O" if name.startswith("O") else "H", x, y, z))
    edge = [float(v) * 10.0 for v in lines[2 + count].split()[:3]]
    for reps in (1, 2):
        out, bonds = [], []
        for kz in range(reps):
            for ky in range(reps):
                for kx in range(reps):
                    for w in range(0, count, 3):
                        base = len(out)
                        for el, x, y, z in atoms[w:w + 3]:
                            out.append((el, x + kx * edge[0], y + ky * edge[1], z + kz * edge[2]))
                        bonds += [(base, base + 1), (base, base + 2)]
        write("spc_water_%d.txt.gz" % reps, out, bonds, [e * reps for e in edge], GRO)


def ubiquitin():
    atoms = []
    with open(PDB) as f:
        for line in f:
            if line.startswith("ENDMDL"):
                break
            if line.startswith(("ATOM", "HETATM")):
                el = line[76:78].strip() or line[12:16].strip()[0]
                atoms.append((el.capitalize(), float(line[30:38]), float(line[38:46]), float(line[46:54])))
    bonds = []
    for i in range(len(atoms)):
        for j in range(i + 1, len(atoms)):
            a, b = atoms[i], atoms[j]
            limit = COVALENT[a[0]] + COVALENT[b[0]] + 0.4
            if a[0] == "H" and b[0] == "H":
                continue
            if math.dist(a[1:], b[1:]) < limit:
                bonds.append((i, j))
    write("ubiquitin_1d3z.txt.gz", atoms, bonds, [0.0, 0.0, 0.0], PDB)
    return atoms, bonds


def ubiquitin_in_water(protein, protein_bonds, pad=7.5, clearance=2.4):
    waters, edge = spc216()
    lo = [min(a[1 + m] for a in protein) - pad for m in range(3)]
    hi = [max(a[1 + m] for a in protein) + pad for m in range(3)]
    box = [hi[m] - lo[m] for m in range(3)]
    # protein atoms by 2.4 A cells for the clearance test
    cells = {}
    for el, x, y, z in protein:
        cells.setdefault(tuple(int((v - l) // clearance) for v, l in zip((x, y, z), lo)), []).append((x, y, z))

    def clashes(p):
        c = [int((v - l) // clearance) for v, l in zip(p, lo)]
        for dx in (-1, 0, 1):
            for dy in (-1, 0, 1):
                for dz in (-1, 0, 1):
                    for q in cells.get((c[0] + dx, c[1] + dy, c[2] + dz), ()):
                        if math.dist(p, q) < clearance:
                            return True
        return False

    atoms, bonds = list(protein), list(protein_bonds)
    tiles = [int(math.ceil(box[m] / edge[m])) for m in range(3)]
    for kz in range(tiles[2]):
        for ky in range(tiles[1]):
            for kx in range(tiles[0]):
                shift = (lo[0] + kx * edge[0], lo[1] + ky * edge[1], lo[2] + kz * edge[2])
                for w in range(0, len(waters), 3):
                    mol = [(el, x + shift[0], y + shift[1], z + shift[2]) for el, x, y, z in waters[w:w + 3]]
                    if not all(lo[m] <= mol[0][1 + m] < hi[m] for m in range(3)):
                        continue
                    if any(clashes(a[1:]) for a in mol):
                        continue
                    base = len(atoms)
                    atoms += mol
                    bonds += [(base, base + 1), (base, base + 2)]
    write("ubiquitin_water.txt.gz", atoms, bonds, box, PDB + " and " + GRO)


if __name__ == "__main__":
    water_boxes()
    ubiquitin_in_water(*ubiquitin())
    sys.exit(0)
