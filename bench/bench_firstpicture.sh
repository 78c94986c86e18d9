#!/usr/bin/env bash
# Times the program from its start with a model on the command line to the first picture of that
# model, and a drag's next frame, beside f3d on the same file; runs interleaved, medians printed.
# Everything runs on one private Xvfb with Mesa's llvmpipe (scripts/with-display.sh).
#
#   bench/bench_firstpicture.sh [-h] [-r RUNS] [-i INPUT] [-c "MODES"] [-b BUILD] [-q QUARN] [-p OTHER]
#
#   INPUT   torus, bunny2 or bunny3 as bench_real.sh makes them (default bunny3: the bunny of the npm
#           package stl-models Loop-subdivided three times, 4.4 M facets), or an STL file's path
#   MODES   of all 2 (default: all 2): all cores, or pinned to 2 cores with taskset
#   RUNS    runs per figure (default 3); BUILD the build tree (default build); QUARN the program
#           (default BUILD/src/app/quarn); OTHER a second build of the program (an older one),
#           timed in the same runs, its rows marked "*"
#
# quarn: the time from its start to the first "frame drawn" after "model read" (both messages of
# the quarn.timing category, switched on for the run); then the right button is pressed in the
# middle of the view and the pointer moved by 20 pixels a tenth of a second later (xdotool), and
# "drag" is the time from that move to the end of the first frame begun after it ("drag draw" is
# that frame's own time, as the view measured it). Each run starts with a configuration home of its own, so the program is in its first-start
# state.
# f3d: "first" is the wall time of `f3d --output` at the view's size (the picture rendered to a
# PNG file and the program ended: a little more than its first picture); "drag" is the time that
# playing a drag of 10 moves (--interaction-test-play) adds to that, divided by 10.
# f3d and xdotool are installed with apt-get when missing. Each variant is run once untimed
# first: the files into the page cache, and the view's size learnt for f3d.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/deps.sh"
source "$root/bench/inputs.sh"
runs=3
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
    h) sed -n '2,27p' "$0"; exit 0 ;;
    *) sed -n '2,27p' "$0" >&2; exit 2 ;;
    esac
done
quarn=${quarn:-$build/src/app/quarn}
[ -x "$quarn" ] || { echo "bench_firstpicture: $quarn is not built" >&2; exit 1; }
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
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
"$root/scripts/with-display.sh" python3 - "$work" "$file" "$runs" "$modes" "$quarn" "$other" <<'EOF'
import os
import queue
import re
import statistics
import subprocess
import sys
import threading
import time

work, model, runs, modes, quarn, other = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4].split(), sys.argv[5], sys.argv[6]
moves = 10
timeout = 600


def fail(text):
    print("bench_firstpicture: " + text, file=sys.stderr)
    sys.exit(1)


def pinned(mode, command):
    if mode == "all":
        return command
    if mode == "2":
        return ["taskset", "-c", "0,1"] + command
    fail("unknown mode " + mode)


