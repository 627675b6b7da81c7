#!/usr/bin/env bash
# Every ctest entry of a build has a timeout of its own: without one a hang (a test program
# waiting on a wine server, a window that never shows) holds the whole run until CI kills
# it, and says nothing about which test hung.
# Usage: every-entry-has-a-timeout.sh CTEST BUILD_DIR
set -euo pipefail
ctest=$1 build=$2
listing=$(cd "$build" && "$ctest" --show-only=json-v1) || { echo "FAIL: ctest could not list the tests" >&2; exit 1; }
python3 -c '
import json, sys
tests = json.load(sys.stdin)["tests"]
untimed = [t["name"] for t in tests
           if not any(p["name"] == "TIMEOUT" and float(p["value"]) > 0 for p in t.get("properties", []))]
if not tests:
    sys.exit("FAIL: no tests listed")
if untimed:
    sys.exit("FAIL: %d of %d entries have no timeout: %s" % (len(untimed), len(tests), ", ".join(untimed)))
print("passed: all %d entries have a timeout" % len(tests))
' <<<"$listing"
