#!/usr/bin/python3
"""Which structures of the name database hold each of three query fragments,
by RDKit, for the fragment-search test.

    /usr/bin/python3 tools/namedb/make_search_hits.py

Each CML file of /usr/share/chemical-structures becomes an RDKit molecule
with its own explicit hydrogens (atoms, charges and bond orders as cml.py
reads them). The queries ask what the application's drawn fragments ask:
element and exact numbers of bonds of each order on every query atom, a
free valence standing for any singly bonded atom (hydrogen included):

  alkene    C=C, each carbon with two further single bonds
  hydroxyl  O with two single bonds, one of them to hydrogen
  carbonyl  C=O, the oxygen terminal, the carbon with two single bonds

The output, CLMacGUI/formats/tests/data/namedb_search_hits.txt, holds one
line per structure: its IUPAC name, then 0 or 1 for each query.
"""
import glob
import os

from rdkit import Chem, RDLogger

import cml

RDLogger.DisableLog('rdApp.*')
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
OUT = os.path.join(ROOT, 'CLMacGUI', 'formats', 'tests', 'data', 'namedb_search_hits.txt')
SOURCE = '/usr/share/chemical-structures'

# Every query atom: element, exact single/double counts (explicit hydrogens
# present), Kekule bonds only (the CML is Kekule and the queries are
# matched before any aromaticity).
QUERIES = [
    ('alkene', '[#6;X3;$([#6](=[#6])(-*)-*)]=[#6;X3;$([#6](=[#6])(-*)-*)]'),
    ('hydroxyl', '[#8;X2;$([#8](-[#1])-*)]'),
    ('carbonyl', '[#6;X3;$([#6](=[#8])(-*)-*)]=[#8;X1]'),
]


def read(path):
    name, atoms, bonds = cml.read(path)
    mol = cml.rdkit_molecule(atoms, bonds)
    m = mol.GetMol()
    m.UpdatePropertyCache(strict=False)
    return name, m


def main():
    patterns = [(n, Chem.MolFromSmarts(s)) for n, s in QUERIES]
    lines = ['# IUPAC name, then hits of: ' + ' '.join(n for n, _ in QUERIES) + ' (tools/namedb/make_search_hits.py)']
    for path in sorted(glob.glob(os.path.join(SOURCE, '*', '*.cml'))):
        name, mol = read(path)
        hits = ['1' if mol.HasSubstructMatch(p) else '0' for _, p in patterns]
        lines.append(name + '\t' + ' '.join(hits))
    with open(OUT, 'w') as f:
        f.write('\n'.join(lines) + '\n')
    print(len(lines) - 1, 'structures')


if __name__ == '__main__':
    main()