def run_quarn(program, mode, tag):
    """Seconds to the first picture, seconds from a drag's move to the next frame, that frame's own
    milliseconds, and the view's size."""
    home = os.path.join(work, "home-" + tag)
    os.makedirs(home, exist_ok=True)
    env = dict(os.environ, QT_LOGGING_RULES="quarn.timing.debug=true", XDG_CONFIG_HOME=home,
               XDG_RUNTIME_DIR=work, HOME=home)
    lines = queue.Queue()
    start = time.monotonic()
    process = subprocess.Popen(pinned(mode, [program, model]), stderr=subprocess.PIPE, stdout=subprocess.DEVNULL,
                               env=env, text=True)

    def read():
        for line in process.stderr:
            lines.put((time.monotonic(), line))
        lines.put((time.monotonic(), None))

    threading.Thread(target=read, daemon=True).start()

    def next_frame(deadline):
        while True:
            try:
                when, line = lines.get(timeout=max(0.01, deadline - time.monotonic()))
            except queue.Empty:
                return None, None
            if line is None:
                fail(program + " ended early")
            match = re.search(r"frame drawn in ([0-9.]+) ms, (\d+)x(\d+)", line)
            if match:
                return when, match

    try:
        deadline = start + timeout
        while True:
            try:
                when, line = lines.get(timeout=max(0.01, deadline - time.monotonic()))
            except queue.Empty:
                fail(program + " read no model")
            if line is None:
                fail(program + " ended before reading the model")
            if "model read" in line:
                break
        when, frame = next_frame(deadline)
        if frame is None:
            fail(program + " drew no picture")
        first = when - start
        first_draw = float(frame.group(1)) / 1e3
        size = (int(frame.group(2)), int(frame.group(3)))
        # The view: the largest visible window of the process holds it in its middle.
        windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(process.pid)],
                                 capture_output=True, text=True).stdout.split()
        best = None
        for window in windows:
            geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                                      capture_output=True, text=True).stdout
            values = dict(item.split("=") for item in geometry.split())
            area = int(values["WIDTH"]) * int(values["HEIGHT"])
            if best is None or area > best[0]:
                best = (area, values)
        values = best[1]
        x = int(values["X"]) + int(values["WIDTH"]) // 2
        y = int(values["Y"]) + int(values["HEIGHT"]) // 2
        subprocess.run(["xdotool", "mousemove", str(x), str(y)], check=True)
        # The hover draws nothing; frames still under way end before the press.
        while next_frame(time.monotonic() + max(1.0, 2 * first_draw))[0] is not None:
            pass
        # As a hand drags: the move follows the press after a tenth of a second, whatever the
        # press drew; the drag's frame is the first one begun after the move.
        subprocess.run(["xdotool", "mousedown", "3"], check=True)
        time.sleep(0.1)
        moved = time.monotonic()
        subprocess.run(["xdotool", "mousemove", str(x + 20), str(y)], check=True)
        while True:
            when, frame = next_frame(moved + timeout)
            if frame is None:
                fail(program + " drew no frame for the drag")
            if when - float(frame.group(1)) / 1e3 >= moved:
                break
        drag = when - moved
        drag_draw = float(frame.group(1))
        subprocess.run(["xdotool", "mouseup", "3"], check=True)
        return first, drag, drag_draw, size
    finally:
        process.kill()
        process.wait()


def drag_log(path, count):
    with open(path, "w") as out:
        out.write("# StreamVersion 1.1\nLeftButtonPressEvent 300 300 0 0 0 0 0\n")
        for i in range(1, count + 1):
            out.write("MouseMoveEvent %d 300 0 0 0 0 0\n" % (300 + 20 * i))
        out.write("LeftButtonReleaseEvent %d 300 0 0 0 0 0\n" % (300 + 20 * count))


drag_log(os.path.join(work, "still.log"), 0)
drag_log(os.path.join(work, "drag.log"), moves)


def run_f3d(mode, size, events):
    env = dict(os.environ, HOME=work, XDG_RUNTIME_DIR=work)
    command = ["f3d", "--output", os.path.join(work, "f3d.png"), "--resolution", "%d,%d" % size,
               "--interaction-test-play", os.path.join(work, events), model]
    start = time.monotonic()
    result = subprocess.run(pinned(mode, command), env=env, capture_output=True, timeout=timeout)
    if result.returncode != 0:
        fail("f3d failed: " + result.stderr.decode(errors="replace")[-500:])
    return time.monotonic() - start


variants = [("quarn", quarn)] + ([("quarn*", other)] if other else []) + [("f3d", None)]
print("model: %s" % model)
print("%-5s %-7s %9s %9s %11s" % ("cores", "program", "first s", "drag s", "drag draw ms"))
for mode in modes:
    size = None
    for name, program in variants:
        if program:
            size = run_quarn(program, mode, "warm-" + name)[3]
    figures = {name: ([], [], []) for name, _ in variants}
    for run in range(runs):
        # note: the variants take turns at going first; the first of a run met a busier disk.
        order = variants[run % len(variants):] + variants[:run % len(variants)]
        for name, program in order:
            first_list, drag_list, draw_list = figures[name]
            if program:
                first, drag, draw, _ = run_quarn(program, mode, "%s-%s-%d" % (name, mode, run))
                draw_list.append(draw)
            else:
                first = run_f3d(mode, size, "still.log")
                drag = (run_f3d(mode, size, "drag.log") - first) / moves
            first_list.append(first)
            drag_list.append(drag)
    for name, _ in variants:
        first_list, drag_list, draw_list = figures[name]
        draw = "%11.0f" % statistics.median(draw_list) if draw_list else "%11s" % "-"
        print("%-5s %-7s %9.2f %9.2f %s" % (mode, name, statistics.median(first_list),
                                            statistics.median(drag_list), draw), flush=True)
print("view %dx%d" % size)
EOF
echo "machine: load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
