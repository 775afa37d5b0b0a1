#!/usr/bin/python3
"""PDB files of 100,200 atoms as other programs write them, kept small for
PDBLargeFileTest: 33,400 waters on a lattice (residue UNL, every bond
single), in four forms of the serial numbers past 99,999:

  rdkit    RDKit's MolToPDBBlock: "%5d" serials, so from 100,000 on six
           digits push the rest of each record one column right, and
           CONECT numbers run together ("CONECT100000100001100002")
  obabel   Open Babel's PDB writer: the same six-digit serials, its
           residue numbers outgrowing their columns too
  openmm   written here from OpenMM's documented behaviour (OpenMM is not
           installed): atom serials wrapped modulo 100,000 (the atom after
           99,999 is numbered 0), CONECT records with the true numbers,
           six digits past 99,999
  pymol    written here from PyMOL's documented behaviour (PyMOL is not
           installed): every serial past 99,999 written as 99999, in the
           atom and CONECT records alike

A file is described, not stored: its first and last lines as written, one
template per kind of atom line (O, H, H: "{s}" the atom's serial field,
"{x}", "{y}", "{z}" its coordinates, "{r}" Open Babel's residue number) and per CONECT line of a water ("{o}",
"{h1}", "{h2}" the serial fields its records use), the lines that follow
no template as written, and the size and CRC-32 of the whole file, which
the test checks after rebuilding it. With each form: what a reader that
keeps the atoms and leaves out the CONECT records it cannot match to one
atom reads (bonds, and the records left out).

Writes CLMacGUI/formats/tests/data/pdb/big_forms.txt.gz:

  @@@ <form> waters <n> size <bytes> crc <crc32>
  serials <atom rule> <CONECT rule> residues <rule>   (plain, wrap or cap; fixed, or int16: "{r}" in
                                                       an O line is "%4d" of water w + 1 in 16 bits)
  expect bonds <n> unmatched <records>
  head <k>          then k lines
  atom <k> <template>                                 (k = 0, 1, 2: O, H, H)
  between <k>       then k lines (after the atoms, before the CONECT records)
  conect <template>                                   (one per CONECT line of a water)
  tail <k>          then k lines
  line <index> <text>                                 (0-based line of the file)

    /usr/bin/python3 tools/formats/big_pdb_files.py
"""
import gzip
import os
import zlib

from openbabel import openbabel, pybel
from rdkit import Chem, RDLogger
from rdkit.Geometry import Point3D

RDLogger.DisableLog("rdApp.*")
openbabel.obErrorLog.SetOutputLevel(0)
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUT = os.path.join(ROOT, "CLMacGUI", "formats", "tests", "data", "pdb", "big_forms.txt.gz")
WATERS = 33400
SIDE = 40
STEP = 3.1


