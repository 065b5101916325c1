#!/usr/bin/env bash
# Rows for `umxtool sections` and `umxtool render --section/--loops/--fade`
# on real music: modules from Debian games' data packages, each wrapped in a
# package, against what openmpt123 says and renders from the bare module.
# Correctness only: every row compares, none times. Prints
# "name | measured | goal | verdict" lines; anything else goes to stderr.
# bench/run sets UMX_BENCH_BUILD; run alone, it uses (and if need be
# configures) build-bench. It builds what it runs there itself.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
source "$(dirname "$0")/common.sh"
bench_build umxtool
bench_need openmpt123:openmpt123 soxi:sox jq:jq dpkg-deb:dpkg

bench_workdir real-sections

# Real music, several pieces to a module where we could find them:
# the decoder's subsongs are what sections must agree with, so modules with
# one piece only test little beyond the count. The .deb files come to about
# 17 MB in all.
modules=(
  tecnoballz-data:usr/share/games/tecnoballz/musics/area2-game.mod
  tecnoballz-data:usr/share/games/tecnoballz/musics/gardien-go.mod
  pachi-data:usr/share/pachi/music/credits.s3m
  pachi-data:usr/share/pachi/music/stage1.s3m
  pachi-data:usr/share/pachi/music/stage4.s3m
  pingus-data:usr/share/games/pingus/data/music/pingus-2.it
  pingus-data:usr/share/games/pingus/data/music/the_big_march_in_space.it
  njam-data:usr/share/games/njam/data/satisfy.xm
)

rate=44100
# The decoder's own render of subsong $2 of module $1, played $3 more times
# from its loop back, as 44,100 Hz 16-bit stereo without dither, to $4.
# It can only write beside the module, so the file is moved.
reference() {  # module, subsong, repeats, out, [more openmpt123 options]
  local mod=$1 subsong=$2 repeats=$3 out=$4
  shift 4
  openmpt123 --render --force --quiet --samplerate $rate --channels 2 --no-float --dither 0 \
    --subsong "$subsong" --repeat "$repeats" "$@" "$mod" >&2
  mv "$mod.wav" "$out"
}
# Sample data only: the two writers' WAV headers need not match byte for byte.
raw() { sox -V1 "$1" -t raw -e signed-integer -b 16 "$2"; }
format() { echo "$(soxi -r "$1") Hz $(soxi -c "$1") ch $(soxi -b "$1") bit"; }
# Empty when $1 and $2 hold the same samples in the same format, else what differs.
differs() {
  local a=$1 b=$2 fa fb na nb at
  fa=$(format "$a"); fb=$(format "$b")
  [ "$fa" = "$fb" ] || { echo "format $fa vs $fb"; return; }
  na=$(soxi -s "$a"); nb=$(soxi -s "$b")
  raw "$a" "$work/a.raw"; raw "$b" "$work/b.raw"
  if at=$(cmp "$work/a.raw" "$work/b.raw" 2>&1); then
    [ "$na" -eq "$nb" ] || echo "$na vs $nb frames"
    return
  fi
  case $at in
    *EOF*) echo "$na vs $nb frames, the same up to the shorter" ;;
    *) at=${at##*byte }; at=${at%%,*}
       echo "$na vs $nb frames, first different at frame $(((at - 1) / 4)) of $na" ;;
  esac
}
# When a render differs from the decoder's: does one of the decoder's
# ramping strengths give ours exactly? Then it is a setting, not the music.
# Prints the finding in a few words.
diagnose() {  # ours, module, subsong, repeats, what
  local r how
  how=$(differs "$1" "$work/ref.wav")
  echo "$5 differs from openmpt123: $how" >&2
  for r in 0 1 2 3 4 5; do
    reference "$2" "$3" "$4" "$work/ramp.wav" --ramping "$r"
    if [ -z "$(differs "$1" "$work/ramp.wav")" ]; then
      echo "  it equals openmpt123 --ramping $r: a ramping setting, not the music" >&2
      echo "$5 = openmpt123 --ramping $r, a ramping setting"
      return
    fi
  done
  echo "  no ramping strength 0-5 gives ours: a real difference" >&2
  echo "$5: a real difference ($how)"
}

seconds() {  # "[H:]MM:SS.mmm" as seconds
  awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; printf "%.3f", s }' <<<"$1"
}
verdict() { [ "$1" -eq "$2" ] && echo pass || echo FAIL; }

