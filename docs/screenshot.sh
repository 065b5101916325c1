#!/usr/bin/env bash
# Takes docs/window.png: build/Project1 under Xvfb with a package opened
# through its own Open dialog, clicked and typed as a person would.
set -euo pipefail
cd "$(dirname "$0")/.."
for tool in xvfb-run:xvfb xdotool:xdotool import:imagemagick; do
  command -v "${tool%%:*}" >/dev/null || apt-get install -y -qq "${tool#*:}"
done
[ -x build/Project1 ] || ./dev build

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pkg="$work/Unreal Tournament - Song.umx"
# A package of 900 bytes: the Unreal tag, offsets 850 and 800, type "it", name "Song".
head -c 900 /dev/zero > "$pkg"
put() { printf "$2" | dd of="$pkg" bs=1 seek="$1" conv=notrunc status=none; }
put 0 '\xc1\x83\x2a\x9e\x3d'
put 24 '\x52\x03\x00\x00'
put 32 '\x20\x03\x00\x00'
put 60 'it\x00'
put 119 'Song\x00'

cat > "$work/drive.sh" <<DRIVE
#!/usr/bin/env bash
build/Project1 &
app=\$!
sleep 2
xdotool mousemove 228 279 click 1   # Open
sleep 2
xdotool type --delay 5 "$pkg"
xdotool key Return
sleep 1
import -window root -crop 338x226+192+107 docs/window.png
kill \$app
DRIVE
chmod +x "$work/drive.sh"
xvfb-run -a -s "-screen 0 800x600x24" "$work/drive.sh"
echo "wrote docs/window.png"
