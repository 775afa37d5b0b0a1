#!/usr/bin/python3
"""Wall-clock times of psi4 jobs through the engine program against psi4 run
directly, and psi4's gain from threads.

    /usr/bin/python3 tools/engine/bench_engine_threads.py [--small] [--threads N] [--case NAME]

Cases: aspirin HF/3-21G optimisation and caffeine B3LYP/6-31G* single point
(--small: aspirin HF/STO-3G single point and caffeine B3LYP/STO-3G single
point, for a quick look on a busy machine; --case: that molecule alone, since
the aspirin optimisation on one thread takes half an hour). For each case:

  engine     ov_engine -d on the job's folder (the engine step the run-list
             program starts); it chooses its own threads (the processors
             shared among the monitor's running jobs, never more than are
             idle): read back from the psi4 input it wrote
  direct     psi4 on that same input, with the same thread count
  1 thread / N threads
             psi4 on that input with set_num_threads(1) and (N) (N: --threads,
             else the processor count); on one thread with the options the
             engine gives one thread (psi4's fitted guess kept)

The threaded runs of every case go first, one after another; then the
one-thread runs of all cases run side by side, each pinned to a core of its
own (taskset), since one thread leaves the other cores idle and the aspirin
optimisation alone takes half an hour that way. Where the engine chose N
threads itself, its direct run is the N-thread run.

Prints one line per case with the times, engine/direct (should be within
1.1) and 1/N (4 or more with 8 threads on an idle 8-core machine), and the
load averages before and after each phase, since a busy machine changes
everything.
Needs the build (build/bundle/SharedSupport/ov_engine), psi4 and RDKit;
geometries come from RDKit (ETKDG and MMFF94) with a fixed seed.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from rdkit import Chem
from rdkit.Chem import AllChem

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
ENGINE = os.path.join(ROOT, 'build', 'bundle', 'SharedSupport', 'ov_engine')

ASPIRIN = 'CC(=O)Oc1ccccc1C(=O)O'
CAFFEINE = 'Cn1cnc2c1c(=O)n(C)c(=O)n2C'
CASES = [('aspirin', ASPIRIN, 'OPT HF 3-21G'), ('caffeine', CAFFEINE, 'SOPT B3LYP 6-31G*')]
SMALL_CASES = [('aspirin', ASPIRIN, 'SOPT HF STO-3G'), ('caffeine', CAFFEINE, 'SOPT B3LYP STO-3G')]


def job_input(name, smiles, keywords):
    mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
    AllChem.EmbedMolecule(mol, randomSeed=20261215)
    AllChem.MMFFOptimizeMolecule(mol)
    lines = [keywords, name, '0 1']
    position = mol.GetConformer()
    for atom in mol.GetAtoms():
        p = position.GetAtomPosition(atom.GetIdx())
        lines.append('%d %.6f %.6f %.6f' % (atom.GetAtomicNum(), p.x, p.y, p.z))
    return '\n'.join(lines) + '\nENDCART\n'


def timed(argv, folder, environment=None):
    start = time.monotonic()
    done = subprocess.run(argv, cwd=folder, env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.monotonic() - start, done.returncode


def psi4_folder(psi4_input, threads, folder):
    """A folder holding the engine's input set to `threads` threads, and psi4's command line and environment."""
    os.makedirs(folder)
    text = re.sub(r'set_num_threads\(\d+\)', 'set_num_threads(%d)' % threads, psi4_input)
    if threads == 1:
        # The engine keeps psi4's fitted guess for direct integrals on one thread.
        text = text.replace("    'df_scf_guess': False,\n", '')
    with open(os.path.join(folder, 'psi4.in'), 'w') as f:
        f.write(text)
    # The engine's own environment for psi4: one BLAS thread inside its OpenMP threads.
    environment = dict(os.environ, PSI_SCRATCH=folder + '/', OPENBLAS_NUM_THREADS='1')
    return ['psi4', '-n', str(threads), '-i', 'psi4.in', '-o', 'psi4.out'], environment


def run_psi4(psi4_input, threads, folder):
    """psi4 directly on the engine's input with `threads` threads; seconds."""
    argv, environment = psi4_folder(psi4_input, threads, folder)
    seconds, status = timed(argv, folder, environment)
    if status != 0:
        sys.exit('psi4 failed in ' + folder)
    return seconds


def run_psi4_alone_side_by_side(jobs):
    """psi4 on one thread for each (psi4 input, folder), all at once, each pinned to its own core; seconds each."""
    seconds = [None] * len(jobs)

    def run(index, core, psi4_input, folder):
        argv, environment = psi4_folder(psi4_input, 1, folder)
        seconds[index], status = timed(['taskset', '-c', str(core)] + argv, folder, environment)
        if status != 0:
            seconds[index] = None

    workers = [threading.Thread(target=run, args=(index, index, psi4_input, folder))
               for index, (psi4_input, folder) in enumerate(jobs)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    if None in seconds:
        sys.exit('psi4 failed on one thread in ' + ' '.join(folder for _, folder in jobs))
    return seconds


def print_load(when):
    print('load average %s: %.2f %.2f %.2f' % ((when,) + os.getloadavg()), flush=True)


def main():
    small = '--small' in sys.argv
    threads = os.cpu_count()
    if '--threads' in sys.argv:
        threads = int(sys.argv[sys.argv.index('--threads') + 1])
    if not os.access(ENGINE, os.X_OK):
        sys.exit('build ov_engine first: ' + ENGINE)
    work = tempfile.mkdtemp(prefix='ov-engine-bench-')
    only = sys.argv[sys.argv.index('--case') + 1] if '--case' in sys.argv else None
    cases = [case for case in (SMALL_CASES if small else CASES) if not only or case[0] == only]
    print_load('before the threaded runs')
    threaded = []
    for name, smiles, keywords in cases:
        folder = os.path.join(work, name)
        os.makedirs(folder)
        with open(os.path.join(folder, 'input'), 'w') as f:
            f.write(job_input(name, smiles, keywords))
        engine_seconds, status = timed([ENGINE, '-d', folder + '/'], folder)
        if status != 0:
            sys.exit('ov_engine failed: ' + open(os.path.join(folder, 'ret_code')).read())
        psi4_input = open(os.path.join(folder, 'psi4.in')).read()
        used = int(re.search(r'set_num_threads\((\d+)\)', psi4_input).group(1))
        direct = run_psi4(psi4_input, used, os.path.join(work, name + '-direct'))
        many = direct if used == threads else run_psi4(psi4_input, threads, os.path.join(work, name + '-n'))
        print('%s: engine %.1f s on %d threads, direct %.1f s, %d threads %.1f s' % (
            name, engine_seconds, used, direct, threads, many), flush=True)
        threaded.append((name, keywords, used, engine_seconds, direct, many, psi4_input))
    print_load('after the threaded runs')
    ones = run_psi4_alone_side_by_side([(case[6], os.path.join(work, case[0] + '-1')) for case in threaded])
    print_load('after the one-thread runs')
    print('%-9s %-20s %7s %8s %8s %9s %9s %13s %6s' % ('molecule', 'keywords', 'threads', 'engine', 'direct',
                                                       '1 thread', '%d thr.' % threads, 'engine/direct', '1/N'))
    for (name, keywords, used, engine_seconds, direct, many, _), one in zip(threaded, ones):
        print('%-9s %-20s %7d %7.1fs %7.1fs %8.1fs %8.1fs %13.2f %6.2f' % (
            name, keywords, used, engine_seconds, direct, one, many, engine_seconds / direct, one / many))
    shutil.rmtree(work)

if __name__ == '__main__':
    main()
