#!/usr/bin/python3
"""Files that Open Babel and RDKit write, with the graphs they were written
from, for ForeignCorpusTest: charged groups whose bonds are delocalised
(carboxylates, zwitterions, nitro, sulfonate, phosphate, amidinium,
guanidinium, pyridinium, imidazolium) and aromatic rings, each in several
atom orders (the written order and random ones), written by

  RDKit:      molfile V2000, molfile V3000, PDB, XYZ
  Open Babel: SD (V2000), SD (V3000), mol2, PDB, XYZ

from one RDKit molecule with its hydrogens and 3-D coordinates (ETKDG,
seed 7). Each file comes with the molecule it was written from: the
elements and formal charges of its atoms in file order, its bonds, and
every resonance form of it (RDKit's ResonanceMolSupplier with all Kekule
forms: bond orders and charges), so a reader is right when it gives the
same atoms and bonds and one of those forms (a carboxylate's charge on
either oxygen, a benzene ring in either Kekule form or aromatic).

A file the writer itself reads back to another graph (bonds or charges
not in the forms) is left out and named on standard output.

SMILES of molecules with cis/trans double bonds (tools/smiles/ez_molecules.py),
canonical and in random atom orders as RDKit and Open Babel write them
(both put marks on a bond written after its double-bond atom in some
orders), go to CLMacGUI/formats/tests/data/foreign_smiles.txt, one text a
line with RDKit's cis/trans labels of it (make_ez_orders.py):

  <writer> TAB <molecule> TAB <order> TAB <text> TAB <labels>

A text that RDKit or Open Babel reads as another isomer is left out and
named on standard output.

Writes CLMacGUI/formats/tests/data/foreign_corpus.txt.gz:

  @@@ <writer> <format> <molecule> <order>
  <the file's text>
  @@@ expect
  smiles <the SMILES the molecule was made from>
  atoms <Z of each atom in file order>
  bonds <first>-<second>:<aromatic 0/1> ...      (0-based)
  form <order of each bond> | <charge of each atom>
  ...

Our own writes (--own): the molecules of own_molecules.py (every ring kind
as a parent and a substituted form, heteroaromatics, functional and charged
groups, isotopes, radicals, R/S and E/Z), each in 4 atom orders from one
ETKDG structure (seed 7), written by RDKit as a molfile and read by our
program as an SD document is opened; the own_writes tool (built from
tools/formats/OwnWrites.cpp) then writes the molecule in every format of
our writers (CLMacGUI/formats/tests/OwnWrites.h) and reads each file back,
and RDKit and Open Babel read the files they have readers for. Writes
CLMacGUI/formats/tests/data/own_corpus.txt.gz:

  @@@ rdkit v2000 <molecule> <order>
  <the molfile RDKit wrote, our input>
  @@@ expect
  smiles, atoms, bonds, form lines as above
  radicals <atom>:<unpaired electrons> ...
  isotopes <atom>:<mass number> ...
  key <RDKit's canonical SMILES of its own reading of the molfile>
  crc <format> <CRC-32 of our file's bytes>           (one per format)
  read <reader> <format> <reading>                     (RDKit, Open Babel)

where a reading is "none <why>" or
  atoms Z... | bonds i-j:order... | charges i:q... | radicals i:n... |
  isotopes i:mass... | hydrogens i:n... | key <canonical SMILES>
(orders 1-3, 5 aromatic; hydrogens the reader added to an atom beyond the
file's; the key RDKit's canonical SMILES of the reading, stereo taken from
the coordinates; SMILES files give the key alone). Figures by reader and
format go to tools/formats/own_corpus_report.txt.

    /usr/bin/python3 tools/formats/foreign_corpus.py            (both)
    /usr/bin/python3 tools/formats/foreign_corpus.py --smiles   (the SMILES alone)
    cmake --build --preset default --target own_writes
    /usr/bin/python3 tools/formats/foreign_corpus.py --own      (our own writes)
    ... --own --tool-output DIR    (the files an earlier own_writes wrote to DIR)
"""
import gzip
import multiprocessing
import os
import random
import subprocess
import sys
import tempfile
import zlib

