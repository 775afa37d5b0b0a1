#!/usr/bin/python3
"""Checks our SMILES-to-3-D conversion on about 2,000 texts against RDKit.

The texts: the first 1,000 of rdkit-data's NCI/first_5K.smi that RDKit
reads, and every fourth line of the formats tests' smiles_reference.txt
written in plain SMILES (no ';' walks, '{k}' tags or fractional charges).
They are written to tools/smiles/3d_input.smi, with RDKit's CIP labels
(legacy perception of RDKit 2022.09) to tools/smiles/3d_reference.txt:

  SMILES <TAB> "index:R|S" per labelled centre <TAB> "i,j,k,l:cis|trans"
  per double bond with a configuration (i and l the neighbours RDKit
  names, j=k the bond)

Then smiles_report converts each text and the report
tools/smiles/3d_report.txt lists, by class:
  - bonds further than 0.05 A from the length they are built to
    (findBondLength's; a nitro N-O at its N=O's), but the worst bond of
    each ring of 9 or more, the bond that closes a ring grown atom by atom;
  - unbonded heavy atoms closer than 1.0 A;
  - hydrogens closer than 1.0 A to an unbonded atom;
  - linear centres (a triple bond, or two double bonds, outside rings)
    bent by more than 5 degrees;
  - R/S from checkChirality unequal to RDKit's label, and separately the
    configuration of our 3-D structure (RDKit's perception from our
    coordinates) unequal to the text's;
  - E/Z (the dihedral of the named neighbours) unequal to RDKit's;
  - the twist of ring double bonds (how far their substituents stand out
    of the bond's plane) by ring size.

    cmake --build --preset default --target smiles_report
    /usr/bin/python3 tools/smiles/check_3d.py
"""
import collections
import math
import re
import os
import subprocess
import tempfile

from rdkit import Chem, RDLogger
from rdkit.Geometry import Point3D

RDLogger.DisableLog("rdApp.*")
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
NCI = "/usr/share/RDKit/Data/NCI/first_5K.smi"
REFERENCE_LIST = os.path.join(ROOT, "CLMacGUI", "formats", "tests", "data", "smiles_reference.txt")
TOOL = os.environ.get("SMILES_REPORT", os.path.join(ROOT, "build", "CLMacGUI", "formats", "smiles_report"))
INPUT = os.path.join(HERE, "3d_input.smi")
REFERENCE = os.path.join(HERE, "3d_reference.txt")
REPORT = os.path.join(HERE, "3d_report.txt")
EXAMPLES = 4
TWIST = 30


def parse_params():
    params = Chem.SmilesParserParams()
    params.removeHs = False
    return params


def texts():
    out = []
    for line in open(NCI):
        s = line.split()[0] if line.strip() else ""
        if s and Chem.MolFromSmiles(s, parse_params()) is not None:
            out.append(s)
        if len(out) == 1000:
            break
    plain = []
    for line in open(REFERENCE_LIST):
        if not line.strip() or line.startswith("#"):
            continue
        s = line.split("\t")[0]
        if ";" in s or "{" in s or re.search(r"[+-]\d*/\d", s):
            continue
        plain.append(s)
    out += plain[::4]
    return out


def reference(mol):
    """RDKit's labels: centres {index: 'R'|'S'} and double bonds
    {(i, j, k, l): 'cis'|'trans'}."""
    centres = {a.GetIdx(): a.GetProp("_CIPCode") for a in mol.GetAtoms() if a.HasProp("_CIPCode")}
    bonds = {}
    for b in mol.GetBonds():
        st = b.GetStereo()
        if st in (Chem.BondStereo.STEREONONE, Chem.BondStereo.STEREOANY) or len(b.GetStereoAtoms()) != 2:
            continue
        i, l = b.GetStereoAtoms()
        trans = st in (Chem.BondStereo.STEREOE, Chem.BondStereo.STEREOTRANS)
        bonds[(i, b.GetBeginAtomIdx(), b.GetEndAtomIdx(), l)] = "trans" if trans else "cis"
    return centres, bonds


