#!/usr/bin/python3
"""Times RDKit's unsanitised SDMolSupplier on the frames of exchange_bench:
1,000 polyethylene-like chains of 999 atoms as one SD file. Compare with
build-bench/CLMacGUI/documents/exchange_bench --benchmark_filter=ExchangeRead
(figures in docs/notes/formats.md)."""
import os
import tempfile
import time

from rdkit import Chem
from rdkit.Geometry import Point3D


def chain(atoms):
    m = Chem.RWMol()
    positions = []
    previous = None
    for i in range(atoms // 3):
        x, y = 1.26 * i, (i % 2) * 0.89
        c = m.AddAtom(Chem.Atom(6))
        positions.append((x, y, 0.0))
        if previous is not None:
            m.AddBond(previous, c, Chem.BondType.SINGLE)
        for h in range(2):
            hi = m.AddAtom(Chem.Atom(1))
            positions.append((x, y + (0.6 if i % 2 else -0.6), 0.9 if h else -0.9))
            m.AddBond(c, hi, Chem.BondType.SINGLE)
        previous = c
    conf = Chem.Conformer(m.GetNumAtoms())
    for index, (x, y, z) in enumerate(positions):
        conf.SetAtomPosition(index, Point3D(x, y, z))
    m.AddConformer(conf)
    return m.GetMol()


def main():
    folder = tempfile.mkdtemp()
    path = os.path.join(folder, "chains.sdf")
    writer = Chem.SDWriter(path)
    writer.SetForceV3000(False)
    one = chain(1000)
    for i in range(1000):
        one.SetProp("_Name", "chain%d" % i)
        writer.write(one)
    writer.close()
    times = []
    for _ in range(3):
        start = time.perf_counter()
        count = sum(1 for m in Chem.SDMolSupplier(path, sanitize=False, removeHs=False) if m is not None)
        times.append(time.perf_counter() - start)
    print("SDMolSupplier unsanitised, %d molecules of %d atoms: best %.0f ms" % (count, one.GetNumAtoms(),
                                                                              1000 * min(times)))


if __name__ == "__main__":
    main()
