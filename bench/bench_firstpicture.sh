#!/usr/bin/env bash
# Times the program from its start with a model on the command line to the first picture of that
# model on the screen, and a drag's next picture, beside f3d on the same file: both are run as
# interactive windows and measured alike, by what the X server shows in the middle of their views
# (build/bench/bench_onscreen); runs interleaved, medians printed. Everything runs on one private
# Xvfb with Mesa's llvmpipe (scripts/with-display.sh).
#
#   bench/bench_firstpicture.sh [-h] [-r RUNS] [-i INPUT] [-c "MODES"] [-b BUILD] [-q QUARN] [-p OTHER]
#
#   INPUT   torus, bunny2 or bunny3 as bench_real.sh makes them (default bunny3: the bunny of the npm
#           package stl-models Loop-subdivided three times, 4.4 M facets), or an STL file's path
#   MODES   of all 2 (default: all 2): all processors, or the programs pinned to the first 2 the
#           script may use, with taskset (the X server and the measuring program then run on the
#           others)
#   RUNS    runs per figure (default 5); BUILD the build tree (default build); QUARN the program
#           (default BUILD/src/app/quarn); OTHER a second build of the program (an older one),
#           timed in the same runs, its rows marked "*"
#
# first: from the start of the process to the first picture of the model that stays on the screen
# (the picture that is there once the program has settled: unchanged and idle for a second).
# drag: then the button that turns the model (the right one in quarn, the left one in f3d) is
# pressed in the middle of the view, and once the picture has settled the pointer is moved by 20
# pixels; the time from the move to the next picture on the screen.
# quarn's own moments: the median moments, from its start, of its timing messages (category
# quarn.timing, on in every run): "read" when the model was read (the file parsed and the vertices
# merged and sorted), "frame" when its first frame was drawn and finished (the window's handling of
# the model, the display cache built, the frame drawn), and that frame's own time.
# f3d draws at the size of quarn's view, learnt in a first untimed run, and reads no configuration
# file; each quarn run starts with a configuration home of its own, in its first-start state. Each
# variant is run once untimed first: the files into the page cache. f3d and xdotool are installed
# with apt-get when missing.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/deps.sh"
source "$root/bench/inputs.sh"
runs=5
input=bunny3
modes="all 2"
build=$root/build
quarn=
other=
while getopts "hr:i:c:b:q:p:" option; do
    case $option in
    r) runs=$OPTARG ;;
    i) input=$OPTARG ;;
    c) modes=$OPTARG ;;
    b) build=$(cd "$OPTARG" && pwd) ;;
    q) quarn=$OPTARG ;;
    p) other=$OPTARG ;;
    h) sed -n '2,31p' "$0"; exit 0 ;;
    *) sed -n '2,31p' "$0" >&2; exit 2 ;;
    esac
done
quarn=${quarn:-$build/src/app/quarn}
onscreen=$build/bench/bench_onscreen
[ -x "$quarn" ] || { echo "bench_firstpicture: $quarn is not built" >&2; exit 1; }
[ -x "$onscreen" ] || { echo "bench_firstpicture: $onscreen is not built" >&2; exit 1; }
[ -z "$other" ] || [ -x "$other" ] || { echo "bench_firstpicture: $other is not a program" >&2; exit 1; }

quarn_install_commands f3d xdotool

if [ -f "$input" ]; then
    file=$(cd "$(dirname "$input")" && pwd)/$(basename "$input")
else
    # The inputs that bench_real.sh times, in the same folder.
    meshgen=$build/bench/bench_meshgen
    [ -x "$meshgen" ] || { echo "bench_firstpicture: $meshgen is not built" >&2; exit 1; }
    file=$(quarn_bench_input "$input" "$build/bench-data" "$meshgen")
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "machine: $(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
"$root/scripts/with-display.sh" python3 - "$work" "$file" "$runs" "$modes" "$quarn" "$other" "$onscreen" <<'EOF'
import os
import re
import statistics
import subprocess
import sys

work, model, runs, modes, quarn, other, onscreen = sys.argv[1:8]
runs, modes = int(runs), modes.split()
processors = sorted(os.sched_getaffinity(0))
timeout = 1200


def fail(text):
    print("bench_firstpicture: " + text, file=sys.stderr)
    sys.exit(1)


def xvfb_pid():
    """The X server that scripts/with-display.sh started beside this script."""
    parent = os.getppid()
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as stat:
                fields = stat.read().rsplit(")", 1)
            name = fields[0].split("(", 1)[1]
            if name == "Xvfb" and int(fields[1].split()[1]) == parent:
                return int(entry)
        except (OSError, IndexError, ValueError):
            continue
    fail("no X server found")


