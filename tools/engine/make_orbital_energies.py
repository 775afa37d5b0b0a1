#!/usr/bin/python3
"""psi4's own orbital energies of the water SCF behind h2o_631gs.fchk, for
the tests of the orbital-energy properties read from a checkpoint.

Run by hand (Debian psi4; its module lives outside the default Python path):

    PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 tools/engine/make_orbital_energies.py

Writes outside/engine/tests/data/h2o_631gs_orbitals.txt: "OCCUPIED n" (the
doubly occupied orbitals), then "ENERGY e" per orbital, lowest first
(hartree, as the wavefunction holds them, not as the checkpoint prints them).
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_engine_fixtures as fixtures  # noqa: E402


def main():
    _, wfn = fixtures.run_psi4('h2o_631gs_orbitals', fixtures.WATER, 1, 'scf',
                               {'basis': '6-31g*', 'reference': 'rhf'})
    lines = ['# water RHF/6-31G*, direct psi4 %s run' % fixtures.psi4.__version__,
             'OCCUPIED %d' % wfn.nalpha()]
    lines += ['ENERGY %.10f' % e for e in wfn.epsilon_a().np]
    with open(os.path.join(fixtures.DATA, 'h2o_631gs_orbitals.txt'), 'w') as f:
        f.write('\n'.join(lines) + '\n')
    print('\n'.join(lines[:4]))


if __name__ == '__main__':
    main()
