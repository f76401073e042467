#!/usr/bin/env bash
# A session bus of our own, and gnome-keyring-daemon with its secrets component on it, its login
# keyring created and unlocked with a password made up at start (and kept nowhere), so that
# libsecret works. The keyring lives in this service's folder, never in a real home. Exports:
#   DBUS_SESSION_BUS_ADDRESS   the session bus
#   MDWK_SESSION_BUS           the same address: tests that post on the session bus need it
#   MDWK_SECRET_SERVICE        1 when the keyring answers: tests of stored passwords need it
#   MDWK_KEYRING_DIR           where the keyring keeps its files
set -euo pipefail
# shellcheck source=common.bash
. "$(dirname "$0")/common.bash"
dir=$MDWK_SERVICES_DIR/session

secrets_ready() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets | grep -q 'boolean true'
}

default_collection() {
    dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
        org.freedesktop.Secret.Service.ReadAlias string:default | grep -o '"/org/freedesktop/secrets/collection/[^"]*"'
}

case "${1:-}" in
start)
    if ! command -v dbus-daemon >/dev/null || ! command -v dbus-send >/dev/null; then
        echo "session-keyring: dbus-daemon or dbus-send is not installed; tests that need a session bus skip" >&2
        exit 0
    fi
    mkdir -p "$dir/home" "$dir/runtime"
    chmod 700 "$dir" "$dir/runtime"
    write_bus_config session "$dir/socket" >"$dir/bus.conf"
    if ! address=$(start_bus "$dir/bus.conf" "$dir/bus.pid" 2>"$dir/error"); then
        echo "session-keyring: dbus-daemon did not start ($(cat "$dir/error")); tests that need a session bus skip" >&2
        exit 0
    fi
    export DBUS_SESSION_BUS_ADDRESS=$address
    {
        echo "export DBUS_SESSION_BUS_ADDRESS='$address'"
        echo "export MDWK_SESSION_BUS='$address'"
    } >>"$MDWK_SERVICES_ENV"
    echo "session-keyring: session bus $address (process $(cat "$dir/bus.pid"))"

    if ! command -v gnome-keyring-daemon >/dev/null; then
        echo "session-keyring: gnome-keyring-daemon is not installed; tests of stored passwords skip" >&2
        exit 0
    fi
    password=$(head -c 24 /dev/urandom | base64)
    env HOME="$dir/home" XDG_DATA_HOME="$dir/home/.local/share" XDG_CONFIG_HOME="$dir/home/.config" \
        XDG_CACHE_HOME="$dir/home/.cache" XDG_RUNTIME_DIR="$dir/runtime" \
        gnome-keyring-daemon --foreground --unlock --components=secrets --control-directory="$dir/runtime/keyring" \
        <<<"$password" >"$dir/keyring.log" 2>&1 &
    echo $! >"$dir/keyring.pid"
    unset password
    if ! wait_for 15 secrets_ready || ! wait_for 10 default_collection; then
        echo "session-keyring: gnome-keyring-daemon did not offer its secrets; tests of stored passwords skip:" >&2
        cat "$dir/keyring.log" >&2
        stop_pid_file "$dir/keyring.pid" gnome-keyring-daemon
        exit 0
    fi
    {
        echo "export MDWK_SECRET_SERVICE=1"
        echo "export MDWK_KEYRING_DIR='$dir/home/.local/share/keyrings'"
    } >>"$MDWK_SERVICES_ENV"
    echo "session-keyring: gnome-keyring-daemon process $(cat "$dir/keyring.pid"), default collection $(default_collection)"
    ;;
stop)
    stop_pid_file "$dir/keyring.pid" gnome-keyring-daemon
    stop_pid_file "$dir/bus.pid" "$dir/bus.conf"
    rm -rf "$dir"
    ;;
*) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
