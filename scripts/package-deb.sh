#!/usr/bin/env bash
# Builds the Debian package ruvo-browser_VERSION_ARCH.deb from the build tree: the same files as scripts/install.sh
# (program and its engine helper, lists, verified Tor bundle, fetch-tor.sh) under /opt/ruvo-browser, the launcher
# /usr/bin/ruvo-browser, the desktop entry, icons, metainfo and man page under /usr/share, and the maintainer scripts
# that make it one of the system's browsers (x-www-browser, gnome-www-browser). Depends lists the Debian packages
# that hold the shared libraries the programs and tor link (dpkg-shlibdeps), plus the toolkit plugins it loads at run
# time (the platform plugins, and the SVG image reader behind every toolbar icon).
#
# Usage: scripts/package-deb.sh [--build-dir DIR] [--no-build] [--out DIR]     (default output: the build tree)
set -euo pipefail
cd "$(dirname "$0")/.."
fail() { echo "package-deb: $*" >&2; exit 1; }

build=${RUVO_BUILD_DIR:-build} out="" build_arg=()
while [ $# -gt 0 ]; do
    case $1 in
        --build-dir) build=${2:?--build-dir needs a folder}; shift 2 ;;
        --out) out=${2:?--out needs a folder}; shift 2 ;;
        --no-build) build_arg=(--no-build); shift ;;
        *) fail "unknown argument: $1" ;;
    esac
done
for tool in dpkg-deb dpkg-shlibdeps; do
    command -v "$tool" >/dev/null || fail "$tool is needed (run scripts/deps.sh test)"
done
out=$(realpath -m "${out:-$build}")
version=$(sed -n 's/^project(RuvoBrowser VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
arch=$(dpkg --print-architecture)
[ -n "$version" ] || fail "no version in CMakeLists.txt"

work=$(mktemp -d "${TMPDIR:-/tmp}/ruvo-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
# dpkg-shlibdeps expects the files where a source package would stage them: debian/PACKAGE/ (with its DEBIAN/)
# below a folder with a debian/control, from which it reads only the package name.
root=$work/src/debian/ruvo-browser
mkdir -p "$root/DEBIAN"
chmod 755 "$work/src/debian" "$root" "$root/DEBIAN"
scripts/install.sh "${build_arg[@]}" --build-dir "$build" --for-package --destdir "$root" \
    --prefix /opt/ruvo-browser --bindir /usr/bin --datadir /usr/share

doc=$root/usr/share/doc/ruvo-browser
install -d -m 755 "$doc" "$root/usr/share/lintian/overrides"
install -m 644 packaging/debian/copyright "$doc/copyright"
gzip -9n -c packaging/debian/changelog >"$doc/changelog.gz"
chmod 644 "$doc/changelog.gz"
install -m 644 packaging/debian/lintian-overrides "$root/usr/share/lintian/overrides/ruvo-browser"

printf 'Source: ruvo-browser\n\nPackage: ruvo-browser\nArchitecture: any\n' >"$work/src/debian/control"
shlibs=$(cd "$work/src" &&
         dpkg-shlibdeps -O debian/ruvo-browser/opt/ruvo-browser/bin/ruvo-browser \
             debian/ruvo-browser/opt/ruvo-browser/bin/ruvo-engine-helper debian/ruvo-browser/opt/ruvo-browser/tor/tor)
shlibs=${shlibs#shlibs:Depends=}
[ -n "$shlibs" ] || fail "dpkg-shlibdeps found no libraries"

(cd "$root" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
size=$(du -sk --exclude=DEBIAN "$root" | cut -f1)
cat >"$root/DEBIAN/control" <<CONTROL
Package: ruvo-browser
Version: $version
Architecture: $arch
Maintainer: Ruvo <packages@ruvo-browser.invalid>
Installed-Size: $size
Depends: $shlibs, qt6-qpa-plugins, libqt6svg6
Recommends: xdg-utils, qt6-translations-l10n, fonts-wqy-microhei
Provides: gnome-www-browser, www-browser
Section: web
Priority: optional
Homepage: https://github.com/ruvo-browser/ruvo-browser
Description: web browser that leaves as little on the computer as possible
 Ruvo Browser is a web browser on Qt WebEngine whose windows are private by
 default. A request filter blocks local addresses, trackers and ad hosts; saved
 logins live in an encrypted vault that also seals the bookmarks and sensitive
 settings.
 .
 Onionize opens a separate private window whose traffic goes through the Tor
 client shipped in this package, started only after every file of its bundle
 matched a digest built into the program.
CONTROL
chmod 644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
# The maintainer scripts register the browser as x-www-browser and gnome-www-browser (update-alternatives).
install -m 755 packaging/debian/postinst packaging/debian/prerm "$root/DEBIAN/"

mkdir -p "$out"
deb=$out/ruvo-browser_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "package-deb: $deb"