def read_ours(path):
    """{text: (status, uncorrected, atoms, bonds)}; atoms (Z, charge, xyz, rs),
    bonds (i, j, order, standard)."""
    out = {}
    current = None
    for line in open(path):
        f = line.rstrip("\n").split(" ")
        if f[0] == ">":
            current = line[2:].rstrip("\n")
            out[current] = [0, 0, [], []]
        elif f[0] == "S":
            out[current][0], out[current][1] = int(f[1]), int(f[2])
        elif f[0] == "A":
            out[current][2].append((int(f[1]), int(f[2]), tuple(float(v) for v in f[3:6]), int(f[6])))
        elif f[0] == "B":
            out[current][3].append((int(f[1]), int(f[2]), int(f[3]), float(f[4])))
    return out


def our_rdkit_mol(atoms, bonds):
    """Our structure as an RDKit molecule with our coordinates, or None."""
    rw = Chem.RWMol()
    for z, charge, _, _ in atoms:
        a = Chem.Atom(z)
        a.SetFormalCharge(charge)
        a.SetNoImplicit(True)
        rw.AddAtom(a)
    kinds = {1: Chem.BondType.SINGLE, 2: Chem.BondType.DOUBLE, 3: Chem.BondType.TRIPLE,
             4: Chem.BondType.QUADRUPLE, 5: Chem.BondType.AROMATIC}
    for i, j, order, _ in bonds:
        if order in kinds:
            rw.AddBond(i, j, kinds[order])
            if order == 5:
                rw.GetAtomWithIdx(i).SetIsAromatic(True)
                rw.GetAtomWithIdx(j).SetIsAromatic(True)
    mol = rw.GetMol()
    conf = Chem.Conformer(mol.GetNumAtoms())
    for k, (_, _, xyz, _) in enumerate(atoms):
        conf.SetAtomPosition(k, Point3D(*xyz))
    mol.AddConformer(conf, assignId=True)
    try:
        Chem.SanitizeMol(mol)
        Chem.AssignStereochemistryFrom3D(mol)
    except Exception:
        return None
    return mol


def ring_context(mol, i, j):
    """The class of a bond's place: chain, or the size of its smallest ring
    and whether it is fused."""
    info = mol.GetRingInfo()
    b = mol.GetBondBetweenAtoms(i, j)
    if b is None or not info.NumBondRings(b.GetIdx()):
        return "chain"
    sizes = [len(r) for r in info.BondRings() if b.GetIdx() in r]
    fused = info.NumAtomRings(i) > 1 or info.NumAtomRings(j) > 1
    return "ring %s%s" % (min(sizes) if min(sizes) < 9 else "9+", ", fused system" if fused else "")


def centre_context(mol, idx):
    info = mol.GetRingInfo()
    n = info.NumAtomRings(idx)
    if n == 0:
        return "chain centre"
    if n == 1:
        return "ring centre"
    a = mol.GetAtomWithIdx(idx)
    ring_bonds = sum(1 for b in a.GetBonds() if info.NumBondRings(b.GetIdx()))
    return "ring fusion centre" if ring_bonds >= 3 else "spiro centre"


def apart(dm, i, j):
    """How far apart two atoms are in the graph: "unperceived" without a
    distance matrix, "separate pieces", or "N bonds apart"."""
    if dm is None:
        return "unperceived"
    if dm[i][j] > 1e6:
        return "separate pieces"
    return "%d bonds apart" % int(dm[i][j]) if dm[i][j] < 5 else "5 or more bonds apart"


