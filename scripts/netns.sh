#!/usr/bin/env bash
# Runs a command inside a private network namespace with only the loopback interface up, so nothing it does can
# reach another machine. Every test run, and every manual run of tor or the browser on a development machine,
# goes through here.
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 command [args...]" >&2; exit 2; }
if [ "$(id -u)" -eq 0 ]; then
    exec unshare --net -- sh -c 'ip link set lo up && exec "$@"' netns "$@"
else
    exec unshare -rn -- sh -c 'ip link set lo up && exec "$@"' netns "$@"
fi
