#!/usr/bin/env bash
# Takes the README's pictures of the page (docs/web-*.png) from the real
# page, served as ./dev web serves it, with a game's Music folder of
# packages made by umxtool pack from modules the tests write.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/umxtool ] && [ -x build/make_examples ] && [ -x build/make_web_fixtures ] || ./dev build
[ -f build-web/site/index.html ] || ./dev web --build
(cd tests/web && npm ci --no-audit --no-fund --loglevel=error >/dev/null)

work=$(mktemp -d)
server=
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

music=$work/UnrealTournament/Music
mkdir -p "$music"
build/make_examples "$work/modules"
build/make_web_fixtures "$work/modules"
pack() { build/umxtool pack "$@" >/dev/null; }
pack --version 69 --name Foundry -o "$music/Foundry.umx" "$work/modules/Foundry.s3m"
pack --version 69 --name Credits -o "$music/Credits.umx" "$work/modules/Credits.mod"
pack --version 69 --name Minute -o "$music/Minute.umx" "$work/modules/Minute.mod"
cp "$work/modules/Twin.umx" "$music/Twin.umx"
cp "$work/modules/Stub.umx" "$music/Server.umx"
for n in 1 2 3 4 5 6 7 8 9 10 11 12; do cp "$music/Foundry.umx" "$music/Level$n.umx"; done

python3 -u web/tools/serve.py build-web/site 8300 >"$work/url" 2>"$work/server.log" &
server=$!
for _ in $(seq 200); do [ -s "$work/url" ] && break; sleep 0.05; done
url=$(head -n 1 "$work/url")
[ -n "$url" ] || { cat "$work/server.log" >&2; exit 1; }
node tests/web/screenshot.mjs "$url" docs "$work/UnrealTournament"
echo "wrote docs/web-list.png, web-details.png, web-rip.png, web-phone.png"
