#!/usr/bin/python3
"""Times RDKit's MMFF94 set-up and one single point (MMFFGetMoleculeProperties,
MMFFGetMoleculeForceField without non-bonded cut-off, CalcEnergy) on the 761
molecules of the MMFF94 validation suite (dative representation), for
comparison with the mmff_setup_bench benchmark of mechanics/forcefield.
The molecules are built, sanitized and given their coordinates once,
outside the timed loop.

Usage: bench_setup_rdkit.py [suite folder]
"""
import os
import sys
import time

from rdkit import Chem
from rdkit.Chem import AllChem
from rdkit.Geometry import Point3D

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_suite_fixture as fixture  # noqa: E402


def main():
    suite = sys.argv[1] if len(sys.argv) > 1 else os.path.join(fixture.REPO, '..', 'shared', 'data', 'mmff94')
    mols = fixture.read_mol2(os.path.join(suite, 'MMFF94_dative.mol2'))
    charges = fixture.read_fc(os.path.join(suite, 'MMFF94.fc_dative'))
    built = []
    for name, atoms, bonds in mols:
        mol = fixture.build_rdkit_mol(atoms, bonds, charges.get(name, {}))
        if mol is None:
            continue
        conf = Chem.Conformer(mol.GetNumAtoms())
        for i, a in enumerate(atoms):
            conf.SetAtomPosition(i, Point3D(a[2], a[3], a[4]))
        mol.AddConformer(conf, assignId=True)
        built.append(mol)
    best = None
    for _ in range(10):
        start = time.perf_counter()
        for mol in built:
            props = AllChem.MMFFGetMoleculeProperties(mol)
            ff = AllChem.MMFFGetMoleculeForceField(mol, props, nonBondedThresh=1000.0,
                                                   ignoreInterfragInteractions=False)
            ff.CalcEnergy()
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    print('RDKit set-up + single point: %d molecules in %.1f ms (best of 10): %.3f ms per molecule'
          % (len(built), best * 1000, best * 1000 / len(built)))


if __name__ == '__main__':
    main()
