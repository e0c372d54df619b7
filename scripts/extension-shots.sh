#!/usr/bin/env bash
# Screenshots of the Extensions card and of an extension's popup, in the dark and the light theme (and the card in
# German), with the demo extensions of tools/window_shot/demo-extensions installed in the throw-away home.
# Usage: scripts/extension-shots.sh [OUTPUT_FOLDER]   (default docs/screenshots)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/screenshots}
export RUVO_SHOT_SETUP=tools/window_shot/install-demo-extensions.sh
for theme in ruvo light; do
    name=$([ "$theme" = ruvo ] && echo dark || echo light)
    scripts/window-shot.sh "$out/extensions-card-$name-en.png" --theme "$theme" --lang en \
        click:Settings wait:1500 scrollto:Extensions wait:800
    scripts/window-shot.sh "$out/extensions-popup-$name-en.png" --theme "$theme" --lang en \
        click:Extensions "menu:Quick Notes" wait:2500
done
scripts/window-shot.sh "$out/extensions-card-dark-de.png" --theme ruvo --lang de \
    click:Einstellungen wait:1500 scrollto:Erweiterungen wait:800
