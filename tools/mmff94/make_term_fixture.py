#!/usr/bin/python3
"""Builds mechanics/energy/tests/data/mmff94_terms.txt.gz, the oracle of the
energy-term tests: for about 40 molecules of the MMFF94 validation suite
(dative representation) RDKit's MMFF94 term lists with their parameters,
and the energy and gradient of each term class alone (no cut-off).
Molecules are chosen to cover linear angles, out-of-plane centres, 4- and
5-ring torsions, charged groups and fused rings. For the MMFF94s variant
the out-of-plane and torsion classes (the ones that differ) are given too.

Reference: RDKit (python3-rdkit, Debian) MMFFGetMoleculeProperties and
MMFFGetMoleculeForceField with one term class switched on at a time.
Linear-angle types come from the PROP section of resources/params/params.MMFF94.

Format (text, gzip; atoms 0-based):
  W <type a> <type b> <R*> <eps>     before the molecules: the van der Waals
                                     table of every type pair a <= b that occurs
  M <name> <atoms> <variant>         variant MMFF94 or MMFF94s
  X <x> <y> <z>                      one line per atom
  B <i> <j> <kb> <r0>
  A <i> <j> <k> <ka> <theta0 deg> <kbaIJK> <kbaKJI> <linear 0|1>   (j vertex)
  O <i> <j> <k> <l> <koop>           j centre; one line per centre
  T <i> <j> <k> <l> <V1> <V2> <V3>
  Q <charge>                         one line per atom
  Y <MMFF94 type>                    one line per atom
  V <i> <j> <R*> <eps>               every pair i < j that has a vdW term
  P <i> <j> <scale>                  non-bonded pair: 0.75 for 1-4, 1 beyond
  E <class> <energy>                 class: bond angle strbnd oop torsion vdw ele
  G <class> <3n gradient values>
MMFF94s records hold only X, O, T and the E/G lines of oop and torsion.

Usage: make_term_fixture.py [suite folder] [output]
"""
import gzip
import os
import sys

from rdkit import Chem, RDLogger
from rdkit.Chem import AllChem

RDLogger.DisableLog('rdApp.*')

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import make_suite_fixture as suite  # noqa: E402

REPO = suite.REPO
CLASSES = ['bond', 'angle', 'strbnd', 'oop', 'torsion', 'vdw', 'ele']
WANTED = 40
PER_FEATURE = 12
MAX_ATOMS = 40


def linear_types():
    lin = set()
    path = os.path.join(REPO, 'resources', 'params', 'params.MMFF94')
    inside = False
    with open(path) as f:
        for line in f:
            if line.startswith('$BEGIN PROP'):
                inside = True
                continue
            if line.startswith('$END'):
                if inside:
                    break
                continue
            w = line.split()
            if inside and w and w[0].isdigit() and len(w) >= 8 and w[7] == '1':
                lin.add(int(w[0]))
    return lin


def features(mol, props, lin):
    ri = mol.GetRingInfo()
    f = set()
    types = [props.GetMMFFAtomType(i) for i in range(mol.GetNumAtoms())]
    for a in mol.GetAtoms():
        if a.GetDegree() == 2 and types[a.GetIdx()] in lin:
            f.add('linear')
        if a.GetDegree() == 3:
            f.add('oop')
        if a.GetFormalCharge() != 0:
            f.add('charged')
        if ri.NumAtomRings(a.GetIdx()) >= 2:
            f.add('fused')
    for ring in ri.AtomRings():
        if len(ring) == 4:
            f.add('ring4')
        if len(ring) == 5:
            f.add('ring5')
    return f


def class_energy(mol, variant, cls):
    props = AllChem.MMFFGetMoleculeProperties(mol, mmffVariant=variant)
    for name in CLASSES:
        setter = {'bond': props.SetMMFFBondTerm, 'angle': props.SetMMFFAngleTerm,
                  'strbnd': props.SetMMFFStretchBendTerm, 'oop': props.SetMMFFOopTerm,
                  'torsion': props.SetMMFFTorsionTerm, 'vdw': props.SetMMFFVdWTerm,
                  'ele': props.SetMMFFEleTerm}[name]
        setter(name == cls)
    ff = AllChem.MMFFGetMoleculeForceField(mol, props, nonBondedThresh=1e4, ignoreInterfragInteractions=False)
    return ff.CalcEnergy(), list(ff.CalcGrad())


def neighbours(mol, i):
    return sorted(n.GetIdx() for n in mol.GetAtomWithIdx(i).GetNeighbors())