def set_mode(mode):
    """The prefixes that place the measuring program and the measured one; the X server is moved
    with the measuring program, so that pinned programs have their processors to themselves."""
    if mode not in ("all", "2"):
        fail("unknown mode " + mode)
    listed = lambda cpus: ",".join(str(cpu) for cpu in cpus)
    if mode == "all" or len(processors) < 3:
        apart, pinned = listed(processors), []
    else:
        apart, pinned = listed(processors[2:]), ["taskset", "-c", listed(processors[:2])]
    subprocess.run(["taskset", "-apc", apart, str(xvfb_pid())], check=True, stdout=subprocess.DEVNULL)
    return ["taskset", "-c", apart], pinned


def measure(name, measurer, command, button, env):
    result = subprocess.run(measurer + [onscreen, "--drag", str(button), "--"] + command, env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=timeout)
    if result.returncode != 0:
        fail("%s: %s" % (name, result.stderr[-800:]))
    figures = dict(line.split(" ", 1) for line in result.stdout.splitlines())
    return figures, result.stderr


def run_quarn(program, measurer, pinned, tag):
    """Seconds to the first picture and from a drag's move to its picture, the view's size, and
    the program's own moments: model read, first frame finished, that frame's own seconds."""
    home = os.path.join(work, "home-" + tag)
    os.makedirs(home, exist_ok=True)
    env = dict(os.environ, QT_LOGGING_RULES="quarn.timing.debug=true",
               QT_MESSAGE_PATTERN="%{time boot} %{category} %{message}", XDG_CONFIG_HOME=home,
               XDG_RUNTIME_DIR=work, HOME=home)
    figures, log = measure(program, measurer, pinned + [program, model], 3, env)
    read = frame = draw = None
    for line in log.splitlines():
        match = re.match(r"\s*([0-9.]+) quarn\.timing (.*)", line)
        if not match:
            continue
        when, text = float(match.group(1)) - float(figures["start"]), match.group(2)
        if text.startswith("model read"):
            read = when
        drawn = re.match(r"frame drawn in ([0-9.]+) ms", text)
        if drawn and read is not None and frame is None:
            frame, draw = when, float(drawn.group(1)) / 1e3
    if frame is None:
        fail(program + " told no frame of the model")
    size = tuple(int(v) for v in figures["view"].split("x"))
    return float(figures["first"]), float(figures["drag"]), size, (read, frame, draw)


def run_f3d(measurer, pinned, size):
    env = dict(os.environ, HOME=work, XDG_RUNTIME_DIR=work)
    command = ["f3d", "--dry-run", "--resolution", "%d,%d" % size, model]
    figures, _ = measure("f3d", measurer, pinned + command, 1, env)
    if figures["view"] != "%dx%d" % size:
        fail("f3d drew at %s, not at %dx%d" % (figures["view"], size[0], size[1]))
    return float(figures["first"]), float(figures["drag"])


variants = [("quarn", quarn)] + ([("quarn*", other)] if other else []) + [("f3d", None)]
print("model: %s" % model)
print("%-5s %-7s %9s %9s   %s" % ("procs", "program", "first s", "drag s",
                                  "own moments: read s, frame s (its draw s)"))
size = None
for mode in modes:
    measurer, pinned = set_mode(mode)
    for name, program in variants:
        if program:
            size = run_quarn(program, measurer, pinned, "warm-" + name)[2]
        else:
            run_f3d(measurer, pinned, size)
    figures = {name: ([], [], []) for name, _ in variants}
    for run in range(runs):
        # note: the variants take turns at going first; the first of a run met a busier disk.
        order = variants[run % len(variants):] + variants[:run % len(variants)]
        for name, program in order:
            first_list, drag_list, own_list = figures[name]
            if program:
                first, drag, _, own = run_quarn(program, measurer, pinned, "%s-%s-%d" % (name, mode, run))
                own_list.append(own)
            else:
                first, drag = run_f3d(measurer, pinned, size)
            first_list.append(first)
            drag_list.append(drag)
    for name, _ in variants:
        first_list, drag_list, own_list = figures[name]
        own = ""
        if own_list:
            own = "%.2f, %.2f (%.2f)" % tuple(statistics.median(o[i] for o in own_list) for i in range(3))
        print("%-5s %-7s %9.2f %9.2f   %s" % (mode, name, statistics.median(first_list),
                                             statistics.median(drag_list), own), flush=True)
print("view %dx%d" % size)
EOF
echo "machine: load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
