#!/usr/bin/python3
"""Random atom orders of NCI structures, for the canonical SMILES test.

    /usr/bin/python3 tools/smiles/make_random_orders.py

Takes the first 400 entries of rdkit-data's NCI/first_5K.smi that RDKit
reads, have no stereo marks and no more than 60 heavy atoms, and writes ten
random-order SMILES of each (MolToSmiles(doRandom=True), seeded) to
CLMacGUI/formats/tests/data/random_orders.txt, one molecule per line, tab
separated. The test asks that every order gives one canonical text.
"""
import os
import random

from rdkit import Chem, RDLogger

RDLogger.DisableLog('rdApp.*')
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
SOURCE = '/usr/share/RDKit/Data/NCI/first_5K.smi'
OUT = os.path.join(ROOT, 'CLMacGUI', 'formats', 'tests', 'data', 'random_orders.txt')


def main():
    random.seed(20261213)
    rows = []
    with open(SOURCE) as f:
        for line in f:
            smiles = line.split()[0]
            if '@' in smiles or '/' in smiles or '\\' in smiles:
                continue
            mol = Chem.MolFromSmiles(smiles)
            if mol is None or mol.GetNumAtoms() > 60 or len(Chem.GetMolFrags(mol)) != 1:
                continue
            orders = []
            for k in range(10):
                Chem.rdBase.SeedRandomNumberGenerator(random.randrange(1 << 30))
                orders.append(Chem.MolToSmiles(mol, canonical=False, doRandom=True, kekuleSmiles=False))
            rows.append('\t'.join(orders))
            if len(rows) == 400:
                break
    with open(OUT, 'w') as f:
        f.write('# ten random atom orders per NCI structure (tools/smiles/make_random_orders.py, RDKit %s)\n'
                % Chem.rdBase.rdkitVersion)
        f.write('\n'.join(rows) + '\n')
    print(len(rows), 'molecules')


if __name__ == '__main__':
    main()
