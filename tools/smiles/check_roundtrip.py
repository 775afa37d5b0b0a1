#!/usr/bin/python3
"""Checks the canonical SMILES round trip by InChIKey with Open Babel and
the InChI program (libinchi-bin's inchi_main; Debian's RDKit has no InChI).

For every text of the formats tests' smiles_reference.txt, smiles_report
gives PutToSmiles(GetFromSmiles(text)), the same of that text again, and
our molfiles of the 3-D structures of the text and of its canonical text.
The keys compared:

  input      Open Babel (-oinchikey) of the text
  RDKit      inchi_main -Key of RDKit's molfile of the text (a second
             opinion on the input, independent of Open Babel's reader)
  ours 3-D   inchi_main -Key of our molfile of the text's structure
             (stereo from our coordinates)
  read back  inchi_main -Key of our molfile of the canonical text's
             structure: the round trip through our own writer and reader
  canonical  Open Babel of our canonical text (our dialect writes atoms of
             conjugated double bonds in lower case and sp2 nitrogen as
             "[n]", which Open Babel reads as aromatic: such differences
             are listed apart when our own reading keeps the key)

and tools/smiles/roundtrip_report.txt lists each difference by reason:
which key differs, and in which part (the first block is the skeleton,
the second stereo and isotopes, the last letter the protonation). A 3-D
structure fixes every stereo centre and double bond the text leaves open,
and InChI reads that configuration from the coordinates: stereo
differences of such texts are listed apart, and so are skeleton
differences of texts with radicals or bare atoms ("[Se]", "[CH2]"): our
molfile writer gives no valence field, and the InChI program fills such
atoms with hydrogens.

    sudo apt-get install libinchi-bin
    cmake --build --preset default --target smiles_report
    /usr/bin/python3 tools/smiles/check_roundtrip.py
"""
import collections
import os
import subprocess
import tempfile

from openbabel import openbabel, pybel
from rdkit import Chem, RDLogger

RDLogger.DisableLog("rdApp.*")
openbabel.obErrorLog.SetOutputLevel(0)
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
LIST = os.path.join(ROOT, "CLMacGUI", "formats", "tests", "data", "smiles_reference.txt")
TOOL = os.environ.get("SMILES_REPORT", os.path.join(ROOT, "build", "CLMacGUI", "formats", "smiles_report"))
REPORT = os.path.join(HERE, "roundtrip_report.txt")
EXAMPLES = 5


def ob_key(smiles):
    if not smiles:
        return None
    try:
        key = pybel.readstring("smi", smiles).write("inchikey").strip()
    except OSError:
        return None
    return key or None


