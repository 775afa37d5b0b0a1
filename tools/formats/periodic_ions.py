#!/usr/bin/python3
"""Salts drawn from the periodic table, for the test that every file kind
reads one molecule (formula, total charge, canonical text) and that no
question is asked of a file that holds every atom and bond.

The ions are not listed by hand. A charged centre is an element of
groups 13 to 17 (rows 2 to 5) that salts hold charged: anions on B, Al,
C, Si, N, P, As, Sb, O, S and the halogens, onium cations on N, P, O, S
and I (groups 15 to 17). With the charge q its electrons are those of
the element q places to its left (q < 0: to its right), its isoelectronic
neighbour, so it takes that element's valences: the octet valence
(8 - v for v of 4 to 8 outer electrons, v below 4), and, where the
neighbour lies below row 2 and has 5 to 7 outer electrons, the expanded
ones (+2, +4 ...) where every outer electron then bonds. Charges -1 and
+1, and -2 for a centre of six bonds.
The valence's bond slots are filled from a description of ligands:

  terminal     H, methyl, phenyl, F, Cl: every slot alike; or one methyl
               or phenyl, the rest H (phenyl on at most four slots)
  acceptors    for anions of at most three slots: acetyl, cyano, triflyl
               (each conjugates the charge) with the rest H, and every
               pair of them on a centre of two slots
  triple       for an anion of row 2 and three slots: N, CH, C-CH3,
               C-phenyl (cyanide, acetylides)
  rings        an anion of two slots in a five-membered aromatic ring of
               C and N atoms (azolates, each placement of N), an anion of
               three slots in an all-carbon one (cyclopentadienide), an
               anion of two slots between two acceptors of a five ring
               (cyclic imides: C(=O) or S(=O)(=O) beside a CC, C=C or
               benzo backbone); a cation of four slots (N, P) or three (O,
               S) in a six-membered aromatic ring, with H or methyl on a
               fourth slot, and N+ of a 1,3-dimethyl imidazolium

Every ion RDKit accepts is kept and paired with counter-ions: an anion
with a metal of groups 1, 2 and 12 (Li, Na, K, Rb, Cs, Mg, Ca, Sr, Ba,
Zn in turn; two anions to a dication, two cations to a dianion), a
cation with a halide or one of the anions without hydrogens in turn.
Each piece is embedded (ETKDG, seed 11; a centre of five or six
terminal atoms as a trigonal bipyramid or an octahedron) and optimised
with UFF where it has parameters. Two geometries:
apart (pieces 4.5 A beyond each other) and in
contact (each counter-ion moved in from a direction through the main
ion's charged atom until the closest pair meets: a metal at its ionic
radius plus the partner's, other pairs at 0.9 of their van der Waals
radii).

A few named salts follow (NAMED: those whose files the readers once read
wrong), each in every variant. The others' files come by rotation over
the salts, so that every kind is read of every salt and every variant of
many:

  xyz.apart, xyz.contact             RDKit
  sd                                 RDKit, or Open Babel (in turn)
  mol2[.blank|.anion|.cation]        Open Babel: as written, without its
                                     charge record, with only the anions'
                                     or only the cations' charges in it
  pdb.conect[...]                    RDKit or Open Babel (in turn), CONECT
  pdb[...]                           RDKit without CONECT
  with charge columns as written, ".blank", ".anion" or ".cation".

Writes CLMacGUI/formats/tests/data/periodic_ions.txt.gz:

  = NAME <TAB> ION | ION ... <TAB> FORMULA <TAB> CHARGE     (one per salt)
  @@@ NAME KIND GEOMETRY
  <the file's text>

NAME: the charged centre, its ligands and the counter-ion
("Nm1v2_CNCN.Ba": N-, two slots, two cyano groups, with barium), or a
plain name without "." for the named salts. ION: the SMILES texts one
ion of the salt may be read as (a salt of a
dication lists its anion twice): RDKit's text, then for an anion those
of its resonance forms whose negative charges sit on atoms at least as
electronegative (accepted_forms). Ions that RDKit refuses, or that it
cannot embed, are named on standard output.

Run by hand: /usr/bin/python3 tools/formats/periodic_ions.py
Needs python3-rdkit and python3-openbabel.
"""
import gzip
import io
import itertools
import os
import random
import re

import numpy

from openbabel import openbabel, pybel
from rdkit import Chem, RDLogger
from rdkit.Chem import AllChem
from rdkit.Geometry import Point3D

