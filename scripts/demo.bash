# Demo workstations for scripts/run and scripts/shots (sourced, not run). Each demo agent is the
# real MDWKNetClient in a workstation of its own under a folder: its home, its local root with
# the client bundle, its connection names, a scope of its own for local connection names (agents
# of one user share the local callback name otherwise) and a session bus of its own (agents that
# share a session bus make each other quit). The announcement is off: the demo console lists the agents
# as manual connections, whether or not an Avahi daemon runs. The agents count the updates their
# update helper lists (demo-tools.d/softwareupdate.bash puts a current one in place, so no feed
# is read).
# Needs: $top (the checkout) and $bin (the programs); scripts/services.d/common.bash sourced.

# write_demo_bundle DIR VERSION: the workstation's folders in DIR and its client bundle (the agent,
# the pane and the information file with the build VERSION), with one tool of the maker's suite.
write_demo_bundle() {
    local dir=$1 version=$2
    local home=$dir/home local=$dir/local
    local bundle="$local/Library/PreferencePanes/Mendwick Network Client.prefPane"
    mkdir -p "$home/Library/Preferences" "$bundle/Contents/MacOS" "$dir/names" "$dir/system"
    chmod 700 "$dir/names"
    ln -sfn "$bin/MDWKNetClient" "$bundle/Contents/MacOS/MDWKNetClient"
    ln -sfn "$bin/Mendwick Network Client" "$bundle/Contents/MacOS/Mendwick Network Client"   # the pane ("Settings...")
    cat >"$bundle/Contents/Info.plist" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>CFBundleIdentifier</key>
	<string>com.vellastone.MDWKNetClient</string>
	<key>CFBundleExecutable</key>
	<string>MDWKNetClient</string>
	<key>CFBundleVersion</key>
	<string>$version</string>
	<key>CFBundleShortVersionString</key>
	<string>1.$version</string>
	<key>VSMinAdminVersion</key>
	<string>100</string>
</dict>
</plist>
PLIST
    # The maker's suite: one of its tools, so the agent reports the suite's version.
    local tool="$local/Applications/Mendwick/Mendwick.app/Contents"
    mkdir -p "$tool/MacOS"
    cat >"$tool/Info.plist" <<'PLIST'
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>CFBundleIdentifier</key>
	<string>com.vellastone.mendwick</string>
	<key>CFBundleExecutable</key>
	<string>Mendwick</string>
	<key>CFBundleVersion</key>
	<string>250</string>
	<key>CFBundleShortVersionString</key>
	<string>2.5</string>
</dict>
</plist>
PLIST
    cat >"$tool/VSUpdates.plist" <<'PLIST'
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>VSGroupID</key>
	<string>com.vellastone.mendwick</string>
	<key>VSGroupVersion</key>
	<integer>250</integer>
	<key>VSGroupVersionString</key>
	<string>2.5</string>
</dict>
</plist>
PLIST
}

# demo_agent_program DIR: the agent's program in the client bundle of the workstation in DIR (a
# link to the build's). The agents of a workstation run under this name, the one started here and
# any it relaunched itself, so it tells them from every other workstation's.
demo_agent_program() {
    echo "$1/local/Library/PreferencePanes/Mendwick Network Client.prefPane/Contents/MacOS/MDWKNetClient"
}

# demo_agent_pids DIR: this user's running agents of the workstation in DIR, one id a line.
demo_agent_pids() {
    local program pid first
    program=$(demo_agent_program "$1")
    for pid in $(pgrep -u "$(id -u)" -x MDWKNetClient 2>/dev/null); do
        first=$(tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | head -n 1)
        [ "$first" = "$program" ] && echo "$pid"
    done
    return 0
}

