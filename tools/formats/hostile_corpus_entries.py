#!/usr/bin/python3
"""Hostile files of the foreign structure readers as fuzz-corpus entries
("hostile_*", kept by the corpus scripts), each replayed by
ForeignFuzzCorpusTest with the error its reader must give: coordinates
that are not finite numbers (all five readers), a MacroModel file with
fewer atoms than its header, a V3000 table whose COUNTS line does not fit,
an XYZ file of 2,000 atoms at one point, and an XYZ comment line longer
than the reader's line buffer (read whole); files that contradict
themselves: counts that leave out bonds or atoms (SD, mol2, XYZ), a bond
from an atom to itself, an element or atom type no table holds (SD V2000
and V3000, mol2, old Sybyl mol, XYZ), a charge with a letter in it, an
XYZ frame cut short; sound files behind a byte-order mark (PDB, XYZ) or
with an empty MacroModel neighbour slot between two neighbours, read
whole; and PDB files read whole with bonds left out (a CONECT serial two
atoms carry, one no atom holds, CONECT numbers run together that more
than one atom reading fits) or with serials past 99,999 (six digits
pushing the columns right, hybrid-36).

    /usr/bin/python3 tools/formats/hostile_corpus_entries.py
"""
import os

DATA = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                    "CLMacGUI", "formats", "tests", "data")


def macromodel_atom(kind, neighbour, x):
    return (" %3d %5d %1d %5d %1d %5d %1d %5d %1d %5d %1d %5d %1d %11s %11.6f %11.6f     0    0  0.00000  0.00000\n"
            % (kind, neighbour, 1 if neighbour else 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, x, 0.0, 0.0))


def molfile_atom(x, y, z, symbol):
    return "%10s%10.4f%10.4f %-3s 0  0  0  0  0  0  0  0  0  0  0  0\n" % (x, y, z, symbol)


def pdb_atom(serial, x, element):
    return "HETATM%5d %-4s UNK  0001    %8s%8.3f%8.3f  1.00  0.00          %2s  \n" % (
        serial, " %s%d" % (element, serial), x, 0.0, 0.0, element)


ENTRIES = {
    "xyz_fuzz/hostile_nan_coordinate": "3\nwater\nO 0 0 nan\nH 0.96 0 0\nH -0.24 0.93 0\n",
    "xyz_fuzz/hostile_infinite_plain": "O 0 0 0\nH inf 0 0\nH -0.24 0.93 0\n",
    "xyz_fuzz/hostile_one_point": "2000\nall atoms at one point\n" + "C 1.0 2.0 3.0\n" * 2000,
    "xyz_fuzz/hostile_long_comment": "3\n" + "x" * 3000 + "\nO 0 0 0\nH 0.96 0 0\nH -0.24 0.93 0\n",
    "macromodel_fuzz/hostile_truncated": "     3  MacroModel: water\n" + macromodel_atom(16, 2, "0.000000") +
                                         macromodel_atom(42, 1, "0.960000"),
    "macromodel_fuzz/hostile_nan_coordinate": "     2  MacroModel: x\n" + macromodel_atom(3, 2, "nan") +
                                              macromodel_atom(3, 1, "1.540000"),
    "sybyl_fuzz/hostile_mol2_nan": "@<TRIPOS>MOLECULE\nwater\n3 2\nSMALL\nNO_CHARGES\n\n@<TRIPOS>ATOM\n"
                                   " 1 O1 0.0 0.0 0.0 O.3\n 2 H1 nan 0.0 0.0 H\n 3 H2 -0.24 0.93 0.0 H\n"
                                   "@<TRIPOS>BOND\n 1 1 2 1\n 2 1 3 1\n",
    "sybyl_fuzz/hostile_mol_infinite": "   2 MOL x\n   1   8  inf 0.0 0.0 O1\n   2  13  0.96 0.0 0.0 H2\n"
                                       "   1 MOL\n   1   1   2   1\n",
    "mdl_fuzz/hostile_v2000_nan": "water\n  test            3D\n\n  3  2  0  0  0  0  0  0  0  0999 V2000\n" +
                                  molfile_atom("nan", 0, 0, "O") + molfile_atom("0.9600", 0, 0, "H") +
                                  molfile_atom("-0.2400", 0.93, 0, "H") + "  1  2  1  0\n  1  3  1  0\nM  END\n$$$$\n",
    "mdl_fuzz/hostile_v3000_counts": "water\n  test            3D\n\n  0  0  0  0  0  0  0  0  0  0999 V3000\n"
                                     "M  V30 BEGIN CTAB\nM  V30 COUNTS 3 2 0 0 0\nM  V30 BEGIN ATOM\n"
                                     "M  V30 1 O 0 0 0 0\nM  V30 2 H 0.96 0 0 0\nM  V30 END ATOM\n"
                                     "M  V30 BEGIN BOND\nM  V30 1 1 1 2\nM  V30 END BOND\nM  V30 END CTAB\n"
                                     "M  END\n$$$$\n",
    "pdb_fuzz/hostile_nan_coordinate": "HEADER\n" + pdb_atom(1, "   0.000", "O") + pdb_atom(2, "     nan", "H") + "END\n",
}


