#!/bin/sh
# Installs the demo extensions into a screenshot's throw-away home (RUVO_SHOT_SETUP of scripts/window-shot.sh):
# Quick Notes, which runs and has a popup with a few notes, and Request Watcher, which asks for what Ruvo does not
# offer. The ids are fixed here; the browser takes an installed extension's id from its folder name.
set -eu
here=$(dirname "$0")/demo-extensions
root="$XDG_CONFIG_HOME/Ruvo"
notes=cdpgjlfamkhonbiecdpgjlfamkhonbie
watcher=hmeobkdjgafpicnlhmeobkdjgafpicnl
mkdir -p "$root/RuvoBrowser/profile/extensions" "$root/RuvoBrowser/profile/extension-data/$notes"
cp -r "$here/quick-notes" "$root/RuvoBrowser/profile/extensions/$notes"
cp -r "$here/request-watcher" "$root/RuvoBrowser/profile/extensions/$watcher"
now=$(date +%s)000
printf '{"notes":[{"text":"Renew the passport before June","at":%s},{"text":"Ask Ana about the bike lights","at":%s},{"text":"Backup drive: 2 TB, USB-C","at":%s}]}' \
    "$((now - 172800000))" "$((now - 86400000))" "$now" >"$root/RuvoBrowser/profile/extension-data/$notes/storage.json"
[ -f "$root/RuvoBrowser.ini" ] || printf '[General]\n' >"$root/RuvoBrowser.ini"
printf 'extensionsOn=true\nenabledExtensions=%s, %s\n' "$notes" "$watcher" >>"$root/RuvoBrowser.ini"
