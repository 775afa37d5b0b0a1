#!/usr/bin/python3
"""Optimises the structures of the name database with psi4 (Debian package).

    PYTHONPATH=/usr/lib/x86_64-linux-gnu nice /usr/bin/python3 \
        tools/namedb/optimize.py 3-21G|6-31G* [--max-heavy N] [--threads 1] [--jobs 1]
        [--reverse] [--cartesian] [--memory GB]

Reads the CML files of Debian's chemical-structures-data
(/usr/share/chemical-structures/<class>/<name>.cml), smallest first, and
optimises each at Hartree-Fock with the given basis, starting from the CML
coordinates (atom order kept, no reorientation); a 6-31G* run starts from the
cached 3-21G result where there is one, which saves most of its steps.
Molecules of 100 atoms and more (linolein) start from the MMFF94 minimum
(RDKit) reached from the CML coordinates: those leave its three long chains
2 A (RMS) from a minimum, dozens of Hartree-Fock steps of an hour each. A
molecule whose optimiser aborts in internal coordinates (psi4 1.3 ends the
process when their back-transformation fails) is run again in Cartesians
(--cartesian). Every optimisation step writes the geometry it reached to
<name>.partial, so a run that is stopped goes on from there next time (the
largest molecules take longer than one sitting). Each finished molecule is
one file, tools/namedb/cache/<basis>/<class>/<name>.txt.gz:

    OVNAMEDB 1
    theory <text>          "3-21G" / "6-31G*" (open shell: "UHF/...")
    charge <n> mult <n>
    energy <hartree>
    atoms <n>
    <Z> <x> <y> <z> <mulliken charge>      Angstrom, CML atom order
    archive <lines>
    <the orbital archive, as tools/graphics/make_psi4_fixtures.py writes it>

A molecule that fails leaves <name>.fail with the reason. The run is
resumable: finished and failed molecules are skipped (remove a .fail file to
try it again). psi4 runs in a scratch folder (it writes timer.dat in its
working folder, its own files there too); a run removes the folders of
stopped runs when it starts. --memory sets psi4's memory per molecule (default 1 GB, 4 GB
from 100 atoms): density fitting holds its integrals in memory only when
they fit, and otherwise reads them from disk every iteration (linolein, 161
atoms, needs about 12 GB; one step of it, SCF and gradient, takes about an
hour on three cores, a third of it in the serial eigendecomposition of its
7,591-function fitting metric). The final energy is computed with exact
integrals: PK from the stored supermatrix, from 100 atoms direct (linolein's
supermatrix would not fit on the disk).
"""
import concurrent.futures
import glob
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'graphics'))

import numpy as np  # noqa: E402
import psi4  # noqa: E402
import make_psi4_fixtures as mpf  # noqa: E402
import cml  # noqa: E402

SOURCE = '/usr/share/chemical-structures'
CACHE = os.path.join(HERE, 'cache')
ZNUM = {'H': 1, 'C': 6, 'N': 7, 'O': 8, 'F': 9, 'S': 16, 'Cl': 17, 'Br': 35, 'P': 15, 'I': 53, 'Si': 14, 'B': 5}
BASIS_DIR = {'3-21G': '3-21G', '6-31G*': '6-31Gs'}
# From this many atoms (linolein, 161) a molecule starts from its MMFF94
# minimum, gets 4 GB by default and its final energy is direct: see the
# notes above.
LARGE = 100


def read_cml(path):
    """The atoms of a CML file: (element, x, y, z, formal charge)."""
    return cml.read(path)[1]


def molecules():
    rows = []
    for path in sorted(glob.glob(os.path.join(SOURCE, '*', '*.cml'))):
        atoms = read_cml(path)
        heavy = sum(1 for a in atoms if a[0] != 'H')
        rows.append((heavy, len(atoms), path, atoms))
    rows.sort(key=lambda r: (r[0], r[1], r[2]))
    return rows


def cached_paths(rel, basis):
    base = os.path.join(CACHE, BASIS_DIR[basis], rel)
    return base + '.txt.gz', base + '.fail'


