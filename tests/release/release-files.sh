#!/usr/bin/env bash
# The release files by their tables and headers, for both architectures: the x86 ones can
# be run nowhere here, and the x64 ones are run by msi-under-wine.sh and zip-under-wine.sh.
# Each MSI: its platform, its files (the release's own bytes), the folder it installs to,
# its shortcut, its upgrade rows and downgrade condition, its entry's properties; each
# zip: its folder and files; the programs in both: PE32 i386 or PE32+ x86-64, GUI or
# console; SHA256SUMS: the four files, right.
# Usage: release-files.sh RELEASE_DIR VERSION
set -euo pipefail
release=$(realpath "$1") version=$2
here=$(cd "$(dirname "$0")" && pwd)
scripts=$here/../../scripts
upgrade_code='{4BD31FCB-2DEE-4375-AAEB-254A948667B3}'
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL: $*" >&2; status=1; }
# A table's rows without msiinfo's three header lines, carriage returns and empty last columns
# (in the scratch folder: a table with binary columns is written out beside it).
table() { (cd "$work" && msiinfo export "$1" "$2") | tail -n +4 | tr -d '\r' | sed 's/\t*$//'; }
row() { grep -qxF -- "$3" <<<"$(table "$1" "$2")" || fail "$1: no $2 row [$3] in: $(table "$1" "$2" | tr '\t\n' '| ')"; }

IFS=. read -r major minor patch <<<"$version"
next=$major.$minor.$((patch + 1))
# arch | Template of the summary | Program Files folder | component attributes | PE check
for line in "x64|x64;1033|ProgramFiles64Folder|256|x86-64" "x86|Intel;1033|ProgramFilesFolder|0|i386"; do
  IFS='|' read -r arch template program_files attributes pe <<<"$line"
  msi=$release/zandrel-$version-$arch.msi zip=$release/zandrel-$version-windows-$arch.zip
  [ -f "$msi" ] && [ -f "$zip" ] || { fail "no $msi or $zip"; continue; }

  summary=$(msiinfo suminfo "$msi" | tr -d '\r')
  grep -qxF "Template: $template" <<<"$summary" || fail "$msi: platform is not $template: $(grep Template <<<"$summary")"
  row "$msi" Directory "INSTALLDIR	$program_files	Zandrel"
  row "$msi" Directory "$program_files	TARGETDIR	."
  row "$msi" Directory "ProgramMenuFolder	TARGETDIR	."
  for file in zandrel.exe zandrel-cli.exe readme.txt LICENSE.txt; do
    grep -qP "^[^\t]+\t[^\t]+\t([^\t|]*\|)?\Q$file\E\t" <<<"$(table "$msi" File)" || fail "$msi: no File row for $file"
  done
  # Every component under the architecture's own registry and folders (64-bit: 256).
  while IFS=$'\t' read -r component _ _ bits _; do
    [ $((bits & 256)) -eq "$attributes" ] || fail "$msi: component $component has attributes $bits"
  done < <(table "$msi" Component)
  row "$msi" Shortcut "StartMenuShortcut	ProgramMenuFolder	Zandrel	Window	[INSTALLDIR]zandrel.exe		Hide and restore the content of BMP pictures		zandrel.ico	0		INSTALLDIR"
  row "$msi" Icon "zandrel.ico	Icon.zandrel.ico"
  # Older versions, and the same one from the other architecture, are replaced; newer ones
  # are detected only, and refuse the installation.
  row "$msi" Upgrade "$upgrade_code	0.0.0	$next		256		WIX_UPGRADE_DETECTED"
  row "$msi" Upgrade "$upgrade_code	$version			2		WIX_DOWNGRADE_DETECTED"
  row "$msi" LaunchCondition "NOT WIX_DOWNGRADE_DETECTED	A newer version of Zandrel is already installed. Remove it first to install this one."
  grep -q '^RemoveExistingProducts	' <<<"$(table "$msi" InstallExecuteSequence)" || fail "$msi: removes no older version"
  for property in "UpgradeCode	$upgrade_code" "ProductVersion	$version" "ProductName	Zandrel" \
    "Manufacturer	The Zandrel developers" "ALLUSERS	1" "ARPPRODUCTICON	zandrel.ico"; do
    row "$msi" Property "$property"
  done

  # The MSI's files are the zip's, byte for byte; the programs are of the architecture.
  mkdir -p "$work/$arch/msi" "$work/$arch/zip"
  (cd "$work/$arch/msi" && msiextract "$msi" >/dev/null) || fail "$msi: msiextract failed"
  (cd "$work/$arch/zip" && unzip -q "$zip") || fail "$zip: unzip failed"
  listing=$(cd "$work/$arch/zip" && find . -type f | sort | tr '\n' ' ')
  case $listing in
    "./Zandrel/LICENSE.txt ./Zandrel/readme.txt ./Zandrel/zandrel-cli.exe ./Zandrel/zandrel.exe " | \
    "./Zandrel/LICENSE.txt ./Zandrel/readme.txt ./Zandrel/zandrel-cli.exe ./Zandrel/zandrel.exe ./Zandrel/zandrel.html ") ;;
    *) fail "$zip holds: $listing" ;;
  esac
  for file in "$work/$arch/zip/Zandrel"/*; do
    installed=$(find "$work/$arch/msi" -type f -name "$(basename "$file")")
    [ -n "$installed" ] && cmp -s "$file" "$installed" || fail "$msi: $(basename "$file") is not the zip's"
    [[ $installed == */Zandrel/* ]] || fail "$msi: $(basename "$file") is not installed in a folder Zandrel: $installed"
  done
  "$scripts/check-pe-headers" "$pe" "$work/$arch/zip/Zandrel/zandrel.exe" "$work/$arch/zip/Zandrel/zandrel-cli.exe" ||
    fail "$zip: the programs are not $pe Windows programs"
  # Text for Notepad: a byte order mark on the Japanese readme, CRLF line ends on both.
  [ "$(head -c 3 "$work/$arch/zip/Zandrel/readme.txt" | od -An -tx1 | tr -d ' ')" = efbbbf ] || fail "$zip: readme.txt has no byte order mark"
  for text in readme.txt LICENSE.txt; do
    ! grep -q $'[^\r]$' "$work/$arch/zip/Zandrel/$text" || fail "$zip: $text has lines without CRLF"
  done
done

sums=$(cd "$release" && sha256sum -c SHA256SUMS 2>&1) || fail "SHA256SUMS does not hold: $sums"
listed=$(awk '{ print $2 }' "$release/SHA256SUMS" | sort | tr '\n' ' ')
[ "$listed" = "zandrel-$version-windows-x64.zip zandrel-$version-windows-x86.zip zandrel-$version-x64.msi zandrel-$version-x86.msi " ] ||
  fail "SHA256SUMS lists: $listed"
[ "$status" -eq 0 ] && echo "release files: both MSIs by their tables, both zips, the programs' headers, SHA256SUMS"
exit "$status"