from ionic_corpus import charge_columns, formula_of  # the earlier corpus's: one Hill formula, one column rule

RDLogger.DisableLog("rdApp.*")
openbabel.obErrorLog.SetOutputLevel(0)

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUT = os.path.join(ROOT, "CLMacGUI", "formats", "tests", "data", "periodic_ions.txt.gz")
TABLE = Chem.GetPeriodicTable()
GAP = 4.5
SEED = 11

# ---------------------------------------------------------------- the table

ROW_ENDS = [2, 10, 18, 36, 54, 86, 118]


def row(z):
    return next(r + 1 for r, end in enumerate(ROW_ENDS) if z <= end)


def group(z):
    """Group 1-18 of a main-group or d-block element (no f-block here)."""
    start = ([0] + ROW_ENDS)[row(z) - 1]
    position = z - start  # 1-based within the row
    if row(z) == 1:
        return 1 if z == 1 else 18
    if row(z) <= 3:
        return position if position <= 2 else position + 10
    return position


def outer(z):
    g = group(z)
    return g if g <= 2 else g - 10 if g >= 13 else None


def element_in(g, r):
    return next(z for z in range(1, 87) if group(z) == g and row(z) == r)


def valences(electrons, below_row_two):
    """The valences of a neutral main-group atom of that many outer
    electrons: the octet's, then the expanded ones of groups 15-17 below
    row 2."""
    if electrons < 0 or electrons > 8:
        return []
    octet = electrons if electrons <= 4 else 8 - electrons
    out = [octet]
    if below_row_two and 5 <= electrons <= 7:
        out += list(range(octet + 2, electrons + 1, 2))
    return out


# The charged centres of the salts chemists meet: anions charged on these
# elements, onium cations on those.
ANION_ELEMENTS = {"B", "Al", "C", "Si", "N", "P", "As", "Sb", "O", "S", "F", "Cl", "Br", "I"}
CATION_ELEMENTS = {"N", "P", "O", "S", "I"}


def centres():
    """(z, charge, valence, expanded) of every charged centre: anions of
    groups 13-17 and onium cations of groups 15-17, rows 2-5, of the
    elements above; expanded valences (beyond the octet's) are those of
    halide complexes whose every outer electron bonds (PF6-, SiF5-)."""
    out = []
    for r in range(2, 6):
        for g in range(13, 18):
            z = element_in(g, r)
            symbol = TABLE.GetElementSymbol(z)
            v = outer(z)
            for q in (-1, 1, -2):
                if symbol not in (ANION_ELEMENTS if q < 0 else CATION_ELEMENTS):
                    continue
                for k, valence in enumerate(valences(v - q, r > 2)):
                    # An expanded valence only where every outer electron
                    # bonds (PF6-, SiF5-, SF5+, IF6+): an ion that keeps a
                    # lone pair beside it (SF3-, PF4-, IF4+) has a shape
                    # the force field does not know.
                    if (q == -2 and valence != 6) or (k > 0 and valence != v - q):
                        continue
                    out.append((z, q, valence, k > 0))
    return out


# ---------------------------------------------------------------- ligands

TERMINAL = {"H": "[H]", "Me": "C", "Ph": "c1ccccc1", "F": "F", "Cl": "Cl"}
ACCEPTOR = {"Ac": "C(C)=O", "CN": "C#N", "Tf": "S(=O)(=O)C(F)(F)F"}
TRIPLE = {"N": "#N", "CH": "#C", "CMe": "#CC", "CPh": "#Cc1ccccc1"}
IMIDE_SIDES = ["C(=O)", "S(=O)(=O)"]
IMIDE_BACKBONES = ["CC", "C=C", "c2ccccc2"]


def bracket(z, q, hydrogens=0):
    symbol = TABLE.GetElementSymbol(z)
    h = "" if hydrogens == 0 else "H" if hydrogens == 1 else f"H{hydrogens}"
    sign = "+" if q > 0 else "-"
    return f"[{symbol}{h}{sign}{abs(q) if abs(q) > 1 else ''}]"


def with_ligands(z, q, ligands):
    """The centre with its ligands as branches (hydrogens in the bracket)."""
    hydrogens = sum(1 for l in ligands if l == "[H]")
    others = [l for l in ligands if l != "[H]"]
    text = bracket(z, q, hydrogens)
    return text + "".join(f"({l})" for l in others)


