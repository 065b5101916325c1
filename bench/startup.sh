#!/usr/bin/env bash
# Row: cold start of build/Project1 to its window on screen, against a bare
# Qt window (startup_floor) started the same way. Prints
# "name | measured | goal | verdict"; anything else goes to stderr.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${UMX_BENCH_BUILD:-$here/../build-bench}
work=$(mktemp -d "${TMPDIR:-/tmp}/umx-startup-XXXXXX")
trap 'rm -rf "$work"' EXIT
runs=15

# Inside Xvfb: start a program, poll until a viewable window named Form1
# exists, note the time, end the program. Best of $runs, in milliseconds.
cat > "$work/measure.sh" <<'INNER'
#!/usr/bin/env bash
set -euo pipefail
program=$1 runs=$2
best=
for _ in $(seq "$runs"); do
  t0=$(date +%s%N)
  "$program" >/dev/null 2>&1 &
  pid=$!
  until xwininfo -root -tree 2>/dev/null | grep -q '"Form1"'; do :; done
  t1=$(date +%s%N)
  kill "$pid"; wait "$pid" 2>/dev/null || true
  ms=$(( (t1 - t0) / 1000000 ))
  if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
done
echo "$best"
INNER
chmod +x "$work/measure.sh"

measure() { xvfb-run -a -s "-screen 0 800x600x24" "$work/measure.sh" "$1" "$runs" 2>/dev/null; }
# The sound start-up is part of the program's start; it goes to SDL's null
# output here so that no device is waited for.
export SDL_AUDIODRIVER=dummy
floor=$(measure "$build/startup_floor")
program=$(measure "$build/Project1")
ratio=$(awk "BEGIN { printf \"%.2f\", $program / $floor }")
verdict=$(awk "BEGIN { print ($program <= 1.3 * $floor) ? \"pass\" : \"FAIL\" }")
echo "Cold start to window on screen | ${program} ms against ${floor} ms for a bare Qt window: ${ratio}× (best of $runs) | ≤ 1.3× the bare window | $verdict"
