#!/usr/bin/env bash
# The demo on sway 1.7 (wlroots; headless back-end, pixman renderer, one 1400 × 900 output).
# Sway refuses to run as root, so it runs as an ordinary user made for the purpose; the program
# and the tools run as root, which the socket's permissions let through. Sway offers
# zxdg_decoration_manager_v1 and draws the title bar, so the program must draw none of its own:
# the page starts right at the top of the window's content area (sway's tree says where). The
# window floats, so that it keeps its own 1200 × 720 and the page's layout is the known one.
# Checked from outside: the first frame on a screenshot (grim through wlr-screencopy), TAB and
# a typed task through the virtual keyboard (wtype), a click on a switch through a virtual
# pointer (tools/virtual-pointer: sway's headless seat has no pointer without one), and the
# window closed by sway (`kill`) with the program's exit status 0. Then the hello example (the
# runner, which picks its device itself): its first frame filling sway's content area with no
# bar of its own, and closed by sway with status 0. Then the scroll example: the wheel scrolls its
# list. Last, the primary selection against wl-clipboard through sway's
# zwp_primary_selection_v1: text selected by keyboard in tools/text-field-client is what
# `wl-paste --primary` reads, and `wl-copy --primary` text comes in with a middle click.
#
#     tests/desktops/sway.sh BIN_DIR [OUTPUT_DIR]
set -euo pipefail
bin=$1
out=${2:-}
name=desktop-sway
user=tessary-peer
for tool in sway grim wtype swaymsg wl-copy wl-paste; do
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
for_window [app_id="^org.tessary.hello$"] floating enable, move position 200 100
for_window [app_id="^org.tessary.scroll$"] floating enable, move position 100 60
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

# The pointer stays for the whole stage, like the keyboard below; one command a line, each
# answered once sway has handled it.
coproc pointer { "$bin/tessary-virtual-pointer" --extent 1400x900 2>>"$work/pointer.log"; }
pids+=($pointer_PID)
point() {
  echo "$*" >&"${pointer[1]}"
  read -r _ <&"${pointer[0]}" || fail "the virtual pointer ended at: $*"
}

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
# A click on the first switch turns it off again.
point move $((ox + 440 + 41)) $((oy + 144 + 25))
point click left
expect_switches ".$(printf '#%.0s' $(seq 63))" 30 "after a click on the first switch"

swaymsg '[title="^tessary"] kill' >/dev/null
expect_exit "$client"

"$bin/example-hello" >"$work/hello.log" 2>&1 &
client=$!
pids+=($client)
find_hello 200
cp "$work/screen.png" "$work/hello.png"
read -r cx cy cw ch < <(content_rect)
[ "$hx $hy ${cw}x$ch" = "$cx $cy 480x320" ] ||
  fail "the hello page is at $hx,$hy, the window's content ${cw}x$ch at $cx,$cy: a bar of the program's own?"
swaymsg '[app_id="^org.tessary.hello$"] kill' >/dev/null
expect_exit "$client"

# The scroll example's list: row i's colour has blue i, so the row under a spot of the card tells how far
# it scrolled. Three wheel notches down move it off the first row.
TESSARY_RENDERER=software "$bin/example-scroll" >"$work/scroll.log" 2>&1 &
client=$!
pids+=($client)
row_at() { pixels $((cx + 100)) $((cy + 40)); }
wait_for 'read -r cx cy cw ch < <(content_rect) && [ -n "${cx:-}" ] && screenshot && [ "$(row_at)" = "30,60,0" ]' 200 ||
  fail "no first frame of the scroll list with row 0 at the top (found $(row_at))"
point move $((cx + 100)) $((cy + 100))
point wheel vertical 3
wait_for 'screenshot && row=$(row_at) && [ "${row%,*}" = "30,60" ] && [ "${row##*,}" -gt 0 ]' 50 ||
  fail "the wheel did not scroll the list: $(row_at) under the top of the card"
scrolled=$(row_at)
cp "$work/screen.png" "$work/scrolled.png"
swaymsg '[app_id="^org.tessary.scroll$"] kill' >/dev/null
expect_exit "$client"

# The primary selection both ways with wl-clipboard. The first virtual keyboard may be gone by
# now: another stays while the client starts (F13, when its time is up, means nothing to it).
wtype -s 30000 -k F13 2>>"$work/wtype.log" &
pids+=($!)
sleep 1
TESSARY_RENDERER=software "$bin/tessary-text-field-client" "primary from tessary" >"$work/text-field.log" 2>&1 &
client=$!
pids+=($client)
wait_for 'grep -q "^ready" "$work/text-field.log" && read -r cx cy cw ch < <(content_rect) && [ -n "${cx:-}" ]' 200 ||
  fail "the text field client did not start"
sleep 0.5
# Home, then Shift+End: the line field's whole text selected.
wtype -k Home -M shift -k End -m shift
wait_for '[ "$(timeout 5 wl-paste --primary --no-newline 2>>"$work/wl-paste.log")" = "primary from tessary" ]' 50 ||
  fail "wl-paste --primary read '$(timeout 5 wl-paste --primary --no-newline 2>&1)', not the selected text"
wl-copy --foreground --primary ", and from wl-copy" 2>>"$work/wl-copy.log" &
pids+=($!)
wait_for '[ "$(timeout 5 wl-paste --primary --no-newline 2>/dev/null)" = ", and from wl-copy" ]' 50 ||
  fail "wl-copy did not take the primary selection"
# A middle click at the field's right end, past its text: the paste lands at the end.
point move $((cx + cw - 40)) $((cy + 36))
point click middle
wait_for 'grep -q "^line: primary from tessary, and from wl-copy$" "$work/text-field.log"' 50 ||
  fail "the middle click did not paste wl-copy's primary selection: $(tail -n 1 "$work/text-field.log")"
# A selection dragged with the mouse, from past the text's end to beyond its start, becomes the
# primary selection once the button is up (the pauses let frames see the drag move).
point move $((cx + cw - 40)) $((cy + 36))
point press left
point sleep 150
point move $((cx + 60)) $((cy + 36))
point sleep 150
point move $((cx + 2)) $((cy + 36))
point sleep 150
point release left
wait_for '[ "$(timeout 5 wl-paste --primary --no-newline 2>/dev/null)" = "primary from tessary, and from wl-copy" ]' 50 ||
  fail "a dragged selection is not the primary selection: wl-paste --primary read '$(timeout 5 wl-paste --primary --no-newline 2>&1)'"
swaymsg '[title="^tessary: text fields"] kill' >/dev/null
expect_exit "$client"
echo "$name: first frame at $ox,$oy with sway's decorations only, TAB and a typed task, a click on a switch," \
  "closed by sway with status 0; hello's first frame fills its window, closed by sway with status 0;" \
  "the wheel scrolled the list to $scrolled; the primary selection out to wl-paste (by keys and by a drag) and in" \
  "from wl-copy"
