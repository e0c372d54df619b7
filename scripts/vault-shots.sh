#!/usr/bin/env bash
# Screenshots of the vault and bookmarks dialogs in the dark and light themes and in German, plus the new-tab pins,
# into docs/screenshots/ (each through scripts/window-shot.sh: Xvfb, private network namespace, throw-away home).
set -euo pipefail
cd "$(dirname "$0")/.."
out=docs/screenshots
pw="correct horse battery"
bookmarks_on='mkdir -p "$XDG_CONFIG_HOME/Ruvo" && printf "[General]\nbookmarksEnabled=true\n" >>"$XDG_CONFIG_HOME/Ruvo/RuvoBrowser.ini"'
shot() { scripts/window-shot.sh "$@" >/dev/null && echo "wrote $1"; }

for variant in dark light de; do
    args=() key=Passwords list=Bookmarks
    case $variant in
        light) args=(--theme light) ;;
        de) args=(--lang de) key=Passwörter list=Lesezeichen ;;
    esac
    create=(click:$key "type:$pw" key:Tab "type:$pw")
    # Created vault, three logins added through the add form; short waits let each form close first.
    vault=("${create[@]}" key:Return wait:2500
        click:vaultAdd type:example.com key:Tab type:ada@example.com key:Tab type:s3cret click:vaultAddButton wait:300
        click:vaultAdd type:mail.example.org key:Tab type:ada key:Tab type:another click:vaultAddButton wait:300
        click:vaultAdd type:http://intranet.example key:Tab type:admin key:Tab type:hunter22 click:vaultAddButton)
    marks=(click:$list "type:Ruvo notes" key:Tab type:https://example.org/notes key:Return
        key:Shift+Tab type:Debian key:Tab type:https://www.debian.org/ key:Return
        type:https://files.example.net/pub/ key:Return key:Shift+Tab type:Kernel key:Tab type:https://kernel.org)
    shot $out/vault-create-$variant.png --dialog "${args[@]}" "${create[@]}"
    shot $out/vault-dialog-$variant.png --dialog "${args[@]}" "${vault[@]}"
    shot $out/vault-unlock-$variant.png --dialog "${args[@]}" "${create[@]}" key:Return wait:2500 click:vaultLock \
        wait:300 key:Return wait:300 click:$key type:correct
    RUVO_SHOT_SETUP=$bookmarks_on shot $out/bookmarks-dialog-$variant.png --dialog "${args[@]}" "${marks[@]}"
done
create=(click:Passwords "type:$pw" key:Tab "type:$pw")
shot $out/vault-change-dark.png --dialog "${create[@]}" key:Return wait:2500 click:vaultChange "type:$pw" key:Tab \
    type:battery key:Tab type:batt
RUVO_SHOT_SETUP=$bookmarks_on shot $out/newtab-pins-dark.png click:Bookmarks "type:Ruvo notes" key:Tab \
    type:https://example.org/notes key:Return key:Shift+Tab type:Debian key:Tab type:https://www.debian.org/ \
    key:Return click:bookmarkClose
