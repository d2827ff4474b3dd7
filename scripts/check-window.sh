#!/usr/bin/env bash
# The real-window check: runs build/app/corvina in a real X server (Xvfb) on a private session
# bus and drives it with xdotool as a user would, checking what a user and the desktop see:
#   - `corvina FILE` plays the file (the title bar shows the song's title);
#   - a second `corvina FILE...` hands its files to the running window and ends at once;
#   - the window offers no maximize button;
#   - keys with any control focused: Space pauses and resumes, -> goes forward, - and + move
#     the volume, Ctrl+Q closes the window, and no key opens a box;
#   - MPRIS answers on the session bus (status and volume are read through it).
# Usage: scripts/check-window.sh [BUILD]   (default build; needs Xvfb, xdotool, xprop, dbus)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
case $build in /*) ;; *) build=$PWD/$build ;; esac
corvina=$build/app/corvina
[ -x "$corvina" ] || { echo "check-window: $corvina is not built" >&2; exit 2; }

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