def partial_path(rel, basis):
    return os.path.join(CACHE, BASIS_DIR[basis], rel + '.partial')


def save_steps(partial):
    """Makes psi4's optimiser write each step's geometry to `partial`."""
    driver = sys.modules["psi4.driver.driver"]  # psi4.driver names the module, not the package
    gradient = driver.gradient

    def gradient_and_save(*args, **kwargs):
        mol = kwargs.get('molecule')
        if mol is not None:
            mol.update_geometry()
            geo = np.array(mol.geometry().np) * psi4.constants.bohr2angstroms
            with open(partial + '.tmp', 'w') as f:
                f.write(''.join('%.6f %.6f %.6f\n' % tuple(r) for r in geo))
            os.replace(partial + '.tmp', partial)
        return gradient(*args, **kwargs)

    driver.gradient = gradient_and_save


def mmff_minimum(path, atoms):
    """The MMFF94 minimum (RDKit) reached from the CML coordinates, with the
    CML file's bonds and charges, as psi4 geometry lines."""
    from rdkit import Chem
    from rdkit.Chem import AllChem
    from rdkit.Geometry import Point3D
    mol = cml.rdkit_molecule(atoms, cml.read(path)[2])
    Chem.SanitizeMol(mol)
    conf = Chem.Conformer(len(atoms))
    for i, a in enumerate(atoms):
        conf.SetAtomPosition(i, Point3D(*a[1:4]))
    mol.AddConformer(conf)
    field = AllChem.MMFFGetMoleculeForceField(mol, AllChem.MMFFGetMoleculeProperties(mol))
    if field.Minimize(maxIts=100000) != 0:
        raise RuntimeError('MMFF94 minimisation did not converge')
    xyz = mol.GetConformer().GetPositions()
    return '\n'.join('%s %.6f %.6f %.6f' % (a[0], x, y, z) for a, (x, y, z) in zip(atoms, xyz))


def start_geometry(rel, atoms, basis, path=None):
    """Where an earlier run stopped, or for 6-31G* the 3-21G result when
    cached, or the CML coordinates (from LARGE atoms on, their MMFF94
    minimum)."""
    partial = partial_path(rel, basis)
    if os.path.exists(partial):
        with open(partial) as f:
            xyz = [l.split() for l in f if l.strip()]
        if len(xyz) == len(atoms):
            return '\n'.join('%s %s %s %s' % (a[0], x, y, z) for a, (x, y, z) in zip(atoms, xyz))
    if basis != '3-21G':
        done = cached_paths(rel, '3-21G')[0]
        if os.path.exists(done):
            with gzip.open(done, 'rt') as f:
                lines = f.read().splitlines()
            n = int(next(l for l in lines if l.startswith('atoms ')).split()[1])
            first = lines.index('atoms %d' % n) + 1
            xyz = [l.split()[1:4] for l in lines[first:first + n]]
            if n == len(atoms):
                return '\n'.join('%s %s %s %s' % (a[0], x, y, z) for a, (x, y, z) in zip(atoms, xyz))
    if path and len(atoms) >= LARGE:
        return mmff_minimum(path, atoms)
    return '\n'.join('%s %.6f %.6f %.6f' % a[:4] for a in atoms)


