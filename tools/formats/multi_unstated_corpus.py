#!/usr/bin/python3
"""Files of several molecules and files that state no bond orders, as RDKit
and Open Babel write them, with the molecules they were written from, for
ForeignCorpusTest (MultiMoleculeFiles, UnstatedOrders):

  several molecules: Open Babel's mol2, SD, PDB, XYZ and MacroModel files
  of two molecules (the files its own multi-molecule output writes), and
  SD records glued without "$$$$" (RDKit V2000 and V3000, Open Babel SD);

  no bond orders: PDB files without CONECT records ("pdb-bare") and with
  each CONECT partner named once ("pdb-single"), made from RDKit's and
  Open Babel's PDB files, and their XYZ files, of N-methyl amides,
  polyenes and polyene esters, CO2 and CS2, organometallics (Me3SnCl and
  kin) and sodium salts (two penicillins). A salt's ion is moved 6 A
  further from its counter-ion than ETKDG left it, so that no reader bonds
  the two by distance.

Each molecule comes from one RDKit molecule with its hydrogens and 3-D
coordinates (ETKDG, seed 7; Open Babel writes the same molfile). The
entries use the format of foreign_corpus.py (its `forms`: every resonance
and Kekule form), with two more lines for the files of several molecules:

  members <the number of molecules the file holds>
  member <which of them the entry describes, from 0>

(a file of two molecules appears twice, once per member). Writes
CLMacGUI/formats/tests/data/multi_unstated_corpus.txt.gz:

    /usr/bin/python3 tools/formats/multi_unstated_corpus.py
"""
import gzip
import os
import sys
import tempfile

from openbabel import openbabel, pybel
from rdkit import Chem, RDLogger
from rdkit.Chem import AllChem
from rdkit.Geometry import Point3D

RDLogger.DisableLog("rdApp.*")
openbabel.obErrorLog.SetOutputLevel(0)
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUT = os.path.join(ROOT, "CLMacGUI", "formats", "tests", "data", "multi_unstated_corpus.txt.gz")
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from foreign_corpus import forms  # noqa: E402

# Pairs of molecules; MacroModel files state no charges, so only the
# neutral pairs are written as MacroModel files.
PAIRS = [
    ("ethanol+acetate", "CCO", "CC(=O)[O-]"),
    ("pyridine+acetamide", "c1ccncc1", "CC(N)=O"),
    ("benzene+nitromethane", "c1ccccc1", "C[N+](=O)[O-]"),
    ("acetic_acid+thiophene", "CC(=O)O", "c1ccsc1"),
]
UNSTATED = [
    ("N-methylacetamide", "CNC(C)=O"),
    ("N,N-dimethylacetamide", "CC(=O)N(C)C"),
    ("sarcosine_cyclotrimer", "CN1CC(=O)N(C)CC(=O)N(C)CC1=O"),
    ("crown_bisamide", "CN1CCOCCOCCN(C)C(=O)COCC1=O"),
    ("dodecapentaene", "C=CC=CC=CC=CC=CCC"),
    ("ethyl_octatrienoate", "CCOC(=O)C=CC=CC=CC"),
    ("methyl_decatetraenoate", "COC(=O)C=CC=CC=CC=CC"),
    ("methyl_retinoate_chain", "COC(=O)C=C(C)C=CC=C(C)C=CC"),
    ("carbon_dioxide", "O=C=O"),
    ("carbon_disulfide", "S=C=S"),
    ("trimethyltin_chloride", "C[Sn](C)(C)Cl"),
    ("trimethylsilyl_chloride", "C[Si](C)(C)Cl"),
    ("tetramethyltin", "C[Sn](C)(C)C"),
    ("penicillin_G_sodium", "CC1(C)S[C@@H]2[C@H](NC(=O)Cc3ccccc3)C(=O)N2[C@H]1C(=O)[O-].[Na+]"),
    ("oxacillin_sodium", "Cc1onc(-c2ccccc2)c1C(=O)N[C@@H]1C(=O)N2[C@@H](C(=O)[O-])C(C)(C)S[C@H]12.[Na+]"),
]


def embedded(smiles):
    mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
    assert AllChem.EmbedMolecule(mol, randomSeed=7) == 0, smiles
    return mol


