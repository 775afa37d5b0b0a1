#!/usr/bin/python3
"""MOPAC's own reasons for stopping a job, recorded from the installed MOPAC
for the engine step's reader of them (MopacStopReason).

    /usr/bin/python3 tools/engine/make_mopac_stops.py

MOPAC exits with status 0 whatever happened; what it stopped for stands in
the box it closes its output with ("Error and normal termination messages
reported in this calculation"). Each case below provokes one kind of stop
(or none) with the keywords the engine step writes, and its printed output
is kept as outside/engine/tests/data/mopac_stops/<case>.out. The
expectations (outside/engine/tests/data/mopac_stops/expected.txt, one
"case|reason" line each, "" for a run that ended well) are read from the
box here, independently of the C++ reader: its lines less the border and
"JOB ENDED NORMALLY", blanks made single, joined with one blank.
"""
import math
import os
import shutil
import subprocess
import tempfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
OUT = os.path.join(ROOT, 'outside', 'engine', 'tests', 'data', 'mopac_stops')
BOX = 'Error and normal termination messages reported in this calculation'

WATER = [(8, 0.0, 0.0, 0.1173), (1, 0.0, 0.7572, -0.4692), (1, 0.0, -0.7572, -0.4692)]
# Both hydrogens on one point.
WATER_COINCIDENT = [(8, 0.0, 0.0, 0.1173), (1, 0.0, 0.7572, -0.4692), (1, 0.0, 0.7572, -0.4692)]
# Away from the minimum: FORCE refuses it.
WATER_STRETCHED = [(8, 0.0, 0.0, 0.1173), (1, 0.0, 0.9, -0.4692), (1, 0.0, -0.7572, -0.4692)]
TICL4 = [(22, 0, 0, 0), (17, 1.24, 1.24, 1.24), (17, -1.24, -1.24, 1.24), (17, -1.24, 1.24, -1.24),
         (17, 1.24, -1.24, -1.24)]
C2 = [(6, 0, 0, 0), (6, 0, 0, 1.25)]
BENZENE = []
for k in range(6):
    a = math.pi / 3 * k
    BENZENE += [(6, 1.397 * math.cos(a), 1.397 * math.sin(a), 0.0), (1, 2.481 * math.cos(a), 2.481 * math.sin(a), 0.0)]

AUX = 'AUX(0,PRECISION=9,MOS=99999,99999) THREADS=1'
# name, keywords, atoms, optimised, second job's keywords (FORCE after the job)
CASES = [
    ('geometry_in_error', 'AM1 1SCF CHARGE=0 ' + AUX, WATER_COINCIDENT, False, None),
    ('geometry_in_error_opt', 'AM1 CHARGE=0 ' + AUX, WATER_COINCIDENT, True, None),
    ('spin_parity', 'AM1 1SCF CHARGE=0 UHF OCTET ' + AUX, C2, False, None),
    ('no_self_consistence', 'AM1 1SCF CHARGE=0 ITRY=3 ' + AUX, WATER, False, None),
    ('no_parameters', 'AM1 1SCF CHARGE=0 ' + AUX, TICL4, False, None),
    ('too_many_cycles', 'AM1 CHARGE=0 CYCLES=1 ' + AUX, WATER_STRETCHED, True, None),
    ('force_not_stationary', 'AM1 1SCF CHARGE=0 ' + AUX, WATER_STRETCHED, False,
     'AM1 OLDGEO FORCE THERMO(298,298) CHARGE=0 AUX(0,PRECISION=9) THREADS=1'),
    ('cis_splits_degenerate_orbitals', 'AM1 1SCF CHARGE=0 CIS C.I.=(7,3) MECI THREADS=1', BENZENE, False, None),
    ('cis_beyond_the_orbitals', 'AM1 1SCF CHARGE=0 CIS C.I.=(8,4) MECI THREADS=1', WATER, False, None),
    # Runs that ended well have no box.
    ('optimised', 'AM1 CHARGE=0 ' + AUX, WATER, True, None),
    ('nonet', 'AM1 1SCF CHARGE=0 UHF NONET ' + AUX, C2, False, None),
    ('frequencies', 'AM1 CHARGE=0 ' + AUX, WATER, True,
     'AM1 OLDGEO FORCE THERMO(298,298) CHARGE=0 AUX(0,PRECISION=9) THREADS=1'),
    ('cis', 'AM1 1SCF CHARGE=0 CIS C.I.=(6,4) MECI THREADS=1', WATER, False, None),
    # H2's sigma-sigma* singlet: MECI's POLARIZATION is <0|z|n>^2 = R^2/2 in angstrom^2.
    ('cis_h2', 'AM1 1SCF CHARGE=0 CIS C.I.=2 MECI THREADS=1', [(1, 0, 0, 0), (1, 0, 0, 0.74)], False, None),
]


def mopac_input(keywords, atoms, optimised, second):
    flag = 1 if optimised else 0
    text = keywords + '\nrecorded stop\nmake_mopac_stops.py\n'
    for z, x, y, w in atoms:
        text += '%d %.10f %d %.10f %d %.10f %d\n' % (z, x, flag, y, flag, w, flag)
    if second:
        text += '\n' + second + '\nrecorded stop\nvibrations\n'
    return text


def box_reason(output):
    at = output.rfind(BOX)
    if at < 0:
        return ''
    messages = []
    for line in output[at:].splitlines()[1:]:
        text = line.strip()
        if not text.startswith('*'):
            break
        if set(text) <= {'*', ' '}:
            if '**' in text:
                break
            continue
        words = ' '.join(text.strip('*').split())
        if words and words != 'JOB ENDED NORMALLY':
            messages.append(words)
    return ' '.join(messages)


def main():
    os.makedirs(OUT, exist_ok=True)
    work = tempfile.mkdtemp(prefix='ov-mopac-stops-')
    expected = []
    for name, keywords, atoms, optimised, second in CASES:
        with open(os.path.join(work, name + '.mop'), 'w') as f:
            f.write(mopac_input(keywords, atoms, optimised, second))
        subprocess.run(['mopac', name + '.mop'], cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=600)
        with open(os.path.join(work, name + '.out'), errors='replace') as f:
            output = f.read()
        with open(os.path.join(OUT, name + '.out'), 'w') as f:
            f.write(output)
        expected.append('%s|%s' % (name, box_reason(output)))
        print(expected[-1], flush=True)
    with open(os.path.join(OUT, 'expected.txt'), 'w') as f:
        f.write('# case|MOPAC\'s reason from its closing box ("" for a run that ended well);\n'
                '# made by tools/engine/make_mopac_stops.py\n')
        f.write('\n'.join(expected) + '\n')
    shutil.rmtree(work)


if __name__ == '__main__':
    main()
