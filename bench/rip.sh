#!/usr/bin/env bash
# Rows for `umxtool rip`: a Music folder of 8 packages, each holding a MOD
# from a Debian game's data package, ripped to FLAC on one job and on two.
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
  diff -r "$work/one-$format" "$work/two-$format" >&2 || { echo "one job and two made different $format files" >&2; exit 1; }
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
