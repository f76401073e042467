#!/usr/bin/env bash
# A network namespace in which an avahi-daemon of our own runs, so that what the tests publish
# and browse stays inside this machine. The namespace has loopback and two veth pairs whose
# other ends live in a second namespace (so both interfaces are up and multicast-capable), with
# IPv4 and, where the kernel has it, IPv6 addresses. The daemon registers on the private system
# bus of 10-dbus-system.sh. Exports:
#   MDWK_NETNS                  the namespace; every test runs inside it
#   MDWK_TEST_INTERFACE         an interface Avahi publishes on
#   MDWK_TEST_OTHER_INTERFACE   a second one (to see that a one-interface publication stays off it)
set -euo pipefail
# shellcheck source=common.bash
. "$(dirname "$0")/common.bash"
dir=$MDWK_SERVICES_DIR/avahi
# Names of our own, one pair per services folder, so parallel runs on one machine do not meet.
tag=$(printf '%s' "$MDWK_SERVICES_DIR" | md5sum | cut -c1-8)
ns=mdwk-$tag
peer=mdwk-$tag-peer
interfaces=(mdwk0 mdwk1)

avahi_running() {
    dbus-send --system --print-reply --dest=org.freedesktop.Avahi / org.freedesktop.Avahi.Server.GetState \
        | grep -q 'int32 2'
}

# Success once the daemon runs; fails as soon as it has ended, or after 15 s.
wait_for_avahi() {
    local pid
    pid=$(cat "$dir/pid")
    for _ in $(seq 150); do
        avahi_running 2>/dev/null && return 0
        is_our_process "$pid" "$dir" || return 1
        sleep 0.1
    done
    return 1
}

# Both namespaces, loopback and the veth pairs with their addresses. Returns non-zero at the
# first step that fails (set -e does not reach into a function called in a condition).
setup_network() {
    ip netns add "$ns" || return 1
    ip netns add "$peer" || return 1
    mkdir -p "$dir/run" "$dir/services" || return 1
    ipv6=no
    if [ -d /proc/sys/net/ipv6 ]; then
        ipv6=yes
        # Addresses usable at once: no duplicate detection on a link that only we are on.
        for name in "$ns" "$peer"; do
            ip netns exec "$name" sysctl -q -w net.ipv6.conf.default.accept_dad=0 net.ipv6.conf.all.accept_dad=0 || return 1
        done
    fi
    ip -n "$ns" link set lo up || return 1
    for i in "${!interfaces[@]}"; do
        name=${interfaces[$i]}
        ip -n "$ns" link add "$name" type veth peer name "${name}p" netns "$peer" || return 1
        ip -n "$ns" address add "10.213.$i.1/24" dev "$name" || return 1
        ip -n "$peer" address add "10.213.$i.2/24" dev "${name}p" || return 1
        if [ "$ipv6" = yes ]; then
            ip -n "$ns" address add "fd6d:776b:$i::1/64" dev "$name" nodad || return 1
            ip -n "$peer" address add "fd6d:776b:$i::2/64" dev "${name}p" nodad || return 1
        fi
        ip -n "$ns" link set "$name" up || return 1
        ip -n "$peer" link set "${name}p" up || return 1
    done
}

remove_network() {
    for name in "$ns" "$peer"; do
        if ip netns list 2>/dev/null | awk '{ print $1 }' | grep -qxF -- "$name"; then
            ip netns delete "$name" || true
        fi
    done
}

write_config() {
    cat >"$dir/avahi-daemon.conf" <<CONFIG
[server]
use-ipv4=yes
use-ipv6=$ipv6
allow-interfaces=$(IFS=,; echo "${interfaces[*]}")
enable-dbus=yes
ratelimit-interval-usec=1000000
ratelimit-burst=1000
[wide-area]
enable-wide-area=no
[publish]
publish-addresses=yes
publish-hinfo=no
publish-workstation=no
publish-domain=no
[reflector]
enable-reflector=no
CONFIG
}

case "${1:-}" in
start)
    for tool in ip avahi-daemon dbus-send; do
        if ! command -v "$tool" >/dev/null; then
            echo "avahi-netns: $tool is not installed; tests that need Avahi skip" >&2
            exit 0
        fi
    done
    if [ -z "${DBUS_SYSTEM_BUS_ADDRESS:-}" ]; then
        echo "avahi-netns: no system bus was started; tests that need Avahi skip" >&2
        exit 0
    fi
    if ! setup_network 2>"$dir.err"; then
        echo "avahi-netns: cannot set up the test network here ($(tr '\n' ' ' <"$dir.err")); tests that need Avahi skip" >&2
        remove_network
        exit 0
    fi
    write_config
    # The daemon keeps its pid file and socket in /run/avahi-daemon and reads static services
    # from /etc/avahi/services: inside its own mount namespace both are folders of ours, so a
    # daemon of the machine is neither seen nor disturbed, and no static service of the machine
    # is published.
    mkdir -p /run/avahi-daemon
    # shellcheck disable=SC2016 # expanded by the shell inside the namespace
    ip netns exec "$ns" sh -c '
        mount --bind "$1/run" /run/avahi-daemon &&
        mount --bind "$1/services" /etc/avahi/services &&
        exec avahi-daemon --file="$1/avahi-daemon.conf" --no-drop-root --no-chroot --no-rlimits --no-proc-title
    ' avahi-netns "$dir" </dev/null >"$dir/log" 2>&1 &
    echo $! >"$dir/pid"
    if ! wait_for_avahi; then
        echo "avahi-netns: avahi-daemon did not come up; tests that need Avahi skip. Its output:" >&2
        cat "$dir/log" >&2
        stop_pid_file "$dir/pid" "$dir"
        remove_network
        exit 0
    fi
    {
        echo "export MDWK_NETNS='$ns'"
        echo "export MDWK_TEST_INTERFACE='${interfaces[0]}'"
        echo "export MDWK_TEST_OTHER_INTERFACE='${interfaces[1]}'"
    } >>"$MDWK_SERVICES_ENV"
    echo "avahi-netns: namespace $ns, interfaces ${interfaces[*]} (IPv6 $ipv6), avahi-daemon process $(cat "$dir/pid")"
    ;;
stop)
    stop_pid_file "$dir/pid" "$dir"
    remove_network
    rm -rf "$dir" "$dir.err"
    ;;
*) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
