#!/usr/bin/env bash
# A PNG of the route panel of an Onionize window on the local Tor network of tornet.sh, all inside a private network
# namespace: the network comes up, a small site (page, exit check, relay search) listens on its test address, the
# window's verified Tor joins the network through the test seams, loads the page and opens the panel.
# Usage: tests/tornet/route-panel-shot.sh OUTPUT.png [--theme ruvo|system|light] [--lang en|de|fr|it|zh]
# Needs a build with the tests (the window-shot tool then carries the seams) and python3.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ $# -ge 1 ] || { echo "usage: $0 OUTPUT.png [--theme T] [--lang L]" >&2; exit 2; }
out=$(realpath -m "$1"); shift
# scripts/window-shot.sh builds its tool when missing; the network comes first, inside the namespace.
if [ -z "${RUVO_IN_NETNS:-}" ]; then
    RUVO_IN_NETNS=1 exec scripts/netns.sh "$0" "$out" "$@"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/ruvo-route-shot.XXXXXX")
site_pid=""
cleanup() {
    [ -n "$site_pid" ] && kill "$site_pid" 2>/dev/null || true
    tests/tornet/tornet.sh stop "$work/net" || true
    rm -rf "$work"
}
trap cleanup EXIT
tests/tornet/tornet.sh start "$work/net" $$
address=$(cat "$work/net/test-address")

python3 - "$address" "$work/net/relays.tsv" <<'PY' &
import http.server, json, socketserver, sys, time, urllib.parse
address, relays_file = sys.argv[1], sys.argv[2]
relays = {}
for line in open(relays_file):
    f = line.rstrip("\n").split("\t")
    relays[f[0]] = {"nickname": f[1], "country_name": f[4], "as_name": f[5]}
page = (b"<html><head><title>Tor test site</title><style>body{font:16px sans-serif;margin:48px;color:#333}</style>"
        b"</head><body><h1>Tor test site</h1><p>This page came through three relays of the local test network.</p>"
        b"<script>function hold(){fetch('/hold').catch(()=>setTimeout(hold,500))} hold();</script></body></html>")
class Site(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        url = urllib.parse.urlparse(self.path)
        if url.path == "/hold":
            time.sleep(600)
            return
        if url.path == "/api/ip":
            body, kind = json.dumps({"IsTor": True, "IP": self.client_address[0]}).encode(), "application/json"
        elif url.path == "/details":
            ip = urllib.parse.parse_qs(url.query).get("search", [""])[0]
            body = json.dumps({"relays": [relays[ip]] if ip in relays else []}).encode()
            kind = "application/json"
        else:
            body, kind = page, "text/html"
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
class Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
Server((address, 8080), Site).serve_forever()
PY
site_pid=$!

RUVO_TEST_SEAM_TOR_TORRC=$(cat "$work/net/client.torrc")
export RUVO_TEST_SEAM_TOR_TORRC RUVO_TEST_SEAM_TOR_GEOIP="$work/net/geoip"
export RUVO_TEST_SEAM_TOR_EXITCHECK="http://$address:8080" RUVO_TEST_SEAM_TOR_RELAYSEARCH="http://$address:8080"
export RUVO_TOR_DIR="$PWD/tor"
scripts/window-shot.sh "$out" --start-tor "$@" key:Ctrl+L "type:http://$address:8080/" key:Return wait:20000 \
    click:onionBtn wait:12000
