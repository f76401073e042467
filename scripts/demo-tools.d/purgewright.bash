# The Purgewright tool on a demo workstation: "-auto -custom N" appends the component number it
# was given to the bundle's Resources/removed (the demo removes nothing).
demo_panel_purgewright() {
    local dir=$1
    local bundle=$dir/local/Applications/Purgewright.app
    demo_bundle "$bundle" com.vellastone.Purgewright Purgewright
    cat >"$bundle/Contents/MacOS/Purgewright" <<'SCRIPT'
#!/bin/sh
# A stand-in removal tool for the demo.
removed="$(dirname "$0")/../Resources/removed"
[ "$1" = -auto ] && [ "$2" = -custom ] && printf '%s\n' "$3" >>"$removed"
exit 0
SCRIPT
    chmod 755 "$bundle/Contents/MacOS/Purgewright"
}
