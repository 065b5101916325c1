#!/usr/bin/env bash
# Takes docs/window.png: build/Project1 under Xvfb with a package made by
# umxtool pack opened through its own Open dialog, clicked and typed as a
# person would.
set -euo pipefail
cd "$(dirname "$0")/.."
for tool in xvfb-run:xvfb xdotool:xdotool import:imagemagick; do
  command -v "${tool%%:*}" >/dev/null || apt-get install -y -qq "${tool#*:}"
done
[ -x build/Project1 ] && [ -x build/umxtool ] && [ -x build/make_examples ] || ./dev build

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A package of the first Unreal's layout, which the window reads right,
# made by umxtool pack from a module the tests write.
mkdir -p "$work/Unreal/Music"
build/make_examples "$work/modules"
pkg="$work/Unreal/Music/Credits.umx"
build/umxtool pack --version 61 -o "$pkg" "$work/modules/Credits.mod" >/dev/null

cat > "$work/drive.sh" <<DRIVE
#!/usr/bin/env bash
SDL_AUDIODRIVER=dummy build/Project1 &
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