def run_one(path, atoms, basis, threads, cartesian=False, memory=None):
    rel = os.path.relpath(path, SOURCE)[:-4]
    out, fail = cached_paths(rel, basis)
    if os.path.exists(out) or os.path.exists(fail):
        return
    os.makedirs(os.path.dirname(out), exist_ok=True)
    charge = sum(a[4] for a in atoms)
    electrons = sum(ZNUM[a[0]] for a in atoms) - charge
    mult = 1 if electrons % 2 == 0 else 2
    reference = 'rhf' if mult == 1 else 'uhf'
    geom = start_geometry(rel, atoms, basis, path)
    partial = partial_path(rel, basis)
    save_steps(partial)
    scratch = tempfile.mkdtemp(prefix='ov_namedb_%d_' % os.getpid())
    start = time.time()
    try:
        os.chdir(scratch)
        # psi4's own scratch files (gigabytes for the largest molecules) go
        # with the rest, so that they are removed with the folder.
        psi4.core.IOManager.shared_object().set_default_path(scratch)
        psi4.core.clean()
        psi4.core.clean_options()
        psi4.set_output_file(os.path.join(scratch, 'psi4.out'), False)
        # Density fitting keeps its metric in memory: 1 GB is short of it
        # from about 100 atoms (linolein).
        psi4.set_memory('%d GB' % (memory or (1 if len(atoms) < LARGE else 4)))
        psi4.set_num_threads(threads)
        mol = psi4.geometry('%d %d\n%s\nsymmetry c1\nno_reorient\nno_com\n' % (charge, mult, geom))
        psi4.set_options({'basis': basis, 'puream': False, 'reference': reference, 'scf_type': 'df',
                          'geom_maxiter': 150, 'maxiter': 200, 'guess': 'sad'})
        if cartesian:
            psi4.set_options({'opt_coordinates': 'cartesian', 'geom_maxiter': 400})
        try:
            psi4.optimize('scf', molecule=mol)
        except psi4.OptimizationConvergenceError:
            # Redundant internals break down at some geometries (a torsion
            # through a nearly linear angle, a step that oscillates): start
            # again from the start coordinates in Cartesians.
            print('%-70s %s retried in Cartesians' % (rel, basis), flush=True)
            psi4.core.clean()
            psi4.core.clean_variables()
            mol = psi4.geometry('%d %d\n%s\nsymmetry c1\nno_reorient\nno_com\n' % (charge, mult, geom))
            psi4.set_options({'opt_coordinates': 'cartesian', 'geom_maxiter': 400})
            psi4.optimize('scf', molecule=mol)
        # The final energy uses exact integrals. PK keeps all of them (on
        # disk when memory is short), which for linolein's 763 functions is
        # hundreds of GB; direct recomputes them and gives the same energy.
        exact = 'pk' if len(atoms) < LARGE else 'direct'
        psi4.set_options({'scf_type': exact, 'd_convergence': 1e-8, 'e_convergence': 1e-9})
        energy, wfn = psi4.energy('scf', molecule=mol, return_wfn=True)
        psi4.oeprop(wfn, 'MULLIKEN_CHARGES')
        q = np.array(wfn.atomic_point_charges())
        bs = wfn.basisset()
        shells = mpf.shell_list(bs)
        perm, scale = mpf.slot_map(shells)
        C_a = mpf.map_orbitals(np.array(wfn.Ca_subset('AO', 'ALL')), perm, scale)
        eps_a = np.array(wfn.epsilon_a_subset('AO', 'ALL'))
        C_b = eps_b = None
        if reference == 'uhf':
            C_b = mpf.map_orbitals(np.array(wfn.Cb_subset('AO', 'ALL')), perm, scale)
            eps_b = np.array(wfn.epsilon_b_subset('AO', 'ALL'))
        spec = dict(basis=basis, reference=reference, mult=mult)
        arch = os.path.join(scratch, 'archive')
        mpf.write_archive(arch, os.path.basename(rel), spec, mol, energy, shells, C_a, eps_a, C_b, eps_b,
                          bs.nbf(), C_a.shape[1])
        with open(arch) as f:
            archive = f.read().splitlines()
        geo = np.array(mol.geometry().np) * psi4.constants.bohr2angstroms
        theory = basis if mult == 1 else 'UHF/' + basis
        lines = ['OVNAMEDB 1', 'theory ' + theory, 'charge %d mult %d' % (charge, mult),
                 'energy %.10f' % energy, 'atoms %d' % len(atoms)]
        for i in range(len(atoms)):
            lines.append('%d %.6f %.6f %.6f %.5f' % (int(round(mol.Z(i))), geo[i][0], geo[i][1], geo[i][2], q[i]))
        lines.append('archive %d' % len(archive))
        lines += archive
        tmp = out + '.tmp'
        with gzip.open(tmp, 'wt') as f:
            f.write('\n'.join(lines) + '\n')
        os.replace(tmp, out)
        if os.path.exists(partial):
            os.unlink(partial)
        print('%-70s %s %.6f %.0fs' % (rel, basis, energy, time.time() - start), flush=True)
    except Exception as e:  # noqa: BLE001 - a failed molecule is recorded and the run goes on
        with open(fail, 'w') as f:
            f.write('%s: %s\n' % (type(e).__name__, re.sub(r'\s+', ' ', str(e))[:500]))
        print('%-70s %s FAILED %s' % (rel, basis, type(e).__name__), flush=True)
    finally:
        # psi4 writes timer.dat into the working folder when the process
        # ends: that must not be the source tree.
        os.chdir(tempfile.gettempdir())
        for name in os.listdir(scratch):
            p = os.path.join(scratch, name)
            if os.path.isfile(p) and not os.path.islink(p):
                os.unlink(p)
        try:
            os.rmdir(scratch)
        except OSError:
            pass
        # psi4 would remove its numpy files again when the process ends.
        psi4.extras.numpy_files.clear()


