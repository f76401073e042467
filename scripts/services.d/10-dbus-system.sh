#!/usr/bin/env bash
# A private system bus for the test services. Avahi registers on it and its clients find it
# through DBUS_SYSTEM_BUS_ADDRESS, so neither the machine's own system bus (if one runs) nor
# another run of these services on the same machine gets in the way.
set -euo pipefail
# shellcheck source=common.bash
. "$(dirname "$0")/common.bash"
dir=$MDWK_SERVICES_DIR/dbus-system

case "${1:-}" in
start)
    if ! command -v dbus-daemon >/dev/null; then
        echo "dbus-system: dbus-daemon is not installed (package dbus-daemon); tests that need a system bus skip" >&2
        exit 0
    fi
    mkdir -p "$dir"
    write_bus_config system "$dir/socket" >"$dir/bus.conf"
    if ! address=$(start_bus "$dir/bus.conf" "$dir/pid" 2>"$dir/error"); then
        echo "dbus-system: dbus-daemon did not start ($(cat "$dir/error")); tests that need a system bus skip" >&2
        exit 0
    fi
    echo "export DBUS_SYSTEM_BUS_ADDRESS='$address'" >>"$MDWK_SERVICES_ENV"
    echo "dbus-system: $address (process $(cat "$dir/pid"))"
    ;;
stop)
    stop_pid_file "$dir/pid" "$dir/bus.conf"
    rm -rf "$dir"
    ;;
*) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
