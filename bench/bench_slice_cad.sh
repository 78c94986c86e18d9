#!/usr/bin/env bash
# Slices parts exported from a CAD program (OpenSCAD, installed when missing; the models are in
# bench/cad) with facets removed at random, and holds every layer to the cut of the intact part
# (bench_slicetruth): how many layers are more than 1 % off and not told, how many the slicer told,
# and how many of those it told were right all the same (false alarms). Each facet is dropped with
# the given chance, drawn by Python's `random` from the seed; every run slices with and without
# contour merging.
#
#   bench/bench_slice_cad.sh [-p "PARTS"] [-r "PERCENTS"] [-s "SEEDS"] [-t THICKNESS] [-b BENCH_DIR]
#
#   PARTS     of box bracket cup nut shaft pipe block (default: all)
#   PERCENTS  shares of facets removed (default: 2 5 10 20 30 50)
#   SEEDS     (default: 1 2 3 4 5 6 7 8)
#   THICKNESS layer height in mm (default 0.2)
#   BENCH_DIR the folder of bench_slice and bench_slicetruth (default build/bench)
#
# Prints a line per part and share (summed over seeds and both merge settings) and the totals;
# with -v, also each run whose layers were off and untold.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/deps.sh"
parts="box bracket cup nut shaft pipe block"
percents="2 5 10 20 30 50"
seeds="1 2 3 4 5 6 7 8"
thickness=0.2
bench=$root/build/bench
verbose=0
while getopts "p:r:s:t:b:v" option; do
    case $option in
    p) parts=$OPTARG ;;
    r) percents=$OPTARG ;;
    s) seeds=$OPTARG ;;
    t) thickness=$OPTARG ;;
    b) bench=$(cd "$OPTARG" && pwd) ;;
    v) verbose=1 ;;
    *) sed -n '2,18p' "$0" >&2; exit 2 ;;
    esac
done
for program in bench_slice bench_slicetruth; do
    [ -x "$bench/$program" ] || { echo "bench_slice_cad: $bench/$program is not built" >&2; exit 1; }
done
quarn_install_commands openscad

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Writes the binary STL file TARGET of the facets of SOURCE (ASCII or binary), each dropped with
# the chance PERCENT / 100 drawn from SEED. OpenSCAD writes the same facets in an order of its own
# from run to run: the draw goes by a fixed order.
damage() {
    python3 "$root/bench/drop_facets.py" "$@" --sort
}

printf "%-8s %8s %6s %6s %8s %8s %8s %8s\n" part removed runs facets layers "off,untold" told "told,true"
all_layers=0 all_untold=0 all_told=0 all_right=0
for part in $parts; do
    scad=$root/bench/cad/$part.scad
    [ -f "$scad" ] || { echo "bench_slice_cad: no model $scad" >&2; exit 1; }
    openscad -o "$work/$part.stl" "$scad" >/dev/null 2>&1 || { echo "bench_slice_cad: openscad failed on $part" >&2; exit 1; }
    damage "$work/$part.stl" "$work/$part-0.stl" 0 0
    for percent in $percents; do
        runs=0 layers=0 off=0 untold=0 told=0 facets=0
        for seed in $seeds; do
            damage "$work/$part-0.stl" "$work/cut.stl" "$percent" "$seed"
            for merge in "" --merge; do
                if ! "$bench/bench_slice" "$work/cut.stl" "$thickness" "$work/cut.slc" $merge \
                    --told "$work/told.txt" >"$work/log" 2>"$work/err"; then
                    # No layer at all: every layer of the part is lost, and told.
                    runs=$((runs + 1))
                    continue
                fi
                "$bench/bench_slicetruth" "$work/cut.slc" "$work/$part-0.stl" "$work/told.txt" >"$work/truth"
                read -r n f o u t < <(awk '
                    $1 == "facets" && NF == 2 { f = $2 }
                    FILENAME ~ /truth/ && $1 == "layers" && NF == 2 { n = $2 }
                    $1 == "layers" && $2 == "off" { o = $NF }
                    $1 == "off," && $2 == "not" { u = $4; t = $6 + 0 }
                    END { print n + 0, f + 0, o + 0, u + 0, t + 0 }' "$work/log" "$work/truth")
                runs=$((runs + 1)) layers=$((layers + n)) off=$((off + o)) untold=$((untold + u))
                told=$((told + t)) facets=$f
                if [ $verbose = 1 ] && [ "$u" -gt 0 ]; then
                    echo "    $part less $percent %, seed $seed${merge:+, merged}: $u of $n layers off and untold"
                    grep worst "$work/truth" | sed 's/^/        /'
                fi
            done
        done
        # Told layers that were off are those off less those untold.
        right=$((told - (off - untold)))
        printf "%-8s %6s %% %6d %6d %8d %10d %8d %8d\n" "$part" "$percent" "$runs" "$facets" "$layers" \
            "$untold" "$told" "$right"
        all_layers=$((all_layers + layers)) all_untold=$((all_untold + untold)) all_told=$((all_told + told))
        all_right=$((all_right + right))
    done
done
printf "%-8s %8s %6s %6s %8d %10d %8d %8d\n" all "" "" "" "$all_layers" "$all_untold" "$all_told" "$all_right"
