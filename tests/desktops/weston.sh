#!/usr/bin/env bash
# The demo on weston 10 with its desktop shell (X11 back-end under Xvfb, pixman renderer, one
# 1600 × 1000 output). Weston offers no zxdg_decoration_manager_v1 and draws no title bars, so
# the program draws its own: the bar must be right above the page wherever the shell placed the
# window. Checked from outside on screenshots of the X screen, with X input (xdotool): the
# first frame with the bar, TAB, a drag on the bar that moves the window (xdg_toplevel.move),
# and the bar's close button, which ends the program with status 0 (weston has no action of its
# own that closes a client's window; its kiosk shell, used by tests/weston-tour, makes windows
# fullscreen, where the program draws no bar).
#
#     tests/desktops/weston.sh BIN_DIR [OUTPUT_DIR]
set -euo pipefail
bin=$1
out=${2:-}
name=desktop-weston
shell=desktop-shell.so
size=1600x1000
source "$(dirname "$0")/../weston/session.sh"
screenshot() { import -window root "$work/screen.png" 2>>"$work/import.log"; }
source "$(dirname "$0")/common.sh"

TESSARY_RENDERER=software "$bin/components" >"$work/components.log" 2>&1 &
client=$!
pids+=($client)

find_page 300
cp "$work/screen.png" "$work/first.png"
first_frame
bar_at "$ox" "$oy"

# TAB flips every switch: the shell gives a new window the keyboard. (No click for it: weston's
# X11 back-end can miss the first pointer motion, and a click where it last saw the pointer
# starts the panel's terminal, which then takes the keyboard.)
xdotool key Tab
expect_switches "$all_on" 30 "after TAB"

# A drag on the bar's empty middle moves the window by as much.
before="$ox $oy"
# Weston's X11 back-end here moves its pointer by the X pointer's motions, clamped to the output,
# so the two can disagree; pushed into the top-left corner, both are at 0,0 and agree from then on.
for corner in 1 2 3; do xdotool mousemove 0 0 sleep 0.2 mousemove 5 5 sleep 0.2; done
xdotool mousemove 0 0 sleep 0.3
xdotool mousemove $((ox + 600)) $((oy - 16)) mousedown 1 sleep 0.3 mousemove $((ox + 580)) $((oy - 6)) \
  sleep 0.3 mousemove $((ox + 560)) $((oy + 24)) sleep 0.3 mouseup 1
for _ in $(seq 30); do
  screenshot && read -r ox oy < <(page_origin) && [ "$ox $oy" != "$before" ] && break
  sleep 0.1
done
[ "$ox $oy" != "$before" ] || fail "a drag on the title bar did not move the window (page still at $before)"
bar_at "$ox" "$oy"
cp "$work/screen.png" "$work/moved.png"

xdotool mousemove $((ox + 1200 - 20)) $((oy - 16)) click 1
expect_exit "$client"
echo "$name: first frame with the program's title bar at $ox,$oy, TAB, moved from $before by a drag, closed by its button with status 0"
