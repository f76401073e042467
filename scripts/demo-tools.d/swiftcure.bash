# Swiftcure's stand-in on a demo workstation (sourced by demo-tools.bash): the quick fix. Task "0"
# runs it with an administrator's rights, task "1" without; each run is appended to
# Resources/runs, so a run from the console can be seen on the workstation.

# demo_panel_swiftcure DIR VARIANT TOOLS
demo_panel_swiftcure() {
    local dir=$1
    local bundle="$dir/local/Applications/Swiftcure.app"
    demo_bundle "$bundle" com.vellastone.Swiftcure Swiftcure
    cat >"$bundle/Contents/VSTasks.plist" <<'PLIST'
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>VSTasks</key><array>
<dict><key>id</key><string>0</string><key>description</key><string>Quick fix</string>
<key>root</key><integer>1</integer><key>command</key><array><string>-fix</string></array></dict>
<dict><key>id</key><string>1</string><key>description</key><string>Quick fix without rights</string>
<key>root</key><integer>0</integer><key>command</key><array><string>-fix</string><string>-user</string></array></dict>
</array></dict></plist>
PLIST
    cat >"$bundle/Contents/MacOS/Swiftcure" <<'SCRIPT'
#!/usr/bin/env bash
# A stand-in of the quick fix for the demo: -fix [-user].
[ "$1" = -fix ] || exit 0
sleep 2   # a fix takes a moment
echo "$(date '+%Y-%m-%d %H:%M:%S') quick fix as $(id -un)${2:+ ($2)}" >>"$(dirname "$0")/../Resources/runs"
exit 0
SCRIPT
    chmod 755 "$bundle/Contents/MacOS/Swiftcure"
}