from openbabel import openbabel, pybel
from rdkit import Chem, RDLogger
from rdkit.Chem import AllChem

RDLogger.DisableLog("rdApp.*")
openbabel.obErrorLog.SetOutputLevel(0)
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUT = os.path.join(ROOT, "CLMacGUI", "formats", "tests", "data", "foreign_corpus.txt.gz")
SMILES_OUT = os.path.join(ROOT, "CLMacGUI", "formats", "tests", "data", "foreign_smiles.txt")
sys.path.insert(0, os.path.join(ROOT, "tools", "smiles"))
from ez_molecules import EZ_MOLECULES  # noqa: E402
from make_ez_orders import labels as cis_trans_labels, read as read_smiles  # noqa: E402
SMILES_ORDERS = 6

CARBOXYLATES = [
    ("acetate", "CC(=O)[O-]"),
    ("formate", "[H]C(=O)[O-]"),
    ("propanoate", "CCC(=O)[O-]"),
    ("benzoate", "c1ccccc1C(=O)[O-]"),
    ("phenylacetate", "c1ccccc1CC(=O)[O-]"),
    ("lactate", "CC(O)C(=O)[O-]"),
    ("salicylate", "Oc1ccccc1C(=O)[O-]"),
    ("nicotinate", "c1cc(cnc1)C(=O)[O-]"),
    ("succinate", "[O-]C(=O)CCC(=O)[O-]"),
    ("hydrogen_phthalate", "OC(=O)c1ccccc1C(=O)[O-]"),
    ("glycine_zwitterion", "[NH3+]CC(=O)[O-]"),
    ("alanine_zwitterion", "C[C@H]([NH3+])C(=O)[O-]"),
]
OTHERS = [
    ("nitromethane", "C[N+](=O)[O-]"),
    ("nitrobenzene", "c1ccccc1[N+](=O)[O-]"),
    ("methanesulfonate", "CS(=O)(=O)[O-]"),
    ("tosylate", "Cc1ccc(cc1)S(=O)(=O)[O-]"),
    ("methyl_phosphate", "COP(=O)([O-])[O-]"),
    ("acetamidinium", "CC(N)=[NH2+]"),
    ("benzamidinium", "NC(=[NH2+])c1ccccc1"),
    ("guanidinium", "NC(N)=[NH2+]"),
    ("pyridinium", "c1cc[nH+]cc1"),
    ("methylimidazolium", "Cn1cc[nH+]c1"),
    ("betaine", "C[N+](C)(C)CC(=O)[O-]"),
    ("tetramethylammonium", "C[N+](C)(C)C"),
    ("benzene", "c1ccccc1"),
    ("pyridine", "c1ccncc1"),
    ("pyrrole", "c1cc[nH]c1"),
    ("imidazole", "c1c[nH]cn1"),
    ("naphthalene", "c1ccc2ccccc2c1"),
]
# Files whose CONECT records list each multiple bond by repeating the
# partner, in one atom's record (RDKit) or in both (Open Babel), where the
# ring geometry alone would give other orders: sulphur rings, fused rings
# and alkynyl ketones; and sulphonyl groups, whose sulphur needs a second
# record.
CONECT_ORDERS = [
    ("thiophene", "c1ccsc1"),
    ("2-methylthiophene", "Cc1cccs1"),
    ("3-methylthiophene", "Cc1ccsc1"),
    ("2,5-dimethylthiophene", "Cc1ccc(C)s1"),
    ("benzothiophene", "c1ccc2sccc2c1"),
    ("dibenzothiophene", "c1ccc2c(c1)sc1ccccc12"),
    ("thieno[3,2-b]thiophene", "c1cc2sccc2s1"),
    ("2,2'-bithiophene", "c1csc(c1)-c1cccs1"),
    ("2-acetylthiophene", "CC(=O)c1cccs1"),
    ("thiophene-2-carbaldehyde", "O=Cc1cccs1"),
    ("methyl_thiophene-2-carboxylate", "COC(=O)c1cccs1"),
    ("2-ethynylthiophene", "C#Cc1cccs1"),
    ("acenaphthene", "C1Cc2cccc3cccc1c23"),
    ("azulene", "c1ccc2cccc2cc1"),
    ("1-phenylprop-2-yn-1-one", "C#CC(=O)c1ccccc1"),
    ("hexa-3,5-diyn-2-one", "CC(=O)C#CC#C"),
    ("dimethyl_acetylenedicarboxylate", "COC(=O)C#CC(=O)OC"),
    ("but-3-yn-2-one", "CC(=O)C#C"),
    # an S=O listed once in each of the sulphur's two records (RDKit)
    ("benzenesulfonic_acid", "OS(=O)(=O)c1ccccc1"),
    ("sulfanilamide", "Nc1ccc(cc1)S(N)(=O)=O"),
]
ORDERS = {name: 8 for name, _ in CARBOXYLATES}
DEFAULT_ORDERS = 4
MAX_FORMS = 64


