#!/usr/bin/env python3
"""Writes binary STL files of the facets of another (ASCII or binary), damaged as meshes come damaged.

    damage_stl.py remove SOURCE TARGET --percent P --seed S [--sort] [--repeats R]
    damage_stl.py apart  SOURCE TARGET (--chance C | --distance D) --seed S [--sort]
    damage_stl.py band   SOURCE TARGET [--z LOW:HIGH] [--x LOW:HIGH] [--y LOW:HIGH] [--within DEGREES]
                         [--outer] [--facing in|out] [--sort]
    damage_stl.py walls  SOURCE TARGET [--within DEGREES] [--outer] [--facing in|out] [--sort]
    damage_stl.py sliver SOURCE TARGET [--rank K] [--sort]
    damage_stl.py pairs  SOURCE FOLDER [--sample N] [--seed S] [--sort]
    damage_stl.py quads  SOURCE FOLDER --twist DEGREES [--sample N] [--seed S] [--sort]
    damage_stl.py plane  SOURCE TARGET --plane AXIS=VALUE [--plane ...] [--count K] [--sort]
    damage_stl.py speck  SOURCE TARGET --at DISTANCE [--sort]
    damage_stl.py survey SOURCE

remove: each facet dropped with the chance P / 100, drawn by Python's `random` from S in the order
of the records; --repeats R writes R % of the kept facets a second time, at the end. With P = 0 it
copies the facets, so `remove SOURCE TARGET --percent 0 --sort` turns an export into the binary,
sorted file the other kinds start from.

apart: the part left whole, its facets written apart as exporters that write each face on its own,
or move facets in single precision, write them: every record holds its own copy of a corner, and
each copy is moved on its own. --chance C moves a copy with the chance C (1 for all) by one unit in
the last place of single precision in each coordinate, up or down at random; --distance D moves
every copy by up to D in each coordinate (uniform in [-D, D]), rounded to single precision.

band: drops the facets whose normal lies within DEGREES (default 1) of the horizontal and whose
corners all lie within LOW <= z <= HIGH: a band of side wall lost. --x and --y bound the corners
likewise across (a fin's walls, one strut of a lattice), and a band needs one bound at least.
walls: every such facet at any height. --outer keeps to the facets that lie in one of the four
vertical faces of the part's bounds (a box's outer walls, not its inner ones); --facing in keeps to
those whose normal points towards the vertical line through the middle of the part's bounds (a
tube's inner wall, a bore, a cavity), --facing out to the others.

sliver: drops the K-th thinnest facet (by its longest edge against its height over that edge;
default the thinnest) whose neighbour across its longest edge does not lie in its plane, and that
neighbour: a sliver along the edge of a bevel, found by shape so that it works on any export.

pairs: writes every pair of facets that share an edge (corners equal to the bit), each pair
dropped, as FOLDER/pair-0001.stl and on (or a sample of N pairs drawn from S), and FOLDER/pairs.txt,
which names each file's two facets by their records (from 0) and one corner of their shared edge.

quads: as pairs, but only the two facets of each quad of a twisted wall, as an extrusion with a
twist makes it: a wall of skew quads, each split by a diagonal into two facets. An extrusion's side
edges join a corner of the outline to the same corner one step up, turned by the twist about the
vertical line through the middle of the part's bounds (so an outline off the twist's axis, as the
rod's, is not found); DEGREES is
the twist per unit of height (its sign is found: the one that makes more edges side edges), and
two facets that share an edge neither horizontal nor a side edge are one quad.

plane: drops the first K facets (default 1), in the order of the records, that lie in each plane
given (--plane x=10 --plane x=11: one facet of each of two facing walls).

speck: adds a speck far out: a tetrahedron of four facets with edges of 1, DISTANCE along x from the
middle of the part's bounds, at the height of that middle.

survey: prints the facets, the open edges (held by one facet) and the branching edges (held by three
or more), corners equal to the bit.

Every kind prints what it dropped or moved on one line ("removed 96 of 596 facets"). --sort orders
the records by their bytes first (exporters write the same facets in an order of their own from run
to run; the draws go by a fixed order). Binary records stand alone (50 bytes, corners by value), so
facets kept share bit-identical corners with their neighbours unless apart moved them.
"""
import argparse
import math
import os
import random
import struct
import sys

RECORD = struct.Struct("<12fH")


def read_records(path):
    """The 80-byte header and the 50-byte records of an STL file, ASCII records made binary."""
    data = open(path, "rb").read()
    if data.lstrip().startswith(b"solid") and b"facet" in data[:1000]:
        records, corners = [], []
        for line in data.decode("ascii").splitlines():
            words = line.split()
            if words and words[0] == "vertex":
                corners.extend(float(w) for w in words[1:4])
                if len(corners) == 9:
                    records.append(RECORD.pack(0.0, 0.0, 0.0, *corners, 0))
                    corners = []
        return b"\0" * 80, records
    count = struct.unpack_from("<I", data, 80)[0]
    return data[:80], [data[84 + 50 * i:134 + 50 * i] for i in range(count)]


