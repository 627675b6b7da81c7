#!/usr/bin/env bash
# The bash completion of zandrel-cli, called as bash calls it: the command first, options
# (every one that --help lists), only folders after -o, nothing to offer for a number,
# BMP and PNG pictures and folders as files, the formats after --format, names with spaces kept whole, files only after --.
# usage: completion-test.sh COMPLETION_FILE PROGRAM
set -u
completion=$(realpath "$1")
program=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir sub 'two words'
touch a.bmp b.BMP c.txt d.png e.PNG f.jpg 'with space.bmp' -- -dash.bmp

status=0
# Prints the offers for the words given, the last being the one under the cursor, one a line, sorted.
offers() {
  bash --norc --noprofile -c '
    source "$1" || exit 1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    _zandrel_cli
    printf "%s\n" "${COMPREPLY[@]}"' complete "$completion" zandrel-cli "$@" | sed '/^$/d' | LC_ALL=C sort
}
expect() {
  local want=$1; shift
  local got
  got=$(offers "$@" | paste -sd '|')
  [ "$got" = "$want" ] || { echo "FAILED: zandrel-cli $*: offered '$got', not '$want'" >&2; status=1; }
}

# want (offers joined by |) | the words
expect '--help|--version|convert|identify|scramble' ''
expect 'scramble' 's'
expect '--seed' scramble --s
expect '--in-place' scramble --in
expect 'sub|two words' scramble -o ''
expect 'sub|two words' scramble --output-dir ''
expect 'sub|two words' scramble --output-dir = ''
expect 'two words' scramble -o t
expect '' scramble -j ''
expect '' scramble --seed ''
expect '-dash.bmp|a.bmp|b.BMP|d.png|e.PNG|sub|two words|with space.bmp' scramble ''
expect '-dash.bmp|a.bmp|b.BMP|d.png|e.PNG|sub|two words|with space.bmp' scramble -q a.bmp ''
expect '-dash.bmp|a.bmp|b.BMP|d.png|e.PNG|sub|two words|with space.bmp' convert ''
expect 'bmp|png' scramble --format ''
expect 'png' convert --format p
expect 'with space.bmp' scramble w
expect '-dash.bmp' scramble -- -
expect '' help ''
expect 'hidden|plain' scramble --to ''
expect 'hidden' scramble -i --to h
expect '' scramble --region ''
expect '--force' scramble --forc
expect '--seed' identify --s
expect '-dash.bmp|a.bmp|b.BMP|d.png|e.PNG|sub|two words|with space.bmp' identify ''

# In step with --help: every option it lists is offered.
offered=$(offers scramble -)
for option in $("$program" --help | grep -oE '(^|[^[:alnum:]_-])--?[[:alpha:]][[:alnum:]-]*' | sed -E 's/^[^-]*//' | sort -u); do
  grep -qxF -- "$option" <<<"$offered" || { echo "FAILED: $option, listed by --help, is not offered" >&2; status=1; }
done
[ "$status" -eq 0 ] && echo "passed"
exit "$status"
