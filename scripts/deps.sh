#!/usr/bin/env bash
# Installs the Debian 12 packages that are missing, and nothing when all are there (so a second run is fast).
# Usage: scripts/deps.sh [run|test|sanitize]   ("test" adds what the test suite and the benchmarks need; "sanitize"
# adds clang and its sanitizer and libFuzzer runtimes to that, for scripts/test-sanitize.sh)
# Works as root, or through sudo for a normal user.
set -euo pipefail

profile=${1:-run}
packages=(cmake ninja-build g++ pkg-config dpkg-dev  # dpkg-buildflags: Debian's hardening flags
          qt6-base-dev qt6-webengine-dev qt6-svg-dev qt6-translations-l10n
          libssl-dev libargon2-dev zlib1g-dev
          webext-ublock-origin-chromium
          fonts-wqy-microhei  # Chinese glyphs for the shell and the internal pages
          libevent-2.1-7 libseccomp2 libcap2  # shared libraries of the bundled tor (scripts/fetch-tor.sh)
          librsvg2-bin xdg-utils)  # icons for scripts/install.sh; making the browser the default one
if [ "$profile" = test ] || [ "$profile" = sanitize ]; then
    packages+=(xvfb dbus iproute2 util-linux libbenchmark-dev
               passwd         # useradd and userdel: the engine hardening test runs the browser as a throw-away user
               at-spi2-core   # the accessibility bus and registry a screen reader reads the window through
               poppler-utils  # pdftotext reads the printed PDFs in the page-tools tests
               libxcb1-dev    # the session test closes the window over X as a window manager does
               desktop-file-utils appstream lintian)  # the .deb and its desktop entry and metainfo checks
fi
if [ "$profile" = sanitize ]; then
    packages+=(clang libclang-rt-14-dev)
fi
# The tor package itself is never installed: installing it would start a system Tor service that contacts the
# public network. scripts/fetch-tor.sh only downloads and unpacks it.

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update
"${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