WATER_XYZ = "3\nwater\nO 0 0 0\nH 0.96 0 0\nH -0.24 0.93 0\n"
WATER_MOLFILE = ("water\n  test            3D\n\n  3  2  0  0  0  0  0  0  0  0999 V2000\n" +
                 molfile_atom("0.0000", 0, 0, "O") + molfile_atom("0.9600", 0, 0, "H") +
                 molfile_atom("-0.2400", 0.93, 0, "H"))
WATER_MOL2 = ("@<TRIPOS>MOLECULE\nwater\n%s\nSMALL\nNO_CHARGES\n\n@<TRIPOS>ATOM\n"
              " 1 O1 0.0 0.0 0.0 O.3\n 2 H1 0.96 0.0 0.0 H\n 3 H2 -0.24 0.93 0.0 H\n@<TRIPOS>BOND\n 1 1 2 1\n 2 1 3 1\n")
WATER_PDB = pdb_atom(1, "   0.000", "O") + pdb_atom(2, "   0.960", "H") + pdb_atom(3, "  -0.240", "H")

ENTRIES.update({
    "mdl_fuzz/hostile_short_bond_count": WATER_MOLFILE.replace("  3  2  0", "  3  1  0") +
                                         "  1  2  1  0\n  1  3  1  0\nM  END\n$$$$\n",
    "mdl_fuzz/hostile_self_bond": WATER_MOLFILE + "  1  2  1  0\n  1  1  1  0\nM  END\n$$$$\n",
    "sybyl_fuzz/hostile_mol2_short_bond_count": WATER_MOL2 % "3 1",
    "sybyl_fuzz/hostile_mol2_short_atom_count": WATER_MOL2 % "2 2",
    "pdb_fuzz/hostile_repeated_serial": "HEADER\n" + WATER_PDB.replace("HETATM    3", "HETATM    2") +
                                        "CONECT    1    2    3\nEND\n",
    "pdb_fuzz/hostile_absent_conect_serial": "HEADER\n" + WATER_PDB + "CONECT    1    2    9\nEND\n",
    "pdb_fuzz/hostile_byte_order_mark": "\ufeff" + WATER_PDB + "CONECT    1    2    3\nEND\n",
    "xyz_fuzz/hostile_byte_order_mark": "\ufeff" + WATER_XYZ,
    "xyz_fuzz/hostile_unknown_element": WATER_XYZ.replace("H 0.96", "Qq 0.96"),
    "xyz_fuzz/hostile_short_count": WATER_XYZ.replace("3\n", "2\n", 1),
    "xyz_fuzz/hostile_truncated_frame": WATER_XYZ + WATER_XYZ.replace("\nH -0.24 0.93 0", "").replace(" 0\n", " 5\n"),
    "macromodel_fuzz/hostile_empty_slot": "     3  MacroModel: water\n" +
                                          macromodel_atom(16, 0, "0.000000").replace("     0 0     0 0     0 0     0 0",
                                                                                     "     0 0     2 1     3 1     0 0", 1) +
                                          macromodel_atom(42, 1, "0.960000") + macromodel_atom(42, 1, "-0.240000"),
})


