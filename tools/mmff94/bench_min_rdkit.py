#!/usr/bin/python3
"""Times RDKit's MMFFOptimizeMolecule (typing, set-up and minimization;
MMFF94s, no non-bonded cut-off, with the interactions between fragments,
repeated until converged) on the MMFF94s molecules of the validation suite
from their suite geometries, for comparison with the mmff_suite_min_bench
benchmark of mechanics/driver. The molecules are built and sanitized once,
outside the timed loop; each timed run starts from the suite geometry.

Usage: bench_min_rdkit.py [suite folder]
"""
import os
import sys
import time

from rdkit import Chem, RDLogger
from rdkit.Chem import AllChem
from rdkit.Geometry import Point3D

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_energy_fixture import read_energies, read_log  # noqa: E402
from make_suite_fixture import REPO, build_rdkit_mol, read_fc, read_mol2  # noqa: E402

RDLogger.DisableLog('rdApp.*')


def suite_molecules(suite):
    """(molecule, start positions) of every suite molecule RDKit sets up."""
    mols = read_mol2(os.path.join(suite, 'MMFF94s_dative.mol2'))
    charges = read_fc(os.path.join(suite, 'MMFF94.fc_dative'))
    totals = read_energies(os.path.join(suite, 'MMFF94s.energies'))
    log = read_log(os.path.join(suite, 'MMFF94s_bmin.log'))
    built = []
    for name, atoms, bonds in mols:
        if name not in totals or name not in log:
            continue
        mol = build_rdkit_mol(atoms, bonds, charges.get(name, {}))
        if mol is None or not AllChem.MMFFHasAllMoleculeParams(mol):
            continue
        start = [Point3D(a[2], a[3], a[4]) for a in atoms]
        mol.AddConformer(Chem.Conformer(mol.GetNumAtoms()), assignId=True)
        built.append((mol, start))
    return built


def main():
    suite = sys.argv[1] if len(sys.argv) > 1 else os.path.join(REPO, '..', 'shared', 'data', 'mmff94')
    built = suite_molecules(suite)
    best = None
    for _ in range(5):
        elapsed = 0.0
        for mol, start in built:
            conf = mol.GetConformer()
            for i, p in enumerate(start):
                conf.SetAtomPosition(i, p)
            t = time.perf_counter()
            while AllChem.MMFFOptimizeMolecule(mol, mmffVariant='MMFF94s', maxIters=100000, nonBondedThresh=1000.0,
                                               ignoreInterfragInteractions=False) != 0:
                pass
            elapsed += time.perf_counter() - t
        best = elapsed if best is None else min(best, elapsed)
    print('RDKit MMFFOptimizeMolecule (MMFF94s): %d molecules in %.1f ms (best of 5): %.3f ms per molecule'
          % (len(built), best * 1000, best * 1000 / len(built)))


if __name__ == '__main__':
    main()
