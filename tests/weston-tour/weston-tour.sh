#!/usr/bin/env bash
# The demo program against a compositor we did not write, with real X input: Debian's weston 10
# (X11 back-end, pixman renderer, kiosk shell, output 1200 × 720) inside Xvfb, the program on the
# software device, and xdotool moving the X pointer and typing on the X keyboard. After each step
# a screenshot of the X screen must show the page as expected at known places (the kiosk shell
# puts the window at the output's origin, the output at the screen's):
#   the first frame, a click on a switch, TAB flipping every switch, a typed task added by Enter.
#
#     tests/weston-tour/weston-tour.sh BIN_DIR [OUTPUT_DIR]
set -euo pipefail
bin=$1
out=${2:-}
name=weston-tour
source "$(dirname "$0")/../weston/session.sh"

# Colours of the page, as ImageMagick prints them.
page="28,31,35" card="17,19,22" raised="44,51,59" muted="110,122,135" body="174,184,196" gold="184,163,106"

# Places on the page (the same layout as the headless tests measure): switch i's card starts at
# x 440 + 91 × column, y 144 + 58 × row; a track pixel no knob covers is 41 right and 15 down
# from there. The check box border of task row k is at (46, 211 + 37k); the shuffle toggle's
# left padding, present only while it reads "shuffle every second", at (1006, 110).
track() { echo "$((440 + 91 * ($1 % 8) + 41)) $((144 + 58 * ($1 / 8) + 15))"; }
centre() { echo "$((440 + 91 * ($1 % 8) + 41)) $((144 + 58 * ($1 / 8) + 25))"; }

# The colours at a list of "x y" places of the last screenshot, one "r,g,b" per line.
pixels() {
  local format=""
  while [ $# -gt 0 ]; do
    format+="%[fx:int(255*p{$1,$2}.r)],%[fx:int(255*p{$1,$2}.g)],%[fx:int(255*p{$1,$2}.b)]\n"
    shift 2
  done
  convert "$work/screen.png" -format "$format" info:
}
screenshot() { import -window root "$work/screen.png" 2>>"$work/import.log"; }

# The 64 switches as "#" (gold) and "." (slate), or "?" for anything else.
switches() {
  local places=()
  for i in $(seq 0 63); do places+=($(track "$i")); done
  pixels "${places[@]}" | while read -r colour; do
    case $colour in "$gold") printf '#' ;; "$raised") printf '.' ;; *) printf '?' ;; esac
  done
}
# Takes screenshots until `switches` reads $1, for up to $2 tenths of a second.
expect_switches() {
  for _ in $(seq "$2"); do
    screenshot && [ "$(switches)" = "$1" ] && return 0
    sleep 0.1
  done
  fail "$3: the switches read $(switches), expected $1"
}
all_off=$(printf '.%.0s' $(seq 64))


TESSARY_RENDERER=software "$bin/components" >"$work/components.log" 2>&1 &
client=$!
pids+=($client)

# The first frame: the page's background, every switch off, the toggle wide, four tasks.
expect_switches "$all_off" 300 "the first frame"
kill -0 "$client" 2>/dev/null || fail "the program ended early"
cp "$work/screen.png" "$work/first.png"
expected=("$page" "$raised" "$muted" "$muted" "$muted" "$muted" "$card")
got=($(pixels 5 5 1006 110 46 211 46 248 46 285 46 322 46 359))
for i in "${!expected[@]}"; do
  [ "${got[$i]}" = "${expected[$i]}" ] || fail "first frame: probe $i is ${got[$i]}, expected ${expected[$i]}"
done

# A click on switch 9 turns its track gold and no other.
xdotool mousemove $(centre 9) click 1
expect_switches "$(printf '.%.0s' $(seq 9))#$(printf '.%.0s' $(seq 54))" 100 "after a click on switch 9"
cp "$work/screen.png" "$work/clicked.png"

# TAB flips them all in a wave: switch 9 off, every other one on.
xdotool mousemove 700 630 key Tab
expect_switches "$(printf '#%.0s' $(seq 9)).$(printf '#%.0s' $(seq 54))" 100 "after TAB"
cp "$work/screen.png" "$work/tab.png"

# A task typed on the X keyboard and entered: a fifth row with body-coloured text, and the
# input box back to its placeholder.
xdotool type --delay 30 "typed under weston"
xdotool key Return
for _ in $(seq 100); do
  screenshot && [ "$(pixels 46 359)" = "$muted" ] && break
  sleep 0.1
done
[ "$(pixels 46 359)" = "$muted" ] || fail "no fifth task after typing and Enter"
cp "$work/screen.png" "$work/task.png"
convert "$work/screen.png" -crop 300x20+72+349 -unique-colors txt: 2>/dev/null | grep -qi 'AEB8C4' ||
  fail "the fifth task shows no text"
# Only the caret (2 × 18) is left white in the input box.
white=$(convert "$work/screen.png" -crop 330x24+49+151 +repage -fill black +opaque '#FFFFFF' \
  -format '%[fx:int(mean*w*h+0.5)]' info:)
[ "$white" -le 40 ] || fail "the input box still holds text ($white white pixels)"
kill -0 "$client" 2>/dev/null || fail "the program ended during the tour"
echo "weston tour: first frame, click, TAB and a typed task shown on weston under Xvfb"
