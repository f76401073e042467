# Stand-ins of the difference finder on a demo workstation (sourced by demo-tools.bash): editing
# applications, frameworks and kernel extensions whose versions differ between workstations, so
# that the comparison of a working and a failing group finds something.

# demo_difffinder_bundle PATH VERSION INFO: a bundle of VERSION whose information file is at INFO
# (relative to PATH).
demo_difffinder_bundle() {
    mkdir -p "$(dirname "$1/$3")"
    cat >"$1/$3" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleName</key><string>$(basename "${1%.*}")</string>
<key>CFBundleShortVersionString</key><string>$2</string>
<key>CFBundleVersion</key><string>$2</string>
</dict></plist>
PLIST
}

# demo_panel_difffinder DIR VARIANT
demo_panel_difffinder() {
    local dir=$1 variant=$2
    local apps=$dir/local/Applications
    local fcp=6.0.5 motion=3.0.2 ink=2.1
    case "$variant" in
        1) fcp=6.0.2 ink=1.4 ;;
        2) fcp=6.0.5 ;;
        *) fcp=6.0.4 motion=3.0.1 ;;
    esac
    demo_bundle "$apps/Final Cut Pro.app" com.apple.FinalCutPro "Final Cut Pro" no
    sed -i "s|<string>2.1</string>|<string>$fcp</string>|" "$apps/Final Cut Pro.app/Contents/Info.plist"
    demo_bundle "$apps/Motion.app" com.apple.motion Motion no
    sed -i "s|<string>2.1</string>|<string>$motion</string>|" "$apps/Motion.app/Contents/Info.plist"
    local frameworks=$dir/local/Library/Frameworks
    rm -rf "$frameworks" "$dir/system/System/Library/Extensions"
    demo_difffinder_bundle "$frameworks/Ink.framework" "$ink" Versions/Current/Resources/Info.plist
    demo_difffinder_bundle "$frameworks/Pen.framework" 1.0 Versions/Current/Resources/Info.plist
    [ "$variant" = 1 ] && demo_difffinder_bundle "$dir/system/System/Library/Extensions/CaptureCard.kext" 3.1 Contents/Info.plist
    return 0
}
