#!/usr/bin/env python3
"""Makes graphics/MarchingCubesTables.cpp, the cell tables of the two
marching-cubes surface builders of ov_graphics.

Cell conventions: corners 1-8 at offsets (dx, dy, dz) below; edge e runs
from its first corner (lower coordinate along the edge) to its second.

Patch rule: on each cell face the crossing points are joined in pairs; a
face whose two high corners are diagonal cuts each high corner off by its
own segment. The segments close into loops, one surface patch per loop, and
each loop is written as triangle strips (zig-zag across the polygon).

Slice-wise table: indexed by configuration (bit c-1 for high corner c, a
node equal to the isovalue is high); 48 configurations take their
complement's loops (the complement has the same crossing edges; mc_fold
names the configuration whose loops each entry holds). Strips: at most 4 a
entry, strip 1 at most 6 vertices, strip 2 at most 5, strips 3 and 4 at
most 3; 7-point loops are written as a strip of 6 and one of 3.

Whole-grid table: indexed by the bit configuration (bit b for the corner at
offset (b & 1, b >> 1 & 1, b >> 2 & 1), value above the isovalue is high), no
fold.

Both tables wind every strip alike: its first triangle runs counter-clockwise
seen from the low side and the later ones follow the strip alternation, so
every triangle faces the values below the isovalue, the side the surface
normals point to. A folded configuration therefore has an entry of its own,
its complement's loops wound the other way.

The documented rows below keep their published strip starts; a published
slice-wise strip that faces the wrong way for its configuration (they face
either way) is taken turned from the same start: the same triangles where
it has 3 or 4 points, the mirrored zig-zag of its loop where it has more.
Every other loop starts at its lowest edge. Run: python3 tools/graphics/make_mc_tables.py
"""
import itertools
import os
import sys

OFFSET = {1: (0, 0, 0), 2: (1, 0, 0), 3: (1, 0, 1), 4: (0, 0, 1),
          5: (0, 1, 0), 6: (1, 1, 0), 7: (1, 1, 1), 8: (0, 1, 1)}
EDGES = {1: (1, 2), 2: (2, 3), 3: (4, 3), 4: (1, 4), 5: (5, 6), 6: (6, 7),
         7: (8, 7), 8: (5, 8), 9: (1, 5), 10: (2, 6), 11: (4, 8), 12: (3, 7)}
FACES = [(1, 2, 3, 4), (5, 6, 7, 8), (1, 4, 8, 5), (2, 3, 7, 6), (1, 2, 6, 5), (4, 3, 7, 8)]
# Bit b of the whole-grid index stands for this corner.
BIT_CORNER = [1, 2, 5, 6, 4, 3, 8, 7]

FOLDED = [31, 47, 55, 59, 63, 79, 91, 94, 103, 110, 111, 115, 118, 119, 122, 125, 127, 143, 155,
          157, 159, 167, 173, 179, 181, 185, 187, 190, 191, 205, 206, 207, 215, 217, 218, 220,
          221, 223, 229, 230, 235, 236, 238, 239, 241, 242, 243, 244, 246, 247, 248, 249, 251,
          252, 253, 254]
# Folds whose complement would join high corners that the neighbouring
# cells part, leaving cracks: these get entries of their own.
AMBIGUOUS_FOLDS = [91, 94, 122, 167, 173, 181, 218, 229]

SLICE_DOCUMENTED = {
    1: [(1, 4, 9)], 3: [(10, 2, 9, 4)], 5: [(1, 4, 9), (2, 3, 12)], 15: [(10, 9, 12, 11)],
    60: [(2, 12, 4, 11), (10, 6, 9, 8)], 90: [(1, 2, 10), (3, 4, 11), (5, 8, 9), (6, 7, 12)],
    224: [(8, 5, 11, 10, 12)]}
WHOLE_DOCUMENTED = {
    1: [(9, 4, 1)], 3: [(10, 9, 2, 4)], 33: [(2, 3, 12), (9, 4, 1)], 55: [(8, 11, 5, 12, 10)],
    200: [(11, 8, 12, 5, 10)], 150: [(6, 12, 7), (3, 4, 11), (5, 8, 9), (10, 1, 2)]}