def ions(z, q, valence, expanded):
    """(label, SMILES) of the ions the description gives this centre."""
    symbol = TABLE.GetElementSymbol(z)
    tag = f"{symbol}{'p' if q > 0 else 'm'}{abs(q)}v{valence}"
    if expanded:
        return [(f"{tag}_{name}{valence}", with_ligands(z, q, [TERMINAL[name]] * valence)) for name in ("F", "Cl")]
    out = []
    for name, ligand in TERMINAL.items():
        if name == "Ph" and valence > 4:
            continue
        out.append((f"{tag}_{name}{valence}", with_ligands(z, q, [ligand] * valence)))
    for name in ("Me", "Ph"):
        if valence >= 2:
            out.append((f"{tag}_{name}H", with_ligands(z, q, [TERMINAL[name]] + ["[H]"] * (valence - 1))))
    if valence == 0:
        out = [(tag, bracket(z, q))]
    if q < 0 and 1 <= valence <= 3:
        for name, ligand in ACCEPTOR.items():
            out.append((f"{tag}_{name}", with_ligands(z, q, [ligand] + ["[H]"] * (valence - 1))))
        if valence == 2:
            for (a, x), (b, y) in itertools.combinations_with_replacement(ACCEPTOR.items(), 2):
                out.append((f"{tag}_{a}{b}", with_ligands(z, q, [x, y])))
        if valence == 3:
            for name, ligand in ACCEPTOR.items():
                out.append((f"{tag}_{name}3", with_ligands(z, q, [ligand] * 3)))
    if q < 0 and valence == 3 and row(z) == 2:
        for name, partner in TRIPLE.items():
            out.append((f"{tag}_t{name}", bracket(z, q) + partner))
    if q < 0 and valence == 2:
        members = ["C", "N"] if z == 7 else ["C"]
        seen = set()
        for atoms in itertools.product(members, repeat=4):
            a, b, c, d = atoms
            text = f"{bracket(z, q)}1{a}={b}{c}={d}1"
            key = Chem.MolToSmiles(Chem.MolFromSmiles(text)) if Chem.MolFromSmiles(text) else text
            if key not in seen:
                seen.add(key)
                out.append((f"{tag}_ring{''.join(atoms)}", text))
        for first, second in itertools.combinations_with_replacement(IMIDE_SIDES, 2):
            for k, backbone in enumerate(IMIDE_BACKBONES):
                text = f"{bracket(z, q)}1{first}{backbone}{second}1"
                out.append((f"{tag}_imide{IMIDE_SIDES.index(first)}{IMIDE_SIDES.index(second)}{k}", text))
    if q < 0 and valence == 3:
        out.append((f"{tag}_ring5", f"{bracket(z, q, 1)}1C=CC=C1"))
    if q > 0 and valence in (3, 4):
        for name, ligand in (("H", "[H]"), ("Me", "C")):
            extra = [ligand] if valence == 4 else []
            hydrogens = 1 if extra == ["[H]"] else 0
            ring = f"{bracket(z, q, hydrogens)}1=CC=CC=C1"
            if extra == ["C"]:
                ring = f"C{bracket(z, q)}1=CC=CC=C1"
            if valence == 3 and name == "Me":
                continue
            out.append((f"{tag}_ring6{name if valence == 4 else ''}", ring))
    if q > 0 and z == 7:
        out.append((f"{tag}_imidazolium", "C[N+]1=CN(C)C=C1"))
    return out


# ---------------------------------------------------------------- counter-ions

def salt_metals():
    """Metals of groups 1, 2 and 12 from row 2 (group 1) or 3 on, in turn
    by group and row: Li Na K Rb Cs, Mg Ca Sr Ba, Zn."""
    out = []
    for g, rows in ((1, range(2, 7)), (2, range(3, 7)), (12, range(4, 5))):
        out += [(element_in(g, r), 2 if g >= 2 else 1) for r in rows]
    return out


# Ionic radii of the metals (Shannon, six-coordinate) and of the anions'
# atoms, for contact distances.
METAL_RADII = {3: 0.76, 11: 1.02, 19: 1.38, 37: 1.52, 55: 1.67, 12: 0.72, 20: 1.00, 38: 1.18, 56: 1.35, 30: 0.74}
ANION_RADII = {8: 1.40, 9: 1.33, 7: 1.46, 16: 1.84, 17: 1.81, 35: 1.96, 53: 2.20}


