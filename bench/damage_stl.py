#!/usr/bin/env python3
"""Writes binary STL files of the facets of another (ASCII or binary), damaged as meshes come damaged.

    damage_stl.py remove SOURCE TARGET --percent P --seed S [--sort] [--repeats R]
    damage_stl.py apart  SOURCE TARGET (--chance C | --distance D) --seed S [--sort]
    damage_stl.py band   SOURCE TARGET --z LOW:HIGH [--within DEGREES] [--outer] [--sort]
    damage_stl.py walls  SOURCE TARGET [--within DEGREES] [--outer] [--sort]
    damage_stl.py sliver SOURCE TARGET [--rank K] [--sort]
    damage_stl.py pairs  SOURCE FOLDER [--sample N] [--seed S] [--sort]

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
corners all lie within LOW <= z <= HIGH: a band of side wall lost. walls: every such facet at any
height. --outer keeps to the facets that lie in one of the four vertical faces of the part's bounds
(a box's outer walls, not its inner ones).

sliver: drops the K-th thinnest facet (by its longest edge against its height over that edge;
default the thinnest) whose neighbour across its longest edge does not lie in its plane, and that
neighbour: a sliver along the edge of a bevel, found by shape so that it works on any export.

pairs: writes every pair of facets that share an edge (corners equal to the bit), each pair
dropped, as FOLDER/pair-0001.stl and on (or a sample of N pairs drawn from S), and FOLDER/pairs.txt,
which names each file's two facets by their records (from 0) and one corner of their shared edge.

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


def wall_dropper(records, args, z_range):
    """A test that is true for the records of the side walls (within z_range, when given)."""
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

    def drops(record):
        corners = corners_of(record)
        normal = unit_normal(corners)
        if normal is None or abs(normal[2]) > steepest:
            return False
        if z_range and not all(z_range[0] - slack <= c[2] <= z_range[1] + slack for c in corners):
            return False
        return not args.outer or on_outer_face(corners)

    return drops


def drop_where(records, drops):
    kept = [r for r in records if not drops(r)]
    return kept, "removed %d of %d facets" % (len(records) - len(kept), len(records))


def band(records, args):
    low, _, high = args.z.partition(":")
    return drop_where(records, wall_dropper(records, args, (float(low), float(high))))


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
    found = set()
    for edge, holders in edges_of(records).items():
        for i in range(len(holders)):
            for j in range(i + 1, len(holders)):
                pair = (min(holders[i], holders[j]), max(holders[i], holders[j]))
                if pair[0] != pair[1] and pair not in found:
                    found.add(pair)
    found = sorted(found)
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
    print("wrote %d pairs of %d facets" % (len(found), len(records)))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("kind", choices=["remove", "apart", "band", "walls", "sliver", "pairs"])
    parser.add_argument("source")
    parser.add_argument("target")
    parser.add_argument("--sort", action="store_true")
    parser.add_argument("--percent", type=float, default=0.0)
    parser.add_argument("--seed", type=int, default=0)
    parser.add_argument("--repeats", type=float, default=0.0)
    parser.add_argument("--chance", type=float)
    parser.add_argument("--distance", type=float)
    parser.add_argument("--z")
    parser.add_argument("--within", type=float, default=1.0)
    parser.add_argument("--outer", action="store_true")
    parser.add_argument("--rank", type=int, default=1)
    parser.add_argument("--sample", type=int, default=0)
    args = parser.parse_args()
    if args.kind == "apart" and (args.chance is None) == (args.distance is None):
        parser.error("apart takes --chance or --distance")
    if args.kind == "band" and not args.z:
        parser.error("band takes --z LOW:HIGH")

    header, records = read_records(args.source)
    if args.sort:
        records.sort()
    if args.kind == "pairs":
        pairs(records, args, header)
        return
    damaged, what = {"remove": remove, "apart": apart, "band": band, "walls": walls,
                     "sliver": sliver}[args.kind](records, args)
    write_records(args.target, header, damaged)
    print(what)


if __name__ == "__main__":
    main()
