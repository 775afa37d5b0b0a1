#!/usr/bin/python3
"""Re-reads our Sybyl mol2, Sybyl mol and MacroModel writes with RDKit and
Open Babel, and sets our Sybyl types beside Open Babel's.

Runs sybyl_roundtrip (our SD reader, then our writers) on the SD fixtures of
CLMacGUI/formats/tests/data/mdl/ and compares, record by record, with
RDKit's reading of the SD record (unsanitised, hydrogens kept):

  RDKit(our mol2)          atoms, elements, coordinates to 1e-4 A, bonds
                           (aromatic bonds as aromatic, single or double)
  Open Babel(our mol2)     atoms, elements, bonds
  Open Babel(our MacroModel)  atoms, elements, coordinates, bonds
  our Sybyl types          against Open Babel's typing of the SD record
                           (its mol2 output), counted by pair with reasons

and writes tools/formats/sybyl_roundtrip_report.txt. Open Babel has no
reader of the old Sybyl mol format; our own tests read it back.

The same writes of rdkit-data's test SD files (975 records: bzr,
pubchem.200, NCI first_200, cdk2, egfr) are then checked for what the
PDB and MacroModel formats carry:

  RDKit(our PDB), Open Babel(our PDB)   elements (from the element
                                        columns), bonds (CONECT)
  Open Babel(our MacroModel)            every atom's valence (the sum of
                                        its bond orders) as in RDKit's
                                        Kekule form of the record

    cmake --build --preset default --target sybyl_roundtrip
    /usr/bin/python3 tools/formats/sybyl_roundtrip.py
"""
import collections
import glob
import math
import os
import subprocess
import tempfile

from openbabel import openbabel, pybel
from rdkit import Chem

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DATA = os.path.join(ROOT, "CLMacGUI", "formats", "tests", "data", "mdl")
TOOL = os.path.join(ROOT, "build", "CLMacGUI", "formats", "sybyl_roundtrip")
REPORT = os.path.join(ROOT, "tools", "formats", "sybyl_roundtrip_report.txt")

# Why our types differ from Open Babel's, by (ours, Open Babel's), for the
# records that carry their hydrogens. The typing reads the bonds as stored
# and the atoms' geometry codes; it perceives no aromaticity.
REASONS = {
    ("C.2", "C.ar"): "Kekule ring carbon: the record's bonds are single and double",
    ("N.2", "N.ar"): "Kekule pyridine-type nitrogen, as C.2 for C.ar",
    ("N.pl3", "N.ar"): "pyrrole-type ring nitrogen: three single bonds, trigonal, which the table calls N.pl3",
    ("S.3", "S.2"): "thiophene sulfur: two single bonds; Open Babel types aromatic sulfur S.2",
    ("Du", "O.3"): "ether or hydroxyl oxygen on a conjugated carbon: trigonal by our SD reader, O.3 asks "
                   "tetrahedral; or an oxygen with one single bond, which has no row of the table",
    ("Du", "S.O2"): "sulfonyl sulfur: our SD reader gives it geometry code 2 (two double bonds), S.O2 asks for 4",
    ("Du", "O.co2"): "charge-separated nitro or carboxylate oxygen with one single bond: no row of the table",
    ("Du", "N.pl3"): "nitro nitrogen (two single bonds and a double): no row of the table",
    ("Du", "O.2"): "oxygen double-bonded to a nitrogen or sulfur the reader made other than trigonal: no row",
    ("C.2", "C.cat"): "amidinium carbon: Open Babel's cation type, our table has none",
    ("N.2", "N.pl3"): "amidinium nitrogen with its double bond: N.2 by the bonds",
    ("O.2", "O.co2"): "carboxylate oxygen with its double bond: O.2 by the bonds",
    ("N.pl3", "N.3"): "amine nitrogen on a conjugated carbon: trigonal by our SD reader, so N.pl3",
}
# Records without hydrogens (pubchem, nci: implicit in the SD file, and our
# SD reader grows none): the typing counts the bonds present, so every atom
# short of its hydrogens is untyped ("Du" after the user's OK) and others
# take the type of the bonds they have.
IMPLICIT_H = "record without hydrogens: atoms short of them are typed by the bonds present"
# Open Babel reads the MacroModel types it does not know as the element of
# that number: 14 (a carbon the table types no further, here carbons short
# of their hydrogens) as silicon, 40 (such a nitrogen) as zirconium.
MMOD_OTHER = {(6, 14): "carbon of type 14 read by Open Babel as silicon",
              (7, 40): "nitrogen of type 40 read by Open Babel as zirconium"}

openbabel.obErrorLog.SetOutputLevel(0)


def rdkit_records(path):
    return [m for m in Chem.SDMolSupplier(path, sanitize=False, removeHs=False)]


