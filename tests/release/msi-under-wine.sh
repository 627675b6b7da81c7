#!/usr/bin/env bash
# The x64 MSI as a Windows user meets it, under wine64 in a prefix of its own: msiexec /i
# /qn puts the files under the 64-bit Program Files, a Start-menu shortcut that starts the
# window, and an entry in the list of installed programs; the installed zandrel-cli.exe
# makes the Linux zandrel-cli's bytes; a higher version installed over it leaves one
# installation, of the new version; the older one is then refused with its message; and
# msiexec /x leaves no file, shortcut or entry behind.
# The higher version is built here by wixl from the same source and staged files.
# Usage: msi-under-wine.sh RELEASE_DIR WXS PROBE_EXE LINUX_ZANDREL_CLI VERSION
set -euo pipefail
release=$(realpath "$1") wxs=$(realpath "$2") probe=$3 cli=$4 version=$5
here=$(cd "$(dirname "$0")" && pwd)
scripts=$here/../../scripts
msi=$release/zandrel-$version-x64.msi
stage=$release/stage/x64/Zandrel
[ -f "$msi" ] && [ -d "$stage" ] || { echo "FAIL: no $msi (scripts/build-windows-release makes it)" >&2; exit 1; }
[ -x "$cli" ] || { echo "FAIL: no Linux zandrel-cli at $cli" >&2; exit 1; }
[ -n "${DISPLAY:-}" ] || { echo "FAIL: the shortcut's window needs DISPLAY (scripts/with-xvfb)" >&2; exit 1; }

# shellcheck source=tests/release/under-wine.sh
. "$here/under-wine.sh"
own_prefix
wine() { "$scripts/wine64-run" "$@"; }

drive=$WINEPREFIX/drive_c
folder="$drive/Program Files/Zandrel"
# Windows puts a per-machine installation's shortcut in the Start menu of all users; Wine
# puts it in the user's own. Either counts, once.
shortcuts=("$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/Zandrel.lnk"
           "$drive/users/$(id -un)/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Zandrel.lnk")
found_shortcuts() { for candidate in "${shortcuts[@]}"; do [ ! -e "$candidate" ] || echo "$candidate"; done; }
uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'

# The uninstall entries whose DisplayName is Zandrel, one "key|name|version|publisher|icon|
# estimated size|size" line each; empty fields for values an entry lacks. Windows shows
# EstimatedSize (KiB), which it counts itself; Wine leaves it 0 and writes the package's
# ARPSIZE as Size.
entries() {
  wine reg query "$uninstall" /s 2>/dev/null | tr -d '\r' | awk '
    function flush() { if (key != "" && v["DisplayName"] == "Zandrel")
                         print key "|" v["DisplayName"] "|" v["DisplayVersion"] "|" v["Publisher"] "|" v["DisplayIcon"] "|" v["EstimatedSize"] "|" v["Size"]
                       delete v }
    /^HKEY_/ { flush(); key = $0; next }
    /^    [A-Za-z]/ { name = $1; sub(/^ +[^ ]+ +REG_[A-Z_]+ */, ""); v[name] = $0 }
    END { flush() }'
}
install_msi() { wine msiexec /i "$(winpath "$1")" /qn /l*v "$(winpath "$work/$2.log")"; }

