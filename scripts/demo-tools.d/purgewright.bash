# The Purgewright tool on a demo workstation: "-auto -custom N" appends the component number it
# was given to the bundle's Resources/removed (the demo removes nothing), takes a moment as the
# tool does, and ends with the notice the tool posts when it is done.
demo_panel_purgewright() {
    local dir=$1
    local bundle=$dir/local/Applications/Purgewright.app
    demo_bundle "$bundle" com.vellastone.Purgewright Purgewright
    {
        cat <<'SCRIPT'
#!/bin/sh
# A stand-in removal tool for the demo.
removed="$(dirname "$0")/../Resources/removed"
[ "$1" = -auto ] && [ "$2" = -custom ] || exit 0
printf '%s\n' "$3" >>"$removed"
sleep 2
SCRIPT
        demo_task_finished "$dir"
        echo 'exit 0'
    } >"$bundle/Contents/MacOS/Purgewright"
    chmod 755 "$bundle/Contents/MacOS/Purgewright"
}
