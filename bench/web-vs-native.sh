#!/usr/bin/env bash
# The web page's speed beside the native programs', side by side in one run on this
# machine, each figure beside its goal:
#   - the page's whole job on a 4096 x 4096 PNG in headless chromium (file chosen and shown,
#     scrambled and encoded as PNG and shown, saved) against zandrel-cli's same job, one
#     whole process (goal: at most 3 times);
#   - the bare scramble pass in WebAssembly against the native portable pass, the same
#     program (bench/PassTiming.cpp) built both ways (goal: at most 2 times).
# Needs the Linux build (make build, ZANDREL_BENCH on) and the page with its test tools
# (make web-test). usage: bench/web-vs-native.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
build=${BUILD:-build}
web=${WEB_BUILD:-build-web}
export NODE_PATH=$PWD/$web/npm/node_modules
[ -d "$NODE_PATH/puppeteer-core" ] || { echo "web-vs-native: run make web-test first (puppeteer-core)" >&2; exit 1; }
cmake --build "$build" --target zandrel-cli zandrel-pass-timing >/dev/null
scripts/build-web >/dev/null 2>&1

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
node bench/draw-picture.js 4096 4096 "$scratch/in.png"

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
verdict() { awk -v r="$1" -v g="$2" 'BEGIN { print (r <= g ? "ok" : "MISSED") }'; }

cli_ms=$(for _ in $(seq "$runs"); do
  start=$(date +%s%N)
  "$build/bin/zandrel-cli" scramble "$scratch/in.png" "$scratch/out.png"
  echo $(( ($(date +%s%N) - start) / 1000000 ))
done | median)
page=$(node bench/web-page-job.js "$web/zandrel.html" "$scratch/in.png" png "$runs")
page_ms=$(node -e 'console.log(JSON.parse(process.argv[1]).cold.whole)' "$page")
warm_ms=$(node -e 'console.log(JSON.parse(process.argv[1]).warm.whole)' "$page")
job_ratio=$(ratio "$page_ms" "$cli_ms")

native=$("$build/bin/zandrel-pass-timing")
wasm=$(node "$web/zandrel-pass-timing.js")
ns() { sed -n 's/.* \([0-9.]*\) ns\/pixel.*/\1/p' <<<"$1"; }
pass_ratio=$(ratio "$(ns "$wasm")" "$(ns "$native")")

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "whole job, 4096 x 4096 PNG: page $page_ms ms $page, zandrel-cli $cli_ms ms (medians of $runs)"
echo "  page / zandrel-cli: $job_ratio (goal <= 3) $(verdict "$job_ratio" 3); again in the same tab: $(ratio "$warm_ms" "$cli_ms")"
# This machine's price of memory a process touches for the first time, which the page pays
# for every buffer and the CLI (huge pages, streaming) mostly does not.
first_touch=$(node -e 'const b = Buffer.alloc(256 << 20); let t = Date.now(); b.fill(1); const a = Date.now() - t; t = Date.now(); b.fill(2); console.log(`first touch of 256 MiB ${a} ms, again ${Date.now() - t} ms`)')
echo "  $first_touch"
echo "bare pass: native $native"
echo "           wasm   $wasm"
echo "  wasm / native portable: $pass_ratio (goal <= 2) $(verdict "$pass_ratio" 2)"
