#!/usr/bin/env bash
# The demo on sway 1.7 (wlroots; headless back-end, pixman renderer, one 1400 × 900 output).
# Sway refuses to run as root, so it runs as an ordinary user made for the purpose; the program
# and the tools run as root, which the socket's permissions let through. Sway offers
# zxdg_decoration_manager_v1 and draws the title bar, so the program must draw none of its own:
# the page starts right at the top of the window's content area (sway's tree says where). The
# window floats, so that it keeps its own 1200 × 720 and the page's layout is the known one.
# Checked from outside: the first frame on a screenshot (grim through wlr-screencopy), TAB and
# a typed task through the virtual keyboard (wtype), and the
# window closed by sway (`kill`) with the program's exit status 0.
#
#     tests/desktops/sway.sh BIN_DIR [OUTPUT_DIR]
set -euo pipefail
bin=$1
out=${2:-}
name=desktop-sway
user=tessary-peer
for tool in sway grim wtype swaymsg; do
  command -v "$tool" >/dev/null || { echo "$name: skipped: $tool is not installed (scripts/setup installs it)"; exit 77; }
done
source "$(dirname "$0")/session.sh"

id "$user" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$user"
runtime=$work/runtime
mkdir -m 700 "$runtime"
chown "$user" "$runtime"
chmod 711 "$work"
cat >"$work/config" <<CONFIG
output HEADLESS-1 mode 1400x900 position 0 0
default_border normal 2
font pango:DejaVu Sans 10
for_window [title="^tessary"] floating enable, move position 100 60
CONFIG
chmod 644 "$work/config"
setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups \
  env -i PATH=/usr/bin:/bin HOME="$runtime" XDG_RUNTIME_DIR="$runtime" WLR_BACKENDS=headless WLR_RENDERER=pixman \
  WLR_LIBINPUT_NO_DEVICES=1 sway -c "$work/config" >"$work/sway.log" 2>&1 &
pids+=($!)
wait_for 'ls "$runtime"/sway-ipc.*.sock >/dev/null 2>&1 && [ -S "$runtime/wayland-1" ]' 150 || fail "sway did not start"
export XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=wayland-1 SWAYSOCK=$(ls "$runtime"/sway-ipc.*.sock)

screenshot() { grim "$work/screen.png" 2>>"$work/grim.log"; }
# The content area of the program's window in output coordinates, as "x y width height".
content_rect() {
  swaymsg -t get_tree | python3 -c '
import json, sys
def walk(node):
    if node.get("pid"):
        r, w = node["rect"], node["window_rect"]
        print(r["x"] + w["x"], r["y"] + w["y"], w["width"], w["height"])
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        walk(child)
walk(json.load(sys.stdin))'
}
source "$(dirname "$0")/common.sh"

TESSARY_RENDERER=software "$bin/components" >"$work/components.log" 2>&1 &
client=$!
pids+=($client)

find_page 200
cp "$work/screen.png" "$work/first.png"
first_frame
read -r cx cy cw ch < <(content_rect)
[ "$cw $ch" = "1200 720" ] || fail "the window is ${cw}x$ch, expected 1200x720"
[ "$ox $oy" = "$cx $cy" ] || fail "the page starts at $ox,$oy, the window's content at $cx,$cy: a bar of the program's own?"

# TAB on the virtual keyboard flips every switch. The seat has a keyboard only while a virtual
# one exists, and the program binds it only when told so: one stays for the whole stage.
wtype -s 60000 -k Escape 2>>"$work/wtype.log" &
pids+=($!)
sleep 1
wtype -k Tab
expect_switches "$all_on" 30 "after TAB"
# A task typed and entered: a fifth row.
wtype "typed under sway"
wtype -k Return
expect_task_rows 5 30 "after typing a task and Enter"
cp "$work/screen.png" "$work/input.png"

swaymsg '[title="^tessary"] kill' >/dev/null
expect_exit "$client"
echo "$name: first frame at $ox,$oy with sway's decorations only, TAB and a typed task, closed by sway with status 0"
