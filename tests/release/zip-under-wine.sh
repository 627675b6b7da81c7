#!/usr/bin/env bash
# The portable x64 zip as a user unpacks it, into a folder with a Japanese name: both
# programs run from there under wine64, zandrel-cli.exe with names relative to that folder
# making the Linux zandrel-cli's bytes, zandrel.exe showing its window.
# Usage: zip-under-wine.sh RELEASE_DIR PROBE_EXE LINUX_ZANDREL_CLI VERSION
set -euo pipefail
release=$(realpath "$1") probe=$2 cli=$3 version=$4
here=$(cd "$(dirname "$0")" && pwd)
scripts=$here/../../scripts
zip=$release/zandrel-$version-windows-x64.zip
[ -f "$zip" ] || { echo "FAIL: no $zip (scripts/build-windows-release makes it)" >&2; exit 1; }
[ -n "${DISPLAY:-}" ] || { echo "FAIL: the window needs DISPLAY (scripts/with-xvfb)" >&2; exit 1; }

# shellcheck source=tests/release/under-wine.sh
. "$here/under-wine.sh"
own_prefix

folder=$work/ダウンロード/画像ツール
mkdir -p "$folder"
(cd "$folder" && unzip -q "$zip") || fail "unzip failed on $zip"
listing=$(cd "$folder" && find . -type f | sort | tr '\n' ' ')
case $listing in
  "./Zandrel/LICENSE.txt ./Zandrel/readme.txt ./Zandrel/zandrel-cli.exe ./Zandrel/zandrel.exe " | \
  "./Zandrel/LICENSE.txt ./Zandrel/readme.txt ./Zandrel/zandrel-cli.exe ./Zandrel/zandrel.exe ./Zandrel/zandrel.html ") ;;
  *) fail "the zip holds: $listing" ;;
esac

# A picture beside the programs, named relative to the folder the program runs in.
suite=${ZANDREL_BMPSUITE:-$here/../../../shared/bmpsuite}
input=$suite/g/rgb24.bmp
[ -f "$input" ] || fail "no BMP suite picture at $input"
cp "$input" "$folder/Zandrel/写真.bmp"
env -u ZANDREL_KEY_SEED "$cli" scramble "$input" "$work/expected.bmp" || fail "the Linux zandrel-cli failed"
(cd "$folder/Zandrel" && run_cli zandrel-cli.exe scramble 写真.bmp 隠した.bmp) ||
  fail "zandrel-cli.exe did not run from $folder/Zandrel"
cmp "$work/expected.bmp" "$folder/Zandrel/隠した.bmp" || fail "zandrel-cli.exe from the zip made other bytes than Linux's"

(cd "$folder/Zandrel" && exec "$scripts/wine64-run" zandrel.exe) >"$work/program.log" 2>&1 &
program_pid=$!
"$scripts/wine64-run" "$probe" ready Zandrel1.0.0 || fail "zandrel.exe from $folder showed no window: $(cat "$work/program.log")"
"$scripts/wine64-run" "$probe" close Zandrel1.0.0 || fail "the window could not be closed"
status=0
wait "$program_pid" || status=$?
program_pid=
[ "$status" -eq 0 ] || fail "zandrel.exe ended with status $status after its window was closed"
echo "x64 zip under wine64, unpacked in $(basename "$(dirname "$folder")")/$(basename "$folder"): both programs run"
