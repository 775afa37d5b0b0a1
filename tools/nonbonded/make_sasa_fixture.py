#!/usr/bin/env python3
"""Per-atom solvent-accessible areas of the ubiquitin fixture by freesasa.

Reads mechanics/energy/tests/data/ubiquitin_1d3z.txt.gz (made by
make_fixtures.py), gives every atom the radius of its element from the
SASA_FG/SASA_CT tables of resources/params/params.MMFF94 (through the
occupancy column), and runs freesasa (Debian package) with Lee-Richards at
a fine resolution twice: probe 1e-6 (its command line refuses 0) for the
bare-sphere areas of the SM5.0R-type term, and probe 1.4 for the Hasel term.
Writes mechanics/energy/tests/data/ubiquitin_sasa.txt.gz:
  atoms N probes 0 1.4
  N lines: radius area_probe0 area_probe1.4   (angstrom, angstrom^2)
"""
import gzip
import json
import os
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "..", "mechanics", "energy", "tests", "data")
RADIUS = {"H": 1.10, "C": 1.70, "N": 1.55, "O": 1.52, "S": 1.80}


def load():
    with gzip.open(os.path.join(DATA, "ubiquitin_1d3z.txt.gz"), "rt") as f:
        head = f.readline().split()
        n = int(head[1])
        return [f.readline().split() for _ in range(n)]


def areas(pdb, probe):
    out = subprocess.run(["freesasa", "--lee-richards", "--resolution=2000", "--probe-radius=%g" % probe,
                          "--radius-from-occupancy", "--hydrogen", "--hetatm", "--format=json",
                          "--depth=atom", pdb], check=True, capture_output=True, text=True).stdout
    result = json.loads(out)
    values = []
    for chain in result["results"][0]["structure"][0]["chains"]:
        for residue in chain["residues"]:
            for atom in residue["atoms"]:
                values.append(atom["area"] if isinstance(atom["area"], float) else atom["area"]["total"])
    return values


def main():
    atoms = load()
    with tempfile.NamedTemporaryFile("w", suffix=".pdb", delete=False) as f:
        for k, (el, x, y, z) in enumerate(atoms):
            # one residue per atom keeps freesasa's atom order ours
            f.write("ATOM  %5d %-4s UNK A%4d    %8.3f%8.3f%8.3f%6.2f%6.2f          %2s\n"
                    % (k + 1, el + str(k % 100), k % 10000, float(x), float(y), float(z), RADIUS[el], 0.0, el))
        f.write("END\n")
        pdb = f.name
    try:
        bare, probe = areas(pdb, 1e-6), areas(pdb, 1.4)
    finally:
        os.unlink(pdb)
    assert len(bare) == len(atoms) == len(probe)
    path = os.path.join(DATA, "ubiquitin_sasa.txt.gz")
    with gzip.open(path, "wt", compresslevel=9) as f:
        f.write("atoms %d probes 0 1.4\n" % len(atoms))
        for (el, *_), a0, a1 in zip(atoms, bare, probe):
            f.write("%.2f %.6f %.6f\n" % (RADIUS[el], a0, a1))
    print("%s: %d atoms, total %.2f (probe 0) %.2f (probe 1.4)" % (path, len(atoms), sum(bare), sum(probe)))


if __name__ == "__main__":
    main()
