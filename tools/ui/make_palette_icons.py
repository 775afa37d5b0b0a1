#!/usr/bin/python3
"""Draws the tools palette's button pictures, resources/images/palette/<id>.png
(32 x 32, RGBA), one per bevel button 11000-11013 of MainPalette.json.
Needs python3-pil. Run by hand from the repository root; the output is
committed."""
import math
import os

from PIL import Image, ImageDraw

OUT = "resources/images/palette"
S = 32
INK = (30, 30, 30, 255)
ATOM = (90, 90, 90, 255)
ACCENT = (200, 40, 40, 255)


def canvas():
    img = Image.new("RGBA", (S, S), (0, 0, 0, 0))
    return img, ImageDraw.Draw(img)


def atom(d, x, y, r=4, fill=ATOM):
    d.ellipse([x - r, y - r, x + r, y + r], fill=fill, outline=INK)


def bond(d, a, b, width=2, fill=INK):
    d.line([a, b], fill=fill, width=width)


def new_list(d):
    d.rectangle([8, 5, 24, 27], outline=INK, width=2)
    d.line([16, 10, 16, 22], fill=ACCENT, width=2)
    d.line([10, 16, 22, 16], fill=ACCENT, width=2)


def retrieve(d):
    d.ellipse([5, 5, 21, 21], outline=INK, width=2)
    d.line([19, 19, 27, 27], fill=INK, width=3)


def open_doc(d):
    d.polygon([(5, 10), (13, 10), (15, 7), (27, 7), (27, 25), (5, 25)], outline=INK)
    d.line([5, 13, 27, 13], fill=INK)


def centre(d):
    d.ellipse([8, 8, 24, 24], outline=INK, width=2)
    for a, b in (((16, 3), (16, 11)), ((16, 21), (16, 29)), ((3, 16), (11, 16)), ((21, 16), (29, 16))):
        bond(d, a, b, 2)


def view(d):
    bond(d, (8, 22), (16, 10))
    bond(d, (16, 10), (25, 21))
    atom(d, 8, 22)
    atom(d, 16, 10, 5)
    atom(d, 25, 21)


def make_bond(d):
    atom(d, 8, 16)
    atom(d, 24, 16)
    d.line([12, 16, 20, 16], fill=ACCENT, width=2)


def add_fragment(d):
    pts = [(16 + 9 * math.cos(math.radians(60 * k + 30)), 16 + 9 * math.sin(math.radians(60 * k + 30)))
           for k in range(6)]
    d.polygon(pts, outline=INK)
    d.line([24, 4, 24, 12], fill=ACCENT, width=2)
    d.line([20, 8, 28, 8], fill=ACCENT, width=2)


def break_bond(d):
    atom(d, 7, 16)
    atom(d, 25, 16)
    bond(d, (11, 16), (14, 16))
    bond(d, (18, 16), (21, 16))
    d.line([14, 10, 18, 22], fill=ACCENT, width=2)


def delete(d):
    atom(d, 16, 16, 6)
    d.line([8, 8, 24, 24], fill=ACCENT, width=3)
    d.line([24, 8, 8, 24], fill=ACCENT, width=3)


def minimize(d):
    d.line([4, 6] + [c for x in range(4, 29, 2) for c in (x, 26 - 18 * math.exp(-(x - 4) / 6))], fill=INK, width=2)
    atom(d, 26, 26, 3, ACCENT)


def distance(d):
    atom(d, 7, 22)
    atom(d, 25, 10)
    d.line([7, 22, 25, 10], fill=ACCENT, width=1)
    d.text((12, 2), "d", fill=INK)


def angle(d):
    bond(d, (6, 24), (16, 10))
    bond(d, (16, 10), (26, 24))
    d.arc([10, 4, 22, 16], 60, 120, fill=ACCENT, width=2)


def dihedral(d):
    bond(d, (5, 8), (12, 16))
    bond(d, (12, 16), (20, 16))
    bond(d, (20, 16), (27, 24))
    d.arc([8, 8, 24, 24], 200, 340, fill=ACCENT, width=2)


def calculations(d):
    d.rectangle([6, 5, 26, 27], outline=INK, width=2)
    for y in (10, 16, 22):
        d.line([10, y, 22, y], fill=INK)
    d.ellipse([20, 19, 28, 27], fill=ACCENT)


DRAW = [new_list, retrieve, open_doc, centre, view, make_bond, add_fragment, break_bond, delete, minimize,
        distance, angle, dihedral, calculations]

os.makedirs(OUT, exist_ok=True)
for i, draw in enumerate(DRAW):
    img, d = canvas()
    draw(d)
    img.save(os.path.join(OUT, "%d.png" % (11000 + i)))
print("wrote %d pictures to %s" % (len(DRAW), OUT))
