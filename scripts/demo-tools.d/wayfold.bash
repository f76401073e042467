# The Wayfold stand-in of a demo workstation (sourced by demo-tools.bash): the applications' path
# settings kept in Resources/paths, one "application|title|key|path" line each; the workstations
# differ in a few paths. "-allpaths" prints them as the property list the agent hands the console.

# demo_panel_wayfold DIR VARIANT TOOLS
demo_panel_wayfold() {
    local dir=$1 variant=$2
    local bundle="$dir/local/Applications/Wayfold.app"
    demo_bundle "$bundle" com.vellastone.Wayfold Wayfold
    demo_tasks "$bundle" 0 "Reset all paths" 0
    local storage=/Volumes/Render/Cluster scratch=/Volumes/Media1
    [ "$variant" = 1 ] || { storage=/Volumes/Render/Cluster2; scratch=/Volumes/Media2; }
    {
        echo "Final Cut Pro|Autosave Vault|fcpAutosave|/Users/edit/Documents/Final Cut Pro Documents/Autosave Vault"
        echo "Final Cut Pro|Scratch Disk|fcpScratch|$scratch"
        echo "Final Cut Pro|Render Files|fcpRender|$scratch/Render Files"
        echo "Motion|Library Content|motionContent|/Library/Application Support/Final Cut Studio/Motion"
        echo "Motion|Autosave Vault|motionAutosave|~/Documents/Motion Documents"
        echo "Soundtrack Pro|Edited Media|soundtrackEditedMedia|~/Documents/Soundtrack Pro Documents/Edited Media"
        echo "Soundtrack Pro|Recordings|soundtrackRecordings|~/Documents/Soundtrack Pro Documents/Recordings"
        echo "Color|Default Project Directory|colorProjects|~/Documents/Color Documents"
        echo "DVD Studio Pro|Encoding|dvdspEncoding|/Library/Caches/DVD Studio Pro Files"
        echo "LiveType|Content|livetypeContent|/Library/Application Support/LiveType"
        echo "Qmaster|Cluster Storage|qmasterClusterStorage|$storage"
    } >"$bundle/Contents/Resources/paths"
    cp "$bundle/Contents/Resources/paths" "$bundle/Contents/Resources/defaults"
    cat >"$bundle/Contents/MacOS/Wayfold" <<'SCRIPT'
#!/usr/bin/env bash
# A stand-in path tool for the demo: -allpaths, -setpath KEY PATH, -resetpath KEY,
# -setallpaths TEXT (the agent's text form of application -> title -> path).
resources=$(cd "$(dirname "$0")/../Resources" && pwd)
store=$resources/paths
xml() { local t=$1; t=${t//&/&amp;}; t=${t//</&lt;}; t=${t//>/&gt;}; printf '%s' "$t"; }
unquote() { local t=$1; if [[ $t == \"*\" ]]; then t=${t:1:-1}; t=${t//\\\"/\"}; t=${t//\\\\/\\}; fi; printf '%s' "$t"; }
# set_line APPLICATION TITLE KEY PATH: replaces the setting's line (by key, or by application
# and title when no key is given); a setting the store does not hold is added only with a key.
set_line() {
    local app=$1 title=$2 key=$3 path=$4 a t k p found=0
    local next=$store.new
    : >"$next"
    while IFS='|' read -r a t k p; do
        if { [ -n "$key" ] && [ "$k" = "$key" ]; } || { [ -z "$key" ] && [ "$a" = "$app" ] && [ "$t" = "$title" ]; }; then
            found=1
            [ -n "$path" ] && echo "$a|$t|$k|$path" >>"$next"
        else
            echo "$a|$t|$k|$p" >>"$next"
        fi
    done <"$store"
    mv "$next" "$store"
    return $((1 - found))
}
case "$1" in
-allpaths)
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo '<plist version="1.0"><dict>'
    current=
    while IFS='|' read -r a t k p; do
        if [ "$a" != "$current" ]; then
            [ -n "$current" ] && echo '</dict>'
            echo "<key>$(xml "$a")</key><dict>"
            current=$a
        fi
        echo "<key>$(xml "$t")</key><string>$(xml "$p")</string>"
    done < <(sort -t'|' -k1,1 -s "$store")
    [ -n "$current" ] && echo '</dict>'
    echo '</dict></plist>'
    ;;
-setpath)
    case "$3" in ""|*'|'*) exit 2 ;; esac
    set_line "" "" "$2" "$3" || exit 1
    ;;
-resetpath)
    # These four reset to nothing; the others to the path the workstation started with.
    case "$2" in
        motionOpticalFlowCache|dvdspEncoding|dvdspImageEncoding|dvdspMPEGParsing) default= ;;
        *) default=$(grep -F "|$2|" "$resources/defaults" | head -n1 | cut -d'|' -f4) ;;
    esac
    set_line "" "" "$2" "$default" || exit 1
    ;;
-setallpaths)
    app=
    while IFS= read -r line; do
        if [[ $line =~ ^\ {4}([^ ].*)\ =\ \{$ ]]; then
            app=$(unquote "${BASH_REMATCH[1]}")
        elif [[ $line =~ ^\ {8}(\"([^\"\\]|\\.)*\"|[^ ]+)\ =\ (.*)\;$ ]]; then
            title=$(unquote "${BASH_REMATCH[1]}")
            path=$(unquote "${BASH_REMATCH[3]}")
            case "$path" in *'|'*) continue ;; esac
            set_line "$app" "$title" "" "$path"
        fi
    done <<<"$2"
    ;;
esac
exit 0
SCRIPT
    chmod 755 "$bundle/Contents/MacOS/Wayfold"
}
