# shellcheck shell=bash
# What the row scripts share: sourced by them, never run as a row script
# (bench/run passes it over). The scripts set -euo pipefail themselves before
# they source it.
# The variables set here and by these functions (build, tool, work) are for
# the scripts that source it.
# shellcheck disable=SC2034

bench_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# bench/run sets UMX_BENCH_BUILD; a script run alone uses build-bench.
build=${UMX_BENCH_BUILD:-$bench_here/../build-bench}
bench_sudo=()
[ "$(id -u)" -eq 0 ] || bench_sudo=(sudo)

# bench_build TARGET...: configures the build folder if it never was, builds
# the targets there (a script run alone must not time a stale binary) and sets
# tool to its umxtool.
bench_build() {
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$bench_here/.." -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DUMX_BENCH=ON -DUMX_TESTS=OFF >&2
  fi
  cmake --build "$build" --target "$@" --parallel 2 >&2
  tool=$build/umxtool
}

# bench_need COMMAND:PACKAGE...: installs the packages of the commands that
# are missing. A COMMAND with a slash is a path that must be executable.
bench_need() {
  local c need=()
  for c in "$@"; do
    command -v "${c%%:*}" >/dev/null || need+=("${c#*:}")
  done
  [ ${#need[@]} -gt 0 ] || return 0
  "${bench_sudo[@]}" apt-get update -qq >&2
  DEBIAN_FRONTEND=noninteractive "${bench_sudo[@]}" apt-get install -y -qq --no-install-recommends "${need[@]}" >&2
}

# bench_deb PACKAGE: the path of a Debian package's .deb. They are kept
# (outside the tree) in the build folder so that later runs need no download.
bench_deb() {
  local debs=$build/bench-debs deb_files
  deb_files=("$debs/$1"_*.deb)
  if [ ! -e "${deb_files[0]}" ]; then
    mkdir -p "$debs"
    (cd "$debs" && { apt-get download "$1" >&2 2>/dev/null ||
                     { "${bench_sudo[@]}" apt-get update -qq >&2 && apt-get download "$1" >&2; }; })
    deb_files=("$debs/$1"_*.deb)
  fi
  printf '%s\n' "${deb_files[0]}"
}

# bench_workdir NAME [PARENT]: sets work to a new folder for what the script
# makes, removed however the script ends. bench_at_exit FUNCTION runs
# FUNCTION first, for what a script leaves running in it.
bench_exit_hooks=()
bench_at_exit() { bench_exit_hooks+=("$1"); }
bench_workdir() {
  work=$(mktemp -d "${2:-${TMPDIR:-/tmp}}/umx-$1-XXXXXX")
  trap bench_exit EXIT
}
bench_exit() {
  local hook
  for hook in "${bench_exit_hooks[@]}"; do "$hook" || true; done
  rm -rf "$work"
}

le32() {  # the 4 little-endian bytes of $1
  local v=$1
  # shellcheck disable=SC2059  # the format is the bytes, as octal escapes
  printf "\\$(printf %03o $((v & 255)))\\$(printf %03o $(((v >> 8) & 255)))"
  # shellcheck disable=SC2059
  printf "\\$(printf %03o $(((v >> 16) & 255)))\\$(printf %03o $(((v >> 24) & 255)))"
}
put() {  # put FILE OFFSET: stdin's bytes at OFFSET of FILE
  dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

# A package whose one module starts at fixed_at and runs to the end of the
# file. It has no tables of its own, so umxtool reads it where the window
# does (--fixed): there FilePos is
#   (end of the name) + (size - E) + (size - I) - 28 = fixed_at.
# An "it" package keeps its name a byte earlier than the others.
fixed_at=1024
# fixed_head PACKAGE TYPE NAME BYTES: the package's first fixed_at bytes, for
# a module of BYTES bytes that the caller appends.
fixed_head() {
  local size=$((fixed_at + $4)) name_at=120
  [ "${2:0:1}" != i ] || name_at=119
  head -c "$fixed_at" /dev/zero >"$1"
  printf '\301\203\052\236\075' | put "$1" 0
  le32 $((name_at + ${#3} + 1 + size - 28 - fixed_at)) | put "$1" 24
  le32 "$size" | put "$1" 32
  printf '%s' "$2" | put "$1" 60
  printf '%s\0' "$3" | put "$1" "$name_at"
}
# fixed_found PACKAGE: a timing means nothing unless umxtool finds the module
# where it was put.
fixed_found() {
  "$tool" info --fixed "$1" | grep -qx "File Pos= $fixed_at"
}
# fixed_package MODULE PACKAGE TYPE NAME: MODULE's file wrapped in such a package.
fixed_package() {
  fixed_head "$2" "$3" "$4" "$(stat -c %s "$1")"
  cat "$1" >>"$2"
  fixed_found "$2"
}

# taking_turns PREPARE ROUNDS VAR...: the best time in seconds of each
# command held in VAR, in their order. The commands take turns, after one
# round as a warm-up, each after PREPARE: where the disk sets the pace its
# speed drifts from one second to the next, so all runs of one and then all
# of the next would set each against a different disk.
taking_turns() {
  local prepare=$1 rounds=$2 round i t0 t
  shift 2
  local vars=("$@") best=()
  for round in $(seq 0 "$rounds"); do
    for i in "${!vars[@]}"; do
      sh -c "$prepare"
      t0=$EPOCHREALTIME
      ${!vars[i]} >&2 || return 1
      t=$(awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { print b - a }')
      [ "$round" -gt 0 ] || continue
      best[i]=$(awk -v a="${best[i]:-}" -v b="$t" 'BEGIN { print (a == "" || b < a) ? b : a }')
    done
  done
  echo "${best[*]}"
}

# peak_kib COMMAND...: the peak resident memory of COMMAND, in KiB; what it
# prints goes to stderr.
peak_kib() {
  /usr/bin/time -f %M -o "$work/rss" "$@" >&2
  cat "$work/rss"
}

calc() { awk "BEGIN { printf \"$1\", $2 }"; }  # calc FORMAT EXPRESSION
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
within() { awk -v a="$1" -v b="$2" -v k="$3" 'BEGIN { print (a <= k * b) ? "pass" : "FAIL" }'; }
ms() { awk -v s="$1" 'BEGIN { printf "%.0f", s * 1000 }'; }
