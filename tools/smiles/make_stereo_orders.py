#!/usr/bin/python3
"""Random atom orders of NCI structures with stereo marks, for the test of
the canonical SMILES writer's invariance under renumbering.

    /usr/bin/python3 tools/smiles/make_stereo_orders.py

Takes the first 500 entries of rdkit-data's NCI/first_5K.smi that RDKit
reads, are one piece of at most 60 heavy atoms, and of which at least half
carry stereo marks ('@', '/' or '\\'); writes ten random-order SMILES of
each (MolToSmiles(doRandom=True), seeded; the marks are kept, so every
order names the same stereoisomer) to
CLMacGUI/formats/tests/data/stereo_orders.txt, one molecule per line:

    <open> TAB <order 1> TAB ... TAB <order 10>

where <open> is 1 when the text leaves a stereo element unspecified (a
stereo centre or double bond RDKit finds, or the hydrogen of an acyclic
imine =N-H): the built structure then decides it, and another order of
the atoms may build the other isomer; else 0.
"""
import os
import random

from rdkit import Chem, RDLogger
from rdkit.Chem import rdmolops

RDLogger.DisableLog('rdApp.*')
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
SOURCE = '/usr/share/RDKit/Data/NCI/first_5K.smi'
OUT = os.path.join(ROOT, 'CLMacGUI', 'formats', 'tests', 'data', 'stereo_orders.txt')
WANTED = 500


def has_marks(smiles):
    return '@' in smiles or '/' in smiles or '\\' in smiles


def open_stereo(mol):
    """Whether the text leaves a stereo element open: one RDKit finds, or
    an acyclic imine C=N whose nitrogen carries a hydrogen (RDKit counts
    none there; our 3-D structure places that hydrogen cis or trans, and
    the canonical text says which)."""
    for info in Chem.FindPotentialStereo(mol):
        if info.specified == Chem.StereoSpecified.Unspecified:
            return True
    for bond in mol.GetBonds():
        if bond.GetBondType() != Chem.BondType.DOUBLE or bond.IsInRing():
            continue
        if bond.GetStereo() != Chem.BondStereo.STEREONONE:
            continue
        for n, c in ((bond.GetBeginAtom(), bond.GetEndAtom()), (bond.GetEndAtom(), bond.GetBeginAtom())):
            if n.GetAtomicNum() == 7 and n.GetTotalNumHs() == 1 and n.GetDegree() == 1 and c.GetDegree() == 3:
                return True
    return False


def main():
    random.seed(20261214)
    marked, plain = [], []
    with open(SOURCE) as f:
        for line in f:
            smiles = line.split()[0]
            mol = Chem.MolFromSmiles(smiles)
            if mol is None or mol.GetNumAtoms() > 60 or len(rdmolops.GetMolFrags(mol)) != 1:
                continue
            (marked if has_marks(smiles) else plain).append(mol)
    chosen = marked[:WANTED // 2]
    chosen += plain[:WANTED - len(chosen)]
    rows = []
    for mol in chosen:
        orders = []
        for _ in range(10):
            Chem.rdBase.SeedRandomNumberGenerator(random.randrange(1 << 30))
            orders.append(Chem.MolToSmiles(mol, canonical=False, doRandom=True, kekuleSmiles=False))
        rows.append('\t'.join(['1' if open_stereo(mol) else '0'] + orders))
    with open(OUT, 'w') as f:
        f.write('# open-stereo flag, then ten random atom orders per NCI structure '
                '(tools/smiles/make_stereo_orders.py, RDKit %s)\n' % Chem.rdBase.rdkitVersion)
        f.write('\n'.join(rows) + '\n')
    print(len(rows), 'molecules,', sum(r.startswith('1') for r in rows), 'with open stereo')


if __name__ == '__main__':
    main()
