#!/usr/bin/env bash
# Makes the README's picture: starts the built program on a virtual X display, presses
# "开始替换" (Start) until the sample's line "Start with plants that forgive mistakes." reads
# "Begin with plants that forgive errors." (when xclip can read the output; a few tries),
# opens the review menu of "errors" and saves the window with the menu to docs/screenshot.png.
# Builds nothing; build first (scripts/run). Usage: tools/screenshot.sh [build-dir] [png]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=${2:-docs/screenshot.png}
exe=$build/bin/sorvanel

[ -x "$exe" ] || { echo "No $exe: build it first (scripts/run)." >&2; exit 1; }
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || {
    echo "Needs $tool: apt-get install xvfb xdotool imagemagick" >&2; exit 1; }
done
[ -f "$build/bin/tbs_best.txt" ] ||
  echo "Warning: no thesaurus beside $exe; the picture will show 字典不存在." >&2

# A display of our own: Xvfb picks a free number and writes it to fd 3.
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
xvfb=$!
app=
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  rm -f "$display_file"
}
trap cleanup EXIT
for _ in $(seq 50); do [ -s "$display_file" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$display_file")"

HOME=$(mktemp -d) "$exe" --lang zh &
app=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Sorvanel by Tamsho$' | head -n1)
sleep 1
# Taller than at first, so that the menu opened on the twelfth line fits in the picture.
xdotool windowsize "$window" 665 600
sleep 0.5

# The Start button lies 5, 16 into the settings group, which sits under the 185-pixel input
# editor below the tab bar; its middle is near 47, 240 of the window. The output editor
# starts below it, near 300 of the window.
line=
for _ in $(seq 20); do
  xdotool mousemove --window "$window" 47 240 click 1
  sleep 4
  xdotool mousemove --window "$window" 600 330 click 1
  command -v xclip >/dev/null || break
  xdotool key ctrl+a ctrl+c
  sleep 0.3
  line=$(xclip -o -selection clipboard | sed -n 12p)
  [ "$line" = "Begin with plants that forgive errors." ] && break
done
[ -n "$line" ] && echo "Line 12 of the output: $line"
# The caret to the sixth word of line 12 ("errors"), then keypad Enter opens its review menu.
xdotool key ctrl+Home
for _ in $(seq 11); do xdotool key Down; done
xdotool key Home ctrl+Right ctrl+Right ctrl+Right ctrl+Right ctrl+Right KP_Enter
# Move the pointer away so that no hover highlight is in the picture.
xdotool mousemove --window "$window" 600 10
sleep 1

mkdir -p "$(dirname "$out")"
# The menu is a window of its own: the screen is taken and cut to the main window.
eval "$(xdotool getwindowgeometry --shell "$window")"
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$out"
echo "Saved $out"
