#!/usr/bin/python3
"""Reference vibrations and thermochemistry of direct MOPAC runs for the engine program's tests.

Run by hand (Debian mopac):

    /usr/bin/python3 tools/engine/make_mopac_vibrations.py

Each case is one MOPAC input of two jobs: an optimisation from the geometry
below, then FORCE and THERMO(400,400) at the optimised geometry (OLDGEO).
Writes into outside/engine/tests/data/:
  mopac_vibrations.txt
            one line per case: name|method|genuine vibrations (cm-1) as
            MOPAC prints them under NORMAL COORDINATE ANALYSIS|IR intensities
            (km/mol, see below)|zero-point energy (kcal/mol, AUX)|then for
            298 K and 400 K each: total enthalpy (cal/mol), total,
            translational, rotational and vibrational entropy
            (cal/(mol K)), from MOPAC's printed thermodynamics table
  water_am1_freq.aux
            the AUX file of the water AM1 case, read by the unit tests

The IR intensities do not come from MOPAC's transition dipoles: they are
42.2561 (dmu/dQ)^2 km/mol, the dipole derivative along each mass-weighted
normal coordinate Q (debye per angstrom amu^1/2) taken by central
differences (0.01) of MOPAC's own 1SCF dipoles at the displaced geometries
in MOPAC's orientation. They check how the engine program turns the
transition dipoles into km/mol (MOPAC's transition dipole is half the
dipole derivative, debye per angstrom, along the mode's unit Cartesian
displacement; on these cases the two agree within 2.5 %).
"""
import math
import os
import re
import shutil
import subprocess

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
DATA = os.path.join(ROOT, 'outside', 'engine', 'tests', 'data')
SCRATCH = '/tmp/ov_engine_fixture_mopac_vibrations'

WATER = [(8, 0.0, 0.0, 0.1173), (1, 0.0, 0.7572, -0.4692), (1, 0.0, -0.7572, -0.4692)]
FORMALDEHYDE = [(6, 0.0, 0.0, -0.529), (8, 0.0, 0.0, 0.677), (1, 0.0, 0.935, -1.118), (1, 0.0, -0.935, -1.118)]
CARBON_DIOXIDE = [(6, 0.0, 0.0, 0.0), (8, 0.0, 0.0, 1.2), (8, 0.0, 0.0, -1.2)]
CASES = [('water', 'AM1', WATER), ('water', 'PM3', WATER), ('formaldehyde', 'AM1', FORMALDEHYDE),
         ('formaldehyde', 'PM3', FORMALDEHYDE), ('carbon_dioxide', 'AM1', CARBON_DIOXIDE)]
SYMBOLS = {1: 'H', 6: 'C', 8: 'O'}


def aux_values(text, key):
    """The words of one AUX field (the first one of that name)."""
    values = None
    for line in text.split('\n'):
        m = re.match(r' *([A-Z][^\[=]*)(?:\[\d+\])?=(.*)', line)
        if m:
            if values is not None:
                return values
            if m.group(1) == key:
                values = m.group(2).replace('D', 'E').split()
        elif values is not None and not line.strip().startswith('#'):
            values += line.replace('D', 'E').split()
    return values or []


def numbers(text, key):
    return [float(v) for v in aux_values(text, key)]


def run_mopac(name, text):
    path = os.path.join(SCRATCH, name + '.mop')
    with open(path, 'w') as f:
        f.write(text)
    subprocess.run(['mopac', path], check=True, capture_output=True)
    return open(path[:-4] + '.aux').read(), open(path[:-4] + '.out').read()


def geometry_lines(atoms, flag):
    return ''.join('%s %.12f %d %.12f %d %.12f %d\n' % (SYMBOLS[z], x, flag, y, flag, w, flag) for z, x, y, w in atoms)


def dipole(method, atoms):
    aux, _ = run_mopac('dipole', '%s 1SCF AUX(0,PRECISION=9) THREADS=1\ndipole\n\n%s' % (method, geometry_lines(atoms, 0)))
    return numbers(aux, 'DIP_VEC:DEBYE')


