#!/usr/bin/python3
"""Seed corpora of the Sybyl and MacroModel fuzz targets, replayed as tests
by ForeignFuzzCorpusTest: Open Babel's copies of two SD fixtures, files of
our own writers' forms, hand-made hostile ones, and the deterministic
mutants of mdl_fuzz_corpus.py.

Writes CLMacGUI/formats/tests/data/{sybyl,macromodel}_fuzz/; inputs that a
fuzzer found to fail are kept there as "found_*".
Run by hand after sybyl_fixtures.py:
    /usr/bin/python3 tools/formats/sybyl_fuzz_corpus.py
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mdl_fuzz_corpus import DATA, write  # noqa: E402

SYBYL = os.path.join(DATA, "sybyl")


def fixture(name):
    return open(os.path.join(SYBYL, name), "rb").read()


def main():
    write("sybyl_fuzz", [
        ("obabel_mol2", fixture("cdk2_0.mol2")),
        ("old_mol", b"   3 MOL water 0\n   1   8   0.0 0.0 0.0 O1\n   2  13   0.96 0 0 H2\n"
                    b"   3  13  -0.24 0.93 0 H3\n   2 MOL\n   1   1   2   1\n   2   1   3   1\n   0 MOL\n"),
        ("absent_atoms", b"   1 MOL x 0\n   1   1   0 0 0 C1\n   3 MOL\n   1   1   0   1\n   2  -5   1   1\n"
                         b"   3   1   1   7\n"),
        ("huge_counts", b"@<TRIPOS>MOLECULE\nx\n999999999 999999999\n@<TRIPOS>ATOM\n1 C 0 0 0 C.3\n"
                        b"@<TRIPOS>BOND\n1 1 1 1\n"),
        ("types", b"@<TRIPOS>MOLECULE\n\n4 3\n@<TRIPOS>ATOM\n1 A 0 0 0 Uno\n2 B 1 0 0 " + b"X" * 300 +
                  b"\n3 C 2 0 0 .\n4 D 3 0 0 Du.x\n@<TRIPOS>BOND\n1 1 2 nc\n2 2 3 " + b"a" * 40 + b"\n3 3 4 -1\n"),
        ("no_molecule", b"@<TRIPOS>ATOM\n1 C 0 0 0 C.3\n"),
    ])
    write("macromodel_fuzz", [
        ("obabel_mmod", fixture("cdk2_0.mmod")),
        ("implicit", b" header\n 6 2 1 0 0 0 0 0 0 0 0 0 0 0.0 0.0 0.0\n 14 1 1 3 2 0 0 0 0 0 0 0 0 1.5 0 0\n"
                     b" 99 2 2 -1 1 0 0 0 0 0 0 0 0 3 0 0\n"),
        ("bad_neighbours", b"h\n 3 999999999 1 1 7 2 -3 0 0 0 0 0 0 0 0 0\n 3 1 99999 1 0 0 0 0 0 0 0 0 0 1 1 1\n"),
        ("empty", b""),
        ("header_only", b"     0  MacroModel: x\n"),
    ])


if __name__ == "__main__":
    main()
