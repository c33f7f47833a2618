#!/usr/bin/env bash
# The demo on mutter 43, GNOME's compositor, headless with one virtual 1200 × 720 monitor, under
# its own session bus. Mutter offers no zxdg_decoration_manager_v1 and draws no title bars for
# Wayland clients, so the program draws its own; a window as large as the monitor is maximized
# by mutter, so the bar lies along the monitor's top edge. Mutter alone has no way to take a
# screenshot (that is GNOME Shell's interface; its screen casts need a PipeWire daemon and a
# consumer), so this stage observes through input and the program's exit: input comes through
# mutter's remote-desktop interface on the bus (tests/desktops/mutter-input.py):
#   - Alt+F4, mutter's own close: the program ends with status 0;
#   - a click in the middle of the page leaves it running; a click where the bar's close button
#     is ends it with status 0.
#
# The hello example (the runner) draws its own bar too, inside its 480 × 320 window, which mutter
# places where its first-fit rule puts a lone window: x (1200 mod 481) / 2 = 119, y (720 mod 321)
# / 3 = 26. A click on the page leaves it running; one where its close button is (the bar's last
# 40 pixels, at 579, 42) ends it with status 0, which only a bar of its own there can do.
#
#     tests/desktops/mutter.sh BIN_DIR [OUTPUT_DIR]
set -euo pipefail
bin=$1
out=${2:-}
name=desktop-mutter
command -v mutter >/dev/null || { echo "$name: skipped: mutter is not installed (scripts/setup installs it)"; exit 77; }
source "$(dirname "$0")/session.sh"
export XDG_RUNTIME_DIR=$work
start_session_bus
mutter --headless --wayland --no-x11 --virtual-monitor 1200x720 --wayland-display=mutter >"$work/mutter.log" 2>&1 &
pids+=($!)
wait_for '[ -S "$work/mutter" ]' 200 || fail "mutter did not open its socket"
export WAYLAND_DISPLAY=mutter
source "$(dirname "$0")/common.sh"

coproc input { "$(dirname "$0")/mutter-input.py" 2>>"$work/input.log"; }
pids+=($input_PID)
read -r ready <&"${input[0]}" || fail "no remote-desktop session"
# One command line, answered when done.
send() { echo "$*" >&"${input[1]}"; read -r _ <&"${input[0]}"; }
# The pointer moves relative to where it is: to a place through the top-left corner.
point_at() { send move -5000 -5000; send move "$1" "$2"; }

# Repeats an action until the program ends (the first ones may come before its window maps).
until_exit() {
  for _ in $(seq 20); do
    kill -0 "$client" 2>/dev/null || break
    "$@"
    sleep 0.5
  done
  expect_exit "$client"
}

TESSARY_RENDERER=software "$bin/components" >"$work/components.log" 2>&1 &
client=$!
pids+=($client)
until_exit send key 56 62  # KEY_LEFTALT, KEY_F4

TESSARY_RENDERER=software "$bin/components" >"$work/components.log" 2>&1 &
client=$!
pids+=($client)
sleep 2
point_at 600 400
send click 272
sleep 1
kill -0 "$client" 2>/dev/null || fail "a click on the page ended the program"
until_exit eval 'point_at 1180 16; send click 272'

"$bin/example-hello" >"$work/hello.log" 2>&1 &
client=$!
pids+=($client)
sleep 2
point_at 359 200
send click 272
sleep 1
kill -0 "$client" 2>/dev/null || fail "a click on hello's page ended it"
until_exit eval 'point_at 579 42; send click 272'
echo "$name: closed by mutter's Alt+F4 with status 0; the program's own close button at the top right ended it with status 0;" \
  "hello's own close button at its known place ended it with status 0"