def pairs(mol_bonds):
    return sorted((min(a, b), max(a, b)) for a, b in mol_bonds)


def distance(p, q):
    return math.sqrt(sum((a - b) ** 2 for a, b in zip(p, q)))


def compare(name, ref, elements, coords, bonds, notes):
    want = [a.GetAtomicNum() for a in ref.GetAtoms()]
    if elements != want:
        odd = set((w, e) for w, e in zip(want, elements) if w != e)
        reason = " (%s)" % "; ".join(MMOD_OTHER[p] for p in sorted(odd)) if odd <= set(MMOD_OTHER) else ""
        notes.append("%s: elements differ%s" % (name, reason))
        return
    if coords is not None:
        conf = ref.GetConformer()
        for k, p in enumerate(coords):
            q = tuple(conf.GetAtomPosition(k))
            if distance(p, q) > 1e-4:
                notes.append("%s atom %d: moved by %.5f" % (name, k, distance(p, q)))
                break
    ref_bonds = pairs((b.GetBeginAtomIdx(), b.GetEndAtomIdx()) for b in ref.GetBonds())
    if pairs(bonds) != ref_bonds:
        notes.append("%s: bonds differ (%d for %d)" % (name, len(bonds), len(ref_bonds)))


def openbabel_types(sdf_text):
    """The type column of Open Babel's mol2 copy of the record."""
    text = pybel.readstring("sdf", sdf_text).write("mol2")
    atoms = text.split("@<TRIPOS>ATOM\n")[1].split("@<TRIPOS>")[0]
    return [line.split()[5] for line in atoms.splitlines() if len(line.split()) > 5]


def main():
    out_dir = tempfile.mkdtemp(prefix="ov_sybyl_roundtrip.")
    # The 3-D fixtures (flat_stereo.sdf holds drawings).
    inputs = sorted(p for p in glob.glob(os.path.join(DATA, "*.sdf")) if not p.endswith("flat_stereo.sdf"))
    run = subprocess.run([TOOL, out_dir] + inputs, check=True, capture_output=True, text=True)
    ours_types = {}
    for line in run.stdout.splitlines():
        words = line.split()
        ours_types[words[0]] = words[1:]
    notes, totals = [], collections.Counter()
    type_pairs = collections.Counter()
    atoms_typed = 0
    for path in inputs:
        stem = os.path.splitext(os.path.basename(path))[0]
        texts = open(path, encoding="latin-1").read().split("$$$$\n")
        for k, ref in enumerate(rdkit_records(path)):
            name = "%s_%d" % (stem, k)
            base = os.path.join(out_dir, name)
            if ref is None or not os.path.exists(base + ".mol2"):
                notes.append("%s: not written" % name)
                continue
            back = Chem.MolFromMol2File(base + ".mol2", sanitize=False, removeHs=False)
            if back is None:
                notes.append("%s mol2/RDKit: not read" % name)
            else:
                conf = back.GetConformer()
                compare(name + " mol2/RDKit", ref, [a.GetAtomicNum() for a in back.GetAtoms()],
                        [tuple(conf.GetAtomPosition(i)) for i in range(back.GetNumAtoms())],
                        [(b.GetBeginAtomIdx(), b.GetEndAtomIdx()) for b in back.GetBonds()], notes)
                totals["mol2 by RDKit"] += 1
            for fmt, ext in (("mol2", ".mol2"), ("mmod", ".mmod")):
                ob = next(pybel.readfile(fmt, base + ext))
                bonds = [(b.GetBeginAtomIdx() - 1, b.GetEndAtomIdx() - 1) for b in openbabel.OBMolBondIter(ob.OBMol)]
                compare("%s %s/Open Babel" % (name, fmt), ref, [a.atomicnum for a in ob.atoms],
                        [a.coords for a in ob.atoms], bonds, notes)
                totals["%s by Open Babel" % fmt] += 1
            theirs = openbabel_types(texts[k] + "$$$$\n")
            hydrogens = any(a.GetAtomicNum() == 1 for a in ref.GetAtoms())
            for ours, obt in zip(ours_types.get(name, []), theirs):
                atoms_typed += 1
                if ours != obt:
                    type_pairs[(ours, obt, hydrogens)] += 1
    lines = ["Our Sybyl mol2 and MacroModel writes re-read (tools/formats/sybyl_roundtrip.py)", ""]
    lines.append("records compared: " + ", ".join("%s %d" % kv for kv in sorted(totals.items())))
    lines.append("")
    lines.append("differences (%d):" % len(notes))
    lines += ["  " + n for n in notes] or ["  none"]
    lines.append("")
    lines.append("Sybyl types, ours against Open Babel's: %d atoms, %d differ" % (atoms_typed, sum(type_pairs.values())))
    for (ours, obt, hydrogens), count in sorted(type_pairs.items(), key=lambda kv: (not kv[0][2], -kv[1])):
        reason = REASONS.get((ours, obt), "UNEXPLAINED") if hydrogens else IMPLICIT_H
        lines.append("  %-6s for %-6s %4d  %s" % (ours, obt, count, reason))
    lines.append("")
    lines += rdkit_data_checks()
    with open(REPORT, "w") as f:
        f.write("\n".join(lines) + "\n")
    print("\n".join(lines))


