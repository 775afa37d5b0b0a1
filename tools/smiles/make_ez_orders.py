#!/usr/bin/python3
"""Atom orders of molecules with cis/trans double bonds, each with its
cis/trans labels, for the SMILES reader's and the canonical writer's E/Z
tests.

    /usr/bin/python3 tools/smiles/make_ez_orders.py

For each molecule of ez_molecules.py: the text as listed, RDKit's
canonical text and twelve random atom orders (MolToSmiles(doRandom=True),
seeded), which put marks wherever the order leaves them, often on a bond
written after its double-bond atom ('C(\\Cl)=C/C'). Each order is read
again by RDKit and must give the molecule's isomer (an order RDKit reads
back as another isomer, a ring-closure mark, is left out and named); its
labels are then taken from that reading. Writes CLMacGUI/formats/tests/data/ez_orders.txt,
one order a line:

    <molecule> TAB <text> TAB <label> <label> ...

where a label "i-a-b-j:c" (or ":t") says that atoms i and j, neighbours of
the double bond a=b, lie cis (trans) across it; atoms are numbered from 0
in the order of the text (as a SMILES reader makes them), i and j are the
neighbours of highest CIP rank.
"""
import os
import random
import sys

from rdkit import Chem, RDLogger

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ez_molecules import EZ_MOLECULES  # noqa: E402

RDLogger.DisableLog('rdApp.*')
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
OUT = os.path.join(ROOT, 'CLMacGUI', 'formats', 'tests', 'data', 'ez_orders.txt')
RANDOM_ORDERS = 12


def read(text):
    params = Chem.SmilesParserParams()
    params.removeHs = False
    return Chem.MolFromSmiles(text, params)


def labels(mol):
    """The cis/trans label of every stereo double bond, atoms in text order."""
    Chem.AssignStereochemistry(mol, cleanIt=True, force=True)
    out = []
    for bond in mol.GetBonds():
        stereo = bond.GetStereo()
        if stereo not in (Chem.BondStereo.STEREOE, Chem.BondStereo.STEREOZ):
            continue
        a, b = bond.GetBeginAtom(), bond.GetEndAtom()

        def best(atom, partner):
            others = [n for n in atom.GetNeighbors() if n.GetIdx() != partner.GetIdx()]
            return max(others, key=lambda n: int(n.GetProp('_CIPRank'))).GetIdx()

        out.append('%d-%d-%d-%d:%s' % (best(a, b), a.GetIdx(), b.GetIdx(), best(b, a),
                                      'c' if stereo == Chem.BondStereo.STEREOZ else 't'))
    return out


def fully_specified(mol):
    return all(info.specified == Chem.StereoSpecified.Specified for info in Chem.FindPotentialStereo(mol))


def main():
    random.seed(20261217)
    rows, left_out = [], []
    for name, smiles in EZ_MOLECULES:
        mol = read(smiles)
        if mol is None or not fully_specified(mol) or not labels(Chem.Mol(mol)):
            sys.exit('%s: not a molecule with every stereo element given' % name)
        isomer = Chem.MolToSmiles(mol)
        texts = [smiles, isomer]
        for _ in range(RANDOM_ORDERS):
            Chem.rdBase.SeedRandomNumberGenerator(random.randrange(1 << 30))
            texts.append(Chem.MolToSmiles(mol, canonical=False, doRandom=True))
        for text in texts:
            again = read(text)
            if again is None or Chem.MolToSmiles(again) != isomer:
                left_out.append('%s %s' % (name, text))
                continue
            rows.append('%s\t%s\t%s' % (name, text, ' '.join(labels(again))))
    with open(OUT, 'w') as f:
        f.write('# molecule, text, cis/trans labels i-a-b-j:c|t (tools/smiles/make_ez_orders.py, RDKit %s)\n'
                % Chem.rdBase.rdkitVersion)
        f.write('\n'.join(rows) + '\n')
    print(len(EZ_MOLECULES), 'molecules,', len(rows), 'texts')
    for entry in left_out:
        print('left out (RDKit reads its own order as another isomer):', entry)


if __name__ == '__main__':
    main()