def edge_between(a, b):
    for e, (p, q) in EDGES.items():
        if {p, q} == {a, b}:
            return e
    raise ValueError((a, b))


def loops_of(high):
    """The loops of crossing edges for a set of high corners."""
    crossing = [e for e, (a, b) in EDGES.items() if (a in high) != (b in high)]
    links = {e: [] for e in crossing}
    for face in FACES:
        ring = [edge_between(face[i], face[(i + 1) % 4]) for i in range(4)]
        cut = [e for e in ring if e in links]
        if len(cut) == 2:
            pairs = [tuple(cut)]
        elif len(cut) == 4:
            pairs = []
            for i, corner in enumerate(face):
                if corner in high:  # the two face edges next to this corner
                    pairs.append((ring[i - 1], ring[i]))
        else:
            pairs = []
        for a, b in pairs:
            links[a].append(b)
            links[b].append(a)
    assert all(len(v) == 2 for v in links.values()), (high, links)
    loops, seen = [], set()
    for start in sorted(crossing):
        if start in seen:
            continue
        loop, prev, cur = [start], None, start
        seen.add(start)
        while True:
            a, b = links[cur]
            nxt = b if a == prev else a
            if prev is None:
                nxt = min(a, b)
            if nxt == start:
                break
            loop.append(nxt)
            seen.add(nxt)
            prev, cur = cur, nxt
        loops.append(loop)
    return crossing, loops


def midpoint(e):
    a, b = EDGES[e]
    return tuple((OFFSET[a][i] + OFFSET[b][i]) / 2 for i in range(3))


def newell(loop):
    n = [0.0, 0.0, 0.0]
    pts = [midpoint(e) for e in loop]
    for i, p in enumerate(pts):
        q = pts[(i + 1) % len(pts)]
        n[0] += (p[1] - q[1]) * (p[2] + q[2])
        n[1] += (p[2] - q[2]) * (p[0] + q[0])
        n[2] += (p[0] - q[0]) * (p[1] + q[1])
    return n


def faces_low(loop, high):
    """True when the loop, in its order, winds counter-clockwise seen from
    the low side (Newell normal towards the low corners)."""
    n = newell(loop)
    low = [0.0, 0.0, 0.0]
    for e in loop:
        a, b = EDGES[e]
        hi, lo = (a, b) if a in high else (b, a)
        for i in range(3):
            low[i] += OFFSET[lo][i] - OFFSET[hi][i]
    d = sum(n[i] * low[i] for i in range(3))
    assert abs(d) > 1e-9
    return d > 0


def faces_of_edge(e):
    a, b = EDGES[e]
    return {i for i, face in enumerate(FACES) if a in face and b in face}


def diagonals(strips, loop):
    """The triangle sides of the strips that are not rim segments of the loop."""
    rim = {frozenset((loop[i], loop[(i + 1) % len(loop)])) for i in range(len(loop))}
    sides = set()
    for s in strips:
        for t in triangles(s):
            for u, v in ((t[0], t[1]), (t[1], t[2]), (t[2], t[0])):
                if frozenset((u, v)) not in rim:
                    sides.add(frozenset((u, v)))
    return sides


def inside_cell(strips, loop):
    """True when no diagonal joins two points of one face: such a side would
    lie in the face, where the neighbouring cell may draw it too, and the
    mesh would pinch there."""
    return all(not (faces_of_edge(u) & faces_of_edge(v)) for u, v in map(tuple, diagonals(strips, loop)))


def zigzag(loop):
    out, lo, hi = [loop[0]], 1, len(loop) - 1
    take_lo = True
    while lo <= hi:
        if take_lo:
            out.append(loop[lo]); lo += 1
        else:
            out.append(loop[hi]); hi -= 1
        take_lo = not take_lo
    return out


