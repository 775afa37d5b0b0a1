#!/usr/bin/python3
"""Builds mechanics/driver/tests/data/mmff94s_min.txt.gz, RDKit's MMFF94s
minima of the MMFF94s molecules of the validation suite (dative form), the
reference of the minimizer's suite test.

Each molecule starts from its suite geometry and is minimized with RDKit's
MMFFOptimizeMolecule (python3-rdkit, Debian), MMFF94s, without non-bonded
cut-off and with the interactions between fragments (as the LONGVDW run of
the minimizer), repeated until RDKit reports convergence.

Format (text, gzip), one line per molecule:
  M <name> <energy> <3n coordinates of the minimum>
    energy: RDKit's MMFF94s energy at its minimum (kcal/mol)
  F <name>   RDKit could not set the molecule up (no types or no minimum)

Usage: make_min_fixture.py [suite folder] [output]
"""
import gzip
import os
import sys

from rdkit import Chem, RDLogger
from rdkit.Chem import AllChem
from rdkit.Geometry import Point3D

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_energy_fixture import read_energies, read_log  # noqa: E402
from make_suite_fixture import build_rdkit_mol, read_fc, read_mol2  # noqa: E402

RDLogger.DisableLog('rdApp.*')

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))


def rdkit_minimum(atoms, bonds, charges):
    mol = build_rdkit_mol(atoms, bonds, charges)
    if mol is None:
        return None
    conf = Chem.Conformer(mol.GetNumAtoms())
    for i, a in enumerate(atoms):
        conf.SetAtomPosition(i, Point3D(a[2], a[3], a[4]))
    mol.AddConformer(conf, assignId=True)
    if not AllChem.MMFFHasAllMoleculeParams(mol):
        return None
    for _ in range(1000):
        if AllChem.MMFFOptimizeMolecule(mol, mmffVariant='MMFF94s', maxIters=100000, nonBondedThresh=1000.0,
                                        ignoreInterfragInteractions=False) == 0:
            break
    else:
        return None
    props = AllChem.MMFFGetMoleculeProperties(mol, mmffVariant='MMFF94s')
    ff = AllChem.MMFFGetMoleculeForceField(mol, props, nonBondedThresh=1000.0, ignoreInterfragInteractions=False)
    pos = mol.GetConformer().GetPositions()
    return ff.CalcEnergy(), [c for p in pos for c in p]


def main():
    suite = sys.argv[1] if len(sys.argv) > 1 else os.path.join(REPO, '..', 'shared', 'data', 'mmff94')
    out = sys.argv[2] if len(sys.argv) > 2 else os.path.join(REPO, 'mechanics', 'driver', 'tests', 'data',
                                                           'mmff94s_min.txt.gz')
    dative_s = read_mol2(os.path.join(suite, 'MMFF94s_dative.mol2'))
    fc_d = read_fc(os.path.join(suite, 'MMFF94.fc_dative'))
    totals_s = read_energies(os.path.join(suite, 'MMFF94s.energies'))
    log_s = read_log(os.path.join(suite, 'MMFF94s_bmin.log'))
    lines = []
    for name, atoms, bonds in dative_s:
        if name not in totals_s or name not in log_s:
            continue
        r = rdkit_minimum(atoms, bonds, fc_d.get(name, {}))
        if r is None:
            lines.append('F %s' % name)
            continue
        lines.append('M %s %.6f %s' % (name, r[0], ' '.join('%.5f' % c for c in r[1])))
    with gzip.open(out, 'wt', compresslevel=9) as f:
        f.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