def contact(a, b):
    """The closest two atoms of ions in contact come."""
    za, zb = a.GetAtomicNum(), b.GetAtomicNum()
    for m, x in ((za, zb), (zb, za)):
        if m in METAL_RADII:
            return METAL_RADII[m] + ANION_RADII.get(x, TABLE.GetRcovalent(x) + 0.75)
    return 0.9 * (TABLE.GetRvdw(za) + TABLE.GetRvdw(zb))


# ---------------------------------------------------------------- geometry

# The directions of a centre's five (trigonal bipyramid) or six
# (octahedron) neighbours.
POLYHEDRA = {
    5: [(0, 0, 1), (0, 0, -1), (1, 0, 0), (-0.5, 0.8660254, 0), (-0.5, -0.8660254, 0)],
    6: [(1, 0, 0), (-1, 0, 0), (0, 1, 0), (0, -1, 0), (0, 0, 1), (0, 0, -1)],
}


def polyhedral(mol):
    """A centre of five or six terminal neighbours (SF5+, PF6-), which the
    distance-geometry embedding places badly or not at all: its
    neighbours on the vertices of a trigonal bipyramid or an octahedron
    at their covalent radii's sum; None for other ions."""
    centre = next((a for a in mol.GetAtoms() if a.GetDegree() in POLYHEDRA), None)
    if centre is None or mol.GetNumAtoms() != centre.GetDegree() + 1:
        return None
    if any(n.GetDegree() != 1 for n in centre.GetNeighbors()):
        return None
    conf = Chem.Conformer(mol.GetNumAtoms())
    conf.SetAtomPosition(centre.GetIdx(), Point3D(0, 0, 0))
    for (x, y, z), n in zip(POLYHEDRA[centre.GetDegree()], centre.GetNeighbors()):
        d = TABLE.GetRcovalent(centre.GetAtomicNum()) + TABLE.GetRcovalent(n.GetAtomicNum())
        conf.SetAtomPosition(n.GetIdx(), Point3D(x * d, y * d, z * d))
    mol.RemoveAllConformers()
    mol.AddConformer(conf)
    return mol


def embedded(smiles):
    mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
    if mol.GetNumAtoms() == 1:
        mol.AddConformer(Chem.Conformer(1))
        return mol
    if polyhedral(mol) is None and AllChem.EmbedMolecule(mol, randomSeed=SEED) != 0:
        return None
    # UFF: MMFF leaves the triple bond of a cyanide or an acetylide at a
    # single bond's length (1.46 and 1.54 A).
    if AllChem.UFFHasAllMoleculeParams(mol):
        AllChem.UFFOptimizeMolecule(mol)
    return mol


def positions(mol):
    conf = mol.GetConformer()
    return [conf.GetAtomPosition(i) for i in range(mol.GetNumAtoms())]


def shifted(mol, offset):
    conf = mol.GetConformer()
    for i in range(mol.GetNumAtoms()):
        p = conf.GetAtomPosition(i)
        conf.SetAtomPosition(i, Point3D(p.x + offset.x, p.y + offset.y, p.z + offset.z))


def charged_sites(mol):
    """The atoms counter-ions meet: each charged atom, or where one is
    buried (three or more neighbours), its terminal neighbours."""
    sites = []
    for atom in mol.GetAtoms():
        if not atom.GetFormalCharge():
            continue
        if atom.GetDegree() >= 3:
            sites += [n.GetIdx() for n in atom.GetNeighbors() if n.GetDegree() == 1 and n.GetAtomicNum() > 1]
        if atom.GetDegree() < 3 or not sites:
            sites.append(atom.GetIdx())
    return sites or [0]


def centroid(points):
    n = len(points)
    return Point3D(sum(p.x for p in points) / n, sum(p.y for p in points) / n, sum(p.z for p in points) / n)


def coordinates(mol):
    return numpy.array([[p.x, p.y, p.z] for p in positions(mol)])


def contacts(placed, piece):
    """The contact distance of every pair: rows the placed atoms, columns
    the piece's."""
    atoms = [a for mol in placed for a in mol.GetAtoms()]
    return numpy.array([[contact(a, b) for b in piece.GetAtoms()] for a in atoms])


