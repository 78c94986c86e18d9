# Sourced by the benchmark scripts, after scripts/deps.sh: the inputs they share.

# quarn_bench_input NAME DATA MESHGEN: makes the input NAME into DATA/NAME.stl with the benchmark
# program MESHGEN when it is missing, and prints its path. torus, shuffled: a torus of 1 M facets in
# surface and in shuffled order; torus10m: 10 M; bunny2, bunny3: the scanned bunny of the npm package
# stl-models Loop-subdivided twice (1.1 M) and three times (4.4 M).
quarn_bench_input() {
    local name=$1 data=$2 meshgen=$3
    local file=$data/$name.stl
    mkdir -p "$data"
    if [ ! -s "$file" ]; then
        case $name in
        torus) "$meshgen" torus 1000000 "$file" >&2 ;;
        shuffled) "$meshgen" shuffled 1000000 "$file" >&2 ;;
        torus10m) "$meshgen" torus 10000000 "$file" >&2 ;;
        bunny2 | bunny3)
            local bunny
            bunny=$(quarn_bunny_stl "$data")
            "$meshgen" loop "${name#bunny}" "$bunny" "$file" >&2
            ;;
        *) echo "unknown benchmark input $name" >&2; return 2 ;;
        esac
    fi
    echo "$file"
}
