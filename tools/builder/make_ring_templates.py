#!/usr/bin/python3
"""Makes the fused aromatic ring templates of the builder's ring table
(naphthyl, anthracenyl, phenanthrenyl) and writes them as C++ data.

Recipe: regular hexagons with the phenyl template's C-C (1.386 A) are fused
edge to edge in the yz plane (x = 0), like the phenyl template; every carbon
with two ring neighbours gets a free valence 1.0756 A away along the outward
bisector. Each template is then moved rigidly so that the free valence of its
first entry lies at the origin and that entry's carbon on +z. Atom order:
that free valence, its carbon, the other carbons, the other free valences.
Ring bonds are aromatic (5), C-FV bonds single (1).

The ring positions are found on the graph (fusion carbons have three ring
neighbours) and checked with RDKit: each template, free valences as
hydrogens, has the canonical SMILES of its parent arene, and the template
with a chlorine at an entry's free valence has the canonical SMILES of the
named chloroarene.

Run: /usr/bin/python3 tools/builder/make_ring_templates.py
Writes CLMacGUI/builder/RingTemplates.inc and
CLMacGUI/builder/tests/data/ring_templates.txt.
"""
import math
import os
import sys

from rdkit import Chem

CC = 1.386
CFV = 1.0756
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def hexagon(cx, cy):
    # Pointy-top hexagon: neighbours across a vertical edge lie CC*sqrt(3) apart.
    return [(cx + CC * math.cos(math.radians(30 + 60 * k)), cy + CC * math.sin(math.radians(30 + 60 * k)))
            for k in range(6)]


def fuse(centres):
    points, rings = [], []
    for cx, cy in centres:
        ring = []
        for p in hexagon(cx, cy):
            for i, q in enumerate(points):
                if math.dist(p, q) < 1e-6:
                    ring.append(i)
                    break
            else:
                points.append(p)
                ring.append(len(points) - 1)
        rings.append(ring)
    bonds = set()
    for ring in rings:
        for k in range(6):
            a, b = ring[k], ring[(k + 1) % 6]
            bonds.add((min(a, b), max(a, b)))
    return points, rings, sorted(bonds)


def neighbours(n, bonds):
    nb = [[] for _ in range(n)]
    for a, b in bonds:
        nb[a].append(b)
        nb[b].append(a)
    return nb


S3 = CC * math.sqrt(3)
SYSTEMS = {
    "naphthalene": [(0, 0), (S3, 0)],
    "anthracene": [(0, 0), (S3, 0), (2 * S3, 0)],
    "phenanthrene": [(0, 0), (S3, 0), (S3 + S3 * 0.5, S3 * math.sqrt(3) / 2)],
}


def positions(name, points, rings, nb):
    """Carbon index of each named position (one of its symmetric set)."""
    fusion = {i for i in range(len(points)) if len(nb[i]) == 3}
    ch = [i for i in range(len(points)) if i not in fusion]
    nf = {i: sum(1 for j in nb[i] if j in fusion) for i in ch}
    pos = {}
    if name == "naphthalene":
        pos[1] = min(i for i in ch if nf[i] == 1)
        pos[2] = min(i for i in ch if nf[i] == 0)
    elif name == "anthracene":
        pos[9] = min(i for i in ch if nf[i] == 2)
        pos[1] = min(i for i in ch if nf[i] == 1)
        pos[2] = min(i for i in ch if nf[i] == 0 and pos[1] in nb[i])
    else:
        middle = set(rings[1])
        pos[9] = min(i for i in ch if i in middle)
        terminal = [i for i in ch if i not in middle]
        # 4 sits beside the fusion carbon bonded to another fusion carbon
        # (the bay); 1 beside the fusion carbon bonded to C10.
        def fusion_partner_count(i):
            f = [j for j in nb[i] if j in fusion][0]
            return sum(1 for k in nb[f] if k in fusion)
        pos[4] = min(i for i in terminal if nf[i] == 1 and fusion_partner_count(i) == 2)
        ring4 = [r for r in (rings[0], rings[2]) if pos[4] in r][0]
        pos[1] = [i for i in ring4 if i in terminal and nf[i] == 1 and i != pos[4]][0]
        pos[2] = [i for i in nb[pos[1]] if i in terminal][0]
        pos[3] = [i for i in nb[pos[4]] if i in terminal][0]
    return pos


