#!/usr/bin/env bash
# Rows for reading a package by its own tables, as `umxtool info` does by
# default. Prints "name | measured | goal | verdict" lines; anything else goes
# to stderr.
#   - a 1 GiB package whose tables sit at its end, after a hole: answered
#     after reading less than 1 MiB of it, both by ReadPackageTables alone and
#     by the whole of `umxtool info`, which also runs the window's reading;
#   - `umxtool info` over 1,000 packages of 1 MiB in one call, against
#     `head -c 65536` of the same files in one call: at most 1.5x its time.
# bench/run sets UMX_BENCH_BUILD; run alone, it uses (and if need be
# configures) build-bench. It builds what it runs there itself.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
source "$(dirname "$0")/common.sh"
bench_build umxtool tables_driver
driver=$build/tables_driver
bench_need hyperfine:hyperfine jq:jq strace:strace

# The packages are made here and removed however the script ends.
bench_workdir tables
mib=$((1024 * 1024))

# The bench means nothing unless both readings find the module where it was put.
huge=$work/huge.umx
pos=$("$driver" huge "$huge")
"$tool" info "$huge" 2>/dev/null | grep -qx "File Pos= $pos"
read -r lib_bytes lib_us lib_pos < <("$driver" read "$huge" 20)
[ "$lib_pos" = "$pos" ]

# What umxtool had from the package itself, second open included: strace -P
# keeps only the calls on that file, so the libraries it loads do not count.
# A mapped package would be read without a read call, so it is refused.
strace -qq -f -P "$huge" -e trace=read,pread64,readv,preadv,preadv2,mmap -o "$work/trace" \
  "$tool" info "$huge" >/dev/null 2>&1
! grep -q 'mmap(' "$work/trace" || { echo "umxtool maps the package: its reads cannot be counted" >&2; exit 1; }
tool_bytes=$(awk '$NF ~ /^[0-9]+$/ { n += $NF } END { print n + 0 }' "$work/trace")
[ "$tool_bytes" -gt 0 ]
hyperfine -N --style none --warmup 3 --runs 20 --export-json "$work/huge.json" "$tool info $huge" >&2
tool_ms=$(jq -r '.results[0].min * 1000' "$work/huge.json")

verdict=$([ "$lib_bytes" -lt "$mib" ] && [ "$tool_bytes" -lt "$mib" ] && echo pass || echo FAIL)
measured="ReadPackageTables read $lib_bytes bytes in $(calc %.0f "$lib_us") µs (best of 20);"
measured+=" umxtool info read $tool_bytes bytes, the window's reading included, in $(calc %.1f "$tool_ms") ms (whole process, best of 20)"
echo "umxtool info, 1 GiB package with its tables at the end | $measured | < 1 MiB read | $verdict"

count=1000
mkdir "$work/many"
"$driver" many "$work/many" "$count"
files=$(find "$work/many" -name '*.umx' -size "${mib}c" | wc -l)
[ "$files" -eq "$count" ]
found=$("$tool" info "$work"/many/*.umx 2>/dev/null | grep -c '^File Pos= ')
[ "$found" -eq "$count" ]

# Both read the same files warm in the page cache, through the same shell
# and its expansion of the names. The two take turns, a few runs each, so
# that the load of the machine weighs on both alike; the best run of each counts.
info="$tool info $work/many/*.umx > /dev/null"
head="head -c 65536 $work/many/*.umx > /dev/null"
cat "$work"/many/*.umx >/dev/null
rounds=4
for round in $(seq "$rounds"); do
  hyperfine --style none --warmup 1 --runs 5 --export-json "$work/many-$round.json" "$info" "$head" >&2
done
best() { jq -s -r --argjson i "$1" '[.[].results[$i].min] | min' "$work"/many-*.json; }
info_s=$(best 0)
head_s=$(best 1)

verdict=$(within "$info_s" "$head_s" 1.5)
measured="$(ratio "$info_s" "$head_s")× head ($(ms "$info_s") ms vs $(ms "$head_s") ms; best of $((rounds * 5)), in $rounds rounds taking turns)"
echo "umxtool info over $count packages of 1 MiB, one call | $measured | ≤ 1.5× head -c 65536 of the same files, one call | $verdict"
