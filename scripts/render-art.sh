#!/usr/bin/env bash
# Renders the hand-drawn artwork sources in resources/art/ to the PNGs the program embeds. Needs rsvg-convert
# (Debian package librsvg2-bin). The PNGs are committed, so only a change of the artwork needs this.
set -euo pipefail
cd "$(dirname "$0")/../resources"
rsvg-convert -w 500 -h 500 art/ruvo.svg -o ruvo.png
rsvg-convert -w 500 -h 500 art/ovur.svg -o ovur.png
rsvg-convert -w 256 -h 256 art/ruvo-browser.svg -o ruvo-browser.png