def embedded(smiles):
    mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
    AllChem.EmbedMolecule(mol, randomSeed=7)
    return mol


def orders_of(mol, count, rng):
    """The written order, then random ones."""
    out = [mol]
    n = mol.GetNumAtoms()
    while len(out) < count:
        order = list(range(n))
        rng.shuffle(order)
        out.append(Chem.RenumberAtoms(mol, order))
    return out


def kekule_variants(mol, orders):
    """Every Kekule form of the aromatic bonds of one set of bond orders: the
    double bonds among the aromatic bonds placed by each perfect matching of
    the atoms those bonds cover."""
    aromatic = [b.GetIsAromatic() for b in mol.GetBonds()]
    ends = [(b.GetBeginAtomIdx(), b.GetEndAtomIdx()) for b in mol.GetBonds()]
    covered = sorted({a for i, o in enumerate(orders) if aromatic[i] and o == 2 for a in ends[i]})
    out = []

    def match(left, chosen):
        if len(out) == MAX_FORMS:
            return
        if not left:
            out.append(tuple(2 if i in chosen else (1 if aromatic[i] else o) for i, o in enumerate(orders)))
            return
        atom = left[0]
        for i, (a, b) in enumerate(ends):
            other = b if a == atom else a if b == atom else None
            if aromatic[i] and other in left[1:]:
                match([x for x in left if x not in (atom, other)], chosen | {i})

    match(covered, frozenset())
    return out or [tuple(orders)]


def resonance_orders(block):
    """(bond orders, charges) of each resonance form of a molfile's molecule,
    Kekule forms of its aromatic bonds each."""
    mol = Chem.MolFromMolBlock(block, removeHs=False)
    out = []
    for form in Chem.ResonanceMolSupplier(mol, Chem.KEKULE_ALL):
        if form is None:
            continue
        Chem.Kekulize(form, clearAromaticFlags=True)
        out.append(([int(b.GetBondTypeAsDouble()) for b in form.GetBonds()],
                    tuple(a.GetFormalCharge() for a in form.GetAtoms())))
    return out


RESONANCE_SECONDS = 20


def forms(mol):
    """The resonance forms with every Kekule form of each: (bond orders in
    bond index order, charges). RDKit 2022.09's resonance enumeration does
    not end for some molecules (diazomethane, thiopyrylium): it runs in a
    child process, and a molecule it does not finish is taken in the form
    it was made."""
    seen = []
    aromatic = Chem.Mol(mol)
    Chem.SanitizeMol(aromatic)
    kekule = Chem.Mol(mol)
    Chem.Kekulize(kekule, clearAromaticFlags=True)
    resonant = [([int(b.GetBondTypeAsDouble()) for b in kekule.GetBonds()], tuple(a.GetFormalCharge() for a in mol.GetAtoms()))]
    pool = multiprocessing.Pool(1)
    try:
        resonant = pool.apply_async(resonance_orders, (Chem.MolToMolBlock(mol, kekulize=True),)).get(RESONANCE_SECONDS) or resonant
    except multiprocessing.TimeoutError:
        pass
    finally:
        pool.terminate()
    for orders_of_form, charges in resonant:
        for orders in kekule_variants(aromatic, orders_of_form):
            if (orders, charges) not in seen and len(seen) < MAX_FORMS:
                seen.append((orders, charges))
    return seen