def write_records(path, header, records):
    with open(path, "wb") as out:
        out.write(header + struct.pack("<I", len(records)) + b"".join(records))


def corners_of(record):
    """The three corners of a record as tuples of floats (exactly the file's singles)."""
    values = RECORD.unpack(record)
    return [tuple(values[3 + 3 * k:6 + 3 * k]) for k in range(3)]


def corner_keys(record):
    """The three corners of a record as their bytes: equal only where bit-identical."""
    return [record[12 + 12 * k:24 + 12 * k] for k in range(3)]


def cross(corners):
    """Twice the facet's area as a vector along its normal."""
    a, b, c = corners
    u = [b[i] - a[i] for i in range(3)]
    w = [c[i] - a[i] for i in range(3)]
    return (u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0])


def unit_normal(corners):
    """The facet's normal from its winding, or None for a facet without area."""
    n = cross(corners)
    length = math.sqrt(sum(x * x for x in n))
    return tuple(x / length for x in n) if length > 0.0 else None


def to_single(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def next_single(value, up):
    """The neighbouring single-precision value above (up) or below value, as nextafter in float."""
    if value == 0.0:
        tiny = struct.unpack("<f", struct.pack("<I", 1))[0]
        return tiny if up else -tiny
    bits = struct.unpack("<I", struct.pack("<f", value))[0]
    # Singles of one sign are ordered as their bits are; a negative one grows towards zero as its
    # bits shrink.
    away = up == (value > 0.0)
    return struct.unpack("<f", struct.pack("<I", bits + 1 if away else bits - 1))[0]


def remove(records, args):
    chance = random.Random(args.seed)
    kept = [r for r in records if chance.random() >= args.percent / 100.0]
    removed = len(records) - len(kept)
    kept += chance.sample(kept, round(len(kept) * args.repeats / 100.0))
    return kept, "removed %d of %d facets" % (removed, len(records))


def apart(records, args):
    draw = random.Random(args.seed)
    moved_copies = 0
    out = []
    for record in records:
        values = list(RECORD.unpack(record))
        for k in range(3):
            coordinates = values[3 + 3 * k:6 + 3 * k]
            if args.distance is not None:
                coordinates = [to_single(x + draw.uniform(-args.distance, args.distance)) for x in coordinates]
            elif draw.random() < args.chance:
                coordinates = [next_single(x, draw.random() < 0.5) for x in coordinates]
            else:
                continue
            moved_copies += 1
            values[3 + 3 * k:6 + 3 * k] = coordinates
        out.append(RECORD.pack(*values))
    return out, "moved %d of %d corner copies" % (moved_copies, 3 * len(records))


def bounds(records):
    low, high = [math.inf] * 3, [-math.inf] * 3
    for record in records:
        for corner in corners_of(record):
            low = [min(low[i], corner[i]) for i in range(3)]
            high = [max(high[i], corner[i]) for i in range(3)]
    return low, high


def wall_dropper(records, args, z_range, across=(None, None)):
    """A test that is true for the records of the side walls (within z_range, and across within
    the x and y ranges, when given)."""
    steepest = math.sin(math.radians(args.within))
    low, high = bounds(records)
    # note: corners are singles (1.2 is written 1.2000000477), and a height given in decimals
    # misses them by that much; a millionth of the part is far below any feature.
    slack = 1e-6 * max(high[i] - low[i] for i in range(3))

    def on_outer_face(corners):
        for axis in (0, 1):
            for side in (low[axis], high[axis]):
                if all(abs(c[axis] - side) <= slack for c in corners):
                    return True
        return False

    middle = [(low[i] + high[i]) / 2.0 for i in (0, 1)]

    def faces_in(corners, normal):
        # The normal's horizontal part against the way from the facet to the part's vertical middle.
        towards = [middle[i] - sum(c[i] for c in corners) / 3.0 for i in (0, 1)]
        return normal[0] * towards[0] + normal[1] * towards[1] > 0.0

    def within(corners, axis, bounds):
        return not bounds or all(bounds[0] - slack <= c[axis] <= bounds[1] + slack for c in corners)

    def drops(record):
        corners = corners_of(record)
        normal = unit_normal(corners)
        if normal is None or abs(normal[2]) > steepest:
            return False
        if not (within(corners, 2, z_range) and within(corners, 0, across[0]) and within(corners, 1, across[1])):
            return False
        if args.facing and faces_in(corners, normal) != (args.facing == "in"):
            return False
        return not args.outer or on_outer_face(corners)

    return drops


def drop_where(records, drops):
    kept = [r for r in records if not drops(r)]
    return kept, "removed %d of %d facets" % (len(records) - len(kept), len(records))


def span(text):
    """LOW:HIGH as two floats, or None for no text."""
    if not text:
        return None
    low, _, high = text.partition(":")
    return (float(low), float(high))


def band(records, args):
    return drop_where(records, wall_dropper(records, args, span(args.z), (span(args.x), span(args.y))))


def walls(records, args):
    return drop_where(records, wall_dropper(records, args, None))


def edges_of(records):
    """Every edge (its two corners' bytes, in order) with the records that hold it."""
    holders = {}
    for index, record in enumerate(records):
        keys = corner_keys(record)
        for k in range(3):
            edge = tuple(sorted((keys[k], keys[(k + 1) % 3])))
            holders.setdefault(edge, []).append(index)
    return holders


def sliver(records, args):
    holders = edges_of(records)
    candidates = []
    for index, record in enumerate(records):
        corners = corners_of(record)
        normal = unit_normal(corners)
        if normal is None:
            continue
        lengths = [math.dist(corners[k], corners[(k + 1) % 3]) for k in range(3)]
        longest = max(range(3), key=lambda k: lengths[k])
        keys = corner_keys(record)
        edge = tuple(sorted((keys[longest], keys[(longest + 1) % 3])))
        # The neighbour across the edge that leaves the facet's plane: a sliver inside a flat face
        # leaves a hole that any fill closes rightly.
        for other in holders[edge]:
            across = unit_normal(corners_of(records[other])) if other != index else None
            if across is not None and sum(a * b for a, b in zip(normal, across)) < math.cos(math.radians(1.0)):
                area = 0.5 * math.sqrt(sum(x * x for x in cross(corners)))
                height = 2.0 * area / lengths[longest]
                candidates.append((lengths[longest] / height, index, other))
                break
    candidates.sort(reverse=True)
    if len(candidates) < args.rank:
        sys.exit("damage_stl: only %d slivers along a bevel" % len(candidates))
    shape, thin, neighbour = candidates[args.rank - 1]
    kept = [r for i, r in enumerate(records) if i not in (thin, neighbour)]
    return kept, "removed 2 of %d facets: records %d and %d, the first %.1f times as long as high" % (
        len(records), thin, neighbour, shape)


def pairs(records, args, header):
    written = write_pairs(records, args, header, edge_pairs(records, lambda edge: True))
    print("wrote %d pairs of %d facets" % (written, len(records)))


def edge_pairs(records, keep):
    """The pairs of facets (record indices, the lower first) that share an edge for which keep(edge)
    holds, each once."""
    found = set()
    for edge, holders in edges_of(records).items():
        if not keep(edge):
            continue
        for i in range(len(holders)):
            for j in range(i + 1, len(holders)):
                pair = (min(holders[i], holders[j]), max(holders[i], holders[j]))
                if pair[0] != pair[1]:
                    found.add(pair)
    return sorted(found)


def write_pairs(records, args, header, found):
    """Writes each pair dropped as FOLDER/pair-NNNN.stl (a sample of N when asked) and pairs.txt."""
    if args.sample and args.sample < len(found):
        found = sorted(random.Random(args.seed).sample(found, args.sample))
    os.makedirs(args.target, exist_ok=True)
    with open(os.path.join(args.target, "pairs.txt"), "w") as names:
        for number, (first, second) in enumerate(found, 1):
            kept = [r for i, r in enumerate(records) if i != first and i != second]
            write_records(os.path.join(args.target, "pair-%04d.stl" % number), header, kept)
            shared = set(corner_keys(records[first])) & set(corner_keys(records[second]))
            point = min(struct.unpack("<3f", key) for key in shared)
            names.write("pair-%04d %d %d (%g, %g, %g)\n" % ((number, first, second) + point))
    return len(found)


def quads(records, args, header):
    low, high = bounds(records)
    middle = [(low[i] + high[i]) / 2.0 for i in (0, 1)]
    # note: OpenSCAD writes ASCII STL in six digits, so a corner's distance from the middle may
    # change by 1e-4 from one height to the next; another corner lies degrees away.
    slack = 1e-4 * max(high[i] - low[i] for i in range(3))

    def polar(key):
        x, y, z = struct.unpack("<3f", key)
        return math.hypot(x - middle[0], y - middle[1]), math.degrees(math.atan2(y - middle[1], x - middle[0])), z

    def turned(angle):
        return (angle + 180.0) % 360.0 - 180.0

    def side(edge, rate):
        # A side edge joins a corner to the same corner of the outline one step up: as far from
        # the middle, turned by the twist over its rise.
        (r0, a0, z0), (r1, a1, z1) = polar(edge[0]), polar(edge[1])
        return abs(r1 - r0) <= slack and abs(turned(a1 - a0 - rate * (z1 - z0))) <= 0.05

    def horizontal(edge):
        return struct.unpack("<3f", edge[0])[2] == struct.unpack("<3f", edge[1])[2]

    edges = [e for e in edges_of(records) if not horizontal(e)]
    rate = max((args.twist, -args.twist), key=lambda r: sum(1 for e in edges if side(e, r)))
    sides = {e for e in edges if side(e, rate)}
    if not sides:
        sys.exit("damage_stl: no side edge turns by %g degrees a unit" % args.twist)
    found = edge_pairs(records, lambda e: not horizontal(e) and e not in sides)
    written = write_pairs(records, args, header, found)
    print("wrote %d of %d quads of %d facets" % (written, len(found), len(records)))


def plane(records, args):
    dropped = set()
    for text in args.plane:
        axis, _, value = text.partition("=")
        k, at = "xyz".index(axis), float(value)
        lying = [i for i, r in enumerate(records) if all(c[k] == to_single(at) for c in corners_of(r))]
        dropped.update(lying[:args.count])
    kept = [r for i, r in enumerate(records) if i not in dropped]
    return kept, "removed %d of %d facets" % (len(dropped), len(records))


def speck(records, args):
    low, high = bounds(records)
    x, y, z = (low[0] + high[0]) / 2.0 + args.at, (low[1] + high[1]) / 2.0, (low[2] + high[2]) / 2.0
    o, a, b, c = (x, y, z), (x + 1.0, y, z), (x, y + 1.0, z), (x, y, z + 1.0)
    # Wound outward: each facet's corners run counter-clockwise seen from outside.
    facets = [(o, b, a), (o, a, c), (o, c, b), (a, b, c)]
    added = []
    for facet in facets:
        corners = [to_single(v) for corner in facet for v in corner]
        added.append(RECORD.pack(*(list(unit_normal(facet)) + corners + [0])))
    return records + added, "added a speck of 4 facets %g out" % args.at


def survey(records):
    holders = edges_of(records)
    open_edges = sum(1 for h in holders.values() if len(h) == 1)
    branching = sum(1 for h in holders.values() if len(h) >= 3)
    print("facets %d\nopen %d\nbranching %d" % (len(records), open_edges, branching))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("kind", choices=["remove", "apart", "band", "walls", "sliver", "pairs", "quads", "plane",
                                         "speck", "survey"])
    parser.add_argument("source")
    parser.add_argument("target", nargs="?")
    parser.add_argument("--sort", action="store_true")
    parser.add_argument("--percent", type=float, default=0.0)
    parser.add_argument("--seed", type=int, default=0)
    parser.add_argument("--repeats", type=float, default=0.0)
    parser.add_argument("--chance", type=float)
    parser.add_argument("--distance", type=float)
    parser.add_argument("--z")
    parser.add_argument("--x")
    parser.add_argument("--y")
    parser.add_argument("--facing", choices=["in", "out"])
    parser.add_argument("--twist", type=float)
    parser.add_argument("--plane", action="append", default=[])
    parser.add_argument("--count", type=int, default=1)
    parser.add_argument("--at", type=float)
    parser.add_argument("--within", type=float, default=1.0)
    parser.add_argument("--outer", action="store_true")
    parser.add_argument("--rank", type=int, default=1)
    parser.add_argument("--sample", type=int, default=0)
    args = parser.parse_args()
    if args.kind == "apart" and (args.chance is None) == (args.distance is None):
        parser.error("apart takes --chance or --distance")
    if args.kind == "band" and not (args.z or args.x or args.y):
        parser.error("band takes --z, --x or --y LOW:HIGH")
    if args.kind == "quads" and args.twist is None:
        parser.error("quads takes --twist DEGREES")
    if args.kind == "plane" and not args.plane:
        parser.error("plane takes --plane AXIS=VALUE")
    if args.kind == "speck" and args.at is None:
        parser.error("speck takes --at DISTANCE")
    if (args.kind == "survey") != (args.target is None):
        parser.error("survey takes a source alone, every other kind a target too")

    header, records = read_records(args.source)
    if args.sort:
        records.sort()
    if args.kind == "survey":
        survey(records)
        return
    if args.kind in ("pairs", "quads"):
        {"pairs": pairs, "quads": quads}[args.kind](records, args, header)
        return
    damaged, what = {"remove": remove, "apart": apart, "band": band, "walls": walls, "sliver": sliver,
                     "plane": plane, "speck": speck}[args.kind](records, args)
    write_records(args.target, header, damaged)
    print(what)


if __name__ == "__main__":
    main()
