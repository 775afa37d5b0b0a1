#!/usr/bin/python3
"""Builds mechanics/forcefield/tests/data/mmff94_charged.txt.gz: small
molecules with charged or unusual S, N, P and O centres (sulfonium,
sulfilimine, ketenimine and amide anions, ammonium, iminium, diazonium,
phosphonium, ylides, oxonium, alkoxides, ...) generated from motifs and
substituents, with the MMFF94 atom types of RDKit (MMFFGetMoleculeProperties)
and of Open Babel (OBForceField MMFF94) for each atom. The typing test
compares the application's types with RDKit's.

Format (text, gzip):
  M <SMILES> <atoms>
  A <atomic number> <x> <y> <z> <RDKit type> <Open Babel type>
  B <a> <b> <order>      (1-based atoms; orders 1, 2, 3 of one Kekule form)
A type 0: that program could not type the molecule. Molecules with
unpaired electrons are left out. Coordinates are
RDKit's ETKDG conformer (seed 7), or its 2-D layout when embedding fails.

Usage: make_charged_fixture.py [output]
"""
import gzip
import itertools
import os
import sys

from openbabel import openbabel as ob
from rdkit import Chem, RDLogger
from rdkit.Chem import AllChem, Descriptors

RDLogger.DisableLog('rdApp.*')
ob.obErrorLog.SetOutputLevel(0)

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))

# Substituents, from the widest set (one free place) to the narrowest
# (three or four places).
SUBST_1 = ['C', 'CC', 'C(C)C', 'c1ccccc1', 'C=C', 'C#C', 'N', 'NC', 'N(C)C', 'O', 'OC', 'S', 'SC', 'Cl', 'F',
           'C(=O)C', 'C#N']
SUBST_2 = ['C', 'c1ccccc1', 'N', 'OC', 'C=C', 'SC']
SUBST_3 = ['C', 'c1ccccc1', 'N', 'OC']

# Motifs: SMILES with {0}, {1}, ... for substituents.
MOTIFS = [
    # sulfur
    '[S+]({0})({1}){2}', 'C=[S+]{0}', '[S-]{0}', 'O=S({0}){1}', '[O-][S+]({0}){1}', 
    'N=S({0}){1}', '[NH-][S+]({0}){1}', 'C[N-][S+]({0}){1}', 'O=S(=O)([N-]C){0}', 'O=S(=O)({0})[O-]', 'O=S([O-]){0}',
    'O=S(=O)({0})[S-]', 'C=S=O', 'C=S(=O)=O', '[O-][S+](=O)({0}){1}', 'C[S+](=O)({0}){1}', '[S+]({0})({1})=C',
    'O=[S+]({0})({1}){2}', 'S=S({0}){1}', '[S-]C(=S){0}', '[S-]C(=O){0}', '[S-]S{0}', '[S-]P(=S)(C){0}',
    # nitrogen
    '[N-]=C=C({0}){1}', 'N({0})=C=C(C)C', '[N-]({0}){1}', '[N-]=C({0}){1}', '[N-]=N{0}', '[N-]=O',
    '[N-]=S({0}){1}', '[NH-]C#N', '{0}[N-]C#N', '[N-]=[N+]=N{0}', '[N-]=[N+]=[N-]', '[N+]({0})({1})({2})C',
    '{0}[N+]#N', '{0}[N+]#[C-]', '[O-][N+](=O){0}', 'C=[N+]({0}){1}', 'C=[N+]({0})[O-]', '[O-][N+]({0})({1})C',
    '{0}[n+]1ccccc1', '[O-][n+]1ccccc1', '[n-]1cccc1', 'c1nn[n-]n1', '[nH+]1ccccc1', 'C[n+]1ccn(C)c1',
    'C[N+](C)(C)[N-]{0}', 'N#[N+][O-]', 'C=[N+]=[N-]', '{0}C=[N+]=[N-]', '[NH2-]', '[NH4+]', '[O-]N({0}){1}',
    '[N-](C#N)C#N', '[N-]=C=N{0}', '[N-]=C=O', '[N-]=C=S', 'C[N+](=O)[O-]', '[N-](S(=O)(=O)C){0}',
    # phosphorus
    '[P+]({0})({1})({2})C', '[CH2-][P+]({0})({1}){2}', 'C=P({0})({1}){2}', '[O-][P+]({0})({1}){2}',
    'O=P({0})({1}){2}', 'O=P([O-])({0}){1}', 'O=P([O-])([O-]){0}', '[P-]({0}){1}', 'C=[P+]({0}){1}',
    'N=P({0})({1}){2}', '[NH-][P+]({0})({1}){2}', 'S=P({0})({1}){2}', '[S-][P+]({0})({1}){2}', 'c1ccpcc1',
    'P({0}){1}', 'C=P{0}', '[PH4+]', '[P+](C)(C)(C)C',
    # oxygen
    '[O+]({0})({1}){2}', 'C=[O+]{0}', '[O-]{0}', '[OH3+]', 'C=[OH+]', 'c1cc[o+]cc1', '[O-]O{0}', '[O-]C=C{0}',
    '[O-]C(=O){0}', '[O-]Cl(=O)(=O)=O', '[O-][N+]#N', 'C[O+]=C{0}', '[O-]C#N', '[O-]c1ccc({0})cc1',
    'c1cc[s+]cc1', 'C[s+]1cccc1', '[C-]#[O+]',
    # typed alike by RDKit and Open Babel where the rows once differed: nitrile
    # oxides, the C(=O)-O+= bond of an acyl oxocarbenium, the C=N of a
    # peri-fused ring, substituted thiopyrylium
    '{0}C#[N+][O-]', '{0}C(=O)[O+]=C', 'C[O+]=CC(=O){0}', '{0}C1=Nc2cccc3cccc(N1)c23', 'C1=Nc2cccc3cccc1c23',
    '{0}c1cc[s+]cc1', 'c1ccc2[s+]cccc2c1',
]