def written(mol):
    """(writer, format, text) of every file written of the molecule."""
    block = Chem.MolToMolBlock(mol, kekulize=True)
    babel = pybel.readstring("sdf", block)
    return [
        ("rdkit", "v2000", block),
        ("rdkit", "v3000", Chem.MolToV3KMolBlock(mol, kekulize=True)),
        ("rdkit", "pdb", Chem.MolToPDBBlock(mol)),
        ("rdkit", "xyz", Chem.MolToXYZBlock(mol)),
        ("obabel", "sdf", babel.write("sdf")),
        ("obabel", "sdf3", babel.write("sdf", opt={"3": None})),
        ("obabel", "mol2", babel.write("mol2")),
        ("obabel", "pdb", babel.write("pdb")),
        ("obabel", "xyz", babel.write("xyz")),
    ]


def graph_key(mol):
    """Atoms, bonds and charges of a molecule, resonance aside."""
    bonds = sorted(tuple(sorted((b.GetBeginAtomIdx(), b.GetEndAtomIdx()))) for b in mol.GetBonds())
    return [a.GetAtomicNum() for a in mol.GetAtoms()], bonds


def read_back(writer, fmt, text):
    """The writer's own reading of its file (None where it keeps no graph)."""
    if fmt == "xyz":
        return None
    if writer == "rdkit":
        if fmt == "pdb":
            return Chem.MolFromPDBBlock(text, removeHs=False, sanitize=False)
        return Chem.MolFromMolBlock(text, removeHs=False, sanitize=False)
    babel = pybel.readstring({"sdf3": "sdf"}.get(fmt, fmt), text)
    return Chem.MolFromMolBlock(babel.write("sdf"), removeHs=False, sanitize=False)


def agrees(mol, back, alternatives):
    """Whether the writer's reading has the molecule's graph and one of its forms."""
    if back is None:
        return True
    if graph_key(back) != graph_key(mol):
        return False
    index = {tuple(sorted((b.GetBeginAtomIdx(), b.GetEndAtomIdx()))): i for i, b in enumerate(mol.GetBonds())}
    orders = [0] * mol.GetNumBonds()
    for b in back.GetBonds():
        orders[index[tuple(sorted((b.GetBeginAtomIdx(), b.GetEndAtomIdx())))]] = b.GetBondTypeAsDouble()
    charges = tuple(a.GetFormalCharge() for a in back.GetAtoms())
    for form_orders, form_charges in alternatives:
        if form_charges == charges and all(o == 1.5 or o == f for o, f in zip(orders, form_orders)):
            return True
    return False


def written_smiles(smiles, rng):
    """(writer, order, text) of the molecule's SMILES: canonical, then random
    atom orders, by RDKit and by Open Babel."""
    mol = Chem.MolFromSmiles(smiles)
    out = [("rdkit", 0, Chem.MolToSmiles(mol))]
    for n in range(1, SMILES_ORDERS):
        Chem.rdBase.SeedRandomNumberGenerator(rng.randrange(1 << 30))
        out.append(("rdkit", n, Chem.MolToSmiles(mol, canonical=False, doRandom=True)))
    out.append(("obabel", 0, pybel.readstring("smi", smiles).write("can").split()[0]))
    for n in range(1, SMILES_ORDERS):
        babel = pybel.readstring("smi", smiles)
        order = list(range(1, babel.OBMol.NumAtoms() + 1))
        rng.shuffle(order)
        babel.OBMol.RenumberAtoms(openbabel.vectorInt(order))
        out.append(("obabel", n, babel.write("smi").split()[0]))
    return out


def smiles_isomer(text, writer):
    """RDKit's canonical text of the writer's reading of a SMILES text."""
    if writer == "obabel":
        text = pybel.readstring("smi", text).write("can").split()[0]
    mol = Chem.MolFromSmiles(text)
    return Chem.MolToSmiles(mol) if mol else None


