#!/usr/bin/python3
"""The PDB file of the PDB reading benchmark, and the reference timings.

Puts the ten models of freesasa's 1d3z.pdb and the ten of 2jo4.pdb side by
side as twenty chains (A-T) of one model, 23,750 atoms renumbered from 1,
then times (processor time) reading it with RDKit's MolFromPDBFile
(hydrogens kept, as our reader keeps them; sanitised, its default, which
fails on the superposed models' proximity bonds after reading them) and
with Open Babel (pybel): RDKit the best of five, Open Babel once (it takes
minutes), on one core.

    taskset -c 3 /usr/bin/python3 tools/formats/pdb_bench_data.py [OUT.pdb]

OUT defaults to /tmp/ov_bench/pdb_23750.pdb, where pdb_bench looks
(OV_BENCH_PDB overrides it). The file is not committed (about 1.9 MB).
Needs freesasa, python3-rdkit and python3-openbabel.
"""
import os
import sys
import time

from openbabel import pybel
from rdkit import Chem

SOURCES = ["/usr/share/freesasa/test-data/1d3z.pdb", "/usr/share/freesasa/test-data/2jo4.pdb"]
CHAINS = "ABCDEFGHIJKLMNOPQRST"


def make(out):
    os.makedirs(os.path.dirname(out), exist_ok=True)
    lines, serial, chain = [], 0, -1
    for source in SOURCES:
        for line in open(source):
            if line.startswith("MODEL"):
                chain += 1
            elif line.startswith(("ATOM", "HETATM")):
                serial += 1
                lines.append("%s%5d%s%s%s" % (line[:6], serial, line[11:21], CHAINS[chain], line[22:]))
            elif line.startswith("ENDMDL"):
                lines.append("TER\n")
    lines.append("END\n")
    with open(out, "w") as f:
        f.writelines(lines)
    return serial


def best(run, times=5):
    result = None
    for _ in range(times):
        start = time.process_time()
        run()
        elapsed = time.process_time() - start
        result = elapsed if result is None else min(result, elapsed)
    return result


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "/tmp/ov_bench/pdb_23750.pdb"
    atoms = make(out)
    print("%s: %d atoms" % (out, atoms))
    pybel.ob.obErrorLog.SetOutputLevel(0)
    rdkit = best(lambda: Chem.MolFromPDBFile(out, removeHs=False))
    print("RDKit MolFromPDBFile: %.1f ms" % (rdkit * 1000))
    # Open Babel perceives bonds by distance among the superposed models:
    # minutes per read, so one.
    obabel = best(lambda: next(pybel.readfile("pdb", out)), times=1)
    print("Open Babel (pybel): %.1f ms" % (obabel * 1000))


if __name__ == "__main__":
    main()
