#!/usr/bin/env python3
"""Fits the area parameters p of the SASA_FG section of params.MMFF94.

Hasel's pairwise approximation of an atom's solvent-accessible area,
  A_i = S_i prod_j (1 - p_i p_ij b_ij / S_i),  S_i = 4 pi (R_i + 1.4)^2,
  b_ij = pi (R_i + 1.4) (R_i + R_j + 2.8 - r) (1 + (R_j - R_i) / r),
with p_ij = 0.8875 for bonded pairs and 0.3516 for all others, was fitted
on united-atom structures with polar hydrogens only. Our molecules carry
every hydrogen, so the element values p_i are refitted here (radii kept)
against freesasa's areas (probe 1.4, same radii) of the NMR ubiquitin and
the MMFF94 suite molecules: mechanics/energy/tests/data/ubiquitin_sasa.txt.gz
and suite_sasa.txt.gz, made by make_sasa_fixture.py.

The objective is the squared relative error of each molecule's total area,
the protein weighted as much as all suite molecules together (the term is
meant for proteins and peptides; a pairwise product cannot be close on both
a 1,231-atom protein, where buried atoms keep a little area, and on small
molecules, where every atom overlaps nearly every other and the product
overcounts). Prints the fitted p per element and the totals; the values go
into SOLVATION of tools/mmff94/make_params.py by hand.
"""
import gzip
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "..", "mechanics", "energy", "tests", "data")
PROBE = 1.4
BONDED, OTHER = 0.8875, 0.3516
RADIUS = {"H": 1.10, "C": 1.70, "N": 1.55, "O": 1.52, "S": 1.80, "F": 1.47, "P": 1.80, "Cl": 1.75, "Br": 1.85,
          "I": 1.98}
FITTED = ["H", "C", "N", "O", "S"]  # the others occur too rarely to fit: p stays 1


def ubiquitin():
    with gzip.open(os.path.join(DATA, "ubiquitin_1d3z.txt.gz"), "rt") as f:
        head = f.readline().split()
        n, m = int(head[1]), int(head[3])
        atoms = [f.readline().split() for _ in range(n)]
        bonds = [tuple(int(v) for v in f.readline().split()) for _ in range(m)]
    with gzip.open(os.path.join(DATA, "ubiquitin_sasa.txt.gz"), "rt") as f:
        f.readline()
        area = [float(f.readline().split()[2]) for _ in range(n)]
    return ("ubiquitin", [(a[0], float(a[1]), float(a[2]), float(a[3])) for a in atoms], bonds, area)


def suite():
    molecules = []
    with gzip.open(os.path.join(DATA, "suite_sasa.txt.gz"), "rt") as f:
        count = int(f.readline().split()[1])
        for _ in range(count):
            _, name, n, m = f.readline().split()
            rows = [f.readline().split() for _ in range(int(n))]
            bonds = [tuple(int(v) for v in f.readline().split()) for _ in range(int(m))]
            molecules.append((name, [(r[0], float(r[1]), float(r[2]), float(r[3])) for r in rows], bonds,
                              [float(r[4]) for r in rows]))
    return molecules


def overlaps(atoms, bonds):
    """Per atom: its element, S_i and the list of p_ij b_ij over overlapping atoms."""
    partners = [set() for _ in atoms]
    for i, j in bonds:
        partners[i].add(j)
        partners[j].add(i)
    cell = 2 * max(RADIUS.values()) + 2 * PROBE
    grid = {}
    for k, (_, x, y, z) in enumerate(atoms):
        grid.setdefault((int(x // cell), int(y // cell), int(z // cell)), []).append(k)
    result = []
    for i, (el, x, y, z) in enumerate(atoms):
        Ri = RADIUS[el]
        terms = []
        cx, cy, cz = int(x // cell), int(y // cell), int(z // cell)
        for dx in (-1, 0, 1):
            for dy in (-1, 0, 1):
                for dz in (-1, 0, 1):
                    for j in grid.get((cx + dx, cy + dy, cz + dz), []):
                        if j == i:
                            continue
                        Rj = RADIUS[atoms[j][0]]
                        r = math.dist((x, y, z), atoms[j][1:])
                        reach = Ri + Rj + 2 * PROBE
                        if r >= reach:
                            continue
                        b = math.pi * (Ri + PROBE) * (reach - r) * (1 + (Rj - Ri) / r)
                        terms.append((BONDED if j in partners[i] else OTHER) * b)
        result.append((el, 4 * math.pi * (Ri + PROBE) ** 2, terms))
    return result


def areas(prepared, p):
    out = []
    for el, S, terms in prepared:
        c = p.get(el, 1.0) / S
        product = 1.0
        for t in terms:
            product *= 1.0 - c * t
        out.append(S * product)
    return out


def objective(sets, p):
    total = 0.0
    for name, prepared, ref in sets:
        error = sum(areas(prepared, p)) / sum(ref) - 1.0
        total += error * error * (len(sets) - 1 if name == "ubiquitin" else 1)
    return total


def main():
    sets = [(name, overlaps(atoms, bonds), ref) for name, atoms, bonds, ref in [ubiquitin()] + suite()]
    p = {el: 1.0 for el in FITTED}
    best = objective(sets, p)
    step = 0.25
    while step > 1e-3:
        improved = False
        for el in FITTED:
            for sign in (1, -1):
                trial = dict(p)
                trial[el] = max(0.05, p[el] + sign * step)
                value = objective(sets, trial)
                if value < best:
                    best, p, improved = value, trial, True
        if not improved:
            step /= 2
    print("fitted p: " + ", ".join("%s %.3f" % (el, p[el]) for el in FITTED))
    errors = []
    for name, prepared, ref in sets:
        got = sum(areas(prepared, {el: round(v, 3) for el, v in p.items()}))
        errors.append(abs(got / sum(ref) - 1))
        print("%-10s freesasa %9.2f  Hasel %9.2f  (%+.1f %%)" % (name, sum(ref), got, 100 * (got / sum(ref) - 1)))
    errors.sort()
    print("relative error of a total: median %.3f, largest %.3f" % (errors[len(errors) // 2], errors[-1]))


if __name__ == "__main__":
    main()