def terms(mol, props, lin, variant):
    lines = []
    n = mol.GetNumAtoms()
    types = [props.GetMMFFAtomType(i) for i in range(n)]
    if variant == 'MMFF94':
        for b in mol.GetBonds():
            i, j = b.GetBeginAtomIdx(), b.GetEndAtomIdx()
            p = props.GetMMFFBondStretchParams(mol, i, j)
            if p is not None:
                lines.append('B %d %d %.10g %.10g' % (i, j, p[1], p[2]))
        for j in range(n):
            nb = neighbours(mol, j)
            for a in range(len(nb)):
                for c in range(a + 1, len(nb)):
                    i, k = nb[a], nb[c]
                    p = props.GetMMFFAngleBendParams(mol, i, j, k)
                    if p is None:
                        continue
                    linear = 1 if types[j] in lin else 0
                    sb = props.GetMMFFStretchBendParams(mol, i, j, k)
                    kij, kkj = (sb[1], sb[2]) if (sb is not None and not linear) else (0.0, 0.0)
                    lines.append('A %d %d %d %.10g %.10g %.10g %.10g %d' % (i, j, k, p[1], p[2], kij, kkj, linear))
    for j in range(n):
        nb = neighbours(mol, j)
        if len(nb) != 3:
            continue
        ks = [props.GetMMFFOopBendParams(mol, nb[0], j, nb[1], nb[2]),
              props.GetMMFFOopBendParams(mol, nb[1], j, nb[2], nb[0]),
              props.GetMMFFOopBendParams(mol, nb[2], j, nb[0], nb[1])]
        if ks[0] is None:
            continue
        assert ks[0] == ks[1] == ks[2], (j, ks)
        lines.append('O %d %d %d %d %.10g' % (nb[0], j, nb[1], nb[2], ks[0]))
    seen = set()
    for b in mol.GetBonds():
        j, k = b.GetBeginAtomIdx(), b.GetEndAtomIdx()
        for i in neighbours(mol, j):
            for l in neighbours(mol, k):
                if i == k or l == j or i == l:
                    continue
                key = (i, j, k, l) if (i, j) < (l, k) else (l, k, j, i)
                if key in seen:
                    continue
                seen.add(key)
                p = props.GetMMFFTorsionParams(mol, i, j, k, l)
                if p is not None:
                    lines.append('T %d %d %d %d %.10g %.10g %.10g' % (i, j, k, l, p[1], p[2], p[3]))
    if variant == 'MMFF94':
        for i in range(n):
            lines.append('Q %.10g' % props.GetMMFFPartialCharge(i))
        for i in range(n):
            lines.append('Y %d' % types[i])
        dist = Chem.GetDistanceMatrix(mol)
        for i in range(n):
            for j in range(i + 1, n):
                if dist[i][j] < 3:
                    continue
                v = props.GetMMFFVdWParams(i, j)
                lines.append('V %d %d %.10g %.10g' % (i, j, v[2], v[3]))
                lines.append('P %d %d %g' % (i, j, 0.75 if dist[i][j] == 3 else 1.0))
    return lines


def type_table(mols):
    """W lines for every pair of the MMFF94 types of the molecules, taken
    from RDKit on one molecule made of all of them."""
    combined = mols[0]
    for m in mols[1:]:
        combined = Chem.CombineMols(combined, m)
    props = AllChem.MMFFGetMoleculeProperties(combined)
    first = {}
    for i in range(combined.GetNumAtoms()):
        first.setdefault(props.GetMMFFAtomType(i), i)
    types = sorted(first)
    lines = []
    for a in range(len(types)):
        for b in range(a, len(types)):
            i, j = first[types[a]], first[types[b]]
            if i == j:
                j = next(k for k in range(combined.GetNumAtoms())
                         if k != i and props.GetMMFFAtomType(k) == types[a]) if \
                    sum(1 for k in range(combined.GetNumAtoms()) if props.GetMMFFAtomType(k) == types[a]) > 1 else None
                if j is None:
                    continue
            v = props.GetMMFFVdWParams(i, j)
            lines.append('W %d %d %.10g %.10g' % (types[a], types[b], v[2], v[3]))
    return lines


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(REPO, '..', 'shared', 'data', 'mmff94')
    out = sys.argv[2] if len(sys.argv) > 2 else os.path.join(REPO, 'mechanics', 'energy', 'tests', 'data',
                                                           'mmff94_terms.txt.gz')
    lin = linear_types()
    mols = suite.read_mol2(os.path.join(folder, 'MMFF94_dative.mol2'))
    charges = suite.read_fc(os.path.join(folder, 'MMFF94.fc_dative'))
    counts = {}
    chosen = []
    for name, atoms, bonds in mols:
        if len(chosen) >= WANTED or len(atoms) > MAX_ATOMS:
            continue
        mol = suite.build_rdkit_mol(atoms, bonds, charges.get(name, {}))
        if mol is None:
            continue
        conf = Chem.Conformer(mol.GetNumAtoms())
        for i, (_, _, x, y, z, _) in enumerate(atoms):
            conf.SetAtomPosition(i, (x, y, z))
        mol.AddConformer(conf, assignId=True)
        props = AllChem.MMFFGetMoleculeProperties(mol)
        if props is None:
            continue
        f = features(mol, props, lin)
        if not any(counts.get(x, 0) < PER_FEATURE for x in f):
            continue
        for x in f:
            counts[x] = counts.get(x, 0) + 1
        chosen.append((name, mol))
    lines = type_table([m for _, m in chosen])
    for name, mol in chosen:
        n = mol.GetNumAtoms()
        pos = mol.GetConformer().GetPositions()
        for variant in ('MMFF94', 'MMFF94s'):
            props = AllChem.MMFFGetMoleculeProperties(mol, mmffVariant=variant)
            lines.append('M %s %d %s' % (name, n, variant))
            lines += ['X %.6f %.6f %.6f' % tuple(p) for p in pos]
            lines += terms(mol, props, lin, variant)
            for cls in (CLASSES if variant == 'MMFF94' else ['oop', 'torsion']):
                e, g = class_energy(mol, variant, cls)
                lines.append('E %s %.12g' % (cls, e))
                lines.append('G %s %s' % (cls, ' '.join('%.12g' % v for v in g)))
    with gzip.open(out, 'wt', compresslevel=9) as f:
        f.write('\n'.join(lines) + '\n')
    print('%d molecules; features %s' % (len(chosen), sorted(counts.items())), file=sys.stderr)


if __name__ == '__main__':
    main()
