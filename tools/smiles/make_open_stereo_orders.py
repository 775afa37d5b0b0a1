#!/usr/bin/python3
"""Twenty random atom orders of molecules whose stereo is open or stated.

    /usr/bin/python3 tools/smiles/make_open_stereo_orders.py

Each molecule below is written by RDKit in twenty random atom orders
(MolToSmiles(doRandom=True), seeded), its stereo marks kept where the text
states them. Writes CLMacGUI/formats/tests/data/open_stereo_orders.txt, one
molecule a line, tab separated:

    NAME  CENTRES  DOUBLE  ORDER1 ... ORDER20

CENTRES is the number of tetrahedral marks RDKit's canonical text carries
(the configurations the text states), DOUBLE 1 when it carries a cis/trans
mark. The test asks that every order gives one canonical text, which marks
what the text states and nothing it leaves open.
"""
import os
import random

from rdkit import Chem, RDLogger

RDLogger.DisableLog('rdApp.*')
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
OUT = os.path.join(ROOT, 'CLMacGUI', 'formats', 'tests', 'data', 'open_stereo_orders.txt')
ORDERS = 20

MOLECULES = [
    # Stereo left open: the build chooses, the text must not say.
    ('ketoester_open', 'CCOC(=O)C(C(C)C)C(=O)CC(C)C'),
    ('benzylcyclohexanol_open', 'OC1CCCCC1Cc1ccccc1'),
    ('octanol_open', 'CCCCCCC(C)O'),
    ('menthol_open', 'CC(C)C1CCC(C)CC1O'),
    ('phenylalanine_open', 'NC(Cc1ccccc1)C(=O)O'),
    ('dimethylhexane_open', 'CCC(C)C(C)CC'),
    ('ethylmethylcyclohexane_open', 'CCC1CCC(C)CC1'),
    ('hexenoic_acid_open', 'CCCC=CC(=O)O'),
    ('acetophenone_imine_open', 'CC(=N)c1ccccc1'),
    ('hexadienol_open', 'CC=CC=CC(C)O'),
    ('ethylcyclooctene_open', 'CCC1=CCCCCCC1'),
    # Stated at the double bond, open at the centre.
    ('pentenol_mixed', 'C/C=C/C(O)CC'),
    # Stated: every order keeps the configuration.
    ('ketoester_R', 'CCOC(=O)[C@@H](C(C)C)C(=O)CC(C)C'),
    ('ketoester_S', 'CCOC(=O)[C@H](C(C)C)C(=O)CC(C)C'),
    ('benzylcyclohexanol_trans', 'O[C@@H]1CCCC[C@H]1Cc1ccccc1'),
    ('benzylcyclohexanol_cis', 'O[C@@H]1CCCC[C@@H]1Cc1ccccc1'),
    ('octanol_R', 'CCCCCC[C@@H](C)O'),
    ('menthol', 'CC(C)[C@@H]1CC[C@@H](C)C[C@H]1O'),
    ('phenylalanine_L', 'N[C@@H](Cc1ccccc1)C(=O)O'),
    ('ethylmethylcyclohexane_trans', 'CC[C@H]1CC[C@@H](C)CC1'),
    ('ethylmethylcyclohexane_cis', 'CC[C@H]1CC[C@H](C)CC1'),
    ('hexenoic_acid_E', 'CCC/C=C/C(=O)O'),
    ('hexenoic_acid_Z', 'CCC/C=C\\C(=O)O'),
    ('hexadienol', 'C/C=C/C=C/[C@H](C)O'),
]


def marks(smiles):
    centres = smiles.count('@') - smiles.count('@@')
    return centres, int('/' in smiles or '\\' in smiles)


def main():
    random.seed(127)
    lines = ['# ' + __doc__.strip().splitlines()[0] + ' (RDKit %s; tools/smiles/make_open_stereo_orders.py)'
             % Chem.rdBase.rdkitVersion]
    for name, smiles in MOLECULES:
        mol = Chem.MolFromSmiles(smiles)
        assert mol is not None, smiles
        canonical = Chem.MolToSmiles(mol)
        centres, double = marks(canonical)
        orders, seen, tries = [], set(), 0
        while len(orders) < ORDERS and tries < 2000:
            tries += 1
            Chem.rdBase.SeedRandomNumberGenerator(random.randrange(1 << 30))
            text = Chem.MolToSmiles(mol, doRandom=True)
            if text in seen:
                continue
            assert Chem.MolToSmiles(Chem.MolFromSmiles(text)) == canonical, (name, text)
            seen.add(text)
            orders.append(text)
        assert len(orders) == ORDERS, name
        lines.append('\t'.join([name, str(centres), str(double)] + orders))
    with open(OUT, 'w') as out:
        out.write('\n'.join(lines) + '\n')
    print('%d molecules, %d orders each -> %s' % (len(MOLECULES), ORDERS, OUT))


if __name__ == '__main__':
    main()
