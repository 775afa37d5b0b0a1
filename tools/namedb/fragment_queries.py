"""The four fragment searches compared with RDKit (make_fragment_hits.py,
bench_fragment_search.py), as the application's drawn fragments ask them:
element and exact numbers of bonds of each order on every query atom, a
free valence standing for any singly bonded atom (hydrogen included).
Structures are read with their explicit hydrogens and RDKit's aromaticity,
so a benzene ring's bonds are aromatic as the search's structures are.

Each row: name, the SMILES the benchmark draws, the elements whose
hydrogens it marks as free valences, and the SMARTS RDKit matches.
"""
from rdkit import Chem


RING_C = '[#6;X3;$([#6](:*)(:*)-*)]'
GONANE = 'C1CCC2C(C1)CCC1C2CCC2CCCC12'


def _skeleton(smiles):
    """SMARTS of a saturated carbon skeleton: carbons with four single bonds."""
    return Chem.MolToSmarts(Chem.MolFromSmiles(smiles)).replace('[#6]', '[#6;X4]')


QUERIES = [
    ('benzene', 'c1ccccc1', 'C', '{0}1:{0}:{0}:{0}:{0}:{0}:1'.format(RING_C)),
    ('acid', 'OC=O', 'C', '[#6;X3;$([#6](=[#8])(-[#8])-*)](=[#8;X1])-[#8;X2;$([#8](-[#6])-[#1])]'),
    ('amide', 'NC=O', 'CN', '[#6;X3;$([#6](=[#8])(-[#7])-*)](=[#8;X1])-[#7;X3;$([#7](-*)(-*)-*)]'),
    ('steroid', GONANE, 'C', _skeleton(GONANE)),
]


def patterns():
    return [(name, Chem.MolFromSmarts(smarts)) for name, _, _, smarts in QUERIES]
