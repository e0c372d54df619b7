#!/usr/bin/env bash
# Builds the Tor bundle folder tor/ at the top of the repository from Debian's tor and tor-geoipdb packages.
# apt downloads the packages and checks them against the signed archive index; this script only unpacks them and
# never installs tor (the package would start a system Tor service that contacts the public network).
#
# Usage: scripts/fetch-tor.sh [target-folder]     (default: <repo>/tor)
# The build bakes the digest of every file of the folder into the program; rebuild after running this script.
# The same package's tor-gencert, which only the tests' local Tor network needs, goes into the folder tor-tools
# beside the bundle: it is no part of the bundle.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:-$PWD/tor}

fail() { echo "fetch-tor: $*" >&2; exit 1; }
command -v apt-get >/dev/null || fail "apt-get is needed"
command -v dpkg-deb >/dev/null || fail "dpkg-deb is needed"
command -v gpgv >/dev/null || fail "gpgv is needed"

work=$(mktemp -d "${TMPDIR:-/tmp}/ruvo-fetch-tor.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/deb" "$work/root" "$work/bundle/data"
# apt drops root rights to its _apt user for downloads; let that user write the download folder.
if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then
    chmod 755 "$work"
    chown _apt "$work/deb"
fi

if ! apt-cache show tor >/dev/null 2>&1 || ! apt-cache show tor-geoipdb >/dev/null 2>&1; then
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update
fi
(cd "$work/deb" && apt-get download tor tor-geoipdb) || fail "apt-get download failed"
# The archive the .deb came from, in the form apt uses for its list files (host and path, "/" as "_").
tor_uri=$(apt-get download --print-uris tor | head -n 1 | cut -d"'" -f2)
archive=${tor_uri#*://}
archive=${archive%%/pool/*}
archive=${archive//\//_}

tor_deb=$(ls "$work"/deb/tor_*.deb)
geo_deb=$(ls "$work"/deb/tor-geoipdb_*.deb)
for deb in "$tor_deb" "$geo_deb"; do
    dpkg-deb -x "$deb" "$work/root" || fail "cannot unpack $deb"
done

# The signing key of the archive index that lists this exact .deb: find the Packages list holding its digest,
# then check the matching InRelease with gpgv against the keys apt trusts.
tor_sha=$(sha256sum "$tor_deb" | cut -d' ' -f1)
geo_sha=$(sha256sum "$geo_deb" | cut -d' ' -f1)
lists=/var/lib/apt/lists
inrelease=""
for packages in "$lists/${archive}_dists_"*_Packages*; do
    [ -f "$packages" ] || continue
    # grep -c reads to the end, so apt-helper never dies of a closed pipe (pipefail).
    if [ "$(/usr/lib/apt/apt-helper cat-file "$packages" 2>/dev/null | grep -c "^SHA256: $tor_sha\$")" != 0 ]; then
        base=$(basename "$packages")
        suite_prefix=${base%%_main_*}
        suite_prefix=${suite_prefix%%_contrib_*}
        suite_prefix=${suite_prefix%%_non-free_*}
        if [ -f "$lists/${suite_prefix}_InRelease" ]; then
            inrelease="$lists/${suite_prefix}_InRelease"
            break
        fi
    fi
done
[ -n "$inrelease" ] || fail "no signed archive index lists $(basename "$tor_deb")"

keyrings=()
for k in /usr/share/keyrings/debian-archive-keyring.gpg /etc/apt/trusted.gpg /etc/apt/trusted.gpg.d/*.gpg; do
    [ -f "$k" ] && keyrings+=(--keyring "$k")
done
fingerprint=$(gpgv --status-fd 1 "${keyrings[@]}" "$inrelease" 2>/dev/null |
              awk '$2 == "VALIDSIG" { print $NF; exit }') || true
[ -n "$fingerprint" ] || fail "the signature of $(basename "$inrelease") does not verify"
fingerprint=$(echo "$fingerprint" | tr 'a-f' 'A-F')

version=$(dpkg-deb -f "$tor_deb" Version)
arch=$(dpkg-deb -f "$tor_deb" Architecture)
geo_version=$(dpkg-deb -f "$geo_deb" Version)

bundle="$work/bundle"
install -m 755 "$work/root/usr/bin/tor" "$bundle/tor"
install -m 644 "$work/root/usr/share/tor/geoip" "$bundle/data/geoip"
install -m 644 "$work/root/usr/share/tor/geoip6" "$bundle/data/geoip6"
install -m 644 "$work/root/usr/share/tor/tor-service-defaults-torrc" "$bundle/data/torrc-defaults"
printf 'Debian tor %s %s + tor-geoipdb %s\ndeb sha256 %s + %s\nsignature verified: %s\n' \
    "$version" "$arch" "$geo_version" "$tor_sha" "$geo_sha" "$fingerprint" > "$bundle/.ruvo-bundle"

# Every shared library tor needs must be on this machine; scripts/deps.sh installs the packages that hold them.
missing=$(ldd "$bundle/tor" | awk '/not found/ { print $1 }')
[ -z "$missing" ] || fail "tor needs libraries that are missing: $missing (run scripts/deps.sh)"

# Replace the previous bundle only once the new one is complete.
mkdir -p "$(dirname "$target")"
rm -rf "$target.new"
cp -a "$bundle" "$target.new"
rm -rf "$target"
mv "$target.new" "$target"
echo "fetch-tor: bundle ready in $target"

tools="$(dirname "$target")/tor-tools"
mkdir -p "$tools"
install -m 755 "$work/root/usr/bin/tor-gencert" "$tools/tor-gencert"
printf 'Debian tor %s %s\n' "$version" "$arch" > "$tools/.ruvo-tools"
echo "fetch-tor: test network tools ready in $tools"
cat "$target/.ruvo-bundle"
