#!/usr/bin/env bash
# Rows for umxtool maps over a game folder of maps at a real map's shape.
# Prints "name | measured | goal | verdict" lines; anything else goes to
# stderr.
#   - the bytes the reading of a map's music takes of it (through the
#     reader's own count), for maps of about 3 MB and one of about 5 MB,
#     each of thousands of objects: the tables and the few objects that hold
#     the music, under 5 % of the file;
#   - `umxtool maps` over 1,000 such maps (3 GB, removed at the end) in one
#     call, against `head -c` of as many bytes of each as its reading takes,
#     in one call.
# bench/run sets UMX_BENCH_BUILD; run alone, it uses (and if need be
# configures) build-bench. It builds what it runs there itself.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
source "$(dirname "$0")/common.sh"
bench_build umxtool maps_driver
driver=$build/maps_driver
bench_need hyperfine:hyperfine jq:jq

bench_workdir maps
count=1000
"$driver" write "$work" "$count"

# A timing means nothing unless every map was read and its music found.
summary=$("$tool" maps "$work/Game")
grep -qx "Maps read: $count" <<<"$summary"
grep -qx "Packages missing: 0" <<<"$summary"
[ "$(grep -c 'Foundry.Foundry, section 1  .*/Game/Music/Foundry.umx$' <<<"$summary")" -eq "$count" ]

read -r _ big_size big_bytes _ < <("$driver" read "$work/Big.unr")
read -r maps mean_size mean_bytes most_bytes < <("$driver" read "$work"/Game/Maps/*.unr)
[ "$maps" -eq "$count" ]
pct() { calc %.2f "100 * $1 / $2"; }
verdict=$(awk -v a="$big_bytes" -v b="$big_size" -v c="$most_bytes" -v d="$mean_size" \
  'BEGIN { print (a < 0.05 * b && c < 0.05 * d) ? "pass" : "FAIL" }')
measured="$big_bytes of $big_size bytes ($(pct "$big_bytes" "$big_size") %) of a map of $(calc %.1f "$big_size / 1048576") MiB;"
measured+=" $mean_bytes of $mean_size bytes ($(pct "$mean_bytes" "$mean_size") %) of each of $count maps, at most $most_bytes"
echo "Reading a map's music, bytes read per map | $measured | < 5 % of the map | $verdict"

# Both read the same files warm in the page cache, through the same shell
# and its expansion of the names; the two take turns, a few runs each.
maps_cmd="$tool maps $work/Game > /dev/null"
head_cmd="head -c $most_bytes $work/Game/Maps/*.unr > /dev/null"
cat "$work"/Game/Maps/*.unr >/dev/null
rounds=3
for round in $(seq "$rounds"); do
  hyperfine --style none --warmup 1 --runs 3 --export-json "$work/maps-$round.json" "$maps_cmd" "$head_cmd" >&2
done
best() { jq -s -r --argjson i "$1" '[.[].results[$i].min] | min' "$work"/maps-*.json; }
maps_s=$(best 0)
head_s=$(best 1)
measured="$(ms "$maps_s") ms vs $(ms "$head_s") ms, $(ratio "$maps_s" "$head_s")× (best of $((rounds * 3)), in $rounds rounds taking turns)"
echo "umxtool maps over $count maps of $(calc %.1f "$mean_size / 1048576") MiB, one call, against head -c $most_bytes of each | $measured | — | measured only"
