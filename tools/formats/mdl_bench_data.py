#!/usr/bin/python3
"""The SD file of the MDL reading benchmark, and the reference timings.

Embeds every SMILES of rdkit-data's first_5K.smi twice (ETKDG, random seeds
1 and 2), hydrogens included, into one SD file of up to 10,000 records
(molecules that fail to embed are left out), then times reading it with
RDKit's sanitised SDMolSupplier and with Open Babel (pybel), one core.

    /usr/bin/python3 tools/formats/mdl_bench_data.py [OUT.sdf]

OUT defaults to /tmp/ov_bench/sd_10000.sdf, where formats_bench looks
(OV_BENCH_SD overrides it). The file is not committed (about 30 MB).
Needs python3-rdkit, python3-openbabel and rdkit-data.
"""
import os
import sys
import time

from rdkit import Chem
from rdkit.Chem import AllChem

SOURCE = "/usr/share/RDKit/Data/NCI/first_5K.smi"


def make(out):
    os.makedirs(os.path.dirname(out), exist_ok=True)
    writer = Chem.SDWriter(out)
    written = 0
    for line in open(SOURCE):
        parts = line.split()
        if not parts:
            continue
        mol = Chem.MolFromSmiles(parts[0])
        if mol is None:
            continue
        mol = Chem.AddHs(mol)
        for seed in (1, 2):
            params = AllChem.ETKDGv3()
            params.randomSeed = seed
            try:
                if AllChem.EmbedMolecule(mol, params) != 0:
                    continue
            except RuntimeError:  # an invariant of the bounds matrix: left out
                continue
            mol.SetProp("_Name", "%s_%d" % (parts[1] if len(parts) > 1 else "m", seed))
            writer.write(mol)
            written += 1
    writer.close()
    return written


def best_of(runs, read):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        count = read()
        times.append(time.perf_counter() - start)
    return min(times), count


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "/tmp/ov_bench/sd_10000.sdf"
    if not os.path.exists(out):
        print("records written:", make(out))
    rdkit_time, n = best_of(3, lambda: sum(1 for m in Chem.SDMolSupplier(out, sanitize=True, removeHs=False) if m))
    print("RDKit SDMolSupplier (sanitised): %.3f s for %d molecules" % (rdkit_time, n))
    from openbabel import pybel
    ob_time, n = best_of(3, lambda: sum(1 for _ in pybel.readfile("sdf", out)))
    print("Open Babel pybel.readfile: %.3f s for %d molecules" % (ob_time, n))


if __name__ == "__main__":
    main()
