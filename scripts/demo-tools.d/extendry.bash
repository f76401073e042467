# Stand-ins of the plug-in panel on a demo workstation (sourced by demo-tools.bash): a few
# plug-ins that differ between workstations (one older version, one disabled) and the plug-in
# tool, which moves plug-ins in and out of the disabled store and between the two domains.

# demo_extendry_plugin FOLDER NAME VERSION: a package plug-in of VERSION in FOLDER.
demo_extendry_plugin() {
    local path=$1/$2
    mkdir -p "$path/Contents/MacOS"
    cat >"$path/Contents/Info.plist" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleName</key><string>${2%.*}</string>
<key>CFBundleShortVersionString</key><string>$3</string>
</dict></plist>
PLIST
    printf '%s\n' "$3" >"$path/Contents/MacOS/${2%.*}"
}

# demo_panel_extendry DIR VARIANT TOOLS
demo_panel_extendry() {
    local dir=$1 variant=$2
    local local_lib=$dir/local/Library user_lib=$dir/home/Library
    local store="$dir/local/Library/Application Support/Vellastone/Mendwick/Extendry Disabled Plugins"
    local fxplug=$local_lib/Plug-Ins/FxPlug units=$local_lib/Audio/Plug-Ins/Components
    rm -rf "$fxplug" "$units" "$user_lib/Plug-Ins" "$store"
    mkdir -p "$fxplug" "$units"
    # The first workstation lags behind with 1.9; the others have 1.10.
    demo_extendry_plugin "$fxplug" "Glow.fxplug" "$([ "$variant" = 1 ] && echo 1.9 || echo 1.10)"
    demo_extendry_plugin "$units" "Reverb.component" 2.0
    # The titler is disabled on the third workstation, and only the first has the grain.
    if [ "$variant" = 3 ]; then
        mkdir -p "$store$fxplug"
        demo_extendry_plugin "$store$fxplug" "Titler.fxplug" 3.2
    else
        demo_extendry_plugin "$fxplug" "Titler.fxplug" 3.2
    fi
    [ "$variant" = 1 ] && demo_extendry_plugin "$user_lib/Plug-Ins/FxPlug" "Grain.fxplug" 1.0

    local apps=$dir/local/Applications
    demo_bundle "$apps/Vellastone/Extendry.app" com.vellastone.Extendry Extendry
    {
        printf '#!/usr/bin/env bash\n'
        printf 'store=%q\nlocal_lib=%q\nuser_lib=%q\n' "$store" "$local_lib" "$user_lib"
        cat <<'SCRIPT'
# A stand-in plug-in tool for the demo: -enable|-disable [PATH], -setaccess 0|1 [PATH].
move() { mkdir -p "$(dirname "$2")" && [ ! -e "$2" ] && mv "$1" "$2"; }
enabled_path() { case "$1" in "$store"/*) echo "${1#"$store"}" ;; *) echo "$1" ;; esac; }
all_plugins() {
    find "$local_lib/Plug-Ins" "$local_lib/Audio/Plug-Ins" "$user_lib/Plug-Ins" "$user_lib/Audio/Plug-Ins" "$store" \
        -mindepth 1 \( -name '*.fxplug' -o -name '*.component' \) -prune -print 2>/dev/null
}
one() {   # command value path
    local path=$3 plain
    plain=$(enabled_path "$path")
    case "$1" in
        -disable) [ "$path" = "$plain" ] && move "$path" "$store$path" ;;
        -enable) [ "$path" != "$plain" ] && move "$path" "$plain" ;;
        -setaccess)
            local other
            if [ "$2" = 0 ]; then other=${plain/#"$user_lib"/"$local_lib"}; else other=${plain/#"$local_lib"/"$user_lib"}; fi
            [ "$other" = "$plain" ] && return 0
            if [ "$path" != "$plain" ]; then move "$path" "$store$other"; else move "$path" "$other"; fi ;;
    esac
}
command=$1; value=
[ "$command" = -setaccess ] && { value=$2; shift; }
if [ -n "$2" ]; then
    one "$command" "$value" "$2"
else
    all_plugins | while IFS= read -r plugin; do one "$command" "$value" "$plugin"; done
fi
exit 0
SCRIPT
    } >"$apps/Vellastone/Extendry.app/Contents/MacOS/Extendry"
    chmod 755 "$apps/Vellastone/Extendry.app/Contents/MacOS/Extendry"
}
