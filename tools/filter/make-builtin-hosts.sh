#!/usr/bin/env bash
# Regenerates resources/filter-hosts.txt: the hand-picked hosts below, then the tracking-server hosts of the
# packaged EasyPrivacy list that carry no options ("||host^" lines of its trackingservers sections), deduplicated,
# with CRLF line ends. Run by hand when the packaged list changes; the result is committed.
set -euo pipefail
cd "$(dirname "$0")/../.."
assets=${RUVO_UBOL_ASSETS:-/usr/share/chromium/extensions/ublock-origin/assets}
list=$assets/thirdparties/easylist/easyprivacy.txt
version=$(dpkg-query -W -f='${Version}' webext-ublock-origin-chromium 2>/dev/null || echo unknown)
date=$(date -u -r "$list" +%Y-%m-%d)
out=resources/filter-hosts.txt

handpicked=(
    # advertising
    doubleclick.net googlesyndication.com googleadservices.com adnxs.com criteo.com taboola.com outbrain.com
    amazon-adsystem.com adsrvr.org pubmatic.com rubiconproject.com openx.net
    # analytics
    google-analytics.com googletagmanager.com scorecardresearch.com hotjar.com mixpanel.com quantserve.com
    chartbeat.com nr-data.net
    # social-network trackers
    connect.facebook.net analytics.twitter.com ads-twitter.com px.ads.linkedin.com analytics.tiktok.com
    ct.pinterest.com
    # app attribution
    app-measurement.com appsflyer.com adjust.com api2.branch.io kochava.com singular.net
    # error reporting
    ingest.sentry.io notify.bugsnag.com sessions.bugsnag.com
)

tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
{
    printf '# Ruvo Filter: hosts only. Not EasyList, not uBlock.\r\n'
    printf '%s\r\n' "${handpicked[@]}"
    printf '\r\n'
    printf '# EasyPrivacy tracking servers (https://easylist.to/, GPLv3 / CC BY-SA 3.0), Debian webext-ublock-origin-chromium %s, %s\r\n' "$version" "$date"
    awk '/^! \*\*\* /{ sec = $3; next }
         sec ~ /easyprivacy_trackingservers/ && /^\|\|[a-z0-9._-]+\^$/ { h = substr($0, 3); sub(/\^$/, "", h); print h }' "$list" |
        grep -vxF -f <(printf '%s\n' "${handpicked[@]}") | awk '!seen[$0]++' | sed 's/$/\r/'
} > "$tmp"
mv "$tmp" "$out"
trap - EXIT
echo "$out: $(grep -c -v -e '^#' -e '^.$' "$out") hosts"
