#!/usr/bin/env python3
"""Writes a binary STL file of the facets of another (ASCII or binary), each dropped at random.

    drop_facets.py SOURCE TARGET PERCENT SEED [--sort] [--repeats R]

Each facet is dropped with the chance PERCENT / 100, drawn by Python's `random` from SEED, in the
order of the file, or with --sort in the order of the records' bytes (for exporters that write the
same facets in an order of their own from run to run). --repeats R writes R % of the kept facets a
second time, at the end. Binary records stand alone (50 bytes, corners by value), so the facets
kept still share bit-identical corners with their neighbours.
"""
import argparse
import random
import struct

parser = argparse.ArgumentParser()
parser.add_argument("source")
parser.add_argument("target")
parser.add_argument("percent", type=float)
parser.add_argument("seed", type=int)
parser.add_argument("--sort", action="store_true")
parser.add_argument("--repeats", type=float, default=0.0)
args = parser.parse_args()

data = open(args.source, "rb").read()
header = b"\0" * 80
records = []
if data.lstrip().startswith(b"solid") and b"facet" in data[:1000]:
    corners = []
    for line in data.decode("ascii").splitlines():
        words = line.split()
        if words and words[0] == "vertex":
            corners.append(tuple(float(w) for w in words[1:4]))
            if len(corners) == 3:
                flat = [c for corner in corners for c in corner]
                records.append(struct.pack("<12fH", 0, 0, 0, *flat, 0))
                corners = []
else:
    header = data[:80]
    count = struct.unpack_from("<I", data, 80)[0]
    records = [data[84 + 50 * i:134 + 50 * i] for i in range(count)]
if args.sort:
    records.sort()
chance = random.Random(args.seed)
kept = [r for r in records if chance.random() >= args.percent / 100.0]
kept += chance.sample(kept, round(len(kept) * args.repeats / 100.0))
with open(args.target, "wb") as out:
    out.write(header + struct.pack("<I", len(kept)) + b"".join(kept))
