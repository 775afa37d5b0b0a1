#!/usr/bin/python3
"""Bond- and ring-perception fixtures for the molecule model's tests.

For each molecule: RDKit embeds it (ETKDG, fixed seed), the coordinates go
to <name>.xyz (both files gzip-compressed from 1000 atoms on), and <name>.ref records
what the reference programs make of those coordinates:
  BOND i j       connectivity by RDKit's connect-the-dots rule (0-based
                 atoms): bonded when the distance is at most 1.3 times the
                 sum of RDKit's covalent radii. This is the rule of
                 rdDetermineBonds.DetermineConnectivity (useHueckel=False,
                 covFactor=1.3), which the Debian build of RDKit 2022.09
                 does not ship, so it is applied here directly.
  SSSR n3 .. n9  RDKit GetSSSR ring counts by size (3..9) on those bonds
  OBRINGS n      Open Babel's smallest-set ring count on the same XYZ
  HBONDS n       hydrogen bonds by the model's rule (H...X 1.6-2.1 A,
                 X...H-D at least 120 degrees, D and X of groups 15-17),
                 evaluated here on RDKit's connectivity
Large systems are boxes of copies of smaller molecules, 8 A apart.

Run by hand (needs python3-rdkit and openbabel):
  /usr/bin/python3 tools/perception/make_fixtures.py
"""
import gzip
import math
import os
import subprocess

from rdkit import Chem
from rdkit.Chem import AllChem

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                   "CLMacGUI", "model", "tests", "data", "perception")

MOLECULES = [
    ("benzene", "c1ccccc1"),
    ("naphthalene", "c1ccc2ccccc2c1"),
    ("norbornane", "C1CC2CCC1C2"),
    ("decalin", "C1CCC2CCCCC2C1"),
    ("adamantane", "C1C2CC3CC1CC(C2)C3"),
    ("cubane", "C12C3C4C1C5C2C3C45"),
    ("triptycene", "c1ccc2c(c1)C1c3ccccc3C2c2ccccc12"),
    ("caffeine", "Cn1cnc2c1c(=O)n(C)c(=O)n2C"),
    ("aspirin", "CC(=O)Oc1ccccc1C(=O)O"),
    ("cholesterol", "CC(C)CCCC(C)C1CCC2C1(CCC3C2CC=C4C3(CCC(C4)O)C)C"),
    ("sodium_acetate", "CC(=O)[O-].[Na+]"),
    ("ammonium_chloride", "[NH4+].[Cl-]"),
    ("peptide", None),
]

HBOND_ELEMENTS = {7, 8, 9, 15, 16, 17, 33, 34, 35, 51, 52, 53, 83, 84, 85}


def embed(smiles):
    mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
    params = AllChem.ETKDGv3()
    params.randomSeed = 42
    if AllChem.EmbedMolecule(mol, params) != 0:
        params.useRandomCoords = True
        if AllChem.EmbedMolecule(mol, params) != 0:
            return None
    try:
        AllChem.MMFFOptimizeMolecule(mol)
    except Exception:
        pass
    return mol


def peptide():
    mol = Chem.AddHs(Chem.MolFromSequence("GSAKLEVNDTQW"))
    params = AllChem.ETKDGv3()
    params.randomSeed = 7
    AllChem.EmbedMolecule(mol, params)
    AllChem.MMFFOptimizeMolecule(mol, maxIters=2000)
    return mol


def atoms_of(mol):
    conf = mol.GetConformer()
    return [(a.GetAtomicNum(), *conf.GetAtomPosition(a.GetIdx())) for a in mol.GetAtoms()]


def hexaaqua_iron():
    """Octahedral [Fe(H2O)6]2+ built by hand: Fe-O 2.12 A, O-H 0.96 A,
    H-O-H 104.5 degrees, each water's plane holding the Fe-O axis."""
    atoms = [(26, 0.0, 0.0, 0.0)]
    half = math.radians(104.5 / 2)
    axes = [(1, 0, 0), (-1, 0, 0), (0, 1, 0), (0, -1, 0), (0, 0, 1), (0, 0, -1)]
    for ax in axes:
        o = [2.12 * c for c in ax]
        atoms.append((8, *o))
        side = (0, 1, 0) if ax[1] == 0 else (0, 0, 1)
        for sign in (1, -1):
            h = [o[i] + 0.96 * (math.cos(half) * ax[i] + sign * math.sin(half) * side[i]) for i in range(3)]
            atoms.append((1, *h))
    return atoms


