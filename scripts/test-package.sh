#!/usr/bin/env bash
# CI check of the Debian package, the way a user meets it: builds ruvo-browser_VERSION_ARCH.deb, checks it with
# lintian (no errors, and none of the hardening tags), installs it with apt, runs the installed program from the PATH
# (--version, and --verify-tor against the installed Tor bundle inside a private network namespace), hands it
# addresses through the system's browser hooks (sensible-browser, x-www-browser, gnome-www-browser), validates the
# installed desktop entry and metainfo, then removes the package and checks that nothing of it is left.
# Needs root (or sudo) for apt; refuses to touch a ruvo-browser package that is already installed.
set -euo pipefail
cd "$(dirname "$0")/.."
fail() { echo "test-package: $*" >&2; exit 1; }
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive

scripts/deps.sh test
[ -d tor ] || scripts/fetch-tor.sh
if dpkg-query -W -f='${Status}' ruvo-browser 2>/dev/null | grep -q 'installed'; then
    fail "a ruvo-browser package is already installed here; remove it first"
fi
build=$(realpath "${RUVO_BUILD_DIR:-build}")
scripts/package-deb.sh --build-dir "$build"
version=$(sed -n 's/^project(RuvoBrowser VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb=$build/ruvo-browser_${version}_$(dpkg --print-architecture).deb

echo "test-package: lintian"
lint=0
lintian --fail-on error --display-info "$deb" >"$build/lintian.log" 2>&1 || lint=$?
grep -v '^running with root privileges' "$build/lintian.log" || true
[ "$lint" -eq 0 ] || fail "lintian found errors"
# The program is built with Debian's hardening flags (cmake/DebianHardening.cmake).
! grep -q ' hardening-' "$build/lintian.log" || fail "lintian finds the program not hardened"

installed=0
remove() {
    [ "$installed" -eq 1 ] || return 0
    installed=0
    "${sudo[@]}" apt-get remove --purge -y -q ruvo-browser >/dev/null
}
trap remove EXIT
"${sudo[@]}" apt-get install -y -q --no-install-recommends "$deb" >/dev/null
installed=1

[ "$(command -v ruvo-browser)" = /usr/bin/ruvo-browser ] || fail "ruvo-browser is not on the PATH"
[ -x /opt/ruvo-browser/bin/ruvo-engine-helper ] || fail "the engine helper is not beside the installed program"
[ "$(ruvo-browser --version)" = "Ruvo Browser $version" ] || fail "--version of the installed program"
home=$(mktemp -d "${TMPDIR:-/tmp}/ruvo-package.XXXXXX")
status=0
HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache TMPDIR=$home \
    scripts/netns.sh ruvo-browser --verify-tor >"$home/report" 2>&1 || status=$?
cat "$home/report"
grep -q '^Tor integrity check passed (.*, /opt/ruvo-browser/tor)$' "$home/report" && [ "$status" -eq 0 ] ||
    fail "the installed Tor bundle does not pass its check"
rm -rf "$home"

# One of the system's browsers: registered below the big browsers, and reached through every hook.
[ "$(dpkg-query -W -f='${Provides}' ruvo-browser)" = "gnome-www-browser, www-browser" ] || fail "Provides"
for name in x-www-browser gnome-www-browser; do
    update-alternatives --query "$name" | grep -A1 -x 'Alternative: /usr/bin/ruvo-browser' | grep -qx 'Priority: 30' ||
        fail "ruvo-browser is not registered as $name"
done
if [ "$(update-alternatives --query x-www-browser | sed -n 's/^Value: //p')" = /usr/bin/ruvo-browser ] &&
   [ "$(update-alternatives --query gnome-www-browser | sed -n 's/^Value: //p')" = /usr/bin/ruvo-browser ]; then
    scripts/netns.sh tests/desktop/system-browser-hooks.sh || fail "the system's browser hooks do not reach the browser"
else
    echo "test-package: another browser of higher priority is installed here; the hooks lead to it, not checked"
fi

desktop-file-validate /usr/share/applications/ruvo-browser.desktop
appstreamcli validate --no-net /usr/share/metainfo/io.github.ruvo_browser.RuvoBrowser.metainfo.xml
[ "$(man -w ruvo-browser)" = /usr/share/man/man1/ruvo-browser.1.gz ] || fail "the man page is not found"

remove
for path in /opt/ruvo-browser /usr/bin/ruvo-browser /usr/share/applications/ruvo-browser.desktop \
            /usr/share/doc/ruvo-browser; do
    [ ! -e "$path" ] && [ ! -L "$path" ] || fail "left behind after removal: $path"
done
for name in x-www-browser gnome-www-browser; do
    ! update-alternatives --list "$name" 2>/dev/null | grep -qx /usr/bin/ruvo-browser ||
        fail "still registered as $name after removal"
done
echo "test-package: $(basename "$deb") installs, runs, validates and removes cleanly"