RDKIT_DATA = ["/usr/share/RDKit/Projects/DbCLI/testData/bzr.sdf",
              "/usr/share/RDKit/Projects/DbCLI/testData/pubchem.200.sdf",
              "/usr/share/RDKit/Data/NCI/first_200.props.sdf",
              "/usr/share/RDKit/Contrib/Fastcluster/testdata/cdk2.sdf",
              "/usr/share/RDKit/Contrib/PBF/testData/egfr.sdf"]


def valences(mol):
    """Each atom's sum of bond orders, aromatic bonds taken from a Kekule form."""
    mol = Chem.Mol(mol)
    Chem.Kekulize(mol, clearAromaticFlags=True)
    return [sum(int(b.GetBondTypeAsDouble()) for b in a.GetBonds()) for a in mol.GetAtoms()]


def rdkit_data_checks():
    out_dir = tempfile.mkdtemp(prefix="ov_sybyl_rdkit_data.")
    subprocess.run([TOOL, out_dir] + RDKIT_DATA, check=True, capture_output=True, text=True)
    counts = collections.Counter()
    notes = []
    for path in RDKIT_DATA:
        stem = os.path.splitext(os.path.basename(path))[0]
        for k, ref in enumerate(Chem.SDMolSupplier(path, removeHs=False)):
            base = os.path.join(out_dir, "%s_%d" % (stem, k))
            if ref is None or not os.path.exists(base + ".pdb"):
                continue
            counts["records"] += 1
            want_elements = [a.GetAtomicNum() for a in ref.GetAtoms()]
            want_bonds = pairs((b.GetBeginAtomIdx(), b.GetEndAtomIdx()) for b in ref.GetBonds())
            back = Chem.MolFromPDBFile(base + ".pdb", sanitize=False, removeHs=False, proximityBonding=False)
            if back is not None and [a.GetAtomicNum() for a in back.GetAtoms()] == want_elements and \
                    pairs((b.GetBeginAtomIdx(), b.GetEndAtomIdx()) for b in back.GetBonds()) == want_bonds:
                counts["pdb RDKit"] += 1
            else:
                notes.append("%s_%d pdb/RDKit: elements or bonds differ" % (stem, k))
            ob = next(pybel.readfile("pdb", base + ".pdb")).OBMol
            ob_elements = [ob.GetAtom(i + 1).GetAtomicNum() for i in range(ob.NumAtoms())]
            ob_bonds = pairs((b.GetBeginAtomIdx() - 1, b.GetEndAtomIdx() - 1) for b in openbabel.OBMolBondIter(ob))
            if ob_elements == want_elements:
                counts["pdb Open Babel elements"] += 1
            else:
                notes.append("%s_%d pdb/Open Babel: elements differ" % (stem, k))
            # Open Babel bonds atoms by distance besides CONECT: the 2-D
            # records' crowded drawings gain bonds, none is lost.
            if set(want_bonds) <= set(ob_bonds):
                counts["pdb Open Babel bonds"] += 1
            else:
                notes.append("%s_%d pdb/Open Babel: a bond is missing" % (stem, k))
            mm = next(pybel.readfile("mmod", base + ".mmod")).OBMol
            got = [sum(b.GetBondOrder() for b in openbabel.OBAtomBondIter(mm.GetAtom(i + 1)))
                   for i in range(mm.NumAtoms())]
            if got == valences(ref):
                counts["mmod orders"] += 1
            else:
                notes.append("%s_%d mmod/Open Babel: bond orders differ" % (stem, k))
    n = counts["records"]
    lines = ["rdkit-data's test SD files, %d records written by us:" % n,
             "  PDB read by RDKit with the record's elements and bonds: %d of %d" % (counts["pdb RDKit"], n),
             "  PDB read by Open Babel with the record's elements: %d of %d, with all its bonds (and some by "
             "distance): %d of %d" % (counts["pdb Open Babel elements"], n, counts["pdb Open Babel bonds"], n),
             "  MacroModel read by Open Babel with every atom's bond orders: %d of %d" % (counts["mmod orders"], n),
             "  differences (%d):" % len(notes)]
    return lines + ["    " + x for x in notes] or ["    none"]


if __name__ == "__main__":
    main()
