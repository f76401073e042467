# Helpers of the test services (sourced by the NN-name.sh scripts; not a service itself).

# Whether process PID runs (a zombie does not) and its command line contains MATCH.
is_our_process() {
    local pid=$1 match=$2 state
    [[ $pid =~ ^[0-9]+$ ]] || return 1
    state=$(awk '{ print $3 }' "/proc/$pid/stat" 2>/dev/null) || return 1
    [ -n "$state" ] && [ "$state" != Z ] || return 1
    { tr '\0' ' ' <"/proc/$pid/cmdline"; } 2>/dev/null | grep -qF -- "$match"
}

# Stops the process whose id FILE holds, but only while its command line still contains MATCH,
# so that an id the system has given to another process since is left alone: SIGTERM, then
# SIGKILL when it is still there after 5 s. Removes FILE.
stop_pid_file() {
    local file=$1 match=$2 pid
    [ -f "$file" ] || return 0
    pid=$(cat "$file")
    if is_our_process "$pid" "$match"; then
        kill -TERM "$pid" 2>/dev/null || true
        for _ in $(seq 50); do
            is_our_process "$pid" "$match" || break
            sleep 0.1
        done
        if is_our_process "$pid" "$match"; then
            kill -KILL "$pid" 2>/dev/null || true
        fi
    fi
    rm -f "$file"
}

# Runs CONDITION... every 0.1 s until it succeeds or SECONDS pass; its status.
wait_for() {
    local seconds=$1
    shift
    local end=$(( $(date +%s) + seconds ))
    until "$@" >/dev/null 2>&1; do
        [ "$(date +%s)" -lt "$end" ] || return 1
        sleep 0.1
    done
}

# A D-Bus bus configuration: TYPE (system or session) listening on the socket at PATH, open to
# every connection of this machine's users, and with no service activation, so that the bus
# never starts a program that nobody would stop.
write_bus_config() {
    local type=$1 socket=$2
    cat <<CONFIG
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>$type</type>
  <listen>unix:path=$socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
CONFIG
}

# Starts a dbus-daemon with the configuration file CONFIG; writes its id to PID_FILE and prints
# its address.
start_bus() {
    local config=$1 pid_file=$2 address
    exec 5>"$pid_file"
    address=$(dbus-daemon --config-file="$config" --fork --nosyslog --print-pid=5 --print-address=1 </dev/null)
    exec 5>&-
    echo "$address"
}
