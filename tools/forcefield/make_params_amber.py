#!/usr/bin/python3
"""Writes resources/params/params.AMBER99 (parm99) and its variant
resources/params/params.AMBER99SB (the ff99SB backbone torsions, read after
params.AMBER99 when a job asks for "AMBER99=99SB"), in the engine's AMBER
layout ("$BEGIN name" ... "$END" sections of dash-joined type names and
numbers).

Sources (Debian packages):
  libghemical-data: /usr/share/libghemical/3.0.0/amber/parm99_frcmod_ff99SB.dat
      parm99 in AMBER's layout (masses with polarizabilities, bonds, angles,
      torsions, impropers, van der Waals equivalences, MOD4 RE values), with
      the ff99SB torsions merged in. GPL-2+.
      J. Wang, P. Cieplak, P. A. Kollman, J. Comput. Chem. 21, 1049 (2000);
      V. Hornak et al., Proteins 65, 712 (2006).
  gromacs-data: /usr/share/gromacs/top/amber99.ff and amber99sb.ff
      (ffbonded.itp, ffnonbonded.itp). LGPL-2.1+. They tell parm99's
      torsions from ff99SB's (the quadruples whose terms differ) and
      cross-check bonds, torsions and van der Waals values.

Mapping: AMBER's "Cl" is the engine's "CL". Torsion periodicities are
written as integers with AMBER's sign (a negative one means more terms of
the quadruple follow); the reader uses the magnitude.

Typing rules (SYMB, HDEF): tools/forcefield/amber_rules.txt, copied as they
stand. Charged forms get types of their own, copies of their parm99 type
in every rule (MASS, VDWALIAS, BOND, ANG, TOR, OOP): N2+ (a guanidinium or
amidinium N with a double bond), NA+ (imidazolium N-H with a double bond),
CA+ (guanidinium carbon with three single bonds).

Charges (CHG, PBCI): the charge-carrying types hold the formal charge
(N3 +1, N2+ +1, NA+ +1, CA+ +1, O2 -1/2, the ions theirs); the bond charge increments of
every type pair are fitted by least squares to the AMBER99SB residue
charges of mechanics/forcefield/tests/data/residue_types.txt
(make_residue_fixture.py; the molecules in the application's bond form),
so that type charge plus increments give each atom its template charge as
nearly as one increment per type pair can.

Usage: make_params_amber.py resources/params
"""
import math
import os
import sys

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PARM = "/usr/share/libghemical/3.0.0/amber/parm99_frcmod_ff99SB.dat"
GMX = "/usr/share/gromacs/top/"
RENAME = {"Cl": "CL"}


def name(t):
    t = t.strip()
    return RENAME.get(t, t)


def blocks(path):
    """Blank-line separated blocks of the parm file, up to END."""
    out, cur = [], []
    with open(path) as f:
        for raw in f:
            line = raw.rstrip("\n")
            if line.strip() == "END":
                break
            if line.strip() == "":
                if cur:
                    out.append(cur)
                cur = []
            else:
                cur.append(line)
    if cur:
        out.append(cur)
    return out


def split_types(text, count):
    return [name(t) for t in text.split("-")[:count]]


def gmx_sections(path):
    sec = None
    with open(path) as f:
        for raw in f:
            line = raw.split(";")[0].strip()
            if not line or line.startswith("#"):
                continue
            if line.startswith("["):
                sec = line.strip("[] ")
                continue
            yield sec, line.split()


def gmx_torsions(ff):
    """Proper torsions (func 9) of a gromacs force field: quad -> {n: (phase, kd)}."""
    tors = {}
    for sec, p in gmx_sections(GMX + ff + "/ffbonded.itp"):
        if sec == "dihedraltypes" and len(p) >= 8 and p[4] == "9":
            key = tuple(name(t) for t in p[:4])
            tors.setdefault(key, {})[int(p[7])] = (float(p[5]), float(p[6]))
    return tors


def canon(q):
    r = tuple(reversed(q))
    return min(q, r)


# Charged forms: their own type, a copy of the parm99 type in every rule.
ALIASES = {"N2": ["N2+"], "NA": ["NA+"], "CA": ["CA+"]}
FORMAL = {"N3": 1.0, "N2+": 1.0, "NA+": 1.0, "CA+": 1.0, "O2": -0.5,
          "IM": -1.0, "Li": 1.0, "IP": 1.0, "K": 1.0, "Rb": 1.0, "Cs": 1.0, "MG": 2.0}


