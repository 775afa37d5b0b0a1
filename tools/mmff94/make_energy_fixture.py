#!/usr/bin/python3
"""Builds mechanics/forcefield/tests/data/mmff94_energies.txt.gz, the energy
oracle of the MMFF94 set-up tests.

Inputs (by default from ../shared/data/mmff94 beside the repository):
  MMFF94.energies, MMFF94s.energies   totals, first (OPTIMOL) column; a star
                                      marks a log made with single-precision
                                      charges
  MMFF94_bmin.log, MMFF94s_bmin.log   per-term values, double-precision column
  MMFF94s_dative.mol2                 the MMFF94s molecules (their geometry
                                      differs from the MMFF94 file's)
Second oracle: RDKit (python3-rdkit, Debian) MMFFGetMoleculeForceField, MMFF94
or MMFF94s, no non-bonded cut-off: the energy of each term class alone
(term switches of MMFFGetMoleculeProperties) and the gradient of the whole.

Format (text, gzip):
  E <name> <variant> <starred> <total> <stretch> <bend> <stretch-bend> <oop>
    <torsion> <electrostatic> <vdW>
      variant 0 MMFF94 dative, 1 MMFF94 hypervalent, 2 MMFF94s dative;
      the molecule of variants 0 and 1 is that of mmff94_suite.txt.gz
  R <stretch> <bend> <stretch-bend> <oop> <torsion> <electrostatic> <vdW>
      (RDKit; absent when RDKit cannot type the molecule)
  G <3n gradient of the total>    (RDKit, kcal/mol/A)
  S <name> <atoms> <bonds>        an MMFF94s molecule, then its atoms and bonds:
  A <element> <x> <y> <z> <suite charge>
  D <a> <b> <order>

Usage: make_energy_fixture.py [suite folder] [output]
"""
import gzip
import os
import sys

from rdkit import Chem, RDLogger
from rdkit.Chem import AllChem
from rdkit.Geometry import Point3D

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_suite_fixture import build_rdkit_mol, read_fc, read_mol2  # noqa: E402

RDLogger.DisableLog('rdApp.*')

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
TERMS = ['Stretch', 'Bend', 'Stretch-bend', 'Out-of-Plane', 'Proper Torsion', 'Electrostatic', 'Van der Waals']


def read_energies(path):
    out = {}
    with open(path) as f:
        for line in f:
            w = line.split()
            if len(w) >= 3 and not line.startswith('-'):
                try:
                    out[w[0]] = (float(w[1]), 1 if len(w) > 3 and w[3] == '*' else 0)
                except ValueError:
                    pass
    return out


def read_log(path):
    """Per molecule the double-precision value of each named term."""
    out = {}
    name = None
    with open(path) as f:
        for line in f:
            s = line.strip()
            if s.startswith('[') and ',' in s:
                name = s[1:].split(',')[0]
                out[name] = {}
                continue
            if name is None or '=' not in s:
                continue
            label, rest = s.split('=', 1)
            label = label.strip()
            if label in TERMS and rest.split():
                out[name][label] = float(rest.split()[0].replace('D', 'E'))
    return out


def rdkit_oracle(atoms, bonds, charges, variant):
    mol = build_rdkit_mol(atoms, bonds, charges)
    if mol is None:
        return None
    conf = Chem.Conformer(mol.GetNumAtoms())
    for i, a in enumerate(atoms):
        conf.SetAtomPosition(i, Point3D(a[2], a[3], a[4]))
    mol.AddConformer(conf, assignId=True)
    props = AllChem.MMFFGetMoleculeProperties(mol, mmffVariant=variant)
    if props is None:
        return None
    switches = [props.SetMMFFBondTerm, props.SetMMFFAngleTerm, props.SetMMFFStretchBendTerm, props.SetMMFFOopTerm,
                props.SetMMFFTorsionTerm, props.SetMMFFEleTerm, props.SetMMFFVdWTerm]
    terms = []
    for k in range(len(switches)):
        for j, sw in enumerate(switches):
            sw(j == k)
        ff = AllChem.MMFFGetMoleculeForceField(mol, props, nonBondedThresh=1000.0, ignoreInterfragInteractions=False)
        terms.append(ff.CalcEnergy())
    for sw in switches:
        sw(True)
    ff = AllChem.MMFFGetMoleculeForceField(mol, props, nonBondedThresh=1000.0, ignoreInterfragInteractions=False)
    return terms, ff.CalcGrad()


def main():
    suite = sys.argv[1] if len(sys.argv) > 1 else os.path.join(REPO, '..', 'shared', 'data', 'mmff94')
    out = sys.argv[2] if len(sys.argv) > 2 else os.path.join(REPO, 'mechanics', 'forcefield', 'tests', 'data',
                                                           'mmff94_energies.txt.gz')
    dative = read_mol2(os.path.join(suite, 'MMFF94_dative.mol2'))
    hyper = {m[0]: m for m in read_mol2(os.path.join(suite, 'MMFF94_hypervalent.mol2'))}
    dative_s = read_mol2(os.path.join(suite, 'MMFF94s_dative.mol2'))
    fc_d = read_fc(os.path.join(suite, 'MMFF94.fc_dative'))
    fc_h = read_fc(os.path.join(suite, 'MMFF94.fc_hypervalent'))
    totals = read_energies(os.path.join(suite, 'MMFF94.energies'))
    totals_s = read_energies(os.path.join(suite, 'MMFF94s.energies'))
    log = read_log(os.path.join(suite, 'MMFF94_bmin.log'))
    log_s = read_log(os.path.join(suite, 'MMFF94s_bmin.log'))
    lines = []

    def entry(name, variant, atoms, bonds, charges, tot, terms, ff):
        total, star = tot[name]
        lines.append('E %s %d %d %.5f %s' % (name, variant, star, total,
                                             ' '.join('%.12g' % terms[name][t] for t in TERMS)))
        r = rdkit_oracle(atoms, bonds, charges, ff)
        if r is not None:
            lines.append('R ' + ' '.join('%.10g' % e for e in r[0]))
            lines.append('G ' + ' '.join('%.7g' % g for g in r[1]))

    for name, atoms, bonds in dative:
        if name not in totals or name not in log:
            continue
        entry(name, 0, atoms, bonds, fc_d.get(name, {}), totals, log, 'MMFF94')
        _, hatoms, hbonds = hyper[name]
        entry(name, 1, hatoms, hbonds, fc_h.get(name, {}), totals, log, 'MMFF94')
    for name, atoms, bonds in dative_s:
        if name not in totals_s or name not in log_s:
            continue
        lines.append('S %s %d %d' % (name, len(atoms), len(bonds)))
        for (_, el, x, y, z, q) in atoms:
            lines.append('A %s %.4f %.4f %.4f %.4f' % (el, x, y, z, q))
        lines += ['D %d %d %d' % b for b in bonds]
        entry(name, 2, atoms, bonds, fc_d.get(name, {}), totals_s, log_s, 'MMFF94s')
    with gzip.open(out, 'wt', compresslevel=9) as f:
        f.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
