#!/usr/bin/python3
"""Drag cursors of the 3-D views and the sheet's resize cursors
(resources/cursors).

Run by hand from the repository root:  /usr/bin/python3 tools/cursors/make_cursors.py
Needs python3-pil (Debian package).

Writes <id>.png (16 x 16, RGBA, black strokes with a white outline on a
clear ground) for ids 128 to 141, 2100 and 2101 and hotspots.json: {"<id>": [x, y]}, the
pixel of each image that is the mouse point.

  128 measure (Dist mode)        129 pointer with a dot
  130 rotate (plain drag)        131 rotate about x
  132 rotate about y             133 pointer with a plus
  134 translate (option)         135 pointer with a minus
  136 pointer with a question    137 delete (Dele mode)
  138 z-spin (option+command)    139 scale (command)
  140 bond rotation (space bar)  141 marquee (shift)
  2100 column resize (sheet)     2101 row resize (sheet)
"""
import json
import os
import sys

from PIL import Image, ImageDraw

SIZE = 16


def canvas():
    return Image.new("RGBA", (SIZE, SIZE), (0, 0, 0, 0))


def stroke(draw_fn):
    """Draws the glyph twice: wide in white (outline), then thin in black."""
    image = canvas()
    draw = ImageDraw.Draw(image)
    draw_fn(draw, (255, 255, 255, 255), 3)
    draw_fn(draw, (0, 0, 0, 255), 1)
    return image


def arrows(draw, colour, width, horizontal=True, vertical=True):
    c = SIZE // 2
    if horizontal:
        draw.line([(1, c), (SIZE - 2, c)], fill=colour, width=width)
        draw.line([(1, c), (4, c - 3)], fill=colour, width=width)
        draw.line([(1, c), (4, c + 3)], fill=colour, width=width)
        draw.line([(SIZE - 2, c), (SIZE - 5, c - 3)], fill=colour, width=width)
        draw.line([(SIZE - 2, c), (SIZE - 5, c + 3)], fill=colour, width=width)
    if vertical:
        draw.line([(c, 1), (c, SIZE - 2)], fill=colour, width=width)
        draw.line([(c, 1), (c - 3, 4)], fill=colour, width=width)
        draw.line([(c, 1), (c + 3, 4)], fill=colour, width=width)
        draw.line([(c, SIZE - 2), (c - 3, SIZE - 5)], fill=colour, width=width)
        draw.line([(c, SIZE - 2), (c + 3, SIZE - 5)], fill=colour, width=width)


def circle_arrow(draw, colour, width):
    draw.arc([2, 2, SIZE - 3, SIZE - 3], 30, 330, fill=colour, width=width)
    draw.line([(SIZE - 4, 4), (SIZE - 3, 8)], fill=colour, width=width)
    draw.line([(SIZE - 4, 4), (SIZE - 8, 4)], fill=colour, width=width)


def pointer(draw, colour, width):
    draw.polygon([(1, 1), (1, 12), (4, 9), (7, 14), (9, 13), (6, 8), (10, 8)], outline=colour)
    if width > 1:
        draw.polygon([(1, 1), (1, 12), (4, 9), (7, 14), (9, 13), (6, 8), (10, 8)], fill=colour)


def with_badge(badge):
    def draw_fn(draw, colour, width):
        pointer(draw, colour, width)
        badge(draw, colour, width)
    return draw_fn


def resize(draw, colour, width, columns):
    """A bar across the boundary with arrows away from it on both sides."""
    c = SIZE // 2
    if columns:
        draw.line([(c, 2), (c, SIZE - 3)], fill=colour, width=width)
        arrows(draw, colour, width, vertical=False)
    else:
        draw.line([(2, c), (SIZE - 3, c)], fill=colour, width=width)
        arrows(draw, colour, width, horizontal=False)


CENTRE = (SIZE // 2, SIZE // 2)
CURSORS = {
    128: (lambda d, c, w: (d.line([(1, 12), (14, 3)], fill=c, width=w),
                           [d.line([(1 + 3 * k, 12 - 2 * k), (2 + 3 * k, 14 - 2 * k)], fill=c, width=w)
                            for k in range(5)]), (1, 12)),
    129: (with_badge(lambda d, c, w: d.ellipse([11, 11, 14, 14], outline=c, width=w)), (1, 1)),
    130: (circle_arrow, CENTRE),
    131: (lambda d, c, w: (circle_arrow(d, c, w), d.line([(1, 8), (14, 8)], fill=c, width=w)), CENTRE),
    132: (lambda d, c, w: (circle_arrow(d, c, w), d.line([(8, 1), (8, 14)], fill=c, width=w)), CENTRE),
    133: (with_badge(lambda d, c, w: (d.line([(10, 13), (14, 13)], fill=c, width=w),
                                      d.line([(12, 11), (12, 15)], fill=c, width=w))), (1, 1)),
    134: (lambda d, c, w: arrows(d, c, w), CENTRE),
    135: (with_badge(lambda d, c, w: d.line([(10, 13), (14, 13)], fill=c, width=w)), (1, 1)),
    136: (with_badge(lambda d, c, w: d.arc([10, 9, 14, 13], 180, 90, fill=c, width=w)), (1, 1)),
    137: (lambda d, c, w: (d.line([(3, 3), (12, 12)], fill=c, width=w),
                           d.line([(12, 3), (3, 12)], fill=c, width=w)), CENTRE),
    138: (lambda d, c, w: (d.arc([2, 2, SIZE - 3, SIZE - 3], 200, 160, fill=c, width=w),
                           d.ellipse([6, 6, 9, 9], outline=c, width=w)), CENTRE),
    139: (lambda d, c, w: arrows(d, c, w, horizontal=False), CENTRE),
    140: (lambda d, c, w: (d.line([(2, 8), (13, 8)], fill=c, width=w),
                           d.arc([4, 3, 11, 13], 300, 240, fill=c, width=w)), CENTRE),
    141: (lambda d, c, w: (d.line([(8, 1), (8, 14)], fill=c, width=w),
                           d.line([(1, 8), (14, 8)], fill=c, width=w)), CENTRE),
    2100: (lambda d, c, w: resize(d, c, w, True), CENTRE),
    2101: (lambda d, c, w: resize(d, c, w, False), CENTRE),
}


def main():
    out_dir = os.path.join("resources", "cursors")
    if not os.path.isdir(os.path.dirname(out_dir)):
        sys.exit("run from the repository root")
    os.makedirs(out_dir, exist_ok=True)
    hotspots = {}
    for cursor_id, (glyph, hotspot) in sorted(CURSORS.items()):
        image = stroke(glyph)
        temp = os.path.join(out_dir, "%d.png.tmp" % cursor_id)
        image.save(temp, format="PNG")
        os.replace(temp, os.path.join(out_dir, "%d.png" % cursor_id))
        hotspots[str(cursor_id)] = list(hotspot)
    temp = os.path.join(out_dir, "hotspots.json.tmp")
    with open(temp, "w") as f:
        json.dump(hotspots, f, indent=1, sort_keys=True)
        f.write("\n")
    os.replace(temp, os.path.join(out_dir, "hotspots.json"))


if __name__ == "__main__":
    main()
