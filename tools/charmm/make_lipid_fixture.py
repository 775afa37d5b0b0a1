#!/usr/bin/python3
"""Writes mechanics/forcefield/tests/data/charmm_lipids.txt: fatty-acid
residues of the CHARMM27 lipid topology with the atom types the topology
gives them, for the CHARMM typing test.

Source: Debian package gromacs-data, /usr/share/gromacs/top/charmm27.ff/
lipids.rtp (CHARMM27 lipids, Feller and MacKerell, J. Phys. Chem. B 104,
7510 (2000); LGPL-2.1+).

The topology has no bond orders and no coordinates; the typing needs only
the connection table. Bonds between two CEL1 atoms are double bonds. The
carboxylate head (CL with two OCL oxygens) is written as the neutral acid,
C(=O)-O-H with a new hydrogen HO2, because the typing rules type a
carboxylate only through aromatic-kind bonds of a form no structure reader
writes; its expected types are CL, OBL, OHL and HOL in place of the
topology's OCL, OCL.

Format: "RESIDUE name atoms bonds", then one line per atom
"name element topology-type expected-type", then one line per bond
"atom atom kind" (1-based).

Usage: make_lipid_fixture.py > mechanics/forcefield/tests/data/charmm_lipids.txt
"""
import sys

RTP = "/usr/share/gromacs/top/charmm27.ff/lipids.rtp"
RESIDUES = ["PALM", "OLEO", "STEA", "DHA"]


def residues():
    res, section = None, None
    with open(RTP) as f:
        for raw in f:
            line = raw.split(";")[0].strip()
            if not line:
                continue
            if line.startswith("[") and line.endswith("]"):
                name = line.strip("[] ")
                if name in ("atoms", "bonds", "impropers", "dihedrals", "angles", "cmap"):
                    section = name
                else:
                    if res is not None:
                        yield res
                    res, section = {"name": name, "atoms": [], "bonds": []}, None
                continue
            if res is None:
                continue
            p = line.split()
            if section == "atoms":
                res["atoms"].append((p[0], p[1]))
            elif section == "bonds":
                res["bonds"].append((p[0], p[1]))
    if res is not None:
        yield res


def main():
    w = sys.stdout.write
    w("# CHARMM27 fatty acids from gromacs-data lipids.rtp; written by tools/charmm/make_lipid_fixture.py\n")
    for res in residues():
        if res["name"] not in RESIDUES:
            continue
        atoms = [[n, t[0], t, t] for n, t in res["atoms"]]
        index = {a[0]: i for i, a in enumerate(atoms)}
        bonds = []
        for a, b in res["bonds"]:
            if a not in index or b not in index:
                continue   # links to the next residue
            ia, ib = index[a], index[b]
            kind = 2 if atoms[ia][2] == "CEL1" and atoms[ib][2] == "CEL1" else 1
            bonds.append([ia, ib, kind])
        # Carboxylate head as the neutral acid.
        head = [i for i, a in enumerate(atoms) if a[2] == "OCL"]
        carbon = [i for i, a in enumerate(atoms) if a[2] == "CL"][0]
        for i in head:
            if not any(sorted((i, carbon)) == sorted(b[:2]) for b in bonds):
                bonds.append([carbon, i, 1])
        for b in bonds:
            if sorted(b[:2]) == sorted((carbon, head[0])):
                b[2] = 2
        atoms[head[0]][3] = "OBL"
        atoms[head[1]][3] = "OHL"
        atoms.append(["HO2", "H", "-", "HOL"])
        bonds.append([head[1], len(atoms) - 1, 1])
        w("RESIDUE %s %d %d\n" % (res["name"], len(atoms), len(bonds)))
        for n, e, t, x in atoms:
            w("%-5s %s %-5s %s\n" % (n, e, t, x))
        for a, b, k in bonds:
            w("%d %d %d\n" % (a + 1, b + 1, k))


if __name__ == "__main__":
    main()
