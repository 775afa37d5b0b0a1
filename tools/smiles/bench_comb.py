#!/usr/bin/python3
"""Times the comb "C(CCCCCCC)" repeated N times built in 3-D: RDKit's
MolFromSmiles + AddHs + seeded EmbedMolecule beside scaling_bench's
BM_SmilesBranches (the bench preset's build), in one run, CPU time.

    tools/smiles/bench_comb.py build-bench/CLMacGUI/formats/scaling_bench 25 1000 2000

(the bench has 1,000 to 8,000 teeth; a size it lacks shows as nan)

RDKit's embedding of the comb is slow and fails already at 25 teeth (602
atoms: status -1 after 36 s of CPU on the machine of the first run), and
its distance bounds are a full matrix of the atoms (4.6 GB at 1,000
teeth), so it is timed only up to 50 teeth; larger combs are timed in
scaling_bench alone."""

import re
import subprocess
import sys
import time

from rdkit import Chem, RDLogger
from rdkit.Chem import AllChem

RDLogger.DisableLog("rdApp.*")
RDKIT_LIMIT = 50


def rdkit_seconds(teeth):
    start = time.process_time()
    mol = Chem.AddHs(Chem.MolFromSmiles("C(CCCCCCC)" * teeth))
    status = AllChem.EmbedMolecule(mol, randomSeed=42)
    return time.process_time() - start, mol.GetNumAtoms(), status


def ours_seconds(bench, teeth):
    out = subprocess.run([bench, "--benchmark_filter=BM_SmilesBranches/%d$" % teeth, "--benchmark_repetitions=1",
                          "--benchmark_format=console"], capture_output=True, text=True, check=True).stdout
    found = re.search(r"BM_SmilesBranches/%d\s+\S+ ms\s+(\S+) ms" % teeth, out)
    return float(found.group(1)) / 1e3 if found else float("nan")


bench = sys.argv[1]
for teeth in [int(n) for n in sys.argv[2:]]:
    line = "teeth %5d  OrvantaModel %7.2f s" % (teeth, ours_seconds(bench, teeth))
    if teeth <= RDKIT_LIMIT:
        seconds, atoms, status = rdkit_seconds(teeth)
        line += "  RDKit %s EmbedMolecule %7.2f s (%d atoms, status %d)" % (Chem.rdBase.rdkitVersion, seconds, atoms,
                                                                             status)
    print(line, flush=True)
