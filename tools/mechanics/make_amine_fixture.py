#!/usr/bin/python3
"""Builds outside/ov_mechanics/tests/data/mmff_amines.txt: small amines
minimized with RDKit's MMFF94 (ETKDG conformer, seed 7, then
MMFFOptimizeMolecule to convergence), with RDKit's MMFF94 energy there.
Such minima are symmetric only within the symmetry search's tolerance; the
mechanics job test runs OPT and SOPT on them.

Format (text):
  M <SMILES> <atoms> <RDKit MMFF94 energy, kcal/mol>
  A <atomic number> <x> <y> <z>
  B <a> <b> <order>      (1-based atoms)

Usage: make_amine_fixture.py [output]
"""
import os
import sys

from rdkit import Chem
from rdkit.Chem import AllChem

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))

AMINES = ['N', 'CN', 'CCN', 'CNC', 'CN(C)C', 'CC(C)N']


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(REPO, 'outside', 'ov_mechanics', 'tests', 'data',
                                                           'mmff_amines.txt')
    lines = []
    for smiles in AMINES:
        mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
        if AllChem.EmbedMolecule(mol, randomSeed=7) != 0:
            sys.exit('no conformer for ' + smiles)
        if AllChem.MMFFOptimizeMolecule(mol, maxIters=10000) != 0:
            sys.exit('not converged: ' + smiles)
        props = AllChem.MMFFGetMoleculeProperties(mol)
        energy = AllChem.MMFFGetMoleculeForceField(mol, props).CalcEnergy()
        Chem.Kekulize(mol, clearAromaticFlags=True)
        conf = mol.GetConformer()
        lines.append('M %s %d %.8f' % (smiles, mol.GetNumAtoms(), energy))
        for i, a in enumerate(mol.GetAtoms()):
            p = conf.GetAtomPosition(i)
            lines.append('A %d %.8f %.8f %.8f' % (a.GetAtomicNum(), p.x, p.y, p.z))
        orders = {Chem.BondType.SINGLE: 1, Chem.BondType.DOUBLE: 2, Chem.BondType.TRIPLE: 3}
        for b in mol.GetBonds():
            lines.append('B %d %d %d' % (b.GetBeginAtomIdx() + 1, b.GetEndAtomIdx() + 1, orders[b.GetBondType()]))
    with open(out, 'w') as f:
        f.write('\n'.join(lines) + '\n')
    print('%d amines' % len(AMINES), file=sys.stderr)


if __name__ == '__main__':
    main()