# Entries of the ring table: (entry, system, position).
ENTRIES = [(8, "naphthalene", 2), (9, "naphthalene", 1),
           (10, "anthracene", 2), (11, "anthracene", 1), (12, "anthracene", 9),
           (13, "phenanthrene", 2), (14, "phenanthrene", 1), (15, "phenanthrene", 9),
           (16, "phenanthrene", 4), (17, "phenanthrene", 3)]
RADICAL = {"naphthalene": "naphthyl", "anthracene": "anthracenyl", "phenanthrene": "phenanthrenyl"}
PARENT = {"naphthalene": "c1ccc2ccccc2c1", "anthracene": "c1ccc2cc3ccccc3cc2c1",
          "phenanthrene": "c1ccc2c(c1)ccc1ccccc12"}
CHLORO = {("naphthalene", 1): "Clc1cccc2ccccc12", ("naphthalene", 2): "Clc1ccc2ccccc2c1",
          ("anthracene", 1): "Clc1cccc2cc3ccccc3cc12", ("anthracene", 2): "Clc1ccc2cc3ccccc3cc2c1",
          ("anthracene", 9): "Clc1c2ccccc2cc2ccccc12",
          ("phenanthrene", 1): "Clc1cccc2c1ccc1ccccc12", ("phenanthrene", 2): "Clc1ccc2c(c1)ccc1ccccc12",
          ("phenanthrene", 3): "Clc1ccc2ccc3ccccc3c2c1", ("phenanthrene", 4): "Clc1cccc2ccc3ccccc3c12",
          ("phenanthrene", 9): "Clc1cc2ccccc2c2ccccc12"}


def build(name, first_position):
    points, rings, bonds = fuse(SYSTEMS[name])
    nb = neighbours(len(points), bonds)
    pos = positions(name, points, rings, nb)
    carbons = [(0.0, y, z) for (y, z) in points]
    fvs = {}
    for i in range(len(points)):
        if len(nb[i]) != 2:
            continue
        a, b = nb[i]
        d = [2 * points[i][k] - points[a][k] - points[b][k] for k in range(2)]
        n = math.hypot(*d)
        fvs[i] = (0.0, points[i][0] + CFV * d[0] / n, points[i][1] + CFV * d[1] / n)
    # Frame: first entry's FV at the origin, its carbon on +z; the ring stays in yz.
    c = pos[first_position]
    origin = fvs[c]
    u = [carbons[c][k] - origin[k] for k in range(3)]
    n = math.sqrt(sum(v * v for v in u))
    ez = [v / n for v in u]
    ey = [0.0, ez[2], -ez[1]]  # ez turned by -90 deg within the yz plane

    def local(p):
        d = [p[k] - origin[k] for k in range(3)]
        return (0.0, sum(d[k] * ey[k] for k in range(3)), sum(d[k] * ez[k] for k in range(3)))

    order = [("FV", c), ("C", c)] + [("C", i) for i in range(len(points)) if i != c] + \
            [("FV", i) for i in sorted(fvs) if i != c]
    index = {item: k for k, item in enumerate(order)}
    atoms = [("FV" if kind == "FV" else "C", local(fvs[i] if kind == "FV" else carbons[i])) for kind, i in order]
    links = [(index[("FV", c)], index[("C", c)], 1)]
    links += [(index[("C", a)], index[("C", b)], 5) for a, b in bonds]
    links += [(index[("C", i)], index[("FV", i)], 1) for i in sorted(fvs) if i != c]
    attach = {p: (index[("FV", pos[p])], index[("C", pos[p])]) for p in pos}
    return atoms, links, attach