def dihedral(p, a, b, q):
    def sub(u, v):
        return [u[k] - v[k] for k in range(3)]

    def cross(u, v):
        return [u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]]

    def dot(u, v):
        return sum(u[k] * v[k] for k in range(3))

    b1, b2, b3 = sub(a, p), sub(b, a), sub(q, b)
    n1, n2 = cross(b1, b2), cross(b2, b3)
    m = cross(n1, [x / math.sqrt(dot(b2, b2)) for x in b2])
    return math.degrees(math.atan2(dot(m, n2), dot(n1, n2)))


class Tally:
    def __init__(self):
        self.counts = collections.Counter()
        self.examples = collections.defaultdict(list)
        self.molecules = set()

    def add(self, cls, example):
        self.counts[cls] += 1
        self.molecules.add(example.split(" ")[0])
        if len(self.examples[cls]) < EXAMPLES and example not in self.examples[cls]:
            self.examples[cls].append(example)

    def lines(self, title, checked):
        out = ["## %s: %d of %d checked fail, in %d molecules" % (title, sum(self.counts.values()), checked,
                                                                 len(self.molecules))]
        for cls, n in self.counts.most_common():
            out.append("  %5d  %s" % (n, cls))
            for e in self.examples[cls]:
                out.append("           e.g. %s" % e)
        return out