# 1. Installed: exactly the release's files, under the 64-bit Program Files.
install_msi "$msi" install || fail "msiexec /i exited $?: $(tail -5 "$work/install.log" | tr -d '\r')"
[ -d "$folder" ] || fail "nothing in C:\\Program Files\\Zandrel"
[ ! -e "$drive/Program Files (x86)/Zandrel" ] || fail "the 64-bit MSI installed under Program Files (x86)"
installed=$(cd "$folder" && ls -A | sort | tr '\n' ' ')
staged=$(cd "$stage" && ls -A | sort | tr '\n' ' ')
[ "$installed" = "$staged" ] || fail "installed [$installed], the release holds [$staged]"
for file in "$stage"/*; do
  cmp -s "$file" "$folder/$(basename "$file")" || fail "the installed $(basename "$file") differs from the release's"
done

# 2. The list of installed programs: one entry with name, version, publisher, icon and size.
mapfile -t found < <(entries)
[ "${#found[@]}" -eq 1 ] || fail "${#found[@]} uninstall entries for Zandrel: ${found[*]}"
IFS='|' read -r _ name shown_version publisher icon estimated_size size <<<"${found[0]}"
[ "$shown_version" = "$version" ] || fail "the entry shows version '$shown_version'"
[ "$publisher" = "The Zandrel developers" ] || fail "the entry shows publisher '$publisher'"
[[ $icon == *'\Program Files\Zandrel\zandrel.exe,0' ]] || fail "the entry's icon is '$icon'"
[ "$((${estimated_size:-0}))" -gt 1000 ] || [ "${size:-0}" -gt 1000 ] || fail "the entry has no size: '$estimated_size', '$size'"

# 3. The Start-menu shortcut starts the window, found by its title; closing it ends it.
mapfile -t found < <(found_shortcuts)
[ "${#found[@]}" -eq 1 ] || fail "${#found[@]} Start-menu shortcuts: ${found[*]}"
shortcut=${found[0]}
wine start /unix "$shortcut" >"$work/start.log" 2>&1 || fail "the shortcut did not start: $(cat "$work/start.log")"
wine "$probe" ready Zandrel1.0.0 || fail "no window titled Zandrel1.0.0 from the shortcut"
wine "$probe" close Zandrel1.0.0 || fail "the window from the shortcut could not be closed"
wine "$probe" gone Zandrel1.0.0 || fail "the window from the shortcut stayed"

# 4. The installed zandrel-cli.exe scrambles as the Linux one does.
suite=${ZANDREL_BMPSUITE:-$here/../../../shared/bmpsuite}
inputs=()
for name in g/rgb24.bmp g/pal8.bmp g/rgb16-565.bmp g/pal4rle.bmp; do
  [ -f "$suite/$name" ] && inputs+=("$suite/$name")
done
[ "${#inputs[@]}" -gt 0 ] || fail "no pictures of the BMP suite at $suite"
for input in "${inputs[@]}"; do
  out=$work/$(basename "$input")
  env -u ZANDREL_KEY_SEED "$cli" scramble "$input" "$out.linux" || fail "the Linux zandrel-cli failed on $input"
  run_cli 'C:\Program Files\Zandrel\zandrel-cli.exe' scramble "$(winpath "$input")" "$(winpath "$out.windows")" ||
    fail "the installed zandrel-cli.exe failed on $input"
  cmp "$out.linux" "$out.windows" || fail "the installed zandrel-cli.exe made other bytes than Linux's of $input"
done

# 5. A higher version over it: one installation, of the new version.
IFS=. read -r major minor patch <<<"$version"
higher=$major.$minor.$((patch + 1))
higher_msi=$work/zandrel-$higher-x64.msi
# wixl takes the files by paths relative to where it runs.
(cd "$release" && wixl -a x64 -D Version="$higher" -D NextVersion="$major.$minor.$((patch + 2))" -D Arch=x64 \
  -D ProductCode=6E0E3F52-7A52-4D5C-9A4B-2D1B3C1E0F01 -D SourceDir=stage/x64/Zandrel -D SizeKB=1 \
  -D Icon="$(realpath --relative-to=. "$here/../../app/icon/zandrel.ico")" -o "$higher_msi" "$wxs") ||
  fail "wixl could not build version $higher"
install_msi "$higher_msi" upgrade || fail "installing $higher over $version exited $?"
mapfile -t found < <(entries)
[ "${#found[@]}" -eq 1 ] || fail "after the upgrade, ${#found[@]} uninstall entries: ${found[*]}"
IFS='|' read -r _ _ shown_version _ <<<"${found[0]}"
[ "$shown_version" = "$higher" ] || fail "after the upgrade the entry shows version '$shown_version'"
[ -f "$folder/zandrel.exe" ] && [ "$(found_shortcuts | wc -l)" -eq 1 ] || fail "the upgrade left no program or not one shortcut"

# 6. The older version is refused with its message, which msiexec shows in a box with a basic
# interface (/qb; with /qn it says nothing), and changes nothing.
wine msiexec /i "$(winpath "$msi")" /qb >"$work/downgrade.log" 2>&1 &
downgrade=$!
shown=$(wine "$probe" message 'Install Failed') || fail "installing $version over $higher showed no message"
centre=$(tail -1 <<<"$shown")
shown=$(head -n -1 <<<"$shown" | tr -d '\r' | tr '\n' ' ')
[[ $shown == 'A newer version of Zandrel is already installed.'* ]] || fail "the downgrade's message says: $shown"
xdotool mousemove --sync ${centre% *} ${centre#* } click 1
status=0
wait "$downgrade" || status=$?
[ "$status" -ne 0 ] || fail "installing $version over $higher succeeded"
mapfile -t found < <(entries)
[ "${#found[@]}" -eq 1 ] && [ "$(cut -d'|' -f3 <<<"${found[0]}")" = "$higher" ] ||
  fail "the refused downgrade changed the installation: ${found[*]}"

# 7. Removed: no file, shortcut or entry left.
wine msiexec /x "$(winpath "$higher_msi")" /qn || fail "msiexec /x exited $?"
[ ! -e "$folder" ] || fail "left behind: $(cd "$folder" && ls -A | tr '\n' ' ')"
[ -z "$(found_shortcuts)" ] || fail "the shortcut was left behind"
[ -z "$(entries)" ] || fail "the uninstall entry was left behind: $(entries)"
echo "x64 MSI under wine64: installed, started from its shortcut, same bytes as Linux, upgraded, downgrade refused, removed"
