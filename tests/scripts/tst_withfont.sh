#!/usr/bin/env bash
# scripts/with-font.sh as the runs under other fonts use it: the command sees the folder's fonts
# alone, with the family asked for as the default; a family the folder does not give stops the run,
# and a folder without fonts skips it (77) without running the command. Its fonts are copies of
# DejaVu's, which every machine with the toolkit has.
set -u
runner=$1
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

dejavu=/usr/share/fonts/truetype/dejavu
if [ ! -f "$dejavu/DejaVuSans.ttf" ] || ! command -v fc-list >/dev/null; then
    echo "SKIP: needs $dejavu/DejaVuSans.ttf and fc-list (Debian's fontconfig)"
    exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/fonts" "$work/empty"
cp "$dejavu/DejaVuSans.ttf" "$dejavu/DejaVuSansMono.ttf" "$work/fonts/"

# Every font the command's fontconfig knows is one of the two files copied.
listed=$("$runner" "$work/fonts" "DejaVu Sans" fc-list -f '%{file}\n' | sort -u)
expected=$(printf '%s\n' "$work/fonts/DejaVuSans.ttf" "$work/fonts/DejaVuSansMono.ttf")
[ "$listed" = "$expected" ] || fail "fonts known to the command: got '$listed'"
got=$("$runner" "$work/fonts" "DejaVu Sans" fc-match -f '%{family[0]}' sans-serif)
[ "$got" = "DejaVu Sans" ] || fail "the default sans-serif: got '$got'"

"$runner" "$work/fonts" "DejaVu Sans" sh -c 'exit 7'
status=$?
[ $status = 7 ] || fail "exit status: got $status, expected 7"

out=$("$runner" "$work/fonts" "Noto Sans" echo ran 2>/dev/null)
status=$?
[ $status != 0 ] && [ $status != 77 ] || fail "a family the folder lacks: status $status, expected a failure"
[ -z "$out" ] || fail "a family the folder lacks: the command ran"

out=$("$runner" "$work/empty" "DejaVu Sans" echo ran)
status=$?
[ $status = 77 ] || fail "a folder without fonts: status $status, expected 77"
case $out in
*ran*) fail "a folder without fonts: the command ran" ;;
*skipped*) ;;
*) fail "a folder without fonts: no word of the skip, got '$out'" ;;
esac

[ $failures = 0 ] && echo "PASS: with-font.sh"
exit $failures
