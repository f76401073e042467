# The application panels' and the log viewer's stand-ins on a demo workstation (sourced by
# demo-tools.bash): more of the maker's tools and the studio's applications, in versions that
# differ between the workstations, one of them running on the first; and logs and a crash
# report for the log viewer and the log gathering.

# demo_panel_applications DIR VARIANT TOOLS
demo_panel_applications() {
    local dir=$1 variant=$2
    local apps=$dir/local/Applications
    local first=no
    [ "$variant" = 1 ] && first=yes

    # The maker's tools the shared stand-ins installed, one version behind on the others.
    [ "$first" = yes ] || demo_app_version "$apps/Tidyhand.app" 2.0
    # Further tools no other panel's stand-ins provide, without the update mark: nothing else
    # lists them.
    demo_bundle "$apps/Framesleuth.app" com.vellastone.Framesleuth Framesleuth no
    demo_app_version "$apps/Framesleuth.app" "$([ "$first" = yes ] && echo 3.2.1 || echo 3.1)"

    # The studio's applications (Final Cut Pro and Motion, in differing versions, come with the
    # difference finder's stand-ins; one bundle per application keeps the agents' choice plain).
    local studio="$apps/Final Cut Studio"
    demo_bundle "$studio/Compressor.app" com.apple.compressor.Compressor Compressor no
    demo_app_version "$studio/Compressor.app" 3.0.5
    demo_bundle "$studio/Soundtrack Pro.app" com.apple.soundtrackpro "Soundtrack Pro" no
    demo_app_version "$studio/Soundtrack Pro.app" 2.0.2
    if [ "$first" = yes ]; then
        demo_bundle "$studio/Color.app" com.apple.color Color no
        demo_app_version "$studio/Color.app" 1.0.3
    else
        demo_bundle "$studio/DVD Studio Pro.app" com.apple.dvdstudiopro "DVD Studio Pro" no
        demo_app_version "$studio/DVD Studio Pro.app" 4.2
    fi

    # Running on the first workstation: Color, which only it has (the demo workstations share
    # one machine, where a running program shows on every one that has it), until it is quit
    # from the console or the workstation is stopped (a copy of tail that follows nothing).
    # Never a tool with a stand-in of its own (Swiftcure): the copy would take the stand-in's
    # place, and the tool's operations would run tail.
    if [ "$first" = yes ]; then
        demo_running_app "$dir" "$studio/Color.app" Color
    fi

    # Logs of the suite's programs and a crash report of the agent (among the prepared crash
    # logs, see faultlens.bash).
    local logs=$dir/home/Library/Logs
    mkdir -p "$logs/Vellastone" "$dir/crashlogs"
    {
        echo "Log started: 2026-12-16 09:00:02 +0000"
        echo "Version: 2.1 (210)"
        echo "2026-12-16 09:00:05 +0000 - Repairing permissions..."
        echo "2026-12-16 09:02:41 +0000 - Repaired 14 files."
        echo "2026-12-16 09:02:41 +0000 - Task finished."
    } >"$logs/Vellastone/Tidyhand.1.log"
    {
        echo "Log started: 2026-12-15 17:40:11 +0000"
        echo "2026-12-15 17:40:12 +0000 - Clearing user caches..."
    } >"$logs/Vellastone/Rigwarden.1.log"
    {
        echo "Process:         MDWKNetClient [$((4100 + variant))]"
        echo "Path:            /Library/PreferencePanes/Mendwick Network Client.prefPane/Contents/Resources/MDWKNetClient"
        echo "Version:         2.1 (210)"
        echo "Date/Time:       2026-12-14 22:15:09 +0000"
        echo ""
        echo "Exception Type:  EXC_BAD_ACCESS (SIGSEGV)"
        echo "Crashed Thread:  3"
        echo ""
        echo "Thread 3 Crashed:"
        echo "0   MDWKNetClient    0x0000000100012f40 -[VSQmasterReader readClusters] + 212"
        echo "1   MDWKNetClient    0x0000000100011a02 -[VSQmasterReader run] + 88"
    } >"$dir/crashlogs/MDWKNetClient_2026-12-14-221509_edit-suite-$variant.crash"
    touch -d "2026-12-14 22:15:09 +0000" "$dir/crashlogs/MDWKNetClient_2026-12-14-221509_edit-suite-$variant.crash"
}

# demo_app_version BUNDLE VERSION: the bundle's short version.
demo_app_version() {
    sed -i "s|<key>CFBundleShortVersionString</key><string>[^<]*</string>|<key>CFBundleShortVersionString</key><string>$2</string>|" \
        "$1/Contents/Info.plist"
}

# demo_running_app DIR BUNDLE EXECUTABLE: the bundle's executable, a real program, running on its
# own (in a session of its own, so that it outlives the shell that started it) until it is quit
# or the workstation in DIR is stopped (stop_demo_agent, by its id in DIR/app.pid).
demo_running_app() {
    local dir=$1 executable=$2/Contents/MacOS/$3
    stop_pid_file "$dir/app.pid" "$executable"
    cp "$(command -v tail)" "$executable"
    setsid "$executable" -f /dev/null </dev/null >/dev/null 2>&1 &
    echo $! >"$dir/app.pid"
}
