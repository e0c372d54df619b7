#!/usr/bin/env bash
# A small Tor network of its own for the tests: three directory authorities, three exits and two middle relays, all
# run from the bundle's tor with keys made by tor-gencert, on test addresses that this script adds to the loopback
# interface of the private network namespace it runs in. It refuses to run anywhere else.
#
#   tornet.sh start DIR [OWNER_PID]   builds the network in DIR and waits until every relay has a consensus; every
#                                     tor ends by itself once OWNER_PID (default: the caller) is gone
#   tornet.sh stop DIR                stops every tor the network runs
#   tornet.sh kill-exits DIR          kills the exits at once
#
# What a client and the tests need is left in DIR: "client.torrc" (the lines a client of this network needs),
# "geoip" (a GeoIP file mapping the relays' and the test address's ranges to countries), "relays.tsv" (address,
# nickname, fingerprint, country code, country name, network operator and role of every relay) and "test-address"
# (the address the tests' servers listen on). RUVO_TOR_BUNDLE names the bundle folder, RUVO_TOR_TOOLS the folder
# holding tor-gencert.
set -euo pipefail

usage() { echo "usage: $0 start|stop|kill-exits DIR [OWNER_PID]" >&2; exit 2; }
[ $# -ge 2 ] || usage
command=$1
dir=$2
owner=${3:-$PPID}
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
tor=${RUVO_TOR_BUNDLE:-$repo/tor}/tor
gencert=${RUVO_TOR_TOOLS:-$repo/tor-tools}/tor-gencert

test_address=192.0.2.10
or_port=5100
dir_port=7100
# name address country-code country-name operator role
nodes=(
    "auth1 198.51.100.1 DE Germany AS64501-Testnetz authority"
    "auth2 198.51.100.2 FR France AS64502-Reseau-Essai authority"
    "auth3 198.51.100.3 SE Sweden AS64503-Provnat authority"
    "exit1 198.51.100.11 NL Netherlands AS64511-Testnet-BV exit"
    "exit2 198.51.100.12 IS Iceland AS64512-Profunarnet exit"
    "exit3 198.51.100.13 CH Switzerland AS64513-Testnetz-AG exit"
    "middle1 198.51.100.21 IT Italy AS64521-Rete-di-Prova relay"
    "middle2 198.51.100.22 AT Austria AS64522-Testnetz-GmbH relay"
)

fail() { echo "tornet: $*" >&2; exit 1; }

# Only loopback may exist here: a relay that could reach another machine would join whatever network it finds.
require_private_network() {
    local links
    links=$(ip -o link show | awk -F': ' '{ sub(/@.*/, "", $2); print $2 }' | sort -u | tr '\n' ' ')
    [ "$links" = "lo " ] || fail "refusing to start tor where other interfaces exist ($links): run inside scripts/netns.sh"
}

ip_to_int() {
    local IFS=.
    # shellcheck disable=SC2086
    set -- $1
    echo $(($1 * 16777216 + $2 * 65536 + $3 * 256 + $4))
}

field() { echo "$1" | cut -d' ' -f"$2"; }

tor_pids() {
    local pidfile
    for pidfile in "$dir"/nodes/*/pid; do
        [ -f "$pidfile" ] && cat "$pidfile"
    done
    return 0
}

stop_pids() {
    local pids=("$@") pid left
    [ ${#pids[@]} -gt 0 ] || return 0
    kill -TERM "${pids[@]}" 2>/dev/null || true
    for _ in $(seq 50); do
        left=0
        for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && left=1; done
        [ $left -eq 0 ] && return 0
        sleep 0.1
    done
    kill -KILL "${pids[@]}" 2>/dev/null || true
}

stop_network() {
    mapfile -t pids < <(tor_pids)
    stop_pids "${pids[@]}"
    rm -f "$dir"/nodes/*/pid
}

# The relay's identity fingerprint; made on the way (tor makes its keys and prints them without connecting).
relay_fingerprint() {
    local name=$1 address=$2
    "$tor" --quiet --list-fingerprint -f "$dir/empty.torrc" --defaults-torrc "$dir/empty.torrc" \
        --DataDirectory "$dir/nodes/$name" --ORPort "$address:$or_port" --Nickname "$name" --SocksPort 0 >/dev/null
    cut -d' ' -f2 "$dir/nodes/$name/fingerprint"
}

write_torrc() {
    local name=$1 address=$2 role=$3 file="$dir/nodes/$1/torrc"
    {
        echo "TestingTorNetwork 1"
        echo "DataDirectory $dir/nodes/$name"
        echo "PidFile $dir/nodes/$name/pid"
        echo "Log notice file $dir/nodes/$name/notice.log"
        echo "SafeLogging 0"
        echo "ShutdownWaitLength 0"
        echo "Nickname $name"
        echo "ContactInfo $name@tornet.test"
        echo "Address $address"
        echo "OutboundBindAddress $address"
        echo "ORPort $address:$or_port"
        echo "SocksPort 0"
        echo "AssumeReachable 1"
        echo "PublishServerDescriptor 1"
        # No resolver answers in the namespace; the tests use addresses.
        echo "ServerDNSResolvConfFile $dir/resolv.conf"
        echo "ServerDNSAllowBrokenConfig 1"
        echo "ServerDNSDetectHijacking 0"
        echo "ServerDNSTestAddresses"
        echo "TestingV3AuthInitialVotingInterval 10"
        echo "TestingV3AuthInitialVoteDelay 2"
        echo "TestingV3AuthInitialDistDelay 2"
        echo "V3AuthVotingInterval 20"
        echo "V3AuthVoteDelay 4"
        echo "V3AuthDistDelay 4"
        echo "TestingServerDownloadInitialDelay 0"
        echo "TestingClientDownloadInitialDelay 0"
        echo "TestingServerConsensusDownloadInitialDelay 0"
        echo "TestingClientConsensusDownloadInitialDelay 0"
        cat "$dir/authorities"
        case $role in
        authority)
            echo "AuthoritativeDirectory 1"
            echo "V3AuthoritativeDirectory 1"
            echo "DirPort $address:$dir_port"
            echo "TestingDirAuthVoteGuard 198.51.100.0/24"
            echo "TestingDirAuthVoteHSDir 198.51.100.0/24"
            echo "TestingMinExitFlagThreshold 0"
            echo "TestingAuthDirTimeToLearnReachability 0"
            echo "ExitRelay 0"
            echo "ExitPolicy reject *:*"
            ;;
        exit)
            echo "ExitRelay 1"
            echo "ExitPolicyRejectPrivate 0"
            echo "IPv6Exit 0"
            echo "ExitPolicy accept *:*"
            ;;
        *)
            echo "ExitRelay 0"
            echo "ExitPolicy reject *:*"
            ;;
        esac
    } >"$file"
}

