#!/usr/bin/env python3
"""Name-database entry files (.oventry) written with struct and zlib.

Writes into CLMacGUI/documents/tests/data/entries/:
  set.oventry   entries one after the other; their offsets in offsets.txt
                ("<name> <offset>" per line):
    full        every record the reader takes (atoms with and without
                charges, a ligand point, bonds, constraints, NOE, point,
                plane, hydrogen bond, peptide residue, named texts, the
                calculation record) behind an unrelated record, and a
                second content block that must not be read
    next        a 0xBD0002C0 record at the offset: an empty molecule
    badcalc     a calculation section holding another record (-50)
    bomb        a block whose stated size exceeds the limit
    liar        a block that expands beyond its stated size
    truncated   a block whose zlib stream is cut short
    bigendian   the full entry's content in big-endian records
Run from the repository root: python3 tools/entries/make_fixtures.py
"""
import os
import struct
import zlib

OUT = os.path.join("CLMacGUI", "documents", "tests", "data", "entries")


class Card:
    def __init__(self, rid, big=False):
        self.rid, self.big, self.body = rid, big, b""

    def p(self, fmt, *v):
        self.body += struct.pack((">" if self.big else "<") + fmt, *v)
        return self

    def i(self, v): return self.p("i", v)
    def s(self, v): return self.p("h", v)
    def d(self, v): return self.p("d", v)
    def q(self, v): return self.p("Q", v)
    def t(self, text, enc="cp1252"):
        self.body += text.encode(enc) + b"\0"
        return self
    def raw(self, b):
        self.body += b
        return self
    def ref(self, kind, index):
        self.body += bytes([kind]) + struct.pack(">i" if self.big else "<i", index)
        return self

    def bytes(self):
        fmt = ">II" if self.big else "<II"
        return struct.pack(fmt, self.rid, 8 + len(self.body)) + self.body


def content(big=False):
    C = lambda rid: Card(rid, big)
    out = b""
    out += C(0xBD0001B0).bytes()
    out += C(0xBD0000C0).t("caf\u00e9").t("again").i(3).bytes()
    out += C(0xBD000150).raw(b"\0" * 128).bytes()
    out += C(0xBD0002A0).bytes()
    out += C(0xBD0001D0).bytes()
    out += C(0xBD000090).i(0x08).i(0).bytes()
    # atom 0: O with a full charge -1/1 (tail), frozen
    out += C(0xBD000010).t("O1").i(2).s(8).s(0).s(4).s(0).s(1).d(0.0).d(0.0).d(0.0).i(0).q(8).s(-1).s(1).bytes()
    # atom 1: H, numerator only
    out += C(0xBD000010).t("H1").i(0).s(1).s(0).s(1).s(0).s(1).d(0.96).d(0.0).d(0.0).i(0).q(0).s(1).bytes()
    # atom 2: H, ends after its coordinates
    out += C(0xBD000010).t("H2").i(1).s(1).s(0).s(1).s(0).s(1).d(-0.24).d(0.93).d(0.0).bytes()
    # atom 3: ligand point joined to atoms 0 and 1
    out += C(0xBD000030).t("LP1").s(2).ref(1, 0).ref(1, 1).bytes()
    out += C(0xBD000020).t("B1").ref(1, 0).ref(1, 1).s(1).s(3).s(0).bytes()
    out += C(0xBD000020).t("B2").ref(1, 0).ref(1, 2).s(1).s(1).s(0).bytes()
    out += C(0xBD000020).t("bad").ref(1, 0).ref(1, 4).s(1).s(1).s(0).bytes()  # index == atom count
    out += C(0xBD000040).t("D").d(1.0).d(2.0).ref(1, 0).ref(1, 1).d(3.0).i(3).i(0).i(0).q(0).bytes()
    out += C(0xBD000050).t("A").d(104.5).d(0.0).ref(1, 1).ref(1, 0).ref(1, 2).d(0.0).i(0).bytes()
    out += C(0xBD000400).t("N").d(2.5).ref(1, 1).ref(1, 2).i(0).q(0).bytes()
    out += C(0xBD000070).t("P").s(2).ref(1, 0).ref(1, 1).bytes()
    out += C(0xBD000080).t("Q").s(3).ref(1, 0).ref(1, 1).ref(1, 2).bytes()
    out += C(0xBD000330).t("hb").ref(1, 1).ref(1, 2).i(0).q(0).bytes()
    out += C(0xBD000330).t("hb").ref(0x21, 0).ref(1, 2).i(0).q(0).bytes()  # not two atoms: skipped
    out += C(0xBD000320).t("x").s(0).bytes()
    out += C(0xBD000110).t("T").ref(1, 0).ref(1, 1).ref(0, 0).i(0).q(0).bytes()
    out += C(0xBD000180).t("ALA").s(1).t("ALA").s(1).i(5).s(1).s(2).ref(1, 0).ref(1, 1) \
        .ref(1, 0).ref(1, 1).ref(0, 0).ref(1, 2).i(0).q(0).raw(b"\0").bytes()
    out += C(0xBD0002A0).bytes()
    out += C(0xBD0001E0).bytes()
    out += C(0xBD0000B0).t("B3LYP 6-31G* OPT", "latin-1").t(" ").i(-1).i(2).bytes()
    out += C(0xBD0002A0).bytes()
    out += C(0xBD0001F0).bytes()
    for name, body in [("Output", "line one\r\nline two\r\n"), ("output", "ignored\n"), ("Output2", ""),
                       ("Output2", "verbose\n")]:
        out += C(0xBD000200).bytes() + C(0xBD0001C0).t(name).bytes() + C(0xBD0001A0).t(body).bytes()
    out += C(0xBD000201).bytes()
    return out


def block(data, stated=None, cut=None, big=False):
    z = zlib.compress(data)
    if cut is not None:
        z = z[:cut]
    return Card(0xBD0002D0, big).i(len(data) if stated is None else stated).i(len(z)).raw(z).bytes()


def main():
    os.makedirs(OUT, exist_ok=True)
    entries = []
    data = b""

    def add(name, payload):
        nonlocal data
        entries.append((name, len(data)))
        data += payload

    full = content()
    add("full", Card(0xBD0002E0).i(7).bytes() + block(full) + block(content().replace(b"caf", b"xyz")))
    add("next", Card(0xBD0002C0).bytes())
    bad = Card(0xBD0001E0).bytes() + Card(0xBD000010).t("X").bytes() + Card(0xBD0002A0).bytes()
    add("badcalc", block(bad))
    add("bomb", Card(0xBD0002D0).i(65 << 20).i(100).raw(zlib.compress(b"\0" * 1000)[:100].ljust(100, b"\0")).bytes())
    add("liar", block(b"\0" * 5000, stated=100))
    add("truncated", block(full, cut=40))
    add("bigendian", Card(0xBD0002D0, True).i(len(content(True))).i(len(zlib.compress(content(True))))
        .raw(zlib.compress(content(True))).bytes())
    data += Card(0xBD0002C0).bytes()
    with open(os.path.join(OUT, "set.oventry"), "wb") as f:
        f.write(data)
    with open(os.path.join(OUT, "offsets.txt"), "w") as f:
        for name, offset in entries:
            f.write("%s %d\n" % (name, offset))


if __name__ == "__main__":
    main()
