#!/usr/bin/env bash
# The install tree under a throw-away prefix: exactly the files a package ships, a desktop
# file that desktop-file-validate passes and whose Exec and Icon are installed, metainfo that
# appstreamcli passes offline and whose launchable and newest release match, and icons whose
# pixels match their folder.
# usage: install-test.sh BUILD_DIR VERSION
# Exits 77 (skipped) without desktop-file-validate or appstreamcli.
set -u
build=$1
version=$2
for tool in desktop-file-validate:desktop-file-utils appstreamcli:appstream; do
  command -v "${tool%%:*}" >/dev/null 2>&1 ||
    { echo "skipped: ${tool%%:*} is not installed (Debian package ${tool#*:})"; exit 77; }
done

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "FAILED: cmake --install" >&2; exit 1; }

status=0
fail() { echo "FAILED: $*" >&2; status=1; }

id=org.zandrel.Zandrel
expected=(
  bin/zandrel bin/zandrel-cli
  share/applications/$id.desktop
  share/metainfo/$id.metainfo.xml
  share/icons/hicolor/scalable/apps/$id.svg
  share/man/man1/zandrel.1 share/man/man1/zandrel-cli.1
  share/man/ja/man1/zandrel.1 share/man/ja/man1/zandrel-cli.1
  share/bash-completion/completions/zandrel-cli
  share/doc/zandrel/LICENSE share/doc/zandrel/readme.txt
)
sizes=(16 24 32 48 64 128 256)
for size in "${sizes[@]}"; do expected+=("share/icons/hicolor/${size}x${size}/apps/$id.png"); done
want=$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)
got=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
[ "$got" = "$want" ] || fail "the install tree differs from the expected one:
$(diff <(echo "$want") <(echo "$got"))"
for program in zandrel zandrel-cli; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program is not executable"
done

desktop=$prefix/share/applications/$id.desktop
if [ -f "$desktop" ]; then
  # Warnings count as failures too.
  report=$(desktop-file-validate "$desktop" 2>&1)
  [ -z "$report" ] || fail "desktop-file-validate: $report"
  grep -qx 'Exec=zandrel' "$desktop" || fail "Exec is not the installed program"
  grep -qx "Icon=$id" "$desktop" || fail "Icon is not the installed icon"
  grep -q '^Keywords=' "$desktop" && grep -q '^Keywords\[ja\]=' "$desktop" || fail "Keywords or Keywords[ja] is missing"
fi

metainfo=$prefix/share/metainfo/$id.metainfo.xml
if [ -f "$metainfo" ]; then
  report=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli validate: $report"
  grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "the metainfo does not launch $id.desktop"
  newest=$(grep -o '<release version="[^"]*"' "$metainfo" | head -n 1 | cut -d '"' -f 2)
  [ "$newest" = "$version" ] || fail "the newest release in the metainfo is $newest, the program is $version"
  for lang in '' ' xml:lang="ja"'; do
    grep -q "<summary$lang>" "$metainfo" || fail "no summary$lang in the metainfo"
    grep -q "<p$lang>" "$metainfo" || fail "no description$lang in the metainfo"
  done
fi

# A PNG's width and height are the big-endian words at bytes 16 and 20.
for size in "${sizes[@]}"; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png
  [ -f "$png" ] || continue
  read -r width height < <(od -An -tu1 -j16 -N8 "$png" |
    awk '{ print ($1 * 16777216 + $2 * 65536 + $3 * 256 + $4), ($5 * 16777216 + $6 * 65536 + $7 * 256 + $8) }')
  [ "$width x $height" = "$size x $size" ] || fail "the ${size}x${size} icon is $width x $height"
done

[ "$status" -eq 0 ] && echo "passed"
exit "$status"
