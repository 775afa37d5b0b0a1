#!/usr/bin/env python3
"""Makes resources/params/params.PM3 and params.PM3D: the elements 1-102
for which a semi-empirical program has PM3 parameters, as "atnum n" lines.

params.PM3:  run_mopac7 (Debian mopac7-bin), the original PM3 set.
params.PM3D: mopac (Debian mopac), the later PM3 parameter set.

For each element a hydride (the element and one hydrogen 1.5 A away; H2 for
hydrogen) is run with the keywords "PM3 1SCF"; the element counts when the
output does not report "DATA ARE NOT AVAILABLE". The first line of each file
is a comment with the command and the package version.
Run from anywhere: python3 tools/params/make_pm3_params.py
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


def deck(symbol):
    return ("PM3 1SCF\nhydride of %s\n\n"
            "%-2s  0.0 0  0.0 0  0.0 0\n"
            "H   1.5 1  0.0 0  0.0 0\n\n") % (symbol, symbol)


def available(program, symbol, folder):
    if program == "mopac7":
        path = os.path.join(folder, "hyd.dat")
        with open(path, "w") as f:
            f.write(deck(symbol))
        subprocess.run(["run_mopac7", "hyd"], cwd=folder, capture_output=True, timeout=120)
    else:
        path = os.path.join(folder, "hyd.mop")
        with open(path, "w") as f:
            f.write(deck(symbol))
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


def make(program, command, package, target):
    with tempfile.TemporaryDirectory() as folder:
        numbers = [n for n, s in enumerate(SYMBOLS, 1) if available(program, s, folder)]
    lines = ["# elements with PM3 parameters: '%s' on a hydride of each element 1-102 with "
             "\"PM3 1SCF\" (Debian %s %s)" % (command, package, package_version(package))]
    lines += ["atnum %d" % n for n in numbers]
    path = os.path.join(ROOT, "resources", "params", target)
    with open(path + ".tmp", "w") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(path + ".tmp", path)
    print("%s: %d elements" % (target, len(numbers)))


make("mopac7", "run_mopac7 hyd", "mopac7-bin", "params.PM3")
make("mopac", "mopac hyd.mop", "mopac", "params.PM3D")
