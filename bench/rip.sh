#!/usr/bin/env bash
# Rows for `umxtool rip`: a Music folder of 8 packages, each holding a MOD
# from a Debian game's data package, ripped to FLAC and WAV on one job and on
# two, and ripped again with only the artist changed.
# Prints "name | measured | goal | verdict" lines; anything else goes to stderr.
# bench/run sets UMX_BENCH_BUILD; run alone, it uses (and if need be
# configures) build-bench. It builds umxtool there itself.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
source "$(dirname "$0")/common.sh"
bench_build umxtool
bench_need hyperfine:hyperfine dpkg-deb:dpkg

bench_workdir rip
deb_package=tecnoballz-data
dpkg-deb -x "$(bench_deb "$deb_package")" "$work/deb"
mkdir -p "$work/Game/Music"
count=0
for mod in "$work"/deb/usr/share/games/tecnoballz/musics/*.mod; do
  [ "$count" -lt 8 ] || break
  "$tool" pack -o "$work/Game/Music/$(basename "$mod" .mod).umx" "$mod" >&2
  count=$((count + 1))
done
[ "$count" -eq 8 ] || { echo "found only $count modules in $deb_package" >&2; exit 1; }

# rip_row FORMAT: both runs render every track again (--force) and must make
# the very same files.
rip_row() {
  local format=$1 one two tracks one_s two_s speedup
  one="$tool rip --format $format --jobs 1 --force -o $work/one-$format $work/Game/Music"
  two="$tool rip --format $format --jobs 2 --force -o $work/two-$format $work/Game/Music"
  $one >&2
  $two >&2
  # The manifests differ only in when each file was written.
  diff -r -x rip.json "$work/one-$format" "$work/two-$format" >&2 &&
    diff <(grep -v '"modified"' "$work/one-$format/Game/rip.json") \
         <(grep -v '"modified"' "$work/two-$format/Game/rip.json") >&2 ||
    { echo "one job and two made different $format files" >&2; exit 1; }
  tracks=$(find "$work/one-$format" -name "*.$format" | wc -l)
  hyperfine --style none --warmup 1 --runs 5 --export-csv "$work/rip-$format.csv" "$one" "$two" >&2
  # columns: command,mean,stddev,median,user,system,min,max
  read -r one_s two_s < <(awk -F, 'NR > 1 { best[NR - 1] = $7 } END { print best[1], best[2] }' "$work/rip-$format.csv")
  speedup=$(ratio "$one_s" "$two_s")
  echo "umxtool rip, 8 packages ($tracks tracks) to $format, 2 jobs against 1 on $(nproc) cores | ${speedup}× faster ($(ms "$two_s") ms vs $(ms "$one_s") ms, best of 5) | ≥ 1.8× | $(awk -v s="$speedup" 'BEGIN { print (s >= 1.8 ? "pass" : "FAIL") }')"
}
# FLAC, rip's own format: one job already keeps both cores partly busy, as
# each track's encoder runs on a thread of its own. WAV: the render alone.
rip_row flac
rip_row wav

# A second run that only changes --artist: every track is retagged in place
# of being rendered, against the first rip of the same folder (both FLAC, one
# job per core). Each rerun starts from an album tagged "First".
retag_row() {
  local dir=$work/retag first rerun first_s rerun_s percent
  first="$tool rip --artist First -o $dir $work/Game/Music"
  rerun="$tool rip --artist Second -o $dir $work/Game/Music"
  hyperfine --style none --runs 3 --prepare "rm -rf $dir" --export-csv "$work/first.csv" "$first" >&2
  hyperfine --style none --runs 5 --prepare "$first" --export-csv "$work/rerun.csv" "$rerun" >&2
  $first >/dev/null 2>&1
  $rerun 2>&1 | grep -q "26 tracks retagged, not rendered again" || { echo "the rerun did not retag" >&2; exit 1; }
  first_s=$(awk -F, 'NR == 2 { print $7 }' "$work/first.csv")
  rerun_s=$(awk -F, 'NR == 2 { print $7 }' "$work/rerun.csv")
  percent=$(awk -v a="$rerun_s" -v b="$first_s" 'BEGIN { printf "%.1f", 100 * a / b }')
  echo "umxtool rip again with only --artist changed, 8 packages to flac | ${percent} % of the first rip ($(ms "$rerun_s") ms vs $(ms "$first_s") ms, best of 5 and 3) | ≤ 5 % | $(awk -v p="$percent" 'BEGIN { print (p <= 5 ? "pass" : "FAIL") }')"
}
retag_row

# What keeping the album whole through a stop costs: the manifest written
# ahead of every move, retag and render, and the hash of every file made,
# against umxtool as it was before it kept a journal (built once from that
# commit's sources into build-bench/before-journal/). A first rip to FLAC
# and a rerun that only retags, each best of 5, the two builds taking turns.
journal_row() {
  local before=$build/before-journal src=$build/before-journal-src base_tool dir=$work/journal
  if [ ! -x "$before/umxtool" ]; then
    rm -rf "$src" && mkdir -p "$src"
    git -C "$bench_here/.." archive bfba8a0 | tar -x -C "$src"
    cmake -S "$src" -B "$before" -G Ninja -DCMAKE_BUILD_TYPE=Release -DUMX_TESTS=OFF >&2
    cmake --build "$before" --target umxtool --parallel 2 >&2
  fi
  base_tool=$before/umxtool
  hyperfine --style none --runs 5 --prepare "rm -rf $dir" --export-csv "$work/journal-first.csv" \
    "$base_tool rip --artist First -o $dir $work/Game/Music" "$tool rip --artist First -o $dir $work/Game/Music" >&2
  hyperfine --style none --runs 5 --prepare "rm -rf $dir && $tool rip --artist First -o $dir $work/Game/Music" \
    --export-csv "$work/journal-rerun.csv" \
    "$base_tool rip --artist Second -o $dir $work/Game/Music" "$tool rip --artist Second -o $dir $work/Game/Music" >&2
  local row what goal csv base now percent
  for row in first:2 rerun:10; do
    what=${row%%:*} goal=${row##*:} csv=$work/journal-$what.csv
    read -r base now < <(awk -F, 'NR > 1 { best[NR - 1] = $7 } END { print best[1], best[2] }' "$csv")
    percent=$(awk -v a="$now" -v b="$base" 'BEGIN { printf "%+.1f", 100 * (a - b) / b }')
    echo "umxtool rip with its journal, $([ "$what" = first ] && echo "a first rip" || echo "a rerun that only retags"), 8 packages to flac, against before the journal | ${percent} % ($(ms "$now") ms vs $(ms "$base") ms, best of 5) | ≤ +$goal % | $(awk -v p="$percent" -v g="$goal" 'BEGIN { print (p <= g ? "pass" : "FAIL") }')"
  done
}
journal_row
