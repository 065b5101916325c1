#!/usr/bin/env bash
# Rows for the sound: `umxtool render` against openmpt123 and to FLAC against
# to WAV, Sound_MusicLoad of
# a large module and of a large file of garbage, and the time from
# Sound_ChannelStop to silence on a real sound server. Prints
# "name | measured | goal | verdict" lines; anything else goes to stderr.
# bench/run sets UMX_BENCH_BUILD; run alone, it uses (and if need be
# configures) build-bench. It builds what it runs there itself.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
source "$(dirname "$0")/common.sh"
bench_build umxtool sound_load_driver sound_stop_driver sound_fade_driver
bench_need openmpt123:openmpt123 hyperfine:hyperfine pulseaudio:pulseaudio parec:pulseaudio-utils \
           pactl:pulseaudio-utils soxi:sox dpkg-deb:dpkg

bench_workdir sound
server=
stop_server() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
}
bench_at_exit stop_server

# Real music: a MOD module from a Debian game's data package.
deb_package=tecnoballz-data
module_path=usr/share/games/tecnoballz/musics/mon-lapin_reg-zbb.mod
dpkg-deb -x "$(bench_deb "$deb_package")" "$work/deb"
mod=$work/song.mod
cp "$work/deb/$module_path" "$mod"

pkg=$work/song.umx
fixed_package "$mod" "$pkg" mod Bench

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
# The FLAC file's time counts only if it holds the WAV file's very samples.
sox "$work/umxtool.wav" -t raw "$work/wav.raw"
sox "$work/umxtool.flac" -t raw "$work/flac.raw"
cmp -s "$work/wav.raw" "$work/flac.raw" || { echo "the FLAC render's samples differ from the WAV's" >&2; exit 1; }
rm "$work/wav.raw" "$work/flac.raw"
# Best of 15: the machine may be busy with other work; the CPU time (mean
# user + system) is shown beside it as the steadier figure.
hyperfine --style none --warmup 1 --runs 15 --export-csv "$work/render.csv" "$render" "$reference" "$flac" >&2
# columns: command,mean,stddev,median,user,system,min,max
read -r ours theirs flac_best ours_cpu theirs_cpu flac_cpu < <(awk -F, 'NR > 1 { best[NR - 1] = $7; cpu[NR - 1] = $5 + $6 }
  END { print best[1], best[2], best[3], cpu[1], cpu[2], cpu[3] }' "$work/render.csv")
echo "umxtool render, a 5-minute MOD from $deb_package | $(ratio "$ours" "$theirs")× openmpt123 --render ($(ms "$ours") ms vs $(ms "$theirs") ms, best of 15; CPU $(ms "$ours_cpu") ms vs $(ms "$theirs_cpu") ms) | ≤ 1.1× openmpt123 | $(within "$ours" "$theirs" 1.1)"
echo "umxtool render to FLAC, the same package | $(ratio "$flac_best" "$ours")× the render to WAV ($(ms "$flac_best") ms vs $(ms "$ours") ms, best of 15; CPU $(ms "$flac_cpu") ms vs $(ms "$ours_cpu") ms) | ≤ 1.2× WAV | $(within "$flac_best" "$ours" 1.2)"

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

# The audio callback after Sound_MusicPlayEx of a module with a 60 s fade:
# each callback decodes about the buffer it fills, so the mixer is never
# held for long. Through SDL's disk driver, which keeps to the clock.
out=$(SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null timeout 120 "$build/sound_fade_driver" 10)
read -r max median playex <<<"$out"
verdict=$(awk -v m="$max" 'BEGIN { print (m < 23) ? "pass" : "FAIL" }')
echo "Mixer lock held by the audio callback after Sound_MusicPlayEx with a 60 s fade | ${max} ms worst, ${median} ms median of 10 jumps (PlayEx itself ${playex} ms) | < 23 ms (one buffer) | $verdict"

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