def ions_apart(mol):
    """Each one-atom piece moved 6 A further along the line from the
    nearest atom of another piece."""
    conf = mol.GetConformer()
    pieces = Chem.GetMolFrags(mol)
    for piece in pieces:
        if len(piece) != 1:
            continue
        ion = conf.GetAtomPosition(piece[0])
        others = [conf.GetAtomPosition(i) for i in range(mol.GetNumAtoms()) if i != piece[0]]
        nearest = min(others, key=lambda p: (p - ion).Length())
        away = ion - nearest
        away.Normalize()
        conf.SetAtomPosition(piece[0], Point3D(ion.x + 6 * away.x, ion.y + 6 * away.y, ion.z + 6 * away.z))
    return mol


def expect(smiles, mol, member=None, members=None):
    aromatic = Chem.Mol(mol)
    Chem.SanitizeMol(aromatic)
    bonds = " ".join("%d-%d:%d" % (b.GetBeginAtomIdx(), b.GetEndAtomIdx(), int(b.GetIsAromatic()))
                     for b in aromatic.GetBonds())
    lines = ["@@@ expect", "smiles " + smiles, "atoms " + " ".join(str(a.GetAtomicNum()) for a in mol.GetAtoms()),
             "bonds " + bonds]
    lines += ["form %s | %s" % (" ".join(map(str, o)), " ".join(map(str, q))) for o, q in forms(mol)]
    if members is not None:
        lines += ["members %d" % members, "member %d" % member]
    return "\n".join(lines)


def babel_file(fmt, mols):
    """Open Babel's file of several molecules, as its output file writes it."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "out." + fmt)
        out = pybel.Outputfile(fmt, path)
        for mol in mols:
            out.write(pybel.readstring("sdf", Chem.MolToMolBlock(mol, kekulize=True)))
        out.close()
        with open(path) as f:
            return f.read()


def glued(blocks):
    """SD records one after another without the "$$$$" that ends each."""
    return "".join(b if b.endswith("\n") else b + "\n" for b in blocks)


def conect(pdb, drop):
    """The PDB text without CONECT records, or with each record's partners
    named once."""
    out = []
    for line in pdb.splitlines():
        if line.startswith("CONECT"):
            if drop:
                continue
            seen, kept = [], line[:11]
            for k in range(11, len(line) - 4, 5):
                field = line[k:k + 5]
                if field not in seen:
                    seen.append(field)
                    kept += field
            line = kept
        out.append(line)
    return "\n".join(out) + "\n"


def entry(writer, fmt, name, order, text, expectation):
    return "@@@ %s %s %s %s\n%s%s\n" % (writer, fmt, name, order, text if text.endswith("\n") else text + "\n",
                                        expectation)


def main():
    records = []
    for name, first, second in PAIRS:
        mols = [embedded(first), embedded(second)]
        smiles = [first, second]
        charged = any(a.GetFormalCharge() for m in mols for a in m.GetAtoms())
        formats = ("mol2", "sdf", "pdb", "xyz") + (() if charged else ("mmod",))
        texts = [("obabel", fmt, babel_file(fmt, mols)) for fmt in formats]
        texts.append(("rdkit", "sdf-glued", glued(Chem.MolToMolBlock(m, kekulize=True) for m in mols)))
        texts.append(("rdkit", "sdf3-glued", glued(Chem.MolToV3KMolBlock(m, kekulize=True) for m in mols)))
        texts.append(("obabel", "sdf-glued", babel_file("sdf", mols).replace("$$$$\n", "")))
        for writer, fmt, text in texts:
            for k, mol in enumerate(mols):
                records.append(entry(writer, fmt, name, k, text, expect(smiles[k], mol, k, len(mols))))
    for name, smiles in UNSTATED:
        mol = ions_apart(embedded(smiles))
        expectation = expect(smiles, mol)
        babel = pybel.readstring("sdf", Chem.MolToMolBlock(mol, kekulize=True))
        pdbs = [("rdkit", Chem.MolToPDBBlock(mol)), ("obabel", babel.write("pdb"))]
        for writer, pdb in pdbs:
            records.append(entry(writer, "pdb-bare", name, 0, conect(pdb, True), expectation))
            records.append(entry(writer, "pdb-single", name, 0, conect(pdb, False), expectation))
        records.append(entry("rdkit", "xyz", name, 0, Chem.MolToXYZBlock(mol), expectation))
        records.append(entry("obabel", "xyz", name, 0, babel.write("xyz"), expectation))
    text = ("# RDKit %s and Open Babel %s (tools/formats/multi_unstated_corpus.py)\n"
            % (Chem.rdBase.rdkitVersion, openbabel.OBReleaseVersion())) + "".join(records)
    with open(OUT, "wb") as raw, gzip.GzipFile(fileobj=raw, mode="wb", mtime=0) as f:
        f.write(text.encode())
    print(len(records), "entries")


if __name__ == "__main__":
    main()
