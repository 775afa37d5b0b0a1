#!/usr/bin/python3
"""psi4 run directly in one process on jobs the engine step runs in several.

    /usr/bin/python3 tools/engine/make_psi4_one_process.py

psi4 keeps memory with every SCF until its process ends, so the engine step
runs a functional's frequencies and optimisations in psi4 processes of a
bounded count of SCFs (tests/data/psi4_memory.txt). Each case here is such a
job at a memory setting that splits it; psi4 runs it here in one process,
as a psi4 input of its own would: frequency() with psi4's own choice of
derivatives (differences of gradients) and the IR intensities from dipole
steps along the modes (0.01 bohr u^1/2, central differences, psi4's
constants), or optimize() from the job's geometry then the energy there (a
transition-state search from the Hessian psi4 computes before its first step).
The options are the engine's (pk integrals, d_convergence 1e-8,
e_convergence 1e-10, no symmetry, no reorientation, the setting as psi4's
memory). The results go to outside/engine/tests/data/psi4_one_process.txt:

    name|keywords|setting (MB)|atoms "Z x y z" joined by ";" (angstrom)|energy (hartree)|
    vibrations (cm-1)|IR intensities (km/mol)|final geometry (angstrom, x y z of each atom)

("-" where the job has none), read by the "engines" test that runs the same
jobs through the engine step. One case runs at a time, each in a psi4
process of its own. Needs psi4 (its module is in /usr/lib/x86_64-linux-gnu).
"""
import os
import subprocess
import sys
import tempfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
OUT = os.path.join(ROOT, 'outside', 'engine', 'tests', 'data', 'psi4_one_process.txt')

WATER = [(8, 0.0, 0.0, 0.1173), (1, 0.0, 0.7572, -0.4692), (1, 0.0, -0.7572, -0.4692)]
# Ethane stretched and bent, so that its optimisation takes several steps.
ETHANE = [(6, 0.0, 0.0, 0.83), (6, 0.0, 0.0, -0.83), (1, 1.05, 0.0, 1.22), (1, -0.52, 0.91, 1.22),
          (1, -0.52, -0.91, 1.22), (1, -1.05, 0.0, -1.22), (1, 0.52, -0.91, -1.22), (1, 0.52, 0.91, -1.22)]
# Near the transition state of HCN -> HNC, the hydrogen bridging carbon and nitrogen.
HCN_BRIDGED = [(6, 0.0, 0.0, 0.0), (7, 1.18, 0.0, 0.0), (1, 0.55, 1.15, 0.0)]

# name, keywords, atoms, psi4 method, basis, setting (MB), task: 'freq', 'opt', or 'ts' (a
# transition-state search from psi4's own first Hessian, then the energy there)
CASES = [
    ('water_b3lyp_freq_256', 'SOPT FREQ B3LYP 6-31G*', WATER, 'b3lyp', '6-31g*', 256, 'freq'),
    ('ethane_blyp_opt_256', 'OPT BLYP 6-31G*', ETHANE, 'blyp', '6-31g*', 256, 'opt'),
    ('hcn_b3lyp_tsopt_384', 'TSOPT B3LYP 6-31G*', HCN_BRIDGED, 'b3lyp', '6-31g*', 384, 'ts'),
]


def run_case(case):
    sys.path.insert(0, '/usr/lib/x86_64-linux-gnu')
    import numpy as np
    import psi4
    name, keywords, atoms, method, basis, setting, task = case
    psi4.set_output_file(name + '.out', False)
    psi4.set_memory(setting * 1048576)
    psi4.set_num_threads(1)
    mol = psi4.geometry('0 1\n' + ''.join('%d %.10f %.10f %.10f\n' % a for a in atoms) +
                        'symmetry c1\nno_reorient\nno_com\nunits angstrom\n')
    psi4.set_options({'basis': basis, 'reference': 'rks', 'scf_type': 'pk', 'd_convergence': 1e-8,
                      'e_convergence': 1e-10})
    frequencies = intensities = geometry = '-'
    if task == 'ts':
        psi4.set_options({'opt_type': 'ts', 'full_hess_every': 0})
    if task in ('opt', 'ts'):
        psi4.optimize(method)
        energy = psi4.energy(method)
        geometry = ' '.join('%.8f' % x for x in (mol.geometry().np * psi4.constants.bohr2angstroms).ravel())
    else:
        energy, wfn = psi4.frequency(method, return_wfn=True)
        vib = wfn.frequency_analysis
        modes = [i for i, kind in enumerate(vib['TRV'].data) if kind == 'V']
        frequencies = ' '.join('%.6f' % vib['omega'].data[i].real for i in modes)
        c = psi4.constants
        kmmol = (c.get('Avogadro constant') * np.pi * 1.e-3 * c.get('electron mass in u') *
                 c.get('fine-structure constant')**2 * c.get('atomic unit of length') / 3)
        base = mol.geometry().np
        values = []
        for i in modes:
            move = vib['w'].data[:, i].reshape(-1, 3)
            mu = []
            for sign in (1, -1):
                step = mol.clone()
                step.fix_orientation(True)
                step.fix_com(True)
                step.set_geometry(psi4.core.Matrix.from_array(base + sign * 0.01 * move))
                step.update_geometry()
                _, w = psi4.energy(method, molecule=step, return_wfn=True)
                psi4.oeprop(w, 'DIPOLE', title='STEP')
                mu.append(np.array([w.variable('STEP DIPOLE ' + a) for a in 'XYZ']) / c.dipmom_au2debye)
            values.append(np.sum(((mu[0] - mu[1]) / 0.02)**2) * kmmol)
        intensities = ' '.join('%.6f' % v for v in values)
    return '|'.join([name, keywords, str(setting), ';'.join('%d %.4f %.4f %.4f' % a for a in atoms),
                     '%.10f' % energy, frequencies, intensities, geometry])


def main():
    if '--case' in sys.argv:
        case = [c for c in CASES if c[0] == sys.argv[sys.argv.index('--case') + 1]][0]
        print(run_case(case))
        return
    rows = []
    for case in CASES:
        with tempfile.TemporaryDirectory(prefix='ov-psi4-one-') as folder:
            done = subprocess.run([sys.executable, os.path.abspath(__file__), '--case', case[0]], cwd=folder,
                                  env=dict(os.environ, PSI_SCRATCH=folder, OMP_NUM_THREADS='1',
                                           OPENBLAS_NUM_THREADS='1'),
                                  stdout=subprocess.PIPE, text=True, check=True)
        rows.append(done.stdout.strip().splitlines()[-1])
        print(rows[-1], flush=True)
    with open(OUT, 'w') as f:
        f.write('# psi4 1.3.2 run directly in one process (tools/engine/make_psi4_one_process.py):\n'
                '# name|keywords|setting|atoms|energy|vibrations|IR intensities|final geometry\n')
        f.write(''.join(row + '\n' for row in rows))


if __name__ == '__main__':
    main()
