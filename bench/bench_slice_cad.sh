#!/usr/bin/env bash
# Slices parts exported from a CAD program (OpenSCAD, installed when missing; the models are in
# bench/cad), damaged as such files come damaged, and holds every layer to the cut of the intact
# part (bench_slicetruth): how many layers are more than 1 % off and not told, how many are missing
# (heights where the intact part has material but the run wrote no layer, or one without area; a
# run that made no layer at all misses every one), how many the slicer told, how many of those were
# right all the same (false alarms), the runs refused and why, whether what they said was so, and the
# slicing time.
#
#   bench/bench_slice_cad.sh [-q] [-p "PARTS"] [-k "KINDS"] [-r "PERCENTS"] [-s "SEEDS"]
#                            [-a "APART"] [-e "APART_SEEDS"] [-n PAIRS] [-l SLIVERS] [-H "HOLES"]
#                            [-Q QUADS] [-t THICKNESS] [-b BENCH_DIR] [-m MEASURE_DIR] [-c CORES] [-v]
#
#   PARTS    of rail chamfer rounded screw tray gear rod text slotbore fillet notched touching
#            box bracket cup nut shaft pipe block torus (default: these, "old"), and of fin
#            twisttube countersunk vase cavity clip lattice farlattice hinge spring vertex
#            minkfillet boxes ("new": parts whose walls, lost whole, leave rims that flat caps
#            close, twisted walls, cavities, parts that touch at a corner, a far speck); "all" for
#            both
#   KINDS    of intact remove apart pairs band walls sliver holes quads speck (default: all).
#            Every part runs the kinds that fit it: the torus runs intact and holes only, quads
#            runs on the twisted parts (twisttube, vase), speck on the boxes, the others all the
#            rest.
#     intact  the part as exported; nothing should be told
#     remove  each facet dropped with a chance of PERCENT %, per seed
#     apart   the part whole, its facets written apart: APART cases of ulp/10, ulp/100, ulp/1 (one
#             corner copy in 10, in 100, or all, moved by a unit in the last place of single
#             precision per coordinate) and 1e-5, 1e-4 (every copy moved by up to that many mm),
#             per seed of APART_SEEDS; nothing should be told
#     pairs   each pair of facets that share an edge removed, one run per pair, without merging:
#             all pairs of parts of up to 250 facets, a sample of PAIRS of the larger ones
#     band    the side walls within a height range given per part below (a screw's shank), lost;
#             a case is a height range LOW:HIGH, "outer", or words joined by commas: z=LOW:HIGH,
#             x=LOW:HIGH, y=LOW:HIGH (the corners' bounds), in or out (the walls facing the part's
#             vertical middle, or away), <DEG (walls within DEG of the vertical; else the part's,
#             below), outer; a case ending in +P% then removes P % of the rest, per seed
#             (a tube less a band of its outer wall and 5 % more)
#     walls   every facet whose normal lies within a degree of the horizontal (60 for the rod's
#             thread flanks), lost
#     sliver  the SLIVERS thinnest facets along a bevel, each with its neighbour across its long
#             edge, one pair a run
#     quads   the two facets of one skew quad of a twisted wall, one run per quad, without
#             merging: QUADS of them drawn (or "all")
#     speck   the two boxes 1 apart, each less one facet of the walls that face each other
#             (two), and the same beside a speck of four facets 1e6 out (two+speck), and the
#             boxes whole beside the speck (speck), held to the boxes with the speck
#     holes   the torus (radius 30 round 10, 400 x 400 quads) less squares of HOLE quads every
#             EVERY quads (HOLES of HOLE/EVERY), held to the whole torus; then the slicing time of
#             the 16/20 torus (400 holes of 64 corners) on 1, 2 and all processors
#   PERCENTS  shares of facets removed (default: 2 5 10 20 30 50)
#   SEEDS     of remove (default: 1 2 3 4 5 6 7 8)
#   APART     (default: ulp/10 ulp/100 ulp/1 1e-5 1e-4)
#   APART_SEEDS (default: 1 2 3 4: every corner copy is drawn, so a seed changes less than
#             in remove, where it draws which facets go)
#   PAIRS     pairs sampled from a part of more than 250 facets, or "all" (default 40)
#   SLIVERS   (default 6)
#   QUADS     quads drawn from a twisted part, or "all" (default 240: all of the tube's)
#   HOLES     (default: 8/10 12/20 16/20 24/40)
#   THICKNESS layer height in mm (default 0.2, and 0.1 for the fin, whose wall is 0.6 thin)
#   BENCH_DIR the folder of the bench_slice to measure (default build/bench), such as another
#             build's; MEASURE_DIR that of bench_slicetruth and bench_meshgen (default
#             build/bench of this tree), so that the truth stays the same whatever is measured
#   CORES     runs bench_slice on the first CORES processors only (taskset)
#   -q        a quicker subset: rail chamfer screw tray gear box torus, seeds 1 2, 5 and 30 %,
#             ulp/10 and 1e-4 at seed 1, 20 pairs a part, holes 8/10 and 16/20 (two or three
#             minutes, where the whole run takes about 18 on two processors)
#   -v        lists each run with layers off and untold, or missing, and its worst layers
#
# Prints a line per part, kind and case (summed over seeds, pairs or ranks and both merge settings)
# as it goes, then the same summed per kind, per part and in all. Its columns: runs; lost, the facets
# a run lacks (mean); layers written; off,untold, layers more than 1 % off the intact part's cut and
# not told; missing, and miss,untold of them (a layer never written is never told); told; told,true,
# told but within 1 % all the same; refused, runs that made no layer; time s, bench_slice's slicing
# total (tables and extraction) summed; said, what the runs said and how many said it (the
# refusal's first words, or the causes the warning named: holes, inside out, too small, ...); faulty,
# runs that wrote layers with one off or missing and untold; wrong, runs that named a cause that is not so: every
# case here is made of facets facing outward, held once, near the origin, so "inside out" and "held
# twice" are never so, "very small" never (no part is), "branching" only on parts with an edge
# of three facets or more, "holes" only where a facet was lost or a corner moved, "far from the
# origin" or "very large" only beside the speck. The old run, the seven first
# parts less 2 to 50 % of their facets, is `-p "box bracket cup nut shaft pipe block" -k remove`.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/deps.sh"
old_parts="rail chamfer rounded screw tray gear rod text slotbore fillet notched touching box bracket cup nut shaft pipe block torus"
new_parts="fin twisttube countersunk vase cavity clip lattice farlattice hinge spring vertex minkfillet boxes"
parts=$old_parts
kinds="intact remove apart pairs band walls sliver holes quads speck"
percents="2 5 10 20 30 50"
seeds="1 2 3 4 5 6 7 8"
apart_cases="ulp/10 ulp/100 ulp/1 1e-5 1e-4"
apart_seeds="1 2 3 4"
pair_sample=40
slivers=6
quad_sample=240
hole_cases="8/10 12/20 16/20 24/40"
thickness=""
bench=$root/build/bench
measure=$root/build/bench
cores=""
verbose=0
while getopts "qp:k:r:s:a:e:n:l:Q:H:t:b:m:c:vh" option; do
    case $option in
    q)
        parts="rail chamfer screw tray gear box torus" seeds="1 2" percents="5 30"
        apart_cases="ulp/10 1e-4" apart_seeds=1 pair_sample=20 hole_cases="8/10 16/20"
        ;;
    p) parts=$OPTARG ;;
    k) kinds=$OPTARG ;;
    r) percents=$OPTARG ;;
    s) seeds=$OPTARG ;;
    a) apart_cases=$OPTARG ;;
    e) apart_seeds=$OPTARG ;;
    n) pair_sample=$OPTARG ;;
    l) slivers=$OPTARG ;;
    Q) quad_sample=$OPTARG ;;
    H) hole_cases=$OPTARG ;;
    t) thickness=$OPTARG ;;
    b) bench=$(cd "$OPTARG" && pwd) ;;
    m) measure=$(cd "$OPTARG" && pwd) ;;
    c) cores=$OPTARG ;;
    v) verbose=1 ;;
    *) sed -n '2,/^set -euo/p' "$0" | sed '$d' >&2; exit 2 ;;
    esac
