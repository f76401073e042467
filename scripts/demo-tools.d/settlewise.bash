# The Settlewise stand-in of a demo workstation (sourced by demo-tools.bash): preference groups
# locked, unlocked and trashed by key, and backups kept as folders "<name>.swb2" in the user's
# backup folder, each with an "info" file (type, date, keys). "-list" prints them as the property
# list the agent hands the console; the two workstations start with different backups.

# demo_panel_settlewise DIR VARIANT TOOLS
demo_panel_settlewise() {
    local dir=$1 variant=$2
    local bundle="$dir/local/Applications/Settlewise.app"
    demo_bundle "$bundle" com.vellastone.settlewise Settlewise
    demo_tasks "$bundle" 0 "Trash all preferences" 0
    # The backups the workstation starts with, laid out once: afterwards the backups are the
    # workstation's own, and those made from the console stay.
    local backups="$dir/home/Library/Application Support/Vellastone/Settlewise/Backups"
    if [ ! -d "$backups" ]; then
        mkdir -p "$backups"
        demo_settlewise_backup "$backups" "Before update" 0 "2026-12-01T09:30:00Z"
        if [ "$variant" = 1 ]; then
            demo_settlewise_backup "$backups" "Studio defaults" 2 "2026-11-20T16:05:00Z"
            demo_settlewise_backup "$backups" "Trailer project" 1 "2026-12-10T11:45:00Z"
        else
            demo_settlewise_backup "$backups" "Colour suite" 1 "2026-12-08T14:10:00Z"
        fi
    fi
    cat >"$bundle/Contents/MacOS/Settlewise" <<'SCRIPT'
#!/usr/bin/env bash
# A stand-in preference tool for the demo: -list, -backup NAME [TYPE [KEYS]], -restore PATH,
# -lock KEYS, -unlock KEYS, -trash -allfiles KEYS. What it is told goes to Resources/done.
backups="$HOME/Library/Application Support/Vellastone/Settlewise/Backups"
done_file="$(dirname "$0")/../Resources/done"
xml() { local t=$1; t=${t//&/&amp;}; t=${t//</&lt;}; t=${t//>/&gt;}; printf '%s' "$t"; }
case "$1" in
-list)
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo '<plist version="1.0"><dict>'
    n=0
    for backup in "$backups"/*.swb2; do
        [ -d "$backup" ] || continue
        type=0 date= keys=
        # shellcheck disable=SC1091
        . "$backup/info"
        n=$((n + 1))
        name=$(basename "$backup" .swb2)
        echo "<key>$n</key><dict><key>name</key><string>$(xml "$name")</string>"
        echo "<key>path</key><string>$(xml "$backup")</string><key>type</key><integer>$type</integer>"
        echo "<key>date</key><date>$date</date><key>items</key><string>$(xml "${keys:-all}")</string></dict>"
    done
    echo '</dict></plist>'
    ;;
-backup)
    name=$2
    case "$name" in ""|.*|-*|*/*) exit 2 ;; esac
    mkdir -p "$backups/$name.swb2"
    printf 'type=%q\ndate=%q\nkeys=%q\n' "${3:-0}" "$(date -u +%Y-%m-%dT%H:%M:%SZ)" "$4" >"$backups/$name.swb2/info"
    ;;
-restore|-lock|-unlock|-trash)
    echo "$*" >>"$done_file"
    ;;
esac
exit 0
SCRIPT
    chmod 755 "$bundle/Contents/MacOS/Settlewise"
}

# demo_settlewise_backup FOLDER NAME TYPE DATE: one backup the workstation starts with.
demo_settlewise_backup() {
    mkdir -p "$1/$2.swb2"
    printf 'type=%q\ndate=%q\nkeys=%q\n' "$3" "$4" "" >"$1/$2.swb2/info"
    printf '%s\n' '<?xml version="1.0" encoding="UTF-8"?>' '<plist version="1.0"><dict/></plist>' \
        >"$1/$2.swb2/com.apple.FinalCutPro.plist"
}
