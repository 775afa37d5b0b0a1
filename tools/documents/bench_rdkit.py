#!/usr/bin/python3
"""Times RDKit on the atoms of omol_bench: a 10,000-atom chain written as a
V3000 molblock and read back unsanitised, and 1,000 small chains read from
an SD file with the sanitising SDMolSupplier. Compare with
build-bench/CLMacGUI/documents/omol_bench (figures in docs/notes/documents.md)."""
import os
import tempfile
import time

from rdkit import Chem
from rdkit.Geometry import Point3D


def chain(atoms):
    m = Chem.RWMol()
    conf = Chem.Conformer()
    previous = None
    positions = []
    for i in range(atoms // 3):
        x, y = 1.26 * i, (i % 2) * 0.89
        c = m.AddAtom(Chem.Atom(6))
        positions.append((c, (x, y, 0.0)))
        if previous is not None:
            m.AddBond(previous, c, Chem.BondType.SINGLE)
        for h in range(2):
            hi = m.AddAtom(Chem.Atom(1))
            positions.append((hi, (x, y + (0.6 if i % 2 else -0.6), 0.9 if h else -0.9)))
            m.AddBond(c, hi, Chem.BondType.SINGLE)
        previous = c
    conf = Chem.Conformer(m.GetNumAtoms())
    for index, (x, y, z) in positions:
        conf.SetAtomPosition(index, Point3D(x, y, z))
    m.AddConformer(conf)
    return m.GetMol()


def best(fn, repeats=5):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times)


big = chain(10000)
def roundtrip():
    block = Chem.MolToMolBlock(big, forceV3000=True)
    back = Chem.MolFromMolBlock(block, sanitize=False, removeHs=False)
    assert back.GetNumAtoms() == big.GetNumAtoms()
print("V3000 write + unsanitised read, 10,000 atoms: %.1f ms" % (1000 * best(roundtrip)))

small = chain(21)
with tempfile.TemporaryDirectory() as folder:
    path = os.path.join(folder, "chains.sdf")
    writer = Chem.SDWriter(path)
    for i in range(1000):
        small.SetProp("_Name", "M%d" % (i + 1))
        writer.write(small)
    writer.close()
    def supply():
        n = sum(1 for m in Chem.SDMolSupplier(path, removeHs=False) if m is not None)
        assert n == 1000
    t = best(supply)
print("SDMolSupplier (sanitised), 1,000 molecules: %.1f ms, %.1f us per molecule" % (1000 * t, 1e6 * t / 1000))
