#!/usr/bin/env bash
# The software device against a compositor we did not write: Debian's weston 10 with its X11
# back-end, the pixman renderer and the kiosk shell, inside Xvfb. Weston offers wl_compositor 4,
# xdg_wm_base 3 and wl_shm, and neither linux-dmabuf nor fractional scale, so the client's version
# negotiation and its integer-scale path run for real. A screenshot of the X screen must show
# the client's cleared frame with its marker in the top-left corner.
#
#     tests/weston/weston-check.sh BIN_DIR [OUTPUT_DIR]
set -euo pipefail
bin=$1
out=${2:-}
name=weston-check
source "$(dirname "$0")/../weston/session.sh"

wayland-info >"$work/wayland-info.log" 2>&1 || fail "wayland-info failed against weston"
for global in "'wl_compositor', +version: +4," "'xdg_wm_base', +version: +3," "'wl_shm',"; do
  grep -Eq "interface: $global" "$work/wayland-info.log" || fail "weston does not offer $global as expected"
done
for global in zwp_linux_dmabuf_v1 wp_fractional_scale_manager_v1; do
  ! grep -q "'$global'" "$work/wayland-info.log" || fail "weston offers $global: the fallbacks would not run"
done

# Colours of the client: clear 20a040 (green), marker ff00ff (magenta).
TESSARY_RENDERER=software "$bin/tessary-surface-client" 20a040 ff00ff >"$work/client.log" 2>&1 &
client=$!
pids+=($client)

# The pointer (and with it the client's cursor image) away from every probe.
xdotool mousemove 900 500
pixel() { convert "$work/screen.png" -format "%[fx:int(255*p{$1,$2}.r)],%[fx:int(255*p{$1,$2}.g)],%[fx:int(255*p{$1,$2}.b)]" info:; }
shown=false
for _ in $(seq 30); do
  sleep 0.5
  kill -0 "$client" 2>/dev/null || fail "the client ended early"
  import -window root "$work/screen.png" 2>>"$work/import.log" || continue
  if [ "$(pixel 5 5)" = "255,0,255" ] && [ "$(pixel 60 5)" = "32,160,64" ]; then shown=true; break; fi
done
$shown || fail "the screen does not show the client's frame: top-left $(pixel 5 5), beside it $(pixel 60 5)"

# The marker is 40 × 30 and only in the top-left corner; the rest is the clear colour.
for probe in "0 0 255,0,255" "39 29 255,0,255" "40 0 32,160,64" "0 30 32,160,64" "600 360 32,160,64" \
             "1199 719 32,160,64" "0 719 32,160,64"; do
  set -- $probe
  [ "$(pixel "$1" "$2")" = "$3" ] || fail "pixel $1,$2 is $(pixel "$1" "$2"), expected $3"
done
kill -0 "$client" 2>/dev/null || fail "the client ended while presenting"
echo "weston check: the software device presents on weston ($(grep -c . "$work/wayland-info.log") lines of wayland-info)"