def printed_frequencies(out):
    """The vibrations (cm-1) of the NORMAL COORDINATE ANALYSIS blocks: the
    line two below the symmetry labels that follow each "Root No." line."""
    section = out.split('NORMAL COORDINATE ANALYSIS')[1].split('MASS-WEIGHTED COORDINATE ANALYSIS')[0]
    lines = [line for line in section.split('\n') if line.strip()]
    values = []
    for i, line in enumerate(lines):
        if line.split()[:2] == ['Root', 'No.']:
            values += [float(v) for v in lines[i + 2].split()]
    return values


def thermo_rows(out, kelvin):
    """Total enthalpy, total, translational, rotational and vibrational entropy at kelvin."""
    rows, inside = {}, False
    for line in out.split('\n'):
        w = line.split()
        if len(w) > 2 and w[1] == 'VIB.':
            inside = abs(float(w[0]) - kelvin) < 0.01
            w = w[1:]
        if inside and w and w[0] in ('VIB.', 'ROT.', 'TRA.', 'TOT.'):
            rows[w[0]] = (float(w[-3]), float(w[-1]))
            if w[0] == 'TOT.':
                break
    return [rows['TOT.'][0], rows['TOT.'][1], rows['TRA.'][1], rows['ROT.'][1], rows['VIB.'][1]]


def case(name, method, atoms):
    text = ('%s AUX(0,PRECISION=9) THREADS=1\n%s\nreference\n%s\n'
            '%s OLDGEO FORCE THERMO(400,400) AUX(0,PRECISION=9) THREADS=1\n%s\nreference, vibrations\n'
            % (method, name, geometry_lines(atoms, 1), method, name))
    aux, out = run_mopac('%s_%s' % (name, method), text)
    force = aux.split('START OF MOPAC FILE')[2]
    if (name, method) == ('water', 'AM1'):
        shutil.copy(os.path.join(SCRATCH, 'water_AM1.aux'), os.path.join(DATA, 'water_am1_freq.aux'))
    genuine = int(re.search(r'THERE ARE +(\d+) GENUINE VIBRATIONS', out).group(1))
    printed = printed_frequencies(out)
    assert len(printed) == genuine, (name, method, printed)
    modes = numbers(force, 'NORMAL_MODES')
    masses = numbers(force, 'ISOTOPIC_MASSES')
    oriented = numbers(force, 'ORIENTATION_ATOM_X:ANGSTROMS')
    n = len(atoms)
    intensities = []
    for m in range(genuine):
        q = modes[3 * n * m:3 * n * (m + 1)]
        d = [q[j] / math.sqrt(masses[j // 3]) for j in range(3 * n)]

        def displaced(step):
            return [(atoms[a][0], *(oriented[3 * a + k] + step * d[3 * a + k] for k in range(3))) for a in range(n)]
        plus, minus = dipole(method, displaced(0.01)), dipole(method, displaced(-0.01))
        derivative = [(p - q) / 0.02 for p, q in zip(plus, minus)]
        intensities.append(42.2561 * sum(x * x for x in derivative))
    zero_point = numbers(force, 'ZERO_POINT_ENERGY:KCAL/MOL')[0]
    fields = [name, method, ' '.join('%.1f' % f for f in printed), ' '.join('%.4f' % i for i in intensities),
              '%.6f' % zero_point] + [' '.join('%.4f' % v for v in thermo_rows(out, t)) for t in (298, 400)]
    print(name, method, printed)
    return '|'.join(fields)


def main():
    shutil.rmtree(SCRATCH, ignore_errors=True)
    os.makedirs(SCRATCH)
    lines = [case(*c) for c in CASES]
    version = subprocess.run(['mopac', '-V'], capture_output=True, text=True).stdout.split(' commit')[0].strip() or 'MOPAC'
    with open(os.path.join(DATA, 'mopac_vibrations.txt'), 'w') as f:
        f.write('# name|method|vibrations (cm-1)|IR intensities (km/mol)|zero-point energy (kcal/mol)|'
                'at 298 K: H S S_tran S_rot S_vib|at 400 K: the same (cal/mol, cal/(mol K)); %s\n' % version)
        f.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