# start_demo_agent DIR VERSION PORT [--host-name=NAME] [ENV=VALUE...]: starts an agent in DIR whose
# client bundle has the build VERSION, listening on PORT (0: any free port); prints its port.
# With a host name (and the rights to give it one, in a UTS namespace of its own) the workstation
# is known by that name, as real ones are each by their own; else by the machine's. Extra
# variables go to the agent's environment.
# The crash logs the stand-ins prepared in DIR/crashlogs become the agent's crash-log folder. A
# log's date is its file's birth time, which no one can set; where the machine lets the agent have
# a mount namespace of its own (root), that folder is a file system that keeps no birth times
# (ramfs), so that each log is dated by the time the stand-ins gave it. Logs written into it
# while the agent runs last until it ends. Elsewhere the logs are copied in, dated by the copy.
start_demo_agent() {
    local dir=$1 version=$2 port=$3
    shift 3
    local host=
    if [[ ${1:-} == --host-name=* ]]; then
        host=${1#--host-name=}
        shift
    fi
    local home=$dir/home local=$dir/local
    write_demo_bundle "$dir" "$version"
    local program crashes=$home/Library/Logs/CrashReporter
    program=$(demo_agent_program "$dir")
    mkdir -p "$crashes" "$dir/crashlogs"
    local launcher=("$program")
    if [ "$(id -u)" -eq 0 ] && unshare --uts --mount true 2>/dev/null; then
        # unshare and the shell exec the agent: the process stays the agent's own.
        launcher=(unshare --uts --mount sh -c '
            if [ -n "$1" ]; then hostname "$1" || exit 1; fi
            mount -t ramfs -o mode=0700 demo-crash-logs "$2" || exit 1
            for log in "$3"/*; do [ -f "$log" ] && cp -p "$log" "$2/"; done
            exec "$0"' "$program" "$host" "$crashes" "$dir/crashlogs")
    else
        cp -p "$dir/crashlogs"/* "$crashes/" 2>/dev/null || true
    fi
    local custom=0
    [ "$port" -gt 0 ] && custom=1
    # Written once: afterwards the settings are the workstation's own (the console changes them).
    local settings=$home/Library/Preferences/com.vellastone.MDWKNetClient.plist
    [ -f "$settings" ] || cat >"$settings" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>disableBonjour</key>
	<integer>1</integer>
	<key>enableMaintenanceRequests</key>
	<integer>1</integer>
	<key>autoUpdateCheck</key>
	<integer>1</integer>
	<key>customPortSet</key>
	<integer>$custom</integer>
	<key>customPort</key>
	<integer>$port</integer>
</dict>
</plist>
PLIST
    local bus
    bus=$(demo_bus "$dir")
    : >"$dir/agent.out"
    env HOME="$home" MDWK_LOCAL_ROOT="$local" MDWK_SYSTEM_ROOT="$dir/system" MDWK_REMOTE_NAMES="$dir/names" \
        MDWK_LOCAL_NAME_SCOPE="$dir" DBUS_SESSION_BUS_ADDRESS="$bus" MDWK_LOGIND_BUS_ADDRESS="unix:path=$dir/no-logind" "$@" \
        setsid "${launcher[@]}" </dev/null >"$dir/agent.out" 2>&1 &
    echo $! >"$dir/agent.pid"
    if ! wait_for 30 grep -q '^Listening on ' "$dir/agent.out"; then
        echo "The demo agent in $dir did not start listening; its output:" >&2
        cat "$dir/agent.out" >&2
        return 1
    fi
    grep '^Listening on ' "$dir/agent.out" | tail -1 | grep -o '[0-9]*$'
}

# demo_console_key DIR: the key of the demo console whose home and local root are under DIR
# (DIR/home, DIR/local), made where the console looks for its own (a root process uses the local
# domain) unless it is there; prints its public key as the agents' "AuthorizedConsoles" takes it.
demo_console_key() {
    local library=$1/home/Library
    [ "$(id -u)" -eq 0 ] && library=$1/local/Library
    local key="$library/Application Support/Vellastone/Keys/Mendwick Network Admin.key"
    if [ ! -f "$key" ]; then
        mkdir -p "$(dirname "$key")" && chmod 700 "$(dirname "$key")"
        (umask 077; openssl genpkey -algorithm ed25519 -out "$key")
    fi
    echo "ed25519 $(openssl pkey -in "$key" -pubout -outform DER | tail -c 32 | base64) demo console"
}

# write_demo_job DIR: the agent's launch job in the workstation's local LaunchAgents folder, as the
# pane installs it (nothing loads it here: the demo agent runs already).
write_demo_job() {
    local dir=$1
    local executable="$dir/local/Library/PreferencePanes/Mendwick Network Client.prefPane/Contents/MacOS/MDWKNetClient"
    mkdir -p "$dir/local/Library/LaunchAgents"
    cat >"$dir/local/Library/LaunchAgents/com.vellastone.MendwickNetClient.plist" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>Label</key>
	<string>com.vellastone.MendwickNetClient</string>
	<key>Program</key>
	<string>$executable</string>
	<key>WorkingDirectory</key>
	<string>$(dirname "$executable")</string>
	<key>RunAtLoad</key>
	<true/>
	<key>KeepAlive</key>
	<dict>
		<key>SuccessfulExit</key>
		<false/>
	</dict>
</dict>
</plist>
PLIST
}

# demo_bus DIR: the workstation's session bus, started unless it runs; prints its address.
demo_bus() {
    local dir=$1
    mkdir -p "$dir"
    if [ -f "$dir/bus.pid" ] && is_our_process "$(cat "$dir/bus.pid")" "$dir/bus.conf"; then
        cat "$dir/bus.address"
        return
    fi
    write_bus_config session "$dir/bus.socket" >"$dir/bus.conf"
    start_bus "$dir/bus.conf" "$dir/bus.pid" | tee "$dir/bus.address"
}

# stop_demo_agent DIR: the workstation's agents the orderly way (the one started and any it
# relaunched), its running application, then its session bus.
stop_demo_agent() {
    local dir=$1 pid program
    program=$(demo_agent_program "$dir")
    stop_pid_file "$dir/agent.pid" MDWKNetClient
    for pid in $(demo_agent_pids "$dir"); do
        echo "$pid" >"$dir/agent.pid"
        stop_pid_file "$dir/agent.pid" "$program"
    done
    rm -f "$dir/agent.pid"
    stop_pid_file "$dir/app.pid" "$dir/local/Applications/"
    stop_pid_file "$dir/bus.pid" "$dir/bus.conf"
}

# write_console_defaults FILE FIRST_RUN NAME PORT [NAME PORT...]: the demo console's defaults
# with one manual connection (address 127.0.0.1) per NAME and PORT. FIRST_RUN is true or false.
write_console_defaults() {
    local file=$1 first_run=$2
    shift 2
    mkdir -p "$(dirname "$file")"
    {
        echo '<?xml version="1.0" encoding="UTF-8"?>'
        echo '<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">'
        echo '<plist version="1.0"><dict>'
        echo "<key>firstRun</key><$first_run/>"
        echo '<key>SUCheckAtStartup</key><false/>'
        echo '<key>manualConnections</key><array>'
        while [ $# -ge 2 ]; do
            echo "<dict><key>name</key><string>$1</string><key>ip</key><string>127.0.0.1</string><key>port</key><string>$2</string></dict>"
            shift 2
        done
        echo '</array></dict></plist>'
    } >"$file"
}
