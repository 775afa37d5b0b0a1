#!/usr/bin/python3
"""Times RDKit's molfile reading (Chem.MolFromMolBlock, V3000, no
sanitisation, hydrogens kept) on the same atoms and bonds the model's
perception benchmark uses: the 21,420-atom perception fixture, copies side
by side, cut to 1,000 and 50,000 atoms. Prints milliseconds per read.

Run by hand: /usr/bin/python3 tools/perception/bench_rdkit.py
"""
import gzip
import os
import sys
import time

from rdkit import Chem

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_fixtures import connectivity  # noqa: E402

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                    "CLMacGUI", "model", "tests", "data", "perception")


def load():
    with gzip.open(os.path.join(DATA, "box_20000.xyz.gz"), "rt") as f:
        lines = f.read().splitlines()
    n = int(lines[0])
    table = Chem.GetPeriodicTable()
    atoms = []
    for line in lines[2:2 + n]:
        s, x, y, z = line.split()
        atoms.append((table.GetAtomicNumber(s), float(x), float(y), float(z)))
    return atoms


def molblock(atoms):
    bonds = connectivity(atoms)
    mol = Chem.RWMol()
    conf = Chem.Conformer(len(atoms))
    for i, (z, x, y, w) in enumerate(atoms):
        mol.AddAtom(Chem.Atom(z))
        conf.SetAtomPosition(i, (x, y, w))
    for i, j in bonds:
        mol.AddBond(i, j, Chem.BondType.SINGLE)
    m = mol.GetMol()
    m.AddConformer(conf)
    return Chem.MolToV3KMolBlock(m, kekulize=False)


def main():
    base = load()
    for n in (1000, 50000):
        atoms = [(a[0], a[1] + 500.0 * (i // len(base)), a[2], a[3])
                 for i, a in ((k, base[k % len(base)]) for k in range(n))]
        block = molblock(atoms)
        reps = 20 if n <= 1000 else 3
        start = time.perf_counter()
        for _ in range(reps):
            Chem.MolFromMolBlock(block, sanitize=False, removeHs=False)
        ms = (time.perf_counter() - start) / reps * 1000
        print("MolFromMolBlock %6d atoms: %.2f ms" % (n, ms))


if __name__ == "__main__":
    main()
