#!/usr/bin/env python3
"""Makes the element tables of the semi-empirical levels in resources/params/:
the elements 1-102 for which a semi-empirical program has parameters of a
method, as "atnum n" lines. The Calculations dialog accepts for a method the
union of its two files (MNDO with MNDOD, AM1 with AM1D, PM3 with PM3D).

params.MNDO, params.AM1, params.PM3: run_mopac7 (Debian mopac7-bin), the
  original parameter sets.
params.MNDOD: mopac (Debian mopac) with the MNDOD keyword (d orbitals).
params.AM1D, params.PM3D: mopac (Debian mopac), the later AM1 and PM3 sets.

For each element a hydride (the element and one hydrogen 1.5 A away; H2 for
hydrogen) is run with the method's keyword and "1SCF"; the element counts when
the output does not report "DATA ARE NOT AVAILABLE". The first line of each
file is a comment with the command, the keywords and the package version.
Run from anywhere: python3 tools/params/make_semiempirical_params.py
"""
import os
import subprocess
import sys
import tempfile

SYMBOLS = ("H He Li Be B C N O F Ne Na Mg Al Si P S Cl Ar K Ca Sc Ti V Cr Mn Fe Co Ni Cu Zn "
           "Ga Ge As Se Br Kr Rb Sr Y Zr Nb Mo Tc Ru Rh Pd Ag Cd In Sn Sb Te I Xe Cs Ba La Ce Pr "
           "Nd Pm Sm Eu Gd Tb Dy Ho Er Tm Yb Lu Hf Ta W Re Os Ir Pt Au Hg Tl Pb Bi Po At Rn Fr Ra "
           "Ac Th Pa U Np Pu Am Cm Bk Cf Es Fm Md No").split()
assert len(SYMBOLS) == 102

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def package_version(name):
    out = subprocess.run(["dpkg-query", "-W", "-f=${Version}", name], capture_output=True, text=True)
    return out.stdout.strip() or "unknown"


def deck(keyword, symbol):
    return ("%s 1SCF\nhydride of %s\n\n"
            "%-2s  0.0 0  0.0 0  0.0 0\n"
            "H   1.5 1  0.0 0  0.0 0\n\n") % (keyword, symbol, symbol)


def available(program, keyword, symbol, folder):
    if program == "mopac7":
        path = os.path.join(folder, "hyd.dat")
        with open(path, "w") as f:
            f.write(deck(keyword, symbol))
        subprocess.run(["run_mopac7", "hyd"], cwd=folder, capture_output=True, timeout=120)
    else:
        path = os.path.join(folder, "hyd.mop")
        with open(path, "w") as f:
            f.write(deck(keyword, symbol))
        subprocess.run(["mopac", "hyd.mop"], cwd=folder, capture_output=True, timeout=120)
    # run_mopac7 sends the program's own messages to hyd.OUT, the rest to hyd.out.
    text = ""
    for name in sorted(os.listdir(folder)):
        if name.lower() == "hyd.out":
            with open(os.path.join(folder, name), errors="replace") as f:
                text += f.read()
    for name in os.listdir(folder):
        os.unlink(os.path.join(folder, name))
    if not text:
        sys.exit("%s wrote no output for %s" % (program, symbol))
    # A symbol the program does not know at all (it numbers 99 and up as
    # dummy and sparkle atoms) has no parameters either.
    return "DATA ARE NOT AVAILABLE" not in text and "UNRECOGNIZED ELEMENT" not in text


def make(program, keyword, command, package, target):
    with tempfile.TemporaryDirectory() as folder:
        numbers = [n for n, s in enumerate(SYMBOLS, 1) if available(program, keyword, s, folder)]
    lines = ["# elements with %s parameters: '%s' on a hydride of each element 1-102 with "
             "\"%s 1SCF\" (Debian %s %s)" % (keyword, command, keyword, package, package_version(package))]
    lines += ["atnum %d" % n for n in numbers]
    path = os.path.join(ROOT, "resources", "params", target)
    with open(path + ".tmp", "w") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(path + ".tmp", path)
    print("%s: %d elements" % (target, len(numbers)))


for keyword, target in (("MNDO", "params.MNDO"), ("AM1", "params.AM1"), ("PM3", "params.PM3")):
    make("mopac7", keyword, "run_mopac7 hyd", "mopac7-bin", target)
for keyword, target in (("MNDOD", "params.MNDOD"), ("AM1", "params.AM1D"), ("PM3", "params.PM3D")):
    make("mopac", keyword, "mopac hyd.mop", "mopac", target)
