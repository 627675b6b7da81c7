#!/usr/bin/env bash
# The install rules of the window: program, icon, usage note and a desktop file that passes
# desktop-file-validate, under a throw-away prefix.
# usage: install-test.sh BUILD_DIR
# Exits 77 (skipped) without desktop-file-validate.
set -u
build=$1
command -v desktop-file-validate >/dev/null 2>&1 ||
  { echo "skipped: desktop-file-validate is not installed (Debian package desktop-file-utils)"; exit 77; }

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
# Only the window's rules, not those of the rest of the project.
cmake -DCMAKE_INSTALL_PREFIX="$prefix" -P "$build/app/cmake_install.cmake" >/dev/null || exit 1

status=0
for file in bin/zandrel share/icons/hicolor/32x32/apps/zandrel.png share/applications/zandrel.desktop \
  share/doc/Zandrel/readme.txt; do
  [ -s "$prefix/$file" ] || { echo "FAILED: $file was not installed" >&2; status=1; }
done
[ -x "$prefix/bin/zandrel" ] || { echo "FAILED: bin/zandrel is not executable" >&2; status=1; }
desktop=$prefix/share/applications/zandrel.desktop
if [ -f "$desktop" ]; then
  # Warnings count as failures too.
  report=$(desktop-file-validate "$desktop" 2>&1)
  [ -z "$report" ] || { echo "FAILED: desktop-file-validate: $report" >&2; status=1; }
  grep -qx 'Exec=zandrel' "$desktop" || { echo "FAILED: Exec is not the installed program" >&2; status=1; }
  grep -qx 'Icon=zandrel' "$desktop" || { echo "FAILED: Icon is not the installed icon" >&2; status=1; }
fi
[ "$status" -eq 0 ] && echo "passed"
exit "$status"
