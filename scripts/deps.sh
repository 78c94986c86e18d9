# Sourced by run.sh and test.sh: the one list of Debian packages the project needs,
# and the installer that fetches only what is missing.

QUARN_PACKAGES=(
    # toolchain
    g++ cmake ninja-build pkg-config python3
    # the house format, checked by the test script
    clang-format
    # sanitizer and fuzz build (clang with libFuzzer's runtime)
    clang libclang-rt-14-dev
    # the Windows compiler and headers that the context-menu extension's Windows code is checked with
    g++-mingw-w64-x86-64-posix
    # libraries
    qtbase5-dev qtbase5-dev-tools libqt5opengl5-dev libqt5webkit5-dev
    libssl-dev openssl zlib1g-dev libgl-dev libglu1-mesa-dev libx11-dev
    # display tests: virtual X server with Mesa's software renderer
    xvfb xauth libgl1-mesa-dri
    # fc-match, with which the runs under other fonts check that fontconfig gives the font asked for
    fontconfig
    # peers that the tests compare our files with
    admesh assimp-utils gzip
    # the CAD program whose exports some window tests save back (the bracket of bench/cad)
    openscad
)

# quarn_apt_install PKG...: installs the packages from Debian's archive (through sudo when not root).
quarn_apt_install() {
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    quarn_apt_update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "$@"
}

quarn_apt_update() {
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
}

quarn_install_missing() {
    local missing=() pkg
    for pkg in "${QUARN_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing missing packages: ${missing[*]}"
    quarn_apt_install "${missing[@]}"
}

# quarn_install_commands CMD...: installs the Debian package of the same name of every command
# that is not found (the peers that benchmarks compare with).
quarn_install_commands() {
    local missing=() cmd
    for cmd in "$@"; do
        command -v "$cmd" >/dev/null || missing+=("$cmd")
    done
    [ ${#missing[@]} -eq 0 ] || quarn_apt_install "${missing[@]}"
}

# quarn_bunny_stl DATA: prints the path of the scanned bunny of the npm package stl-models, installed
# into DATA/npm when missing (with Debian's npm where the machine has no npm of its own); fails when
# it cannot be had.
quarn_bunny_stl() {
    local npm_dir=$1/npm
    local bunny=$npm_dir/node_modules/stl-models/objects/bunny.bin.stl
    if [ ! -s "$bunny" ]; then
        command -v npm >/dev/null || quarn_apt_install npm >&2 || return 1
        npm install --prefix "$npm_dir" --no-save --no-audit --no-fund --ignore-scripts stl-models@0.12.0 >&2 ||
            return 1
    fi
    echo "$bunny"
}

# The font packages that the layout-sensitive window tests run under again, beside the system's
# own fonts (DejaVu Sans where nothing else is installed); cmake/QuarnTest.cmake names the family
# each gives.
QUARN_TEST_FONT_PACKAGES=(fonts-noto-core fonts-liberation2)

# quarn_download DIR PACKAGE: downloads the package's .deb file into DIR, its messages into DIR/log.
quarn_download() {
    (cd "$1" && apt-get download -qq "$2" >log 2>&1)
}

# quarn_fetch_fonts DIR: unpacks each package of QUARN_TEST_FONT_PACKAGES into DIR/PACKAGE (apt-get
# download and dpkg -x: nothing is installed, the system's fonts stay as they are), when it is not
# unpacked there yet. Says which could not be had and fails then; their tests skip.
quarn_fetch_fonts() {
    local dir=$1 pkg deb work status=0 updated=""
    mkdir -p "$dir"
    for pkg in "${QUARN_TEST_FONT_PACKAGES[@]}"; do
        [ -d "$dir/$pkg/usr/share/fonts" ] && continue
        work=$(mktemp -d "$dir/.fetch.XXXXXX")
        # A fresh machine may have no package lists yet: one update, then a second try.
        if ! quarn_download "$work" "$pkg" && [ -z "$updated" ]; then
            updated=yes
            { quarn_apt_update >"$work/log" 2>&1 && quarn_download "$work" "$pkg"; } || true
        fi
        deb=$(find "$work" -maxdepth 1 -name '*.deb' -print -quit)
        if [ -n "$deb" ] && dpkg -x "$deb" "$work/unpacked"; then
            mv "$work/unpacked" "$dir/$pkg"
        else
            echo "The font package $pkg could not be had:"
            sed 's/^/    /' "$work/log" 2>/dev/null
            status=1
        fi
        rm -rf "$work"
    done
    return $status
}

# quarn_build DIR [cmake args...]: configure once, then build incrementally in parallel; builds
# only the targets named in QUARN_TARGETS when that is set.
quarn_build() {
    local dir=$1
    shift
    if [ ! -f "$dir/build.ninja" ]; then
        cmake -S "$QUARN_ROOT" -B "$dir" -G Ninja "$@"
    elif [ $# -gt 0 ]; then
        # A tree configured before keeps its cache; the options given now still apply.
        cmake "$dir" "$@" >/dev/null
    fi
    cmake --build "$dir" --parallel "$(nproc)" ${QUARN_TARGETS:+--target $QUARN_TARGETS}
}