def main_smiles():
    rng = random.Random(20261218)
    rows, left_out = [], []
    for name, smiles in EZ_MOLECULES:
        isomer = Chem.MolToSmiles(Chem.MolFromSmiles(smiles))
        for writer, n, text in written_smiles(smiles, rng):
            if smiles_isomer(text, writer) != isomer or smiles_isomer(text, "rdkit") != isomer:
                left_out.append("%s %s %d %s" % (writer, name, n, text))
                continue
            rows.append("%s\t%s\t%d\t%s\t%s" % (writer, name, n, text, " ".join(cis_trans_labels(read_smiles(text)))))
    with open(SMILES_OUT, "w") as f:
        f.write("# writer, molecule, order, text, cis/trans labels (tools/formats/foreign_corpus.py, RDKit %s, "
                "Open Babel %s)\n" % (Chem.rdBase.rdkitVersion, openbabel.OBReleaseVersion()))
        f.write("\n".join(rows) + "\n")
    print(len(rows), "SMILES")
    for entry in left_out:
        print("left out (read as another isomer):", entry)


def main():
    main_smiles()
    if "--smiles" in sys.argv[1:]:
        return
    rng = random.Random(20261216)
    records = []
    left_out = []
    for name, smiles in CARBOXYLATES + OTHERS + CONECT_ORDERS:
        for n, mol in enumerate(orders_of(embedded(smiles), ORDERS.get(name, DEFAULT_ORDERS), rng)):
            alternatives = forms(mol)
            aromatic = Chem.Mol(mol)
            Chem.SanitizeMol(aromatic)
            bonds = " ".join("%d-%d:%d" % (b.GetBeginAtomIdx(), b.GetEndAtomIdx(), int(b.GetIsAromatic()))
                             for b in aromatic.GetBonds())
            expect = ["@@@ expect", "smiles " + smiles,
                      "atoms " + " ".join(str(a.GetAtomicNum()) for a in mol.GetAtoms()), "bonds " + bonds]
            expect += ["form %s | %s" % (" ".join(map(str, o)), " ".join(map(str, q))) for o, q in alternatives]
            for writer, fmt, text in written(mol):
                if not agrees(mol, read_back(writer, fmt, text), alternatives):
                    left_out.append("%s %s %s %d" % (writer, fmt, name, n))
                    continue
                records.append("@@@ %s %s %s %d\n%s%s\n" % (writer, fmt, name, n, text if text.endswith("\n") else text + "\n",
                                                            "\n".join(expect)))
    text = ("# RDKit %s and Open Babel %s (tools/formats/foreign_corpus.py)\n"
            % (Chem.rdBase.rdkitVersion, openbabel.OBReleaseVersion())) + "".join(records)
    with open(OUT, "wb") as raw, gzip.GzipFile(fileobj=raw, mode="wb", mtime=0) as f:  # the same bytes each run
        f.write(text.encode())
    print(len(records), "files")
    for entry in left_out:
        print("left out (the writer reads it back otherwise):", entry)


OWN_OUT = os.path.join(ROOT, "CLMacGUI", "formats", "tests", "data", "own_corpus.txt.gz")
OWN_TOOL = os.path.join(ROOT, "build", "CLMacGUI", "formats", "own_writes")
OWN_REPORT = os.path.join(ROOT, "tools", "formats", "own_corpus_report.txt")
OWN_ORDERS = 4
# The formats each peer reads (Open Babel alone reads MacroModel and XYZ
# lists; "pdb-single" and "pdb-bare" state no bond orders).
PEER_FORMATS = [("sdf", "rdkit"), ("sdf", "obabel"), ("mol2", "rdkit"), ("mol2", "obabel"), ("pdb", "rdkit"),
                ("pdb", "obabel"), ("mmod", "obabel"), ("xyz", "obabel"), ("smi", "rdkit"), ("smi", "obabel"),
                ("pdb-single", "obabel"), ("pdb-bare", "obabel")]
OWN_FORMATS = ["sdf", "mol2", "mol", "mmod", "pdb", "xyz", "smi", "skc", "tgf", "pdb-single", "pdb-bare"]


