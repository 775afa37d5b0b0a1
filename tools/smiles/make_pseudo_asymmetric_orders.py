#!/usr/bin/python3
"""Stereoisomers of chains with a pseudo-asymmetric centre, in random atom
orders, for the test that the canonical SMILES writer tells them apart.

    /usr/bin/python3 tools/smiles/make_pseudo_asymmetric_orders.py

Each parent (pentitols, 2,3,4-trihydroxyglutaric acids, 2,4-dichloropentan-
3-ol, 4-fluoroheptane-2,6-diol) has a middle carbon whose two branches are
alike in constitution. With both outer centres marked and the middle one in
either configuration RDKit finds four stereoisomers: two meso forms that
differ only at the middle carbon (ribitol and xylitol; its CIP label r or
s) and the two enantiomers of the chiral form (the arabitols), whose middle
carbon is no stereo centre. Writes
CLMacGUI/formats/tests/data/pseudo_asymmetric_orders.txt, one stereoisomer
per line:

    <RDKit canonical SMILES> TAB <CIP labels> TAB <order 1> ... TAB <order 6>

The orders are MolToSmiles(doRandom=True) of the isomer, seeded, so each
names the same stereoisomer; two lines name the same molecule exactly when
their first fields are equal.

    /usr/bin/python3 tools/smiles/make_pseudo_asymmetric_orders.py --check

runs our conversions instead (build/CLMacGUI/formats/smiles_report, built
with `cmake --build --preset default --target smiles_report`) on the first
order of each line and has RDKit read our molfiles of the built structure
and of its canonical text read back (configurations from the 3-D
coordinates): each must be RDKit's stereoisomer of the line.
"""
import itertools
import os
import random
import subprocess
import sys
import tempfile

from rdkit import Chem, RDLogger
from rdkit.Chem import rdCIPLabeler

RDLogger.DisableLog('rdApp.*')
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
OUT = os.path.join(ROOT, 'CLMacGUI', 'formats', 'tests', 'data', 'pseudo_asymmetric_orders.txt')
ORDERS = 6

# Three marked centres, the middle one between branches alike in
# constitution.
PARENTS = [
    'OC[C{}H](O)[C{}H](O)[C{}H](O)CO',                   # pentitols
    'OC(=O)[C{}H](O)[C{}H](O)[C{}H](O)C(=O)O',           # trihydroxyglutaric acids
    'C[C{}H](Cl)[C{}H](O)[C{}H](C)Cl',                   # 2,4-dichloropentan-3-ols
    'C[C{}H](O)C[C{}H](F)C[C{}H](C)O',                   # branches alike two bonds out
]


def labels(mol):
    rdCIPLabeler.AssignCIPLabels(mol)
    return ','.join(a.GetProp('_CIPCode') for a in mol.GetAtoms() if a.HasProp('_CIPCode'))


def main():
    random.seed(20261218)
    lines = []
    for parent in PARENTS:
        isomers = {}
        for marks in itertools.product(['@', '@@'], repeat=3):
            mol = Chem.MolFromSmiles(parent.format(*marks))
            isomers.setdefault(Chem.MolToSmiles(mol), mol)
        assert len(isomers) == 4, parent
        for canonical, mol in sorted(isomers.items()):
            orders = []
            for _ in range(ORDERS):
                Chem.rdBase.SeedRandomNumberGenerator(random.randrange(1 << 30))
                text = Chem.MolToSmiles(mol, doRandom=True)
                assert Chem.MolToSmiles(Chem.MolFromSmiles(text)) == canonical
                orders.append(text)
            lines.append('\t'.join([canonical, labels(Chem.MolFromSmiles(canonical))] + orders))
    with open(OUT, 'w') as out:
        out.write('# RDKit canonical SMILES, CIP labels, %d random atom orders '
                  '(tools/smiles/make_pseudo_asymmetric_orders.py, RDKit %s)\n' % (ORDERS, Chem.rdBase.rdkitVersion))
        out.write('\n'.join(lines) + '\n')
    print('\n'.join(lines))


def check():
    """Our structures of the first order of each line, as RDKit reads them."""
    report = os.path.join(ROOT, 'build', 'CLMacGUI', 'formats', 'smiles_report')
    rows = [line.rstrip('\n').split('\t') for line in open(OUT) if not line.startswith('#')]
    with tempfile.TemporaryDirectory() as folder:
        texts = os.path.join(folder, 'in.txt')
        with open(texts, 'w') as out:
            out.write('\n'.join(row[2] for row in rows) + '\n')
        subprocess.run([report, 'canon', texts, os.path.join(folder, 'out.txt'), folder], check=True)
        wrong = 0
        for index, row in enumerate(rows):
            for suffix in ('.mol', '.again.mol'):
                mol = Chem.MolFromMolFile(os.path.join(folder, '%d%s' % (index, suffix)), removeHs=False)
                Chem.AssignStereochemistryFrom3D(mol)
                got = Chem.MolToSmiles(Chem.RemoveHs(mol))
                if got != row[0]:
                    wrong += 1
                    print('%s%s: RDKit reads %s' % (row[0], suffix, got))
    print('%d of %d structures are not the line\'s stereoisomer' % (wrong, 2 * len(rows)))
    return wrong == 0


if __name__ == '__main__':
    if '--check' in sys.argv[1:]:
        sys.exit(0 if check() else 1)
    main()
