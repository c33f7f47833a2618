#!/usr/bin/env bash
# The demo on KWin 5.27, KDE Plasma's compositor, with its virtual back-end (one 1600 × 1000
# output) under a session bus of its own. KWin's binary carries file capabilities that cannot be
# used here, so a copy of it runs (the name must stay kwin_wayland). KWin offers
# zxdg_decoration_manager_v1 and decorates windows itself, so the program must draw no bar of
# its own. Checked from outside: the first frame on a screenshot (KWin's ScreenShot2 interface,
# tests/desktops/kwin-screenshot.py), no bar of the program's above the page, and the window
# closed by KWin's own "Window Close" action (through its shortcut service on the bus) with
# the program's exit status 0; then the same for the hello example (the runner). Between the
# two, input through KWin's fake input (tools/virtual-pointer): TAB flips every switch and a
# click turns the first one off again. KWin 5.27 offers org_kde_kwin_fake_input only to a
# program that an installed desktop file grants it (X-KDE-Wayland-Interfaces), so the stage
# installs one for the tool in a data directory of its own. KWin matches the canonical path of
# the Exec's first word (a symbolic link there resolves; arguments after it do not matter, a bare
# name found on PATH does not match) against the client's executable.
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
# KWin finds the grant through KDE's service cache, which is built from XDG_DATA_DIRS into
# $HOME/.cache: the stage's own HOME makes it start afresh.
pointer_tool=$(readlink -f "$bin/tessary-virtual-pointer")
mkdir -p "$work/data/applications"
cat >"$work/data/applications/org.tessary.virtual-pointer.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=tessary virtual pointer
Exec=$pointer_tool
NoDisplay=true
X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input
DESKTOP
export XDG_DATA_DIRS=$work/data:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}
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

# TAB flips every switch; a click on the first one turns it off again. The device stays for
# the stage; one command a line, each answered once KWin has handled it.
coproc pointer { "$pointer_tool" --extent 1600x1000 2>>"$work/pointer.log"; }
pids+=($pointer_PID)
point() {
  echo "$*" >&"${pointer[1]}"
  read -r _ <&"${pointer[0]}" || fail "the fake input ended at: $*"
}
point key tab
expect_switches "$all_on" 30 "after TAB"
point move $((ox + 440 + 41)) $((oy + 144 + 25))
point click left
expect_switches ".$(printf '#%.0s' $(seq 63))" 30 "after a click on the first switch"
cp "$work/screen.png" "$work/input.png"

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

"$bin/example-hello" >"$work/hello.log" 2>&1 &
client=$!
pids+=($client)
find_hello 300
cp "$work/screen.png" "$work/hello.png"
above=$(pixels $((hx + 3)) $((hy - 16)))
[ "$above" != "$bar_active" ] && [ "$above" != "$bar_inactive" ] ||
  fail "hello drew a title bar of its own under KWin ($above above the page)"
until_closed
expect_exit "$client"
echo "$name: first frame at $ox,$oy without a bar of the program's, TAB and a click through KWin's fake input," \
  "closed by KWin's Window Close with status 0;" \
  "hello's first frame at $hx,$hy without a bar of its own, closed the same way with status 0"
