# Stand-ins for the maker's tools and for Qmaster on a demo workstation (sourced, not run), so that
# the console's tool panels show data in scripts/run and scripts/shots. Each stand-in is a small
# shell program in an application bundle of the workstation's local root; it keeps what it is
# told in the bundle's Resources folder, so a change made from the console is listed back. That
# state is laid out only where there is none: installing again keeps what the console changed.
# Needs: $bin (the programs).
#
# A panel whose stand-ins are its own keeps them in demo-tools.d/<panel>.bash, which defines
# demo_panel_<panel> DIR VARIANT TOOLS (TOOLS: the folder of the system tools); install_demo_tools
# calls each such function after the shared stand-ins. They print nothing on standard output.
for part in "$(dirname "${BASH_SOURCE[0]}")"/demo-tools.d/*.bash; do
    # shellcheck disable=SC1090
    [ -e "$part" ] && . "$part"
done
unset part

# install_demo_tools DIR VARIANT: the stand-ins of the workstation in DIR (its local root is
# DIR/local). VARIANT (1, 2, 3, ...) picks the scheduled tasks and Qmaster jobs it starts with, so
# that workstations differ. Prints the environment the agent needs (MDWK_TOOLS_DIR=...): the
# folder of the system tools, ours linked and qmasterprefs added.
install_demo_tools() {
    local dir=$1 variant=$2
    local apps=$dir/local/Applications
    mkdir -p "$apps"
    demo_bundle "$apps/Tidyhand.app" com.vellastone.Tidyhand Tidyhand
    demo_tasks "$apps/Tidyhand.app" \
        0 "Repair permissions" 1 \
        1 "Clean temporary files" 0 \
        2 "Rebuild the font caches" 0
    demo_bundle "$apps/Rigwarden.app" com.vellastone.Rigwarden Rigwarden
    demo_tasks "$apps/Rigwarden.app" 0 "Clear system caches" 1 1 "Clear user caches" 0
    demo_bundle "$apps/Chorewheel.app" com.vellastone.Chorewheel Chorewheel
    demo_chorewheel "$apps/Chorewheel.app" "$variant"
    demo_bundle "$apps/Utilities/Batch Monitor.app" com.apple.BatchMonitor "Batch Monitor" no
    demo_batch_monitor "$apps/Utilities/Batch Monitor.app" "$variant"

    local tools=$dir/tools
    mkdir -p "$tools"
    local tool
    for tool in "$bin"/*; do
        [ -f "$tool" ] && [ -x "$tool" ] && ln -sfn "$tool" "$tools/$(basename "$tool")"
    done
    demo_qmasterprefs "$tools/qmasterprefs" "$dir/qmaster"
    # The suite's shared update check differs between the first workstation and the others.
    local shared=$dir/home/Library/Preferences
    mkdir -p "$shared"
    printf '%s\n' '<?xml version="1.0" encoding="UTF-8"?>' \
        "<plist version=\"1.0\"><dict><key>SUCheckAtStartup</key><integer>$([ "$variant" = 1 ] && echo 0 || echo 1)</integer></dict></plist>" \
        >"$shared/com.vellastone.global.plist"
    local panel
    for panel in $(compgen -A function demo_panel_); do
        "$panel" "$dir" "$variant" "$tools" >&2
    done
    echo "MDWK_TOOLS_DIR=$tools"
}

# demo_task_finished DIR: the line of shell with which a stand-in of the workstation in DIR ends
# a task it ran for the agent, as the maker's tools do: "VSMDWKTaskFinished" on the workstation's
# session bus, named by its socket (a tool the root helper runs gets a clean environment).
demo_task_finished() {
    printf 'DBUS_SESSION_BUS_ADDRESS=%q dbus-send --session --type=signal /com/vellastone/DistributedNotifications com.vellastone.DistributedNotifications.Posted string:VSMDWKTaskFinished array:byte: 2>/dev/null || true\n' \
        "unix:path=$1/bus.socket"
}

# demo_bundle PATH IDENTIFIER EXECUTABLE [MAKERS=yes]: an application bundle; the maker's tools
# carry Contents/VSUpdates.plist, by which the agent knows them.
demo_bundle() {
    local path=$1 identifier=$2 executable=$3 makers=${4:-yes}
    mkdir -p "$path/Contents/MacOS" "$path/Contents/Resources"
    cat >"$path/Contents/Info.plist" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>$identifier</string>
<key>CFBundleExecutable</key><string>$executable</string>
<key>CFBundleName</key><string>$executable</string>
<key>CFBundleShortVersionString</key><string>2.1</string>
<key>CFBundleVersion</key><string>210</string>
</dict></plist>
PLIST
    # A tool that does nothing, until a stand-in of its own replaces it.
    printf '#!/bin/sh\nexit 0\n' >"$path/Contents/MacOS/$executable"
    chmod 755 "$path/Contents/MacOS/$executable"
    if [ "$makers" = yes ]; then
        printf '%s\n' '<?xml version="1.0" encoding="UTF-8"?>' '<plist version="1.0"><dict/></plist>' \
            >"$path/Contents/VSUpdates.plist"
    fi
}

# demo_tasks BUNDLE ID DESCRIPTION ROOT...: the bundle's declared tasks; each runs /bin/true.
demo_tasks() {
    local bundle=$1
    shift
    {
        echo '<?xml version="1.0" encoding="UTF-8"?>'
        echo '<plist version="1.0"><dict><key>VSTasks</key><array>'
        while [ $# -ge 3 ]; do
            echo "<dict><key>id</key><string>$1</string><key>description</key><string>$2</string>"
            echo "<key>root</key><integer>$3</integer><key>command</key><array><string>-version</string></array></dict>"
            shift 3
        done
        echo '</array></dict></plist>'
    } >"$bundle/Contents/VSTasks.plist"
}

# demo_chorewheel BUNDLE VARIANT: the scheduler. Its tasks live in Resources/tasks, one file of
# shell variables per task (the file's name is the task's file name); "-tasks" prints them as the
# property list the agent hands the console.
demo_chorewheel() {
    local bundle=$1 variant=$2
    local store=$bundle/Contents/Resources/tasks
    if [ ! -d "$store" ]; then
        mkdir -p "$store"
        # bundle, task id, schedule type, parameter, enabled
        demo_task "$store/task-1.plist" com.vellastone.Tidyhand 1 4 "" 1
        demo_task "$store/task-2.plist" com.vellastone.Tidyhand 0 7 "30,2,,1," 1
        if [ "$variant" = 1 ]; then
            demo_task "$store/task-3.plist" com.vellastone.Rigwarden 0 5 "" 1
            demo_task "$store/task-4.plist" com.vellastone.Tidyhand 2 6 3600 1
            demo_task "$store/task-5.plist" com.vellastone.Rigwarden 1 3 "" 1
        else
            demo_task "$store/task-7.plist" com.vellastone.Rigwarden 0 5 "" 0
            demo_task "$store/task-8.plist" com.vellastone.Tidyhand 2 6 7200 1
        fi
    fi
    cat >"$bundle/Contents/MacOS/Chorewheel" <<'SCRIPT'
#!/usr/bin/env bash
# A stand-in scheduler for the demo: -tasks, -add, -edit, -remove, -enable, -disable.
store=$(cd "$(dirname "$0")/../Resources/tasks" && pwd)
apps=$(cd "$(dirname "$0")/../../.." && pwd)
xml() { local t=$1; t=${t//&/&amp;}; t=${t//</&lt;}; t=${t//>/&gt;}; printf '%s' "$t"; }
# declared BUNDLE ID KEY: the KEY ("description", "root") of the task ID that the bundle with the
# identifier BUNDLE declares in its Contents/VSTasks.plist; nothing when it declares none.
declared() {
    local info
    info=$(grep -rlF --include=Info.plist "<string>$1</string>" "$apps" 2>/dev/null | head -1)
    [ -n "$info" ] && [ -f "$(dirname "$info")/VSTasks.plist" ] || return 0
    tr -d '\n' <"$(dirname "$info")/VSTasks.plist" | sed 's#<dict><key>id</key>#\n&#g' |
        grep -F "<dict><key>id</key><string>$2</string>" | head -1 |
        sed -n "s#.*<key>$3</key><\(string\|integer\)>\([^<]*\)<.*#\2#p"
}
description() {
    local text
    text=$(declared "$1" "$2" description)
    echo "${text:-Task $2 of ${1##*.}}"
}
schedule() {
    case "$1" in
        0) echo "When the computer starts up" ;; 1) echo "When a user logs in" ;;
        2) echo "When a user logs out" ;; 3) echo "Every hour" ;; 4) echo "Every day" ;;
        5) echo "Every week" ;; 6) echo "Every $2 seconds" ;;
        7) calendar "$2" ;; 8) echo "Whenever $2 changes" ;; *) echo "Schedule $1" ;;
    esac
}
calendar() {   # "minute,hour,day,weekday,month" in words
    local mi ho da wd mo text days=(Sunday Monday Tuesday Wednesday Thursday Friday Saturday Sunday)
    IFS=, read -r mi ho da wd mo <<<"$1"
    text="Every"
    [ -n "$mo" ] && text="$text month $mo,"
    if [ -n "$da" ]; then text="$text day $da"; elif [ -n "$wd" ]; then text="$text ${days[$wd]:-day}"; else text="$text day"; fi
    [ -n "$ho" ] && echo "$text at $ho:$(printf %02d "$((10#${mi:-0}))")" || echo "$text, every hour at :$(printf %02d "$((10#${mi:-0}))")"
}
root_of() { local root; root=$(declared "$1" "$2" root); echo "${root:-0}"; }
write_task() {   # file bundle id type parameter enabled
    printf 'bundle=%q\nid=%q\ntype=%q\nparameter=%q\nenabled=%q\n' "$2" "$3" "$4" "$5" "$6" >"$store/$1"
}
case "$1" in
-tasks)
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo '<plist version="1.0"><dict>'
    for file in "$store"/*; do
        [ -f "$file" ] || continue
        bundle= id= type= parameter= enabled=
        . "$file"
        echo "<key>$(xml "$(basename "$file")")</key><dict>"
        echo "<key>taskDescription</key><string>$(xml "$(description "$bundle" "$id")")</string>"
        echo "<key>taskBundleID</key><string>$(xml "$bundle")</string>"
        echo "<key>frequencyDescription</key><string>$(xml "$(schedule "$type" "$parameter")")</string>"
        [ "$enabled" = 1 ] && echo "<key>enabled</key><true/>" || echo "<key>enabled</key><false/>"
        echo "<key>root</key><integer>$(root_of "$bundle" "$id")</integer>"
        echo "<key>taskID</key><string>$(xml "$id")</string>"
        echo "<key>scheduleType</key><integer>$type</integer>"
        case "$type" in
            6) echo "<key>intervalSeconds</key><integer>$parameter</integer>" ;;
            7) IFS=, read -r mi ho da wd mo <<<"$parameter"
               echo "<key>interval</key><dict><key>Minute</key><string>$mi</string><key>Hour</key><string>$ho</string>"
               echo "<key>Day</key><string>$da</string><key>Weekday</key><string>$wd</string><key>Month</key><string>$mo</string></dict>" ;;
            8) echo "<key>intervalDirectory</key><string>$(xml "$parameter")</string>" ;;
        esac
        echo "</dict>"
    done
    echo '</dict></plist>'
    ;;
-add|-edit)
    command=$1; shift
    if [ "$command" = -edit ]; then file=$1; shift; else file=task-$(date +%s%N).plist; fi
    case "$file" in */*|.*|"") exit 2 ;; esac
    bundle=$1 id=$2 type=$3; shift 3
    parameter=
    if [ $# -gt 0 ] && [ "$1" != -enable ]; then parameter=$1; shift; fi
    enabled=1
    [ "$1" = -enable ] && enabled=$2
    write_task "$file" "$bundle" "$id" "$type" "$parameter" "$enabled"
    ;;
-remove)
    case "$2" in */*|.*|"") exit 2 ;; esac
    rm -f "$store/$2"
    ;;
-enable|-disable)
    value=1; [ "$1" = -disable ] && value=0
    for file in "$store"/*; do
        [ -f "$file" ] || continue
        [ -n "$2" ] && [ "$(basename "$file")" != "$2" ] && continue
        sed -i "s/^enabled=.*/enabled=$value/" "$file"
    done
    ;;
