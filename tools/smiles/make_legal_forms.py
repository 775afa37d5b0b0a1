#!/usr/bin/python3
"""Legal SMILES forms that other programs read and the reader once
refused: aromatic N-oxides written with a bare n=O, the wildcard '*'
outside brackets and as an atom of an aromatic ring, and atom classes
("[CH3:1]"). For each text RDKit's reading:

    /usr/bin/python3 tools/smiles/make_legal_forms.py

writes CLMacGUI/formats/tests/data/legal_forms.txt, one text per line:

    <text> TAB <RDKit canonical SMILES> TAB <atoms, hydrogens included>
           TAB <formal charges, nonzero, in atom order, e.g. "+1 -1">

RDKit reads n=O as the charge-separated [n+][O-] and '*' as a dummy atom
without hydrogens; a wildcard in a ring of aromatic atoms is one of them,
with a double bond in the Kekule structure where the ring needs one; an
atom class changes nothing of the molecule. Open Babel must read each text
too (checked here).
"""
import os
import subprocess

from rdkit import Chem, RDLogger

RDLogger.DisableLog('rdApp.*')
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
OUT = os.path.join(ROOT, 'CLMacGUI', 'formats', 'tests', 'data', 'legal_forms.txt')

TEXTS = [
    # pyridine N-oxide, written from either end and with a ring closure
    'O=n1ccccc1',
    'c1ccn(=O)cc1',
    'c1cccc[n]1=O',
    # 2-hydroxypyridine N-oxide, the =O after the ring digit
    'Oc1ccccn1=O',
    # acridine and quinoline N-oxides (fused rings)
    'O=n1c2ccccc2cc2ccccc12',
    'c1ccc2c(c1)ccc[n]2=O',
    # a diazine with one N-oxide, and 4-nitropyridine N-oxide
    'O=n1ccncc1',
    'O=n1ccc(cc1)[N+](=O)[O-]',
    # the charge-separated forms themselves
    '[O-][n+]1ccccc1',
    # the wildcard outside brackets
    '*C',
    'c1ccccc1*',
    '*c1ccccc1*',
    'C(*)(*)O',
    '*1CC1',
    '[*]C',
    # the wildcard as an atom of an aromatic ring: it takes the double bond
    # the ring's Kekule structure needs of it (benzene, naphthalene), or
    # none (the NH place of a pyrrole ring)
    '*1ccccc1',
    'c1cc*cc1',
    '[*]1ccccc1',
    '*1ccccc1C',
    'c1ccc2*ccc2c1',
    '*1ccc2ccccc2c1',
    'n1*cccc1',
    '*1ccc*cc1',
    '*1cccc1',
    '*1ccc[nH]1',
    '*1ccoc1',
    # atom classes, on bracket atoms of every kind
    '[CH3:1]O',
    '[*:1]C',
    '[NH4+:12]',
    'F[C@H:3](Cl)Br',
    '[13CH3:7]O',
    'c1cc[cH:2]cc1',
    '[*:1]c1ccccc1',
    '[CH3:1][CH2:2][OH:3]',
]


def charges(mol):
    return ' '.join('%+d' % a.GetFormalCharge() for a in mol.GetAtoms() if a.GetFormalCharge())


def main():
    lines = []
    for text in TEXTS:
        mol = Chem.MolFromSmiles(text)
        assert mol is not None, text
        babel = subprocess.run(['obabel', '-:' + text, '-ocan'], capture_output=True, text=True)
        assert babel.stdout.strip(), (text, babel.stderr)
        atoms = Chem.AddHs(mol).GetNumAtoms()
        lines.append('\t'.join([text, Chem.MolToSmiles(mol), str(atoms), charges(mol)]))
    with open(OUT, 'w') as out:
        out.write('# text, RDKit canonical SMILES, atoms with hydrogens, formal charges '
                  '(tools/smiles/make_legal_forms.py, RDKit %s)\n' % Chem.rdBase.rdkitVersion)
        out.write('\n'.join(lines) + '\n')
    print('\n'.join(lines))


if __name__ == '__main__':
    main()
