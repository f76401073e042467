# The Rigwarden stand-in of a demo workstation (sourced by demo-tools.bash): "-clearcaches LIST
# -force" notes the caches it was asked to clear in Resources/cleared.

# demo_panel_rigwarden DIR VARIANT TOOLS
demo_panel_rigwarden() {
    local dir=$1
    local bundle="$dir/local/Applications/Rigwarden.app"
    [ -d "$bundle" ] || demo_bundle "$bundle" com.vellastone.Rigwarden Rigwarden
    cat >"$bundle/Contents/MacOS/Rigwarden" <<'SCRIPT'
#!/usr/bin/env bash
# A stand-in cache cleaner for the demo.
if [ "$1" = -clearcaches ]; then
    echo "$(date -u +%Y-%m-%dT%H:%M:%SZ) $2" >>"$(dirname "$0")/../Resources/cleared"
fi
exit 0
SCRIPT
    chmod 755 "$bundle/Contents/MacOS/Rigwarden"
}