WATER_V3000 = ("water\n  test            3D\n\n  0  0  0  0  0  0  0  0  0  0999 V3000\n"
               "M  V30 BEGIN CTAB\nM  V30 COUNTS 3 2 0 0 0\nM  V30 BEGIN ATOM\n"
               "M  V30 1 O 0 0 0 0\nM  V30 2 H 0.96 0 0 0\nM  V30 3 H -0.24 0.93 0 0\nM  V30 END ATOM\n"
               "M  V30 BEGIN BOND\nM  V30 1 1 1 2\nM  V30 2 1 1 3\nM  V30 END BOND\nM  V30 END CTAB\n"
               "M  END\n$$$$\n")
WATER_SYBYL_MOL = "   3 MOL x 0\n   1   9 0.0 0.0 0.0 O1\n   2  13 0.96 0.0 0.0 H2\n   3  13 -0.24 0.93 0.0 H3\n" \
                  "   2 MOL\n   1   1   2   1\n   2   1   3   1\n"


def six_digit_pdb():
    """Three waters numbered from 99,998 in "%5d" serials, as RDKit writes
    them: from 100,000 on the serial takes six columns and the rest of the
    record moves one column right; CONECT numbers run together."""
    lines = []
    for w in range(3):
        for k, (element, x) in enumerate((("O", 0.0), ("H", 0.96), ("H", -0.24))):
            serial = 99998 + 3 * w + k
            lines.append("HETATM%5d  %-3s UNL     1    %8.3f%8.3f%8.3f  1.00  0.00          %2s  \n"
                         % (serial, element, x, 0.93 if k == 2 else 0.0, 3.1 * w, element))
    for w in range(3):
        lines.append("CONECT%5d%5d%5d\n" % (99998 + 3 * w, 99999 + 3 * w, 100000 + 3 * w))
    return "".join(lines) + "END\n"


def hybrid36_pdb():
    """A water numbered in hybrid-36 past 99,999 ("A0000" is 100,000)."""
    return (pdb_atom(1, "   0.000", "O").replace("    1", "A0000", 1) +
            pdb_atom(2, "   0.960", "H").replace("    2", "A0001", 1) +
            pdb_atom(3, "  -0.240", "H").replace("    3", "A0002", 1) + "CONECTA0000A0001A0002\nEND\n")


ENTRIES.update({
    "mdl_fuzz/hostile_unknown_element": WATER_MOLFILE.replace(" H   0", " Xq  0", 1) +
                                        "  1  2  1  0\n  1  3  1  0\nM  END\n$$$$\n",
    "mdl_fuzz/hostile_v3000_unknown_element": WATER_V3000.replace("V30 2 H", "V30 2 Xq"),
    "mdl_fuzz/hostile_charge_letter": WATER_MOLFILE + "  1  2  1  0\n  1  3  1  0\nM  CHG  1   1     x\nM  END\n$$$$\n",
    "sybyl_fuzz/hostile_mol2_unknown_type": (WATER_MOL2 % "3 2").replace("O.3", "Q.9"),
    "sybyl_fuzz/hostile_mol_unknown_type": WATER_SYBYL_MOL.replace("   1   9 ", "   1  33 "),
    "pdb_fuzz/hostile_run_together_conect": WATER_PDB + "CONECT    1    2    3\nCONECT111111111111111111111111111111\nEND\n",
    "pdb_fuzz/hostile_six_digit_serials": six_digit_pdb(),
    "pdb_fuzz/hostile_hybrid36_serials": hybrid36_pdb(),
})


def main():
    for entry, text in ENTRIES.items():
        with open(os.path.join(DATA, entry), "w", encoding="utf-8") as f:
            f.write(text)
    print(len(ENTRIES), "entries")


if __name__ == "__main__":
    main()
