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
# shellcheck source-path=SCRIPTDIR source=common.sh
source "$(dirname "$0")/common.sh"
bench_build umxtool
bench_need /usr/bin/time:time

# The packages are made here and removed however the script ends.
bench_workdir extract

# make_package FILE BYTES: a package whose module "Bench" (type "it") runs
# BYTES of random data from fixed_at to the end.
make_package() {
  fixed_head "$1" it Bench "$2"
  head -c "$2" /dev/urandom >>"$1"
  fixed_found "$1"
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
copy="dd if=$work/large.umx of=$work/large/dd.bin bs=64K skip=$fixed_at count=$gib iflag=skip_bytes,count_bytes conv=fsync status=none"
$extract >&2
$copy
cmp "$work/large/Bench.it" "$work/large/dd.bin" >&2

# The copy itself: both write a new file.
how="best of 5, taking turns"
read -r extract_s copy_s <<<"$(taking_turns "rm -f $work/large/Bench.it $work/large/dd.bin && sync" 5 extract copy)"
[ -n "$copy_s" ]
verdict=$(within "$extract_s" "$copy_s" 1.2)
echo "umxtool extract, 1 GiB module | $(ratio "$extract_s" "$copy_s")× dd bs=64K conv=fsync ($(ms "$extract_s") ms vs $(ms "$copy_s") ms; $how) | ≤ 1.2× dd conv=fsync of the same range | $verdict"

# Replacing a file that is there: dd truncates it first and writes into the
# memory it freed; a Save keeps the old file whole until the new one is, so
# for a while it holds both.
$extract >&2
$copy
read -r extract_s copy_s <<<"$(taking_turns sync 3 extract copy)"
[ -n "$copy_s" ]
how=${how/5/3}
echo "umxtool extract, 1 GiB module over an existing 1 GiB file | $(ratio "$extract_s" "$copy_s")× dd bs=64K conv=fsync writing over it ($(ms "$extract_s") ms vs $(ms "$copy_s") ms; $how) | — | measured only"

small_kib=$(peak_kib "$tool" extract --fixed --force -o "$work/small" "$work/small.umx")
large_kib=$(peak_kib "$tool" extract --fixed --force -o "$work/large" "$work/large.umx")
diff_kib=$((large_kib > small_kib ? large_kib - small_kib : small_kib - large_kib))
verdict=$([ "$diff_kib" -le 1024 ] && echo pass || echo FAIL)
echo "umxtool extract, peak memory 1 MiB vs 1 GiB module | ${small_kib} KiB vs ${large_kib} KiB (difference ${diff_kib} KiB) | the same within 1 MiB | $verdict"
