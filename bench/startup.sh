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
  deadline=$(( t0 + 20000000000 ))
  # Viewable, not merely created: the program makes its window before showing it.
  until [[ $(xwininfo -name Form1 2>/dev/null) == *IsViewable* ]]; do
    if [ "$(date +%s%N)" -gt "$deadline" ] || ! kill -0 "$pid" 2>/dev/null; then
      echo "no window from $program" >&2
      kill "$pid" 2>/dev/null || true
      exit 1
    fi
  done
  t1=$(date +%s%N)
  kill "$pid"; wait "$pid" 2>/dev/null || true
  ms=$(( (t1 - t0) / 1000000 ))
  if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
done
echo "$best"
INNER
chmod +x "$work/measure.sh"

# One X server for both, started here rather than through xvfb-run, whose
# server would hold the command substitution's pipe open.
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xserver=$!
trap 'kill $xserver 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")
# The sound start-up is part of the program's start; it goes to SDL's null
# output here so that no device is waited for.
export SDL_AUDIODRIVER=dummy
measure() { "$work/measure.sh" "$1" "$runs" </dev/null 2>>"$work/log" || { cat "$work/log" >&2; exit 1; }; }
floor=$(measure "$build/startup_floor")
program=$(measure "$build/Project1")
ratio=$(awk "BEGIN { printf \"%.2f\", $program / $floor }")
verdict=$(awk "BEGIN { print ($program <= 1.3 * $floor) ? \"pass\" : \"FAIL\" }")
echo "Cold start to window on screen | ${program} ms against ${floor} ms for a bare Qt window: ${ratio}× (best of $runs) | ≤ 1.3× the bare window | $verdict"
