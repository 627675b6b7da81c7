# What the window tests under wine64 do as a person would, sourced by them. They set
# `left`, `top` (the window's X window on the screen) and `menu_height`, `probe` (the
# probe program), and define `wine` (runs a program in their prefix) and `fail`.

click() { xdotool mousemove --sync "$1" "$2" click 1; }

# The n-th of `count` items of the menu under the menu bar entry at x (client x).
choose() {
  local entry_x=$1 item=$2 count=$3 popup=
  click $((left + entry_x)) $((top + menu_height / 2))
  for _ in $(seq 100); do
    for candidate in $(xdotool search --onlyvisible --name '^$' 2>/dev/null); do
      eval "$(xdotool getwindowgeometry --shell "$candidate")"
      # The menu opens right below the menu bar, under its entry.
      if [ "$Y" -ge $((top + menu_height - 2)) ] && [ "$Y" -le $((top + menu_height + 4)) ] && [ "$HEIGHT" -lt 200 ]; then
        popup=$candidate
        break 2
      fi
    done
    sleep 0.1
  done
  [ -n "$popup" ] || fail "the menu did not open"
  click $((X + WIDTH / 2)) $((Y + HEIGHT * (2 * item - 1) / (2 * count)))
}

# A path typed into the common dialog's name field (focused when it opens), then its OK.
# The name field completes what is typed in a list of its own, which the first click may
# only close.
answer_dialog() {
  local ok
  ok=$(wine "$probe" button 1) || fail "no file dialog"
  xdotool type --delay 20 "$1"
  for _ in 1 2 3; do
    click ${ok% *} ${ok#* }
    wine "$probe" gone any 3 && return
  done
  fail "the file dialog did not close"
}

