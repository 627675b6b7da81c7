#!/usr/bin/env bash
# The real program in a real X server: it starts at its place, Encrypt/Decrypt before any
# Open shows a centred message box titled like the window, the box closes with Return,
# closing the window ends the program with status 0.
# usage: window-end-to-end.sh PROGRAM CLOSE_WINDOW_HELPER
# Exits 77 (skipped) when Xvfb, xdotool or the helper are missing.
set -u
program=$1
close_window=${2:-}

skip() { echo "skipped: $*"; exit 77; }
fail() { echo "FAILED: $*" >&2; exit 1; }
for tool in Xvfb xdotool timeout; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (Debian packages xvfb, xdotool)"
done
[ -x "$close_window" ] || skip "the close-window helper was not built (needs Xlib headers)"
[ -x "$program" ] || fail "$program was not built"

work=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A display number nobody uses: Xvfb picks it and writes it to fd 3.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=:$(cat "$work/display")
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
# Under AddressSanitizer: libxkbcommon-x11 hands strndup a buffer without a final NUL,
# which strndup allows and strict string checks report; the X libraries are not ours.
if [ -n "${ASAN_OPTIONS:-}" ]; then export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"; fi

"$program" >"$work/out" 2>"$work/err" &
app_pid=$!

# Windows titled like the program, in no particular order.
titled() { xdotool search --onlyvisible --name '^Zandrel1\.0\.0$' 2>/dev/null; }
wait_for_count() {
  local want=$1
  for _ in $(seq 100); do
    [ "$(titled | wc -l)" -eq "$want" ] && return 0
    sleep 0.1
  done
  return 1
}

wait_for_count 1 || fail "the window did not show: $(cat "$work/err")"
main=$(titled)
eval "$(xdotool getwindowgeometry --shell "$main")"
[ "$X,$Y" = "225,137" ] || fail "the window is at $X,$Y, not 225,137"
[ "$WIDTH" -eq 715 ] || fail "the window is $WIDTH wide, not 715"
# The client area (715 x 571) ends the window, below the menu bar.
client_top=$((Y + HEIGHT - 571))
xdotool mousemove $((X + 272 + 68)) $((client_top + 40 + 12)) click 1

wait_for_count 2 || fail "Encrypt/Decrypt showed no message box"
box=$(titled | grep -vx "$main")
eval "$(xdotool getwindowgeometry --shell "$box")"
centre_x=$((X + WIDTH / 2)) centre_y=$((Y + HEIGHT / 2))
[ $((centre_x - 512)) -ge -2 ] && [ $((centre_x - 512)) -le 2 ] && [ $((centre_y - 384)) -ge -2 ] &&
  [ $((centre_y - 384)) -le 2 ] || fail "the message box is centred at $centre_x,$centre_y, not on the screen"
xdotool windowfocus --sync "$box" key Return
wait_for_count 1 || fail "Return did not close the message box"
kill -0 "$app_pid" 2>/dev/null || fail "the program ended with the message box"

"$close_window" "$main" || fail "could not ask the window to close"
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "the program did not end after its window was closed"
wait "$app_pid"
status=$?
app_pid=
[ "$status" -eq 0 ] || fail "the program ended with status $status, not 0: $(cat "$work/err")"
[ ! -s "$work/out" ] || fail "the program wrote to stdout: $(cat "$work/out")"
echo "passed"