start_network() {
    [ -x "$tor" ] || fail "no tor at $tor: run scripts/fetch-tor.sh"
    [ -x "$gencert" ] || fail "no tor-gencert at $gencert: run scripts/fetch-tor.sh"
    require_private_network
    stop_network 2>/dev/null || true
    rm -rf "$dir"
    mkdir -p "$dir/nodes"
    chmod 700 "$dir"
    : >"$dir/empty.torrc"
    echo "nameserver 127.0.0.1" >"$dir/resolv.conf"
    echo "$test_address" >"$dir/test-address"

    ip addr add "$test_address/32" dev lo 2>/dev/null || ip addr show dev lo | grep -q " $test_address/" ||
        fail "cannot add $test_address to lo"
    local entry name address role
    for entry in "${nodes[@]}"; do
        address=$(field "$entry" 2)
        ip addr add "$address/32" dev lo 2>/dev/null || ip addr show dev lo | grep -q " $address/" ||
            fail "cannot add $address to lo"
    done

    # Keys first: the authorities' v3 keys from tor-gencert, then every relay's identity, which the DirAuthority
    # lines name for the authorities.
    : >"$dir/authorities.new"
    for entry in "${nodes[@]}"; do
        name=$(field "$entry" 1)
        address=$(field "$entry" 2)
        role=$(field "$entry" 6)
        mkdir -p "$dir/nodes/$name/keys"
        chmod 700 "$dir/nodes/$name"
        if [ "$role" = authority ]; then
            (cd "$dir/nodes/$name/keys" &&
                printf '\n' | "$gencert" --create-identity-key --passphrase-fd 0 -m 12 -a "$address:$dir_port" \
                    -i authority_identity_key -s authority_signing_key -c authority_certificate >/dev/null 2>&1) ||
                fail "tor-gencert failed for $name"
            local v3 fp
            v3=$(awk '$1 == "fingerprint" { print $2 }' "$dir/nodes/$name/keys/authority_certificate")
            fp=$(relay_fingerprint "$name" "$address")
            echo "DirAuthority $name orport=$or_port no-v2 v3ident=$v3 $address:$dir_port $fp" >>"$dir/authorities.new"
        fi
    done
    mv "$dir/authorities.new" "$dir/authorities"

    # The GeoIP file: one range per relay and one for the test address (Tor's own answer for loopback is "??").
    {
        for entry in "${nodes[@]}"; do
            local n
            n=$(ip_to_int "$(field "$entry" 2)")
            echo "$n,$n,$(field "$entry" 3)"
        done
        local t
        t=$(ip_to_int "$test_address")
        echo "$t,$t,US"
    } | sort -t, -k1,1n >"$dir/geoip"

    : >"$dir/relays.tsv"
    for entry in "${nodes[@]}"; do
        name=$(field "$entry" 1)
        address=$(field "$entry" 2)
        role=$(field "$entry" 6)
        write_torrc "$name" "$address" "$role"
        printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$address" "$name" "$(relay_fingerprint "$name" "$address")" \
            "$(field "$entry" 3)" "$(field "$entry" 4)" "$(field "$entry" 5 | tr '-' ' ')" "$role" >>"$dir/relays.tsv"
        # In a session of its own and with no terminal, so that nothing waits for it; it ends with its owner.
        setsid "$tor" -f "$dir/nodes/$name/torrc" --defaults-torrc "$dir/empty.torrc" --__OwningControllerProcess "$owner" \
            </dev/null >"$dir/nodes/$name/stdout.log" 2>&1 &
    done
    {
        echo "TestingTorNetwork 1"
        cat "$dir/authorities"
        echo "TestingClientDownloadInitialDelay 0"
        echo "TestingClientConsensusDownloadInitialDelay 0"
    } >"$dir/client.torrc"

    # Every relay must hold a consensus: an exit without one ends streams at once.
    local waited=0 ready
    while :; do
        ready=0
        for entry in "${nodes[@]}"; do
            name=$(field "$entry" 1)
            grep -q "Bootstrapped 100%" "$dir/nodes/$name/notice.log" 2>/dev/null && ready=$((ready + 1))
        done
        [ $ready -eq ${#nodes[@]} ] && break
        if [ $waited -ge 240 ]; then
            for entry in "${nodes[@]}"; do
                name=$(field "$entry" 1)
                echo "--- $name" >&2
                tail -n 5 "$dir/nodes/$name/notice.log" >&2 || true
            done
            stop_network
            fail "the network did not come up within 240 s ($ready of ${#nodes[@]} relays ready)"
        fi
        sleep 1
        waited=$((waited + 1))
    done
    echo "tornet: ${#nodes[@]} relays ready after ${waited} s in $dir"
}

case $command in
start) start_network ;;
stop) stop_network ;;
kill-exits)
    mapfile -t pids < <(for node in "$dir"/nodes/exit*; do [ -f "$node/pid" ] && cat "$node/pid"; done)
    [ ${#pids[@]} -gt 0 ] && kill -KILL "${pids[@]}" 2>/dev/null
    rm -f "$dir"/nodes/exit*/pid
    ;;
*) usage ;;
esac