def place_in_contact(placed, site, piece, rng):
    """Moves the piece in towards atom `site` of the main ion (placed[0])
    along the direction from the main ion's middle through that atom,
    until its closest pair with anything placed is in contact. Where the
    closest pair is not the site's, other directions near it are tried;
    the first where it is wins."""
    main = placed[0]
    fixed = numpy.vstack([coordinates(mol) for mol in placed])
    limits = contacts(placed, piece)
    own = coordinates(piece)
    at = coordinates(main)[site]
    direction = at - coordinates(main).mean(axis=0)
    if numpy.linalg.norm(direction) < 0.1:
        direction = numpy.array([1.0, 0.0, 0.0])
    direction /= numpy.linalg.norm(direction)
    start = own.mean(axis=0)

    def gaps(offset):
        moved = own + offset
        return numpy.linalg.norm(fixed[:, None, :] - moved[None, :, :], axis=2) - limits

    chosen = None
    for attempt in range(60):
        d = direction.copy()
        if attempt:
            spread = 0.3 + attempt / 30
            d = d + numpy.array([rng.uniform(-spread, spread) for _ in range(3)])
            d /= numpy.linalg.norm(d)
        # Bisection for the nearest point along d where every pair clears.
        near, far = 0.0, 15.0
        for _ in range(30):
            middle = (near + far) / 2
            if gaps(at + d * middle - start).min() >= 0:
                far = middle
            else:
                near = middle
        offset = at + d * far - start
        g = gaps(offset)
        closest = numpy.unravel_index(numpy.argmin(g), g.shape)[0]
        if chosen is None:
            chosen = offset
        if closest == site:
            chosen = offset
            break
    shifted(piece, Point3D(*chosen))


def combine(pieces):
    whole = pieces[0]
    for piece in pieces[1:]:
        whole = Chem.CombineMols(whole, piece)
    return whole


def apart(pieces):
    offset = 0.0
    for piece in pieces:
        xs = [p.x for p in positions(piece)]
        shifted(piece, Point3D(offset - min(xs), 0, 0))
        offset += max(xs) - min(xs) + GAP
    return combine(pieces)


def in_contact(pieces, rng):
    """The main ion first; each counter-ion meets one of its charged atoms
    in turn. A second copy of the main ion (the salt of a dication) is the
    first reflected through the cation, so that both meet it."""
    main = pieces[0]
    sites = charged_sites(main)
    placed = [main]
    for k, piece in enumerate(pieces[1:]):
        if k == 1 and Chem.MolToSmiles(piece) == Chem.MolToSmiles(main):
            cation = positions(placed[1])[0]
            conf = piece.GetConformer()
            for i, p in enumerate(positions(main)):
                conf.SetAtomPosition(i, Point3D(2 * cation.x - p.x, 2 * cation.y - p.y, 2 * cation.z - p.z))
        else:
            place_in_contact(placed, sites[k % len(sites)], piece, rng)
        placed.append(piece)
    return combine(placed)


# ---------------------------------------------------------------- the files

KEEP = {"": lambda c: True, ".blank": lambda c: False, ".anion": lambda c: c.endswith("-"),
        ".cation": lambda c: c.endswith("+")}


def pdb_variant(text, variant, conect=True):
    lines = []
    for line in text.splitlines():
        if line.startswith("CONECT") and not conect:
            continue
        lines.append(charge_columns(line, KEEP[variant]) if line.startswith(("ATOM", "HETATM")) else line)
    return "\n".join(lines) + "\n"


def mol2_variant(text, variant):
    """Open Babel's mol2 as written, without its charge record, or with
    only the negative or only the positive charges in it."""
    if variant == "":
        return text
    head, marker, attributes = text.partition("@<TRIPOS>UNITY_ATOM_ATTR\n")
    if not marker:
        return text
    rest = ""
    if "@<TRIPOS>" in attributes:
        at = attributes.index("@<TRIPOS>")
        attributes, rest = attributes[:at], attributes[at:]
    if variant == ".blank":
        return head.replace("GASTEIGER", "NO_CHARGES") + rest
    lines, kept, k = attributes.splitlines(), [], 0
    while k < len(lines):
        count = int(lines[k].split()[1])
        entries = lines[k + 1:k + 1 + count]
        charge = next((int(e.split()[1]) for e in entries if e.split()[0] == "charge"), 0)
        if (charge < 0) == (variant == ".anion"):
            kept += lines[k:k + 1 + count]
        k += 1 + count
    return head + ("@<TRIPOS>UNITY_ATOM_ATTR\n" + "\n".join(kept) + "\n" if kept else "") + rest


