#!/usr/bin/env bash
# The demo on KWin 5.27, KDE Plasma's compositor, with its virtual back-end (one 1600 × 1000
# output) under a session bus of its own. KWin's binary carries file capabilities that cannot be
# used here, so a copy of it runs (the name must stay kwin_wayland). KWin offers
# zxdg_decoration_manager_v1 and decorates windows itself, so the program must draw no bar of
# its own. Checked from outside: the first frame on a screenshot (KWin's ScreenShot2 interface,
# tests/desktops/kwin-screenshot.py), no bar of the program's above the page, and the window
# closed by KWin's own "Window Close" action (through its shortcut service on the bus) with
# the program's exit status 0. KWin 5.27 gives synthetic input to no outside program here: its
# fake-input and virtual-keyboard globals are offered only to clients that a desktop file of
# Plasma's grants them (and to its input method), so this stage sends none.
#
#     tests/desktops/kwin.sh BIN_DIR [OUTPUT_DIR]
set -euo pipefail
bin=$1
out=${2:-}
name=desktop-kwin
command -v kwin_wayland >/dev/null || { echo "$name: skipped: kwin_wayland is not installed (scripts/setup installs it)"; exit 77; }
source "$(dirname "$0")/session.sh"
export XDG_RUNTIME_DIR=$work
mkdir "$work/bin"
cp "$(command -v kwin_wayland)" "$work/bin/kwin_wayland"
start_session_bus
KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 QT_QPA_PLATFORM=offscreen HOME=$work "$work/bin/kwin_wayland" --virtual \
  --width 1600 --height 1000 --socket kwin --no-lockscreen >"$work/kwin.log" 2>&1 &
pids+=($!)
wait_for '[ -S "$work/kwin" ]' 300 || fail "kwin did not open its socket"
export WAYLAND_DISPLAY=kwin

screenshot() {
  local size
  size=$("$(dirname "$0")/kwin-screenshot.py" "$work/screen.raw" 2>>"$work/screenshot.log") || return 1
  convert -size "${size/ /x}" -depth 8 "bgra:$work/screen.raw" -alpha off "$work/screen.png"
}
source "$(dirname "$0")/common.sh"

TESSARY_RENDERER=software "$bin/components" >"$work/components.log" 2>&1 &
client=$!
pids+=($client)

find_page 300
cp "$work/screen.png" "$work/first.png"
first_frame
above=$(pixels $((ox + 3)) $((oy - 16)))
[ "$above" != "$bar_active" ] && [ "$above" != "$bar_inactive" ] ||
  fail "the program drew a title bar of its own under KWin ($above above the page)"

until_closed() {
  for _ in $(seq 20); do
    kill -0 "$client" 2>/dev/null || break
    gdbus call --session -d org.kde.kglobalaccel -o /component/kwin \
      -m org.kde.kglobalaccel.Component.invokeShortcut "Window Close" >/dev/null
    sleep 0.5
  done
}
until_closed
expect_exit "$client"
echo "$name: first frame at $ox,$oy without a bar of the program's, closed by KWin's Window Close with status 0"