done
parts=$(for part in $parts; do
    case $part in
    old) echo "$old_parts" ;;
    new) echo "$new_parts" ;;
    all) echo "$old_parts $new_parts" ;;
    *) echo "$part" ;;
    esac
done | xargs)
[ -x "$bench/bench_slice" ] || { echo "bench_slice_cad: $bench/bench_slice is not built" >&2; exit 1; }
for program in bench_slicetruth bench_meshgen; do
    [ -x "$measure/$program" ] || { echo "bench_slice_cad: $measure/$program is not built" >&2; exit 1; }
done
quarn_install_commands openscad
# The lettering names its font, so that its facets are the same wherever the font is installed.
if [[ " $parts " == *" text "* ]] && ! fc-list 2>/dev/null | grep -q "DejaVu Sans:style=Bold"; then
    quarn_apt_install fonts-dejavu-core
fi
pin=()
[ -z "$cores" ] || pin=(taskset -c "0-$((cores - 1))")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
records=$work/records.tsv
: >"$records"

# The bands of side wall that the band kind takes from a part: LOW:HIGH in mm, or outer (the walls
# on the part's bounds, a box's outer walls and not its inner ones).
bands_of() {
    case $1 in
    screw) echo "0:20 20:27.5" ;; # the shank; the head's side
    tray) echo "outer" ;;
    pipe) echo "4:40" ;;          # the pipe above its flange
    rail) echo "4:16" ;;          # the ribs' and the rail's sides
    text) echo "1.2:4 0:1.2" ;;   # the letters' sides; the base plate's
    fillet) echo "0:4" ;;
    slotbore) echo "10:20" ;;     # the slot's sides
    notched) echo "8:12" ;;       # the step's
    block) echo "3:17" ;;         # between the chamfers
    rod) echo "4:12" ;;           # the thread's middle
    bracket) echo "0:6" ;;        # the plate's edge and holes
    fin) echo "x=0:0.6" ;;        # the fin's four sides, the one at x = 0 one face with the base's
    twisttube) echo "z=10:20,in z=10:20,out z=10:20,out+5%" ;; # the inner wall, the outer wall
    countersunk) echo "z=0:1.6,in z=1.6:4,in,<60" ;;          # the bore's 64 facets, the cone's 96
    vase) echo "z=10:20,in" ;;    # the inner wall over 10 mm
    cavity) echo "z=12:18,in,<80 outer+5%" ;;                  # a band of the sphere; the outer walls
    clip) echo "x=4:7,z=3:23" ;;  # the cantilever's sides and the hook's
    # an upright strut between two nodes; the diagonal brace in its first cell
    lattice) echo "x=9:10.6,y=9:10.6,z=1.6:9 x=1.6:9,y=0:1.6,z=1.6:9,<50" ;;
    hinge) echo "x=-3:3,y=-3:3,z=6:9" ;;                      # the middle knuckle
    minkfillet) echo "x=4:7,y=4:16,z=4:7,<89" ;;              # the fillet
    esac
}
# The twist of a twisted part's walls, in degrees per mm of height.
twist_of() {
    case $1 in
    twisttube) echo 2 ;;
    vase) echo 2.25 ;;
    esac
}
# The layer height of a part unless -t gives one.
thickness_of() {
    case $1 in
    fin) echo "${thickness:-0.1}" ;;
    *) echo "${thickness:-0.2}" ;;
    esac
}
# band_damage CASE SEED TARGET: the band of CASE (see the head) dropped from the intact part, and
# the share after its + removed at SEED.
band_damage() {
    local case=$1 seed=$2 target=$3 spec=${1%%+*} arguments=() word within
    within=$(walls_within "$part")
    if [ "$spec" = outer ]; then
        arguments=(walls --outer)
    elif [[ $spec != *=* && $spec != *,* && $spec != in && $spec != out ]]; then
        arguments=(band --z="$spec")
    else
        arguments=(band)
        for word in ${spec//,/ }; do
            case $word in
            [xyz]=*) arguments+=("--${word%%=*}=${word#*=}") ;;
            in | out) arguments+=(--facing "$word") ;;
            outer) arguments+=(--outer) ;;
            "<"*) within=${word#<} ;;
            *) echo "bench_slice_cad: no band word $word" >&2; exit 1 ;;
            esac
        done
    fi
    [ "${arguments[0]}" = band ] && [[ " ${arguments[*]} " != *" --"[xyz]=* ]] && arguments+=(--z=-1e30:1e30)
    if [ "$case" = "$spec" ]; then
        damage "${arguments[@]:0:1}" "$intact" "$target" "${arguments[@]:1}" --within "$within"
    else
        damage "${arguments[@]:0:1}" "$intact" "$work/band.stl" "${arguments[@]:1}" --within "$within"
        local share=${case#*+}
        damage remove "$work/band.stl" "$target" --percent "${share%\%}" --seed "$seed" --sort
    fi
}
# How far from the horizontal the normals of a part's walls lie, in degrees.
walls_within() {
    case $1 in
    rod) echo 60 ;; # the flanks of a thread of 2.5 mm on a rod of 8 mm lean about 55 degrees
    twisttube | vase) echo 60 ;; # the twist leans their walls by up to 25 degrees
    *) echo 1 ;;
    esac
}
small_part=250

