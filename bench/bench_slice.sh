#!/usr/bin/env bash
# Slices a generated torus with bench_slice (contour merging on) and, on the same STL file and
# layer height, with PrusaSlicer (SLA export) and Slic3r (SVG export); prints wall time and peak
# memory of each and the time ratios. Installs prusa-slicer and slic3r when they are missing.
# Also checks Slic3r's contours against the mesh: the net layer areas times the layer height
# add up to the mesh volume.
#
# With --damaged it runs bench_slice alone on the torus and on copies of it with 30 % and 50 % of
# its facets removed at random (each facet dropped with that chance, seeds 30 and 50; REMOVED and
# SEED in the environment change them; REPEATS=P also writes P % of the kept facets a second time,
# at the end of the file), and prints tracing time (the least of RUNS runs, default 3) and slicing
# peak against those of the intact torus, how many layers are more than 1 % off the intact torus's
# cut (bench_slicetruth beside BENCH_SLICE), how many the slicer told as not true to the model, and
# how many of those off it did not tell. MESH=FILE in the environment damages that binary STL file
# instead of the torus (the scanned bunny, or `bench_meshgen torus`'s, which like the torus made here
# is written in surface order: ring after ring, neighbours on the surface near each other in the
# file).
#
# With --plate it runs bench_slice alone on plates of tubes (`bench_meshgen plate`, ACROSS x ACROSS
# tubes 10 high: layers of many contours), whole and with one facet turned over, without and with
# contour merging, and prints the tracing and merging times of each (the least of RUNS runs).
#
# With --memory it runs bench_slicememory (beside BENCH_SLICE) on the torus less half its facets
# (seed 50, as --damaged makes it): the resident memory after reading it, then after each of RUNS
# slicings in turn (default 4, contours merged), every slicer and its layers freed before the next, as repeated
# slice exports leave it.
#
#   bench/bench_slice.sh [--damaged] [TRIANGLES] [LAYER_HEIGHT] [BENCH_SLICE]
#   bench/bench_slice.sh --plate [ACROSS] [LAYER_HEIGHT] [BENCH_SLICE]
#   bench/bench_slice.sh --memory [TRIANGLES] [LAYER_HEIGHT] [BENCH_SLICE]
#   (defaults: 1000000 or 100, 0.05, build/bench/bench_slice)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/deps.sh"
if [ "${1:-}" = "--memory" ]; then
    shift
    triangles=${1:-1000000}
    height=${2:-0.05}
    memory=$(dirname "${3:-$root/build/bench/bench_slice}")/bench_slicememory
    [ -x "$memory" ] || { echo "bench_slice: $memory is not built" >&2; exit 1; }
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    python3 "$root/scripts/make-sample-stl.py" "$work/torus-0.stl" "$triangles" >/dev/null
    python3 "$root/bench/damage_stl.py" remove "$work/torus-0.stl" "$work/torus-50.stl" --percent 50 --seed 50 \
        >/dev/null
    echo "== torus of $triangles triangles less half, layer height $height mm, sliced ${RUNS:-4} times in turn"
    "$memory" "$work/torus-50.stl" "$height" "${RUNS:-4}" --merge 2>/dev/null
    exit 0
fi
damaged=0
if [ "${1:-}" = "--damaged" ]; then
    damaged=1
    shift