def obabel(molblock, kind):
    """Open Babel's file of the molecule, the time it stamps a molfile's
    second line with zeroed (so that a run writes the corpus again byte
    for byte)."""
    text = pybel.readstring("mol", molblock).write(kind)
    return re.sub(r"^( OpenBabel)\d{10}", r"\g<1>0000000000", text, flags=re.M)


# Pauling electronegativities of the elements the ions hold.
ELECTRONEGATIVITY = {"H": 2.20, "B": 2.04, "C": 2.55, "N": 3.04, "O": 3.44, "F": 3.98, "Al": 1.61, "Si": 1.90,
                     "P": 2.19, "S": 2.58, "Cl": 3.16, "As": 2.18, "Br": 2.96, "Sb": 2.05, "I": 2.66}


def lone_pair(atom):
    """Whether a neutral atom has a lone pair to give a double bond: N and
    P of three bonds, O and S of two."""
    outer = {7: 5, 15: 5, 8: 6, 16: 6}.get(atom.GetAtomicNum())
    return outer is not None and atom.GetFormalCharge() == 0 and atom.GetDegree() + atom.GetTotalNumHs() == 8 - outer


def shifted_forms(mol):
    """The forms of an ion reached by moving its charge along a conjugated
    path, again and again: a negative charge A(-)-B=C to A=B-C(-) (an
    imide's charge onto its oxygens, a sulfonamide's N=S-O-), a positive
    one A(+)=B-C: to A-B=C(+) (an imidazolium's N+ onto its other N),
    each sanitised by RDKit; at most 200."""
    start = Chem.RWMol(mol)
    Chem.Kekulize(start, clearAromaticFlags=True)
    forms = {Chem.MolToSmiles(mol): start}
    queue = [start]
    while queue and len(forms) < 200:
        m = queue.pop()
        orders = {1: Chem.BondType.SINGLE, 2: Chem.BondType.DOUBLE, 3: Chem.BondType.TRIPLE}
        for a in m.GetAtoms():
            sign = a.GetFormalCharge()
            if sign == 0:
                continue
            for first in a.GetBonds():
                if (sign < 0) != (first.GetBondType() == Chem.BondType.SINGLE) or first.GetBondType() not in orders.values():
                    continue
                b = first.GetOtherAtom(a)
                for second in b.GetBonds():
                    if second.GetIdx() == first.GetIdx():
                        continue
                    c = second.GetOtherAtom(b)
                    if sign < 0 and second.GetBondType() not in (Chem.BondType.DOUBLE, Chem.BondType.TRIPLE):
                        continue
                    if sign > 0 and (second.GetBondType() != Chem.BondType.SINGLE or not lone_pair(c)):
                        continue
                    form = Chem.RWMol(m)
                    f, g = form.GetBondWithIdx(first.GetIdx()), form.GetBondWithIdx(second.GetIdx())
                    step = 1 if sign < 0 else -1
                    f.SetBondType(orders[int(f.GetBondTypeAsDouble()) + step])
                    g.SetBondType(orders[int(g.GetBondTypeAsDouble()) - step])
                    form.GetAtomWithIdx(a.GetIdx()).SetFormalCharge(a.GetFormalCharge() + step)
                    form.GetAtomWithIdx(c.GetIdx()).SetFormalCharge(c.GetFormalCharge() - step)
                    try:
                        done = form.GetMol()
                        Chem.SanitizeMol(done)
                    except Exception:
                        continue
                    text = Chem.MolToSmiles(done)
                    if text not in forms:
                        kekule = Chem.RWMol(done)
                        Chem.Kekulize(kekule, clearAromaticFlags=True)
                        forms[text] = kekule
                        queue.append(kekule)
    return [Chem.MolFromSmiles(text) for text in forms]


def accepted_forms(piece):
    """RDKit's text of an ion, then those of its resonance forms (the
    charge's shifts along conjugated paths, and for an anion RDKit's, whose
    enumeration does not end for a pyrylium) that put each negative charge
    on an atom at least as electronegative as RDKit's text does and the
    positive ones on the same elements: an imide's or an enolate's charge
    may be read on its oxygen, an imidazolium's on either nitrogen, a
    phenoxide's not on a ring carbon."""
    def charges(m):
        negative = sorted(ELECTRONEGATIVITY[a.GetSymbol()] for a in m.GetAtoms() if a.GetFormalCharge() < 0)
        positive = sorted(a.GetSymbol() for a in m.GetAtoms() if a.GetFormalCharge() > 0)
        return negative, positive
    forms = [Chem.MolToSmiles(piece)]
    negative, positive = charges(piece)
    candidates = shifted_forms(piece)
    if negative:
        candidates += list(Chem.ResonanceMolSupplier(piece, 0, 200))
    for form in candidates:
        if form is None:
            continue
        text = Chem.MolToSmiles(form)
        n, p = charges(form)
        if text not in forms and p == positive and len(n) == len(negative) and all(
                x >= y for x, y in zip(n, negative)):
            forms.append(text)
    return forms


