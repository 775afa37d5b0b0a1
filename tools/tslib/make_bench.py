#!/usr/bin/python3
"""Benchmark molecules of the transition-state library and RDKit's times.

    /usr/bin/python3 tools/tslib/make_bench.py
Writes CLMacGUI/builder/tslib/bench/data/bench_molecules.txt: 200 molecules
of RDKit's NCI set with 20-250 atoms (hydrogens included; ETKDG seed 42,
MMFF94), in the format of tests/data/molecules.txt. Prints RDKit's time per
molecule for AssignStereochemistryFrom3D plus AssignCIPLabels and for one
self-match (GetSubstructMatches, maxMatches=1), to set beside
tslib_bench (bench preset).
"""
import os
import time
from rdkit import Chem
from rdkit.Chem import AllChem
from rdkit.Chem import rdCIPLabeler

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, '..', '..', 'CLMacGUI', 'builder', 'tslib', 'bench', 'data', 'bench_molecules.txt')


def main():
    mols = []
    for line in open('/usr/share/RDKit/Data/NCI/first_5K.smi'):
        if len(mols) == 200:
            break
        smi = line.split()[0]
        m = Chem.MolFromSmiles(smi)
        if m is None or '.' in smi:
            continue
        m = Chem.AddHs(m)
        if not 20 <= m.GetNumAtoms() <= 250 or AllChem.EmbedMolecule(m, randomSeed=42) != 0:
            continue
        AllChem.MMFFOptimizeMolecule(m, maxIters=500)
        mols.append(m)
    with open(OUT, 'w') as f:
        for k, m in enumerate(mols):
            conf = m.GetConformer()
            f.write('MOL nci%d %d %d 0 -1\n' % (k, m.GetNumAtoms(), m.GetNumBonds()))
            for a in m.GetAtoms():
                p = conf.GetAtomPosition(a.GetIdx())
                f.write('%d %.5f %.5f %.5f -\n' % (a.GetAtomicNum(), p.x, p.y, p.z))
            for b in m.GetBonds():
                order = 5 if b.GetIsAromatic() else int(b.GetBondTypeAsDouble())
                f.write('%d %d %d\n' % (b.GetBeginAtomIdx(), b.GetEndAtomIdx(), order))
    copies = [Chem.Mol(m) for m in mols]
    start = time.perf_counter()
    for m in copies:
        Chem.AssignStereochemistryFrom3D(m)
        rdCIPLabeler.AssignCIPLabels(m)
    labels = (time.perf_counter() - start) / len(mols)
    start = time.perf_counter()
    for m in mols:
        m.GetSubstructMatches(m, uniquify=False, maxMatches=1)
    match = (time.perf_counter() - start) / len(mols)
    atoms = sum(m.GetNumAtoms() for m in mols) / len(mols)
    print('%d molecules, %.1f atoms on average' % (len(mols), atoms))
    print('RDKit stereo from 3D + CIP labels: %.1f us per molecule' % (labels * 1e6))
    print('RDKit one self-match: %.1f us per molecule' % (match * 1e6))


if __name__ == '__main__':
    main()
