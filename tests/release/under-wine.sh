# shellcheck shell=bash
# Sourced by the release tests that run the programs under wine64: their failure report, a
# Unix path as Wine's Z: drive names it, and zandrel-cli.exe run as a user runs it. The
# sourcing script sets `scripts`, the project's scripts folder.
# shellcheck disable=SC2154
fail() { echo "FAIL: $*" >&2; exit 1; }
winpath() { printf 'Z:%s' "${1//\//\\}"; }

# A scratch folder `work` with a prefix and a server of the test's own, as a new user's (the
# shared test prefix serves windows of the same title on another display), all gone at the
# end, together with the program in `program_pid` if one is left running.
own_prefix() {
  work=$(mktemp -d)
  export WINEPREFIX=$work/prefix WINESERVER=/usr/lib/wine/wineserver64
  program_pid=
  trap own_prefix_cleanup EXIT
  "$scripts/wine-prefix" "$WINEPREFIX" >"$work/prefix.log" 2>&1 || fail "no wine prefix: $(cat "$work/prefix.log")"
}
own_prefix_cleanup() {
  if [ -n "$program_pid" ]; then kill "$program_pid" 2>/dev/null || true; fi
  "$WINESERVER" -k 2>/dev/null || true
  "$WINESERVER" -w 2>/dev/null || true
  rm -rf "$work"
}

# run_cli PROGRAM ARGS...: zandrel-cli.exe under wine64 with the built-in seed. On a loaded
# machine wine now and then fails to start a program, with a status and nothing on stderr;
# zandrel-cli never fails without saying why, so a silent failure is tried again, twice.
run_cli() {
  local status errors
  errors=$(mktemp)
  for _ in 1 2 3; do
    status=0
    env -u ZANDREL_KEY_SEED "$scripts/wine64-run" "$@" 2>"$errors" || status=$?
    [ "$status" -ne 0 ] && [ ! -s "$errors" ] || break
    echo "note: wine ended $1 with status $status and said nothing; starting it again" >&2
  done
  cat "$errors" >&2
  rm -f "$errors"
  return "$status"
}