esac
exit 0
SCRIPT
    chmod 755 "$bundle/Contents/MacOS/Chorewheel"
}

# demo_task FILE BUNDLE ID TYPE PARAMETER ENABLED: one task of the stand-in scheduler.
demo_task() {
    printf 'bundle=%q\nid=%q\ntype=%q\nparameter=%q\nenabled=%q\n' "$2" "$3" "$4" "$5" "$6" >"$1"
}

# demo_batch_monitor BUNDLE VARIANT: Qmaster's job monitor. "-clustername C -query ..." prints the
# cluster's batches and jobs; "-clustername C -jobid J -pause|-resume|-kill ..." changes the job's
# status, kept in Resources/jobs.
demo_batch_monitor() {
    local bundle=$1 variant=$2
    local jobs=$bundle/Contents/Resources/jobs
    if [ ! -d "$jobs" ]; then
        mkdir -p "$jobs"
        echo "Processing 3 of 5|42" >"$jobs/71"
        echo "Successful|100" >"$jobs/72"
        echo "Hold|0" >"$jobs/81"
        echo "Failed|17" >"$jobs/91"
        [ "$variant" = 1 ] && echo "Processing 1 of 8|12" >"$jobs/73"
    fi
    cat >"$bundle/Contents/MacOS/Batch Monitor" <<'SCRIPT'
#!/usr/bin/env bash
# A stand-in job monitor for the demo.
jobs=$(cd "$(dirname "$0")/../Resources/jobs" && pwd)
cluster= job= action=
while [ $# -gt 0 ]; do
    case "$1" in
        -clustername) cluster=$2; shift ;;
        -jobid) job=$2; shift ;;
        -pause|-resume|-kill) action=$1 ;;
    esac
    shift
