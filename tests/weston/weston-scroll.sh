#!/usr/bin/env bash
# The scroll list on weston under Xvfb with real wheel input: xdotool's buttons 4 and 5 on the X
# pointer reach the client through weston's X11 back-end as wl_pointer axis events with their
# discrete steps, one line step (48 pixels) per notch. Rows are told apart by their blue channel
# (examples/scroll/scroll.cpp); the row at the card's top edge is read from screenshots.
#
#     tests/weston/weston-scroll.sh BIN_DIR [OUTPUT_DIR]
set -euo pipefail
bin=$1
out=${2:-}
name=weston-scroll
source "$(dirname "$0")/../weston/session.sh"

TESSARY_RENDERER=software "$bin/example-scroll" >"$work/client.log" 2>&1 &
client=$!
pids+=($client)

pixel() { convert "$work/screen.png" -format "%[fx:int(255*p{$1,$2}.r+0.5)],%[fx:int(255*p{$1,$2}.g+0.5)],%[fx:int(255*p{$1,$2}.b+0.5)]" info:; }
# The index of the row at x 30, y $1, or "none".
row_at() {
  local r g b
  IFS=, read -r r g b <<<"$(pixel 30 "$1")"
  if [ "$r" = 30 ] && [ "$g" = 60 ]; then echo "$b"; else echo none; fi
}
# Waits until the row at y $1 is $2.
wait_row() {
  for _ in $(seq 40); do
    sleep 0.25
    kill -0 "$client" 2>/dev/null || fail "the client ended early"
    import -window root "$work/screen.png" 2>>"$work/import.log" || continue
    [ "$(row_at "$1")" = "$2" ] && return 0
  done
  return 1
}

wait_row 21 0 || fail "the list does not show row 0 at its top: $(row_at 21)"
xdotool mousemove 100 150 click --repeat 3 --delay 50 5
wait_row 21 3 || fail "three notches down did not bring row 3 to the top: $(row_at 21)"
xdotool click 4
wait_row 21 2 || fail "a notch up did not bring row 2 back to the top: $(row_at 21)"
# Outside the list the wheel moves nothing.
xdotool mousemove 600 400 click --repeat 3 --delay 50 5
sleep 1
import -window root "$work/screen.png" 2>>"$work/import.log"
[ "$(row_at 21)" = 2 ] || fail "the wheel outside the list moved it: $(row_at 21)"
kill -0 "$client" 2>/dev/null || fail "the client ended while scrolling"
echo "weston scroll: wheel notches from X scroll the list on weston"
