#!/usr/bin/env bash
# The 64-bit zandrel.exe under wine64 and Xvfb, used as a person would with xdotool: the
# window found by its title, the button pressed before any Open (its message read back),
# Open through the menu with a path typed into the common dialog, Encrypt/Decrypt, Save
# (the file must be byte for byte what the Linux zandrel-cli makes of the same picture, and
# the confirmation must name it), then Quit, which ends the program with status 1; and
# closing the window, which ends it with status 0.
# A prefix of its own, with the Japanese font linked. xdotool cannot read a message box;
# zandrel-window-probe.exe, run in the same prefix, reads it.
# Usage: end-to-end.sh ZANDREL_EXE PROBE_EXE LINUX_ZANDREL_CLI
# Exits 77 (skipped) when Xvfb, xdotool, wine64 or the Linux zandrel-cli are missing.
set -euo pipefail
exe=$1 probe=$2 cli=$3
here=$(cd "$(dirname "$0")" && pwd)
scripts=$here/../../../scripts

for tool in Xvfb xdotool python3 /usr/lib/wine/wine64; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
done
[ -x "$cli" ] || { echo "skipped: no Linux zandrel-cli at $cli (make windows builds one)"; exit 77; }

work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINESERVER=/usr/lib/wine/wineserver64
xvfb_pid= program_pid=
# Every step runs whatever failed before it: a program already gone is no reason to leave
# the display or the prefix behind.
cleanup() {
  if [ -n "$program_pid" ]; then kill "$program_pid" 2>/dev/null || true; fi
  "$WINESERVER" -k 2>/dev/null || true
  "$WINESERVER" -w 2>/dev/null || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  [ -n "${DISPLAY:-}" ] && command -v import >/dev/null && import -window root "$work/at-failure.png" 2>/dev/null &&
    cp "$work/at-failure.png" "${TMPDIR:-/tmp}/zandrel-wine-end-to-end-failure.png" &&
    echo "the screen at the failure: ${TMPDIR:-/tmp}/zandrel-wine-end-to-end-failure.png" >&2
  exit 1
}

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=:$(cat "$work/display")
"$scripts/wine-prefix" "$WINEPREFIX" >"$work/prefix.log" 2>&1 || fail "no wine prefix: $(cat "$work/prefix.log")"
wine() { "$scripts/wine64-run" "$@"; }
winpath() { printf 'Z:%s' "${1//\//\\}"; }

# A 24-bit picture of 37 x 21 (rows padded), its pixels a pattern.
mkdir "$work/pictures"
python3 - "$work/pictures/cat.bmp" <<'PY'
import struct, sys
w, h = 37, 21
stride = (w * 3 + 3) // 4 * 4
rows = b"".join(bytes(v for x in range(w) for v in ((7 * x + 3 * y) & 255, (5 * y) & 255, (x * y) & 255))
                + bytes(stride - 3 * w) for y in range(h))
info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
open(sys.argv[1], "wb").write(b"BM" + struct.pack("<IHHI", 14 + 40 + len(rows), 0, 0, 54) + info + rows)
PY
env -u ZANDREL_KEY_SEED "$cli" scramble "$work/pictures/cat.bmp" "$work/expected.bmp" || fail "the Linux zandrel-cli failed"

env -u ZANDREL_KEY_SEED "$scripts/wine64-run" "$exe" >"$work/program.log" 2>&1 &
program_pid=$!

# The window: its X window is the menu bar and the client area below it (no window
# manager draws a frame here). Menu bar entries and the button are clicked by place.
window=
for _ in $(seq 300); do
  window=$(xdotool search --onlyvisible --name '^Zandrel1\.0\.0$' 2>/dev/null | head -1) && [ -n "$window" ] && break
  kill -0 "$program_pid" 2>/dev/null || fail "zandrel.exe ended before its window showed: $(cat "$work/program.log")"
  sleep 0.1
done
[ -n "$window" ] || fail "no window titled Zandrel1.0.0"
eval "$(xdotool getwindowgeometry --shell "$window")"
left=$X top=$Y
menu_height=$((HEIGHT - 571))
[ "$WIDTH" -eq 715 ] || fail "the client area is $WIDTH pixels wide, not 715"
[ "$menu_height" -gt 10 ] && [ "$menu_height" -lt 40 ] || fail "a menu bar $menu_height pixels high"
. "$here/driving.sh"
click_client() { click $((left + $1)) $((top + menu_height + $2)); }

# A message box's text, compared; then its OK button clicked, the box gone and, unless
# the box was the last thing the program did ("last"), the window taking input again.
expect_message() {
  local shown centre
  shown=$(wine "$probe" message Zandrel1.0.0) || fail "no message box; expected: $1"
  centre=$(tail -1 <<<"$shown")
  shown=$(head -n -1 <<<"$shown" | tr -d '\r')
  [ "$shown" = "$1" ] || fail "the message box says \"$shown\", not \"$1\""
  click ${centre% *} ${centre#* }
  wine "$probe" gone Zandrel1.0.0 || fail "the message box did not close"
  [ "${2:-}" = last ] || wine "$probe" ready Zandrel1.0.0 || fail "the window takes no input after the message box"
}

# 1. Encrypt/Decrypt before any Open.
click_client $((272 + 137 / 2)) $((40 + 25 / 2))
expect_message "ビットマップファイルを選択してください。"

# 2. File → ".bmp画像を開く", the picture's path typed in.
choose 20 1 3
answer_dialog "$(winpath "$work/pictures/cat.bmp")"
wine "$probe" ready Zandrel1.0.0 || fail "the window takes no input after the open dialog"

# 3. Encrypt/Decrypt: no message this time.
click_client $((272 + 137 / 2)) $((40 + 25 / 2))

# 4. File → "保存するか！" as "hidden": hidden.bmp, confirmed by name.
choose 20 2 3
answer_dialog "$(winpath "$work/pictures/hidden")"
expect_message "$(winpath "$work/pictures/hidden").bmpで保存されました。"
cmp "$work/pictures/hidden.bmp" "$work/expected.bmp" || fail "the saved picture differs from the Linux zandrel-cli's"

# 5. File → "終わっちゃうか！": the apology, then status 1.
choose 20 3 3
expect_message "たいしたソフトじゃなくてスンマソン(*o*)" last
status=0
wait "$program_pid" || status=$?
program_pid=
[ "$status" -eq 1 ] || fail "Quit ended the program with status $status, not 1"

# 6. Started again and closed: status 0.
env -u ZANDREL_KEY_SEED "$scripts/wine64-run" "$exe" >"$work/program.log" 2>&1 &
program_pid=$!
wine "$probe" ready Zandrel1.0.0 || fail "the window did not show again"
wine "$probe" close Zandrel1.0.0 || fail "the window could not be asked to close"
status=0
wait "$program_pid" || status=$?
program_pid=
[ "$status" -eq 0 ] || fail "closing the window ended the program with status $status, not 0"
echo "zandrel.exe under wine64: message, open, encrypt, save (same bytes as the Linux CLI), quit with 1, close with 0"
