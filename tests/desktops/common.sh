# Sourced by the desktop stages after they define `screenshot` (writes "$work/screen.png" from
# the compositor's own means, non-zero when it could not): what the stages check on the demo's
# window wherever the compositor puts it.
#
#   page_origin          the top-left corner of the page in the last screenshot, as "x y" (the
#                        page's background bounds every other pixel of that colour)
#   first_frame X Y      the first frame's page at X Y: background, the shuffle toggle, four
#                        tasks, 64 switches all off
#   expect_switches ...  takes screenshots until the 64 switches read as expected
#   bar_at X Y           the program's own title bar right above a page at X Y: its background,
#                        the title's ink and the close button's cross
#   expect_task_rows N  takes screenshots until the task list has an N-th row
#   expect_exit PID      the program ends within ten seconds with status 0

# Colours of the page and of the bar (active and not), as ImageMagick prints them.
page="28,31,35" card="17,19,22" raised="44,51,59" muted="110,122,135" gold="184,163,106"
bar_active="36,40,46" bar_inactive="24,27,31"

# The colours at a list of "x y" places of the last screenshot, one "r,g,b" per line.
pixels() {
  local format=""
  while [ $# -gt 0 ]; do
    format+="%[fx:int(255*p{$1,$2}.r)],%[fx:int(255*p{$1,$2}.g)],%[fx:int(255*p{$1,$2}.b)]\n"
    shift 2
  done
  convert "$work/screen.png" -format "$format" info:
}

page_origin() {
  convert "$work/screen.png" -fill black +opaque "rgb($page)" -fill white -opaque "rgb($page)" -trim \
    -format '%X %Y' info: 2>/dev/null | tr -d '+'
}

# Switch i's track (a pixel no knob covers) relative to the page: the layout the headless tests
# measure at 1200 logical pixels wide.
track() { echo "$((ox + 440 + 91 * ($1 % 8) + 41)) $((oy + 144 + 58 * ($1 / 8) + 15))"; }

# The 64 switches as "#" (gold) and "." (slate), or "?" for anything else.
switches() {
  local places=()
  for i in $(seq 0 63); do places+=($(track "$i")); done
  pixels "${places[@]}" | while read -r colour; do
    case $colour in "$gold") printf '#' ;; "$raised") printf '.' ;; *) printf '?' ;; esac
  done
}
all_off=$(printf '.%.0s' $(seq 64))
all_on=$(printf '#%.0s' $(seq 64))

expect_switches() {
  for _ in $(seq "$2"); do
    screenshot && [ "$(switches)" = "$1" ] && return 0
    sleep 0.1
  done
  fail "$3: the switches read $(switches), expected $1"
}

# Waits up to $1 tenths for a screenshot with the page on it; sets ox and oy.
find_page() {
  for _ in $(seq "$1"); do
    if screenshot; then
      read -r ox oy < <(page_origin) || true
      if [ -n "${ox:-}" ] && [ "$(switches)" = "$all_off" ]; then return 0; fi
    fi
    sleep 0.1
  done
  fail "no first frame of the demo on the screen"
}

# Two "r,g,b" colours within 2 of each other per channel: the edges the probes sit near are
# anti-aliased, and a fraction of a pixel in the layout shows as a unit in a channel.
near() {
  local a b i
  IFS=, read -ra a <<<"$1"
  IFS=, read -ra b <<<"$2"
  for i in 0 1 2; do
    [ $((a[i] - b[i])) -le 2 ] && [ $((b[i] - a[i])) -le 2 ] || return 1
  done
}

first_frame() {
  local expected=("$page" "$raised" "$muted" "$muted" "$muted" "$muted" "$card")
  local got=($(pixels $((ox + 5)) $((oy + 5)) $((ox + 1006)) $((oy + 110)) $((ox + 46)) $((oy + 211)) \
    $((ox + 46)) $((oy + 248)) $((ox + 46)) $((oy + 285)) $((ox + 46)) $((oy + 322)) $((ox + 46)) $((oy + 359))))
  for i in "${!expected[@]}"; do
    near "${got[$i]}" "${expected[$i]}" || fail "first frame: probe $i is ${got[$i]}, expected ${expected[$i]}"
  done
  [ "$(switches)" = "$all_off" ] || fail "first frame: the switches read $(switches)"
}

# The bar is 32 high and as wide as the page; the close button is its last 40 pixels.
bar_at() {
  local background
  background=$(pixels $(($1 + 3)) $(($2 - 16)))
  [ "$background" = "$bar_active" ] || [ "$background" = "$bar_inactive" ] ||
    fail "no title bar above the page: $background at $(($1 + 3)),$(($2 - 16))"
  # Ink: pixels lighter than the bar in the title's place and in the close button.
  local title close
  title=$(convert "$work/screen.png" -crop "200x20+$(($1 + 10))+$(($2 - 26))" +repage -colorspace gray \
    -threshold 40% -format '%[fx:int(mean*w*h+0.5)]' info:)
  close=$(convert "$work/screen.png" -crop "40x30+$(($1 + 1200 - 40))+$(($2 - 31))" +repage -colorspace gray \
    -threshold 40% -format '%[fx:int(mean*w*h+0.5)]' info:)
  [ "$title" -gt 40 ] || fail "the title bar shows no title ($title light pixels)"
  [ "$close" -gt 8 ] || fail "the title bar shows no close button ($close light pixels)"
}

# Takes screenshots until task row $1 (counted from 1) shows its check box.
expect_task_rows() {
  for _ in $(seq "$2"); do
    screenshot && [ "$(pixels $((ox + 46)) $((oy + 211 + 37 * ($1 - 1))))" = "$muted" ] && return 0
    sleep 0.1
  done
  fail "$3: no task row $1"
}

expect_exit() {
  for _ in $(seq 100); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$1" 2>/dev/null && fail "the program did not end after the compositor closed its window"
  local status=0
  wait "$1" || status=$?
  [ "$status" -eq 0 ] || fail "the program ended with status $status after the close"
}