def rdkit_key(mol):
    """RDKit's canonical SMILES, stereo from the coordinates (none: '!')."""
    try:
        mol = Chem.Mol(mol)
        if mol.GetNumConformers() and mol.GetConformer().Is3D():
            Chem.AssignStereochemistryFrom3D(mol)
        return Chem.MolToSmiles(Chem.RemoveHs(mol, sanitize=False))
    except Exception:  # noqa: BLE001 - a reading RDKit cannot write
        return "!"


def sparse(values):
    return " ".join("%d:%d" % (i, v) for i, v in enumerate(values) if v)


def rdkit_reading(mol):
    """A sanitised RDKit molecule in the corpus's words."""
    kekule = Chem.Mol(mol)
    try:
        Chem.Kekulize(kekule)
    except Exception:  # noqa: BLE001 - aromatic bonds stay aromatic
        kekule = mol
    bonds = " ".join("%d-%d:%d" % (b.GetBeginAtomIdx(), b.GetEndAtomIdx(),
                                   5 if b.GetBondType() == Chem.BondType.AROMATIC else int(b.GetBondTypeAsDouble()))
                     for b in kekule.GetBonds())
    atoms = list(mol.GetAtoms())
    return " | ".join(["atoms " + " ".join(str(a.GetAtomicNum()) for a in atoms), "bonds " + bonds,
                       "charges " + sparse([a.GetFormalCharge() for a in atoms]),
                       "radicals " + sparse([a.GetNumRadicalElectrons() for a in atoms]),
                       "isotopes " + sparse([a.GetIsotope() for a in atoms]),
                       "hydrogens " + sparse([a.GetNumImplicitHs() for a in atoms]), "key " + rdkit_key(mol)])


def read_rdkit(fmt, text):
    try:
        if fmt == "smi":
            mol = Chem.MolFromSmiles(text.split("\t")[0])
            return "key " + Chem.MolToSmiles(mol) if mol else "none RDKit refuses the text"
        if fmt == "sdf":
            mol = Chem.MolFromMolBlock(text, removeHs=False)
        elif fmt == "mol2":
            mol = Chem.MolFromMol2Block(text, removeHs=False)
        else:
            mol = Chem.MolFromPDBBlock(text, removeHs=False)
    except Exception as error:  # noqa: BLE001
        return "none " + str(error).replace("\n", " ")
    return rdkit_reading(mol) if mol is not None else "none RDKit refuses the file"


def read_obabel(fmt, text):
    try:
        if fmt == "smi":
            can = pybel.readstring("smi", text.split("\t")[0]).write("can").split()[0]
            mol = Chem.MolFromSmiles(can)
            return "key " + (Chem.MolToSmiles(mol) if mol else "!" + can)
        mol = pybel.readstring({"pdb-single": "pdb", "pdb-bare": "pdb"}.get(fmt, fmt), text)
    except Exception as error:  # noqa: BLE001
        return "none " + str(error).replace("\n", " ")
    ob = mol.OBMol
    atoms = [ob.GetAtom(k + 1) for k in range(ob.NumAtoms())]
    bonds = []
    for k in range(ob.NumBonds()):
        b = ob.GetBond(k)
        bonds.append("%d-%d:%d" % (b.GetBeginAtomIdx() - 1, b.GetEndAtomIdx() - 1, b.GetBondOrder()))
    spin = {2: 1, 3: 2}
    can = mol.write("can").split()[0] if atoms else ""
    back = Chem.MolFromSmiles(can)
    return " | ".join(["atoms " + " ".join(str(a.GetAtomicNum()) for a in atoms), "bonds " + " ".join(bonds),
                       "charges " + sparse([a.GetFormalCharge() for a in atoms]),
                       "radicals " + sparse([spin.get(a.GetSpinMultiplicity(), 0) for a in atoms]),
                       "isotopes " + sparse([a.GetIsotope() for a in atoms]),
                       "hydrogens " + sparse([a.GetImplicitHCount() for a in atoms]),
                       "key " + (Chem.MolToSmiles(back) if back else "!" + can)])