# ---------------------------------------------------------------- salts

def salts():
    """(name, [piece SMILES]) of every salt: each accepted anion with the
    next metal, each accepted cation with the next counter-anion."""
    anions, cations, refused = [], [], []
    for z, q, valence, expanded in centres():
        for label, smiles in ions(z, q, valence, expanded):
            mol = Chem.MolFromSmiles(smiles)
            if mol is None or sum(a.GetFormalCharge() for a in mol.GetAtoms()) != q:
                refused.append(smiles)
                continue
            (anions if q < 0 else cations).append((label, Chem.MolToSmiles(mol), q))
    metals = salt_metals()
    counter_anions = [("halide", s) for s in ("[F-]", "[Cl-]", "[Br-]", "[I-]")]
    counter_anions += [(l, s) for l, s, q in anions
                       if q == -1 and Chem.AddHs(Chem.MolFromSmiles(s)).GetNumAtoms() == Chem.MolFromSmiles(s).GetNumAtoms()
                       and Chem.MolFromSmiles(s).GetNumAtoms() <= 15]
    out = []
    for k, (label, smiles, q) in enumerate(anions):
        z, charge = metals[k % len(metals)]
        metal = f"[{TABLE.GetElementSymbol(z)}+{charge if charge > 1 else ''}]"
        if charge == -q:
            pieces = [smiles, metal]
        elif charge == 2:
            pieces = [smiles, metal, smiles]
        else:
            pieces = [smiles] + [metal] * (-q)
        out.append((f"{label}.{TABLE.GetElementSymbol(z)}", pieces))
    for k, (label, smiles, q) in enumerate(cations):
        name, anion = counter_anions[k % len(counter_anions)]
        out.append((f"{label}.{name}", [smiles, anion]))
    return out, refused


# The salts whose files the readers once read wrong (neutral atoms beside
# an anion charged on P, B, N, C or Sb; a stated O- given a double bond;
# questions asked of complete files), as regression rows in every variant.
NAMED = [
    ("sodium_tetrafluoroborate", ["F[B-](F)(F)F", "[Na+]"]),
    ("potassium_hexafluorophosphate", ["F[P-](F)(F)(F)(F)F", "[K+]"]),
    ("tetrabutylammonium_hexafluorophosphate", ["CCCC[N+](CCCC)(CCCC)CCCC", "F[P-](F)(F)(F)(F)F"]),
    ("bmim_hexafluorophosphate", ["CCCCn1cc[n+](C)c1", "F[P-](F)(F)(F)(F)F"]),
    ("potassium_bistriflimide", ["O=S(=O)([N-]S(=O)(=O)C(F)(F)F)C(F)(F)F", "[K+]"]),
    ("lithium_bistriflimide", ["O=S(=O)([N-]S(=O)(=O)C(F)(F)F)C(F)(F)F", "[Li+]"]),
    ("potassium_dicyanamide", ["N#C[N-]C#N", "[K+]"]),
    ("lithium_dicyanamide", ["N#C[N-]C#N", "[Li+]"]),
    ("sodium_saccharinate", ["O=C1[N-]S(=O)(=O)c2ccccc21", "[Na+]"]),
    ("potassium_acesulfame", ["CC1=CC(=O)[N-]S(=O)(=O)O1", "[K+]"]),
    ("potassium_phthalimide", ["O=C1[N-]C(=O)c2ccccc21", "[K+]"]),
    ("sodium_imidazolate", ["c1c[n-]cn1", "[Na+]"]),
    ("sodium_cyclopentadienide", ["c1cc[cH-]c1", "[Na+]"]),
    ("sodium_acetylide", ["[C-]#C", "[Na+]"]),
    ("sodium_hexafluoroantimonate", ["F[Sb-](F)(F)(F)(F)F", "[Na+]"]),
    ("sodium_tetraphenylborate", ["c1ccc([B-](c2ccccc2)(c2ccccc2)c2ccccc2)cc1", "[Na+]"]),
    ("sodium_thiosulfate", ["[O-]S([O-])(=O)=S", "[Na+]", "[Na+]"]),
    ("methylammonium_chloride", ["C[NH3+]", "[Cl-]"]),
]


