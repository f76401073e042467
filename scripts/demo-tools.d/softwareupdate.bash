# The maker's update helper on a demo workstation, current enough that the agent uses it as it
# is. "-list ..." prints the updates on offer (Resources/updates, one file of shell variables per
# update, chosen by the workstation's VARIANT: the first and third offer Tidyhand, the first a
# driver to be installed by hand, the third Rigwarden, the second nothing); "-install TYPE
# TARGET" takes the update whose type and target these are off the list and, after a moment,
# posts the notice the helper posts when an installation has ended.
demo_panel_softwareupdate() {
    local dir=$1 variant=$2
    local bundle="$dir/local/Applications/Vellastone/Vellastone Software Update.app"
    demo_bundle "$bundle" com.vellastone.SoftwareUpdate "Vellastone Software Update" no
    sed -i 's|<string>210</string>|<string>1300</string>|' "$bundle/Contents/Info.plist"
    local store=$bundle/Contents/Resources/updates
    mkdir -p "$store"
    rm -f "$store"/*
    # title, type, identifier, group, size, manual only, change list
    if [ "$variant" != 2 ]; then
        demo_update "$store/tidyhand" "Tidyhand 2.2" sparkle com.vellastone.Tidyhand tidyhand-22 "4.1 MB" 0 \
            "<h3>Tidyhand 2.2</h3><ul><li>Cleans the Motion retiming cache of every user.</li><li>Recent-file lists of QuickTime Player X.</li><li>Faster on large waveform caches.</li></ul><p><a href=\"https://www.vellastone.example/tidyhand\">Release notes</a></p>"
    fi
    if [ "$variant" = 1 ]; then
        demo_update "$store/drivers" "Capture Card Drivers 3.0" pkg com.vellastone.CaptureDrivers "" "18.6 MB" 1 \
            "<p>New drivers for the studio's capture cards. The workstation restarts after the installation.</p>"
    elif [ "$variant" = 3 ]; then
        demo_update "$store/rigwarden" "Rigwarden 1.4" pkg com.vellastone.Rigwarden "" "2.3 MB" 0 \
            "<p>Rigwarden 1.4 clears the system caches of the current release.</p>"
    fi
    cat >"$bundle/Contents/MacOS/Vellastone Software Update" <<SCRIPT
#!/usr/bin/env bash
# A stand-in update helper for the demo.
store='$store'
app='$dir/local/Applications'
# The notice the helper posts when an installation has ended.
finished() {
    $(demo_task_finished "$dir")
}
SCRIPT
    cat >>"$bundle/Contents/MacOS/Vellastone Software Update" <<'SCRIPT'
xml() { local t=$1; t=${t//'&'/'&amp;'}; t=${t//'<'/'&lt;'}; t=${t//'>'/'&gt;'}; printf '%s' "$t"; }
case "$1" in
-list)
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo '<plist version="1.0"><dict><key>updates</key><array>'
    for file in "$store"/*; do
        [ -f "$file" ] || continue
        title= type= id= group= size= manual= changes=
        . "$file"
        echo "<dict><key>title</key><string>$(xml "$title")</string><key>type</key><string>$type</string>"
        echo "<key>bundleid</key><string>$id</string><key>size</key><string>$size</string>"
        [ -n "$group" ] && echo "<key>groupid</key><string>$group</string>"
        [ "$manual" = 1 ] && echo "<key>manualOnly</key><true/>"
        echo "<key>path</key><string>$(xml "$app/${title%% [0-9]*}.app")</string>"
        echo "<key>url</key><string>https://downloads.vellastone.example/${id##*.}.zip</string>"
        echo "<key>changelist</key><string>$(xml "$changes")</string></dict>"
    done
    echo '</array></dict></plist>'
    ;;
-install)
    for file in "$store"/*; do
        [ -f "$file" ] || continue
        title= type= id= group=
        . "$file"
        if [ "$2" = "$type" ] && { [ "$3" = "$id" ] || [ "$3" = "$group" ] || [ "$3" = "$app/${title%% [0-9]*}.app" ]; }; then
            rm -f "$file"
        fi
    done
    sleep 2
    finished
    ;;
esac
exit 0
SCRIPT
    chmod 755 "$bundle/Contents/MacOS/Vellastone Software Update"
}

# demo_update FILE TITLE TYPE IDENTIFIER GROUP SIZE MANUAL CHANGES: one update the helper offers.
demo_update() {
    printf 'title=%q\ntype=%q\nid=%q\ngroup=%q\nsize=%q\nmanual=%q\nchanges=%q\n' "$2" "$3" "$4" "$5" "$6" "$7" "$8" >"$1"
}