def parse_reading(text):
    """A reading's sections: {name: words}; None for a file not read."""
    if text.startswith("none"):
        return None
    out = {}
    for part in text.split(" | "):
        name, _, rest = part.partition(" ")
        out[name] = rest
    return out


def pairs(words):
    return {tuple(map(int, w.split(":"))) for w in words.split()}


def reading_differs(reading, expect, key):
    """Why a reading is not the expected molecule ('' when it is): as
    ForeignCorpusTest judges it."""
    r = parse_reading(reading)
    if r is None:
        return reading
    if "atoms" not in r:
        return "" if r.get("key") == key else "key " + r.get("key", "")
    if r["atoms"] != expect["atoms"]:
        return "atoms differ"
    bonds = {}
    for w in r["bonds"].split():
        ends, order = w.split(":")
        a, b = map(int, ends.split("-"))
        bonds[(min(a, b), max(a, b))] = int(order)
    if sorted(bonds) != sorted(expect["bonds"]):
        return "bonds differ"
    if any(int(h) for _, h in pairs(r.get("hydrogens", ""))):
        return "hydrogens added"
    charges = dict(pairs(r["charges"]))
    n = len(expect["atoms"].split())
    charges = tuple(charges.get(i, 0) for i in range(n))
    delocalised = [any(f[0][k] != expect["forms"][0][0][k] for f in expect["forms"]) for k in range(len(expect["bonds"]))]
    if not any(q == charges and all(bonds[b] == o or (bonds[b] == 5 and (expect["aromatic"][k] or delocalised[k]))
                                    for k, (b, o) in enumerate(zip(expect["bonds"], f)))
               for f, q in expect["forms"]):
        return "bond orders or charges of no form"
    if pairs(r["radicals"]) != pairs(expect["radicals"]):
        return "radicals differ"
    if pairs(r["isotopes"]) != pairs(expect["isotopes"]):
        return "isotopes differ"
    if "key" in r and r["key"] != key:
        return "stereo or key differs"
    return ""


