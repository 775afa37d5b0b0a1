#!/usr/bin/python3
"""Makes the table of implied hydrogens of organic-subset atoms from RDKit.

Run by hand (python3-rdkit); writes
CLMacGUI/formats/tests/data/smiles_hydrogen_counts.txt. Every element
written without brackets (B C N O P S F Cl Br I) stands first in a text
with every mix of single, double and triple bonds to carbons up to six
bonds and a bond-order sum of 8 ("S(C)(C)=C", "P(=C)(C)#C"). Each line:

  SMILES <TAB> sum <TAB> hydrogens <TAB> sanitizes

hydrogens: RDKit's implicit count of the first atom (MolFromSmiles without
sanitising, then UpdatePropertyCache(strict=False)); sanitizes: 1 when
RDKit's sanitised reading accepts the text, 0 when it refuses the valence.
"""

import itertools
import os

from rdkit import Chem, RDLogger

RDLogger.DisableLog("rdApp.*")

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "CLMacGUI", "formats", "tests", "data", "smiles_hydrogen_counts.txt")

ELEMENTS = ["B", "C", "N", "O", "P", "S", "F", "Cl", "Br", "I"]
BOND = {1: "C", 2: "=C", 3: "#C"}
MAX_BONDS = 6
MAX_SUM = 8


def compositions():
    """Multisets of bond orders, fewest bonds and lowest orders first."""
    yield ()
    for n in range(1, MAX_BONDS + 1):
        for orders in itertools.combinations_with_replacement((1, 2, 3), n):
            if sum(orders) <= MAX_SUM:
                yield orders


def text(symbol, orders):
    if not orders:
        return symbol
    *branches, last = orders
    return symbol + "".join("(" + BOND[o] + ")" for o in branches) + BOND[last]


def main():
    rows = []
    for symbol in ELEMENTS:
        for orders in compositions():
            smiles = text(symbol, orders)
            loose = Chem.MolFromSmiles(smiles, sanitize=False)
            loose.UpdatePropertyCache(strict=False)
            hydrogens = loose.GetAtomWithIdx(0).GetNumImplicitHs()
            sanitizes = 1 if Chem.MolFromSmiles(smiles) is not None else 0
            rows.append(f"{smiles}\t{sum(orders)}\t{hydrogens}\t{sanitizes}")
    with open(OUT, "w") as out:
        out.write("# made by tools/smiles/make_hydrogen_counts.py with RDKit\n")
        out.write("# SMILES\tsum\thydrogens\tsanitizes\n")
        out.write("\n".join(rows) + "\n")
    print(len(rows), "rows")


if __name__ == "__main__":
    main()