def position(i):
    """Coordinates of atom i (O, H, H of water i // 3); the test computes the same."""
    w, k = divmod(i, 3)
    x, y, z = (w % SIDE) * STEP, (w // SIDE % SIDE) * STEP, (w // (SIDE * SIDE)) * STEP
    if k == 1:
        x = x + 0.96
    elif k == 2:
        x, y = x - 0.24, y + 0.93
    return x, y, z


def residue16(w):
    """Open Babel's residue number of water w: w + 1 in a signed 16-bit field."""
    v = (w + 1) % 65536
    return v - 65536 if v > 32767 else v


def lattice():
    rw = Chem.RWMol()
    conf = Chem.Conformer(3 * WATERS)
    for w in range(WATERS):
        o = rw.AddAtom(Chem.Atom(8))
        for _ in range(2):
            h = rw.AddAtom(Chem.Atom(1))
            rw.AddBond(o, h, Chem.BondType.SINGLE)
    for i in range(3 * WATERS):
        conf.SetAtomPosition(i, Point3D(*position(i)))
    mol = rw.GetMol()
    mol.AddConformer(conf)
    Chem.SanitizeMol(mol)
    return mol


def with_residues(mol):
    """The lattice with a residue record on every atom, so that RDKit names
    the atoms O, H1, H2 (its own names count through the elements)."""
    mol = Chem.Mol(mol)
    for atom in mol.GetAtoms():
        info = Chem.AtomPDBResidueInfo()
        info.SetName((" O  ", " H1 ", " H2 ")[atom.GetIdx() % 3])
        info.SetResidueName("UNL")
        info.SetResidueNumber(1)
        info.SetIsHeteroAtom(True)
        info.SetSerialNumber(atom.GetIdx() + 1)
        atom.SetMonomerInfo(info)
    return mol


SERIALS = {
    "plain": lambda i: i + 1,
    "wrap": lambda i: (i + 1) % 100000,
    "cap": lambda i: min(i + 1, 99999),
}


def openmm_text():
    lines = ["REMARK   1 CREATED WITH OPENMM (FORM WRITTEN BY tools/formats/big_pdb_files.py)"]
    for i in range(3 * WATERS):
        w, k = divmod(i, 3)
        element = "O" if k == 0 else "H"
        name = ("O", "H1", "H2")[k]
        lines.append("HETATM%5d %-4s UNL A%4d    %8.3f%8.3f%8.3f  1.00  0.00          %2s  "
                     % (SERIALS["wrap"](i), " " + name, 1, *position(i), element))
    lines.append("TER")
    for w in range(WATERS):
        o = 3 * w + 1
        lines.append("CONECT%5d%5d%5d" % (o, o + 1, o + 2))
        lines.append("CONECT%5d%5d" % (o + 1, o))
        lines.append("CONECT%5d%5d" % (o + 2, o))
    lines.append("END")
    return "\n".join(lines) + "\n"


def pymol_text():
    lines = ["REMARK   1 WRITTEN IN PYMOL'S MANNER BY tools/formats/big_pdb_files.py"]
    for i in range(3 * WATERS):
        w, k = divmod(i, 3)
        element = "O" if k == 0 else "H"
        name = ("O", "H1", "H2")[k]
        lines.append("HETATM%5d %-4s UNL A%4d    %8.3f%8.3f%8.3f  1.00  0.00          %2s  "
                     % (SERIALS["cap"](i), " " + name, 1, *position(i), element))
    for w in range(WATERS):
        o, h1, h2 = (SERIALS["cap"](3 * w + k) for k in range(3))
        lines.append("CONECT%5d%5d%5d" % (o, h1, h2))
        lines.append("CONECT%5d%5d" % (h1, o))
        lines.append("CONECT%5d%5d" % (h2, o))
    lines.append("END")
    return "\n".join(lines) + "\n"


def atom_lines_start(lines):
    return next(n for n, line in enumerate(lines) if line.startswith(("ATOM", "HETATM")))


def conect_lines_start(lines):
    return next(n for n, line in enumerate(lines) if line.startswith("CONECT"))


def serial_field(value):
    return "%5d" % value


def describe(form, text, atom_rule, conect_rule, conects_per_water, residues="fixed"):
    """The description of one file: templates fitted to its lines, the lines
    that follow no template, size and CRC."""
    lines = text.split("\n")
    assert lines[-1] == ""
    lines = lines[:-1]
    first_atom = atom_lines_start(lines)
    first_conect = conect_lines_start(lines)
    atoms = 3 * WATERS
    atom_serial, conect_serial = SERIALS[atom_rule], SERIALS[conect_rule]

    def atom_template(i, line):
        x, y, z = ("%8.3f" % c for c in position(i))
        s = serial_field(atom_serial(i))
        assert line.startswith(line[:6]) and line[6:6 + len(s)] == s, (form, i, line)
        rest = line[6 + len(s):]
        if residues == "int16" and i % 3 == 0:
            at = rest.find("HOH") + 5
            r = "%4d" % residue16(i // 3)
            assert rest[at:at + len(r)] == r, (form, i, line)
            rest = rest[:at] + "{r}" + rest[at + len(r):]
        rest = rest.replace(x + y + z, "{x}{y}{z}", 1)
        return line[:6] + "{s}" + rest

    def conect_template(w, line):
        fields = {"{o}": serial_field(conect_serial(3 * w)), "{h1}": serial_field(conect_serial(3 * w + 1)),
                  "{h2}": serial_field(conect_serial(3 * w + 2))}
        out, at, matched = "CONECT", 6, True
        while matched:
            matched = False
            for key, value in fields.items():
                if line.startswith(value, at):
                    out, at, matched = out + key, at + len(value), True
                    break
        return out + line[at:]

    atom_templates, conect_templates, exceptions = {}, [], []
    for i in range(atoms):
        line = lines[first_atom + i]
        template = atom_template(i, line)
        atom_templates.setdefault(i % 3, template)
        if template != atom_templates[i % 3]:
            exceptions.append((first_atom + i, line))
    between = lines[first_atom + atoms:first_conect]
    for w in range(WATERS):
        for k in range(conects_per_water):
            n = first_conect + conects_per_water * w + k
            template = conect_template(w, lines[n])
            if w == 0:
                conect_templates.append(template)
            if template != conect_templates[k]:
                exceptions.append((n, lines[n]))
    tail = lines[first_conect + conects_per_water * WATERS:]
    assert all(not line.startswith("CONECT") for line in between + tail), form
    bonds, unmatched = expected_reading(atom_serial, conect_serial, conects_per_water)
    out = ["@@@ %s waters %d size %d crc %d" % (form, WATERS, len(text.encode()), zlib.crc32(text.encode())),
           "serials %s %s residues %s" % (atom_rule, conect_rule, residues),
           "expect bonds %d unmatched %d" % (bonds, unmatched),
           "head %d" % first_atom] + lines[:first_atom]
    out += ["atom %d %s" % (k, atom_templates[k]) for k in range(3)]
    out += ["between %d" % len(between)] + between
    out += ["conect %s" % t for t in conect_templates]
    out += ["tail %d" % len(tail)] + tail
    out += ["line %d %s" % e for e in exceptions]
    print("%s: %d lines, %d follow no template" % (form, len(lines), len(exceptions)))
    return out


def expected_reading(atom_serial, conect_serial, conects_per_water):
    """Bonds read and CONECT records left out when a record's serials must
    each name exactly one atom (a serial 0 names none and is passed over)."""
    holders = {}
    for i in range(3 * WATERS):
        holders[atom_serial(i)] = holders.get(atom_serial(i), 0) + 1
    one = lambda s: s != 0 and holders.get(s, 0) == 1
    bonds = unmatched = 0
    for w in range(WATERS):
        o, h1, h2 = (conect_serial(3 * w + k) for k in range(3))
        records = [(o, [h1, h2]), (h1, [o]), (h2, [o])][:1] if conects_per_water == 1 else \
            [(o, [h1, h2]), (h1, [o]), (h2, [o])]
        made = set()
        for atom, partners in records:
            named = [atom] + partners
            if any(s != 0 and not one(s) for s in named):
                unmatched += 1
            if not one(atom):
                continue
            for p in partners:
                if one(p):
                    made.add(frozenset((atom, p)))
        bonds += len(made)
    return bonds, unmatched


def main():
    mol = lattice()
    rdkit = Chem.MolToPDBBlock(with_residues(mol))
    babel = pybel.readstring("sdf", Chem.MolToV3KMolBlock(mol)).write("pdb")
    out = ["# RDKit %s and Open Babel %s; OpenMM and PyMOL forms written here "
           "(tools/formats/big_pdb_files.py)" % (Chem.rdBase.rdkitVersion, openbabel.OBReleaseVersion())]
    out += describe("rdkit", rdkit, "plain", "plain", 1)
    out += describe("obabel", babel, "plain", "plain", 3, "int16")
    out += describe("openmm", openmm_text(), "wrap", "plain", 3)
    out += describe("pymol", pymol_text(), "cap", "cap", 3)
    with open(OUT, "wb") as raw, gzip.GzipFile(fileobj=raw, mode="wb", mtime=0) as f:
        f.write(("\n".join(out) + "\n").encode())


if __name__ == "__main__":
    main()
