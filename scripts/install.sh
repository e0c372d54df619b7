#!/usr/bin/env bash
# Installs Ruvo Browser: builds what is missing, then puts the program, its filter rules (lists/), the verified Tor
# bundle and the Tor bundle script into a program folder, a launcher on the PATH, and a desktop entry, icons, an
# AppStream metainfo file and the man page where the desktop finds them. A manifest in the program folder lists
# what was installed, so that --uninstall removes exactly that.
#
# Usage: scripts/install.sh [--prefix DIR] [--bindir DIR] [--datadir DIR] [--build-dir DIR] [--no-build]
#        scripts/install.sh --uninstall [--prefix DIR]      (also: PREFIX/scripts/install.sh --uninstall)
#
#   --prefix DIR     program folder (default /opt/ruvo-browser as root, ~/.local/opt/ruvo-browser otherwise)
#   --bindir DIR     folder of the launcher (default /usr/local/bin as root, ~/.local/bin otherwise)
#   --datadir DIR    folder of applications/, icons/, metainfo/, man/ (default /usr/local/share, ~/.local/share)
#   --build-dir DIR  build tree to install from (default build/, or RUVO_BUILD_DIR)
#   --no-build       install what the build tree holds, build nothing
#   --destdir DIR    stage every file below DIR; paths written into files stay the final ones (packaging)
#   --for-package    for scripts/package-deb.sh: no manifest (the package manager keeps the list), compressed man
#                    page, no desktop cache refresh
set -euo pipefail

script_dir=$(cd "$(dirname "$0")" && pwd)
fail() { echo "install: $*" >&2; exit 1; }
note() { echo "install: $*"; }

if [ "$(id -u)" -eq 0 ]; then
    prefix=/opt/ruvo-browser bindir=/usr/local/bin datadir=/usr/local/share
else
    prefix=$HOME/.local/opt/ruvo-browser bindir=$HOME/.local/bin datadir=$HOME/.local/share
fi
# Run from an installed copy (PREFIX/scripts/install.sh), the default program folder is that copy.
[ -f "$script_dir/../.install-manifest" ] && prefix=$(cd "$script_dir/.." && pwd)
build=${RUVO_BUILD_DIR:-build}
destdir="" uninstall=0 build_it=1 for_package=0
while [ $# -gt 0 ]; do
    case $1 in
        --prefix) prefix=${2:?--prefix needs a folder}; shift 2 ;;
        --bindir) bindir=${2:?--bindir needs a folder}; shift 2 ;;
        --datadir) datadir=${2:?--datadir needs a folder}; shift 2 ;;
        --build-dir) build=${2:?--build-dir needs a folder}; shift 2 ;;
        --destdir) destdir=${2:?--destdir needs a folder}; shift 2 ;;
        --no-build) build_it=0; shift ;;
        --for-package) for_package=1; shift ;;
        --uninstall) uninstall=1; shift ;;
        -h|--help) awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"; exit 0 ;;
        *) fail "unknown argument: $1 (see --help)" ;;
    esac
