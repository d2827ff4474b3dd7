#!/usr/bin/env bash
# The real-window check: runs build/app/corvina in a real X server (Xvfb) on a private session
# bus and drives it with xdotool as a user would, checking what a user and the desktop see:
#   - `corvina FILE` plays the file (the title bar shows the song's title);
#   - a second `corvina FILE...` hands its files to the running window and ends at once;
#   - the window offers no maximize button;
#   - the time shows what has been heard and the song's total ("0:04 / 0:30": seven or more
#     glyphs of red text, where "0:04" alone has four, and they move on), and MPRIS gives the
#     total as mpris:length, as corvina-cli info measures it;
#   - Graphics on draws a live scope (green traces that change from frame to frame), off
#     leaves the area black;
#   - keys with any control focused: Space pauses and resumes, -> goes forward, - and + move
#     the volume, Ctrl+Q closes the window, and no key opens a box;
#   - MPRIS answers on the session bus (status and volume are read through it).
# Usage: scripts/check-window.sh [BUILD]   (default build; needs Xvfb, xdotool, xprop, xwd,
# netpbm and dbus)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
case $build in /*) ;; *) build=$PWD/$build ;; esac
corvina=$build/app/corvina
cli=$build/app/corvina-cli
[ -x "$corvina" ] || { echo "check-window: $corvina is not built" >&2; exit 2; }
[ -x "$cli" ] || { echo "check-window: $cli is not built" >&2; exit 2; }

if [ -z "${CHECK_WINDOW_INNER:-}" ]; then
  # Everything below runs on a private session bus, in an X server of its own.
  export CHECK_WINDOW_INNER=1
  exec dbus-run-session -- "$0" "$@"
fi

work=$(mktemp -d)
xvfb_pid=""
corvina_pid=""
cleanup() {
  [ -n "$corvina_pid" ] && kill "$corvina_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "check-window: FAIL: $*" >&2; exit 1; }
pass() { echo "check-window: ok: $*"; }

# An X server on a free display.
exec 3<> "$work/displayfd"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/displayfd" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/displayfd")"
[ "$DISPLAY" != ":" ] || fail "Xvfb did not start"

mkdir -p "$work/config" "$work/runtime" "$work/first" "$work/second"
chmod 700 "$work/runtime"
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} QT_QPA_PLATFORM=xcb
# Two songs with titles of their own.
song() {  # song TITLE FILE: the demo song under another title
  cp res/demo.mod "$2"
  head -c 20 /dev/zero | dd of="$2" bs=1 conv=notrunc status=none
  printf '%s' "$1" | dd of="$2" bs=1 conv=notrunc status=none
}
song "First song" "$work/first/one.mod"
song "Second song" "$work/second/two.mod"
song "Third song" "$work/second/three.mod"

title() { xdotool getwindowname "$window"; }
wait_for() {  # wait_for DESCRIPTION COMMAND...: up to 10 s for COMMAND to succeed
  local what=$1; shift
  for _ in $(seq 100); do "$@" && return 0; sleep 0.1; done
  fail "$what"
}
mpris() {  # mpris PROPERTY: a property of the player interface, as dbus-send prints it
  dbus-send --session --print-reply=literal --dest=org.mpris.MediaPlayer2.corvina \
    /org/mpris/MediaPlayer2 org.freedesktop.DBus.Properties.Get \
    string:org.mpris.MediaPlayer2.Player "string:$1" 2>/dev/null | sed 's/^ *variant *//; s/ *$//'
}
is() { [ "$("${@:2}")" = "$1" ]; }
# Where controls are in the window: the template's dialog units, two pixels each, y from the
# bottom of the 84-unit-high dialog.
time_box=(586 26 88 16)        # the playing time
graphics_box=(368 54 276 80)   # the graphics area
graphics_button=(450 153)      # the middle of the Graphics button
# pixels X Y W H: the window's pixels in the rectangle as lines "x y r g b".
pixels() {
  xwd -id "$window" -silent | xwdtopnm 2>/dev/null |
    pamcut -left "$1" -top "$2" -width "$3" -height "$4" | pnmtoplainpnm |
    awk 'NR == 1 { next } NR == 2 { w = $1; next } NR == 3 { next }
         { for (i = 1; i <= NF; ++i) { v[n % 3] = $i; if (++n % 3 == 0) {
             p = n / 3 - 1; print p % w, int(p / w), v[0], v[1], v[2] } } }'
}
# Glyphs of the red text in the time box: runs of columns with a red pixel.
time_glyphs() {
  pixels "${time_box[@]}" | awk '$3 > 100 && $3 > 2 * $4 { red[$1] = 1 }
    END { for (x = 0; x <= 100; ++x) { if (red[x] && !red[x - 1]) ++runs } print runs + 0 }'
}
# Rows of the graphics area with a green pixel: one per trace while nothing sounds.
green_rows() {
  pixels "${graphics_box[@]}" | awk '$4 > 128 && $3 < 100 { rows[$2] = 1 }
    END { n = 0; for (r in rows) ++n; print n }'
}
graphics_sum() { pixels "${graphics_box[@]}" | md5sum; }
time_sum() { pixels "${time_box[@]}" | md5sum; }
at_least() { [ "$("${@:2}")" -ge "$1" ]; }