# note: where a version manager puts a shim of its own first in the path, starting python3 through
# it took a second a call, ten times the damage itself; the interpreter is found once.
python=$(python3 -c 'import sys; print(sys.executable)')
damage() {
    "$python" "$root/bench/damage_stl.py" "$@" >/dev/null
}

# slice PART KIND CASE LABEL MESH TRUTH MERGE: one run of bench_slice on MESH, held to the intact
# TRUTH; appends its record (see the awk below for the fields).
slice() {
    local part=$1 kind=$2 case=$3 label=$4 mesh=$5 truth=$6 merge=$7 refused=0 holed=1 far=0
    # A run lacks no facet and moves no corner only intact, or beside the speck alone.
    [ "$kind" != intact ] && [ "$case" != speck ] || holed=0
    [[ $case != *speck* ]] || far=1
    if "${pin[@]}" "$bench/bench_slice" "$mesh" "$part_thickness" "$work/cut.slc" $merge --told "$work/told.txt" \
        >"$work/log" 2>"$work/err"; then
        "$measure/bench_slicetruth" "$work/cut.slc" "$truth" "$work/told.txt" >"$work/truth"
    else
        refused=1
        "$measure/bench_slicetruth" --none "$part_thickness" "$truth" >"$work/truth"
    fi
    awk -v part="$part" -v kind="$kind" -v cut="$case" -v label="$label" -v merged="${merge:+1}" \
        -v refused=$refused -v intact="$intact_facets" -v records="$records" -v verbose=$verbose \
        -v branching="$branching" -v holed="$holed" -v far="$far" '
        FILENAME ~ /log$/ && $1 == "facets" { facets = $2 }
        FILENAME ~ /log$/ && $1 == "slicing" && $2 == "total" { seconds = $3 }
        FILENAME ~ /truth$/ && $1 == "layers" && NF == 2 { layers = $2 }
        FILENAME ~ /truth$/ && $1 == "layers" && $2 == "off" { off = $NF }
        FILENAME ~ /truth$/ && $1 == "off," && $2 == "not" { untold = $4; told = $6 + 0 }
        FILENAME ~ /truth$/ && $1 == "missing" && $2 == "layers" { missing = $3 }
        FILENAME ~ /truth$/ && $1 == "missing," && $2 == "not" { unsaid = $4 }
        FILENAME ~ /truth$/ && ($1 == "untold" || ($1 == "missing" && $2 == "at")) { worst = worst "        " $0 "\n" }
        # What the run said: the first words of its refusal, or the causes its warning names.
        FILENAME ~ /err$/ && /^bench_slice: / && !/^bench_slice: slicing / {
            text = substr($0, 14)
            # Causes that are not so in any case made here (see the head).
            if (text ~ /inside out|held twice|twice, once turned/ || (text ~ /very small/ && !refused) ||
                (!refused && text ~ /not all true to the model:.*branching/ && !branching) ||
                (!refused && text ~ /not all true to the model:.*holes/ && !holed) ||
                (!refused && text ~ /not all true to the model:.*(far from the origin|very large)/ && !far))
                wrong = 1
            if (refused) {
                sub(/^No layer was made: /, "", text)
                n = split(text, word, " ")
                said = "refused: " word[1]
                for (i = 2; i <= 5 && i <= n; ++i)
                    said = said " " word[i]
                sub(/[,.;:]$/, "", said)
            } else if (sub(/^.*not all true to the model: /, "", text)) {
                sub(/\. .*$/, "", text)
                said = ""
                if (text ~ /holes/) said = said "+holes"
                if (text ~ /branching/) said = said "+branching"
                if (text ~ /inside out/) said = said "+inside out"
                if (text ~ /very small/) said = said "+too small"
                if (text ~ /too fine/) said = said "+too fine"
                if (text ~ /very large/) said = said "+too large"
                if (text ~ /thinner/) said = said "+thin layers"
                if (text ~ /graze|cuts little|cut little/) said = said "+grazing"
                if (text ~ /far from the origin/) said = said "+far"
                if (text ~ /held twice/) said = said "+twice"
                said = substr(said, 2)
            } else {
                said = text
            }
        }
        END {
            lost = facets == "" ? 0 : intact - facets
            printf "%s\t%s\t%s\t%s\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%.4f\t%d\t%s\t%d\n", part, kind, cut, label,
                merged, lost, layers, off, untold, missing, unsaid, told, seconds, refused, said, wrong >>records
            if (verbose && (untold > 0 || unsaid > 0 || wrong))
                printf "    %s %s %s%s%s: %d of %d layers off and untold, %d missing untold%s\n%s", part, kind,
                    cut, label == "" ? "" : ", " label, merged ? ", merged" : "", untold, layers, unsaid,
                    wrong ? ", said " said : "", worst
        }' "$work/log" "$work/err" "$work/truth"
}

