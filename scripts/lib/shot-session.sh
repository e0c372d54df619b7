# Sourced by the screenshot scripts (already inside a private network namespace): a throw-away home and XDG
# folders, an Xvfb display of its own, and the engine set for software drawing. Sets $shot_base; the caller
# registers its own clean-up through shot_cleanup_extra (optional) before sourcing.
# Usage: shot_session WIDTHxHEIGHT [THEME]
shot_base=""
shot_xvfb_pid=""
shot_cleanup() {
    if declare -F shot_cleanup_extra >/dev/null; then shot_cleanup_extra; fi
    [ -n "$shot_xvfb_pid" ] && kill "$shot_xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    [ -n "$shot_base" ] && rm -rf "$shot_base"
}
shot_session() {
    local size=$1 theme=${2:-}
    shot_base=$(mktemp -d "${TMPDIR:-/tmp}/ruvo-shot.XXXXXX")
    trap shot_cleanup EXIT
    mkdir -p "$shot_base/home" "$shot_base/config" "$shot_base/data" "$shot_base/cache" "$shot_base/runtime"
    chmod 700 "$shot_base/runtime"
    # A theme (ruvo|system|light) or language setting for the window, written as the user's settings file.
    if [ -n "$theme" ] || [ -n "${RUVO_SHOT_LANG:-}" ]; then
        mkdir -p "$shot_base/config/Ruvo"
        {
            printf '[General]\n'
            [ -n "$theme" ] && printf 'theme=%s\n' "$theme"
            [ -n "${RUVO_SHOT_LANG:-}" ] && printf 'language=%s\n' "$RUVO_SHOT_LANG"
        } >"$shot_base/config/Ruvo/RuvoBrowser.ini"
    fi
    export HOME="$shot_base/home" XDG_CONFIG_HOME="$shot_base/config" XDG_DATA_HOME="$shot_base/data" \
           XDG_CACHE_HOME="$shot_base/cache" XDG_RUNTIME_DIR="$shot_base/runtime"
    # Xvfb picks a free display number itself, so several shots (or developers) can run at once.
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$shot_base/display" >"$shot_base/xvfb.log" 2>&1 &
    shot_xvfb_pid=$!
    for _ in $(seq 100); do [ -s "$shot_base/display" ] && break; sleep 0.1; done
    [ -s "$shot_base/display" ] || { echo "Xvfb did not start:" >&2; cat "$shot_base/xvfb.log" >&2; return 1; }
    export DISPLAY=":$(head -n 1 "$shot_base/display")" QT_QPA_PLATFORM=xcb
    [ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
    # Xvfb has no GPU; the engine draws in software.
    export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu"
}