def strips_of_loop(loop, max_strip):
    if len(loop) <= max_strip:
        return [zigzag(loop)]
    # A 7-point loop in the slice-wise table: a strip of 6 and a triangle.
    assert len(loop) == 7 and max_strip == 6
    return [zigzag([loop[0]] + loop[2:]), loop[0:3]]


def triangles(strip):
    """The triangles of a strip with the usual alternation, as oriented tuples."""
    tris = []
    for i in range(len(strip) - 2):
        a, b, c = strip[i], strip[i + 1], strip[i + 2]
        tris.append((a, b, c) if i % 2 == 0 else (b, a, c))
    return tris


def canonical(tri):
    i = tri.index(min(tri))
    return tri[i:] + tri[:i]


def entry(high, toward_low, max_strip, documented):
    crossing, loops = loops_of(high)
    oriented = []
    for loop in loops:
        if faces_low(loop, high) != toward_low:
            loop = [loop[0]] + loop[1:][::-1]
        oriented.append(loop)
    oriented.sort(key=lambda l: (-len(l), min(l)))
    strips = []
    for loop in oriented:
        # The first start, from the lowest edge on, whose diagonals stay
        # inside the cell.
        first = loop.index(min(loop))
        starts = [loop[i:] + loop[:i] for i in range(first, len(loop))] + \
                 [loop[i:] + loop[:i] for i in range(first)]
        choice = next((strips_of_loop(l, max_strip) for l in starts
                       if inside_cell(strips_of_loop(l, max_strip), loop)), None)
        assert choice is not None, (high, loop)
        strips += choice
    strips.sort(key=lambda s: -len(s))
    if documented is not None:
        # The documented strips must cover the same loops.
        want = sorted(sorted(l) for l in loops)
        got = sorted(sorted(set(itertools.chain(*[s for s in documented if set(s) <= set(l)])))
                     for l in loops)
        assert want == got, (high, documented, loops)
        strips = [list(s) for s in documented]
    return crossing, loops, strips


def turned(strip):
    """The strip wound the other way from the same start: the same triangles
    for 3 and 4 points, the mirrored zig-zag of the loop for more."""
    out = [strip[0]]
    rest = strip[1:]
    for i in range(0, len(rest) - 1, 2):
        out += [rest[i + 1], rest[i]]
    if len(rest) % 2:
        out.append(rest[-1])
    return out


def strip_faces_low(strip, high):
    """True when the strip's triangles run round its loop in the loop's
    low-facing direction."""
    _, loops = loops_of(high)
    loop = next(l for l in loops if set(strip) <= set(l))
    if not faces_low(loop, high):
        loop = [loop[0]] + loop[1:][::-1]
    rim = {(loop[i], loop[(i + 1) % len(loop)]) for i in range(len(loop))}
    for a, b, c in triangles(strip):
        for u, v in ((a, b), (b, c), (c, a)):
            if (u, v) in rim:
                return True
            if (v, u) in rim:
                return False
    raise AssertionError((high, strip))


def check_diagonals(name, high, strips):
    _, loops = loops_of(high)
    for loop in loops:
        mine = [s for s in strips if set(s) <= set(loop)]
        assert inside_cell(mine, loop), (name, high, strips)


def check(name, high, crossing, strips, toward_low, limits):
    used = set(itertools.chain(*strips))
    assert used == set(crossing), (name, high)
    assert len(strips) <= 4 and sum(len(s) for s in strips) <= 12, (name, high)
    for i, s in enumerate(strips):
        assert 3 <= len(s) <= limits[i], (name, high, strips)
    if toward_low is not None:
        # The triangles of each loop form a consistently oriented patch whose
        # rim runs in the loop's low-facing direction.
        _, loops = loops_of(high)
        for loop in loops:
            if faces_low(loop, high) != toward_low:
                loop = [loop[0]] + loop[1:][::-1]
            directed = {}
            for s in strips:
                if set(s) <= set(loop):
                    for a, b, c in triangles(s):
                        for d in ((a, b), (b, c), (c, a)):
                            directed[d] = directed.get(d, 0) + 1
            rim = {(loop[i], loop[(i + 1) % len(loop)]) for i in range(len(loop))}
            for (a, b), count in directed.items():
                assert count == 1, (name, high, strips)
                assert (a, b) in rim or (b, a) in directed, (name, high, strips)
            assert rim <= set(directed), (name, high, strips)


