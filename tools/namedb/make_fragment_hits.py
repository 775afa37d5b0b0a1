#!/usr/bin/python3
"""Which structures of the name database hold each of the four benchmark
fragments (fragment_queries.py), by RDKit, for the fragment-search test.

    /usr/bin/python3 tools/namedb/make_fragment_hits.py

Each CML file of /usr/share/chemical-structures becomes an RDKit molecule
with its own explicit hydrogens, sanitised (RDKit's aromaticity). The
output, CLMacGUI/formats/tests/data/namedb_fragment_hits.txt, holds one
line per structure: its IUPAC name, a tab, then 0 or 1 for each query.
"""
import glob
import os

from rdkit import Chem, RDLogger

import cml
from fragment_queries import QUERIES, patterns

RDLogger.DisableLog('rdApp.*')
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
OUT = os.path.join(ROOT, 'CLMacGUI', 'formats', 'tests', 'data', 'namedb_fragment_hits.txt')
SOURCE = '/usr/share/chemical-structures'


def read(path):
    name, atoms, bonds = cml.read(path)
    mol = cml.rdkit_molecule(atoms, bonds).GetMol()
    Chem.SanitizeMol(mol)
    return name, mol


def main():
    found = patterns()
    lines = ['# IUPAC name, then hits of: ' + ' '.join(n for n, _ in found) + ' (tools/namedb/make_fragment_hits.py)']
    counts = [0] * len(found)
    for path in sorted(glob.glob(os.path.join(SOURCE, '*', '*.cml'))):
        name, mol = read(path)
        hits = [mol.HasSubstructMatch(p) for _, p in found]
        counts = [c + h for c, h in zip(counts, hits)]
        lines.append(name + '\t' + ' '.join('1' if h else '0' for h in hits))
    with open(OUT, 'w') as f:
        f.write('\n'.join(lines) + '\n')
    print(len(lines) - 1, 'structures; hits', dict(zip((q[0] for q in QUERIES), counts)))


if __name__ == '__main__':
    main()
