#!/usr/bin/python3
"""Atom orders of stereo-defined molecules that the 3-D build once refused
in some orders, with RDKit's CIP labels, for the formats tests.

    /usr/bin/python3 tools/smiles/make_build_orders.py

Writes CLMacGUI/formats/tests/data/stereo_build_orders.txt: per molecule a
line "# <what>: builds" or "# <what>: refused" (refused when RDKit's
distance geometry finds no structure with the written marks, a cage whose
bridgehead marks allow none), then six lines, the written text and five
random atom orders of it (MolToSmiles(doRandom=True), seeded; the marks are
kept), each followed by TAB and RDKit's CIP labels (new labeller) by atom
index of that text: "index:R" or "index:S", blank-separated.
"""
import os
import random

from rdkit import Chem, RDLogger
from rdkit.Chem import AllChem, rdCIPLabeler

RDLogger.DisableLog("rdApp.*")
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
OUT = os.path.join(ROOT, "CLMacGUI", "formats", "tests", "data", "stereo_build_orders.txt")

MOLECULES = [
    ("fused diaza rings with a bromocyclohexyl amine",
     "[C@@H]12C[C@@H](NCCCn3ccnc3)NC[C@H]1NCN[C@@H]2N[C@@H]1C[C@H](Br)CCC1"),
    ("bornane with bridgehead marks that allow no cage", "CC(=O)N[C@H]1C[C@H]2CC[C@@]1(C)C2(C)C"),
    ("bornane as it can be built", "CC(=O)N[C@H]1C[C@@H]2CC[C@@]1(C)C2(C)C"),
]


def labels(smiles):
    mol = Chem.MolFromSmiles(smiles)
    rdCIPLabeler.AssignCIPLabels(mol)
    return " ".join("%d:%s" % (a.GetIdx(), a.GetProp("_CIPCode"))
                    for a in mol.GetAtoms() if a.HasProp("_CIPCode"))


def buildable(smiles):
    mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
    return AllChem.EmbedMolecule(mol, randomSeed=7, maxAttempts=50) == 0


def main():
    random.seed(20261215)
    lines = ["# six atom orders with RDKit's CIP labels (tools/smiles/make_build_orders.py, RDKit %s)"
             % Chem.rdBase.rdkitVersion]
    for what, smiles in MOLECULES:
        mol = Chem.MolFromSmiles(smiles)
        orders = [smiles]
        while len(orders) < 6:
            Chem.rdBase.SeedRandomNumberGenerator(random.randrange(1 << 30))
            text = Chem.MolToSmiles(mol, canonical=False, doRandom=True)
            if text not in orders:
                orders.append(text)
        lines.append("# %s: %s" % (what, "builds" if buildable(smiles) else "refused"))
        lines += ["%s\t%s" % (text, labels(text)) for text in orders]
    with open(OUT, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
