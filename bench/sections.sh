#!/usr/bin/env bash
# Rows for a module's sections, on a 4 MiB module of 5 sections made by
# sections_driver: `umxtool sections` against the decoder's own reading of
# them (open the module, ask each section's duration), both as a whole
# process, and `umxtool render --section 2` against section 0, per second of
# audio. Prints "name | measured | goal | verdict" lines; anything else goes
# to stderr. bench/run sets UMX_BENCH_BUILD; run alone, it uses (and if need
# be configures) build-bench. It builds what it runs there itself.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
source "$(dirname "$0")/common.sh"
bench_build umxtool sections_driver
driver=$build/sections_driver
bench_need hyperfine:hyperfine jq:jq soxi:sox

# The module, its package and the renders are made here and removed however
# the script ends.
bench_workdir sections

# timed NAME COMMAND...: the commands take turns, a few runs each, so that the
# load of the machine weighs on all alike. Then "BEST... CPU..." of each in
# seconds: its best run of all, and its mean user + system time.
rounds=5
timed() {
  local name=$1 round
  shift
  for round in $(seq "$rounds"); do
    hyperfine -N --style none --warmup 1 --runs 3 --export-json "$work/$name-$round.json" "$@" >&2
  done
  jq -s -r '[.[0].results | keys[]] as $k | [.[].results] as $r |
    [$k[] as $i | [$r[][$i].min] | min] + [$k[] as $i | [$r[][$i] | .user + .system] | add / length] | @tsv' \
    "$work/$name"-*.json
}

mod=$work/sections.mod
"$driver" make-mod "$mod"
list=$("$driver" durations "$mod")
mapfile -t durations <<<"$list"
count=${#durations[@]}

pkg=$work/sections.umx
fixed_package "$mod" "$pkg" mod Bench

# The time means nothing unless umxtool finds the sections the decoder finds,
# each as long.
json=$("$tool" sections --fixed --json "$pkg")
[ "$(jq -r '.error' <<<"$json")" = null ] || { echo "umxtool sections failed: $json" >&2; exit 1; }
[ "$(jq -r '.modules[0].sections | length' <<<"$json")" -eq "$count" ] ||
  { echo "umxtool sections does not find the decoder's $count sections: $json" >&2; exit 1; }
paste <(printf '%s\n' "${durations[@]}") <(jq -r '.modules[0].sections[].duration' <<<"$json") |
  awk -F'\t' '{ d = $1 - $2; if (d < 0) d = -d; if (d > 0.01) { print "section " NR - 1 ": " $2 " s, the decoder says " $1 " s"; bad = 1 } }
              END { exit bad }' >&2

# Both whole processes, so that each pays its start-up and its reading of the
# file: umxtool the package's, the driver the bare module's, scanned once.
# The scan repeated in one process, warm, is shown beside them: what is left
# of it once the process and the decoder's first use are paid for.
out=$("$driver" scan "$mod" 20)
read -r scan_best scan_median _ <<<"$out"
sections="$tool sections --fixed $pkg"
baseline="$driver scan $mod 1"
out=$(timed sections "$sections" "$baseline")
read -r ours theirs ours_cpu theirs_cpu <<<"$out"
verdict=$(within "$ours" "$theirs" 1.2)
measured="$(ratio "$ours" "$theirs")× the decoder's scan ($(calc %.1f "$ours * 1000") ms vs"
measured+=" $(calc %.1f "$theirs * 1000") ms, whole processes, best of $((rounds * 3)) in $rounds rounds taking turns;"
measured+=" CPU $(calc %.1f "$ours_cpu * 1000") ms vs $(calc %.1f "$theirs_cpu * 1000") ms;"
measured+=" the scan alone, warm in one process: $scan_best ms best, $scan_median ms median of 20)"
echo "umxtool sections, a 4 MiB module with $count sections | $measured | ≤ 1.2× the decoder's own duration scan (load plus one duration query per subsong) | $verdict"

# Each is held to its time per frame. The module's sections 0 and 2 are as
# long as each other, so that what a render pays once weighs on both alike.
# Each render must be as long as its section (the decoder plays on 0.1 s
# past the end its durations give; half a second is allowed), and the two
# must differ, or --section rendered the same music twice.
s0="$tool render --fixed --force -o $work/s0.wav --section 0 $pkg"
s2="$tool render --fixed --force -o $work/s2.wav --section 2 $pkg"
$s0 >&2
$s2 >&2
frames0=$(soxi -s "$work/s0.wav")
frames2=$(soxi -s "$work/s2.wav")
rate=$(soxi -r "$work/s0.wav")
for pair in "0 $frames0" "2 $frames2"; do
  read -r section frames <<<"$pair"
  awk -v f="$frames" -v r="$rate" -v d="${durations[$section]}" 'BEGIN { d -= f / r; exit (d < -0.5 || d > 0.5) }' ||
    { echo "section $section renders $frames frames at $rate Hz, not ${durations[$section]} s" >&2; exit 1; }
done
! cmp -s "$work/s0.wav" "$work/s2.wav" || { echo "sections 0 and 2 render the same" >&2; exit 1; }
out=$(timed render "$s0" "$s2")
read -r best0 best2 cpu0 cpu2 <<<"$out"
ratio=$(calc %.2f "($best2 / $frames2) / ($best0 / $frames0)")
verdict=$(awk -v a="$best2" -v f="$frames2" -v b="$best0" -v g="$frames0" \
  'BEGIN { print (a / f <= 1.1 * b / g) ? "pass" : "FAIL" }')
measured="${ratio}× section 0's time per second of audio ($(calc %.0f "$best2 * 1000") ms for"
measured+=" $(calc %.1f "$frames2 / $rate") s vs $(calc %.0f "$best0 * 1000") ms for $(calc %.1f "$frames0 / $rate") s,"
measured+=" whole processes, best of $((rounds * 3)) in $rounds rounds taking turns;"
measured+=" CPU per second of audio $(calc %.2f "$cpu2 * 1000 * $rate / $frames2") ms"
measured+=" vs $(calc %.2f "$cpu0 * 1000 * $rate / $frames0") ms)"
echo "umxtool render --section 2 vs section 0 | $measured | the same speed as section 0 (within 1.1×) | $verdict"
