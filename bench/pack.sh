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
# shellcheck source-path=SCRIPTDIR source=common.sh
source "$(dirname "$0")/common.sh"
bench_build umxtool
bench_need jq:jq /usr/bin/time:time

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
bench_workdir pack "$tmp"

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

# Both read the module warm in the page cache and write a new file into the
# same folder; a sync before each run keeps one run's write-back out of the
# next one's time.
how="best of 5, taking turns"
read -r pack_s copy_s <<<"$(taking_turns "rm -f $work/out/large.umx $work/out/dd.bin && sync" 5 pack copy)"
[ -n "$copy_s" ]
verdict=$(within "$pack_s" "$copy_s" 1.2)
echo "umxtool pack, a 1 GiB module | $(ratio "$pack_s" "$copy_s")× dd bs=64K conv=fsync ($(ms "$pack_s") ms vs $(ms "$copy_s") ms; $how) | ≤ 1.2× dd bs=64K conv=fsync | $verdict"

small_kib=$(peak_kib "$tool" pack --force -o "$work/out/small.umx" "$work/small.it")
large_kib=$(peak_kib "$tool" pack --force -o "$work/out/large.umx" "$work/large.it")
diff_kib=$((large_kib > small_kib ? large_kib - small_kib : small_kib - large_kib))
verdict=$([ "$diff_kib" -le 4096 ] && echo pass || echo FAIL)
echo "umxtool pack, peak memory | ${large_kib} KiB for a 1 GiB module vs ${small_kib} KiB for a 1 MiB module (difference ${diff_kib} KiB) | within 4 MiB of packing a 1 MiB module | $verdict"
