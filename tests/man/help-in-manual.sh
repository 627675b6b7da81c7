#!/usr/bin/env bash
# A manual page in step with the program's --help: every option and environment variable
# that --help lists is in the page, and every option the page describes under its options
# heading is one that --help lists. With man and groff at hand, the page also formats
# without a warning, the way lintian reads it.
# usage: help-in-manual.sh PROGRAM PAGE...
set -u
program=$1; shift
help=$("$program" --help) || { echo "FAILED: $program --help exited $?" >&2; exit 1; }
status=0
fail() { echo "FAILED: $*" >&2; status=1; }

# Option-like words: a dash or two and a letter, not inside another word (0x-hex, zandrel-cli).
options_in() { grep -oE '(^|[^[:alnum:]_-])--?[[:alpha:]][[:alnum:]-]*' | sed -E 's/^[^-]*//' | sort -u; }
# Roff source to text: no font changes, dashes as typed.
plain() { sed -E -e 's/\\f(\[[^]]*\]|\(..|.)//g' -e 's/\\-/-/g' -e 's/\\&//g' "$1"; }

help_options=$(options_in <<<"$help")
[ -n "$help_options" ] || fail "$program --help lists no option"
help_variables=$(sed -n '/^environment:/,/^$/p' <<<"$help" | grep -oE '^ +[A-Z][A-Z0-9_]+' | tr -d ' ')

for page in "$@"; do
  text=$(plain "$page")
  for option in $help_options $help_variables; do
    grep -qE -- "(^|[^[:alnum:]_-])$option(\$|[^[:alnum:]_-])" <<<"$text" ||
      fail "$page: $option, listed by --help, is not in the page"
  done
  # The tag lines of the options section: the line after each .TP.
  described=$(plain "$page" | awk '/^\.SH/ { in_options = ($0 ~ /OPTIONS|オプション/) } in_options && tag { print; tag = 0 } in_options && /^\.TP/ { tag = 1 }' | options_in)
  [ -n "$described" ] || fail "$page: no option is described under the options heading"
  for option in $described; do
    grep -qxF -- "$option" <<<"$help_options" || fail "$page: describes $option, which --help does not list"
  done
  if command -v man >/dev/null 2>&1 && command -v groff >/dev/null 2>&1; then
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$page: formatting warns: $warnings"
    # An English page also reads right where the terminal shows ASCII alone (LC_ALL=C):
    # its Japanese quotes give way to their glosses, with nothing dropped or warned about.
    if [[ $page != */ja/* ]]; then
      warnings=$(LC_ALL=C MANROFFSEQ='' MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
      [ -z "$warnings" ] || fail "$page under LC_ALL=C: formatting warns: $warnings"
      ascii=$(LC_ALL=C MANROFFSEQ='' MANWIDTH=80 man -l "$page" 2>/dev/null | col -bx)
      ! LC_ALL=C grep -q '[^ -~]' <<<"$ascii" || fail "$page under LC_ALL=C: not plain ASCII: $(LC_ALL=C grep '[^ -~]' <<<"$ascii")"
      grep -q '[[:alpha:]]' <<<"$ascii" || fail "$page under LC_ALL=C: no text"
    fi
  fi
done
[ "$status" -eq 0 ] && echo "passed"
exit "$status"
