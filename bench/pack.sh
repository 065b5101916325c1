#!/usr/bin/env bash
# Rows for `umxtool pack`. Prints "name | measured | goal | verdict" lines;
# anything else goes to stderr.
#   - a 1 GiB module packed against dd bs=64K conv=fsync of the same file:
#     at most 1.2x dd's time. Pack calls fsync on the new package before it
#     takes its name (and on the folder after), so dd waits for the disk too;
#   - peak memory of packing a 1 GiB module against a 1 MiB one: within 4 MiB,
#     since the module streams through one 64 KiB buffer.
# bench/run sets UMX_BENCH_BUILD; run alone, it uses (and if need be
# configures) build-bench. It builds umxtool there itself.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${UMX_BENCH_BUILD:-$here/../build-bench}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$here/.." -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DUMX_BENCH=ON -DUMX_TESTS=OFF >&2
fi
cmake --build "$build" --target umxtool --parallel 2 >&2
tool=$build/umxtool

need=()
command -v jq >/dev/null || need+=(jq)
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq >&2
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${need[@]}" >&2
fi

# The module, its package and dd's copy are 3 GiB together: where the usual
# temporary folder is a small tmpfs they go under the build folder instead.
# Either way they are made here and removed however the script ends.
mib=$((1024 * 1024))
gib=$((1024 * mib))
tmp=${TMPDIR:-/tmp}
room_kib=$(df -Pk "$tmp" | awk 'NR == 2 { print $4 }')
if [ "$room_kib" -lt $((4 * gib / 1024)) ]; then
  tmp=$build/tmp
  mkdir -p "$tmp"
fi
work=$(mktemp -d "$tmp/umx-pack-XXXXXX")
trap 'rm -rf "$work"' EXIT

# make_module FILE BYTES: random bytes behind the four that make it an IT
# module. Written out in full: a sparse file would let both copies read holes.
make_module() {
  { printf 'IMPM'; head -c $(($2 - 4)) /dev/urandom; } >"$1"
  [ "$(stat -c %s "$1")" -eq "$2" ]
}
make_module "$work/small.it" "$mib"
make_module "$work/large.it" "$gib"
mkdir "$work/out"

# The bench means nothing unless the package holds the module whole, where
# its own tables say it is.
pack="$tool pack --force -o $work/out/large.umx $work/large.it"
copy="dd if=$work/large.it of=$work/out/dd.bin bs=64K conv=fsync status=none"
$pack >&2
read -r type offset size < <("$tool" info --json "$work/out/large.umx" |
  jq -r '[.modules[0].type, .modules[0].offset, .modules[0].size] | @tsv')
if [ "$type" != it ] || [ "$size" -ne "$gib" ]; then
  echo "the package holds a module of type $type and $size bytes" >&2
  exit 1
fi
cmp -n "$size" -i "$offset:0" "$work/out/large.umx" "$work/large.it" >&2
$copy
cmp "$work/out/dd.bin" "$work/large.it" >&2
ms() { awk -v s="$1" 'BEGIN { printf "%.0f", s * 1000 }'; }

# time_pair PREPARE ROUNDS: the best times of $pack and $copy, in seconds.
# The two take turns, after one round as a warm-up: with fsync the disk sets
# the pace and its speed drifts from one second to the next, so all runs of
# one and then all of the other would set each against a different disk.
time_pair() {
  local round c t0 t
  local -A best=([pack]="" [copy]="")
  for round in $(seq 0 "$2"); do
    for c in pack copy; do
      sh -c "$1"
      t0=$EPOCHREALTIME
      ${!c} >&2 || return 1
      t=$(awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { print b - a }')
      [ "$round" -gt 0 ] || continue
      best[$c]=$(awk -v a="${best[$c]}" -v b="$t" 'BEGIN { print (a == "" || b < a) ? b : a }')
    done
  done
  echo "${best[pack]} ${best[copy]}"
}

# Both read the module warm in the page cache and write a new file into the
# same folder; a sync before each run keeps one run's write-back out of the
# next one's time.
how="best of 5, taking turns"
read -r pack_s copy_s <<<"$(time_pair "rm -f $work/out/large.umx $work/out/dd.bin && sync" 5)"
[ -n "$copy_s" ]
ratio=$(awk -v a="$pack_s" -v b="$copy_s" 'BEGIN { printf "%.2f", a / b }')
verdict=$(awk -v a="$pack_s" -v b="$copy_s" 'BEGIN { print (a <= 1.2 * b) ? "pass" : "FAIL" }')
echo "umxtool pack, a 1 GiB module | ${ratio}× dd bs=64K conv=fsync ($(ms "$pack_s") ms vs $(ms "$copy_s") ms; $how) | ≤ 1.2× dd bs=64K conv=fsync | $verdict"

peak_kib() {  # the peak resident memory of packing $1 into $2, in KiB
  /usr/bin/time -f %M -o "$work/rss" "$tool" pack --force -o "$2" "$1" >&2
  cat "$work/rss"
}
small_kib=$(peak_kib "$work/small.it" "$work/out/small.umx")
large_kib=$(peak_kib "$work/large.it" "$work/out/large.umx")
diff_kib=$((large_kib > small_kib ? large_kib - small_kib : small_kib - large_kib))
verdict=$([ "$diff_kib" -le 4096 ] && echo pass || echo FAIL)
echo "umxtool pack, peak memory | ${large_kib} KiB for a 1 GiB module vs ${small_kib} KiB for a 1 MiB module (difference ${diff_kib} KiB) | within 4 MiB of packing a 1 MiB module | $verdict"
