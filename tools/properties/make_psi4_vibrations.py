#!/usr/bin/python3
"""HF/6-31G* vibrations of water and formaldehyde from psi4, as property archives.

For each molecule: optimise, run the frequency analysis, and write
CLMacGUI/properties/tests/data/<name>.xyz (the optimised geometry, angstrom)
and <name>.proparc: a VIBFREQ block (mode count, "frequency label" lines,
then three displacements per atom per mode, nine a line, each mode starting
a new line) followed by "PROP VALUE IR_INTENS n BEGIN ... END" (km/mol).
Displacements are psi4's normal-mode columns ("x") of the vibrations.
psi4 runs without symmetry; each mode is labelled here by its species in
C2v (both molecules' group) on Mulliken's axes: z the two-fold axis, x
normal to the plane of the most atoms (water: A1, A1, B2).

Run: /usr/bin/python3 tools/properties/make_psi4_vibrations.py  (Debian psi4)
"""
import os
import sys

sys.path.insert(0, "/usr/lib/x86_64-linux-gnu")
import numpy as np  # noqa: E402
import psi4  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "CLMacGUI", "properties", "tests", "data")
BOHR = 0.52917721067

MOLECULES = {
    "water": "0 1\nO 0.0 0.0 0.1173\nH 0.0 0.7572 -0.4692\nH 0.0 -0.7572 -0.4692\n",
    "formaldehyde": "0 1\nC 0.0 0.0 -0.53\nO 0.0 0.0 0.67\nH 0.0 0.94 -1.12\nH 0.0 -0.94 -1.12\n",
}


C2V_SPECIES = {(1, 1, 1): "A1", (1, -1, -1): "A2", (-1, 1, -1): "B1", (-1, -1, 1): "B2"}


def maps_onto_itself(op, xyz, numbers, tol=0.01):
    """The atom permutation of a symmetry operation, or None."""
    moved = xyz @ op.T
    perm = []
    for i, r in enumerate(moved):
        d = np.linalg.norm(xyz - r, axis=1)
        j = int(np.argmin(d))
        if d[j] > tol or numbers[j] != numbers[i]:
            return None
        perm.append(j)
    return perm


def c2v_species(xyz, numbers, masses, modes):
    """C2v species of each mode (columns of modes, 3 per atom), or None."""
    xyz = xyz - np.average(xyz, axis=0, weights=masses)
    inertia = sum(m * (np.dot(r, r) * np.eye(3) - np.outer(r, r)) for m, r in zip(masses, xyz))
    axes = np.linalg.eigh(inertia)[1].T

    def c2(u):
        return 2 * np.outer(u, u) - np.eye(3)

    def mirror(n):
        return np.eye(3) - 2 * np.outer(n, n)

    twofold = [u for u in axes if maps_onto_itself(c2(u), xyz, numbers) is not None]
    if len(twofold) != 1:
        return None
    z = twofold[0]
    others = [u for u in axes if abs(np.dot(u, z)) < 0.5]
    # x is normal to the mirror plane holding the most atoms.
    in_plane = [sum(abs(np.dot(r, n)) < 0.01 for r in xyz) for n in others]
    x = others[int(np.argmax(in_plane))]
    y = np.cross(z, x)
    ops = [c2(z), mirror(y), mirror(x)]  # C2(z), sigma(xz), sigma(yz)
    perms = [maps_onto_itself(op, xyz, numbers) for op in ops]
    if any(p is None for p in perms):
        return None
    labels = []
    for m in range(modes.shape[1]):
        d = modes[:, m].reshape(-1, 3)
        characters = []
        for op, perm in zip(ops, perms):
            moved = np.zeros_like(d)
            moved[perm] = d @ op.T
            characters.append(int(np.sign(round(np.sum(moved * d) / np.sum(d * d)))))
        labels.append(C2V_SPECIES.get(tuple(characters)))
    return None if None in labels else labels


def run(name, geometry):
    psi4.core.clean()
    psi4.set_output_file(os.path.join("/tmp", name + "_psi4.out"), False)
    molecule = psi4.geometry(geometry + "symmetry c1\n")
    psi4.set_options({"basis": "6-31g*", "scf_type": "pk"})
    psi4.optimize("scf", molecule=molecule)
    _, wfn = psi4.frequency("scf", molecule=molecule, return_wfn=True)
    info = wfn.frequency_analysis
    kinds = info["TRV"].data
    vib = [i for i, k in enumerate(kinds) if k == "V"]
    omega = info["omega"].data[vib].real
    modes = info["x"].data[:, vib]
    intensity = info["IR_intensity"].data[vib]
    mol = wfn.molecule()
    xyz = np.asarray(mol.geometry()) * BOHR
    atoms = mol.natom()
    with open(os.path.join(OUT, name + ".xyz"), "w") as f:
        f.write("%d\n%s HF/6-31G* optimised\n" % (atoms, name))
        for a in range(atoms):
            f.write("%-2s %14.8f %14.8f %14.8f\n" % (mol.symbol(a).capitalize(), *xyz[a]))
    numbers = [int(mol.Z(a)) for a in range(atoms)]
    masses = [mol.mass(a) for a in range(atoms)]
    species = c2v_species(xyz, numbers, masses, modes) or ["A"] * len(vib)
    lines = [" Orvanta Properties Archive 117", "    ", "VIBFREQ", "%4d" % len(vib)]
    for m in range(len(vib)):
        lines.append("%10.2f     %-3s" % (omega[m], species[m]))
    for m in range(len(vib)):
        values = ["%10.6f" % v for v in modes[:, m]]
        for start in range(0, len(values), 9):
            lines.append(" ".join(values[start:start + 9]))
    lines.append("PROP VALUE IR_INTENS %d BEGIN" % len(vib))
    lines += ["  %.6f" % v for v in intensity]
    lines.append("END")
    with open(os.path.join(OUT, name + ".proparc"), "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    psi4.set_memory("500 MB")
    psi4.core.set_num_threads(2)
    for name, geometry in MOLECULES.items():
        run(name, geometry)


if __name__ == "__main__":
    main()
