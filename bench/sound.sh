#!/usr/bin/env bash
# Rows for the sound: `umxtool render` against openmpt123 and to FLAC against
# to WAV, Sound_MusicLoad of
# a large module and of a large file of garbage, and the time from
# Sound_ChannelStop to silence on a real sound server. Prints
# "name | measured | goal | verdict" lines; anything else goes to stderr.
# bench/run sets UMX_BENCH_BUILD; run alone, it uses (and if need be
# configures) build-bench. It builds what it runs there itself.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${UMX_BENCH_BUILD:-$here/../build-bench}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$here/.." -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DUMX_BENCH=ON -DUMX_TESTS=OFF >&2
fi
cmake --build "$build" --target umxtool sound_load_driver sound_stop_driver --parallel 2 >&2
tool=$build/umxtool

need=()
for c in openmpt123:openmpt123 hyperfine:hyperfine pulseaudio:pulseaudio parec:pulseaudio-utils \
         pactl:pulseaudio-utils soxi:sox dpkg-deb:dpkg; do
  command -v "${c%%:*}" >/dev/null || need+=("${c#*:}")
done
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
if [ ${#need[@]} -gt 0 ]; then
  "${sudo[@]}" apt-get update -qq >&2
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${need[@]}" >&2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/umx-sound-XXXXXX")
server=
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Real tracker music: the modules of a Debian game's data package, kept
# (outside the tree) in the build folder so that later runs need no download.
debs=$build/bench-debs
deb_package=tecnoballz-data
module_path=usr/share/games/tecnoballz/musics/mon-lapin_reg-zbb.mod
if ! ls "$debs/$deb_package"_*.deb >/dev/null 2>&1; then
  mkdir -p "$debs"
  (cd "$debs" && { apt-get download "$deb_package" >&2 2>/dev/null ||
                   { "${sudo[@]}" apt-get update -qq >&2 && apt-get download "$deb_package" >&2; }; })
fi
dpkg-deb -x "$(ls "$debs/$deb_package"_*.deb | head -n 1)" "$work/deb"
mod=$work/song.mod
cp "$work/deb/$module_path" "$mod"

le32() {  # the 4 little-endian bytes of $1
  local v=$1
  printf "\\$(printf %03o $((v & 255)))\\$(printf %03o $(((v >> 8) & 255)))"
  printf "\\$(printf %03o $(((v >> 16) & 255)))\\$(printf %03o $(((v >> 24) & 255)))"
}
put() { dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }

# A package whose module "Bench" (type "mod") starts at 1024 and ends the file:
# 126 + (size - E) + (size - I) - 28 = 1024. It has no tables of its own, so
# umxtool reads it where the window does (--fixed).
pkg=$work/song.umx
size=$((1024 + $(stat -c %s "$mod")))
head -c 1024 /dev/zero >"$pkg"
printf '\301\203\052\236\075' | put "$pkg" 0
le32 $((126 + size - 28 - 1024)) | put "$pkg" 24
le32 "$size" | put "$pkg" 32
printf 'mod' | put "$pkg" 60
printf 'Bench\0' | put "$pkg" 120
cat "$mod" >>"$pkg"
"$tool" info --fixed "$pkg" | grep -qx "File Pos= 1024"

# Render: both write a 44,100 Hz 16-bit stereo WAV file of the whole song,
# without dither (the library renders none). The FLAC render holds the same
# samples. --force: every timed run writes over the last one's file.
render="$tool render --fixed --force -o $work/umxtool.wav $pkg"
reference="openmpt123 --render --force --quiet --samplerate 44100 --channels 2 --no-float --dither 0 $mod"
flac="$tool render --fixed --force -o $work/umxtool.flac $pkg"
$render >&2
$reference >&2
$flac >&2
frames=$(soxi -s "$work/umxtool.wav")
[ "$frames" -eq "$(soxi -s "$mod.wav")" ] || { echo "the renders differ in length" >&2; exit 1; }
[ "$frames" -eq "$(soxi -s "$work/umxtool.flac")" ] || { echo "the FLAC render differs in length" >&2; exit 1; }
# Best of 15: the machine may be busy with other work; the CPU time (mean
# user + system) is shown beside it as the steadier figure.
hyperfine --style none --warmup 1 --runs 15 --export-csv "$work/render.csv" "$render" "$reference" "$flac" >&2
# columns: command,mean,stddev,median,user,system,min,max
read -r ours theirs flac_best ours_cpu theirs_cpu flac_cpu < <(awk -F, 'NR > 1 { best[NR - 1] = $7; cpu[NR - 1] = $5 + $6 }
  END { print best[1], best[2], best[3], cpu[1], cpu[2], cpu[3] }' "$work/render.csv")
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
within() { awk -v a="$1" -v b="$2" -v k="$3" 'BEGIN { print (a <= k * b) ? "pass" : "FAIL" }'; }
ms() { awk -v s="$1" 'BEGIN { printf "%.0f", s * 1000 }'; }
echo "umxtool render, a 5-minute MOD from $deb_package | $(ratio "$ours" "$theirs")× openmpt123 --render ($(ms "$ours") ms vs $(ms "$theirs") ms, best of 15; CPU $(ms "$ours_cpu") ms vs $(ms "$theirs_cpu") ms) | ≤ 1.1× openmpt123 | $(within "$ours" "$theirs" 1.1)"
echo "umxtool render to FLAC, the same package | $(ratio "$flac_best" "$ours")× the render to WAV ($(ms "$flac_best") ms vs $(ms "$ours") ms, best of 15; CPU $(ms "$flac_cpu") ms vs $(ms "$ours_cpu") ms) | ≤ 1.5× WAV | $(within "$flac_best" "$ours" 1.5)"

# Loading: a 4 MiB module, and 256 MiB of garbage that must be refused
# from its first bytes.
"$build/sound_load_driver" make-mod "$work/big.mod"
"$build/sound_load_driver" make-garbage "$work/garbage.bin" 256
out=$("$build/sound_load_driver" load "$work/big.mod" 20)
read -r best median growth code <<<"$out"
[ "$code" -eq 0 ] || { echo "the 4 MiB module did not load (code $code)" >&2; exit 1; }
echo "Sound_MusicLoad, 4 MiB module (31 samples of 128 KiB) | ${best} ms best, ${median} ms median of 20; peak memory +${growth} KiB | — | measured only"
out=$("$build/sound_load_driver" load "$work/garbage.bin" 20)
read -r best median growth code <<<"$out"
verdict=$(awk -v t="$median" -v m="$growth" -v c="$code" 'BEGIN { print (c != 0 && t < 10 && m < 4096) ? "pass" : "FAIL" }')
echo "Sound_MusicLoad, 256 MiB of garbage | refused with code $code in ${median} ms (median of 20); peak memory +${growth} KiB | < 10 ms and < 4 MiB | $verdict"

# Stop latency: a private PulseAudio server whose null sink's monitor is recorded.
mkdir -p "$work/pulse/home" "$work/pulse/run"
socket=$work/pulse/pulse.sock
cat >"$work/pulse/server.pa" <<EOF
load-module module-null-sink sink_name=umxnull
load-module module-native-protocol-unix auth-anonymous=1 socket=$socket
set-default-sink umxnull
EOF
export HOME=$work/pulse/home XDG_RUNTIME_DIR=$work/pulse/run PULSE_RUNTIME_PATH=$work/pulse/run
pulseaudio -n --daemonize=no --system=no --exit-idle-time=-1 --disable-shm --log-target=stderr \
  -F "$work/pulse/server.pa" 2>"$work/pulse/server.log" &
server=$!
export PULSE_SERVER=unix:$socket
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null 2>&1 || { cat "$work/pulse/server.log" >&2; exit 1; }
out=$(SDL_AUDIODRIVER=pulseaudio timeout 120 "$build/sound_stop_driver" umxnull.monitor 20)
read -r max median <<<"$out"
verdict=$(awk -v m="$max" 'BEGIN { print (m < 50) ? "pass" : "FAIL" }')
echo "Stop latency: Sound_ChannelStop to silence on a PulseAudio null sink's monitor | ${max} ms worst, ${median} ms median of 20 stops (upper bounds) | < 50 ms | $verdict"
