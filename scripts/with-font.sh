#!/usr/bin/env bash
# with-font.sh FOLDER FAMILY COMMAND...: runs the command with FAMILY as the system's default
# sans-serif font and the fonts under FOLDER as the only ones fontconfig knows, as on a machine
# where they are all that is installed. FOLDER is a font package unpacked by quarn_fetch_fonts
# (scripts/deps.sh); nothing of the system's fonts changes. Without font files there the command
# is not run and the script exits with 77, which CTest counts as skipped.
set -euo pipefail
folder=$1
family=$2
shift 2

if [ -z "$(find "$folder" -name '*.ttf' -print -quit 2>/dev/null)" ]; then
    echo "with-font: no font files under $folder (scripts/test.sh unpacks them there): skipped"
    exit 77
fi

# The system's rules (hinting, aliases, the generic names such as "Sans Serif" that the toolkit
# asks for) apply; only the folder and the preferred family are this run's. The user's own
# configuration does not: the rules that read it (50-user.conf: ~/.config/fontconfig, ~/.fonts.conf)
# are left out, and every folder that another rule names is dropped (reset-dirs) before the one of
# this run. The cache is kept beside the fonts, so that only the first run of a package scans them.
config=$folder/fonts-$(printf '%s' "$family" | tr -c 'A-Za-z0-9' '-').conf
written=$(mktemp "$folder/.fonts.XXXXXX")
# In the order of their names' bytes, as fontconfig reads a folder of rules (a subshell, so that the
# command keeps the caller's locale).
system_rules=$(
    LC_ALL=C
    for rule in /etc/fonts/conf.d/*.conf; do
        [ -e "$rule" ] || continue
        case ${rule##*/} in
        *-user.conf) continue ;;
        esac
        printf '  <include ignore_missing="yes">%s</include>\n' "$rule"
    done
)
cat >"$written" <<END
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <cachedir>$folder/.cache</cachedir>
  <match target="pattern">
    <test qual="any" name="family"><string>sans serif</string></test>
    <edit name="family" mode="assign" binding="same"><string>sans-serif</string></edit>
  </match>
  <match target="pattern">
    <test qual="any" name="family"><string>sans</string></test>
    <edit name="family" mode="assign" binding="same"><string>sans-serif</string></edit>
  </match>
  <alias><family>sans-serif</family><prefer><family>$family</family></prefer></alias>
$system_rules
  <reset-dirs/>
  <dir>$folder</dir>
</fontconfig>
END
# Runs started together each write the same file; a rename leaves none half written.
mv -f "$written" "$config"

# The family asked for must be the one the toolkit's generic name gets, or the run proves nothing.
if command -v fc-match >/dev/null; then
    found=$(FONTCONFIG_FILE=$config fc-match -f '%{family[0]}' 'Sans Serif')
    if [ "$found" != "$family" ]; then
        echo "with-font: fontconfig gives $found, not $family, for Sans Serif under $folder" >&2
        exit 1
    fi
fi

FONTCONFIG_FILE=$config exec "$@"