fi
if [ "${1:-}" = "--plate" ]; then
    shift
    across=${1:-100}
    height=${2:-0.05}
    ours=${3:-$root/build/bench/bench_slice}
    meshgen=$(dirname "$ours")/bench_meshgen
    [ -x "$ours" ] && [ -x "$meshgen" ] || { echo "bench_slice: $ours or $meshgen is not built" >&2; exit 1; }
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    echo "== plate of $across x $across tubes, layer height $height mm"
    printf "%-22s %-7s %9s %9s %7s\n" plate merge tracing merging layers
    for turned in 0 1; do
        "$meshgen" plate "$across" "$turned" "$work/plate.stl" >/dev/null
        for merge in "" --merge; do
            best=""
            for ((run = 0; run < ${RUNS:-3}; run++)); do
                "$ours" "$work/plate.stl" "$height" "$work/plate.slc" $merge >"$work/log" 2>/dev/null ||
                    { echo "bench_slice: failed on the plate" >&2; exit 1; }
                best=$(awk -v best="$best" '$1 == "tracing" { t = $2 } $1 == "merging" { m = $2 }
                    $1 == "layers" && NF > 2 { l = $2 }
                    END { split(best, b, " "); print best == "" || t + m < b[1] + b[2] ? t " " m " " l : best }' \
                    "$work/log")
            done
            read -r tracing merging layers <<<"$best"
            awk -v p="$([ $turned = 1 ] && echo "one facet turned over" || echo whole)" \
                -v m="$([ -n "$merge" ] && echo on || echo off)" -v t="$tracing" -v g="$merging" -v l="$layers" \
                'BEGIN { printf "%-22s %-7s %7.3f s %7.3f s %7s\n", p, m, t, g, l }'
        done
    done
    exit 0
fi
triangles=${1:-1000000}
height=${2:-0.05}
ours=${3:-$root/build/bench/bench_slice}
[ -x "$ours" ] || { echo "bench_slice: $ours is not built" >&2; exit 1; }

if [ $damaged = 1 ]; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    if [ -n "${MESH:-}" ]; then
        cp "$MESH" "$work/torus-0.stl"
        name=$(basename "$MESH")
    else
        python3 "$root/scripts/make-sample-stl.py" "$work/torus-0.stl" "$triangles"
        name="torus of $triangles triangles"
    fi
    for percent in ${REMOVED:-30 50}; do
        python3 "$root/bench/damage_stl.py" remove "$work/torus-0.stl" "$work/torus-$percent.stl" \
            --percent "$percent" --seed "${SEED:-$percent}" --repeats "${REPEATS:-0}" >/dev/null
    done
    echo "== $name, layer height $height mm, facets removed at random"
    truth=${BENCH_TRUTH:-$root/build/bench/bench_slicetruth}
    [ -x "$truth" ] || { echo "bench_slice: $truth is not built" >&2; exit 1; }
    printf "%-9s %9s %10s %9s %13s %9s %11s %6s %7s\n" removed facets tracing /intact "slicing peak" /mesh \
        "layers off" told untold
    intact=""
    for percent in 0 ${REMOVED:-30 50}; do
        # The least tracing time of the runs: on a shared machine one run may take a fifth longer.
        tracing=""
        for ((run = 0; run < ${RUNS:-3}; run++)); do
            "$ours" "$work/torus-$percent.stl" "$height" "$work/torus-$percent.slc" --merge \
                --told "$work/told-$percent.txt" >"$work/log" 2>/dev/null ||
                { echo "bench_slice: failed on $percent % removed" >&2; exit 1; }
            tracing=$(awk -v least="$tracing" '$1 == "tracing" { print least == "" || $2 < least ? $2 : least }' \
                "$work/log")
        done
        "$truth" "$work/torus-$percent.slc" "$work/torus-0.stl" "$work/told-$percent.txt" >>"$work/log"
        [ -n "$intact" ] || intact=$tracing
        awk -v p="$percent" -v t="$tracing" -v i="$intact" '
            $1 == "facets" { facets = $2 }
            $1 == "slicing" && $2 == "peak" { peak = $3; sub(/\)/, "", $NF); ratio = $NF }
            $1 == "layers" && NF == 2 { layers = $2 }
            $1 == "layers" && $3 ~ /^\(/ { told = substr($3, 2) }
            $1 == "layers" && $2 == "off" { off = $NF }
            $1 == "off," && $2 == "not" { untold = $4 }
            END { printf "%7s %% %9d %8.3f s %9.2f %9.1f MiB %9s %5d/%-5d %6s %7s\n", p, facets, t, t / i, peak,
                         ratio, off, layers, told == "" ? "-" : told, untold }' "$work/log"
    done
    exit 0
fi

quarn_install_commands prusa-slicer slic3r

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work HOME=$work

# measure LABEL COMMAND...: runs the command with its output in a log; prints time and peak memory.
measure() {
    local label=$1
    shift
    if ! /usr/bin/time -f "%e %M" -o "$work/time" "$@" >"$work/$label.log" 2>&1; then
        echo "bench_slice: $label failed" >&2
        tail -n 20 "$work/$label.log" >&2
        exit 1
    fi
    local seconds kib
    read -r seconds kib <"$work/time"
    awk -v l="$label" -v s="$seconds" -v k="$kib" 'BEGIN { printf "%-14s %8.2f s   peak %8.1f MiB\n", l, s, k / 1024 }'
    echo "$seconds" >"$work/$label.seconds"
}

python3 "$root/scripts/make-sample-stl.py" "$work/model.stl" "$triangles"
echo "== $triangles triangles, layer height $height mm"

measure quarn "$ours" "$work/model.stl" "$height" "$work/model.slc" --merge
measure prusa-slicer prusa-slicer --printer-technology SLA --export-sla --layer-height "$height" \
    --bed-shape 0x0,150x0,150x150,0x150 --display-width 150 --display-height 150 \
    --supports-enable=0 --pad-enable=0 -o "$work/model.sl1" "$work/model.stl"
measure slic3r slic3r --export-svg --layer-height "$height" --first-layer-height "$height" \
    -o "$work/model.svg" "$work/model.stl"
echo "-- bench_slice's own figures"
cat "$work/quarn.log"

# Net area of each Slic3r layer (contours count positive, holes negative) times the layer height,
# against the mesh volume that bench_slice printed.
python3 - "$work/model.svg" "$height" "$work/quarn.log" <<'EOF'
import re
import sys

svg, height, log = open(sys.argv[1]).read(), float(sys.argv[2]), open(sys.argv[3]).read()
mesh = float(re.search(r"mesh volume ([-0-9.e+]+)", log).group(1))
total = 0.0
for polygon in re.finditer(r'<polygon[^>]*points="([^"]*)"[^>]*>', svg):
    tag = polygon.group(0)
    xy = [float(v) for v in re.split(r"[ ,]+", polygon.group(1).strip())]
    pts = list(zip(xy[0::2], xy[1::2]))
    area = 0.0
    for i in range(len(pts)):
        x0, y0 = pts[i - 1]
        x1, y1 = pts[i]
        area += x0 * y1 - x1 * y0
    area = abs(area) / 2.0
    total += -area if 'hole' in tag else area
volume = total * height
print("slic3r layer volume %.6f   mesh volume %.6f   relative difference %.2e"
      % (volume, mesh, abs(volume - mesh) / abs(mesh)))
EOF

awk -v q="$(cat "$work/quarn.seconds")" -v p="$(cat "$work/prusa-slicer.seconds")" \
    -v s="$(cat "$work/slic3r.seconds")" 'BEGIN {
    printf "time: quarn / prusa-slicer %.2f, quarn / slic3r %.2f\n", q / p, q / s
}'