def replicate(parts, count):
    """count copies of the parts, cycled, on a cubic lattice whose spacing
    keeps 4 A between the largest copies."""
    extent = max(max(max(a[k] for a in p) - min(a[k] for a in p) for k in (1, 2, 3)) for p in parts)
    spacing = extent + 4.0
    side = math.ceil(count ** (1 / 3))
    atoms = []
    for k in range(count):
        ix, iy, iz = k % side, (k // side) % side, k // (side * side)
        for z, x, y, w in parts[k % len(parts)]:
            atoms.append((z, x + spacing * ix, y + spacing * iy, w + spacing * iz))
    return atoms


def xyz_text(atoms, title):
    lines = [str(len(atoms)), title]
    table = Chem.GetPeriodicTable()
    for z, x, y, w in atoms:
        lines.append("%-2s %.4f %.4f %.4f" % (table.GetElementSymbol(z), x, y, w))
    return "\n".join(lines) + "\n"


def angle(p, q, r):
    u = [p[i] - q[i] for i in range(3)]
    v = [r[i] - q[i] for i in range(3)]
    dot = sum(u[i] * v[i] for i in range(3))
    nu = math.sqrt(sum(c * c for c in u))
    nv = math.sqrt(sum(c * c for c in v))
    return math.degrees(math.acos(max(-1.0, min(1.0, dot / (nu * nv)))))


def hbonds(atoms, bonds):
    nbr = {i: [] for i in range(len(atoms))}
    for i, j in bonds:
        nbr[i].append(j)
        nbr[j].append(i)
    pos = [a[1:] for a in atoms]
    count = 0
    for h, a in enumerate(atoms):
        if a[0] != 1 or not nbr[h]:
            continue
        donor = nbr[h][0]
        if atoms[donor][0] not in HBOND_ELEMENTS:
            continue
        for x, b in enumerate(atoms):
            if b[0] not in HBOND_ELEMENTS or x in nbr[h]:
                continue
            d = math.dist(pos[h], pos[x])
            if 1.6 <= d <= 2.1 and angle(pos[x], pos[h], pos[donor]) >= 120:
                count += 1
    return count


def connectivity(atoms, factor=1.3):
    table = Chem.GetPeriodicTable()
    rcov = [table.GetRcovalent(a[0]) for a in atoms]
    pos = [a[1:] for a in atoms]
    # A cell list keeps the 20,000-atom box quick.
    cell = 4.0
    cells = {}
    for i, p in enumerate(pos):
        cells.setdefault(tuple(int(math.floor(c / cell)) for c in p), []).append(i)
    bonds = []
    for i, p in enumerate(pos):
        key = tuple(int(math.floor(c / cell)) for c in p)
        for dx in (-1, 0, 1):
            for dy in (-1, 0, 1):
                for dz in (-1, 0, 1):
                    for j in cells.get((key[0] + dx, key[1] + dy, key[2] + dz), []):
                        if j <= i:
                            continue
                        if math.dist(p, pos[j]) <= (rcov[i] + rcov[j]) * factor:
                            bonds.append((i, j))
    return sorted(bonds)


def reference(atoms, xyz_path):
    bonds = connectivity(atoms)
    mol = Chem.RWMol()
    for z, _, _, _ in atoms:
        mol.AddAtom(Chem.Atom(z))
    for i, j in bonds:
        mol.AddBond(i, j, Chem.BondType.SINGLE)
    mol = mol.GetMol()
    mol.UpdatePropertyCache(strict=False)
    sizes = [0] * 7
    for ring in Chem.GetSSSR(mol):
        if 3 <= len(ring) <= 9:
            sizes[len(ring) - 3] += 1
    return bonds, sizes, count_ob_rings(xyz_path)


def count_ob_rings(xyz_path):
    script = ("from openbabel import openbabel as ob\n"
              "c=ob.OBConversion(); c.SetInFormat('xyz'); m=ob.OBMol(); c.ReadFile(m, %r)\n"
              "print(len(m.GetSSSR()))\n") % xyz_path
    res = subprocess.run(["/usr/bin/python3", "-c", script], capture_output=True, text=True)
    return int(res.stdout.strip()) if res.stdout.strip() else -1


def write(name, atoms):
    os.makedirs(OUT, exist_ok=True)
    text = xyz_text(atoms, name)
    plain = os.path.join(OUT, name + ".xyz")
    with open(plain, "w") as f:
        f.write(text)
    bonds, sizes, obrings = reference(atoms, plain)
    if len(atoms) >= 1000:
        with gzip.open(plain + ".gz", "wt") as f:
            f.write(text)
        os.remove(plain)
    ref = os.path.join(OUT, name + ".ref")
    opener = (lambda: gzip.open(ref + ".gz", "wt")) if len(atoms) >= 1000 else (lambda: open(ref, "w"))
    with opener() as f:
        f.write("SSSR %s\n" % " ".join(str(n) for n in sizes))
        f.write("OBRINGS %d\n" % obrings)
        f.write("HBONDS %d\n" % hbonds(atoms, bonds))
        for i, j in bonds:
            f.write("BOND %d %d\n" % (i, j))
    print(name, len(atoms), "atoms", len(bonds), "bonds", sizes, "ob", obrings)


def main():
    parts = {}
    for name, smiles in MOLECULES:
        mol = peptide() if smiles is None else embed(smiles)
        if mol is None:
            print("skipped", name)
            continue
        parts[name] = atoms_of(mol)
        write(name, parts[name])
    parts["hexaaqua_iron"] = hexaaqua_iron()
    write("hexaaqua_iron", parts["hexaaqua_iron"])
    organics = [parts[n] for n in ("caffeine", "aspirin", "cholesterol", "triptycene") if n in parts]
    write("box_1000", replicate(organics, 24))
    write("box_20000", replicate(organics + [parts["peptide"], parts["hexaaqua_iron"]], 360))


if __name__ == "__main__":
    main()
