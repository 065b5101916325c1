#!/usr/bin/env bash
# Row: the window's Open of a package whose module name is 8 MiB long, from
# confirming the Open dialog to the five lines painted in the text box; the
# window keeps only the name's first 4,096 bytes for display. Prints
# "name | measured | goal | verdict"; anything else goes to stderr.
# bench/run sets UMX_BENCH_BUILD; run alone, it uses (and if need be
# configures) build-bench. It builds open_driver there itself.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
source "$(dirname "$0")/common.sh"
bench_build open_driver

bench_workdir open
runs=9

# The driver's window and its dialog make their own folders under TMPDIR.
export TMPDIR=$work QT_QPA_PLATFORM=offscreen
"$build/open_driver" make "$work/long.umx" 8
# A window that hangs (a name wrapped whole took minutes) is a failure, not a wait.
out=$(timeout 300 "$build/open_driver" open "$work/long.umx" "$runs") || {
  printf '%s\n' "$out" >&2; echo "open_driver did not finish its Opens" >&2; exit 1; }
printf '%s\n' "$out" >&2
read -r best median click_best click_median < <(sed -n 's/^open-ms //p' <<<"$out")
[ -n "$median" ]

# Judged on the median, so that one lucky run cannot pass it.
verdict=$(awk -v m="$median" 'BEGIN { print (m < 100) ? "pass" : "FAIL" }')
echo "Open of a package with an 8 MiB name | ${best} ms best, ${median} ms median of $runs from confirming the dialog to the five lines painted (from the click on Open: ${click_best} ms best, ${click_median} ms median) | < 0.1 s | $verdict"
