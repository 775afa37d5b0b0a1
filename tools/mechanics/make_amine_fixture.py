#!/usr/bin/python3
"""Builds outside/ov_mechanics/tests/data/mmff_amines.txt: small amines and
nitrogen compounds, each minimized with RDKit under MMFF94 and under MMFF94s
(ETKDG conformer, seed 7, then MMFFOptimizeMolecule of that variant to
convergence), with RDKit's energy of the same variant there. Such minima are
symmetric only within the symmetry search's tolerance; the mechanics job
test runs OPT and SOPT on them.

The saturated amines have the same energy in both variants. The N-aryl
amines, the amides and the enamine do not: the variants differ in the
out-of-plane and torsion constants of a nitrogen next to a double bond or
an aromatic ring (aniline at its MMFF94 minimum: 6.90 kcal/mol under MMFF94,
9.74 under MMFF94s), so an energy checked against the wrong variant shows.
Anilinium, pyrrole and the sulfonamide hold nitrogens both variants treat
alike.

Format (text):
  M <SMILES> <atoms> <charge> <variant: MMFF94 or MMFF94s> <RDKit energy, kcal/mol>
  A <atomic number> <x> <y> <z>
  B <a> <b> <order>      (1-based atoms, Kekule bonds)

Usage: make_amine_fixture.py [output]
"""
import os
import sys

from rdkit import Chem
from rdkit.Chem import AllChem

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))

MOLECULES = ['N', 'CN', 'CCN', 'CNC', 'CN(C)C', 'CC(C)N',
             'Nc1ccccc1', 'CNc1ccccc1', 'CN(C)c1ccccc1', 'Nc1ccc(cc1)[N+](=O)[O-]', 'Cc1ccccc1N',
             'CC(=O)Nc1ccccc1', 'NC(=O)c1ccccc1', 'CNC(C)=O', 'C=CN(C)C',
             '[NH3+]c1ccccc1', 'c1cc[nH]c1', 'NS(=O)(=O)c1ccccc1']
VARIANTS = ['MMFF94', 'MMFF94s']


def minimized(smiles, variant):
    mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
    if AllChem.EmbedMolecule(mol, randomSeed=7) != 0:
        sys.exit('no conformer for ' + smiles)
    if AllChem.MMFFOptimizeMolecule(mol, mmffVariant=variant, maxIters=10000) != 0:
        sys.exit('not converged: %s %s' % (smiles, variant))
    props = AllChem.MMFFGetMoleculeProperties(mol, mmffVariant=variant)
    return mol, AllChem.MMFFGetMoleculeForceField(mol, props).CalcEnergy()


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(REPO, 'outside', 'ov_mechanics', 'tests', 'data',
                                                           'mmff_amines.txt')
    orders = {Chem.BondType.SINGLE: 1, Chem.BondType.DOUBLE: 2, Chem.BondType.TRIPLE: 3}
    lines = []
    for smiles in MOLECULES:
        for variant in VARIANTS:
            mol, energy = minimized(smiles, variant)
            Chem.Kekulize(mol, clearAromaticFlags=True)
            conf = mol.GetConformer()
            lines.append('M %s %d %d %s %.8f' % (smiles, mol.GetNumAtoms(), Chem.GetFormalCharge(mol), variant,
                                                 energy))
            for i, a in enumerate(mol.GetAtoms()):
                p = conf.GetAtomPosition(i)
                lines.append('A %d %.8f %.8f %.8f' % (a.GetAtomicNum(), p.x, p.y, p.z))
            for b in mol.GetBonds():
                lines.append('B %d %d %d' % (b.GetBeginAtomIdx() + 1, b.GetEndAtomIdx() + 1, orders[b.GetBondType()]))
    with open(out, 'w') as f:
        f.write('\n'.join(lines) + '\n')
    print('%d molecules, %d variants' % (len(MOLECULES), len(VARIANTS)), file=sys.stderr)


if __name__ == '__main__':
    main()
