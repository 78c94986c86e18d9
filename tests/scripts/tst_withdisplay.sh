#!/usr/bin/env bash
# scripts/with-display.sh as its callers use it: the command reads the caller's input (the
# benchmarks feed `python3 -` a script that way), its exit status is the script's, and a
# terminated run leaves no X server behind.
set -u
runner=$1
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

got=$(printf 'print("read " + input())\nwhatever\n' | "$runner" python3 -c 'exec(input())')
[ "$got" = "read whatever" ] || fail "the command's input: got '$got'"

"$runner" sh -c 'exit 7'
status=$?
[ $status = 7 ] || fail "exit status: got $status, expected 7"

# A run terminated while its command waits: the server's socket goes with the server.
out=$(mktemp)
"$runner" sh -c 'echo "$DISPLAY"; exec sleep 60' >"$out" &
runner_pid=$!
for _ in $(seq 100); do
    [ -s "$out" ] && break
    sleep 0.1
done
display=$(tr -d ':\n' <"$out")
rm -f "$out"
if [ -z "$display" ]; then
    fail "no display given to the command"
else
    [ -S "/tmp/.X11-unix/X$display" ] || fail "no server socket for display :$display"
    kill -TERM $runner_pid
    wait $runner_pid
    status=$?
    [ $status = 143 ] || fail "status after SIGTERM: got $status, expected 143"
    for _ in $(seq 50); do
        [ -e "/tmp/.X11-unix/X$display" ] || break
        sleep 0.1
    done
    [ -e "/tmp/.X11-unix/X$display" ] && fail "the server of display :$display outlived the run"
fi

# The screen that QUARN_DISPLAY_SCREEN names, where xdpyinfo (x11-utils) can tell.
if command -v xdpyinfo >/dev/null; then
    got=$(QUARN_DISPLAY_SCREEN=800x600x24 "$runner" xdpyinfo | sed -n 's/^ *dimensions: *\([0-9x]*\) pixels.*/\1/p')
    [ "$got" = 800x600 ] || fail "QUARN_DISPLAY_SCREEN=800x600x24: a screen of '$got'"
fi

[ $failures = 0 ] && echo "PASS: with-display.sh"
exit $failures
