#!/usr/bin/env bash
# Row: cold start of build/Project1 to its window on screen, against a bare
# Qt window (startup_floor) started the same way. Prints
# "name | measured | goal | verdict"; anything else goes to stderr.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
source "$(dirname "$0")/common.sh"
bench_workdir startup
runs=15

# Inside Xvfb: start a program, poll until a viewable window named Form1
# exists, note the time, end the program. Best of $runs, in milliseconds.
cat > "$work/measure.sh" <<'INNER'
#!/usr/bin/env bash
set -euo pipefail
program=$1 runs=$2
best= refused=0
for _ in $(seq "$runs"); do
  t0=$(date +%s%N)
  "$program" >/dev/null 2>>"${UMX_STARTUP_LOG:-/dev/null}" &
  pid=$!
  deadline=$(( t0 + 20000000000 ))
  # Viewable, not merely created: the program makes its window before showing it.
  until [[ $(xwininfo -name Form1 2>/dev/null) == *IsViewable* ]]; do
    if ! kill -0 "$pid" 2>/dev/null; then
      # Xvfb now and then refuses a connection under this rapid start and
      # stop; such a start is not a measurement.
      refused=$(( refused + 1 ))
      [ "$refused" -le 10 ] || { echo "$program keeps failing to start" >&2; exit 1; }
      continue 2
    fi
    if [ "$(date +%s%N)" -gt "$deadline" ]; then
      echo "no window from $program in 20 s" >&2
      kill "$pid"
      exit 1
    fi
    sleep 0.005
  done
  t1=$(date +%s%N)
  kill "$pid"; wait "$pid" 2>/dev/null || true
  ms=$(( (t1 - t0) / 1000000 ))
  if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
done
echo "$best"
INNER
chmod +x "$work/measure.sh"

# The sound start-up is part of the program's start; it goes to SDL's null
# output here so that no device is waited for.
export SDL_AUDIODRIVER=dummy
# Both under one X server; results go through files, not the server's stdout.
cat > "$work/both.sh" <<BOTH
#!/usr/bin/env bash
"$work/measure.sh" "$build/startup_floor" $runs > "$work/floor" &&
"$work/measure.sh" "$build/Project1" $runs > "$work/program"
BOTH
chmod +x "$work/both.sh"
if ! xvfb-run -a -s "-screen 0 800x600x24 -nolisten tcp" "$work/both.sh" </dev/null >/dev/null 2>"$work/log"; then
  cat "$work/log" >&2
  exit 1
fi
floor=$(cat "$work/floor")
program=$(cat "$work/program")
verdict=$(within "$program" "$floor" 1.3)
echo "Cold start to window on screen | ${program} ms against ${floor} ms for a bare Qt window: $(ratio "$program" "$floor")× (best of $runs) | ≤ 1.3× the bare window | $verdict"
