#!/usr/bin/python3
"""Times RDKit on the SMILES reference list for comparison with the
formats_bench program (bench preset): MolToSmiles with explicit hydrogens
(against PutToSmiles) and MolFromSmiles + AddHs + seeded EmbedMolecule
(against GetFromSmiles), one core, with the share of structures embedded.
CPU time, so that other load on the machine does not count.
Prints microseconds (or milliseconds) per SMILES."""

import os
import time

from rdkit import Chem, RDLogger
from rdkit.Chem import AllChem

RDLogger.DisableLog("rdApp.*")
HERE = os.path.dirname(os.path.abspath(__file__))
LIST = os.path.join(HERE, "..", "..", "CLMacGUI", "formats", "tests", "data", "smiles_reference.txt")

smiles = [line.split("\t")[0] for line in open(LIST) if line.strip() and not line.startswith("#")]
mols = [Chem.AddHs(m) for m in (Chem.MolFromSmiles(s) for s in smiles) if m is not None]
start = time.process_time()
for m in mols:
    Chem.MolToSmiles(m)
print("RDKit %s MolToSmiles with hydrogens: %.1f us per molecule" %
      (Chem.rdBase.rdkitVersion, (time.process_time() - start) / len(mols) * 1e6))
subset = smiles[:: max(1, len(smiles) // 500)]
ok = 0
start = time.process_time()
for s in subset:
    m = Chem.MolFromSmiles(s)
    if m is None:
        continue
    m = Chem.AddHs(m)
    ok += AllChem.EmbedMolecule(m, randomSeed=42) == 0
elapsed = time.process_time() - start
print("RDKit MolFromSmiles + AddHs + EmbedMolecule: %.2f ms per SMILES, %d of %d embedded" %
      (elapsed / len(subset) * 1e3, ok, len(subset)))
