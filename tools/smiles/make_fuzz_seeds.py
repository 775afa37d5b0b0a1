#!/usr/bin/python3
"""Writes the seed inputs of the SMILES fuzz corpus
(CLMacGUI/formats/tests/data/smiles_fuzz/seed-NNN): every 60th entry of the
reference list plus the reader's own dialect and error cases. Inputs that
libFuzzer found later are added beside them under their SHA-1 names."""

import os

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "..", "CLMacGUI", "formats", "tests", "data")
OUT = os.path.join(DATA, "smiles_fuzz")

DIALECT = [
    "[*]{1};c{1}1ccccc1", "[*]{1}.c{1}1ccccc1", "C{1,2};[*]{1};[*]{2}", "C!C", "C~[Fe]", "[C+1/2]",
    "[C-2/3]", "[N+ ]", "[C@TH2H]", "[C@@H](F)(Cl)Br", "C/1=C/CCC1", "C%12CC%12", "C=1CCC1", "C1CC",
    "C11", "C)", "C=#C", "[C+1/0]", "[1000C]", "c1ccc1", "c1coc1", "c1cc[nH]c1", "BB", "[H]C",
    "C{1]", "C{}", "C(", "C.", "((C))", "C((C)C)C", "[13CH4]", "[Fe+++]", "C1=CC=C[CH+]C=C1",
]


def main():
    os.makedirs(OUT, exist_ok=True)
    reference = [l.split("\t")[0] for l in open(os.path.join(DATA, "smiles_reference.txt"))
                 if l.strip() and not l.startswith("#")]
    seeds = reference[::60] + DIALECT
    for i, s in enumerate(seeds):
        with open(os.path.join(OUT, "seed-%03d" % i), "w") as f:
            f.write(s)
    print("%d seeds" % len(seeds))


if __name__ == "__main__":
    main()
