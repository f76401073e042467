# The Tidyhand tool on a demo workstation: "-runtask ID,ID,..." appends the identifiers it was
# given, one run a line, to the bundle's Resources/runs.
demo_panel_tidyhand() {
    local dir=$1
    local bundle=$dir/local/Applications/Tidyhand.app
    [ -d "$bundle" ] || demo_bundle "$bundle" com.vellastone.Tidyhand Tidyhand
    cat >"$bundle/Contents/MacOS/Tidyhand" <<'SCRIPT'
#!/bin/sh
# A stand-in housekeeping tool for the demo.
runs="$(dirname "$0")/../Resources/runs"
[ "$1" = -runtask ] && printf '%s\n' "$2" >>"$runs"
exit 0
SCRIPT
    chmod 755 "$bundle/Contents/MacOS/Tidyhand"
}
