#!/usr/bin/env bash
# zandrel-cli's PNG scramble job on a 4096 x 4096 photograph, side by side in one hyperfine
# run with the same picture's BMP job and with a numpy + Pillow script doing the PNG job
# (bench/png-job.py). Then the sizes: the scrambled PNG against the picture's raw RGB bytes,
# the restored PNG against Pillow's file of the same picture at its default level; and the
# peak memory of an 8192 x 8192 PNG job. Prints each figure beside its goal.
#
# usage: bench/png-job.sh [BUILD_DIR]      (default: build)
#   RUNS=N        timed runs of each command (default 10)
#   WORK_DIR=DIR  where the files go (default: a new folder under /tmp)
#   SIDE=N        the photograph's width and height (default 4096)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
[ -d "$build" ] && build="$(cd "$build" && pwd)"
cli="$build/bin/zandrel-cli"
runs="${RUNS:-10}"
side="${SIDE:-4096}"
[ -x "$cli" ] || { echo "png-job: $cli is missing; build it first" >&2; exit 2; }
python=/usr/bin/python3
[ -x "$python" ] || python=python3
for tool in hyperfine /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "png-job: $tool is missing (scripts/install-deps)" >&2; exit 2; }
done
"$python" -c 'import numpy, PIL' 2>/dev/null || { echo "png-job: python3-numpy and python3-pil are missing" >&2; exit 2; }

made_work=""
if [ -z "${WORK_DIR:-}" ]; then
  WORK_DIR="$(mktemp -d /tmp/zandrel-png-XXXXXX)"
  made_work=1
fi
cleanup() { [ -n "$made_work" ] && rm -rf "$WORK_DIR"; true; }
trap cleanup EXIT
cd "$WORK_DIR"
unset ZANDREL_KEY_SEED

"$python" "$here/make-photo.py" "$side" in.png in.bmp

declare -A command=(
  [bmp-job]="$cli scramble in.bmp out-bmp.bmp"
  [png-job]="$cli scramble in.png out-png.png"
  [numpy]="$python $here/png-job.py in.png out-numpy.png"
)
order=(bmp-job png-job numpy)

# The PNG jobs must agree pixel for pixel before their times mean anything.
for name in "${order[@]}"; do ${command[$name]}; done
"$cli" convert out-png.png check-zandrel.bmp
"$cli" convert out-numpy.png check-numpy.bmp
cmp check-zandrel.bmp check-numpy.bmp
echo "outputs: the same pixels"

args=()
for name in "${order[@]}"; do args+=(--command-name "$name" "${command[$name]}"); done
hyperfine -N --warmup 2 --runs "$runs" --prepare 'rm -f out-bmp.bmp out-png.png out-numpy.png' \
  --export-json times.json "${args[@]}"

${command[png-job]}
"$cli" scramble out-png.png restored.png
"$python" -c 'from PIL import Image; Image.open("in.png").save("pillow.png")'

# The peak memory of a job on a picture four times as large.
"$python" "$here/make-photo.py" 8192 big.png big.bmp
rm -f big.bmp
/usr/bin/time -v "$cli" scramble big.png out-big.png 2> time-big.txt

"$python" - "$side" <<'PY'
import json, os, re, sys
side = int(sys.argv[1])
means = {r["command"]: r["mean"] for r in json.load(open("times.json"))["results"]}
print()
for name, mean in means.items():
    print(f"{name:>8}: {mean * 1000:8.1f} ms")
def goal(label, value, limit, unit=""):
    print(f"{label}: {value:.3f}{unit}  (goal: at most {limit}{unit}) {'ok' if value <= limit else 'MISSED'}")
print()
goal("png-job / bmp-job       ", means["png-job"] / means["bmp-job"], 2.0)
goal("png-job / numpy + Pillow", means["png-job"] / means["numpy"], 0.5)
raw = side * side * 3
goal("scrambled PNG / raw RGB ", os.path.getsize("out-png.png") / raw, 1.01)
goal("restored PNG / Pillow's ", os.path.getsize("restored.png") / os.path.getsize("pillow.png"), 1.10)
peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", open("time-big.txt").read()).group(1)) / 1024
goal("peak memory, 8192 x 8192", peak, 32, " MiB")
PY
