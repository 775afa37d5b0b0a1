#!/usr/bin/python3
"""Atom orders of a strained but buildable stereoisomer, with RDKit's
reading of its marks and the bond-angle range of its MMFF structures, for
the formats tests.

    /usr/bin/python3 tools/smiles/make_strained_orders.py

Writes CLMacGUI/formats/tests/data/strained_stereoisomer_orders.txt in the
layout of natural_product_orders.txt (make_natural_orders.py): a line
"# <name>: builds <low> <high>", then the written text and 25 random atom
orders of it, each followed by TAB and RDKit's reading of its marks by
atom index.

The molecule is dextromethorphan with its quaternary ring-fusion centre
inverted: RDKit embeds it, and its MMFF94 minimum lies about 70 kcal/mol
above dextromethorphan's (the script prints both), so its build is held
by strained rings that a correct build must still accept.
"""
import os
import random

from rdkit import Chem, RDLogger
from rdkit.Chem import AllChem

from make_natural_orders import MARGIN, angle_range, random_orders
from make_stereo_reference import labels as marks

RDLogger.DisableLog("rdApp.*")
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
OUT = os.path.join(ROOT, "CLMacGUI", "formats", "tests", "data", "strained_stereoisomer_orders.txt")
ORDERS = 26

DEXTROMETHORPHAN = "CN1CC[C@]23CCCC[C@H]2[C@H]1Cc1ccc(OC)cc13"
NAME = "methorphan skeleton with its quaternary fusion centre inverted"
STRAINED = "CN1CC[C@@]23CCCC[C@H]2[C@H]1Cc1ccc(OC)cc13"


def lowest_mmff_energy(smiles):
    mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
    if len(AllChem.EmbedMultipleConfs(mol, numConfs=10, randomSeed=42)) == 0:
        return None
    return min(e for _, e in AllChem.MMFFOptimizeMoleculeConfs(mol, maxIters=5000))


def main():
    random.seed(20261216)
    for what, smiles in (("dextromethorphan", DEXTROMETHORPHAN), (NAME, STRAINED)):
        print("%s: lowest MMFF94 energy %.1f kcal/mol" % (what, lowest_mmff_energy(smiles)))
    span = angle_range(STRAINED)
    if span is None:
        raise SystemExit("RDKit does not embed " + STRAINED)
    orders = random_orders(STRAINED, ORDERS)
    lines = ["# %d atom orders with RDKit's marks and MMFF angle ranges "
             "(tools/smiles/make_strained_orders.py, RDKit %s)" % (ORDERS, Chem.rdBase.rdkitVersion),
             "# %s: builds %.1f %.1f" % (NAME, span[0] - MARGIN, span[1] + MARGIN)]
    lines += ["%s\t%s" % (text, " ".join(marks(text))) for text in orders]
    with open(OUT, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