def variants(types):
    """The type lists of a rule for the charged forms: every combination of
    a parm99 type or its copies, the list itself first."""
    out = [[]]
    for t in types:
        out = [v + [a] for v in out for a in [t] + ALIASES.get(t, [])]
    return [tuple(v) for v in out]


def alias_type(element, cls, kinds):
    """The engine's type of a fixture atom: its class, or the charged copy
    (N with a double bond among three links, C with three single links to N)."""
    if element == "N" and cls in ("N2", "NA") and len(kinds) == 3 and 2 in [k for k, _ in kinds]:
        return cls + "+"
    if element == "C" and cls == "CA" and len(kinds) == 3 and all(k == 1 and e == "N" for k, e in kinds):
        return "CA+"
    return cls


def fitted_increments(path):
    """Bond charge increments fitted to the residue charges of the fixture:
    {(type a, type b): w} meaning a takes -w and b +w; and the fit's RMS."""
    import numpy as np
    mols, current = [], None
    with open(path) as f:
        for line in f:
            w = line.split()
            if not w or w[0].startswith("#"):
                continue
            if w[0] == "MOLECULE":
                current = {"name": w[1], "atoms": [], "bonds": []}
                mols.append(current)
            elif len(w) == 7:
                current["atoms"].append((w[0], w[1], float(w[3])))
            elif len(w) == 3:
                current["bonds"].append((int(w[0]) - 1, int(w[1]) - 1, int(w[2])))
    names = {m["name"] for m in mols}
    use = [m for m in mols if m["name"] + "-app" not in names]
    rows, rhs, pairs = [], [], {}
    for m in use:
        links = [[] for _ in m["atoms"]]
        for a, b, k in m["bonds"]:
            links[a].append((b, k))
            links[b].append((a, k))
        types = [alias_type(el, cls, [(k, m["atoms"][o][0]) for o, k in links[i]])
                 for i, (el, cls, q) in enumerate(m["atoms"])]
        for i, (el, cls, q) in enumerate(m["atoms"]):
            row = {}
            for o, _ in links[i]:
                a, b = types[i], types[o]
                if a == b:
                    continue
                key = tuple(sorted((a, b)))
                pairs.setdefault(key, len(pairs))
                row[pairs[key]] = row.get(pairs[key], 0.0) + (-1.0 if a == key[0] else 1.0)
            rows.append(row)
            rhs.append(q - FORMAL.get(types[i], 0.0))
    A = np.zeros((len(rows), len(pairs)))
    for r, row in enumerate(rows):
        for c, v in row.items():
            A[r, c] = v
    b = np.array(rhs)
    # A small ridge keeps increments the charges do not decide at 0.
    lam = 1e-4
    x = np.linalg.solve(A.T @ A + lam * np.eye(len(pairs)), A.T @ b)
    rms = float(np.sqrt(np.mean((A @ x - b) ** 2)))
    return {key: x[c] for key, c in pairs.items()}, rms


def rule_sections(path):
    """The SYMB and HDEF lines of the rules file, comments left out."""
    out, current = {}, None
    with open(path) as f:
        for raw in f:
            line = raw.split("#")[0].strip()
            if not line:
                continue
            if line.startswith("["):
                current = line.strip("[]")
                out[current] = []
            elif current is not None:
                out[current].append(" ".join(line.split()))
    return out