def remove_stopped_scratch():
    """Removes the scratch folders of processes that no longer run (a run
    that is stopped leaves its folder and psi4's files in it)."""
    for folder in glob.glob(os.path.join(tempfile.gettempdir(), 'ov_namedb_*')):
        pid = os.path.basename(folder).split('_')[2]
        if pid.isdigit() and not os.path.exists('/proc/' + pid):
            shutil.rmtree(folder, ignore_errors=True)


def main():
    if len(sys.argv) < 2 or sys.argv[1] not in BASIS_DIR:
        raise SystemExit(__doc__)
    basis = sys.argv[1]
    threads = int(sys.argv[sys.argv.index('--threads') + 1]) if '--threads' in sys.argv else 1
    memory = int(sys.argv[sys.argv.index('--memory') + 1]) if '--memory' in sys.argv else None
    if '--one' in sys.argv:
        path = sys.argv[sys.argv.index('--one') + 1]
        run_one(path, read_cml(path), basis, threads, '--cartesian' in sys.argv, memory)
        return
    remove_stopped_scratch()
    max_heavy = int(sys.argv[sys.argv.index('--max-heavy') + 1]) if '--max-heavy' in sys.argv else 10 ** 6
    jobs = int(sys.argv[sys.argv.index('--jobs') + 1]) if '--jobs' in sys.argv else 1
    todo = []
    for heavy, _, path, atoms in molecules():
        rel = os.path.relpath(path, SOURCE)[:-4]
        if heavy <= max_heavy and not any(os.path.exists(p) for p in cached_paths(rel, basis)):
            todo.append(path)

    # psi4 1.3 keeps optimizer state between optimisations in one process,
    # so each molecule runs in a fresh one; --jobs runs that many at once,
    # smallest molecules first (largest first with --reverse, so that a
    # second run can work from the other end).
    if '--reverse' in sys.argv:
        todo.reverse()
    def one(path):
        command = [sys.executable, os.path.abspath(__file__), basis, '--threads', str(threads), '--one', path]
        if memory:
            command += ['--memory', str(memory)]
        # OpenBLAS reads its thread count when it loads, not from psi4's
        # set_num_threads: without this the density-fitting products of a
        # --threads run go on one core.
        env = dict(os.environ, OPENBLAS_NUM_THREADS=str(threads))
        subprocess.run(command, check=False, env=env)
        rel = os.path.relpath(path, SOURCE)[:-4]
        if not any(os.path.exists(p) for p in cached_paths(rel, basis)):
            print('%-70s %s aborted, run again in Cartesians' % (rel, basis), flush=True)
            subprocess.run(command + ['--cartesian'], check=False, env=env)

    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        list(pool.map(one, todo))


if __name__ == '__main__':
    main()
