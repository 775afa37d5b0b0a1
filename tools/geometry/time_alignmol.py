#!/usr/bin/python3
"""Times RDKit's rdMolAlign.AlignMol on the 30 conformer pairs of
make_alignment_fixtures.py (same molecules, seeds and atom maps), for
comparison with geometry/bench/AlignBench.cpp. Prints microseconds per pair.
Run: /usr/bin/python3 tools/geometry/time_alignmol.py
"""
import time
from rdkit import Chem
from rdkit.Chem import AllChem, rdMolAlign

from make_alignment_fixtures import SMILES


def alignment_pairs():
    """(probe, reference, conformer ids, atom map) of the 30 pairs."""
    pairs = []
    for i, smi in enumerate(SMILES):
        mol = Chem.AddHs(Chem.MolFromSmiles(smi))
        params = AllChem.ETKDGv3()
        params.randomSeed = 1000 + i
        ids = list(AllChem.EmbedMultipleConfs(mol, numConfs=2, params=params))
        atom_map = [(k, k) for k in range(mol.GetNumAtoms())]
        pairs.append((Chem.Mol(mol), mol, ids, atom_map))
    return pairs


def alignmol_us(pairs, repeats=200, clock=time.perf_counter):
    """Microseconds per pair of AlignMol over the pairs."""
    start = clock()
    for _ in range(repeats):
        for probe, ref, ids, atom_map in pairs:
            rdMolAlign.AlignMol(probe, ref, prbCid=ids[1], refCid=ids[0], atomMap=atom_map)
    return 1e6 * (clock() - start) / (repeats * len(pairs))


def main():
    print("AlignMol: %.2f us per pair" % alignmol_us(alignment_pairs()))


if __name__ == "__main__":
    main()
