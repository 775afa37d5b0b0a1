#!/usr/bin/python3
"""Tautomer fixtures of the model's tests (CLMacGUI/model/tests/data).

Run by hand from the repository root:  /usr/bin/python3 tools/tautomers/make_fixtures.py
Needs python3-rdkit (Debian package).

Writes tautomers.txt: for each molecule, hydrogens added and embedded with
ETKDG (seed 42),
  mol <name> <smiles>
  atom Z x y z          atoms numbered from 0, heavy atoms first
  bond i j order        Kekule bonds (1, 2, 3)
  taut h0 h1 ...        one line per tautomer of RDKit's TautomerEnumerator
                        and per symmetry image of it (elements and
                        connections kept, bond orders ignored): the
                        hydrogen count of each heavy atom in input order
  end
"""
import os
import sys

from rdkit import Chem
from rdkit.Chem import AllChem
from rdkit.Chem.MolStandardize import rdMolStandardize

# Heteroatom tautomers only: hydrogens move between N, O and S.
MOLECULES = [
    ("formamide", "O=CN"),
    ("acetamide", "CC(N)=O"),
    ("urea", "NC(N)=O"),
    ("thioformamide", "S=CN"),
    ("formamidine", "N=CN"),
    ("nitrous-acid-amide", "NN=O"),
    ("2-pyridone", "O=c1cccc[nH]1"),
    ("4-pyridone", "O=c1cc[nH]cc1"),
    ("2-hydroxypyridine", "Oc1ccccn1"),
    ("cytosine", "Nc1cc[nH]c(=O)n1"),
    ("uracil", "O=c1cc[nH]c(=O)[nH]1"),
    ("guanine", "Nc1nc2[nH]cnc2c(=O)[nH]1"),
    ("adenine", "Nc1ncnc2[nH]cnc12"),
    ("1,2,4-triazole", "c1nc[nH]n1"),
    ("tetrazole", "c1nnn[nH]1"),
    ("imidazole", "c1c[nH]cn1"),
    ("pyrazole", "c1cc[nH]n1"),
    ("2-aminopyridine", "Nc1ccccn1"),
    ("acetohydroxamic-acid", "CC(=O)NO"),
    ("thiourea", "NC(N)=S"),
]


def heavy_h_counts(mol, order):
    return [mol.GetAtomWithIdx(i).GetTotalNumHs() for i in order]


def skeleton_automorphisms(mol):
    """Permutations of the heavy atoms that keep elements and connections,
    bond orders ignored: a tautomer is listed under each of its images, so
    that a symmetric one (urea's two nitrogens) matches in any order."""
    skel = Chem.RWMol(mol)
    for bond in skel.GetBonds():
        bond.SetIsAromatic(False)
        bond.SetBondType(Chem.BondType.SINGLE)
    for atom in skel.GetAtoms():
        atom.SetIsAromatic(False)
        atom.SetNoImplicit(True)
        atom.SetNumExplicitHs(0)
    skel = skel.GetMol()
    skel.UpdatePropertyCache(strict=False)
    return skel.GetSubstructMatches(skel, uniquify=False, maxMatches=100000)


def main():
    out_dir = os.path.join("CLMacGUI", "model", "tests", "data")
    if not os.path.isdir(out_dir):
        sys.exit("run from the repository root")
    enumerator = rdMolStandardize.TautomerEnumerator()
    enumerator.SetMaxTautomers(1000)
    lines = []
    for name, smiles in MOLECULES:
        mol = Chem.MolFromSmiles(smiles)
        canonical_in = Chem.MolToSmiles(mol)
        tautomers = list(enumerator.Enumerate(mol))
        withh = Chem.AddHs(mol)
        if AllChem.EmbedMolecule(withh, randomSeed=42) != 0:
            sys.exit("embedding failed: " + name)
        # Kekule bonds, as structure files give them: the model's own
        # alternation of aromatic bonds leaves rings with an N-H aromatic.
        Chem.Kekulize(withh, clearAromaticFlags=True)
        conf = withh.GetConformer()
        lines.append("mol %s %s" % (name, canonical_in))
        for atom in withh.GetAtoms():
            p = conf.GetAtomPosition(atom.GetIdx())
            lines.append("atom %d %.4f %.4f %.4f" % (atom.GetAtomicNum(), p.x, p.y, p.z))
        for bond in withh.GetBonds():
            order = 5 if bond.GetIsAromatic() else int(bond.GetBondTypeAsDouble())
            lines.append("bond %d %d %d" % (bond.GetBeginAtomIdx(), bond.GetEndAtomIdx(), order))
        # Tautomers keep the heavy atoms' indices of the input molecule.
        heavy = list(range(mol.GetNumAtoms()))
        seen = set()
        perms = skeleton_automorphisms(mol)
        for t in tautomers:
            counts = heavy_h_counts(t, heavy)
            for perm in perms:
                image = [0] * len(counts)
                for i, j in enumerate(perm):
                    image[j] = counts[i]
                image = tuple(image)
                if image in seen:
                    continue
                seen.add(image)
                lines.append("taut " + " ".join(str(c) for c in image))
        lines.append("end")
    with open(os.path.join(out_dir, "tautomers.txt.tmp"), "w") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(os.path.join(out_dir, "tautomers.txt.tmp"), os.path.join(out_dir, "tautomers.txt"))


if __name__ == "__main__":
    main()
