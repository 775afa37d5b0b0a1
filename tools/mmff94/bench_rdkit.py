#!/usr/bin/python3
"""Times RDKit's MMFFGetMoleculeProperties (MMFF94 typing and charges) on
the 761 molecules of the MMFF94 validation suite (dative representation),
for comparison with the mmff_typing_bench benchmark of mechanics/forcefield.
The molecules are built and sanitized once, outside the timed loop.

Usage: bench_rdkit.py [suite folder]
"""
import os
import sys
import time

from rdkit import Chem
from rdkit.Chem import AllChem

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_suite_fixture as fixture  # noqa: E402


def main():
    suite = sys.argv[1] if len(sys.argv) > 1 else os.path.join(fixture.REPO, '..', 'shared', 'data', 'mmff94')
    mols = fixture.read_mol2(os.path.join(suite, 'MMFF94_dative.mol2'))
    charges = fixture.read_fc(os.path.join(suite, 'MMFF94.fc_dative'))
    built = [fixture.build_rdkit_mol(atoms, bonds, charges.get(name, {})) for name, atoms, bonds in mols]
    built = [m for m in built if m is not None]
    # Real and CPU time, best of 20 passes each; on a loaded machine the CPU
    # time is the one to set beside the benchmark's CPU column.
    best = best_cpu = None
    for _ in range(20):
        start, start_cpu = time.perf_counter(), time.process_time()
        for mol in built:
            AllChem.MMFFGetMoleculeProperties(mol)
        elapsed, cpu = time.perf_counter() - start, time.process_time() - start_cpu
        best = elapsed if best is None else min(best, elapsed)
        best_cpu = cpu if best_cpu is None else min(best_cpu, cpu)
    print('RDKit MMFFGetMoleculeProperties: %d molecules in %.2f ms (best of 20): %.0f molecules/s; '
          'CPU %.2f ms (best of 20), %.2f us a molecule'
          % (len(built), best * 1000, len(built) / best, best_cpu * 1000, best_cpu * 1e6 / len(built)))


if __name__ == '__main__':
    main()