def canonical(atoms, links, chlorine_at=None):
    m = Chem.RWMol()
    for kind, _ in atoms:
        m.AddAtom(Chem.Atom(6 if kind == "C" else (17 if False else 1)))
    if chlorine_at is not None:
        m.GetAtomWithIdx(chlorine_at).SetAtomicNum(17)
    for a, b, o in links:
        m.AddBond(a, b, Chem.BondType.AROMATIC if o == 5 else Chem.BondType.SINGLE)
    for bond in m.GetBonds():
        if bond.GetBondType() == Chem.BondType.AROMATIC:
            bond.SetIsAromatic(True)
            bond.GetBeginAtom().SetIsAromatic(True)
            bond.GetEndAtom().SetIsAromatic(True)
    mol = m.GetMol()
    Chem.SanitizeMol(mol)
    return Chem.MolToSmiles(Chem.RemoveHs(mol))


def main():
    firsts = {"naphthalene": 2, "anthracene": 2, "phenanthrene": 2}
    templates = {name: build(name, firsts[name]) for name in SYSTEMS}
    out = ["// Generated by tools/builder/make_ring_templates.py; do not edit.",
           "// Fused aromatic ring templates: regular hexagons (C-C 1.386 A) in the",
           "// yz plane, free valences 1.0756 A out along the bisector, the first",
           "// entry's free valence at the origin and its carbon on +z.", ""]
    report = []
    attach_rows = []
    for name in ("naphthalene", "anthracene", "phenanthrene"):
        atoms, links, attach = templates[name]
        parent = canonical(atoms, links)
        want = Chem.MolToSmiles(Chem.MolFromSmiles(PARENT[name]))
        if parent != want:
            sys.exit(f"{name}: template gives {parent}, expected {want}")
        report.append(f"parent {name} {parent} atoms {len(atoms)} bonds {len(links)}")
        out.append(f"// {name}: {len(atoms)} atoms, {len(links)} bonds")
        macro = name.upper()
        out.append(f"#define OV_{macro}_ATOMS \\")
        rows = []
        for kind, (x, y, z) in atoms:
            el, geo = ("0", "1") if kind == "FV" else ("6", "3")
            rows.append(f"    {{{el}, {geo}, {x:.4f}f, {y:.4f}f, {z:.4f}f}}")
        out.append(", \\\n".join(rows))
        out.append(f"#define OV_{macro}_LINKS \\")
        out.append("    " + ", ".join(f"{{{a}, {b}, {o}}}" for a, b, o in links))
        for entry, sys_name, p in ENTRIES:
            if sys_name != name:
                continue
            dummy, atom = attach[p]
            got = canonical(atoms, links, chlorine_at=dummy)
            want = Chem.MolToSmiles(Chem.MolFromSmiles(CHLORO[(name, p)]))
            if got != want:
                sys.exit(f"entry {entry}: {got}, expected {want}")
            out.append(f"// entry {entry}: {p}-{RADICAL[name]}, attach dummy {dummy}, attach atom {atom}")
            attach_rows.append(f"    {{{entry}, {dummy}, {atom}}},")
            report.append(f"entry {entry} {name} {p} dummy {dummy} atom {atom} {got}")
        out.append("")
    out.append("// Entry, attach dummy and attach atom of the fused ring entries.")
    out.append("static const int kFusedRingAttach[][3] = {")
    out += attach_rows
    out.append("};")
    out.append("")
    with open(os.path.join(ROOT, "CLMacGUI/builder/RingTemplates.inc"), "w") as f:
        f.write("\n".join(out))
    os.makedirs(os.path.join(ROOT, "CLMacGUI/builder/tests/data"), exist_ok=True)
    with open(os.path.join(ROOT, "CLMacGUI/builder/tests/data/ring_templates.txt"), "w") as f:
        f.write("\n".join(report) + "\n")


if __name__ == "__main__":
    main()
