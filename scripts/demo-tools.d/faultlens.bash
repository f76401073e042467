# Stand-ins of the crash-log panel on a demo workstation (sourced by demo-tools.bash): a few crash
# logs of the editing applications and the crash-analysis tool, which names a cause per log and
# writes a short analysis.

# The logs are laid out in the workstation's folder of prepared crash logs (DIR/crashlogs), which
# the demo agent gets as its crash-log folder when it starts (demo.bash: start_demo_agent).

# demo_faultlens_log FOLDER FILE DATE THREAD: a crash log whose crashed thread is THREAD, dated DATE.
demo_faultlens_log() {
    local path=$1/$2
    {
        printf 'Process:         %s [412]\nPath:            /Applications/%s.app\nVersion:         6.0.5\n' "${2%%_*}" "${2%%_*}"
        printf 'Date/Time:       %s\nOS Version:      Mac OS X 10.5.8\n\nException Type:  EXC_BAD_ACCESS (SIGSEGV)\n\n' "$3"
        printf 'Thread 0:\n0   libSystem.B.dylib   0x9191e2e6 mach_msg_trap + 10\n1   CoreFoundation      0x95d2d2b0 CFRunLoopRunSpecific + 1790\n\n'
        printf 'Thread %s Crashed:\n0   ProEffects          0x1a2b3c4d FxRenderTile + 211\n1   ProCore             0x0e1f2a3b PCRenderQueue::run + 88\n' "$4"
        printf '2   libSystem.B.dylib   0x9194f155 _pthread_start + 321\n\nThread 9:\n0   libSystem.B.dylib   0x9191e2e6 mach_msg_trap + 10\n\n'
        printf 'Thread %s crashed with X86 Thread State (32-bit):\n  eax: 0x00000000  ebx: 0x1a2b3c4d\n' "$4"
    } >"$path"
    touch -d "$3" "$path"
}

# demo_panel_faultlens DIR VARIANT
demo_panel_faultlens() {
    local dir=$1 variant=$2
    # Made afresh each time, relative to today; the other stand-ins' reports stay.
    local logs=$dir/crashlogs
    mkdir -p "$logs"
    rm -f "$logs"/*_edit[0-9].crash
    local today
    today=$(date +%Y-%m-%d)
    demo_faultlens_log "$logs" "Final Cut Pro_$(date -d "$today -3 days" +%F)-101500_edit$variant.crash" "$(date -d "$today -3 days" +%F) 10:15:00" 4
    demo_faultlens_log "$logs" "Motion_$(date -d "$today -1 days" +%F)-163000_edit$variant.crash" "$(date -d "$today -1 days" +%F) 16:30:00" 7
    if [ "$variant" = 1 ]; then
        demo_faultlens_log "$logs" "Final Cut Pro_$(date -d "$today -40 days" +%F)-091000_edit1.crash" "$(date -d "$today -40 days" +%F) 09:10:00" 4
        # A crash of the last hours, never one in the future.
        demo_faultlens_log "$logs" "Color_$(date -d "-2 hours" +%F-%H%M%S)_edit1.crash" "$(date -d "-2 hours" "+%F %T")" 2
    fi

    local apps=$dir/local/Applications
    demo_bundle "$apps/Vellastone/Faultlens.app" com.vellastone.Faultlens Faultlens
    cat >"$apps/Vellastone/Faultlens.app/Contents/MacOS/Faultlens" <<'SCRIPT'
#!/usr/bin/env bash
# A stand-in crash-analysis tool for the demo: -cause PATH... prints "PATH<tab>cause" per log;
# -analyze -html PATH prints the analysis; -submit PATH COMMENT does nothing.
cause() {
    case "$(basename "$1")" in
        Motion_*) echo "A third-party FxPlug filter crashed while rendering" ;;
        Color_*) echo "Unknown" ;;
        *) echo "Corrupt render files" ;;
    esac
}
case "$1" in
-cause) shift; for path in "$@"; do printf '%s\t%s\n' "$path" "$(cause "$path")"; done ;;
-analyze)
    path=$3
    printf '<h2>%s</h2><p>The crashed thread was rendering in <b>ProEffects</b> (FxRenderTile).</p>' "$(cause "$path")"
    printf '<h3>What to do</h3><ul><li>Trash the project'"'"'s render files.</li><li>Disable recently installed plug-ins.</li></ul>'
    printf '<p>More: <a href="https://support.example.com/faultlens">support notes</a></p>\n' ;;
esac
exit 0
SCRIPT
    chmod 755 "$apps/Vellastone/Faultlens.app/Contents/MacOS/Faultlens"
}
