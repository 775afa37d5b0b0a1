#!/usr/bin/python3
"""HF/6-31G* vibrations of water and formaldehyde from psi4, as property archives.

For each molecule: optimise, run the frequency analysis, and write
CLMacGUI/properties/tests/data/<name>.xyz (the optimised geometry, angstrom)
and <name>.proparc: a VIBFREQ block (mode count, "frequency label" lines,
then three displacements per atom per mode, nine a line, each mode starting
a new line) followed by "PROP VALUE IR_INTENS n BEGIN ... END" (km/mol).
Displacements are psi4's normal-mode columns ("x") of the vibrations.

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
    lines = [" Orvanta Properties Archive 117", "    ", "VIBFREQ", "%4d" % len(vib)]
    for m in range(len(vib)):
        lines.append("%10.2f     %-3s" % (omega[m], "A"))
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
