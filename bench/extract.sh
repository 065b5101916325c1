#!/usr/bin/env bash
# Rows for Save (`umxtool extract --fixed`, the same code and the same reading
# as the window's Save: these packages have no tables of their own).
# Prints "name | measured | goal | verdict" lines; anything else goes to stderr.
#   - a 1 GiB module copied by umxtool extract against dd bs=64K conv=fsync
#     of the same byte range: at most 1.2x dd's time. A Save calls fsync on
#     the new file before it takes its name (and on the folder after), so dd
#     waits for the disk too;
#   - peak memory of a 1 MiB and a 1 GiB copy: the same within 1 MiB, since the
#     module streams through one 64 KiB buffer.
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

if [ ! -x /usr/bin/time ]; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq >&2
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends time >&2
fi

# The packages are made here and removed however the script ends.
work=$(mktemp -d "${TMPDIR:-/tmp}/umx-extract-XXXXXX")
trap 'rm -rf "$work"' EXIT

le32() {  # the 4 little-endian bytes of $1
  local v=$1
  printf "\\$(printf %03o $((v & 255)))\\$(printf %03o $(((v >> 8) & 255)))"
  printf "\\$(printf %03o $(((v >> 16) & 255)))\\$(printf %03o $(((v >> 24) & 255)))"
}
put() {  # put FILE OFFSET: stdin's bytes at OFFSET of FILE
  dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

# make_package FILE BYTES: a package whose module "Bench" (type "it") starts
# at 1024 and runs BYTES of random data to the end. The header offsets put
# FilePos there: 125 + (size - E) + (size - I) - 28 = 1024.
head_bytes=1024
make_package() {
  local file=$1 bytes=$2 size=$((head_bytes + $2))
  head -c "$head_bytes" /dev/zero >"$file"
  printf '\301\203\052\236\075' | put "$file" 0
  le32 $((125 + size - 28 - head_bytes)) | put "$file" 24
  le32 "$size" | put "$file" 32
  printf 'it\0' | put "$file" 60
  printf 'Bench\0' | put "$file" 119
  head -c "$bytes" /dev/urandom >>"$file"
  # The bench means nothing unless the tool finds the module where it was put.
  "$tool" info --fixed "$file" | grep -qx "File Pos= $head_bytes"
}

mib=$((1024 * 1024))
gib=$((1024 * mib))
mkdir "$work/small" "$work/large"
make_package "$work/small.umx" "$mib"
make_package "$work/large.umx" "$gib"

# Both copies read a package warm in the page cache, write into the same
# folder and end only when their file is on disk. A sync before each run
# keeps one run's write-back out of the next one's time.
extract="$tool extract --fixed --force -o $work/large $work/large.umx"
copy="dd if=$work/large.umx of=$work/large/dd.bin bs=64K skip=$head_bytes count=$gib iflag=skip_bytes,count_bytes conv=fsync status=none"
$extract >&2
$copy
cmp "$work/large/Bench.it" "$work/large/dd.bin" >&2
ms() { awk -v s="$1" 'BEGIN { printf "%.0f", s * 1000 }'; }

# time_pair PREPARE ROUNDS: the best times of $extract and $copy, in seconds.
# The two take turns, after one round as a warm-up: with fsync the disk sets
# the pace and its speed drifts from one second to the next, so all runs of
# one and then all of the other would set each against a different disk.
time_pair() {
  local round c t0 t
  local -A best=([extract]="" [copy]="")
  for round in $(seq 0 "$2"); do
    for c in extract copy; do
      sh -c "$1"
      t0=$EPOCHREALTIME
      ${!c} >&2 || return 1
      t=$(awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { print b - a }')
      [ "$round" -gt 0 ] || continue
      best[$c]=$(awk -v a="${best[$c]}" -v b="$t" 'BEGIN { print (a == "" || b < a) ? b : a }')
    done
  done
  echo "${best[extract]} ${best[copy]}"
}

# The copy itself: both write a new file.
how="best of 5, taking turns"
read -r extract_s copy_s <<<"$(time_pair "rm -f $work/large/Bench.it $work/large/dd.bin && sync" 5)"
[ -n "$copy_s" ]
ratio=$(awk -v a="$extract_s" -v b="$copy_s" 'BEGIN { printf "%.2f", a / b }')
verdict=$(awk -v a="$extract_s" -v b="$copy_s" 'BEGIN { print (a <= 1.2 * b) ? "pass" : "FAIL" }')
echo "umxtool extract, 1 GiB module | ${ratio}× dd bs=64K conv=fsync ($(ms "$extract_s") ms vs $(ms "$copy_s") ms; $how) | ≤ 1.2× dd conv=fsync of the same range | $verdict"

# Replacing a file that is there: dd truncates it first and writes into the
# memory it freed; a Save keeps the old file whole until the new one is, so
# for a while it holds both.
$extract >&2
$copy
read -r extract_s copy_s <<<"$(time_pair sync 3)"
[ -n "$copy_s" ]
how=${how/5/3}
ratio=$(awk -v a="$extract_s" -v b="$copy_s" 'BEGIN { printf "%.2f", a / b }')
echo "umxtool extract, 1 GiB module over an existing 1 GiB file | ${ratio}× dd bs=64K conv=fsync writing over it ($(ms "$extract_s") ms vs $(ms "$copy_s") ms; $how) | — | measured only"

peak_kib() {  # the peak resident memory of one extract, in KiB
  /usr/bin/time -f %M -o "$work/rss" "$tool" extract --fixed --force -o "$2" "$1" >&2
  cat "$work/rss"
}
small_kib=$(peak_kib "$work/small.umx" "$work/small")
large_kib=$(peak_kib "$work/large.umx" "$work/large")
diff_kib=$((large_kib > small_kib ? large_kib - small_kib : small_kib - large_kib))
verdict=$([ "$diff_kib" -le 1024 ] && echo pass || echo FAIL)
echo "umxtool extract, peak memory 1 MiB vs 1 GiB module | ${small_kib} KiB vs ${large_kib} KiB (difference ${diff_kib} KiB) | the same within 1 MiB | $verdict"