def check(smiles, ref_mol, ours, tallies, checked, twists):
    status, uncorrected, atoms, bonds = ours
    if status != 0:
        tallies["convert"].add("reader error %d" % status, smiles)
        return
    checked["convert"] += 1
    withh = Chem.AddHs(ref_mol)
    # Bond lengths; the worst bond of each large ring is its closing bond.
    excused = set()
    our_mol = our_rdkit_mol(atoms, bonds)
    topo = our_mol if our_mol is not None else None
    deviation = {}
    for i, j, order, standard in bonds:
        if order == 0:
            continue
        d = math.dist(atoms[i][2], atoms[j][2])
        deviation[(i, j)] = abs(d - standard)
    if topo is not None:
        for ring in topo.GetRingInfo().BondRings():
            if len(ring) >= 9:
                pairs = [(topo.GetBondWithIdx(b).GetBeginAtomIdx(), topo.GetBondWithIdx(b).GetEndAtomIdx()) for b in ring]
                pairs = [p if p in deviation else (p[1], p[0]) for p in pairs]
                worst = max((p for p in pairs if p in deviation), key=lambda p: deviation[p], default=None)
                if worst is not None:
                    excused.add(worst)
    sym = Chem.GetPeriodicTable().GetElementSymbol
    for (i, j), dev in deviation.items():
        checked["bonds"] += 1
        if dev <= 0.05 or (i, j) in excused:
            continue
        ctx = ring_context(topo, i, j) if topo is not None else "unperceived"
        pair = "-".join(sorted((sym(atoms[i][0]), sym(atoms[j][0]))))
        kind = "H" if atoms[i][0] == 1 or atoms[j][0] == 1 else pair
        tallies["bonds"].add("%s, %s%s" % (ctx, kind, ", off by more than 0.15 A" if dev > 0.15 else ""),
                             "%s (atoms %d-%d off %.2f A)" % (smiles, i, j, dev))
    # Clashes of unbonded heavy atoms.
    heavy = [k for k, a in enumerate(atoms) if a[0] > 1]
    bonded = {(i, j) for i, j, _, _ in bonds} | {(j, i) for i, j, _, _ in bonds}
    dm = Chem.GetDistanceMatrix(topo) if topo is not None else None
    for x in range(len(heavy)):
        for y in range(x + 1, len(heavy)):
            i, j = heavy[x], heavy[y]
            if (i, j) in bonded:
                continue
            if math.dist(atoms[i][2], atoms[j][2]) >= 1.0:
                continue
            cls = apart(dm, i, j)
            ri = topo.GetRingInfo() if topo is not None else None
            if cls.endswith("apart") and ri.NumAtomRings(i) and ri.NumAtomRings(j):
                cls += ", both in rings"
            tallies["clashes"].add(cls, "%s (atoms %d, %d)" % (smiles, i, j))
    checked["clash molecules"] += 1
    # Hydrogens on unbonded atoms, heavy or hydrogen.
    hydrogens = {k for k, a in enumerate(atoms) if a[0] == 1}
    for i in sorted(hydrogens):
        for j in range(len(atoms)):
            if j == i or (j in hydrogens and j < i) or (i, j) in bonded:
                continue
            if math.dist(atoms[i][2], atoms[j][2]) >= 1.0:
                continue
            cls = apart(dm, i, j)
            if cls.endswith("apart"):
                cls += ", on a hydrogen" if atoms[j][0] == 1 else ", on a heavy atom"
            tallies["hydrogen clashes"].add(cls, "%s (atoms %d, %d)" % (smiles, i, j))
    # Twist of ring double bonds: the largest angle by which a substituent
    # pair stands out of the plane (the dihedral's distance from 0 or 180),
    # by the size of the smallest ring through the bond.
    if topo is not None:
        info = topo.GetRingInfo()
        for b in topo.GetBonds():
            if b.GetBondType() != Chem.BondType.DOUBLE or not info.NumBondRings(b.GetIdx()):
                continue
            j, k = b.GetBeginAtomIdx(), b.GetEndAtomIdx()
            size = min(len(r) for r in info.BondRings() if b.GetIdx() in r)
            twist = 0.0
            for p in topo.GetAtomWithIdx(j).GetNeighbors():
                for q in topo.GetAtomWithIdx(k).GetNeighbors():
                    i, l = p.GetIdx(), q.GetIdx()
                    if i == k or l == j or i == l:
                        continue
                    d = abs(dihedral(atoms[i][2], atoms[j][2], atoms[k][2], atoms[l][2]))
                    twist = max(twist, min(d, 180.0 - d))
            cls = "ring %s" % (size if size < 9 else "9+")
            twists[cls].append((twist, "%s (%d=%d twisted %.0f)" % (smiles, j, k, twist)))
    # Linear centres: a triple bond and another bond, or two double bonds,
    # outside rings.
    links = collections.defaultdict(list)
    for i, j, order, _ in bonds:
        if order > 0:
            links[i].append((j, order))
            links[j].append((i, order))
    for c, around in links.items():
        orders = sorted(o for _, o in around)
        if len(around) != 2 or not (3 in orders or orders == [2, 2]):
            continue
        if topo is not None and topo.GetAtomWithIdx(c).IsInRing():
            continue
        checked["linear centres"] += 1
        a, b = (atoms[x][2] for x, _ in around)
        u = [a[k] - atoms[c][2][k] for k in range(3)]
        v = [b[k] - atoms[c][2][k] for k in range(3)]
        angle = math.degrees(math.acos(max(-1.0, min(1.0, sum(x * y for x, y in zip(u, v)) /
                                                     (math.hypot(*u) * math.hypot(*v))))))
        if angle < 175.0:
            tallies["linear"].add("triple bond" if 3 in orders else "cumulated double bonds",
                                  "%s (atom %d at %.0f degrees)" % (smiles, c, angle))
    # R/S and E/Z.
    centres, double_bonds = reference(ref_mol)
    ours3d = {}
    if our_mol is not None:
        ours3d = {a.GetIdx(): a.GetProp("_CIPCode") for a in our_mol.GetAtoms() if a.HasProp("_CIPCode")}
    for idx, label in centres.items():
        checked["centres"] += 1
        ctx = centre_context(withh, idx)
        rs = {1: "R", 2: "S"}.get(atoms[idx][3], "none")
        if rs != label:
            tallies["labels"].add(ctx + (", none" if rs == "none" else ""),
                                  "%s (atom %d: %s, RDKit %s)" % (smiles, idx, rs, label))
        if our_mol is None:
            tallies["configurations"].add("structure not perceived by RDKit", smiles)
        elif ours3d.get(idx) != label:
            tallies["configurations"].add(ctx, "%s (atom %d)" % (smiles, idx))
    for (i, j, k, l), rel in double_bonds.items():
        checked["double bonds"] += 1
        d = abs(dihedral(atoms[i][2], atoms[j][2], atoms[k][2], atoms[l][2]))
        got = "trans" if d > 90 else "cis"
        if got != rel:
            in_ring = withh.GetBondBetweenAtoms(j, k).IsInRing()
            tallies["ez"].add("ring double bond" if in_ring else "chain double bond",
                              "%s (%d=%d %s, dihedral %.0f)" % (smiles, j, k, rel, d))


