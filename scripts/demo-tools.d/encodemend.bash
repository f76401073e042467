# Encodemend's stand-in on a demo workstation (sourced by demo-tools.bash): the Compressor repair.
# Task "0" repairs, task "1" repairs and moves Compressor's preferences to the Trash; both need an
# administrator. Like the real tool, it reports through the distributed notification
# "vsEncodemendScanFinished", whose user info {"output": text} the console shows per workstation.

# demo_panel_encodemend DIR VARIANT TOOLS
demo_panel_encodemend() {
    local dir=$1 variant=$2
    local bundle="$dir/local/Applications/Encodemend.app"
    demo_bundle "$bundle" com.vellastone.Encodemend Encodemend
    cat >"$bundle/Contents/VSTasks.plist" <<'PLIST'
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>VSTasks</key><array>
<dict><key>id</key><string>0</string><key>description</key><string>Repair Compressor</string>
<key>root</key><integer>1</integer><key>command</key><array><string>-repair</string></array></dict>
<dict><key>id</key><string>1</string><key>description</key><string>Repair Compressor and trash its preferences</string>
<key>root</key><integer>1</integer><key>command</key><array><string>-repair</string><string>-trash</string></array></dict>
</array></dict></plist>
PLIST
    # The workstations differ: the first finds stale jobs, the others a clean queue.
    local stale=0
    [ "$variant" = 1 ] && stale=3
    cat >"$bundle/Contents/MacOS/Encodemend" <<SCRIPT
#!/usr/bin/env bash
# A stand-in of the Compressor repair for the demo: -repair [-trash].
stale=$stale
SCRIPT
    cat >>"$bundle/Contents/MacOS/Encodemend" <<'SCRIPT'
[ "$1" = -repair ] || exit 0
sleep 2   # a repair takes a moment
report="Checked the Compressor installation: complete."
if [ "$stale" -gt 0 ]; then
    report+=$'\n'"Removed $stale stale jobs from the queue."
else
    report+=$'\n'"The job queue is clean."
fi
[ "$2" = -trash ] && report+=$'\n'"Moved the Compressor preferences to the Trash."
report+=$'\n'"Compressor is ready."
text=${report//&/&amp;}; text=${text//</&lt;}; text=${text//>/&gt;}
plist="<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>output</key><string>$text</string></dict></plist>"
bytes=$(printf '%s' "$plist" | od -An -v -tx1 | tr -s ' \n' '\n' | sed '/^$/d; s/^/0x/' | paste -sd, -)
exec dbus-send --session --type=signal /com/vellastone/DistributedNotifications \
    com.vellastone.DistributedNotifications.Posted string:vsEncodemendScanFinished "array:byte:$bytes"
SCRIPT
    chmod 755 "$bundle/Contents/MacOS/Encodemend"
}