def inchi_keys(molfiles):
    """InChIKeys of molfiles (None where a file is missing or not read),
    one run of inchi_main over an SD file of them all."""
    with tempfile.TemporaryDirectory() as tmp:
        sdf = os.path.join(tmp, "all.sdf")
        with open(sdf, "w") as f:
            for block in molfiles:
                f.write((block or "\n  empty\n\n  0  0  0  0  0  0  0  0  0  0999 V2000\nM  END\n") + "$$$$\n")
        out = os.path.join(tmp, "out.txt")
        subprocess.run(["inchi_main", sdf, out, os.path.join(tmp, "log"), os.path.join(tmp, "prb"), "-Key",
                        "-AuxNone"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=3600)
        keys = [None] * len(molfiles)
        structure = None
        for line in open(out):
            if line.startswith("Structure: "):
                structure = int(line.split()[1]) - 1
            elif line.startswith("InChIKey=") and structure is not None:
                keys[structure] = line.strip()[len("InChIKey="):]
    return [k if block else None for k, block in zip(keys, molfiles)]


def differs_in(a, b):
    if a is None or b is None:
        return "no key"
    parts = []
    if a[:14] != b[:14]:
        parts.append("skeleton")
    if a[15:23] != b[15:23]:
        parts.append("stereo or isotopes")
    if a[-1] != b[-1]:
        parts.append("protonation")
    return ", ".join(parts) or "flags"


def main():
    texts = [line.split("\t")[0] for line in open(LIST) if line.strip() and not line.startswith("#")]
    with tempfile.TemporaryDirectory() as tmp:
        listed = os.path.join(tmp, "in.smi")
        with open(listed, "w") as f:
            f.write("".join(t + "\n" for t in texts))
        out = os.path.join(tmp, "out.txt")
        subprocess.run([TOOL, "canon", listed, out, tmp], check=True)
        rows = [line.rstrip("\n").split("\t") for line in open(out)]
        ours_mol, again_mol = [], []
        for n in range(len(texts)):
            for suffix, into in ((".mol", ours_mol), (".again.mol", again_mol)):
                path = os.path.join(tmp, "%d%s" % (n, suffix))
                into.append(open(path).read() if os.path.exists(path) else None)
    rdkit_mol = []
    open_stereo = []
    radical = []  # atoms short of their valence: a molfile without a valence field gets hydrogens
    for t in texts:
        m = Chem.MolFromSmiles(t)
        rdkit_mol.append(Chem.MolToMolBlock(m) if m is not None else None)
        open_stereo.append(m is not None and any(
            si.specified == Chem.StereoSpecified.Unspecified for si in Chem.FindPotentialStereo(m)))
        radical.append(m is not None and any(a.GetNumRadicalElectrons() for a in m.GetAtoms()))
    ours_keys = inchi_keys(ours_mol)
    again_keys = inchi_keys(again_mol)
    rdkit_keys = inchi_keys(rdkit_mol)

    reasons = collections.Counter()
    examples = collections.defaultdict(list)

    def note(reason, example):
        reasons[reason] += 1
        if len(examples[reason]) < EXAMPLES:
            examples[reason].append(example)

    def compare(what, reference, key, n, example):
        """Notes a difference of `key` from `reference`; True when equal."""
        if key is None:
            note("%s: no key" % what, example)
            return False
        if reference is None or key == reference:
            return True
        part = differs_in(reference, key)
        if part == "stereo or isotopes" and open_stereo[n]:
            note("%s differs in stereo only, the text leaving some open" % what, example)
            return True
        elif radical[n] and "skeleton" in part:
            note("%s differs (%s), the text has radicals or bare atoms" % (what, part), example)
        else:
            note("%s differs (%s)" % (what, part), example)
        return False

    same = 0
    for n, (text, first, second) in enumerate(rows):
        if not first:
            note("no canonical text", text)
            continue
        fine = True
        if second != first:
            note("canonical text not a fixed point", "%s -> %s -> %s" % (text, first, second))
            fine = False
        reference = rdkit_keys[n] or ob_key(text)
        fine &= compare("our 3-D structure of the text", reference, ours_keys[n], n, text)
        fine &= compare("our reading of our canonical text", reference, again_keys[n], n, "%s -> %s" % (text, first))
        key_in, key_canon = ob_key(text), ob_key(first)
        if key_in is not None and rdkit_keys[n] is not None and key_in != rdkit_keys[n]:
            note("reference noise: Open Babel and RDKit + inchi_main disagree on the input (%s)" %
                 differs_in(key_in, rdkit_keys[n]), text)
        if key_in is not None and key_canon != key_in:
            own = again_keys[n] == reference
            note("Open Babel's reading of our canonical text differs (%s)%s" %
                 (differs_in(key_in, key_canon), ", our own reading keeps the key" if own else ""),
                 "%s -> %s" % (text, first))
        same += fine
    lines = ["# Canonical SMILES round trip by InChIKey (tools/smiles/check_roundtrip.py; Open Babel %s, RDKit %s, inchi_main 1.03)"
             % (pybel.ob.OBReleaseVersion(), Chem.rdBase.rdkitVersion),
             "# %d texts; %d keep RDKit's InChIKey (but for stereo the text leaves open) in our 3-D structure and through our canonical text" % (len(rows), same), ""]
    for reason, n in reasons.most_common():
        lines.append("%5d  %s" % (n, reason))
        lines += ["         e.g. %s" % e for e in examples[reason]]
    with open(REPORT, "w") as f:
        f.write("\n".join(lines) + "\n")
    print("\n".join(lines[:2]))


if __name__ == "__main__":
    main()
