#!/usr/bin/env bash
# Runs one command on a private Xvfb server, so parallel tests never share a display. The server
# ends with the script however the script ends: after the command, on an error, or on SIGINT,
# SIGTERM or SIGHUP, which end the command first. Its screen is 1280x1024 at 24 bits, or what
# QUARN_DISPLAY_SCREEN says in Xvfb's form (800x600x24).
set -u
fifo=$(mktemp -u)
xvfb=
command=

finish() {
    if [ -n "$command" ]; then
        kill -TERM "$command" 2>/dev/null
        wait "$command" 2>/dev/null
    fi
    if [ -n "$xvfb" ]; then
        kill "$xvfb" 2>/dev/null
        wait "$xvfb" 2>/dev/null
    fi
    rm -f "$fifo"
}
trap finish EXIT
# The exit status a shell reports for a process that the signal ended.
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 "${QUARN_DISPLAY_SCREEN:-1280x1024x24}" -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
read -r -t 30 display <"$fifo"
if [ -z "${display:-}" ]; then
    echo "with-display: Xvfb did not start" >&2
    exit 1
fi
# Started in the background and waited for, since a shell runs its traps only after a command in
# the foreground has ended. A background command would ignore SIGINT and SIGQUIT; it gets
# them back, as a command in the foreground has them. It would also read an empty input; it
# reads the script's, as `python3 - <<EOF` needs.
(
    trap - INT QUIT
    DISPLAY=":$display" exec "$@"
) <&0 &
command=$!
wait "$command"
status=$?
command=
exit $status
