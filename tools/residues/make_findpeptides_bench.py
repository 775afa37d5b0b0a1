#!/usr/bin/python3
"""Writes the 1,000-residue peptide of the FindPeptides benchmark and times
RDKit's GetSubstructMatches of the 23 amino-acid templates on it.

The peptide is a random sequence of the 20 amino acids (seed 29) from
MolFromSequence with AddHs, three of every ten ASP, GLU or ARG made charged
as the charged templates describe. RDKit's templates are single residues
from MolFromSequence with their hydrogens, less the C-terminal OH and one
N-terminal hydrogen (the builder's templates' open valences), the three
charged ones as in the peptide; each is matched with explicit hydrogens and
no limit on the match count. The median processor time over seven rounds
of all 23 searches is written first (compare with the benchmark's CPU
column: the machine may be shared).

Lines: "rdkit_substruct_ns N", "residues N", "atoms N" then "Z" per atom,
"bonds N" then "I J ORDER" (0-based, Kekule orders).

Usage: make_findpeptides_bench.py > CLMacGUI/builder/bench/data/peptide_1000.txt
"""
import random
import statistics
import sys
import time

import rdkit
from rdkit import Chem

LETTERS = "GAVLISTCMFYWDNEQRHKP"
SIDE_ACID = Chem.MolFromSmarts("[CH2][CX3](=O)[OX2H1]")
GUANIDINE = Chem.MolFromSmarts("[NX3H1]C(=[NX2H1])[NX3H2]")


def charged(mol, every=1):
    rw = Chem.RWMol(mol)
    acids = rw.GetSubstructMatches(SIDE_ACID)
    guanidines = rw.GetSubstructMatches(GUANIDINE)
    for k, match in enumerate(acids):
        if k % every == 0:
            oxygen = rw.GetAtomWithIdx(match[3])
            oxygen.SetFormalCharge(-1)
            oxygen.SetNumExplicitHs(0)
            oxygen.SetNoImplicit(True)
    for k, match in enumerate(guanidines):
        if k % every == 0:
            nitrogen = rw.GetAtomWithIdx(match[2])
            nitrogen.SetFormalCharge(1)
            nitrogen.SetNumExplicitHs(2)
            nitrogen.SetNoImplicit(True)
    Chem.SanitizeMol(rw)
    return rw.GetMol()


def template(letter, charge):
    mol = Chem.MolFromSequence(letter)
    if charge:
        mol = charged(mol)
    mol = Chem.RWMol(Chem.AddHs(mol))
    # Drop the C-terminal OH (OXT and its H) and one hydrogen on N.
    oxt = [a.GetIdx() for a in mol.GetAtoms() if a.GetPDBResidueInfo() and
           a.GetPDBResidueInfo().GetName().strip() == "OXT"][0]
    drop = [oxt] + [n.GetIdx() for n in mol.GetAtomWithIdx(oxt).GetNeighbors() if n.GetAtomicNum() == 1]
    nitrogen = [a for a in mol.GetAtoms() if a.GetPDBResidueInfo() and
                a.GetPDBResidueInfo().GetName().strip() == "N"][0]
    drop.append([n.GetIdx() for n in nitrogen.GetNeighbors() if n.GetAtomicNum() == 1][0])
    for idx in sorted(drop, reverse=True):
        mol.RemoveAtom(idx)
    query = mol.GetMol()
    query.UpdatePropertyCache(strict=False)
    return query


def main():
    rng = random.Random(29)
    sequence = "".join(rng.choice(LETTERS) for _ in range(1000))
    mol = Chem.AddHs(charged(Chem.MolFromSequence(sequence), every=3))
    templates = [template(letter, False) for letter in "GAVLISTCMFYWDNEQRHKP"]
    templates += [template(letter, True) for letter in "DER"]
    rounds = []
    for _ in range(7):
        start = time.process_time_ns()
        found = 0
        for t in templates:
            found += len(mol.GetSubstructMatches(t, uniquify=True, maxMatches=1000000))
        rounds.append(time.process_time_ns() - start)
    Chem.Kekulize(mol, clearAromaticFlags=True)
    out = sys.stdout
    out.write(f"rdkit_substruct_ns {int(statistics.median(rounds))}\n")
    out.write(f"residues {len(sequence)}\n")
    out.write(f"atoms {mol.GetNumAtoms()}\n")
    for atom in mol.GetAtoms():
        out.write(f"{atom.GetAtomicNum()}\n")
    out.write(f"bonds {mol.GetNumBonds()}\n")
    for bond in mol.GetBonds():
        out.write(f"{bond.GetBeginAtomIdx()} {bond.GetEndAtomIdx()} {int(bond.GetBondTypeAsDouble())}\n")
    sys.stderr.write(f"RDKit {rdkit.__version__}: {found} matches, median {statistics.median(rounds) / 1e6:.1f} ms\n")


if __name__ == "__main__":
    main()
