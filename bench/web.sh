#!/usr/bin/env bash
# A row for the web page (./dev web), in Debian's Chromium: a module playing
# while a folder of 1,000 packages is opened through the folder picker,
# listed and its sections timed by the other worker: no audio quantum found
# empty. (How long the listing takes is bench/web/run's row.)
# Prints "name | measured | goal | verdict" lines; anything else goes to
# stderr. It builds the page (./dev web --build) and umxtool itself.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
source "$(dirname "$0")/common.sh"
bench_build umxtool make_examples
root=$(cd "$bench_here/.." && pwd)
"$root/dev" web --build >&2
(cd "$root/tests/web" && npm ci --no-audit --no-fund --loglevel=error >&2)

bench_workdir web
"$build/make_examples" "$work/modules" >&2
"$tool" pack -o "$work/Foundry.umx" "$work/modules/Foundry.s3m" >&2
"$tool" pack --version 61 -o "$work/Credits.umx" "$work/modules/Credits.mod" >&2
# A game's Music folder, many times over: the two packages under 1,000 names
# in ten folders, the names' case mixed as on the games' discs.
count=1000
for i in $(seq 0 $((count - 1))); do
  dir=$work/Music/Mod$((i % 10))
  mkdir -p "$dir"
  if [ $((i % 2)) -eq 0 ]; then cp "$work/Foundry.umx" "$dir/Song$i.umx"; else cp "$work/Credits.umx" "$dir/Song$i.UMX"; fi
done

server_out=$work/server.out
python3 "$root/web/tools/serve.py" "$root/build-web/site" 8200 >"$server_out" &
server=$!
stop_server() { kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; }
bench_at_exit stop_server
for _ in $(seq 50); do [ -s "$server_out" ] && break; sleep 0.1; done
url=$(head -n1 "$server_out")

result=$(node "$bench_here/web_driver.mjs" "$url" "$work/Music" "$count" "$work/Foundry.umx")
echo "$result" >&2
starved=$(jq -r .starved <<<"$result")
state=$(jq -r .state <<<"$result")
played=$(jq -r .played <<<"$result")

verdict=$([ "$starved" -eq 0 ] && [ "$state" = playing ] && echo pass || echo FAIL)
echo "web page, playing through the listing and sections of 1,000 packages | $starved empty audio quanta in $played of music ($state) | 0 | $verdict"
