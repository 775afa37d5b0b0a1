#!/usr/bin/env python3
"""Windows-version documents (.orvanta) made by another writer.

Card streams are written here with struct and packed into a compound file
by libgsf ("gsf createole", Debian libgsf-bin). Writes
CLMacGUI/documents/tests/data/windoc/theirs.orvanta:
  /Document                  three shorts only (coupled 1): global model follows
  /Molecules/M0000           name "A:B/C", a view, a Rules stream, water with a ligand point,
                             a dynamic and an NOE constraint, a point, a plane,
                             a hydrogen bond, a display record (model 2, H bonds)
                             and a calculation record; Archive and Output texts
  /Molecules/M0001           no Molecule stream: named Molecule002; an Input
                             stream instead of Geometry
  /Molecules/M0002           an empty Molecule stream: skipped
  /Sheet/Titles              one column whose rule names A:B/C
With --check FILE: lists FILE with olefile and "gsf list" and decodes its
Molecule and Geometry streams with the same code (our exports).
Run from the repository root: /usr/bin/python3 tools/windoc/make_fixtures.py
(the Debian python3, which has python3-olefile)
"""
import os
import struct
import subprocess
import sys
import tempfile

OUT = os.path.join("CLMacGUI", "documents", "tests", "data", "windoc")


class Card:
    def __init__(self, rid):
        self.rid, self.body = rid, b""

    def p(self, fmt, *v):
        self.body += struct.pack("<" + fmt, *v)
        return self

    def i(self, v): return self.p("i", v)
    def s(self, v): return self.p("h", v)
    def d(self, v): return self.p("d", v)
    def q(self, v): return self.p("Q", v)
    def t(self, text):
        self.body += text.encode("cp1252") + b"\0"
        return self
    def ref(self, kind, index):
        self.body += bytes([kind]) + struct.pack("<i", index)
        return self

    def bytes(self):
        return struct.pack("<II", self.rid, 8 + len(self.body)) + self.body


def records(data):
    """Yields (id, body) of the card records of a stream."""
    at = 0
    while at + 8 <= len(data):
        rid, length = struct.unpack_from("<II", data, at)
        if length < 8 or at + length > len(data):
            break
        yield rid, data[at + 8:at + length]
        at += length


def text(body, at):
    end = body.index(b"\0", at)
    return body[at:end].decode("cp1252"), end + 1


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def make():
    work = tempfile.mkdtemp()
    tree = os.path.join(work, "tree")
    write(os.path.join(tree, "Document"), Card(0xBD000140).s(1).s(0).s(0).bytes())
    m0 = os.path.join(tree, "Molecules", "M0000")
    view = Card(0xBD000150)
    for v in [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0]:
        view.d(v)
    view.d(1.5).d(-2.0).d(0.25).d(1.0)
    write(os.path.join(m0, "Molecule"), Card(0xBD0000C0).t("A:B/C").t("A:B/C").i(0).bytes() + view.bytes())
    g = Card(0xBD000090).i(0x04).i(0x20000).bytes()
    g += Card(0xBD000350).t("A:B/C").bytes()
    g += Card(0xBD000010).t("O1").i(0).s(8).s(0).s(4).s(0).s(1).d(0).d(0).d(0).bytes()
    g += Card(0xBD000010).t("H1").i(0).s(1).s(0).s(1).s(0).s(1).d(0.96).d(0).d(0).i(0).q(8 | 0x400000).s(1).s(1).bytes()
    g += Card(0xBD000010).t("H2").i(0).s(1).s(0).s(1).s(0).s(1).d(-0.24).d(0.93).d(0).i(0).q(8).bytes()
    g += Card(0xBD000030).t("LP").s(2).ref(1, 0).ref(1, 1).bytes()
    g += Card(0xBD000020).t("B1").ref(1, 0).ref(1, 1).s(1).s(1).s(0).bytes()
    g += Card(0xBD000020).t("B2").ref(1, 0).ref(1, 2).s(1).s(1).s(0).bytes()
    g += Card(0xBD000330).t("hb").ref(1, 1).ref(1, 2).i(0).q(0).bytes()
    g += Card(0xBD000040).t("Dist").d(1.0).d(0.5).ref(1, 0).ref(1, 1).d(2.0).i(3).i(0).i(0).q(0).bytes()
    g += Card(0xBD000050).t("Ang").d(104.5).d(0).ref(1, 1).ref(1, 0).ref(1, 2).d(0).i(0).i(0).i(0).q(0).bytes()
    g += Card(0xBD000400).t("Noe").d(2.5).ref(1, 1).ref(1, 2).i(0).q(0).bytes()
    g += Card(0xBD000070).t("Pnt1").s(2).ref(1, 0).ref(1, 1).bytes()
    g += Card(0xBD000080).t("Pln1").s(3).ref(1, 0).ref(1, 1).ref(1, 2).bytes()
    g += Card(0xBD0002A0).bytes()
    write(os.path.join(m0, "Geometry"), g)
    write(os.path.join(m0, "Calculations"),
          Card(0xBD0001E0).bytes() + Card(0xBD0000B0).t("B3LYP 6-31G* OPT").t(" ").i(0).i(1).bytes() +
          Card(0xBD0002A0).bytes())
    write(os.path.join(m0, "Output"), b"first line\r\nsecond line\r\n")
    write(os.path.join(m0, "Rules"), Card(0xBD0000A0).t("Dipole").t("").t("DIPOLE()").i(-1).i(-1).bytes())
    m1 = os.path.join(tree, "Molecules", "M0001")
    write(os.path.join(m1, "Input"), b"SOPT\r\nmethane\r\n0 1\r\n 6 0 0 0\r\n 1 0.63 0.63 0.63\r\nENDCART\r\n")
    m2 = os.path.join(tree, "Molecules", "M0002")
    write(os.path.join(m2, "Molecule"), b"")
    write(os.path.join(tree, "Sheet", "Titles"),
          Card(0xBD0000A0).t("Energy").t("").t("E(A:B/C)").i(-1).i(-1).bytes())
    out = os.path.abspath(os.path.join(OUT, "theirs.orvanta"))
    os.makedirs(OUT, exist_ok=True)
    if os.path.exists(out):
        os.remove(out)
    subprocess.run(["gsf", "createole", out, "Document", "Molecules", "Sheet"], cwd=tree, check=True)


def check(path):
    import olefile
    ole = olefile.OleFileIO(path)
    streams = ["/".join(s) for s in ole.listdir()]
    print("olefile:", len(streams), "streams")
    listed = subprocess.run(["gsf", "list", path], capture_output=True, text=True, check=True).stdout
    print("gsf list:", len(listed.splitlines()), "lines")
    for s in streams:
        if s.endswith("/Molecule"):
            for rid, body in records(ole.openstream(s).read()):
                if rid == 0xBD0000C0:
                    print(s, "name", text(body, 0)[0])
        if s.endswith("/Geometry"):
            kinds = {}
            for rid, body in records(ole.openstream(s).read()):
                kinds[hex(rid)] = kinds.get(hex(rid), 0) + 1
            print(s, kinds)
    return streams


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[1] == "--check":
        check(sys.argv[2])
    else:
        make()