def twist_lines(twists):
    """The twist of ring double bonds by ring size: how many, the largest,
    and those beyond TWIST degrees."""
    out = ["## Ring double bonds twisted out of their plane (largest substituent dihedral from 0 or 180 degrees)"]
    for cls in sorted(twists, key=lambda c: (len(c), c)):
        found = sorted(twists[cls], reverse=True)
        beyond = [e for t, e in found if t > TWIST]
        out.append("  %-8s %5d bonds, largest %3.0f degrees, %d beyond %d" % (cls, len(found), found[0][0],
                                                                        len(beyond), TWIST))
        for e in beyond[:EXAMPLES]:
            out.append("           e.g. %s" % e)
    return out + [""]


def main():
    smiles = texts()
    mols = [Chem.MolFromSmiles(s, parse_params()) for s in smiles]
    with open(INPUT, "w") as f:
        f.write("".join(s + "\n" for s in smiles))
    with open(REFERENCE, "w") as f:
        f.write("# CIP labels of tools/smiles/3d_input.smi (tools/smiles/check_3d.py, RDKit %s)\n" %
                Chem.rdBase.rdkitVersion)
        for s, m in zip(smiles, mols):
            centres, bonds = reference(m)
            f.write("%s\t%s\t%s\n" % (s, " ".join("%d:%s" % kv for kv in sorted(centres.items())),
                                      " ".join("%d,%d,%d,%d:%s" % (k + (v,)) for k, v in sorted(bonds.items()))))
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "ours.txt")
        subprocess.run([TOOL, "3d", INPUT, out], check=True)
        ours = read_ours(out)
    tallies = collections.defaultdict(Tally)
    checked = collections.Counter()
    twists = collections.defaultdict(list)
    for s, m in zip(smiles, mols):
        check(s, m, ours[s], tallies, checked, twists)
    lines = ["# SMILES to 3-D against RDKit %s (tools/smiles/check_3d.py)" % Chem.rdBase.rdkitVersion,
             "# %d texts: %d converted" % (len(smiles), checked["convert"]), ""]
    for key, title, what in [("convert", "Conversions", "convert"),
                             ("bonds", "Bond lengths beyond 0.05 A of their built lengths", "bonds"),
                             ("clashes", "Unbonded heavy atoms closer than 1.0 A (molecules checked, pairs failing)", "clash molecules"),
                             ("hydrogen clashes", "Hydrogens within 1.0 A of an unbonded atom (molecules checked, pairs failing)",
                              "clash molecules"),
                             ("linear", "Linear centres (a triple or two double bonds) bent by more than 5 degrees",
                              "linear centres"),
                             ("labels", "R/S of checkChirality unequal to RDKit's CIP label", "centres"),
                             ("configurations", "3-D configuration (RDKit's perception of our coordinates) unequal to the text's",
                              "centres"),
                             ("ez", "E/Z by dihedral unequal to RDKit's", "double bonds")]:
        total = checked[what] + (sum(tallies[key].counts.values()) if key == "convert" else 0)
        lines += tallies[key].lines(title, total) + [""]
    lines += twist_lines(twists)
    with open(REPORT, "w") as f:
        f.write("\n".join(lines))
    print("\n".join(lines[:3]))


if __name__ == "__main__":
    main()
