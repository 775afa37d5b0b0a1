#!/usr/bin/python3
"""Seed corpus of the PDB reader's fuzz target, replayed as a test by
PDBFuzzCorpusTest: pieces of the committed PDB fixtures (records of every
kind, two models, CONECT), hand-made hostile files, and the deterministic
mutants of mdl_fuzz_corpus.py.

Writes CLMacGUI/formats/tests/data/pdb_fuzz/; inputs a fuzzer found to fail
are kept there as "found_*". Run by hand after pdb_fixtures.py:
    python3 tools/formats/pdb_fuzz_corpus.py
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mdl_fuzz_corpus import DATA, write  # noqa: E402

PDB = os.path.join(DATA, "pdb")


def head(name, lines):
    with open(os.path.join(PDB, name), "rb") as f:
        return b"".join(f.readlines()[:lines])


def records(name, prefixes, limit):
    out = []
    with open(os.path.join(PDB, name), "rb") as f:
        for line in f:
            if line.startswith(prefixes):
                out.append(line)
                if len(out) == limit:
                    break
    return b"".join(out)


def main():
    two_models = (records("1d3z.pdb", (b"SEQRES", b"HELIX", b"SHEET"), 12) + b"MODEL        1\n"
                  + records("1d3z.pdb", (b"ATOM",), 30) + b"ENDMDL\nMODEL        2\n"
                  + records("1d3z.pdb", (b"ATOM",), 30) + b"ENDMDL\n")
    atom = b"ATOM      1  N   GLY A   1      -1.460   0.000   0.000  1.00  0.00           N\n"
    write("pdb_fuzz", [
        ("header_1a0q", records("1a0q.pdb", (b"DBREF", b"SEQRES", b"HET ", b"HELIX", b"SHEET", b"TURN"), 40)
         + records("1a0q.pdb", (b"ATOM", b"HETATM"), 40)),
        ("ubiquitin", head("1ubq.pdb", 60) + records("1ubq.pdb", (b"HETATM",), 10)),
        ("two_models", two_models),
        ("ligand_conect", open(os.path.join(PDB, "1C9_renamed.pdb"), "rb").read()),
        ("markup", b"<html><pre>\n<b>" + atom[:20] + b"</b>" + atom[20:] + b"<i>CONECT    1    1\n</pre>\n"),
        ("alternates", atom[:16] + b"B" + atom[17:] + atom[:16] + b"A" + atom[17:] + atom[:16] + b"C" + atom[17:]),
        ("hostile", b"MODEL 99999999999999999999\nSEQRES   1 A 9999  GLY\nSEQRES   1 ~ -5  HOH\n"
                    b"HET    HOH  ~9999\nCONECT99999    1    1    1    1    1    1    1    1    1    1    1    1\n"
                    b"HELIX    1   1 GLY A 9999  GLY A -999\nATOM  -0001 HG1 HOH    -1\nDBREF  1XYZ ~ 9999\n"),
        ("waters", b"HETATM    1  O   HOH   101       0.000   0.000   0.000\n"
                   b"HETATM    2  O   HOH   102       5.000   0.000   0.000\nMODEL        2\n"
                   b"HETATM    1  O   HOH   101       0.000   0.000   0.000\n"),
    ])


if __name__ == "__main__":
    main()
