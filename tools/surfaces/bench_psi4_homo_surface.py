#!/usr/bin/python3
"""The peer of surface_add_bench: psi4's cube of the benzene RHF/6-31G* HOMO
and scikit-image's marching cubes on it at the same isovalue (0.032), timed
(the SCF itself is not). Run by hand:

    PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 \
        tools/surfaces/bench_psi4_homo_surface.py [spacing_bohr] [overage_bohr]

The geometry is graphics/numerics/tests/data/benzene_631gs/input. Prints the
grid, the triangle count and the times.
"""
import glob
import os
import sys
import tempfile
import time

import numpy as np
import psi4
from skimage import measure

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
INPUT = os.path.join(ROOT, 'graphics', 'numerics', 'tests', 'data', 'benzene_631gs', 'input')


def geometry():
    lines = open(INPUT).read().splitlines()[3:]
    atoms = []
    for line in lines:
        if line.startswith('ENDCART'):
            break
        z, x, y, w = line.split()
        atoms.append('%s %s %s %s' % (psi4.core.Molecule.atomic_symbol_from_z(int(z))
                                      if hasattr(psi4.core.Molecule, 'atomic_symbol_from_z')
                                      else {'1': 'H', '6': 'C'}[z], x, y, w))
    return '\n'.join(atoms) + '\nsymmetry c1\nno_reorient\nno_com\n'


def read_cube(path):
    with open(path) as f:
        f.readline(), f.readline()
        natoms = int(f.readline().split()[0])
        dims = [int(f.readline().split()[0]) for _ in range(3)]
        for _ in range(natoms):
            f.readline()
        values = np.array(f.read().split(), dtype=float)
    return values.reshape(dims)


def main():
    spacing = float(sys.argv[1]) if len(sys.argv) > 1 else 0.2
    overage = float(sys.argv[2]) if len(sys.argv) > 2 else 4.0
    psi4.set_memory('1 GB')
    psi4.set_num_threads(1)
    psi4.core.be_quiet()
    psi4.geometry(geometry())
    psi4.set_options({'basis': '6-31G*', 'puream': False, 'reference': 'rhf', 'scf_type': 'pk'})
    energy, wfn = psi4.energy('scf', return_wfn=True)
    homo = wfn.nalpha()  # 1-based index of the HOMO
    folder = tempfile.mkdtemp()
    psi4.set_options({'cubeprop_tasks': ['orbitals'], 'cubeprop_orbitals': [homo],
                      'cubic_grid_spacing': [spacing] * 3, 'cubic_grid_overage': [overage] * 3,
                      'cubeprop_filepath': folder})
    start = time.perf_counter()
    psi4.cubeprop(wfn)
    cube_time = time.perf_counter() - start
    cube = read_cube(glob.glob(os.path.join(folder, 'Psi_a_*.cube'))[0])
    start = time.perf_counter()
    triangles = 0
    for level in (0.032, -0.032):
        verts, faces, _, _ = measure.marching_cubes(cube, level)
        triangles += len(faces)
    mc_time = time.perf_counter() - start
    print('energy %.10f, grid %s (%d points), %d triangles' % (energy, cube.shape, cube.size, triangles))
    print('cube %.1f ms, marching cubes %.1f ms, total %.1f ms' %
          (cube_time * 1000, mc_time * 1000, (cube_time + mc_time) * 1000))


if __name__ == '__main__':
    main()
