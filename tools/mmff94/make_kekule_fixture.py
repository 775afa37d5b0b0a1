#!/usr/bin/python3
"""Builds mechanics/forcefield/tests/data/mmff94_kekule.txt, fused ring
systems of three and four rings in every Kekule form RDKit enumerates
(ResonanceMolSupplier, KEKULE_ALL), with RDKit's MMFF94 types: the typing
must not depend on which Kekule structure was drawn.

Format (text):
  M <name> <atoms> <form>
  A <atomic number> <x> <y> <z> <RDKit MMFF94 type>
  B <a> <b> <order>      (1-based atoms; orders 1, 2)

Usage: make_kekule_fixture.py [output]
"""
import os
import sys

from rdkit import Chem, RDLogger
from rdkit.Chem import AllChem

RDLogger.DisableLog('rdApp.*')

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
SYSTEMS = [
    ('anthracene', 'c1ccc2cc3ccccc3cc2c1'),
    ('phenanthrene', 'c1ccc2c(c1)ccc1ccccc12'),
    ('pyrene', 'c1cc2ccc3cccc4ccc(c1)c2c34'),
    ('benz[f]indole', 'c1ccc2cc3[nH]ccc3cc2c1'),
    ('carbazole', 'c1ccc2c(c1)[nH]c1ccccc12'),
    ('acridine', 'c1ccc2nc3ccccc3cc2c1'),
    ('benzopurine', 'c1ccc2c(c1)[nH]c1cncnc12'),
    ('pyrrolo-quinazoline', 'c1cc2cc3ncncc3cc2[nH]1'),
]


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(REPO, 'mechanics', 'forcefield', 'tests', 'data',
                                                           'mmff94_kekule.txt')
    lines = []
    for name, smiles in SYSTEMS:
        mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
        AllChem.EmbedMolecule(mol, randomSeed=11)
        AllChem.MMFFOptimizeMolecule(mol)
        props = AllChem.MMFFGetMoleculeProperties(mol)
        types = [props.GetMMFFAtomType(i) for i in range(mol.GetNumAtoms())]
        conf = mol.GetConformer()
        forms = Chem.ResonanceMolSupplier(mol, Chem.KEKULE_ALL)
        seen = set()
        for f, form in enumerate(forms):
            bonds = []
            for b in form.GetBonds():
                order = {Chem.BondType.SINGLE: 1, Chem.BondType.DOUBLE: 2}.get(b.GetBondType())
                if order is None:
                    raise SystemExit('%s: bond type %s' % (name, b.GetBondType()))
                bonds.append((b.GetBeginAtomIdx() + 1, b.GetEndAtomIdx() + 1, order))
            key = tuple(bonds)
            if key in seen:
                continue
            seen.add(key)
            lines.append('M %s %d %d' % (name, mol.GetNumAtoms(), f))
            for i, a in enumerate(mol.GetAtoms()):
                p = conf.GetAtomPosition(i)
                lines.append('A %d %.4f %.4f %.4f %d' % (a.GetAtomicNum(), p.x, p.y, p.z, types[i]))
            lines += ['B %d %d %d' % b for b in bonds]
    with open(out, 'w') as f:
        f.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