def files_of(index, name, mol_apart, mol_contact, every=False):
    """The files of one salt, by rotation over the variants; with every,
    in every variant (in contact, the PDB files without CONECT apart
    too)."""
    if every:
        return all_files_of(mol_apart, mol_contact)
    turn = ["", ".anion", ".cation"][index % 3]
    geometry, mol = (("contact", mol_contact), ("apart", mol_apart))[index % 2]
    out = [("xyz", "apart", Chem.MolToXYZBlock(mol_apart)), ("xyz", "contact", Chem.MolToXYZBlock(mol_contact))]
    block = Chem.MolToMolBlock(mol)
    out.append(("sd", geometry, block + "$$$$\n" if index % 2 == 0 else obabel(block, "sdf")))
    mol2 = obabel(block, "mol2")
    for variant in ("", ".blank", ".anion" if index % 2 == 0 else ".cation"):
        out.append(("mol2" + variant, geometry, mol2_variant(mol2, variant)))
    conect = Chem.MolToPDBBlock(mol) if index % 2 == 0 else obabel(block, "pdb")
    for variant in ("", ".blank", turn if turn else ".cation"):
        out.append(("pdb.conect" + variant, geometry, pdb_variant(conect, variant)))
    bare = Chem.MolToPDBBlock(mol_contact)
    for variant in ("", ".blank", ".anion" if index % 2 == 0 else ".cation"):
        out.append(("pdb" + variant, "contact", pdb_variant(bare, variant, conect=False)))
    out.append(("pdb.blank", "apart", pdb_variant(Chem.MolToPDBBlock(mol_apart), ".blank", conect=False)))
    return out


def all_files_of(mol_apart, mol_contact):
    out = [("xyz", "apart", Chem.MolToXYZBlock(mol_apart)), ("xyz", "contact", Chem.MolToXYZBlock(mol_contact))]
    block = Chem.MolToMolBlock(mol_contact)
    out += [("sd", "contact", block + "$$$$\n"), ("sd", "contact", obabel(block, "sdf"))]
    mol2 = obabel(block, "mol2")
    rdkit, openbabel = Chem.MolToPDBBlock(mol_contact), obabel(block, "pdb")
    for variant in ("", ".blank", ".anion", ".cation"):
        out.append(("mol2" + variant, "contact", mol2_variant(mol2, variant)))
        out.append(("pdb.conect" + variant, "contact", pdb_variant(rdkit, variant)))
        out.append(("pdb.conect" + variant, "contact", pdb_variant(openbabel, variant)))
        out.append(("pdb" + variant, "contact", pdb_variant(rdkit, variant, conect=False)))
        out.append(("pdb" + variant, "apart", pdb_variant(Chem.MolToPDBBlock(mol_apart), variant, conect=False)))
    return out


def main():
    rng = random.Random(SEED)
    chosen, refused = salts()
    answers, records, failed = [], [], []
    for index, (name, pieces) in enumerate(chosen + NAMED):
        built = [embedded(p) for p in pieces]
        if any(b is None for b in built):
            failed.append(name)
            continue
        mol_apart = apart([Chem.Mol(b) for b in built])
        mol_contact = in_contact([Chem.Mol(b) for b in built], rng)
        forms = " | ".join(" ".join(accepted_forms(Chem.MolFromSmiles(piece))) for piece in pieces)
        answers.append(f"= {name}\t{forms}\t{formula_of(mol_apart)}\t{Chem.GetFormalCharge(mol_apart)}")
        for kind, geometry, text in files_of(index, name, mol_apart, mol_contact, index >= len(chosen)):
            records.append(f"@@@ {name} {kind} {geometry}\n{text.rstrip()}\n")
    with open(OUT, "wb") as raw, gzip.GzipFile(fileobj=raw, mode="wb", mtime=0) as packed, \
            io.TextIOWrapper(packed, encoding="utf-8") as out:
        out.write("# tools/formats/periodic_ions.py (RDKit 2022.09.3, Open Babel 3.1.1)\n")
        out.write("\n".join(answers) + "\n")
        out.write("".join(records))
    print(len(answers), "salts,", len(records), "files")
    print("refused by RDKit:", " ".join(refused))
    print("not embedded:", " ".join(failed))


if __name__ == "__main__":
    main()