done
job_line() {   # id batch name
    [ -f "$jobs/$1" ] || return 0
    IFS='|' read -r status percent <"$jobs/$1"
    echo "<jobStatus batchid=\"$2\" jobid=\"$1\" name=\"$3\" status=\"$status\" percentComplete=\"$percent\"/>"
}
if [ -n "$action" ]; then
    case "$job" in ""|*/*|.*) exit 2 ;; esac
    [ -f "$jobs/$job" ] || exit 1
    IFS='|' read -r status percent <"$jobs/$job"
    case "$action" in
        -pause) status="Hold" ;;
        -resume) status="Processing 1 of 5" ;;
        -kill) status="Cancelled" ;;
    esac
    echo "$status|$percent" >"$jobs/$job"
    exit 0
fi
echo '<?xml version="1.0"?><status>'
case "$cluster" in
"This Computer")
    echo '<batchStatus batchid="7" name="Trailer"/>'
    job_line 71 7 "Trailer.mov H.264"
    job_line 72 7 "Trailer.mov ProRes"
    job_line 73 7 "Trailer stills"
    ;;
"Render Cluster")
    echo '<batchStatus batchid="8" name="Spot 30s"/><batchStatus batchid="9"/>'
    job_line 81 8 "Spot 30s DVD"
    job_line 91 9 "Untitled"
    ;;
esac
echo '</status>'
SCRIPT
    chmod 755 "$bundle/Contents/MacOS/Batch Monitor"
}

# demo_qmasterprefs PATH STATE: Qmaster's preference tool: "-list" names the clusters this
# workstation sees; the sharing switches are kept in the folder STATE.
demo_qmasterprefs() {
    local path=$1 state=$2
    mkdir -p "$state"
    [ -f "$state/sharing" ] || echo on >"$state/sharing"
    cat >"$path" <<SCRIPT
#!/usr/bin/env bash
state='$state'
case "\$1" in
    -list) echo "Qmaster preferences: -sharing \$(cat "\$state/sharing") -cluster on servername \"Render\"" ;;
    -stopSharing) echo off >"\$state/sharing" ;;
    -startSharing) echo on >"\$state/sharing" ;;
esac
exit 0
SCRIPT
    chmod 755 "$path"
}
