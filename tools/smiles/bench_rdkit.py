#!/usr/bin/python3
"""Times RDKit's sanitised MolFromSmiles on the SMILES reference list, on
one core, for comparison with the formats_bench program (bench preset).
Prints the best of five passes in microseconds per SMILES."""

import os
import time

from rdkit import Chem, RDLogger

RDLogger.DisableLog("rdApp.*")
HERE = os.path.dirname(os.path.abspath(__file__))
LIST = os.path.join(HERE, "..", "..", "CLMacGUI", "formats", "tests", "data", "smiles_reference.txt")

smiles = [line.split("\t")[0] for line in open(LIST) if line.strip() and not line.startswith("#")]
best = None
for _ in range(5):
    start = time.perf_counter()
    for s in smiles:
        Chem.MolFromSmiles(s)
    elapsed = time.perf_counter() - start
    best = elapsed if best is None else min(best, elapsed)
print("RDKit %s MolFromSmiles (sanitised): %d SMILES, %.1f us per SMILES" %
      (Chem.rdBase.rdkitVersion, len(smiles), best / len(smiles) * 1e6))