def build():
    slice_fold = [0] * 256
    slice_entries = {}
    for config in range(1, 255):
        high = {c for c in range(1, 9) if config >> (c - 1) & 1}
        folded = config in FOLDED and config not in AMBIGUOUS_FOLDS
        source = 255 - config if folded else config
        slice_fold[config] = source
        source_high = {c for c in range(1, 9) if source >> (c - 1) & 1}
        # The loops of the source configuration, facing this configuration's
        # low side: the source's high side when folded.
        published = SLICE_DOCUMENTED.get(source)
        if published is not None:
            entry(source_high, False, 6, published)  # checks the published loops
            strips = [list(t) if strip_faces_low(t, source_high) != folded else turned(t) for t in published]
            crossing, _ = loops_of(source_high)
        else:
            crossing, _, strips = entry(source_high, not folded, 6, None)
        check("slice", source_high, crossing, strips, not folded, [6, 5, 3, 3])
        check_diagonals("slice", source_high, strips)
        check("slice", high, loops_of(high)[0], strips, None, [6, 5, 3, 3])
        slice_entries[config] = strips
    whole = {}
    for config in range(1, 255):
        high = {BIT_CORNER[b] for b in range(8) if config >> b & 1}
        crossing, loops, strips = entry(high, True, 7, WHOLE_DOCUMENTED.get(config))
        check("whole", high, crossing, strips, True, [7, 7, 7, 7])
        check_diagonals("whole", high, strips)
        whole[config] = strips
    return slice_fold, slice_entries, whole


def c_rows(rows, per_line):
    out = []
    for i in range(0, len(rows), per_line):
        out.append("    " + " ".join(rows[i:i + per_line]))
    return "\n".join(out)


def main():
    slice_fold, slice_entries, whole = build()
    lines = []
    w = lines.append
    w("// Generated by tools/graphics/make_mc_tables.py; do not edit.")
    w("// Marching-cubes cell tables of the slice-wise and whole-grid builders;")
    w("// the conventions are in MarchingCubes.h.")
    w('#include "graphics/MarchingCubes.h"')
    w("")
    w("const int mc_fold[256] = {")
    w(c_rows([f"{v}," for v in slice_fold], 16))
    w("};")
    w("")
    w("const McSliceEntry mc_slice_entries[256] = {")
    for config in range(256):
        strips = slice_entries.get(config, [])
        lengths = [len(s) for s in strips] + [0] * (4 - len(strips))
        edges = []
        for s in range(4):
            row = (strips[s] if s < len(strips) else []) + [0] * 6
            edges.append("{" + ", ".join(str(e) for e in row[:6]) + "}")
        w(f"    {{{len(strips)}, {{{', '.join(map(str, lengths))}}}, {{{', '.join(edges)}}}}},  // {config}")
    w("};")
    w("")
    w("const McWholeEntry mc_whole_entries[256] = {")
    for config in range(256):
        strips = whole.get(config, [])
        lengths = [len(s) for s in strips] + [0] * (4 - len(strips))
        flat = list(itertools.chain(*strips)) + [0] * 12
        w(f"    {{{len(strips)}, {{{', '.join(map(str, lengths))}}}, "
          f"{{{', '.join(str(e) for e in flat[:12])}}}}},  // {config}")
    w("};")
    text = "\n".join(lines) + "\n"
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    path = os.path.join(root, "graphics", "MarchingCubesTables.cpp")
    with open(path, "w") as f:
        f.write(text)
    lens = {}
    for strips in slice_entries.values():
        for s in strips:
            lens[len(s)] = lens.get(len(s), 0) + 1
    print(f"wrote {path}: {len(slice_entries)} slice-wise entries, strip lengths {sorted(lens.items())}",
          file=sys.stderr)


if __name__ == "__main__":
    main()
