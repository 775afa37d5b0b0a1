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

Also writes mechanics/energy/tests/data/suite_sasa.txt.gz, the MMFF94
suite molecules of mmff94_terms.txt.gz (elements from the MMFF94 types
through the PROP section of params.MMFF94) with their probe-1.4 areas:
  molecules K
  per molecule: M name atoms bonds
                atoms lines: element x y z area_probe1.4
                bonds lines: i j   (0-based)
"""
import gzip
import json
import os
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "..", "mechanics", "energy", "tests", "data")
RADIUS = {"H": 1.10, "C": 1.70, "N": 1.55, "O": 1.52, "S": 1.80, "F": 1.47, "P": 1.80, "Cl": 1.75, "Br": 1.85,
          "I": 1.98}
SYMBOL = {1: "H", 6: "C", 7: "N", 8: "O", 9: "F", 15: "P", 16: "S", 17: "Cl", 35: "Br", 53: "I"}
PARAMS = os.path.join(HERE, "..", "..", "resources", "params", "params.MMFF94")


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


def write_pdb(atoms):
    with tempfile.NamedTemporaryFile("w", suffix=".pdb", delete=False) as f:
        for k, (el, x, y, z) in enumerate(atoms):
            # one residue per atom keeps freesasa's atom order ours
            f.write("ATOM  %5d %-4s UNK A%4d    %8.3f%8.3f%8.3f%6.2f%6.2f          %2s\n"
                    % (k + 1, el + str(k % 100), k % 10000, float(x), float(y), float(z), RADIUS[el], 0.0,
                       el.upper()))
        f.write("END\n")
        return f.name


def suite_molecules():
    """The MMFF94 records of mmff94_terms.txt.gz as (name, atoms, bonds)."""
    element = {}
    section = None
    with open(PARAMS) as f:
        for line in f:
            if line.startswith("$BEGIN"):
                section = line.split()[1]
            elif line.startswith("$END"):
                section = None
            elif section == "PROP" and line.strip() and not line.startswith("#"):
                fields = line.split()
                element[int(fields[0])] = SYMBOL.get(int(fields[1]), "?")
    molecules = []
    with gzip.open(os.path.join(DATA, "mmff94_terms.txt.gz"), "rt") as f:
        current = None
        for line in f:
            fields = line.split()
            if fields[0] == "M":
                current = None
                if fields[3] == "MMFF94":
                    current = (fields[1], [], [], [])
                    molecules.append(current)
            elif current is None:
                continue
            elif fields[0] == "X":
                current[1].append(tuple(float(v) for v in fields[1:4]))
            elif fields[0] == "B":
                current[2].append((int(fields[1]), int(fields[2])))
            elif fields[0] == "Y":
                current[3].append(element[int(fields[1])])
    return [(name, [(el,) + xyz for el, xyz in zip(els, xs)], bonds) for name, xs, bonds, els in molecules]


def write_suite():
    path = os.path.join(DATA, "suite_sasa.txt.gz")
    molecules = suite_molecules()
    with gzip.open(path, "wt", compresslevel=9) as out:
        out.write("molecules %d\n" % len(molecules))
        for name, atoms, bonds in molecules:
            pdb = write_pdb(atoms)
            try:
                area = areas(pdb, 1.4)
            finally:
                os.unlink(pdb)
            assert len(area) == len(atoms)
            out.write("M %s %d %d\n" % (name, len(atoms), len(bonds)))
            for (el, x, y, z), a in zip(atoms, area):
                out.write("%s %.4f %.4f %.4f %.6f\n" % (el, x, y, z, a))
            for i, j in bonds:
                out.write("%d %d\n" % (i, j))
    print("%s: %d molecules" % (path, len(molecules)))


def main():
    atoms = load()
    pdb = write_pdb(atoms)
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
    write_suite()


if __name__ == "__main__":
    main()