def main():
    outdir = sys.argv[1] if len(sys.argv) > 1 else "resources/params"
    b = blocks(PARM)
    # Block 0: title lines and the masses; then the hydrophilic list with
    # the bonds, angles, torsions, impropers, the 10-12 block, the
    # equivalences and the MOD4 values.
    masses = b[0][2:]
    bonds = b[1][1:]
    angles, tors, imps = b[2], b[3], b[4]
    equiv = [l for l in b[6] if l.strip()]
    nonbon = [l for l in b[7] if not l.startswith("MOD4")]
    equiv += [l for l in b[7] if False]
    problems = []

    # Torsions: parse, group by quadruple.
    tor_rules = []   # (quad, div, pk, phase, n)
    for l in tors:
        q = split_types(l[:11], 4)
        f = l[11:].split()
        tor_rules.append((tuple(q), int(float(f[0])), float(f[1]), float(f[2]), int(float(f[3]))))
    a99, a99sb = gmx_torsions("amber99.ff"), gmx_torsions("amber99sb.ff")
    canon99 = {canon(k): v for k, v in a99.items()}
    canon99sb = {canon(k): v for k, v in a99sb.items()}
    sb_quads = {k for k in canon99sb if canon99.get(k) != canon99sb[k]}
    checked = 0
    for q, div, pk, phase, n in tor_rules:
        c = canon(q)
        ref = canon99sb.get(c)
        if ref is None or "LP" in q:
            continue
        got = ref.get(abs(n))
        if pk == 0 and (got is None or got[1] == 0):
            continue   # gromacs leaves zero terms out
        checked += 1
        if got is None or abs(got[1] - pk / div * 4.184) > 2e-3 * max(1.0, got[1]) or \
                (pk != 0 and abs(((got[0] - phase) + 180) % 360 - 180) > 1e-3):
            problems.append("torsion %s n=%d: %s against gromacs %s" % ("-".join(q), n, pk / div, got))

    def tor_line(q, div, pk, phase, n):
        return "%-14s %2d %9.4f %8.2f %3d" % ("-".join(q), div, pk, phase, n)

    # Torsion lines in groups of one quadruple (their terms stay together),
    # each group once per type variant.
    base_groups, sb_groups = [], []
    for q, div, pk, phase, n in tor_rules:
        groups = sb_groups if canon(q) in sb_quads else base_groups
        if not groups or groups[-1][0] != q:
            groups.append((q, []))
        groups[-1][1].append((div, pk, phase, n))
    # parm99's own terms of the quadruples ff99SB replaced, from amber99.ff.
    for c in sorted(sb_quads):
        terms = canon99.get(c, {})
        ns = sorted(terms, reverse=True)
        base_groups.append((c, [(1, terms[n][1] / 4.184, terms[n][0], -n if i < len(ns) - 1 else n)
                                for i, n in enumerate(ns)]))

    def tor_lines(groups):
        return [tor_line(v, *term) for q, terms in groups for v in variants(q) for term in terms]

    base_tor, sb_tor = tor_lines(base_groups), tor_lines(sb_groups)

    # Bonds cross-checked against amber99.ff.
    gbonds = {}
    for sec, p in gmx_sections(GMX + "amber99.ff/ffbonded.itp"):
        if sec == "bondtypes" and len(p) >= 5:
            gbonds[tuple(sorted((name(p[0]), name(p[1]))))] = (float(p[3]), float(p[4]))
    bond_lines = []
    for l in bonds:
        q = split_types(l[:5], 2)
        f = l[5:].split()
        k, r0 = float(f[0]), float(f[1])
        for v in variants(q):
            bond_lines.append("%-8s %7.1f %8.4f" % ("-".join(v), k, r0))
        g = gbonds.get(tuple(sorted(q)))
        if g is not None and "LP" not in q:
            checked += 1
            if abs(g[0] * 10 - r0) > 1e-4 or abs(g[1] - 2 * k * 418.4) > 1e-3 * g[1]:
                problems.append("bond %s: %s %s against gromacs %s" % ("-".join(q), k, r0, g))

    # Angles grouped by central type (the reader wants them together).
    ang = []
    for l in angles:
        q = split_types(l[:8], 3)
        f = l[8:].split()
        for v in variants(q):
            ang.append((v[1], "%-11s %7.1f %8.2f" % ("-".join(v), float(f[0]), float(f[1]))))
    order = []
    for c, _ in ang:
        if c not in order:
            order.append(c)
    ang_lines = [line for c in order for cc, line in ang if cc == c]

    # Impropers: the engine looks a centre's rule up with its three outer
    # types in ascending type number, against the rule's first type and its
    # second and fourth in order; the first type of a rule without wildcards
    # must so be the lowest. The numbers come from the dictionary, so each
    # such rule is written with each of its outer types first (only the one
    # with the lowest first can match).
    imp_lines = []
    for l in imps:
        q = split_types(l[:11], 4)
        f = l[11:].split()
        for v in variants(q):
            outer = (v[0], v[1], v[3])
            turns = [outer] if "X" in outer else [outer[k:] + outer[:k] for k in range(3)]
            seen = set()
            for o in turns:
                key = (o[0],) + tuple(sorted(o[1:]))
                if key in seen:
                    continue
                seen.add(key)
                imp_lines.append("%-14s %7.2f %7.1f %3d" % ("-".join((o[0], o[1], v[2], o[2])), float(f[0]),
                                                            float(f[1]), int(float(f[2]))))

    mass_lines, polar = [], {}
    for l in masses:
        f = l.split()
        pol = ""
        if len(f) > 2:
            try:
                polar[name(f[0])] = float(f[2])
                pol = "%8.3f" % float(f[2])
            except ValueError:
                pol = ""
        mass_lines.append(("%-4s %8.3f %s" % (name(f[0]), float(f[1]), pol)).rstrip())

    alias_lines = [[name(t) for t in l.split()] for l in equiv]
    for base_type, copies in ALIASES.items():
        f = next(l for l in masses if name(l.split()[0]) == base_type).split()
        for a in copies:
            mass_lines.append(("%-4s %8.3f %s" % (a, float(f[1]), "%8.3f" % polar[base_type] if base_type in polar else "")).rstrip())
            line = next((l for l in alias_lines if base_type in l), None)
            if line is None:
                alias_lines.append([base_type, a])
            else:
                line.append(a)
    alias_lines = [" ".join(l) for l in alias_lines]

    # Van der Waals values cross-checked against amber99.ff (sigma, epsilon).
    gvdw = {}
    for sec, p in gmx_sections(GMX + "amber99.ff/ffnonbonded.itp"):
        if sec == "atomtypes" and len(p) >= 7:
            gvdw[name(p[0])] = (float(p[5]), float(p[6]))
    vdw_lines = []
    for l in nonbon:
        f = l.split()
        t, r, eps = name(f[0]), float(f[1]), float(f[2])
        # The polarizability again: a VDW line sets it (0 when left out).
        vdw_lines.append("%-4s %8.4f %8.4f %8.3f" % (t, r, eps, polar.get(t, 0.0)))
        g = gvdw.get(t)
        # gromacs names the chloride ion (parm99's IM) "Cl"; organic Cl has no row there.
        if g is not None and r > 0 and t != "CL":
            checked += 1
            sigma = 2 * r / 2 ** (1 / 6) / 10
            if abs(g[0] - sigma) > 1e-4 * max(g[0], 1e-3) * 10 or abs(g[1] - eps * 4.184) > 1e-3 * max(g[1], 1e-3):
                problems.append("vdw %s: %s %s against gromacs %s" % (t, r, eps, g))

    if problems:
        sys.stderr.write("\n".join(problems) + "\n")
        sys.exit(1)

    head = [
        "# Generated by tools/forcefield/make_params_amber.py; do not edit by hand.",
        "# Source: Debian libghemical-data, " + PARM,
        "# (parm99: J. Wang, P. Cieplak, P. A. Kollman, J. Comput. Chem. 21, 1049 (2000); GPL-2+),",
        "# cross-checked against Debian gromacs-data " + GMX + "amber99.ff and amber99sb.ff",
        "# (LGPL-2.1+; %d values compared)." % checked,
    ]

    def section(title, lines):
        return ["$BEGIN " + title] + lines + ["$END", ""]

    base = ["# params.AMBER99: AMBER parm99 parameters of the mechanics engine."] + head + [
        "# Units: bonds K (kcal/mol/A^2) r0 (A); angles K (kcal/mol/rad^2) theta0 (deg);",
        "# torsions divisor PK (kcal/mol) phase (deg) periodicity; impropers barrier phase",
        "# periodicity; MASS mass polarizability (A^3); VDW R (A) eps (kcal/mol) polarizability.", ""]
    base += section("MASS", mass_lines)
    rules = rule_sections(os.path.join(os.path.dirname(os.path.abspath(__file__)), "amber_rules.txt"))
    base += section("SYMB", rules["SYMB"])
    base += section("HDEF", rules["HDEF"])
    base += section("BOND", bond_lines)
    base += section("ANG", ang_lines)
    base += section("TOR", base_tor)
    base += section("OOP", imp_lines)
    base += section("VDWALIAS", alias_lines)
    base += section("VDW", vdw_lines)
    increments, rms = fitted_increments(os.path.join(REPO, "mechanics/forcefield/tests/data/residue_types.txt"))
    base += section("CHG", ["%-4s %5.2f" % (t, q) for t, q in FORMAL.items()])
    base += section("PBCI", ["%-8s 0 %8.5f" % ("-".join(k), w) for k, w in sorted(increments.items())])
    variant = ["# params.AMBER99SB: the ff99SB backbone torsions (V. Hornak et al., Proteins 65,",
               "# 712 (2006)), read after params.AMBER99 for the keyword AMBER99=99SB."] + head + [""]
    variant += section("TOR", sb_tor)

    for fname, lines in (("params.AMBER99", base), ("params.AMBER99SB", variant)):
        path = os.path.join(outdir, fname)
        with open(path + ".tmp", "w") as f:
            f.write("\n".join(lines))
        os.replace(path + ".tmp", path)
    sys.stderr.write("%d values cross-checked, %d ff99SB quadruples, %d increments (RMS %.4f e)\n"
                     % (checked, len(sb_quads), len(increments), rms))


if __name__ == "__main__":
    main()
