#!/usr/bin/env bash
# scripts/with-font.sh as the runs under other fonts use it: the command sees the folder's fonts
# alone, with the family asked for as the default, whatever the user's own fontconfig says; a family the folder does not give stops the run,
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

# The user's own fontconfig (the folders and rules of ~/.config/fontconfig/fonts.conf,
# ~/.fonts.conf, ~/.fonts and ~/.local/share/fonts) reaches none of it: a run whose home holds all of
# them, naming a folder of another font and switching antialiasing off, sees what a run with an
# empty home sees.
home=$work/home
mkdir -p "$home/.config/fontconfig" "$home/.fonts" "$home/.local/share/fonts" "$work/leaked"
for leak in "$work/leaked" "$home/.fonts" "$home/.local/share/fonts"; do
    cp "$dejavu/DejaVuSans.ttf" "$leak/Leaked.ttf"
done
for conf in "$home/.config/fontconfig/fonts.conf" "$home/.fonts.conf"; do
    cat >"$conf" <<END
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>$work/leaked</dir>
  <match target="font"><edit name="antialias" mode="assign"><bool>false</bool></edit></match>
</fontconfig>
END
done
mkdir "$work/emptyhome"
in_home() {
    HOME=$1 XDG_CONFIG_HOME=$1/.config XDG_DATA_HOME=$1/.local/share "$runner" "$work/fonts" "DejaVu Sans" "${@:2}"
}
listed=$(in_home "$home" fc-list -f '%{file}\n' | sort -u)
[ "$listed" = "$expected" ] || fail "fonts known to the command under a home of its own: got '$listed'"
matched=$(in_home "$home" fc-match -f '%{family[0]} %{antialias}' sans-serif)
clean=$(in_home "$work/emptyhome" fc-match -f '%{family[0]} %{antialias}' sans-serif)
[ "$matched" = "$clean" ] || fail "the user's rules reach the command: '$matched', without them '$clean'"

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
