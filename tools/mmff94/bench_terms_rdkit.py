#!/usr/bin/python3
"""Times RDKit's MMFF94 CalcEnergy + CalcGrad on the systems of the
energy_dispatch_bench benchmark (mechanics/driver/bench): each molecule of
the term oracle (mechanics/energy/tests/data/mmff94_terms.txt.gz) alone,
and a cluster of about 2,000 atoms of copies of them, each moved to put its
centroid on a 12 Angstrom lattice, with every non-bonded pair (no cut-off).

Usage: bench_terms_rdkit.py [suite folder]
"""
import gzip
import os
import sys
import time

from rdkit import Chem
from rdkit.Chem import AllChem
from rdkit.Geometry import Point3D

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_suite_fixture as suite  # noqa: E402


def oracle_names():
    path = os.path.join(suite.REPO, 'mechanics', 'energy', 'tests', 'data', 'mmff94_terms.txt.gz')
    names = []
    with gzip.open(path, 'rt') as f:
        for line in f:
            w = line.split()
            if w and w[0] == 'M' and w[3] == 'MMFF94':
                names.append(w[1])
    return names


def molecules(folder, names):
    mols = {name: (atoms, bonds) for name, atoms, bonds in suite.read_mol2(os.path.join(folder, 'MMFF94_dative.mol2'))}
    charges = suite.read_fc(os.path.join(folder, 'MMFF94.fc_dative'))
    out = []
    for name in names:
        atoms, bonds = mols[name]
        mol = suite.build_rdkit_mol(atoms, bonds, charges.get(name, {}))
        conf = Chem.Conformer(mol.GetNumAtoms())
        for i, (_, _, x, y, z, _) in enumerate(atoms):
            conf.SetAtomPosition(i, (x, y, z))
        mol.AddConformer(conf, assignId=True)
        out.append(mol)
    return out


def moved(mol, at):
    m = Chem.Mol(mol)
    conf = m.GetConformer()
    pos = conf.GetPositions()
    c = pos.mean(axis=0)
    for i, p in enumerate(pos):
        conf.SetAtomPosition(i, Point3D(*(p - c + at)))
    return m


def best_time(ffs, repeats=20):
    best = None
    for _ in range(repeats):
        start = time.perf_counter()
        for ff in ffs:
            ff.CalcEnergy()
            ff.CalcGrad()
        t = time.perf_counter() - start
        best = t if best is None else min(best, t)
    return best


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(suite.REPO, '..', 'shared', 'data', 'mmff94')
    mols = molecules(folder, oracle_names())
    ffs = []
    for m in mols:
        props = AllChem.MMFFGetMoleculeProperties(m)
        ffs.append(AllChem.MMFFGetMoleculeForceField(m, props, nonBondedThresh=1e4, ignoreInterfragInteractions=False))
    t = best_time(ffs)
    print('suite molecules: %.2f us per evaluation (%d molecules)' % (t / len(ffs) * 1e6, len(ffs)))
    cluster, atoms, c = None, 0, 0
    while atoms < 2000:
        at = (12.0 * (c % 6), 12.0 * ((c // 6) % 6), 12.0 * (c // 36))
        m = moved(mols[c % len(mols)], at)
        cluster = m if cluster is None else Chem.CombineMols(cluster, m)
        atoms += m.GetNumAtoms()
        c += 1
    props = AllChem.MMFFGetMoleculeProperties(cluster)
    ff = AllChem.MMFFGetMoleculeForceField(cluster, props, nonBondedThresh=1e4, ignoreInterfragInteractions=False)
    t = best_time([ff], repeats=5)
    print('cluster of %d atoms: %.2f ms per evaluation' % (atoms, t * 1e3))


if __name__ == '__main__':
    main()
