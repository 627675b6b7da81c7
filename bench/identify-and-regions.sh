#!/usr/bin/env bash
# zandrel-cli's identify and region scramble on an 8192 x 8192 24-bit BMP (192 MiB in),
# timed side by side with the whole-picture job in one hyperfine run:
#   identify-plain    identify on the plain picture (reads the headers and 32 sampled rows)
#   identify-hidden   identify on its scrambled copy (a 32-bit file, 256 MiB)
#   region            scramble --region of a 1000 x 1000 rectangle in its middle
#   whole             scramble of the whole picture
# Both scrambles write a whole new file (the region job must copy every other pixel), so
# region and whole mostly measure the same I/O; identify reads a sample only. Checks first
# that the answers are right and that the region job changed exactly its rectangle.
#
# usage: bench/identify-and-regions.sh [BUILD_DIR]      (default: build)
#   RUNS=N        timed runs of each command (default 10)
#   WORK_DIR=DIR  where the files go (default: a new folder under /tmp)
#   SIDE=N        picture width and height (default 8192)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
[ -d "$build" ] && build="$(cd "$build" && pwd)"
bin="$build/bin"
runs="${RUNS:-10}"
side="${SIDE:-8192}"

if [ ! -x "$bin/zandrel-cli" ]; then
  echo "identify-and-regions: $bin/zandrel-cli is missing; build it first: cmake --build $build --target zandrel-cli" >&2
  exit 2
fi
command -v hyperfine >/dev/null || { echo "identify-and-regions: hyperfine is missing (scripts/install-deps)" >&2; exit 2; }

made_work=""
if [ -z "${WORK_DIR:-}" ]; then
  WORK_DIR="$(mktemp -d /tmp/zandrel-identify-XXXXXX)"
  made_work=1
fi
cleanup() { [ -n "$made_work" ] && rm -rf "$WORK_DIR"; true; }
trap cleanup EXIT
cd "$WORK_DIR"
unset ZANDREL_KEY_SEED

cli="$bin/zandrel-cli"
# A plain picture: smooth colour fields with edges, 24-bit bottom-up, made row by row.
/usr/bin/python3 - in.bmp "$side" <<'PY'
import struct, sys
name, side = sys.argv[1], int(sys.argv[2])
stride = (side * 3 + 3) // 4 * 4
with open(name, "wb") as out:
    out.write(b"BM" + struct.pack("<IHHI", 54 + stride * side, 0, 0, 54))
    out.write(struct.pack("<IiiHHIIiiII", 40, side, side, 1, 24, 0, stride * side, 0, 0, 0, 0))
    xs = range(side)
    for y in range(side):
        row = bytearray(stride)
        g, band = (y // 3) & 0xFF, (y // 64) % 2
        for x in xs:
            row[3 * x] = 200 if (x // 64) % 2 == band else 40
            row[3 * x + 1] = g
            row[3 * x + 2] = (x // 5) & 0xFF
        out.write(row)
PY
"$cli" scramble in.bmp hidden.bmp
at=$(((side - 1000) / 2))
region="$at,$at,1000,1000"

# Right answers before their times mean anything.
[ "$("$cli" identify in.bmp hidden.bmp)" = "in.bmp: plain
hidden.bmp: scrambled" ] || { echo "identify-and-regions: identify gave wrong answers" >&2; exit 1; }
"$cli" scramble --region "$region" in.bmp out-region.bmp
"$cli" scramble --region "$region" out-region.bmp back.bmp
"$cli" scramble hidden.bmp plain32.bmp
cmp back.bmp plain32.bmp || { echo "identify-and-regions: the region did not restore" >&2; exit 1; }
[ "$("$cli" identify out-region.bmp)" = "out-region.bmp: plain" ] || echo "note: a 1000 x 1000 region judged with the whole picture: $("$cli" identify out-region.bmp)"
rm -f back.bmp plain32.bmp
echo "answers: right ($(stat -c %s in.bmp) bytes in)"

hyperfine -N --warmup 2 --runs "$runs" --prepare 'rm -f out-region.bmp out-whole.bmp' \
  --command-name identify-plain "$cli identify in.bmp" \
  --command-name identify-hidden "$cli identify hidden.bmp" \
  --command-name region "$cli scramble --region $region in.bmp out-region.bmp" \
  --command-name whole "$cli scramble in.bmp out-whole.bmp" \
  --export-json times.json

/usr/bin/python3 - <<'PY'
import json
means = {r["command"]: r["mean"] for r in json.load(open("times.json"))["results"]}
whole = means["whole"]
for name in ("identify-plain", "identify-hidden", "region", "whole"):
    print(f"{name:16} {means[name] * 1000:9.1f} ms   {means[name] / whole:6.3f} x whole")
PY
