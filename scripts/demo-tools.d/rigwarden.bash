# The Rigwarden stand-in of a demo workstation (sourced by demo-tools.bash): "-clearcaches LIST
# -force" notes the caches it was asked to clear in Resources/cleared, takes a moment as the tool
# does, and ends with the notice the tool posts when it is done.

# demo_panel_rigwarden DIR VARIANT TOOLS
demo_panel_rigwarden() {
    local dir=$1
    local bundle="$dir/local/Applications/Rigwarden.app"
    [ -d "$bundle" ] || demo_bundle "$bundle" com.vellastone.Rigwarden Rigwarden
    {
        cat <<'SCRIPT'
#!/usr/bin/env bash
# A stand-in cache cleaner for the demo.
[ "$1" = -clearcaches ] || exit 0
echo "$(date -u +%Y-%m-%dT%H:%M:%SZ) $2" >>"$(dirname "$0")/../Resources/cleared"
sleep 2
SCRIPT
        demo_task_finished "$dir"
        echo 'exit 0'
    } >"$bundle/Contents/MacOS/Rigwarden"
    chmod 755 "$bundle/Contents/MacOS/Rigwarden"
}