fade=5
count_ok=0 sections_total=0 durations_ok=0 worst=0 worst_at=
second_total=0 second_ok=0 loops_ok=0 fade_ok=0 fade_peak=0 unfaded_peak=0 fade_off=0 cut_same=0
miscounts=() misdurations=() missecond=() misloops=() misfades=() used_packages=() used_types=()
quiet_end=$((32768 * 10 / (fade * 1000) + 1))
n=0
for entry in "${modules[@]}"; do
  package=${entry%%:*} path=${entry#*:}
  name=$(basename "$path") ext=${path##*.}
  n=$((n + 1))
  [[ " ${used_packages[*]} " == *" $package "* ]] || used_packages+=("$package")
  [[ " ${used_types[*]} " == *" $ext "* ]] || used_types+=("$ext")
  mod=$work/m$n.$ext pkg=$work/m$n.umx
  dpkg-deb --fsys-tarfile "$(bench_deb "$package")" | tar -xO "./$path" >"$mod"
  fixed_package "$mod" "$pkg" "$ext" Bench

  json=$("$tool" sections --fixed --json "$pkg")
  [ "$(jq -r '.error' <<<"$json")" = null ] || { echo "sections failed on $name: $json" >&2; exit 1; }
  mapfile -t ours < <(jq -r '.modules[0].sections[].duration' <<<"$json")
  mapfile -t loops < <(jq -r '.modules[0].sections[].loops' <<<"$json")
  theirs_count=$(openmpt123 --info "$mod" 2>&1 | awk -F': ' '/^Subsongs/ { print $2 }')
  echo "module $n: $package $path ($ext, ${#ours[@]} sections, openmpt123: $theirs_count subsongs)" >&2

  # 1. How many.
  if [ "${#ours[@]}" -eq "$theirs_count" ]; then count_ok=$((count_ok + 1))
  else miscounts+=("$name ${#ours[@]} vs $theirs_count"); fi

  # 2. How long each plays. openmpt123 shows the millisecond (cut, not
  # rounded), so the difference carries up to 1 ms of that.
  for ((s = 0; s < ${#ours[@]} && s < theirs_count; s++)); do
    shown=$(openmpt123 --info --subsong "$s" "$mod" 2>&1 | awk -F': ' '/^Duration/ { print $2 }')
    theirs=$(seconds "$shown")
    diff=$(awk -v a="${ours[s]}" -v b="$theirs" 'BEGIN { d = (a - b) * 1000; if (d < 0) d = -d; printf "%.1f", d }')
    cut=$(awk -v a="${ours[s]}" -v b="$theirs" 'BEGIN { print (int(a * 1000) == int(b * 1000 + 0.5)) ? "yes" : "no" }')
    [ "$cut" = no ] || cut_same=$((cut_same + 1))
    echo "  section $s: ${ours[s]} s; openmpt123 $shown; |Δ| $diff ms; the same cut to the ms: $cut" >&2
    sections_total=$((sections_total + 1))
    if awk -v d="$diff" 'BEGIN { exit !(d <= 10) }'; then durations_ok=$((durations_ok + 1))
    else misdurations+=("$name section $s ${diff} ms"); fi
    if awk -v d="$diff" -v w="$worst" 'BEGIN { exit !(d > w) }' || [ -z "$worst_at" ]; then
      worst=$diff worst_at="$name section $s"
    fi
  done

  # 3. The second piece, once through.
  if [ "${#ours[@]}" -ge 2 ]; then
    second_total=$((second_total + 1))
    "$tool" render --fixed --force -o "$work/ours.wav" --section 1 "$pkg" >&2
    reference "$mod" 1 0 "$work/ref.wav"
    if [ -z "$(differs "$work/ours.wav" "$work/ref.wav")" ]; then second_ok=$((second_ok + 1))
    else missecond+=("$(diagnose "$work/ours.wav" "$mod" 1 0 "$name --section 1")"); fi
  fi

  # 4. The last piece twice through: the second pass starts where it loops
  # back. An ending that does not loop back into itself plays once.
  last=$((${#ours[@]} - 1))
  repeats=1
  [ "${loops[last]}" = true ] || repeats=0
  echo "  section $last loops: ${loops[last]}" >&2
  "$tool" render --fixed --force -o "$work/loops.wav" --section "$last" --loops 2 "$pkg" >&2
  reference "$mod" "$last" "$repeats" "$work/ref.wav"
  if [ -z "$(differs "$work/loops.wav" "$work/ref.wav")" ]; then loops_ok=$((loops_ok + 1))
  else misloops+=("$(diagnose "$work/loops.wav" "$mod" "$last" "$repeats" "$name --section $last --loops 2")"); fi

  # 5. The same with a fade: as long, untouched before the fade, each frame
  # of the fade the unfaded one times a gain falling in a straight line to
  # 0, and silent at the end. The gain's exact steps are the renderer's
  # choice, and rounding to 16 bits comes before or after it, so a frame may
  # be off by 2. The unfaded end's loudness shows that the fade had
  # something to do. An ending that does not loop is not faded: the same.
  "$tool" render --fixed --force -o "$work/fade.wav" --section "$last" --loops 2 --fade $fade "$pkg" >&2
  if [ "$repeats" -eq 0 ]; then
    if [ -z "$(differs "$work/fade.wav" "$work/loops.wav")" ]; then fade_ok=$((fade_ok + 1))
    else misfades+=("$name: an ending, faded: $(differs "$work/fade.wav" "$work/loops.wav")"); fi
    rm -f "$work"/*.raw "$work"/*.wav
    continue
  fi
  frames=$(soxi -s "$work/loops.wav") faded=$(soxi -s "$work/fade.wav")
  raw "$work/loops.wav" "$work/a.raw"; raw "$work/fade.wav" "$work/b.raw"
  span=$((fade * rate))
  [ "$span" -le "$frames" ] || span=$frames
  if cmp -s -n $(((frames - span) * 4)) "$work/a.raw" "$work/b.raw"; then kept=yes; else kept=no; fi
  off=$(paste <(tail -c $((span * 4)) "$work/a.raw" | od -An -v -td2 -w4) \
              <(tail -c $((span * 4)) "$work/b.raw" | od -An -v -td2 -w4) |
        awk -v n="$span" '{ g = (n - NR) / n
          for (c = 1; c <= 2; c++) { d = $(c + 2) - $c * g; if (d < 0) d = -d; if (d > m) m = d } }
          END { printf "%.1f", m }')
  end_peak() { tail -c $(((rate / 100) * 4)) "$1" | od -An -v -td2 |
               awk '{ for (i = 1; i <= NF; i++) { v = $i < 0 ? -$i : $i; if (v > m) m = v } } END { print m + 0 }'; }
  peak=$(end_peak "$work/b.raw") loud=$(end_peak "$work/a.raw")
  zero=$(tail -c 4 "$work/b.raw" | od -An -td2 | awk '{ print ($1 == 0 && $2 == 0) ? "yes" : "no" }')
  echo "  --section $last --loops 2 --fade $fade: $faded frames (unfaded $frames); same before the fade: $kept;" \
       "fade off a straight line by at most $off; last frame zero: $zero; last 10 ms peak $peak (unfaded $loud)" >&2
  [ "$peak" -le "$fade_peak" ] || fade_peak=$peak
  [ "$loud" -le "$unfaded_peak" ] || unfaded_peak=$loud
  awk -v o="$off" -v w="$fade_off" 'BEGIN { exit !(o > w) }' && fade_off=$off
  if [ "$faded" -eq "$frames" ] && [ "$kept" = yes ] && [ "$zero" = yes ] && [ "$peak" -le "$quiet_end" ] &&
     awk -v o="$off" 'BEGIN { exit !(o <= 2) }'; then
    fade_ok=$((fade_ok + 1))
  else
    misfades+=("$name: $faded vs $frames frames, same before: $kept, off the line by $off, last frame 0: $zero, peak $peak")
  fi
  rm -f "$work"/*.raw "$work"/*.wav
done

echo "modules used (${#used_packages[@]} packages): ${modules[*]}" >&2
list() { [ $# -eq 0 ] || printf '; %s' "$@"; }
types=${used_types[*]}
from="$n modules (${types// /, }) from ${used_packages[*]}"
echo "sections: how many per module, $from | $count_ok of $n equal$(list "${miscounts[@]}") | = openmpt123 --info's subsong count | $(verdict "$count_ok" "$n")"
echo "sections: duration of each, $sections_total sections | $durations_ok of $sections_total within 10 ms, $cut_same the same cut to the ms (openmpt123 shows no finer); worst ${worst} ms ($worst_at)$(list "${misdurations[@]}") | within 10 ms of openmpt123 --info --subsong N | $(verdict "$durations_ok" "$sections_total")"
echo "render --section 1, the $second_total modules with 2+ sections | $second_ok of $second_total sample for sample the same$(list "${missecond[@]}") | = openmpt123 --render --subsong 1 (44,100 Hz, 16-bit, --dither 0) | $(verdict "$second_ok" "$second_total")"
echo "render --loops 2 of each module's last section, $n modules | $loops_ok of $n sample for sample the same$(list "${misloops[@]}") | = openmpt123 --render --repeat 1 of that subsong (--repeat 0 where it does not loop back into itself) | $(verdict "$loops_ok" "$n")"
echo "render --loops 2 --fade $fade, the same $n | $fade_ok of $n as long, the same before the last $fade s, linear to within $fade_off, last frame 0; loudest of the last 10 ms $fade_peak (unfaded up to $unfaded_peak)$(list "${misfades[@]}") | same length, untouched before the fade, a linear fade (±2) ending in silence; an ending that does not loop unfaded | $(verdict "$fade_ok" "$n")"
