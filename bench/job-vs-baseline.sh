#!/usr/bin/env bash
# zandrel-cli's whole scramble job on a 4096 x 4096 24-bit BMP (48 MiB in, 64 MiB out), timed
# side by side with its yardsticks in one hyperfine run:
#   io-floor   reading the input and writing as many bytes as the output, 1 MiB at a time
#   baseline   the job written the straightforward way in C++ (bench/baseline-job.cpp)
#   numpy      the job as a numpy + Pillow script with a vectorised jump-ahead
#   zandrel    zandrel-cli scramble, which also fsyncs and renames its output into place
# Every output file is deleted before each run, so all of them write a new file. Prints the
# mean times, the ratios, and each job's peak memory (/usr/bin/time -v) against the limit of
# input file + 32-bit picture + a small constant.
#
# usage: bench/job-vs-baseline.sh [BUILD_DIR]      (default: build)
#   RUNS=N        timed runs of each command (default 10)
#   WORK_DIR=DIR  where the files go (default: a new folder under /tmp)
#   SIDE=N        picture width and height (default 4096)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
[ -d "$build" ] && build="$(cd "$build" && pwd)"
bin="$build/bin"
runs="${RUNS:-10}"
side="${SIDE:-4096}"

for tool in "$bin/zandrel-cli" "$bin/zandrel-baseline-job"; do
  if [ ! -x "$tool" ]; then
    echo "job-vs-baseline: $tool is missing; build it first: cmake --build $build --target zandrel-cli zandrel-baseline-job" >&2
    exit 2
  fi
done
# Debian's python3, which has Debian's numpy and Pillow, even when another python3 comes first.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
for tool in hyperfine /usr/bin/time "$python"; do
  command -v "$tool" >/dev/null || { echo "job-vs-baseline: $tool is missing (scripts/install-deps)" >&2; exit 2; }
done
"$python" -c 'import numpy, PIL' 2>/dev/null || { echo "job-vs-baseline: python3-numpy and python3-pil are missing (scripts/install-deps)" >&2; exit 2; }

made_work=""
if [ -z "${WORK_DIR:-}" ]; then
  WORK_DIR="$(mktemp -d /tmp/zandrel-job-XXXXXX)"
  made_work=1
fi
cleanup() { [ -n "$made_work" ] && rm -rf "$WORK_DIR"; true; }
trap cleanup EXIT
cd "$WORK_DIR"
unset ZANDREL_KEY_SEED

"$bin/zandrel-baseline-job" make-input in.bmp "$side" "$side"

declare -A command=(
  [io-floor]="$bin/zandrel-baseline-job io-floor in.bmp out-floor.bmp"
  [baseline]="$bin/zandrel-baseline-job scramble in.bmp out-baseline.bmp"
  [numpy]="$python $here/baseline-job.py in.bmp out-numpy.bmp"
  [zandrel]="$bin/zandrel-cli scramble in.bmp out-zandrel.bmp"
)
order=(io-floor baseline numpy zandrel)

# The three jobs must agree byte for byte before their times mean anything.
for name in baseline numpy zandrel; do ${command[$name]}; done
cmp out-baseline.bmp out-zandrel.bmp
cmp out-numpy.bmp out-zandrel.bmp
echo "outputs: identical ($(stat -c %s in.bmp) bytes in, $(stat -c %s out-zandrel.bmp) bytes out)"

args=()
for name in "${order[@]}"; do args+=(--command-name "$name" "${command[$name]}"); done
hyperfine -N --warmup 2 --runs "$runs" --prepare 'rm -f out-floor.bmp out-baseline.bmp out-numpy.bmp out-zandrel.bmp' \
  --export-json times.json "${args[@]}"

for name in baseline zandrel; do
  rm -f out-*.bmp
  /usr/bin/time -v ${command[$name]} 2> "time-$name.txt"
done

"$python" - "$side" <<'EOF'
import json, re, sys, os
side = int(sys.argv[1])
means = {r["command"]: r["mean"] for r in json.load(open("times.json"))["results"]}
def peak(name):
    text = open(f"time-{name}.txt").read()
    return int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", text).group(1)) * 1024
print()
for name, mean in means.items():
    print(f"{name:>9}: {mean * 1000:8.1f} ms  = {mean / means['io-floor']:5.2f} x the I/O floor")
print()
ratio_baseline = means["zandrel"] / means["baseline"]
ratio_numpy = means["zandrel"] / means["numpy"]
print(f"zandrel / baseline: {ratio_baseline:.3f}  (goal: at most 0.40) {'ok' if ratio_baseline <= 0.40 else 'MISSED'}")
print(f"zandrel / numpy:    {ratio_numpy:.3f}  (goal: at most 0.10) {'ok' if ratio_numpy <= 0.10 else 'MISSED'}")
mib = 1 << 20
limit_base = os.path.getsize("in.bmp") + 4 * side * side
small = 16 * mib
for name in ("baseline", "zandrel"):
    rss = peak(name)
    verdict = "ok" if rss <= limit_base + small else "OVER"
    print(f"peak memory {name:>8}: {rss / mib:6.1f} MiB  (limit: input + picture + 16 MiB = {(limit_base + small) / mib:.1f} MiB) {verdict if name == 'zandrel' else ''}")
EOF