done
for dir in "$prefix" "$bindir" "$datadir"; do
    case $dir in /*) ;; *) fail "folders must be absolute paths: $dir" ;; esac
    # The manifest is a list of lines with tab-separated fields, and the desktop entry quotes its command.
    case $dir in *[$'\t\n"`$\\%']*) fail "unsupported character in folder name: $dir" ;; esac
done
if [ -n "$destdir" ]; then
    destdir=$(realpath -m "$destdir")
    mkdir -p "$destdir"
fi
manifest="$prefix/.install-manifest"

# True when the desktop reads applications and icons from the data folder: the user's own data folder or one of the
# system's. Only those have caches to refresh (a staged or test installation has none).
desktop_reads_datadir() {
    [ -z "$destdir" ] && [ "$for_package" -eq 0 ] || return 1
    local dir
    local IFS=:
    for dir in "${XDG_DATA_HOME:-$HOME/.local/share}" ${XDG_DATA_DIRS:-/usr/local/share:/usr/share}; do
        [ "$dir" = "$datadir" ] && return 0
    done
    return 1
}

# The cache of which program opens which types: refreshed while it is there or some desktop entry needs it, never
# made for a folder without entries.
refresh_desktop_database() {
    local applications=$1
    command -v update-desktop-database >/dev/null && [ -d "$applications" ] || return 0
    if [ -f "$applications/mimeinfo.cache" ] || [ -n "$(find "$applications" -name '*.desktop' -print -quit)" ]; then
        update-desktop-database -q "$applications" || true
    fi
}

# Refreshes the desktop's caches of a data folder.
refresh_caches() {
    local data=$1
    refresh_desktop_database "$data/applications"
    # An existing icon cache would hide new icons; without one the desktop looks at the folders themselves.
    if command -v gtk-update-icon-cache >/dev/null && [ -f "$data/icons/hicolor/icon-theme.cache" ]; then
        gtk-update-icon-cache -q -t -f "$data/icons/hicolor" || true
    fi
}

# Removes what the manifest lists: files only while they are unchanged, links only while they point where they
# were made to, folders only when they were made by the installation and are empty.
uninstall_from() {
    local list="$destdir$1" kind a b
    [ -f "$list" ] || return 1
    local -a dirs=() caches=()
    while IFS=$'\t' read -r kind a b; do
        case $kind in
            f)  if [ -f "$destdir$b" ] && [ ! -L "$destdir$b" ]; then
                    if [ "$(sha256sum "$destdir$b" | cut -d' ' -f1)" = "$a" ]; then
                        rm -f "$destdir$b"
                    else
                        echo "install: changed since it was installed, kept: $b" >&2
                    fi
                fi ;;
            l)  if [ -L "$destdir$b" ] && [ "$(readlink "$destdir$b")" = "$a" ]; then rm -f "$destdir$b"; fi ;;
            d)  dirs+=("$a") ;;
            c)  caches+=("$a"$'\t'"$b") ;;
        esac
    done < "$list"
    rm -f "$list"
    # The caches of the data folder the desktop read the entry from: a desktop database that the installation made
    # goes with it unless other entries have come to need it; what was there before is refreshed, so that it no
    # longer names this browser.
    local cache made data
    for cache in "${caches[@]}"; do
        made=${cache%%$'\t'*} data=${cache#*$'\t'}
        [ "$made" != none ] || continue
        if [ "$made" = made ] && [ -z "$(find "$data/applications" -name '*.desktop' -print -quit 2>/dev/null)" ]; then
            rm -f "$data/applications/mimeinfo.cache"
        fi
        refresh_caches "$data"
    done
    # The manifest of an older version names no data folder: refresh the default one, as those versions did.
    if [ ${#caches[@]} -eq 0 ] && desktop_reads_datadir; then refresh_caches "$datadir"; fi
    # Deepest folders first.
    local i
    for ((i = ${#dirs[@]} - 1; i >= 0; i--)); do
        rmdir "$destdir${dirs[i]}" 2>/dev/null || true
    done
    return 0
}

if [ "$uninstall" -eq 1 ]; then
    uninstall_from "$manifest" || fail "no installation in $prefix (no $manifest; a package is removed with apt)"
    note "removed Ruvo Browser from $prefix"
    exit 0
fi

# --- install ---------------------------------------------------------------------------------------------------
src=$(cd "$script_dir/.." && pwd)
[ -f "$src/CMakeLists.txt" ] && [ -f "$src/packaging/ruvo-browser.1" ] ||
    fail "run this script from the source tree (scripts/install.sh)"
cd "$src"
if [ "$build_it" -eq 1 ]; then
    scripts/deps.sh run
    # The Tor bundle must be in place before the build, which bakes its digests in.
    [ -d tor ] || scripts/fetch-tor.sh
    [ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja
    cmake --build "$build" --target ruvo-browser ruvo-engine-helper
fi
build=$(realpath "$build")
[ -x "$build/ruvo-browser" ] || fail "no program in $build (build first, or leave out --no-build)"
[ -x "$build/ruvo-engine-helper" ] || fail "no ruvo-engine-helper in $build (build first, or leave out --no-build)"
command -v rsvg-convert >/dev/null || fail "rsvg-convert is needed for the icons (run scripts/deps.sh)"
bundle=$(sed -n 's/^RUVO_TOR_BUNDLE_DIR:PATH=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
bundle=${bundle:-$src/tor}

# The program checks a bundle against the digests it was built with; --verify-tor reports without touching the
# user's own folders (a throw-away home) and exits 1 when any file differs.
verify_bundle() {
    local program=$1 tor_dir=$2 home status=0
    home=$(mktemp -d "${TMPDIR:-/tmp}/ruvo-install.XXXXXX")
    local -a vars=(HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data"
                   XDG_CACHE_HOME="$home/cache" TMPDIR="$home")
    [ -z "$tor_dir" ] || vars+=(RUVO_TOR_DIR="$tor_dir")
    env -u RUVO_TOR_DIR "${vars[@]}" "$program" --verify-tor >"$home/report" 2>&1 || status=$?
    [ "$status" -eq 0 ] || cat "$home/report" >&2
    rm -rf "$home"
    return "$status"
}
[ -d "$bundle" ] || fail "no Tor bundle in $bundle (run scripts/fetch-tor.sh, then build again)"
verify_bundle "$build/ruvo-browser" "$bundle" ||
    fail "the Tor bundle in $bundle does not match this build (run scripts/fetch-tor.sh, then build again)"

# An earlier installation to the same folder goes first, so that nothing of it is left behind.
if [ "$for_package" -eq 0 ] && uninstall_from "$manifest"; then
    note "replaced the earlier installation in $prefix"
fi

entries=()
record() { local IFS=$'\t'; entries+=("$*"); } # kind, then one or two fields
# Makes a folder with its missing parents and records the ones it made.
make_dir() {
    local dir=$1 missing=()
    while [ ! -d "$destdir$dir" ] && [ "$dir" != / ]; do
        missing=("$dir" "${missing[@]}")
        dir=$(dirname "$dir")
    done
    local d
    for d in "${missing[@]}"; do
        mkdir -m 755 "$destdir$d"
        record d "$d"
    done
}
put() { # mode source target
    make_dir "$(dirname "$3")"
    install -m "$1" "$2" "$destdir$3"
    record f "$(sha256sum "$destdir$3" | cut -d' ' -f1)" "$3"
}
link() { # target name
    make_dir "$(dirname "$2")"
    ln -sfn "$1" "$destdir$2"
    record l "$1" "$2"
}

work=$(mktemp -d "${TMPDIR:-/tmp}/ruvo-install.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The program, stripped: its symbols stay in the build tree.
strip --remove-section=.comment --remove-section=.note -o "$work/ruvo-browser" "$build/ruvo-browser"
put 755 "$work/ruvo-browser" "$prefix/bin/ruvo-browser"
# The web engine's helper processes run this program, which the browser looks for beside itself.
strip --remove-section=.comment --remove-section=.note -o "$work/ruvo-engine-helper" "$build/ruvo-engine-helper"
put 755 "$work/ruvo-engine-helper" "$prefix/bin/ruvo-engine-helper"
# The engine makes an empty "locales" folder beside its helper program wherever it may write and finds none (in a
# user's own installation, then left behind by --uninstall). Made here, it is the installation's and goes with it.
make_dir "$prefix/bin/locales"
if [ -f "$build/lists/filter-ubol.txt" ]; then
    put 644 "$build/lists/filter-ubol.txt" "$prefix/bin/lists/filter-ubol.txt"
else
    echo "install: no lists/filter-ubol.txt in $build: the browser runs without the generated filter rules" >&2
fi
# The Tor bundle, file by file (the check forbids links and extra files, so there is nothing else to carry).
while IFS= read -r -d '' file; do
    rel=${file#"$bundle"/}
    mode=644
    [ -x "$file" ] && mode=755
    put "$mode" "$file" "$prefix/tor/$rel"
done < <(find "$bundle" -type f -print0 | sort -z)
put 755 scripts/fetch-tor.sh "$prefix/scripts/fetch-tor.sh"
[ "$for_package" -eq 1 ] || put 755 scripts/install.sh "$prefix/scripts/install.sh"

link "$prefix/bin/ruvo-browser" "$bindir/ruvo-browser"

# The desktop entry names the program by name where the launcher is on every PATH, else by its full path.
case $bindir in
    /usr/bin|/usr/local/bin) exec_cmd=ruvo-browser ;;
    *) exec_cmd=$prefix/bin/ruvo-browser ;;
esac
case $exec_cmd in *[[:space:]\'\>\<~\|\&\;\*\?\#\(\)]*) exec_line="\"$exec_cmd\"" ;; *) exec_line=$exec_cmd ;; esac
sed -e "s|@EXEC@|$exec_line|g" -e "s|@TRYEXEC@|$exec_cmd|g" packaging/ruvo-browser.desktop.in >"$work/ruvo-browser.desktop"
put 644 "$work/ruvo-browser.desktop" "$datadir/applications/ruvo-browser.desktop"

for size in 16 22 24 32 48 64 128 256 512; do
    rsvg-convert -w "$size" -h "$size" resources/art/ruvo-browser.svg -o "$work/icon-$size.png"
    put 644 "$work/icon-$size.png" "$datadir/icons/hicolor/${size}x${size}/apps/ruvo-browser.png"
done
put 644 resources/art/ruvo-browser.svg "$datadir/icons/hicolor/scalable/apps/ruvo-browser.svg"
put 644 packaging/io.github.ruvo_browser.RuvoBrowser.metainfo.xml \
    "$datadir/metainfo/io.github.ruvo_browser.RuvoBrowser.metainfo.xml"
if [ "$for_package" -eq 1 ]; then
    gzip -9n -c packaging/ruvo-browser.1 >"$work/ruvo-browser.1.gz"
    put 644 "$work/ruvo-browser.1.gz" "$datadir/man/man1/ruvo-browser.1.gz"
else
    put 644 packaging/ruvo-browser.1 "$datadir/man/man1/ruvo-browser.1"
fi

# Whether the desktop database that the refresh below writes was there before, so that --uninstall can tell whether
# to remove it or to refresh it.
# A data folder the desktop does not read has no caches to look after ("none").
if ! desktop_reads_datadir; then
    record c none "$datadir"
elif [ -f "$datadir/applications/mimeinfo.cache" ]; then
    record c kept "$datadir"
else
    record c made "$datadir"
fi
if [ "$for_package" -eq 0 ]; then
    printf '%s\n' "${entries[@]}" >"$destdir$manifest"
    chmod 644 "$destdir$manifest"
fi

if ! verify_bundle "$destdir$prefix/bin/ruvo-browser" ""; then
    echo "install: the installed Tor bundle does not pass its check; Onionize will refuse to start." >&2
    echo "install: remove this installation with $prefix/scripts/install.sh --uninstall" >&2
    exit 1
fi
if desktop_reads_datadir; then refresh_caches "$datadir"; fi

note "installed Ruvo Browser in $prefix"
note "launcher: $bindir/ruvo-browser; desktop entry: $datadir/applications/ruvo-browser.desktop"
[ "$for_package" -eq 1 ] || note "to remove it: $prefix/scripts/install.sh --uninstall"
case ":$PATH:" in *":$bindir:"*) ;; *) [ -n "$destdir" ] || note "note: $bindir is not on your PATH" ;; esac