# slice_both: slice with and without merging.
slice_both() {
    slice "$@" ""
    slice "$@" --merge
}

columns="%-11s %-7s %-10s %5s %6s %7s %10s %8s %11s %6s %9s %7s %6s %5s %9s  %s\n"
# header [FIRST SECOND]: the column names, the first two FIRST and SECOND (part, kind) where the
# rows sum other things.
header() {
    printf "$columns" "${1:-part}" "${2-kind}" case runs lost layers off,untold missing miss,untold told told,true \
        refused faulty wrong "time s" said
}
# The awk that sums records into a row: told layers that were off are those off less those untold.
sum_rows='
function add(key) {
    runs[key]++; lost[key] += $6; layers[key] += $7; untold[key] += $9; missing[key] += $10
    unsaid[key] += $11; told[key] += $12; right[key] += $12 - ($8 - $9); seconds[key] += $13
    refused[key] += $14; faulty[key] += (!$14 && ($9 > 0 || $11 > 0)); wrong[key] += $16
    if ($15 != "") { said[key, $15]++; if (!((key, $15) in seen)) { seen[key, $15] = 1; sayings[key] = sayings[key] SUBSEP $15 } }
}
function row(key, a, b, c, showLost,   n, i, list, text) {
    n = split(substr(sayings[key], 2), list, SUBSEP)
    text = ""
    for (i = 1; i <= n; ++i)
        text = text (i > 1 ? "; " : "") list[i] " (" said[key, list[i]] ")"
    printf "%-11s %-7s %-10s %5d %6s %7d %10d %8d %11d %6d %9d %7d %6d %5d %9.3f  %s\n", a, b, c, runs[key],
        showLost ? sprintf("%d", lost[key] / runs[key] + 0.5) : "", layers[key], untold[key],
        missing[key], unsaid[key], told[key], right[key], refused[key], faulty[key], wrong[key], seconds[key],
        text == "" ? "-" : text
}'
# report PART KIND CASE: the row of one case, from the records written for it.
report() {
    awk -F '\t' -v p="$1" -v k="$2" -v c="$3" "$sum_rows"'
        $1 == p && $2 == k && $3 == c { add("row") }
        END { if (runs["row"]) row("row", p, k, c, 1) }' "$records"
}

