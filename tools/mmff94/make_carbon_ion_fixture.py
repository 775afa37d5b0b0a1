#!/usr/bin/python3
"""Builds mechanics/forcefield/tests/data/mmff94_carbon_ions.txt: carbocations
and carbanions drawn with a charged carbon of two or three links (vinyl and
allyl and alkyl ions, a charged carbon on a ring or beside an aromatic ring, and a
molecule that holds a cation and an anion), with the MMFF94 atom types of
RDKit (MMFFGetMoleculeProperties) and of Open Babel (OBForceField MMFF94).
The typing test compares the application's types with both.

Format (text), as mmff94_charged.txt.gz:
  M <SMILES> <atoms>
  A <atomic number> <x> <y> <z> <RDKit type> <Open Babel type>
  B <a> <b> <order>      (1-based atoms; orders 1, 2, 3 of one Kekule form)
Coordinates are RDKit's ETKDG conformer (seed 7).

Usage: make_carbon_ion_fixture.py [output]
"""
import os
import sys

from openbabel import openbabel as ob
from rdkit import Chem, RDLogger
from rdkit.Chem import AllChem

RDLogger.DisableLog('rdApp.*')
ob.obErrorLog.SetOutputLevel(0)

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
from make_charged_fixture import openbabel_types, rdkit_types  # noqa: E402

MOLECULES = [
    '[CH+]=C1C=C[CH-]c2cc(C)ccc21',  # a vinyl cation and a benzylic anion in one molecule
    '[CH+]=C', '[CH+]=CC', 'C=[CH+]', '[CH-]=C1C=CC=C1',
    '[CH2+]C=C', '[CH2-]C=C', '[CH-]1C=CC=C1', 'C[CH-]c1ccccc1', 'C=C[CH+]c1ccccc1', 'C[CH-]C=O',
    'C=C1C=C[CH-]C=C1', 'C[C+](C)C', 'C[CH-]C', '[CH+]1C=C1', '[C+]1=CC1',
]


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(REPO, 'mechanics', 'forcefield', 'tests', 'data',
                                                           'mmff94_carbon_ions.txt')
    lines = []
    orders = {Chem.BondType.SINGLE: 1, Chem.BondType.DOUBLE: 2, Chem.BondType.TRIPLE: 3}
    for smiles in MOLECULES:
        mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
        if AllChem.EmbedMolecule(mol, randomSeed=7) != 0:
            sys.exit('no conformer for ' + smiles)
        rd = rdkit_types(Chem.Mol(mol))
        obt = openbabel_types(mol)
        Chem.Kekulize(mol, clearAromaticFlags=True)
        conf = mol.GetConformer()
        lines.append('M %s %d' % (smiles, mol.GetNumAtoms()))
        for i, a in enumerate(mol.GetAtoms()):
            p = conf.GetAtomPosition(i)
            lines.append('A %d %.3f %.3f %.3f %d %d' % (a.GetAtomicNum(), p.x, p.y, p.z, rd[i], obt[i]))
        for b in mol.GetBonds():
            lines.append('B %d %d %d' % (b.GetBeginAtomIdx() + 1, b.GetEndAtomIdx() + 1, orders[b.GetBondType()]))
    with open(out, 'w') as f:
        f.write('\n'.join(lines) + '\n')
    print('%d molecules' % len(MOLECULES), file=sys.stderr)


if __name__ == '__main__':
    main()
