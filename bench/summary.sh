#!/usr/bin/env bash
# Rows for reading a package summary. Prints "name | measured | goal | verdict"
# lines; anything else goes to stderr. bench/run sets UMX_BENCH_BUILD and
# UMX_BENCH_RESULTS; run alone, it uses build-bench and runs summary_bench itself.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
source "$(dirname "$0")/common.sh"
results=${UMX_BENCH_RESULTS:-}
bench_workdir summary

json=$results/summary_bench.json
if [ -z "$results" ] || [ ! -s "$json" ]; then
  json=$work/summary_bench.json
  TMPDIR=$work "$build/summary_bench" --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true \
    --benchmark_out="$json" --benchmark_out_format=json >&2
fi

# best NAME FIELD: the best of the repetitions (falls back to the median).
best() {
  jq -r --arg n "$1" --arg f "$2" '
    [.benchmarks[] | select(.run_name == $n and .aggregate_name == "min")][0] //
    [.benchmarks[] | select(.run_name == $n and .aggregate_name == "median")][0] |
    .[$f] // empty' "$json"
}

example_us=$(best ReadPackageSummary/WorkedExample real_time)
[ -n "$example_us" ]
echo "ReadPackageSummary, worked example (900 bytes) | $(calc %.1f "$example_us") µs per call | — | measured only"

long=ReadPackageSummary/LongName256MiB/real_time
long_ms=$(best "$long" real_time)
[ -n "$long_ms" ]

# The same reading in a process of its own, against cat of the same file:
# both warm in the page cache, both started the same way.
file=$work/longname.umx
"$build/summary_driver" make "$file"
cat "$file" >/dev/null
hyperfine -N --style none --warmup 1 --runs 5 --export-json "$work/hf.json" \
  "cat $file" "$build/summary_driver read $file" >&2
cat_s=$(jq -r '.results[0].min' "$work/hf.json")
driver_s=$(jq -r '.results[1].min' "$work/hf.json")
rss_kib=$("$build/summary_driver" read "$file")

ratio=$(calc %.1f "$driver_s / $cat_s")
verdict=$(within "$driver_s" "$cat_s" 2)
measured="$(calc %.0f "$long_ms") ms per call, peak RSS $(calc %.0f "$rss_kib / 1024") MiB;"
measured+=" ${ratio}× cat (process: $(ms "$driver_s") ms, cat: $(calc %.1f "$cat_s * 1000") ms; best of 5)"
echo "ReadPackageSummary, 256 MiB name | $measured | ≤ 2× cat of the same file | $verdict"