echo "== bench_slice of $bench, layers of ${thickness:-0.2 (the fin 0.1)} mm${cores:+, on $cores processors}"
header
for part in $parts; do
    if [ "$part" = torus ]; then
        "$measure/bench_meshgen" holed 400 0 10 "$work/torus-0.stl" >/dev/null
    else
        scad=$root/bench/cad/$part.scad
        [ -f "$scad" ] || { echo "bench_slice_cad: no model $scad" >&2; exit 1; }
        openscad -o "$work/$part.stl" "$scad" >/dev/null 2>&1 ||
            { echo "bench_slice_cad: openscad failed on $part" >&2; exit 1; }
        # OpenSCAD writes the same facets in an order of its own from run to run: every draw goes by
        # the order of the records' bytes. (The fillet's hull is not even the same facets: OpenSCAD
        # splits its flat faces one way or another from run to run, so its figures vary too.)
        damage remove "$work/$part.stl" "$work/$part-0.stl" --percent 0 --sort
    fi
    intact=$work/$part-0.stl
    intact_facets=$(( ($(stat -c %s "$intact") - 84) / 50 ))
    part_thickness=$(thickness_of "$part")
    branching=$("$python" "$root/bench/damage_stl.py" survey "$intact" | awk '$1 == "branching" { print ($2 > 0) }')
    for kind in $kinds; do
        cases=""
        case $kind:$part in
        intact:*) cases="-" ;;
        holes:torus) cases=$hole_cases ;;
        *:torus | holes:*) ;;
        remove:*) cases=$(printf '%s%% ' $percents) ;;
        apart:*) cases=$apart_cases ;;
        pairs:*)
            if [ "$pair_sample" = all ] || [ "$intact_facets" -le $small_part ]; then cases=all; else cases=$pair_sample; fi
            ;;
        band:*) cases=$(bands_of "$part") ;;
        quads:*) [ -z "$(twist_of "$part")" ] || cases=$quad_sample ;;
        speck:boxes) cases="two two+speck speck" ;;
        speck:*) ;;
        walls:*) cases="<$(walls_within "$part")deg" ;;
        sliver:*) cases="thinnest$slivers" ;;
        *) echo "bench_slice_cad: no kind $kind" >&2; exit 1 ;;
        esac
        for case in $cases; do
            case $kind in
            intact) slice_both "$part" intact - "" "$intact" "$intact" ;;
            remove)
                for seed in $seeds; do
                    damage remove "$intact" "$work/cut.stl" --percent "${case%\%}" --seed "$seed" --sort
                    slice_both "$part" remove "$case" "seed $seed" "$work/cut.stl" "$intact"
                done
                ;;
            apart)
                case $case in
                ulp/*) move=(--chance "$(awk -v n="${case#ulp/}" 'BEGIN { print 1 / n }')") ;;
                *) move=(--distance "$case") ;;
                esac
                for seed in $apart_seeds; do
                    damage apart "$intact" "$work/cut.stl" "${move[@]}" --seed "$seed"
                    slice_both "$part" apart "$case" "seed $seed" "$work/cut.stl" "$intact"
                done
                ;;
            pairs)
                rm -rf "$work/pairs"
                if [ "$case" = all ]; then
                    damage pairs "$intact" "$work/pairs"
                else
                    damage pairs "$intact" "$work/pairs" --sample "$case" --seed 1
                fi
                while read -r name first second shared; do
                    slice "$part" pairs "$case" "$name: records $first and $second at $shared" \
                        "$work/pairs/$name.stl" "$intact" ""
                done <"$work/pairs/pairs.txt"
                ;;
            band)
                if [[ $case == *+* ]]; then
                    for seed in $seeds; do
                        band_damage "$case" "$seed" "$work/cut.stl"
                        slice_both "$part" band "$case" "seed $seed" "$work/cut.stl" "$intact"
                    done
                else
                    band_damage "$case" 0 "$work/cut.stl"
                    slice_both "$part" band "$case" "" "$work/cut.stl" "$intact"
                fi
                ;;
            quads)
                rm -rf "$work/pairs"
                if [ "$case" = all ]; then
                    damage quads "$intact" "$work/pairs" --twist "$(twist_of "$part")"
                else
                    damage quads "$intact" "$work/pairs" --twist "$(twist_of "$part")" --sample "$case" --seed 1
                fi
                while read -r name first second shared; do
                    slice "$part" quads "$case" "$name: records $first and $second at $shared" \
                        "$work/pairs/$name.stl" "$intact" ""
                done <"$work/pairs/pairs.txt"
                ;;
            speck)
                # The truth is the boxes with the speck: its layers hold it too.
                damage speck "$intact" "$work/speck-truth.stl" --at 1e6
                case $case in
                two) damage plane "$intact" "$work/cut.stl" --plane x=10 --plane x=11 ;;
                two+speck)
                    damage plane "$intact" "$work/two.stl" --plane x=10 --plane x=11
                    damage speck "$work/two.stl" "$work/cut.stl" --at 1e6
                    ;;
                speck) cp "$work/speck-truth.stl" "$work/cut.stl" ;;
                esac
                truth=$intact
                [ "$case" = two ] || truth=$work/speck-truth.stl
                slice_both "$part" speck "$case" "" "$work/cut.stl" "$truth"
                ;;
            walls)
                damage walls "$intact" "$work/cut.stl" --within "$(walls_within "$part")"
                slice_both "$part" walls "$case" "" "$work/cut.stl" "$intact"
                ;;
            sliver)
                for rank in $(seq "$slivers"); do
                    # A part with fewer slivers along a bevel runs those it has.
                    "$python" "$root/bench/damage_stl.py" sliver "$intact" "$work/cut.stl" --rank "$rank" \
                        >/dev/null 2>&1 || break
                    slice_both "$part" sliver "$case" "rank $rank" "$work/cut.stl" "$intact"
                done
                ;;
            holes)
                "$measure/bench_meshgen" holed 400 "${case%/*}" "${case#*/}" "$work/cut.stl" >/dev/null
                slice_both "$part" holes "$case" "" "$work/cut.stl" "$intact"
                ;;
            esac
            report "$part" "$kind" "$case"
        done
    done
    if [ "$part" = torus ] && [[ " $kinds " == *" holes "* ]]; then
        # The fills' cost spread over the processors: the best of three runs of each.
        "$measure/bench_meshgen" holed 400 16 20 "$work/cut.stl" >/dev/null
        line="  torus 16/20, slicing time (best of 3):"
        for processors in 1 2 $(nproc); do
            best=$(for run in 1 2 3; do
                taskset -c "0-$((processors - 1))" "$bench/bench_slice" "$work/cut.stl" "$part_thickness" \
                    "$work/cut.slc" >"$work/log" 2>/dev/null || true
                awk '$1 == "slicing" && $2 == "total" { print $3 }' "$work/log"
            done | sort -g | head -n 1)
            line="$line ${best:-?} s on $processors,"
        done
        taskset -c 0 "$bench/bench_slice" "$intact" "$part_thickness" "$work/cut.slc" >"$work/log" 2>/dev/null
        echo "$line intact $(awk '$1 == "slicing" && $2 == "total" { print $3 }' "$work/log") s on 1"
    fi
done

echo
echo "== per kind (all parts)"
header kind ""
awk -F '\t' "$sum_rows"'
    { add($2); if (!($2 in order)) { order[$2] = ++kinds; kind[kinds] = $2 } add("all") }
    END { for (i = 1; i <= kinds; ++i) row(kind[i], kind[i], "", "", 0); row("all", "all", "", "", 0) }' "$records"
echo
echo "== per part (all kinds)"
header
awk -F '\t' "$sum_rows"'
    { add($1); if (!($1 in order)) { order[$1] = ++parts; part[parts] = $1 } }
    END { for (i = 1; i <= parts; ++i) row(part[i], part[i], "", "", 0) }' "$records"
echo
echo "== per part, damaged (all kinds but intact)"
header
awk -F '\t' "$sum_rows"'
    $2 != "intact" { add($1); if (!($1 in order)) { order[$1] = ++parts; part[parts] = $1 } }
    END { for (i = 1; i <= parts; ++i) row(part[i], part[i], "", "", 0) }' "$records"
echo
echo "== $(wc -l <"$records") runs in $SECONDS s"
