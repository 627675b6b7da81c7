#!/usr/bin/env bash
# The 64-bit zandrel.exe under wine64 at 96, 144 and 192 dpi (the desktop's LogPixels in a
# prefix of its own), measured on the screen: the client area and the button where the
# design's pixels put them at dpi / 96, each edge rounded to the nearest pixel (halves
# up); the label's text that much taller than at 96; a picture opened through the menu
# with each of its pixels over the screen pixels between its scaled edges. At 96 the
# design's own pixels.
# Usage: density.sh ZANDREL_EXE PROBE_EXE
# Exits 77 (skipped) when Xvfb, xdotool, ImageMagick's import or wine64 are missing.
set -euo pipefail
exe=$1 probe=$2
here=$(cd "$(dirname "$0")" && pwd)
scripts=$here/../../../scripts

for tool in Xvfb xdotool import python3 /usr/lib/wine/wine64; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINESERVER=/usr/lib/wine/wineserver64
xvfb_pid= program_pid=
cleanup() {
  if [ -n "$program_pid" ]; then kill "$program_pid" 2>/dev/null || true; fi
  "$WINESERVER" -k 2>/dev/null || true
  "$WINESERVER" -w 2>/dev/null || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  [ -n "${ZANDREL_KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL at $dpi dpi: $*" >&2
  [ -n "${DISPLAY:-}" ] && import -window root "$work/at-failure.png" 2>/dev/null &&
    cp "$work/at-failure.png" "${TMPDIR:-/tmp}/zandrel-wine-density-failure.png" &&
    echo "the screen at the failure: ${TMPDIR:-/tmp}/zandrel-wine-density-failure.png" >&2
  exit 1
}
dpi=96

# Large enough for the whole window at 192 dpi, where it is 1430 pixels wide.
Xvfb -displayfd 3 -screen 0 2048x1536x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=:$(cat "$work/display")
"$scripts/wine-prefix" "$WINEPREFIX" >"$work/prefix.log" 2>&1 || fail "no wine prefix: $(cat "$work/prefix.log")"
wine() { "$scripts/wine64-run" "$@"; }
winpath() { printf 'Z:%s' "${1//\//\\}"; }
. "$here/driving.sh"

# A picture of 5 x 3 pixels, each its own colour; at 144 dpi its columns alternate
# between two and one screen pixels.
python3 - "$work/dots.bmp" <<'PY'
import struct, sys
w, h = 5, 3
stride = (w * 3 + 3) // 4 * 4
colour = lambda x, y: (40 * x + 20, 80 * y + 10, 200 - 30 * x)  # r, g, b
rows = b"".join(bytes(v for x in range(w) for v in reversed(colour(x, y))) + bytes(stride - 3 * w)
                for y in reversed(range(h)))
info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
open(sys.argv[1], "wb").write(b"BM" + struct.pack("<IHHI", 14 + 40 + len(rows), 0, 0, 54) + info + rows)
PY

# Measures a screenshot of the X window: the picture's pixels at the view's corner, then
# prints the height of the label's text.
cat >"$work/measure.py" <<'PY'
import sys
path, width, menu, dpi = sys.argv[1], *map(int, sys.argv[2:])
shot = open(path, "rb").read()
s = lambda v: (v * dpi + 48) // 96
px = lambda x, y: tuple(shot[3 * (width * (menu + y) + x):][:3])
colour = lambda x, y: (40 * x + 20, 80 * y + 10, 200 - 30 * x)
# The picture at the view's corner, (8, 80) in the design, and the view's background.
vx, vy = s(8), s(80)
background = px(vx + s(40), vy + s(40))
for y in range(s(3) + 1):
    for x in range(s(5) + 1):
        got = px(vx + x, vy + y)
        if x < s(5) and y < s(3):
            want = colour(max(p for p in range(5) if s(p) <= x), max(p for p in range(3) if s(p) <= y))
            if got != want:
                sys.exit(f"the picture's screen pixel ({x}, {y}) is {got}, not {want}")
        elif got != background:
            sys.exit(f"the picture reaches screen pixel ({x}, {y})")
# The rows of the label's text inside its frame, (8, 8) to (113, 33) in the design.
rows = [y for y in range(s(8) + 2, s(33) - 2)
        if any(max(px(x, y)) < 128 for x in range(s(8) + 2, s(113) - 2))]
if not rows:
    sys.exit("no text in the label's frame")
print(rows[-1] - rows[0] + 1)
PY

scaled() { echo $((($1 * dpi + 48) / 96)); } # MulDiv's rounding, for these positive values
ink96=
for dpi in 96 144 192; do
  for key in 'HKCU\Control Panel\Desktop' 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts'; do
    wine reg add "$key" /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  done
  # The desktop reads its density when the prefix's server starts.
  "$WINESERVER" -k 2>/dev/null || true
  "$WINESERVER" -w 2>/dev/null || true

  "$scripts/wine64-run" "$exe" >"$work/program.log" 2>&1 &
  program_pid=$!
  window=
  for _ in $(seq 300); do
    window=$(xdotool search --onlyvisible --name '^Zandrel1\.0\.0$' 2>/dev/null | head -1) && [ -n "$window" ] && break
    kill -0 "$program_pid" 2>/dev/null || fail "zandrel.exe ended before its window showed: $(cat "$work/program.log")"
    sleep 0.1
  done
  [ -n "$window" ] || fail "no window titled Zandrel1.0.0"
  wine "$probe" ready Zandrel1.0.0 || fail "the window takes no input"

  read -r seen width height bl bt br bb < <(wine "$probe" layout Zandrel1.0.0 | tr -d '\r') ||
    fail "the probe found no window"
  [ "$seen" -eq "$dpi" ] || fail "the window runs at $seen dpi"
  [ "$width $height" = "$(scaled 715) $(scaled 571)" ] ||
    fail "a client area of $width x $height, not $(scaled 715) x $(scaled 571)"
  [ "$bl $bt $br $bb" = "$(scaled 272) $(scaled 40) $(scaled 409) $(scaled 65)" ] ||
    fail "the button's edges at $bl $bt $br $bb, not $(scaled 272) $(scaled 40) $(scaled 409) $(scaled 65)"
  # On the screen: the X window is the menu bar and the client area below it.
  eval "$(xdotool getwindowgeometry --shell "$window")"
  left=$X top=$Y
  menu_height=$((HEIGHT - height))
  [ "$WIDTH" -eq "$width" ] || fail "a window $WIDTH pixels wide on the screen, not $width"
  [ "$menu_height" -gt 10 ] && [ "$menu_height" -lt 80 ] || fail "a menu bar $menu_height pixels high"

  choose $(scaled 20) 1 3
  answer_dialog "$(winpath "$work/dots.bmp")"
  wine "$probe" ready Zandrel1.0.0 || fail "the window takes no input after the open dialog"
  # The picture shows once the window has painted after the dialog: polled.
  measured=
  for _ in $(seq 50); do
    import -window "$window" -depth 8 "rgb:$work/shot.rgb" || fail "no screenshot"
    ink=$(python3 "$work/measure.py" "$work/shot.rgb" "$width" "$menu_height" "$dpi") && measured=1 && break
    sleep 0.2
  done
  [ -n "$measured" ] || fail "$ink"
  if [ "$dpi" -eq 96 ]; then
    ink96=$ink
  else
    # Glyphs are hinted at each size: a pixel either way of the exact scale.
    want=$((ink96 * dpi / 96))
    [ "$ink" -ge $((want - 1)) ] && [ "$ink" -le $((want + 1)) ] ||
      fail "the label's text is $ink pixels high, not about $want (it is $ink96 at 96 dpi)"
  fi
  echo "$dpi dpi: client $width x $height, button $bl,$bt-$br,$bb, menu bar $menu_height, text $ink px high"

  wine "$probe" close Zandrel1.0.0 || fail "the window could not be asked to close"
  wait "$program_pid" || true
  program_pid=
done
