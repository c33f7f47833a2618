#!/usr/bin/env bash
# The demo on KWin 5.27 at a fractional scale (`kwin_wayland --virtual --scale`; the stages run
# 1.25, 1.5 and 1.75), its output as large in logical pixels as the one of the KWin stage. KWin sends wp_fractional_scale_v1 preferred scales; the program must draw buffers of
# the device size (1200 × 720 logical → 1500 × 900 at 1.25) that KWin shows unscaled. Checked
# from outside on a ScreenShot2 screenshot in device pixels:
#   - the page is round(1200 s) × round(720 s) device pixels;
#   - the task rows "record a demo", "C bindings" and "take over the world or nothing" are the
#     same pixels as the headless compositor's screenshot at that scale (a buffer of another
#     scale that KWin resampled differs in thousands of pixels there), the check boxes of the
#     four tasks and nothing below them at their scaled places (no line broken into two), and
#     the 64 switches' tracks at their scaled places;
#   - KWin's Window Close ends the program with status 0.
#
#     tests/desktops/kwin-scale.sh BIN_DIR SCALE [OUTPUT_DIR]
set -euo pipefail
bin=$1
scale=$2
out=${3:-}
name=desktop-kwin-$scale
command -v kwin_wayland >/dev/null ||
  { echo "$name: skipped: kwin_wayland is not installed (scripts/setup installs it)"; exit 77; }
here=$(cd "$(dirname "$0")" && pwd)
# The scale in 120ths, as wp_fractional_scale_v1 and the headless compositor count it.
scale120=$(python3 -c "print(round($scale * 120))")

source "$here/session.sh"
export XDG_RUNTIME_DIR=$work
# A logical place or length in device pixels, as the program rounds them.
at() { echo $(((($1) * scale120 + 60) / 120)); }

# The reference: the headless compositor's screenshot at the same scale.
printf 'wait-frames 10\nscreenshot %s\nclose\nexpect-exit 0\n' "$work/reference.png" >"$work/reference.script"
TESSARY_RENDERER=software "$bin/tessary-headless" --socket headless --scale "$scale120" \
  --script "$work/reference.script" --run -- "$bin/components" >"$work/headless.log" 2>&1 ||
  fail "no reference screenshot from the headless compositor"

mkdir "$work/bin"
cp "$(command -v kwin_wayland)" "$work/bin/kwin_wayland"
start_session_bus
KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 QT_QPA_PLATFORM=offscreen HOME=$work "$work/bin/kwin_wayland" --virtual \
  --width "$(at 1600)" --height "$(at 1000)" --scale "$scale" --socket kwin --no-lockscreen >"$work/kwin.log" 2>&1 &
pids+=($!)
wait_for '[ -S "$work/kwin" ]' 300 || fail "kwin did not open its socket"
export WAYLAND_DISPLAY=kwin
screenshot() {
  local size
  size=$("$here/kwin-screenshot.py" "$work/screen.raw" 2>>"$work/screenshot.log") || return 1
  convert -size "${size/ /x}" -depth 8 "bgra:$work/screen.raw" -alpha off "$work/screen.png"
}
source "$here/common.sh"

TESSARY_RENDERER=software "$bin/components" >"$work/components.log" 2>&1 &
client=$!
pids+=($client)
size=""
expected="$(at 1200)x$(at 720)"
for _ in $(seq 300); do
  if screenshot; then
    read -r ox oy size < <(convert "$work/screen.png" -fill black +opaque "rgb($page)" -fill white \
      -opaque "rgb($page)" -trim -format '%X %Y %wx%h' info: 2>/dev/null | tr -d '+') || true
    [ "${size:-}" = "$expected" ] && break
  fi
  sleep 0.1
done
cp "$work/screen.png" "$work/first.png"
[ "$size" = "$expected" ] || fail "the page is ${size:-not on the screen}, expected $expected device pixels"

# The task rows two to four against the reference.
rows="$(at 400)x$(at 112)+$(at 40)+$(at 228)"
convert "$work/screen.png" -crop "${expected}+$ox+$oy" +repage -crop "$rows" +repage "$work/rows.png"
convert "$work/reference.png" -crop "$rows" +repage "$work/reference-rows.png"
differing=$(compare -metric AE -fuzz 2% "$work/rows.png" "$work/reference-rows.png" null: 2>&1) || true
[ "$differing" -le "$(($(at 400) * $(at 112) / 100))" ] ||
  fail "the task rows differ from the headless compositor's at $scale in $differing pixels: resampled by KWin?"

# Check boxes of the four tasks and the card below them; the switches' tracks.
places=()
expected_colours=("$muted" "$muted" "$muted" "$muted" "$card")
for i in 0 1 2 3 4; do places+=($((ox + $(at 46))) $((oy + $(at "211 + 37 * i")))); done
for i in $(seq 0 63); do
  places+=($((ox + $(at "440 + 91 * (i % 8) + 41"))) $((oy + $(at "144 + 58 * (i / 8) + 15"))))
done
mapfile -t got < <(pixels "${places[@]}")
for i in 0 1 2 3 4; do
  near "${got[$i]}" "${expected_colours[$i]}" ||
    fail "probe $i of the task list is ${got[$i]} at $scale, expected ${expected_colours[$i]}"
done
for i in $(seq 5 68); do
  near "${got[$i]}" "$raised" || fail "switch $((i - 5))'s track is ${got[$i]} at $scale, expected $raised"
done

for _ in $(seq 20); do
  kill -0 "$client" 2>/dev/null || break
  gdbus call --session -d org.kde.kglobalaccel -o /component/kwin \
    -m org.kde.kglobalaccel.Component.invokeShortcut "Window Close" >/dev/null
  sleep 0.5
done
expect_exit "$client"
echo "$name: at $scale a page of $size device pixels, task rows as the headless compositor's," \
  "four tasks on one line each, 64 tracks in place; closed by KWin with status 0"