def main_own():
    rng = random.Random(20270101)
    entries = []  # (name, order, mol, molfile)
    from own_molecules import ALL  # noqa: E402
    for name, smiles in ALL:
        for n, mol in enumerate(orders_of(embedded(smiles), OWN_ORDERS, rng)):
            mol.SetProp("_Name", "%s_%d" % (name, n))
            entries.append((name, n, smiles, mol, Chem.MolToMolBlock(mol, kekulize=True)))
    # --tool-output DIR: the tool's files of an earlier run (of an earlier
    # build, for figures before a change), else a fresh run of the tool.
    arguments = sys.argv[1:]
    work = arguments[arguments.index("--tool-output") + 1] if "--tool-output" in arguments else None
    if not work:
        work = tempfile.mkdtemp(prefix="ov_own_corpus.")
        with open(os.path.join(work, "in.sdf"), "w") as f:
            f.write("".join(block + "$$$$\n" for *_, block in entries))
        subprocess.run([OWN_TOOL, work, os.path.join(work, "in.sdf")], check=True)
    records, tally, misread = [], {}, {}
    for k, (name, n, smiles, mol, block) in enumerate(entries):
        alternatives = forms(mol)
        aromatic = Chem.Mol(mol)
        Chem.SanitizeMol(aromatic)
        reference = Chem.MolFromMolBlock(block, removeHs=False)
        expect = {"atoms": " ".join(str(a.GetAtomicNum()) for a in mol.GetAtoms()),
                  "bonds": [tuple(sorted((b.GetBeginAtomIdx(), b.GetEndAtomIdx()))) for b in aromatic.GetBonds()],
                  "aromatic": [b.GetIsAromatic() for b in aromatic.GetBonds()],
                  "forms": alternatives,
                  "radicals": sparse([a.GetNumRadicalElectrons() for a in mol.GetAtoms()]),
                  "isotopes": sparse([a.GetIsotope() for a in mol.GetAtoms()])}
        key = rdkit_key(reference)
        lines = ["@@@ rdkit v2000 %s %d" % (name, n), block.rstrip("\n"), "@@@ expect", "smiles " + smiles, "atoms " + expect["atoms"],
                 "bonds " + " ".join("%d-%d:%d" % (b.GetBeginAtomIdx(), b.GetEndAtomIdx(), int(b.GetIsAromatic()))
                                     for b in aromatic.GetBonds())]
        lines += ["form %s | %s" % (" ".join(map(str, o)), " ".join(map(str, q))) for o, q in alternatives]
        lines += ["radicals " + expect["radicals"], "isotopes " + expect["isotopes"], "key " + key]
        own_key = open(os.path.join(work, "%d.input.ours" % k)).read().strip().rpartition("| key ")[2]
        for fmt in OWN_FORMATS:
            path = os.path.join(work, "%d.%s" % (k, fmt))
            if not os.path.exists(path):
                lines.append("crc %s none" % fmt)
                continue
            data = open(path, "rb").read()
            lines.append("crc %s %08x" % (fmt, zlib.crc32(data)))
            ours = open(path + ".ours").read().strip()
            ours_key = ours.rpartition("| key ")[2] if not ours.startswith("none") else ""
            # Our reading is judged by our own canonical text (a SMILES
            # file's atoms come in the text's order).
            verdict = "" if fmt == "smi" and not ours.startswith("none") else \
                reading_differs(ours.rpartition(" | key ")[0] if "| key " in ours else ours, expect, key)
            if not verdict and ours_key != own_key:
                verdict = "our key %s for %s" % (ours_key, own_key)
            count(tally, misread, "ours", fmt, name, n, verdict)
            for peer_fmt, peer in PEER_FORMATS:
                if peer_fmt != fmt:
                    continue
                text = data.decode("latin-1")
                reading = read_rdkit(fmt, text) if peer == "rdkit" else read_obabel(fmt, text)
                lines.append("read %s %s %s" % (peer, fmt, reading))
                count(tally, misread, peer, fmt, name, n, reading_differs(reading, expect, key))
        records.append("\n".join(lines) + "\n")
    text = ("# RDKit %s and Open Babel %s (tools/formats/foreign_corpus.py --own)\n"
            % (Chem.rdBase.rdkitVersion, openbabel.OBReleaseVersion())) + "".join(records)
    with open(OWN_OUT, "wb") as raw, gzip.GzipFile(fileobj=raw, mode="wb", mtime=0) as f:
        f.write(text.encode())
    report(tally, misread, len(entries))


def count(tally, misread, reader, fmt, name, n, verdict):
    right, total = tally.get((reader, fmt), (0, 0))
    tally[(reader, fmt)] = (right + (not verdict), total + 1)
    if verdict:
        misread.setdefault((reader, fmt), []).append("%s %d: %s" % (name, n, verdict))


def report(tally, misread, files):
    lines = ["Our own writes read back by our reader, RDKit %s and Open Babel %s (tools/formats/foreign_corpus.py --own)"
             % (Chem.rdBase.rdkitVersion, openbabel.OBReleaseVersion()), "",
             "%d molecule files (molecules of own_molecules.py in %d atom orders); right/read by reader and format:"
             % (files, OWN_ORDERS), ""]
    for fmt in OWN_FORMATS:
        row = ["%-11s" % fmt]
        for reader in ("ours", "rdkit", "obabel"):
            right, total = tally.get((reader, fmt), (0, 0))
            row.append("%-7s %5s" % (reader, "%d/%d" % (right, total) if total else "-"))
        lines.append("  ".join(row))
    lines.append("")
    for (reader, fmt), wrong in sorted(misread.items()):
        lines.append("%s %s: %d wrong" % (reader, fmt, len(wrong)))
        lines += ["  " + w for w in wrong]
    with open(OWN_REPORT, "w") as f:
        f.write("\n".join(lines) + "\n")
    print("\n".join(lines[:len(OWN_FORMATS) + 4]))


if __name__ == "__main__":
    if "--own" in sys.argv[1:]:
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        main_own()
    else:
        main()
