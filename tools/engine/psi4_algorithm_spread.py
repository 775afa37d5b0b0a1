#!/usr/bin/python3
"""How far psi4's own results move between its integral algorithms.

The engine program lets psi4 keep its integrals in core (scf_type pk) when
the job's memory setting holds them, and computes them again each iteration
(scf_type direct) when it does not; the same job therefore gives slightly
different numbers at different memory settings. This runs the frequency
case of the engine tests (water, HF/3-21G, make_engine_fixtures.py's
settings) with each algorithm and memory setting and prints the energies,
the vibrations and the largest difference of each from the pk run, which
the tests' tolerances follow.

    PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 tools/engine/psi4_algorithm_spread.py
"""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
import psi4  # noqa: E402
from make_engine_fixtures import FREQUENCY_CASE, psi4_molecule  # noqa: E402

# psi4's integral algorithm, its memory, whether the guess comes from a
# density-fitted SCF first (psi4's default for direct; the engine program
# turns it off where the fitting basis would not fit the setting), and the
# Hessian's derivatives (2 analytic, 1 differences of gradients, which the
# engine program takes where the analytic Hessian would not fit).
SETTINGS = [('pk', '256 MiB', True, 2), ('pk', '512 MiB', True, 2), ('direct', '256 MiB', True, 2),
            ('direct', '512 MiB', True, 2), ('direct', '256 MiB', False, 2), ('pk', '256 MiB', True, 1),
            ('direct', '256 MiB', False, 1)]


def run(scf_type, memory, fitted_guess, dertype):
    name, _, atoms, mult, method, options = FREQUENCY_CASE
    scratch = '/tmp/ov_psi4_spread_%s_%s_%d_%d' % (scf_type, memory.split()[0], fitted_guess, dertype)
    os.makedirs(scratch, exist_ok=True)
    os.chdir(scratch)
    psi4.core.clean()
    psi4.core.clean_options()
    psi4.set_output_file(os.path.join(scratch, 'psi4.out'), False)
    psi4.set_memory(memory)
    psi4.set_num_threads(1)
    psi4_molecule(atoms, mult)
    psi4.set_options(dict(options, scf_type=scf_type, df_scf_guess=fitted_guess, d_convergence=1e-8,
                          e_convergence=1e-10))
    energy, wfn = psi4.frequency(method, return_wfn=True, dertype=dertype)
    vib = wfn.frequency_analysis
    return energy, [vib['omega'].data[i].real for i, k in enumerate(vib['TRV'].data) if k == 'V']


def main():
    results = [(s, m, g, d) + run(s, m, g, d) for s, m, g, d in SETTINGS]
    base = results[0]
    print('psi4', psi4.__version__, FREQUENCY_CASE[0], FREQUENCY_CASE[1])
    for scf_type, memory, guess, dertype, energy, omega in results:
        de = abs(energy - base[4])
        dw = max(abs(a - b) for a, b in zip(omega, base[5]))
        print('%-7s %-8s %-12s %-10s E %.10f  vib %s  |dE| %.1e  max |dw| %.4f cm-1'
              % (scf_type, memory, 'fitted guess' if guess else 'core guess',
                 'analytic' if dertype == 2 else 'gradients', energy,
                 ' '.join('%.4f' % w for w in omega), de, dw))


if __name__ == '__main__':
    main()
