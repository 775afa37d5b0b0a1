#!/usr/bin/python3
"""Atom orders of polycyclic natural products with marked stereo centres,
with the bond-angle range of RDKit's MMFF structures, for the formats tests.

    /usr/bin/python3 tools/smiles/make_natural_orders.py

Writes CLMacGUI/formats/tests/data/natural_product_orders.txt: per molecule
a line "# <name>: builds <low> <high>" (degrees: the least and greatest
bond angle, hydrogens included, over ten ETKDG structures minimised with
MMFF94, widened by MARGIN on each side) or "# <name>: refused" (RDKit's
distance geometry finds no structure with the written marks), then ORDERS
lines: the written text and random atom orders of it
(MolToSmiles(doRandom=True), seeded; the marks are kept), each followed by
TAB and RDKit's reading of its marks by atom index, as
make_stereo_reference.py writes them: "index:@" or "index:@@" (seen from
the neighbour of lowest index, hydrogens numbered after the heavy atoms,
the other three in index order turn anticlockwise for '@'),
blank-separated.

The texts are well-known public isomeric SMILES (RDKit's shipped data holds
no such alkaloids); brucine is strychnine with its two methoxy groups.
"""
import math
import os
import random

from rdkit import Chem, RDLogger
from rdkit.Chem import AllChem

from make_stereo_reference import labels as marks

RDLogger.DisableLog("rdApp.*")
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
OUT = os.path.join(ROOT, "CLMacGUI", "formats", "tests", "data", "natural_product_orders.txt")
ORDERS = 30
MARGIN = 15.0

MOLECULES = [
    ("strychnine", "C1CN2CC3=CCO[C@H]4CC(=O)N5[C@H]6[C@H]4[C@H]3C[C@H]2[C@@]61C7=CC=CC=C75"),
    ("brucine", "C1CN2CC3=CCO[C@H]4CC(=O)N5[C@H]6[C@H]4[C@H]3C[C@H]2[C@@]61C7=CC(OC)=C(OC)C=C75"),
    ("morphine", "CN1CC[C@]23c4c5ccc(O)c4O[C@H]2[C@@H](O)C=C[C@H]3[C@H]1C5"),
    ("codeine", "CN1CC[C@]23c4c5ccc(OC)c4O[C@H]2[C@@H](O)C=C[C@H]3[C@H]1C5"),
    ("quinine", "COc1ccc2nccc([C@@H](O)[C@@H]3C[C@@H]4CCN3C[C@@H]4C=C)c2c1"),
    ("cocaine", "COC(=O)[C@H]1[C@@H](OC(=O)c2ccccc2)C[C@@H]2CC[C@H]1N2C"),
    ("artemisinin", "C[C@@H]1CC[C@H]2[C@@H](C)C(=O)O[C@@H]3O[C@@]4(C)CC[C@@H]1[C@]32OO4"),
    ("cholesterol", "C[C@H](CCCC(C)C)[C@H]1CC[C@H]2[C@@H]3CC=C4C[C@@H](O)CC[C@]4(C)[C@H]3CC[C@]12C"),
    ("bornane with bridgehead marks that allow no cage", "CC(=O)N[C@H]1C[C@H]2CC[C@@]1(C)C2(C)C"),
]


def angle_range(smiles):
    """The least and greatest bond angle of the MMFF-minimised ETKDG
    structures, or None when none embeds."""
    mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
    ids = AllChem.EmbedMultipleConfs(mol, numConfs=10, randomSeed=7)
    if len(ids) == 0:
        return None
    AllChem.MMFFOptimizeMoleculeConfs(mol, maxIters=2000)
    low, high = 180.0, 0.0
    for conf in mol.GetConformers():
        pos = conf.GetPositions()
        for atom in mol.GetAtoms():
            n = [b.GetIdx() for b in atom.GetNeighbors()]
            for i in range(len(n)):
                for j in range(i + 1, len(n)):
                    u = pos[n[i]] - pos[atom.GetIdx()]
                    v = pos[n[j]] - pos[atom.GetIdx()]
                    c = sum(u * v) / math.sqrt(sum(u * u) * sum(v * v))
                    a = math.degrees(math.acos(max(-1.0, min(1.0, c))))
                    low, high = min(low, a), max(high, a)
    return low, high


def random_orders(smiles, count):
    """The text and random atom orders of it, count in all, drawn with
    seeds from the random module (the marks are kept)."""
    mol = Chem.MolFromSmiles(smiles)
    orders = [smiles]
    while len(orders) < count:
        Chem.rdBase.SeedRandomNumberGenerator(random.randrange(1 << 30))
        text = Chem.MolToSmiles(mol, canonical=False, doRandom=True)
        if text not in orders:
            orders.append(text)
    return orders


def main():
    random.seed(20261215)
    lines = ["# %d atom orders with RDKit's marks and MMFF angle ranges "
             "(tools/smiles/make_natural_orders.py, RDKit %s)" % (ORDERS, Chem.rdBase.rdkitVersion)]
    for name, smiles in MOLECULES:
        orders = random_orders(smiles, ORDERS)
        span = angle_range(smiles)
        if span is None:
            lines.append("# %s: refused" % name)
        else:
            lines.append("# %s: builds %.1f %.1f" % (name, span[0] - MARGIN, span[1] + MARGIN))
        lines += ["%s\t%s" % (text, " ".join(marks(text))) for text in orders]
    with open(OUT, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