def substituent_sets(places):
    if places == 0:
        return [()]
    pool = SUBST_1 if places == 1 else SUBST_2 if places == 2 else SUBST_3
    return itertools.combinations_with_replacement(pool, places)


def candidates():
    seen = set()
    for motif in MOTIFS:
        places = len(set(int(c) for c in motif if c.isdigit() and '{%s}' % c in motif))
        for subs in substituent_sets(places):
            mol = Chem.MolFromSmiles(motif.format(*subs))
            if mol is None or Descriptors.NumRadicalElectrons(mol) > 0:
                continue
            smiles = Chem.MolToSmiles(mol)
            if smiles not in seen:
                seen.add(smiles)
                yield smiles


def rdkit_types(mol):
    props = AllChem.MMFFGetMoleculeProperties(mol)
    if props is None:
        return [0] * mol.GetNumAtoms()
    return [props.GetMMFFAtomType(i) for i in range(mol.GetNumAtoms())]


def openbabel_types(mol):
    conv = ob.OBConversion()
    conv.SetInFormat('mol')
    obmol = ob.OBMol()
    conv.ReadString(obmol, Chem.MolToMolBlock(mol))
    ff = ob.OBForceField.FindForceField('MMFF94')
    if obmol.NumAtoms() != mol.GetNumAtoms() or not ff.Setup(obmol):
        return [0] * mol.GetNumAtoms()
    ff.GetAtomTypes(obmol)
    types = []
    for atom in ob.OBMolAtomIter(obmol):
        data = atom.GetData('FFAtomType')
        types.append(int(data.GetValue()) if data is not None else 0)
    return types


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(REPO, 'mechanics', 'forcefield', 'tests', 'data',
                                                           'mmff94_charged.txt.gz')
    lines = []
    count = untyped = 0
    for smiles in candidates():
        mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
        if AllChem.EmbedMolecule(mol, randomSeed=7) != 0:
            AllChem.Compute2DCoords(mol)
        rd = rdkit_types(Chem.Mol(mol))
        obt = openbabel_types(mol)
        Chem.Kekulize(mol, clearAromaticFlags=True)
        if rd[0] == 0:
            untyped += 1
        conf = mol.GetConformer()
        lines.append('M %s %d' % (smiles, mol.GetNumAtoms()))
        for i, a in enumerate(mol.GetAtoms()):
            p = conf.GetAtomPosition(i)
            lines.append('A %d %.3f %.3f %.3f %d %d' % (a.GetAtomicNum(), p.x, p.y, p.z, rd[i], obt[i]))
        orders = {Chem.BondType.SINGLE: 1, Chem.BondType.DOUBLE: 2, Chem.BondType.TRIPLE: 3}
        for b in mol.GetBonds():
            lines.append('B %d %d %d' % (b.GetBeginAtomIdx() + 1, b.GetEndAtomIdx() + 1, orders[b.GetBondType()]))
        count += 1
    with gzip.open(out, 'wt', compresslevel=9) as f:
        f.write('\n'.join(lines) + '\n')
    print('%d molecules, %d that RDKit could not type' % (count, untyped), file=sys.stderr)


if __name__ == '__main__':
    main()