# 1. The command line: the file plays.
cd "$work"
"$corvina" first/one.mod >"$work/corvina.log" 2>&1 &
corvina_pid=$!
window=$(xdotool search --sync --classname corvina | head -n1)
wait_for "the first song plays from the command line (title: $(title))" is "First song" title
wait_for "MPRIS says Playing" is "Playing" mpris PlaybackStatus
pass "corvina FILE plays it; MPRIS reports it"

# The fixed-size window: its Motif hints ask for no maximize function (bit 16 of functions).
hints=$(xprop -id "$window" _MOTIF_WM_HINTS | sed 's/.*= //')
functions=$(echo "$hints" | cut -d, -f2 | tr -d ' ')
[ $(( functions & 16 )) -eq 0 ] || fail "the window offers maximize (_MOTIF_WM_HINTS $hints)"
pass "no maximize button"

# 4. The time: heard and total in the window, the total on MPRIS as corvina-cli info has it
# (it measures at 44.1 kHz, the window plays at 22.05 kHz: they differ by less than a buffer).
wait_for "the time shows heard and total ($(time_glyphs) glyphs)" at_least 7 time_glyphs
glyphs=$(time_glyphs)
before=$(time_sum)
sleep 1.5
[ "$(time_sum)" != "$before" ] || fail "the time does not move on"
length=$(dbus-send --session --print-reply=literal --dest=org.mpris.MediaPlayer2.corvina \
  /org/mpris/MediaPlayer2 org.freedesktop.DBus.Properties.Get \
  string:org.mpris.MediaPlayer2.Player string:Metadata | awk '/mpris:length/ { print $NF }')
[ -n "$length" ] || fail "no mpris:length in the MPRIS metadata"
info=$("$cli" info first/one.mod | sed -n 's/.*playing time: \([0-9]*\):\([0-9.]*\) .*/\1 \2/p')
awk -v l="$length" -v i="$info" 'BEGIN { split(i, t, " "); s = t[1] * 60 + t[2];
  d = l / 1e6 - s; exit (d < -1 || d > 1) }' ||
  fail "mpris:length $length µs, corvina-cli info says $info"
pass "the time shows heard / total ($glyphs glyphs); mpris:length is $length µs (info: ${info/ /:})"

# 5. The scope: Graphics on draws the sound as it is heard, off leaves the area black.
xdotool mousemove --window "$window" "${graphics_button[@]}" click 1
wait_for "the scope draws traces ($(green_rows) green rows)" at_least 4 green_rows
rows=$(green_rows)
before=$(graphics_sum)
sleep 0.2
[ "$(graphics_sum)" != "$before" ] || fail "the scope does not move"
pass "Graphics on: a live scope ($rows rows with trace pixels)"
xdotool mousemove --window "$window" "${graphics_button[@]}" click 1
wait_for "Graphics off leaves the area black" is 0 green_rows
pass "Graphics off: the area is black"

# 2. A second launch hands its files over and ends.
start=$(date +%s)
timeout 20 "$corvina" "$work/second/two.mod" second/three.mod || fail "the second launch failed"
[ $(( $(date +%s) - start )) -le 10 ] || fail "the second launch took too long"
kill -0 "$corvina_pid" || fail "the first window ended"
wait_for "the handed-over list plays (title: $(title))" is "Second song" title
[ "$(xdotool search --classname corvina | wc -l)" -ge 1 ] || fail "no window"
pass "a second corvina FILE... hands its files to the running window"

# 3. Keys, with the focus moved on by Tab to some control of the window (the keys are the
# window's wherever the focus is).
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
sleep 0.3
xdotool key Tab Tab Tab
xdotool key space
wait_for "Space pauses" is "Paused" mpris PlaybackStatus
xdotool key space
wait_for "Space resumes" is "Playing" mpris PlaybackStatus
pass "Space pauses and resumes"
xdotool key Right
wait_for "-> goes forward (title: $(title))" is "Third song" title
pass "-> goes forward"
xdotool key minus minus
wait_for "- lowers the volume ($(mpris Volume))" is "double 0.9" mpris Volume
xdotool key plus
wait_for "+ raises the volume ($(mpris Volume))" is "double 0.95" mpris Volume
pass "- and + move the volume"
# No key brought up a box: the window is the program's only visible top-level window.
visible=$(xdotool search --onlyvisible --pid "$corvina_pid" 2>/dev/null | wc -l)
[ "$visible" -le 1 ] || fail "$visible visible windows: a box was opened"
xdotool key ctrl+q
for _ in $(seq 100); do kill -0 "$corvina_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$corvina_pid" 2>/dev/null && fail "Ctrl+Q did not close the window"
wait "$corvina_pid" || fail "corvina ended with status $?"
corvina_pid=""
[ -s "$work/config/corvina/CORVINA.CFG" ] || fail "no settings file in \$XDG_CONFIG_HOME/corvina"
[ ! -e "$work/CORVINA.CFG" ] || fail "a settings file appeared in the current directory"
pass "Ctrl+Q closes the window; the settings are in \$XDG_CONFIG_HOME/corvina"
echo "check-window: all checks passed"
