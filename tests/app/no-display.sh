#!/usr/bin/env bash
# The real program without a desktop, however it is started: one line on stderr that names
# zandrel-cli, nothing on stdout, status 1; with a desktop Qt cannot use, Qt's own reason
# instead; --help and --version need no desktop at all; Qt's offscreen platform still starts
# the window.
# usage: no-display.sh PROGRAM
set -u
program=$1
[ -x "$program" ] || { echo "FAILED: $program was not built" >&2; exit 1; }
work=$(mktemp -d)
listener=
cleanup() {
  if [ -n "$listener" ]; then kill "$listener" 2>/dev/null || true; wait "$listener" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
status=0
fail() { echo "FAILED: $*" >&2; status=1; }

# A display number no server answers on.
unused=4242
while [ -e "/tmp/.X11-unix/X$unused" ] || [ -e "/tmp/.X$unused-lock" ]; do unused=$((unused + 1)); done

# name | environment beyond the one that names no desktop
cases=(
  "nothing named|"
  "a display nobody serves|DISPLAY=:$unused"
  "a Wayland socket that does not exist|WAYLAND_DISPLAY=zandrel-no-such-socket XDG_RUNTIME_DIR=$work"
  "the X platform asked for by name|QT_QPA_PLATFORM=xcb"
  "Qt's start-up messages turned on|QT_LOGGING_RULES=qt.core.plugin.factoryloader.debug=true"
)
for row in "${cases[@]}"; do
  name=${row%%|*}
  read -r -a extra <<<"${row#*|}"
  code=0
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE "${extra[@]}" \
    timeout 60 "$program" >"$work/out" 2>"$work/err" </dev/null || code=$?
  [ "$code" -eq 1 ] || fail "$name: exit $code, not 1; stderr: $(cat "$work/err")"
  [ ! -s "$work/out" ] || fail "$name: wrote to stdout: $(cat "$work/out")"
  [ "$(wc -l <"$work/err")" -eq 1 ] || fail "$name: stderr is not one line: $(cat "$work/err")"
  grep -q 'zandrel-cli' "$work/err" || fail "$name: stderr does not name zandrel-cli: $(cat "$work/err")"
done

# A Wayland desktop that answers, and Qt without a plugin that can use it (here no Qt
# Wayland plugin, or one that cannot speak to this socket, which only listens): Qt's own
# reason is passed on, not a missing desktop.
python3 -c 'import socket, sys, time
s = socket.socket(socket.AF_UNIX)
s.bind(sys.argv[1])
s.listen()
time.sleep(600)' "$work/wayland-zandrel" &
listener=$!
for _ in $(seq 600); do [ -S "$work/wayland-zandrel" ] && break; sleep 0.05; done
[ -S "$work/wayland-zandrel" ] || fail "the stand-in Wayland socket did not appear"
for platform in "QT_QPA_PLATFORM=wayland" "XDG_SESSION_TYPE=wayland"; do
  name="a Wayland desktop Qt cannot use ($platform)"
  code=0
  env -u DISPLAY -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE WAYLAND_DISPLAY=wayland-zandrel XDG_RUNTIME_DIR="$work" "$platform" \
    timeout 60 "$program" >"$work/out" 2>"$work/err" </dev/null || code=$?
  [ "$code" -eq 1 ] || fail "$name: exit $code, not 1; stderr: $(cat "$work/err")"
  [ ! -s "$work/out" ] || fail "$name: wrote to stdout: $(cat "$work/out")"
  grep -q 'none can be reached' "$work/err" && fail "$name: said no desktop can be reached: $(cat "$work/err")"
  grep -q 'Qt platform plugin' "$work/err" || fail "$name: Qt's reason was not passed on: $(cat "$work/err")"
done

# The same with an X display that answers and a platform asked for that Qt cannot give.
if command -v Xvfb >/dev/null 2>&1; then
  name="an X display with a platform Qt cannot give"
  code=0
  env -u WAYLAND_DISPLAY -u XDG_SESSION_TYPE QT_QPA_PLATFORM=zandrel-no-such-platform \
    "$(dirname "$0")/../../scripts/with-xvfb" timeout 60 "$program" >"$work/out" 2>"$work/err" </dev/null || code=$?
  [ "$code" -eq 1 ] || fail "$name: exit $code, not 1; stderr: $(cat "$work/err")"
  grep -q 'none can be reached' "$work/err" && fail "$name: said no desktop can be reached: $(cat "$work/err")"
  grep -q 'zandrel-no-such-platform' "$work/err" || fail "$name: Qt's reason was not passed on: $(cat "$work/err")"
fi

code=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --version >"$work/out" 2>"$work/err" || code=$?
[ "$code" -eq 0 ] || fail "--version: exit $code"
head -n 1 "$work/out" | grep -qx 'zandrel [0-9][0-9.]*' || fail "--version: first line is not 'zandrel VERSION': $(cat "$work/out")"
grep -q 'MIT' "$work/out" || fail "--version does not name the MIT licence: $(cat "$work/out")"
for option in -h --help; do
  code=0
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" "$option" >"$work/out" 2>"$work/err" || code=$?
  [ "$code" -eq 0 ] || fail "$option: exit $code"
  grep -q -- '--version' "$work/out" && grep -q 'zandrel-cli' "$work/out" || fail "$option: not the help text: $(cat "$work/out")"
  [ ! -s "$work/err" ] || fail "$option: wrote to stderr: $(cat "$work/err")"
done

# On the offscreen platform the window starts and stays until it is stopped, and what Qt
# said while starting (here its plugin loader's messages) is passed on.
code=0
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES=qt.core.plugin.factoryloader.debug=true \
  timeout 5 "$program" >"$work/out" 2>"$work/err" </dev/null || code=$?
[ "$code" -eq 124 ] || fail "offscreen: the window did not keep running (exit $code); stderr: $(cat "$work/err")"
grep -q 'zandrel-cli' "$work/err" && fail "offscreen: said there is no desktop"
grep -q '^qt.core.plugin.factoryloader: checking directory path ".*/platforms"' "$work/err" || fail "offscreen: Qt's start-up messages were not passed on"

[ "$status" -eq 0 ] && echo "passed"
exit "$status"
